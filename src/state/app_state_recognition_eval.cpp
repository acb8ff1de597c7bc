/*
 * Runs a capture session over a list of prompts and writes the stroke ids gathered for each one to
 * a JSON file. Starting sets the prompt list, whose presence is what counts as running; strokes
 * then collect in a pending list until the prompt is passed, when they become one item. Items and
 * the prompt index advance together, so there is one item per passed prompt. Finishing turns the
 * items into JSON, writes them under a name not yet taken, and resets the session only once the
 * file is written or there was nothing to write.
 */
#include "state/app_state_recognition_eval.h"

#include "log/log.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_library.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace quirn {

QString evalKindName(EvalKind kind) {
    return kind == EvalKind::math ? QStringLiteral("math") : QStringLiteral("text");
}

// A path wins over an error; with neither set, which is how finishing returns when idle or empty,
// the text says nothing was captured.
QString EvalFinish::message() const {
    if (path) return QStringLiteral("Capture written to ") + *path;
    if (error) return QStringLiteral("Could not write the capture: ") + *error;
    return QStringLiteral("Nothing captured.");
}

std::vector<EvalPrompt> standardEvalPrompts() {
    struct Row {
        const char* id;
        const char* expected;
        EvalKind kind;
    };
    static constexpr Row rows[] = {
        {"digits", "0123456789", EvalKind::math}, {"sum-add", "12+7=19", EvalKind::math},
        {"sum-frac", "(3-1)/2", EvalKind::math},  {"sum-div", "84/7=12", EvalKind::math},
        {"power", "x^2+1", EvalKind::math},       {"word-cat", "cat", EvalKind::text},
        {"word-time", "time", EvalKind::text},    {"word-mini", "minimum", EvalKind::text},
        {"word-wave", "wave", EvalKind::text},    {"phrase", "the sum of two", EvalKind::text},
    };
    std::vector<EvalPrompt> out;
    for (const Row& r : rows) out.push_back({QString::fromLatin1(r.id), QString::fromLatin1(r.expected), r.kind});
    return out;
}

AppStateRecognitionEval::AppStateRecognitionEval(AppState& state, Clock* clock) : state_(state), clock_(clock) {}

const std::vector<EvalPrompt>& AppStateRecognitionEval::prompts() const {
    // The function returns a reference, so the empty list must outlive the call; a local one would
    // dangle.
    static const std::vector<EvalPrompt> none;
    return prompts_ ? *prompts_ : none;
}

const EvalPrompt* AppStateRecognitionEval::currentPrompt() const {
    // After the last prompt is passed, index_ equals the list's size while running() stays true,
    // so the range has to be checked as well.
    if (!prompts_ || index_ >= int(prompts_->size())) return nullptr;
    return &(*prompts_)[std::size_t(index_)];
}

// Starting during a running session drops its items and pending strokes without writing them.
void AppStateRecognitionEval::startRecognitionEval(std::vector<EvalPrompt> prompts) {
    prompts_ = std::move(prompts);
    index_ = 0;
    items_.clear();
    strokes_.clear();
    startedAtMs_ = (clock_ ? *clock_ : Clock::instance()).wallMs();
    state_.notifyListeners();
}

void AppStateRecognitionEval::noteEvalStroke(int id) {
    if (!running()) return;
    strokes_.push_back(id);
    state_.notifyListeners();
}

void AppStateRecognitionEval::forgetEvalStroke(int id) {
    if (!running()) return;
    auto it = std::find(strokes_.begin(), strokes_.end(), id);
    if (it == strokes_.end()) return;
    strokes_.erase(it);
    state_.notifyListeners();
}

// Callers must have checked that a session runs and index_ is in range, since neither is tested
// here. A skipped prompt still adds an item, with no strokes, which keeps items_ in step with
// index_. The page stored is the one current when the prompt is passed.
void AppStateRecognitionEval::record(bool skip) {
    const EvalPrompt& p = (*prompts_)[std::size_t(index_)];
    items_.push_back({p.promptId, p.expected, p.kind, skip ? std::vector<int>{} : strokes_, state_.currentPage});
    strokes_.clear();
    ++index_;
}

void AppStateRecognitionEval::nextEvalPrompt(bool skip) {
    if (!running() || index_ >= int(prompts_->size())) return;
    record(skip);
    state_.notifyListeners();
}

// Going back discards the item of the prompt returned to, along with pending strokes, so that
// prompt is written anew. With three passed, index 3 and three items become index 2 and two items.
void AppStateRecognitionEval::previousEvalPrompt() {
    if (!running() || index_ <= 0) return;
    --index_;
    if (!items_.empty()) items_.pop_back();
    strokes_.clear();
    state_.notifyListeners();
}

QString AppStateRecognitionEval::evalDir() const {
    return dataDir_.value_or(state_.dataDir()) + QStringLiteral("/eval");
}

QString AppStateRecognitionEval::captureJson(const std::vector<EvalCaptureItem>& items) const {
    const auto& nb = state_.library().currentNotebook;
    const qint64 started = startedAtMs_.value_or((clock_ ? *clock_ : Clock::instance()).wallMs());
    // The ordered variant keeps keys in the order they are inserted here; the plain json type
    // would sort them by name.
    nlohmann::ordered_json j;
    j["v"] = 1;
    j["notebookId"] = nb ? nb->id.toStdString() : std::string();
    j["notebookPath"] = nb ? nb->path.toStdString() : std::string();
    j["startedAt"] = QDateTime::fromMSecsSinceEpoch(started, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const EvalCaptureItem& item : items) {
        nlohmann::ordered_json o;
        o["promptId"] = item.promptId.toStdString();
        o["expected"] = item.expected.toStdString();
        o["kind"] = evalKindName(item.kind).toStdString();
        o["strokeIds"] = item.strokeIds;
        o["pageIdx"] = item.pageIdx;
        list.push_back(std::move(o));
    }
    j["items"] = std::move(list);
    return QString::fromStdString(j.dump(2));
}

void AppStateRecognitionEval::end() {
    prompts_.reset();
    index_ = 0;
    items_.clear();
    strokes_.clear();
    startedAtMs_.reset();
    state_.notifyListeners();
}

QCoro::Task<EvalFinish> AppStateRecognitionEval::finishRecognitionEval() {
    EvalFinish none;
    if (!running()) co_return none;
    // Finishing counts the current prompt only if something was written for it. record() empties
    // strokes_, so finishing again after a failed write does not add the same strokes twice.
    if (index_ < int(prompts_->size()) && !strokes_.empty()) record(false);
    const std::vector<EvalCaptureItem> items = items_;
    if (dataDir_.value_or(state_.dataDir()).isEmpty() || items.empty()) {
        end();
        co_return none;
    }
    const QString json = captureJson(items);
    const qint64 started = startedAtMs_.value_or((clock_ ? *clock_ : Clock::instance()).wallMs());
    // The file name uses local time, while startedAt inside the JSON is UTC. Colons are not
    // allowed in Windows file names and the milliseconds are cut, so a time of 07:08:09.123
    // becomes 07-08-09.
    QString stamp = QDateTime::fromMSecsSinceEpoch(started).toString(Qt::ISODateWithMs);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    if (const auto dot = stamp.indexOf(QLatin1Char('.')); dot >= 0) stamp.truncate(dot);
    const QString base = evalDir() + QStringLiteral("/capture-") + stamp;
    try {
        if (!QDir().mkpath(evalDir())) throw std::runtime_error("cannot create " + evalDir().toStdString());
        // A new file only: an earlier capture of the same second keeps its name.
        QString path;
        for (int n = 1;; ++n) {
            path = base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".json");
            QFile file(path);
            // NewOnly makes the open fail if the file exists, so checking and creating are one
            // step. A failed open with the file present means the name is taken and the next
            // number is tried; with no file there, the failure is real and is thrown.
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                const QByteArray bytes = json.toUtf8();
                // Writes are buffered, so a full disk may show only at the flush. The error text
                // is read before close() and remove(), which can reset it, and the partial file is
                // removed to free its name.
                if (file.write(bytes) != bytes.size() || !file.flush()) {
                    const QString why = file.errorString();
                    file.close();
                    file.remove();
                    throw std::runtime_error(why.toStdString());
                }
                break;
            }
            if (!file.exists()) throw std::runtime_error(file.errorString().toStdString());
            if (n > 999) throw std::runtime_error("too many captures in one second");
        }
        int written = 0;
        // Counts only items with strokes: ten items of which two were skipped are logged as 8/10.
        for (const auto& item : items) written += item.strokeIds.empty() ? 0 : 1;
        debugPrint(QStringLiteral("[eval] wrote %1/%2 items to %3").arg(written).arg(items.size()).arg(path));
        end();
        EvalFinish done;
        done.path = path;
        co_return done;
    } catch (const std::exception& e) {
        // Keep what was captured: the student can retry Finish once the folder is writable.
        debugPrint(QStringLiteral("[eval] could not write the capture: ") + errorText(e));
        EvalFinish failed;
        failed.error = errorText(e);
        co_return failed;
    }
}

} // namespace quirn
