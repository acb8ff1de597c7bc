/*
 * Draws a two-part App/Chat pill and reports a click on the other half through the callback. The
 * handler leaves mode_ alone, so a click by itself doesn't move the highlight.
 */
#include "ui/mode_switch.h"

#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace quirn {

ModeSwitch::ModeSwitch(PalettePtr palette, AppMode mode, std::function<void(AppMode)> onChanged, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), mode_(mode), onChanged_(std::move(onChanged)) {
    setFixedSize(128, 40);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Mode"));
}

void ModeSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MockPalette& pal = *palette_;
    p.setPen(QPen(pal.hairline, 1));
    p.setBrush(pal.faint);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    const qreal half = width() / 2.0;
    // The halves meet in the middle with a margin of 4 outside: at 128 wide they span 4 to 64 and
    // 64 to 124.
    const QRectF sel = mode_ == AppMode::app ? QRectF(4, 4, half - 4, 32) : QRectF(half, 4, half - 4, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    p.drawRoundedRect(sel, 16, 16);
    const QColor on = QColor::fromRgba(fixed_colors::kOnAccent);
    paintDeskText(p, QRectF(4, 4, half - 4, 32), QStringLiteral("App"),
                  DeskType::label().withSize(13).withColor(mode_ == AppMode::app ? on : pal.muted), Qt::AlignCenter);
    paintDeskText(p, QRectF(half, 4, half - 4, 32), QStringLiteral("Chat"),
                  DeskType::label().withSize(13).withColor(mode_ == AppMode::chat ? on : pal.muted), Qt::AlignCenter);
}

void ModeSwitch::mouseReleaseEvent(QMouseEvent* e) {
    // Letting go outside the pill cancels the click.
    if (!rect().contains(e->position().toPoint())) return;
    const AppMode picked = e->position().x() < width() / 2.0 ? AppMode::app : AppMode::chat;
    // Picking the current mode again reports nothing, and an empty callback is skipped.
    if (picked != mode_ && onChanged_) onChanged_(picked);
}

} // namespace quirn
