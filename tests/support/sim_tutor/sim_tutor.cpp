#include "sim_tutor/sim_tutor.h"
#include "sim_tutor/sim_voice.h"

#include "brio/base64.h"
#include "brio/line_socket.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#ifndef QUIRN_SIM_TUTOR_DIR
#define QUIRN_SIM_TUTOR_DIR "."
#endif
#ifndef QUIRN_SIM_TUTOR_BOARDS
#define QUIRN_SIM_TUTOR_BOARDS ""
#endif

namespace quirn::test {

using json = nlohmann::json;
using core::brio::LineListener;
using core::brio::LineSocket;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Loudness of a PCM16 chunk as RMS over full scale.
double rms(const std::vector<uint8_t>& pcm) {
    const std::size_t n = pcm.size() / 2;
    if (n == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto s = int16_t(uint16_t(pcm[2 * i]) | uint16_t(pcm[2 * i + 1]) << 8);
        sum += double(s) * s;
    }
    return std::sqrt(sum / double(n)) / 32768.0;
}

} // namespace

struct SimTutor::Impl {
    Options options;
    json script;
    LineListener listener;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mutex;
    std::vector<json> received;
    std::vector<std::string> heard;
    int sessions = 0;

    struct Client {
        LineSocket socket;
        std::mutex writeMutex;
        std::thread thread;
        std::atomic<bool> done{false};
        std::string voice = "female"; // the voice the session asked for
    };
    std::list<Client> clients; // guarded by mutex

    explicit Impl(Options o) : options(std::move(o)), listener(options.port) {
        if (options.scriptPath.empty()) options.scriptPath = std::string(QUIRN_SIM_TUTOR_DIR) + "/fixtures/script.json";
        if (options.boardDir.empty()) options.boardDir = QUIRN_SIM_TUTOR_BOARDS;
        std::ifstream in(options.scriptPath);
        script = in ? json::parse(in, nullptr, false) : json::object();
        if (!script.is_object()) script = json::object();
        acceptor = std::thread([this] { acceptLoop(); });
    }

    ~Impl() {
        stopping = true;
        listener.close();
        acceptor.join();
        std::list<Client> finishing;
        {
            std::lock_guard lock(mutex);
            for (Client& c : clients) c.socket.shutdown();
            finishing.splice(finishing.end(), clients);
        }
        for (Client& c : finishing) c.thread.join();
    }

    void acceptLoop() {
        while (!stopping) {
            LineSocket s = listener.accept(50);
            if (!s.isOpen()) continue;
            std::lock_guard lock(mutex);
            // Forget finished sessions.
            for (auto it = clients.begin(); it != clients.end();) {
                if (it->done) {
                    it->thread.join();
                    it = clients.erase(it);
                } else {
                    ++it;
                }
            }
            Client& c = clients.emplace_back();
            c.socket = std::move(s);
            c.thread = std::thread([this, &c] { serve(c); });
        }
    }

    void send(Client& c, const json& message) {
        std::lock_guard lock(c.writeMutex);
        c.socket.sendLine(message.dump());
    }

    void say(Client& c, const std::string& text) {
        send(c, {{"type", "say"}, {"text", text}});
        if (options.speak) send(c, {{"type", "tts"}, {"wav", core::brio::base64Encode(speechWav(text, c.voice))}});
    }

    void control(Client& c, const json& action) {
        send(c, {{"type", "control"}, {"action", action.is_string() ? action.get<std::string>() : action.dump()}});
    }

    const json* replyFor(const std::string& text) const {
        const std::string t = lower(text);
        if (const auto r = script.find("replies"); r != script.end() && r->is_array()) {
            for (const json& reply : *r) {
                for (const json& word : reply.value("match", json::array()))
                    if (word.is_string() && t.find(lower(word.get<std::string>())) != std::string::npos) return &reply;
            }
        }
        return nullptr;
    }

    void answer(Client& c, const std::string& text) {
        const json* reply = replyFor(text);
        if (!reply) {
            say(c, script.value("fallback", std::string("I see.")));
            control(c, json{{"type", "turn_over"}, {"reason", "answered"}});
            return;
        }
        say(c, reply->value("say", std::string()));
        for (const json& a : reply->value("controls", json::array())) control(c, a);
        sendBoard(c, reply->value("board", json::array()));
        for (const json& a : reply->value("after", json::array())) control(c, a);
    }

    // A board drawn step by step, each step's voiceover as a narration clip.
    void sendBoard(Client& c, const json& board) {
        for (std::size_t i = 0; i < board.size(); ++i) {
            const json& step = board[i];
            const std::string voiceover = step.value("voiceover", std::string());
            json m = {{"type", "wb_step"},      {"step", i},
                      {"total", board.size()},  {"snippet", step.value("snippet", std::string())},
                      {"voiceover", voiceover}, {"duration_ms", step.value("duration_ms", 0)}};
            const std::string chunk = step.value("chunk", std::string());
            if (!chunk.empty()) m["wbc"] = core::brio::base64Encode(readFile(options.boardDir + "/" + chunk));
            if (step.contains("shaping")) m["shaping"] = step["shaping"].dump();
            // The caption stays as long as the narration takes to say.
            if (options.speak && !voiceover.empty()) m["duration_ms"] = spokenMs(voiceover, c.voice);
            send(c, m);
            if (options.speak && !voiceover.empty())
                send(c, {{"type", "wb_audio"},
                         {"step", i},
                         {"ogg", core::brio::base64Encode(narrationOpus(voiceover, c.voice))}});
        }
    }

    void answerPrompt(Client& c, const json& message) {
        const json answers = script.value("answers", json::object());
        const std::string id = message.value("promptId", std::string());
        const auto it = answers.find(id);
        if (it == answers.end()) {
            say(c, "Thanks, noted.");
        } else {
            const bool right = message.value("choice", std::string()) == it->value("correct", std::string());
            say(c, it->value(right ? "right" : "wrong", std::string()));
            control(c, json{{"type", "check_result"}, {"correct", right}});
        }
        control(c, json{{"type", "turn_over"}, {"reason", "answered"}});
    }

    // A lesson's beat check: the tutor asks, then judges the student's next reply (typed or said)
    // by the check's accepted answers and tells the app where to resume.
    void askCheck(Client& c, const json& check) {
        say(c, check.value("ask", std::string()));
        control(c, json{{"type", "turn_over"}, {"reason", "question"}});
    }

    void judgeCheck(Client& c, const json& check, const std::string& reply) {
        const std::string heard = lower(reply);
        bool correct = false;
        for (const json& a : check.value("accept", json::array())) {
            const std::string word = lower(a.is_string() ? a.get<std::string>() : a.dump());
            correct = correct || (!word.empty() && heard.find(word) != std::string::npos);
        }
        const json lines = script.value("beat_check", json::object());
        say(c, lines.value(correct ? "right" : "wrong", std::string(correct ? "Yes." : "Not quite.")));
        json result = {{"type", "check_result"}, {"correct", correct}};
        if (check.contains("resume") && check["resume"].is_string()) result["resume"] = check["resume"];
        control(c, result);
        control(c, json{{"type", "turn_over"}, {"reason", "answered"}});
    }

    // A question about a passage ("passage_ask", then the student's message naming the block id in
    // double quotes): the tutor explains and marks the first words of that block's text.
    void answerPassage(Client& c, const std::string& text, const json& anchors) {
        const json lines = script.value("passage", json::object());
        std::string block;
        const std::string lead = "block id is \"";
        if (const auto at = text.find(lead); at != std::string::npos) {
            const auto from = at + lead.size();
            if (const auto to = text.find('"', from); to != std::string::npos) block = text.substr(from, to - from);
        }
        say(c, lines.value("say", std::string("Let's look at it together.")));
        // The explanation on the board, drawn over the page the student reads.
        sendBoard(c, lines.value("board", json::array()));
        std::string source = anchors.value(block, std::string());
        if (source.empty())
            if (const auto gap = text.find("\n\n"); gap != std::string::npos) source = text.substr(gap + 2);
        std::istringstream words(source);
        std::string phrase, word;
        for (int i = 0; i < lines.value("words", 3) && words >> word; ++i) phrase += (phrase.empty() ? "" : " ") + word;
        if (!block.empty() && !phrase.empty())
            control(c, json{{"type", "annotate"},
                            {"anchor", block},
                            {"mark", lines.value("mark", std::string("highlight"))},
                            {"phrase", phrase}});
        control(c, json{{"type", "turn_over"}, {"reason", "answered"}});
    }

    void serve(Client& c) {
        std::vector<std::string> lines;
        std::vector<uint8_t> turnAudio;
        bool inTurn = false;
        bool open = true;
        bool dictation = false;
        bool heardSpeech = false;
        bool closingSent = false;
        std::size_t quietSamples = 0;
        json pendingCheck;             // the beat check asked and not yet answered
        bool passageAsked = false;     // the next text is a question about a passage
        json anchors = json::object(); // block id -> text, as the app sent them
        while (open && !stopping) {
            lines.clear();
            const auto result = c.socket.readLines(lines, 50);
            for (const std::string& line : lines) {
                json m = json::parse(line, nullptr, false);
                if (!m.is_object()) continue;
                {
                    std::lock_guard lock(mutex);
                    received.push_back(m);
                }
                const std::string type = m.value("type", std::string());
                if (type == "hello" && !options.welcome) {
                    continue;
                } else if (type == "hello") {
                    if (options.requireToken && !m["token"].is_string()) {
                        send(c, {{"type", "refused"}, {"reason", "sign-in required"}});
                        open = false;
                        break;
                    }
                    {
                        std::lock_guard lock(mutex);
                        ++sessions;
                    }
                    int id = 0;
                    {
                        std::lock_guard lock(mutex);
                        id = sessions;
                    }
                    if (m["voice"].is_string()) c.voice = m["voice"].get<std::string>();
                    send(c, {{"type", "welcome"}});
                    control(c, json{{"type", "session"}, {"id", "sim-" + std::to_string(id)}});
                    if (m.value("greet", false)) say(c, script.value("greeting", std::string("Hello!")));
                } else if (type == "control") {
                    const json message = json::parse(m.value("message", std::string()), nullptr, false);
                    if (!message.is_object()) continue;
                    const std::string kind = message.value("type", std::string());
                    if (kind == "dictation") {
                        dictation = message.value("on", false);
                    } else if (kind == "answer") {
                        answerPrompt(c, message);
                    } else if (kind == "beat_check") {
                        pendingCheck = message;
                        askCheck(c, message);
                    } else if (kind == "passage_ask") {
                        passageAsked = true;
                    } else if (kind == "anchors" && message["blocks"].is_object()) {
                        for (const auto& [id, text] : message["blocks"].items()) anchors[id] = text;
                    }
                } else if (type == "text") {
                    const std::string text = m.value("text", std::string());
                    if (pendingCheck.is_object()) {
                        judgeCheck(c, std::exchange(pendingCheck, json()), text);
                    } else if (passageAsked) {
                        passageAsked = false;
                        answerPassage(c, text, anchors);
                    } else {
                        answer(c, text);
                    }
                } else if (type == "mic_open") {
                    inTurn = true;
                    turnAudio.clear();
                    heardSpeech = closingSent = false;
                    quietSamples = 0;
                } else if (type == "audio" && inTurn) {
                    if (auto pcm = core::brio::base64Decode(m.value("pcm16", std::string()))) {
                        turnAudio.insert(turnAudio.end(), pcm->begin(), pcm->end());
                        // After speech, 1.5 s of quiet: tell the app the turn will close soon.
                        if (rms(*pcm) > 0.02) {
                            heardSpeech = true;
                            quietSamples = 0;
                        } else {
                            quietSamples += pcm->size() / 2;
                        }
                        if (heardSpeech && !closingSent && quietSamples >= 24000) {
                            closingSent = true;
                            control(c, json{{"type", "turn_closing"}, {"remaining_ms", 2000}});
                        }
                    }
                } else if (type == "mic_close" && inTurn) {
                    inTurn = false;
                    if (rms(turnAudio) > 0.01) {
                        // What the student said is what the recogniser hears in the turn.
                        const std::string heard = transcribeTurn(turnAudio);
                        {
                            std::lock_guard lock(mutex);
                            this->heard.push_back(heard);
                        }
                        if (heard.empty()) {
                            send(c, {{"type", "transcript"}, {"text", kNothingHeard}});
                            say(c, script.value("unheard",
                                                std::string("Sorry, I didn't catch that. Could you say it again?")));
                            control(c, json{{"type", "turn_over"}, {"reason", "unheard"}});
                            continue;
                        }
                        if (pendingCheck.is_object()) {
                            send(c, {{"type", "transcript"}, {"text", heard}});
                            judgeCheck(c, std::exchange(pendingCheck, json()), heard);
                            continue;
                        }
                        if (dictation) {
                            control(c, json{{"type", "dictation"}, {"text", heard}});
                            continue;
                        }
                        send(c, {{"type", "transcript"}, {"text", heard}});
                        answer(c, heard);
                    } else {
                        send(c, {{"type", "transcript"}, {"text", ""}});
                        control(c, json{{"type", "turn_over"}, {"reason", "silence"}});
                    }
                } else if (type == "bye") {
                    open = false;
                    break;
                }
            }
            if (result == LineSocket::ReadResult::Closed) open = false;
        }
        {
            std::lock_guard lock(c.writeMutex);
            c.socket.close();
        }
        c.done = true;
    }
};

SimTutor::SimTutor() : SimTutor(Options{}) {}
SimTutor::SimTutor(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
SimTutor::~SimTutor() = default;

uint16_t SimTutor::port() const {
    return impl_->listener.port();
}

std::string SimTutor::url() const {
    return "brio://127.0.0.1:" + std::to_string(port());
}

std::vector<json> SimTutor::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::vector<json> SimTutor::received(const std::string& type) const {
    std::vector<json> out;
    for (json& m : received())
        if (m.value("type", std::string()) == type) out.push_back(std::move(m));
    return out;
}

std::vector<std::string> SimTutor::heard() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->heard;
}

int SimTutor::sessionsOpened() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions;
}

void SimTutor::push(const std::string& line) {
    std::lock_guard lock(impl_->mutex);
    for (Impl::Client& c : impl_->clients) {
        if (c.done) continue;
        std::lock_guard w(c.writeMutex);
        c.socket.sendLine(line);
    }
}

void SimTutor::dropSessions() {
    std::lock_guard lock(impl_->mutex);
    for (Impl::Client& c : impl_->clients) {
        std::lock_guard w(c.writeMutex);
        c.socket.shutdown();
    }
}

} // namespace quirn::test
