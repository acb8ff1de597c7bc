// A chat board card offscreen: its whole stretch at first, pause half-way and play again from its
// start, its narration queued once however often it is played while a clip is read, a stretch that drew nothing, the
// size rules, the whole-board sheet scrolled to the card's window, and a card at the foot of the
// conversation that goes on playing while the state changes.
#include "page_fixture.h"

#include "chat/board_card.h"
#include "chat/eased_value.h"
#include "tutor/brio_audio.h"

#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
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

TEST_F(Card, PausingAndPlayingAgainWhileAClipIsReadQueuesTheNarrationOnce) {
    loadedStore();
    // The turn's one clip is a file of the store, read on the pool when the card plays.
    const QString name = QStringLiteral("chat_clip_abc_1_0");
    {
        QFile f(temp.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OggS narration");
    }
    BoardSession session = tallBoard();
    session.clips = std::make_shared<const std::vector<whiteboard::BoardClip>>(
        std::vector<whiteboard::BoardClip>{whiteboard::BoardClip{2500, {}, name, 800}});
    ChatMessage line = cardLine(2000, 5000);
    line.clipFrom = 0;
    line.clipTo = 1;
    holder = std::make_unique<QWidget>();
    card = new chat::BoardCard(MockPalette::lightBase(), session, line, *state, *store, 1000, holder.get());
    card->toggle(); // play: the clip is being read
    card->toggle(); // pause
    card->toggle(); // play again before the first read came back
    QThreadPool::globalInstance()->waitForDone();
    pump();
    EXPECT_EQ(state->brioAudio().queuedClips(), 1);
}

TEST_F(Card, ACardPlayingAtTheFootOfTheConversationKeepsPlayingWhenTheStateChanges) {
    openPage(1000);
    ASSERT_TRUE(store->active());
    store->active()->board = tallBoard();
    live().push_back(line(true, QStringLiteral("show me on the board")));
    live().push_back(cardLine(2000, 5000));
    notify();
    // Cards rebuilt away wait hidden for their deletion; the one shown is the conversation's.
    const auto shownCard = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<chat::BoardCard*> shown;
        // The card has no meta-object of its own: each widget is asked what it is.
        for (QWidget* w : page->findChildren<QWidget*>())
            if (auto* c = dynamic_cast<chat::BoardCard*>(w); c && c->isVisible()) shown << c;
        return shown;
    };
    const QList<chat::BoardCard*> cards = shownCard();
    ASSERT_EQ(cards.size(), 1);
    QPointer<chat::BoardCard> playing(cards.front());
    playing->toggle();
    ASSERT_TRUE(playing->playing());
    fake.clock.advance(500);
    // Whatever else changes meanwhile (the narration starting, a caption, the connection), the card
    // that is playing stays and goes on with its replay.
    notify();
    notify();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(playing) << "the card was rebuilt while it played";
    EXPECT_TRUE(playing->playing());
    EXPECT_LT(playing->progress(), 1.0);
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

TEST_F(Card, TheLiveBoardsBoxGlidesToItsNewHeightWhileTheBoardStaysAtItsTop) {
    loadedStore();
    drawTo(1);
    holder = std::make_unique<QWidget>();
    holder->resize(1200, 1400);
    // A tall window, so the box may grow past the first screen of board before the cap.
    auto* live = new chat::LiveBoardCard(MockPalette::lightBase(), *state, 2000, holder.get());
    live->setGeometry(20, 20, 560, live->heightForWidth(560));
    holder->show();
    pump();
    const int before = live->heightForWidth(560);
    EXPECT_EQ(live->height(), before) << "the first layout takes its height at once";

    // Lines down to y = 1010: the board grows past 768 units, so its box does too.
    drawTo(25);
    live->refresh();
    chat::BoardSurface* surface = live->surface();
    const int after = 36 + int(std::ceil(surface->offsetAndHeight(560).second));
    ASSERT_GT(after, before + 100);
    const double ms = double(chat::BoardSurface::kBoxMs);
    qint64 now = 0;
    for (const qint64 at : {0, 48, 96, 144, 192}) {
        fake.clock.advance(at - now);
        now = at;
        const double t = std::min(1.0, at / ms);
        EXPECT_NEAR(live->heightForWidth(560), before + (after - before) * chat::easeOutCubic(t), 1.5) << at;
        EXPECT_EQ(surface->gliding(), at < chat::BoardSurface::kBoxMs) << at;
        live->resize(560, live->heightForWidth(560));
        if (at == 96) test::snapshotWidget(*holder, QStringLiteral("chat_live_board_gliding"));
    }
    test::snapshotWidget(*holder, QStringLiteral("chat_live_board_grown"));

    // A new width is taken at once, without a glide.
    live->resize(400, live->heightForWidth(400));
    EXPECT_FALSE(surface->gliding());
}

} // namespace
} // namespace quirn
