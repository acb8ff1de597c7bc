#pragma once
// The canvas toolkit's scan action: the camera capture page over `window`, and the photo it gives
// to photo-to-ink on the open page; the outcome ("step 1: 12 strokes — traced", or the error)
// shows in the window's notice bar for 3 s.
#include <QtCore/QByteArray>

#include <qcoro/qcorotask.h>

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

} // namespace quirn
