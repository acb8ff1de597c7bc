/*
 * Serves JSON lines over a local socket: one thread accepts connections and starts a thread per
 * client, which runs serve. serve records each parsed message, hands it to that session's
 * SimConversation and gives the answers to deliver, which sends them with their sound. Apart from
 * a refusal, serve answers nothing until a hello has created the conversation. The record, session
 * count and client list are shared with the test's calls under mutex, and each client's writeMutex
 * keeps whole lines apart; where both are held, mutex is taken first.
 */
#include "sim_tutor/sim_tutor.h"
#include "sim_tutor/sim_voice.h"

#include "sim_tutor/sim_conversation.h"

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
#ifndef QUIRN_SIM_TUTOR_RUNTIME
#define QUIRN_SIM_TUTOR_RUNTIME ""
#endif

namespace quirn::test {

using json = nlohmann::json;
using core::brio::LineListener;
using core::brio::LineSocket;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Loudness of a PCM16 chunk as RMS over full scale.
double rms(const std::vector<uint8_t>& pcm) {
    // Bytes pair up low byte first and an odd last byte is ignored. A chunk without a full sample
    // counts as silent, which also avoids dividing by zero. A steady run of the bytes 00 40 is
    // 0x4000, or 16384, and gives 0.5.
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
    SimConversation::Setup setup; // read once; every session's conversation reads it
    LineListener listener;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mutex;
    std::vector<json> received;
    std::vector<std::string> heard;
    int sessions = 0;

    // One connection. Its thread works through a reference to it, so it must keep its address
    // until that thread is joined; std::list guarantees this when other nodes come and go.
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
        if (options.runtimePath.empty()) options.runtimePath = QUIRN_SIM_TUTOR_RUNTIME;
        std::ifstream in(options.scriptPath);
        // With exceptions off, malformed text parses to a discarded value; the next check turns
        // that, or a top-level array, into an empty object.
        setup.script = in ? json::parse(in, nullptr, false) : json::object();
        if (!setup.script.is_object()) setup.script = json::object();
        setup.boardDir = options.boardDir;
        const std::vector<uint8_t> runtime = readFile(options.runtimePath);
        setup.runtimeBundle.assign(runtime.begin(), runtime.end());
        // Started last, since a session may read options and setup as soon as a client connects.
        acceptor = std::thread([this] { acceptLoop(); });
    }

    ~Impl() {
        stopping = true;
        listener.close();
        acceptor.join();
        // With the acceptor joined, no client can be added. The sessions are joined without the
        // mutex because serve locks it to record messages, so joining under it could wait forever.
        // splice relinks the nodes in place, which keeps the threads' references valid.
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
                    // Joining under the mutex cannot deadlock, as serve takes no lock after
                    // setting done.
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

    // Sends what the conversation answered, with the sound of it in the session's voice: a speech
    // clip after each line the tutor says and a narration clip after each board step that has a
    // voiceover, the step's caption lasting as long as its narration takes to say.
    void deliver(Client& c, const SimConversation::Messages& messages) {
        // Copied because the caption length is written into the message, which has to happen
        // before it is sent. With speech off, messages go out unchanged.
        for (json m : messages) {
            const std::string type = m.value("type", std::string());
            const std::string voiceover = type == "wb_step" ? m.value("voiceover", std::string()) : std::string();
            if (options.speak && !voiceover.empty()) m["duration_ms"] = spokenMs(voiceover, c.voice);
            send(c, m);
            if (!options.speak) continue;
            if (type == "say") {
                send(c, {{"type", "tts"},
                         {"wav", core::brio::base64Encode(speechWav(m.value("text", std::string()), c.voice))}});
            } else if (!voiceover.empty()) {
                send(c, {{"type", "wb_audio"},
                         {"step", m.value("step", 0)},
                         {"ogg", core::brio::base64Encode(narrationOpus(voiceover, c.voice))}});
            }
        }
    }

    void serve(Client& c) {
        std::vector<std::string> lines;
        std::vector<uint8_t> turnAudio;
        bool inTurn = false;
        bool open = true;
        bool heardSpeech = false;
        bool closingSent = false;
        std::size_t quietSamples = 0;
        std::unique_ptr<SimConversation> conversation;
        while (open && !stopping) {
            lines.clear();
            const auto result = c.socket.readLines(lines, 50);
            for (const std::string& line : lines) {
                json m = json::parse(line, nullptr, false);
                if (!m.is_object()) continue;
                {
                    // Recorded before any handling, so received() also shows messages that get no
                    // answer, such as a hello while welcome is false.
                    std::lock_guard lock(mutex);
                    received.push_back(m);
                }
                const std::string type = m.value("type", std::string());
                if (type == "hello" && !options.welcome) {
                    continue;
                } else if (type == "hello") {
                    // Indexing a missing key adds a null, so an absent token is refused just like
                    // one that is not a string. The copy recorded above is not affected.
                    if (options.requireToken && !m["token"].is_string()) {
                        send(c, {{"type", "refused"}, {"reason", "sign-in required"}});
                        open = false;
                        break;
                    }
                    // Numbers run from 1 across all connections, and a refused hello uses none. A
                    // second hello on one connection takes a new number and replaces the
                    // conversation.
                    int id = 0;
                    {
                        std::lock_guard lock(mutex);
                        id = ++sessions;
                    }
                    if (m["voice"].is_string()) c.voice = m["voice"].get<std::string>();
                    conversation = std::make_unique<SimConversation>(setup, id);
                    deliver(c, conversation->opened(m.value("greet", false)));
                } else if (!conversation) {
                    continue;
                } else if (type == "control") {
                    const json message = json::parse(m.value("message", std::string()), nullptr, false);
                    if (message.is_object()) deliver(c, conversation->control(message));
                } else if (type == "context") {
                    deliver(c, conversation->context(json::parse(m.value("json", std::string()), nullptr, false)));
                } else if (type == "text") {
                    deliver(c, conversation->typed(m.value("text", std::string())));
                } else if (type == "mic_open") {
                    // A mic_open during an open turn discards the audio so far and starts over.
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
                        // At 16 kHz, 24000 samples are 1.5 s: 75 quiet chunks in a row if each
                        // holds 320 samples. Louder sound restarts the count, but closingSent
                        // allows one notice a turn. The turn stays open until mic_close.
                        if (heardSpeech && !closingSent && quietSamples >= 24000) {
                            closingSent = true;
                            send(c, {{"type", "control"},
                                     {"action", json{{"type", "turn_closing"}, {"remaining_ms", 2000}}.dump()}});
                        }
                    }
                } else if (type == "mic_close" && inTurn) {
                    inTurn = false;
                    // Pauses lower the level of a whole turn: sound at 0.04 for a quarter of it
                    // and silence for the rest gives 0.04 * sqrt(0.25) = 0.02, which still passes.
                    if (rms(turnAudio) > 0.01) {
                        // What the student said is what the recogniser hears in the turn.
                        const std::string heard = transcribeTurn(turnAudio);
                        {
                            std::lock_guard lock(mutex);
                            this->heard.push_back(heard);
                        }
                        // Sound without words is kept in heard as "" and goes to unheard, while a
                        // turn too quiet to transcribe adds nothing to heard.
                        deliver(c, heard.empty() ? conversation->unheard() : conversation->spoke(heard));
                    } else {
                        deliver(c, conversation->spoke(std::string()));
                    }
                } else if (type == "bye") {
                    open = false;
                    break;
                }
            }
            // Checked after the loop so that lines read together with the close are still handled.
            if (result == LineSocket::ReadResult::Closed) open = false;
        }
        {
            // Waits for a push in progress before closing the socket.
            std::lock_guard lock(c.writeMutex);
            c.socket.close();
        }
        c.done = true;
    }
};

SimTutor::SimTutor() : SimTutor(Options{}) {}
SimTutor::SimTutor(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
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
    // received() returns a copy that lives for the whole loop, so moving elements out leaves the
    // record intact.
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
    // Holding mutex keeps acceptLoop from erasing a client during the walk. Taking writeMutex
    // inside it cannot deadlock, since serve never asks for mutex while holding writeMutex.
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
        // The client stays in the list: its own thread closes the socket and sets done, and
        // acceptLoop removes it when a later connection arrives.
        c.socket.shutdown();
    }
}

} // namespace quirn::test
