/*
 * Turns text into 16-bit samples through speech synthesis, and samples back into text through one
 * recogniser shared by all calls. studentSaying writes the byte order that transcribeTurn reads,
 * so its result can be played in as a microphone turn.
 */
#include "sim_tutor/sim_voice.h"

#include "recogniser.h"
#include "voices.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace quirn::test {

namespace {

// espeak-ng's second Klatt voice at 170 words a minute is the one PocketSphinx understands best,
// so a check can hear the tutor back; the male voice speaks it lower.
constexpr const char* kVoice = "en-us+klatt2";
constexpr int kWordsPerMinute = 170;

} // namespace

std::vector<int16_t> spokenLine(const std::string& line, const std::string& gender) {
    std::vector<int16_t> pcm;
    if (line.find_first_not_of(" \t\n") != std::string::npos) {
        try {
            pcm = voices::toPcm16(voices::speakEspeak(line, kVoice, kWordsPerMinute, gender == "male" ? 38 : 50).audio);
        } catch (const voices::VoiceError& e) {
            std::fprintf(stderr, "sim tutor: cannot speak (%s)\n", e.what());
        }
    }
    // Blank text and a failed synthesis both end here, so a clip is never empty and its length
    // never zero.
    if (pcm.empty()) pcm.assign(voices::kRate / 10, 0);
    return pcm;
}

int spokenMs(const std::string& line, const std::string& gender) {
    // Synthesises the whole line just to count its samples: 8000 at 16 kHz give 500 ms.
    return int(spokenLine(line, gender).size() * 1000 / voices::kRate);
}

std::vector<uint8_t> studentSaying(const std::string& text) {
    voices::Audio audio;
    if (voices::programInstalled("festival") && voices::festivalVoiceInstalled("cmu_us_slt_arctic_hts"))
        audio = voices::speakFestival({text}, "cmu_us_slt_arctic_hts").front();
    else
        audio = voices::speakEspeak(text, kVoice, kWordsPerMinute).audio;
    std::vector<uint8_t> bytes;
    for (int16_t s : voices::toPcm16(audio)) {
        // Low byte first; going through uint16_t keeps the bit pattern of negative samples, so -2
        // becomes FE FF.
        bytes.push_back(uint8_t(uint16_t(s) & 0xff));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return bytes;
}

std::string transcribeTurn(const std::vector<uint8_t>& pcm16) {
    static std::once_flag once;
    static std::unique_ptr<voices::Recogniser> recogniser;
    // The error is caught inside the lambda, so call_once counts a failed load as done: it is not
    // tried again, and later calls return an empty string.
    std::call_once(once, [] {
        try {
            recogniser = std::make_unique<voices::Recogniser>();
        } catch (const voices::VoiceError& e) {
            std::fprintf(stderr, "sim tutor: no speech recognition (%s)\n", e.what());
        }
    });
    if (!recogniser) return {};
    std::vector<int16_t> pcm(pcm16.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(uint16_t(pcm16[2 * i]) | uint16_t(pcm16[2 * i + 1]) << 8);
    return recogniser->transcribe(pcm);
}

} // namespace quirn::test
