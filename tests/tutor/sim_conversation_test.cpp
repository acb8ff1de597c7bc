// The simulated tutor's replies do what they say: sums read in words and signs, the topic of a
// request, marks on the rows of the page context it received (and none, said so, without rows),
// boards about what was asked that load one after another on one board and each on a fresh one,
// prompts asked one at a time, a photo answered by what it holds, and every turn ending with
// turn_over.
#include "sim_tutor/sim_conversation.h"
#include "sim_tutor/sim_voice.h"

#include "brio/base64.h"
#include "whiteboard/wbc_engine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quirn::test {
namespace {

using Json = nlohmann::json;
using Messages = SimConversation::Messages;

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

SimConversation::Setup fixtureSetup() {
    SimConversation::Setup setup;
    std::ifstream in(QUIRN_SIM_TUTOR_SCRIPT);
    setup.script = Json::parse(in);
    const std::vector<uint8_t> runtime = fileBytes(QUIRN_RUNTIME_WBC);
    setup.runtimeBundle.assign(runtime.begin(), runtime.end());
    return setup;
}

// The control actions of `out` whose "type" is `type`.
std::vector<Json> actions(const Messages& out, const std::string& type) {
    std::vector<Json> found;
    for (const Json& m : out) {
        if (m.value("type", std::string()) != "control") continue;
        const Json a = Json::parse(m.value("action", std::string()), nullptr, false);
        if (a.is_object() && a.value("type", std::string()) == type) found.push_back(a);
    }
    return found;
}

std::vector<std::string> said(const Messages& out) {
    std::vector<std::string> lines;
    for (const Json& m : out)
        if (m.value("type", std::string()) == "say") lines.push_back(m.value("text", std::string()));
    return lines;
}

std::vector<Json> steps(const Messages& out) {
    std::vector<Json> found;
    for (const Json& m : out)
        if (m.value("type", std::string()) == "wb_step") found.push_back(m);
    return found;
}

// A turn ends with turn_over, as the last thing it sends.
void expectTurnEnds(const Messages& out, const std::string& reason) {
    ASSERT_FALSE(out.empty());
    const Json last = Json::parse(out.back().value("action", std::string("{}")), nullptr, false);
    EXPECT_EQ(last.value("type", std::string()), "turn_over") << out.back().dump();
    EXPECT_EQ(last.value("reason", std::string()), reason);
}

std::vector<uint8_t> chunkOf(const Json& step) {
    const auto bytes = core::brio::base64Decode(step.value("wbc", std::string()));
    return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
}

TEST(SimSums, ReadInWordsAndSignsAndWorkedOut) {
    struct Row {
        const char* text;
        const char* expr;
        const char* result;
        const char* answer; // nullptr: no answer written
    };
    for (const Row r : {Row{"2+3=5", "2 + 3", "5", "5"}, Row{"can you show me two plus three", "2 + 3", "5", nullptr},
                        Row{"7 x 8 = 54", "7 × 8", "56", "54"}, Row{"12 ÷ 4", "12 ÷ 4", "3", nullptr},
                        Row{"what is three times four plus one", "3 × 4 + 1", "13", nullptr},
                        Row{"twenty three minus 5 = 18", "23 − 5", "18", "18"}}) {
        const std::optional<SimSum> sum = findSum(r.text);
        ASSERT_TRUE(sum) << r.text;
        EXPECT_EQ(sum->expr, r.expr) << r.text;
        EXPECT_EQ(sum->result, r.result) << r.text;
        EXPECT_EQ(sum->answer.has_value(), r.answer != nullptr) << r.text;
        if (r.answer) {
            EXPECT_EQ(*sum->answer, r.answer) << r.text;
        }
    }
    EXPECT_FALSE(findSum("teach me Newton's second law"));
    EXPECT_FALSE(findSum("5 / 0"));
    EXPECT_TRUE(findSum("2+3=5")->right());
    EXPECT_FALSE(findSum("7x8=54")->right());
}

TEST(SimSums, TheTopicIsWhatIsLeftOnceTheAskingWordsGo) {
    EXPECT_EQ(topicOf("Teach me Newton's second law", "teach me"), "Newton's second law");
    EXPECT_EQ(topicOf("can you show me photosynthesis on the board?", "show me"), "Photosynthesis");
    EXPECT_EQ(topicOf("explain how magnets work please", "explain"), "How magnets work");
    EXPECT_EQ(topicOf("draw photosynthesis for me on the board", "board"), "Photosynthesis");
    EXPECT_EQ(topicOf("can you show me 2 + 3 on the board", "board"), "2 + 3");
    // Nothing asked about but the board: the board is about the question.
    EXPECT_EQ(topicOf("show me on the board", "board"), "Your question");
    EXPECT_EQ(topicOf("show me this on the board", "board"), "Your question");
    EXPECT_EQ(topicOf("draw it", "draw"), "Your question");
    EXPECT_EQ(wrenString("say \"hi\" 100%"), "say \\\"hi\\\" 100\\%");
}

TEST(SimConversationMarks, TheWorkingIsMarkedOnTheRowsThePageContextSent) {
    const SimConversation::Setup setup = fixtureSetup();
    SimConversation talk(setup, 1);
    // Without a page context it says it cannot see any working, and marks nothing.
    Messages out = talk.typed("please check my working");
    EXPECT_TRUE(actions(out, "annotate").empty());
    ASSERT_EQ(said(out).size(), 1u);
    EXPECT_NE(said(out)[0].find("can't see any working"), std::string::npos) << said(out)[0];
    expectTurnEnds(out, "answered");

    // Shown writing it was given no reading of, it says it cannot read it yet, and how to mend that.
    talk.context(Json{{"v", 2}, {"image", "iVBOR"}, {"regions", Json::array({Json{{"x", 10}, {"y", 10}}})}});
    out = talk.typed("please check my working");
    EXPECT_TRUE(actions(out, "annotate").empty());
    ASSERT_EQ(said(out).size(), 1u);
    EXPECT_NE(said(out)[0].find("can't read it yet"), std::string::npos) << said(out)[0];
    EXPECT_NE(said(out)[0].find("Reading maths"), std::string::npos) << said(out)[0];

    // A picture of working from the write pad is taken in without a word; the words sent with it
    // are answered as about that working, once.
    EXPECT_TRUE(talk.context(Json{{"image", "iVBOR"}, {"text", ""}}).empty());
    out = talk.typed("Here is my working.");
    ASSERT_EQ(said(out).size(), 1u);
    EXPECT_NE(said(out)[0].find("I can see your working"), std::string::npos) << said(out)[0];
    out = talk.typed("Here is my working.");
    EXPECT_EQ(said(out)[0].find("I can see your working"), std::string::npos) << "no picture came this time";

    talk.context(Json{{"v", 2},
                      {"image", "iVBOR"},
                      {"ink_text", Json::array({Json{{"id", "p0r0"}, {"kind", "math"}, {"text", "2+3=5"}},
                                                Json{{"id", "p0r1"}, {"kind", "text"}, {"text", "my homework"}},
                                                Json{{"id", "p0r2"}, {"kind", "math"}, {"text", "7x8=54"}}})}});
    out = talk.typed("please check my working");
    const std::vector<Json> marks = actions(out, "annotate");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]["anchor"], "p0r0");
    EXPECT_EQ(marks[0]["mark"], "tick");
    EXPECT_EQ(marks[1]["anchor"], "p0r2");
    EXPECT_EQ(marks[1]["mark"], "circle");
    EXPECT_EQ(marks[1]["phrase"], "54");
    ASSERT_EQ(said(out).size(), 1u);
    EXPECT_NE(said(out)[0].find("7 × 8 is 56"), std::string::npos) << said(out)[0];
    expectTurnEnds(out, "answered");

    // Only right sums: ticks, and it says so.
    talk.context(Json{{"type", "page"}, {"ink_text", Json::array({Json{{"id", "p1r0"}, {"text", "4 + 4 = 8"}}})}});
    out = talk.typed("is this right?");
    ASSERT_EQ(actions(out, "annotate").size(), 1u);
    EXPECT_EQ(actions(out, "annotate")[0]["mark"], "tick");
    EXPECT_NE(said(out)[0].find("ticked"), std::string::npos);
}

TEST(SimConversationBoards, ThreeBoardsOfOneCallLoadOnOneBoardAndEachOnAFreshOne) {
    const SimConversation::Setup setup = fixtureSetup();
    ASSERT_FALSE(setup.runtimeBundle.empty());
    SimConversation talk(setup, 1);
    std::vector<Messages> turns{talk.typed("can you show me 2 + 3 on the board"),
                                talk.typed("teach me Newton's second law"),
                                talk.typed("draw photosynthesis for me on the board")};
    const std::vector<uint8_t> core = fileBytes(QUIRN_CORE_WBC);
    const std::vector<uint8_t> runtime = fileBytes(QUIRN_RUNTIME_WBC);
    whiteboard::WbcEngine call;
    call.load(core, runtime);
    std::size_t drawnBefore = 0;
    for (std::size_t t = 0; t < turns.size(); ++t) {
        const std::vector<Json> board = steps(turns[t]);
        ASSERT_EQ(board.size(), 3u) << "turn " << t;
        for (const Json& step : board) {
            const std::vector<uint8_t> chunk = chunkOf(step);
            ASSERT_FALSE(chunk.empty());
            // On the call's board, after every step before it.
            ASSERT_NO_THROW(call.loadChunkBytes(chunk)) << "turn " << t << " step " << step["step"];
            // And alone on a fresh board.
            whiteboard::WbcEngine fresh;
            fresh.load(core, runtime);
            ASSERT_NO_THROW(fresh.loadChunkBytes(chunk)) << "turn " << t << " step " << step["step"];
            EXPECT_FALSE(fresh.frame(1e9).empty());
        }
        const std::size_t drawn = call.frame(1e9).size();
        EXPECT_GT(drawn, drawnBefore) << "turn " << t << " drew nothing more";
        drawnBefore = drawn;
        EXPECT_TRUE(call.errorLines().empty()) << call.errorLines().front();
        expectTurnEnds(turns[t], t == 1 ? "question" : "board_done");
    }
    // The sum's board says what was asked, and the topic boards their topics.
    EXPECT_EQ(steps(turns[0])[1]["voiceover"], "Work it out: 2 + 3 = 5.");
    EXPECT_EQ(steps(turns[2])[0]["voiceover"], "Here's what we're looking at: Photosynthesis.");
}

TEST(SimConversationPrompts, PromptsComeOneAtATimeAndEachTurnEnds) {
    const SimConversation::Setup setup = fixtureSetup();
    SimConversation talk(setup, 1);
    Messages out = talk.typed("teach me gravity");
    std::vector<Json> prompts = actions(out, "prompt");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0]["promptId"], "learning_style");
    EXPECT_EQ(prompts[0]["kind"], "setting");
    expectTurnEnds(out, "question");
    out = talk.control(Json{{"type", "answer"}, {"promptId", "learning_style"}, {"choice", "Just explain it"}});
    EXPECT_EQ(said(out), std::vector<std::string>{"Got it: Just explain it."});
    prompts = actions(out, "prompt");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0]["promptId"], "q-force");
    expectTurnEnds(out, "question");
    out = talk.control(Json{{"type", "answer"}, {"promptId", "q-force"}, {"choice", "Gravity"}});
    EXPECT_TRUE(actions(out, "prompt").empty());
    ASSERT_EQ(actions(out, "check_result").size(), 1u);
    EXPECT_TRUE(actions(out, "check_result")[0]["correct"].get<bool>());
    expectTurnEnds(out, "answered");

    // A silent microphone turn is an empty transcript and the end of the turn.
    out = talk.spoke("");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["type"], "transcript");
    EXPECT_EQ(out[0]["text"], "");
    expectTurnEnds(out, "silence");
    // Sound without words: the transcript says so and the tutor asks again.
    out = talk.unheard();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0]["text"], quirn::test::kNothingHeard);
    EXPECT_EQ(said(out).size(), 1u);
    expectTurnEnds(out, "unheard");
}

TEST(SimConversationPhotos, APhotoIsAnsweredByWhatItHolds) {
    const SimConversation::Setup setup = fixtureSetup();
    SimConversation talk(setup, 1);
    Messages out = talk.context(
        Json{{"image", "iVBOR"}, {"regions", Json::array({Json{{"x", 0}, {"y", 0}, {"w", 768}, {"h", 1024}}})}});
    EXPECT_EQ(said(out), std::vector<std::string>{"Thanks, I can see your page."});
    expectTurnEnds(out, "answered");
    out = talk.context(
        Json{{"image", "iVBOR"}, {"regions", Json::array({Json{{"x", 100}, {"y", 300}, {"w", 200}, {"h", 80}}})}});
    EXPECT_EQ(said(out), std::vector<std::string>{"I can see what you've added since your last photo."});
    ASSERT_EQ(talk.photos().size(), 2u);
    EXPECT_EQ(talk.photos()[1]["y"], 300);
    // A picture of rough working with its label (the write pad's) is taken in quietly: it is no
    // photo of the page, and nothing was asked.
    out = talk.context(Json{{"image", "iVBOR"},
                            {"regions", Json::array({Json{{"x", 0}, {"y", 0}, {"w", 900}, {"h", 180}}})},
                            {"text", "rough work"}});
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(talk.photos().size(), 2u);
}

} // namespace
} // namespace quirn::test
