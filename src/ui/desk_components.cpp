/*
 * Draws the desk look's shared widgets by hand with QPainter: text, glass panes, buttons, a text
 * field, ruled paper and index tabs. Colours come from a shared palette that most widgets hold and
 * read again on each paint, so a new palette usually needs only a repaint; cached pictures and
 * effects have to be dropped or rebuilt as well. Size hints and paint code repeat the same
 * paddings and must be changed together. The glass pane is the costly piece: it renders what lies
 * behind it, blurs that and keeps the result until it is moved, resized or given another palette.
 * Small helpers build wrapped rows, scrolling column pages and widgets that follow another's size.
 */
#include "ui/desk_components.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

// ---------------------------------------------------------------------------------------------
// text and colour helpers

void paintDeskText(QPainter& painter, const QRectF& rect, const QString& text, const DeskTextStyle& style,
                   Qt::Alignment align) {
    // The font and pen are set on the caller's painter, so its state is saved and put back. Text
    // wider than the rectangle ends in an ellipsis and never wraps.
    painter.save();
    painter.setFont(style.font);
    painter.setPen(style.color);
    const QFontMetricsF fm(style.font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, int(align) | Qt::TextSingleLine, shown);
    painter.restore();
}

// Measures with the same font metrics paintDeskText elides with, so size hints built on it agree
// with what is painted. The style's colour plays no part.
qreal deskTextWidth(const QString& text, const DeskTextStyle& style) {
    return QFontMetricsF(style.font).horizontalAdvance(text);
}

QLabel* deskTextLabel(const QString& text, const DeskTextStyle& style, const QString& name, bool wrap,
                      QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(style.font);
    // The colour goes into the label's own palette, starting from a copy of the current one, so
    // the other roles stay as they were.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, style.color);
    l->setPalette(pal);
    l->setWordWrap(wrap);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

namespace {

QColor onAccent() {
    return QColor::fromRgba(fixed_colors::kOnAccent);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Eyebrow

Eyebrow::Eyebrow(const QString& text, PalettePtr palette, QWidget* parent)
    : QWidget(parent), text_(text), palette_(std::move(palette)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Eyebrow::setText(const QString& text) {
    text_ = text;
    // The size hint is measured from the text, so the layout has to ask for it again; a repaint
    // alone would leave the old width and elide a longer text.
    updateGeometry();
    update();
}

void Eyebrow::setPalette(PalettePtr palette) {
    palette_ = std::move(palette);
    update();
}

QSize Eyebrow::sizeHint() const {
    const auto style = DeskType::eyebrow();
    // The width is rounded up with 2 px to spare, so that painting at exactly this size does not
    // elide the text.
    return {int(std::ceil(deskTextWidth(shownText(), style))) + 2, int(std::ceil(QFontMetricsF(style.font).height()))};
}

void Eyebrow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintDeskText(p, rect(), shownText(), DeskType::eyebrow().withColor(palette_->muted));
}

// ---------------------------------------------------------------------------------------------
// GlassPane

QImage blurredImage(const QImage& source, qreal sigma) {
    // A null image or a sigma of zero or less comes back unchanged, which also keeps the divisions
    // below away from empty sizes.
    if (source.isNull() || sigma <= 0) return source;
    // Blur at a reduced scale: a sigma of 26 hides every detail finer than a few pixels anyway.
    const int factor = std::clamp(int(sigma / 3), 1, 8);
    // The max keeps a thin image at least one pixel wide and high after the division.
    // Premultiplied pixels let the four channels be averaged separately without the colour of
    // transparent pixels bleeding into the edges.
    QImage small = source
                       .scaled(std::max(1, source.width() / factor), std::max(1, source.height() / factor),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The sigma shrinks with the picture. For 26 the factor is 8 and s is 3.25; the radius is then
    // (sqrt(43.25) - 1) / 2 = 2.79, rounded to 3, so each box is 7 pixels wide.
    const qreal s = sigma / factor;
    // Three box passes of this radius approximate a Gaussian of sigma s.
    const int r = std::max(1, int(std::lround((std::sqrt(4.0 * s * s + 1) - 1) / 2)));
    const int w = small.width(), h = small.height();
    std::vector<quint32> line(size_t(std::max(w, h)));
    // Blurs all rows or all columns in place with a running sum: each step adds the pixel entering
    // the box and takes off the one leaving it, so the cost per pixel does not grow with the
    // radius.
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, count = horizontal ? h : w;
        for (int k = 0; k < count; ++k) {
            auto px = [&](int i) -> quint32& {
                return horizontal ? reinterpret_cast<quint32*>(small.scanLine(k))[i]
                                  : reinterpret_cast<quint32*>(small.scanLine(i))[k];
            };
            // The line is copied first because the loop below overwrites it while the sum still
            // needs the old values to the left.
            for (int i = 0; i < n; ++i) line[size_t(i)] = px(i);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](quint32 v, int sign) {
                sum[0] += sign * int(v >> 24);
                sum[1] += sign * int((v >> 16) & 0xFF);
                sum[2] += sign * int((v >> 8) & 0xFF);
                sum[3] += sign * int(v & 0xFF);
            };
            // Positions past either end repeat the edge pixel, so the borders do not fade towards
            // transparent.
            auto at = [&](int i) { return line[size_t(std::clamp(i, 0, n - 1))]; };
            for (int i = -r; i <= r; ++i) add(at(i), 1);
            const int d = 2 * r + 1;
            // With r = 1 and a line of 0, 30, 60, the sum starts at 0 + 0 + 30 and writes 10;
            // adding 60 and taking off 0 gives 90 and writes 30; the repeated edge 60 then makes
            // 150 and writes 50.
            for (int i = 0; i < n; ++i) {
                px(i) = quint32(sum[0] / d) << 24 | quint32(sum[1] / d) << 16 | quint32(sum[2] / d) << 8 |
                        quint32(sum[3] / d);
                add(at(i + r + 1), 1);
                add(at(i - r), -1);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    // Smooth scaling back up hides the coarse grid of the small picture. The result has the
    // source's pixel size, and captureBackdrop sets the device pixel ratio on it again.
    return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

// The soft shadow under a glass pane: a sibling stacked just below it that follows its geometry
// and paints a blurred rounded rectangle, cached per size and colour (an effect on the pane
// would blur its whole picture again on every frame).
class PaneShadow : public QWidget {
public:
    // The widget reaches this far beyond the pane on each side to leave room for the blur. The
    // negative spread makes the drawn box smaller than the pane: a 300 by 200 pane gets a 388 by
    // 288 widget with a 284 by 184 box in it.
    static constexpr int kMargin = 44;
    static constexpr int kOffsetY = 22;
    static constexpr int kSpread = -8;

    PaneShadow(GlassPane* pane) : QWidget(pane->parentWidget()), pane_(pane) {
        // The shadow reaches over neighbouring widgets, so it must let their clicks through.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        follow();
    }
    // Brings position, visibility and stacking in line with the pane. The pane calls it on each
    // show, move and resize, since a sibling gets none of these from Qt by itself. stackUnder
    // needs both to have the same parent, which the constructor sees to.
    void follow() {
        setGeometry(pane_->geometry().adjusted(-kMargin, -kMargin + kOffsetY, kMargin, kMargin + kOffsetY));
        setVisible(pane_->isVisibleTo(parentWidget()));
        stackUnder(pane_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor color = panelShadow(*pane_->palette());
        if (cache_.size() != size() || cacheColor_ != color) {
            QImage img(size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            const QRectF box =
                QRectF(rect()).adjusted(kMargin - kSpread, kMargin - kSpread, -kMargin + kSpread, -kMargin + kSpread);
            p.drawRoundedRect(box, pane_->radius(), pane_->radius());
            p.end();
            // A sigma of 22 blurs at a seventh of the size, which keeps redrawing during a resize
            // affordable; a plain repaint only copies the cached picture.
            cache_ = blurredImage(img, 44 / 2.0);
            cacheColor_ = color;
        }
        QPainter p(this);
        p.drawImage(0, 0, cache_);
    }

private:
    GlassPane* pane_;
    QImage cache_;
    QColor cacheColor_;
};

} // namespace

GlassPane::GlassPane(PalettePtr palette, qreal radius, QMargins padding, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), radius_(radius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    // The shadow lives in the pane's parent, so a pane built without one gets no shadow, and the
    // other methods check for it before use.
    if (parent) shadow_ = new PaneShadow(this);
}

GlassPane::~GlassPane() {
    // The shadow is a child of the pane's parent, so Qt would not delete it along with the pane,
    // and it would go on holding a pointer to a pane that is gone.
    delete shadow_;
}

void GlassPane::showEvent(QShowEvent*) {
    if (shadow_) static_cast<PaneShadow*>(shadow_.data())->follow();
}

void GlassPane::hideEvent(QHideEvent*) {
    // Hiding the pane does not hide its sibling, so without this the shadow would stay on screen
    // alone.
    if (shadow_) shadow_->hide();
}

void GlassPane::setChild(QWidget* child) {
    // The old child is deleted from the event loop, so one of its own handlers may replace it and
    // still return normally. Passing null leaves the pane empty.
    if (child_) child_->deleteLater();
    child_ = child;
    if (child) layout()->addWidget(child);
}

void GlassPane::setPaneWidth(std::optional<int> width) {
    if (width)
        setFixedWidth(*width);
    else {
        // Undoes setFixedWidth, which sets both the minimum and the maximum, so the layout decides
        // the width again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void GlassPane::setPalette(PalettePtr palette) {
    palette_ = std::move(palette);
    // The hairline and the glass fill are baked into the cached face, so a new palette needs a
    // fresh capture and not just a repaint.
    backdropValid_ = false;
    if (shadow_) shadow_->update();
    update();
}

void GlassPane::moveEvent(QMoveEvent*) {
    backdropValid_ = false;
    if (shadow_) static_cast<PaneShadow*>(shadow_.data())->follow();
}

void GlassPane::resizeEvent(QResizeEvent*) {
    backdropValid_ = false;
    if (shadow_) static_cast<PaneShadow*>(shadow_.data())->follow();
}

// Builds the pane's whole face from what lies behind it, on the first paint after something
// cleared backdropValid_. Changes behind a pane that stays put do not clear the flag, so the
// picture stays as it was captured.
void GlassPane::captureBackdrop() {
    ++captures_;
    // Set before the early return so that a pane with nothing behind it is not captured again on
    // each paint; the null picture then tells paintEvent to draw the plain face.
    backdropValid_ = true;
    QWidget* top = window();
    if (!parentWidget() || top == this || size().isEmpty()) {
        backdrop_ = QImage();
        return;
    }
    // What lies behind: going down from the window to the pane, each level's own picture and
    // the siblings stacked below the branch that leads to the pane.
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    const qreal dpr = devicePixelRatioF();
    // Captured in device pixels for a sharp result: at a ratio of 1.5 a 300 by 200 pane needs 450
    // by 300 pixels. Setting the ratio on the image lets the painting below keep using logical
    // coordinates.
    QImage img(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    // The ancestors from the window down to the pane itself, in the order they are painted.
    QList<QWidget*> chain;
    for (QWidget* w = this; w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w == top) break;
    }
    QPainter p(&img);
    // Stops one short of the pane, so each level has a branch below it. The pane is never rendered
    // here, which matters because this runs inside its own paintEvent.
    for (int i = 0; i + 1 < chain.size(); ++i) {
        QWidget* level = chain[i];
        QWidget* branch = chain[i + 1];
        const QPoint levelAt = level->mapTo(top, QPoint(0, 0));
        // The pane's area in the level's own coordinates. If it starts 10 px left of the level,
        // inLevel.x is -10 and own.x is 0, so the level is drawn 10 px into the picture.
        const QRect inLevel = area.translated(-levelAt);
        const QRect own = inLevel & level->rect();
        // The level itself: its background where it has one and what it paints (a veil or a
        // sheet between the window and the pane), without its children.
        if (!own.isEmpty())
            level->render(&p, own.topLeft() - inLevel.topLeft(), QRegion(own),
                          i == 0 || level->autoFillBackground() ? QWidget::RenderFlags(QWidget::DrawWindowBackground)
                                                                : QWidget::RenderFlags());
        for (QObject* o : level->children()) {
            // Qt keeps child widgets in stacking order, so what comes after the branch lies above
            // the pane and does not belong in its backdrop. The pane's own shadow sits just below
            // it and is included.
            if (o == branch) break;
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || !w->isVisible() || w->isWindow() || !w->geometry().intersects(inLevel)) continue;
            // The same shift once more, into the sibling's coordinates. With inLevel.x at 20 and a
            // sibling at x 30, the overlap starts at the sibling's 0 and lands at 0 + 30 - 20 = 10
            // in the picture.
            const QRect inSibling = inLevel.translated(-w->pos()) & w->rect();
            // A sibling's background only counts when it fills it itself: forcing it would
            // paint the palette's window grey under every transparent overlay (the shadows,
            // barriers and hosts stacked below the pane).
            const QWidget::RenderFlags flags = w->autoFillBackground()
                                                   ? QWidget::DrawWindowBackground | QWidget::DrawChildren
                                                   : QWidget::RenderFlags(QWidget::DrawChildren);
            w->render(&p, inSibling.topLeft() + w->pos() - inLevel.topLeft(), QRegion(inSibling), flags);
        }
    }
    p.end();
    // The sigma is given in logical pixels and the picture is in device pixels, so it is scaled to
    // look equally soft on every screen.
    QImage blurred = blurredImage(img, kBlurSigma * dpr);
    blurred.setDevicePixelRatio(dpr);
    // Compose the whole face once: the blur clipped to the outline, the glass fill and the
    // hairline over it. A frame then only copies the picture.
    backdrop_ = QImage(img.size(), QImage::Format_ARGB32_Premultiplied);
    backdrop_.setDevicePixelRatio(dpr);
    backdrop_.fill(Qt::transparent);
    QPainter face(&backdrop_);
    face.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    face.setPen(Qt::NoPen);
    // Filling with the picture as a brush gives the rounded outline antialiased edges.
    face.setBrush(QBrush(blurred));
    face.drawRoundedRect(r, radius_, radius_);
    face.setPen(QPen(palette_->hairline, 1));
    face.setBrush(palette_->glass);
    face.drawRoundedRect(r, radius_, radius_);
}

void GlassPane::paintEvent(QPaintEvent*) {
    if (!backdropValid_) captureBackdrop();
    QPainter p(this);
    if (!backdrop_.isNull()) {
        p.drawImage(QPointF(0, 0), backdrop_);
        return;
    }
    // No window behind (a pane on its own): the glass face without the blur.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette_->hairline, 1));
    p.setBrush(palette_->glass);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

// Lays the widgets out left to right and starts a new row when the next one does not fit. A
// negative rowGap means the same gap as within a row. The returned box has no parent, so the
// caller has to place it; an empty list gives an empty box.
QWidget* wrapRow(const std::vector<QWidget*>& items, int width, int gap, int rowGap) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(rowGap < 0 ? gap : rowGap);
    QHBoxLayout* row = nullptr;
    int used = 0;
    for (QWidget* w : items) {
        // A wrapping label's own size hint is narrower than its text: it is given the width of its
        // text on one line (at most the row's), so it breaks only when the row is full.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
            label->setMinimumWidth(std::min(width, label->fontMetrics().horizontalAdvance(label->text()) + 6));
        const int wWidth = std::max(w->minimumWidth(), w->sizeHint().width());
        // With width 300, gap 8 and items of 100, 150 and 60, the second makes 100 + 8 + 150 = 258
        // and stays; the third would make 326 and opens a new row. An item wider than the row gets
        // a new row of its own.
        if (!row || used + gap + wWidth > width) {
            // The stretch takes up the spare width, so the items stay packed to the left.
            if (row) row->addStretch();
            row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(gap);
            col->addLayout(row);
            used = 0;
        } else {
            used += gap;
        }
        row->addWidget(w);
        used += wWidth;
    }
    if (row) row->addStretch();
    return box;
}

void styleDeskScrollArea(QAbstractScrollArea* area, const MockPalette& palette) {
    area->setFrameShape(QFrame::NoFrame);
    area->viewport()->setAutoFillBackground(false);
    const QColor handle = withAlpha(palette.muted, 0.35);
    // QScrollArea turns on background filling for the widget it is given, so the rule for the
    // viewport's child is needed to keep the page transparent. The handle colour is written with
    // its alpha, as #AARRGGBB.
    area->setStyleSheet(
        QStringLiteral("QAbstractScrollArea, QAbstractScrollArea > QWidget, "
                       "QAbstractScrollArea > QWidget > QWidget { background: transparent; border: none; }"
                       "QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(handle.name(QColor::HexArgb)));
}

PaintedPiece::PaintedPiece(const QString& name, QSize size, Paint paint, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), paint_(std::move(paint)) {
    setObjectName(name);
    // A height or width of 0 leaves that direction to the layout, as paintedRow does for its
    // width.
    if (size.height() > 0) setFixedHeight(size.height());
    if (size.width() > 0) setFixedWidth(size.width());
    setOnTap(std::move(onTap));
}

void PaintedPiece::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PaintedPiece::tap() {
    if (onTap_) onTap_();
}

void PaintedPiece::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Called without a check, so each piece needs a paint function. It gets the full widget
    // rectangle and an antialiasing painter.
    paint_(p, QRectF(rect()));
}

// Accepting the press keeps it from the card or row the piece sits on.
void PaintedPiece::mousePressEvent(QMouseEvent* e) {
    e->setAccepted(bool(onTap_));
}

// Without a tap the release goes on to what the piece sits on, as its press did.
void PaintedPiece::mouseReleaseEvent(QMouseEvent* e) {
    if (!onTap_) {
        e->ignore();
        return;
    }
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // The bounds check lets the user cancel by dragging off before letting go.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

PaintedPiece* paintedRow(const QString& name, int height, PaintedPiece::Paint paint, std::function<void()> onTap) {
    auto* row = new PaintedPiece(name, QSize(0, height), std::move(paint), std::move(onTap));
    row->setAccessibleName(name);
    // Without a tap the row shows the pointer of what it sits on, which takes its presses. It has
    // no parent yet, so it is a window, whose unsetCursor keeps the set-cursor flag: clear both.
    if (!row->tappable()) {
        row->unsetCursor();
        row->setAttribute(Qt::WA_SetCursor, false);
    }
    return row;
}

namespace {

// Keeps the follower at the target's full size by watching its resize events. It is a child of the
// follower, so it goes away with it and Qt then drops the filter from the target.
class Covering : public QObject {
public:
    Covering(QWidget* follower, QWidget* target) : QObject(follower), follower_(follower) {
        target->installEventFilter(this);
        // The target's rect starts at 0, 0, so this covers the target when the follower is its
        // direct child. Setting it here covers the time until the first resize.
        follower->setGeometry(target->rect());
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize) follower_->setGeometry(static_cast<QWidget*>(watched)->rect());
        // The event is only observed; returning true would keep the target from handling its own
        // resize.
        return false;
    }

private:
    QWidget* follower_;
};

} // namespace

void keepCovering(QWidget* follower, QWidget* target) {
    new Covering(follower, target);
}

// Builds a scrolling page with one centred column. The column's width and contents are left to the
// caller, who fills page.layout; the scroll area takes over the holder and everything in it.
DeskColumnPage deskColumnPage(QWidget* window, const MockPalette& palette, QMargins margins) {
    DeskColumnPage page;
    page.scroll = new QScrollArea(window);
    page.scroll->setWidgetResizable(true);
    styleDeskScrollArea(page.scroll, palette);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(margins);
    page.column = new QWidget;
    page.layout = new QVBoxLayout(page.column);
    page.layout->setContentsMargins(0, 0, 0, 0);
    // Equal stretches on both sides centre the column, and the top alignment keeps a short one
    // from being spread over the page's height.
    centre->addStretch();
    centre->addWidget(page.column, 0, Qt::AlignTop);
    centre->addStretch();
    page.scroll->setWidget(holder);
    return page;
}

// ---------------------------------------------------------------------------------------------
// GhostButton

GhostButton::GhostButton(const QString& label, PalettePtr palette, bool centred, QWidget* parent)
    : QAbstractButton(parent), palette_(std::move(palette)), centred_(centred) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(centred ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // onTap_ is looked up at each click, so it can be set or replaced after construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) onTap_();
    });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void GhostButton::setPalette(PalettePtr palette) {
    palette_ = std::move(palette);
    update();
}

QColor GhostButton::currentFill() const {
    // Being pressed is tested first because the pointer is normally over the button then too.
    if (isDown()) return withAlpha(palette_->muted, 0.16);
    if (hovered_) return withAlpha(palette_->muted, 0.08);
    return Qt::transparent;
}

QColor GhostButton::currentBorder() const {
    return withAlpha(palette_->muted, hovered_ || isDown() ? 0.55 : 0.34);
}

QSize GhostButton::sizeHint() const {
    const auto style = DeskType::label().withWeight(600);
    const int w = int(std::ceil(deskTextWidth(text(), style))) + 32;
    // At least 44 px high to stay easy to hit: a 17 px font height gives 41 and is raised to 44,
    // one of 21 gives 45. The 32 px in the width are the 16 px paddings paintEvent leaves on each
    // side.
    const int h = std::max(44, int(std::ceil(QFontMetricsF(style.font).height())) + 24);
    return {w, h};
}

void GhostButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void GhostButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void GhostButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(currentBorder(), 1));
    p.setBrush(currentFill());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    paintDeskText(p, QRectF(rect()).adjusted(16, 0, -16, 0), text(),
                  DeskType::label().withWeight(600).withColor(palette_->muted), Qt::AlignCenter);
}

// ---------------------------------------------------------------------------------------------
// HighlighterButton

HighlighterButton::HighlighterButton(const QString& label, PalettePtr palette, Options options, QWidget* parent)
    : QAbstractButton(parent), palette_(std::move(palette)), options_(options) {
    setText(label);
    setSizePolicy(options_.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_ && isEnabled()) onPressed_();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { updateEffect(); });
    connect(this, &QAbstractButton::released, this, [this] { updateEffect(); });
    // Runs last, as it sets the cursor and the first graphics effect from the finished options.
    setButtonEnabled(options_.enabled);
}

void HighlighterButton::setPalette(PalettePtr palette) {
    palette_ = std::move(palette);
    // The shadow's colour comes from the palette, so the known state is dropped to make
    // updateEffect build a new effect although neither flag changed.
    effectKnown_ = false;
    updateEffect();
}

void HighlighterButton::setButtonEnabled(bool enabled) {
    options_.enabled = enabled;
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Needed besides changeEvent: setEnabled sends no event when the value stays the same, as in
    // the constructor of an enabled button, which would then get no shadow.
    updateEffect();
}

void HighlighterButton::changeEvent(QEvent* e) {
    // Also catches the button being disabled or enabled through a parent widget, which does not
    // pass through setButtonEnabled.
    if (e->type() == QEvent::EnabledChange) updateEffect();
    QAbstractButton::changeEvent(e);
}

// While pressed, the palette's accent has its own deeper shade; a custom fill has none, so a fixed
// shade is blended over it.
QColor HighlighterButton::currentFill() const {
    const QColor base = options_.fill.value_or(palette_->accent);
    if (!isDown()) return base;
    if (!options_.fill) return palette_->accentDeep;
    return blendOver(QColor::fromRgba(fixed_colors::kPressedShade), base);
}

bool HighlighterButton::hasShadow() const {
    return isEnabled() && !isDown();
}

// Only reports the fade; the effect in updateEffect applies it, so the two 0.45 values have to
// stay equal.
qreal HighlighterButton::drawOpacity() const {
    return isEnabled() ? 1.0 : 0.45;
}

void HighlighterButton::updateEffect() {
    // One effect at a time: the shadow while enabled and up, the 45 % fade while disabled.
    const bool disabled = !isEnabled();
    const bool shadow = hasShadow();
    // Keeps the current effect while the state is unchanged and only repaints. Otherwise
    // setGraphicsEffect deletes the old effect, so no pointer to one may be kept.
    if (effectKnown_ && shadow == lastShadow_ && disabled == effectDisabled_) {
        update();
        return;
    }
    effectKnown_ = true;
    lastShadow_ = shadow;
    effectDisabled_ = disabled;
    if (disabled) {
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.45);
        setGraphicsEffect(fade);
    } else if (shadow) {
        auto* drop = new QGraphicsDropShadowEffect(this);
        drop->setOffset(0, 8);
        drop->setBlurRadius(20);
        drop->setColor(withAlpha(currentFill(), 0.45));
        setGraphicsEffect(drop);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

QSize HighlighterButton::sizeHint() const {
    const auto style = DeskType::label().withSize(15);
    qreal w = deskTextWidth(text(), style) + 52;
    if (options_.icon != DeskIcon::none) w += 9 + 18;
    const int h = int(std::ceil(std::max<qreal>(18, QFontMetricsF(style.font).height()))) + 32;
    return {int(std::ceil(w)), h};
}

void HighlighterButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(currentFill());
    p.drawRoundedRect(rect(), 15, 15);
    const QColor fg = options_.textColor.value_or(onAccent());
    const auto style = DeskType::label().withSize(15).withColor(fg);
    const bool hasIcon = options_.icon != DeskIcon::none;
    // Must match sizeHint: 26 px padding on each side, and 9 + 18 = 27 for gap and icon. A 100 px
    // text with an icon hints at 179, so room is 100, the text starts at 26 and the icon ends at
    // 153, 26 px before the edge.
    const qreal room = width() - 52.0 - (hasIcon ? 27 : 0);
    const qreal textW = std::min(room, deskTextWidth(text(), style));
    const qreal contentW = textW + (hasIcon ? 27 : 0);
    const qreal x = (width() - contentW) / 2;
    // One pixel more than measured, so a rounding difference cannot bring in the ellipsis.
    paintDeskText(p, QRectF(x, 0, textW + 1, height()), text(), style);
    if (hasIcon) paintDeskIcon(p, options_.icon, QRectF(x + textW + 9, (height() - 18) / 2.0, 18, 18), fg);
}

// ---------------------------------------------------------------------------------------------
// DeskAction

DeskAction::DeskAction(PalettePtr palette, const QString& label, DeskIcon icon, bool primary, QWidget* parent)
    : QAbstractButton(parent), palette_(std::move(palette)), icon_(icon), primary_(primary) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) onTap_();
    });
}

QSize DeskAction::sizeHint() const {
    const auto style = DeskType::label().withSize(13);
    const qreal w = 28 + 17 + 8 + deskTextWidth(text(), style);
    return {int(std::ceil(w)), 26 + 17};
}

void DeskAction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = primary_ ? palette_->accent : palette_->faint;
    const QColor border = primary_ ? palette_->accent : palette_->hairline;
    const QColor fg = primary_ ? onAccent() : palette_->ink;
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    const auto style = DeskType::label().withSize(13).withColor(fg);
    // The 28 px are 14 on each side and the 25 are the 17 px icon and its 8 px gap, the same sums
    // as in sizeHint. A 60 px text gives a width of 113 and puts the icon at x 14.
    const qreal textW = std::min(width() - 28.0 - 25, deskTextWidth(text(), style));
    const qreal x = (width() - (25 + textW)) / 2;
    paintDeskIcon(p, icon_, QRectF(x, (height() - 17) / 2.0, 17, 17), fg);
    paintDeskText(p, QRectF(x + 25, 0, textW + 1, height()), text(), style);
}

// ---------------------------------------------------------------------------------------------
// InkField

InkField::InkField(const QString& hint, DeskIcon icon, PalettePtr palette, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), icon_(icon), edit_(new QLineEdit(this)) {
    auto* row = new QHBoxLayout(this);
    // 16 padding, the 19 px icon and a 12 px gap before the text; the 34 px chip at the end.
    row->setContentsMargins(16 + 19 + 12, 0, 16 + 34, 0);
    row->setSpacing(0);
    row->addWidget(edit_);
    edit_->setPlaceholderText(hint);
    edit_->setFrame(false);
    edit_->setTextMargins(0, 17 - 8, 0, 17 - 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyPalette();
}

void InkField::setPalette(PalettePtr palette) {
    palette_ = std::move(palette);
    applyPalette();
    update();
}

// The line edit is made fully transparent because the field's face, icon and chip are painted by
// the InkField behind it. Text and placeholder colours go through the palette, as the style sheet
// sets only background and border.
void InkField::applyPalette() {
    edit_->setFont(DeskType::body().withWeight(500).font);
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, palette_->ink);
    pal.setColor(QPalette::PlaceholderText, palette_->muted);
    pal.setColor(QPalette::Highlight, withAlpha(palette_->accent, 0.45));
    pal.setColor(QPalette::HighlightedText, palette_->ink);
    edit_->setPalette(pal);
    edit_->setAutoFillBackground(false);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
}

QSize InkField::sizeHint() const {
    // The 17 px above and below match the outer padding the text margins are derived from; a 20 px
    // font height gives a 54 px field.
    const int h = std::max(34, int(std::ceil(QFontMetricsF(DeskType::body().font).height())) + 2 * 17);
    return {280, h};
}

void InkField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette_->hairline, 1));
    p.setBrush(palette_->faint);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    paintDeskIcon(p, icon_, QRectF(16, (height() - 19) / 2.0, 19, 19), palette_->muted);
    // The microphone chip: decoration only.
    const QRectF chip(width() - 16 - 34, (height() - 34) / 2.0, 34, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(palette_->accent, palette_->dark ? 0.22 : 0.16));
    p.drawEllipse(chip);
    paintDeskIcon(p, DeskIcon::mic, QRectF(chip.center() - QPointF(9, 9), QSizeF(18, 18)), palette_->accentDeep);
}

// ---------------------------------------------------------------------------------------------
// NotebookPaper

NotebookPaper::NotebookPaper(PalettePtr palette, qreal marginX, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), marginX_(marginX) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent) {
        // Follows the parent's size through its events and goes to the bottom of the stack, so the
        // parent's other children are drawn on top. Only the parent given here is watched.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        lower();
    }
}

void NotebookPaper::setPalette(PalettePtr palette) {
    // Compares the pointers, so a palette changed in place counts as the same one and does not
    // repaint.
    if (palette == palette_) return;
    palette_ = std::move(palette);
    update();
}

void NotebookPaper::setMarginX(qreal marginX) {
    if (marginX == marginX_) return;
    marginX_ = marginX;
    update();
}

bool NotebookPaper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

QList<qreal> NotebookPaper::ruleYs(qreal height) {
    QList<qreal> ys;
    // A line every 26 px, none at the top edge or on the bottom one: a height of 100 gives 26, 52
    // and 78, and so does 104. At 26 or less there are none.
    for (qreal y = 26; y < height; y += 26) ys.push_back(y);
    return ys;
}

void NotebookPaper::paintPaper(QPainter& p, const QRectF& rect, const MockPalette& palette, qreal marginX) {
    p.save();
    p.fillRect(rect, palette.paper);
    // The rules are drawn without antialiasing so that 1 px lines stay crisp; the 1.5 px margin
    // line turns it back on. The painter may be a caller's, hence the save and restore around it
    // all.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(palette.rule, 1));
    for (qreal y : ruleYs(rect.height()))
        p.drawLine(QPointF(rect.left(), rect.top() + y), QPointF(rect.right(), rect.top() + y));
    if (drawsMargin(marginX, rect.width())) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(palette.margin, 1.5));
        p.drawLine(QPointF(rect.left() + marginX, rect.top()), QPointF(rect.left() + marginX, rect.bottom()));
    }
    p.restore();
}

void NotebookPaper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPaper(p, rect(), *palette_, marginX_);
}

// ---------------------------------------------------------------------------------------------
// IndexTab

IndexTab::IndexTab(const QString& label, DeskIcon icon, bool selected, bool done, PalettePtr palette, QWidget* parent)
    : QWidget(parent), label_(label), icon_(icon), selected_(selected), done_(done), palette_(std::move(palette)) {
    setFixedWidth(132);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IndexTab::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void IndexTab::setDone(bool done) {
    done_ = done;
    update();
}

DeskIcon IndexTab::shownIcon() const {
    // The check mark shows only while the tab is not selected; the selected one keeps its own icon
    // even when done.
    return done_ && !selected_ ? DeskIcon::check : icon_;
}

QColor IndexTab::foreground() const {
    if (!selected_) return palette_->muted;
    return palette_->dark ? QColor::fromRgba(fixed_colors::kOnSelectedTabDark) : onAccent();
}

QSize IndexTab::sizeHint() const {
    const int h = std::max(17, int(std::ceil(QFontMetricsF(DeskType::label().font).height()))) + 26;
    // The last 10 px are empty space below the tab, which paintEvent leaves out of the box. An 18
    // px font height gives a 44 px tab and a hint of 54.
    return {132, h + 10};
}

void IndexTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height() - 10);
    QPainterPath path;
    const qreal r = 14;
    // Only the left corners are rounded; the right side stays straight. Qt measures arc angles
    // counter-clockwise from three o'clock, so 90 to 180 turns the top left corner and 180 to 270
    // the bottom left one.
    path.moveTo(box.right(), box.top());
    path.lineTo(box.left() + r, box.top());
    path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 90, 90);
    path.lineTo(box.left(), box.bottom() - r);
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), 180, 90);
    path.lineTo(box.right(), box.bottom());
    path.closeSubpath();
    p.fillPath(path, selected_ ? palette_->accent : palette_->faint);
    const QColor fg = foreground();
    paintDeskIcon(p, shownIcon(), QRectF(16, box.center().y() - 8.5, 17, 17), fg);
    // Of the 132 px, 43 go to padding, icon and gap and 16 to the right padding, which leaves 73
    // for the label before it is elided.
    paintDeskText(p, QRectF(16 + 17 + 10, box.top(), box.width() - 16 - 17 - 10 - 16, box.height()), label_,
                  DeskType::label().withWeight(selected_ ? 700 : 600).withColor(fg));
}

} // namespace quirn
