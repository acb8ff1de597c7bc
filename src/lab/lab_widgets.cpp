/*
 * Builds the small widgets of the labs and paints them with QPainter. The plain functions assemble
 * labels and headers that belong to the parent they are given, while the classes keep their
 * colours or paint functions and use them in paintEvent(). The pen surface reduces mouse, tablet
 * and touch events to one set of pen calls that a subclass implements.
 */
#include "lab/lab_widgets.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTabletEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quirn::lab {

qint64 steadyMicros() {
    // Started once, on the first call, so values from different widgets share one origin and can
    // be subtracted. Whole microseconds are cut off: 1999 ns gives 1.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

// The colour goes into the palette's WindowText role, which QLabel draws its text with. The font
// is set here too, so a caller that wants another family must call setFont() afterwards.
QLabel* textLabel(const QString& text, const QColor& color, int px, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setBold(bold);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QLabel* sectionLabel(const PalettePtr& palette, const QString& text, QWidget* parent) {
    return textLabel(text, palette->muted, 12, true, parent);
}

QWidget* paneHeader(const QString& label, const QColor& dot, const QColor& text, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The dot's colour is captured by value, as painting happens long after this function has
    // returned. Aspect 0 and radius 0 leave the size to setFixedSize() and switch the clip off.
    auto* mark = new PaintBox(
        [dot](QPainter& p, QSizeF) {
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(QRectF(1, 1, 8, 8));
        },
        0, header, 0);
    mark->setFixedSize(10, 10);
    row->addWidget(mark);
    row->addWidget(textLabel(label, text, 12, true, header));
    row->addStretch(1);
    return header;
}

// fill_ reads palette_ and not the parameter, which has been moved from by then. This relies on
// palette_ being declared before fill_.
LabCard::LabCard(PalettePtr palette, QWidget* parent, std::optional<QColor> fill)
    : QWidget(parent), palette_(std::move(palette)), fill_(fill.value_or(palette_->glass)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
}

// The cast holds because the constructor installs a QVBoxLayout; the card's layout must not be
// replaced by another kind.
QVBoxLayout* LabCard::column() const {
    return static_cast<QVBoxLayout*>(layout());
}

void LabCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette_->hairline, 1));
    p.setBrush(fill_);
    // A 1 px pen is centred on its path, so the path is moved in by half a pixel. On a card 100 px
    // wide it runs from 0.5 to 99.5 and the border stays whole.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// The function must not be empty, since each paint calls it. With a positive aspect the size
// policy has to announce height-for-width, or layouts would not ask for it.
PaintBox::PaintBox(Paint paint, double aspect, QWidget* parent, double radius)
    : QWidget(parent), paint_(std::move(paint)), aspect_(aspect), radius_(radius) {
    if (aspect_ > 0) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

// With aspect 2 a width of 220 gives a height of 110. Without an aspect the present height is
// returned.
int PaintBox::heightForWidth(int w) const {
    return aspect_ > 0 ? int(std::round(w / aspect_)) : height();
}

QSize PaintBox::sizeHint() const {
    return aspect_ > 0 ? QSize(220, heightForWidth(220)) : QWidget::sizeHint();
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The clip is set before the function runs, so it may paint up to the edges and the corners
    // still come out round.
    if (radius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.setClipPath(clip);
    }
    paint_(p, QSizeF(size()));
}

// Both public constructors wrap their icon in a function of the same shape, so paintEvent() needs
// no case for the kind of icon.
LabButton::LabButton(const QString& label, DeskIcon icon, QColor fill, QColor foreground, QWidget* parent)
    : LabButton(
          label, [icon](QPainter& p, const QRectF& box, const QColor& c) { paintDeskIcon(p, icon, box, c); }, fill,
          foreground, parent) {}

LabButton::LabButton(const QString& label, DeskGlyph icon, QColor fill, QColor foreground, QWidget* parent)
    : LabButton(
          label, [icon](QPainter& p, const QRectF& box, const QColor& c) { paintDeskGlyph(p, icon, box, c); }, fill,
          foreground, parent) {}

LabButton::LabButton(const QString& label, Icon icon, QColor fill, QColor foreground, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), fill_(fill), foreground_(foreground) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    setFont(f);
    setFixedHeight(34);
    // The label starts at 36 and paintEvent() keeps 8 px free after it, 44 in all; the other 12
    // are slack. A label 60 px wide gives a button of 116 with 72 for the text. The width is fixed
    // here and does not follow a later setText().
    setFixedWidth(QFontMetrics(f).horizontalAdvance(label) + 56);
}

void LabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? fill_.darker(112) : fill_);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    // The icon's 16 px box has 9 px above and below it in the 34 px height, and ends 6 px before
    // the label.
    icon_(p, QRectF(14, 9, 16, 16), foreground_);
    p.setPen(foreground_);
    p.drawText(QRectF(36, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

LabSwitch::LabSwitch(PalettePtr palette, QWidget* parent) : QAbstractButton(parent), palette_(std::move(palette)) {
    // Being checkable is what makes QAbstractButton flip the state on a click and emit toggled().
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 22);
}

void LabSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? palette_->secondary : palette_->hairline);
    p.drawRoundedRect(QRectF(rect()), 11, 11);
    p.setBrush(Qt::white);
    // The 18 px knob keeps 2 px to either end: off it starts at 2, on at 40 - 20 = 20 and ends at
    // 38.
    p.drawEllipse(QRectF(isChecked() ? width() - 20 : 2, 2, 18, 18));
}

LabPenSurface::LabPenSurface(QWidget* parent) : QWidget(parent) {
    // Without this attribute Qt does not deliver touch events to the widget, and event() would see
    // no touch.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::CrossCursor);
}

void LabPenSurface::mousePressEvent(QMouseEvent* e) {
    e->accept();
    penDown(e->position());
}

// Moves and releases count only while the subclass says that a pen is down, so a stray one cannot
// start or end a stroke.
void LabPenSurface::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (penIsDown()) penMove(e->position());
}

void LabPenSurface::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (penIsDown()) penUp(e->position());
}

// Accepting matters: for an ignored tablet event Qt sends a mouse event as well, and the stroke
// would arrive twice.
void LabPenSurface::tabletEvent(QTabletEvent* e) {
    e->accept();
    if (e->type() == QEvent::TabletPress)
        penDown(e->position());
    else if (e->type() == QEvent::TabletMove && penIsDown())
        penMove(e->position());
    else if (e->type() == QEvent::TabletRelease && penIsDown())
        penUp(e->position());
}

bool LabPenSurface::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(e);
        touch->accept();
        // Only the first touch point is followed; further fingers add nothing to the stroke.
        const QPointF at = touch->points().isEmpty() ? QPointF() : touch->points().first().position();
        if (e->type() == QEvent::TouchBegin)
            penDown(at);
        else if (e->type() == QEvent::TouchUpdate)
            penMove(at);
        else if (penIsDown())
            penUp(e->type() == QEvent::TouchEnd ? std::optional<QPointF>(at) : std::nullopt);
        return true;
    }
    default:
        return QWidget::event(e);
    }
}

LabSpinner::LabSpinner(QColor color, QWidget* parent, qreal stroke)
    : QWidget(parent), color_(std::move(color)), stroke_(stroke) {
    setFixedSize(18, 18);
}

// An unchanged colour returns early and costs no repaint.
void LabSpinner::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void LabSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color_, stroke_, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree, from three o'clock and counter-clockwise. The
    // arc thus starts at the top and runs 270 degrees clockwise to nine o'clock.
    p.drawArc(QRectF(2, 2, 14, 14), 90 * 16, -270 * 16);
}

} // namespace quirn::lab
