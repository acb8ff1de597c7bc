// The tutor's wire vocabulary: trace descriptions, the twelve incoming rules with their traps,
// prompt and mark parsing, and the geometry of mark strokes.
#include "tutor/brio_control.h"
#include "tutor/brio_prompt.h"
#include "tutor/brio_transport.h"
#include "tutor/tutor_mark.h"

#include <gtest/gtest.h>

#include <limits>

namespace quirn {
namespace {

// The table pins how a leading type member is turned into the message's name: it is cut from the
// object and what is left is printed as JSON, or nothing when it was the sole member. A type that
// comes later still gives the name, but the object is then printed whole. Text with no type, or
// text that is not JSON, comes back unchanged.
TEST(BrioTrace, DescribesControlMessages) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"type":"passage_ask"})", "passage_ask"},
        {R"({"type":"anchors","blocks":{}})", R"(anchors {"blocks":{}})"},
        {R"({"type":"dictation","on":true})", R"(dictation {"on":true})"},
        {R"({ "type" : "where" , "page_idx":2})", R"(where {"page_idx":2})"},
        {R"({"text":"x"})", R"({"text":"x"})"},
        {R"({"on":true,"type":"dictation"})", R"(dictation {"on":true,"type":"dictation"})"},
        {"interruptSpeech", "interruptSpeech"},
        {"not json {", "not json {"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeBrioControl(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

// The description starts with the packet's size in bytes, and an opening brace decides what
// follows. An array such as [1,2] therefore counts as binary although it is valid JSON, while a
// brace followed by rubbish is reported as JSON that did not parse.
TEST(BrioTrace, DescribesContextPackets) {
    // The packet with a zero byte gives its length, 3, because a plain C string would end at that
    // first byte. An image shows as a character count instead of its content, and a byte that is
    // not valid UTF-8 shows as the three-byte replacement character.
    const struct {
        QByteArray packet;
        const char* expected;
    } cases[] = {
        {QByteArray(), "0b"},
        {QByteArray("\0ab", 3), "3b binary"},
        {voicePrefsPacket(QStringLiteral("female")), R"(40b json prefs voice_gender="female")"},
        {R"({"regions":[1]})", "15b json regions=1 item"},
        {R"({"regions":[1,2]})", "17b json regions=2 items"},
        {R"({"o":{"a":1}})", "13b json o=1 keys"},
        {R"({"image":"abcd","x":null,"n":2.5,"b":true})", "42b json image=4ch -> see .png x=null n=2.5 b=true"},
        {"{not json", "9b json unparsed"},
        {"[1,2]", "5b binary"},
        {"{\"t\":\"\xff\"}", "9b json t=\"\xef\xbf\xbd\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeBrioContext(c.packet), QString::fromUtf8(c.expected)) << c.packet.toStdString();
}

// The two flags sit side by side and are both bool, so the calls give them opposite values: a swap
// of auth and greet inside the function would fail both checks.
TEST(BrioTrace, DescribesAConnect) {
    EXPECT_EQ(describeBrioConnect("brio://h:1", "female", "en", true, false),
              "brio://h:1 voice=female lang=en auth=yes greet=false");
    EXPECT_EQ(describeBrioConnect("brio://h:1", "male", "ta", false, true),
              "brio://h:1 voice=male lang=ta auth=none greet=true");
}

using K = BrioControl::Kind;

// Order matters here: a rule can claim a message by a word in its text, find that the type or a
// member is wrong, and stop the search. A session message whose note says check_result is thus
// ignored and does not reach the session rule. Blank dictation is the contrast, since it goes on
// to the later rules. An annotate message with both a mark and clear set to true must come out as
// a clear.
TEST(BrioControlRules, FirstMatchingRuleDecides) {
    const struct {
        const char* text;
        K kind;
        // The expected payload text. Rows that leave it out get the empty string, whose meaning
        // depends on the kind, as the loop below shows.
        const char* text_ = "";
    } cases[] = {
        {"ERR: no tutor session", K::ignored, "ERR: no tutor session"},
        {"DISC: gone", K::ignored, "DISC: gone"},
        {R"({"type":"dictation","text":"  two plus three "})", K::dictation, "two plus three"},
        {R"({"type":"dictation","text":"   "})", K::ignored}, // blank dictation falls through
        {R"({"type":"dictation","on":true})", K::ignored},
        {"interruptSpeech", K::interruptSpeech},
        {"wb_hide", K::whiteboardHide},
        {"whiteboard_hide", K::whiteboardHide},
        {"wb_show", K::whiteboardShow},
        {"whiteboard_show", K::whiteboardShow},
        {"WB_SHOW", K::ignored},
        {R"({"type":"turn_over"})", K::turnOver, "ended"},
        {R"({"type":"turn_over","reason":"  "})", K::turnOver, "ended"},
        {R"({"type":"turn_over","reason":" board_done "})", K::turnOver, "board_done"},
        {R"({"type":"turn_over")", K::ignored},
        {R"({"type":"check_result","correct":true,"resume":"b2"})", K::checkResult},
        {R"({"type":"session","note":"check_result"})", K::ignored}, // rule 7 drops it
        {R"({"type":"check_result")", K::ignored},
        {R"({"type":"session","id":"s-42"})", K::session, "s-42"},
        {R"({"type":"session"})", K::session, ""},
        {R"({"type":"notsession","x":"session"})", K::ignored}, // rule 8 drops it
        {R"({"type":"annotate","anchor":"p0r1","mark":"tick","clear":true})", K::clearMarks, "p0r1"},
        {R"({"type":"annotate","anchor":"p0r1","mark":"tick"})", K::mark},
        {R"({"type":"turn_closing","remaining_ms":1499.6})", K::turnClosing},
        {R"({"type":"turn_closing_cancel"})", K::turnClosingCancel},
        {R"({"type":"prompt","choices":[1],"x":"turn_closing"})", K::ignored}, // rule 11 drops it
        {R"({"type":"prompt","choices":["a","b"]})", K::prompt},
        {R"({"type":"prompt","text":"What is 7 times 8?"})", K::ignored},
        {R"({"type":"mark","x":420})", K::ignored},
        {"hello", K::ignored},
    };
    for (const auto& c : cases) {
        const BrioControl got = BrioControl::classify(QString::fromUtf8(c.text));
        EXPECT_EQ(got.kind, c.kind) << c.text;
        // For a recognised kind the text is compared even when empty, so a stray payload fails.
        // For an ignored message it is compared just when the row names one, as the ERR and DISC
        // rows do.
        if (c.kind != K::ignored || QString::fromUtf8(c.text_).size()) {
            EXPECT_EQ(got.text, QString::fromUtf8(c.text_)) << c.text;
        }
    }
}

// The kind alone does not tell a caller enough, so this covers the members that travel with it,
// and the values they take when the JSON leaves them out or has the wrong type.
TEST(BrioControlRules, CarriesTheMembersOfEachRule) {
    const BrioControl status = BrioControl::classify("DISC: the tutor service did not answer in time");
    // A DISC line is of the ignored kind, yet the flag still marks it as news about the
    // connection. An ordinary command such as wb_show leaves the flag unset.
    EXPECT_TRUE(status.transportStatus);
    EXPECT_FALSE(BrioControl::classify("wb_show").transportStatus);

    const BrioControl correct = BrioControl::classify(R"({"type":"check_result","correct":true,"resume":"b2"})");
    EXPECT_TRUE(correct.correct);
    EXPECT_EQ(correct.resume, QStringLiteral("b2"));
    // Wrong types do not reject the message: the kind is kept, the string "true" reads as false
    // and a null resume reads as no value.
    const BrioControl notCorrect = BrioControl::classify(R"({"type":"check_result","correct":"true","resume":null})");
    EXPECT_EQ(notCorrect.kind, K::checkResult);
    EXPECT_FALSE(notCorrect.correct); // only the JSON value true counts
    EXPECT_FALSE(notCorrect.resume);

    // The time is rounded, not cut: 1499.6 gives 1500, where truncation would give 1499.
    EXPECT_EQ(BrioControl::classify(R"({"type":"turn_closing","remaining_ms":1499.6})").remainingMs, 1500);
    EXPECT_EQ(BrioControl::classify(R"({"type":"turn_closing"})").remainingMs, 0);
    // A time past what an int holds stays long, never wraps round to a short or negative one.
    EXPECT_EQ(BrioControl::classify(R"({"type":"turn_closing","remaining_ms":1e12})").remainingMs,
              std::numeric_limits<int>::max());
    // Negative times are held at 0, the same value a missing member gives.
    EXPECT_EQ(BrioControl::classify(R"({"type":"turn_closing","remaining_ms":-40})").remainingMs, 0);

    const BrioControl mark =
        BrioControl::classify(R"({"type":"annotate","anchor":"p0r1","mark":"tick","phrase":"2+3"})");
    // The extra parentheses keep the commas of the braced value from being read as separate macro
    // arguments.
    EXPECT_EQ(mark.mark, (TutorMark{"p0r1", TutorMarkKind::tick, "2+3"}));
}

// A prompt needs the exact type and a choices array with at least one entry. An empty array, a
// bare string, a missing member or an unclosed object each give no prompt.
TEST(BrioPromptParse, NeedsAListOfChoices) {
    EXPECT_FALSE(BrioPrompt::tryParse(R"({"type":"prompt","choices":[]})"));
    EXPECT_FALSE(BrioPrompt::tryParse(R"({"type":"prompt","choices":"a"})"));
    EXPECT_FALSE(BrioPrompt::tryParse(R"({"type":"prompt"})"));
    EXPECT_FALSE(BrioPrompt::tryParse(R"({"type":"question","choices":["a"]})"));
    EXPECT_FALSE(BrioPrompt::tryParse(R"({"type":"prompt","choices":["a"])"));
    // Numeric choices become strings. This prompt also names nothing else, so it shows the
    // defaults: kind is quiz, and id and question are empty.
    const auto numbers = BrioPrompt::tryParse(R"({"type":"prompt","choices":[1,2]})");
    // ASSERT leaves the test here if parsing failed, so the lines below do not read through an
    // empty optional.
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->kind, "quiz");
    EXPECT_EQ(numbers->promptId, "");
    EXPECT_EQ(numbers->question, "");
    EXPECT_EQ(numbers->choices, (QStringList{"1", "2"}));
    const auto full = BrioPrompt::tryParse(
        R"({"type":"prompt","promptId":"learning_style","kind":"setting","question":"How?","choices":["See","Hear"]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (BrioPrompt{"learning_style", "setting", "How?", {"See", "Hear"}}));
}

TEST(TutorMarkParse, ReadsMarksAndClears) {
    // The anchor is trimmed, so " p0r2 " and "p0r2" address the same place. The phrase further
    // down keeps its spaces.
    const auto circle = TutorMark::tryParse(R"({"type":"annotate","anchor":" p0r2 ","mark":"circle"})");
    ASSERT_TRUE(circle);
    EXPECT_EQ(*circle, (TutorMark{"p0r2", TutorMarkKind::circle, ""}));
    // The star stands where the phrase would be when there is none; a phrase that is present is
    // printed in quotes.
    EXPECT_EQ(circle->toString(), "TutorMark(circle p0r2 *)");
    const auto phrase =
        TutorMark::tryParse(R"({"type":"annotate","anchor":"b1","mark":"highlight","phrase":" x ","note":"n"})");
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->phrase, " x ");
    EXPECT_EQ(phrase->toString(), R"(TutorMark(highlight b1 " x "))");

    // One fault per row: unknown or non-text mark, blank or missing anchor, a note or phrase of
    // the wrong type, a near-miss type, a space before the brace, and a missing closing brace. An
    // optional member may be absent, but if present it must be a string.
    const char* rejected[] = {
        R"({"type":"annotate","anchor":"p0r2","mark":"box"})",
        R"({"type":"annotate","anchor":"p0r2","mark":3})",
        R"({"type":"annotate","anchor":"  ","mark":"tick"})",
        R"({"type":"annotate","mark":"tick"})",
        R"({"type":"annotate","anchor":"p0r2","mark":"tick","note":5})",
        R"({"type":"annotate","anchor":"p0r2","mark":"tick","phrase":null})",
        R"({"type":"annotated","anchor":"p0r2","mark":"tick"})",
        R"( {"type":"annotate","anchor":"p0r2","mark":"tick"})",
        R"({"type":"annotate","anchor":"p0r2","mark":"tick")",
    };
    for (const char* text : rejected) EXPECT_FALSE(TutorMark::tryParse(text)) << text;

    // Clearing needs an anchor that is not empty and the JSON value true; the string "true" does
    // not count. The anchor is trimmed as it is for marks, so a clear finds the same anchor.
    EXPECT_EQ(TutorMark::clearedAnchor(R"({"type":"annotate","anchor":" p0r2","mark":"circle","clear":true})"), "p0r2");
    EXPECT_FALSE(TutorMark::clearedAnchor(R"({"type":"annotate","anchor":"p0r2","clear":"true"})"));
    EXPECT_FALSE(TutorMark::clearedAnchor(R"({"type":"annotate","anchor":"","clear":true})"));
    EXPECT_FALSE(TutorMark::clearedAnchor(R"({"type":"annotate","anchor":"p0r2","mark":"tick"})"));
    EXPECT_EQ(parseTutorMarkKind("cross"), TutorMarkKind::cross);
    // Kind names are matched with case, so a capital letter gives no kind.
    EXPECT_FALSE(parseTutorMarkKind("Cross"));
}

TEST(TutorMarkShapes, FollowTheRectangle) {
    // The height of 20 is the measure for the numbers below, and the vertical middle is at 50.
    const QRectF words(10, 40, 100, 20); // left 10, top 40, right 110, bottom 60
    // A rectangle one unit wide or with no height gives no strokes at all, so callers must accept
    // an empty result before they index into it.
    EXPECT_TRUE(strokesForMark(TutorMarkKind::underline, QRectF(0, 0, 1, 20)).empty());
    EXPECT_TRUE(strokesForMark(TutorMarkKind::underline, QRectF(0, 0, 50, 0)).empty());

    const auto underline = strokesForMark(TutorMarkKind::underline, words);
    ASSERT_EQ(underline.size(), 1u);
    ASSERT_EQ(underline[0].size(), 17u);
    for (const SP& p : underline[0]) {
        // The line runs 1.6 below the bottom edge at 60, at the same height and radius for each of
        // its 17 points.
        EXPECT_NEAR(p.y, 61.6, 1e-9);
        EXPECT_NEAR(p.r, 1.2, 1e-9);
    }
    EXPECT_DOUBLE_EQ(underline[0].front().x, 10);
    EXPECT_DOUBLE_EQ(underline[0].back().x, 110);
    EXPECT_DOUBLE_EQ(strokesForMark(TutorMarkKind::highlight, words)[0][0].r, 14);
    // Scaled from the row above, a height of 2 would give 14 / 20 * 2 = 1.4, but the radius is
    // held at 4 so the highlight stays visible.
    EXPECT_DOUBLE_EQ(strokesForMark(TutorMarkKind::highlight, QRectF(0, 0, 50, 2))[0][0].r, 4);
    // The pen has limits both ways. Scaled from 1.2 at height 20, a height of 50 would give 3 and
    // a height of 5 would give 0.3; the results are 2.6 and 0.9.
    EXPECT_DOUBLE_EQ(strokesForMark(TutorMarkKind::underline, QRectF(0, 0, 100, 50))[0][0].r, 2.6);
    EXPECT_DOUBLE_EQ(strokesForMark(TutorMarkKind::underline, QRectF(0, 0, 100, 5))[0][0].r, 0.9);

    const auto circle = strokesForMark(TutorMarkKind::circle, words);
    ASSERT_EQ(circle[0].size(), 41u);
    EXPECT_DOUBLE_EQ(circle[0].front().x, 110 + 7); // grown by 0.35 h on every side
    // The last of the 41 points returns to the first, which closes the ring. The comparison allows
    // a tiny error because a full turn in floating point need not land exactly on its start.
    EXPECT_NEAR(circle[0].back().x, circle[0].front().x, 1e-9);
    EXPECT_NEAR(circle[0].back().y, circle[0].front().y, 1e-9);

    const auto strike = strokesForMark(TutorMarkKind::strike, words);
    EXPECT_DOUBLE_EQ(strike[0].front().y, 50); // the waver is 0 at both ends
    EXPECT_DOUBLE_EQ(strike[0].back().y, 50);
    bool wavers = false;
    for (const SP& p : strike[0]) wavers |= std::abs(p.y - 50) > 1e-6;
    EXPECT_TRUE(wavers);
    // The waver must depend on the inputs alone. With fresh random numbers on each call, a mark
    // would jitter whenever the page was repainted.
    EXPECT_EQ(strike, strokesForMark(TutorMarkKind::strike, words)); // redraws identically

    const auto tick = strokesForMark(TutorMarkKind::tick, words);
    ASSERT_EQ(tick.size(), 1u);
    // Two legs of 17 points are joined into a single stroke, so indexes 16 and 17 are the end of
    // one leg and the start of the next.
    ASSERT_EQ(tick[0].size(), 34u);
    EXPECT_EQ(tick[0][16], tick[0][17]); // the shared corner, repeated
    EXPECT_DOUBLE_EQ(tick[0][0].x, 117); // to the right of the words
    EXPECT_DOUBLE_EQ(tick[0][0].y, 50);

    const auto cross = strokesForMark(TutorMarkKind::cross, words);
    // Unlike the tick, the cross needs two strokes, as its arms cannot be joined without a visible
    // extra line. They start 6 to either side of x = 117, which is 7 past the right edge of the
    // words.
    ASSERT_EQ(cross.size(), 2u);
    EXPECT_DOUBLE_EQ(cross[0].front().x, 117 - 6);
    EXPECT_DOUBLE_EQ(cross[1].front().x, 117 + 6);
}

} // namespace
} // namespace quirn
