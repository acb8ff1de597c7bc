/*
 * Joins handwriting recognition to the app state: passes edits to a service built on first use,
 * mirrors stored readings per page for the overlay, and manages the download of the maths reading
 * set. When the service has stored a page's reading it calls back, which reloads that page's
 * overlay rows and informs the tutor context. Page moves and notebook switches raise a generation
 * counter, so row loads begun earlier drop their results. The coroutines keep a guarded pointer to
 * AppState and test it after a wait before they touch members.
 */
#include "state/app_state_recognition.h"

#include "bridge/api/storage_api.h"
#include "canvas/recognition/model_store.h"
#include "canvas/recognition/recognisers.h"
#include "canvas/recognition/recognition_service.h"
#include "ink/page_remap.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "state/app_state_strokes.h"

#include <QtCore/QPointer>

#include <exception>
#include <set>

namespace quirn {

using namespace recognition;

// Registers with the pages and library extensions straight away, so AppState must be able to hand
// out both before this object is built.
AppStateRecognition::AppStateRecognition(AppState& state)
    : state_(state), eval_(state), latinStore_(latinVisionStore()), mathStore_(mathVisionStore()) {
    state_.pages().addPageRenumbering([this](const PageRenumbering& r) { renumber(r); });
    state_.library().addSwitchReset([this] { switchReset(); });
    // A page that loads while the reading overlay is on brings its stored boxes (nothing is read
    // while the overlay is off).
    state_.pages().addPageShown([this](int page) { refreshRecognitionDebug(page); });
}

AppStateRecognition::~AppStateRecognition() = default;

// Builds the service on the first call. renumber and switchReset test service_ instead of calling
// this, so they never build one just to reset it.
RecognitionService& AppStateRecognition::service() {
    if (!service_) {
        // Chosen once and captured by reference: a replacement clock must be set before the first
        // call and must outlive the service.
        Clock& clock = clock_ ? *clock_ : Clock::instance();
        StorageRecognitionHost host([this](int page) { return state_.strokes().strokes(page); },
                                    [&clock] { return double(clock.wallMs()); }, rowStore_);
        // Maths is read with the Latin vision set: the one the reading-maths download fetches.
        mathReader_ = std::make_shared<VisionMathRecogniser>(*latinStore_, latinStore_->version(), false, clock);
        mathReader_->setOnSetMissing([this] {
            // Once a run: the sums stay on the page, unread, until the set is downloaded.
            if (toldMathSetMissing_) return;
            toldMathSetMissing_ = true;
            Log::i(QStringLiteral("Recognition"), QStringLiteral("sums wait for the maths set"),
                   nlohmann::ordered_json{{"set", latinStore_->version().toStdString()}});
            readingNotice = mathSetMissingNotice();
            state_.notifyListeners();
        });
        RecognitionService::Recognisers recognisers{
            {SegmentKind::text, std::make_shared<ScriptTextRecogniser>(QString(), clock)},
            {SegmentKind::math, mathReader_}};
        RecognitionService::Options options;
        options.clock = &clock;
        service_ = std::make_unique<RecognitionService>(
            std::move(host),
            [this](int page) {
                // The returned task is dropped on purpose of not waiting; QCoro tasks start when
                // called, so the load still runs. With the overlay off it ends at once.
                refreshRecognitionDebug(page);
                state_.strokes().tutorContext().readingStored(page);
            },
            std::move(recognisers), std::move(options));
    }
    return *service_;
}

// Must be called after the page's strokes have changed, since presence on the page is what
// separates added from removed. For ids 4 and 9 with only 4 still there, 4 is noted and 9
// forgotten. Eraser strokes count as absent, and a page without a stroke list has all its ids
// forgotten.
void AppStateRecognition::noteEdit(int page, const std::vector<int>& strokeIds) {
    if (eval_.running()) {
        // The engine reports added and removed ids together: an id still on the page was added.
        std::set<int> onPage;
        if (const StrokeList strokes = state_.strokes().strokes(page)) {
            for (const StrokePtr& s : *strokes) {
                if (s && s->id() && s->tool() != BrushTool::eraser) onPage.insert(*s->id());
            }
        }
        for (int id : strokeIds) {
            if (onPage.count(id))
                eval_.noteEvalStroke(id);
            else
                eval_.forgetEvalStroke(id);
        }
    }
    service().noteEdit(page, strokeIds);
}

void AppStateRecognition::renumber(const PageRenumbering& r) {
    // A row load in flight still holds the old page index; raising the counter makes it drop its
    // result instead of storing it under the wrong page.
    ++generation_;
    renumberPages(rows_, r);
    renumberPages(versions_, r);
    // Cleared instead of renumbered, so overlayShowing loads each page afresh when it next
    // appears.
    overlayLoaded_.clear();
    if (service_) service_->renumber(r);
}

void AppStateRecognition::switchReset() {
    // Page indexes repeat between notebooks, so a late load for page 0 of the old one would
    // otherwise fill page 0 of the new one.
    ++generation_;
    rows_.clear();
    versions_.clear();
    overlayLoaded_.clear();
    if (service_) service_->reset();
}

void AppStateRecognition::loadOverlaySetting() {
    // The switch is the student's: it stays as they left it from one start to the next.
    if (PreferenceStore* prefs = state_.prefs()) debug_ = prefs->getBool(QLatin1String(kOverlayKey)).value_or(false);
}

void AppStateRecognition::toggleRecognitionDebug() {
    debug_ = !debug_;
    if (PreferenceStore* prefs = state_.prefs()) prefs->setBool(QLatin1String(kOverlayKey), debug_);
    if (debug_) {
        // Every page in memory, not only the current one: the column shows its neighbours too.
        refreshRecognitionDebug(state_.currentPage);
        for (int page = 0; page < state_.pageCount; ++page)
            if (page != state_.currentPage && state_.strokes().engine().isLoaded(page)) refreshRecognitionDebug(page);
    } else {
        rows_.clear();
        versions_.clear();
        overlayLoaded_.clear();
    }
    state_.notifyListeners();
}

// Loads a page once until the set is cleared: a second call for page 3 finds it there and returns.
// The page is marked before its load, so a failed load is not tried again merely because the page
// is shown.
void AppStateRecognition::overlayShowing(int page) {
    if (!debug_ || page < 0 || !overlayLoaded_.insert(page).second) return;
    refreshRecognitionDebug(page);
}

QCoro::Task<void> AppStateRecognition::refreshRecognitionDebug(int page) {
    if (!debug_) co_return;
    auto pending79 = ensureRecognisedRows(page);
    co_await pending79;
}

// Does not look at the overlay switch itself; refreshRecognitionDebug does that before calling.
QCoro::Task<void> AppStateRecognition::ensureRecognisedRows(int page) {
    const quint64 generation = generation_;
    QPointer<AppState> alive(&state_);
    try {
        auto loading = native::storageLoadRecognitions(quint32(page));
        const std::optional<native::PageRecognitionsDto> stored = co_await loading;
        // For example, a load for page 4 starts at generation 7 and page 2 is then deleted: the
        // counter is 8 when the rows arrive, and they are dropped because that page is now 3. The
        // pointer is tested first, as generation_ may only be read while the state lives.
        if (!alive || generation != generation_) co_return;
        if (!stored) {
            // Nothing stored means that rows held from an earlier reading are out of date, so they
            // go too.
            rows_.erase(page);
            versions_.erase(page);
        } else {
            rows_[page] = stored->items;
            versions_[page] = stored->modelVersion;
        }
        state_.notifyListeners();
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[recognition] debug overlay: no rows for page ") + QString::number(page) +
                   QStringLiteral(": ") + errorText(e));
    }
}

// Returns false both when the download fails and when one is already running; only the first sets
// mathReadingError.
QCoro::Task<bool> AppStateRecognition::fetchMathReading() {
    if (mathReadingBusy) co_return false;
    mathReadingBusy = true;
    mathReadingError.reset();
    mathReadingDone = 0;
    mathReadingTotal = 0;
    state_.notifyListeners();
    QPointer<AppState> alive(&state_);
    bool ok = false;
    try {
        auto fetching = latinStore_->fetch([this, alive](int done, int total) {
            if (!alive) return;
            mathReadingDone = done;
            mathReadingTotal = total;
            state_.notifyListeners();
        });
        ok = co_await fetching;
        if (!alive) co_return ok;
        if (!ok) mathReadingError = QStringLiteral("Download failed — try again on a better connection");
        auto pending121 = latinStore_->isReady();
        // Readiness comes from the store's own check and not from the download result, so the two
        // may differ.
        mathReadingReady = co_await pending121;
        if (!alive) co_return ok;
        if (mathReadingReady && mathReader_) {
            // The sums already on the page are read now, without waiting for the next edit or start.
            mathReader_->setArrived();
            service().readPageAgain(state_.currentPage);
        }
    } catch (const std::exception& e) {
        if (!alive) co_return false;
        debugPrint(QStringLiteral("[math] fetch failed: ") + errorText(e));
        mathReadingError = QStringLiteral("Download failed — check your connection and retry");
        ok = false;
    }
    mathReadingBusy = false;
    state_.notifyListeners();
    co_return ok;
}

// If either question fails, the set is shown as not ready, even when the first had already
// answered yes.
QCoro::Task<void> AppStateRecognition::refreshMathReading() {
    QPointer<AppState> alive(&state_);
    try {
        auto pending137 = latinStore_->isReady();
        const bool ready = co_await pending137;
        if (!alive) co_return;
        mathReadingReady = ready;
        auto pending140 = latinStore_->approximateBytes();
        const qint64 bytes = co_await pending140;
        if (!alive) co_return;
        mathReadingBytes = bytes;
    } catch (const std::exception& e) {
        if (!alive) co_return;
        debugPrint(QStringLiteral("[math] state check failed: ") + errorText(e));
        mathReadingReady = false;
    }
    state_.notifyListeners();
}

QString AppStateRecognition::mathSetMissingNotice() {
    return QString::fromUtf8("Sums are read once maths reading is downloaded: Preferences \u203a Writing \u203a "
                             "Reading maths \u203a Download");
}

QCoro::Task<void> AppStateRecognition::clearMathReading() {
    QPointer<AppState> alive(&state_);
    // Carries the failure out of the handler, because C++ does not allow co_await inside a catch
    // block and the check below has to wait.
    bool removed = true;
    try {
        auto pending152 = latinStore_->clear();
        co_await pending152;
    } catch (const std::exception& e) {
        // Nobody awaits the preferences' Remove: report here and show the set as it now is.
        if (!alive) co_return;
        debugPrint(QStringLiteral("[math] remove failed: ") + errorText(e));
        removed = false;
    }
    if (!alive) co_return;
    // After a failed removal the set may or may not be usable, so the store is asked instead of
    // assuming either.
    if (!removed) {
        auto checking = refreshMathReading();
        co_await checking;
        co_return;
    }
    mathReadingReady = false;
    mathReadingError.reset();
    state_.notifyListeners();
}

} // namespace quirn
