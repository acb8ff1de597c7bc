// Runs the real quirn_app, copied beside a temporary "data" folder that holds a stub
// application library, and checks what reaches the entry point and how the process ends.
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace {

using quirn::test::TempDir;

// Each test builds an Install, whose constructor lays out a fresh folder for one DataFolder case,
// then starts the copied program through run() and judges it by exit code, stderr text and a JSON
// report. The report path and the mode reach the child process as environment variables, so the
// stub can write its findings to a file inside the same folder. Call readReport() only after
// run(), which waits for the process to end.
enum class DataFolder { stubApp, noSymbol, corrupt, emptyFolder, none };

struct Install {
    TempDir temp;
    QString exe;

    // EXPECT is used because gtest's fatal assertions cannot stand in a constructor, so a failed
    // copy is recorded and the test carries on. DataFolder::none returns before bin/data is made,
    // while emptyFolder matches no branch below and leaves bin/data without a library.
    explicit Install(DataFolder data) {
        QDir(temp.path()).mkpath("bin");
        exe = temp.file("bin/quirn_app");
        EXPECT_TRUE(QFile::copy(QUIRN_HOST_EXE, exe));
        // Adds the owner's execute bit to whatever rights the copy has; without that bit the
        // process could not start.
        QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
        if (data == DataFolder::none) return;
        QDir(temp.path()).mkpath("bin/data");
        if (data == DataFolder::stubApp) {
            EXPECT_TRUE(QFile::copy(QUIRN_STUB_APP, temp.file("bin/data/app.so")));
        } else if (data == DataFolder::noSymbol) {
            EXPECT_TRUE(QFile::copy(QUIRN_STUB_NOSYM, temp.file("bin/data/app.so")));
        } else if (data == DataFolder::corrupt) {
            // Plain text under the library's name: the file is there to be found, but loading it
            // must fail.
            QFile file(temp.file("bin/data/app.so"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("this is not a shared library\n");
        }
    }

    QString report() const { return temp.file("report.json"); }

    struct Run {
        int exitCode = -1;
        bool finished = false;
        QString stderrText;
    };

    // By default the child runs in the temp root, not in bin, so even the ordinary tests would
    // fail if the program looked for "data" relative to its working folder.
    Run run(const QStringList& args, const QByteArray& mode = {}, const QString& cwd = {}) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUIRN_STUB_OUT", report());
        env.insert("QUIRN_STUB_MODE", QString::fromUtf8(mode));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(cwd.isEmpty() ? temp.path() : cwd);
        process.start(exe, args);
        Run result;
        // Gives false after 30 seconds and also when the program never started; finished carries
        // that to the test separately from the exit code.
        result.finished = process.waitForFinished(30000);
        if (!result.finished) process.kill();
        // QProcess's exit code is valid only after a normal exit. A crash becomes -1, which
        // matches neither the 0 nor the 1 that the tests expect.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.stderrText = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // A missing report and unreadable JSON both give an empty object, so a test can check
    // isEmpty() before looking at single fields.
    QJsonObject readReport() const {
        QFile file(report());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

TEST(HostProgram, HandsTheArgumentsOverExactlyAndExitsZero) {
    Install install(DataFolder::stubApp);
    // Covers a space, text outside ASCII, an empty argument, an option and a tab. The plain word
    // at the end shows that nothing after the unusual ones was dropped.
    const QStringList args = {"two words", "Grüße, ℕ ∋ n — 数学 🙂", "", "--flag=1", "tab\there", "last"};
    const auto run = install.run(args);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();

    const QJsonObject report = install.readReport();
    ASSERT_FALSE(report.isEmpty());
    QStringList received;
    for (const auto& v : report["args"].toArray()) received << v.toString();
    EXPECT_EQ(received, args);
    EXPECT_TRUE(report["argvTerminated"].toBool());
    EXPECT_EQ(report["version"].toInt(), 1);
    EXPECT_TRUE(report["servicesComplete"].toBool());
    EXPECT_EQ(report["windowTitle"].toString(), "Quirn");
    EXPECT_EQ(report["windowSize"].toString(), "1280x720");
    EXPECT_FALSE(report["windowVisibleAtEntry"].toBool());
}

TEST(HostProgram, FindsDataBesideItsExecutableNotInTheWorkingFolder) {
    Install install(DataFolder::stubApp);
    // The working folder has a "data" of its own whose library has no entry point.
    QDir(install.temp.path()).mkpath("elsewhere/data");
    // A decoy: if the program took this library, the run would end with 1 and "no entry point", as
    // in the table of failures below.
    ASSERT_TRUE(QFile::copy(QUIRN_STUB_NOSYM, install.temp.file("elsewhere/data/app.so")));
    const auto run = install.run({"x"}, {}, install.temp.file("elsewhere"));
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    // canonicalPath() resolves links, so a temp folder reached through one still compares equal to
    // the folder the child reports.
    EXPECT_EQ(install.readReport()["cwd"].toString(), QDir(install.temp.file("elsewhere")).canonicalPath());
}

TEST(HostProgram, ShowsTheWindowWithTheFirstFrameAndEndsWithZeroWhenClosed) {
    Install install(DataFolder::stubApp);
    const auto run = install.run({}, "close");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    const QJsonObject report = install.readReport();
    EXPECT_TRUE(report["painted"].toBool());
    EXPECT_TRUE(report["windowVisible"].toBool());
    EXPECT_TRUE(report["contentFills"].toBool());
}

TEST(HostProgram, ExitsOneWhenTheApplicationCannotStart) {
    struct Row {
        const char* name;
        DataFolder data;
        QByteArray mode;
        const char* message;
    };
    // The stub's 7 shows up only in the message; the process itself still ends with 1, as for the
    // other rows.
    const Row rows[] = {
        {"no data folder", DataFolder::none, {}, "no folder \"data\""},
        {"no app.so", DataFolder::emptyFolder, {}, "no application library"},
        {"no entry point", DataFolder::noSymbol, {}, "no entry point quirn_app_main"},
        {"not a library", DataFolder::corrupt, {}, "app.so"},
        {"entry point fails", DataFolder::stubApp, "fail", "did not start (7)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Install install(row.data);
        const auto run = install.run({"a"}, row.mode);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.stderrText.contains(row.message)) << run.stderrText.toStdString();
    }
}

} // namespace
