// The todos window through the shell: the checklist typed in and stored, the sections of the
// Today tab, the Goals tab and its callbacks, the chat chip that opens it, and QUIRN_OPEN_WINDOW.
#include "account/todos_overlay.h"
#include "app/home_shell.h"
#include "app/window_routes.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_todos.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "theme/mock_palette.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace quirn;
using K = WindowKind;

namespace {

// The start is kept apart from the constructor so that a test can start again on the same temp
// folder and preferences. The window is declared after the state, so it goes first and takes its
// child shell with it while the state is still there.
struct TodosShell {
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    std::unique_ptr<AppState> state;
    QWidget window;
    HomeShell* shell = nullptr;

    void start(TodosSources sources = {}) {
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return &prefs; });
        test::waitTask(state->init(temp.file("data")));
        window.resize(1280, 800);
        shell = new HomeShell(*state, false, &window);
        shell->setTodosSources(std::move(sources));
        shell->setGeometry(window.rect());
        shell->show(); // a restart adds the shell to a window already shown
        window.show();
        test::settle(3);
        // The shell opens on the desk; these checks start from the bare canvas.
        shell->closeAll();
        test::settle(3);
    }
    TodosOverlay* todos() const { return dynamic_cast<TodosOverlay*>(shell->topView()); }
    void type(const QString& text) {
        QLineEdit* field = todos()->addField();
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        test::settle(3);
    }
    // Clicks the middle of a part of the list (a row, or a todo's ring or cross).
    bool click(TodosList::Part part, int index) const {
        // The rectangle is in the list's own coordinates, which is also where the click is sent.
        // An empty one means that the part does not exist, so false tells the caller that nothing
        // was clicked.
        const QRect r = todos()->partRect(part, index);
        if (r.isEmpty()) return false;
        QTest::mouseClick(todos()->list(), Qt::LeftButton, {}, r.center());
        test::settle(3);
        return true;
    }
};

} // namespace

TEST(OpenWindowRequest, NamesAKindAndAnOptionalArgument) {
    struct Case {
        const char* text;
        std::optional<K> kind;
        const char* argument;
    };
    const Case cases[] = {
        {"todos", K::todos, ""},       {" lesson:42 ", K::lesson, "42"}, {"exam:2024/p1:b", K::exam, "2024/p1:b"},
        {"machines", K::machines, ""}, {"none", std::nullopt, ""},       {"", std::nullopt, ""},
        {"Todos", std::nullopt, ""},   {"bogus:1", std::nullopt, ""},
        // A submitted attempt under review is the exam window with the paper and the attempt.
        {"review:2024/p1:71", K::exam, "2024/p1:71"}, {"review", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parseWindowRequest(QString::fromLatin1(c.text));
        // Both must agree on whether there is a result before either is read; a row that expects
        // none ends at the next line.
        ASSERT_EQ(parsed.has_value(), c.kind.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, *c.kind) << c.text;
        EXPECT_EQ(parsed->argument, QString::fromLatin1(c.argument)) << c.text;
    }
}

TEST(OpenWindowRequest, OpensARoutedWindowOnceAndIgnoresOthers) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    TodosShell f;
    f.start();
    EXPECT_FALSE(f.shell->openRequested(QStringLiteral("nothing")));
    EXPECT_FALSE(f.shell->openRequested(QStringLiteral("none"))) << "not a window";
    EXPECT_TRUE(f.shell->stack().isEmpty());
    EXPECT_TRUE(f.shell->openRequested(QStringLiteral("today:7")));
    EXPECT_EQ(f.shell->stack(), QList<K>{K::today});
    EXPECT_EQ(f.shell->requestArgument(), QStringLiteral("7"));
    // Cleared so that the stack compared below holds only what the environment request opened.
    f.shell->closeAll();
    test::settle(3);
    // The variable is set just for this one call and removed right after, so that no later test in
    // the process opens a window because of it.
    qputenv("QUIRN_OPEN_WINDOW", "todos:today");
    f.shell->openRequestedFromEnvironment();
    qunsetenv("QUIRN_OPEN_WINDOW");
    test::settle(3);
    EXPECT_EQ(f.shell->stack(), QList<K>{K::todos});
    EXPECT_EQ(f.shell->requestArgument(), QStringLiteral("today"));
    ASSERT_NE(f.todos(), nullptr);
}

// One list is followed from typing to a restart, so each step depends on the indexes left by the
// one before.
TEST(TodosWindow, TheChecklistIsTypedInToggledRemovedAndSurvivesARestart) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    TodosShell f;
    f.start();
    ASSERT_TRUE(f.shell->open(K::todos));
    test::settle(3);
    ASSERT_NE(f.todos(), nullptr);
    EXPECT_TRUE(f.state->todos().loaded()) << "the window reads the list once it is shown";
    EXPECT_TRUE(f.todos()->shownTexts().contains(QString::fromUtf8("Nothing yet \u2014 add a quick todo above.")));

    f.type(QStringLiteral("   "));
    EXPECT_TRUE(f.state->todos().todos().isEmpty());
    f.type(QStringLiteral("  revise vectors "));
    f.type(QStringLiteral("past paper 2"));
    EXPECT_TRUE(f.todos()->addField()->text().isEmpty());
    EXPECT_TRUE(f.todos()->addField()->hasFocus()) << "the field keeps the keyboard after Enter";
    // There are no tasks here, so the checklist is the only section, and its label has taken the
    // place of the empty-list text.
    EXPECT_EQ(f.todos()->shownTexts(), (QStringList{"CHECKLIST", "revise vectors", "past paper 2"}));

    // A click on the row's text does nothing; the ring toggles, the cross removes.
    ASSERT_TRUE(f.click(TodosList::Part::todo, 1));
    EXPECT_FALSE(f.state->todos().todos()[1].done);
    // Index 1 is "past paper 2". It is marked done first so that the stored text below also proves
    // the mark is saved.
    ASSERT_TRUE(f.click(TodosList::Part::toggle, 1));
    EXPECT_TRUE(f.state->todos().todos()[1].done);
    test::snapshotWidget(f.window, QStringLiteral("todos_window_checklist"));
    ASSERT_TRUE(f.click(TodosList::Part::remove, 0));
    EXPECT_EQ(f.prefs.getString(QStringLiteral("local_todos")), QStringLiteral(R"([{"t":"past paper 2","d":true}])"));

    // A new process reads the list back.
    delete f.shell;
    // The shell was deleted first because it refers to the state. The preference store stays, so
    // the list read after the restart comes from what the first state wrote to it.
    f.state.reset();
    f.start();
    f.shell->open(K::todos);
    test::settle(3);
    EXPECT_EQ(f.todos()->shownTexts(), (QStringList{"CHECKLIST", "past paper 2"}));
}

TEST(TodosWindow, TasksComeBeforeTheChecklistAndGoalsCountDown) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    TodosShell f;
    TodosSources sources;
    // The second task has no subject, so it adds only its title to the texts shown, with no empty
    // entry after it.
    sources.tasksToday = [] { return QList<TaskSummary>{{3, 31, "Forces", "Physics"}, {3, 32, "Moments", ""}}; };
    QList<GoalSummary> goals;
    // The list is captured by reference, so the goals filled in later reach the window through the
    // same callback.
    sources.goals = [&goals] { return goals; };
    // A fixed day keeps the countdown the same whenever the test runs. From 1 May 2026, a goal on
    // 2 May reads "in 1 day", one on 20 April reads "passed", and one without a date gets no text.
    sources.today = [] { return QDate(2026, 5, 1); };
    f.start(sources);
    f.shell->open(K::todos);
    test::settle(3);
    EXPECT_EQ(f.todos()->shownTexts(), (QStringList{"STUDY PLAN", "Forces", "Physics", "Moments"}));
    f.type(QStringLiteral("flashcards"));
    EXPECT_EQ(f.todos()->shownTexts(),
              (QStringList{"STUDY PLAN", "Forces", "Physics", "Moments", "CHECKLIST", "flashcards"}));

    // A task's row opens its lesson over the todos; the lesson window is checked on its own.
    EXPECT_FALSE(f.todos()->partRect(TodosList::Part::task, 1).isEmpty());
    // The two tasks have indexes 0 and 1, so asking for index 2 gives an empty rectangle.
    EXPECT_TRUE(f.todos()->partRect(TodosList::Part::task, 2).isEmpty());

    f.todos()->showTab(TodosOverlay::Tab::goals);
    EXPECT_EQ(f.todos()->shownTexts(),
              (QStringList{"No goals yet.", "Add an exam goal to track how close you are.", "Add a goal"}));
    goals = {{1, "GCSE Maths", "2026-05-02", true}, {2, "Chemistry", "", false}, {3, "Mocks", "2026-04-20", false}};
    // Changing the list behind the callback tells the window nothing, so it is rebuilt by hand to
    // read the goals again.
    f.todos()->rebuild();
    EXPECT_EQ(f.todos()->shownTexts(),
              (QStringList{"GCSE Maths", "in 1 day", "Chemistry", "Mocks", "passed", "Manage goals"}));
    test::snapshotWidget(f.window, QStringLiteral("todos_window_goals"));
    EXPECT_TRUE(f.todos()->partRect(TodosList::Part::goal, 3).isEmpty());
    // Index 2 is the row's place in the list, counted from 0; the goal in that row has the id 3,
    // which is what the shell must receive.
    ASSERT_TRUE(f.click(TodosList::Part::goal, 2));
    ASSERT_TRUE(f.shell->analyticsGoal());
    EXPECT_EQ(f.shell->analyticsGoal()->id, 3);
}

TEST(TodosWindow, ALongChecklistScrollsAndItsLastRowsStillAnswer) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    TodosShell f;
    f.start();
    for (int i = 0; i < 60; ++i) f.state->todos().addTodo(QStringLiteral("revise chapter %1").arg(i));
    f.state->todos().addTodo(QStringLiteral("a todo long enough to need a second line in the window, since it goes "
                                            "on about which past papers to do first"));
    ASSERT_TRUE(f.shell->open(K::todos));
    test::settle(3);
    TodosList* list = f.todos()->list();
    const QRect one = f.todos()->partRect(TodosList::Part::todo, 0);
    const QRect wrapped = f.todos()->partRect(TodosList::Part::todo, 60);
    EXPECT_GT(wrapped.height(), one.height()) << "a long todo wraps onto more lines";
    EXPECT_GT(list->height(), wrapped.bottom()) << "the list is as tall as its rows";
    // A scroll area puts its content inside a viewport, so the area is two parents up from the
    // list. Another widget in between would make this cast null.
    auto* scroll = qobject_cast<QScrollArea*>(list->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    // Moves to the very end, so that the click below lands on a row that came into view by
    // scrolling.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    test::settle(3);
    test::snapshotWidget(f.window, QStringLiteral("todos_window_scrolled"));
    ASSERT_TRUE(f.click(TodosList::Part::remove, 59));
    ASSERT_EQ(f.state->todos().todos().size(), 60);
    EXPECT_EQ(f.state->todos().todos()[58].text, "revise chapter 58");
    EXPECT_TRUE(f.state->todos().todos()[59].text.startsWith("a todo long"));
    // A press on one glyph and a release on another is no click.
    const QRect toggle = f.todos()->partRect(TodosList::Part::toggle, 0);
    const QRect remove = f.todos()->partRect(TodosList::Part::remove, 1);
    // The press is on the ring of row 0 and the release on the cross of row 1. Neither may act, so
    // the count and the mark are both checked.
    QTest::mousePress(list, Qt::LeftButton, {}, toggle.center());
    QTest::mouseRelease(list, Qt::LeftButton, {}, remove.center());
    test::settle(3);
    EXPECT_EQ(f.state->todos().todos().size(), 60);
    EXPECT_FALSE(f.state->todos().todos()[0].done);
}

TEST(TodosWindow, TheKeyboardMovesThroughRowsTogglesRemovesAndOpens) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    TodosShell f;
    f.start();
    f.state->todos().addTodo(QStringLiteral("flashcards"));
    f.state->todos().addTodo(QStringLiteral("past paper 2"));
    TodosSources sources;
    sources.tasksToday = [] { return QList<TaskSummary>{{3, 31, "Forces", "Physics"}}; };
    QList<qint64> opened;
    QWidget host;
    host.resize(1280, 800);
    auto* todos = new TodosOverlay(
        MockPalette::lightBase(), *f.state, {}, [&opened](const TaskSummary& t) { opened << t.itemId; }, {}, sources,
        &host);
    todos->setGeometry(host.rect());
    host.show();
    test::settle(3);
    TodosList* list = todos->list();
    // The keys below are handled by the list, so it needs the focus, given here as if by Tab.
    list->setFocus(Qt::TabFocusReason);
    test::settle(3);
    // The first row is current on focus; the section labels are passed over.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    test::settle(3);
    EXPECT_TRUE(f.state->todos().todos()[1].done);
    test::snapshotWidget(host, QStringLiteral("todos_window_keyboard"));
    QTest::keyClick(list, Qt::Key_Down); // past the end it stays on the last row
    // One step up from the last row is "flashcards", so Delete removes that one. Had the extra
    // Down wrapped round or moved past the end, another row would be hit.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Delete);
    test::settle(3);
    ASSERT_EQ(f.state->todos().todos().size(), 1);
    EXPECT_EQ(f.state->todos().todos()[0].text, "past paper 2");
    EXPECT_TRUE(opened.isEmpty());
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return); // the task's row opens it
    test::settle(3);
    EXPECT_EQ(opened, QList<qint64>{31});
}

TEST(TodosWindow, TheChatChipWhatsDueTodayOpensIt) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    TodosShell f;
    f.start();
    ASSERT_EQ(HomeShell::chatChips().size(), 4);
    EXPECT_EQ(HomeShell::chatChips()[0].label, "What's due today?");
    // The chips are looked for in the chat view, so the shell is switched to chat first and given
    // time to lay it out.
    f.shell->setMode(AppMode::chat);
    test::settle(3);
    QAbstractButton* chip = nullptr;
    for (auto* b : f.shell->baseLayer()->findChildren<QAbstractButton*>())
        if (b->text() == "What's due today?") chip = b;
    // The chip is found by the text it shows, so a changed label stops the test here instead of at
    // the click.
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isEnabled());
    for (auto* b : f.shell->baseLayer()->findChildren<QAbstractButton*>())
        if (b->text() == "My goals") {
            EXPECT_TRUE(b->isEnabled()) << "the goals window exists, so its chip leads there";
        }
    QTest::mouseClick(chip, Qt::LeftButton);
    test::settle(3);
    EXPECT_EQ(f.shell->stack(), QList<K>{K::todos});
}
