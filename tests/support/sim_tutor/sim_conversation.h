#pragma once
// What the simulated tutor says and does in one session, apart from its sound: the replies of the
// fixture script (fixtures/script.json, whose "does" fields say what each reply does), chosen by
// the words of what the student typed or said, and made to do what they say:
//
// - a reply that checks the student's working marks the sums it read on the page: the rows of the
//   newest page context the app sent ("ink_text", with their row ids), a tick on a right sum and a
//   circle round a wrong answer, and says which; without rows it says it cannot read the writing
//   it was shown, or, shown none, that it cannot see any working;
// - a reply that draws writes a board about what was asked: the sum the question names (worked
//   out, its answer ringed), else the topic it names. Its steps are Wren written from the script's
//   templates and compiled here against the drawing runtime; each step keeps its values in a block,
//   so it adds no variable to the board's "main" and loads on a fresh board or on one that already
//   holds the call's earlier boards, and it writes below what is already there;
// - words the script has no reply for, after a picture of working (the write pad's), are answered
//   with its "working_shown" line rather than the fallback;
// - prompts are asked one at a time: the next after the student answered the one before;
// - a photo of the page is answered with what part of it the photo shows (the whole page, or only
//   what changed since the one before);
// - every turn ends as the protocol does, with "turn_over" after the last thing the turn sends.
//
// The session (sim_tutor.cpp) carries the messages and adds the sound: a speech clip after every
// "say" and a narration clip after every step's voiceover.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quirn::test {

// A sum named in words or signs ("two plus three", "7 x 8 = 54"): its terms and operators, what it
// comes to and, when it was written with an answer, that answer.
struct SimSum {
    std::string expr;                  // "2 + 3" (signs: + − × ÷)
    std::string plain;                 // "2 + 3", with x and / for times and divide (the stroke font's glyphs)
    std::string result;                // "5"
    std::optional<std::string> answer; // what followed "=", when there was one
    bool right() const { return answer && *answer == result; }
};
// The first sum in `text`, or none.
std::optional<SimSum> findSum(const std::string& text);
// What a request is about once its asking words are gone: "Teach me Newton's second law" with the
// trigger "teach me" gives "Newton's second law".
std::string topicOf(const std::string& text, const std::string& trigger);
// `text` as the inside of a Wren string literal.
std::string wrenString(const std::string& text);

class SimConversation {
public:
    using Json = nlohmann::json;
    using Messages = std::vector<Json>;

    struct Setup {
        Json script;               // the fixture script
        std::string boardDir;      // where the prebuilt chunks a step may name are
        std::string runtimeBundle; // bytes of runtime.wbc: the boards it writes compile against it
    };

    SimConversation(const Setup& setup, int sessionNumber);

    // The session opened: welcome, its id, and the greeting when asked for.
    Messages opened(bool greet);
    Messages typed(const std::string& text);
    // A microphone turn, heard as `words` (empty: silence).
    Messages spoke(const std::string& words);
    // A control message of the app ("answer", "dictation", "beat_check", "passage_ask", "anchors").
    Messages control(const Json& message);
    // A context packet of the app; page contexts with read rows are kept for checking the working.
    // A photo of the page ("image") is answered: what part of the page it shows, and the turn ends.
    Messages context(const Json& packet);
    // The photos received so far: their crop boxes ({x, y, w, h}), in order.
    const std::vector<Json>& photos() const { return photos_; }

    // A microphone turn with sound in it but no words the recogniser could make out: the transcript
    // says so, the tutor asks again, and the turn ends.
    Messages unheard();

    bool dictation() const { return dictation_; }
    // The rows of the newest page context that had any, as the app sent them.
    const Json& pageRows() const { return rows_; }

private:
    Messages answer(const std::string& text);
    Messages answerPrompt(const Json& message);
    Messages judgeCheck(const Json& check, const std::string& reply);
    Messages answerPassage(const std::string& text);
    // The marks on the page's sums and what to say about them; false when there was no row.
    bool markWorking(const Json& reply, Messages& out);
    // The board steps of `steps` for `text`; empty when a step could not be made.
    Messages boardSteps(const Json& steps, const std::string& text, const std::string& trigger);
    void say(Messages& out, const std::string& text) const;
    void turnOver(Messages& out, const std::string& reason) const;
    // Asks the next queued prompt; false when none is left.
    bool askNext(Messages& out);

    const Setup& setup_;
    int session_ = 0;
    bool dictation_ = false;
    Json pendingCheck_;         // the beat check asked and not yet answered
    bool passageAsked_ = false; // the next text is a question about a passage
    Json anchors_ = Json::object();
    Json rows_ = Json::array();
    bool pageInk_ = false; // a page context brought strokes, read or not
    bool workingShown_ = false; // a picture of working came since the student's last words
    std::vector<Json> prompts_; // asked one at a time, the next after each answer
    std::vector<Json> photos_;
};

} // namespace quirn::test
