#pragma once
// CaptureReviewPage: the photo just taken, full screen on black, zoomable from 0.5 to 4 times with
// the wheel, with the close control, the information pill (whether the writing is sharp,
// and that the photo was straightened to the crop when it was) and "Retake" beside "Use". Its result is the bytes
// ("Use", Return) or none ("Retake", close, Escape).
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

    // The question the pill asks the student, for a photo straightened to the stored crop or not.
    static QString infoText(bool warped);
    QString info() const { return infoText(warped_); }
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
