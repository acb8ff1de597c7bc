// Closing the window while ink is unsaved: the close waits for the ink, asks when strokes could not
// be written ("Keep Quirn open" keeps the window and the notebook, "Quit anyway" quits), and the
// notebook is closed only once quitting is decided. Driven offscreen with real close and mouse
// events; the question is saved under test-artifacts.
#include "app/quit_guard.h"

#include "notebook/notebook_dialogs.h"
#include "support/snapshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Lets queued events and the coroutines they resume run, until `done` (or a generous deadline).
template <typename F> bool settleUntil(F&& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct Quitting {
    int unsaved = 0;
    int saves = 0;
    int closes = 0;
    QWidget window;

    Quitting() {
        window.resize(900, 600);
        window.show();
        QuitSteps steps;
        steps.saveInk = [this]() -> QCoro::Task<int> {
            ++saves;
            co_return unsaved;
        };
        steps.ask = [this](int n) { return askQuitWithUnsavedInk(&window, n); };
        steps.closeNotebook = [this]() -> QCoro::Task<void> {
            ++closes;
            co_return;
        };
        new QuitGuard(&window, std::move(steps));
    }
    // The question on screen (one answered earlier may linger hidden until it is deleted).
    NotebookOverlay* question() {
        for (auto* d : window.findChildren<NotebookOverlay*>("unsavedInkDialog"))
            if (d->isVisible()) return d;
        return nullptr;
    }
    void press(const char* button) {
        auto* b = question()->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

TEST(QuitGuard, WithEveryStrokeSavedTheWindowClosesAfterTheNotebook) {
    Quitting q;
    q.window.close();
    ASSERT_TRUE(settleUntil([&] { return !q.window.isVisible(); }));
    EXPECT_EQ(q.saves, 1);
    EXPECT_EQ(q.closes, 1);
    EXPECT_EQ(q.question(), nullptr);
}

TEST(QuitGuard, UnsavedStrokesAreAskedAboutBeforeQuitting) {
    Quitting q;
    q.unsaved = 3;
    q.window.close();
    ASSERT_TRUE(settleUntil([&] { return q.question() && q.question()->isVisible(); }));
    EXPECT_TRUE(q.window.isVisible());
    EXPECT_EQ(q.closes, 0) << "the notebook stays open while the student decides";
    auto* title = q.question()->findChild<QLabel*>("dialogTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "3 strokes could not be saved");
    test::snapshotWidget(q.window, "quit_guard_unsaved_question");

    // Keep Quirn open: nothing closes; a second close asks again.
    q.press("keepOpenButton");
    ASSERT_TRUE(settleUntil([&] { return q.question() == nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(q.window.isVisible());
    EXPECT_EQ(q.closes, 0);

    q.unsaved = 1;
    q.window.close();
    ASSERT_TRUE(settleUntil([&] {
        auto* d = q.question();
        auto* t = d ? d->findChild<QLabel*>("dialogTitle") : nullptr;
        return t && t->isVisible() && t->text() == "1 stroke could not be saved";
    }));
    EXPECT_EQ(q.saves, 2) << "each close tries the writes again";
    q.press("quitAnywayButton");
    ASSERT_TRUE(settleUntil([&] { return !q.window.isVisible(); }));
    EXPECT_EQ(q.closes, 1);
}

TEST(QuitGuard, CloseRequestsWhileSettlingAreOneQuit) {
    Quitting q;
    q.unsaved = 2;
    q.window.close();
    q.window.close();
    ASSERT_TRUE(settleUntil([&] { return q.question() != nullptr; }));
    q.window.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(q.saves, 1);
    int shown = 0;
    for (auto* d : q.window.findChildren<NotebookOverlay*>("unsavedInkDialog")) shown += d->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace quirn
