// The rows' number reading and writing, their behaviour under the owner's updates, and the card.
#include "experiments/exp_rows.h"
#include "experiments/experiment_card.h"
#include "experiments/number_text.h"

#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>

#include <cmath>
#include <memory>

using namespace quirn;
using namespace quirn::experiments;

// Each row pairs a text with the number it must read as, and an empty optional marks text that is
// no number. Overflow is still a number: "1e400" reads as infinity, and "-1e-400" underflows to a
// negative zero. The words are exact, so "Infinity" is read while "infinity" is refused.
TEST(NumberText, ParsesWhatAStudentTypes) {
    struct Row {
        const char* text;
        std::optional<double> value;
    };
    const Row rows[] = {
        {".5", 0.5},         {"5.", 5},         {" 2.5 ", 2.5},   {"+3", 3},    {"-0.25", -0.25},
        {"1e3", 1000},       {"2.5E-2", 0.025}, {"1e", {}},       {"-", {}},    {"", {}},
        {"   ", {}},         {"1.2.3", {}},     {"abc", {}},      {"e5", {}},   {".", {}},
        {"1e400", INFINITY}, {"-1e-400", -0.0}, {"infinity", {}}, {"0x10", {}}, {"5 kg", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const auto v = parseNumberField(QString::fromUtf8(r.text));
        // Presence is compared before the value, so an unexpected empty result ends the test here
        // instead of being dereferenced below.
        ASSERT_EQ(v.has_value(), r.value.has_value());
        if (v) {
            EXPECT_EQ(*v, *r.value);
        }
    }
    EXPECT_EQ(*parseNumberField("Infinity"), INFINITY);
    EXPECT_EQ(*parseNumberField("-Infinity"), -INFINITY);
    // NaN equals nothing, itself included, so these two need isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*parseNumberField("NaN")));
    EXPECT_TRUE(std::isnan(*parseNumberField("-NaN")));
}

TEST(NumberText, FormatsWholeNumbersWithoutAPointAndOthersShortest) {
    struct Row {
        double value;
        const char* text;
    };
    // The rows pin where the notation changes: 1e-6 is still written out as 0.000001, while 1e-7
    // takes an exponent. Negative zero loses its sign and becomes "0", which still passes the
    // read-back check because 0 == -0.0.
    const Row rows[] = {{3.0, "3"},         {-2.0, "-2"},       {-0.0, "0"},    {0.125, "0.125"},
                        {2.5, "2.5"},       {0.1, "0.1"},       {1e-7, "1e-7"}, {-2.5e-9, "-2.5e-9"},
                        {1e-6, "0.000001"}, {1234.5, "1234.5"}, {100, "100"},   {1.0 / 3, "0.3333333333333333"}};
    for (const Row& r : rows) {
        EXPECT_EQ(formatNumberField(r.value).toStdString(), r.text) << r.value;
        // Every text reads back as the same number.
        EXPECT_EQ(*parseNumberField(formatNumberField(r.value)), r.value);
    }
}

// The arguments are value, min, max. A NaN goes to the larger end whichever argument holds it: 25
// for the range 0 to 25, and 10 for the reversed range 10 to 0.
TEST(NumberText, ClampCountsNaNAboveTheTopAndReadsAReversedRange) {
    EXPECT_EQ(clampToRange(std::nan(""), 0, 25), 25);
    EXPECT_EQ(clampToRange(30, 0, 25), 25);
    EXPECT_EQ(clampToRange(-INFINITY, 0, 25), 0);
    EXPECT_EQ(clampToRange(5, 10, 0), 5); // min above max: the ends swap
    EXPECT_EQ(clampToRange(-3, 10, 0), 0);
    EXPECT_EQ(clampToRange(std::nan(""), 10, 0), 10);
    // The unit is appended as given, so the space in " m/s²" is what separates it from the number.
    // The 1 is the count of decimals: 9.81 becomes 9.8, and a whole 1 still shows as 1.0.
    EXPECT_EQ(sliderValueText(9.81, 1, " m/s²"), QStringLiteral("9.8 m/s²"));
    EXPECT_EQ(sliderValueText(1, 1, " kg"), QStringLiteral("1.0 kg"));
}

TEST(ExpSliderRow, ThumbHeldInRangeWhileTheTextShowsTheValue) {
    const auto pal = MockPalette::lightBase();
    std::vector<double> sent;
    // The row starts at 30 in a range of 0 to 25. The thumb has nowhere to go beyond its last
    // step, but the text must still tell the real value.
    ExpSliderRow row(pal, "g", 30, 0, 25, " m/s²", 1, [&](double v) { sent.push_back(v); });
    EXPECT_EQ(row.thumbPosition(), ExpSliderRow::kSteps);
    EXPECT_EQ(row.valueText(), QStringLiteral("30.0 m/s²"));
    row.setValue(std::nan(""));
    EXPECT_EQ(row.thumbPosition(), ExpSliderRow::kSteps);
    EXPECT_TRUE(sent.empty());                        // the owner's updates are not echoed back
    // Half of kSteps is half of the 0 to 25 range, hence 12.5. The division is on integers, so
    // this expectation needs kSteps to be even.
    row.slider()->setValue(ExpSliderRow::kSteps / 2); // as a drag moves it
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(sent[0], 12.5);
}

TEST(ExpNumberRow, SendsClampedNumbersAndKeepsTypedText) {
    const auto pal = MockPalette::lightBase();
    std::vector<double> sent;
    ExpNumberRow row(pal, "Mass", 50, 0, 100, " g", [&](double v) { sent.push_back(v); });
    row.resize(300, 40);
    EXPECT_EQ(row.text(), QStringLiteral("50"));
    // Selecting everything first makes the typed digits replace "50" instead of joining it. The
    // last keystroke leaves "500", which is sent clamped to the row's maximum of 100 while the
    // field is still being edited.
    row.field()->selectAll();
    QTest::keyClicks(row.field(), "500");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 100);
    QTest::keyClick(row.field(), Qt::Key_Return);
    // The callback above only records, so the row hears the owner's answer here. The value moves
    // from 50 to 100, a real change, and the text is rewritten to match.
    row.setValue(100);
    EXPECT_EQ(row.text(), QStringLiteral("100"));

    // Already at 100: typing 500 again changes no value, so the text stays as typed.
    row.field()->selectAll();
    QTest::keyClicks(row.field(), "500");
    row.setValue(100);
    EXPECT_EQ(row.text(), QStringLiteral("500"));

    // Texts that are no number yet send nothing: a lone minus, "1e", an emptied field.
    sent.clear();
    // Setting the text from code sends nothing, even for the valid numbers "1" and "5" below. Only
    // the key presses count as edits, so sent stays empty if the partial texts are ignored.
    row.field()->setText(QString());
    QTest::keyClicks(row.field(), "-");
    row.field()->setText("1");
    // The cursor must stand after the digit, so that the next key makes "1e" and, further down,
    // the backspace removes the "5".
    row.field()->end(false);
    QTest::keyClicks(row.field(), "e");
    row.field()->setText("5");
    row.field()->end(false);
    QTest::keyClick(row.field(), Qt::Key_Backspace);
    EXPECT_EQ(row.text(), QString());
    EXPECT_TRUE(sent.empty());
    row.field()->setText(" 2.5 ");
    // The text was put in from code and has not been sent yet. Return commits it, reads past the
    // spaces around it, and sends 2.5 once.
    QTest::keyClick(row.field(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], 2.5);
    // Unbounded values go through the same clamp as typed digits: NaN counts as above the top and
    // gives 100, and negative infinity gives the minimum, 0.
    for (auto [typed, expected] : {std::pair{"Infinity", 100.0}, {"NaN", 100.0}, {"-Infinity", 0.0}}) {
        row.field()->selectAll();
        QTest::keyClicks(row.field(), typed);
        EXPECT_EQ(sent.back(), expected) << typed;
    }
}

// The card answers every keystroke at once; what the student types must survive that, even where
// the first digits alone lie outside the range.
TEST(ExpNumberRow, TypingThroughAnOwnerThatAnswersAtOnceKeepsTheDigits) {
    const auto pal = MockPalette::lightBase();
    // held is the value the owner ends up with, and shown is the text once Return has been
    // pressed.
    struct Case {
        double min, max;
        const char* typed;
        double held;
        const char* shown;
    };
    // With the range 10 to 20, typing "15" starts with "1", which clamps to 10. If the owner's
    // answer of 10 replaced the text, the "5" would land behind the wrong digits. For "1020" the
    // values run 1, 10, 20, 20, and the field must still read "1020" until Return turns it into
    // "20".
    for (const Case& c : {Case{10, 20, "15", 15, "15"}, Case{1, 20, "-999", 1, "1"}, Case{1, 20, "1020", 20, "20"},
                          Case{0.5, 2, "1.25", 1.25, "1.25"}}) {
        SCOPED_TRACE(c.typed);
        std::unique_ptr<ExpNumberRow> row;
        // NaN equals no expected number, so a row that never calls back cannot pass the check on
        // held.
        double held = NAN;
        // The pointer is declared first because the callback reaches the row through it. It is
        // still null while the constructor runs, so the row must not call back before construction
        // ends.
        row = std::make_unique<ExpNumberRow>(pal, "n", c.min, c.min, c.max, "", [&](double v) {
            held = v;
            row->setValue(v);
        });
        row->field()->selectAll();
        QTest::keyClick(row->field(), Qt::Key_Backspace);
        QTest::keyClicks(row->field(), c.typed);
        // Before Return the field shows the raw text, even when the held value was clamped.
        EXPECT_EQ(row->text(), QString::fromLatin1(c.typed)) << "as typed while typing";
        QTest::keyClick(row->field(), Qt::Key_Return);
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(row->text(), QString::fromLatin1(c.shown));
    }
}

// The row compares numbers, not texts: "1.50" already reads as 1.5, so setting 1.5 leaves the
// trailing zero alone. Setting 2 differs from what the field reads and replaces the text.
TEST(ExpNumberRow, ARebuildThatReadsTheSameKeepsTheText) {
    const auto pal = MockPalette::lightBase();
    ExpNumberRow row(pal, "L", 1, 0, 10, "", {});
    row.field()->setText("1.50");
    row.setValue(1.5);
    EXPECT_EQ(row.text(), QStringLiteral("1.50"));
    row.setValue(2);
    EXPECT_EQ(row.text(), QStringLiteral("2"));
    ExpNumberRow three(pal, "n", 3.0, 0, 10, "", {});
    EXPECT_EQ(three.text(), QStringLiteral("3"));
    ExpNumberRow tenth(pal, "n", 0.1, 0, 10, "", {});
    EXPECT_EQ(tenth.text(), QStringLiteral("0.1"));
}

TEST(ExpChoiceRow, SelectsByTextAndReportsEveryTap) {
    const auto pal = MockPalette::lightBase();
    QStringList taps;
    // "Pb" is not among the options, so no pill is shown as selected, and none is picked in its
    // place.
    ExpChoiceRow row(pal, "Metal", "Pb", {"Cs", "Na", "Zn"}, [&](const QString& v) { taps << v; });
    row.resize(320, 80);
    row.show();
    EXPECT_EQ(row.shownSelection(), (std::vector<bool>{false, false, false}));
    row.setSelected("Na");
    EXPECT_EQ(row.shownSelection(), (std::vector<bool>{false, true, false}));
    // Index 1 is "Na", as pills follow the order of the options. The owner's setSelected call
    // above must not have been reported, or taps would hold more than the two clicks.
    auto* na = static_cast<QAbstractButton*>(row.pills()[1]);
    QTest::mouseClick(na, Qt::LeftButton);
    QTest::mouseClick(na, Qt::LeftButton); // tapping the selected pill again still reports
    EXPECT_EQ(taps, (QStringList{"Na", "Na"}));
    test::snapshotWidget(row, "experiments/choice_row");
}

TEST(ExpSwitchRow, SubtitleShownOnlyWhenGiven) {
    const auto pal = MockPalette::lightBase();
    std::vector<bool> sent;
    ExpSwitchRow row(pal, "Gravity", "", false, [&](bool v) { sent.push_back(v); });
    EXPECT_TRUE(row.subtitle().isEmpty());
    row.resize(300, 50);
    row.show();
    // The switch starts off, so one click sends the new state, true, exactly once.
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    EXPECT_EQ(sent, std::vector<bool>{true});
    row.setSubtitle("On — the ball falls");
    EXPECT_EQ(row.subtitle(), QStringLiteral("On — the ball falls"));
}

// The first argument is the height the card has, if bounded, and the second is the full canvas
// height. At 500 the canvas gets 310, which leaves 190 for the rest. At 300 the same sum would
// give 110, but the canvas stays at 210. At 1000 it stops at the full 360, and without a bound it
// takes the full height.
TEST(ExperimentCard, CanvasHeightFollowsWhereTheCardSits) {
    EXPECT_EQ(ExperimentCard::canvasHeightFor(300.0, 360), 210);
    EXPECT_EQ(ExperimentCard::canvasHeightFor(1000.0, 360), 360);
    EXPECT_EQ(ExperimentCard::canvasHeightFor(500.0, 360), 310);
    EXPECT_EQ(ExperimentCard::canvasHeightFor(std::nullopt, 360), 360);
    EXPECT_EQ(ExperimentCard::canvasHeightFor(std::nullopt, 380), 380);
}

TEST(ExperimentCard, OptionalPartsAppearOnlyWhenGiven) {
    const auto pal = MockPalette::lightBase();
    ExperimentCard card(pal, "Pendulum", "", new QWidget, 360, CardPlacement::inScrollingList);
    card.resize(640, 560);
    // A child widget counts as visible only once its window is shown, so the visibility checks
    // below mean something only after this call.
    card.show();
    EXPECT_FALSE(card.subtitleLabel()->isVisible());
    EXPECT_FALSE(card.resetButton()->isVisible());
    EXPECT_EQ(card.canvas()->height(), 360);
    int resets = 0;
    // The button has to appear on a card that is already on screen, not just on one built with a
    // reset action.
    card.setResetAction([&] { ++resets; });
    EXPECT_TRUE(card.resetButton()->isVisible());
    QTest::mouseClick(card.resetButton(), Qt::LeftButton);
    EXPECT_EQ(resets, 1);

    ExperimentCard bounded(pal, "Lens", "Slide the object.", new QWidget, 360, CardPlacement::bounded);
    bounded.resize(480, 300);
    bounded.show();
    // Layout work is posted to the event loop, so the canvas height is settled only after the
    // events have run.
    QCoreApplication::processEvents();
    // The card cannot be shorter than its header, the canvas floor and the rows' minimum.
    EXPECT_EQ(bounded.canvas()->height(),
              static_cast<int>(ExperimentCard::canvasHeightFor(double(bounded.height()), 360)));
    // The formula above would also hold for a card that had grown enough for a full canvas, so
    // this confirms that the canvas really shrank.
    EXPECT_LT(bounded.canvas()->height(), 360);
    bounded.resize(480, 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(bounded.canvas()->height(), 360);
}
