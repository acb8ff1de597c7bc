// The notebook folder row driven with clicks over a real library on real files: the checks, the
// synced-folder question, the move with its restart dialog, the move back and a failed move.
#include "bridge/api/storage_api.h"
#include "library/library_location.h"
#include "library/library_migration.h"
#include "library/real_core.h"
#include "notebook/notebook_dialogs.h"
#include "notebook/notebook_location_row.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "theme/quirn_theme.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

// Runs events (file work finishes on a worker thread) until `done` holds, at most 15 s.
using test::settleUntil;

// Drives the folder row with clicks against an open library on temporary files, and checks the
// dialogs, the preference and the folders on disk. SetUp prepares a data folder, preferences, app
// state and a window; a test then opens a library and makes a row whose folder picker and relaunch
// are replaced by lambdas. File work ends on a worker thread, so after a click the tests run
// events until a status text or dialog appears. Dialogs are looked up under the window and not
// under the row, which lets them outlast it.
class LocationRow : public testing::Test {
protected:
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        data = temp.file("data");
        QDir().mkpath(data);
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        // The lambda looks the store up when it is asked, and is set before init so that the state
        // has its preferences from the start.
        state->setPreferenceSource([this] { return prefs.get(); });
        waitTask(state->init(data));
        window.resize(900, 700);
        new QuirnTheme(&window, MockPalette::lightBase());
        window.show();
    }
    void TearDown() override {
        // The hook is static and would otherwise spoil the copies of the tests that follow.
        LibraryMigration::setAfterCopyForTesting({});
        // TearDown also runs after a skipped SetUp, where there is no state and nothing was
        // opened. Otherwise the storage is closed here, before the members and the temporary
        // folder go.
        if (state) native::storageClose();
    }
    void openLibraryAt(const QString& root) { waitTask(state->library().openLibrary(root)); }

    // A row as the preferences window builds it, with the picker answering `picked`.
    NotebookLocationRow* makeRow(std::optional<QString> picked) {
        // The window is the row's parent and so owns it. Tests may delete a row earlier, which
        // also takes it out of the window.
        auto* row =
            new NotebookLocationRow(MockPalette::lightBase(), *state, NotebookLocationRow::locationOf(*state), &window);
        row->setGeometry(20, 20, 600, 90);
        row->show();
        // The answer is captured by value, since the picker runs after makeRow has returned. An
        // empty optional stands for a cancelled picker.
        row->setFolderPicker([this, picked](QWidget*, const QString& title) {
            pickerTitle = title;
            return picked;
        });
        // Counting takes the place of a real restart, which would end the test program.
        row->setRelaunch([this] { ++relaunches; });
        return row;
    }
    NotebookOverlay* dialog(const char* name) {
        // A finished dialog can still be a child of the window, so it is passed over; null
        // therefore means that no such dialog is open.
        for (auto* o : window.findChildren<NotebookOverlay*>(QLatin1String(name)))
            if (!o->finishedAlready()) return o;
        return nullptr;
    }
    QString dialogText(const char* name) {
        auto* d = dialog(name);
        auto* label = d ? d->findChild<QLabel*>("dialogText") : nullptr;
        // A missing dialog or label gives an empty string, so a text check fails with a message
        // and does not crash.
        return label ? label->text() : QString();
    }
    QPushButton* button(NotebookOverlay* d, const QString& label) {
        // The dialog must not be null, and the result is null when no button has exactly this
        // text.
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == label) return b;
        return nullptr;
    }
    // The notebook files (not their companions) of a library root.
    QStringList filesIn(const QString& root) {
        return QDir(root + QStringLiteral("/notebooks"))
            .entryList({QStringLiteral("*.quirn")}, QDir::Files, QDir::Name);
    }
    QStringList everythingIn(const QString& root) {
        // Without the name filter, companion files are listed too, so an empty list proves that
        // nothing at all was left behind.
        return QDir(root + QStringLiteral("/notebooks")).entryList(QDir::Files, QDir::Name);
    }

    // Members are destroyed in reverse order. The folder comes first so that it outlives the state
    // and preferences whose files lie in it, and the secure storage comes before the state that
    // refers to it.
    test::TempDir temp;
    QString data;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
    QWidget window;
    QString pickerTitle;
    int relaunches = 0;
};

TEST_F(LocationRow, AFolderThatFailsItsCheckShowsWhyAndMovesNothing) {
    openLibraryAt(data);
    struct Row {
        QString picked;
        const char* text;
    };
    // The first three rows are one folder written three ways: as it is, with a slash at the end,
    // and with backslashes. All must be known as the current folder. The others are a folder
    // inside the current one and a blank answer.
    const std::vector<Row> rows{
        {data, "Your notebooks are already there."},
        {data + QStringLiteral("/"), "Your notebooks are already there."},
        {QString(data).replace('/', '\\'), "Your notebooks are already there."},
        {data + QStringLiteral("/inner"),
         "That folder is inside the one your notebooks are in now. Pick somewhere outside it."},
        {QStringLiteral("   "), "No folder chosen."},
    };
    for (const auto& row : rows) {
        NotebookLocationRow* r = makeRow(row.picked);
        QTest::mouseClick(r->changeButton(), Qt::LeftButton);
        // The check may need events to finish, so the test waits for its message before it looks
        // at the row.
        settleUntil([&] { return !r->statusText().isEmpty(); });
        EXPECT_EQ(r->statusText(), row.text) << row.picked.toStdString();
        EXPECT_FALSE(r->busy());
        EXPECT_TRUE(state->library().documentOpen());
        // A fresh row is made for each case, so a message from the case before cannot satisfy the
        // wait.
        delete r;
    }
    EXPECT_EQ(pickerTitle, "Where should quirn keep your notebooks?");
    NotebookLocationRow* cancelled = makeRow(std::nullopt);
    QTest::mouseClick(cancelled->changeButton(), Qt::LeftButton);
    // A cancelled picker starts no work, so there is nothing to wait for and no message to show.
    EXPECT_TRUE(cancelled->statusText().isEmpty());
    EXPECT_EQ(relaunches, 0);
    EXPECT_FALSE(readChosenLibraryDir(*prefs));
}

TEST_F(LocationRow, ASyncedFolderAsksFirstAndChooseAnotherChangesNothing) {
    openLibraryAt(data);
    // No real synced folder is needed: the service's name in the path is enough to bring up the
    // question.
    const QString synced = temp.file("Dropbox/School");
    NotebookLocationRow* row = makeRow(synced);
    // pick() is called directly so that the test holds its task. The call has already opened the
    // question when it returns, and the task ends only once a button is clicked.
    auto task = row->pick();
    NotebookOverlay* ask = dialog("syncedFolderDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->findChild<QLabel*>("dialogTitle")->text(), "Dropbox syncs this folder");
    EXPECT_TRUE(
        dialogText("syncedFolderDialog").startsWith("Notebooks are databases, not documents. Dropbox can copy"));
    EXPECT_TRUE(dialogText("syncedFolderDialog").endsWith("\n\n" + synced));
    test::snapshotWidget(window, "location_synced_question");
    QTest::mouseClick(button(ask, "Choose another"), Qt::LeftButton);
    waitTask(std::move(task));
    EXPECT_FALSE(row->busy());
    EXPECT_TRUE(state->library().documentOpen());
    // The folder did not exist before, so its absence shows that nothing was made or copied ahead
    // of the answer.
    EXPECT_FALSE(QDir(synced).exists());
}

TEST_F(LocationRow, AMoveCopiesTheNotebookRecordsTheFolderAndHoldsTheAppInTheRestartDialog) {
    openLibraryAt(data);
    const QStringList before = filesIn(data);
    // Opening the library in an empty folder gives it one notebook, the one that the dialog later
    // counts.
    ASSERT_EQ(before.size(), 1);
    const QString target = temp.file("elsewhere");
    NotebookLocationRow* row = makeRow(target);
    EXPECT_EQ(row->folderText(), data);
    EXPECT_FALSE(row->defaultButton()) << "Default shows only when a folder is chosen";
    QTest::mouseClick(row->changeButton(), Qt::LeftButton);
    // Read straight after the click, before any events run: the row must be busy at once, so that
    // a second click cannot start another move.
    EXPECT_TRUE(row->busy());
    EXPECT_EQ(row->changeButton()->text(), "Working…");
    EXPECT_FALSE(row->changeButton()->isEnabled());
    ASSERT_TRUE(settleUntil([&] { return dialog("restartDialog") != nullptr; })) << row->statusText().toStdString();

    EXPECT_EQ(dialogText("restartDialog"),
              "Moved 1 notebook to " + target +
                  ".\n\nYour notebooks are closed while they move. quirn will reopen them when it starts.");
    // By the time the dialog is up, the preference must already name the new folder, since the
    // restarted program finds its notebooks through it.
    EXPECT_EQ(readChosenLibraryDir(*prefs), target);
    EXPECT_EQ(filesIn(target), before);
    EXPECT_TRUE(everythingIn(data).isEmpty()) << "no file of the moved notebook stays behind";
    test::snapshotWidget(window, "location_restart_dialog");

    NotebookOverlay* restart = dialog("restartDialog");
    // A click in the overlay's corner and the Escape key must both leave the dialog open: the
    // notebooks are closed by now, and a restart is the one way on.
    QTest::mouseClick(restart, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(restart, Qt::Key_Escape);
    EXPECT_TRUE(dialog("restartDialog")) << "the restart dialog cannot be dismissed";
    QTest::mouseClick(button(restart, "Restart now"), Qt::LeftButton);
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(row->busy()) << "busy never returns to idle";
}

TEST_F(LocationRow, DefaultMovesTheNotebooksBackAndForgetsTheFolder) {
    const QString chosen = temp.file("chosen");
    QDir().mkpath(chosen);
    // The preference is written before the library opens and the row is made, so the row starts
    // with a chosen folder and has its Default button.
    writeChosenLibraryDir(*prefs, chosen);
    openLibraryAt(chosen);
    const QStringList names = filesIn(chosen);
    NotebookLocationRow* row = makeRow(std::nullopt);
    ASSERT_TRUE(row->defaultButton());
    EXPECT_EQ(row->folderText(), chosen);
    // The row's picker would answer with a cancel, so a move that still happens shows that Default
    // does not ask for a folder.
    QTest::mouseClick(row->defaultButton(), Qt::LeftButton);
    EXPECT_EQ(row->statusText(), "Moving your notebooks back…");
    ASSERT_TRUE(settleUntil([&] { return dialog("restartDialog") != nullptr; }));
    EXPECT_TRUE(dialogText("restartDialog").startsWith("Your notebooks are back in the default folder."));
    EXPECT_FALSE(readChosenLibraryDir(*prefs));
    EXPECT_EQ(filesIn(data), names);
}

TEST_F(LocationRow, AFailedCheckKeepsEverySourceAndThePreference) {
    openLibraryAt(data);
    const QStringList before = filesIn(data);
    // Runs between the copy and its check and overwrites the first byte. Opening for reading and
    // writing does not cut the file, so the copy keeps its length and differs only in content.
    LibraryMigration::setAfterCopyForTesting([](const QString& copy) {
        QFile f(copy);
        if (f.open(QIODevice::ReadWrite)) {
            f.seek(0);
            f.write("X");
        }
    });
    const QString target = temp.file("elsewhere");
    NotebookLocationRow* row = makeRow(target);
    QTest::mouseClick(row->changeButton(), Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return dialog("restartDialog") != nullptr; }));
    const QString text = dialogText("restartDialog");
    EXPECT_TRUE(text.startsWith("Couldn't move them: " + before.first() + ": copy does not match the original"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Nothing was deleted. Your notebooks are still in " + data +
                              ", and quirn will reopen them from there."));
    EXPECT_TRUE(text.contains("Some copies were left at the new location; they are safe to delete."));
    // The preference is still unset, so the next start opens the old folder, where all the
    // notebooks still are.
    EXPECT_FALSE(readChosenLibraryDir(*prefs));
    EXPECT_EQ(filesIn(data), before);
}

TEST_F(LocationRow, WithTheChosenFolderGoneTheRowNamesTheFolderTheLibraryOpenedFrom) {
    // This folder is never created. The row must name the folder in use, yet still count a folder
    // as chosen, because the preference is set; that is also what makes the Default button appear.
    writeChosenLibraryDir(*prefs, temp.file("vanished"));
    openLibraryAt(data); // start-up fell back to the data folder
    const auto location = NotebookLocationRow::locationOf(*state);
    EXPECT_EQ(location.current, data);
    EXPECT_TRUE(location.chosen);
    EXPECT_EQ(location.defaultFolder, data);
}

TEST_F(LocationRow, ARowClosedDuringTheMoveStillRecordsTheFolderAndAsksForTheRestart) {
    openLibraryAt(data);
    const QString target = temp.file("elsewhere");
    NotebookLocationRow* row = makeRow(target);
    QTest::mouseClick(row->changeButton(), Qt::LeftButton);
    // The move is still under way, so what follows it may no longer touch the row. The dialog
    // belongs to the window, and the relaunch lambda holds the fixture, so both still work.
    delete row; // the preferences window closed
    ASSERT_TRUE(settleUntil([&] { return dialog("restartDialog") != nullptr; }));
    EXPECT_EQ(readChosenLibraryDir(*prefs), target);
    EXPECT_TRUE(dialogText("restartDialog").startsWith("Moved 1 notebook to " + target + "."));
    QTest::mouseClick(button(dialog("restartDialog"), "Restart now"), Qt::LeftButton);
    EXPECT_EQ(relaunches, 1);
}

// The preferences list is a scroll area whose style sheet makes what it holds see-through; the
// folder dialog, opened over a row in it, took that rule too, and its column header was drawn
// black on black in the dark palette. The dialog is the program's own, unstyled by the list.
TEST(LocationRowFolderDialog, TheHeaderOfTheFolderDialogReads) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::TempDir temp;
    test::FakeSecureStorage secure;
    AppState state(secure);
    waitTask(state.init(temp.file("data")));
    QWidget window;
    new QuirnTheme(&window, resolvePalette(Brightness::dark, ThemeAccent::marigold));
    auto* list = new QScrollArea(&window);
    // The rule reaches children and grandchildren of any scroll area below the list. File views
    // are scroll areas as well, so a dialog parented into the list would have its parts made
    // see-through.
    list->setStyleSheet(QStringLiteral("QAbstractScrollArea, QAbstractScrollArea > QWidget, "
                                       "QAbstractScrollArea > QWidget > QWidget { background: transparent; border: "
                                       "none; }"));
    auto* inner = new QWidget;
    auto* row = new NotebookLocationRow(QuirnTheme::of(&window), state, NotebookLocationRow::locationOf(state), inner);
    row->setGeometry(0, 0, 600, 90);
    inner->resize(600, 120);
    list->setWidget(inner);
    list->setGeometry(0, 0, 640, 200);
    window.resize(640, 200);
    window.show();
    QApplication::processEvents();

    // The value −1 stays if no visible header was found, which tells a dialog that never opened
    // from one with a black header.
    double headerGray = -1;
    int darkTitlePixels = 0;
    // Set before the click, because the row's real folder dialog runs its own event loop and the
    // click does not return until that ends. The timer fires inside that loop and looks for the
    // dialog among the top-level windows.
    QTimer::singleShot(200, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            for (QHeaderView* header : dialog->findChildren<QHeaderView*>()) {
                if (!header->isVisible()) continue;
                QImage shot(header->size(), QImage::Format_RGB32);
                shot.fill(Qt::black); // what a see-through header shows on the screen
                {
                    // The painter lives in its own block so that it has finished with the image
                    // before the image is saved and read.
                    QPainter p(&shot);
                    header->render(&p);
                }
                test::saveArtifact(shot, QStringLiteral("location_row_folder_dialog_header"));
                double sum = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        const int g = qGray(shot.pixel(x, y));
                        sum += g;
                        // Dark pixels on a light header are the strokes of its titles. The mean
                        // shows that the background is drawn, and this count shows that the text
                        // stands out from it.
                        if (g < 90) ++darkTitlePixels;
                    }
                headerGray = sum / (shot.width() * shot.height());
            }
            // Closes the dialog and so lets the click return; without it the test would hang.
            dialog->reject();
        }
    });
    QTest::mouseClick(row->changeButton(), Qt::LeftButton);
    ASSERT_GE(headerGray, 0) << "no folder dialog with a header opened";
    EXPECT_GT(headerGray, 150) << "the header's sections are not drawn";
    EXPECT_GT(darkTitlePixels, 20) << "the header's titles do not show on it";
}

} // namespace
} // namespace quirn
