#pragma once
// Synthesised voices and the sound tools around them, for the wake-word trainer, its benchmark,
// the tests and the simulated tutor: espeak-ng (the library), Festival and Flite (their programs),
// SoX for room echo and noise, libsoxr to bring everything to 16 kHz, and the WAV files between
// them. Audio is mono float at 16 kHz unless a rate is given.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::voices {

inline constexpr int kRate = 16000;
using Audio = std::vector<float>;

class VoiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// espeak-ng. `voice` is a voice name with an optional variant ("en-us", "en+f3"); `wpm` the rate in
// words a minute (80 to 450); `pitch` and `range` 0 to 100 (50 is the voice's own). Phonemes in
// double brackets ("[[h'eI br'i:oU]]") are spoken as written. The engine's
// pitch flutter runs on from one clip to the next, so a clip depends on what the process spoke
// before it: the same calls in the same order give the same clips.
struct EspeakSpeech {
    Audio audio;                    // 16 kHz
    std::vector<int> wordStartMs;   // where each word of the text begins
    int nativeRate = 0;             // espeak-ng's own rate (the clip was resampled from it)
    std::vector<int16_t> nativePcm; // the clip at that rate
};
EspeakSpeech speakEspeak(const std::string& text, const std::string& voice, int wpm = 175, int pitch = 50,
                         int range = 50);
// The English voices and the variants espeak-ng ships, by their names.
std::vector<std::string> espeakEnglishVoices();
std::vector<std::string> espeakVariants();

// Festival (`text2wave`'s engine), many texts in one run since starting it takes a second.
// `voice` is a Festival voice ("kal_diphone", "ked_diphone", "cmu_us_slt_arctic_hts"); `stretch`
// lengthens every sound (1 is the voice's own pace).
std::vector<Audio> speakFestival(const std::vector<std::string>& texts, const std::string& voice, double stretch = 1);
// Flite with one of its voices ("kal", "awb", "rms", "slt").
Audio speakFlite(const std::string& text, const std::string& voice);
bool festivalVoiceInstalled(const std::string& voice);
bool programInstalled(const std::string& name);

// Sample-rate conversion (libsoxr, high quality).
Audio resample(const std::vector<float>& in, double fromRate, double toRate = kRate);
Audio fromPcm16(const std::vector<int16_t>& pcm);
std::vector<int16_t> toPcm16(const Audio& audio);

// SoX: `effects` applied to the audio ("reverb", "50", "50", "80"; "pitch", "200"; ...), and
// `sox -n` synthesis of `seconds` of sound ("synth", "pinknoise"; ...). Repeatable runs (-R).
Audio soxEffect(const Audio& audio, const std::vector<std::string>& effects);
Audio soxSynth(double seconds, const std::vector<std::string>& synth);

// WAV files: PCM16 or float, any rate; read as mono (channels averaged) at its own rate.
struct Wav {
    int rate = 0;
    std::vector<float> samples;
};
Wav parseWav(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> wavBytes(const std::vector<int16_t>& pcm, int rate);
std::vector<uint8_t> readFileBytes(const std::string& path);

// Runs a program with arguments (no shell); its exit code, its standard output in `out`.
int run(const std::vector<std::string>& argv, std::string* out = nullptr);

} // namespace quirn::voices
