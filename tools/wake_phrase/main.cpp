// quirn_wake_phrase [--silence MS] [OUT]: the wake-word stand-in's phrase as raw PCM (16 kHz, mono,
// signed 16-bit little-endian), with MS milliseconds of silence before and after it (default 300),
// into OUT or to standard output. For example:
//   quirn_wake_phrase | pacat --raw --format=s16le --rate=16000 --channels=1
#include "wake/wake_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int silenceMs = 300;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silence") == 0 && i + 1 < argc) {
            silenceMs = std::clamp(std::atoi(argv[++i]), 0, 60000);
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: quirn_wake_phrase [--silence MS] [OUT]\n");
            return 2;
        } else {
            out = argv[i];
        }
    }
    const std::vector<float> phrase = quirn::core::wake::examplePhrase();
    const std::size_t pad = std::size_t(quirn::core::wake::kSampleRate) * std::size_t(silenceMs) / 1000;
    std::vector<unsigned char> bytes;
    bytes.reserve((phrase.size() + 2 * pad) * 2);
    auto put = [&](float s) {
        const auto v = int16_t(std::lround(std::clamp(s, -1.f, 1.f) * 32767.f));
        bytes.push_back(static_cast<unsigned char>(uint16_t(v) & 0xff));
        bytes.push_back(static_cast<unsigned char>(uint16_t(v) >> 8));
    };
    for (std::size_t i = 0; i < pad; ++i) put(0);
    for (float s : phrase) put(s);
    for (std::size_t i = 0; i < pad; ++i) put(0);
    FILE* f = out ? std::fopen(out, "wb") : stdout;
    if (!f) {
        std::fprintf(stderr, "quirn_wake_phrase: cannot write %s\n", out);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (out) std::fclose(f);
    return written ? 0 : 1;
}
