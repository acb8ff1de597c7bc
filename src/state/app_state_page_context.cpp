/*
 * Turns strokes drawn on a page into one context packet for the tutor. A schedule replaces the
 * timer, and when it fires the capture gathers the strokes beyond the page's shared count, the
 * stored rows and the diagram boxes, sends them, and only then raises the count. The capture
 * suspends while the store and the picture answer, so it compares the generation, which each
 * notebook switch raises, before it uses what came back.
 */
#include "state/app_state_page_context.h"

#include "bridge/api/storage_api.h"
#include "canvas/recognition/ink_segment.h"
#include "ink/page_remap.h"
#include "log/log.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>

namespace quirn {

AppStatePageContext::AppStatePageContext(AppState& state) : state_(state) {
    connected = [&state] { return state.brio().brioConnected; };
    send = [&state](const QByteArray& packet) { state.brio().transport().sendContext(packet); };
    state.library().addSwitchReset([this] {
        ++generation_;
        timer_.reset();
        // Page numbers repeat between notebooks, so a count kept from the old one would hold back
        // strokes of the new one.
        sharedCounts().clear();
        unreadShown_.clear();
        capturing_.reset();
    });
    state.pages().addPageRenumbering([this](const PageRenumbering& r) {
        renumberPages(sharedCounts(), r);
        // Rare enough (a page deleted or moved) that a late reading lost here only waits for the
        // next stroke.
        unreadShown_.clear();
        capturing_.reset();
    });
    // Connected without a context object, so Qt does not end it when this object dies; the
    // destructor must.
    changed_ = QObject::connect(&state, &AppState::changed, [this] { clampCounts(); });
}

AppStatePageContext::~AppStatePageContext() {
    QObject::disconnect(changed_);
}

std::map<int, int>& AppStatePageContext::sharedCounts() {
    return state_.brioEvents().strokesSharedWithTutor;
}

void AppStatePageContext::clampCounts() {
    // With 5 strokes sent and 3 left after an erase, the count becomes 3 and the next stroke, at
    // index 3, counts as unsent. A page without a list keeps its count.
    for (auto& [page, count] : sharedCounts()) {
        const StrokeList strokes = state_.strokes().strokes(page);
        if (strokes && int(strokes->size()) < count) count = int(strokes->size());
    }
}

void AppStatePageContext::scheduleContextCapture(int page) {
    timer_ = Clock::instance().after(kContextDelayMs, [this, page] {
        // Dropping a QCoro task does not cancel it: the capture runs on by itself after this
        // callback returns.
        auto capturing = captureAndSendContext(page);
        Q_UNUSED(capturing);
    });
}

void AppStatePageContext::readingStored(int page) {
    if (!tutorConnected()) return;
    const StrokeList list = state_.strokes().strokes(page);
    if (!list || list->empty()) return;
    const int count = state_.brioEvents().strokesSharedOn(page);
    // Strokes not yet sent go with the capture already scheduled for them, and take the rows along,
    // unless that capture has already loaded them.
    if (count < int(list->size()) && capturing_ != page) return;
    unreadShown_.insert(page);
    scheduleContextCapture(page);
}

bool AppStatePageContext::capturePending() const {
    return timer_ && timer_->active();
}

QCoro::Task<void> AppStatePageContext::captureAndSendContext(int page) {
    if (!tutorConnected() || !canvasCapture) co_return;
    const StrokeList list = state_.strokes().strokes(page);
    const int length = list ? int(list->size()) : 0;
    const bool again = unreadShown_.erase(page) > 0;
    const int count = again ? 0 : state_.brioEvents().strokesSharedOn(page);
    // Also ends the capture for a missing or empty list, so the list can be dereferenced below.
    if (count >= length) co_return;
    const quint64 generation = generation_;
    QPointer<AppState> alive(&state_);
    capturing_ = page;
    // A capture that does not send leaves a late reading to be sent by the next one.
    bool sent = false;
    // Runs on every exit from here on, even after AppState is gone, so `alive` is tested before
    // any member is read.
    auto finish = qScopeGuard([&] {
        if (!alive || generation != generation_) return;
        if (capturing_ == page) capturing_.reset();
        if (again && !sent) unreadShown_.insert(page);
    });

    PageContextInput input;
    input.pageIdx = page;
    // With 12 strokes and a count of 9, indexes 9 to 11 are sent; a repeat starts at 0.
    input.strokes.assign(list->begin() + count, list->end());
    try {
        auto loading = native::storageLoadRecognitions(quint32(page));
        const std::optional<native::PageRecognitionsDto> stored = co_await loading;
        if (!alive || generation != generation_) co_return;
        if (stored) {
            input.recognised = stored->items;
            input.model = stored->modelVersion;
        }
    } catch (const std::exception& e) {
        if (!alive) co_return;
        debugPrint(QStringLiteral("[Brio] no recognised text for page %1: ").arg(page) + errorText(e));
    }
    try {
        // Segments the whole page, not just the unsent strokes.
        for (const recognition::InkSegment& s : recognition::segmentPage(*list))
            if (s.kind == recognition::SegmentKind::diagram) input.diagrams.push_back(s.box);
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[Brio] diagram segmentation failed for page %1: ").arg(page) + errorText(e));
    }
    // The canvas page may have gone while the rows were loading.
    if (!canvasCapture) co_return;
    std::optional<QByteArray> payload;
    try {
        input.scale = canvasCapture->scale ? canvasCapture->scale() : 1.0;
        auto building = buildContextPayload(canvasCapture->picture, std::move(input));
        payload = co_await building;
    } catch (const std::exception& e) {
        if (!alive) co_return;
        debugPrint(QStringLiteral("[Brio] context capture error: ") + errorText(e));
        co_return;
    }
    if (!alive || generation != generation_ || !payload) co_return;
    send(*payload);
    sent = true;
    // The length from the start of the capture: if 12 strokes have grown to 14 meanwhile, the last
    // two remain unsent.
    sharedCounts()[page] = length;
}

} // namespace quirn
