#include "capture/full_screen_page.h"

#include <QtCore/QEvent>

namespace quirn {

FullScreenPage::FullScreenPage(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    if (window) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    raise();
}

bool FullScreenPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace quirn
