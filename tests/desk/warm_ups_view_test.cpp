// The warm-up views offscreen: the card's rotation, slide and swipes on a fake clock, the window's
// pills, and both games driven with mouse events; their pictures land in the artifacts folder.
#include "desk/games/number_slide_game.h"
#include "desk/games/steady_hand_game.h"
#include "desk/games/warm_up_card.h"
#include "desk/games/warm_up_overlay.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"
#include "support/view_lookup.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <cmath>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

PalettePtr light() {
    return resolvePalette(Brightness::light, ThemeAccent::marigold);
}
PalettePtr dark() {
    return resolvePalette(Brightness::dark, ThemeAccent::marigold);
}

void drag(QWidget* w, int fromX, int toX, test::FakeClock& clock, qint64 holdMsBeforeLift = 0) {
    const int y = w->height() / 2;
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(fromX, y));
    const int steps = 6;
    for (int i = 1; i <= steps; ++i) {
        clock.advance(10);
        QMouseEvent move(QEvent::MouseMove, QPointF(fromX + (toX - fromX) * i / steps, y),
                         w->mapToGlobal(QPointF(fromX + (toX - fromX) * i / steps, y)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    if (holdMsBeforeLift) clock.advance(holdMsBeforeLift);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(toX, y));
}

TEST(WarmUpCardView, RotatesEverySixSecondsUntilTheFirstSwipe) {
    test::ScopedFakeClock fake;
    std::vector<QString> played;
    auto h = test::paperHost(light(), {420, 240});
    auto* card = new WarmUpCard(
        light(), [&](const WarmUp& w) { played.push_back(QString::fromUtf8(w.id)); }, h.get());
    card->setGeometry(10, 10, 400, 220);
    h->show();
    QApplication::processEvents();
    const WarmUp& today = warmUpOfTheDay();
    EXPECT_STREQ(card->shown().id, today.id);
    EXPECT_TRUE(card->rotating());
    EXPECT_EQ(card->dotWidths()[0], 16);

    fake.clock.advance(5999);
    EXPECT_EQ(card->index(), 0);
    fake.clock.advance(1);
    EXPECT_EQ(card->index(), 1);
    EXPECT_TRUE(card->forward());
    // Half way through the slide both faces are on show, the new one coming in from the right.
    fake.clock.advance(225);
    QWidget* incoming = card->faceOf(card->shown());
    QWidget* outgoing = card->faceOf(today);
    EXPECT_TRUE(incoming->isVisible());
    EXPECT_TRUE(outgoing->isVisible());
    EXPECT_GT(incoming->x(), 0);
    EXPECT_LT(outgoing->x(), 0);
    test::snapshotWidget(*h, QStringLiteral("warmup_card_sliding_light"));
    fake.clock.advance(300);
    EXPECT_EQ(incoming->x(), 0);
    EXPECT_FALSE(outgoing->isVisible());
    fake.clock.advance(6000 - 525);
    EXPECT_EQ(card->index(), 0);

    // "Play" on the second warm-up opens that one, not the warm-up of the day.
    fake.clock.advance(6000);
    fake.clock.advance(500);
    ASSERT_EQ(card->index(), 1);
    auto* play = card->faceOf(card->shown())->findChild<QAbstractButton*>(QStringLiteral("play"));
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], QString::fromUtf8(card->shown().id));
    EXPECT_NE(played[0], QString::fromUtf8(today.id));

    // A drag that stops before the lift has no velocity: nothing changes, the rotation runs on.
    QWidget* face = card->faceOf(card->shown());
    drag(face, 300, 120, fake.clock, 200);
    EXPECT_EQ(card->index(), 1);
    EXPECT_TRUE(card->rotating());
    EXPECT_EQ(played.size(), 1u); // a drag is no tap

    // A swipe to the left steps forward and stops the rotation for good.
    drag(face, 300, 120, fake.clock);
    EXPECT_EQ(card->index(), 0);
    EXPECT_TRUE(card->forward());
    EXPECT_FALSE(card->rotating());
    fake.clock.advance(60000);
    EXPECT_EQ(card->index(), 0);
    // A swipe to the right steps back: with two warm-ups the other one, sliding in from the left.
    drag(card->faceOf(card->shown()), 100, 300, fake.clock);
    EXPECT_EQ(card->index(), 1);
    EXPECT_FALSE(card->forward());
    fake.clock.advance(100);
    EXPECT_LT(card->faceOf(card->shown())->x(), 0);
    fake.clock.advance(1000);
    test::snapshotWidget(*h, QStringLiteral("warmup_card_light"));
}

TEST(WarmUpCardView, TheCardInTheDarkPalette) {
    test::ScopedFakeClock fake;
    auto h = test::paperHost(dark(), {420, 240});
    auto* card = new WarmUpCard(dark(), {}, h.get());
    card->setGeometry(10, 10, 400, 220);
    h->show();
    QApplication::processEvents();
    test::snapshotWidget(*h, QStringLiteral("warmup_card_dark"));
    fake.clock.advance(6000);
    fake.clock.advance(1000);
    test::snapshotWidget(*h, QStringLiteral("warmup_card_dark_second"));
}

TEST(WarmUpWindow, PillsSwitchGamesAndTheSelectedPillKeepsTheGame) {
    test::ScopedFakeClock fake;
    auto h = test::paperHost(light(), {640, 720});
    auto* window = new WarmUpOverlay(light(), nullptr, h.get());
    window->setGeometry(h->rect());
    h->show();
    QApplication::processEvents();
    EXPECT_STREQ(window->selected().id, warmUpOfTheDay().id);

    window->select(kWarmUps[0]);
    auto* game = dynamic_cast<NumberSlideGame*>(window->game());
    ASSERT_NE(game, nullptr);
    // Make a move the game can keep: tap the first tile next to the blank.
    const auto& tiles = game->board().tiles();
    const int blank = int(std::find(tiles.begin(), tiles.end(), 0) - tiles.begin());
    game->tapCell(NumberSlideBoard::neighbours(blank).front());
    ASSERT_EQ(game->board().moves(), 1);
    const auto board = game->board().tiles();

    QTest::mouseClick(window->pillOf(kWarmUps[0]), Qt::LeftButton);
    EXPECT_EQ(window->game(), game);
    EXPECT_EQ(game->board().tiles(), board);
    EXPECT_EQ(game->movesText(), QStringLiteral("1 move"));

    QTest::mouseClick(window->pillOf(kWarmUps[1]), Qt::LeftButton);
    ASSERT_NE(dynamic_cast<SteadyHandGame*>(window->game()), nullptr);
    QApplication::processEvents();
    test::snapshotWidget(*h, QStringLiteral("warmup_window_steady_hand_light"));
    QTest::mouseClick(window->pillOf(kWarmUps[0]), Qt::LeftButton);
    auto* fresh = dynamic_cast<NumberSlideGame*>(window->game());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->board().moves(), 0);

    // Built with a warm-up, it starts there.
    WarmUpOverlay second(light(), &kWarmUps[1]);
    EXPECT_STREQ(second.selected().id, "steady_hand");
}

// The pills' looks blend over 120 ms: a pill only part way there mid-blend, fully there at the
// end; a pick made mid-blend turns back from where the pill stands rather than jumping.
TEST(WarmUpWindow, PillLooksBlendOverTheirOwnTime) {
    test::ScopedFakeClock fake;
    WarmUpOverlay window(light(), &kWarmUps[0]);
    window.resize(640, 720);
    EXPECT_EQ(window.pillShare(kWarmUps[0]), 1);
    EXPECT_EQ(window.pillShare(kWarmUps[1]), 0);
    window.select(kWarmUps[1]);
    fake.clock.advance(60);
    EXPECT_NEAR(window.pillShare(kWarmUps[1]), 0.5, 0.01);
    EXPECT_NEAR(window.pillShare(kWarmUps[0]), 0.5, 0.01);
    window.select(kWarmUps[0]); // back before the blend ends
    EXPECT_NEAR(window.pillShare(kWarmUps[0]), 0.5, 0.01);
    fake.clock.advance(30);
    EXPECT_NEAR(window.pillShare(kWarmUps[0]), 0.625, 0.01);
    fake.clock.advance(200);
    EXPECT_EQ(window.pillShare(kWarmUps[0]), 1);
    EXPECT_EQ(window.pillShare(kWarmUps[1]), 0);
}

// The page dots: the shown warm-up's dot is a wide accent pill, the other a small faint dot, and a
// step moves both width and colour over 220 ms.
TEST(WarmUpCardView, DotsMoveTheirWidthAndColourWithTheShownWarmUp) {
    test::ScopedFakeClock fake;
    const PalettePtr pal = light();
    auto h = test::paperHost(pal, {420, 240});
    auto* card = new WarmUpCard(pal, {}, h.get());
    card->setGeometry(10, 10, 400, 220);
    h->show();
    QApplication::processEvents();
    QWidget* dots = card->findChild<QWidget*>(QStringLiteral("dots"));
    ASSERT_NE(dots, nullptr);
    // The middle of each dot, right-aligned in the dots' box: the last dot's centre is 3 px in
    // from the right edge, the one before it 5 px further left than that dot's width.
    const auto colourAt = [&](int fromRight) {
        const QImage shot = dots->grab().toImage();
        return QColor(shot.pixel(shot.width() - fromRight, shot.height() / 2));
    };
    const auto isAccent = [&](QColor c) {
        return std::abs(c.red() - pal->accent.red()) < 20 && std::abs(c.green() - pal->accent.green()) < 20 &&
               std::abs(c.blue() - pal->accent.blue()) < 20;
    };
    // At rest the first (wide) dot is accent, the second one faint.
    EXPECT_EQ(card->dotWidths(), (std::vector<double>{16, 6}));
    EXPECT_TRUE(isAccent(colourAt(6 + 5 + 8)));
    EXPECT_FALSE(isAccent(colourAt(3)));
    fake.clock.advance(WarmUpCard::kRotateMs);
    fake.clock.advance(110); // half the dots' time
    const std::vector<double> mid = card->dotWidths();
    EXPECT_NEAR(mid[0], 11, 0.5);
    EXPECT_NEAR(mid[1], 11, 0.5);
    EXPECT_FALSE(isAccent(colourAt(5))) << "the colour jumped ahead of the width";
    fake.clock.advance(WarmUpCard::kSlideMs);
    EXPECT_EQ(card->dotWidths(), (std::vector<double>{6, 16}));
    EXPECT_TRUE(isAccent(colourAt(8)));
    EXPECT_FALSE(isAccent(colourAt(16 + 5 + 3)));
}

TEST(NumberSlideView, TapsMoveOnlyNeighboursAndSolvingChangesTheLook) {
    test::ScopedFakeClock fake;
    for (const PalettePtr& palette : {light(), dark()}) {
        auto h = test::paperHost(palette, {520, 640});
        auto* game = new NumberSlideGame(palette, {}, h.get());
        game->setGeometry(h->rect());
        h->show();
        QApplication::processEvents();
        EXPECT_FALSE(game->board().solved());
        EXPECT_EQ(game->movesText(), QStringLiteral("0 moves"));
        EXPECT_EQ(game->buttonText(), QStringLiteral("Shuffle"));

        // One move from solved: the blank in the middle of the bottom row, 8 at the right.
        game->board().setTiles({1, 2, 3, 4, 5, 6, 7, 0, 8});
        game->tapCell(0); // far from the blank
        game->tapCell(7); // the blank itself
        EXPECT_EQ(game->movesText(), QStringLiteral("0 moves"));
        QWidget* board = game->boardView();
        const QRect sq(0, 0, std::min(board->width(), 360), std::min(board->width(), 360));
        const QPoint cell8((board->width() - sq.width()) / 2 + sq.width() * 5 / 6, sq.height() * 5 / 6);
        QTest::mouseClick(board, Qt::LeftButton, {}, cell8);
        EXPECT_TRUE(game->board().solved());
        EXPECT_EQ(game->movesText(), QStringLiteral("1 move"));
        EXPECT_EQ(game->statusText(), QStringLiteral("Solved in 1 moves — nice."));
        EXPECT_EQ(game->buttonText(), QStringLiteral("Play again"));
        QTest::mouseClick(board, Qt::LeftButton, {}, cell8);
        EXPECT_EQ(game->board().moves(), 1);
        test::snapshotWidget(*h, QStringLiteral("number_slide_solved_") + (palette->dark ? "dark" : "light"));
        game->shuffle();
        EXPECT_FALSE(game->board().solved());
        EXPECT_EQ(game->movesText(), QStringLiteral("0 moves"));
        test::snapshotWidget(*h, QStringLiteral("number_slide_") + (palette->dark ? "dark" : "light"));
    }
    EXPECT_EQ(moveCountText(2), QStringLiteral("2 moves"));
}

TEST(SteadyHandView, RescoresAtMostEvery100MsAndOnLiftAndFinishesMidStroke) {
    test::ScopedFakeClock fake;
    auto h = test::paperHost(light(), {520, 680});
    auto* game = new SteadyHandGame(light(), h.get());
    game->setGeometry(h->rect());
    h->show();
    QApplication::processEvents();
    EXPECT_EQ(game->statusText(), QStringLiteral("Trace the circle."));
    EXPECT_EQ(game->progressText(), QStringLiteral("Circle"));
    EXPECT_FALSE(game->clearShown());

    const UnitPolyline& circle = game->figure().points;
    game->pointerDown(circle[0]);
    EXPECT_EQ(game->progressText(), QStringLiteral("0% traced"));
    EXPECT_TRUE(game->clearShown());
    // The first move is a rescore (the last one was at the epoch); the next ones within 100 ms are not.
    game->pointerMove(circle[1]);
    EXPECT_EQ(game->rescores(), 1);
    for (int i = 2; i < 40; ++i) {
        fake.clock.advance(2);
        game->pointerMove(circle[size_t(i)]);
    }
    EXPECT_EQ(game->rescores(), 1);
    fake.clock.advance(100);
    game->pointerMove(circle[40]);
    EXPECT_EQ(game->rescores(), 2);
    game->pointerUp();
    EXPECT_EQ(game->rescores(), 3);
    EXPECT_EQ(game->statusText(), QStringLiteral("Keep going — stay inside the band."));

    // Along the whole circle in one stroke: it finishes at the rescore that reaches 92 %, and what
    // the pointer does after that is not recorded.
    game->clear();
    game->pointerDown(circle[0]);
    size_t recordedAtFinish = 0;
    for (size_t i = 1; i < circle.size(); ++i) {
        fake.clock.advance(101);
        game->pointerMove(circle[i]);
        if (game->finished() && !recordedAtFinish) recordedAtFinish = game->strokes().back().size();
    }
    ASSERT_TRUE(game->finished());
    EXPECT_LT(recordedAtFinish, circle.size());
    EXPECT_EQ(game->strokes().back().size(), recordedAtFinish);
    EXPECT_GE(game->score().score, 90);
    EXPECT_TRUE(game->statusText().startsWith(QStringLiteral("Rock steady — ")));
    EXPECT_FALSE(game->clearShown());
    test::snapshotWidget(*h, QStringLiteral("steady_hand_finished_light"));

    // Next goes round the four figures, each idle.
    for (const char* name : {"Wave", "Figure eight", "Spiral", "Circle"}) {
        game->next();
        EXPECT_EQ(game->figure().name, QString::fromUtf8(name));
        EXPECT_TRUE(game->strokes().empty());
        EXPECT_FALSE(game->finished());
    }
    game->next();
    game->next();
    EXPECT_EQ(game->statusText(), QStringLiteral("Trace the figure eight."));
    // Drawn with the mouse: a press and a lift without movement is a one-point stroke.
    QWidget* board = game->boardView();
    QTest::mouseClick(board, Qt::LeftButton, {}, QPoint(board->width() / 2, 40));
    ASSERT_EQ(game->strokes().size(), 1u);
    EXPECT_EQ(game->strokes()[0].size(), 1u);
    test::snapshotWidget(*h, QStringLiteral("steady_hand_light"));
}

} // namespace
