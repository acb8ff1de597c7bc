// Page flags in the page's text slot, and anchored lesson ink, including malformed input.
#include "ink/anchored_ink.h"
#include "ink/page_flags.h"

#include <gtest/gtest.h>

#include <random>

using namespace quirn;
using nlohmann::json;

// Checks the text forms of page flags and anchored ink by writing values, reading them back and
// feeding the readers damaged input. Flag text passes through readPageFlagSlot, whose verdict on
// the slot then decides whether flagSlotTextFor gives new text or refuses. Ink goes through toJson
// and the list functions, with AnchoredInkWriter held to the same output. Key order is part of
// both formats, so several tests compare exact strings. Both readers reject a whole array for one
// badly typed entry, but fill in keys that are absent.
TEST(PageFlags, WritesKeysInOrderAndTargetOnlyWhenSet) {
    PageFlag plain{FlagKind::chat, "Ask later", std::nullopt};
    EXPECT_EQ(plain.toJson().dump(), R"({"k":1,"l":"Ask later"})");
    PageFlag link{FlagKind::link, "Notes", "https://example.org/a?b=\"c\""};
    EXPECT_EQ(link.toJson().dump(), R"({"k":0,"l":"Notes","t":"https://example.org/a?b=\"c\""})");
    std::vector<PageFlag> flags{plain, link};
    EXPECT_EQ(readPageFlagSlot(encodePageFlags(flags)).flags, flags);
    EXPECT_EQ(encodePageFlags({}), "[]");
}

// The three verdicts differ in what may follow: empty and flags both allow a write, other does
// not. An array with no entries counts as flags, so a cleared list can be told from a slot never
// written.
TEST(PageFlags, ReadingTheSlot) {
    struct Row {
        const char* name;
        std::optional<std::string> text;
        FlagSlotContent content;
        std::vector<PageFlag> flags;
    };
    // A whole-number kind outside the range is pulled to the nearest end: 7 becomes book and -3
    // becomes link. A wrong type is treated more strictly, and [{"k":1}, 5] loses its good first
    // element too, because the verdict covers the whole text.
    const Row rows[] = {
        {"never written", std::nullopt, FlagSlotContent::empty, {}},
        {"empty text", "", FlagSlotContent::empty, {}},
        {"empty array", "[]", FlagSlotContent::flags, {}},
        {"kind clamped, label absent", R"([{"k":7}])", FlagSlotContent::flags, {{FlagKind::book, "", std::nullopt}}},
        {"empty object", "[{}]", FlagSlotContent::flags, {{FlagKind::link, "", std::nullopt}}},
        {"negative kind", R"([{"k":-3,"l":"x","t":"p:4"}])", FlagSlotContent::flags, {{FlagKind::link, "x", "p:4"}}},
        {"not JSON", "class Page { }", FlagSlotContent::other, {}},
        {"an object, not an array", R"({"k":1})", FlagSlotContent::other, {}},
        {"kind as a string", R"([{"k":"1"}])", FlagSlotContent::other, {}},
        {"label as a number", R"([{"l":3}])", FlagSlotContent::other, {}},
        {"element not an object", R"([{"k":1}, 5])", FlagSlotContent::other, {}},
        {"fractional kind", R"([{"k":1.5}])", FlagSlotContent::other, {}},
        {"truncated", R"([{"k":1)", FlagSlotContent::other, {}},
    };
    for (const Row& row : rows) {
        PageFlagSlot slot = readPageFlagSlot(row.text);
        EXPECT_EQ(slot.content, row.content) << row.name;
        EXPECT_EQ(slot.flags, row.flags) << row.name;
    }
}

TEST(PageFlags, NeverOverwriteOtherContentOfTheSlot) {
    std::vector<PageFlag> flags{{FlagKind::page, "See page 3", "3"}};
    EXPECT_EQ(flagSlotTextFor(readPageFlagSlot(std::nullopt), flags), encodePageFlags(flags));
    EXPECT_EQ(flagSlotTextFor(readPageFlagSlot("[]"), flags), encodePageFlags(flags));
    // Removing the last flag yields the text "[]", not an absent result. An absent result is kept
    // for refusal, so callers must not read it as "nothing to store".
    EXPECT_EQ(flagSlotTextFor(readPageFlagSlot("[{\"k\":2}]"), {}), "[]");
    EXPECT_FALSE(flagSlotTextFor(readPageFlagSlot("Drawing.line(0, 0, 10, 10)"), flags));
    // Being valid JSON is not enough to be overwritten. This object belongs to something else and
    // gets the same refusal as plain text.
    EXPECT_FALSE(flagSlotTextFor(readPageFlagSlot(R"({"script":"x"})"), flags));
}

TEST(AnchoredInkJson, WritesKeysInOrder) {
    AnchoredInk ink;
    ink.stroke = CommittedStroke::make({{1, 2, 0.5}, {3, 4, 0.75}}, 0xFF112233, BrushTool::highlighter, 0.18);
    // Points are flattened to x, y, radius triples and written as floating-point numbers, so 1
    // appears as 1.0. The colour is the plain decimal value of 0xFF112233, which is 4278190080 +
    // 1122867 = 4279312947.
    EXPECT_EQ(ink.toJson().dump(), R"({"c":4279312947,"t":2,"o":0.18,"p":[1.0,2.0,0.5,3.0,4.0,0.75]})");
    ink.span = InkRect{1, 2, 3, 4};
    EXPECT_EQ(ink.toJson().dump(), R"({"c":4279312947,"t":2,"o":0.18,"p":[1.0,2.0,0.5,3.0,4.0,0.75]})")
        << "a span without a block id is not written";
    // The block id is what switches the anchor on: once it is set, the span given earlier appears
    // as well, after the character range.
    ink.blockId = "b7";
    ink.charStart = 3;
    ink.charEnd = 9;
    EXPECT_EQ(ink.toJson().dump(), R"({"c":4279312947,"t":2,"o":0.18,"p":[1.0,2.0,0.5,3.0,4.0,0.75],)"
                                   R"("b":"b7","cs":3,"ce":9,"sp":[1.0,2.0,3.0,4.0]})");

    std::vector<AnchoredInk> list{ink};
    auto back = anchoredInkListFromJson(anchoredInkListToJson(list));
    ASSERT_EQ(back.size(), 1u);
    // Reading builds a new stroke object, so points and colour are compared by content and not
    // through the pointers.
    EXPECT_EQ(back[0].stroke->points(), ink.stroke->points());
    EXPECT_EQ(back[0].stroke->color(), ink.stroke->color());
    EXPECT_EQ(back[0].blockId, "b7");
    EXPECT_EQ(back[0].span, ink.span);
    // The store id is not among the written keys, so a stroke read from JSON comes back without
    // one.
    EXPECT_FALSE(back[0].stroke->id());
}

// A list is the compact array of its entries; the writer, which keeps each entry's text between
// writes, writes the same text however the list changed: strokes added, an anchor moved, a stroke
// replaced by another with other points, a stroke taken away, no strokes at all.
TEST(AnchoredInkJson, TheWriterWritesWhatTheListWrites) {
    const auto inkAt = [](double y, std::optional<std::string> block) {
        AnchoredInk ink;
        ink.stroke = CommittedStroke::make({{1, y, 0.5}, {3, y + 1, 0.75}}, 0xFF112233, BrushTool::pen, 1);
        ink.blockId = std::move(block);
        // Tests ink.blockId and not the parameter, which has just been moved from. For y = 10 the
        // span runs from 8 to 12 in height.
        if (ink.blockId) ink.span = InkRect{1, y - 2, 3, y + 2};
        return ink;
    };
    // The expected text is built entry by entry without any kept state. It needs ordered_json,
    // since plain nlohmann json sorts keys by name and would put "b" before "c".
    const auto wholeArray = [](const std::vector<AnchoredInk>& list) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const AnchoredInk& ink : list) array.push_back(ink.toJson());
        return array.dump();
    };
    std::vector<AnchoredInk> list{inkAt(10, "b1"), inkAt(20, std::nullopt)};
    AnchoredInkWriter writer;
    // Both lambdas' inputs are captured by reference, so each call sees the list as edited so far
    // and the same writer with the text it kept from the previous call. A new writer per check
    // would never exercise reuse.
    const auto check = [&](const char* when) {
        EXPECT_EQ(anchoredInkListToJson(list), wholeArray(list)) << when;
        EXPECT_EQ(writer.listJson(list), wholeArray(list)) << when;
    };
    check("first");
    list.push_back(inkAt(30, "b2"));
    check("a stroke added");
    // The stroke pointer stays the same here while its anchor changes. Text kept by stroke alone
    // would be stale.
    list[0].span = InkRect{5, 6, 7, 8};
    list[0].charEnd = 4;
    check("an anchor moved");
    // The list keeps its length and the entry its position, so neither can serve as a sign that
    // nothing changed.
    list[1].stroke = CommittedStroke::make({{9, 9, 1}}, 0xFF000000, BrushTool::pencil, 0.5);
    check("a stroke replaced");
    // The remaining entries move down by one index, so text kept by position would now belong to
    // the wrong stroke.
    list.erase(list.begin());
    check("a stroke taken away");
    list.clear();
    check("no strokes");
    EXPECT_EQ(writer.listJson(list), "[]");
}

// Separates two kinds of missing ink. Fewer than three numbers, or no "p" at all, gives no ink
// without an error, while a value of the wrong type marks the entry malformed. The list reader
// depends on this difference.
TEST(AnchoredInkJson, Reading) {
    struct Row {
        const char* name;
        const char* text;
        bool malformed;
        int points; // -1: no ink
    };
    const Row rows[] = {
        {"one triple", R"({"p":[1,2,3]})", false, 1},
        {"too few numbers", R"({"p":[1,2]})", false, -1},
        {"no points key", R"({"c":1})", false, -1},
        {"left-over numbers ignored", R"({"p":[1,2,3,4,5]})", false, 1},
        {"points not an array", R"({"p":"1,2,3"})", true, -1},
        {"a string among the points", R"({"p":[1,"2",3]})", true, -1},
        {"colour as a string", R"({"c":"red","p":[1,2,3]})", true, -1},
        {"span not an array", R"({"p":[1,2,3],"b":"x","sp":4})", true, -1},
        {"block id as a number", R"({"p":[1,2,3],"b":4})", true, -1},
        {"not an object", R"([1,2,3])", true, -1},
    };
    for (const Row& row : rows) {
        // json::parse throws on invalid JSON, so each row must be well-formed text. Only its shape
        // may be wrong.
        AnchoredInkRead read = anchoredInkFromJson(json::parse(row.text));
        EXPECT_EQ(read.malformed, row.malformed) << row.name;
        EXPECT_EQ(read.ink ? static_cast<int>(read.ink->stroke->points().size()) : -1, row.points) << row.name;
    }
}

TEST(AnchoredInkJson, DefaultsClampsAndSpans) {
    AnchoredInkRead plain = anchoredInkFromJson(json::parse(R"({"p":[1,2,3]})"));
    ASSERT_TRUE(plain.ink);
    EXPECT_EQ(plain.ink->stroke->color(), 0xFF0D0D0Du);
    EXPECT_EQ(plain.ink->stroke->tool(), BrushTool::pen);
    EXPECT_DOUBLE_EQ(plain.ink->stroke->opacity(), 1);
    EXPECT_FALSE(plain.ink->blockId);

    // Numbers are taken more loosely than a flag's kind: 4278190335.7 drops its fraction and gives
    // 0xFF0000FF, and 2.9 gives 2. Tool 9 is out of range and ends up as pan.
    AnchoredInkRead odd =
        anchoredInkFromJson(json::parse(R"({"c":4278190335.7,"t":9,"p":[1,2,3],"b":"k","cs":2.9,"sp":[1,2,3]})"));
    ASSERT_TRUE(odd.ink);
    EXPECT_EQ(odd.ink->stroke->color(), 0xFF0000FFu) << "a number taken as an integer";
    EXPECT_EQ(odd.ink->stroke->tool(), BrushTool::pan);
    EXPECT_EQ(odd.ink->charStart, 2);
    EXPECT_FALSE(odd.ink->span) << "three numbers are no span";
}

TEST(AnchoredInkJson, AMalformedEntryEmptiesTheWholeList) {
    // [4,5] holds no full triple, so that entry is dropped and its neighbour survives. The next
    // case has a string for "p", which discards the good first entry as well.
    EXPECT_EQ(anchoredInkListFromJson(R"([{"p":[1,2,3]},{"p":[4,5]}])").size(), 1u) << "entries without ink skipped";
    EXPECT_TRUE(anchoredInkListFromJson(R"([{"p":[1,2,3]},{"p":"x"}])").empty());
    EXPECT_TRUE(anchoredInkListFromJson("not json").empty());
    EXPECT_TRUE(anchoredInkListFromJson(R"({"p":[1,2,3]})").empty());
    EXPECT_TRUE(anchoredInkListFromJson("").empty());
}

TEST(InkJsonGuards, DeeplyNestedTextIsRefusedNotParsed) {
    std::string deep(100000, '[');
    // Refused text is reported as other, so a later write will leave it in place.
    EXPECT_EQ(readPageFlagSlot(deep).content, FlagSlotContent::other);
    EXPECT_TRUE(anchoredInkListFromJson(deep).empty());
    // Brackets inside strings do not count.
    std::string label = "[" + std::string(200, '[');
    // The label holds 201 opening brackets. A depth count that did not skip quoted text would take
    // them for nesting and lose a valid flag.
    PageFlag flag{FlagKind::book, label, std::nullopt};
    std::vector<PageFlag> flags{flag};
    EXPECT_EQ(readPageFlagSlot(encodePageFlags(flags)).flags, flags);
}

TEST(InkJsonGuards, MangledTextNeverBreaksTheReaders) {
    const std::string flags = R"([{"k":1,"l":"Ask \"why\"","t":"chat:42"},{"k":3,"l":"p. 12"}])";
    const std::string ink =
        R"([{"c":4279045389,"t":1,"o":1.0,"p":[1,2,3,4,5,6],"b":"x","cs":1,"ce":4,"sp":[0,0,9,9]}])";
    // A fixed seed with plain remainders gives the same sequence on every platform, so a failing
    // round can be repeated. The standard distributions do not promise that.
    std::mt19937 rng(11);
    const char alphabet[] = "[]{}\",:0123456789.-eE \\ntrufalsn";
    for (int round = 0; round < 3000; ++round) {
        std::string a = flags, b = ink;
        // Rounds cycle through one to four replacements, starting from fresh copies each time. A
        // position may be hit twice or receive the character it already had, so some texts stay
        // valid.
        for (int k = 0; k < 1 + round % 4; ++k) {
            // The subtraction leaves out the terminating zero of the array.
            a[rng() % a.size()] = alphabet[rng() % (sizeof(alphabet) - 1)];
            b[rng() % b.size()] = alphabet[rng() % (sizeof(alphabet) - 1)];
        }
        PageFlagSlot slot = readPageFlagSlot(a);
        if (slot.content == FlagSlotContent::flags) {
            // A damaged text that still reads as flags may hold clamped or defaulted values.
            // Writing and reading those again must change nothing more.
            EXPECT_EQ(readPageFlagSlot(encodePageFlags(slot.flags)).flags, slot.flags) << a;
        } else {
            EXPECT_TRUE(slot.flags.empty());
            EXPECT_FALSE(flagSlotTextFor(slot, slot.flags)) << "other content is never overwritten: " << a;
        }
        for (const AnchoredInk& entry : anchoredInkListFromJson(b)) {
            // Stops the test on a null stroke, since the next line dereferences it.
            ASSERT_TRUE(entry.stroke);
            EXPECT_FALSE(entry.stroke->points().empty());
        }
    }
}
