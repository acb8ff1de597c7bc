/*
 * Turns page photos into ink and sends the tutor its context packets, all of it through the
 * replaceable tutor_ link and runner. The photo coroutines share one pattern: refuse to start
 * while their busy flag is set, set it before the first wait, check after each wait that AppState
 * still exists, and clear the flag at the end. A generation number taken at the start tells a
 * result for the present notebook from one for a notebook since closed. The text and picture
 * senders are plain calls that drop their packet when the tutor is not connected.
 */
#include "state/app_state_capture.h"

#include "canvas/recognition/ink_segment.h"
#include "canvas/recognition/recognition_service.h"
#include "capture/models/photo_vector_runner.h"
#include "ink/page_remap.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "state/app_state_recognition.h"
#include "state/app_state_strokes.h"

#include <QtCore/QPointer>

namespace quirn {

// library() and pages() are called right here and must already exist, whereas the link's functions
// look up brio() when they are called.
AppStateCapture::AppStateCapture(AppState& state) : state_(state) {
    tutor_.connected = [&state] { return state.brio().brioConnected; };
    tutor_.serverKnown = [&state] { return !state.brio().brioServerAddress.isEmpty(); };
    tutor_.send = [&state](const QByteArray& packet) { state.brio().transport().sendContext(packet); };
    // The coroutine reads its captured state from the closure stored in tutor_, so the link must
    // not be replaced while a wait is under way. The limit ms applies to awaitConnect, not to the
    // brioConnect step before it.
    tutor_.connectAndWait = [&state](qint64 ms) -> QCoro::Task<bool> {
        auto connecting = state.brio().brioConnect(false);
        co_await connecting;
        auto waiting = state.brio().awaitConnect(ms);
        co_return co_await waiting;
    };
    state.library().addSwitchReset([this] {
        // A capture in progress holds the earlier number, so after this its result no longer
        // matches and is not stored in the new notebook.
        ++generation_;
        photoBaselines.clear();
        photoVectorPage.reset();
    });
    state.pages().addPageRenumbering([this](const PageRenumbering& r) {
        renumberPages(photoBaselines, r);
        // The vectoriser's state follows its page; a deleted page's state is forgotten.
        if (photoVectorPage) photoVectorPage = r(*photoVectorPage);
    });
}

AppStateCapture::~AppStateCapture() = default;

PhotoVectorRunner& AppStateCapture::runner() {
    return runner_ ? *runner_ : PhotoVectorRunner::instance();
}

void AppStateCapture::setPhotoBusy(bool busy) {
    photoBusy = busy;
    state_.notifyListeners();
}

// --- photo to ink ------------------------------------------------------------------------------

QCoro::Task<void> AppStateCapture::capturePhotoVector(QByteArray jpeg) {
    if (photoVectorBusy) co_return;
    // Set before the first wait, so a second call made while this one is suspended returns at the
    // check above.
    photoVectorBusy = true;
    photoVectorStatus.reset();
    state_.notifyListeners();
    // Becomes null if AppState is destroyed during a wait. It must be checked after each co_await
    // before a member is touched.
    QPointer<AppState> alive(&state_);
    try {
        const int page = state_.currentPage;
        const quint64 generation = generation_;
        // The vectoriser builds on earlier photos of the same page, so another page needs a reset
        // first. An empty photoVectorPage is unequal to any number, so a first capture resets too.
        // The page is recorded after the reset has succeeded; if it throws, the next capture tries
        // again.
        if (photoVectorPage != page) {
            auto resetting = runner().reset();
            co_await resetting;
            if (!alive) co_return;
            photoVectorPage = page;
        }
        auto capturing = runner().capture(jpeg);
        PhotoVectorCaptureResult result = co_await capturing;
        if (!alive) co_return;
        // Must come before the strokes are moved out below, since it reads their count. Three
        // strokes at step 2 give "step 2: 3 strokes" and then the message, which goes in by the
        // last arg() so that a "%" in it is left alone.
        photoVectorStatus = QStringLiteral("step %1: %2 strokes \u2014 %3")
                                .arg(result.step)
                                .arg(result.strokes.size())
                                .arg(result.message);
        // The page may have moved while the vectoriser ran; its strokes follow it. A deleted page,
        // or another notebook, gets none.
        if (generation == generation_ && photoVectorPage)
            state_.strokes().addCommittedStrokes(*photoVectorPage, std::move(result.strokes));
    } catch (const std::exception& e) {
        if (!alive) co_return;
        photoVectorStatus = QStringLiteral("error: ") + errorText(e);
        debugPrint(QStringLiteral("[PhotoVector] ") + errorText(e));
    }
    // Reached after success and after a caught error alike; the early returns above that skip it
    // are taken once AppState is gone.
    photoVectorBusy = false;
    state_.notifyListeners();
}

// --- text packets ------------------------------------------------------------------------------

void AppStateCapture::sendLessonText(const QString& text) {
    // Blank text is dropped, but trimming serves the test alone: other text is sent with its outer
    // spaces.
    if (!connected() || text.trimmed().isEmpty()) return;
    tutor_.send(textPacket(text));
}

void AppStateCapture::sendPassageContext(const QString& blockId, const std::vector<MarginNote>& notes,
                                         const std::vector<StudentMark>& marks, const QString& paragraph,
                                         const QString& selected) {
    if (!connected()) return;
    // The last argument to passageText is true for a block not yet in sentAnchorBlocks. This
    // method does not add the id to that set.
    const bool anchored = state_.brio().sentAnchorBlocks.contains(blockId);
    sendLessonText(passageText(blockId, notes, marks, paragraph, selected, !anchored));
}

void AppStateCapture::sendExperimentContext(const QString& blockId, const ExperimentSnapshot& snapshot) {
    if (!connected()) return;
    sendLessonText(experimentText(blockId, snapshot));
}

void AppStateCapture::sendFigureContext(const QString& blockId, const QString& caption,
                                        const std::optional<QByteArray>& png) {
    // Nothing is queued: a figure offered while disconnected is lost and must be sent again by the
    // caller.
    if (!connected()) return;
    tutor_.send(figurePacket(blockId, caption, png));
}

void AppStateCapture::sendLessonContext(const QByteArray& png, int width, int height, const QString& text) {
    if (!connected()) return;
    tutor_.send(picturePacket(png, width, height, text));
}

QCoro::Task<QString> AppStateCapture::readInkText(std::vector<StrokePtr> strokes) {
    if (strokes.empty()) co_return QString();
    // Segmenting has to come first, as the next line moves the strokes away into the shared list
    // the readers get.
    const std::vector<recognition::InkSegment> segments = recognition::segmentPage(strokes);
    const StrokeList list = makeStrokeList(std::move(strokes));
    // This reference is used again after each wait, so the service and its readers must stay in
    // place until the loop ends.
    const auto& readers = state_.recognition().service().recognisers();
    QStringList texts;
    for (const recognition::InkSegment& segment : segments) {
        if (segment.kind == recognition::SegmentKind::diagram) continue;
        auto it = readers.find(segment.kind);
        // A kind with no reader, or with a null one, falls back to the text reader; if that is
        // missing too, the segment is skipped.
        if (it == readers.end() || !it->second) it = readers.find(recognition::SegmentKind::text);
        if (it == readers.end() || !it->second) continue;
        auto reading = it->second->recognise(segment, list);
        const std::optional<recognition::SegmentResult> result = co_await reading;
        const QString text = result ? result->text.trimmed() : QString();
        if (!text.isEmpty()) texts << text;
    }
    // Segments read as "2+3" and "=5" give "2+3 =5"; if nothing was read, the result is empty.
    co_return texts.join(QLatin1Char(' '));
}

// --- photos ------------------------------------------------------------------------------------

QCoro::Task<void> AppStateCapture::capturePhotoForBrio(QByteArray bytes) {
    if (photoBusy) co_return;
    // A lost connection is accepted here if a server is known, because the photo can wait for a
    // reconnect below.
    if (!connected() && !(tutor_.serverKnown && tutor_.serverKnown())) co_return;
    QPointer<AppState> alive(&state_);
    setPhotoBusy(true);
    const int page = state_.currentPage;
    const quint64 generation = generation_;
    try {
        const auto baseline = photoBaselines.find(page);
        // The baseline is copied out of the map, since a notebook switch or a renumbering may
        // change the map while the payload is being built.
        std::optional<PhotoBaseline> prior;
        if (baseline != photoBaselines.end()) prior = baseline->second;
        auto building = buildPhotoPayload(bytes, std::move(prior));
        std::optional<PhotoPayloadResult> result = co_await building;
        if (!alive) co_return;
        // Without a result nothing is sent and the page's earlier baseline stays.
        if (result) {
            bool ready = connected();
            if (!ready) {
                auto reconnecting = tutor_.connectAndWait(kPhotoReconnectMs);
                ready = co_await reconnecting;
                if (!alive) co_return;
            }
            if (!ready) {
                // The baseline is left as it was, so the next photo is compared with the last one
                // sent, not with this dropped one.
                debugPrint(QStringLiteral("[Brio] photo: reconnect timed out, dropping payload"));
            } else {
                tutor_.send(result->bytes);
                // The baseline belongs to the notebook it was taken in.
                if (generation == generation_) photoBaselines[page] = std::move(result->baseline);
            }
        }
    } catch (const std::exception& e) {
        if (!alive) co_return;
        debugPrint(QStringLiteral("[Brio] photo capture error: ") + errorText(e));
    }
    setPhotoBusy(false);
}

QCoro::Task<bool> AppStateCapture::attachPhotoToChat(QByteArray bytes) {
    // Stricter than capturePhotoForBrio: without a live connection it gives up at once and does
    // not try to reconnect.
    if (photoBusy || !connected()) co_return false;
    QPointer<AppState> alive(&state_);
    setPhotoBusy(true);
    bool sent = false;
    try {
        // No earlier baseline is passed and the new one is not stored, so a chat photo leaves the
        // page's comparison for capturePhotoForBrio untouched.
        auto building = buildPhotoPayload(bytes);
        const std::optional<PhotoPayloadResult> result = co_await building;
        if (!alive) co_return false;
        if (result) {
            tutor_.send(result->bytes);
            sent = true;
        }
    } catch (const std::exception& e) {
        if (!alive) co_return false;
        debugPrint(QStringLiteral("[Brio] chat photo error: ") + errorText(e));
    }
    setPhotoBusy(false);
    // False also covers a payload that came back empty or threw, so true means the bytes were
    // handed to the link.
    co_return sent;
}

} // namespace quirn
