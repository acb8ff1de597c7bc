#pragma once
// AppStateRecognitionEval: a capture mode for measuring handwriting recognition. The student is
// shown one prompt at a time (an expected text and its kind), writes it on the page and moves on;
// Finish writes the store ids written for each prompt to "<data folder>/eval/capture-<stamp>.json",
// so the stored ink can be read back later and compared with the expected texts.
//
// An evaluation starts with startRecognitionEval (the prompt list is the caller's). A capture never
// replaces an earlier file: a taken name gets "-2", "-3", ... before ".json". When the write fails
// the evaluation stays as it was, so Finish can be tried again, and the failure is reported.
//
// UI thread only.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quirn {

class AppState;
class Clock;

enum class EvalKind { text, math };
QString evalKindName(EvalKind kind);

struct EvalPrompt {
    QString promptId;
    QString expected;
    EvalKind kind = EvalKind::text;
};

// The prompts the canvas's evaluation shortcut starts with: digits, short sums and lower-case
// words, the things a student writes most.
std::vector<EvalPrompt> standardEvalPrompts();

struct EvalCaptureItem {
    QString promptId;
    QString expected;
    EvalKind kind = EvalKind::text;
    std::vector<int> strokeIds;
    int pageIdx = 0;
};

// What Finish gives: the file written, or the failure of the write (the evaluation then goes on).
struct EvalFinish {
    std::optional<QString> path;
    std::optional<QString> error;
    // "Capture written to <path>", "Could not write the capture: <error>" or "Nothing captured.".
    QString message() const;
};

class AppStateRecognitionEval {
public:
    explicit AppStateRecognitionEval(AppState& state, Clock* clock = nullptr);

    bool running() const { return prompts_.has_value(); }
    const std::vector<EvalPrompt>& prompts() const;
    int evalIndex() const { return index_; }
    const std::vector<EvalCaptureItem>& evalItems() const { return items_; }
    const std::vector<int>& evalStrokes() const { return strokes_; }
    // The prompt being written; none when all are passed or nothing runs.
    const EvalPrompt* currentPrompt() const;

    void startRecognitionEval(std::vector<EvalPrompt> prompts);
    void noteEvalStroke(int strokeId);
    void forgetEvalStroke(int strokeId);
    void nextEvalPrompt(bool skip = false);
    void previousEvalPrompt();
    QCoro::Task<EvalFinish> finishRecognitionEval();
    QString evalDir() const;
    // Tests without an initialised state: the data folder to use.
    void setDataDirForTests(QString dir) { dataDir_ = std::move(dir); }

    // The capture file's JSON (two-space indentation) for the items so far.
    QString captureJson(const std::vector<EvalCaptureItem>& items) const;

private:
    void record(bool skip);
    void end();

    AppState& state_;
    Clock* clock_;
    std::optional<std::vector<EvalPrompt>> prompts_;
    int index_ = 0;
    std::vector<EvalCaptureItem> items_;
    std::vector<int> strokes_;
    std::optional<qint64> startedAtMs_;
    std::optional<QString> dataDir_;
};

} // namespace quirn
