#include "support/fake_cadra/fake_cadra.h"

#include "support/fake_cadra/course_bank.h"
#include "support/fake_cadra/student_model.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef QUIRN_FAKE_CADRA_DIR
// Used by load() when the options name no fixturesDir; "/fixtures" is appended to this value, but
// not to a directory given in the options.
#define QUIRN_FAKE_CADRA_DIR "."
#endif
#ifndef QUIRN_FAKE_CADRA_SAMPLES
#define QUIRN_FAKE_CADRA_SAMPLES ""
#endif

namespace quirn::test {

using Json = FakeCadra::Json;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, the same as
// an empty file: load() throws on that for the seed, while an unreadable sample turns into an
// empty base64 text.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Turns three bytes into four characters. With `url` set it uses the URL alphabet and leaves out
// the padding, as the parts of a JWT require: "M" gives "TQ==" in the standard form and "TQ" in
// the URL form.
std::string base64(const std::string& bytes, bool url = false) {
    static const char* std64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char* url64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char* t = url ? url64 : std64;
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap to a huge number
    // for an input of one byte or none.
    for (; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts stop a byte above 127 from being sign-extended and setting the bits of
        // its neighbours.
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += t[n >> 18];
        out += t[(n >> 12) & 63];
        out += t[(n >> 6) & 63];
        out += t[n & 63];
    }
    // One byte left over: its 8 bits need two characters, and two padding signs fill the group of
    // four.
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint8_t(bytes[i]) << 16;
        out += t[n >> 18];
        out += t[(n >> 12) & 63];
        if (!url) out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left over: their 16 bits need three characters, so "Ma" gives "TWE=", or "TWE"
        // in the URL form.
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += t[n >> 18];
        out += t[(n >> 12) & 63];
        out += t[(n >> 6) & 63];
        if (!url) out += "=";
    }
    return out;
}

// Appends the low `bytes` bytes of v, lowest first, as WAV fields want them: le(out, 16000, 4)
// appends 80 3E 00 00.
void le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}
// Highest byte first, the order PNG uses for its lengths, checksums and picture size.
void be32(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
}

// A 16 kHz mono clip of a soft tone; silence when `tone` is false.
std::string wav(double seconds, bool tone) {
    const uint32_t rate = 16000;
    // A negative length counts as zero and gives a clip with a header and no samples. Without the
    // max, converting a negative double to an unsigned type would be undefined.
    const uint32_t samples = uint32_t(std::max(0.0, seconds) * rate);
    std::string out = "RIFF";
    // The RIFF size counts what follows this field: 36 bytes of header and two for each sample.
    // One second gives 36 + 32000 = 32036, in a file of 32044 bytes.
    le(out, 36 + samples * 2, 4);
    out += "WAVEfmt ";
    // The format chunk: 16 bytes long, then plain PCM (1) and one channel (1).
    le(out, 16, 4);
    le(out, 1, 2);
    le(out, 1, 2);
    le(out, rate, 4);
    // Bytes per second, bytes per sample frame and bits per sample. They follow from 16-bit mono,
    // so a change of sample width or channel count must be carried through all three and through
    // both size fields.
    le(out, rate * 2, 4);
    le(out, 2, 2);
    le(out, 16, 2);
    out += "data";
    le(out, samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i) {
        // The 440.0 makes the product a double before i comes in, so long clips do not overflow an
        // integer. At 0.2 of full scale the peak is about 6553.
        const double v = tone ? 0.2 * std::sin(2 * M_PI * 440.0 * i / rate) : 0.0;
        // Goes through int16_t first, since a negative double may not be converted straight to an
        // unsigned type. A sample of -1 becomes 0xFFFF and is written as FF FF.
        le(out, uint32_t(int16_t(v * 32767)) & 0xFFFF, 2);
    }
    return out;
}

// Ten 64 x 48 frames of a bar sweeping across, as YUV4MPEG2.
std::string y4m() {
    const int w = 64, h = 48;
    // The width and height stand in this text as well as in w and h, and the two must agree or a
    // reader loses its place in the frames. At F10:1 the ten frames last one second.
    std::string out = "YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\n";
    for (int f = 0; f < 10; ++f) {
        // A frame is its marker line, a full-size brightness plane of 64 * 48 = 3072 bytes and
        // then two colour planes, with nothing in between. The bar is centred on x = f * 6 and 7
        // pixels wide; in frame 0 the left edge cuts it to x = 0 to 3.
        out += "FRAME\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out += char(std::abs(x - f * 6) < 4 ? 235 : 40);
        // The 4:2:0 layout halves both sides of the colour planes: 32 * 24 = 768 bytes each, one
        // constant value per plane.
        out += std::string(size_t(w / 2 * h / 2), char(128));
        out += std::string(size_t(w / 2 * h / 2), char(160));
    }
    return out;
}

// Builds one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data together; IEND therefore has length 0 but still a checksum.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string out;
    be32(out, uint32_t(data.size()));
    const std::string body = type + data;
    out += body;
    be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return out;
}

// A 96 x 64 picture of a ramp with a ball.
std::string png() {
    const int w = 96, h = 64;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // PNG puts a filter byte before each row, here 0 for no filter. A row is thus 1 + 96 * 3 =
        // 289 bytes, and the picture 64 * 289 = 18496 before compression.
        raw += char(0);
        for (int x = 0; x < w; ++x) {
            // The ramp's edge climbs to the right, in integer arithmetic: at x = 0 the rows below
            // y = 56 are ramp, at x = 95 those below y = 56 - 47 = 9.
            const bool ramp = y > h - 8 - x * (h - 16) / w;
            // A disc of radius 6 around (30, 30), compared by squares so that no root is needed.
            const bool ball = (x - 30) * (x - 30) + (y - 30) * (y - 30) < 36;
            const unsigned char r = ball   ? 220
                                    : ramp ? 120
                                           : 245,
                                g = ball   ? 80
                                    : ramp ? 90
                                           : 240,
                                b = ball   ? 60
                                    : ramp ? 60
                                           : 230;
            raw += char(r);
            raw += char(g);
            raw += char(b);
        }
    }
    // compress() needs room for the worst case and writes the real length back into `size`.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    // Cuts off the unused tail, which would otherwise be counted and checksummed as part of IDAT.
    packed.resize(size);
    std::string ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    // Eight bits per channel and colour type 2, which is RGB without a palette or alpha, matching
    // the three bytes written per pixel. The three zeros after it choose the standard compression
    // and filter methods and no interlacing.
    ihdr += char(8);
    ihdr += char(2);
    ihdr += std::string(3, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", packed) +
           pngChunk("IEND", "");
}

// Two axes and a rising line, served as the media file graph.svg.
const char* kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="100" viewBox="0 0 160 100">
<line x1="10" y1="90" x2="150" y2="90" stroke="#21314B" stroke-width="2"/>
<line x1="10" y1="90" x2="10" y2="10" stroke="#21314B" stroke-width="2"/>
<polyline points="10,90 50,70 90,50 130,30" fill="none" stroke="#F2A93B" stroke-width="3"/>
<text x="120" y="98" font-size="10">t</text><text x="0" y="12" font-size="10">v</text>
</svg>
)";

// Unix time in seconds, the unit a JWT's "exp" is counted in.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Folds case byte by byte. The lambda takes an unsigned char because std::tolower is undefined for
// negative values, which bytes of UTF-8 text can be where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// What route() hands back to handle(), which sends `raw` with its contentType when there is any,
// and otherwise `body` as JSON. The two-argument constructor is what lets the routes return {200,
// json}.
struct Answer {
    Answer() = default;
    Answer(int s, Json b) : status(s), body(std::move(b)) {}
    int status = 200;
    Json body;
    std::string raw; // used when not empty (media)
    std::string contentType = "application/json";
};

Answer error(int status, const std::string& text) {
    return {status, Json{{"error", text}}};
}

// Reads a number from a path or a query. Text that does not start with a number, or is out of
// range, gives -1; stoll stops at the first character that does not fit, so "12ab" gives 12.
int64_t asId(const std::string& s) {
    try {
        return std::stoll(s);
    } catch (...) {
        return -1;
    }
}

} // namespace

// HTTP header names ignore case, so both sides are lowered. The first match wins, and a header
// that is absent reads the same as one sent empty.
std::string FakeCadra::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return {};
}

// Holds the server, its thread and all that requests and tests share. Its helpers take no lock
// themselves: handle() and the public methods lock `mutex` first, and load() runs before the
// server listens. The mutex is not recursive, so a helper that locked it again would block itself.
struct FakeCadra::Impl {
    // The way back to acceptedIdTokens, acceptIdToken and tokenExp, which sit on the public object
    // and are read at each sign-in.
    FakeCadra* owner = nullptr;
    Options options;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    // Wakes the requests held by a "hang" script; they wait for releaseAll or stopping, both of
    // which are set under the mutex.
    std::condition_variable released;
    // Stays true once releaseHangs() has set it, so a hang script met later lets its request pass
    // at once.
    bool releaseAll = false;
    bool stopping = false;
    // The one document behind the API: the seed, the bank's courses and questions, and what
    // clients have written. Some keys pin replies, as pinned() describes.
    Json state;
    // The bearer tokens accepted now. mint() adds to it, revokeTokens() empties it and
    // restoreKept() replaces it.
    std::set<std::string> tokens;
    // Keyed by method and path, such as "GET /goals", without the /api/v1 prefix or the query. The
    // front of a queue is the script in force.
    std::map<std::string, std::deque<Script>> scripts;
    std::vector<Request> log;
    // One counter for goals, attempts, revisions, built courses and token signatures. It is raised
    // before use, so a new fake hands out 1001 first.
    int64_t nextId = 1000;
    // Goes up after each API request that route() answers, reads included, and after
    // restoreKept(). setState() and addBuiltCourse() leave it alone.
    uint64_t revision = 0;
    // File name to bytes. load() fills in the fixed files and the audio of lessons with a board;
    // handle() adds the bank's narration when it is first asked for.
    std::map<std::string, std::string> media;
    CourseBank bank;
    // The day the fake was built, from which the seed's "daysAgo" values count back. model() asks
    // for the date anew, so a fake that runs past midnight moves on to the next day.
    StudyDay startDay = localToday();

    // Made afresh for each use, with the date of that moment. Building one has an effect of its
    // own, as it creates entries the model needs in `state`; load() and setState() call it for
    // that alone.
    StudentModel model() { return StudentModel(state, bank, localToday()); }

    // A window's reply pinned by a test (`setState("plans", ...)`) wins over the model.
    const Json* pinned(const char* key, const std::string& id) const {
        // Tested from the outside in, because reading a missing key of a const Json is undefined.
        // An entry that is not an object counts as no pin. The pointer leads into `state`, so it
        // holds only under the lock and until that entry changes.
        if (!state.contains(key) || !state[key].is_object() || !state[key].contains(id)) return nullptr;
        return &state[key][id];
    }

    // The seed speaks of days before the start ("daysAgo"); the model keeps dates.
    void dateHistory() {
        Json& h = state["history"];
        if (!h.is_object()) return;
        // Replaces "daysAgo" by a date under `key`: 3 becomes the day three days before startDay.
        // Erasing the old key means an entry is converted once, and an entry without it keeps the
        // date it has.
        auto dated = [&](Json& entry, const char* key) {
            if (!entry.contains("daysAgo")) return;
            entry[key] = isoDay(startDay - std::chrono::days{entry["daysAgo"].get<int>()});
            entry.erase("daysAgo");
        };
        if (h.contains("joinedDaysAgo")) {
            h["joined"] = isoDay(startDay - std::chrono::days{h["joinedDaysAgo"].get<int>()});
            h.erase("joinedDaysAgo");
        }
        // h[list] creates a null for a list the seed lacks, and is_array() then passes over it.
        for (const char* list : {"completed", "practice", "closed"})
            if (h[list].is_array())
                for (Json& e : h[list]) dated(e, "on");
        if (h["events"].is_array())
            for (size_t i = 0; i < h["events"].size(); ++i) {
                Json& e = h["events"][i];
                if (e.contains("daysAgo")) {
                    // Events carry a time as well as a day; all dated ones are set at 08:00 UTC.
                    e["time"] = isoDay(startDay - std::chrono::days{e["daysAgo"].get<int>()}) + "T08:00:00Z";
                    e.erase("daysAgo");
                }
                // Ids follow the position in the seed, so the first event without one of its own
                // becomes "n-1" if it stands first, and "n-3" if it stands third.
                if (!e.contains("id")) e["id"] = "n-" + std::to_string(i + 1);
            }
    }

    // Each exam's course is also on the library's shelves, one public course for each of its
    // subjects, chapter by chapter, ahead of the seed's school books: a student browsing finds
    // their own exam first, and the subject filter offers one subject a chip.
    void addLibraryCourses() {
        // Collected apart from state["library"], so that the seed's books can be appended at the
        // end and the whole put in their place.
        Json shelf = Json::array();
        for (const Json& c : bank.courses) {
            const int64_t courseId = c["id"].get<int64_t>();
            const std::string exam = c["examType"].get<std::string>();
            // Compared with the fixture's examType letter for letter, the long dash included. It
            // decides both the title's form and the class level.
            const bool school = exam == "K–12 subjects";
            int64_t place = 0;
            for (const Json& s : bank.outlines.at(courseId)["subjects"]) {
                // The second subject of course 3 gets 1000 + 30 + 1 = 1031. The scheme leaves room
                // for ten subjects per course; an eleventh would take the first id of the next
                // course number.
                const int64_t publicId = 1000 + courseId * 10 + place++;
                const std::string subject = s["title"].get<std::string>();
                Json chapters = Json::array();
                int topics = 0;
                for (const Json& chapter : s["chapters"]) {
                    Json list = Json::array();
                    for (const Json& id : chapter["topics"]) {
                        const CourseTopic* t = bank.topic(id.get<int64_t>());
                        // An id the bank does not know is left out of the chapter and of
                        // topicCount, so the two stay in step.
                        if (!t) continue;
                        list.push_back(Json{{"itemId", t->id}, {"title", t->title}});
                        ++topics;
                    }
                    chapters.push_back(Json{{"title", chapter["title"]}, {"topics", list}});
                }
                const std::string title = school ? subject + ", Class 9 and 10" : exam + " " + subject;
                const std::string description = subject + " of the " + c["title"].get<std::string>() + " course, " +
                                                std::to_string(chapters.size()) +
                                                (chapters.size() == 1 ? " chapter." : " chapters.");
                // The shelf holds the short entry for browsing. The chapters go into
                // libraryDetails under the same id written as text, because JSON object keys are
                // strings, and the course route looks them up there.
                shelf.push_back(Json{{"id", publicId},
                                     {"title", title},
                                     {"description", description},
                                     {"examType", exam},
                                     {"topicCount", topics},
                                     {"language", "en"},
                                     {"classLevel", school ? "9–10" : "11–12"},
                                     {"subject", subject}});
                state["libraryDetails"][std::to_string(publicId)] =
                    Json{{"id", publicId}, {"title", title}, {"description", description}, {"chapters", chapters}};
            }
        }
        for (const Json& book : state["library"]) shelf.push_back(book);
        state["library"] = shelf;
    }

    // A student who has just arrived: an account with a name and nothing else.
    void becomeNewStudent(const std::string& name) {
        // Runs after dateHistory() and before load() builds the model, so that the model makes its
        // entries over an empty history. Courses, questions and the library stay. A missing name
        // is stored as null, not as an empty text.
        state["me"] = Json{{"name", name.empty() ? Json() : Json(name)}, {"profile", Json::object()}};
        state["goals"] = Json::array();
        state["history"] = Json::object();
        state["attempts"] = Json::array();
        state["assessmentHistory"] = Json::object();
        state["dueReviews"] = Json::array();
        state["reviews"] = Json::array();
        state["tutorSessions"] = Json::object();
    }

    // Depends on the port, so the server must be bound before load() writes addresses with it.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Builds `state` in an order that matters: the seed, then the bank merged into it, then dates
    // and the new student, then the model's entries, and last the placeholders and media, which
    // need the bound port and the complete document.
    void load() {
        const std::string dir =
            options.fixturesDir.empty() ? std::string(QUIRN_FAKE_CADRA_DIR) + "/fixtures" : options.fixturesDir;
        std::string text = readFile(dir + "/seed.json");
        if (text.empty()) throw std::runtime_error("the fake learning service has no fixtures in " + dir);
        const std::string samples = options.samplesDir.empty() ? QUIRN_FAKE_CADRA_SAMPLES : options.samplesDir;
        state = Json::parse(text);
        bank = CourseBank::load(dir + "/courses.json");
        state["courses"] = bank.courses;
        // Appended after the seed's own questions. question() returns the first match, so a seed
        // question would win over a bank question of the same id.
        for (const Json& q : bank.questions) state["questions"].push_back(q);
        for (const auto& [qid, key] : bank.answerKeys) state["answerKeys"][std::to_string(qid)] = key;
        // A lesson written in the seed keeps its place; the bank's lesson fills in where there is
        // none.
        for (const auto& [topic, lesson] : bank.lessons)
            if (!state["lessons"].contains(std::to_string(topic))) state["lessons"][std::to_string(topic)] = lesson;
        addLibraryCourses();
        dateHistory();
        if (options.newStudent) becomeNewStudent(options.newStudentName);
        model(); // makes the entries the model writes now, so that no later write moves the others
        // Full media addresses point at this fake; the experiment block carries the packaged sample.
        const std::string experiment = base64(readFile(samples + "/pendulum.wbc"));
        // Walks every value of the document and changes matching strings in place. It is a
        // std::function because a lambda cannot call itself by name.
        std::function<void(Json&)> fill = [&](Json& v) {
            if (v.is_string()) {
                std::string s = v.get<std::string>();
                if (s == "EXPERIMENT") {
                    v = experiment;
                } else if (s.rfind("MEDIA/", 0) == 0) {
                    // Drops the five letters and keeps the slash: "MEDIA/media/ramp.png" becomes
                    // base() followed by "/media/ramp.png". The text must carry the "media/" part
                    // itself, since handle() serves nothing else outside /api/v1.
                    v = base() + s.substr(5);
                }
            } else if (v.is_structured()) {
                for (auto& child : v) fill(child);
            }
        };
        fill(state);
        for (auto& [id, lesson] : state["lessons"].items()) {
            // A lesson without a board is done here. Narration that the bank lists is made later,
            // when handle() is asked for it.
            if (!lesson.contains("board")) continue;
            Json steps = Json::array();
            for (const Json& file : lesson["board"]) {
                // The beat's id is the file name up to its first dot, so "b1.wbc" belongs to beat
                // "b1". The file's content travels inside the reply as base64.
                const std::string name = file.get<std::string>();
                steps.push_back(
                    Json{{"beatId", name.substr(0, name.find('.'))}, {"wbc", base64(readFile(samples + "/" + name))}});
            }
            lesson["boardSteps"] = steps;
            if (lesson.contains("track"))
                for (const Json& section : lesson["track"]["sections"])
                    for (const Json& beat : section["beats"])
                        for (const auto& [voice, timing] : beat["timings"].items()) {
                            const std::string url = timing.value("url", "");
                            // Makes a clip as long as the beat's "dur", or one second where that
                            // is missing, so playback keeps time with the track. A beat with
                            // nothing to say gets silence of the same length. Addresses that do
                            // not start with /media/ are left alone.
                            if (url.rfind("/media/", 0) == 0)
                                media[url.substr(7)] = wav(timing.value("dur", 1.0), !beat.value("say", "").empty());
                        }
        }
        media["motion.y4m"] = y4m();
        media["ramp.png"] = png();
        media["graph.svg"] = kSvg;
    }

    // Makes a token with the three parts of a JWT, so that a client can read "sub" and "exp" from
    // it. The last part is a plain text with a running number, which keeps two tokens with the
    // same expiry distinct. Recording the token in `tokens` is what makes it accepted.
    std::string mint(int64_t exp, const std::string& sub) {
        const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
        const Json payload{{"sub", sub}, {"exp", exp}};
        std::string token = base64(header.dump(), true) + "." + base64(payload.dump(), true) + "." +
                            base64(std::to_string(++nextId) + "-fake-signature", true);
        tokens.insert(token);
        return token;
    }

    // Returns a pointer into the list, or null when nothing matches. Adding to or erasing from the
    // list can leave it dangling, so use it before such a change.
    Json* findById(Json& list, int64_t id, const char* key = "id") {
        for (Json& item : list)
            if (item.is_object() && item.value(key, int64_t(-1)) == id) return &item;
        return nullptr;
    }

    // Returns a copy, or a null Json for an unknown id. The callers that go on to read a topic or
    // subject test is_object() first.
    Json question(int64_t id) {
        for (const Json& q : state["questions"])
            if (q["id"].get<int64_t>() == id) return q;
        return nullptr;
    }

    // Grades an answer list against the keys: {"total", "answered", "correct", "score", "maxScore", "results"}.
    Json grade(const Json& answers, double marksEach = 4, double negMark = 1) {
        // Takes 4 marks for a right answer, -1 for a wrong one and 0 for one left open, unless
        // told otherwise. One of each gives answered 2, correct 1, score 3 and maxScore 12.
        Json results = Json::array();
        int answered = 0, correct = 0;
        double score = 0;
        for (const Json& a : answers) {
            const int64_t id = a.value("questionId", int64_t(0));
            const int64_t choice = a.value("choice", int64_t(-1));
            const int64_t key = state["answerKeys"].value(std::to_string(id), int64_t(-1));
            // Both an open answer and a missing key read as -1. Asking for choice >= 0 keeps an
            // open answer to a question without a key from counting as right.
            const bool right = choice >= 0 && choice == key;
            if (choice >= 0) ++answered;
            if (right) ++correct;
            score += right ? marksEach : (choice >= 0 ? -negMark : 0);
            results.push_back(
                Json{{"questionId", id}, {"chosen", choice}, {"correctIndex", key}, {"isCorrect", right}});
        }
        // "total" counts the entries sent, open ones included. Submitting a paper replaces it by
        // the paper's own number of questions.
        return Json{{"total", answers.size()},
                    {"answered", answered},
                    {"correct", correct},
                    {"score", score},
                    {"maxScore", marksEach * double(answers.size())},
                    {"results", results}};
    }

    // Graded answers count as practice of their topics.
    void recordPractice(const Json& results) {
        // Adds up by topic first, so the model hears of each topic once: two right and one wrong
        // in topic 7 become practised(7, 2, 3). Open answers, unknown questions and questions
        // without a topic do not count.
        std::map<int64_t, std::pair<int, int>> byTopic;
        for (const Json& r : results) {
            if (r.value("chosen", int64_t(-1)) < 0) continue;
            const Json q = question(r.value("questionId", int64_t(0)));
            if (!q.is_object() || !q.contains("topicId")) continue;
            // The map creates the pair as 0 and 0 on first sight of a topic, and the names refer
            // to it directly, so the sums below land in the map.
            auto& [right, of] = byTopic[q["topicId"].get<int64_t>()];
            right += r.value("isCorrect", false) ? 1 : 0;
            of += 1;
        }
        StudentModel student = model();
        for (const auto& [topic, counts] : byTopic) student.practised(topic, counts.first, counts.second);
    }

    // The current time in UTC as ISO 8601 text to the second. gmtime_r fills a local struct and so
    // shares no buffer with other threads.
    static std::string nowIso() {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return text;
    }

    Json paper(int64_t id, bool withQuestions) {
        Json* p = findById(state["papers"], id);
        if (!p) return nullptr;
        // Works on a copy, so the questions added for a reply do not end up in the stored paper.
        // They follow the order of the sections and of the ids within them.
        Json out = *p;
        if (withQuestions) {
            Json qs = Json::array();
            for (const Json& s : out["sections"])
                for (const Json& qid : s["questionIds"]) qs.push_back(question(qid.get<int64_t>()));
            out["questions"] = qs;
        }
        return out;
    }

    // Tries the routes from top to bottom and answers with the first that fits. The caller holds
    // the mutex throughout, so a route may read and change `state` freely but must not call a
    // public method that locks. A route that can be pinned looks at the pin before it asks the
    // model.
    Answer route(const std::string& method, const std::string& path, const httplib::Request& req, const Json& body) {
        std::smatch m;
        // Matches the whole path and leaves the captured groups in `m`. The next regex tried
        // overwrites them, so m and id() are good only inside the branch whose is() just
        // succeeded. The verb is compared first, which spares building a regex for other verbs.
        auto is = [&](const char* verb, const char* pattern) {
            return method == verb && std::regex_match(path, m, std::regex(pattern));
        };
        auto id = [&](int i) { return asId(m[i].str()); };

        // Stands before the token check because a client signing in has no token yet.
        if (is("POST", "/auth/google")) {
            if (!body.is_object() || !body.contains("idToken") || !body["idToken"].is_string())
                return error(400, "idToken required");
            const std::string idToken = body["idToken"].get<std::string>();
            // An identity token passes if it is in the accepted set or if the test's callback
            // agrees; the callback is asked only when the set does not have it.
            const bool ok =
                owner->acceptedIdTokens.count(idToken) || (owner->acceptIdToken && owner->acceptIdToken(idToken));
            if (!ok) return error(401, "identity token not accepted");
            // A test can set the expiry through tokenExp, for instance to a moment already past;
            // otherwise the token lasts an hour.
            const int64_t exp = owner->tokenExp ? owner->tokenExp() : nowSeconds() + 3600;
            return {200, Json{{"token", mint(exp, "student-1")}}};
        }
        if (options.requireToken) {
            // The routes from here on want "Bearer " and a token from `tokens`. After
            // revokeTokens() the old ones answer 401 until the client signs in again.
            const std::string auth = req.get_header_value("Authorization");
            if (auth.rfind("Bearer ", 0) != 0 || !tokens.count(auth.substr(7))) return error(401, "sign in required");
        }

        // profile, courses, goals, dashboards
        if (is("GET", "/users/me")) return {200, state["me"]};
        if (is("PUT", "/users/profile")) {
            // Merges instead of replacing: keys the client does not send keep their values. The
            // name sits beside the profile, and "role" is ignored.
            for (const auto& [k, v] : body.items()) {
                if (k == "name")
                    state["me"]["name"] = v;
                else if (k != "role")
                    state["me"]["profile"][k] = v;
            }
            return {200, Json{{"ok", true}}};
        }
        if (is("GET", "/courses")) return {200, state["courses"]};
        if (is("GET", "/goals")) return {200, state["goals"]};
        if (is("POST", "/goals")) {
            // A goal named after an exam the service teaches follows that exam's course; the first
            // goal with a course leads until the student picks another.
            StudentModel student = model();
            // Zero means that no course matches; the goal then stores a null courseId and cannot
            // become primary.
            const int64_t course = student.courseForExam(body.value("goal", ""));
            bool primaryTaken = false;
            for (const Json& g : state["goals"]) primaryTaken = primaryTaken || g.value("isPrimary", false);
            Json goal{{"id", ++nextId}, {"goal", body.value("goal", "")}, {"courseId", course ? Json(course) : Json()}};
            if (body.contains("examDate")) goal["examDate"] = body["examDate"];
            goal["isPrimary"] = course && !primaryTaken;
            // Taken before the goal is added, so positions count from 0.
            goal["position"] = state["goals"].size();
            goal["weekdayMins"] = 45;
            goal["weekendMins"] = 90;
            goal["blackouts"] = Json::array();
            state["goals"].push_back(goal);
            student.goalAdded(goal);
            return {200, goal};
        }
        if (is("PATCH", R"(/goals/(\d+))")) {
            Json* goal = findById(state["goals"], id(1));
            if (!goal) return error(404, "no such goal");
            // Copies the sent fields over the stored goal. An examDate sent as empty text is then
            // turned into null, which is how a client takes the date away.
            for (const auto& [k, v] : body.items()) (*goal)[k] = v;
            if (body.contains("examDate") && body["examDate"] == "") (*goal)["examDate"] = nullptr;
            // Making one goal primary takes the mark from all the others. Sending false changes
            // this goal alone and chooses no other in its place.
            if (body.value("isPrimary", false))
                for (Json& g : state["goals"]) g["isPrimary"] = g["id"] == (*goal)["id"];
            model().goalChanged(id(1));
            return {200, *goal};
        }
        if (is("DELETE", R"(/goals/(\d+))")) {
            Json& goals = state["goals"];
            for (size_t i = 0; i < goals.size(); ++i)
                if (goals[i]["id"].get<int64_t>() == id(1)) {
                    // Returns straight after erasing, since the erase shifts the later goals and
                    // the loop's index no longer fits them.
                    goals.erase(goals.begin() + long(i));
                    return {200, Json{{"ok", true}}};
                }
            return error(404, "no such goal");
        }
        if (is("GET", R"(/courses/(\d+)/dashboard)")) {
            if (const Json* fixed = pinned("dashboards", m[1].str())) return {200, *fixed};
            const Json d = model().dashboard(id(1));
            if (d.is_null()) return error(404, "no such course");
            return {200, d};
        }
        // plans and progress
        if (is("POST", R"(/goals/(\d+)/plan(/preview)?)")) {
            // The topics the student declares, as an object. Its number of members goes into the
            // reply as declaredTopics, for a pinned plan too.
            const Json declared = body.value("declared", Json::object());
            Json plan;
            if (const Json* fixed = pinned("plans", m[1].str())) {
                plan = *fixed;
            } else {
                // The last argument is true for /plan and false for /plan/preview, told apart by
                // whether the optional group matched.
                plan = model().plan(id(1), declared, !m[2].matched);
                if (plan.is_null()) return error(404, "no such goal");
            }
            plan["declaredTopics"] = declared.size();
            return {200, plan};
        }
        if (is("GET", R"(/goals/(\d+)/plan/today)")) {
            // Kept apart from "no budget": without the parameter the model gets nullopt, and a
            // pinned reply keeps its own budgetMins.
            const std::optional<int> budget = req.has_param("budgetMins")
                                                  ? std::optional<int>(int(asId(req.get_param_value("budgetMins"))))
                                                  : std::nullopt;
            if (const Json* fixed = pinned("today", m[1].str())) {
                Json today = *fixed;
                if (budget) today["budgetMins"] = *budget;
                return {200, today};
            }
            const Json today = model().today(id(1), budget);
            if (today.is_null()) return error(404, "no such goal");
            return {200, today};
        }
        if (is("POST", R"(/goals/(\d+)/plan/close)")) {
            if (!findById(state["goals"], id(1))) return error(404, "no such goal");
            // The model gets an empty object when the body is not one, while closedDays keeps the
            // body as it was sent, for a test to read back from state().
            model().closeDay(id(1), body.is_object() ? body : Json::object());
            state["closedDays"].push_back(Json{{"goalId", id(1)}, {"day", body}});
            return {200, Json{{"ok", true}}};
        }
        if (is("GET", R"(/goals/(\d+)/pace)")) {
            if (const Json* fixed = pinned("pace", m[1].str())) return {200, *fixed};
            const Json pace = model().pace(id(1));
            if (pace.is_null()) return error(404, "no pace yet: the goal has no exam date");
            return {200, pace};
        }
        if (is("GET", R"(/goals/(\d+)/mastery)")) {
            if (const Json* fixed = pinned("mastery", m[1].str())) return {200, *fixed};
            const Json mastery = model().mastery(id(1));
            // Unlike the routes around it, this one turns the model's null into an empty list with
            // status 200.
            return {200, mastery.is_null() ? Json::array() : mastery};
        }
        if (is("GET", R"(/goals/(\d+)/plan/week-review)")) {
            if (!pinned("weekReviews", m[1].str())) {
                const Json review = model().weekReview(
                    id(1),
                    req.has_param("weekOf") ? std::optional<std::string>(req.get_param_value("weekOf")) : std::nullopt);
                if (review.is_null()) return error(404, "no such goal");
                return {200, review};
            }
            // A copy, so moving the review to the asked week leaves the pinned one as the test set
            // it.
            Json review = *pinned("weekReviews", m[1].str());
            if (req.has_param("weekOf")) {
                const std::string weekOf = req.get_param_value("weekOf");
                review["weekOf"] = weekOf;
                // The asked week's own last day, so a stepped review reads as one week.
                int y = 0;
                unsigned mo = 0, d = 0;
                // A weekOf that does not parse keeps the pinned weekEnd, though the reply still
                // repeats the text that was asked for.
                if (std::sscanf(weekOf.c_str(), "%d-%u-%u", &y, &mo, &d) == 3) {
                    using namespace std::chrono;
                    // Adding six days on the day count carries over month and year ends: 30 April
                    // gives 6 May.
                    const year_month_day end{sys_days{year{y} / month{mo} / day{d}} + days{6}};
                    char text[16];
                    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(end.year()), unsigned(end.month()),
                                  unsigned(end.day()));
                    if (end.ok()) review["weekEnd"] = text;
                }
            }
            return {200, review};
        }
        if (is("POST", R"(/goals/(\d+)/plan/revise)")) {
            Json revision;
            if (state.contains("revision") && state["revision"].is_object()) {
                revision = Json{{"id", ++nextId},
                                {"goalId", id(1)},
                                {"instruction", body.value("instruction", "")},
                                {"kind", "revise"}};
                // Laid over the skeleton above, so a pinned revision can replace any of its
                // fields, the id included. The entry is then stored under whichever id came out.
                for (const auto& [k, v] : state["revision"].items()) revision[k] = v;
            } else {
                revision = model().propose(id(1), body.value("instruction", ""), ++nextId);
                if (revision.is_null()) return error(404, "no such goal");
            }
            // Kept under its id so that the apply and delete routes can find it again.
            state["revisions"][std::to_string(revision["id"].get<int64_t>())] = revision;
            return {200, revision};
        }
        if (is("POST", R"(/goals/(\d+)/plan/revisions/(\d+)/apply)")) {
            if (!state["revisions"].contains(m[2].str())) return error(404, "no such revision");
            Json& revision = state["revisions"][m[2].str()];
            // Applying twice changes the plan once: the second call finds "applied" and just
            // answers ok.
            if (!revision.value("applied", false)) model().apply(id(1), revision);
            revision["applied"] = true;
            return {200, Json{{"ok", true}}};
        }
        if (is("DELETE", R"(/goals/(\d+)/plan/revisions/(\d+))")) {
            if (!state["revisions"].contains(m[2].str())) return error(404, "no such revision");
            state["revisions"].erase(m[2].str());
            return {200, Json{{"ok", true}}};
        }
        // syllabus, library, search
        if (is("GET", R"(/courses/(\d+)/syllabus)")) {
            if (const Json* fixed = pinned("syllabi", m[1].str())) return {200, *fixed};
            const Json syllabus = model().syllabus(id(1));
            if (syllabus.is_null()) return error(404, "no such course");
            return {200, syllabus};
        }
        if (is("GET", "/encyclopedia/courses")) {
            // The student's own exam first, then the rest as shelved.
            std::string exam;
            for (const Json& g : state["goals"])
                if (g.value("isPrimary", false)) exam = lower(g.value("goal", ""));
            Json mine = Json::array(), rest = Json::array();
            // Splits the shelf in two and keeps the order within both parts. With no primary goal
            // `exam` is empty, everything goes into `rest`, and the list comes out as shelved.
            for (const Json& c : state["library"])
                (!exam.empty() && lower(c.value("examType", "")) == exam ? mine : rest).push_back(c);
            for (const Json& c : rest) mine.push_back(c);
            return {200, mine};
        }
        if (is("GET", R"(/encyclopedia/courses/(\d+))")) {
            if (!state["libraryDetails"].contains(m[1].str())) return error(404, "no such course");
            return {200, state["libraryDetails"][m[1].str()]};
        }
        if (is("GET", "/encyclopedia")) {
            const std::string q = lower(req.get_param_value("q"));
            // Twenty hits unless asked otherwise. A limit that is not a number becomes -1 and
            // yields an empty list.
            const int64_t limit = req.has_param("limit") ? asId(req.get_param_value("limit")) : 20;
            Json hits = Json::array();
            // A topic is found by its title, its chapter or the words it is about ("keywords", which
            // the reply leaves out), as the hints of the search fields suggest ("Kinematics").
            const auto about = [&q](const Json& hit) {
                // An empty query is found in any title, so it matches every entry and the limit
                // alone ends the list.
                if (lower(hit.value("title", std::string())).find(q) != std::string::npos ||
                    lower(hit.value("chapter", std::string())).find(q) != std::string::npos)
                    return true;
                for (const Json& word : hit.value("keywords", Json::array()))
                    if (lower(word.get<std::string>()).find(q) != std::string::npos) return true;
                return false;
            };
            for (const Json& hit : state["encyclopedia"])
                if (int64_t(hits.size()) < limit && about(hit)) {
                    // Copied so that dropping "keywords" from the reply leaves them in `state` for
                    // the next search.
                    Json shown = hit;
                    shown.erase("keywords");
                    hits.push_back(std::move(shown));
                }
            return {200, hits};
        }
        if (is("GET", R"(/encyclopedia/items/(\d+)/edition)")) {
            const std::string lang = req.get_param_value("lang");
            const Json& editions = state["editions"];
            // The item is tested before the language, because `editions` is const and looking up a
            // key it lacks would be undefined. A seed without editions gives a null here, which
            // contains nothing.
            if (!editions.contains(m[1].str()) || !editions[m[1].str()].contains(lang))
                return error(404, "no edition in that language");
            return {200, editions[m[1].str()][lang]};
        }
        // questions and papers
        if (is("GET", "/questions")) {
            const std::string subject = req.get_param_value("subject");
            const std::string topic = req.get_param_value("topic");
            const int64_t limit = req.has_param("limit") ? asId(req.get_param_value("limit")) : 30;
            Json qs = Json::array();
            // An empty subject or topic sets no filter. Matching is exact, case included, unlike
            // the search above.
            for (const Json& q : state["questions"])
                if ((subject.empty() || q["subject"] == subject) && (topic.empty() || q["topic"] == topic) &&
                    int64_t(qs.size()) < limit)
                    qs.push_back(q);
            // There is one page only: totalCount is the number of questions sent, after the limit,
            // not the number that would match.
            return {
                200,
                Json{{"questions", qs}, {"totalCount", qs.size()}, {"page", 1}, {"limit", limit}, {"totalPages", 1}}};
        }
        if (is("POST", "/questions/grade")) {
            const Json graded = grade(body.value("answers", Json::array()));
            // Graded first and reported second, since recordPractice() works from the results and
            // not from the raw answers.
            recordPractice(graded["results"]);
            return {200, graded};
        }
        if (is("GET", "/practice/due")) {
            Json qs = Json::array();
            for (const Json& qid : state["dueReviews"]) qs.push_back(question(qid.get<int64_t>()));
            return {200, Json{{"questions", qs}}};
        }
        if (is("POST", "/practice/review")) {
            // The body is kept even when it names no known question, so a test can see what was
            // sent. A known question with a topic also counts as one answer practised, right or
            // wrong.
            state["reviews"].push_back(body);
            if (body.is_object() && body.contains("questionId")) {
                const Json q = question(body.value("questionId", int64_t(0)));
                if (q.is_object() && q.contains("topicId"))
                    model().practised(q["topicId"].get<int64_t>(), body.value("correct", false) ? 1 : 0, 1);
            }
            return {200, Json{{"ok", true}}};
        }
        if (is("GET", "/papers")) {
            Json papers = Json::array();
            // Lists the papers as stored, with question ids and no question texts; the route for a
            // single paper adds those. A filter applies when its parameter is present, even if
            // empty.
            for (const Json& p : state["papers"])
                if ((!req.has_param("exam") || p["exam"] == req.get_param_value("exam")) &&
                    (!req.has_param("subject") || p["subject"] == req.get_param_value("subject")))
                    papers.push_back(p);
            return {200, Json{{"papers", papers}}};
        }
        if (is("GET", R"(/papers/(\d+))")) {
            Json p = paper(id(1), true);
            if (p.is_null()) return error(404, "no such paper");
            return {200, p};
        }
        if (is("GET", R"(/papers/(\d+)/attempts)")) {
            Json list = Json::array();
            for (const Json& a : state["attempts"])
                if (a["paperId"].get<int64_t>() == id(1)) {
                    // A short row for the list, which leaves out answers, results and annotations.
                    // The attempt's own route returns the whole of it.
                    Json row = Json::object();
                    for (const char* k :
                         {"id", "status", "score", "maxScore", "correct", "total", "startedAt", "submittedAt"})
                        if (a.contains(k)) row[k] = a[k];
                    list.push_back(row);
                }
            return {200, list};
        }
        if (is("POST", R"(/papers/(\d+)/attempts)")) {
            if (paper(id(1), false).is_null()) return error(404, "no such paper");
            // An attempt starts with all its fields, as zeros, empty lists or nulls, so a client
            // reads the same shape before and after submitting.
            Json a{{"id", ++nextId},
                   {"paperId", id(1)},
                   {"status", "in_progress"},
                   {"answers", Json::array()},
                   {"score", 0},
                   {"maxScore", 0},
                   {"correct", 0},
                   {"total", 0},
                   {"results", Json::array()},
                   {"annotations", nullptr},
                   {"startedAt", nowIso()},
                   {"submittedAt", nullptr}};
            state["attempts"].push_back(a);
            return {200, a};
        }
        if (is("GET", R"(/paper-attempts/(\d+))")) {
            Json* a = findById(state["attempts"], id(1));
            if (!a) return error(404, "no such attempt");
            return {200, *a};
        }
        // Saving and submitting share this branch: both store the answers and annotations, and
        // POST goes on to grade them. When the first is() fails, the second fills `m`, so id(1) is
        // the attempt's id either way.
        if (is("PUT", R"(/paper-attempts/(\d+))") || is("POST", R"(/paper-attempts/(\d+)/submit)")) {
            Json* a = findById(state["attempts"], id(1));
            if (!a) return error(404, "no such attempt");
            // A submitted attempt is closed. Without this check a late save could change answers
            // that were already graded.
            if ((*a)["status"] == "submitted") return error(409, "this attempt was already submitted");
            (*a)["answers"] = body.value("answers", Json::array());
            (*a)["annotations"] = body.value("annotations", Json::object());
            if (method == "POST") {
                const Json graded = grade((*a)["answers"]);
                for (const char* k : {"score", "maxScore", "correct", "results"}) (*a)[k] = graded[k];
                // Loads the paper with its questions for their number: an attempt that sends 10
                // answers to a paper of 30 questions reports a total of 30. If the paper is gone,
                // the number of answers stands in.
                Json p = paper((*a)["paperId"].get<int64_t>(), true);
                (*a)["total"] = p.is_null() ? graded["total"] : Json(p["questions"].size());
                (*a)["status"] = "submitted";
                (*a)["submittedAt"] = nowIso();
                return {200, *a};
            }
            return {200, Json{{"ok", true}}};
        }
        if (is("DELETE", R"(/paper-attempts/(\d+))")) {
            Json& list = state["attempts"];
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i]["id"].get<int64_t>() == id(1)) {
                    list.erase(list.begin() + long(i));
                    return {200, Json{{"ok", true}}};
                }
            return error(404, "no such attempt");
        }
        // placement check
        if (is("GET", R"(/courses/(\d+)/preliminary-assessment)")) {
            // A test can set "assessment" to a list of question ids, which then serves for
            // whichever course is asked.
            if (state.contains("assessment") && state["assessment"].is_array()) {
                Json qs = Json::array();
                for (const Json& qid : state["assessment"]) qs.push_back(question(qid.get<int64_t>()));
                return {200, qs};
            }
            const Json qs = model().placementCheck(id(1));
            if (qs.is_null()) return error(404, "no such course");
            return {200, qs};
        }
        if (is("GET", R"(/courses/(\d+)/preliminary-assessment/history)"))
            return {200, state["assessmentHistory"].contains(m[1].str()) ? state["assessmentHistory"][m[1].str()]
                                                                         : Json::array()};
        if (is("POST", R"(/courses/(\d+)/preliminary-assessment)")) {
            const Json graded = grade(body.value("answers", Json::array()));
            const int64_t correct = graded["correct"], total = graded["total"];
            // Two thirds right is advanced, one third is intermediate. Multiplying avoids
            // rounding: of 9 questions, 6 right gives 18 >= 18 and 3 right gives 9 >= 9, while 2
            // right gives 6 and stays beginner. No answers at all is beginner too.
            const std::string level = total && correct * 3 >= total * 2 ? "advanced"
                                      : total && correct * 3 >= total   ? "intermediate"
                                                                        : "beginner";
            // Per subject, as the check was set.
            Json subjects = Json::array();
            std::map<std::string, std::pair<int, int>> bySubject;
            // The map sorts by name; this list remembers the order in which the subjects first
            // came up, which is the order of the reply.
            std::vector<std::string> order;
            for (const Json& r : graded["results"]) {
                const Json q = question(r["questionId"].get<int64_t>());
                // Answers to unknown questions are gathered under an empty subject, so the
                // subjects' totals still add up to the whole.
                const std::string subject = q.is_object() ? q.value("subject", "") : "";
                if (!bySubject.count(subject)) order.push_back(subject);
                bySubject[subject].second += 1;
                bySubject[subject].first += r["isCorrect"].get<bool>() ? 1 : 0;
            }
            for (const std::string& subject : order) {
                const auto [right, of] = bySubject[subject];
                subjects.push_back(Json{{"subject", subject},
                                        {"correct", right},
                                        {"total", of},
                                        {"level", right * 3 >= of * 2 ? "advanced"
                                                  : right * 3 >= of   ? "intermediate"
                                                                      : "beginner"}});
            }
            Json attempt{{"id", ++nextId}, {"correct", correct},  {"total", total},
                         {"level", level}, {"takenAt", nowIso()}, {"subjects", subjects}};
            // The first attempt for a course starts the list, as push_back on a null Json makes it
            // an array.
            state["assessmentHistory"][m[1].str()].push_back(attempt);
            model().placementTaken(id(1), level, int(correct), int(total));
            return {200, Json{{"courseId", id(1)},
                              {"correct", correct},
                              {"total", total},
                              {"level", level},
                              {"subjects", subjects}}};
        }
        // lessons
        if (is("GET", R"(/courses/(\d+)/items/(\d+)(/lesson|/board)?)")) {
            // The optional last group picks the reply: the narration track, the board, or the item
            // itself when nothing follows the id. Lessons are looked up by item alone, not by
            // course.
            const std::string item = m[2].str();
            if (!state["lessons"].contains(item)) return error(404, "no such item");
            const Json& lesson = state["lessons"][item];
            if (m[3] == "/lesson") {
                if (!lesson.contains("track")) return error(404, "this lesson has no narration yet");
                return {200, lesson["track"]};
            }
            if (m[3] == "/board") {
                // Repeats the voice asked for, or null. The steps are the same for any voice, and
                // a lesson without a board gets an empty list instead of a 404.
                Json board{{"curriculumItemId", id(2)},
                           {"voice", req.has_param("voice") ? Json(req.get_param_value("voice")) : Json()},
                           {"steps", lesson.value("boardSteps", Json::array())}};
                return {200, board};
            }
            return {200, lesson["item"]};
        }
        if (is("POST", R"(/courses/(\d+)/items/(\d+)/complete)")) {
            // A pinned syllabus is not made by the model, so the topic is ticked off in it here;
            // otherwise it would still show as open after completion.
            if (state.contains("syllabi") && state["syllabi"].contains(m[1].str()))
                for (Json& subject : state["syllabi"][m[1].str()]["subjects"])
                    for (Json& topic : subject["topics"])
                        if (topic["id"].get<int64_t>() == id(2)) topic["completed"] = true;
            model().completeTopic(id(1), id(2));
            state["completed"].push_back(id(2));
            return {200, Json{{"ok", true}}};
        }
        // notifications, journal, tutor history
        if (is("GET", R"(/courses/(\d+)/notifications)")) {
            // Pinned as the bare list; the reply wraps it in the same object as the model's.
            if (const Json* fixed = pinned("notifications", m[1].str())) return {200, Json{{"notifications", *fixed}}};
            return {200, Json{{"notifications", model().notifications(id(1))}}};
        }
        if (is("POST", "/journal/events")) {
            state["journal"].push_back(body);
            return {200, Json{{"ok", true}}};
        }
        if (is("GET", R"(/tutor/sessions/([^/]+))")) {
            // The session name arrives percent-encoded in the path. The false keeps a plus sign as
            // it is instead of reading it as a space.
            const std::string session = httplib::detail::decode_url(m[1].str(), false);
            if (!state["tutorSessions"].contains(session)) return error(404, "no such session");
            return {200, state["tutorSessions"][session]};
        }
        // Names the method and path, so a client that calls an unknown route shows up plainly in a
        // failing test.
        return error(404, "no route for " + method + " " + path);
    }

    // Runs on one of the server's worker threads for each request: record it, let a script delay,
    // hold, drop or replace the reply, and otherwise produce the real answer. The mutex is taken
    // in short stretches, so a delayed or held request does not stop the others.
    void handle(const httplib::Request& req, httplib::Response& res) {
        const std::string method = req.method;
        std::string path = req.path;
        const bool api = path.rfind("/api/v1", 0) == 0;
        // Logs and scripts use the short path: "/api/v1/goals" is known to tests as "/goals".
        // Media paths have no prefix and stay whole.
        if (api) path = path.substr(7);
        Request record;
        record.method = method;
        record.path = path;
        const auto q = req.target.find('?');
        record.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        // The four names skipped are added by httplib about the connection; what remains is what
        // came with the request.
        for (const auto& [k, v] : req.headers)
            if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
                record.headers.emplace_back(k, v);
        record.body = req.body;

        std::optional<Script> script;
        {
            std::lock_guard lock(mutex);
            // Logged before any script is played, so requests that end up held or dropped are
            // counted as well.
            log.push_back(record);
            auto it = scripts.find(method + " " + path);
            if (it != scripts.end() && !it->second.empty()) {
                script = it->second.front();
                // The script was copied above, so counting down does not touch this request's own.
                // With times 2 it serves two requests and then makes way for the next in the
                // queue; with 0 or less it stays in front until clearScripts().
                if (it->second.front().times > 0 && --it->second.front().times == 0) it->second.pop_front();
            }
        }
        if (script && script->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script->delayMs));
        if (script && script->hang) {
            std::unique_lock lock(mutex);
            // The wait gives up the mutex while it sleeps, so other requests and releaseHangs()
            // can get in. The condition is tested again on each wake-up.
            released.wait(lock, [this] { return releaseAll || stopping; });
            // Once released, the request is answered as if it had not been scripted; the script's
            // status, body and drop no longer apply.
            script.reset();
        }
        // Promises 1024 bytes and then fails at once, so the client has headers but the connection
        // breaks before the body.
        if (script && script->drop) {
            res.set_content_provider(
                1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; }, nullptr);
            return;
        }
        // A scripted body is sent as it is and the request goes no further, so `state` does not
        // change. A script without a body still lets route() run, and its status replaces the real
        // one below.
        if (script && script->body) {
            res.status = script->status;
            res.set_content(*script->body, "application/json");
            return;
        }
        Answer answer;
        if (!api && path.rfind("/media/", 0) == 0) {
            std::lock_guard lock(mutex);
            const std::string name = path.substr(7);
            // Speech clips are made on first request, with the length the bank gives, and then
            // kept, so start-up does not pay for clips nobody plays.
            if (!media.count(name) && bank.narration.count(name)) media[name] = wav(bank.narration.at(name), true);
            const auto it = media.find(name);
            if (it == media.end()) {
                answer = error(404, "no such media");
            } else {
                const std::string name = it->first;
                // Copied while the mutex is held, since the reply is written after it is released.
                answer.raw = it->second;
                answer.contentType = name.ends_with(".wav")   ? "audio/wav"
                                     : name.ends_with(".png") ? "image/png"
                                     : name.ends_with(".svg") ? "image/svg+xml"
                                                              : "video/x-yuv4mpeg";
            }
        } else if (!api) {
            answer = error(404, "not under /api/v1");
        } else {
            // The false turns parse errors into a discarded value instead of an exception. An
            // empty body becomes null, which routes without a body never look at.
            const Json body = req.body.empty() ? Json() : Json::parse(req.body, nullptr, false);
            if (!req.body.empty() && body.is_discarded()) {
                answer = error(400, "the body is not JSON");
            } else {
                // Held for the whole of route(), so API calls run one after another and each sees
                // a complete state. If route() throws, the lock is let go, the revision stays, and
                // the exception handler replies.
                std::lock_guard lock(mutex);
                answer = route(method, path, req, body);
                ++revision;
            }
        }
        res.status = script ? script->status : answer.status;
        if (!answer.raw.empty())
            res.set_content(answer.raw, answer.contentType);
        else
            res.set_content(answer.body.dump(), "application/json");
    }
};

FakeCadra::FakeCadra() : FakeCadra(Options{}) {}

// Sets up in a fixed order: handlers and server settings, then the port, then load(), which writes
// that port into addresses, and last the thread. No request is handled before the state is
// complete.
FakeCadra::FakeCadra(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->options = std::move(options);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    // One handler takes every path for the five verbs; telling the routes apart is left to
    // handle() and route().
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
    impl_->server.Patch(".*", handler);
    impl_->server.Delete(".*", handler);
    // A fault of the fake's own answers 500 with what went wrong, for the check to show.
    impl_->server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
            std::string what = "unknown failure";
            try {
                // Throwing it again is the way to learn its type. Something that is not a
                // std::exception keeps the text "unknown failure".
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            res.status = 500;
            res.set_content(Json{{"error", "the fake failed: " + what}}.dump(), "application/json");
        });
    impl_->server.set_keep_alive_timeout(1); // a client that keeps its connection never delays stopping
    // Headers and body go out as two writes: without this the body waits for the client's delayed
    // acknowledgement of the headers, tens of milliseconds on every reply.
    impl_->server.set_tcp_nodelay(true);
    // The library compresses with Brotli at its best (and slowest) setting, 40 ms for a 20 KB syllabus:
    // a live service answers dynamic replies with a quick gzip, so the fake offers only that.
    impl_->server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // httplib passes the request as const, but the header must be changed before it chooses a
        // compression. "gzip, br" becomes "gzip", and a header without gzip is removed, so the
        // reply goes out uncompressed. The log shows the header as changed here.
        auto& request = const_cast<httplib::Request&>(req);
        if (auto it = request.headers.find("Accept-Encoding"); it != request.headers.end()) {
            std::string accepted = it->second.find("gzip") != std::string::npos ? "gzip" : "";
            request.headers.erase(it);
            if (!accepted.empty()) request.headers.emplace("Accept-Encoding", accepted);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Eight workers. A request held by a hang script keeps its worker, so eight held at once would
    // leave none for others. The server owns the pool returned here.
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    // A wanted port that is taken is no failure: the fake falls back to a free one. Ask endpoint()
    // for the address instead of assuming the port.
    if (impl_->options.port > 0 && impl_->server.bind_to_port("127.0.0.1", impl_->options.port))
        impl_->port = impl_->options.port;
    else
        impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the fake learning service could not bind to 127.0.0.1");
    impl_->load();
    // The port is already bound, so the thread only has to listen. The loop below waits until the
    // server runs, so that the caller can connect as soon as the constructor returns.
    impl_->thread = std::thread([s = impl_.get()] { s->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::yield();
}

FakeCadra::~FakeCadra() {
    {
        // Set under the mutex, so a held request cannot test the condition just before the change
        // and then miss the wake-up. Waking comes before stop(): the listening thread ends only
        // after its workers do, and join() would otherwise wait for them without end.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

// The bare address; clients add /api/v1 themselves.
std::string FakeCadra::endpoint() const {
    return impl_->base();
}

// Gives a test an accepted token without a sign-in, with whatever expiry it wants.
std::string FakeCadra::mintToken(int64_t exp) {
    std::lock_guard lock(impl_->mutex);
    return impl_->mint(exp, "student-1");
}

void FakeCadra::revokeTokens() {
    std::lock_guard lock(impl_->mutex);
    impl_->tokens.clear();
}

// Queued behind scripts already set for the same method and path. Give the path as the log shows
// it, without /api/v1 and without the query.
void FakeCadra::script(const std::string& method, const std::string& path, Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[method + " " + path].push_back(std::move(script));
}

// Affects requests yet to come. One that is already held keeps waiting until releaseHangs() or the
// destructor.
void FakeCadra::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

void FakeCadra::releaseHangs() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->releaseAll = true;
    }
    impl_->released.notify_all();
}

std::vector<FakeCadra::Request> FakeCadra::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<FakeCadra::Request> FakeCadra::received(const std::string& method, const std::string& path) const {
    std::vector<Request> out;
    // received() takes the lock itself, so this overload must not. It returns a copy, from which
    // the matches can be moved without touching the log.
    for (Request& r : received())
        if (r.method == method && r.path == path) out.push_back(std::move(r));
    return out;
}

int FakeCadra::count(const std::string& method, const std::string& path) const {
    return int(received(method, path).size());
}

void FakeCadra::clearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

// A copy of the moment; changing it does not reach the fake. Use setState() for that.
FakeCadra::Json FakeCadra::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

// Replaces the whole entry, not single fields within it. The model is then built once, to put back
// entries it needs if the new value lacks them.
void FakeCadra::setState(const std::string& key, Json value) {
    std::lock_guard lock(impl_->mutex);
    impl_->state[key] = std::move(value);
    impl_->model();
}

// Adds a course that is not in the bank, named after the goal, and returns its id. Its dashboard
// and syllabus are pinned under that id, and both routes look at the pin first. The same topic,
// 502, stands in both, so today's item can be found in the syllabus.
int64_t FakeCadra::addBuiltCourse(const std::string& goal) {
    std::lock_guard lock(impl_->mutex);
    Json& s = impl_->state;
    const int64_t id = ++impl_->nextId;
    const std::string key = std::to_string(id);
    s["courses"].push_back(Json{{"id", id}, {"title", goal}, {"examType", goal}});
    s["dashboards"][key] =
        Json{{"courseId", id},
             {"examType", goal},
             {"completed", 0},
             {"total", 1},
             {"subjects", Json::array({Json{{"subject", goal}, {"completed", 0}, {"total", 1}}})},
             {"today", Json::array({Json{{"itemId", 502}, {"title", "Laws of motion"}, {"subject", goal}}})},
             {"overallLevel", ""},
             {"levels", Json::array()}};
    s["syllabi"][key] = Json{
        {"courseId", id},
        {"title", goal},
        {"examType", goal},
        {"subjects", Json::array({Json{{"id", id},
                                       {"title", goal},
                                       {"topics", Json::array({Json{{"id", 502}, {"title", "Laws of motion"}}})}}})}};
    return id;
}

// What restoreKept() needs to carry on in another fake. The base address goes along because
// addresses inside the state contain it. Scripts, the log and the media bytes are not included.
FakeCadra::Json FakeCadra::kept() const {
    std::lock_guard lock(impl_->mutex);
    return Json{{"base", impl_->base()},
                {"nextId", impl_->nextId},
                {"tokens", impl_->tokens},
                {"state", impl_->state}};
}

// A cheap way to see whether API requests have come in since the last look, without copying the
// state.
uint64_t FakeCadra::revision() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->revision;
}

// Takes over what kept() returned. All checks and the copying come first, so a malformed value
// throws and leaves this fake as it was.
void FakeCadra::restoreKept(const Json& kept) {
    if (!kept.is_object() || !kept.contains("state") || !kept["state"].is_object() || !kept.contains("tokens") ||
        !kept["tokens"].is_array() || !kept.contains("nextId") || !kept["nextId"].is_number_integer() ||
        !kept.contains("base") || !kept["base"].is_string())
        throw std::runtime_error("not a kept state of the fake learning service");
    std::set<std::string> tokens;
    for (const Json& t : kept["tokens"]) {
        if (!t.is_string()) throw std::runtime_error("a kept token is not a text");
        tokens.insert(t.get<std::string>());
    }
    Json state = kept["state"];
    std::lock_guard lock(impl_->mutex);
    // Media addresses of the fake that kept it lead here now.
    const std::string was = kept["base"].get<std::string>(), now = impl_->base();
    if (was != now) {
        std::function<void(Json&)> move = [&](Json& v) {
            if (v.is_string()) {
                const std::string s = v.get<std::string>();
                // Changes only the front of a string and keeps the rest, so a media address moves
                // from the old port to this one with its path intact.
                if (s.rfind(was, 0) == 0) v = now + s.substr(was.size());
            } else if (v.is_structured()) {
                for (auto& child : v) move(child);
            }
        };
        move(state);
    }
    impl_->state = std::move(state);
    impl_->tokens = std::move(tokens);
    // Carries on the old count, so that new ids do not repeat those already in the restored state.
    impl_->nextId = kept["nextId"].get<int64_t>();
    ++impl_->revision;
}

} // namespace quirn::test
