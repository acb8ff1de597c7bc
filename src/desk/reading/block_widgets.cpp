/*
 * Paints rounded boxes and makes plain labels for the reading views, and fetches lesson pictures.
 * A picture starts its request in the constructor, gathers the arriving bytes up to a limit, then
 * decodes them in one go; success and failure both end in a new state, a new height and a signal.
 * The pending reply doubles as the flag that a download is running: whatever ends it clears that
 * pointer first, so that no later callback acts on it. Widgets holding text take their size hint
 * from one shared function.
 */
#include "desk/reading/block_widgets.h"

#include "desk/reading/link_opener.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <utility>

namespace quirn::reading {

namespace {

// One manager serves all the pictures. It is made on first use and belongs to the application
// object, which must therefore exist before the first fetch.
QNetworkAccessManager& network() {
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager(QCoreApplication::instance());
        // Lesson pictures never follow a redirect to another scheme (file:, data: and the like).
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}

} // namespace

QSize layoutHintWithoutHeightForWidth(const QWidget& widget) {
    const QLayout* layout = widget.layout();
    // The qualified call matters: sizeHint overrides come here, so a virtual call would recurse
    // without end.
    if (!layout) return widget.QWidget::sizeHint();
    const QMargins m = widget.contentsMargins();
    return layout->sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom());
}

BoxWidget::BoxWidget(const BoxLook& look, QMargins padding, QWidget* parent)
    : QWidget(parent), look_(look), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(padding);
    column_->setSpacing(0);
}

void BoxWidget::setLook(const BoxLook& look) {
    look_ = look;
    update();
}

void BoxWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a unit in on each side keeps the 1-wide outline wholly inside the widget: a width of
    // 100 gives edges at 0.5 and 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, look_.radius, look_.radius);
    if (look_.fill.isValid() && look_.fill.alpha() > 0) p.fillPath(path, look_.fill);
    if (look_.leftBorder.isValid() && look_.leftBorder.alpha() > 0) {
        // The clip makes the straight bar follow the rounded corners; restore lifts it again so
        // that the outline does not lose its outer half.
        p.save();
        p.setClipPath(path);
        p.fillRect(QRectF(r.left(), r.top(), look_.leftWidth, r.height()), look_.leftBorder);
        p.restore();
    }
    if (look_.outline.isValid() && look_.outline.alpha() > 0) {
        p.setPen(QPen(look_.outline, 1));
        p.drawPath(path);
    }
}

QLabel* styledLabel(const QString& text, const InlineStyle& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
    return label;
}

NetworkPicture::NetworkPicture(const QString& url, bool svg, const QString& failureText, const MockPalette& palette,
                               qreal radius, QWidget* parent)
    : QWidget(parent), svg_(svg), failureText_(failureText), palette_(std::make_shared<MockPalette>(palette)),
      radius_(radius) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A refused address starts no request. The state is set without the signal, since nobody can
    // be connected during construction; callers read state() instead.
    if (!isFetchableMediaUrl(url)) {
        state_ = State::failed;
        return;
    }
    QNetworkRequest request{QUrl(url)};
    request.setMaximumRedirectsAllowed(5);
    reply_ = network().get(request);
    // Read as it arrives, so that a reply larger than the limit (or one that never ends) is
    // dropped once the limit is passed rather than held whole.
    reply_->setReadBufferSize(256 * 1024);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        bool known = false;
        const qint64 length = reply_ ? reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known) : 0;
        if (known && length > kMaxBytes) tooLarge();
    });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { take(); });
    // Clears reply_ before anything else, then takes the bytes that take() has not read yet, so
    // the limit is checked once more on the full length.
    connect(reply_, &QNetworkReply::finished, this, [this] {
        QNetworkReply* reply = reply_;
        if (!reply) return;
        reply_ = nullptr;
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) return fail();
        received_ += reply->readAll();
        if (received_.size() > kMaxBytes) return fail();
        showBytes(std::exchange(received_, {}));
    });
}

void NetworkPicture::take() {
    if (!reply_) return;
    received_ += reply_->readAll();
    if (received_.size() > kMaxBytes) tooLarge();
}

void NetworkPicture::tooLarge() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    reply_ = nullptr;
    // abort() emits finished() at once, so the connections are cut first and the failure is
    // reported a single time.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    received_.clear();
    fail();
}

// The reply belongs to the shared manager and would go on loading after the picture is gone.
NetworkPicture::~NetworkPicture() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void NetworkPicture::fail() {
    state_ = State::failed;
    updateGeometry();
    update();
    emit stateChanged();
}

void NetworkPicture::showBytes(const QByteArray& bytes) {
    if (bytes.isEmpty()) return fail();
    if (svg_) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid() || renderer.defaultSize().isEmpty()) return fail();
        // The SVG is drawn once at its own size to give image() and the proportions; the bytes
        // stay so that painting is sharp at any size.
        svgBytes_ = bytes;
        image_ = QImage(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        QPainter p(&image_);
        renderer.render(&p);
    } else {
        image_ = QImage::fromData(bytes);
        if (image_.isNull()) return fail();
    }
    state_ = State::shown;
    updateGeometry();
    update();
    emit stateChanged();
}

int NetworkPicture::heightForWidth(int width) const {
    switch (state_) {
    case State::loading:
        return 180;
    case State::failed:
        return 120;
    case State::shown:
        break;
    }
    if (image_.width() <= 0) return 0;
    // Keeps the proportions: an 800 by 600 picture at width 400 asks for 400 * 600 / 800 = 300.
    return int(std::round(qreal(width) * image_.height() / image_.width()));
}

QSize NetworkPicture::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void NetworkPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius_, radius_);
    if (state_ == State::shown) {
        p.setClipPath(clip);
        if (!svgBytes_.isEmpty()) {
            QSvgRenderer renderer(svgBytes_);
            renderer.render(&p, QRectF(rect()));
        } else {
            p.drawImage(QRectF(rect()), image_);
        }
        return;
    }
    p.fillPath(clip, palette_->faint);
    if (state_ == State::loading) {
        p.setPen(QPen(palette_->muted, 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22);
        // Angles are in sixteenths of a degree: from twelve o'clock, 270 degrees clockwise,
        // leaving the upper left quarter open.
        p.drawArc(ring, 90 * 16, -270 * 16);
        return;
    }
    InlineStyle small;
    small.size = 12;
    small.weight = 500;
    p.setFont(small.font());
    p.setPen(palette_->muted);
    p.drawText(rect(), Qt::AlignCenter, failureText_.isEmpty() ? QStringLiteral("Image") : failureText_);
}

} // namespace quirn::reading
