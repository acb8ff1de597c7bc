// The student's checklist: its stored form, reading it back (damaged lists included), the changes
// and their writes, and the exam countdown.
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_todos.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// Gives each test a fresh AppState over its own preferences file. A given stored list is written
// before the state exists, as if left by an earlier run. Init does not load the checklist, so a
// test calls loadTodos when it wants the stored items.
struct TodosFixture {
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    AppState state{secure};
    explicit TodosFixture(std::optional<QString> stored = std::nullopt) {
        if (stored) prefs.setString(QStringLiteral("local_todos"), *stored);
        state.setPreferenceSource([this] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
    }
    AppStateTodos& todos() { return state.todos(); }
    // A missing key reads as an empty string here, while backup() keeps the optional because one
    // test must see that no backup exists yet.
    QString stored() const { return prefs.getString(QStringLiteral("local_todos")).value_or(QString()); }
    std::optional<QString> backup() const { return prefs.getString(QStringLiteral("local_todos_unread")); }
};

} // namespace

// Lost content is reported apart from the items, because one unreadable element must not hide that
// the rest loaded. An absent or null field is not a loss, while an element of the wrong type or a
// value that is no list is.
TEST(TodoItem, DecodesEachElementOnItsOwn) {
    struct Case {
        const char* stored;
        QList<TodoItem> items;
        bool lost;
    };
    const Case cases[] = {
        {R"([{"t":"read ch. 3","d":true},{"t":"maths"}])", {{"read ch. 3", true}, {"maths", false}}, false},
        // Only the JSON value true marks a todo done; a missing or null text is empty.
        {R"([{"d":"true"},{"t":null,"d":1},{"t":"x","d":false}])", {{"", false}, {"", false}, {"x", false}}, false},
        // An element that cannot be read is skipped; the others still load.
        {R"([{"t":5},{"t":"keep me","d":true},"loose",[1]])", {{"keep me", true}}, true},
        {R"({"t":"not a list"})", {}, true},
        {"not json at all", {}, true},
        {"[]", {}, false},
    };
    for (const auto& c : cases) {
        const DecodedTodos d = decodeTodos(QString::fromUtf8(c.stored));
        EXPECT_EQ(d.items, c.items) << c.stored;
        EXPECT_EQ(d.lostSomething, c.lost) << c.stored;
    }
}

TEST(TodoItem, EncodesCompactlyWithTextBeforeDone) {
    EXPECT_EQ(encodeTodos({{QString::fromUtf8("Ünit \"2\""), false}, {"b", true}}),
              QString::fromUtf8(R"([{"t":"Ünit \"2\"","d":false},{"t":"b","d":true}])"));
    EXPECT_EQ(encodeTodos({}), "[]");
}

TEST(ExamCountdown, CountsLocalCalendarDays) {
    // The day is passed in, so the results do not depend on when the test runs.
    const QDate today(2026, 3, 10);
    // Converting to UTC can change the date: at UTC+13, noon on 11 March is 23:00 on the 10th. The
    // count is right just when the time is turned back to local before its date is taken.
    const QDateTime tomorrowNoon(QDate(2026, 3, 11), QTime(12, 0), Qt::LocalTime);
    struct Case {
        QString date;
        QString text;
    };
    // Text that is no date gives an empty result, like no date at all. For 9 April, 21 days remain
    // in March and 9 more follow, which makes 30.
    const Case cases[] = {
        {"", ""},
        {"  ", ""},
        {"soon", ""},
        {"2026-03-10", "today"},
        {"2026-03-11", "in 1 day"},
        {"2026-03-12", "in 2 days"},
        {"2026-04-09", "in 30 days"},
        {"2026-03-09", "passed"},
        {tomorrowNoon.toUTC().toString(Qt::ISODate), "in 1 day"},
    };
    for (const auto& c : cases) EXPECT_EQ(examCountdown(c.date, today), c.text) << c.date.toStdString();
}

TEST(AppStateTodos, ChangesReplaceTheListWriteItAndNotify) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    TodosFixture f;
    QSignalSpy notified(&f.state, &AppState::changed);
    // The address and a copy are both kept: the state goes on using the same list object, while
    // the copy taken now must stay empty.
    const QList<TodoItem>* before = &f.todos().todos();
    const QList<TodoItem> empty = f.todos().todos();

    // Text that is blank after trimming adds nothing and does not notify, so the three calls give
    // two notifications.
    f.todos().addTodo("   ");
    f.todos().addTodo("  revise vectors \n");
    f.todos().addTodo("past paper");
    EXPECT_EQ(empty.size(), 0); // an earlier copy never changes
    ASSERT_EQ(f.todos().todos().size(), 2);
    EXPECT_EQ(f.todos().todos()[0].text, "revise vectors");
    EXPECT_EQ(before, &f.todos().todos());
    EXPECT_EQ(notified.count(), 2);

    f.todos().toggleTodo(1);
    EXPECT_EQ(f.stored(), R"([{"t":"revise vectors","d":false},{"t":"past paper","d":true}])");
    const QString written = f.stored();
    for (int bad : {-1, 2}) {
        f.todos().toggleTodo(bad);
        f.todos().removeTodo(bad);
    }
    EXPECT_EQ(f.stored(), written);
    EXPECT_EQ(notified.count(), 3);

    f.todos().removeTodo(0);
    EXPECT_EQ(f.stored(), R"([{"t":"past paper","d":true}])");
    EXPECT_EQ(notified.count(), 4);
}

TEST(AppStateTodos, LoadsOncePerProcess) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    TodosFixture f;
    QSignalSpy notified(&f.state, &AppState::changed);
    f.todos().loadTodos(); // nothing stored
    EXPECT_TRUE(f.todos().loaded());
    // Written behind the state's back after the first load. The second load returns without
    // reading it, so changes held in memory cannot be replaced by stored ones.
    f.prefs.setString(QStringLiteral("local_todos"), R"([{"t":"late"}])");
    f.todos().loadTodos();
    EXPECT_TRUE(f.todos().todos().isEmpty());
    EXPECT_EQ(notified.count(), 0);
}

TEST(AppStateTodos, KeepsWhatCouldNotBeReadBeforeOverwritingIt) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    // The first element's text is a number and is lost; the second can be read.
    const QString damaged = R"([{"t":7},{"t":"kept"}])";
    TodosFixture f(damaged);
    QSignalSpy notified(&f.state, &AppState::changed);
    f.todos().loadTodos();
    ASSERT_EQ(f.todos().todos().size(), 1);
    EXPECT_EQ(f.todos().todos()[0].text, "kept");
    // A load that brings items notifies once, unlike the load of an absent list.
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(f.stored(), damaged); // reading writes nothing
    EXPECT_FALSE(f.backup());

    // The first write would drop the element that could not be read, so the raw text is copied to
    // the backup key first. The new list then holds just the readable items and the added one.
    f.todos().addTodo("new");
    EXPECT_EQ(f.backup(), damaged);
    EXPECT_EQ(f.stored(), R"([{"t":"kept","d":false},{"t":"new","d":false}])");
    // The backup is taken once; later changes leave it alone.
    f.todos().toggleTodo(0);
    EXPECT_EQ(f.backup(), damaged);
}
