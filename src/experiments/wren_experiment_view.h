// One Wren experiment as a live card: it loads the bundle into its own engine, runs the sim every
// frame with the current control values, paints what the sim draws, shows the sim's controls as
// rows and its status line, and routes pointer input either to the sim (drag the projectile) or
// to an orbit camera with zoom and pan (a sim that declares "cameraYaw" and "cameraPitch").
//
// A drag can move what a control also sets (the point on a curve that a slider places too): a sim
// that answers the getter "controlValues" with a map of such keys has the view take those values
// after each pointer event it routes, so the row and the picture never disagree.
//
// Lessons read `snapshot()` to tell the tutor what the student has set.
#pragma once

#include "experiments/experiment_card.h"
#include "experiments/experiment_engine.h"
#include "experiments/gizmo_button.h"
#include "theme/mock_palette.h"
#include "whiteboard/draw_cmd.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;

namespace quirn {
class Clock;
}

namespace quirn::experiments {

class ExperimentTicker;
class ExpStatusBanner;
class ScaleGestureRecognizer;

struct ExperimentSetting {
    ExpControl control;
    ExpValue value;
    // "on"/"off"; a number with 0 decimals when whole, else 2, then a blank and the unit.
    QString reading() const;
    // Choices joined by " / "; "min-max" for sliders and number fields; empty otherwise.
    QString range() const;
};

struct ExperimentSnapshot {
    QString title;
    std::vector<ExperimentSetting> settings;
};

class WrenExperimentView : public QWidget {
public:
    static constexpr double kCanvasHeight = 360;
    static constexpr double kMinZoom = 0.5, kMaxZoom = 5;

    struct Config {
        PalettePtr palette;
        QString assetPath;                  // a packaged bundle ("assets/experiments/x.wbc")
        std::optional<QByteArray> bytecode; // when set, used instead of the asset
        QString title;
        QString blurb;
        double canvasWidth = 400;
        std::function<void()> onChange;
        CardPlacement placement = CardPlacement::inScrollingList;
        Clock* clock = nullptr; // the process clock when null
    };

    explicit WrenExperimentView(Config config, QWidget* parent = nullptr);
    ~WrenExperimentView() override;

    ExperimentSnapshot snapshot() const;

    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::vector<ExpControl>& controls() const { return controls_; }
    const ExpSettings& values() const { return values_; }
    bool cameraOn() const { return camera_; }
    double yaw() const { return yaw_; }
    double pitch() const { return pitch_; }
    double zoom() const { return zoom_; }
    QPointF pan() const { return pan_; }
    bool panMode() const { return panMode_; }
    bool simOwnsDrag() const;
    QString hintText() const;
    const whiteboard::DrawCmdList& frame() const { return frame_; }
    const std::optional<ExpStatus>& status() const { return status_; }
    ExperimentCard* card() const { return card_; }
    // The control row of a key (a slider, number, choice or switch row), or null.
    QWidget* row(const std::string& key) const;
    QWidget* canvasWidget() const { return canvas_; }
    WrenExperimentEngine& engine() { return *engine_; }
    // The camera buttons, in order: pan/orbit, zoom in, zoom out, reset view (empty without camera).
    std::vector<QWidget*> gizmos() const;

    // The canvas box in canvas-widget pixels, after fitting, zoom and pan.
    QRectF canvasBox() const;
    // A canvas-widget position in canvas units, or none outside the canvas.
    std::optional<QPointF> toSim(QPointF widgetPos) const;

    void zoomBy(double factor);
    void resetView();
    void reset();
    void setControl(const std::string& key, const ExpValue& value);
    void onTick(qint64 elapsedMs);

private:
    friend class ExperimentCanvas;
    friend QCoro::Task<void> loadExperimentView(QPointer<WrenExperimentView>, std::shared_ptr<WrenExperimentEngine>,
                                                QString, std::optional<QByteArray>);
    void finishLoad(std::optional<QString> error);
    void configureCamera();
    void buildRows();
    void refresh();
    bool stopIfOverran();
    void pointerDown(QPointF pos);
    void pointerMove(QPointF pos);
    void pointerUp(QPointF pos);
    void adoptSimControls();

    Config config_;
    Clock& clock_;
    std::shared_ptr<WrenExperimentEngine> engine_;
    bool loading_ = true;
    std::optional<QString> error_;
    std::vector<ExpControl> controls_;
    ExpSettings values_;
    bool camera_ = false;
    double yaw_ = 30, pitch_ = 20, startYaw_ = 30, startPitch_ = 20;
    double yawMin_ = -180, yawMax_ = 180, pitchMin_ = -80, pitchMax_ = 80;
    double zoom_ = 1;
    QPointF pan_;
    bool panMode_ = false;
    double zoomAtStart_ = 1;
    bool simDrag_ = false;
    bool simSetsControls_ = false; // the sim answers "controlValues"
    whiteboard::DrawCmdList frame_ = whiteboard::emptyDrawCmdList();
    std::optional<ExpStatus> status_;
    qint64 lastTick_ = 0;
    std::unique_ptr<ExperimentTicker> ticker_;

    ExperimentCard* card_ = nullptr;
    QWidget* canvas_ = nullptr;
    QLabel* hint_ = nullptr;
    std::vector<GizmoButton*> gizmos_;
    ExpStatusBanner* banner_ = nullptr;
    std::map<std::string, QWidget*> rows_;
    ScaleGestureRecognizer* gesture_ = nullptr;
};

// The status line under the canvas: tinted by kind ("right", "wrong", else info).
class ExpStatusBanner : public QWidget {
public:
    ExpStatusBanner(PalettePtr palette, const QString& message, const QString& kind, QWidget* parent = nullptr);
    void setStatus(const QString& message, const QString& kind);
    QString message() const { return message_; }
    QString kind() const { return kind_; }
    QColor tone() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    QString message_, kind_;
};

} // namespace quirn::experiments
