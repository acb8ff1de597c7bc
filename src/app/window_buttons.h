#pragma once
// The caption buttons that replace the system title bar: minimise, maximise-or-restore and close,
// left to right, laid over the top right corner of every page.
//
// They colour themselves from the palette of the nearest QuirnTheme and follow the window's
// maximised state through the window manager's events, so restoring with the system's own
// gesture switches the middle button back to "Maximise".
#include "platform/services/window_manager_service.h"

#include <QtWidgets/QWidget>

#include <array>

namespace quirn {

class WindowButton;

class WindowButtons : public QWidget, public WindowListener {
    Q_OBJECT
public:
    explicit WindowButtons(WindowManagerService& windowManager, QWidget* parent = nullptr);
    ~WindowButtons() override;

    bool maximised() const { return maximised_; }

    // The buttons, left to right (for tests and accessibility tools).
    WindowButton* minimiseButton() const { return buttons_[0]; }
    WindowButton* maximiseButton() const { return buttons_[1]; }
    WindowButton* closeButton() const { return buttons_[2]; }

    void onWindowMaximize() override;
    void onWindowUnmaximize() override;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void attach();
    void followTheme();
    void setMaximised(bool maximised);

    WindowManagerService& windowManager_;
    std::array<WindowButton*, 3> buttons_{};
    bool maximised_ = false;
    bool attachScheduled_ = false;
    bool listening_ = false;
    QMetaObject::Connection themeConnection_;
};

} // namespace quirn
