// The notebook actions driven with events in a real window, over the real notebook store: the
// "New notebook" sheet, rename, cover colour, delete, the PDF-kind choice and the notices.
#include "bridge/api/storage_api.h"
#include "library/real_core.h"
#include "notebook/notebook_actions.h"
#include "notebook/notebook_dialogs.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "theme/quirn_theme.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

// Runs queued events until `done` holds (or a second has passed).
// Runs events (file work finishes on a worker thread) until `done` holds, at most 15 s.
using test::settleUntil;

// Gives each test a shown 900 by 700 window with a theme and a child view to open the dialogs
// from. Tests that touch the library call openLibrary() first; without it `state` stays null and
// lib() must not be used. The lookup helpers search the window afresh on each call, so they follow
// whichever dialog is showing at that moment.
class NotebookActions : public testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 700);
        new QuirnTheme(&window, MockPalette::lightBase());
        window.show();
        // The window owns the view through Qt's parent link, so the raw pointer is not deleted
        // here.
        view = new QWidget(&window);
        view->setGeometry(0, 0, 900, 700);
        view->show();
    }
    void TearDown() override {
        // A test that skipped or never opened a library has no state, and then there is no store
        // to close.
        if (state) native::storageClose();
    }

    // A library in a fresh folder of the real store, "Scratchpad" open.
    bool openLibrary() {
        // Leaves `state` null when the core cannot be opened; the tests turn the false into a
        // skip.
        if (!test::openRealCore()) return false;
        QDir().mkpath(temp.file("data"));
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        // The state gets a raw pointer on each call, so `prefs` is filled before this and has to
        // outlive the state.
        state->setPreferenceSource([this] { return prefs.get(); });
        // init() is waited for before the library opens, because both work on the same data folder
        // and run as tasks.
        waitTask(state->init(temp.file("data")));
        waitTask(lib().openLibrary(temp.file("data")));
        return true;
    }
    AppStateLibrary& lib() { return state->library(); }

    // The overlay showing now (a closed one waits for its deferred delete).
    NotebookOverlay* overlay() {
        for (auto* o : window.findChildren<NotebookOverlay*>())
            if (!o->finishedAlready()) return o;
        return nullptr;
    }
    // Reads overlay() without a null check, so a dialog must be showing. An unknown label gives
    // null, which click() reports as a failure.
    QPushButton* button(const QString& label) {
        for (auto* b : overlay()->findChildren<QPushButton*>())
            if (b->text() == label) return b;
        return nullptr;
    }
    QLineEdit* field(const char* name) { return overlay()->findChild<QLineEdit*>(QLatin1String(name)); }
    // The assertion leaves only this helper, and the calling test carries on. A null `at` means
    // the centre of the widget; since QPoint(0, 0) counts as null, a click on the exact corner
    // cannot be asked for.
    void click(QWidget* w, QPoint at = {}) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
    // The swatches are reached by their rectangle inside the row, so the click goes to the row
    // itself, in its own coordinates.
    void pickSwatch(int index) {
        auto* row = overlay()->findChild<ColorRow*>();
        ASSERT_TRUE(row);
        click(row, row->swatchRect(index).center());
    }
    // Relies on the panel leaving the overlay's top left corner free.
    void tapOutside() { QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(5, 5)); }
    // Empty both when there is no bar and when the bar has no text, so tests can read an empty
    // string as "no notice".
    QString noticeText() {
        auto* bar = NoticeBar::of(&window);
        return bar ? bar->text() : QString();
    }

    QWidget window;
    QWidget* view = nullptr;
    // Members are destroyed in reverse order: the state goes first, then the preferences and
    // secure storage it uses, then the temporary folder.
    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
};

TEST_F(NotebookActions, CreateTrimsTheNameAndSubjectAndOpensTheNotebookInTheChosenCover) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    // The task stays pending while the test types and clicks; waitTask() collects the sheet's
    // answer at the end.
    auto task = showCreateNotebookSheet(view, *state);
    ASSERT_TRUE(overlay());
    EXPECT_EQ(overlay()->placement(), NotebookOverlay::Placement::bottomSheet);
    EXPECT_EQ(window.focusWidget(), field("nameField")) << "the name field is focused at once";
    QPushButton* create = button("Create");
    ASSERT_TRUE(create);
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClicks(field("nameField"), "   ");
    EXPECT_FALSE(create->isEnabled()) << "a name of spaces only keeps Create off";
    // These keys follow the three spaces already typed, so the field holds "   Physics  " and the
    // trim is tested at both ends.
    QTest::keyClicks(field("nameField"), "Physics  ");
    EXPECT_TRUE(create->isEnabled());
    QTest::keyClicks(field("subjectField"), "  Mechanics ");
    pickSwatch(3);
    EXPECT_EQ(overlay()->findChild<ColorRow*>()->selected(), kCoverPalette[3]);
    test::snapshotWidget(window, "notebook_new_sheet");
    click(create);
    EXPECT_TRUE(waitTask(std::move(task)));
    ASSERT_TRUE(lib().currentNotebook);
    EXPECT_EQ(lib().currentNotebook->name, "Physics");
    EXPECT_EQ(lib().currentNotebook->subject, "Mechanics");
    EXPECT_EQ(lib().currentNotebook->color, kCoverPalette[3]);
    // The seeded "Scratchpad" plus the new one.
    EXPECT_EQ(lib().notebooks.size(), 2);
}

TEST_F(NotebookActions, EnterConfirmsTheSheetOnceCreateIsEnabled) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    auto task = showCreateNotebookSheet(view, *state);
    ASSERT_TRUE(overlay());
    QTest::keyClick(field("nameField"), Qt::Key_Return);
    EXPECT_TRUE(overlay()) << "no name yet: Enter does nothing";
    QTest::keyClicks(field("nameField"), "Chemistry");
    QTest::keyClicks(field("subjectField"), "Acids");
    // Pressed in the subject field this time, so confirming is not tied to the name field.
    QTest::keyClick(field("subjectField"), Qt::Key_Return);
    EXPECT_TRUE(waitTask(std::move(task)));
    ASSERT_TRUE(lib().currentNotebook);
    EXPECT_EQ(lib().currentNotebook->name, "Chemistry");
    EXPECT_EQ(lib().currentNotebook->subject, "Acids");
}

TEST_F(NotebookActions, EveryWayOfClosingTheSheetWithoutCreateCreatesNothing) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    struct Row {
        const char* how;
        std::function<void()> close;
    };
    // The closures look up their controls when they run, so each one acts on the sheet opened in
    // its own pass of the loop.
    const std::vector<Row> rows{
        {"Cancel", [this] { click(button("Cancel")); }},
        {"tap outside", [this] { tapOutside(); }},
        {"Escape", [this] { QTest::keyClick(field("nameField"), Qt::Key_Escape); }},
        {"swipe down",
         [this] {
             QWidget* panel = overlay()->panel();
             QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 20));
             // The release lands 5 pixels beyond the closing distance, measured down from the
             // press at y = 20. No move event is sent, so the distance has to come from the press
             // and the release.
             QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(100, 20 + NotebookOverlay::kSwipeCloseDistance + 5));
         }},
    };
    for (const auto& row : rows) {
        auto task = showCreateNotebookSheet(view, *state);
        // With a valid name typed, a missing notebook is due to the way of closing and not to a
        // disabled Create.
        QTest::keyClicks(field("nameField"), "Unwanted");
        row.close();
        EXPECT_FALSE(waitTask(std::move(task))) << row.how;
        EXPECT_EQ(lib().notebooks.size(), 1) << row.how;
        // The old sheet must be gone before the next pass, whose lookups would otherwise have two
        // sheets to deal with.
        EXPECT_TRUE(settleUntil([this] { return overlay() == nullptr; })) << row.how;
    }
}

TEST_F(NotebookActions, AFailedCreateShowsItsNoticeForFiveSeconds) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    // Installed after the library is open; from here the notice's time passes only when the test
    // advances it.
    test::ScopedFakeClock clock;
    auto task = showCreateNotebookSheet(view, *state);
    QTest::keyClicks(field("nameField"), "Maths");
    // With a plain file where the library folder was, the store cannot write the new notebook.
    native::storageClose();
    // The folder has to go before a file can take its name; opening that file for writing is what
    // creates it.
    QDir(temp.file("data")).removeRecursively();
    QFile blocker(temp.file("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click(button("Create"));
    const bool created = waitTask(std::move(task));
    if (created) GTEST_SKIP() << "the store still created the notebook";
    EXPECT_TRUE(noticeText().startsWith(QStringLiteral("Couldn't create the notebook — ")))
        << noticeText().toStdString();
    // Tests both sides of the limit: still there one millisecond before it, gone once the last
    // millisecond has passed.
    clock.clock.advance(kNotebookNoticeMs - 1);
    EXPECT_FALSE(noticeText().isEmpty());
    clock.clock.advance(1);
    EXPECT_TRUE(settleUntil([this] { return noticeText().isEmpty(); }));
}

TEST_F(NotebookActions, RenameStoresOnlyANewNonBlankName) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    struct Row {
        const char* typed; // replaces the field's text; null: Cancel
        bool enter;
        const char* expected;
    };
    // The rows share one library and run in order, so each starts from the name the previous one
    // left: "Rough work" replaces "Notes", not "Scratchpad". An empty string clears the field and
    // confirms, while null presses Cancel.
    const std::vector<Row> rows{
        {"Scratchpad", false, "Scratchpad"}, {"", true, "Scratchpad"},     {"   ", false, "Scratchpad"},
        {nullptr, false, "Scratchpad"},      {"  Notes  ", true, "Notes"}, {"Rough work", false, "Rough work"},
    };
    for (const auto& row : rows) {
        // A copy taken before the dialog opens, so the comparison below is with the old name even
        // after a rename.
        const native::NotebookMetaDto nb = *lib().currentNotebook;
        QSignalSpy notified(state.get(), &AppState::changed);
        auto task = showRenameNotebookDialog(view, *state, nb);
        ASSERT_TRUE(field("nameField"));
        EXPECT_EQ(field("nameField")->text(), nb.name);
        if (!row.typed) {
            click(button("Cancel"));
        } else {
            field("nameField")->clear();
            QTest::keyClicks(field("nameField"), row.typed);
            if (row.enter)
                QTest::keyClick(field("nameField"), Qt::Key_Return);
            else
                click(button("Save"));
        }
        waitTask(std::move(task));
        EXPECT_EQ(lib().currentNotebook->name, row.expected) << (row.typed ? row.typed : "(cancel)");
        // When the name should stay as it was, listeners must not be told of a change. For a real
        // rename the number of signals is left open.
        if (QString::fromUtf8(row.expected) == nb.name) {
            EXPECT_EQ(notified.count(), 0) << (row.typed ? row.typed : "(cancel)");
        }
        settleUntil([this] { return overlay() == nullptr; });
    }
}

TEST_F(NotebookActions, ACoverTapStoresTheColourAtOnceEvenWhenUnchanged) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    QStringList dirty;
    // Recording the marked ids shows that a store took place even when the colour is the same
    // before and after, which the colour alone could not show.
    lib().syncMarkDirty = [&](const QString& id) { dirty << id; };
    const native::NotebookMetaDto nb = *lib().currentNotebook;

    auto cancelled = showChangeColorDialog(view, *state, nb);
    EXPECT_EQ(overlay()->findChild<ColorRow*>()->selected(), nb.color);
    tapOutside();
    waitTask(std::move(cancelled));
    EXPECT_TRUE(dirty.isEmpty());
    settleUntil([this] { return overlay() == nullptr; });

    auto same = showChangeColorDialog(view, *state, nb);
    test::snapshotWidget(window, "notebook_cover_dialog");
    pickSwatch(0); // the colour it already has
    // The tap alone completes the task; there is no button to confirm with.
    waitTask(std::move(same));
    // Exactly one entry: the tap marks the notebook once, and the cancelled dialog before it added
    // nothing.
    EXPECT_EQ(dirty, QStringList{nb.id});
    settleUntil([this] { return overlay() == nullptr; });

    auto other = showChangeColorDialog(view, *state, nb);
    pickSwatch(5);
    waitTask(std::move(other));
    EXPECT_EQ(lib().currentNotebook->color, kCoverPalette[5]);
}

TEST_F(NotebookActions, DeleteAsksFirstAndSeedsScratchpadAfterTheLastNotebook) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    // Copied because the delete below changes the list and the current notebook, while the old id
    // is still needed for comparison.
    const native::NotebookMetaDto only = *lib().currentNotebook;

    auto outside = showDeleteNotebookDialog(view, *state, only);
    ASSERT_TRUE(overlay());
    EXPECT_EQ(overlay()->findChild<QLabel*>("dialogTitle")->text(), "Delete \"Scratchpad\"?");
    // button() returns the base class, and the fill can be read only from a DialogButton.
    auto* remove = dynamic_cast<DialogButton*>(button("Delete"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->filled());
    EXPECT_EQ(remove->fillColour().rgba(), kDeleteRed);
    test::snapshotWidget(window, "notebook_delete_dialog");
    tapOutside();
    EXPECT_FALSE(waitTask(std::move(outside)));
    EXPECT_EQ(lib().currentNotebook->id, only.id);
    settleUntil([this] { return overlay() == nullptr; });

    auto confirmed = showDeleteNotebookDialog(view, *state, only);
    click(button("Delete"));
    EXPECT_TRUE(waitTask(std::move(confirmed)));
    ASSERT_EQ(lib().notebooks.size(), 1);
    // A count of one would also hold if nothing had been deleted; the different id proves that
    // this "Scratchpad" is a new notebook.
    EXPECT_NE(lib().notebooks.first().id, only.id);
    EXPECT_EQ(lib().currentNotebook->name, "Scratchpad");
}

TEST_F(NotebookActions, AFailedDeleteTellsTheStudentAndKeepsTheNotebookOpen) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    // A copy of the open notebook under an unknown id makes the store's delete fail while the real
    // notebook stays untouched.
    native::NotebookMetaDto ghost = *lib().currentNotebook;
    ghost.id = QStringLiteral("no-such-notebook");
    ghost.name = QStringLiteral("Ghost");
    auto task = showDeleteNotebookDialog(view, *state, ghost);
    click(button("Delete"));
    const bool deleted = waitTask(std::move(task));
    if (deleted) GTEST_SKIP() << "the store accepts deleting an unknown id";
    EXPECT_TRUE(noticeText().startsWith(QStringLiteral("Couldn't delete that notebook — ")))
        << noticeText().toStdString();
    EXPECT_TRUE(lib().documentOpen());
}

// "Duplicate notebook" says it is done and what the copy is called; the open notebook stays open.
TEST_F(NotebookActions, DuplicatingSaysItIsDoneAndNamesTheCopy) {
    if (!openLibrary()) GTEST_SKIP() << "the native core was not built";
    const native::NotebookMetaDto original = *lib().currentNotebook;
    startDuplicateOpenNotebook(view, *state);
    // There is no task to wait for here, so the test watches for both visible results. A timeout
    // shows up in the size assertion that follows.
    settleUntil([this] { return lib().notebooks.size() == 2 && !noticeText().isEmpty(); });
    ASSERT_EQ(lib().notebooks.size(), 2);
    const auto& list = lib().notebooks;
    // The order of the list is not assumed: the copy is whichever entry does not have the
    // original's id.
    const native::NotebookMetaDto copy = list[0].id == original.id ? list[1] : list[0];
    EXPECT_EQ(noticeText(), QStringLiteral("Duplicated as \u201C%1\u201D").arg(copy.name));
    EXPECT_EQ(lib().currentNotebook->id, original.id);
}

TEST_F(NotebookActions, TheExportChoiceAnswersWithPaperInkOnlyOrNothing) {
    test::ScopedFakeClock clock;
    struct Row {
        const char* name;
        const char* tap; // a choice to tap first, or null
        const char* press;
        std::optional<bool> answer;
    };
    // True means with paper, false means ink only, and nullopt means cancelled. The "back to
    // paper" row goes from ink to paper and then to ink again, so its answer is false.
    const std::vector<Row> rows{
        {"untouched", nullptr, "Export", true},
        {"ink only", "inkOnlyChoice", "Export", false},
        {"back to paper", "inkOnlyChoice", "Export", false},
        {"cancel", "inkOnlyChoice", "Cancel", std::nullopt},
    };
    for (const auto& row : rows) {
        auto task = showExportPdfDialog(view);
        ASSERT_TRUE(overlay());
        EXPECT_LE(overlay()->panel()->width(), 360);
        auto* paper = overlay()->findChild<ExportChoice*>("withPaperChoice");
        auto* ink = overlay()->findChild<ExportChoice*>("inkOnlyChoice");
        // Holds on each pass, so a choice made in the previous dialog is not carried over.
        EXPECT_TRUE(paper->selected());
        EXPECT_FALSE(ink->selected());
        if (row.tap) click(overlay()->findChild<ExportChoice*>(row.tap));
        if (std::string(row.name) == "back to paper") {
            click(paper);
            EXPECT_TRUE(paper->selected());
            EXPECT_FALSE(ink->selected());
            click(ink);
        }
        if (std::string(row.name) == "ink only") test::snapshotWidget(window, "notebook_export_dialog");
        click(button(row.press));
        // Cancel answers nullopt even though ink only was selected, so the selection must not leak
        // into the answer.
        EXPECT_EQ(waitTask(std::move(task)), row.answer) << row.name;
        settleUntil([this] { return overlay() == nullptr; });
    }
}

TEST_F(NotebookActions, AChoiceDescriptionShowsAfterThePointerRestsFor400Ms) {
    test::ScopedFakeClock clock;
    auto task = showExportPdfDialog(view);
    auto* ink = overlay()->findChild<ExportChoice*>("inkOnlyChoice");
    // Sent by hand, without moving the real pointer, so the same point is given in the control's,
    // the window's and the screen's coordinates.
    QEnterEvent enter(QPointF(10, 10), ink->mapTo(&window, QPointF(10, 10)), ink->mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(ink, &enter);
    clock.clock.advance(ExportChoice::kTooltipDelayMs - 1);
    EXPECT_FALSE(ink->tooltipShown());
    clock.clock.advance(1);
    EXPECT_TRUE(ink->tooltipShown());
    EXPECT_TRUE(ink->description().startsWith("Just what you wrote"));
    click(button("Cancel"));
    EXPECT_EQ(waitTask(std::move(task)), std::nullopt);
}

TEST_F(NotebookActions, ANoticeNeedsAWindowAndALaterOneReplacesIt) {
    test::ScopedFakeClock clock;
    // Without a widget there is no window to show the text in; the call must simply return.
    notifyNotebookAction(nullptr, QStringLiteral("lost"));
    notifyNotebookAction(view, QStringLiteral("first"));
    // The first notice would run out 3000 ms before the second. Finding "second" one millisecond
    // before its own limit shows that the old timer no longer clears the bar.
    clock.clock.advance(3000);
    notifyNotebookAction(view, QStringLiteral("second"));
    EXPECT_EQ(window.findChildren<NoticeBar*>().size(), 1);
    EXPECT_EQ(noticeText(), "second");
    auto* bar = NoticeBar::of(&window);
    // QRect::bottom() is top + height - 1, so a bar on the lower edge of a 700 pixel window ends
    // at 699.
    EXPECT_EQ(bar->geometry().bottom(), window.height() - 1);
    test::snapshotWidget(window, "notebook_notice");
    clock.clock.advance(kNotebookNoticeMs - 1);
    EXPECT_EQ(noticeText(), "second");
    clock.clock.advance(1);
    EXPECT_TRUE(noticeText().isEmpty());
}

// The notice keeps clear of the controls at the bottom (the canvas's toolkit): beside a corner
// dock it stays along the bottom edge but ends before it; over a full-width strip (the zoom
// window) it rises above it.
TEST(NoticeBarPlace, KeepsClearOfTheToolsAtTheBottom) {
    test::ScopedFakeClock clock;
    QWidget window;
    window.resize(900, 700);
    new QuirnTheme(&window, MockPalette::lightBase());
    auto* tools = new QWidget(&window);
    // Spans x from 576 to 875 and y from 606 to 669, which leaves 576 pixels free to its left for
    // the notice.
    tools->setGeometry(900 - 24 - 300, 700 - 30 - 64, 300, 64);
    tools->setAutoFillBackground(true);
    tools->setProperty(kNoticeKeepsClear, true);
    auto* strip = new QWidget(&window);
    strip->setGeometry(0, 700 - 150, 900, 150);
    strip->setProperty(kNoticeKeepsClear, true);
    // Carries the same property but is hidden, so the first notice must ignore it and stay at the
    // bottom.
    strip->hide();
    window.show();
    notifyNotebookAction(&window, QStringLiteral("Saved to /home/student/Documents/Maths week 3-4.pdf"));
    auto* bar = NoticeBar::of(&window);
    ASSERT_TRUE(bar);
    test::snapshotWidget(window, QStringLiteral("notebook_notice_beside_tools"));
    EXPECT_FALSE(bar->geometry().intersects(tools->geometry()));
    EXPECT_EQ(bar->geometry().bottom(), window.height() - 1) << "still along the bottom";
    EXPECT_EQ(bar->geometry().left(), 0);
    EXPECT_GE(bar->width(), 240);

    strip->show();
    // The tools now end at y = 519 and the strip starts at 550, so the notice has to avoid both at
    // once.
    tools->move(tools->x(), 700 - 150 - 30 - 64);
    notifyNotebookAction(&window, QStringLiteral("Saved to /tmp/x.pdf"));
    // `bar` still points to the first notice's bar, so these checks rely on the second notice
    // reusing it.
    EXPECT_FALSE(bar->geometry().intersects(strip->geometry()));
    EXPECT_FALSE(bar->geometry().intersects(tools->geometry()));
    EXPECT_LE(bar->geometry().bottom(), strip->geometry().top());
    test::snapshotWidget(window, QStringLiteral("notebook_notice_above_zoom"));
}

} // namespace
} // namespace quirn
