// The learn, encyclopedia and plan revision windows offscreen against the fake learning service:
// one search for a burst of keystrokes, the encyclopedia's single search on opening, the revision
// window's tags, and their pictures in both palettes.
#include "desk/encyclopedia_overlay.h"
#include "desk/learn_overlay.h"
#include "desk/revise_overlay.h"

#include "exam_fixture.h"
#include "support/snapshot.h"
#include "support/view_lookup.h"
#include "support/wrapped_text.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::ExamFixture;

using test::tone;

// The test moves the fixture's clock by hand, which pins the delay exactly: 249 ms after the last
// key there is no request, and one more millisecond brings the only one. Both palettes run this
// part for their pictures; what Enter, the rows and clearing do is checked in the dark pass only.
TEST(LearnWindow, ABurstOfKeystrokesSearchesOnceAndEnterCancelsThePendingSearch) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        // A new fixture for each palette starts the request counts from zero again, which the
        // exact counts below rely on.
        ExamFixture f;
        // The window's callbacks write to these two locals by reference, so they are declared
        // before the window and outlive it. The same order keeps the fixture's state alive for as
        // long as the window uses it.
        std::optional<CadraEncyclopediaResult> opened;
        QString asked;
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        LearnOverlay w(
            palette, f.state, [&](const CadraEncyclopediaResult& r) { opened = r; },
            [&](const QString& t) { asked = t; });
        test::onPaper(w, *palette);
        w.resize(640, 640);
        w.show();
        f.pump();
        EXPECT_EQ(f.fake.count("GET", "/encyclopedia"), 0); // nothing typed, nothing held: no search
        QTest::keyClicks(w.field(), "kin");
        f.clock.clock.advance(249);
        f.pump(2);
        EXPECT_EQ(f.fake.count("GET", "/encyclopedia"), 0);
        f.clock.clock.advance(1);
        // Both conditions are needed. The searching flag is also false before a search starts, and
        // the count can reach 1 while the reply is still on its way.
        ASSERT_TRUE(f.pumpUntil(
            [&] { return !f.state.cadra().encyclopediaSearching && f.fake.count("GET", "/encyclopedia") == 1; }));
        // The single request carries the whole word, not just the first letter of the burst.
        EXPECT_NE(f.fake.received("GET", "/encyclopedia")[0].query.find("q=kin"), std::string::npos);
        ASSERT_NE(w.askRow(), nullptr);
        f.pump();
        test::snapshotWidget(w, QStringLiteral("learn_results_%1").arg(tone(b)));
        if (b == Brightness::dark) continue;

        // Enter searches at once and the pending search does not repeat it.
        QTest::keyClicks(w.field(), "e");
        EXPECT_TRUE(w.searchPending());
        // The field still holds "kin", so with the new letter Enter searches for "kine". The
        // pending flag drops at once, before the clock moves.
        QTest::keyClick(w.field(), Qt::Key_Return);
        EXPECT_FALSE(w.searchPending());
        // 400 ms is well past the 250 ms delay, so a timer that Enter had failed to cancel would
        // fire here and make the count below 3 instead of 2.
        f.clock.clock.advance(400);
        ASSERT_TRUE(f.pumpUntil([&] { return !f.state.cadra().encyclopediaSearching; }));
        EXPECT_EQ(f.fake.count("GET", "/encyclopedia"), 2);
        // Rows exist only if the fake service's reply held results, so the click on a row is
        // checked only then.
        if (!f.state.cadra().encyclopediaResults.empty()) {
            auto* row = w.findChild<QWidget*>(QStringLiteral("resultRow"));
            ASSERT_NE(row, nullptr);
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
            ASSERT_TRUE(opened.has_value());
        }
        QTest::mouseClick(w.askRow(), Qt::LeftButton, {}, w.askRow()->rect().center());
        EXPECT_EQ(asked, QStringLiteral("kine"));
        // Clearing searches with the empty text and the ask row goes away.
        w.clear();
        // Checked before any pumping: the ask row has to be gone as soon as clear() returns, not
        // when the third reply arrives.
        EXPECT_EQ(w.askRow(), nullptr);
        ASSERT_TRUE(f.pumpUntil(
            [&] { return f.fake.count("GET", "/encyclopedia") == 3 && !f.state.cadra().encyclopediaSearching; }));
    }
}

// Two windows share one state. The first lives in its own block and is destroyed before the second
// opens, so the second can only find results through the state, and the request count must stay at
// 1.
TEST(EncyclopediaWindow, SearchesOnItsFirstOpeningOnly) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ExamFixture f;
        {
            const PalettePtr palette = resolvePalette(b, ThemeAccent::teal);
            EncyclopediaOverlay w(palette, f.state, [](const CadraEncyclopediaResult&) {});
            test::onPaper(w, *palette);
            w.resize(640, 620);
            w.show();
            ASSERT_TRUE(f.pumpUntil(
                [&] { return f.fake.count("GET", "/encyclopedia") == 1 && !f.state.cadra().encyclopediaSearching; }));
            QTest::keyClicks(w.field(), "bond");
            // Four times the learn window's delay, so a delayed search started by typing would
            // have been sent by now.
            f.clock.clock.advance(1000);
            f.pump();
            EXPECT_EQ(f.fake.count("GET", "/encyclopedia"), 1); // typing does not search
            test::snapshotWidget(w, QStringLiteral("encyclopedia_%1").arg(tone(b)));
        }
        // The second opening is about results already held, so it is skipped when the reply left
        // none.
        if (f.state.cadra().encyclopediaResults.empty()) continue;
        EncyclopediaOverlay again(resolvePalette(b, ThemeAccent::teal), f.state, [](const CadraEncyclopediaResult&) {});
        again.show();
        f.pump();
        EXPECT_EQ(f.fake.count("GET", "/encyclopedia"), 1); // results held: no request
    }
}

// The first half calls the wording and colour rules directly. The second half puts revisions
// straight into the state and reads what one window shows as its proposal turns from feasible to
// infeasible and is then cleared.
TEST(ReviseWindow, TagsIconsAndTriage) {
    const MockPalette& pal = *MockPalette::lightBase();
    const std::pair<const char*, const char*> levers[] = {{"minutes", "more minutes"},
                                                          {"topics", "fewer topics"},
                                                          {"date", "a later date"},
                                                          {"none", "spends slack"},
                                                          {"x", "spends slack"}};
    // An unknown lever such as "x" falls back to the same tag as "none".
    for (const auto& [lever, tag] : levers) EXPECT_EQ(revisionLeverTag(QString::fromUtf8(lever)), QLatin1String(tag));
    CadraRevisionRow lockCost;
    lockCost.op = QStringLiteral("=");
    lockCost.tag = QStringLiteral("cost");
    EXPECT_EQ(revisionRowLook(lockCost, pal).color, QColor::fromRgba(kRevisionRed));
    lockCost.tag.clear();
    // With the same op, only the tag decides: "cost" is red, no tag is the secondary colour.
    EXPECT_EQ(revisionRowLook(lockCost, pal).color, pal.secondary);
    CadraRevisionRow swap;
    // A row left at its defaults takes the deep accent.
    EXPECT_EQ(revisionRowLook(swap, pal).color, pal.accentDeep);
    EXPECT_EQ(triageNote({QStringLiteral("Optics"), 3, false}), QStringLiteral("asked 3") + QChar(0x00D7));
    EXPECT_EQ(triageNote({QStringLiteral("Optics"), 0, true}), QStringLiteral("part done"));
    // Neither a count nor a part-done mark gives no note. QString compares null and empty as
    // equal, so either would pass.
    EXPECT_EQ(triageNote({QStringLiteral("Optics"), 0, false}), QString());

    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ExamFixture f;
        CadraRevision rev;
        rev.id = 9;
        rev.lever = QStringLiteral("minutes");
        CadraRevisionRow add;
        add.op = QStringLiteral("+");
        add.label = QStringLiteral("20 more minutes a day");
        add.detail = QStringLiteral("Weekdays only");
        CadraRevisionRow cost;
        cost.op = QStringLiteral("-");
        cost.label = QStringLiteral("Optics moves to March");
        cost.tag = QStringLiteral("cost");
        rev.rows = {add, cost};
        f.state.cadra().revision = rev;
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        ReviseOverlay w(
            palette, f.state, 11, std::nullopt, [] {}, [] {});
        test::onPaper(w, *palette);
        w.resize(640, 780);
        w.show();
        f.pump();
        const QStringList texts = w.shownTexts();
        // contains() on a string list matches whole entries, so the label "20 more minutes a day"
        // cannot satisfy this; the lever's tag itself has to be shown.
        EXPECT_TRUE(texts.contains(QStringLiteral("more minutes"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Apply")));
        test::snapshotWidget(w, QStringLiteral("revise_proposal_%1").arg(tone(b)));

        // Infeasible: twelve topics list ten; only "Change something" and "Not now".
        CadraRevision no;
        no.feasible = false;
        no.triageNote = QStringLiteral("Thirty days is too short.");
        // The remainders mix the notes: topic 0 has neither count nor mark, topic 3 is only part
        // done, topic 4 is only asked once, and topic 1 has both.
        for (int i = 0; i < 12; ++i) no.triage.push_back({QStringLiteral("Topic %1").arg(i), i % 3, i % 2 == 1});
        f.state.cadra().revision = no;
        // Writing to the state directly tells nobody, so the open window would keep the old
        // proposal without this call.
        f.state.notifyListeners();
        f.pump();
        EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
        const QStringList infeasible = w.shownTexts();
        // The anchored pattern counts only entries that are exactly a topic name, and \d+ would
        // also count "Topic 10" and "Topic 11" if they were shown.
        EXPECT_EQ(infeasible.filter(QRegularExpression(QStringLiteral("^Topic \\d+$"))).size(), 10);
        EXPECT_FALSE(infeasible.contains(QStringLiteral("Apply")));
        EXPECT_TRUE(infeasible.contains(QStringLiteral("Change something")));
        test::snapshotWidget(w, QStringLiteral("revise_infeasible_%1").arg(tone(b)));
        // "Change something" clears it and brings the examples back; blanks ask nothing.
        w.changeSomething();
        f.pump();
        // The texts are joined because the quoted words may be only part of a longer entry.
        EXPECT_TRUE(w.shownTexts().join('|').contains(QString::fromUtf8("\u201CI have fallen behind\u201D")));
        w.ask(QStringLiteral("   "));
        EXPECT_FALSE(f.state.cadra().revisionBusy);
    }
}

} // namespace
} // namespace quirn
