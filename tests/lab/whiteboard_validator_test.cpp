// The validator on small frames: each fault kind with its message, the edges of the board's
// tolerance, the overlap threshold, colours and gradients, and the report's JSON byte for byte.
#include "lab/whiteboard_validator.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace quirn::lab {
namespace {

using namespace quirn::whiteboard;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The default colour is one that parses, so a test about position gets no colour issue mixed in.
DrawCmd rect(double x, double y, double w, double h, std::string color = "#102030") {
    DrawCmd_Rect r;
    r.x = x, r.y = y, r.w = w, r.h = h, r.color = std::move(color);
    return r;
}

// A text command whose measured box is moved and sized as the test needs: one polygon per box
// stands in for text in the overlap cases, since text metrics belong to the fonts.
QStringList messages(const ValidationReport& report) {
    QStringList out;
    for (const ValidationIssue& i : report.issues) out << i.message;
    return out;
}

TEST(WhiteboardValidator, EmptyAndZeroSizeFrames) {
    const ValidationReport empty = kWhiteboardValidator.validate({});
    EXPECT_EQ(messages(empty), QStringList{"Frame has no draw commands."});
    EXPECT_EQ(empty.errorCount(), 1);
    EXPECT_EQ(empty.cmdCount, 0);

    DrawCmd_Circle dot;
    dot.x = 10, dot.y = 10, dot.r = 0, dot.color = "#000000";
    // The finding is about the whole frame, so the message carries no command index, unlike the
    // next one.
    EXPECT_EQ(messages(kWhiteboardValidator.validate({dot})), QStringList{"Frame renders only zero-size content."});

    DrawCmd_Circle bad = dot;
    // The radius is still 0, yet only the bad coordinate is reported: it does not also count as a
    // zero-size frame.
    bad.x = kNaN;
    EXPECT_EQ(messages(kWhiteboardValidator.validate({bad})), QStringList{"#0 Circle: non-finite coordinate"});
}

TEST(WhiteboardValidator, OffCanvasOnlyPastTheTolerance) {
    struct Case {
        DrawCmd cmd;
        const char* message; // empty: no issue
    };
    // The board is 1024 by 768 with one unit of tolerance, the edge included: 925 + 100 = 1025
    // passes, while 1025.5 is 1.5 over and is reported rounded as 2px. In the large case 1100 - 10
    // - 1024 gives 66 and 800 - 20 - 768 gives 12, and the four sides share one message.
    const Case cases[] = {
        {rect(-1, 10, 100, 10), ""},
        {rect(-1.5, 10, 100, 10), "#0 Rect extends off-canvas (left -2)."},
        {rect(925, 10, 100, 10), ""},
        {rect(925.5, 10, 100, 10), "#0 Rect extends off-canvas (right 2px over)."},
        {rect(10, 700, 10, 70), "#0 Rect extends off-canvas (bottom 2px over)."},
        {rect(-10, -20, 1100, 800),
         "#0 Rect extends off-canvas (left -10, top -20, right 66px over, bottom 12px over)."},
        // A negative width spans to the left of x: 40..50.
        {rect(50, 10, -10, 10), ""},
        {rect(5, 10, -10, 10), "#0 Rect extends off-canvas (left -5)."},
    };
    for (const Case& c : cases) {
        const ValidationReport report = kWhiteboardValidator.validate({c.cmd});
        if (*c.message)
            EXPECT_EQ(messages(report), QStringList{QString::fromUtf8(c.message)});
        else
            EXPECT_TRUE(report.issues.empty()) << messages(report).join('|').toStdString();
    }
    // BoardRect holds edges, not a size: x 50 with width -10 becomes left 40 and right 50, and y
    // 10 with height 20 ends at 30.
    const auto negative = WhiteboardValidator::bounds(rect(50, 10, -10, 20));
    ASSERT_TRUE(negative);
    EXPECT_EQ(*negative, (BoardRect{40, 10, 50, 30}));
}

TEST(WhiteboardValidator, TextBlocksOverlapFromEighteenPercentOfTheSmaller) {
    DrawCmd_SimpleText a;
    a.x = 100, a.y = 100, a.text = "Newton's second law", a.color = "#000000", a.size = 30;
    const auto box = WhiteboardValidator::bounds(a);
    ASSERT_TRUE(box);
    // The height depends on the font, so the shifts below are fractions of it and not fixed
    // numbers.
    const double h = box->height();
    ASSERT_GT(h, 10);
    // Shifted down so that 20 % of the height is shared: a warning; 15 %: nothing.
    DrawCmd_SimpleText b = a;
    // The same text moved only downwards shares its full width, so the shared area is 1 - 0.80 =
    // 20 % of either box. The 0.85 further down leaves 15 %, under the threshold of 18.
    b.y = a.y + h * 0.80;
    const ValidationReport over = kWhiteboardValidator.validate({a, b});
    ASSERT_EQ(over.countOf(IssueKind::overlap), 1);
    EXPECT_EQ(over.issues[0].message, "Text #0 and #1 overlap (20%).");
    EXPECT_EQ(over.issues[0].rect, box);
    EXPECT_TRUE(over.issues[0].rect2.has_value());
    b.y = a.y + h * 0.85;
    EXPECT_EQ(kWhiteboardValidator.validate({a, b}).countOf(IssueKind::overlap), 0);
    // A command between them keeps its index in the message.
    b.y = a.y;
    EXPECT_EQ(messages(kWhiteboardValidator.validate({a, rect(0, 0, 5, 5), b})),
              QStringList{"Text #0 and #2 overlap (100%)."});
}

TEST(WhiteboardValidator, ColoursAndGradients) {
    // A colour is # with six or eight hex digits, or rgba with four numbers, blanks allowed around
    // them. The signs, the blank and the trailing g are there because a lenient number parser
    // would take "-12345" or stop quietly before the g.
    const std::pair<const char*, bool> colours[] = {
        {"#FFF", false},
        {"rgba(1,2,3)", false},
        {"rgba(255, 0, 0, 0.5)", true},
        {"#80FF0000", true},
        {"#1f4e8c", true},
        {"#-12345", false},
        {"#+12345", false},
        {"# 12345", false},
        {"#12345g", false},
        {"rgba(1,2,x,1)", false},
        {"rgba( 1 , 2 , 3 , 1 )", true},
        {"red", false},
    };
    for (const auto& [text, ok] : colours) EXPECT_EQ(WhiteboardValidator::colorParses(text), ok) << text;

    EXPECT_EQ(messages(kWhiteboardValidator.validate({rect(0, 0, 10, 10, "#-12345")})),
              QStringList{"#0 Rect: unparseable colour \"#-12345\""});

    // One gradient is carried through the cases below: each step mends the fault before it and
    // brings in the next, so that every message has a single cause.
    DrawCmd_GradientPath g;
    g.segs = {{"M", {0, 0}}, {"L", {100, 50}}};
    g.grad.stops = {{0, "#000000"}};
    EXPECT_EQ(WhiteboardValidator::badValue(g), QStringLiteral("gradient needs ≥2 stops (has 1)"));
    g.grad.stops = {{0, "#000000"}, {kNaN, "#ffffff"}};
    EXPECT_EQ(WhiteboardValidator::badValue(g), QStringLiteral("non-finite gradient stop offset"));
    g.grad.stops = {{0, "#000000"}, {1, "blue"}};
    EXPECT_EQ(WhiteboardValidator::badValue(g), QStringLiteral("unparseable gradient colour \"blue\""));
    g.grad.stops = {{0, "#000000"}, {1, "#ffffff"}};
    g.grad.x2 = kNaN;
    EXPECT_EQ(WhiteboardValidator::badValue(g), QStringLiteral("non-finite gradient geometry"));
    // Mended before the path point is spoiled, as the gradient's geometry would otherwise still be
    // at fault.
    g.grad.x2 = 0;
    g.segs[1].p[0] = kNaN;
    EXPECT_EQ(WhiteboardValidator::badValue(g), QStringLiteral("non-finite path point"));

    // Paths are read in pairs whatever their letter; an odd last number is left out.
    DrawCmd_FilledPath path;
    path.x = 10, path.y = 20, path.color = "#000000";
    // The pairs are (0,0), (1,2) and (30,40), with 5 and 7 left over. They span 0..30 by 0..40,
    // and the path's own position of 10, 20 moves that to 10..40 by 20..60. Control points of a
    // curve count like its end points.
    path.segs = {{"M", {0, 0, 5}}, {"C", {1, 2, 30, 40, 7}}};
    EXPECT_EQ(WhiteboardValidator::bounds(path), (BoardRect{10, 20, 40, 60}));
    // Without points there is no box at all, rather than an empty one at the origin.
    DrawCmd_Polygon none;
    none.color = "#000000";
    EXPECT_FALSE(WhiteboardValidator::bounds(none));
}

TEST(WhiteboardValidator, ReportJsonIsByteExact) {
    DrawCmd_Line line;
    // Ends at 1030, which is 6 past the right edge: a warning, so errorCount below stays at 1 for
    // the colour alone.
    line.x1 = 10, line.y1 = 10, line.x2 = 1030, line.y2 = 20, line.color = "#000000";
    const ValidationReport report = kWhiteboardValidator.validate({line, rect(0, 0, 10, 10, "nope")});
    // The keys stand in the order they were written, not in alphabetical order, so toJson() has to
    // keep a JSON type that preserves insertion order. Kinds without a finding are still listed
    // with 0, while an issue without a box has no "rect" key.
    EXPECT_EQ(report.toJson().dump(2), R"({
  "cmdCount": 2,
  "issueCount": 2,
  "errorCount": 1,
  "byKind": {
    "offCanvas": 1,
    "overlap": 0,
    "empty": 0,
    "badValue": 1
  },
  "issues": [
    {
      "kind": "offCanvas",
      "severity": "warning",
      "message": "#0 Line extends off-canvas (right 6px over).",
      "rect": {
        "x": 10.0,
        "y": 10.0,
        "w": 1020.0,
        "h": 10.0
      }
    },
    {
      "kind": "badValue",
      "severity": "error",
      "message": "#1 Rect: unparseable colour \"nope\""
    }
  ]
})");
}

} // namespace
} // namespace quirn::lab
