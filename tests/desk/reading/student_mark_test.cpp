// Student marks as stored per lesson: reading drops bad entries, a wrong type spoils the list.
#include "tutor/student_mark.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Decoding reports no error, only what survives. In the first row the anchor " b1 " comes back as
// "b1", while "Tick" with a capital drops its entry alone. The number 7 as an anchor empties the
// second row's list, its later entry included. Phrases keep their outer spaces, as " spaced "
// shows.
TEST(StudentMark, DecodeDropsBadEntriesAndRefusesWrongTypes) {
    struct Row {
        const char* stored;
        std::vector<reading::StudentMark> marks;
    } rows[] = {
        {R"([{"anchor":" b1 ","mark":"tick","phrase":"cell wall"},{"anchor":"b2","mark":"Tick","phrase":"x"}])",
         {{"b1", TutorMarkKind::tick, "cell wall"}}},
        {R"([{"anchor":7,"mark":"tick","phrase":"x"},{"anchor":"b","mark":"circle","phrase":"y"}])", {}},
        {R"([{"anchor":"b","mark":"circle"},{"anchor":"","mark":"circle","phrase":"y"},3])", {}},
        {R"([{"anchor":"b","mark":"strike","phrase":" spaced "}])", {{"b", TutorMarkKind::strike, " spaced "}}},
        {R"({"anchor":"b"})", {}},
        {"not json", {}},
        {"", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(reading::StudentMark::decode(QString(row.stored)), row.marks) << row.stored;
    // A missing value gives the same empty list as empty text.
    EXPECT_TRUE(reading::StudentMark::decode(std::nullopt).empty());
}

TEST(StudentMark, EncodesInKeyOrderAndRoundTrips) {
    const std::vector<reading::StudentMark> marks{{"p1", TutorMarkKind::highlight, "the sun"},
                                                  {"q3/prompt", TutorMarkKind::cross, "x"}};
    const QString text = reading::StudentMark::encode(marks);
    EXPECT_EQ(
        text,
        R"([{"anchor":"p1","mark":"highlight","phrase":"the sun"},{"anchor":"q3/prompt","mark":"cross","phrase":"x"}])");
    // Equality holds here because neither anchor has outer spaces: decode trims anchors, so " p1"
    // would come back as "p1".
    EXPECT_EQ(reading::StudentMark::decode(text), marks);
    EXPECT_EQ(marks[0].toString(), "StudentMark(p1, highlight, \"the sun\")");
}

} // namespace
} // namespace quirn
