/*
 * Lays a child widget over its window, follows the window's size through an event filter, and
 * remembers who had the keyboard focus so that a subclass can give it back on closing.
 */
#include "capture/full_screen_page.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>

namespace quirn {

FullScreenPage::FullScreenPage(QWidget* window) : QWidget(window), previousFocus_(QApplication::focusWidget()) {
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    if (window) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    raise();
}

void FullScreenPage::restoreFocus() {
    // The QPointer is null if that widget has since been deleted; the page and its own children
    // are passed over.
    if (previousFocus_ && previousFocus_ != this && !isAncestorOf(previousFocus_)) previousFocus_->setFocus();
}

bool FullScreenPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace quirn
