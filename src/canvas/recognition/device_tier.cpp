/*
 * Turns machine signals into a tier and a tier into fixed limits. DeviceSignals::read parses the
 * two system files, firstTier picks a starting tier from the result, and refineTier later lowers
 * it against the budgets in speedBudgetMs. A signal that was not reported never lowers the tier by
 * itself.
 */
#include "canvas/recognition/device_tier.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>

#include <thread>

namespace quirn::recognition {

QString deviceTierName(DeviceTier tier) {
    switch (tier) {
    case DeviceTier::low:
        return QStringLiteral("low");
    case DeviceTier::mid:
        return QStringLiteral("mid");
    case DeviceTier::high:
        return QStringLiteral("high");
    }
    return {};
}

RecognitionPolicy policyFor(DeviceTier tier) {
    switch (tier) {
    case DeviceTier::low:
        return {std::chrono::milliseconds(500), 1, 2};
    case DeviceTier::mid:
        return {std::chrono::milliseconds(500), 1, 4};
    case DeviceTier::high:
        return {std::chrono::milliseconds(500), 2, 8};
    }
    return {};
}

double speedBudgetMs(DeviceTier tier) {
    switch (tier) {
    case DeviceTier::low:
        return 1.0;
    case DeviceTier::mid:
        return 0.3;
    case DeviceTier::high:
        return 0.1;
    }
    return 1.0;
}

namespace {

// The first line starting with `prefix`; none without the file or such a line.
std::optional<QString> firstLineStarting(const QString& path, const QString& prefix) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        if (line.startsWith(prefix)) return line;
    }
    return std::nullopt;
}

} // namespace

DeviceSignals DeviceSignals::read(const QString& cpuinfoPath, const QString& meminfoPath,
                                  std::optional<int> processors) {
    DeviceSignals s;
    QString features;
    if (auto line = firstLineStarting(cpuinfoPath, QStringLiteral("Features"))) {
        const QStringList parts = line->split(QLatin1Char(':'));
        if (parts.size() >= 2) features = parts[1];
    }
    if (auto line = firstLineStarting(meminfoPath, QStringLiteral("MemTotal:"))) {
        QString digits;
        // Keeps just the digits, so the padding and the unit fall away. A line with no digits
        // fails the conversion and leaves memoryGb unset.
        for (QChar c : *line) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
        }
        bool ok = false;
        const qulonglong kib = digits.toULongLong(&ok);
        if (ok) s.memoryGb = double(kib) / 1024.0 / 1024.0;
    }
    // x86 lists its features under "flags", so no Features line means nothing to hold against it.
    const QString trimmed = features.trimmed();
    // Matches a whole word of the list, so a longer feature name that merely contains this one
    // does not count.
    s.hasDotProduct = trimmed.isEmpty() || trimmed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                                               .contains(QLatin1String("asimddp"));
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    s.processors = processors ? *processors : std::max(1, int(std::thread::hardware_concurrency()));
    return s;
}

DeviceTier firstTier(const DeviceSignals& s) {
    if (!s.hasDotProduct) return DeviceTier::low;
    if (s.processors < 5) return DeviceTier::mid;
    // The value is in binary gigabytes: 4000000 kB reads as about 3.81 and gives mid.
    if (s.memoryGb && *s.memoryGb < 4.0) return DeviceTier::mid;
    return DeviceTier::high;
}

// Tolerates up to twice the tier's budget. From high, a median of 0.2 stays high, 0.5 drops to
// mid, and 0.7 drops to low because it also exceeds twice mid's 0.3.
DeviceTier refineTier(DeviceTier tier, double median) {
    if (median <= 2 * speedBudgetMs(tier)) return tier;
    if (tier != DeviceTier::high) return DeviceTier::low;
    return median > 2 * speedBudgetMs(DeviceTier::mid) ? DeviceTier::low : DeviceTier::mid;
}

} // namespace quirn::recognition
