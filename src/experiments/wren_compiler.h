// Turns a page script's Wren source into bytecode by running the external compiler (our wrenc,
// which takes the arguments the authoring tools use) in a fresh temporary folder.
//
// The compiler is found at run time: QUIRN_LOOMC when set, else beside the application (its
// folder or its bin/), else on PATH — never in the current folder, which a student's download
// could have filled. It runs without a shell, is awaited without blocking the window, and is
// stopped when it runs too long; the temporary folder is removed on every path.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace quirn::experiments {

// The compiler failed: its output, or "the script did not compile" when that is blank.
class WrenCompileError : public std::runtime_error {
public:
    explicit WrenCompileError(const QString& output);
    const QString& output() const { return output_; }

private:
    QString output_;
};

struct LoomcLocation {
    std::optional<QString> path;
    QString description;
};

class WrenCompiler {
public:
    static constexpr int kDefaultTimeoutMs = 30'000;

    // A source that declares a foreign class (the Drawing class) is compiled on its own; any
    // other against the drawing runtime.
    static bool isStandalone(const QString& source);
    static LoomcLocation locate();
    static std::optional<QString> which();
    // Throws WrenCompileError, or ExperimentStateError when there is no compiler or no output.
    static QCoro::Task<QByteArray> compile(QString source);
    // The longest a compile may run (tests shorten it).
    static void setTimeoutMs(int ms);
    static int timeoutMs();
};

} // namespace quirn::experiments
