/*
 * Shows the photo bytes it was given and sends back either those same bytes or nothing. Buttons
 * and keys lead to finish, which answers through done_ once and schedules the page's deletion; the
 * destructor answers for a page removed before that. The decoded image and the zoom serve the
 * display alone, so zooming does not alter what "Use" returns.
 */
#include "capture/capture_review_page.h"

#include "capture/glass_controls.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>

namespace quirn {

CaptureReviewPage::CaptureReviewPage(QByteArray bytes, bool warped, QWidget* window, Done done)
    : FullScreenPage(window), bytes_(std::move(bytes)), warped_(warped), done_(std::move(done)) {
    // Bytes that do not decode leave photo_ null; paintEvent then draws the black page and the
    // pill without a picture, and the buttons still work.
    photo_.loadFromData(bytes_);
    close_ = new GlassCircle(MockPalette::darkBase(), QStringLiteral("\u2715"), this);
    close_->setAccessibleName(QStringLiteral("Close"));
    retake_ = new QPushButton(QStringLiteral("\u21bb  Retake"), this);
    use_ = new QPushButton(QStringLiteral("\u2713  Use"), this);
    retake_->setStyleSheet(QStringLiteral("QPushButton { background: #2b2b2b; color: white; border-radius: 20px;"
                                          " padding: 10px 22px; font-size: 15px; }"));
    use_->setStyleSheet(QStringLiteral("QPushButton { background: #1e78ff; color: white; border-radius: 20px;"
                                       " padding: 10px 26px; font-size: 15px; font-weight: 600; }"));
    for (QPushButton* b : {retake_, use_}) b->setCursor(Qt::PointingHandCursor);
    connect(close_, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
    connect(retake_, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    connect(use_, &QPushButton::clicked, this, [this] { finish(bytes_); });
    show();
    setFocus();
}

QString CaptureReviewPage::infoText(bool warped) {
    // What a student checks before using the photo, not what the program did to it.
    return warped ? QStringLiteral("Straightened to your crop \u2014 is your writing sharp?")
                  : QStringLiteral("Is your writing sharp, with the whole page in the picture?");
}

CaptureReviewPage::~CaptureReviewPage() {
    if (Done done = std::exchange(done_, {})) done(std::nullopt);
}

// An empty done_ marks the page as answered, so a second click or key before the deferred deletion
// is ignored. The callback is moved to a local first, which also keeps the destructor from
// answering again.
void CaptureReviewPage::finish(std::optional<QByteArray> result) {
    if (!done_) return;
    Done done = std::exchange(done_, {});
    hide();
    deleteLater();
    done(std::move(result));
}

// The buttons are sized to their text before they are placed, since the pair is centred by its
// combined width.
void CaptureReviewPage::resizeEvent(QResizeEvent*) {
    close_->move(16, 16);
    retake_->adjustSize();
    use_->adjustSize();
    const int gap = 16;
    const int total = retake_->width() + gap + use_->width();
    const int y = height() - 32 - use_->height();
    retake_->move((width() - total) / 2, y);
    use_->move(retake_->x() + retake_->width() + gap, y);
}

void CaptureReviewPage::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch reports 120, so one notch gives 1 * 1.15 and two give 1.3225. Finer
    // devices send less and zoom by a fraction of a step. The clamp stops a long scroll from
    // piling up beyond the limits.
    const double steps = event->angleDelta().y() / 120.0;
    zoom_ = std::clamp(zoom_ * std::pow(1.15, steps), 0.5, 4.0);
    update();
    event->accept();
}

void CaptureReviewPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        finish(bytes_);
        return;
    }
    FullScreenPage::keyPressEvent(event);
}

void CaptureReviewPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!photo_.isNull()) {
        // Fits the photo, then zooms about the centre. A 768 x 1024 photo in a 900 x 600 page fits
        // as 450 x 600; at zoom 2 it is 900 x 1200 with its top at -300, and the page cuts off the
        // overflow.
        QSizeF fit = QSizeF(photo_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * zoom_;
        const QRectF target(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
        p.drawImage(target, photo_);
    }
    // The information pill at the top centre.
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    const QString text = info();
    const QRectF textBox = p.fontMetrics().boundingRect(text);
    const QRectF pill(QPointF((width() - textBox.width() - 24) / 2, 20), QSizeF(textBox.width() + 24, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(pill, 15, 15);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
}

} // namespace quirn
