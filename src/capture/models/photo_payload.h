#pragma once
// The photo packet for the tutor: a small PNG of what changed on a paper page since the last photo
// of the same notebook page, with the crop's place in the photo. The photo is scaled to at most
// 1024 pixels on its longer side; ink is what lies below each photo's own Otsu threshold; the old
// ink is grown by 3 pixels so a sheet that moved a little does not count as new; the crop is the
// box of the new ink with a 16-pixel margin, sent at most 600 pixels on its longer side.
//
// buildPhotoPayload runs the work on the thread pool with copies in and out.
#include <QtCore/QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quirn {

// The grey pixels of the last photo of a page that was sent, after the 1024 scaling.
struct PhotoBaseline {
    QByteArray gray;
    int width = 0;
    int height = 0;
    friend bool operator==(const PhotoBaseline&, const PhotoBaseline&) = default;
};

struct PhotoPayloadResult {
    QByteArray bytes;       // the packet, compact UTF-8 JSON: "image", "crop_x", "crop_y", "regions"
    PhotoBaseline baseline; // the whole scaled photo, never the crop
};

inline constexpr int kPhotoAnalysisSide = 1024;
inline constexpr int kPhotoPictureSide = 600;
inline constexpr int kPhotoCropMargin = 16;

// None for an undecodable photo, no new ink, new ink under a thousandth of the photo or an empty
// crop. Throws on other failures (a PNG that cannot be encoded).
std::optional<PhotoPayloadResult> buildPhotoPayloadSync(const QByteArray& bytes,
                                                        const std::optional<PhotoBaseline>& prior);
QCoro::Task<std::optional<PhotoPayloadResult>> buildPhotoPayload(QByteArray bytes,
                                                                 std::optional<PhotoBaseline> prior = std::nullopt);

} // namespace quirn
