// The mesh viewer: an OBJ mesh from the assets, spinning slowly, which the student orbits, pans
// and zooms, shaded flat, with a matcap or as a wireframe.
#pragma once

#include "experiments/experiment_card.h"
#include "experiments/soft_mesh_painter.h"
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quirn {
class Clock;
}

namespace quirn::experiments {

class ExperimentTicker;
class ScaleGestureRecognizer;
struct ScaleUpdate;

// Owns the camera, the shading switches and the loaded mesh; the canvas and the painter read them
// from here. The input handlers are public, so they can be called without real mouse or timer
// events.
class SoftMeshView : public QWidget {
public:
    static constexpr double kStartYaw = 0.6, kStartPitch = 0.25;

    SoftMeshView(PalettePtr palette, QString assetPath, QString title, QString subtitle,
                 CardPlacement placement = CardPlacement::inScrollingList, Clock* clock = nullptr,
                 QWidget* parent = nullptr);
    ~SoftMeshView() override;

    // The mesh colour: bone, lighter on the light set.
    static QColor boneColor(const MockPalette& palette);

    // False both while loading and after a failure; error() tells the two apart.
    bool loaded() const { return mesh_ != nullptr; }
    const std::optional<QString>& error() const { return error_; }
    double yaw() const { return yaw_; }
    double pitch() const { return pitch_; }
    double zoom() const { return zoom_; }
    QPointF pan() const { return pan_; }
    bool panMode() const { return panMode_; }
    MeshShade shade() const;
    QString caption() const;
    // Null until a load succeeds. The pointer is borrowed and lives no longer than the view's own
    // share of the mesh.
    const Mesh* mesh() const { return mesh_.get(); }
    ExperimentCard* card() const { return card_; }
    QWidget* canvas() const { return canvas_; }
    // Empty until a load succeeds, then pan/orbit mode, zoom in, zoom out and reset, from top to
    // bottom.
    std::vector<QWidget*> gizmos() const { return gizmos_; }

    void setSpin(bool on);
    void setSmooth(bool on);
    void setWireframe(bool on);
    void zoomBy(double f);
    void resetView();
    void onTick(qint64 elapsedMs);
    void onScroll(double deltaY);
    void onScaleStart();
    void onScaleUpdate(const ScaleUpdate& u);
    SoftMeshPainter painter() const;

private:
    friend class MeshCanvas;
    friend QCoro::Task<void> loadSoftMesh(QPointer<SoftMeshView> view, QString assetPath, QColor bone);
    // Called by loadSoftMesh with either a mesh or an error. It creates the buttons and switches,
    // so a second successful call would add another set.
    void finishLoad(std::shared_ptr<const Mesh> mesh, int winding, std::shared_ptr<const QImage> matcap,
                    std::optional<QString> error);

    PalettePtr palette_;
    std::shared_ptr<const Mesh> mesh_;
    int winding_ = 0; // closedSurfaceWinding(*mesh_)
    std::shared_ptr<const QImage> matcap_;
    std::optional<QString> error_;
    // The handlers keep the pitch within ±1.4 and the zoom within 0.5 to 5; the yaw has no limit
    // and keeps growing while the mesh spins.
    double yaw_ = kStartYaw, pitch_ = kStartPitch, zoom_ = 1;
    QPointF pan_;
    bool spin_ = true, smooth_ = true, wireframe_ = false, panMode_ = false;
    double zoomAtStart_ = 1;
    // The elapsed time passed to the previous tick, in milliseconds; onTick measures its step from
    // it.
    qint64 lastTick_ = 0;
    // Its callback captures the view. As a member it is destroyed before the mesh and palette
    // declared above it.
    std::unique_ptr<ExperimentTicker> ticker_;
    ExperimentCard* card_ = nullptr;
    QWidget* canvas_ = nullptr;
    std::vector<QWidget*> gizmos_;
    ScaleGestureRecognizer* gesture_ = nullptr;
};

} // namespace quirn::experiments
