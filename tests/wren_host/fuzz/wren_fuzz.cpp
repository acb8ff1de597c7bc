// libFuzzer target over the runtime's outside input: container parsing (with the disassembler),
// loading and running bundles and chunks in a VM with the minimal core (a small instruction
// budget keeps every run short), and core initialisation from fuzzed core bundles.
//
// The first byte picks the path; the rest is the container. With QUIRN_WREN_FUZZ_CORE naming a
// compiled core bundle, paths 5 and 6 load programs on that core (so compiled runtime bundles seed well).
#include "wren_host/disassembler.h"
#include "wren_host/minimal_core.h"
#include "wren_host/vm.h"
#include "wren_host/wbc_reader.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

using namespace quirn::wren;

namespace {

const std::vector<uint8_t>& compiledCoreBytes() {
    static const std::vector<uint8_t> bytes = [] {
        if (const char* path = std::getenv("QUIRN_WREN_FUZZ_CORE")) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!b.empty()) return b;
        }
        return minimalCoreBundle();
    }();
    return bytes;
}

const std::vector<uint8_t>& minimalCoreBytes() {
    static const std::vector<uint8_t> bytes = minimalCoreBundle();
    return bytes;
}

std::unique_ptr<Vm> makeVm() {
    auto vm = std::make_unique<Vm>(
        [](const std::string&, const std::string&, bool, const std::string& sig) -> ForeignMethod {
            if (sig.size() % 2) return {};
            return [](Vm& v) {
                if (v.slotCount() > 1) v.setSlot(0, v.getSlot(1));
            };
        },
        [](const std::string&, int, const std::string&) {}, [](const std::string&) {});
    vm->limits().stepBudget = 20000;
    vm->limits().maxCallDepth = 200;
    vm->setGcThreshold(64 * 1024);
    return vm;
}

void poke(Vm& vm) {
    // Call a few methods on whatever the scripts left in their modules.
    for (auto& [name, module] : vm.modules) {
        for (size_t i = 0; i < module->variables.size() && i < 40; ++i) {
            Value v = module->variables[i];
            PinnedValue pin(vm, v);
            callMethod(vm, v, "toString", {});
            Value arg = Value::number(0.5);
            callMethod(vm, v, "animateFrame(_)", {&arg, 1});
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 7;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    try {
        switch (mode) {
        case 0:
            (void)disassembleBundle(WbcBundle::parse(rest));
            break;
        case 1:
            (void)disassembleChunk(WbcChunk::parse(rest));
            break;
        case 2:
        case 5: {
            auto vm = makeVm();
            initializeCore(*vm, mode == 5 ? compiledCoreBytes() : minimalCoreBytes());
            try {
                loadBundle(*vm, rest);
            } catch (const WrenHostError&) {
            }
            poke(*vm);
            vm->collectGarbage();
            break;
        }
        case 3:
        case 6: {
            auto vm = makeVm();
            initializeCore(*vm, mode == 6 ? compiledCoreBytes() : minimalCoreBytes());
            try {
                loadChunk(*vm, rest);
            } catch (const WrenHostError&) {
            }
            poke(*vm);
            break;
        }
        case 4: {
            auto vm = makeVm();
            initializeCore(*vm, rest);
            poke(*vm);
            break;
        }
        }
    } catch (const WbcFormatException&) {
    } catch (const WbcLoadException&) {
    } catch (const WrenHostError&) {
    } catch (const WrenStateError&) {
    }
    return 0;
}
