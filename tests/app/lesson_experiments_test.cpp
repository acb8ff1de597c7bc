// The experiments the shell hands the lesson page: a lesson's experiment block shows the running
// experiment with its controls, what the student sets reads back for the tutor, and a bundle the
// machine rejects leaves the card with its title and the reason, the rest of the lesson unaffected.
#include "app/lesson_experiments.h"
#include "desk/lesson/lesson_canvas.h"
#include "experiments/wren_experiment_view.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace quirn {
namespace {

QByteArray pendulumBase64() {
    QFile f(QStringLiteral(QUIRN_WBC_SAMPLES "/pendulum.wbc"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    return f.readAll().toBase64();
}

struct LessonWithExperiments {
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    test::FakeClock clock;
    AppState state{secure};
    std::unique_ptr<lesson::LessonCanvas> canvas;

    explicit LessonWithExperiments(const QByteArray& bytecode) {
        if (!test::openRealCore()) ADD_FAILURE() << "the native core was not built";
        state.setPreferenceSource([this] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
        state.cadra().print = [](const QString&) {};
        state.cadra().lessonItemId = 9;
        const std::string lessonJson = R"({"blocks": [
          {"id": "h1", "type": "header", "data": {"text": "Pendulums", "level": 1}},
          {"id": "p1", "type": "paragraph", "data": {"text": "A longer string swings more slowly. Try it, then ask Brio why."}},
          {"id": "e1", "type": "experiment", "data": {"title": "Pendulum", "bytecode": ")" +
                                       bytecode.toStdString() + R"("}},
          {"id": "p2", "type": "paragraph", "data": {"text": "The period hardly depends on the swing's width."}}]})";
        state.cadra().lessonContent = CadraJson::parse(lessonJson);
        state.cadra().lessonMarkdown = QStringLiteral("# Pendulums");
        lesson::LessonCanvasOptions o;
        o.clock = &clock;
        o.experiments = lessonExperiments(&clock);
        canvas = std::make_unique<lesson::LessonCanvas>(
            state, "# Pendulums", QString("Pendulums"), [] {}, [] {}, o);
        canvas->resize(1000, 800);
        canvas->show();
    }
    experiments::WrenExperimentView* view() const {
        return dynamic_cast<experiments::WrenExperimentView*>(canvas->documentView()->experimentOf("e1"));
    }
    // The bundle loads on the pool and reports on the event loop.
    bool loaded() {
        QElapsedTimer t;
        t.start();
        while ((!view() || view()->loading()) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        return view() && !view()->loading();
    }
    QImage shotAtTheExperiment(const char* name) {
        QScrollArea* page = canvas->page();
        page->verticalScrollBar()->setValue(
            canvas->documentView()->blockWidget("e1")->mapTo(canvas->content(), QPoint()).y() - 160);
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        return test::snapshotWidget(*canvas, name);
    }
};

TEST(LessonExperiments, TheBlockRunsTheExperimentAndReadsBackWhatTheStudentSet) {
    LessonWithExperiments f(pendulumBase64());
    ASSERT_TRUE(f.loaded());
    experiments::WrenExperimentView& v = *f.view();
    ASSERT_FALSE(v.error()) << v.error()->toStdString();
    ASSERT_FALSE(v.controls().empty());
    EXPECT_EQ(v.card()->controls().size(), v.controls().size() - (v.cameraOn() ? 2 : 0));
    // Laid out 480 canvas units wide, 360 high, inside the lesson's column.
    const QRectF box = v.canvasBox();
    EXPECT_NEAR(box.width() / box.height(), 480.0 / 360.0, 0.01);
    EXPECT_LE(f.canvas->documentView()->blockWidget("e1")->width(), 760);
    // The sim runs on the page's clock: each frame step draws a new frame.
    for (int i = 0; i < 3; ++i) f.clock.advance(16);
    const whiteboard::DrawCmdList before = v.frame();
    f.clock.advance(16);
    EXPECT_NE(v.frame(), before);
    EXPECT_FALSE(v.frame()->empty());

    // What the student sets reads back as the tutor is told it.
    const experiments::ExpControl& control = v.controls().front();
    if (control.kind == "slider" || control.kind == "number") v.setControl(control.key, control.max);
    const std::optional<ExperimentSnapshot> snap = lessonExperiments().snapshot(&v);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->title, "Pendulum");
    ASSERT_FALSE(snap->settings.empty());
    EXPECT_EQ(snap->settings.front().label, QString::fromStdString(control.label));
    EXPECT_EQ(snap->settings.front().reading, v.snapshot().settings.front().reading());
    EXPECT_EQ(snap->settings.front().range, v.snapshot().settings.front().range());
    // Anything the maker did not make has no reading.
    QWidget other;
    EXPECT_FALSE(lessonExperiments().snapshot(&other));
    f.shotAtTheExperiment("lesson_experiment_block");
}

TEST(LessonExperiments, ABundleTheMachineRejectsLeavesTheCardWithItsReason) {
    LessonWithExperiments f(QByteArray("not a wren bundle").toBase64());
    ASSERT_TRUE(f.loaded());
    experiments::WrenExperimentView& v = *f.view();
    ASSERT_TRUE(v.error());
    EXPECT_TRUE(v.card()->controls().empty());
    EXPECT_EQ(f.clock.pending(), 0) << "nothing runs";
    // The rest of the lesson is there.
    EXPECT_NE(f.canvas->paragraphOf("p2"), nullptr);
    f.shotAtTheExperiment("lesson_experiment_rejected");
}

} // namespace
} // namespace quirn
