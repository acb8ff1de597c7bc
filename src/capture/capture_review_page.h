#pragma once
// CaptureReviewPage: the photo just taken, full screen on black, zoomable from 0.5 to 4 times with
// the wheel, with the close control, the information pill ("Warped output (N KB)" or "Raw photo
// (N KB) — no calibration applied") and "Retake" beside "Use". Its result is the bytes ("Use",
// Return) or none ("Retake", close, Escape).
#include "capture/full_screen_page.h"

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <functional>
#include <optional>

class QPushButton;

namespace quirn {

class GlassCircle;

class CaptureReviewPage : public FullScreenPage {
public:
    using Done = std::function<void(std::optional<QByteArray>)>;
    CaptureReviewPage(QByteArray bytes, bool warped, QWidget* window, Done done);
    // Deleted unanswered (the camera page or the window went first): answers none.
    ~CaptureReviewPage() override;

    // "Warped output (12 KB)" and the like; the size is the byte count / 1024, fraction dropped.
    static QString infoText(qsizetype byteCount, bool warped);
    QString info() const { return infoText(bytes_.size(), warped_); }
    double zoom() const { return zoom_; }
    QPushButton* useButton() const { return use_; }
    QPushButton* retakeButton() const { return retake_; }
    GlassCircle* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<QByteArray> result);

    QByteArray bytes_;
    bool warped_;
    QImage photo_;
    double zoom_ = 1;
    Done done_;
    GlassCircle* close_ = nullptr;
    QPushButton* retake_ = nullptr;
    QPushButton* use_ = nullptr;
};

} // namespace quirn
