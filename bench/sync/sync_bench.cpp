// The sync engine's cost on the stroke path while it is switched off (as the application keeps it):
// markDirty runs after every document change, so it must be a check and nothing more. Beside it, a
// bare call through the same std::function hook, as the library makes it.
#include "auth/key_manager.h"
#include "platform/preferences.h"
#include "platform/services/secure_storage_service.h"
#include "sync/sync_client.h"
#include "sync/sync_engine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

namespace {

// Counts calls to the replaced operator new below, from any thread and from any code that goes
// through it, so a benchmark has to compare two readings instead of using the value itself.
std::atomic<long> allocations{0};

class NoSecrets final : public quirn::SecureStorageService {
public:
    QCoro::Task<quirn::SecretResult> read(QString) override { co_return quirn::SecretResult{}; }
    QCoro::Task<quirn::SecretResult> write(QString, QByteArray) override { co_return quirn::SecretResult{}; }
    QCoro::Task<quirn::SecretResult> remove(QString) override { co_return quirn::SecretResult{}; }
};

// Member order matters: keys holds on to secrets, prefs needs the path from dir, and engine is
// built from client, keys and prefs. The hook captures this, so an Engine must stay where it was
// constructed.
struct Engine {
    QTemporaryDir dir;
    NoSecrets secrets;
    quirn::KeyManager keys{secrets};
    quirn::PreferenceStore prefs{dir.filePath(QStringLiteral("prefs.json")), QStringLiteral("bench.")};
    quirn::SyncClient client{QStringLiteral("http://127.0.0.1:9"), {}};
    quirn::SyncEngine engine{{}, client, keys, prefs};
    std::function<void(const QString&)> hook = [this](const QString& id) { engine.markDirty(id); };
};

void BM_MarkDirtyWhileOff(benchmark::State& state) {
    Engine e;
    const QString id = QStringLiteral("0f6c1c84-6b1e-4d8a-9d0e-8f5b7f3a2c11");
    // Read after Engine is built, which keeps the allocations of its set-up out of the count.
    const long before = allocations.load();
    for (auto _ : state) {
        e.hook(id);
        benchmark::ClobberMemory();
    }
    // A total over all iterations, not an average, so even one allocation in a long run shows.
    state.counters["allocations"] = double(allocations.load() - before);
}
BENCHMARK(BM_MarkDirtyWhileOff);

void BM_BareHookCall(benchmark::State& state) {
    int calls = 0;
    std::function<void(const QString&)> hook = [&calls](const QString& id) { calls += int(id.size() > 0); };
    const QString id = QStringLiteral("0f6c1c84-6b1e-4d8a-9d0e-8f5b7f3a2c11");
    for (auto _ : state) {
        hook(id);
        benchmark::ClobberMemory();
    }
    // Uses the sum after the loop, so the compiler can't discard the hook's work as dead.
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_BareHookCall);

} // namespace

// Replaces the global operator new; the default array form forwards here too. malloc(0) may return
// null, which would look like a failure, so a size of 0 asks for 1 byte.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// Sized deallocation must also end in free, because the memory came from malloc.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
