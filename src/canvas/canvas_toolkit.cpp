/*
 * Builds the collapsed pill and the expanded ribbon once, in the constructor, and from then on
 * shows, hides and restyles those same widgets. The setters store what they are given and call
 * sync(), which brings the buttons in line with state_, actions_, expanded_ and windowWidth_.
 * Clicks run the other way: a pick becomes a changed copy of the brush and goes to the host
 * through actions_, and the panel shows it once the host answers with setState(). The button
 * vectors are filled in build() and later read by position, so their order has to agree with the
 * enums and the swatch table.
 */
#include "canvas/canvas_toolkit.h"

#include "platform/clock.h"
#include "theme/quirn_theme.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <QtWidgets/QVBoxLayout>
#include <cstdlib>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

// One tool button's face. The order of the rows in the table below matters: sync() turns a
// button's position into a tool with brushToolFromIndex(), and toolButton() goes the opposite way
// with brushToolIndex(). A row moved here without the same change there would highlight the wrong
// button.
struct ToolRow {
    BrushTool tool;
    // Read with QString::fromUtf8, as the symbols lie outside Latin-1.
    const char* glyph;
    // Read with QString::fromLatin1, so a label must keep to Latin-1 characters.
    const char* label;
};
// Glyphs stand in for the icons: a pencil, a nib, a marker, a sweeping eraser, a dashed lasso and
// an open hand.
const ToolRow kTools[] = {{BrushTool::pencil, "\u270E", "Pencil"},      {BrushTool::pen, "\u2712", "Pen"},
                          {BrushTool::highlighter, "\u258C", "Marker"}, {BrushTool::eraser, "\u232B", "Eraser"},
                          {BrushTool::select, "\u2B1A", "Lasso"},       {BrushTool::pan, "\u270B", "Pan"}};

// Looks a tool up by value, not by position. A value without a row falls back to the pen's,
// kTools[1], so callers get a valid reference in any case.
const ToolRow& rowOf(BrushTool tool) {
    for (const ToolRow& r : kTools)
        if (r.tool == tool) return r;
    return kTools[1];
}

// Shared base of the round buttons. The fixed 40 by 40 size goes with the 20 px border radius in
// styleRound() and styleSpark(), which is half the side and so makes a circle; change one and the
// other must follow.
QToolButton* roundButton(QWidget* parent, const QString& glyph, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(glyph);
    b->setFixedSize(40, 40);
    // A click must not take the keyboard focus from the canvas, or its tool letters and page keys
    // would stop working.
    b->setFocusPolicy(Qt::NoFocus);
    if (!tip.isEmpty()) b->setToolTip(tip);
    QFont f = b->font();
    f.setPixelSize(18);
    b->setFont(f);
    return b;
}

// Writes the alpha as 0 to 255, the range of QColor::alpha(), so half transparent comes out as 128
// and not as 0.5.
QString toolkitRgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The tutor's button: a spark on the accent's diagonal gradient, with a small dot on its top-right
// edge while the tutor is connected, so the student sees at a glance that Brio is listening.
QLabel* connectionDot(QToolButton* spark) {
    auto* dot = new QLabel(spark);
    dot->setObjectName(QStringLiteral("tutorConnectedDot"));
    dot->setFixedSize(11, 11);
    // Placed once from the button's width, so the button must already have its fixed size: at 40
    // px the dot starts at x = 29 and ends flush with the right edge. No layout moves it
    // afterwards.
    dot->move(spark->width() - 11, 0);
    // Without this the dot would swallow clicks that land on the button's corner.
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->hide();
    return dot;
}

// Styles a tutor button and its dot in one go. The dot is found by the object name that
// connectionDot() gave it, so the two strings must stay equal; a button without a dot still gets
// its gradient.
void styleSpark(QToolButton* spark, const PalettePtr& pal, bool connected) {
    const QString sheet =
        QStringLiteral("QToolButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2);"
                       " border: none; border-radius: 20px; color: #3A2708; font-size: 20px; }")
            .arg(toolkitRgba(pal->accent), toolkitRgba(pal->accentDeep));
    setStyleSheetIfChanged(spark, sheet);
    spark->setCursor(Qt::PointingHandCursor);
    if (auto* dot = spark->findChild<QLabel*>(QStringLiteral("tutorConnectedDot"))) {
        setStyleSheetIfChanged(
            dot, QStringLiteral("QLabel { background: %1; border: 1.5px solid white; border-radius: 5px; }")
                     .arg(toolkitRgba(pal->secondary)));
        dot->setVisible(connected);
        dot->raise();
    }
    // The dot is purely visual, so the connection is also given as text for screen readers, and
    // emptied again once the tutor is gone.
    spark->setAccessibleDescription(connected ? QStringLiteral("connected") : QString());
}

// Lays buttons out in rows of perRow, which must be above zero because it is used as a divisor.
// With ten buttons and perRow 8, the indices 0 and 8 open a row, giving rows of eight and two. An
// empty list gives a widget without rows.
QWidget* flowRow(QWidget* parent, const std::vector<QToolButton*>& buttons, int perRow) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    QHBoxLayout* row = nullptr;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i % static_cast<std::size_t>(perRow) == 0) {
            // The row just filled gets a trailing stretch before the next one starts, which keeps
            // its buttons at the left; the last row gets its own after the loop.
            if (row) row->addStretch(1);
            row = new QHBoxLayout;
            row->setSpacing(8);
            col->addLayout(row);
        }
        row->addWidget(buttons[i]);
    }
    if (row) row->addStretch(1);
    return w;
}

} // namespace

// Leaves 56 px of the window free and stays within 0 to 392: a window of 400 gives 344, one of
// 1024 gives 392, and one of 40 gives 0 rather than a negative width.
int CanvasToolkit::ribbonWidth(int windowWidth) {
    return std::clamp(windowWidth - 56, 0, 392);
}

QString CanvasToolkit::toolLabel(BrushTool tool) {
    return QString::fromLatin1(rowOf(tool).label);
}

// Pencil, marker and lasso are not part of the cycle; from any of them the step leads to the pen.
BrushTool CanvasToolkit::nextTool(BrushTool tool) {
    switch (tool) {
    case BrushTool::pen:
        return BrushTool::eraser;
    case BrushTool::eraser:
        return BrushTool::pan;
    default:
        return BrushTool::pen;
    }
}

CanvasToolkit::CanvasToolkit(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("canvasToolkit"));
    setAttribute(Qt::WA_TranslucentBackground);
    // build() has to come first, since sync() uses the widgets it creates without checking them
    // for null.
    build();
    sync();
}

void CanvasToolkit::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 8);
    // Ties the panel's size to its layout's size hint, so the frame shrinks and grows by itself
    // when sync() swaps the pill for the ribbon or hides the size row.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // The pill.
    pill_ = new QWidget(this);
    auto* pr = new QHBoxLayout(pill_);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(6);
    pillTool_ = roundButton(pill_, QString(), QStringLiteral("Tools · double tap to cycle"));
    // Double clicks are caught in eventFilter(), as QToolButton has no signal for them.
    pillTool_->installEventFilter(this);
    // Without a cycle action there is no double tap to wait for, so the ribbon opens at once.
    connect(pillTool_, &QToolButton::clicked, this, [this] {
        // A tap expands once the double-tap time has passed without a second tap.
        if (!actions_.onCycleTool) {
            setExpanded(true);
            return;
        }
        // Each tap takes a number and the delayed expand runs only if that number is still the
        // latest. The first tap gets 0; a double click raises the counter to 1, so a callback that
        // still holds 0 does nothing.
        const qint64 tap = ++lastToolTap_;
        pendingTap_ = Clock::instance().after(QApplication::doubleClickInterval(), [this, tap] {
            if (tap == lastToolTap_) setExpanded(true);
        });
    });
    pillSwatch_ = roundButton(pill_, QString(), QString());
    connect(pillSwatch_, &QToolButton::clicked, this, [this] { setExpanded(true); });
    pillUndo_ = roundButton(pill_, QStringLiteral("\u21B6"), QStringLiteral("Undo"));
    connect(pillUndo_, &QToolButton::clicked, this, [this] {
        if (actions_.onUndo) actions_.onUndo();
    });
    auto* hair = new QFrame(pill_);
    hair->setObjectName(QStringLiteral("hairline"));
    hair->setFixedSize(1, 26);
    pillTutor_ = roundButton(pill_, QStringLiteral("\u2726"), QString());
    connectionDot(pillTutor_);
    connect(pillTutor_, &QToolButton::clicked, this, [this] {
        if (actions_.onTutor) actions_.onTutor();
    });
    expand_ = roundButton(pill_, QStringLiteral("\u25B4"), QString());
    connect(expand_, &QToolButton::clicked, this, [this] { setExpanded(true); });
    // Adds the widgets in their order from left to right, the hairline standing between undo and
    // the tutor.
    for (QWidget* w : std::initializer_list<QWidget*>{pillTool_, pillSwatch_, pillUndo_, hair, pillTutor_, expand_})
        pr->addWidget(w);
    outer->addWidget(pill_);

    // The ribbon.
    ribbon_ = new QWidget(this);
    auto* col = new QVBoxLayout(ribbon_);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* eyebrow = new QLabel(QStringLiteral("TOOLKIT"), ribbon_);
    eyebrow->setObjectName(QStringLiteral("eyebrow"));
    QFont ef = eyebrow->font();
    ef.setPixelSize(11);
    ef.setWeight(QFont::DemiBold);
    ef.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    eyebrow->setFont(ef);
    header->addWidget(eyebrow);
    header->addStretch(1);
    ribbonUndo_ = roundButton(ribbon_, QStringLiteral("\u21B6"), QStringLiteral("Undo  (two fingers, or Ctrl+Z)"));
    connect(ribbonUndo_, &QToolButton::clicked, this, [this] {
        if (actions_.onUndo) actions_.onUndo();
    });
    ribbonRedo_ =
        roundButton(ribbon_, QStringLiteral("\u21B7"), QStringLiteral("Redo  (three fingers, or Ctrl+Shift+Z)"));
    connect(ribbonRedo_, &QToolButton::clicked, this, [this] {
        if (actions_.onRedo) actions_.onRedo();
    });
    collapse_ = roundButton(ribbon_, QStringLiteral("\u25BE"), QString());
    connect(collapse_, &QToolButton::clicked, this, [this] { setExpanded(false); });
    header->addWidget(ribbonUndo_);
    header->addWidget(ribbonRedo_);
    header->addWidget(collapse_);
    col->addLayout(header);

    for (const ToolRow& t : kTools) {
        QToolButton* b = roundButton(ribbon_, QString::fromUtf8(t.glyph), QString::fromLatin1(t.label));
        b->setCheckable(true);
        // The tool is copied into the lambda because the loop variable is gone by the time of the
        // click. The two empty optionals leave size and colour as they are.
        connect(b, &QToolButton::clicked, this, [this, tool = t.tool] { pick(tool, std::nullopt, std::nullopt); });
        tools_.push_back(b);
    }
    // Seven per row is more than the table holds, so the tools share one line: six buttons of 40
    // px with five gaps of 8 px take 280 px.
    col->addWidget(flowRow(ribbon_, tools_, 7));

    sizeRow_ = new QWidget(ribbon_);
    auto* sr = new QHBoxLayout(sizeRow_);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->setSpacing(8);
    // The order must match the numeric values of BrushSize, since sizeButton() and sync() convert
    // between a position in sizes_ and the enum with a plain cast.
    for (BrushSize size : {BrushSize::small, BrushSize::medium, BrushSize::large}) {
        auto* b = new QToolButton(sizeRow_);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFixedHeight(32);
        connect(b, &QToolButton::clicked, this, [this, size] { pick(std::nullopt, size, std::nullopt); });
        sizes_.push_back(b);
        sr->addWidget(b);
    }
    sr->addStretch(1);
    col->addWidget(sizeRow_);

    // Keeps swatches_ parallel to kSwatches; sync() compares and colours both by the same index.
    for (Argb c : kSwatches) {
        auto* b = new QToolButton(ribbon_);
        b->setCheckable(true);
        b->setFixedSize(28, 28);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(QColor::fromRgba(c).name());
        connect(b, &QToolButton::clicked, this, [this, c] { pick(std::nullopt, std::nullopt, c); });
        swatches_.push_back(b);
    }
    col->addWidget(flowRow(ribbon_, swatches_, 8));

    auto* rule = new QFrame(ribbon_);
    rule->setObjectName(QStringLiteral("hairline"));
    rule->setFixedHeight(1);
    col->addWidget(rule);

    auto* actionsRow = new QHBoxLayout;
    actionsRow->setSpacing(8);
    scan_ = roundButton(ribbon_, QStringLiteral("\u2399"), QStringLiteral("Scan a page"));
    connect(scan_, &QToolButton::clicked, this, [this] {
        if (actions_.onScan) actions_.onScan();
    });
    touch_ = roundButton(ribbon_, QStringLiteral("\u261D"), QStringLiteral("Draw with touch"));
    touch_->setCheckable(true);
    // A checkable button flips its own check mark when clicked. The sync() after the action sets
    // it back to state_.touchDraw, so the button shows what the host decided and not merely that
    // it was clicked. The zoom button works the same way.
    connect(touch_, &QToolButton::clicked, this, [this] {
        if (actions_.onToggleTouchDraw) actions_.onToggleTouchDraw();
        sync();
    });
    zoom_ = roundButton(ribbon_, QStringLiteral("\u2295"), QStringLiteral("Zoom window — write large"));
    zoom_->setCheckable(true);
    connect(zoom_, &QToolButton::clicked, this, [this] {
        if (actions_.onToggleZoom) actions_.onToggleZoom();
        sync();
    });
    desk_ = roundButton(ribbon_, QStringLiteral("\u25A6"), QStringLiteral("Desk"));
    connect(desk_, &QToolButton::clicked, this, [this] {
        if (actions_.onDesk) actions_.onDesk();
    });
    prefs_ = roundButton(ribbon_, QStringLiteral("\u2699"), QStringLiteral("Preferences"));
    connect(prefs_, &QToolButton::clicked, this, [this] {
        if (actions_.onPreferences) actions_.onPreferences();
    });
    ribbonTutor_ = roundButton(ribbon_, QStringLiteral("\u2726"), QStringLiteral("Brio — your tutor"));
    connectionDot(ribbonTutor_);
    connect(ribbonTutor_, &QToolButton::clicked, this, [this] {
        if (actions_.onTutor) actions_.onTutor();
    });
    for (QToolButton* b : {scan_, touch_, zoom_, desk_, prefs_}) actionsRow->addWidget(b);
    actionsRow->addStretch(1);
    actionsRow->addWidget(ribbonTutor_);
    col->addLayout(actionsRow);
    outer->addWidget(ribbon_);
}

// Also restyles, because whether an action is set decides whether its button is enabled.
void CanvasToolkit::setActions(Actions actions) {
    actions_ = std::move(actions);
    sync();
}

void CanvasToolkit::setState(const State& state) {
    state_ = state;
    sync();
}

// Asking for the form already shown does nothing and sends no signal. Otherwise sync() runs before
// the signal, so a receiver that measures the panel sees its new form.
void CanvasToolkit::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    sync();
    emit expandedChanged(expanded_);
}

void CanvasToolkit::setWindowWidth(int width) {
    if (width == windowWidth_) return;
    windowWidth_ = width;
    sync();
}

// Needs a tool whose index lies within tools_; the access is not range checked.
QToolButton* CanvasToolkit::toolButton(BrushTool tool) const {
    return tools_[static_cast<std::size_t>(brushToolIndex(tool))];
}

// Builds the brush to propose from state_.brush but does not store it. With a medium pen in red, a
// click on the blue swatch offers a medium pen in blue.
void CanvasToolkit::pick(std::optional<BrushTool> tool, std::optional<BrushSize> size, std::optional<Argb> color) {
    // Only the one field changes; the host decides what the new brush does.
    const BrushConfig next = state_.brush.copyWith(tool, size, color);
    if (actions_.onBrush) actions_.onBrush(next);
    // The clicked button has already toggled its check mark; this puts it back in line with
    // state_, whether or not the host took the new brush.
    sync();
}

// Handles the second press of a double tap on the pill's tool button. In Qt the first press and
// release have already produced a clicked signal, which is why an expand may be waiting here.
bool CanvasToolkit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pillTool_ && event->type() == QEvent::MouseButtonDblClick) {
        ++lastToolTap_; // the pending expand of the first tap is dropped
        pendingTap_.reset();
        if (actions_.onCycleTool) actions_.onCycleTool();
        // Swallowing the event keeps the button from going down a second time, so the release that
        // follows gives no further click and starts no new wait.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Sets the look and the enabled state together, so a button cannot look usable while it is not. An
// active button takes the accent for both fill and border with a fixed dark glyph; a disabled one
// gets the muted colour at half opacity.
void CanvasToolkit::styleRound(QToolButton* b, bool active, bool enabled) const {
    const PalettePtr pal = QuirnTheme::of(this);
    QColor icon = enabled ? pal->ink : pal->muted;
    if (!enabled) icon.setAlphaF(0.5f);
    const QString fill = active ? toolkitRgba(pal->accent) : toolkitRgba(pal->faint);
    const QString border = active ? toolkitRgba(pal->accent) : toolkitRgba(pal->hairline);
    const QString text = active ? QStringLiteral("#3A2708") : toolkitRgba(icon);
    setStyleSheetIfChanged(
        b, QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 20px; color: %3; }")
               .arg(fill, border, text));
    b->setEnabled(enabled);
    b->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Diameters in pixels inside the 16 px icon that sync() draws, so they must stay below 16. They
// are chosen for being told apart, not for matching the ink's width.
double CanvasToolkit::sizeDotDiameter(BrushSize size) {
    switch (size) {
    case BrushSize::small:
        return 4;
    case BrushSize::medium:
        return 7.5;
    case BrushSize::large:
        return 12;
    }
    return 7.5;
}

// Lightness runs from 0 to 255. On the dark panel, at 36, the near-black swatch at 13 is only 23
// away and gets the stronger muted ring; on the light panel, near 249, the same swatch is far
// beyond 60 and a hairline is enough.
QColor CanvasToolkit::swatchRing(const QColor& swatch, const MockPalette& palette) {
    // Lightness against the panel's own: a ring is only needed where the two are close.
    const QColor panel = palette.dark ? QColor(0x1F, 0x22, 0x29) : QColor(0xF8, 0xF9, 0xFB);
    if (std::abs(swatch.lightness() - panel.lightness()) >= 60) return palette.hairline;
    return palette.muted;
}

// The one place where the widgets take on the current state. It may be called at any time after
// build() and as often as needed, since it derives the look from the fields and emits nothing
// itself.
void CanvasToolkit::sync() {
    const PalettePtr pal = QuirnTheme::of(this);
    const BrushConfig& brush = state_.brush;
    pill_->setVisible(!expanded_);
    ribbon_->setVisible(expanded_);
    ribbon_->setFixedWidth(ribbonWidth(windowWidth_));

    pillTool_->setText(QString::fromUtf8(rowOf(brush.tool).glyph));
    styleRound(pillTool_, false, true);
    setStyleSheetIfChanged(
        pillSwatch_,
        QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 14px; margin: 6px; }")
            .arg(QColor::fromRgba(brush.color).name(), toolkitRgba(swatchRing(QColor::fromRgba(brush.color), *pal))));
    // Undo needs both something to undo and a host that handles it; redo follows the same rule.
    styleRound(pillUndo_, false, state_.canUndo && actions_.onUndo != nullptr);
    styleSpark(pillTutor_, pal, state_.tutorConnected);
    styleRound(expand_, false, true);
    styleRound(ribbonUndo_, false, state_.canUndo && actions_.onUndo != nullptr);
    styleRound(ribbonRedo_, false, state_.canRedo && actions_.onRedo != nullptr);
    styleRound(collapse_, false, true);
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        const bool active = brushToolFromIndex(static_cast<std::int64_t>(i)) == brush.tool;
        tools_[i]->setChecked(active);
        styleRound(tools_[i], active, true);
    }
    // Lasso and pan draw no line, so the size row is hidden for them.
    const bool sized = brush.tool != BrushTool::select && brush.tool != BrushTool::pan;
    sizeRow_->setVisible(sized && expanded_);
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        const BrushSize size = static_cast<BrushSize>(i);
        // The label comes from the preset of the current tool, so the texts have to be set again
        // on a tool change and not just on a size change.
        const BrushPreset& preset = brushPreset(brush.tool, size);
        const bool selected = size == brush.size;
        QToolButton* b = sizes_[i];
        b->setText(QString::fromLatin1(preset.label));
        b->setChecked(selected);
        // The dot grows with the size. The pen's three widths lie within a unit of each other, so
        // a dot drawn at the ink's own width would look the same for all three.
        const double dot = sizeDotDiameter(size);
        QPixmap px(16, 16);
        px.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is put into an icon; a pixmap
            // should not be copied while it is still being painted on.
            QPainter p(&px);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? pal->accentDeep : pal->muted);
            // Centred on (8, 8): the large dot of 12 runs from 2 to 14 and so leaves 2 px free on
            // each side.
            p.drawEllipse(QRectF(8 - dot / 2.0, 8 - dot / 2.0, dot, dot));
        }
        b->setIcon(QIcon(px));
        QColor accentTint = pal->accent;
        accentTint.setAlphaF(0.16f);
        setStyleSheetIfChanged(
            b,
            QStringLiteral("QToolButton { background: %1; border: %2px solid %3; border-radius: 16px; color: %4;"
                           " padding: 0 10px; font-size: 12px; font-weight: 600; }")
                .arg(selected ? toolkitRgba(accentTint) : toolkitRgba(pal->faint),
                     selected ? QStringLiteral("1.5") : QStringLiteral("1"),
                     selected ? toolkitRgba(pal->accent) : toolkitRgba(pal->hairline), selected ? toolkitRgba(pal->ink) : toolkitRgba(pal->muted)));
    }
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const bool selected = kSwatches[i] == brush.color;
        swatches_[i]->setChecked(selected);
        setStyleSheetIfChanged(
            swatches_[i],
            QStringLiteral("QToolButton { background: %1; border: %2px solid %3; "
                           "border-radius: 14px; }")
                .arg(QColor::fromRgba(kSwatches[i]).name(), selected ? QStringLiteral("2.5") : QStringLiteral("1"),
                     selected ? toolkitRgba(pal->ink) : toolkitRgba(swatchRing(QColor::fromRgba(kSwatches[i]), *pal))));
    }
    styleRound(scan_, false, actions_.onScan != nullptr);
    touch_->setChecked(state_.touchDraw);
    styleRound(touch_, state_.touchDraw, actions_.onToggleTouchDraw != nullptr);
    zoom_->setChecked(state_.zoomOpen);
    styleRound(zoom_, state_.zoomOpen, actions_.onToggleZoom != nullptr);
    styleRound(desk_, false, actions_.onDesk != nullptr);
    styleRound(prefs_, false, actions_.onPreferences != nullptr);
    styleSpark(ribbonTutor_, pal, state_.tutorConnected);
    // Reaches the divider in the pill and the rule in the ribbon through their shared object name,
    // so a new divider with that name is coloured without further code.
    for (QFrame* h : findChildren<QFrame*>(QStringLiteral("hairline")))
        setStyleSheetIfChanged(h, QStringLiteral("background: %1;").arg(toolkitRgba(pal->hairline)));
    if (auto* eb = findChild<QLabel*>(QStringLiteral("eyebrow")))
        setStyleSheetIfChanged(eb, QStringLiteral("color: %1;").arg(toolkitRgba(pal->muted)));
    adjustSize();
    update();
}

void CanvasToolkit::paintEvent(QPaintEvent*) {
    // The frosted panel: glass fill, hairline border and a soft shadow below.
    const PalettePtr pal = QuirnTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = expanded_ ? 22 : 26;
    // The wider gap at the bottom leaves room for the shadow, whose lowest layer is shifted down
    // by 3 px; with an even margin it would be cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -4);
    QColor shadow = pal->dark ? QColor::fromRgba(0x66000000) : QColor::fromRgba(0x2A21314B);
    // Paints the farthest and faintest layer first. The shadow's alpha is divided by 4, 3 and 2 at
    // offsets of 3, 2 and 1 px, so it darkens towards the panel.
    for (int i = 3; i >= 1; --i) {
        QColor s = shadow;
        s.setAlphaF(shadow.alphaF() / (i + 1));
        p.setPen(Qt::NoPen);
        p.setBrush(s);
        p.drawRoundedRect(box.translated(0, i), radius, radius);
    }
    // Solid: the glass as it looks over blank paper, so ink on the page never shows through.
    QColor glass = pal->glass;
    // A very transparent glass is first raised to 0.92, so the panel's own colour dominates the
    // mix with the paper.
    if (glass.alphaF() < 0.85f) glass.setAlphaF(0.92f);
    const QColor paper(0xF1, 0xEB, 0xDD);
    const double a = glass.alphaF();
    // Blends each channel by alpha and builds a colour without alpha, hence opaque. A red of 255
    // at 0.92 over the paper's 241 gives 234.6 + 19.28, rounded to 254.
    glass = QColor(int(std::lround(glass.red() * a + paper.red() * (1 - a))),
                   int(std::lround(glass.green() * a + paper.green() * (1 - a))),
                   int(std::lround(glass.blue() * a + paper.blue() * (1 - a))));
    p.setBrush(glass);
    p.setPen(QPen(pal->hairline, 1));
    p.drawRoundedRect(box, radius, radius);
}

} // namespace quirn
