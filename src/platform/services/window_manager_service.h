#pragma once
// The main window as the application controls it: the hidden title bar and the caption buttons
// that replace it, size, centring, minimum size, title, showing, and the drag-to-move area.
#include <QtCore/QSize>
#include <QtCore/QString>

namespace quirn {

// Told when the window becomes maximised or stops being maximised, whoever did it (the caption
// buttons, the system's own gesture, a keyboard shortcut).
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowMaximize() {}
    virtual void onWindowUnmaximize() {}
};

class WindowManagerService {
public:
    virtual ~WindowManagerService() = default;

    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    // Asks the window to close, as the system's close button would; the event loop ends after it.
    virtual void close() = 0;

    // Hides (true) or restores the system title bar and frame.
    virtual void setFrameless(bool frameless) = 0;
    // Size and minimum size in logical pixels.
    virtual void setSize(QSize size) = 0;
    virtual QSize size() const = 0;
    virtual void setMinimumSize(QSize size) = 0;
    // Centres the window on the display it is on.
    virtual void center() = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual QString title() const = 0;
    // Shows the window once the application's first frame is ready.
    virtual void show() = 0;
    // Lets the system move the window with the mouse button that is down now (a drag area).
    virtual void startDragging() = 0;

    // Listeners are not owned; remove one before it is destroyed.
    virtual void addListener(WindowListener* listener) = 0;
    virtual void removeListener(WindowListener* listener) = 0;
};

} // namespace quirn
