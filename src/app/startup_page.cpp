/*
 * Paints the waiting page shown while start-up runs, and lets its top strip stand in for a title
 * bar by passing drags and double clicks to the window manager.
 */
#include "app/startup_page.h"

#include "app/version_label.h"
#include "platform/services/window_manager_service.h"
#include "theme/desk_type.h"
#include "theme/quirn_theme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace quirn {

StartupPage::StartupPage(WindowManagerService& windowManager, QWidget* parent)
    : QWidget(parent), windowManager_(windowManager) {
    // Without a theme above the parent nothing is connected, and the page is repainted only when
    // Qt asks for it.
    if (QuirnTheme* theme = QuirnTheme::nearest(parent)) {
        connect(theme, &QuirnTheme::paletteChanged, this, [this] { update(); });
    }
}

void StartupPage::paintEvent(QPaintEvent*) {
    const PalettePtr palette = QuirnTheme::of(this);
    QPainter p(this);
    p.fillRect(rect(), palette->paper);

    const DeskTextStyle title = DeskType::display().withColor(palette->ink);
    const DeskTextStyle small = DeskType::small().withColor(palette->muted);
    // Both lines hang from the middle: at a height of 600 the title sits on 300 and the version
    // starts at 306.
    const int mid = height() / 2;
    p.setFont(title.font);
    p.setPen(title.color);
    p.drawText(QRect(0, mid - 40, width(), 40), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Quirn"));
    p.setFont(small.font);
    p.setPen(small.color);
    p.drawText(QRect(0, mid + 6, width(), 24), Qt::AlignHCenter | Qt::AlignTop, appVersionLabel());
}

void StartupPage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() < kDragStripHeight) {
        windowManager_.startDragging();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void StartupPage::mouseDoubleClickEvent(QMouseEvent* event) {
    // As on a system title bar: a double click on the strip maximises or restores.
    if (event->button() == Qt::LeftButton && event->position().y() < kDragStripHeight) {
        // The first press of the double click has already gone through mousePressEvent and called
        // startDragging().
        if (windowManager_.isMaximized())
            windowManager_.unmaximize();
        else
            windowManager_.maximize();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace quirn
