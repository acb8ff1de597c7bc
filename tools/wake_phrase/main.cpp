// quirn_wake_phrase [--silence MS] [--voice V] [--rate WPM] [--pitch P] [--text T] [OUT]: "Hey Brio"
// (or T) spoken by espeak-ng as raw PCM (16 kHz, mono, signed 16-bit little-endian), with MS
// milliseconds of silence before and after it (default 300), into OUT or to standard output.
// For example:
//   quirn_wake_phrase | pacat --raw --format=s16le --rate=16000 --channels=1
#include "voices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int silenceMs = 300, rate = 160, pitch = 50;
    std::string voice = "en-us", text = "Hey Brio";
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--silence") == 0 && more) {
            silenceMs = std::clamp(std::atoi(argv[++i]), 0, 60000);
        } else if (std::strcmp(argv[i], "--voice") == 0 && more) {
            voice = argv[++i];
        } else if (std::strcmp(argv[i], "--rate") == 0 && more) {
            rate = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--pitch") == 0 && more) {
            pitch = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--text") == 0 && more) {
            text = argv[++i];
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: quirn_wake_phrase [--silence MS] [--voice V] [--rate WPM] [--pitch P] "
                                 "[--text T] [OUT]\n");
            return 2;
        } else {
            out = argv[i];
        }
    }
    std::vector<int16_t> pcm;
    try {
        pcm = quirn::voices::toPcm16(quirn::voices::speakEspeak(text, voice, rate, pitch).audio);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quirn_wake_phrase: %s\n", e.what());
        return 1;
    }
    const std::vector<int16_t> pad(std::size_t(quirn::voices::kRate) * std::size_t(silenceMs) / 1000, 0);
    FILE* f = out ? std::fopen(out, "wb") : stdout;
    if (!f) {
        std::fprintf(stderr, "quirn_wake_phrase: cannot write %s\n", out);
        return 1;
    }
    // PCM16 little-endian on little-endian hosts.
    bool written = std::fwrite(pad.data(), 2, pad.size(), f) == pad.size();
    written = written && std::fwrite(pcm.data(), 2, pcm.size(), f) == pcm.size();
    written = written && std::fwrite(pad.data(), 2, pad.size(), f) == pad.size();
    if (out) std::fclose(f);
    return written ? 0 : 1;
}
