#pragma once
// CameraCalibrationPage: the corner editor. On a still of the camera the student drags four
// handles (TL, TR, BR, BL) onto the paper's corners and may add quarter turns; "Save calibration"
// gives the edited CameraWarp, the close control none. The photo is drawn in the largest frame of
// its proportions centred in the page; handles map to the photo, not to the window, and a handle
// dragged beyond the photo stays on its edge. A photo that does not decode shows no handles, and
// saving then returns the initial warp unchanged.
#include "capture/full_screen_page.h"
#include "capture/models/camera_warp.h"

#include <QtGui/QImage>

#include <functional>
#include <optional>

class QPushButton;

namespace quirn {

class GlassCircle;

class CameraCalibrationPage : public FullScreenPage {
public:
    static constexpr double kHandleRadius = 16;
    static constexpr double kGrabDistance = 28;
    using Done = std::function<void(std::optional<CameraWarp>)>;

    CameraCalibrationPage(const QByteArray& jpeg, const CameraWarp& initial, QWidget* window, Done done);
    // Deleted unanswered (the camera page or the window went first): answers none.
    ~CameraCalibrationPage() override;

    // Where the photo is drawn for a page area of `area` and a photo of `photo` pixels.
    static QRectF frameRect(const QRectF& area, const std::optional<QSize>& photo);
    // The handle a press at `point` grabs: the nearest corner closer than 28 units (ties keep the
    // earlier corner); -1 for none.
    static int handleAt(const CameraWarp::Corners& corners, const QRectF& frame, QPointF point);
    static QPointF toNormalized(QPointF point, const QRectF& frame);

    const CameraWarp::Corners& corners() const { return corners_; }
    int rotation() const { return rotation_; }
    bool hasPhoto() const { return photoSize_.has_value(); }
    QRectF frame() const { return frameRect(QRectF(rect()), photoSize_); }
    QString rotateTooltip() const;
    GlassCircle* closeButton() const { return close_; }
    GlassCircle* rotateButton() const { return rotate_; }
    GlassCircle* resetButton() const { return reset_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<CameraWarp> result);
    void syncTooltips();

    CameraWarp initial_;
    CameraWarp::Corners corners_;
    int rotation_ = 0;
    std::optional<QSize> photoSize_;
    QImage photo_;
    int active_ = -1;
    Done done_;
    GlassCircle* close_ = nullptr;
    GlassCircle* rotate_ = nullptr;
    GlassCircle* reset_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace quirn
