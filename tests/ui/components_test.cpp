// The component kit and the shared views driven with real events under the offscreen platform.
#include "ui/desk_components.h"
#include "ui/desk_dialogs.h"
#include "ui/shared_views.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

const PalettePtr& light() {
    return MockPalette::lightBase();
}

// Draws the widget and its children into an image of the widget's own size, so pixel coordinates
// in the tests equal widget coordinates. A new QImage has undefined content, hence the fill before
// drawing.
QImage render(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

} // namespace

TEST(Components, EyebrowShowsCapitalsOnOneLine) {
    Eyebrow e(QStringLiteral("Preferences"), light());
    EXPECT_EQ(e.shownText(), "PREFERENCES");
    EXPECT_LT(e.sizeHint().height(), 20);
}

// Follows one button through rest, hover, press and release. Its colour stays the muted one
// throughout; the states differ in opacity, with the fill going 0, 0.08, 0.16 and back to 0.08.
TEST(Components, GhostButtonHoverAndPress) {
    QWidget host;
    host.resize(300, 100);
    int taps = 0;
    // The host is the parent and deletes the button, so the test keeps a plain pointer. The same
    // ownership holds for the other child widgets made with new here.
    auto* b = new GhostButton(QStringLiteral("Try again"), light(), false, &host);
    b->setOnTap([&] { ++taps; });
    b->setGeometry(QRect(QPoint(10, 10), b->sizeHint()));
    host.show();
    const QColor muted = light()->muted;
    EXPECT_EQ(b->currentFill().alpha(), 0);
    EXPECT_NEAR(b->currentBorder().alphaF(), 0.34, 0.01);
    // The hover is sent by hand, because the simulated press that follows does not count on a real
    // pointer having entered the button.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(b, &enter);
    EXPECT_NEAR(b->currentFill().alphaF(), 0.08, 0.01);
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_NEAR(b->currentFill().alphaF(), 0.16, 0.01); // pressed wins over hovered
    // rgb() leaves the opacity out, so this compares the colour alone; the opacity was checked on
    // the line above.
    EXPECT_EQ(b->currentFill().rgb(), muted.rgb());
    EXPECT_NEAR(b->currentBorder().alphaF(), 0.55, 0.01);
    QTest::mouseRelease(b, Qt::LeftButton);
    EXPECT_NEAR(b->currentFill().alphaF(), 0.08, 0.01); // still hovered after release
    EXPECT_EQ(taps, 1);
    // The suggested height is at least 44, which keeps the button easy to hit by touch.
    EXPECT_GE(b->sizeHint().height(), 44);
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
}

// Two buttons are compared because the pressed colour comes from different places: the default
// fill has its own darker palette colour, while a custom fill has to be darkened by calculation.
TEST(Components, HighlighterButtonFillShadowAndDisabling) {
    QWidget host;
    host.resize(400, 120);
    int presses = 0;
    auto* plain = new HighlighterButton(QStringLiteral("Continue"), light(), &host);
    plain->setOnPressed([&] { ++presses; });
    plain->setGeometry(QRect(QPoint(10, 10), plain->sizeHint()));
    HighlighterButton::Options teal;
    teal.fill = QColor::fromRgba(0xFF2E7D77);
    auto* custom = new HighlighterButton(QStringLiteral("Teal"), light(), teal, &host);
    custom->setGeometry(QRect(QPoint(200, 10), custom->sizeHint()));
    host.show();

    EXPECT_EQ(plain->currentFill(), light()->accent);
    EXPECT_TRUE(plain->hasShadow());
    QTest::mousePress(plain, Qt::LeftButton);
    EXPECT_EQ(plain->currentFill(), light()->accentDeep);
    // Pressing also drops the shadow, so the button looks pushed into the page.
    EXPECT_FALSE(plain->hasShadow());
    QTest::mouseRelease(plain, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    QTest::mousePress(custom, Qt::LeftButton);
    // The pressed colour is translucent black laid over the fill. The alpha 0x22 is 34 of 255,
    // about 13 percent, so the red channel of 46 falls to about 40.
    EXPECT_EQ(custom->currentFill().rgb(), blendOver(QColor::fromRgba(0x22000000), QColor::fromRgba(0xFF2E7D77)).rgb());
    // Guards the line above: if the overlay had no effect, both sides there could be equal without
    // the button having darkened.
    EXPECT_NE(custom->currentFill().rgb(), QColor::fromRgba(0xFF2E7D77).rgb());
    QTest::mouseRelease(custom, Qt::LeftButton);

    // Disabling must do four things together: swallow clicks, drop the shadow, fade the drawing to
    // 0.45 and restore the arrow cursor. Enabling again has to undo them, or the button would look
    // dead while it works.
    plain->setButtonEnabled(false);
    QTest::mouseClick(plain, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(plain->hasShadow());
    EXPECT_DOUBLE_EQ(plain->drawOpacity(), 0.45);
    EXPECT_EQ(plain->cursor().shape(), Qt::ArrowCursor);
    plain->setButtonEnabled(true);
    EXPECT_TRUE(plain->hasShadow());
    EXPECT_DOUBLE_EQ(plain->drawOpacity(), 1.0);
    QTest::mouseClick(plain, Qt::LeftButton);
    EXPECT_EQ(presses, 2);
}

TEST(Components, NotebookPaperRulesAndMargin) {
    EXPECT_EQ(NotebookPaper::ruleYs(100), (QList<qreal>{26, 52, 78}));
    // Rules come every 26 units and must lie strictly above the bottom: 4 * 26 = 104 is left out
    // at a height of 104.
    EXPECT_EQ(NotebookPaper::ruleYs(104), (QList<qreal>{26, 52, 78}));
    // The margin must lie strictly inside the width, so 0 means no margin line and a position
    // equal to the width draws none either.
    EXPECT_FALSE(NotebookPaper::drawsMargin(0, 200));
    EXPECT_FALSE(NotebookPaper::drawsMargin(200, 200));
    EXPECT_TRUE(NotebookPaper::drawsMargin(58, 200));

    QWidget host;
    host.resize(200, 100);
    auto* paper = new NotebookPaper(light(), 58, &host);
    host.show();
    EXPECT_EQ(paper->size(), host.size()); // fills its parent
    const QImage img = render(host);
    // Column 120 is well away from the margin at 58, so it shows just paper and rules. Row 99 is
    // plain paper because the next rule would fall at 104, below the image.
    EXPECT_EQ(img.pixelColor(120, 10).rgb(), light()->paper.rgb());
    EXPECT_EQ(img.pixelColor(120, 26).rgb(), light()->rule.rgb());
    EXPECT_EQ(img.pixelColor(120, 78).rgb(), light()->rule.rgb());
    EXPECT_EQ(img.pixelColor(120, 99).rgb(), light()->paper.rgb());
    EXPECT_NE(img.pixelColor(58, 10).rgb(), light()->paper.rgb()); // the margin line
    // No layout is involved, so the paper itself has to follow the parent's new size.
    host.resize(300, 60);
    EXPECT_EQ(paper->size(), QSize(300, 60));
}

TEST(Components, IndexTabIconAndColours) {
    // The two flags are selected and done, in that order. A tab that is both keeps its own icon
    // and the selected text colour; the check mark appears when a done tab is not selected.
    IndexTab both(QStringLiteral("Goal"), DeskIcon::book, true, true, light());
    EXPECT_EQ(both.shownIcon(), DeskIcon::book);
    EXPECT_EQ(both.foreground().rgba(), fixed_colors::kOnAccent);
    IndexTab done(QStringLiteral("Goal"), DeskIcon::book, false, true, light());
    EXPECT_EQ(done.shownIcon(), DeskIcon::check);
    EXPECT_EQ(done.foreground(), light()->muted);
    IndexTab darkSel(QStringLiteral("Goal"), DeskIcon::book, true, false, MockPalette::darkBase());
    // The dark palette uses a text colour of its own for the selected tab, so the light case does
    // not cover it.
    EXPECT_EQ(darkSel.foreground().rgba(), fixed_colors::kOnSelectedTabDark);
    EXPECT_EQ(both.width(), 132);
}

// Capturing and blurring what lies behind is kept from one paint to the next, and the counter
// shows when it is done again. A move is noticed by the pane itself; invalidateBackdrop is the way
// to ask for a new capture when the pane has stayed put.
TEST(GlassPane, BackdropIsCachedUntilMovedOrInvalidated) {
    QWidget host;
    host.resize(600, 400);
    // Made before the pane, so it lies beneath it in the stacking order and is what the pane
    // captures.
    new NotebookPaper(light(), 58, &host);
    auto* pane = new GlassPane(light(), 16, QMargins(14, 12, 14, 10), &host);
    pane->setGeometry(100, 80, 300, 200);
    host.show();
    render(host);
    render(host);
    EXPECT_EQ(pane->backdropCaptures(), 1);
    pane->move(120, 80);
    render(host);
    EXPECT_EQ(pane->backdropCaptures(), 2);
    pane->invalidateBackdrop();
    render(host);
    EXPECT_EQ(pane->backdropCaptures(), 3);
    // The rules behind the pane are blurred away: its inside is nearly flat.
    const QImage img = render(host);
    // Row 130 is a rule, 5 * 26, and row 131 is bare paper. Without the blur this pair would show
    // the full step between the two colours; both points are inside the pane after its move to x =
    // 120.
    const QColor a = img.pixelColor(250, 130), b = img.pixelColor(250, 131);
    EXPECT_LT(std::abs(a.red() - b.red()), 6);
}

namespace {

// A widget that paints one colour over its whole rect (a veil or a tinted sheet).
class Tint : public QWidget {
public:
    Tint(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

protected:
    // The temporary painter ends with the statement, so painting is finished before the event
    // handler returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

} // namespace

TEST(GlassPane, BlursOnlyWhatIsPaintedBehindIt) {
    // Behind a pane lie the paper, maybe a transparent sibling (a barrier or host with nothing
    // painted) and maybe an ancestor that paints a veil. The face must be the glass over
    // exactly that: no window grey from a widget that paints nothing, and the veil included.
    struct Row {
        const char* name;
        bool dark;
        bool emptySibling;
        bool veilParent;
    };
    const Row rows[] = {{"dark over paper", true, false, false},
                        {"dark with an empty sibling", true, true, false},
                        {"dark inside a veil", true, false, true},
                        {"light inside a veil", false, false, true}};
    for (const Row& row : rows) {
        const PalettePtr palette = row.dark ? MockPalette::darkBase() : light();
        QWidget host;
        host.resize(600, 400);
        auto* paper = new Tint(palette->paper, &host);
        paper->setGeometry(host.rect());
        // This widget covers the whole host but paints nothing. If the capture drew it with a
        // window background, that grey would hide the paper and the colour check would fail.
        if (row.emptySibling) (new QWidget(&host))->setGeometry(host.rect());
        QWidget* parent = &host;
        QColor behind = palette->paper;
        if (row.veilParent) {
            // White over the dark paper and black over the light one, so the veil shifts the
            // colour far enough for its absence to be noticed. Black at 0.5 roughly halves each
            // channel of the light paper.
            const QColor veil = withAlpha(row.dark ? QColor(Qt::white) : QColor(Qt::black), 0.5);
            auto* v = new Tint(veil, &host);
            v->setGeometry(host.rect());
            // The pane becomes a child of the veil, so the veil is an ancestor and not a sibling:
            // a capture that looked at siblings alone would miss it.
            parent = v;
            // The expected colour is built from the back forwards: the veil goes over the paper
            // here, and the glass goes over that result below. Swapping the order would give
            // another colour.
            behind = blendOver(veil, behind);
        }
        auto* pane = new GlassPane(palette, 16, {}, parent);
        pane->setGeometry(150, 60, 300, 300);
        host.show();
        const QImage img = render(host);
        // Near the top of the pane, where its own shadow (22 px down) barely reaches.
        const QColor shown = img.pixelColor(300, 64);
        const QColor expected = blendOver(palette->glass, behind);
        EXPECT_NEAR(shown.red(), expected.red(), 8) << row.name;
        EXPECT_NEAR(shown.green(), expected.green(), 8) << row.name;
        EXPECT_NEAR(shown.blue(), expected.blue(), 8) << row.name;
    }
}

TEST(SurfaceStatusView, ScrollsOnlyWhenTallerThanTheRoom) {
    // Row: the room's height, whether the panel scrolls in it.
    const std::pair<int, bool> rows[] = {{400, false}, {270, false}, {120, true}};
    for (auto [height, scrolls] : rows) {
        SurfaceStatus::Options retry;
        // The callback does nothing; it is there because giving one makes the retry button appear,
        // which adds to the height of the panel.
        retry.onRetry = [] {};
        SurfaceStatus status(light(), SurfaceStatusKind::offline, retry);
        status.resize(420, height);
        status.show();
        // Lets the pending layout work run, so the scroll range and the widths below are final.
        QApplication::processEvents();
        auto* area = status.findChild<QScrollArea*>();
        ASSERT_TRUE(area);
        EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, scrolls) << height;
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), scrolls) << height;
        // The button row stays inside the padded column, full width when the room allows.
        auto* button = status.findChildren<QAbstractButton*>().value(0);
        ASSERT_TRUE(button);
        // The column is 340 wide with 48 of padding, so the button is 292. The same figure holds
        // in the row that scrolls, so the scroll bar must not narrow the column.
        EXPECT_EQ(button->width(), 340 - 48) << height;
    }
}

// The buttons follow from the callbacks given together with the kind. Sign-in shows retry as a
// fallback, but a sign-in callback replaces it; offline shows retry and the extra action side by
// side.
TEST(SurfaceStatusView, PanelsAndButtons) {
    int retries = 0, signIns = 0;
    SurfaceStatus::Options retryOnly;
    retryOnly.onRetry = [&] { ++retries; };
    SurfaceStatus signInRetry(light(), SurfaceStatusKind::signIn, retryOnly);
    EXPECT_EQ(signInRetry.buttonLabels(), QStringList{"Try again"});
    EXPECT_EQ(signInRetry.shownTitle(), "Sign in to continue");

    SurfaceStatus bare(light(), SurfaceStatusKind::signIn);
    EXPECT_TRUE(bare.buttonLabels().isEmpty());
    ASSERT_TRUE(bare.shownMessage());

    // Copies the retry callback and adds sign-in, so the single label expected below proves that
    // sign-in took its place.
    SurfaceStatus::Options withSignIn = retryOnly;
    withSignIn.onSignIn = [&] { ++signIns; };
    SurfaceStatus signIn(light(), SurfaceStatusKind::signIn, withSignIn);
    EXPECT_EQ(signIn.buttonLabels(), QStringList{"Sign in with Google"});
    signIn.findChildren<QAbstractButton*>().front()->click();
    EXPECT_EQ(signIns, 1);

    SurfaceStatus empty(light(), SurfaceStatusKind::empty);
    EXPECT_TRUE(empty.buttonLabels().isEmpty());
    EXPECT_EQ(empty.shownTitle(), "Nothing here yet");
    EXPECT_FALSE(empty.shownMessage());
    // Each text can be replaced on its own panel: the defaults above have a title and no message,
    // and this one supplies both along with a labelled action.
    SurfaceStatus::Options custom;
    custom.title = QStringLiteral("No papers");
    custom.message = QStringLiteral("Pick a course first.");
    custom.actionLabel = QStringLiteral("Browse courses");
    custom.onAction = [] {};
    SurfaceStatus emptyAction(light(), SurfaceStatusKind::empty, custom);
    EXPECT_EQ(emptyAction.shownTitle(), "No papers");
    EXPECT_EQ(emptyAction.shownMessage(), "Pick a course first.");
    EXPECT_EQ(emptyAction.buttonLabels(), QStringList{"Browse courses"});

    SurfaceStatus::Options offlineBoth = retryOnly;
    offlineBoth.actionLabel = QStringLiteral("Work offline");
    offlineBoth.onAction = [] {};
    SurfaceStatus offline(light(), SurfaceStatusKind::offline, offlineBoth);
    EXPECT_EQ(offline.buttonLabels(), (QStringList{"Try again", "Work offline"}));
    // Retry comes first in the row, so the front button must be that one; the count shows that
    // label and callback belong together.
    offline.findChildren<QAbstractButton*>().front()->click();
    EXPECT_EQ(retries, 1);

    // The fake clock is in place before the loading panel is built and outlives it, as locals are
    // destroyed in reverse order.
    quirn::test::ScopedFakeClock clock;
    SurfaceStatus::Options titled;
    titled.title = QStringLiteral("ignored");
    // Loading ignores a caller's title: the shown title stays empty even though one was passed.
    SurfaceStatus loading(light(), SurfaceStatusKind::loading, titled);
    EXPECT_TRUE(loading.buttonLabels().isEmpty());
    EXPECT_TRUE(loading.shownTitle().isEmpty());
}

TEST(QuestionChooserView, OpensNearTheCurrentQuestion) {
    EXPECT_EQ(QuestionChooser::initialOffset(0), 0);
    EXPECT_EQ(QuestionChooser::initialOffset(5), 380);
    QList<ChooserQuestion> qs;
    for (int i = 0; i < 12; ++i)
        qs << ChooserQuestion{QStringLiteral("Topic %1").arg(i), QStringLiteral("Solve for x")};
    int picked = -1;
    // The state callback is asked by index and calls the first three questions read, which gives
    // the count of 3 of 12. Question 5 is the one currently open.
    QuestionChooser chooser(
        light(), qs, 5, [](int i) { return i < 3 ? CoachQuestionState::read : CoachQuestionState::unread; },
        [&](int i) { picked = i; }, [] {});
    chooser.resize(420, 560);
    chooser.show();
    // The list needs its layout before it has a scroll range; read earlier, the position could
    // still be held at 0.
    QApplication::processEvents();
    EXPECT_EQ(chooser.readLine(), "3 of 12 read");
    EXPECT_EQ(chooser.list()->verticalScrollBar()->value(), 380);
    // The search starts from the list's content, so other buttons of the chooser are not counted
    // as cards.
    auto cards = chooser.list()->widget()->findChildren<QAbstractButton*>();
    ASSERT_EQ(cards.size(), 12);
    cards[7]->click();
    // The callback gets the index counted from 0, while the spoken name counts from 1: card 5 is
    // called Question 6.
    EXPECT_EQ(picked, 7);
    EXPECT_EQ(cards[5]->accessibleName(), "Question 6, not read, currently open. Solve for x");
    // With no question text the name still ends in the full stop and space that would come before
    // it.
    EXPECT_EQ(questionCardName(1, CoachQuestionState::skipped, false, ""), "Question 1, skipped. ");
}

TEST(WheelScrollsSidewaysView, WheelMovesAHorizontalStrip) {
    QScrollArea strip;
    auto* inner = new QWidget;
    inner->setFixedSize(400, 50);
    strip.setWidget(inner);
    strip.resize(300, 70);
    strip.show();
    // Parented to the strip, which therefore owns it and deletes it.
    new WheelScrollsSideways(&strip);
    auto* bar = strip.horizontalScrollBar();
    // The test starts from 50 and scrolls further, so there must be room beyond that point.
    ASSERT_GT(bar->maximum(), 50);
    bar->setValue(50);
    // One notch of a plain wheel: the pixel delta is empty and the angle is -120 vertically, which
    // must move the strip sideways by 120.
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip.viewport(), &down);
    // 50 + 120 = 170, held to the end of the range. The content is 400 wide in a strip of 300, so
    // the range is near 100 and the limit is what counts here.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), 170));
    const int before = bar->value();
    // An event that already has a sideways part is not converted, so the position must stay as it
    // was.
    QWheelEvent diagonal(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(30, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip.viewport(), &diagonal);
    EXPECT_EQ(bar->value(), before);
}

TEST(ScaledMathView, TypesetsOrFallsBackAndOnlyShrinks) {
    ScaledMath good(QStringLiteral("\\frac{a}{b}+x^2"), DeskType::body().withColor(light()->ink));
    EXPECT_TRUE(good.typeset());
    const QSize natural = good.sizeHint();
    // Three times the room in both directions leaves the scale at 1: formulas are made smaller to
    // fit, not larger.
    good.resize(natural.width() * 3, natural.height() * 3);
    EXPECT_DOUBLE_EQ(good.currentScale(), 1.0);
    // Height is ample, so the width decides: half of it needs a scale of about 0.5, and 0.6 leaves
    // some slack.
    good.resize(natural.width() / 2, natural.height() * 3);
    EXPECT_LT(good.currentScale(), 0.6);

    // The brace is left open, so this cannot be typeset, and the view must still show something
    // for it.
    ScaledMath bad(QStringLiteral("\\frac{a"), DeskType::body().withColor(light()->ink));
    EXPECT_FALSE(bad.typeset());
    bad.resize(400, 40);
    const QImage img = render(bad);
    bool inked = false;
    for (int x = 0; x < img.width() && !inked; ++x)
        for (int y = 0; y < img.height() && !inked; ++y) inked = img.pixelColor(x, y).alpha() > 100;
    EXPECT_TRUE(inked); // the TeX itself is shown as text
}

// The goal date picker is the desk's own: a month grid in the desk's palette with "Cancel" and
// "Set date", not the system calendar; the keys move the day within the range.
TEST(DayPickerView, AMonthGridInTheDesksStyleThatTheKeysMove) {
    QWidget host;
    host.resize(400, 300);
    host.show();
    // The dates are the first allowed day, the day selected at the start and the last allowed day.
    // Starting just one day after the first lets a few keys reach the limit.
    const DayRange range{QDate(2026, 12, 16), QDate(2026, 12, 17), QDate(2027, 6, 30)};
    bool looked = false;
    // pickDay blocks until the dialog closes, so the checks are queued beforehand and run inside
    // the dialog's own event loop. Setting the timer after the call would leave nobody to press a
    // key.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // ASSERT in a lambda leaves the lambda and not the test, which is why the body checks the
        // looked flag afterwards.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QStringLiteral("dayPicker"));
        EXPECT_EQ(dialog->findChild<QCalendarWidget*>(), nullptr) << "no system calendar";
        QStringList labels;
        for (auto* b : dialog->findChildren<QAbstractButton*>()) labels << b->text();
        EXPECT_TRUE(labels.contains(QStringLiteral("Cancel"))) << labels.join(", ").toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("Set date"))) << labels.join(", ").toStdString();
        // Taken before the keys are sent, so the picture shows the dialog as it opens.
        test::snapshotWidget(*dialog, QStringLiteral("desk_day_picker"));
        looked = true;
        // A day on, then a week back (not before the first day), then Enter picks.
        QWidget* grid = dialog->findChild<QWidget*>(QStringLiteral("dayGrid"));
        ASSERT_NE(grid, nullptr);
        // From 17 December, Right goes to the 18th and Up would go to the 11th, which is held at
        // the 16th. Return then accepts that day and closes the dialog, which lets pickDay return.
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Up);
        QTest::keyClick(grid, Qt::Key_Return);
    });
    const std::optional<QDate> picked = pickDay(&host, range);
    EXPECT_TRUE(looked);
    // An empty result means no date was chosen; stopping here keeps the next line from reading it.
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, QDate(2026, 12, 16)) << "a week back stops at the first day";
}
