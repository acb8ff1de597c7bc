#pragma once
// What the wake-word detector learns from and is measured on: "Hey Brio", its near misses and
// ordinary talk, spoken by synthesised voices at many rates and pitches, with room echo and noise,
// cut into streams of the length a microphone delivers between phrases.
//
// Three splits that share no voices: `train`; `validate`, on which the epochs and thresholds are
// chosen: the same texts, but a voice of each synthesizer and rates that training never has
// (espeak-ng's en-gb-x-gbclan at 150 and 220 words a minute, Festival's Italian lp_diphone
// stretched 0.9 and 1.05), so that it sees what a new voice does to the detector; and `heldout`,
// which the benchmark measures: another voice of each and a rate kept out of both (espeak-ng's
// en-gb-scotland at 210 words a minute, Festival's ked_diphone stretched 0.93), texts and near
// misses of their own.
#include "voices.h"
#include "wake/wake_frontend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quirn::waketrain {

using voices::Audio;

// Our own random numbers (splitmix64), so a seed gives the same corpus with any standard library.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    int below(int n) { return n <= 0 ? 0 : int(next() % uint64_t(n)); }
    bool chance(double p) { return uniform() < p; }
    double gauss() {
        const double u = std::max(1e-12, uniform()), v = uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
    template <class T> const T& pick(const std::vector<T>& v) { return v[std::size_t(below(int(v.size())))]; }
};

enum class Split { train, validate, heldout };

// Threads for the corpus's slow parts (SoX, Festival), 1 at first; and `work(i)` for i below `n`
// spread over them.
void setWorkers(int n);
void inParallel(std::size_t n, const std::function<void(std::size_t)>& work);

// Who speaks: an espeak-ng voice and variant at a rate, pitch and range, or a Festival voice at a
// stretch, shifted in pitch by SoX (`cents`).
struct Speaker {
    bool festival = false;
    std::string voice;
    int wpm = 175, pitch = 50, range = 50;
    double stretch = 1;
    int cents = 0;
    std::string describe() const;
};

std::vector<std::string> wakeTexts();
std::vector<std::string> nearMisses(Split split);
// Near misses written in espeak-ng's phonemes (for its voices only), for training.
std::vector<std::string> spokenNearMisses();
std::vector<std::string> sentences(Split split);
Speaker drawSpeaker(Split split, Rng& rng, bool allowFestival = true);
// The Festival voices a split speaks with.
std::vector<std::string> festivalVoices(Split split);
// `text` as a Festival voice is given it: for a voice of another language, spelt so that its own
// rules say "hey" as English does.
std::string spokenBy(const std::string& voice, const std::string& text);

// Speaks `texts` with `speakers` (the same length), Festival's in batches; each clip trimmed of
// the silence around it.
std::vector<Audio> speakAll(const std::vector<Speaker>& speakers, const std::vector<std::string>& texts);
Audio trimSilence(const Audio& a);

// Sounds that are not speech: "white", "pink", "brown" (SoX), "hum", "tones", "typing", "babble"
// (ordinary talk of three voices at once).
Audio noiseBed(const std::string& kind, double seconds, Rng& rng, Split split);
std::vector<std::string> noiseKinds();

// Room echo (SoX reverb) of a random room.
Audio room(const Audio& a, Rng& rng);
// `noise` under `speech` at `snrDb` (speech power over its loud part against the noise's).
void mixAt(Audio& speech, const Audio& noise, double snrDb);

// One stream the detector hears and what it holds: the frame (10 ms) where the phrase or near
// miss ends, or -1 when there is none.
struct Stream {
    enum Kind { phrase, nearMiss, talk, noise };
    Kind kind = talk;
    Audio audio;
    int endFrame = -1;
    std::string text;
    std::string bed = "clean"; // the kind of noise mixed in, or "clean"
    bool festival = false;     // spoken by a Festival voice (else espeak-ng's, or none)
};

struct Conditions {
    double cleanShare = 0.2;        // streams left without noise
    double minSnr = 0, maxSnr = 20; // dB
    double echoShare = 0.5;
};
// Builds streams: `clip` (a phrase or near miss, or talk) between a lead-in and a tail of quiet,
// noise or talk, with echo and noise as `conditions` say and a random level.
class StreamMaker {
public:
    StreamMaker(Split split, uint64_t seed, Conditions conditions);
    Stream around(const Audio& clip, Stream::Kind kind, const std::string& text);
    // The same for many clips of one kind, built on the threads `setWorkers` gives (each stream
    // has a seed of its own, drawn in order, so the result does not depend on their number).
    std::vector<Stream> aroundAll(const std::vector<Audio>& clips, Stream::Kind kind,
                                  const std::vector<std::string>& texts);
    std::vector<Stream> aroundAll(const std::vector<Audio>& clips, const std::vector<Stream::Kind>& kinds,
                                  const std::vector<std::string>& texts);
    Stream noiseOnly(double seconds);
    Rng& rng() { return rng_; }

private:
    Stream build(const Audio& clip, Stream::Kind kind, const std::string& text, uint64_t seed) const;
    Audio leadOrTail(double seconds, Rng& rng) const;
    void finish(Stream& s, std::size_t speechFrom, std::size_t speechTo, Rng& rng) const;
    Split split_;
    Rng rng_;
    Conditions conditions_;
    std::vector<Audio> talkPool_;
    std::vector<Audio> noisePool_;
    std::vector<std::string> noiseKind_; // of each bed in the pool
};

} // namespace quirn::waketrain
