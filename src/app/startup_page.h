#pragma once
// The plain page the window shows until the notebook canvas takes its place: the paper colour,
// the name and the version, and a strip along the top that moves the frameless window.
#include <QtWidgets/QWidget>

namespace quirn {

class WindowManagerService;

class StartupPage : public QWidget {
    Q_OBJECT
public:
    explicit StartupPage(WindowManagerService& windowManager, QWidget* parent = nullptr);

    // Height of the drag-to-move strip along the top.
    static constexpr int kDragStripHeight = 28;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    WindowManagerService& windowManager_;
};

} // namespace quirn
