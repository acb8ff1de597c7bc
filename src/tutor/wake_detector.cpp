/*
 * Passes each WakeDetector operation on to its native bridge call and awaits the answer, keeping
 * no state on this side.
 */
#include "tutor/wake_detector.h"

#include "bridge/api/wake_api.h"

namespace quirn {
namespace {

// Nothing is caught here: an exception from the bridge reaches the caller at its own co_await,
// where the listener decides what a failure means.
class NativeWakeDetector final : public WakeDetector {
public:
    QCoro::Task<native::WakeConfig> defaultConfig() override {
        // The pending call is a named local, so it lives in the coroutine's frame until the answer
        // is in. The methods below follow the same pattern.
        auto asking = native::wakeDefaultConfig();
        co_return co_await asking;
    }
    QCoro::Task<void> load(QByteArray stage1, QByteArray stage2, native::WakeConfig config) override {
        auto loading = native::wakeLoad(stage1, stage2, config);
        co_await loading;
    }
    QCoro::Task<void> reset() override {
        auto resetting = native::wakeReset();
        co_await resetting;
    }
    // Taking the samples by value puts them in the coroutine's frame, so they outlast the caller's
    // temporary list.
    QCoro::Task<QList<native::WakeTrigger>> push(QList<double> samples) override {
        auto pushing = native::wakePush(samples);
        co_return co_await pushing;
    }
    QCoro::Task<native::WakeCounters> counters() override {
        auto asking = native::wakeCounters();
        co_return co_await asking;
    }
    QCoro::Task<void> setTrace(bool on) override {
        auto setting = native::wakeSetTrace(on);
        co_await setting;
    }
    QCoro::Task<QList<double>> takeTrace() override {
        auto taking = native::wakeTakeTrace();
        co_return co_await taking;
    }
    QCoro::Task<void> unload() override {
        auto unloading = native::wakeUnload();
        co_await unloading;
    }
};

} // namespace

std::unique_ptr<WakeDetector> makeNativeWakeDetector() {
    return std::make_unique<NativeWakeDetector>();
}

} // namespace quirn
