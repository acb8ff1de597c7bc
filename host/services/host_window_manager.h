/*
 * Declares the window manager service as a thin layer over one HostWindow, which it borrows, plus
 * a list of listeners told about maximising.
 */
#pragma once
#include "platform/services/window_manager_service.h"

#include <vector>

namespace quirn::host {

class HostWindow;

// The window manager service over the host window.
class HostWindowManager final : public WindowManagerService {
public:
    explicit HostWindowManager(HostWindow& window);
    ~HostWindowManager() override;

    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    bool isMaximized() const override;
    void close() override;
    void setFrameless(bool frameless) override;
    void setSize(QSize size) override;
    QSize size() const override;
    void setMinimumSize(QSize size) override;
    void center() override;
    void setTitle(const QString& title) override;
    QString title() const override;
    void show() override;
    void startDragging() override;
    void addListener(WindowListener* listener) override;
    void removeListener(WindowListener* listener) override;

private:
    void notify(bool maximized);

    // Must outlive this object, whose destructor still writes to it.
    HostWindow& window_;
    // Not owned, without nulls or duplicates, in the order they are told. A listener has to be
    // removed before it is destroyed.
    std::vector<WindowListener*> listeners_;
};

} // namespace quirn::host
