#pragma once
// Speech to text with PocketSphinx and its US English model (Debian's pocketsphinx-en-us): what the
// simulated tutor hears the student say, and what the checks hear the tutor say back.
#include "voices.h"

#include <memory>
#include <mutex>
#include <string>

namespace quirn::voices {

class Recogniser {
public:
    // Loads the model (about a second); throws VoiceError when it is not installed.
    Recogniser();
    // The same acoustic model with a language model of these sentences' words and word pairs
    // instead of the general one: for hearing a speaker whose lines are known (the tutor's),
    // which synthetic voices need.
    explicit Recogniser(const std::vector<std::string>& sentences);
    ~Recogniser();
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    static bool modelInstalled();
    // The words heard in 16 kHz PCM16 audio, lower case and separated by single blanks; "" when
    // nothing was heard. One decoding at a time (the decoder is shared).
    std::string transcribe(const std::vector<int16_t>& pcm);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
};

} // namespace quirn::voices
