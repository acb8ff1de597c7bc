/*
 * Carries out the application's window requests on the HostWindow and tells listeners when it is
 * maximised or stops being so. Requests go straight to the widget, whose state change comes back
 * through its onMaximizedChanged callback into notify(). Listeners therefore hear of changes made
 * by the user as well as those asked for here.
 */
#include "services/host_window_manager.h"

#include "host_window.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <algorithm>

namespace quirn::host {

HostWindowManager::HostWindowManager(HostWindow& window) : window_(window) {
    // The window has a single callback slot, so a second manager on the same window would take the
    // notifications from the first.
    window_.onMaximizedChanged = [this](bool maximized) { notify(maximized); };
}

HostWindowManager::~HostWindowManager() {
    // The callback captures `this`, so it must be gone before the manager is; the window has to be
    // alive still at this point.
    window_.onMaximizedChanged = nullptr;
}

void HostWindowManager::minimize() {
    window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
}

void HostWindowManager::maximize() {
    // The minimised flag is cleared too, or a minimised window would stay minimised.
    window_.setWindowState((window_.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void HostWindowManager::unmaximize() {
    window_.setWindowState(window_.windowState() & ~Qt::WindowMaximized);
}

bool HostWindowManager::isMaximized() const {
    return window_.windowState().testFlag(Qt::WindowMaximized);
}

void HostWindowManager::close() {
    window_.close();
}

void HostWindowManager::setFrameless(bool frameless) {
    const bool visible = window_.isVisible();
    window_.setWindowFlag(Qt::FramelessWindowHint, frameless);
    // Changing the flags of a shown window hides it.
    if (visible) window_.show();
}

void HostWindowManager::setSize(QSize size) {
    window_.resize(size);
}

QSize HostWindowManager::size() const {
    return window_.size();
}

void HostWindowManager::setMinimumSize(QSize size) {
    window_.setMinimumSize(size);
}

void HostWindowManager::center() {
    QScreen* screen = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame size counts the title bar and borders, and move() places the frame. In an area of
    // 1920 x 1040 at (0, 0), a frame of 1300 x 760 goes to (310, 140).
    const QSize frame = window_.frameGeometry().size();
    window_.move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void HostWindowManager::setTitle(const QString& title) {
    window_.setWindowTitle(title);
}

QString HostWindowManager::title() const {
    return window_.windowTitle();
}

void HostWindowManager::show() {
    window_.showWhenReady();
}

void HostWindowManager::startDragging() {
    // There is no window handle until the native window has been created; the request is then
    // dropped.
    if (QWindow* handle = window_.windowHandle()) handle->startSystemMove();
}

void HostWindowManager::addListener(WindowListener* listener) {
    // Null is ignored, and a listener added twice is stored once, so it is told once per change.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void HostWindowManager::removeListener(WindowListener* listener) {
    std::erase(listeners_, listener);
}

void HostWindowManager::notify(bool maximized) {
    // A listener may remove itself while being told.
    const auto listeners = listeners_;
    // Walks the copy, so changes to the list don't upset the loop; a listener added during the
    // round is first told at the next change.
    for (WindowListener* listener : listeners) {
        // A listener removed earlier in this round may already be destroyed, so it is skipped.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
        if (maximized)
            listener->onWindowMaximize();
        else
            listener->onWindowUnmaximize();
    }
}

} // namespace quirn::host
