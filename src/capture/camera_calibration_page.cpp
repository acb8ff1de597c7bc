/*
 * Lets the user drag a four-cornered outline over a photo and answers through a callback at most
 * once. Corners are kept as fractions of the photo; frame() gives the rectangle that turns them
 * into window units for painting and grabbing, and toNormalized() turns the pointer back into
 * fractions, so resizing the window does not change the result. Buttons and Escape go through
 * finish(), and the destructor answers for a page deleted without it. The photo is decoded only
 * after the constructor has returned, and until then hasPhoto() is false and no handle can be
 * grabbed.
 */
#include "capture/camera_calibration_page.h"

#include "capture/glass_controls.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {
const QColor kHandleBlue(0xFF1E78FF);
// Same order as the indices of CameraWarp::Corners, as paintEvent labels corner i with entry i.
const char* const kCornerLabels[] = {"TL", "TR", "BR", "BL"};
} // namespace

CameraCalibrationPage::CameraCalibrationPage(const QByteArray& jpeg, const CameraWarp& initial, QWidget* window,
                                             Done done)
    : FullScreenPage(window), initial_(initial), corners_(initial.corners()), rotation_(initial.quarterTurns()),
      done_(std::move(done)) {
    const PalettePtr palette = MockPalette::darkBase();
    close_ = new GlassCircle(palette, QStringLiteral("\u2715"), this);
    close_->setAccessibleName(QStringLiteral("Close"));
    rotate_ = new GlassCircle(palette, QStringLiteral("\u21bb"), this);
    rotate_->setAccessibleName(QStringLiteral("Rotate"));
    reset_ = new GlassCircle(palette, QStringLiteral("\u27f2"), this);
    reset_->setAccessibleName(QStringLiteral("Reset corners"));
    reset_->setToolTip(QStringLiteral("Reset corners"));
    save_ = new QPushButton(QStringLiteral("\u2713  Save calibration"), this);
    save_->setCursor(Qt::PointingHandCursor);
    save_->setStyleSheet(QStringLiteral("QPushButton { background: #1e78ff; color: white; border-radius: 20px;"
                                        " padding: 10px 22px; font-size: 15px; font-weight: 600; }"));
    connect(close_, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
    connect(rotate_, &QAbstractButton::clicked, this, [this] {
        // Keeps the quarter turns in 0 to 3: after 3 (270 degrees) the next click gives 4 & 3 = 0.
        rotation_ = (rotation_ + 1) & 3;
        syncTooltips();
        update();
    });
    connect(reset_, &QAbstractButton::clicked, this, [this] {
        // Goes back to the identity corners and no turn, not to the warp the page was opened with.
        corners_ = CameraWarp::kIdentityCorners;
        rotation_ = 0;
        syncTooltips();
        update();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        // Without a photo nothing could be edited: the initial warp goes back as it was.
        finish(hasPhoto() ? CameraWarp(corners_, rotation_) : initial_);
    });
    syncTooltips();
    // The photo decodes after the page has shown, as a picture codec would answer later.
    QTimer::singleShot(0, this, [this, jpeg] {
        QImage image;
        // On failure photoSize_ stays empty, so hasPhoto() remains false and saving returns
        // initial_.
        if (!image.loadFromData(jpeg) || image.isNull()) return;
        photo_ = image;
        photoSize_ = image.size();
        update();
    });
    show();
    // Escape reaches keyPressEvent only while the page has the keyboard focus.
    setFocus();
}

QString CameraCalibrationPage::rotateTooltip() const {
    return QStringLiteral("Rotate 90\u00b0 (currently %1\u00b0)").arg(rotation_ * 90);
}

void CameraCalibrationPage::syncTooltips() {
    rotate_->setToolTip(rotateTooltip());
}

// Compares proportions to see which side limits the size. A 4000 x 3000 photo (1.33) in a 1000 x
// 600 area (1.67) is limited by height: 800 x 600, with 100 left free on either side. The early
// return also keeps empty sizes out of the divisions.
QRectF CameraCalibrationPage::frameRect(const QRectF& area, const std::optional<QSize>& photo) {
    if (!photo || photo->isEmpty() || area.isEmpty()) return area;
    const double a = double(photo->width()) / photo->height();
    const double b = area.width() / area.height();
    if (a > b) {
        const double h = area.width() / a;
        return QRectF(area.left(), area.top() + (area.height() - h) / 2, area.width(), h);
    }
    const double w = a * area.height();
    return QRectF(area.left() + (area.width() - w) / 2, area.top(), w, area.height());
}

int CameraCalibrationPage::handleAt(const CameraWarp::Corners& corners, const QRectF& frame, QPointF point) {
    int best = -1;
    double bestDistance = kGrabDistance;
    for (int i = 0; i < 4; ++i) {
        // Corners are brought to window units before measuring, so the grab distance is the same
        // in both directions whatever the photo's proportions.
        const QPointF c(frame.left() + corners[i].x() * frame.width(), frame.top() + corners[i].y() * frame.height());
        const double d = std::hypot(c.x() - point.x(), c.y() - point.y());
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// The frame must not be empty, as its sides are divisors. With left 100 and width 800, x = 500
// gives 0.5, and x = 950 gives 1.0625, clamped to 1.
QPointF CameraCalibrationPage::toNormalized(QPointF point, const QRectF& frame) {
    return {std::clamp((point.x() - frame.left()) / frame.width(), 0.0, 1.0),
            std::clamp((point.y() - frame.top()) / frame.height(), 0.0, 1.0)};
}

CameraCalibrationPage::~CameraCalibrationPage() {
    // After finish() done_ is already empty, so the deletion it scheduled does not answer a second
    // time.
    if (Done done = std::exchange(done_, {})) done(std::nullopt);
}

void CameraCalibrationPage::finish(std::optional<CameraWarp> result) {
    if (!done_) return;
    // The callback is moved into a local before anything else, so a repeated call finds done_
    // empty, and nothing of the page is touched after it runs, even if it destroys the page.
    Done done = std::exchange(done_, {});
    hide();
    deleteLater();
    done(std::move(result));
}

void CameraCalibrationPage::resizeEvent(QResizeEvent*) {
    close_->move(12, 12);
    reset_->move(width() - 12 - reset_->width(), 12);
    // Placed from reset_'s position, so reset_ must be moved first.
    rotate_->move(reset_->x() - 8 - rotate_->width(), 12);
    save_->adjustSize();
    save_->move((width() - save_->width()) / 2, height() - 24 - save_->height());
}

void CameraCalibrationPage::mousePressEvent(QMouseEvent* event) {
    active_ = hasPhoto() ? handleAt(corners_, frame(), event->position()) : -1;
}

void CameraCalibrationPage::mouseMoveEvent(QMouseEvent* event) {
    if (active_ < 0) return;
    // The corner's centre goes right under the pointer, so a handle grabbed off-centre shifts
    // there at the first move.
    corners_[std::size_t(active_)] = toNormalized(event->position(), frame());
    update();
}

void CameraCalibrationPage::mouseReleaseEvent(QMouseEvent*) {
    active_ = -1;
}

void CameraCalibrationPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    FullScreenPage::keyPressEvent(event);
}

void CameraCalibrationPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!hasPhoto()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF f = frame();
    // Drawn without the quarter turns: rotation_ shows in the tooltip and goes into the saved
    // warp.
    p.drawImage(f, photo_);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF quad;
    for (const QPointF& c : corners_) quad << QPointF(f.left() + c.x() * f.width(), f.top() + c.y() * f.height());
    QPainterPath shade;
    // With the odd-even rule the area inside both the page rectangle and the outline counts twice
    // and stays clear, so only the surroundings are darkened.
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(QRectF(rect()));
    shade.addPolygon(quad);
    shade.closeSubpath();
    p.fillPath(shade, QColor(0, 0, 0, 128));
    p.setPen(QPen(kHandleBlue, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(quad);
    QFont label = font();
    label.setPixelSize(10);
    p.setFont(label);
    for (int i = 0; i < 4; ++i) {
        const QPointF c = quad[i];
        p.setPen(Qt::NoPen);
        p.setBrush(kHandleBlue);
        p.drawEllipse(c, kHandleRadius, kHandleRadius);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, kHandleRadius, kHandleRadius);
        p.drawText(QRectF(c.x() - kHandleRadius, c.y() - kHandleRadius, 2 * kHandleRadius, 2 * kHandleRadius),
                   Qt::AlignCenter, QLatin1String(kCornerLabels[i]));
    }
    // The hint, 80 above the bottom.
    QFont hint = font();
    hint.setPixelSize(12);
    p.setFont(hint);
    const QString text = QStringLiteral("Drag the four handles to the page corners (TL, TR, BR, BL).");
    const QRectF box = p.fontMetrics().boundingRect(text);
    // The pill is 24 wider and 12 taller than the text, which leaves 12 at the sides and 6 above
    // and below.
    const QRectF pill(QPointF((width() - box.width() - 24) / 2, height() - 80 - box.height() - 12),
                      QSizeF(box.width() + 24, box.height() + 12));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRoundedRect(pill, 10, 10);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
}

} // namespace quirn
