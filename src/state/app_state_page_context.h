#pragma once
// AppStatePageContext: what the tutor sees of the canvas. 1.5 s after the last pen stroke (or a
// photo's strokes) while the tutor is connected, the page's strokes the tutor has not been sent are
// captured as a small picture with their cluster boxes, the page's stored rows and its diagram
// boxes (the version-2 page context) and sent as one context packet. One timer serves all pages:
// only the page of the latest schedule is captured.
//
// The shared counts (strokes of each page already sent, counted from the start of its list) are
// AppStateBrioEvents::strokesSharedWithTutor, which the connected event reads too. They follow page
// deletes and moves, empty on a notebook switch, and drop to a page's length when a removal (an
// erase or an undo) leaves it shorter, so what is written next still reaches the tutor.
//
// A reading stored after every stroke of a page was sent (the reader took longer than the timer, or
// the sums waited for the maths set to be downloaded) would otherwise never reach the tutor, who
// would go on seeing writing it cannot read: such a page is captured again, all of its strokes with
// the rows now stored.
//
// The picture comes from the canvas (`canvasCapture`, registered while a canvas page exists), which
// paints the page the capture was scheduled for. UI thread only.
#include "capture/models/page_context_payload.h"
#include "state/app_state_strokes.h"

#include <QtCore/QMetaObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace quirn {

class AppState;
class TimerHandle;

struct CanvasCapture {
    PagePicture picture;
    std::function<double()> scale; // screen units per page unit of the canvas
};

class AppStatePageContext final : public TutorPageContextReceiver {
public:
    static constexpr qint64 kContextDelayMs = 1500;

    explicit AppStatePageContext(AppState& state);
    ~AppStatePageContext() override;

    // Registered by the canvas page while it exists; none otherwise.
    std::optional<CanvasCapture> canvasCapture;
    // The packet goes here; by default the live session's transport. Replaced in tests.
    std::function<void(const QByteArray&)> send;
    std::function<bool()> connected;

    bool tutorConnected() const override { return connected && connected(); }
    void scheduleContextCapture(int page) override;
    void readingStored(int page) override;
    bool capturePending() const;
    // The capture itself; public for tests.
    QCoro::Task<void> captureAndSendContext(int page);

    std::map<int, int>& sharedCounts();

private:
    void clampCounts();

    AppState& state_;
    std::unique_ptr<TimerHandle> timer_;
    quint64 generation_ = 0;
    QMetaObject::Connection changed_;
    // Pages whose strokes were all sent before their newest reading was stored.
    std::set<int> unreadShown_;
    // The page a capture is being made of (it may have loaded its rows before a new reading).
    std::optional<int> capturing_;
};

} // namespace quirn
