#pragma once
// The top-level window of the host program. It is created hidden at its opening place and size;
// the application library puts its content into it (the first widget child fills it), sizes and
// centres it through the window manager service, and the window shows itself once the content
// has had its first turn of the event loop, so the student never sees an empty frame.
#include <QtWidgets/QWidget>

#include <functional>

namespace quirn::host {

class HostWindow : public QWidget {
    Q_OBJECT
public:
    // Title "Quirn" at (10, 10), 1280 x 720 logical pixels, hidden.
    HostWindow();

    QWidget* childContent() const { return content_; }
    // Makes `content` the widget that covers the whole window and has the keyboard focus.
    void setChildContent(QWidget* content);

    // Deletes everything the application put into the window. The host calls it once the event loop
    // has ended, while the services the application's widgets hold on to still exist.
    void releaseContent();

    // Shows the window on the next turn of the event loop (the content's first frame); asking
    // again before that, or once it is shown, does nothing more.
    void showWhenReady();

    // Called with true when the window becomes maximised, false when it stops being maximised.
    std::function<void(bool maximized)> onMaximizedChanged;

protected:
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
#ifdef _WIN32
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
    void fitContent();

    QWidget* content_ = nullptr;
    bool showPending_ = false;
    bool wasMaximized_ = false;
};

} // namespace quirn::host
