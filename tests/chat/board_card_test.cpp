// A chat board card offscreen: its whole stretch at first, pause half-way and play again from its
// start, a stretch that drew nothing, the size rules, and the whole-board sheet scrolled to the
// card's window.
#include "page_fixture.h"

#include "chat/board_card.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace quirn {
namespace {

using whiteboard::BoardSession;
using whiteboard::TimedCmd;

// Lines down the board, one a second, the last ones far below the first screen.
BoardSession tallBoard() {
    std::vector<TimedCmd> cmds;
    const double ys[] = {80, 160, 240, 900, 980, 1060};
    for (int i = 0; i < 6; ++i) cmds.push_back({int64_t(i) * 1000, test::lineAt(ys[i])});
    BoardSession s;
    s.cmds = std::make_shared<const std::vector<TimedCmd>>(std::move(cmds));
    return s;
}

ChatMessage cardLine(double from, double to) {
    ChatMessage m;
    m.text = QStringLiteral("Brio explained this");
    m.boardFromMs = from;
    m.boardToMs = to;
    return m;
}

class Card : public test::PageFixture {
protected:
    void TearDown() override {
        holder.reset();
        PageFixture::TearDown();
    }
    chat::BoardCard& make(double from, double to) {
        loadedStore();
        holder = std::make_unique<QWidget>();
        holder->resize(1000, 1000);
        card = new chat::BoardCard(MockPalette::lightBase(), tallBoard(), cardLine(from, to), *state, *store, 1000,
                                   holder.get());
        card->setGeometry(20, 20, 560, card->heightForWidth(560));
        holder->show();
        pump();
        return *card;
    }
    std::unique_ptr<QWidget> holder;
    chat::BoardCard* card = nullptr;
};

TEST_F(Card, PausesHalfWayAndPlaysAgainFromItsStartWithTheEarlierWritingDimmed) {
    chat::BoardCard& c = make(2000, 5000);
    // Idle: the whole stretch, the bar full, the replay's length.
    EXPECT_FALSE(c.playing());
    EXPECT_EQ(c.boardMs(), 5000);
    EXPECT_DOUBLE_EQ(c.progress(), 1.0);
    const double total = c.replay().totalMs;
    ASSERT_GT(total, 0);
    EXPECT_EQ(c.clockText(), chat::boardClock(total));
    test::snapshotWidget(*holder, QStringLiteral("chat_card_idle"));

    c.toggle();
    EXPECT_TRUE(c.playing());
    EXPECT_EQ(c.playButton()->toolTip(), "Pause");
    EXPECT_EQ(c.boardMs(), 2000);
    EXPECT_DOUBLE_EQ(c.progress(), 0.0);
    c.tick(total / 2);
    const double halfBoard = c.boardMs();
    EXPECT_GT(halfBoard, 2000);
    EXPECT_LT(halfBoard, 5000);
    QTest::mouseClick(c.playButton(), Qt::LeftButton); // pause
    EXPECT_FALSE(c.playing());
    EXPECT_EQ(c.playButton()->toolTip(), "Play again");
    EXPECT_EQ(c.boardMs(), halfBoard);
    EXPECT_NEAR(c.progress(), 0.5, 0.01);
    test::snapshotWidget(*holder, QStringLiteral("chat_card_paused"));

    c.toggle();
    EXPECT_EQ(c.boardMs(), 2000);
    EXPECT_DOUBLE_EQ(c.progress(), 0.0);
    // The ticker drives it to its end on the fake clock.
    fake.clock.advance(qint64(total) + 32);
    EXPECT_FALSE(c.playing());
    EXPECT_EQ(c.boardMs(), 5000);
    EXPECT_DOUBLE_EQ(c.progress(), 1.0);
}

TEST_F(Card, AStretchThatDrewNothingShowsAtOnceAndEndsAtTheFirstTick) {
    chat::BoardCard& c = make(5000, 5000);
    EXPECT_EQ(c.clockText(), "0:00");
    EXPECT_DOUBLE_EQ(c.progress(), 1.0);
    c.toggle();
    EXPECT_TRUE(c.playing());
    c.tick(0);
    EXPECT_FALSE(c.playing());
    EXPECT_DOUBLE_EQ(c.progress(), 1.0);
    EXPECT_EQ(chat::boardClock(7400), "0:07");
    EXPECT_EQ(chat::boardClock(150000), "2:30");
}

TEST_F(Card, IsSizedByTheWindowAndItsSheetOpensAtTheCardsWindow) {
    EXPECT_DOUBLE_EQ(chat::boardWidthFor(1000), 560);
    EXPECT_DOUBLE_EQ(chat::boardWidthFor(3000), 720);
    chat::BoardCard& c = make(3000, 5000);
    EXPECT_LE(c.surface()->heightForWidth(560), 420);
    QWidget* sheetWidget = c.openWholeBoard();
    auto* sheet = dynamic_cast<chat::BoardSheet*>(sheetWidget);
    ASSERT_TRUE(sheet);
    pump();
    EXPECT_GT(sheet->focusTop(), 0);
    QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
    const int w = sheet->scrollArea()->viewport()->width();
    EXPECT_EQ(bar->value(), std::clamp(int(std::lround(sheet->focusTop() * w / 1024.0)), 0, bar->maximum()));
    EXPECT_GT(bar->value(), 0);
    test::snapshotWidget(*sheet, QStringLiteral("chat_card_whole_board"));
}

} // namespace
} // namespace quirn
