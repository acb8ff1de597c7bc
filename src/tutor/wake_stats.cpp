/*
 * Turns raw microphone bytes into float samples, and the listener's counts into tooltip text.
 */
#include "tutor/wake_stats.h"

namespace quirn {

std::vector<float> pcm16ToFloat32(const QByteArray& bytes) {
    const qsizetype n = bytes.size() / 2;
    std::vector<float> out(static_cast<size_t>(n));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < n; ++i) {
        // The low byte comes first whatever the host's byte order. Bytes 00 C0 join to 0xC000,
        // which qint16 reads as -16384, and that becomes -0.5 below.
        const auto v = qint16(quint16(p[2 * i]) | quint16(quint16(p[2 * i + 1]) << 8));
        // The lowest sample gives exactly -1, while the highest, 32767, stays just under 1.
        out[size_t(i)] = float(v) / 32768.0f;
    }
    return out;
}

QString wakeTooltip(const WakeStats& stats, const std::optional<QString>& recordingTo) {
    const QString heard =
        stats.heard == 1 ? QStringLiteral("once") : QString::number(stats.heard) + QStringLiteral(" times");
    // While a debug recording runs the audio does land on disk: say so, and where.
    QString text = recordingTo ? QStringLiteral("On this device only — nothing is sent, but the audio is being saved "
                                                "to ") +
                                     *recordingTo + QStringLiteral(".s16 while QUIRN_WAKE_RECORD is set.")
                               : QStringLiteral("On this device only — nothing is recorded or sent.");
    text += QStringLiteral("\nHeard ") + heard + QStringLiteral(" in ") + QString::number(stats.minutes, 'f', 0) +
            QStringLiteral(" min of listening.");
    if (stats.nearMisses == 0) return text + QStringLiteral("\nTap to turn it off.");
    // Three near-misses in 90 minutes give 3 / (90 / 60) = 2.0 an hour. With no minutes counted
    // the rate is 0, which avoids dividing by zero.
    const double rate = stats.minutes > 0 ? stats.nearMisses / (stats.minutes / 60) : 0;
    return text + QLatin1Char('\n') + QString::number(stats.nearMisses) + QStringLiteral(" near-misses ruled out (") +
           QString::number(rate, 'f', 1) + QStringLiteral("/hour).\nTap to turn it off.");
}

} // namespace quirn
