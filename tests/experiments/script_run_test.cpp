// Page scripts made runnable inside a real AppState on the built native core: stored bytecode
// that is fresh, compiles through a logging stand-in compiler, the cache and its keys.
#include "canvas/canvas_rails.h"
#include "experiments/app_state_script_run.h"
#include "experiments/canvas_experiments.h"
#include "experiments/experiment_pane.h"
#include "experiments/wren_compiler.h"
#include "experiments/wren_experiment_view.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_scripts.h"
#include "support/snapshot.h"

#include "bridge/api/storage_api.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QToolButton>

using namespace quirn;
using namespace quirn::experiments;
using test::waitTask;

namespace {

// The bundles lie in the directory the build passes as QUIRN_EXP_SCRIPTS, a string literal joined
// to the slash at compile time. A failed open is recorded and yields an empty array.
QByteArray fixtureBundle(const char* name) {
    QFile f(QStringLiteral(QUIRN_EXP_SCRIPTS "/") + QLatin1String(name) + QStringLiteral(".wbc"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Processes events until the pane has finished, for about five seconds at most. A timeout raises
// no failure here, so callers check the pane afterwards.
void waitPaneLoaded(const ExperimentPane& pane) {
    QElapsedTimer t;
    t.start();
    while (pane.loading() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class ScriptRuns : public testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp at once, before the state exists and before the environment is
        // touched; TearDown recognises this case by the empty state pointer.
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        QDir().mkpath(temp.file("data"));
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return prefs.get(); });
        waitTask(state->init(temp.file("data")));
        waitTask(state->library().openLibrary(temp.file("data")));
        ASSERT_TRUE(state->library().currentNotebook);
        // The stand-in compiler copies the probe bundle to its output and logs each run.
        log = temp.file("compiles.txt");
        const QString script = temp.file("loomc");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each run appends its arguments to the log as one line and copies the probe bundle to its
        // fourth argument, so the caller has to pass the output path in that place. Whatever
        // source a script has, its compiled form is the probe.
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\ncp '%2' \"$4\"\n")
                    .arg(log, QStringLiteral(QUIRN_EXP_SCRIPTS "/probe.wbc"))
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A variable that was not set comes back as a null array, not an empty one, and TearDown
        // uses that difference to choose between unsetting and restoring.
        saved = qgetenv("QUIRN_LOOMC");
        qputenv("QUIRN_LOOMC", script.toUtf8());
    }
    void TearDown() override {
        if (!state) return;
        if (saved.isNull())
            qunsetenv("QUIRN_LOOMC");
        else
            qputenv("QUIRN_LOOMC", saved);
        native::storageClose();
    }
    // Counts the lines of the log. No log file means that no run has happened yet, hence zero
    // rather than a failure.
    int compiles() {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts).size();
    }
    // By default the script has no bytecode, so it needs compiling. Bytecode with a version equal
    // to the script's makes it fresh; an older one makes it stale.
    static ScriptOnPage script(int id, int version, QByteArray bytecode = {}, int bytecodeVersion = 0) {
        ScriptOnPage s;
        s.id = id;
        s.name = QStringLiteral("probe");
        s.title = QStringLiteral("Probe");
        s.source = QStringLiteral("foreign class Drawing {}\n// the probe sim\n");
        s.version = version;
        s.rect = QRectF(10, 10, 100, 80);
        s.bytecode = std::move(bytecode);
        s.bytecodeVersion = bytecodeVersion;
        return s;
    }

    // Destruction runs backwards through these members: the state goes before the preferences and
    // the secure storage it was given, and the temporary directory goes last.
    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
    QString log;
    QByteArray saved;
};

} // namespace

TEST_F(ScriptRuns, FreshBytecodeIsNeverCompiledAndRunsAreCached) {
    AppStateScriptRun& runs = AppStateScriptRun::of(*state);
    EXPECT_EQ(&runs, &AppStateScriptRun::of(*state));
    // Bytecode version 2 matches script version 2, so the stored bundle is used as it is and the
    // compiler log stays empty.
    const auto run = waitTask(runs.runnableScript(script(7, 2, fixtureBundle("probe"), 2)));
    ASSERT_TRUE(run);
    EXPECT_EQ(compiles(), 0);
    EXPECT_TRUE(run->standalone);
    EXPECT_TRUE(run->interactive);
    EXPECT_EQ(run->controls.size(), 8u);
    ASSERT_TRUE(run->declaration); // the probe declares a machine (a map)

    // Stale or missing bytecode is compiled; a second request for it is served from the cache.
    const auto stale = waitTask(runs.runnableScript(script(8, 3, fixtureBundle("probe"), 2)));
    ASSERT_TRUE(stale);
    // The bundle was passed as version 2 while the script is at 3, so the compiler runs once.
    EXPECT_EQ(compiles(), 1);
    // Served from the cache, again and again, and whole each time.
    for (int again = 0; again < 2; ++again) {
        // These requests carry no bytecode, yet their id and version match the run above, so the
        // cached result answers them.
        const auto cached = waitTask(runs.runnableScript(script(8, 3)));
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->bytecode, stale->bytecode);
        EXPECT_EQ(cached->controls.size(), 8u);
    }
    EXPECT_EQ(compiles(), 1);
    // A newer version replaces the older run of that script.
    waitTask(runs.runnableScript(script(8, 4)));
    EXPECT_EQ(compiles(), 2);
    int ofScript8 = 0;
    // The keys hold the script id between a slash and an at sign, so this pattern does not match
    // ids such as 18 or 80. A single entry means that version 4 displaced version 3 instead of
    // joining it.
    for (const auto& [key, r] : runs.compiledRuns()) ofScript8 += key.contains(QStringLiteral("/8@"));
    EXPECT_EQ(ofScript8, 1);
}

TEST_F(ScriptRuns, TheSameScriptIdInAnotherNotebookIsAnotherScript) {
    AppStateScriptRun& runs = AppStateScriptRun::of(*state);
    waitTask(runs.runnableScript(script(1, 1)));
    const QString firstKey = runs.keyOf(script(1, 1));
    EXPECT_EQ(compiles(), 1);
    waitTask(state->library().createNotebook(0xFF336699, QStringLiteral("Second"), QString()));
    // Creating a notebook also makes it the current one, which shows in the changed key for the
    // same id and version.
    ASSERT_NE(runs.keyOf(script(1, 1)), firstKey);
    waitTask(runs.runnableScript(script(1, 1)));
    EXPECT_EQ(compiles(), 2) << "another notebook's script 1 must not run the first one's bytecode";
}

TEST_F(ScriptRuns, NoCompilerGivesNoRunAndTheReason) {
    // The path points at a file that is not there. TearDown restores the variable, so later tests
    // do not inherit this value.
    qputenv("QUIRN_LOOMC", temp.file("missing").toUtf8());
    AppStateScriptRun& runs = AppStateScriptRun::of(*state);
    // runnableScript turns the failure into an empty result, while compiledScript throws and
    // carries the reason in its message.
    EXPECT_FALSE(waitTask(runs.runnableScript(script(3, 1))));
    try {
        waitTask(runs.compiledScript(script(3, 1)));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("this script carries no compiled form and there is no compiler on this machine", 0), 0u);
        EXPECT_NE(m.find("QUIRN_LOOMC is set to"), std::string::npos);
    }
    // A failure must not be cached, or the script would stay without a run after a compiler
    // appears.
    EXPECT_TRUE(runs.compiledRuns().empty());
}

TEST_F(ScriptRuns, PageScriptsConvertFromTheStore) {
    native::ScriptDto dto;
    dto.id = 5;
    dto.name = QStringLiteral("lens");
    dto.title = QStringLiteral("  ");
    dto.origin = 2;
    dto.version = 3;
    dto.left = 10;
    dto.top = 20;
    // A zero width makes the rectangle run from 10, 20 to 10, 60: left equals right, and the
    // bottom is the top plus the height.
    dto.width = 0;
    dto.height = 40;
    dto.bytecode = QByteArray("x");
    dto.bytecodeVersion = 3;
    const ScriptOnPage s = ScriptOnPage::fromDto(dto);
    EXPECT_EQ(s.origin, ScriptOrigin::lifted);
    EXPECT_EQ(scriptOriginName(s.origin), QStringLiteral("ScriptOrigin.lifted"));
    EXPECT_EQ(s.rect, QRectF(QPointF(10, 20), QPointF(10, 60)));
    EXPECT_FALSE(s.isPlaced()); // no width: not listed
    EXPECT_TRUE(s.hasFreshBytecode());
    // An empty page keeps no scripts; a failed load leaves the list as it was.
    waitTask(state->scripts().loadPageScripts(0));
    EXPECT_TRUE(state->scripts().currentPageScripts().empty());
}

TEST_F(ScriptRuns, ThePaneShowsTheScriptsWorkingForm) {
    struct Row {
        const char* fixture;
        const char* title;
        const char* text; // null: an experiment view
    };
    const Row rows[] = {
        {"bare", "   ", ExperimentPane::kDrawsOntoPage},
        {"slider", "Lens", nullptr},
        {"probe", "Crank", ExperimentPane::kCannotOpen}, // a machine, and no machine views yet
    };
    int id = 40;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fixture);
        ScriptOnPage s = script(++id, 1, fixtureBundle(r.fixture), 1);
        s.title = QString::fromLatin1(r.title);
        bool closed = false;
        ExperimentPane pane(MockPalette::lightBase(), *state, s, [&] { closed = true; });
        pane.resize(800, 900);
        pane.show();
        waitPaneLoaded(pane);
        ASSERT_FALSE(pane.loading());
        if (r.text) {
            EXPECT_EQ(pane.bodyText(), QString::fromLatin1(r.text));
        } else {
            EXPECT_TRUE(dynamic_cast<WrenExperimentView*>(pane.body()));
        }
        // A title of nothing but spaces counts as missing and falls back to a general one.
        EXPECT_EQ(ExperimentPane::titleFor(s),
                  r.title == std::string("   ") ? QStringLiteral("Experiment") : QString(r.title));
        // The click calls the function handed in but does not destroy the pane, a local object
        // here, so it can still be drawn afterwards.
        QTest::mouseClick(pane.closeButton(), Qt::LeftButton);
        EXPECT_TRUE(closed);
        test::snapshotWidget(pane, QStringLiteral("experiments/pane_") + QLatin1String(r.fixture));
    }
    // All three rows pass bytecode of version 1 for a script of version 1, so none needed the
    // compiler.
    EXPECT_EQ(compiles(), 0);
}

TEST_F(ScriptRuns, APaneGivesItsMachineARebuild) {
    ScriptOnPage s = script(60, 1, fixtureBundle("probe"), 1);
    std::optional<MachinePaneInput> seen;
    ExperimentPane pane(MockPalette::lightBase(), *state, s, {}, [&](PalettePtr, const MachinePaneInput& in, QWidget*) {
        // The input is copied out so that it, and the rebuild function in it, can be used after
        // this callback has returned.
        seen = in;
        return new QWidget;
    });
    waitPaneLoaded(pane);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, QStringLiteral("Probe"));
    EXPECT_EQ(seen->controls.size(), 8u);
    ASSERT_TRUE(seen->rebuild);
    ExpSettings settings;
    settings.set("mass", 7.0);
    // The probe's declaration repeats what it was given, so finding 7 under seen and mass shows
    // that the settings reached the script.
    const auto decl = seen->rebuild(settings);
    ASSERT_TRUE(decl);
    EXPECT_EQ((*decl)["seen"]["mass"], 7.0);
    EXPECT_EQ((*decl)["dt"], 0.0); // a rebuild is a step of 0 s
}

namespace {
// A canvas model of one empty page, for the rails the pane opens from.
class OnePage final : public CanvasInkModel {
public:
    int pageCount() const override { return 1; }
    int currentPage() const override { return 0; }
    StrokeList strokes(int) const override { return makeStrokeList({}); }
    BrushConfig brush() const override { return {}; }
    // The model discards what is sent to it, so the page stays empty whatever the rails call.
    void setBrush(const BrushConfig&) override {}
    bool drawWithTouch() const override { return false; }
    void setDrawWithTouch(bool) override {}
    void commitStroke(int, StrokePtr) override {}
    void eraseWith(int, std::span<const SP>) override {}
    void showPage(int) override {}
    void undo() override {}
    void redo() override {}
    QString notebookName() const override { return QStringLiteral("Physics"); }
    SaveState saveState() const override { return SaveState::saved; }
};
} // namespace

TEST_F(ScriptRuns, TryOpensThePaneOverThePageAndItsCloseRemovesIt) {
    QWidget page;
    page.resize(900, 1000);
    OnePage model;
    auto* rails = new CanvasSideRails(model, &page);
    CanvasExperiments* tries = attachCanvasExperiments(page, *rails, *state, MockPalette::lightBase());
    // The state's page has no scripts in this store; the rails are handed two.
    ScriptOnPage lens = script(70, 1, fixtureBundle("slider"), 1);
    lens.title = QStringLiteral("Lens");
    ScriptOnPage drawn = script(71, 1, fixtureBundle("bare"), 1);
    EXPECT_TRUE(rails->experiments().empty());
    // Both scripts are captured by reference and must outlive the calls below. The refresh that
    // follows makes the rails ask this new provider.
    rails->experiments = [&] { return std::vector<ScriptOnPage>{lens, drawn}; };
    page.show();
    rails->refresh();
    rails->tab(CanvasSideRails::Rail::experiments)->click();
    rails->activateRow(0);
    ExperimentPane* pane = tries->pane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->geometry(), page.rect());
    waitPaneLoaded(*pane);
    EXPECT_TRUE(dynamic_cast<WrenExperimentView*>(pane->body()));
    page.resize(700, 800); // the veil follows the page
    EXPECT_EQ(pane->geometry(), page.rect());
    test::snapshotWidget(page, QStringLiteral("experiments/try_pane_over_page"));

    // Another script replaces the open one; its close button removes it once the click returns.
    QPointer<ExperimentPane> first = pane;
    rails->activateRow(1);
    // The pointer clears itself when its object is destroyed. No events are processed in between,
    // so the old pane must have gone during the call itself.
    EXPECT_TRUE(first.isNull());
    pane = tries->pane();
    ASSERT_NE(pane, nullptr);
    waitPaneLoaded(*pane);
    EXPECT_EQ(pane->bodyText(), QString::fromLatin1(ExperimentPane::kDrawsOntoPage));
    QPointer<ExperimentPane> gone = pane;
    QTest::mouseClick(pane->closeButton(), Qt::LeftButton);
    // The pane owns the button that handles the click, so it is not destroyed inside that call;
    // its removal waits for the events processed here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(tries->pane(), nullptr);
}
