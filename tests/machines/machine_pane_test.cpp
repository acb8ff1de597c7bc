// A page script that declares a machine, compiled by the real compiler, opens in the experiment
// pane as a MachineView whose script controls rebuild it; a script that loops gives an error
// line instead of freezing the card.
#include "machines/machine_pane.h"
#include "machines/machine_view.h"

#include "experiments/app_state_script_run.h"
#include "experiments/exp_rows.h"
#include "experiments/experiment_pane.h"
#include "state/app_state.h"
#include "state/app_state_library.h"

#include "bridge/api/storage_api.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

using namespace quirn;
using namespace quirn::experiments;
using namespace quirn::machines;
using test::waitTask;

namespace {

class MachinePane : public testing::Test {
protected:
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        QDir().mkpath(temp.file("data"));
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return prefs.get(); });
        waitTask(state->init(temp.file("data")));
        waitTask(state->library().openLibrary(temp.file("data")));
        ASSERT_TRUE(state->library().currentNotebook);
        saved = qgetenv("QUIRN_LOOMC");
        qputenv("QUIRN_LOOMC", QUIRN_WRENC);
    }
    void TearDown() override {
        if (!state) return;
        if (saved.isNull())
            qunsetenv("QUIRN_LOOMC");
        else
            qputenv("QUIRN_LOOMC", saved);
        native::storageClose();
    }
    static ScriptOnPage crank(QString title) {
        QFile f(QStringLiteral(QUIRN_MACHINE_SOURCES "/crank.wren"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        ScriptOnPage s;
        s.id = 41;
        s.name = QStringLiteral("crank");
        s.title = std::move(title);
        s.source = QString::fromUtf8(f.readAll());
        s.version = 1;
        s.rect = QRectF(10, 10, 100, 80);
        return s; // no bytecode: the pane's run compiles it
    }
    static void waitLoaded(const ExperimentPane& pane) {
        QElapsedTimer t;
        t.start();
        while (pane.loading() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
    QByteArray saved;
};

} // namespace

TEST_F(MachinePane, AScriptMachineOpensAndItsSliderRebuildsIt) {
    ExperimentPane pane(MockPalette::lightBase(), *state, crank(QStringLiteral("  ")), {}, machinePaneFactory());
    pane.resize(900, 900);
    pane.show();
    waitLoaded(pane);
    auto* view = dynamic_cast<MachineView*>(pane.body());
    ASSERT_TRUE(view) << pane.bodyText().toStdString();
    EXPECT_FALSE(view->findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(view->spec().machine.parts.size(), 2u);
    EXPECT_EQ(view->statusText(), QStringLiteral("2 parts · audit clear")); // standing false: no ground check
    // Rows: the script's slider and toggle, then the arm's hinge.
    ASSERT_EQ(view->card()->controls().size(), 3u);
    auto* len = dynamic_cast<ExpSliderRow*>(view->card()->controls()[0]);
    ASSERT_TRUE(len);
    EXPECT_EQ(len->valueText(), QStringLiteral("40.00 units"));
    view->setJoint("arm", 0.8);
    QTest::keyClick(len->slider(), Qt::Key_End); // 80 units
    ASSERT_EQ(view->card()->controls()[0], len); // the row outlives the rebuild it caused
    EXPECT_EQ(len->valueText(), QStringLiteral("80.00 units"));
    const auto [lo, hi] = meshBounds(*view->spec().machine.parts[1].mesh);
    EXPECT_EQ(hi.x - lo.x, 80);
    EXPECT_DOUBLE_EQ(*view->state().positions.find("arm"), 0.8); // kept by name
    ASSERT_NE(view->spec().aboutOf("arm"), nullptr);
    EXPECT_EQ(view->spec().aboutOf("arm")->text, "This arm is 80 units long.");
    EXPECT_TRUE(view->rebuildErrorText().isEmpty());
    quirn::test::snapshotWidget(pane, QStringLiteral("machines/pane_crank"));

    // The loop toggle: the script never returns, the budget stops it, the card says so.
    auto* loop = dynamic_cast<ExpSwitchRow*>(view->card()->controls()[1]);
    ASSERT_TRUE(loop);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(loop->toggle(), Qt::LeftButton);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_FALSE(view->rebuildErrorText().isEmpty());
    EXPECT_EQ(view->spec().machine.parts.size(), 2u); // the machine stays as it was
    quirn::test::snapshotWidget(pane, QStringLiteral("machines/pane_crank_looping"));
}
