#pragma once
// AppStateRecognition: handwriting recognition inside AppState. It hears the ink edits (as the
// strokes' InkEditReceiver), builds the one RecognitionService of the run on first use, keeps the
// two model sets, the reading-maths download state, and the rows the recognition overlay shows.
//
// The math reader reads the Latin vision set, the same set the reading-maths download fetches and
// reports on, so that downloading it is what makes maths readable.
//
// UI thread only.
#include "bridge/records.h"
#include "state/app_state_recognition_eval.h"
#include "state/app_state_strokes.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace quirn {

class AppState;
class Clock;
struct PageRenumbering;

namespace recognition {
class ModelStore;
class VisionMathRecogniser;
class RecognitionService;
class RecognitionRowStore;
} // namespace recognition

class AppStateRecognition final : public InkEditReceiver {
public:
    explicit AppStateRecognition(AppState& state);
    ~AppStateRecognition() override;

    // Ink edits from the strokes: passed to the service (built now if it is not yet).
    void noteEdit(int page, const std::vector<int>& strokeIds) override;

    // The service, built on first use; later calls give the same one.
    recognition::RecognitionService& service();
    bool serviceBuilt() const { return service_ != nullptr; }
    // Before the first use: where rows live and which clock times the debounce (tests).
    void setRowStoreForTests(recognition::RecognitionRowStore* store) { rowStore_ = store; }
    void setClockForTests(Clock* clock) { clock_ = clock; }

    recognition::ModelStore& latinStore() { return *latinStore_; }
    AppStateRecognitionEval& eval() { return eval_; }
    recognition::ModelStore& mathStore() { return *mathStore_; }

    // --- the recognition overlay -----------------------------------------------------------------
    bool recognitionDebug() const { return debug_; }
    void toggleRecognitionDebug();
    // The switch as it was left ("recognition.overlay"), read by AppState's init.
    void loadOverlaySetting();
    static constexpr const char* kOverlayKey = "recognition.overlay";
    QCoro::Task<void> refreshRecognitionDebug(int page);
    // The overlay is on and `page` is in view: its stored rows are loaded once (the switch may have
    // been left on at the last start, before any page was read).
    void overlayShowing(int page);
    // Loads the page's stored rows into recognisedRows and recognisedVersions, then notifies.
    QCoro::Task<void> ensureRecognisedRows(int page);
    const std::map<int, QList<native::RecognitionDto>>& recognisedRows() const { return rows_; }
    const std::map<int, QString>& recognisedVersions() const { return versions_; }

    // --- reading maths -------------------------------------------------------------------------
    bool mathReadingReady = false;
    bool mathReadingBusy = false;
    int mathReadingDone = 0;
    int mathReadingTotal = 0;
    qint64 mathReadingBytes = 0;
    std::optional<QString> mathReadingError;
    // Downloads the set with progress; true when no file failed.
    QCoro::Task<bool> fetchMathReading();
    QCoro::Task<void> refreshMathReading();
    QCoro::Task<void> clearMathReading();

    // --- telling the student what reading needs ---------------------------------------------------
    // A sentence for the canvas to show once: set the first time a sum is to be read while the
    // maths set is not there, and taken (cleared) by the view that shows it.
    std::optional<QString> readingNotice;
    static QString mathSetMissingNotice();

private:
    void renumber(const PageRenumbering& renumbering);
    void switchReset();

    AppState& state_;
    AppStateRecognitionEval eval_;
    std::unique_ptr<recognition::ModelStore> latinStore_;
    std::unique_ptr<recognition::ModelStore> mathStore_;
    std::unique_ptr<recognition::RecognitionService> service_;
    std::shared_ptr<recognition::VisionMathRecogniser> mathReader_;
    bool toldMathSetMissing_ = false;
    std::set<int> overlayLoaded_;
    recognition::RecognitionRowStore* rowStore_ = nullptr;
    Clock* clock_ = nullptr;
    bool debug_ = false;
    std::map<int, QList<native::RecognitionDto>> rows_;
    std::map<int, QString> versions_;
    // Row loads that started before a page move or notebook switch must not land.
    quint64 generation_ = 0;
};

} // namespace quirn
