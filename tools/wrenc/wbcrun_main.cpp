// wbcrun: runs a compiled bundle on the project's VM with the packaged core library.
//
//   wbcrun [--core CORE.wbc] [--print-drawing] BUNDLE.wbc
//
// The static methods of the foreign classes Drawing and FileIO are bound to stand-ins that do
// nothing and answer null, so programs linked with the drawing runtime run too; with
// --print-drawing each Drawing call is printed to standard output as it happens.
// System.print goes to standard output. A runtime error prints its message and the stack trace
// (innermost frame first) to standard error and exits 70; a bundle that cannot be read or
// loaded exits 65; a bad command line exits 64.
#include "wren_host/vm.h"
#include "wren_host/wbc_reader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
namespace wren = quirn::wren;

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitUnloadable = 65;
constexpr int kExitRuntime = 70;

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    out.assign(bytes.begin(), bytes.end());
    return true;
}

std::string findCoreBundle(const std::string& given) {
    if (!given.empty()) return given;
    if (const char* env = std::getenv("QUIRN_WREN_CORE"); env && *env) return env;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    fs::path dir = ec ? fs::current_path() : self.parent_path();
    return (dir / ".." / "data" / "assets" / "wbc" / "core.wbc").lexically_normal().string();
}

} // namespace

int main(int argc, char** argv) {
    std::string core, bundle;
    bool printDrawing = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--core" && i + 1 < argc)
            core = argv[++i];
        else if (a == "--print-drawing")
            printDrawing = true;
        else if (bundle.empty() && !a.starts_with("--"))
            bundle = a;
        else {
            std::cerr << "usage: wbcrun [--core CORE.wbc] [--print-drawing] BUNDLE.wbc\n";
            return kExitUsage;
        }
    }
    if (bundle.empty()) {
        std::cerr << "usage: wbcrun [--core CORE.wbc] [--print-drawing] BUNDLE.wbc\n";
        return kExitUsage;
    }
    std::vector<uint8_t> coreBytes, bundleBytes;
    std::string corePath = findCoreBundle(core);
    if (!readFile(corePath, coreBytes)) {
        std::cerr << "wbcrun: cannot read the core bundle " << corePath << "\n";
        return kExitUnloadable;
    }
    if (!readFile(bundle, bundleBytes)) {
        std::cerr << "wbcrun: cannot read " << bundle << "\n";
        return kExitUnloadable;
    }

    std::string trace;
    auto onError = [&](const std::string& module, int line, const std::string& message) {
        if (line < 0)
            trace += message + "\n";
        else
            trace += "[" + module + " line " + std::to_string(line) + "] in " + message + "\n";
    };
    auto onWrite = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    auto binder = [printDrawing](const std::string&, const std::string& className, bool isStatic,
                                 const std::string& signature) -> wren::ForeignMethod {
        if (!isStatic || (className != "Drawing" && className != "FileIO")) return {};
        return [printDrawing, className, signature](wren::Vm& vm) {
            if (printDrawing && className == "Drawing") {
                std::string line = className + "." + signature.substr(0, signature.find('(')) + "(";
                for (int i = 1; i < vm.slotCount(); ++i)
                    line += (i > 1 ? ", " : "") + wren::wrenValueToString(vm.getSlot(i));
                line += ")\n";
                std::fwrite(line.data(), 1, line.size(), stdout);
            }
            vm.setSlotNull();
        };
    };

    try {
        wren::Vm vm(binder, onError, onWrite);
        wren::initializeCore(vm, coreBytes);
        wren::InterpretResult r = wren::loadBundle(vm, bundleBytes);
        std::fflush(stdout);
        if (r != wren::InterpretResult::Success) {
            std::cerr << trace;
            return kExitRuntime;
        }
    } catch (const wren::WbcFormatException& e) {
        std::fflush(stdout);
        std::cerr << "wbcrun: " << bundle << ": " << e.what() << "\n";
        return kExitUnloadable;
    } catch (const wren::WbcLoadException& e) {
        std::fflush(stdout);
        std::cerr << "wbcrun: " << bundle << ": " << e.what() << "\n";
        return kExitUnloadable;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << trace << "wbcrun: " << bundle << ": " << e.what() << "\n";
        return kExitUnloadable;
    }
    return 0;
}
