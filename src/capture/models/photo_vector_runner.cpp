/*
 * Hands photos to the native vectoriser and turns its answer into ink. A capture first waits for
 * ensureInitialized, which gets the model's path, starts the native side and lets concurrent
 * callers share the attempt; then the native call returns cubics and strokeFromCubics samples
 * them. The flags, the last error and the waiters are shared between calls without a lock, so
 * calls belong on one thread.
 */
#include "capture/models/photo_vector_runner.h"

#include "bridge/api/photo_vector_api.h"
#include "canvas/recognition/packaged_assets.h"
#include "log/log.h"
#include "platform/folders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quirn {

StrokePtr strokeFromCubics(const QList<native::PvCubicDto>& cubics) {
    std::vector<SP> points;
    // Two cubics give 13 + 12 = 25 points, which is what the reserve counts.
    points.reserve(std::size_t(cubics.size()) * kCubicSamples + 1);
    for (qsizetype i = 0; i < cubics.size(); ++i) {
        const native::PvCubicDto& c = cubics[i];
        for (int j = i == 0 ? 0 : 1; j <= kCubicSamples; ++j) {
            const double t = double(j) / kCubicSamples;
            const double u = 1 - t;
            // Bernstein weights, which sum to 1: at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
            const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
            points.push_back(
                {a * c.x0 + b * c.x1 + cc * c.x2 + d * c.x3, a * c.y0 + b * c.y1 + cc * c.y2 + d * c.y3, 1.5});
        }
    }
    // One cubic already yields 13 points, so only an empty list ends here.
    if (points.size() < 2) return nullptr;
    return CommittedStroke::make(std::move(points), kPhotoInkColor, BrushTool::pen, 1.0);
}

QString copyPhotoVectorModel(const QString& supportDir, const QByteArray& asset) {
    const QString folder = supportDir + QStringLiteral("/photo_vector");
    if (!QDir().mkpath(folder)) throw std::runtime_error("could not create " + folder.toStdString());
    const QString path = folder + QLatin1Char('/') + QLatin1String(kPhotoVectorModelName);
    const QFileInfo existing(path);
    if (existing.exists() && existing.size() == asset.size()) return path;
    // QSaveFile writes a temporary file beside the target and renames it over the target on commit,
    // so a copy cut short never stands under the model's name.
    QSaveFile out(path);
    // The order matters: commit runs only after the full length was written, so a failed write
    // leaves an older copy as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(asset) != asset.size() || !out.commit())
        throw std::runtime_error("could not copy the photo model to " + path.toStdString() + ": " +
                                 out.errorString().toStdString());
    return path;
}

PhotoVectorRunner& PhotoVectorRunner::instance() {
    static PhotoVectorRunner runner(Native{
        [](QString path) { return native::pvInit(path); },
        [](QByteArray jpeg) { return native::pvCapture(jpeg); },
        [] { return native::pvReset(); },
        [] {
            // Runs when ensureInitialized asks for the path, not when the runner is built, so the
            // asset is not read before it is needed.
            return copyPhotoVectorModel(resolveSupportDir(),
                                        recognition::readPackagedAsset(QLatin1String(kPhotoVectorModelAsset)));
        },
    });
    return runner;
}

PhotoVectorRunner::PhotoVectorRunner(Native native) : native_(std::move(native)) {}

void PhotoVectorRunner::wakeWaiters() {
    // The list is emptied before anyone is resumed, since a resumed caller may start a new attempt
    // that gathers its own waiters. Queued calls resume them after the current call has unwound;
    // without an application object they are resumed right here.
    for (std::coroutine_handle<> h : std::exchange(waiters_, {})) {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [h] { h.resume(); }, Qt::QueuedConnection);
        else
            h.resume();
    }
}

QCoro::Task<void> PhotoVectorRunner::ensureInitialized() {
    if (initialised_) co_return;
    if (initialising_) {
        // Another caller's attempt: its outcome is ours.
        co_await AttemptWaiter{this};
        if (!initialised_)
            throw std::runtime_error(initError_.value_or(QStringLiteral("photo vectoriser failed")).toStdString());
        co_return;
    }
    // Set before the first suspension, so a caller arriving during the wait joins this attempt
    // instead of starting a second.
    initialising_ = true;
    try {
        const QString path = native_.modelPath();
        auto initialising = native_.init(path);
        co_await initialising;
        // State first, waiters last: a waiter resumed directly reads these fields at once.
        initialised_ = true;
        initError_.reset();
        initialising_ = false;
        wakeWaiters();
    } catch (const std::exception& e) {
        // Stored before the wake, because the waiters throw this text while the first caller
        // rethrows the exception itself. The text stays until an attempt succeeds.
        initError_ = errorText(e);
        initialising_ = false;
        wakeWaiters();
        throw;
    }
}

QCoro::Task<PhotoVectorCaptureResult> PhotoVectorRunner::capture(QByteArray jpeg) {
    auto ready = ensureInitialized();
    co_await ready;
    auto capturing = native_.capture(jpeg);
    const native::PvCaptureDto dto = co_await capturing;
    debugPrint(QStringLiteral("[PhotoVector] step=%1 cubic-strokes=%2 msg=%3")
                   .arg(dto.step)
                   .arg(dto.strokes.size())
                   .arg(dto.message));
    qsizetype cubics = 0;
    // Only the log uses this box. It includes the control points, so it can be larger than the
    // curves.
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const native::PvStrokeDto& s : dto.strokes) {
        cubics += s.cubics.size();
        for (const native::PvCubicDto& c : s.cubics) {
            for (double x : {c.x0, c.x1, c.x2, c.x3}) minX = std::min(minX, x), maxX = std::max(maxX, x);
            for (double y : {c.y0, c.y1, c.y2, c.y3}) minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    if (!dto.strokes.isEmpty()) {
        debugPrint(QStringLiteral("[PhotoVector]   cubics=%1  bbox: x=[%2..%3] y=[%4..%5] (canvas=%6x%7)")
                       .arg(cubics)
                       .arg(minX, 0, 'f', 1)
                       .arg(maxX, 0, 'f', 1)
                       .arg(minY, 0, 'f', 1)
                       .arg(maxY, 0, 'f', 1)
                       .arg(int(kPageWidth))
                       .arg(int(kPageHeight)));
    }
    PhotoVectorCaptureResult result{int(dto.step), dto.message, {}};
    for (const native::PvStrokeDto& s : dto.strokes) {
        // A stroke without cubics gives null and is dropped, so the result can hold fewer strokes
        // than the log line counts.
        if (StrokePtr stroke = strokeFromCubics(s.cubics)) result.strokes.push_back(std::move(stroke));
    }
    co_return result;
}

QCoro::Task<void> PhotoVectorRunner::reset() {
    // A reset does not trigger initialisation, and afterwards the runner still counts as
    // initialised.
    if (!initialised_) co_return;
    auto resetting = native_.reset();
    co_await resetting;
}

} // namespace quirn
