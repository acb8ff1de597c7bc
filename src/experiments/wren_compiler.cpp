/*
 * Compiles a Wren script to bytecode by running an external compiler. It finds the program, writes
 * the script into a temporary folder, links the drawing runtime unless the script is standalone,
 * and reads back the file the compiler wrote. Trouble with the setup or a missing output is thrown
 * as ExperimentStateError; a compiler that fails to start, overruns its time or rejects the script
 * gives WrenCompileError.
 */
#include "experiments/wren_compiler.h"

#include "experiments/experiment_engine.h"
#include "log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <qcoro/qcoroprocess.h>

#include <atomic>

namespace quirn::experiments {

namespace {
// Shared by all compilations; atomic so that it can be set on one thread while another reads it.
std::atomic<int> g_timeoutMs{WrenCompiler::kDefaultTimeoutMs};

#ifdef _WIN32
constexpr char kCompilerName[] = "wrenc.exe";
#else
constexpr char kCompilerName[] = "wrenc";
#endif

// Gives the exception a readable message even for a silent compiler: two empty streams joined by a
// newline trim to nothing, and the fallback text is used.
QString trimmedOr(const QString& output) {
    const QString t = output.trimmed();
    return t.isEmpty() ? QStringLiteral("the script did not compile") : t;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // QFile buffers writes, so a full disk may show up only at the flush; both results count.
    const bool ok = f.write(bytes) == bytes.size() && f.flush();
    return ok;
}
} // namespace

// what() carries the trimmed text or the fallback, while output_ keeps the compiler's output as it
// came.
WrenCompileError::WrenCompileError(const QString& output)
    : std::runtime_error(trimmedOr(output).toStdString()), output_(output) {}

void WrenCompiler::setTimeoutMs(int ms) {
    g_timeoutMs = ms;
}
int WrenCompiler::timeoutMs() {
    return g_timeoutMs;
}

// True if a line of the script begins, after optional blanks, with "foreign class". The multiline
// option lets ^ match at each line start; a line starting with "// foreign class" doesn't match.
bool WrenCompiler::isStandalone(const QString& source) {
    static const QRegularExpression foreignClass(QStringLiteral(R"(^\s*foreign\s+class\b)"),
                                                 QRegularExpression::MultilineOption);
    return foreignClass.match(source).hasMatch();
}

std::optional<QString> WrenCompiler::which() {
    // A PATH search that leaves out the current folder, unlike a shell's.
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(kCompilerName));
    if (found.isEmpty()) return std::nullopt;
    return found;
}

// Tries the environment variable, then the app's folder and its bin subfolder, then PATH. The
// description explains the outcome in both cases, and compile() uses it as the error text when
// there is no path.
LoomcLocation WrenCompiler::locate() {
    const QString env = qEnvironmentVariable("QUIRN_LOOMC");
    if (!env.isEmpty()) {
        if (QFileInfo(env).isFile()) return {env, QStringLiteral("from QUIRN_LOOMC")};
        // A set but wrong variable ends the search here, so that a mistyped path is reported
        // instead of another compiler being used silently.
        return {std::nullopt,
                QStringLiteral("QUIRN_LOOMC is set to ") + env + QStringLiteral(", which does not exist")};
    }
    // applicationDirPath() needs an application object; without one this step is skipped.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!appDir.isEmpty()) {
        for (const QString& candidate : {appDir + u'/' + QLatin1String(kCompilerName),
                                         appDir + QStringLiteral("/bin/") + QLatin1String(kCompilerName)})
            if (QFileInfo(candidate).isExecutable()) return {candidate, QStringLiteral("bundled beside the app")};
    }
    if (const auto found = which()) return {*found, QStringLiteral("found on PATH")};
    return {std::nullopt, QStringLiteral("loomc was not found beside the app or on PATH. Set QUIRN_LOOMC to a loomc "
                                         "build, or ship one with the teacher bundle.")};
}

// Takes the source by value, since the coroutine still needs it after the caller's expression has
// ended.
QCoro::Task<QByteArray> WrenCompiler::compile(QString source) {
    const LoomcLocation location = locate();
    if (!location.path) throw ExperimentStateError(location.description.toStdString());
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quirn-wren-XXXXXX"));
    if (!dir.isValid())
        throw ExperimentStateError("could not make a folder for the compiler: " + dir.errorString().toStdString());
    const QString folder = dir.path();
    // QTemporaryDir removes the folder when this frame ends, on success and failure alike.
    const QString mainPath = folder + QStringLiteral("/main.wren");
    const QString outPath = folder + QStringLiteral("/chunk.wbc");
    if (!writeFile(mainPath, source.toUtf8()))
        throw ExperimentStateError("could not write the script for the compiler");
    // Passed as a list and not through a shell, so spaces in the temporary path need no quoting.
    QStringList args{QStringLiteral("--emit-bytecode"), mainPath, QStringLiteral("--out"), outPath};
    if (isStandalone(source)) {
        args << QStringLiteral("--no-templates");
    } else {
        // The runtime is copied out of the app's assets so that the compiler gets it as a plain
        // file beside the script.
        QFile runtime(experimentAssetFile(QStringLiteral("assets/wbc/runtime.wbc")));
        if (!runtime.open(QIODevice::ReadOnly))
            throw ExperimentStateError("cannot read the asset assets/wbc/runtime.wbc");
        const QString runtimePath = folder + QStringLiteral("/runtime.wbc");
        if (!writeFile(runtimePath, runtime.readAll()))
            throw ExperimentStateError("could not write the drawing runtime");
        args << QStringLiteral("--link") << runtimePath;
    }
    // Declared after the folder and so destroyed before it: the process is gone by the time the
    // folder is removed.
    QProcess process;
    process.setProgram(*location.path);
    process.setArguments(args);
    // If the compiler reads its input it meets the end at once, instead of waiting for text until
    // the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    auto run = qCoro(process);
    auto started = run.start(*location.path, args);
    const bool isRunning = co_await started;
    if (!isRunning)
        throw WrenCompileError(QStringLiteral("the compiler could not be started: ") + process.errorString());
    auto finishing = run.waitForFinished(std::chrono::milliseconds(timeoutMs()));
    const bool finished = co_await finishing;
    if (!finished) {
        process.kill();
        // Gives the killed process up to two seconds to end before its QProcess is destroyed. This
        // wait blocks the thread, unlike the awaited one above.
        process.waitForFinished(2000);
        throw WrenCompileError(
            QStringLiteral("the compiler was stopped after %1 s without finishing").arg(timeoutMs() / 1000.0));
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The exit status is tested as well, because the exit code means nothing after a crash. Both
    // streams go into the error, whichever one the compiler used for its messages.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw WrenCompileError(out + u'\n' + err);
    QFile output(outPath);
    if (!output.exists() || !output.open(QIODevice::ReadOnly))
        throw ExperimentStateError("loomc reported success but wrote no bytecode");
    const QByteArray bytes = output.readAll();
    // Closed before the folder is removed, as Windows refuses to delete an open file.
    output.close();
    // The bytecode is already in memory, so a failed clean-up is logged and the result still
    // returned.
    if (!dir.remove())
        debugPrint(QStringLiteral("[wren] could not clean up ") + folder + QStringLiteral(": removal failed"));
    co_return bytes;
}

} // namespace quirn::experiments
