/*
 * Turns short texts into labelled audio streams for a wake phrase. Text lists and a drawn
 * `Speaker` go to `speakAll`, which returns trimmed clips; `StreamMaker` then sets a clip between
 * a lead and a tail, adds echo, level and noise, and records the frame where the clip ends. The
 * split passed in picks voices, rates and texts, so it must be the same at each step. Random
 * choices come from an `Rng` handed along, which makes the order of draws part of the result: an
 * added or moved draw changes what a seed yields. The one mutable global is the worker count, to
 * be set before the parallel steps run.
 */
#include "corpus.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace quirn::waketrain {

namespace {

using voices::kRate;

// What students say near their computer. The second list is kept for the benchmark.
const std::vector<std::string> kTalkTrain = {
    "Can you help me with my homework tonight",
    "I think the answer is twelve but I am not sure",
    "Where did I put my pencil case",
    "We have a maths test on Friday morning",
    "Mum, can I have a snack before I start",
    "The teacher said we need to show our working",
    "Let me read the question again slowly",
    "That looks wrong, I will try it another way",
    "How many pages do we have to write",
    "My brother is playing music really loudly",
    "I finished the first three questions already",
    "What does photosynthesis actually mean",
    "Open the notebook on the second page",
    "I need to revise for my history exam",
    "Is it time for dinner yet",
    "This fraction can be simplified to one half",
    "Hey, turn that down please, I am studying",
    "Play some quiet music while I work",
    "The radio said it will rain tomorrow",
    "Hey there, are you coming to the park later",
    "Bria and Leo are in my science group",
    "Brian sent me the notes from yesterday",
    "We watched a video about volcanoes in class",
    "Rio de Janeiro is a city in Brazil",
    "Hey bro, can I borrow your calculator",
    "The trio played a song at assembly",
    "I love Oreo biscuits with milk",
    "Let us do the next one together",
    "Seven times eight is fifty six",
    "Write the date at the top of the page",
    "Okay, I am ready to start now",
    "The brightest star is called Sirius",
    "Bravo, that was a brilliant answer",
    "Hey Mum, have you seen my charger",
    "Say it again a bit more slowly",
    "Hey, wait for me, I am nearly done",
    "Breathe in, and then breathe out slowly",
    "The bridge was built over the river",
    "A bright idea came to me in the bath",
    "I will check my spelling before I hand it in",
};
// Nothing compares this list with `kTalkTrain`: the check in `sentences` covers just the licence
// texts. A line added here must therefore be kept out of the list above by hand.
const std::vector<std::string> kTalkHeldout = {
    "Could you explain how long division works",
    "I forgot to bring my geography book home",
    "The experiment needs two beakers and some salt",
    "Hey, is anyone using the kitchen table",
    "My friend Theo moved to a new school",
    "Let me underline the important words first",
    "Did you hear the news on the radio this morning",
    "The audio on this video is far too quiet",
    "Hey Siri, what is the weather like today",
    "Okay Google, set a timer for ten minutes",
    "I am going to the library after lunch",
    "Brie is a soft cheese from France",
    "Pass me the ruler, it is next to you",
    "We need to finish this before the bell",
    "Barrio means neighbourhood in Spanish",
    "The area of a circle is pi r squared",
    "Hey everybody, the film is about to start",
    "That was a pretty good attempt actually",
    "I think the third answer might be correct",
    "Cheerio, see you all tomorrow",
};

// Near misses: words that share sounds with "Hey Brio", and the phrase's halves alone.
const std::vector<std::string> kNearTrain = {
    "hey bria",  "hey trio",  "hey bro",    "a brio",      "play radio", "hey there", "hey brian",   "hey oreo",
    "hey bravo", "brio",      "hey",        "hey brie",    "hey leo",    "hey bingo", "hey brother", "hey bree",
    "hey video", "hey audio", "hey rhino",  "hey bree oh", "okay",       "hey bryan", "day trip",    "hey pre order",
    "hey rio",   "may bring", "hey bright", "hey breeze",  "hey freo",   "bravo",
    "hey cairo", "hey rodeo", "hey romeo",  "hey studio",  "hey patio",  "hey polio", "hey brew",    "hey brioche",
    "hey frito", "hey pedro", "hey ferrero", "hey arrow",  "hey bureau", "they brio",  "hey neo",
    "hey creole", "hey tree oh", "hey free oh", "hey preview", "hey brian oh", "hey ree oh", "hey bring", "hey brillo",
};

// Sounds a step away from "brio" in espeak-ng's phonemes (one or two sounds changed), after "hey"
// or a word like it: near misses no list of words would give.
std::vector<std::string> phonemeNearMisses() {
    // Each candidate joins a head, an onset, a vowel and an end. The lists are short enough to
    // combine in full, but the loops below take a thinned selection, so the order of the entries
    // decides which pairs come out.
    const std::vector<std::string> onsets = {"br", "pr", "dr", "gr", "fr", "kr", "bl", "pl", "gl", "fl",
                                             "b",  "r",  "v",  "w",  "bw", "m",  "spr", "str", "skr", "n"};
    const std::vector<std::string> vowels = {"i:", "eI", "aI", "E", "A:", "u:", "i@", "0", "3:", "a"};
    const std::vector<std::string> ends = {"oU", "@", "aU", "eI", "i:", "O:", "", "oUn", "oUz", "oUl", "t@", "l@"};
    const std::vector<std::string> heads = {"h'eI", "h'eI", "h'eI", "h'eI", "s'eI", "pl'eI", "m'eI", "'oU", "d'eI"};
    std::vector<std::string> out;
    const auto add = [&](const std::string& head, const std::string& onset, const std::string& vowel,
                         const std::string& end) {
        if (onset == "br" && vowel == "i:" && end == "oU") return; // the phrase itself
        // Double square brackets tell espeak-ng to read phonemes instead of spelling. Onset "pr"
        // with vowel "i:" and end "oU" after "hey" gives [[h'eI pr'i:oU]], the apostrophe marking
        // the stressed syllable.
        const std::string sound = "[[" + head + " " + onset + "'" + vowel + end + "]]";
        // The loops below overlap, so repeats are dropped here. Onset "br" with end "eI", for
        // instance, comes from the loop over ends and again from the onset loop with i = 0 and k =
        // 3.
        if (std::find(out.begin(), out.end(), sound) == out.end()) out.push_back(sound);
    };
    // One sound changed, after "hey"; two changed; and "brio" after another word.
    for (const std::string& o : onsets) add("h'eI", o, "i:", "oU");
    for (const std::string& v : vowels) add("h'eI", "br", v, "oU");
    for (const std::string& e : ends) add("h'eI", "br", "i:", e);
    // Takes 4 of the 12 ends for each onset, and the offset `i` moves the choice along from one
    // onset to the next. With i = 1, "pr" gets ends 1, 4, 7 and 10: "@", "i:", "oUn" and "t@".
    for (std::size_t i = 0; i < onsets.size(); ++i)
        for (std::size_t k = 0; k < ends.size(); k += 3) add("h'eI", onsets[i], "i:", ends[(k + i) % ends.size()]);
    // The same thinning for vowels, with a step of 4 and so three ends each. With i = 1, "eI" gets
    // ends 1, 5 and 9: "@", "O:" and "oUl".
    for (std::size_t i = 0; i < vowels.size(); ++i)
        for (std::size_t k = 0; k < ends.size(); k += 4) add("h'eI", "br", vowels[i], ends[(k + i) % ends.size()]);
    for (std::size_t i = 4; i < heads.size(); ++i) add(heads[i], "br", "i:", "oU");
    return out;
}
const std::vector<std::string> kNearHeldout = {
    "hey cheerio", "hey mario", "hey theo",   "hey bruno", "hey radio", "hey barrio", "hey brief", "hey trio",
    "hey bro",     "a brio",    "play radio", "hey there", "hey bria",  "hey brian",  "hey oreo",
};

// The gaps are deliberate: 150 and 220 belong to validation and 210 to the benchmark. A rate added
// here must avoid those three, or the splits no longer differ in speed.
const std::vector<int> kTrainRates = {100, 120, 140, 160, 175, 190, 235, 255, 275};
// Leaves out 0.9 and 1.05, which validation uses, and 0.93, which the benchmark uses.
const std::vector<double> kTrainStretch = {0.75, 0.82, 0.88, 1.0, 1.1, 1.2, 1.3};
// Festival's voices for training, each as often as it stands here: two American English ones (the
// male diphone voice and the female HTS voice), and the diphone voices of other languages reading
// our English texts (Italian, Finnish and Czech; see `spokenBy`): accents, and more voices made the
// way the diphone voices are, so that no one voice stands for how such a voice sounds.
const std::vector<std::string> kFestivalTrain = {"kal_diphone",           "kal_diphone",           "kal_diphone",
                                                 "cmu_us_slt_arctic_hts", "cmu_us_slt_arctic_hts", "pc_diphone",
                                                 "suo_fi_lj_diphone",     "hy_fi_mv_diphone",      "czech_machac"};
// The validation split's own voices, kept out of training so that the epochs and the verdict's
// threshold are chosen on voices the detector has never heard, each beside a voice of its kind that
// training has (as the benchmark's are): the Italian female diphone voice, an espeak-ng voice (with
// the variants), and two rates of each.
const std::string kValidateFestival = "lp_diphone", kValidateEspeak = "en-gb-x-gbclan";
// The benchmark's own voices (see corpus.h).
const std::string kHeldoutFestival = "ked_diphone", kHeldoutEspeak = "en-gb-scotland";
const std::vector<int> kValidateRates = {150, 220};
const std::vector<double> kValidateStretch = {0.9, 1.05};

// Cuts licence texts into plain spoken-style lines. A file that can't be opened yields an empty
// text and no error, so the number of sentences depends on which licences the machine has
// installed.
std::vector<std::string> licenceSentences(const std::vector<std::string>& files) {
    std::vector<std::string> out;
    for (const std::string& name : files) {
        std::ifstream in("/usr/share/common-licenses/" + name);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str(), sentence;
        for (char c : text) {
            // Brackets end a piece as full stops do, so a parenthesis becomes a candidate of its
            // own. Text after the last such mark in a file is dropped, as a piece is judged only
            // when a mark closes it.
            if (c == '.' || c == ';' || c == ':' || c == '?' || c == '!' || c == '(' || c == ')') {
                std::istringstream words(sentence);
                std::string w, line;
                int n = 0;
                bool plain = true;
                while (words >> w) {
                    // One character outside letters, commas, apostrophes and hyphens rejects the
                    // whole piece: "version 3 of the License" fails on its digit. The cast matters
                    // because `std::isalpha` is undefined for negative values, which a plain char
                    // may hold.
                    for (char ch : w)
                        plain = plain &&
                                (std::isalpha(static_cast<unsigned char>(ch)) || ch == ',' || ch == '\'' || ch == '-');
                    line += (line.empty() ? "" : " ") + w;
                    ++n;
                }
                // Below 4 words the pieces are mostly headings and fragments; above 22 they would
                // make very long clips.
                if (plain && n >= 4 && n <= 22) out.push_back(line);
                sentence.clear();
            } else {
                // Line breaks become spaces so that a sentence wrapped over several lines stays
                // whole; the word-by-word read then folds runs of spaces into one.
                sentence += (c == '\n' || c == '"') ? ' ' : c;
            }
        }
    }
    return out;
}

// Shared by `mixAt` and `StreamMaker::finish`. `to` must not pass the end of `a`. The result is 0
// for a range shorter than one frame or for pure silence, and callers test for that before
// dividing by it.
double loudPower(const Audio& a, std::size_t from, std::size_t to) {
    // Mean power of the 10 ms frames within 20 dB of the loudest: the speech, not its pauses.
    std::vector<double> frames;
    for (std::size_t i = from; i + 160 <= to; i += 160) {
        double e = 0;
        for (std::size_t k = i; k < i + 160; ++k) e += double(a[k]) * a[k];
        frames.push_back(e / 160);
    }
    if (frames.empty()) return 0;
    // The limit is relative to the loudest frame, at a hundredth of its power. Frames of power
    // 1.0, 0.5 and 0.001 give a mean of 0.75, since the last falls below 0.01.
    const double peak = *std::max_element(frames.begin(), frames.end());
    double sum = 0;
    int n = 0;
    for (double e : frames)
        if (e >= peak * 0.01) sum += e, ++n;
    return n ? sum / n : 0;
}

// A plain int without a lock: change it through `setWorkers` only while no other thread is
// entering `inParallel`.
int workers = 1;

} // namespace

void setWorkers(int n) {
    // Zero or a negative count becomes 1, which `inParallel` runs as an ordinary loop on the
    // caller's thread.
    workers = std::max(1, n);
}

// `work` may run for several indices at once and in any order, so each call should write only to
// what belongs to its own index. An exception reaches the caller either way, but the plain loop
// stops at the first one, while the threaded path still runs the remaining indices.
void inParallel(std::size_t n, const std::function<void(std::size_t)>& work) {
    const std::size_t threads = std::min<std::size_t>(std::size_t(workers), n);
    if (threads <= 1) {
        for (std::size_t i = 0; i < n; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failed;
    std::mutex failedMutex;
    const auto loop = [&] {
        // The atomic counter hands each index to exactly one thread. A slow item holds up only the
        // thread that took it, as the others go on fetching.
        for (std::size_t i; (i = next++) < n;) {
            try {
                work(i);
            } catch (...) {
                // Two items may fail at the same moment; the lock lets one exception be kept and
                // the later ones be dropped.
                std::lock_guard lock(failedMutex);
                if (!failed) failed = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread runs `loop` too: four workers mean three new threads.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(loop);
    loop();
    // The threads use `next`, `failed` and `work` by reference, so they must all end before this
    // function returns or throws. Joining also makes it sound to read `failed` without the lock.
    for (std::thread& t : pool) t.join();
    if (failed) std::rethrow_exception(failed);
}

std::string Speaker::describe() const {
    std::ostringstream s;
    if (festival)
        s << "festival " << voice << " x" << stretch << " " << cents << "c";
    else
        s << "espeak-ng " << voice << " " << wpm << "wpm p" << pitch << " r" << range;
    return s.str();
}

// The same two words each time. Case and punctuation vary because a synthesizer may phrase or
// stress them differently.
std::vector<std::string> wakeTexts() {
    return {"hey brio", "Hey Brio!", "hey, brio", "Hey Brio.", "hey brio?"};
}

std::vector<std::string> nearMisses(Split split) {
    return split == Split::heldout ? kNearHeldout : kNearTrain;
}

std::vector<std::string> spokenNearMisses() {
    return phonemeNearMisses();
}

// Reads the licence files again at each call, so keep the result when picking many lines.
// Validation gets the training texts. A sentence found in two of the training licences stays in
// twice and is picked that much more often.
std::vector<std::string> sentences(Split split) {
    std::vector<std::string> out = kTalkTrain;
    const std::vector<std::string> trained = licenceSentences({"GPL-3", "GPL-2", "LGPL-2.1", "GFDL-1.3"});
    out.insert(out.end(), trained.begin(), trained.end());
    if (split != Split::heldout) return out;
    // The benchmark's own texts, less any sentence the licences share with the trained ones.
    std::vector<std::string> held = kTalkHeldout;
    for (const std::string& line : licenceSentences({"Apache-2.0", "MPL-2.0", "Artistic", "CC0-1.0"}))
        if (std::find(out.begin(), out.end(), line) == out.end()) held.push_back(line);
    return held;
}

// `kFestivalTrain` repeats names as weights for the draw; here each counts once, in order of first
// appearance, so its nine entries give six voices.
std::vector<std::string> festivalVoices(Split split) {
    if (split == Split::heldout) return {kHeldoutFestival};
    if (split == Split::validate) return {kValidateFestival};
    std::vector<std::string> out;
    for (const std::string& v : kFestivalTrain)
        if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    return out;
}

// "Hey Brio" becomes "Hei Brio" for a Finnish voice and "Hej Brio" for the Czech one. The language
// is told from the voice's name alone, so a new voice of either kind needs "_fi_" in its name or
// "czech_" at its start.
std::string spokenBy(const std::string& voice, const std::string& text) {
    // "hey" as the Finnish and Czech voices' own spelling rules say it (they read "ey" as other
    // vowels); the rest as written.
    const bool finnish = voice.find("_fi_") != std::string::npos, czech = voice.rfind("czech_", 0) == 0;
    if (!finnish && !czech) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Looks at the original text, not at `out`, so an earlier replacement can't shift the
        // test. Without the word boundaries on both sides the "hey" inside "they" would be
        // respelt.
        const bool start = i == 0 || !std::isalpha(static_cast<unsigned char>(text[i - 1]));
        // The length test comes first and guards the reads after it. The "h" may have either case,
        // but "ey" must be lower case, so "HEY" passes through unchanged.
        const bool word = i + 3 <= text.size() && (text[i] == 'h' || text[i] == 'H') &&
                          text.compare(i + 1, 2, "ey") == 0 &&
                          (i + 3 == text.size() || !std::isalpha(static_cast<unsigned char>(text[i + 3])));
        if (start && word) {
            out += text[i];
            out += finnish ? "ei" : "ej";
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Draws in a fixed order, and the Festival chance takes a number from `rng` only when
// `allowFestival` is set. Passing a different flag therefore changes the speakers that follow for
// the same seed.
Speaker drawSpeaker(Split split, Rng& rng, bool allowFestival) {
    static const std::vector<std::string> variants = voices::espeakVariants();
    Speaker s;
    if (allowFestival && rng.chance(split == Split::train ? 0.45 : 0.25)) {
        s.festival = true;
        if (split == Split::heldout) {
            s.voice = kHeldoutFestival;
            s.stretch = 0.93;
        } else if (split == Split::validate) {
            s.voice = kValidateFestival;
            s.stretch = rng.pick(kValidateStretch);
        } else {
            // Equal picks from a weighted list: "kal_diphone" fills 3 of 9 places, so with
            // Festival allowed it speaks about 0.45 x 3/9 = 15% of training draws.
            s.voice = rng.pick(kFestivalTrain);
            s.stretch = rng.pick(kTrainStretch);
        }
        // Gives -500 to 500 cents in steps of 100, up to five semitones either way. At 0
        // `speakAll` skips the pitch shift.
        s.cents = rng.below(11) * 100 - 500;
        return s;
    }
    std::vector<std::string> base = voices::espeakEnglishVoices();
    // Takes both reserved voices out of the list before training picks from it. At least one other
    // English voice must remain, because `pick` can't work on an empty list.
    for (const std::string& kept : {kHeldoutEspeak, kValidateEspeak})
        base.erase(std::remove(base.begin(), base.end(), kept), base.end());
    s.voice = split == Split::heldout ? kHeldoutEspeak : split == Split::validate ? kValidateEspeak : rng.pick(base);
    // About nine in ten voices get a variant, written after a plus sign as espeak-ng expects; the
    // rest speak plain.
    if (!variants.empty() && !rng.chance(0.1)) s.voice += "+" + rng.pick(variants);
    s.wpm = split == Split::heldout ? 210 : split == Split::validate ? rng.pick(kValidateRates) : rng.pick(kTrainRates);
    // Pitch runs from 5 to 95 and the range below from 15 to 94, which stays clear of the ends of
    // espeak-ng's 0 to 99 scale.
    s.pitch = 5 + rng.below(91);
    s.range = 15 + rng.below(80);
    return s;
}

// Works in 10 ms frames. A clip shorter than one frame comes back as it is, and one with no frame
// above the floor comes back empty, so callers must accept an empty clip.
Audio trimSilence(const Audio& a) {
    std::vector<float> rms;
    for (std::size_t i = 0; i + 160 <= a.size(); i += 160) {
        double e = 0;
        for (std::size_t k = i; k < i + 160; ++k) e += double(a[k]) * a[k];
        rms.push_back(float(std::sqrt(e / 160)));
    }
    if (rms.empty()) return a;
    // 3% of the loudest frame's RMS, about 30 dB down. The fixed minimum is there for digital
    // silence: with a floor of 0 every frame would count as sound.
    const float floor = std::max(1e-4f, 0.03f * *std::max_element(rms.begin(), rms.end()));
    std::size_t first = 0, last = rms.size();
    while (first < rms.size() && rms[first] < floor) ++first;
    while (last > first && rms[last - 1] < floor) --last;
    if (first >= last) return {};
    // Keeps two frames, 20 ms, on either side so that soft onsets and endings aren't clipped.
    // `last` is one past the final loud frame: first = 5 and last = 50 keep samples 480 to 8320,
    // or to the clip's end if that is sooner.
    const std::size_t from = (first >= 2 ? first - 2 : 0) * 160;
    const std::size_t to = std::min(a.size(), (last + 2) * 160);
    return Audio(a.begin() + std::ptrdiff_t(from), a.begin() + std::ptrdiff_t(to));
}

// Results stand in the order of `texts`, whatever order the clips are made in. The lengths aren't
// checked: `speakers` needs an entry for each text.
std::vector<Audio> speakAll(const std::vector<Speaker>& speakers, const std::vector<std::string>& texts) {
    std::vector<Audio> out(texts.size());
    // Maps a voice and stretch to the indices of its texts, so that one Festival run serves them
    // all. The stretch works as a key because it is picked from fixed lists and equal values match
    // exactly.
    std::map<std::pair<std::string, double>, std::vector<std::size_t>> festival;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Speaker& s = speakers[i];
        if (s.festival) {
            festival[{s.voice, s.stretch}].push_back(i);
            continue;
        }
        out[i] = voices::speakEspeak(texts[i], s.voice, s.wpm, s.pitch, s.range).audio;
    }
    // Festival's runs, one a voice and stretch, side by side; then SoX's pitch shifts.
    std::vector<std::pair<std::pair<std::string, double>, std::vector<std::size_t>>> batches(festival.begin(),
                                                                                           festival.end());
    inParallel(batches.size(), [&](std::size_t b) {
        const auto& [key, which] = batches[b];
        std::vector<std::string> batch;
        for (std::size_t i : which) batch.push_back(spokenBy(key.first, texts[i]));
        std::vector<Audio> spoken = voices::speakFestival(batch, key.first, key.second);
        // Relies on `speakFestival` giving one clip for each text in the order sent. An index sits
        // in just one batch, so the threads never write the same slot.
        for (std::size_t k = 0; k < which.size(); ++k) out[which[k]] = std::move(spoken[k]);
    });
    // A second pass, once all speech exists. Trimming follows the pitch shift, so silence the
    // effect may add at the ends goes too; espeak-ng's clips are only trimmed.
    inParallel(out.size(), [&](std::size_t i) {
        const Speaker& s = speakers[i];
        if (s.festival && s.cents) out[i] = voices::soxEffect(out[i], {"pitch", std::to_string(s.cents)});
        out[i] = trimSilence(out[i]);
    });
    return out;
}

// These names must match the branches of `noiseBed`, where an unknown name gives plain silence.
// Each one adds two beds to a `StreamMaker`.
std::vector<std::string> noiseKinds() {
    return {"white", "pink", "brown", "hum", "tones", "typing", "babble"};
}

// The beds differ in level and may pass 1.0 in places; `finish` and `noiseOnly` measure a bed's
// power, scale it and clamp afterwards.
Audio noiseBed(const std::string& kind, double seconds, Rng& rng, Split split) {
    const std::size_t n = std::size_t(seconds * kRate);
    if (kind == "white" || kind == "pink" || kind == "brown") {
        // SoX's generator; an offset into a longer run so beds of one kind differ.
        Audio a = voices::soxSynth(seconds + 1, {"synth", kind + "noise"});
        // Less than one second, and the run was made one second longer than asked, so `skip + n`
        // stays inside it.
        const std::size_t skip = std::size_t(rng.below(kRate));
        return Audio(a.begin() + std::ptrdiff_t(skip), a.begin() + std::ptrdiff_t(skip + n));
    }
    Audio a(n, 0.f);
    if (kind == "hum") {
        // Mains hum with its harmonics, and a fan's rumble.
        const double f0 = rng.chance(0.5) ? 50 : 60;
        // A random strength for each of eight harmonics, divided further by its number: at gain 1
        // the fourth one of a 50 Hz hum, 200 Hz, has a quarter of the amplitude.
        std::vector<double> gain(8);
        for (double& g : gain) g = rng.range(0.05, 1.0);
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0;
            for (int h = 0; h < 8; ++h)
                s += gain[std::size_t(h)] / (h + 1) * std::sin(2 * M_PI * f0 * (h + 1) * double(i) / kRate);
            a[i] = float(s);
        }
        Audio rumble = voices::soxSynth(seconds, {"synth", "brownnoise"});
        for (std::size_t i = 0; i < n; ++i) a[i] += 0.3f * rumble[i];
    } else if (kind == "tones") {
        // Music-like: notes of a scale with harmonics and a decay, sometimes two at once.
        std::size_t at = 0;
        while (at < n) {
            const std::size_t len = std::size_t(rng.range(0.12, 0.6) * kRate);
            // The bound is drawn again at each test. The first voice passes with either value, a
            // second follows in 40% of cases, and a third can't.
            for (int voice = 0; voice < (rng.chance(0.4) ? 2 : 1); ++voice) {
                // Semitone steps over three octaves from 110 Hz: a draw of 12 gives 220 Hz and the
                // highest, 35, about 831 Hz.
                const double f = 110.0 * std::pow(2.0, rng.below(36) / 12.0);
                for (std::size_t i = 0; i < len && at + i < n; ++i) {
                    const double t = double(i) / kRate;
                    const double env = std::min(1.0, t / 0.01) * std::exp(-t * rng.range(2, 8));
                    a[at + i] += float(env * (std::sin(2 * M_PI * f * t) + 0.4 * std::sin(4 * M_PI * f * t) +
                                              0.2 * std::sin(6 * M_PI * f * t)));
                }
            }
            at += len;
        }
    } else if (kind == "typing") {
        // Key clicks: short decaying bursts at a typist's irregular pace.
        std::size_t at = std::size_t(rng.below(kRate / 5));
        while (at < n) {
            // The decay is a rate per second. Even the slowest, 400, has fallen to exp(-5), under
            // 1%, after the 200 samples written, so the cut-off makes no click of its own.
            const double decay = rng.range(400, 1500);
            const double level = rng.range(0.3, 1.0);
            for (std::size_t i = 0; i < 200 && at + i < n; ++i)
                a[at + i] += float(level * std::exp(-double(i) / kRate * decay) * rng.gauss());
            at += std::size_t(rng.range(0.06, 0.4) * kRate);
        }
    } else if (kind == "babble") {
        const std::vector<std::string> lines = sentences(split);
        for (int v = 0; v < 3; ++v) {
            std::size_t at = 0;
            while (at < n) {
                // Draws voices and lines from the same split, so the background talk of one split
                // doesn't bring in another's reserved voice.
                Speaker s = drawSpeaker(split, rng, false);
                const Audio clip = voices::speakEspeak(rng.pick(lines), s.voice, s.wpm, s.pitch, s.range).audio;
                for (std::size_t i = 0; i < clip.size() && at + i < n; ++i) a[at + i] += clip[i];
                at += clip.size() + std::size_t(rng.below(kRate / 3));
            }
        }
    }
    return a;
}

// The result is cut or padded to the input's length, losing any echo beyond it, so that sample
// positions taken before the echo still hold. SoX reads these arguments by position: the "100" is
// the stereo depth, needed so that the pre-delay can follow.
Audio room(const Audio& a, Rng& rng) {
    const int reverberance = 20 + rng.below(70), damping = 20 + rng.below(70), scale = 20 + rng.below(81);
    const int preDelay = rng.below(30);
    Audio out = voices::soxEffect(a, {"reverb", std::to_string(reverberance), std::to_string(damping),
                                      std::to_string(scale), "100", std::to_string(preDelay)});
    out.resize(a.size(), 0.f);
    return out;
}

// Changes `speech` in place without clamping. Noise shorter than the speech covers only its
// beginning, and if either is silent nothing changes.
void mixAt(Audio& speech, const Audio& noise, double snrDb) {
    const double ps = loudPower(speech, 0, speech.size());
    double pn = 0;
    const std::size_t n = std::min(speech.size(), noise.size());
    for (std::size_t i = 0; i < n; ++i) pn += double(noise[i]) * noise[i];
    pn /= double(std::max<std::size_t>(1, n));
    if (ps <= 0 || pn <= 0) return;
    // Solves ps / (g² x pn) = 10^(snrDb / 10) for g. With ps = 0.01, pn = 0.04 and 20 dB, g =
    // sqrt(0.01 / 4) = 0.05.
    const float g = float(std::sqrt(ps / (pn * std::pow(10.0, snrDb / 10))));
    for (std::size_t i = 0; i < n; ++i) speech[i] += g * noise[i];
}

// Fills the pools once, the slow part, so that each stream afterwards only copies and mixes. The
// other methods just read them, which lets `build` run on many threads.
StreamMaker::StreamMaker(Split split, uint64_t seed, Conditions conditions)
    : split_(split), rng_(seed), conditions_(conditions) {
    const std::vector<std::string> lines = sentences(split);
    std::vector<Speaker> who;
    std::vector<std::string> what;
    for (int i = 0; i < 48; ++i) {
        // Only every fourth speaker may be a Festival voice, and even then by chance, so most of
        // the talk comes from espeak-ng.
        who.push_back(drawSpeaker(split, rng_, i % 4 == 0));
        what.push_back(rng_.pick(lines));
    }
    talkPool_ = speakAll(who, what);
    for (const std::string& kind : noiseKinds())
        for (int i = 0; i < 2; ++i) {
            noisePool_.push_back(noiseBed(kind, 12, rng_, split));
            // Kept in step with `noisePool_`: the same index gives a bed and its name.
            noiseKind_.push_back(kind);
        }
}

// Takes the caller's `rng` and not `rng_`, because streams are built on several threads at once.
Audio StreamMaker::leadOrTail(double seconds, Rng& rng) const {
    const std::size_t n = std::size_t(seconds * kRate);
    Audio a(n, 0.f);
    if (rng.chance(0.4)) { // talk before or after, cut to fit
        const Audio& t = rng.pick(talkPool_);
        if (!t.empty()) {
            const std::size_t take = std::min(n, t.size());
            const std::size_t from = t.size() > take ? std::size_t(rng.below(int(t.size() - take))) : 0;
            // The talk is set against the end of the piece, with silence before it if it is short.
            // In a lead it thus stops just ahead of the gap before the clip.
            std::copy(t.begin() + std::ptrdiff_t(from), t.begin() + std::ptrdiff_t(from + take),
                      a.begin() + std::ptrdiff_t(n - take));
        }
    }
    return a;
}

// The order matters. Echo comes first, then the level, then the noise, so the noise stays without
// echo and its ratio is set against the speech as finally scaled. The length never changes, which
// keeps `endFrame` valid.
void StreamMaker::finish(Stream& s, std::size_t speechFrom, std::size_t speechTo, Rng& rng) const {
    Audio& a = s.audio;
    if (rng.chance(conditions_.echoShare)) a = room(a, rng);
    // The level the speech reaches: from a quiet, distant voice to a close one.
    const double ps = loudPower(a, speechFrom, speechTo);
    if (ps > 0) {
        // Brings the clip's loud part to an RMS between -42 and -10 dB of full scale, and the lead
        // and tail move by the same factor. An RMS of 0.2 and a draw of -20 dB give 0.1 / 0.2 =
        // 0.5.
        const float g = float(std::pow(10.0, rng.range(-42, -10) / 20) / std::sqrt(ps));
        for (float& v : a) v *= g;
    }
    if (!rng.chance(conditions_.cleanShare)) {
        const std::size_t which = std::size_t(rng.below(int(noisePool_.size())));
        const Audio& bed = noisePool_[which];
        s.bed = noiseKind_[which];
        Audio noise(a.size());
        const std::size_t off = std::size_t(rng.below(int(bed.size())));
        // Starts at a random point and wraps round, so a bed covers a stream of any length.
        for (std::size_t i = 0; i < a.size(); ++i) noise[i] = bed[(off + i) % bed.size()];
        // Measures only the clip, so loud talk in the lead or tail doesn't alter the ratio; the
        // noise itself runs under the whole stream.
        Audio speech(a.begin() + std::ptrdiff_t(speechFrom), a.begin() + std::ptrdiff_t(speechTo));
        const double psClip = loudPower(speech, 0, speech.size());
        double pn = 0;
        for (float v : noise) pn += double(v) * v;
        pn /= double(std::max<std::size_t>(1, noise.size()));
        const double snr = rng.range(conditions_.minSnr, conditions_.maxSnr);
        if (psClip > 0 && pn > 0) {
            const float g = float(std::sqrt(psClip / (pn * std::pow(10.0, snr / 10))));
            for (std::size_t i = 0; i < a.size(); ++i) a[i] += g * noise[i];
        }
    } else if (rng.chance(0.5)) {
        for (float& v : a) v += float(rng.gauss() * 3e-5); // a quiet microphone's own hiss
    }
    // Comes last because at a low ratio speech and noise together can pass full scale.
    for (float& v : a) v = std::clamp(v, -1.f, 1.f);
}

// Uses up one seed, as `aroundAll` does for each clip, so calling this in a row gives the same
// streams as one batch.
Stream StreamMaker::around(const Audio& clip, Stream::Kind kind, const std::string& text) {
    return build(clip, kind, text, rng_.next());
}

std::vector<Stream> StreamMaker::aroundAll(const std::vector<Audio>& clips, Stream::Kind kind,
                                           const std::vector<std::string>& texts) {
    return aroundAll(clips, std::vector<Stream::Kind>(clips.size(), kind), texts);
}

std::vector<Stream> StreamMaker::aroundAll(const std::vector<Audio>& clips, const std::vector<Stream::Kind>& kinds,
                                           const std::vector<std::string>& texts) {
    std::vector<uint64_t> seeds;
    // All seeds are drawn before any thread starts, since `rng_` has no lock. `kinds` and `texts`
    // need an entry for each clip.
    for (std::size_t i = 0; i < clips.size(); ++i) seeds.push_back(rng_.next());
    std::vector<Stream> out(clips.size());
    inParallel(clips.size(), [&](std::size_t i) { out[i] = build(clips[i], kinds[i], texts[i], seeds[i]); });
    return out;
}

// Lays out lead, gap, clip, gap and tail, which adds 0.95 to 3.6 seconds to the clip. All
// randomness comes from `seed`; reordering the draws would change the stream for every seed.
Stream StreamMaker::build(const Audio& clip, Stream::Kind kind, const std::string& text, uint64_t seed) const {
    Rng rng(seed);
    Stream s;
    s.kind = kind;
    s.text = text;
    const Audio lead = leadOrTail(rng.range(0.4, 1.6), rng);
    const Audio gap1(std::size_t(rng.range(0.05, 0.4) * kRate), 0.f);
    const Audio gap2(std::size_t(rng.range(0.2, 0.6) * kRate), 0.f);
    const Audio tail = leadOrTail(rng.range(0.3, 1.0), rng);
    for (const Audio* part : {&lead, &gap1}) s.audio.insert(s.audio.end(), part->begin(), part->end());
    const std::size_t from = s.audio.size();
    s.audio.insert(s.audio.end(), clip.begin(), clip.end());
    const std::size_t to = s.audio.size();
    for (const Audio* part : {&gap2, &tail}) s.audio.insert(s.audio.end(), part->begin(), part->end());
    // Rounds down to the frame holding the clip's end: sample 24100 gives frame 150. Talk keeps
    // -1, as it holds nothing to detect.
    if (kind != Stream::talk) s.endFrame = int(to / 160);
    finish(s, from, to, rng);
    return s;
}

// Draws straight from `rng_`, so don't call it beside other methods on another thread; a call also
// shifts the seeds of streams made later.
Stream StreamMaker::noiseOnly(double seconds) {
    Stream s;
    s.kind = Stream::noise;
    const std::size_t which = std::size_t(rng_.below(int(noisePool_.size())));
    const Audio& bed = noisePool_[which];
    s.bed = noiseKind_[which];
    s.audio.resize(std::size_t(seconds * kRate));
    const std::size_t off = std::size_t(rng_.below(int(bed.size())));
    const float g = float(std::pow(10.0, rng_.range(-60, -15) / 20));
    double p = 0;
    for (float v : bed) p += double(v) * v;
    // Scales the bed to an RMS of 1 so that `g` alone sets the level, from -60 to -15 dB. The
    // lower bound avoids dividing by zero for a silent bed.
    const float norm = float(1 / std::sqrt(std::max(1e-12, p / double(bed.size()))));
    for (std::size_t i = 0; i < s.audio.size(); ++i)
        s.audio[i] = std::clamp(g * norm * bed[(off + i) % bed.size()], -1.f, 1.f);
    return s;
}

} // namespace quirn::waketrain
