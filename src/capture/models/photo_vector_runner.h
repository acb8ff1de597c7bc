#pragma once
// PhotoVectorRunner: the program's one owner of the native photo vectoriser. It copies the packaged
// text-detection model into "<support folder>/photo_vector" on first use, initialises the
// vectoriser once (callers that arrive meanwhile wait for the same attempt; a failed attempt is
// started afresh by the next caller), and turns the vectoriser's cubic strokes into pen strokes.
#include "bridge/records.h"
#include "ink/ink_types.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

inline constexpr char kPhotoVectorModelAsset[] = "assets/models/PP-OCRv5_mobile_det.mnn";
inline constexpr char kPhotoVectorModelName[] = "PP-OCRv5_mobile_det.mnn";
inline constexpr int kCubicSamples = 12;
inline constexpr Argb kPhotoInkColor = 0xFF0D0D0D;

struct PhotoVectorCaptureResult {
    int step = 0;
    QString message;
    std::vector<StrokePtr> strokes;
};

// Each cubic sampled at t = j / 12 (the first from j = 0, later ones from j = 1, so joints occur
// once), radius 1.5, near-black pen ink; null for fewer than two points.
StrokePtr strokeFromCubics(const QList<native::PvCubicDto>& cubics);

// The model's path in `supportDir`, copied there from `asset` when missing or when its size is not
// the asset's (a torn or stale copy). The copy is written beside the target and renamed into place.
// Throws std::runtime_error when the folder or the file cannot be written.
QString copyPhotoVectorModel(const QString& supportDir, const QByteArray& asset);

class PhotoVectorRunner {
public:
    // The native operations, replaceable in tests.
    struct Native {
        std::function<QCoro::Task<void>(QString)> init;
        std::function<QCoro::Task<native::PvCaptureDto>(QByteArray)> capture;
        std::function<QCoro::Task<void>()> reset;
        std::function<QString()> modelPath; // copies the model when needed
    };

    static PhotoVectorRunner& instance();
    explicit PhotoVectorRunner(Native native);

    bool initialised() const { return initialised_; }
    bool initialising() const { return initialising_; }
    const std::optional<QString>& initError() const { return initError_; }

    QCoro::Task<void> ensureInitialized();
    QCoro::Task<PhotoVectorCaptureResult> capture(QByteArray jpeg);
    QCoro::Task<void> reset();

private:
    Native native_;
    bool initialised_ = false;
    bool initialising_ = false;
    std::optional<QString> initError_;
    // Callers waiting on the attempt in progress; resumed from the event loop when it ends.
    struct AttemptWaiter {
        PhotoVectorRunner* runner;
        bool await_ready() const { return !runner->initialising_; }
        void await_suspend(std::coroutine_handle<> h) { runner->waiters_.push_back(h); }
        void await_resume() const {}
    };
    std::vector<std::coroutine_handle<>> waiters_;
    void wakeWaiters();
};

} // namespace quirn
