/*
 * Converts one camera's calibration to JSON and back, tells whether it changes the photo, and
 * scales its corners to pixels. The store chains these steps: save writes the dumped toJson text
 * under the camera's key, and load parses that text and hands it to fromJson, so both must agree
 * on "c" and "r". Unreadable input yields an empty optional, while a failed write or removal
 * throws.
 */
#include "capture/models/camera_warp.h"

#include "platform/preference_keys.h"
#include "platform/preferences.h"

#include <cmath>
#include <stdexcept>

namespace quirn {

bool CameraWarp::isIdentity() const {
    if (turns_ != 0) return false;
    // Exact: QPointF's own comparison is fuzzy, and a corner moved by the least amount is a crop.
    for (std::size_t i = 0; i < 4; ++i) {
        if (corners_[i].x() != kIdentityCorners[i].x() || corners_[i].y() != kIdentityCorners[i].y()) return false;
    }
    return true;
}

// Corner (0.25, 0.5) on a 4000 by 3000 photo becomes 1000, 1500. Nothing is clamped, so a fraction
// outside 0 to 1 lands outside the photo.
std::array<float, 8> CameraWarp::toPixelCorners(int width, int height) const {
    std::array<float, 8> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        out[2 * i] = float(corners_[i].x() * width);
        out[2 * i + 1] = float(corners_[i].y() * height);
    }
    return out;
}

std::optional<CameraWarp> CameraWarp::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto c = value.find("c");
    if (c == value.end() || !c->is_array() || c->size() != 4) return std::nullopt;
    Corners corners;
    for (std::size_t i = 0; i < 4; ++i) {
        const nlohmann::json& point = (*c)[i];
        if (!point.is_array() || point.size() < 2) return std::nullopt;
        // Checks members past the second too: [0, 1, 7] reads as (0, 1), but [0, 1, "a"] rejects
        // the whole value.
        for (const nlohmann::json& n : point) {
            if (!n.is_number()) return std::nullopt;
        }
        corners[i] = QPointF(point[0].get<double>(), point[1].get<double>());
    }
    int turns = 0;
    // A missing "r" means no turn; one that is present but not a number, null included, rejects
    // the value.
    if (const auto r = value.find("r"); r != value.end()) {
        if (!r->is_number()) return std::nullopt;
        const double d = r->get<double>();
        // Must come before the cast below: converting a double that does not fit an int is
        // undefined.
        if (!std::isfinite(d) || std::abs(d) > 1e9) return std::nullopt;
        // Truncated, then masked: 5 is one turn, -1 three.
        turns = int(std::trunc(d)) & 3;
    }
    return CameraWarp(corners, turns);
}

nlohmann::ordered_json CameraWarp::toJson() const {
    nlohmann::ordered_json c = nlohmann::ordered_json::array();
    for (const QPointF& p : corners_) c.push_back({double(p.x()), double(p.y())});
    nlohmann::ordered_json out;
    out["c"] = std::move(c);
    out["r"] = turns_;
    return out;
}

QString CameraWarpStore::key(const QString& cameraName) {
    return prefs::kCameraWarp.keyFor(cameraName);
}

std::optional<CameraWarp> CameraWarpStore::load(const QString& cameraName) const {
    const std::optional<nlohmann::json> stored = prefs::readJson(prefs_, key(cameraName));
    if (!stored) return std::nullopt;
    return CameraWarp::fromJson(*stored);
}

void CameraWarpStore::save(const QString& cameraName, const CameraWarp& warp) {
    if (!prefs_.setString(key(cameraName), QString::fromStdString(warp.toJson().dump())))
        throw std::runtime_error("could not store the calibration: " + prefs_.lastWriteError().toStdString());
}

void CameraWarpStore::clear(const QString& cameraName) {
    if (!prefs_.remove(key(cameraName)))
        throw std::runtime_error("could not remove the calibration: " + prefs_.lastWriteError().toStdString());
}

} // namespace quirn
