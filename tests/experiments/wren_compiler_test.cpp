// Finding and running the external compiler, against a logging stand-in and once for real.
#include "experiments/experiment_engine.h"
#include "experiments/wren_compiler.h"

#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <map>

using namespace quirn;
using namespace quirn::experiments;

namespace {

// Sets environment variables for one test and puts them back.
class ScopedEnv {
public:
    // The old value is stored on the first call for a name only, so a test that changes the same
    // variable twice, as QUIRN_TEST_LOOMC_MODE goes from "ok" to "fail", still gets back what was
    // there before the test.
    void set(const char* name, const QByteArray& value) {
        if (!saved_.count(name)) saved_[name] = qgetenv(name);
        qputenv(name, value);
    }
    // qgetenv gives a null array for an unset variable and an empty, non-null one for a variable
    // set to nothing. Testing isNull rather than isEmpty keeps the two apart, so a variable that
    // did not exist is removed again and not left behind as empty.
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name.c_str());
            else
                qputenv(name.c_str(), value);
        }
    }

private:
    std::map<std::string, QByteArray> saved_;
};

// Returns void because ASSERT_TRUE needs it. A failed open ends this helper but not its caller,
// which goes on without the file. The file is closed before it gets its execute bit, so the whole
// script is on disk by the time something runs it.
void writeExecutable(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A compiler that logs its arguments (and whether a runtime.wbc lies beside its input), then
// acts by QUIRN_TEST_LOOMC_MODE.
const char* kLoggingCompiler = R"(#!/bin/sh
echo "$@" >> "$QUIRN_TEST_LOOMC_LOG"
if [ -f "$(dirname "$2")/runtime.wbc" ]; then echo "runtime beside" >> "$QUIRN_TEST_LOOMC_LOG"; fi
case "$QUIRN_TEST_LOOMC_MODE" in
  fail) echo "main.wren:3: Expect '}' after class body."; echo "1 error" >&2; exit 3 ;;
  blank) exit 2 ;;
  silent) exit 0 ;;
  sleep) sleep 10 ;;
  *) printf 'WBC-bytes' > "$4" ;;
esac
)";

// Members are destroyed in reverse order, so env restores the variables before the two folders
// they point into are deleted. Keep env declared after tmp and tools.
struct CompilerFixture {
    test::TempDir tmp;   // TMPDIR for the compiles, so leftovers show
    test::TempDir tools; // holds the stand-in
    ScopedEnv env;
    QString log;
    CompilerFixture() {
        writeExecutable(tools.path() + "/loomc", kLoggingCompiler);
        log = tools.path() + "/log.txt";
        env.set("QUIRN_LOOMC", (tools.path() + "/loomc").toUtf8());
        env.set("QUIRN_TEST_LOOMC_LOG", log.toUtf8());
        env.set("TMPDIR", tmp.path().toUtf8());
        // The script has no case for "ok": it falls to the default branch, which writes the
        // bytecode to its fourth argument, the path after --out.
        env.set("QUIRN_TEST_LOOMC_MODE", "ok");
    }
    // A missing log reads as an empty list, which means the compiler was never started.
    QStringList logLines() {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList leftovers() {
        return QDir(tmp.path()).entryList({"quirn-wren-*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST(WrenCompiler, StandaloneMeansAForeignClassDeclaration) {
    struct Row {
        const char* source;
        bool standalone;
    };
    // The declaration must start its line, with blanks allowed before it and several between the
    // words. Case matters, and "class" must end as a word, so "classy" does not count.
    const Row rows[] = {
        {"foreign class Drawing {}\n", true},         {"  foreign class Drawing {\n}", true},
        {"class A {}\n\tforeign   class B {}", true}, {"// foreign class Drawing\nclass A {}", false},
        {"Foreign class Drawing {}", false},          {"foreign classy {}", false},
        {"var x = 1 foreign class D {}", false},      {"", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(WrenCompiler::isStandalone(QString::fromUtf8(r.source)), r.standalone) << r.source;
}

TEST(WrenCompiler, LocateTriesTheVariableThenBesideTheAppThenPath) {
    test::TempDir bin, here;
    ScopedEnv env;
    // PATH holds just an empty folder, so a compiler installed on the machine cannot be found and
    // change the results.
    env.set("PATH", bin.path().toUtf8());
    env.set("QUIRN_LOOMC", (bin.path() + "/nothing-here").toUtf8());
    LoomcLocation l = WrenCompiler::locate();
    EXPECT_FALSE(l.path);
    EXPECT_EQ(l.description, "QUIRN_LOOMC is set to " + bin.path() + "/nothing-here, which does not exist");

    // An empty variable counts as unset; a compiler only in the current folder is not taken.
    env.set("QUIRN_LOOMC", "");
    writeExecutable(here.path() + "/wrenc", "#!/bin/sh\nexit 0\n");
    const QString cwd = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back right after the call,
    // before an expectation can end the test.
    QDir::setCurrent(here.path());
    l = WrenCompiler::locate();
    QDir::setCurrent(cwd);
    EXPECT_FALSE(l.path);
    EXPECT_EQ(l.description, "loomc was not found beside the app or on PATH. Set QUIRN_LOOMC to a loomc build, or "
                             "ship one with the teacher bundle.");

    writeExecutable(bin.path() + "/wrenc", "#!/bin/sh\nexit 0\n");
    l = WrenCompiler::locate();
    ASSERT_TRUE(l.path);
    EXPECT_EQ(*l.path, bin.path() + "/wrenc");
    EXPECT_EQ(l.description, "found on PATH");

    // A wrenc is still on PATH here, so this description shows that the variable wins over it.
    env.set("QUIRN_LOOMC", (here.path() + "/wrenc").toUtf8());
    l = WrenCompiler::locate();
    EXPECT_EQ(l.description, "from QUIRN_LOOMC");
}

TEST(WrenCompiler, PassesTheArgumentsAndReadsTheOutput) {
    CompilerFixture f;
    EXPECT_EQ(test::waitTask(WrenCompiler::compile("foreign class Drawing {}\nvar sim = 1\n")),
              QByteArray("WBC-bytes"));
    // This source declares no foreign class, so it takes the linked form, with the runtime as an
    // extra input.
    EXPECT_EQ(test::waitTask(WrenCompiler::compile("Drawing.line(0, 0, 1, 1, \"#000000\", 1)\n")),
              QByteArray("WBC-bytes"));
    const QStringList lines = f.logLines();
    // One line for the first compile and two for the second, whose script also notes the runtime
    // file. Had the first compile put a runtime beside its input, there would be a fourth line.
    ASSERT_EQ(lines.size(), 3);
    // The \1 back-reference requires input and output to share one temporary folder.
    const QRegularExpression standalone(
        R"(^--emit-bytecode (/\S+/quirn-wren-\w+)/main\.wren --out \1/chunk\.wbc --no-templates$)");
    const QRegularExpression linked(
        R"(^--emit-bytecode (/\S+/quirn-wren-\w+)/main\.wren --out \1/chunk\.wbc --link \1/runtime\.wbc$)");
    EXPECT_TRUE(standalone.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(linked.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "runtime beside");
    EXPECT_TRUE(f.leftovers().isEmpty());
}

TEST(WrenCompiler, FailuresCarryTheCompilersWordsAndLeaveNoFolder) {
    struct Row {
        const char* mode;
        const char* message;
    };
    const Row rows[] = {
        {"fail",
         "main.wren:3: Expect '}' after class body.\n\n1 error"}, // standard output, a line break, standard error
        {"blank", "the script did not compile"},
        {"silent", "loomc reported success but wrote no bytecode"},
    };
    for (const Row& r : rows) {
        // A new fixture for each row gives each mode its own empty folder, so a leftover is blamed
        // on the right one.
        CompilerFixture f;
        f.env.set("QUIRN_TEST_LOOMC_MODE", r.mode);
        try {
            test::waitTask(WrenCompiler::compile("class A {}"));
            ADD_FAILURE() << r.mode;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), r.message) << r.mode;
        }
        EXPECT_TRUE(f.leftovers().isEmpty()) << r.mode;
    }
}

TEST(WrenCompiler, ACompilerThatHangsIsStopped) {
    CompilerFixture f;
    f.env.set("QUIRN_TEST_LOOMC_MODE", "sleep");
    // 300 ms is far below the script's 10 second sleep. The limit is static and outlives this
    // test, so it is reset below; EXPECT_THROW does not leave the test on failure, so the reset
    // still runs.
    WrenCompiler::setTimeoutMs(300);
    EXPECT_THROW(test::waitTask(WrenCompiler::compile("class A {}")), WrenCompileError);
    WrenCompiler::setTimeoutMs(WrenCompiler::kDefaultTimeoutMs);
    EXPECT_TRUE(f.leftovers().isEmpty());
}

TEST(WrenCompiler, CompilesARealExperimentWithWrenc) {
    test::TempDir tmp;
    ScopedEnv env;
    env.set("QUIRN_LOOMC", QUIRN_WRENC);
    env.set("TMPDIR", tmp.path().toUtf8());
    const QString source = R"(foreign class Drawing {
  foreign static circle(x, y, radius, color, style, width)
}
class Dot {
  construct new() { _x = 10 }
  controls { [{"kind": "slider", "key": "x", "min": 0, "max": 400, "default": 10}] }
  update(dt, settings) { _x = settings["x"] }
  draw() { Drawing.circle(_x, 180, 8, "#3366cc", "fill", 0) }
  reset() {}
}
var sim = Dot.new()
)";
    const QByteArray bytes = test::waitTask(WrenCompiler::compile(source));
    WrenExperimentEngine engine;
    test::waitTask(engine.loadBytecode(bytes));
    // Must stop here on a mismatch no later than draw: the one slider in the source gives one
    // control, and its single circle call one command.
    ASSERT_EQ(engine.readControls().size(), 1u);
    EXPECT_EQ(engine.draw().size(), 1u);
    try {
        test::waitTask(WrenCompiler::compile("class {"));
        ADD_FAILURE();
    } catch (const WrenCompileError& e) {
        // The real compiler's wording may vary, so the message just has to say something.
        EXPECT_FALSE(QString::fromUtf8(e.what()).trimmed().isEmpty());
    }
    EXPECT_TRUE(QDir(tmp.path()).entryList({"quirn-wren-*"}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
