/*
 * Drives the three caption buttons against a fake window manager and checks their labels, order,
 * clicks, hover fades and colours. State runs both ways: clicks end up as calls on the fake, and
 * maximise changes made by the fake come back through a listener that the row registers once
 * events have been processed. Fades run on a fake clock, so a test can stop at a chosen moment.
 * The fake outlives each row in these tests, which lets them check that a destroyed row leaves no
 * listener behind.
 */
#include "app/window_button.h"
#include "app/window_buttons.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "theme/quirn_theme.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace quirn {
namespace {

// A strip of paper in the palette's colour with the caption buttons at its right, as they sit on
// a page.
class Backdrop : public QWidget {
public:
    // The theme is made before the buttons, so it is already in place when they are built. The row
    // is then moved so that its right edge lies 6 short of the strip's right edge.
    Backdrop(PalettePtr palette, test::FakeWindowManager& windowManager) : theme(new QuirnTheme(this, palette)) {
        resize(140, 42);
        buttons = new WindowButtons(windowManager, this);
        buttons->move(width() - 6 - buttons->width(), 6);
    }
    // The paper colour is looked up at every paint, so a palette switched later shows at the next
    // repaint without being stored here.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QuirnTheme::of(this)->paper); }

    QuirnTheme* theme;
    WindowButtons* buttons;
};

QStringList labels(const WindowButtons& buttons) {
    return {buttons.minimiseButton()->label(), buttons.maximiseButton()->label(), buttons.closeButton()->label()};
}

TEST(WindowButtons, MiddleLabelFollowsMaximiseEventsAndTaps) {
    test::FakeWindowManager wm;
    Backdrop backdrop(MockPalette::lightBase(), wm);
    backdrop.show();
    // Until the first frame has passed the middle button reads "Maximise" and nothing listens.
    EXPECT_EQ(labels(*backdrop.buttons), (QStringList{"Minimise", "Maximise", "Close"}));
    EXPECT_TRUE(wm.listeners.empty());
    // Processing events lets the first frame pass, after which exactly one listener is registered;
    // the changes below reach the row only through it.
    QCoreApplication::processEvents();
    ASSERT_EQ(wm.listeners.size(), 1u);

    // A change made by the system, not by a click: label and glyph have to follow it together, in
    // both directions.
    wm.setMaximizedBySystem(true);
    EXPECT_EQ(backdrop.buttons->maximiseButton()->label(), "Restore");
    EXPECT_EQ(backdrop.buttons->maximiseButton()->glyph(), WindowButton::Glyph::overlappingSquares);
    wm.setMaximizedBySystem(false);
    EXPECT_EQ(backdrop.buttons->maximiseButton()->label(), "Maximise");
    EXPECT_EQ(backdrop.buttons->maximiseButton()->glyph(), WindowButton::Glyph::square);

    // The same button asks for maximise or unmaximise depending on the state it shows. The label
    // is already "Restore" straight after the click, with no event processing in between.
    QTest::mouseClick(backdrop.buttons->maximiseButton(), Qt::LeftButton, {}, QPoint(19, 15));
    EXPECT_EQ(backdrop.buttons->maximiseButton()->label(), "Restore");
    QTest::mouseClick(backdrop.buttons->maximiseButton(), Qt::LeftButton, {}, QPoint(19, 15));
    QTest::mouseClick(backdrop.buttons->minimiseButton(), Qt::LeftButton, {}, QPoint(19, 15));
    QTest::mouseClick(backdrop.buttons->closeButton(), Qt::LeftButton, {}, QPoint(19, 15));
    // Four clicks give four calls; the two system changes above leave no entry.
    EXPECT_EQ(wm.calls, (QStringList{"maximize", "unmaximize", "minimize", "close"}));
}

TEST(WindowButtons, StayLeftToRightUnderARightToLeftPage) {
    test::FakeWindowManager wm;
    Backdrop backdrop(MockPalette::lightBase(), wm);
    // Child widgets inherit the layout direction from their parent, so without a direction of its
    // own the row would be mirrored here.
    backdrop.setLayoutDirection(Qt::RightToLeft);
    backdrop.show();
    QCoreApplication::processEvents();
    const int minimise = backdrop.buttons->minimiseButton()->x();
    const int maximise = backdrop.buttons->maximiseButton()->x();
    const int close = backdrop.buttons->closeButton()->x();
    EXPECT_LT(minimise, maximise);
    EXPECT_LT(maximise, close);
    // The close button starts at 68, which is two widths of 34, so it stands third.
    EXPECT_EQ(backdrop.buttons->closeButton()->geometry(), QRect(68, 0, 34, 30));
}

TEST(WindowButtons, NewRowAsksWhetherTheWindowIsMaximisedAndStopsListeningWhenGone) {
    test::FakeWindowManager wm;
    // The window is maximised before the row exists, so no event will announce it; the row has to
    // ask for the state itself.
    wm.maximized = true;
    {
        Backdrop backdrop(MockPalette::darkBase(), wm);
        backdrop.show();
        EXPECT_EQ(backdrop.buttons->maximiseButton()->label(), "Maximise");
        QCoreApplication::processEvents();
        EXPECT_EQ(backdrop.buttons->maximiseButton()->label(), "Restore");
        EXPECT_TRUE(backdrop.buttons->maximised());
    }
    // A listener left behind would be called on a destroyed row at the next change.
    EXPECT_TRUE(wm.listeners.empty());

    // Destroyed before its first frame passed: it never registers.
    {
        Backdrop backdrop(MockPalette::darkBase(), wm);
        backdrop.show();
    }
    // Any first-frame work still queued for the destroyed row would run here, and it must not
    // register a listener.
    QCoreApplication::processEvents();
    EXPECT_TRUE(wm.listeners.empty());
}

TEST(WindowButtons, HoverFillsFadeOverTheirTime) {
    test::ScopedFakeClock time;
    test::FakeWindowManager wm;
    Backdrop backdrop(MockPalette::lightBase(), wm);
    backdrop.show();
    WindowButton* close = backdrop.buttons->closeButton();
    WindowButton* minimise = backdrop.buttons->minimiseButton();
    const QColor ink = MockPalette::lightBase()->ink;

    const QColor resting = close->currentFill();
    EXPECT_EQ(resting.rgb(), QColor(0xFCFCFD).rgb());
    EXPECT_NEAR(resting.alphaF(), 0.82, 0.01);
    EXPECT_EQ(close->currentIcon().rgb(), ink.rgb());
    EXPECT_NEAR(close->currentIcon().alphaF(), 0.85, 0.01);

    // The event is sent directly, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(close, &enter);
    EXPECT_TRUE(close->hovered());
    // The icon turns white at once, before the clock has moved; only the fill fades.
    EXPECT_EQ(close->currentIcon(), QColor(Qt::white));
    time.clock.advance(60);
    // After 60 ms the fill lies between the base 0xFCFCFD and the hover red 0xE81123. Green has
    // the longest way to go, from 0xFC to 0x11, so it shows best that the fade is under way; the 2
    // taken off for red allows for rounding.
    const QColor halfway = close->currentFill();
    EXPECT_GT(halfway.red(), 0xE8 - 2);
    EXPECT_LT(halfway.green(), 0xFC);
    EXPECT_GT(halfway.green(), 0x11);
    time.clock.advance(60);
    EXPECT_EQ(close->currentFill().rgba(), 0xFFE81123);

    // A button without a hover fill goes to the full base fill.
    minimise->setHovered(true);
    time.clock.advance(WindowButton::kFadeMs);
    EXPECT_EQ(minimise->currentFill().rgba(), 0xFFFCFCFDu);
    EXPECT_EQ(minimise->currentIcon().rgb(), ink.rgb());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(close, &leave);
    time.clock.advance(WindowButton::kFadeMs + 16); // the ticker stops on its first tick past the fade
    // The comparison includes alpha, so the fill must return to its partly transparent resting
    // value, not just to the same colour.
    EXPECT_EQ(close->currentFill().rgba(), resting.rgba());
    EXPECT_EQ(time.clock.pending(), 0);
}

TEST(WindowButtons, FollowTheThemesPaletteAndSnapshot) {
    test::ScopedFakeClock time;
    test::FakeWindowManager wm;
    for (const PalettePtr& palette : {MockPalette::lightBase(), MockPalette::darkBase()}) {
        const QString mode = palette->dark ? "dark" : "light";
        Backdrop backdrop(palette, wm);
        backdrop.show();
        // Lets the row register its listener, which the system change further down relies on.
        QCoreApplication::processEvents();
        const QColor base = palette->dark ? QColor(0x1F2229) : QColor(0xFCFCFD);
        EXPECT_EQ(backdrop.buttons->closeButton()->currentFill().rgb(), base.rgb());
        test::snapshotWidget(backdrop, "window_buttons_" + mode, 2.0);

        backdrop.buttons->closeButton()->setHovered(true);
        time.clock.advance(WindowButton::kFadeMs);
        wm.setMaximizedBySystem(true);
        test::snapshotWidget(backdrop, "window_buttons_" + mode + "_maximised_close_hover", 2.0);
        backdrop.buttons->closeButton()->setHovered(false);
        time.clock.advance(WindowButton::kFadeMs);
        // The window manager is shared by both passes and a new row asks it for its state, so
        // without this reset the dark row would start as "Restore" in its first picture.
        wm.setMaximizedBySystem(false);
    }

    // Switching the theme's palette recolours the row.
    Backdrop backdrop(MockPalette::lightBase(), wm);
    backdrop.show();
    backdrop.theme->setPalette(MockPalette::darkBase());
    EXPECT_EQ(backdrop.buttons->minimiseButton()->currentFill().rgb(), QColor(0x1F2229).rgb());
}

} // namespace
} // namespace quirn
