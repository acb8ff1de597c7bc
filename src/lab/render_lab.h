// The render lab (the renderLab route): a developer page that shows the rendering paths side by
// side on fixed samples, to be judged by eye: the ink outline on four synthetic strokes, Tamil and
// Hindi text through the system's shaping and font fallback, the whiteboard painter on packaged
// boards (zoomable, plain or inked), TeX formulas, and Tamil lines with inline TeX. It talks to no
// service and stores nothing.
#pragma once

#include "theme/mock_palette.h"
#include "whiteboard/draw_cmd.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QAbstractButton;
class QLabel;

namespace quirn::experiments {
class ScaleGestureRecognizer;
}

namespace quirn::lab {

class LabZoomBoard;

class RenderLabPage : public QWidget {
public:
    // `samplesDir`: where the two sample boards are read from; the packaged samples by default.
    explicit RenderLabPage(PalettePtr palette, QWidget* parent = nullptr, QString samplesDir = {});
    ~RenderLabPage() override;

    void setInked(bool on);

    // --- for tests ----------------------------------------------------------------------------
    bool boardsLoaded() const { return strokeSample_.has_value(); }
    std::optional<QString> loadError() const { return loadError_; }
    bool inked() const { return inked_; }
    QAbstractButton* inkSwitch() const { return inkSwitch_; }
    QLabel* inkState() const { return inkState_; }
    QLabel* boardError() const { return boardError_; }
    QWidget* boardsArea() const { return boardsArea_; }
    QWidget* spinner() const { return spinner_; }
    std::vector<LabZoomBoard*> boards() const { return boards_; }
    // The texts shown where a formula failed ("render error: …"), in order.
    QStringList formulaErrors() const;

private:
    QCoro::Task<void> load(QString samplesDir);
    void showBoards();

    PalettePtr palette_;
    std::optional<whiteboard::DrawCmds> strokeSample_;
    std::optional<whiteboard::DrawCmds> tamilBoard_;
    std::optional<QString> loadError_;
    bool inked_ = false;
    QWidget* spinner_ = nullptr;
    QWidget* boardsArea_ = nullptr;
    QLabel* boardError_ = nullptr;
    QAbstractButton* inkSwitch_ = nullptr;
    QLabel* inkState_ = nullptr;
    std::vector<LabZoomBoard*> boards_;
    std::vector<QLabel*> formulaErrors_;
};

// A board on the warm paper, W wide and W x 768 / 1024 high, painted by the whiteboard painter;
// scroll or pinch zooms between 1 and 8 about the pointer, dragging pans, a double click resets.
class LabZoomBoard : public QWidget {
public:
    LabZoomBoard(whiteboard::DrawCmds commands, QWidget* parent);
    void setInked(bool on);
    bool inked() const { return inked_; }
    double zoom() const { return scale_; }
    QPointF pan() const { return offset_; }
    void zoomBy(double factor, QPointF about);
    void reset();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void clampPan();

    whiteboard::DrawCmdList commands_;
    bool inked_ = false;
    double scale_ = 1;
    QPointF offset_;
    double zoomAtStart_ = 1;
    experiments::ScaleGestureRecognizer* gesture_ = nullptr;
};

} // namespace quirn::lab
