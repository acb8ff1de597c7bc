/*
 * Connects the camera page to its two uses. startScanFlow passes an accepted photo to
 * scanPhotoToInk, which waits for the state's capture and shows its status; takeCameraPhoto
 * suspends until the page reports and returns the photo. Window and state can vanish while a scan
 * is in progress, so the scan path holds them through QPointer and tests them again after waiting.
 */
#include "capture/scan_flow.h"

#include "capture/camera_capture_page.h"
#include "log/log.h"
#include "notebook/notebook_dialogs.h"
#include "state/app_state.h"
#include "state/app_state_capture.h"

#include <QtCore/QPointer>

#include <memory>

namespace quirn {

CameraCapturePage* startScanFlow(QWidget* window, AppState& state, CameraService& cameras) {
    QPointer<QWidget> host(window);
    QPointer<AppState> alive(&state);
    return new CameraCapturePage(cameras, state.prefs(), window, [host, alive](std::optional<QByteArray> jpeg) {
        if (!jpeg || !alive) return;
        auto running = scanPhotoToInk(host, *alive, std::move(*jpeg));
    });
}

QCoro::Task<void> scanPhotoToInk(QWidget* window, AppState& state, QByteArray jpeg) {
    QPointer<QWidget> host(window);
    QPointer<AppState> alive(&state);
    auto running = state.capture().capturePhotoVector(std::move(jpeg));
    co_await running;
    if (!alive || !host) co_return;
    const std::optional<QString>& status = state.capture().photoVectorStatus;
    if (!status) co_return;
    Log::i(QStringLiteral("Capture"), QStringLiteral("photo to ink"),
           nlohmann::ordered_json{{"status", status->toStdString()}});
    NoticeBar* bar = NoticeBar::of(host);
    if (!bar) bar = new NoticeBar(host);
    bar->show(*status, kScanStatusMs);
}

QCoro::Task<std::optional<QByteArray>> takeCameraPhoto(QWidget* window, AppState& state, CameraService& cameras) {
    if (!window) co_return std::nullopt;
    // Shared by the page's callback and this coroutine, so it lives until the later of them lets
    // go.
    auto pending = std::make_shared<PendingResult<QByteArray>>();
    new CameraCapturePage(cameras, state.prefs(), window,
                          [pending](std::optional<QByteArray> jpeg) { pending->complete(std::move(jpeg)); });
    co_return co_await pending->wait();
}

} // namespace quirn
