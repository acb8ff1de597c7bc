#pragma once
// The canvas toolkit's scan action: the camera capture page over `window`, and the photo it gives
// to photo-to-ink on the open page; the outcome ("step 1: 12 strokes — traced", or the error)
// shows in the window's notice bar for 3 s. And the camera page awaited for its photo alone.
#include <QtCore/QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace quirn {

class AppState;
class CameraCapturePage;
class CameraService;

inline constexpr int kScanStatusMs = 3000;

// Opens the page and returns it (it deletes itself when it closes).
CameraCapturePage* startScanFlow(QWidget* window, AppState& state, CameraService& cameras);
// Photo-to-ink of an accepted photo and its notice.
QCoro::Task<void> scanPhotoToInk(QWidget* window, AppState& state, QByteArray jpeg);
// Opens the camera page over `window` and waits for it: the photo's JPEG bytes when the student
// used one, none when they left the page another way (or the page went with its window).
QCoro::Task<std::optional<QByteArray>> takeCameraPhoto(QWidget* window, AppState& state, CameraService& cameras);

} // namespace quirn
