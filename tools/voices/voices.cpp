/*
 * Makes speech and sound clips and brings them to mono floats at 16 kHz. espeak-ng runs inside the
 * process and hands its samples to a callback; Festival, Flite and SoX run as child programs
 * through run, and their results come back as WAV files in a scratch folder, read by parseWav and
 * resampled where the rate differs. The espeak-ng engine, its rate and the current collector are
 * shared by the whole process and used under one mutex. A synthesiser or SoX run that fails is
 * thrown as VoiceError, while run itself reports failure by its return value.
 */
#include "voices.h"

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quirn::voices {

namespace fs = std::filesystem;

namespace {

// A folder of our own for the files the programs read and write, removed at exit.
const fs::path& scratchDir() {
    // Made on first use, and once even with several threads; if the lambda throws, the next call
    // tries again.
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "quirn-voices-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw VoiceError("cannot make a temporary folder");
        // Registered only after the folder exists. It keeps its own copy of the path because dir,
        // whose construction finishes later, is destroyed earlier at exit.
        static struct Remover {
            fs::path p;
            ~Remover() {
                std::error_code ec;
                fs::remove_all(p, ec);
            }
        } remover{pattern};
        return fs::path(pattern);
    }();
    return dir;
}

fs::path scratchFile(const std::string& suffix) {
    // Atomic so that threads get different names. The file is not created here, so callers can
    // take its existence as a sign that the program wrote it.
    static std::atomic<unsigned> next{0};
    return scratchDir() / (std::to_string(::getpid()) + "-" + std::to_string(next++) + suffix);
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw VoiceError("cannot write " + path.string());
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
// Writes the low 16 bits, low byte first, whatever the host's order. put32 builds on it, so 16000
// becomes 80 3E 00 00 in hex.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::vector<uint8_t> floatWav(const Audio& audio) {
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    put32(wav, uint32_t(36 + audio.size() * 4));
    for (char c : std::string("WAVEfmt ")) wav.push_back(uint8_t(c));
    put32(wav, 16);
    put16(wav, 3); // IEEE float
    put16(wav, 1);
    put32(wav, kRate);
    put32(wav, kRate * 4);
    put16(wav, 4);
    put16(wav, 32);
    for (char c : std::string("data")) wav.push_back(uint8_t(c));
    put32(wav, uint32_t(audio.size() * 4));
    const std::size_t at = wav.size();
    wav.resize(at + audio.size() * 4);
    std::memcpy(wav.data() + at, audio.data(), audio.size() * 4);
    return wav;
}

Audio readWavAt16k(const fs::path& path) {
    const Wav wav = parseWav(readFileBytes(path.string()));
    return wav.rate == kRate ? wav.samples : resample(wav.samples, wav.rate);
}

// espeak-ng keeps one engine per process: every use goes through this lock.
std::mutex espeakMutex;
// 0 until the engine has started, then its sample rate; read and written under espeakMutex.
int espeakRate = 0;
struct Collect {
    std::vector<int16_t>* pcm;
    std::vector<int>* words;
};

Collect* collecting = nullptr; // under espeakMutex

// The engine can call this several times during one espeak_Synth, with successive pieces of sound,
// so samples are appended. A call without samples can still carry events. Returning 0 lets
// synthesis go on.
int espeakCallback(short* wav, int count, espeak_EVENT* events) {
    if (!collecting) return 0;
    if (wav && count > 0) collecting->pcm->insert(collecting->pcm->end(), wav, wav + count);
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD) collecting->words->push_back(e->audio_position);
    return 0;
}

// Quotes and backslashes are escaped so that the text stays a single Scheme string: say "hi"
// becomes "say \"hi\"". A line break turns into a blank.
std::string schemeString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

} // namespace

// -1 stands for a pipe or spawn that failed and for a child ended by a signal, so a caller that
// tests for 0 covers them all.
int run(const std::vector<std::string>& argv, std::string* out) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed first, or read would never see the end of the
    // output. Reading comes before waitpid because a child that has filled the pipe would block
    // and never exit.
    if (out) {
        ::close(pipeFds[1]);
        if (spawned == 0) {
            char buf[4096];
            for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) out->append(buf, std::size_t(n));
        }
        ::close(pipeFds[0]);
    }
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool programInstalled(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((fs::path(d) / name).c_str(), X_OK) == 0) return true;
    return false;
}

EspeakSpeech speakEspeak(const std::string& text, const std::string& voice, int wpm, int pitch, int range) {
    std::lock_guard lock(espeakMutex);
    if (espeakRate == 0) {
        espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        // A negative result means failure. Setting the rate back to 0 makes the next call try to
        // start the engine again.
        if (espeakRate <= 0) {
            espeakRate = 0;
            throw VoiceError("espeak-ng could not start (is espeak-ng-data installed?)");
        }
        espeak_SetSynthCallback(espeakCallback);
    }
    // The engine keeps its voice and parameters between calls, so all four are set anew here and
    // nothing carries over from an earlier clip.
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) throw VoiceError("espeak-ng has no voice " + voice);
    espeak_SetParameter(espeakRATE, std::clamp(wpm, 80, 450), 0);
    espeak_SetParameter(espeakPITCH, std::clamp(pitch, 0, 100), 0);
    espeak_SetParameter(espeakRANGE, std::clamp(range, 0, 100), 0);
    EspeakSpeech out;
    Collect collect{&out.nativePcm, &out.wordStartMs};
    collecting = &collect;
    const espeak_ERROR e =
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES, nullptr, nullptr);
    espeak_Synchronize();
    // Cleared before the error check because collect and the vectors it points to are locals, gone
    // after a throw.
    collecting = nullptr;
    if (e != EE_OK) throw VoiceError("espeak-ng could not speak");
    out.nativeRate = espeakRate;
    out.audio = resample(fromPcm16(out.nativePcm), espeakRate);
    return out;
}

std::vector<std::string> espeakEnglishVoices() {
    // The voices of espeak-ng's own English family ("en" is British English); the "mb-" voices need MBROLA, which
    // Debian does not ship.
    return {"en", "en-us", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp", "en-gb-x-gbcwmd", "en-029", "en-us-nyc"};
}

std::vector<std::string> espeakVariants() {
    std::vector<std::string> out;
    std::lock_guard lock(espeakMutex);
    if (espeakRate == 0) {
        espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (espeakRate <= 0) {
            espeakRate = 0;
            throw VoiceError("espeak-ng could not start (is espeak-ng-data installed?)");
        }
        espeak_SetSynthCallback(espeakCallback);
    }
    espeak_VOICE filter{};
    filter.languages = "variant";
    for (const espeak_VOICE** v = espeak_ListVoices(&filter); v && *v; ++v) {
        std::string id = (*v)->identifier ? (*v)->identifier : "";
        // Keeps what follows the last slash, so "!v/f3" becomes f3, the form that goes after the
        // plus sign in a voice name. Names with a blank are left out.
        if (const auto slash = id.rfind('/'); slash != std::string::npos) id = id.substr(slash + 1);
        if (!id.empty() && id.find(' ') == std::string::npos) out.push_back(id);
    }
    espeak_ListVoices(nullptr); // the filtered listing replaced the engine's own list of voices
    std::sort(out.begin(), out.end());
    return out;
}

bool festivalVoiceInstalled(const std::string& voice) {
    static const std::vector<std::string> roots = {
        "/usr/share/festival/voices/english", "/usr/share/festival/voices/us", "/usr/share/festival/voices/italian",
        "/usr/share/festival/voices/finnish", "/usr/share/festival/voices/czech"};
    for (const std::string& r : roots)
        if (fs::exists(fs::path(r) / voice)) return true;
    return false;
}

// Writes one script that saves the texts in turn to files of their own, so result i belongs to
// texts[i]. A missing file, not the exit code, counts as failure; the code only goes into the
// message. Files left behind by a throw go with the scratch folder at exit.
std::vector<Audio> speakFestival(const std::vector<std::string>& texts, const std::string& voice, double stretch) {
    if (!programInstalled("festival")) throw VoiceError("festival is not installed");
    std::ostringstream script;
    script << "(voice_" << voice << ")\n(Parameter.set 'Duration_Stretch " << stretch << ")\n";
    std::vector<fs::path> files;
    for (const std::string& t : texts) {
        files.push_back(scratchFile(".wav"));
        script << "(set! u (SynthText " << schemeString(t) << "))\n(utt.save.wave u " << schemeString(files.back())
               << " 'riff)\n";
    }
    const fs::path scm = scratchFile(".scm");
    const std::string s = script.str();
    writeFile(scm, std::vector<uint8_t>(s.begin(), s.end()));
    const int rc = run({"festival", "-b", scm.string()});
    std::vector<Audio> out;
    for (const fs::path& f : files) {
        if (!fs::exists(f))
            throw VoiceError("festival did not speak with " + voice + " (exit " + std::to_string(rc) + ")");
        out.push_back(readWavAt16k(f));
        fs::remove(f);
    }
    fs::remove(scm);
    return out;
}

Audio speakFlite(const std::string& text, const std::string& voice) {
    const fs::path f = scratchFile(".wav");
    // The text is passed as an argument without a shell, so it needs no quoting.
    if (run({"flite", "-voice", voice, "-t", text, "-o", f.string()}) != 0 || !fs::exists(f))
        throw VoiceError("flite could not speak with " + voice);
    Audio a = readWavAt16k(f);
    fs::remove(f);
    return a;
}

Audio resample(const std::vector<float>& in, double fromRate, double toRate) {
    if (in.empty() || fromRate == toRate) return in;
    // The 16 spare samples leave room for the converter's rounding; done then cuts the buffer to
    // what was written. 1000 samples going from 22050 Hz to 16000 Hz get 726 + 16 = 742 places.
    Audio out(std::size_t(std::ceil(double(in.size()) * toRate / fromRate)) + 16);
    std::size_t done = 0;
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t err = soxr_oneshot(fromRate, toRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                                          &done, nullptr, &q, nullptr);
    if (err) throw VoiceError(std::string("resampling failed: ") + err);
    out.resize(done);
    return out;
}

Audio fromPcm16(const std::vector<int16_t>& pcm) {
    Audio out(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = float(pcm[i]) / 32768.f;
    return out;
}

std::vector<int16_t> toPcm16(const Audio& audio) {
    std::vector<int16_t> out(audio.size());
    // The clamp comes first because a louder sample would not fit in 16 bits. The factor 32767
    // keeps full scale in range: 1 gives 32767, -1 gives -32767 and 0.5 gives 16384.
    for (std::size_t i = 0; i < audio.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp(audio[i], -1.f, 1.f) * 32767.f));
    return out;
}

Audio soxEffect(const Audio& audio, const std::vector<std::string>& effects) {
    const fs::path in = scratchFile(".wav"), out = scratchFile(".wav");
    writeFile(in, floatWav(audio));
    // The options just before the output name ask for 32-bit float, one of the two encodings that
    // parseWav accepts.
    std::vector<std::string> argv = {"sox", "-R", "-q", in.string(), "-e", "floating-point", "-b", "32", out.string()};
    argv.insert(argv.end(), effects.begin(), effects.end());
    const int rc = run(argv);
    fs::remove(in);
    if (rc != 0 || !fs::exists(out)) throw VoiceError("sox failed on " + (effects.empty() ? "" : effects[0]));
    Wav w = parseWav(readFileBytes(out.string()));
    fs::remove(out);
    return w.rate == kRate ? w.samples : resample(w.samples, w.rate);
}

Audio soxSynth(double seconds, const std::vector<std::string>& synth) {
    const fs::path out = scratchFile(".wav");
    std::vector<std::string> argv = {
        "sox", "-R", "-q",        "-n", "-r", std::to_string(kRate), "-c", "1", "-e", "floating-point",
        "-b",  "32", out.string()};
    bool first = true;
    // The length goes in only after a leading "synth": 2 seconds of "synth", "pinknoise" become
    // synth 2.000000 pinknoise. Other arguments pass through as they are.
    for (const std::string& s : synth) {
        argv.push_back(s);
        if (first && s == "synth") argv.push_back(std::to_string(seconds));
        first = false;
    }
    const int rc = run(argv);
    if (rc != 0 || !fs::exists(out)) throw VoiceError("sox could not make the sound");
    Wav w = parseWav(readFileBytes(out.string()));
    fs::remove(out);
    // Cuts the sound or pads it with silence to the exact length, 24000 samples for 1.5 seconds.
    w.samples.resize(std::size_t(seconds * kRate), 0.f);
    return w.samples;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw VoiceError("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Walks the chunks after the 12-byte header, takes the encoding from the format chunk and returns
// at the first data chunk; chunks of other kinds are stepped over.
Wav parseWav(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        throw VoiceError("not a WAV file");
    int format = 0, channels = 0, bits = 0;
    Wav w;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32(b.data() + at + 4);
        const uint8_t* body = b.data() + at + 8;
        // A chunk may claim more bytes than the file holds. This is what is really there, so a
        // cut-off data chunk still gives the samples present. The loop condition keeps the
        // subtraction from wrapping.
        const std::size_t have = std::min<std::size_t>(size, b.size() - at - 8);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && have >= 16) {
            format = le16(body);
            channels = le16(body + 2);
            w.rate = int(le32(body + 4));
            bits = le16(body + 14);
            if (format == 0xFFFE && have >= 26) format = le16(body + 24); // extensible: the sub-format
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (channels < 1 || w.rate < 1000) throw VoiceError("WAV data before its format");
            const int bytes = bits / 8;
            if (!((format == 1 && bits == 16) || (format == 3 && bits == 32)))
                throw VoiceError("unsupported WAV encoding");
            // The checks above leave bytes at 2 or 4 and channels at 1 or more, so this never
            // divides by zero. A partial last frame is dropped: 10 bytes of 16-bit stereo give 2
            // frames.
            const std::size_t frames = have / std::size_t(bytes * channels);
            w.samples.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const uint8_t* p = body + (f * std::size_t(channels) + std::size_t(c)) * std::size_t(bytes);
                    if (format == 1) {
                        sum += float(int16_t(le16(p))) / 32768.f;
                    } else {
                        float v;
                        std::memcpy(&v, p, 4);
                        // An infinite or NaN sample counts as silence, or it would spoil the
                        // average and, through resampling, its neighbours.
                        sum += std::isfinite(v) ? v : 0.f;
                    }
                }
                w.samples[f] = sum / float(channels);
            }
            return w;
        }
        at += 8 + size + (size & 1);
    }
    throw VoiceError("WAV without data");
}

std::vector<uint8_t> wavBytes(const std::vector<int16_t>& pcm, int rate) {
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    put32(wav, uint32_t(36 + pcm.size() * 2));
    for (char c : std::string("WAVEfmt ")) wav.push_back(uint8_t(c));
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, uint32_t(rate));
    put32(wav, uint32_t(rate * 2));
    put16(wav, 2);
    put16(wav, 16);
    for (char c : std::string("data")) wav.push_back(uint8_t(c));
    put32(wav, uint32_t(pcm.size() * 2));
    // The cast keeps the two's complement bits, so -2 is written as FE FF in hex.
    for (int16_t s : pcm) put16(wav, uint16_t(s));
    return wav;
}

} // namespace quirn::voices
