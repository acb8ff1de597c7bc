#pragma once
// CameraWarp: one camera's calibration, the paper's four corners on that camera's photos (as
// fractions of the photo) and the quarter turns handed with them to the native perspective warp.
// CameraWarpStore keeps one per camera in the preference store under "cam.warp." + the camera's
// name, as compact JSON {"c":[[x,y],...4],"r":turns}.
//
// A stored value that cannot be read (not JSON, wrong member types, not exactly four corners)
// reads as no crop, without a message: the next calibration writes over it.
#include <QtCore/QPointF>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace quirn {

class PreferenceStore;

class CameraWarp {
public:
    using Corners = std::array<QPointF, 4>; // top-left, top-right, bottom-right, bottom-left

    CameraWarp() = default;
    CameraWarp(Corners corners, int quarterTurns) : corners_(corners), turns_(quarterTurns & 3) {}
    static CameraWarp identity() { return {}; }
    static constexpr Corners kIdentityCorners = {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};

    const Corners& corners() const { return corners_; }
    int quarterTurns() const { return turns_; }
    // Exactly the identity corners and no turn; no tolerance.
    bool isIdentity() const;
    // x0 * width, y0 * height, x1 * width, ... : the corner argument of the native warp.
    std::array<float, 8> toPixelCorners(int width, int height) const;

    static std::optional<CameraWarp> fromJson(const nlohmann::json& value);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const CameraWarp&, const CameraWarp&) = default;

private:
    Corners corners_ = kIdentityCorners;
    int turns_ = 0;
};

class CameraWarpStore {
public:
    explicit CameraWarpStore(PreferenceStore& prefs) : prefs_(prefs) {}
    static QString key(const QString& cameraName);

    std::optional<CameraWarp> load(const QString& cameraName) const;
    // Failures to write go to the caller as std::runtime_error.
    void save(const QString& cameraName, const CameraWarp& warp);
    void clear(const QString& cameraName);

private:
    PreferenceStore& prefs_;
};

} // namespace quirn
