// waketrain: makes the wake-word detector's two model files from voices that scripts/setup
// installs (see README.md).
//   waketrain --out DIR [--seed N] [--threads N] [--scale X] [--no-festival] [--epochs1 N] [--epochs2 N]
//             [--towers2 N]
//   waketrain --check DIR [--seed N] [--threads N] [--scale X] [--no-festival] [--threshold X]
//   waketrain --upgrade DIR
// The second form measures the two files in DIR on the validation corpus that training with the
// same seed and scale used, at the first stage's threshold X (the detector's own by default), with
// the file's verdict threshold and the one training would choose, how that choice trades phrases
// for false accepts, and the near misses that fool it most. The
// third rewrites files of the first version (fully connected networks, which the second version
// holds as they are) in DIR as files of this one, with the same weights.
#include "waketrain.h"

#include "wake/wake_detector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    quirn::waketrain::RunOptions o;
    std::string out, check, upgrade;
    quirn::core::WakeConfig config = quirn::core::wake::defaultConfig();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--out" && more) {
            out = argv[++i];
        } else if (a == "--seed" && more) {
            o.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--threads" && more) {
            o.threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--scale" && more) {
            o.scale = std::atof(argv[++i]);
        } else if (a == "--epochs1" && more) {
            o.epochs1 = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--epochs2" && more) {
            o.epochs2 = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--towers2" && more) {
            o.towers2 = std::clamp(std::atoi(argv[++i]), 1, 8);
        } else if (a == "--check" && more) {
            check = argv[++i];
        } else if (a == "--upgrade" && more) {
            upgrade = argv[++i];
        } else if (a == "--threshold" && more) {
            config.threshold = float(std::atof(argv[++i]));
        } else if (a == "--no-festival") {
            o.festival = false;
        } else {
            std::fprintf(stderr, "usage: waketrain --out DIR [--seed N] [--threads N] [--scale X] [--no-festival] "
                                 "[--epochs1 N] [--epochs2 N] [--towers2 N]\n"
                                 "       waketrain --check DIR [--seed N] [--threads N] [--scale X] [--no-festival] "
                                 "[--threshold X]\n"
                                 "       waketrain --upgrade DIR\n");
            return 2;
        }
    }
    if (!upgrade.empty()) {
        using quirn::core::wake::WakeNet;
        const std::string first = "quirn-wake 1\n";
        const std::pair<const char*, const char*> files[] = {{"briowake-stage1-v3.onnx", "quirn-wake-stage1"},
                                                             {"briowake-stage2-v1.onnx", "quirn-wake-stage2"}};
        for (const auto& [name, format] : files) {
            const std::filesystem::path path = std::filesystem::path(upgrade) / name;
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
            if (bytes.size() < first.size() || !std::equal(first.begin(), first.end(), bytes.begin())) {
                std::fprintf(stderr, "waketrain: %s is not a file of the first version\n", path.c_str());
                continue;
            }
            bytes[first.size() - 2] = '2';
            try {
                const WakeNet net = WakeNet::parse(bytes, format, name);
                const std::vector<uint8_t> made = net.serialize();
                std::ofstream f(path, std::ios::binary | std::ios::trunc);
                f.write(reinterpret_cast<const char*>(made.data()), std::streamsize(made.size()));
                if (!f) throw std::runtime_error("cannot write " + path.string());
                std::fprintf(stderr, "waketrain: %s is now of this version\n", path.c_str());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "waketrain: %s\n", e.what());
                return 1;
            }
        }
        return 0;
    }
    if (!check.empty()) {
        try {
            const auto file = [&](const std::string& name) {
                std::ifstream in(std::filesystem::path(check) / name, std::ios::binary);
                return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
            };
            using quirn::core::wake::WakeNet;
            const WakeNet one = WakeNet::parse(file("briowake-stage1-v3.onnx"), "quirn-wake-stage1", "first-stage");
            const WakeNet two = WakeNet::parse(file("briowake-stage2-v1.onnx"), "quirn-wake-stage2", "second-stage");
            std::printf("%s\n", quirn::waketrain::checkModels(o, one, two, config).c_str());
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "waketrain: %s\n", e.what());
            return 1;
        }
    }
    if (out.empty() || !(o.scale > 0)) {
        std::fprintf(stderr, "waketrain: --out DIR is needed\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    o.log = [&](const std::string& line) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "[%6.0f s] %s\n", s, line.c_str());
    };
    try {
        const quirn::waketrain::RunResult r = quirn::waketrain::runTraining(o);
        std::filesystem::create_directories(out);
        const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
            std::ofstream f(std::filesystem::path(out) / name, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            return bool(f);
        };
        if (!write("briowake-stage1-v3.onnx", r.stage1.serialize()) ||
            !write("briowake-stage2-v1.onnx", r.stage2.serialize())) {
            std::fprintf(stderr, "waketrain: cannot write into %s\n", out.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "waketrain: %s\n", e.what());
        return 1;
    }
    return 0;
}
