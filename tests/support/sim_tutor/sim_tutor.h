#pragma once
// A simulated tutor service on 127.0.0.1 that speaks the tutor transport's protocol (one JSON
// object per line), for tests and for a person trying the program without the real service
// (`build/bin/quirn_sim_tutor`).
//
// It answers from a fixture script (fixtures/script.json; what it says and does is
// sim_conversation.h's): a greeting, replies picked by words in the student's text that do what
// they say (marks on the sums of the page the app showed it, a board about what was asked),
// control messages ("session" at the start, "prompt" with choices one at a time, "annotate" marks,
// "check_result", board show and hide, "turn_over" ending every turn) and whiteboard steps with
// their chunks. It answers the student's "answer" to a prompt, sends "turn_closing" once the
// student has fallen quiet in a turn, and, while the app asked for dictation, gives a turn's words
// as a "dictation" control message instead of a transcript. A lesson's "beat_check" is asked aloud
// and the student's next reply judged by the check's accepted answers; after "passage_ask" the
// student's message is answered with an "annotate" mark on the first words of the block it names.
// Every line the tutor says also comes as a synthesised speech clip (WAV, 16 kHz mono) and every
// board step's voiceover as a narration clip (Ogg Opus). A microphone turn with audio louder than a
// murmur is heard as the script's transcript and answered like typed text; a silent turn gets no
// transcript, only "turn_over" with reason "silence".
//
//   quirn::test::SimTutor tutor;          // listening once constructed
//   tutor.url();                          // "brio://127.0.0.1:<port>"
//   tutor.received("text");               // the student's messages of that type, in order
//   tutor.push(R"({"type":"say","text":"..."})");  // send anything to every session
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quirn::test {

class SimTutor {
public:
    struct Options {
        uint16_t port = 0;         // 0: a free port
        std::string scriptPath;    // empty: the fixture script beside this file
        std::string boardDir;      // where the steps' chunks are; empty: the packaged samples
        std::string runtimePath;   // runtime.wbc, which the boards it writes compile against; empty: the built one
        bool requireToken = false; // refuse sessions without a token
        bool speak = true;         // send speech and narration clips
        bool welcome = true;       // false: accept sessions but never answer them (an unreachable tutor)
    };

    SimTutor();
    explicit SimTutor(Options options);
    ~SimTutor();
    SimTutor(const SimTutor&) = delete;
    SimTutor& operator=(const SimTutor&) = delete;

    uint16_t port() const;
    std::string url() const;

    // Every message received, in arrival order; or those of one "type".
    std::vector<nlohmann::json> received() const;
    std::vector<nlohmann::json> received(const std::string& type) const;
    int sessionsOpened() const;
    // What the recogniser heard in each spoken turn, in order ("" for a turn without words).
    std::vector<std::string> heard() const;

    // Sends one line to every open session.
    void push(const std::string& line);
    // Closes every open session from the tutor's side, as a lost service would.
    void dropSessions();

    // Test helpers also used by the fixtures: a line spoken as a WAV clip, and as an Ogg Opus clip.
    static std::vector<uint8_t> speechWav(const std::string& line, const std::string& gender = "female");
    static std::vector<uint8_t> narrationOpus(const std::string& line, const std::string& gender = "female");

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quirn::test
