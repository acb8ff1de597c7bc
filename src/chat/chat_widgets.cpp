/*
 * Draws the chat page's line glyphs with QPainter and builds the round icon button and the two
 * kinds of text label that use a pixel-sized font. A button keeps its glyph, colour and hover
 * flag, and each setter or mouse event that changes them asks for a repaint, which shades the
 * circle and then hands a centred box to the glyph painter. The eliding label measures its text
 * first and cuts it at paint time when its width falls short, so the stored text stays whole.
 */
#include "chat/chat_widgets.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace quirn::chat {

// Coordinates are fractions of the box's shorter side, measured from its centre, so one set of
// numbers serves each size: in a 20 px box, at(0.3, 0) lies 6 px right of the middle. The
// painter's state is saved and restored, so the caller's pen and brush survive.
void paintChatGlyph(QPainter& p, ChatGlyph glyph, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    const auto at = [&](double x, double y) { return QPointF(c.x() + x * s, c.y() + y * s); };
    // The stroke is 9% of the side but at least 1.5 px: a 22 px box gets about 2 px, and anything
    // under 16.7 px gets the floor, so small glyphs stay legible.
    QPen pen(color, std::max(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case ChatGlyph::play: {
        QPainterPath t;
        t.moveTo(at(-0.22, -0.3));
        t.lineTo(at(0.3, 0));
        t.lineTo(at(-0.22, 0.3));
        t.closeSubpath();
        p.setBrush(color);
        p.drawPath(t);
        break;
    }
    case ChatGlyph::pause:
        p.setBrush(color);
        // The bars are filled without an outline. With the pen on, half its width would spill into
        // the gap of 0.12 s between them and nearly close it.
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(at(-0.24, -0.28), at(-0.06, 0.28)), 1.5, 1.5);
        p.drawRoundedRect(QRectF(at(0.06, -0.28), at(0.24, 0.28)), 1.5, 1.5);
        break;
    case ChatGlyph::expand:
        p.drawPolyline(QPolygonF({at(0.05, -0.3), at(0.3, -0.3), at(0.3, -0.05)}));
        p.drawLine(at(0.3, -0.3), at(0.06, -0.06));
        p.drawPolyline(QPolygonF({at(-0.05, 0.3), at(-0.3, 0.3), at(-0.3, 0.05)}));
        p.drawLine(at(-0.3, 0.3), at(-0.06, 0.06));
        break;
    case ChatGlyph::close:
        p.drawLine(at(-0.25, -0.25), at(0.25, 0.25));
        p.drawLine(at(0.25, -0.25), at(-0.25, 0.25));
        break;
    case ChatGlyph::plus:
        p.drawLine(at(0, -0.28), at(0, 0.28));
        p.drawLine(at(-0.28, 0), at(0.28, 0));
        break;
    case ChatGlyph::mic:
        p.drawRoundedRect(QRectF(at(-0.11, -0.34), at(0.11, 0.08)), s * 0.11, s * 0.11);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 180 and sweeping 180 gives the lower half, whose lowest point at 0.2 is
        // where the stem begins.
        p.drawArc(QRectF(at(-0.22, -0.14), at(0.22, 0.2)), 180 * 16, 180 * 16);
        p.drawLine(at(0, 0.2), at(0, 0.32));
        break;
    case ChatGlyph::image:
        p.drawRoundedRect(QRectF(at(-0.32, -0.26), at(0.32, 0.26)), 3, 3);
        p.drawPolyline(QPolygonF({at(-0.26, 0.18), at(-0.08, -0.02), at(0.04, 0.1), at(0.14, 0.0), at(0.26, 0.16)}));
        p.drawEllipse(at(0.14, -0.12), s * 0.04, s * 0.04);
        break;
    case ChatGlyph::camera:
        p.drawRoundedRect(QRectF(at(-0.34, -0.2), at(0.34, 0.26)), 3, 3);
        p.drawLine(at(-0.12, -0.2), at(-0.06, -0.3));
        p.drawLine(at(-0.06, -0.3), at(0.08, -0.3));
        p.drawLine(at(0.08, -0.3), at(0.14, -0.2));
        p.drawEllipse(at(0, 0.03), s * 0.12, s * 0.12);
        break;
    case ChatGlyph::pen:
        p.drawLine(at(-0.26, 0.26), at(0.2, -0.2));
        p.drawLine(at(-0.26, 0.26), at(-0.3, 0.3));
        p.drawLine(at(0.12, -0.28), at(0.28, -0.12));
        break;
    case ChatGlyph::chats:
        p.drawRoundedRect(QRectF(at(-0.34, -0.28), at(0.18, 0.08)), 4, 4);
        p.drawPolyline(QPolygonF({at(-0.08, 0.16), at(-0.08, 0.22), at(0.22, 0.22), at(0.3, 0.3), at(0.3, -0.14)}));
        break;
    case ChatGlyph::tune:
        // The loop index sets both the row and the knob: -1, 0 and 1 give lines at -0.2, 0 and 0.2
        // with knobs at -0.14, 0 and 0.14, a rising diagonal of sliders.
        for (int i = -1; i <= 1; ++i) {
            const double y = i * 0.2;
            p.drawLine(at(-0.3, y), at(0.3, y));
            p.setBrush(color);
            p.drawEllipse(at(i * 0.14, y), s * 0.05, s * 0.05);
            p.setBrush(Qt::NoBrush);
        }
        break;
    case ChatGlyph::send:
        p.drawLine(at(0, 0.28), at(0, -0.26));
        p.drawPolyline(QPolygonF({at(-0.2, -0.06), at(0, -0.28), at(0.2, -0.06)}));
        break;
    case ChatGlyph::hideLeft:
        p.drawPolyline(QPolygonF({at(-0.02, -0.22), at(-0.22, 0), at(-0.02, 0.22)}));
        p.drawPolyline(QPolygonF({at(0.2, -0.22), at(0.0, 0), at(0.2, 0.22)}));
        break;
    case ChatGlyph::person:
        p.drawEllipse(at(0, -0.12), s * 0.13, s * 0.13);
        // Start 0 and sweep 180 give the upper half of the ellipse, which makes the shoulders
        // under the head.
        p.drawArc(QRectF(at(-0.28, 0.06), at(0.28, 0.56)), 0, 180 * 16);
        break;
    }
    p.restore();
}

ChatIconButton::ChatIconButton(ChatGlyph glyph, const QString& label, QColor color, int size, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), color_(color), size_(size) {
    // The glyph is already set by the initialiser; this call is here for the tooltip and the
    // accessible name.
    setGlyph(glyph, label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(size, size);
}

void ChatIconButton::setGlyph(ChatGlyph glyph, const QString& label) {
    glyph_ = glyph;
    setToolTip(label);
    setAccessibleName(label);
    update();
}

void ChatIconButton::setColor(QColor color) {
    color_ = color;
    update();
}

void ChatIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = color_;
    if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.4);
    if ((hover_ || isDown()) && isEnabled()) {
        // The shade takes the button's colour but replaces its alpha outright, 0.16 pressed and
        // 0.08 hovered, while the disabled glyph above scales the alpha it has.
        QColor shade = color_;
        shade.setAlphaF(isDown() ? 0.16 : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    // The glyph fills 62% of the nominal size, so a 36 px button draws it in a box of about 22 px.
    const double g = size_ * 0.62;
    paintChatGlyph(p, glyph_, QRectF((width() - g) / 2, (height() - g) / 2, g, g), c);
}

void ChatIconButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void ChatIconButton::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

// Starts from the label's own font and palette, so the family and the other colour roles are kept.
void styleChatLabel(QLabel* label, int px, QColor color, bool semibold) {
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
}

QLabel* chatLabel(const QString& text, int px, QColor color, bool semibold, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    styleChatLabel(l, px, color, semibold);
    return l;
}

ElidedLabel::ElidedLabel(const QString& text, int px, QColor color, bool semibold, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    QFont f = font();
    f.setPixelSize(px);
    f.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    // Ignored lets a layout give the label any width whatever its hint says; the text then elides
    // to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    // Compared with the rounded-up hint before eliding, so whole-pixel metrics can't cut a text
    // that fits. An advance of 80.3 gives a hint of 82, and from that width on the text is
    // returned untouched.
    if (width() >= sizeHint().width()) return text_;
    return fontMetrics().elidedText(text_, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up from the exact advance: a label at its own size never cuts its text.
    const int w = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1;
    return {w, fontMetrics().height()};
}

// A zero minimum width lets a long text shrink with its column instead of holding the column open.
QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace quirn::chat
