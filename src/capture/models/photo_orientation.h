#pragma once
// Straightening a camera still: a JPEG whose EXIF orientation is 2 to 8 is turned upright and
// encoded again at quality 92 (without the tag); one without an orientation, or with
// orientation 1, passes through byte for byte. Bytes that are not a JPEG fail.
#include <QtCore/QByteArray>

#include <qcoro/qcorotask.h>

namespace quirn {

inline constexpr int kStillJpegQuality = 92;

// Throws std::runtime_error for bytes that do not decode as JPEG.
QByteArray bakeOrientationSync(const QByteArray& jpeg);
// The same on the thread pool, with a copy in and a copy out.
QCoro::Task<QByteArray> bakeOrientation(QByteArray jpeg);

} // namespace quirn
