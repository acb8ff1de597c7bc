/*
 * Turns 16 kHz PCM audio into words with a PocketSphinx decoder that a constructor builds and the
 * object keeps for life. One constructor loads the general language model; the other writes a
 * small one made from the given sentences to a temporary file, has the decoder load it and removes
 * it. Both throw VoiceError rather than leave an object without a decoder, so transcribe uses it
 * unchecked, under the mutex because a running utterance is state inside the decoder.
 */
#include "recogniser.h"

#include <pocketsphinx.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

namespace quirn::voices {

namespace {

const char* const kModel = "/usr/share/pocketsphinx/model/en-us";

} // namespace

struct Recogniser::Impl {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    ~Impl() {
        // Either pointer can still be null when a constructor throws midway: impl_ is already
        // built by then, so this destructor runs and frees what there is.
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }
};

bool Recogniser::modelInstalled() {
    return std::filesystem::exists(std::string(kModel) + "/en-us/mdef");
}

namespace {

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            w += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!w.empty()) {
            out.push_back(w);
            w.clear();
        }
    }
    return out;
}

// A bigram model in ARPA form of the sentences' words that the dictionary knows: words by their
// counts, pairs that occur, everything else by backing off.
std::string arpaOf(const std::vector<std::string>& sentences, const std::string& dictPath) {
    std::set<std::string> known;
    std::ifstream dict(dictPath);
    for (std::string line; std::getline(dict, line);) known.insert(line.substr(0, line.find(' ')));
    std::map<std::string, double> uni;
    std::set<std::pair<std::string, std::string>> bi;
    for (const std::string& s : sentences) {
        std::vector<std::string> w = {"<s>"};
        // An unknown word is dropped before pairs are made, so its neighbours become a pair: "hey
        // brio now" without brio in the dictionary gives the pair hey now.
        for (const std::string& x : wordsOf(s))
            if (known.count(x)) w.push_back(x);
        w.push_back("</s>");
        for (std::size_t i = 1; i + 1 < w.size(); ++i) uni[w[i]] += 1;
        for (std::size_t i = 0; i + 1 < w.size(); ++i) bi.insert({w[i], w[i + 1]});
    }
    double total = 0;
    for (const auto& [w, n] : uni) total += n;
    std::ostringstream out;
    out << "\\data\\\nngram 1=" << uni.size() + 2 << "\nngram 2=" << bi.size() << "\n\n\\1-grams:\n";
    out << "-99 <s> -0.3\n-1.0 </s> 0\n";
    // The factor 0.9 leaves a tenth for the end mark, whose -1.0 above is log10 of 0.1. A word
    // that makes up 2 of 4 gets log10(0.45), about -0.35. Without known words the loop is empty,
    // so a zero total divides nothing.
    for (const auto& [w, n] : uni) out << std::log10(0.9 * n / total) << " " << w << " -0.3\n";
    out << "\n\\2-grams:\n";
    for (const auto& [a, b] : bi) out << std::log10(0.5) << " " << a << " " << b << "\n";
    out << "\n\\end\\\n";
    return out.str();
}

} // namespace

Recogniser::Recogniser(const std::vector<std::string>& sentences) : impl_(std::make_unique<Impl>()) {
    if (!modelInstalled()) throw VoiceError("the PocketSphinx US English model is not installed");
    const std::string hmm = std::string(kModel) + "/en-us";
    const std::string dict = std::string(kModel) + "/cmudict-en-us.dict";
    const std::string lm =
        (std::filesystem::temp_directory_path() / ("quirn-lm-" + std::to_string(::getpid()) + ".arpa")).string();
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // ps_init reads it.
    std::ofstream(lm) << arpaOf(sentences, dict);
    impl_->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                                "-logfn", "/dev/null", "-samprate", "16000", nullptr);
    if (impl_->config) impl_->decoder = ps_init(impl_->config);
    // Removed before the check so that the file goes on failure too; a null config leaves the
    // decoder null and ends in the same error.
    std::filesystem::remove(lm);
    if (!impl_->decoder) throw VoiceError("PocketSphinx could not load the language model");
}

Recogniser::Recogniser() : impl_(std::make_unique<Impl>()) {
    if (!modelInstalled()) throw VoiceError("the PocketSphinx US English model is not installed");
    const std::string hmm = std::string(kModel) + "/en-us";
    const std::string lm = std::string(kModel) + "/en-us.lm.bin";
    const std::string dict = std::string(kModel) + "/cmudict-en-us.dict";
    impl_->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                                "-logfn", "/dev/null", "-samprate", "16000", nullptr);
    if (!impl_->config) throw VoiceError("PocketSphinx refused its settings");
    impl_->decoder = ps_init(impl_->config);
    if (!impl_->decoder) throw VoiceError("PocketSphinx could not load its model");
}

Recogniser::~Recogniser() = default;

std::string Recogniser::transcribe(const std::vector<int16_t>& pcm) {
    std::lock_guard lock(mutex_);
    if (pcm.empty()) return {};
    if (ps_start_utt(impl_->decoder) < 0) return {};
    // The last argument tells the decoder that this is the whole utterance, so it can normalise
    // over all of it.
    ps_process_raw(impl_->decoder, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(impl_->decoder);
    int32 score = 0;
    // The text belongs to the decoder, so it is copied into the stream while the lock is held;
    // null means nothing was recognised.
    const char* hyp = ps_get_hyp(impl_->decoder, &score);
    // Fillers such as "<sil>" or "[noise]" are not words.
    std::istringstream words(hyp ? hyp : "");
    std::string out, w;
    while (words >> w) {
        if (w.empty() || w[0] == '<' || w[0] == '[' || w[0] == '+') continue;
        if (const auto paren = w.find('('); paren != std::string::npos) w = w.substr(0, paren); // "the(2)"
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

} // namespace quirn::voices
