// Caption placement, the subtitle bar's fade and slide, MarkdownText, the prompt card and the
// turn-closing countdown, offscreen on the fake clock.
#include "tutor/views/brio_prompt_card.h"
#include "tutor/views/caption_slot.h"
#include "tutor/views/markdown_text.h"
#include "tutor/views/subtitle_bar.h"
#include "tutor/views/turn_closing_overlay.h"
#include "tutor/views/tutor_font.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace quirn;
using quirn::test::ScopedFakeClock;

namespace {

// Checks the tutor's caption and prompt pieces on two levels: plain functions fed with literal
// values, and widgets built offscreen, driven through their setters and read back through getters.
// Where a widget moves with time, a ScopedFakeClock stands in, so nothing changes between two
// calls to advance and each expected fraction follows from the milliseconds advanced so far. Those
// tests are therefore sequences, in which a step inserted midway shifts the expectations after it.
// Several tests also save a snapshot at a chosen moment, using the state reached by then.
TEST(CaptionSlot, OneRuleForTheThreeHosts) {
    using M = BrioReplyMode;
    // The rows pin the order of precedence: a hidden caption or a mode other than subtitle gives
    // none, then the board wins over everything. Next comes an open panel, which gives none if a
    // prompt is up. The page is what remains, and there a prompt changes nothing.
    struct Row {
        bool visible;
        M mode;
        bool board, panel, prompt;
        CaptionSlot want;
    } rows[] = {
        {true, M::text, false, false, false, CaptionSlot::none},
        {true, M::off, true, true, false, CaptionSlot::none},
        {false, M::subtitle, false, false, false, CaptionSlot::none},
        {true, M::subtitle, true, true, true, CaptionSlot::whiteboard},
        {true, M::subtitle, false, true, true, CaptionSlot::none},
        {true, M::subtitle, false, true, false, CaptionSlot::panel},
        {true, M::subtitle, false, false, true, CaptionSlot::page},
        {true, M::subtitle, false, false, false, CaptionSlot::page},
    };
    // The inputs are streamed into the failure message because the rows have no names.
    for (const Row& r : rows)
        EXPECT_EQ(captionSlotFor(r.visible, r.mode, r.board, r.panel, r.prompt), r.want)
            << r.visible << int(r.mode) << r.board << r.panel << r.prompt;
}

TEST(MarkdownText, LinesBecomeHeadingsItemsAndParagraphs) {
    const auto blocks =
        markdownBlocks(QStringLiteral("## Title  \n3. third\n- dot\n  - indented\n\n* star\n#### four"));
    // Each of the seven input lines yields one block, the empty one included. This is an ASSERT
    // because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks[0].kind, MarkdownBlock::Kind::heading);
    EXPECT_EQ(blocks[0].level, 2);
    ASSERT_EQ(blocks[0].spans.size(), 1u);
    EXPECT_EQ(blocks[0].spans[0].text, QStringLiteral("Title"));
    EXPECT_EQ(blocks[1].kind, MarkdownBlock::Kind::numbered);
    // The marker keeps the number as written; the list is not renumbered from 1.
    EXPECT_EQ(blocks[1].marker, QStringLiteral("3."));
    EXPECT_EQ(blocks[2].kind, MarkdownBlock::Kind::bullet);
    EXPECT_EQ(blocks[2].marker, QStringLiteral("•"));
    // Blanks before the hyphen: only trailing white space is trimmed, so this is a paragraph.
    EXPECT_EQ(blocks[3].kind, MarkdownBlock::Kind::paragraph);
    EXPECT_EQ(blocks[4].kind, MarkdownBlock::Kind::gap);
    // An asterisk followed by a blank starts a bullet here, not an italic span.
    EXPECT_EQ(blocks[5].kind, MarkdownBlock::Kind::bullet);
    // Four hashes make no heading, so the line falls through to a paragraph.
    EXPECT_EQ(blocks[6].kind, MarkdownBlock::Kind::paragraph);
}

TEST(MarkdownText, InlineSpansDropTheirMarkers) {
    using K = MarkdownSpan::Kind;
    // Whole span lists are compared, so the blank between two marked words must survive as a plain
    // span of its own. In the last row a lone asterisk has no partner and stays in the text.
    struct Row {
        QString in;
        std::vector<MarkdownSpan> want;
    } rows[] = {
        {QStringLiteral("**bold** `code`"), {{K::bold, "bold"}, {K::plain, " "}, {K::code, "code"}}},
        {QStringLiteral("a *it* b __strong__ _em_"),
         {{K::plain, "a "},
          {K::italic, "it"},
          {K::plain, " b "},
          {K::bold, "strong"},
          {K::plain, " "},
          {K::italic, "em"}}},
        {QStringLiteral("no marks"), {{K::plain, "no marks"}}},
        {QStringLiteral("2 * 3 = 6"), {{K::plain, "2 * 3 = 6"}}},
    };
    for (const Row& r : rows) EXPECT_EQ(markdownInline(r.in), r.want) << r.in.toStdString();
}

TEST(MarkdownText, HeadingsGrowAndBlankLinesAreGaps) {
    MarkdownText::Style style{tutorFont(14.5), 1.42, Qt::black, Qt::darkYellow};
    MarkdownText two(QStringLiteral("## Big"), style);
    // Level 2 is 2 × 0.75 = 1.5 points above the body font and level 1 is 3 points above it, so a
    // smaller level number means a larger heading.
    EXPECT_NEAR(two.headingFont(2).pointSizeF() - style.font.pointSizeF(), 2 * 0.75, 1e-9);
    EXPECT_NEAR(two.headingFont(1).pointSizeF() - style.font.pointSizeF(), 4 * 0.75, 1e-9);
    EXPECT_TRUE(two.headingFont(3).bold());
    MarkdownText one(QStringLiteral("line"), style);
    MarkdownText gapped(QStringLiteral("line\n\nline"), style);
    EXPECT_NEAR(gapped.heightAt(300), 2 * one.heightAt(300) + MarkdownText::kGap, 1); // rounding of the line boxes
    // Wrapping: a long paragraph in a narrow column takes more lines.
    MarkdownText longer(QString(40, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word ")), style);
    // Each of the 40 x's was replaced by "word ", giving 40 words, far more than three lines of a
    // 120 px column can hold.
    EXPECT_GT(longer.heightAt(120), 3 * one.heightAt(120));

    QWidget host;
    host.setStyleSheet(QStringLiteral("background: white"));
    auto* layout = new QVBoxLayout(&host);
    // The host owns this widget and the layout, and deletes both when it goes out of scope.
    auto* text = new MarkdownText(QStringLiteral("## Fractions\nTo add **halves** and `1/3`:\n\n1. find a common "
                                                 "denominator\n2. add the *tops*\n- check it"),
                                  style, &host);
    text->setMaxWidth(260);
    layout->addWidget(text);
    host.resize(290, host.sizeHint().height());
    test::snapshotWidget(host, QStringLiteral("tutor_markdown_text"));
}

TEST(PromptCard, LabelsAndAnswersByIndex) {
    BrioPrompt quiz{QStringLiteral("p1"),
                    QStringLiteral("quiz"),
                    QStringLiteral("What is 3 × 4?"),
                    {QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("34")}};
    // A copy that differs only in its kind, so the two labels can differ for no other reason.
    BrioPrompt style = quiz;
    style.kind = QStringLiteral("learning_style");
    EXPECT_EQ(promptCardLabel(quiz), QStringLiteral("QUICK CHECK"));
    EXPECT_EQ(promptCardLabel(style), QStringLiteral("BRIO ASKS"));

    // Declared before the card, whose callback holds a reference to it, so it outlives the card.
    std::vector<int> answers;
    BrioPromptCard card(MockPalette::lightBase(), quiz, [&](int i) { answers.push_back(i); });
    // heightForWidth returns -1 for a widget without a height-for-width layout; the size hint is
    // used then.
    card.resize(300, card.heightForWidth(300) > 0 ? card.heightForWidth(300) : card.sizeHint().height());
    card.show();
    ASSERT_EQ(card.options().size(), 3u);
    QTest::mouseClick(card.options()[2], Qt::LeftButton);
    // The callback gets the position of the choice, not its text: the third option, "34", reports
    // 2, and one click reports once.
    EXPECT_EQ(answers, std::vector<int>{2});
    test::snapshotWidget(card, QStringLiteral("tutor_prompt_card"));

    BrioPrompt single = quiz;
    single.choices = {QStringLiteral("Yes")};
    BrioPromptCard one(MockPalette::darkBase(), single, {});
    one.resize(300, one.sizeHint().height());
    EXPECT_EQ(one.options().size(), 1u);
    // No gap follows the only option: the card ends with its bottom padding.
    one.show();
    QCoreApplication::processEvents();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a card 100
    // high and an option ending at row 85, 100 - 85 - 1 = 14 rows remain below it.
    EXPECT_EQ(one.height() - one.options()[0]->geometry().bottom() - 1, 14);
}

TEST(SubtitleBar, LongLineSlidesItsOverflowOverTheDuration) {
    // The text has the pill's width less 36 to stand in: 500 - (300 - 36) = 236. The 200 wide text
    // below fits in 264, and the overflow stops at 0 instead of going negative.
    EXPECT_DOUBLE_EQ(subtitleOverflow(500, 300), 236);
    EXPECT_DOUBLE_EQ(subtitleOverflow(200, 300), 0);
    EXPECT_DOUBLE_EQ(subtitlePillWidth(100, 1280), 140);
    // The upper limit is 85% of the available width, 850 of 1000. In the next case that limit
    // would be 85, and the minimum of 140 wins over it.
    EXPECT_DOUBLE_EQ(subtitlePillWidth(2000, 1000), 850);
    EXPECT_DOUBLE_EQ(subtitlePillWidth(300, 100), 140);

    ScopedFakeClock fake;
    SubtitleBar bar;
    bar.setPalette(MockPalette::lightBase());
    const QString line =
        QStringLiteral("Now add the two fractions by finding the common denominator first, then simplify");
    bar.setInputs(line, true, 4000, 300);
    bar.resize(bar.sizeHint());
    // 264 is the pill width of 300 less the same 36.
    const double overflow = bar.textWidth() - 264;
    // The text width depends on the font, so this makes sure the line really is too long; with no
    // overflow the shift checks below would only compare zeros.
    ASSERT_GT(overflow, 0);
    EXPECT_NEAR(bar.overflow(), overflow, 1e-9);
    EXPECT_DOUBLE_EQ(bar.opacity(), 0);
    EXPECT_DOUBLE_EQ(bar.textShift(), 0);
    fake.clock.advance(300);
    EXPECT_DOUBLE_EQ(bar.opacity(), 1);
    // 300 + 1700 = 2000 of the 4000 ms, so half the overflow: the scroll is linear and runs from
    // setInputs, not from the end of the fade.
    fake.clock.advance(1700);
    EXPECT_NEAR(bar.textShift(), overflow / 2, 1e-6);
    test::snapshotWidget(bar, QStringLiteral("tutor_subtitle_midway"));
    fake.clock.advance(2000);
    EXPECT_NEAR(bar.textShift(), overflow, 1e-6);
    fake.clock.advance(2000);
    EXPECT_NEAR(bar.textShift(), overflow, 1e-6) << "it stops at the end";

    // A new line while fully shown stays opaque and starts its scroll again.
    bar.setInputs(line + QStringLiteral(" again"), true, 4000, 300);
    EXPECT_DOUBLE_EQ(bar.opacity(), 1);
    EXPECT_DOUBLE_EQ(bar.textShift(), 0);
    // The duration or width alone restarts nothing.
    fake.clock.advance(1000);
    // 1000 of 4000 ms into the scroll, so the shift is neither 0 nor at its end, and a restart or
    // a rescale to 9000 ms would show.
    const double shift = bar.textShift();
    bar.setInputs(line + QStringLiteral(" again"), true, 9000, 300);
    EXPECT_DOUBLE_EQ(bar.textShift(), shift);

    // Hiding fades out over 300 ms and holds the scroll where it stands.
    bar.setInputs(line + QStringLiteral(" again"), false, 9000, 300);
    fake.clock.advance(150);
    EXPECT_GT(bar.opacity(), 0);
    EXPECT_LT(bar.opacity(), 1);
    EXPECT_DOUBLE_EQ(bar.textShift(), shift);
    fake.clock.advance(150);
    EXPECT_DOUBLE_EQ(bar.opacity(), 0);
    // The scroll was cut short at a quarter of its way, yet nothing keeps animating once the bar
    // has faded out.
    EXPECT_FALSE(bar.animating());
}

TEST(SubtitleBar, ShortLineStandsAndEmptyTextTakesNoSpace) {
    ScopedFakeClock fake;
    SubtitleBar bar;
    bar.setInputs(QStringLiteral("Nice work!"), true, 2000, 300);
    fake.clock.advance(1000);
    EXPECT_DOUBLE_EQ(bar.overflow(), 0);
    EXPECT_DOUBLE_EQ(bar.textShift(), 0);
    bar.resize(bar.sizeHint());
    test::snapshotWidget(bar, QStringLiteral("tutor_subtitle_short"));
    bar.setInputs(QString(), true, 2000, 300);
    // The size hint collapses although the bar is still asked to be visible.
    EXPECT_EQ(bar.sizeHint(), QSize(0, 0));
}

TEST(TurnCountdown, ClampsAndRestartsOnlyOnANewTime) {
    // The length is held between 1 and 60'000 ms, so a zero or negative time never gives an empty
    // countdown.
    EXPECT_EQ(TurnCountdown::countdownMs(90'000), 60'000);
    EXPECT_EQ(TurnCountdown::countdownMs(1), 1);
    EXPECT_EQ(TurnCountdown::countdownMs(-5), 1);

    ScopedFakeClock fake;
    TurnCountdown c;
    c.setRemaining(90'000);
    EXPECT_DOUBLE_EQ(c.fractionLeft(), 1);
    fake.clock.advance(30'000);
    // Half is left because the 90 s were cut to 60 s; measured against 90 s, two thirds would
    // remain.
    EXPECT_DOUBLE_EQ(c.fractionLeft(), 0.5);
    c.setRemaining(90'000);
    EXPECT_DOUBLE_EQ(c.fractionLeft(), 0.5) << "the same time again does not restart the ring";
    fake.clock.advance(30'000);
    EXPECT_DOUBLE_EQ(c.fractionLeft(), 0);
    c.setRemaining(4000);
    EXPECT_DOUBLE_EQ(c.fractionLeft(), 1) << "a different time restarts it from full";
    TurnCountdown quick;
    quick.setRemaining(1);
    fake.clock.advance(1);
    EXPECT_DOUBLE_EQ(quick.fractionLeft(), 0);
}

TEST(TurnCountdown, PillReadsAndDraws) {
    ScopedFakeClock fake;
    TurnClosingPill pill;
    pill.setClosing(6000, false);
    EXPECT_EQ(pill.label(), QStringLiteral("Keep talking?"));
    // 1500 of 6000 ms are used up, which leaves the 0.75 checked at the end.
    fake.clock.advance(1500);
    pill.resize(pill.sizeHint());
    test::snapshotWidget(pill, QStringLiteral("tutor_turn_closing_pill"));
    pill.setClosing(6000, true);
    EXPECT_EQ(pill.label(), QStringLiteral("Still listening — keep going"));
    EXPECT_DOUBLE_EQ(pill.countdown().fractionLeft(), 0.75) << "the extended flag alone does not restart it";
}

} // namespace
