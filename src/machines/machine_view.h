// One machine declaration as a live isometric drawing inside the common experiment card.
//
// The view reads the declaration, puts every joint at its start, audits the geometry once per
// full rebuild, settles one solver sub-step and, while the machine has signals, steps it every
// frame. It offers one slider per free joint, one per signal input the declaration exposes and
// one row per control of the page script behind it; a tap on a part opens its about card, a
// drag orbits, a pinch or the wheel zooms.
//
// The declaration stays the caller's: the view compares it by identity only, so a caller that
// hands the same object again keeps the machine running, and a new object rebuilds it.
#pragma once

#include "experiments/experiment_card.h"
#include "experiments/experiment_engine.h"
#include "machines/iso_renderer.h"
#include "machines/machine_audit.h"
#include "machines/machine_spec.h"
#include "machines/machine_trace.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace quirn {
class Clock;
}

namespace quirn::experiments {
class ExperimentTicker;
class ScaleGestureRecognizer;
struct ScaleUpdate;
} // namespace quirn::experiments

namespace quirn::machines {

using Declaration = std::shared_ptr<const PlainValue>;
// New settings in, a new declaration out; none keeps the machine as it is.
using MachineRebuild = std::function<std::optional<PlainValue>(const experiments::ExpSettings&)>;

struct MachineViewConfig {
    PalettePtr palette;
    QString title;
    QString subtitle; // empty: none
    Declaration declaration;
    bool standing = true;
    std::vector<experiments::ExpControl> controls;
    MachineRebuild rebuild;
    // The script's error from the last rebuild call, empty when it went well (a page script that
    // loops is stopped by the engine's step budget and says so here).
    std::function<QString()> rebuildError;
    experiments::CardPlacement placement = experiments::CardPlacement::inScrollingList;
    Clock* clock = nullptr;
};

// What a student reads for a part: the title of its about entry, else its name with blanks for the
// underscores and a capital letter first ("crank_shaft" reads "Crank shaft").
QString partTitle(const MachineSpec& spec, const std::string& part);

class MachineView : public QWidget {
public:
    static constexpr double kCanvasHeight = 380;
    static constexpr double kStartYaw = IsoCamera::kStandardYaw;
    static constexpr double kStartPitch = IsoCamera::kStandardPitch;

    explicit MachineView(MachineViewConfig config, QWidget* parent = nullptr);
    ~MachineView() override;

    // A new configuration: a full rebuild only for a new declaration object; else a redraw.
    void setConfig(MachineViewConfig config);

    // What the view holds, for its tests and its pane.
    const MachineSpec& spec() const { return spec_; }
    const Machine& machine() const { return m_; }
    const MachineState& state() const { return state_; }
    const MachineAudit& audit() const { return audit_; }
    const std::vector<Joint>& freeJoints() const { return free_; }
    const experiments::ExpSettings& values() const { return values_; }
    const std::map<int, double>& inputOverrides() const { return overrides_; }
    bool ticking() const;
    double yaw() const { return yaw_; }
    double pitch() const { return pitch_; }
    double zoom() const { return zoom_; }
    ViewOffset pan() const { return pan_; }
    const std::optional<std::string>& picked() const { return picked_; }
    const std::optional<IsoCamera>& lastCamera() const { return lastCamera_; }
    const std::string& traceKey() const { return traceKey_; }
    int tracePathBuilds() const { return traceBuilds_; }
    QString statusText() const;
    QString statusTooltip() const;
    QString rebuildErrorText() const { return rebuildErrorText_; }
    experiments::ExperimentCard* card() const { return card_; }
    QWidget* canvas() const { return canvas_; }
    QWidget* aboutCard() const { return about_; }
    QWidget* statusLine() const { return status_; }

    // The operations the rows, gestures and ticker call.
    void setJoint(const std::string& part, double value);
    void setInput(int index, double value);
    void setControl(const std::string& key, experiments::ExpValue value);
    void reset();
    void pick(double x, double y);
    void closeAbout();
    void onTick(qint64 elapsedUs);
    void onScaleStart();
    void onScaleUpdate(const experiments::ScaleUpdate& u);
    void onWheel(double deltaY);

    // The commands of one frame at a canvas size (the canvas paints exactly these).
    whiteboard::DrawCmds frameCommands(double width, double height);

private:
    friend class MachineCanvas;
    void build();
    void settle();
    void runIfDriven();
    Machine withInputs(const Machine& machine) const;
    void computeFree();
    std::optional<PlainValue> callRebuild(const experiments::ExpSettings& settings);
    void refresh();
    void rebuildRows();
    void updateRowValues();
    void showAbout();
    void placeAbout();
    void cameraChanged();

    MachineViewConfig config_;
    MachineSpec spec_;
    MachineState state_;
    MachineAudit audit_;
    std::vector<Joint> free_;
    Machine m_;
    std::map<int, double> overrides_;
    Declaration raw_;
    experiments::ExpSettings values_;
    std::unique_ptr<experiments::ExperimentTicker> ticker_;
    std::optional<qint64> lastElapsedUs_;
    std::vector<TracePoint> tracePath_;
    std::string traceKey_;
    int traceBuilds_ = 0;
    double yaw_ = kStartYaw, pitch_ = kStartPitch, zoom_ = 1;
    ViewOffset pan_;
    double zoomAtStart_ = 1;
    std::optional<std::string> picked_;
    std::optional<IsoCamera> lastCamera_;
    std::optional<std::vector<Part>> lastPosed_;
    QString rebuildErrorText_;

    experiments::ExperimentCard* card_ = nullptr;
    QWidget* canvas_ = nullptr;
    QWidget* about_ = nullptr;
    QWidget* status_ = nullptr;
    experiments::ScaleGestureRecognizer* gesture_ = nullptr;
    std::vector<QWidget*> rows_;
    std::string rowShape_;
    bool rowsBuilt_ = false;
    std::optional<std::string> aboutShown_;
    bool aboutDirty_ = false;
};

} // namespace quirn::machines
