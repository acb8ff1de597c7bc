#pragma once
// How much background reading this machine takes: a tier picked from a few device signals, each
// with a fixed policy, lowered during the run when the text model turns out slower than the tier
// assumes. Never raised.
#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace quirn::recognition {

enum class DeviceTier { low, mid, high };
QString deviceTierName(DeviceTier tier);

struct RecognitionPolicy {
    std::chrono::milliseconds debounce{500};
    int concurrency = 1;
    int maxSegmentsPerPass = 2;
    friend bool operator==(const RecognitionPolicy&, const RecognitionPolicy&) = default;
};

RecognitionPolicy policyFor(DeviceTier tier);
// Milliseconds of recogniser time per ink point the tier is built for.
double speedBudgetMs(DeviceTier tier);

struct DeviceSignals {
    int processors = 1;
    std::optional<double> memoryGb;
    bool hasDotProduct = true;

    // The signals of this machine; the files default to the system's own. A missing or unreadable
    // file counts as not reported.
    static DeviceSignals read(const QString& cpuinfoPath = QStringLiteral("/proc/cpuinfo"),
                              const QString& meminfoPath = QStringLiteral("/proc/meminfo"),
                              std::optional<int> processors = std::nullopt);
};

DeviceTier firstTier(const DeviceSignals& device);
// The tier a measured median speed allows, starting from `tier`.
DeviceTier refineTier(DeviceTier tier, double medianMsPerPoint);

} // namespace quirn::recognition
