// The experiment engine against small sims compiled by wrenc at build time.
#include "experiments/experiment_engine.h"
#include "support/byte_span.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <algorithm>

using namespace quirn::experiments;

namespace {

// An ASSERT cannot be used in a function that returns a value, so a file that does not open is
// recorded as a failure and the caller goes on with an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

using quirn::test::bytes;

// QUIRN_EXP_SCRIPTS must expand to a string literal, because it is joined with "/" at compile
// time. The name is given without its extension.
QByteArray fixture(const char* name) {
    return readFile(QStringLiteral(QUIRN_EXP_SCRIPTS "/") + QLatin1String(name) + QStringLiteral(".wbc"));
}

// The core bytecode is read once, on first use, and shared by all tests in this file through the
// reference.
const QByteArray& core() {
    static const QByteArray c = readFile(QStringLiteral(QUIRN_CORE_WBC));
    return c;
}

// Holds an engine that is loaded by the time the constructor ends, from the core bytecode first
// and the named fixture second. The fixture's bytes are a temporary that is gone after the load
// statement. A failing load throws out of the constructor, so tests of failure on a first load
// build the engine themselves.
struct Loaded {
    WrenExperimentEngine engine;
    explicit Loaded(const char* name) { engine.load(bytes(core()), bytes(fixture(name))); }
    // Switches the sim to another behaviour through its own setMode, so it must come before the
    // call whose result is to change. The braces pass one argument as a pointer and a count.
    void mode(const std::string& m) {
        const ExpValue arg = m;
        engine.call("setMode(_)", {&arg, 1});
    }
};

} // namespace

TEST(ExperimentEngine, ControlsTakeTheirDefaultsAndSkipWhatIsNotAMap) {
    Loaded p("probe");
    const auto controls = p.engine.readControls();
    // The loop below indexes rows by the count of controls, so a longer list must stop the test
    // here before it runs past the table.
    ASSERT_EQ(controls.size(), 8u);
    struct Row {
        const char* kind;
        const char* key;
        const char* label;
        double min, max;
        const char* unit;
        ExpValue def;
        std::vector<std::string> options;
    };
    // The type of the default matters as well as its value: a toggle carries a bool, a slider,
    // number or dial a double, and a choice one of its option strings. A kind such as "dial" is
    // passed on as written.
    const Row rows[] = {
        {"choice", "metal", "Metal", 0, 1, "", std::string("Cs"), {"Cs", "Zn"}},
        {"choice", "pick", "", 0, 1, "", std::string("b"), {"a", "b"}},
        {"choice", "pickNum", "", 0, 1, "", std::string("a"), {"a", "b"}},
        {"toggle", "lamp", "", 0, 1, "", false, {}},
        {"toggle", "pump", "", 0, 1, "", true, {}},
        {"slider", "bare", "", 0, 1, "", 0.0, {}},
        {"number", "mass", "", 0, 100, " g", 50.0, {}},
        {"dial", "dial", "", 0, 9, "", 0.0, {}},
    };
    for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(controls[i].kind, rows[i].kind);
        EXPECT_EQ(controls[i].key, rows[i].key);
        EXPECT_EQ(controls[i].label, rows[i].label);
        EXPECT_EQ(controls[i].min, rows[i].min);
        EXPECT_EQ(controls[i].max, rows[i].max);
        EXPECT_EQ(controls[i].unit, rows[i].unit);
        EXPECT_EQ(controls[i].defaultValue, rows[i].def);
        EXPECT_EQ(controls[i].options, rows[i].options);
    }
}

// A getter that fails and one that returns a map both come out as an empty list, with no exception
// for the caller. Each mode gets a fresh engine, so neither is affected by the other.
TEST(ExperimentEngine, ControlsThatFailOrAreNoListGiveNone) {
    for (const char* mode : {"controlsThrow", "controlsMap"}) {
        Loaded p("probe");
        p.mode(mode);
        EXPECT_TRUE(p.engine.readControls().empty()) << mode;
    }
    Loaded bare("bare");
    EXPECT_TRUE(bare.engine.readControls().empty());
    EXPECT_FALSE(bare.engine.errorText().empty()); // the missing getter is reported, not thrown
}

TEST(ExperimentEngine, SettingsReachTheScriptAsAMapOfStringKeys) {
    Loaded p("probe");
    ExpSettings s;
    s.set("g", 9.81);
    s.set("air", true);
    s.set("metal", std::string("Zn"));
    s.set("g", 3.5); // a key set again keeps its place
    p.engine.updateWith(s, 0.25);
    const auto decl = p.engine.readDeclaration();
    ASSERT_TRUE(decl && decl->is_object());
    // The order of the text is part of the check: "g" stays first although its value was set again
    // last, which gives 3.5 in the place where 9.81 stood.
    EXPECT_EQ((*decl)["seen"].dump(), R"({"g":3.5,"air":true,"metal":"Zn"})");
    EXPECT_EQ((*decl)["dt"], 0.25);
    EXPECT_FALSE(decl->contains("1")); // an entry keyed by a number is dropped
    EXPECT_TRUE((*decl)["nothing"].is_null());
}

// The same sim gives three commands normally and two when its draw fails part way. The circle and
// the rectangle issued before the failure are still returned, and the script's message goes to the
// error text.
TEST(ExperimentEngine, ADrawThatFailsKeepsWhatItDrewBefore) {
    Loaded p("probe");
    EXPECT_EQ(p.engine.draw().size(), 3u);
    p.mode("drawFails");
    const auto frame = p.engine.draw();
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<quirn::whiteboard::DrawCmd_Circle>(frame[0]));
    EXPECT_TRUE(std::holds_alternative<quirn::whiteboard::DrawCmd_Rect>(frame[1]));
    EXPECT_NE(p.engine.errorText().find("draw broke"), std::string::npos);
}

TEST(ExperimentEngine, StatusFormsAndOptionalMembers) {
    Loaded p("probe");
    EXPECT_TRUE(p.engine.answersPointer());
    EXPECT_TRUE(p.engine.answersStatus());
    // The status is read afresh after each change of mode, because st holds only the result of the
    // last call.
    auto st = p.engine.readStatus();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->message, "resets 0");
    EXPECT_EQ(st->kind, "right");
    p.mode("statusBare");
    st = p.engine.readStatus();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, "info");
    p.mode("statusText");
    // A status that is plain text gives no status at all, rather than a message with a default
    // kind.
    EXPECT_FALSE(p.engine.readStatus());

    // Another class having the members does not make the sim answer them.
    Loaded bare("bare");
    EXPECT_FALSE(bare.engine.answersPointer());
    EXPECT_FALSE(bare.engine.answersStatus());
    EXPECT_FALSE(bare.engine.readStatus());
    EXPECT_FALSE(bare.engine.responds("zap()"));
    EXPECT_FALSE(bare.engine.readDeclaration());
}

TEST(ExperimentEngine, PointerAndCallReachTheSim) {
    Loaded p("probe");
    // The first argument is the phase, 0 for a press and 2 for a release, followed by the
    // position.
    p.engine.pointer(0, 1.5, 2);
    p.engine.pointer(2, 3, 4);
    p.engine.call("reset()");
    const auto decl = p.engine.readDeclaration();
    ASSERT_TRUE(decl);
    // Script numbers come back as doubles, so the phases print as 0.0 and 2.0.
    EXPECT_EQ((*decl)["pointers"].dump(), "[[0.0,1.5,2.0],[2.0,3.0,4.0]]");
    EXPECT_EQ((*decl)["resets"], 1);
}

TEST(ExperimentEngine, DeclarationsAreCutThirteenDeep) {
    Loaded p("probe");
    p.mode("deep");
    const auto decl = p.engine.readDeclaration();
    ASSERT_TRUE(decl);
    // The walk goes down through pointers into decl, so decl has to stay alive and unchanged until
    // the loop is done.
    const PlainValue* v = &*decl;
    int depth = 0;
    while (v->is_array()) {
        // Each level must hold exactly one item, or indexing the first one would not follow the
        // whole nesting.
        ASSERT_EQ(v->size(), 1u);
        v = &(*v)[0];
        ++depth;
    }
    EXPECT_EQ(depth, 13);
    EXPECT_TRUE(v->is_null()); // the leaf inside the 14th list is gone
    p.mode("declText");
    // A declaration need not be a map or a list; a bare text comes through as it is.
    EXPECT_EQ(p.engine.readDeclaration(), PlainValue("a text"));
}

TEST(ExperimentEngine, LoadFailures) {
    struct Row {
        const char* fixture;
        const char* message;
    };
    for (const Row& r :
         {Row{"no_sim", "experiment defines no top-level `sim`"}, Row{"bad_body", "experiment bundle failed: "}}) {
        WrenExperimentEngine e;
        // The exception is caught by hand rather than with EXPECT_THROW, because its message is
        // checked too. Reaching ADD_FAILURE means that the load wrongly succeeded.
        try {
            e.load(bytes(core()), bytes(fixture(r.fixture)));
            ADD_FAILURE() << r.fixture << " loaded";
        } catch (const ExperimentStateError& err) {
            // rfind with position 0 can match only at the start, so this tests a prefix. The
            // "bad_body" message goes on after its colon with details that are left open here.
            EXPECT_EQ(std::string(err.what()).rfind(r.message, 0), 0u) << err.what();
        }
        EXPECT_FALSE(e.isLoaded());
    }
}

// Loading again either replaces the running sim or leaves it whole: after the throw the first sim
// still gives its 8 controls and answers the pointer.
TEST(ExperimentEngine, AFailedSecondLoadKeepsTheFirst) {
    Loaded p("probe");
    EXPECT_THROW(p.engine.load(bytes(core()), bytes(fixture("bad_body"))), ExperimentStateError);
    EXPECT_TRUE(p.engine.isLoaded());
    EXPECT_EQ(p.engine.readControls().size(), 8u);
    EXPECT_TRUE(p.engine.answersPointer());
}

TEST(ExperimentEngine, ALoopingUpdateEndsOnItsBudgetAsAnErrorLine) {
    Loaded p("probe");
    ExpSettings s;
    s.set("loop", true);
    // The runaway call comes back normally. Callers learn of it from the error text, not from an
    // exception.
    p.engine.updateWith(s, 1.0 / 60);
    EXPECT_NE(p.engine.errorText().find("budget"), std::string::npos) << p.engine.errorText();
    // The sim keeps working after its runaway call.
    EXPECT_EQ(p.engine.draw().size(), 3u);
}

TEST(ExperimentEngine, ErrorLinesKeepOnlyTheLatest) {
    Loaded p("failing_update");
    // Each update adds a line, and 300 of them must exceed kMaxErrorLines for the limit to show.
    for (int i = 0; i < 300; ++i) p.engine.updateWith({}, 0.01);
    EXPECT_EQ(p.engine.errorLines().size(), kMaxErrorLines);
    EXPECT_NE(p.engine.errorLines().back().find("update"), std::string::npos);
}

// With nothing loaded the readers return empty results, and the calls that would act on a sim do
// nothing. None of them may leave an error line, so a caller needs no check of its own first.
TEST(ExperimentEngine, NothingHappensBeforeALoad) {
    WrenExperimentEngine e;
    EXPECT_TRUE(e.readControls().empty());
    EXPECT_TRUE(e.draw().empty());
    EXPECT_FALSE(e.readStatus());
    EXPECT_FALSE(e.readDeclaration());
    EXPECT_FALSE(e.responds("draw()"));
    e.updateWith({}, 0.1);
    e.pointer(0, 1, 1);
    e.call("reset()");
    EXPECT_TRUE(e.errorText().empty());
}
