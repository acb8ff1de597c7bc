/*
 * Keeps one child widget as the content, sized to the window and given the keyboard focus. The
 * content comes in through setChildContent, called directly or from childEvent for the first
 * suitable child, and is forgotten when that child is removed. State changes are passed on through
 * the onMaximizedChanged callback.
 */
#include "host_window.h"

#include "windows_support.h"

#include <QtCore/QChildEvent>
#include <QtCore/QTimer>
#include <QtGui/QResizeEvent>

namespace quirn::host {

HostWindow::HostWindow() {
    setWindowTitle(QStringLiteral("Quirn"));
    setGeometry(10, 10, 1280, 720);
    setFocusPolicy(Qt::StrongFocus);
}

void HostWindow::setChildContent(QWidget* content) {
    if (content == content_) return;
    // Set before setParent, so that the child events this causes find the content already chosen.
    content_ = content;
    if (!content_) return;
    if (content_->parentWidget() != this) content_->setParent(this);
    fitContent();
    content_->show();
    content_->setFocus();
}

void HostWindow::releaseContent() {
    // One at a time: a child's destructor may take a sibling with it.
    while (!children().isEmpty()) delete children().constFirst();
    content_ = nullptr;
}

void HostWindow::showWhenReady() {
    if (showPending_ || isVisible()) return;
    showPending_ = true;
    // Queued after what the application posted while building its page, so that the first
    // paint already shows laid-out content.
    QTimer::singleShot(0, this, [this] {
        // Cleared before show(), so a later request can queue again once the window is hidden.
        showPending_ = false;
        if (!isVisible()) show();
    });
}

void HostWindow::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // By ChildPolished the child is fully constructed and the cast to QWidget works; at ChildAdded
    // it may still be a bare QObject. Dialogs and other top-level children are passed over.
    if (event->type() == QEvent::ChildPolished && !content_) {
        if (auto* widget = qobject_cast<QWidget*>(event->child()); widget && !widget->isWindow()) {
            setChildContent(widget);
        }
    } else if (event->type() == QEvent::ChildRemoved && event->child() == content_) {
        // The child may be in the middle of its destructor, so its pointer is compared but not
        // used.
        content_ = nullptr;
    }
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitContent();
}

void HostWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const bool maximized = windowState().testFlag(Qt::WindowMaximized);
        // State events also come for other changes, such as minimising; comparing with the last
        // value reports real changes of the maximised flag only.
        if (maximized != wasMaximized_) {
            wasMaximized_ = maximized;
            if (onMaximizedChanged) onMaximizedChanged(maximized);
        }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow() && content_) {
        content_->setFocus();
    }
}

void HostWindow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (content_) content_->setFocus();
}

#ifdef _WIN32
bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    constexpr unsigned kColorizationColorChanged = 0x0320; // WM_DWMCOLORIZATIONCOLORCHANGED
    // Matches the first two members of the Win32 MSG, the only part read here.
    struct Msg {
        void* hwnd;
        unsigned message;
    };
    if (eventType == "windows_generic_MSG" && static_cast<const Msg*>(message)->message == kColorizationColorChanged) {
        applyTitleBarTheme(winId());
    }
    return QWidget::nativeEvent(eventType, message, result);
}
#endif

void HostWindow::fitContent() {
    if (content_) content_->setGeometry(rect());
}

} // namespace quirn::host
