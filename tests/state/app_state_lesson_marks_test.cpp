// The student's marks on a lesson: loaded with the lesson, toggled, stored whole per lesson.
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_lesson_marks.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// Each test gets its own preferences file, secure storage and AppState over a temporary folder, so
// no marks carry over between tests. Members are destroyed in reverse order: the state goes first,
// while the preference store that its source lambda points to still exists.
struct MarksFixture {
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    AppState state{secure};
    MarksFixture() {
        // The source must be in place before init, which reads stored preferences through it.
        state.setPreferenceSource([this] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
    }
    AppStateLessonMarks& marks() { return state.lessonMarks(); }
    std::optional<QString> stored(qint64 lesson) const { return prefs.getString(AppStateLessonMarks::key(lesson)); }
};

// The decoded form of the JSON row used below, so comparing with it checks anchor, kind and phrase
// together.
const reading::StudentMark kTick{"p1", TutorMarkKind::tick, "cell wall"};

} // namespace

TEST(AppStateLessonMarks, WithoutALessonTheListEmptiesQuietly) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    MarksFixture f;
    f.marks().toggleLessonMark(kTick); // in memory only: there is no lesson to store it under
    EXPECT_EQ(f.marks().lessonMarks().size(), 1u);
    // The spy starts after the toggle, so it counts just what the load emits.
    QSignalSpy changed(&f.state, &AppState::changed);
    f.marks().loadLessonMarks();
    EXPECT_TRUE(f.marks().lessonMarks().empty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(f.prefs.keys().filter("lesson_marks_").isEmpty());
}

TEST(AppStateLessonMarks, TogglingTheOnlyMarkRemovesTheKeyAndAgainWritesIt) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    MarksFixture f;
    f.state.cadra().lessonItemId = 42;
    f.prefs.setString("lesson_marks_42", R"([{"anchor":"p1","mark":"tick","phrase":"cell wall"}])");
    QSignalSpy changed(&f.state, &AppState::changed);
    f.marks().loadLessonMarks();
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(f.marks().lessonMarks(), std::vector<reading::StudentMark>{kTick});

    // The toggle finds the loaded mark by its value and takes it out. An emptied list removes the
    // key instead of storing "[]".
    f.marks().toggleLessonMark(kTick);
    EXPECT_TRUE(f.marks().lessonMarks().empty());
    EXPECT_FALSE(f.prefs.contains("lesson_marks_42"));

    f.marks().toggleLessonMark(kTick);
    EXPECT_EQ(f.stored(42), QString(R"([{"anchor":"p1","mark":"tick","phrase":"cell wall"}])"));
    // Another lesson's marks are its own.
    f.state.cadra().lessonItemId = 7;
    // Nothing is stored for lesson 7, so the load replaces lesson 42's mark with an empty list.
    f.marks().loadLessonMarks();
    EXPECT_TRUE(f.marks().lessonMarks().empty());
}

TEST(AppStateLessonMarks, ABadStoredValueLoadsNothingAndStaysUntilOverwritten) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    MarksFixture f;
    f.state.cadra().lessonItemId = 5;
    // The anchor is a number where text is expected, so this row does not decode.
    f.prefs.setString("lesson_marks_5", R"([{"anchor":1,"mark":"tick","phrase":"x"}])");
    f.marks().loadLessonMarks();
    EXPECT_TRUE(f.marks().lessonMarks().empty());
    EXPECT_EQ(f.stored(5), QString(R"([{"anchor":1,"mark":"tick","phrase":"x"}])"));
    f.marks().toggleLessonMark({"p2", TutorMarkKind::circle, "x"});
    // The write replaces the whole value, so the unreadable row goes and the circle is the one
    // mark left.
    EXPECT_EQ(reading::StudentMark::decode(f.stored(5)).size(), 1u);
}
