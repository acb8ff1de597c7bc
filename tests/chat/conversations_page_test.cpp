// The conversations page offscreen: the rail at 720 px and not at 719, the covered page, the empty
// state with its chips, the transcript's lazily built rows, bubbles that expand, the header's
// account dot and subtitle, the rail's rows with their whole ages, and the delete button and long
// press that ask first.
#include "page_fixture.h"

#include "canvas/scratch_pad.h"
#include "chat/chat_bubbles.h"
#include "chat/chat_widgets.h"
#include "chat/eased_value.h"
#include "chat/lazy_column.h"
#include "chat/thread_rail.h"
#include "notebook/notebook_dialogs.h"
#include "state/app_state_settings.h"
#include "tutor/brio_audio.h"
#include "tutor/views/turn_closing_overlay.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace quirn {
namespace {

using chat::ConversationsPage;

class Page : public test::PageFixture {};

// Pixels of the turn-closing pill's amber in `area` of a shot.
int amberPixels(const QImage& shot, QRect area) {
    int n = 0;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qAbs(qRed(p) - 0xF5) < 10 && qAbs(qGreen(p) - 0x9E) < 12 && qAbs(qBlue(p) - 0x0B) < 16;
        }
    return n;
}

TEST_F(Page, TheRailShowsFrom720PixelsAndHidingItBringsBackTheHeaderButton) {
    ConversationsPage& p = openPage(719);
    EXPECT_FALSE(p.railShown());
    EXPECT_EQ(p.railPane(), nullptr);
    ASSERT_TRUE(p.conversationsButton());
    EXPECT_TRUE(p.conversationsButton()->isVisible());
    shot(QStringLiteral("chat_page_719"));

    resizeTo(720);
    EXPECT_TRUE(p.railShown());
    ASSERT_TRUE(p.railPane());
    EXPECT_EQ(p.railPane()->width(), ConversationsPage::kRailWidth);
    EXPECT_FALSE(p.conversationsButton()->isVisible());
    shot(QStringLiteral("chat_page_720"));

    // Hiding the rail brings the button back; on the wide window it shows the rail again.
    ASSERT_TRUE(p.rail()->hideButton());
    QTest::mouseClick(p.rail()->hideButton(), Qt::LeftButton);
    pump();
    EXPECT_FALSE(p.railShown());
    EXPECT_TRUE(p.conversationsButton()->isVisible());
    QTest::mouseClick(p.conversationsButton(), Qt::LeftButton);
    pump();
    EXPECT_TRUE(p.railShown());
    EXPECT_EQ(host->findChildren<QWidget*>(QStringLiteral("threadSheet")).size(), 0);

    // On a narrow window the button opens the sheet instead.
    resizeTo(600);
    QTest::mouseClick(p.conversationsButton(), Qt::LeftButton);
    pump();
    ASSERT_EQ(host->findChildren<QWidget*>(QStringLiteral("threadSheet")).size(), 1);
    shot(QStringLiteral("chat_page_thread_sheet"));
}

TEST_F(Page, ACoveredPageBuildsNeitherHeaderNorRail) {
    ConversationsPage& p = openPage(1100, 760, true);
    EXPECT_EQ(p.header(), nullptr);
    EXPECT_EQ(p.railPane(), nullptr);
    p.setCovered(false);
    pump();
    EXPECT_NE(p.header(), nullptr);
    EXPECT_NE(p.railPane(), nullptr);
}

TEST_F(Page, AnEmptyConversationOffersTheFourChipsAndTheFirstLineShowsTheTranscript) {
    ConversationsPage& p = openPage(1100);
    ASSERT_TRUE(p.emptyState());
    EXPECT_TRUE(p.emptyState()->isVisible());
    QStringList labels;
    for (QAbstractButton* b : p.chipButtons()) labels << b->text();
    EXPECT_EQ(labels, QStringList({"What's due today?", "Open my syllabus", "Practise questions", "My goals"}));
    EXPECT_FALSE(p.chipButtons()[3]->isEnabled());
    QTest::mouseClick(p.chipButtons()[0], Qt::LeftButton);
    EXPECT_EQ(chipsTapped, QStringList({"What's due today?"}));
    shot(QStringLiteral("chat_page_empty"));

    live().push_back(line(true, QStringLiteral("What is a prime number?")));
    notify();
    EXPECT_EQ(p.emptyState(), nullptr);
    EXPECT_TRUE(p.transcript()->isVisible());
    // The line, and the thinking row while Brio is thinking about it.
    EXPECT_EQ(p.transcript()->count(), 1 + (state->brioEvents().brioThinking() ? 1 : 0));
    // The new line schedules a save.
    EXPECT_TRUE(store->savePending());
}

TEST_F(Page, TheTranscriptBuildsOnlyTheRowsInView) {
    ConversationsPage& p = openPage(1000);
    for (int i = 0; i < 400; ++i) live().push_back(line(i % 2 == 0, QStringLiteral("Line number %1").arg(i)));
    notify();
    p.transcript()->scrollToEnd(0);
    pump();
    const auto built = p.transcript()->builtRows();
    EXPECT_LT(built.size(), 80u);
    EXPECT_LT(p.transcript()->rowsBuiltEver(), 160);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.back(), 399);
    shot(QStringLiteral("chat_page_long_transcript"));
}

// Rows far taller than the list's estimate (pictures of working, boards) are measured only as the
// scroll to the end reaches them: the scroll still ends at the last row, and a row that grows while
// the list stands at its end keeps the end in view.
TEST(LazyColumnEnd, TheScrollToTheEndReachesTheLastRowWhateverTheRowsMeasure) {
    struct Row : QWidget {
        int h = 180;
        QSize sizeHint() const override { return {200, h}; }
    };
    chat::LazyColumn column;
    column.resize(500, 400);
    std::map<int, QPointer<Row>> built;
    column.setBuilder([&](int i, QWidget* parent) {
        auto* row = new Row;
        row->setParent(parent);
        built[i] = row;
        return row;
    });
    column.show();
    column.setCount(12);
    QCoreApplication::processEvents();
    column.scrollToEnd(220);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(column.atEnd());
    ASSERT_TRUE(built[11]);
    EXPECT_TRUE(built[11]->isVisible());
    EXPECT_LE(built[11]->geometry().bottom(), column.viewport()->height()) << "the last row is cut off";

    // The last row grows (a picture that loaded): the list follows its end.
    built[11]->h = 320;
    built[11]->updateGeometry();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(column.atEnd());
    EXPECT_LE(built[11]->geometry().bottom(), column.viewport()->height());
    EXPECT_EQ(built[11]->height(), 320);
}

TEST_F(Page, AFoldedTutorLineExpandsToAllItsLines) {
    openPage(900);
    ChatMessage m = line(false, QStringLiteral("Third, we add them."));
    m.captionLines = {QStringLiteral("First, the units."), QStringLiteral("Second, the tens."),
                      QStringLiteral("Third, we add them.")};
    chat::Bubble bubble(MockPalette::lightBase(), m, *state, false);
    bubble.resize(700, bubble.heightForWidth(700));
    bubble.show();
    EXPECT_EQ(bubble.shownText(), "Third, we add them.");
    EXPECT_EQ(bubble.expandLabel(), QString::fromUtf8("\u2304  full text  \u00b7  3 lines"));
    const int before = bubble.heightForWidth(700);
    QTest::mouseClick(&bubble, Qt::LeftButton, {}, bubble.expandRect().center());
    EXPECT_TRUE(bubble.expanded());
    EXPECT_EQ(bubble.shownText(), "First, the units.\n\nSecond, the tens.\n\nThird, we add them.");
    EXPECT_EQ(bubble.expandLabel(), QString::fromUtf8("\u2303  show less"));
    EXPECT_GT(bubble.heightForWidth(700), before);
    bubble.resize(700, bubble.heightForWidth(700));
    test::snapshotWidget(bubble, QStringLiteral("chat_bubble_expanded"));

    // One caption line: nothing to expand. A live line shows what is being spoken.
    ChatMessage one = line(false, QStringLiteral("Only line"));
    one.captionLines = {QStringLiteral("Only line")};
    EXPECT_TRUE(chat::Bubble(MockPalette::lightBase(), one, *state, false).expandLabel().isEmpty());
    state->brioEvents().spokenLine = QStringLiteral("   ");
    EXPECT_EQ(chat::Bubble(MockPalette::lightBase(), m, *state, true).shownText(), "First, the units.");
    state->brioEvents().spokenLine = QStringLiteral("Second, the tens.");
    EXPECT_EQ(chat::Bubble(MockPalette::lightBase(), m, *state, true).shownText(), "Second, the tens.");
    EXPECT_EQ(chat::captionLine({}, QString(), QStringLiteral("text")), "text");
}

TEST_F(Page, TheHeaderShowsTheGoalAndTheAccountDot) {
    ConversationsPage& p = openPage(1000);
    EXPECT_EQ(p.subtitleText(), "");
    state->settings().profileGoal = QStringLiteral("  GCSE Maths  ");
    notify();
    EXPECT_EQ(p.subtitleText(), "GCSE Maths");
    ASSERT_TRUE(p.accountDot());
    EXPECT_EQ(p.accountDot()->toolTip(), QString::fromUtf8("Not signed in \u2014 open settings to sign in"));
    QTest::mouseClick(p.accountDot(), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    // The mode switch shows chat; a tap on its "App" half runs the mode setter, one on "Chat" nothing.
    // ModeSwitch has no meta-object of its own, so findChild would match any widget.
    ModeSwitch* modeSwitch = nullptr;
    for (QWidget* w : p.header()->findChildren<QWidget*>())
        if (auto* m = dynamic_cast<ModeSwitch*>(w)) modeSwitch = m;
    ASSERT_TRUE(modeSwitch);
    EXPECT_EQ(modeSwitch->mode(), AppMode::chat);
    QTest::mouseClick(modeSwitch, Qt::LeftButton, {}, QPoint(modeSwitch->width() * 3 / 4, modeSwitch->height() / 2));
    EXPECT_TRUE(modes.empty());
    QTest::mouseClick(modeSwitch, Qt::LeftButton, {}, QPoint(modeSwitch->width() / 4, modeSwitch->height() / 2));
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0], AppMode::app);
}

TEST(ThreadRailAges, CountWholeUnitsThenShowTheDay) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2025-11-10T12:00:00"), Qt::ISODate);
    struct Row {
        qint64 secondsAgo;
        const char* text;
    };
    const Row rows[] = {{-30, "now"},       {59, "now"},
                        {60, "1m"},         {59 * 60 + 59, "59m"},
                        {61 * 60, "1h"},    {23 * 3600 + 59 * 60, "23h"},
                        {24 * 3600, "1d"},  {6 * 86400 + 23 * 3600, "6d"},
                        {7 * 86400, "3/11"}};
    for (const Row& r : rows) EXPECT_EQ(chat::ageText(now.addSecs(-r.secondsAgo), now), r.text) << r.secondsAgo;
}

TEST_F(Page, ARailRowOpensOnATapAndAsksBeforeALongPressDeletes) {
    ConversationsPage& p = openPage(1100);
    live().push_back(line(true, QStringLiteral("Fractions")));
    live().push_back(line(false, QStringLiteral("Let us look at halves.")));
    store->startNew();
    pump();
    ASSERT_EQ(store->threads().size(), 2u);
    chat::ThreadRail* rail = p.rail();
    ASSERT_TRUE(rail);
    // Newest first: the fresh thread, then "Fractions" with its preview.
    const auto rowTitled = [&](const QString& title) -> chat::ThreadRow* {
        for (int i = 0; i < 2; ++i)
            if (rail->rowAt(i) && rail->rowAt(i)->titleText() == title) return rail->rowAt(i);
        return nullptr;
    };
    chat::ThreadRow* fractions = rowTitled(QStringLiteral("Fractions"));
    ASSERT_TRUE(fractions);
    EXPECT_EQ(fractions->titleText(), "Fractions");
    EXPECT_EQ(fractions->previewText(), "Let us look at halves.");
    EXPECT_EQ(fractions->ageShown(), "now");
    shot(QStringLiteral("chat_page_rail_rows"));
    QTest::mouseClick(fractions, Qt::LeftButton);
    pump();
    EXPECT_EQ(store->active()->title, "Fractions");
    EXPECT_EQ(live().size(), 2u);

    // A long press asks first; keeping it changes nothing.
    fractions = rowTitled(QStringLiteral("Fractions"));
    ASSERT_TRUE(fractions);
    QTest::mousePress(fractions, Qt::LeftButton);
    fake.clock.advance(chat::ThreadRow::kLongPressMs);
    QTest::mouseRelease(fractions, Qt::LeftButton);
    pump();
    ASSERT_TRUE(fractions->confirmation());
    shot(QStringLiteral("chat_page_delete_asked"));
    auto* keep = fractions->confirmation()->findChild<QPushButton*>(QStringLiteral("keep"));
    ASSERT_TRUE(keep);
    keep->click();
    pump();
    EXPECT_EQ(store->threads().size(), 2u);

    // The row's own delete button, there under the pointer, asks the same; "Delete" deletes.
    fractions = rowTitled(QStringLiteral("Fractions"));
    ASSERT_TRUE(fractions);
    ASSERT_TRUE(fractions->deleteButton());
    EXPECT_EQ(fractions->deleteButton()->accessibleName(), "Delete conversation");
    fractions->deleteButton()->click();
    pump();
    ASSERT_TRUE(fractions->confirmation());
    auto* del = fractions->confirmation()->findChild<QPushButton*>(QStringLiteral("delete"));
    ASSERT_TRUE(del);
    del->click();
    pump();
    ASSERT_EQ(store->threads().size(), 1u);
    EXPECT_EQ(store->active()->title, "New conversation");
}

TEST(ElidedLabelSize, ALabelAtItsOwnSizeShowsItsWholeText) {
    for (const char* text : {"now", "1m", "12m", "1h", "23h", "6d", "31/12", "Fractions and halves"}) {
        for (int px : {11, 12, 13, 14}) {
            chat::ElidedLabel label(QString::fromUtf8(text), px, Qt::black);
            label.resize(label.sizeHint());
            EXPECT_EQ(label.shownText(), QString::fromUtf8(text)) << text << " at " << px << " px";
        }
    }
}

TEST_F(Page, TheKeepTalkingPillShowsOnlyWhileTheTutorIsClosingTheTurn) {
    ConversationsPage& p = openPage(1100);
    ASSERT_TRUE(p.closingOverlay());
    // An idle, empty conversation: the chips and nothing over them.
    EXPECT_FALSE(p.closingOverlay()->isVisible());
    QImage idle = shot(QStringLiteral("chat_page_idle_no_pill"));
    const QRect foot(0, idle.height() - 240, idle.width(), 240);
    EXPECT_EQ(amberPixels(idle, foot), 0);

    // The tutor announces the end of the student's turn: the pill stands 96 px above the bottom.
    state->brioAudio().applyServerClosing(4000);
    notify();
    ASSERT_TRUE(p.closingOverlay()->isVisible());
    EXPECT_TRUE(p.closingOverlay()->pill()->isVisible());
    EXPECT_EQ(p.closingOverlay()->pill()->label(), "Keep talking?");
    const QImage closing = shot(QStringLiteral("chat_page_turn_closing"));
    EXPECT_GT(amberPixels(closing, foot), 500);

    // Cancelled, or an announcement of no time: gone again.
    for (const int remaining : {0, -5}) {
        state->brioAudio().applyServerClosing(4000);
        notify();
        state->brioAudio().applyServerClosing(remaining);
        notify();
        EXPECT_FALSE(p.closingOverlay()->isVisible()) << remaining;
    }
    idle = shot(QStringLiteral("chat_page_turn_closed"));
    EXPECT_EQ(amberPixels(idle, foot), 0);
}

TEST_F(Page, TheInputSurfaceGlidesOpenAndShutWithThePad) {
    ConversationsPage& p = openPage(1100);
    QWidget* surface = p.inputSurface();
    const int closedH = surface->height();
    const int bottom = surface->geometry().bottom();
    const int openH = closedH + ConversationsPage::kPadHeight + 1;
    // Frames come every 16 ms from the toggle; each checkpoint is at a frame.
    struct Checkpoint {
        qint64 atMs;
        double openness;
    };
    const double ms = double(ConversationsPage::kSurfaceMs);
    const Checkpoint checkpoints[] = {{0, 0},
                                      {48, chat::easeOutCubic(48 / ms)},
                                      {112, chat::easeOutCubic(112 / ms)},
                                      {176, chat::easeOutCubic(176 / ms)},
                                      {224, 1}};
    for (const bool opening : {true, false}) {
        p.togglePad();
        pump();
        ASSERT_EQ(p.padOpen(), opening);
        qint64 now = 0;
        for (const Checkpoint& c : checkpoints) {
            fake.clock.advance(c.atMs - now);
            now = c.atMs;
            pump();
            const double open = opening ? c.openness : 1 - c.openness;
            const int expected = closedH + int(std::lround((openH - closedH) * open));
            EXPECT_NEAR(surface->height(), expected, 1) << opening << " at " << c.atMs;
            // Anchored at the bottom: the composer row stays put while the pad area grows above it.
            EXPECT_EQ(surface->geometry().bottom(), bottom) << c.atMs;
            ASSERT_TRUE(p.pad());
            EXPECT_EQ(p.pad()->geometry().bottom(), surface->height() - closedH - 2) << c.atMs;
            EXPECT_EQ(p.pad()->isVisible(), surface->height() > closedH) << c.atMs;
            if (opening && c.atMs == 112) shot(QStringLiteral("chat_page_pad_gliding_open"));
        }
        if (opening) shot(QStringLiteral("chat_page_pad_open"));
    }
    EXPECT_EQ(surface->height(), closedH);
    EXPECT_FALSE(p.pad()->isVisible());
}

} // namespace
} // namespace quirn
