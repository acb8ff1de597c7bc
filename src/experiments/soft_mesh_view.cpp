/*
 * Shows an OBJ mesh inside a card and turns user input and clock ticks into camera state. The
 * constructor wires up the canvas, the gestures and the ticker, then starts a coroutine that
 * parses the mesh on a pool and hands the result to finishLoad, which also adds the buttons and
 * switches. From then on each handler changes a few fields of the view and asks the canvas for a
 * repaint. The canvas keeps no drawing state of its own: on each paint it asks the view for a
 * fresh painter built from those fields.
 */
#include "experiments/soft_mesh_view.h"

#include "experiments/exp_rows.h"
#include "experiments/experiment_engine.h"
#include "experiments/experiment_ticker.h"
#include "experiments/gizmo_button.h"
#include "experiments/scale_gesture.h"
#include "platform/on_pool.h"
#include "theme/desk_type.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quirn::experiments {

// The drawing surface, a friend of the view so that it can read its private state. It holds the
// view by reference, so it must not paint or resize once the view's fields are gone.
class MeshCanvas : public QWidget {
public:
    explicit MeshCanvas(SoftMeshView& view) : view_(view) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto& pal = *view_.palette_;
        // The error is tested first because a failed load also leaves the mesh null, and would
        // otherwise read as still loading.
        if (view_.error_ || !view_.mesh_) {
            p.fillRect(rect(), pal.faint);
            p.setPen(pal.muted);
            p.setFont(DeskType::small().font);
            const QString text =
                view_.error_ ? QStringLiteral("Mesh load error:\n") + *view_.error_ : QStringLiteral("Loading…");
            p.drawText(QRectF(rect()).adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, text);
            return;
        }
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(pal.dark ? 0xFF1B2536 : 0xFFEDF2F9));
        g.setColorAt(1, QColor(pal.dark ? 0xFF232F44 : 0xFFF7FAFE));
        p.fillRect(rect(), g);
        view_.painter().paint(p, size());
        QFont f = DeskType::small().font;
        f.setPixelSize(10);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(pal.muted);
        // The caption box is 14 pixels high and ends 6 above the bottom edge: on a canvas 200 high
        // it spans 180 to 194.
        p.drawText(QRectF(10, height() - 6 - 14, width() - 20, 14), Qt::AlignLeft | Qt::AlignBottom, view_.caption());
    }
    // Stacks the buttons in a column, 8 pixels from the top and right edges with gaps of 6. With
    // buttons 30 high, the tops fall at 8, 44, 80 and 116. Before the load finishes the list is
    // empty and nothing moves.
    void resizeEvent(QResizeEvent*) override {
        int y = 8;
        for (QWidget* g : view_.gizmos_) {
            g->move(width() - 8 - g->width(), y);
            y += g->height() + 6;
        }
    }

private:
    SoftMeshView& view_;
};

// The parameters are taken by value because the coroutine outlives the call that started it. The
// view comes as a QPointer, which turns null if the widget is destroyed while the pool is working.
QCoro::Task<void> loadSoftMesh(QPointer<SoftMeshView> view, QString assetPath, QColor bone) {
    std::shared_ptr<const Mesh> mesh;
    std::shared_ptr<const QImage> matcap;
    std::optional<QString> error;
    const QString file = experimentAssetFile(assetPath);
    // Reading and parsing run on the pool; the view takes both results in one step.
    struct Loaded {
        std::shared_ptr<const Mesh> mesh;
        int winding = 0;
        QString problem;
    };
    // Captures just the file name, so the pool thread touches no widget. Parse exceptions are
    // caught here and travel back as text in the result.
    auto job = [file]() -> Loaded {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {nullptr, 0, QStringLiteral("cannot read ") + file};
        const QByteArray text = f.readAll();
        try {
            auto m = std::make_shared<const Mesh>(Mesh::fromObj(std::string_view(text.constData(), text.size())));
            // Worked out before the mesh pointer is moved into the result on the next line.
            const int winding = closedSurfaceWinding(*m);
            return {std::move(m), winding, {}};
        } catch (const std::exception& e) {
            return {nullptr, 0, QString::fromStdString(e.what())};
        }
    };
    auto [m, winding, problem] = co_await onPool(std::move(job));
    if (m) {
        mesh = std::move(m);
        matcap = std::make_shared<const QImage>(buildMatcap(bone));
    } else {
        error = problem;
    }
    // The view may have been closed during the wait; the loaded data is then simply dropped.
    if (!view) co_return;
    view->finishLoad(std::move(mesh), winding, std::move(matcap), std::move(error));
}

QColor SoftMeshView::boneColor(const MockPalette& palette) {
    return QColor(palette.dark ? 0xFFCFC7B2 : 0xFFEDE6D3);
}

SoftMeshView::SoftMeshView(PalettePtr palette, QString assetPath, QString title, QString subtitle,
                           CardPlacement placement, Clock* clock, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new MeshCanvas(*this);
    card_ = new ExperimentCard(palette_, title, subtitle, canvas_, 360, placement, this);
    layout->addWidget(card_);
    gesture_ = new ScaleGestureRecognizer(canvas_);
    gesture_->onStart = [this] { onScaleStart(); };
    gesture_->onUpdate = [this](const ScaleUpdate& u) { onScaleUpdate(u); };
    gesture_->onWheel = [this](double dy, QPointF) { onScroll(dy); };
    ticker_ = std::make_unique<ExperimentTicker>([this](qint64 ms) { onTick(ms); }, clock ? *clock : Clock::instance());
    ticker_->start();
    // Comes last because finishLoad uses the canvas and the card, which must exist by then.
    loadSoftMesh(this, assetPath, boneColor(*palette_));
}

// Defaulted here rather than in the header because destroying the unique_ptr needs the full
// ExperimentTicker type.
SoftMeshView::~SoftMeshView() = default;

// Takes over the outcome of the load. On an error the mesh stays null and no controls are added,
// so the repaint at the end shows the message.
void SoftMeshView::finishLoad(std::shared_ptr<const Mesh> mesh, int winding, std::shared_ptr<const QImage> matcap,
                              std::optional<QString> error) {
    error_ = std::move(error);
    if (!error_) {
        mesh_ = std::move(mesh);
        winding_ = winding;
        matcap_ = std::move(matcap);
        auto* mode = new GizmoButton(palette_, GizmoIcon::pan, QStringLiteral("Drag to pan"), canvas_);
        QObject::connect(mode, &QAbstractButton::clicked, this, [this, mode] {
            panMode_ = !panMode_;
            // Icon and label name the mode that a click would switch to, not the current one:
            // while panning, the button offers orbiting.
            mode->setIcon(panMode_ ? GizmoIcon::orbit : GizmoIcon::pan, panMode_);
            mode->setLabel(panMode_ ? QStringLiteral("Drag to orbit") : QStringLiteral("Drag to pan"));
        });
        auto* in = new GizmoButton(palette_, GizmoIcon::zoomIn, QStringLiteral("Zoom in"), canvas_);
        QObject::connect(in, &QAbstractButton::clicked, this, [this] { zoomBy(1.2); });
        auto* out = new GizmoButton(palette_, GizmoIcon::zoomOut, QStringLiteral("Zoom out"), canvas_);
        QObject::connect(out, &QAbstractButton::clicked, this, [this] { zoomBy(1 / 1.2); });
        auto* home = new GizmoButton(palette_, GizmoIcon::resetView, QStringLiteral("Reset view"), canvas_);
        QObject::connect(home, &QAbstractButton::clicked, this, [this] { resetView(); });
        gizmos_ = {mode, in, out, home};
        // Qt keeps children hidden when they are added to a parent that is already visible, so
        // they are shown explicitly.
        for (QWidget* g : gizmos_) g->show();
        // The canvas may have had its last resize before these buttons existed. Sending one by
        // hand runs the column layout at once; gizmos_ has to be filled first.
        QResizeEvent re(canvas_->size(), canvas_->size());
        QCoreApplication::sendEvent(canvas_, &re);
        card_->setControls({
            new ExpSwitchRow(palette_, QStringLiteral("Spin"), QString(), spin_, [this](bool on) { setSpin(on); }),
            new ExpSwitchRow(palette_, QStringLiteral("Smooth shading (matcap)"),
                             QStringLiteral("Tier-2: per-fragment GPU shader via drawVertices (off = flat per-face)"),
                             smooth_, [this](bool on) { setSmooth(on); }),
            new ExpSwitchRow(palette_, QStringLiteral("Wireframe"), QStringLiteral("Edges only (overrides shading)"),
                             wireframe_, [this](bool on) { setWireframe(on); }),
        });
        card_->setResetAction([this] { resetView(); });
    }
    canvas_->update();
}

// Wireframe wins over smooth shading, and smooth shading falls back to flat while there is no
// matcap texture.
MeshShade SoftMeshView::shade() const {
    if (wireframe_) return MeshShade::wireframe;
    if (smooth_ && matcap_) return MeshShade::matcap;
    return MeshShade::flat;
}

QString SoftMeshView::caption() const {
    const size_t n = mesh_ ? mesh_->triangleCount() : 0;
    return QString::number(n) + QStringLiteral(" triangles · drag to orbit · scroll to zoom");
}

// Copies the view's state into a value that shares the mesh and texture through their pointers, so
// building one for each paint costs little.
SoftMeshPainter SoftMeshView::painter() const {
    SoftMeshPainter p;
    p.mesh = mesh_;
    p.yaw = yaw_;
    p.pitch = pitch_;
    p.zoom = zoom_;
    p.pan = pan_;
    p.base = boneColor(*palette_);
    p.line = palette_->ink;
    p.shade = shade();
    p.matcap = matcap_;
    p.hiddenWinding = winding_;
    return p;
}

// Needs no repaint of its own, since onTick reads the flag at the next tick.
void SoftMeshView::setSpin(bool on) {
    spin_ = on;
}
void SoftMeshView::setSmooth(bool on) {
    smooth_ = on;
    canvas_->update();
}
void SoftMeshView::setWireframe(bool on) {
    wireframe_ = on;
    canvas_->update();
}

// Multiplies the zoom and holds it within 0.5 to 5. At 4.5 a step of 1.2 would give 5.4 and stops
// at 5; stepping back then gives about 4.17, not 4.5.
void SoftMeshView::zoomBy(double f) {
    zoom_ = std::clamp(zoom_ * f, 0.5, 5.0);
    canvas_->update();
}

// Restores the camera alone: spin, shading and drag mode stay as the user set them.
void SoftMeshView::resetView() {
    yaw_ = kStartYaw;
    pitch_ = kStartPitch;
    zoom_ = 1;
    pan_ = {};
    canvas_->update();
}

void SoftMeshView::onTick(qint64 elapsedMs) {
    const double dt = frameStepSeconds(lastTick_, elapsedMs);
    // Recorded even while the spin is off or the mesh is loading, so that switching the spin on
    // doesn't turn the mesh by the whole time in between.
    lastTick_ = elapsedMs;
    if (spin_ && dt > 0 && mesh_) {
        // Scaled by elapsed time, so the speed doesn't depend on the frame rate: a step of 0.02 s
        // adds 0.01 to the yaw.
        yaw_ += 0.5 * dt;
        canvas_->update();
    }
}

void SoftMeshView::onScroll(double deltaY) {
    zoomBy(deltaY < 0 ? 1.1 : 1 / 1.1);
}

// Remembers the zoom that the scale factors of the coming updates are applied to.
void SoftMeshView::onScaleStart() {
    zoomAtStart_ = zoom_;
}

// The scale is applied to the zoom at the start of the gesture, while the focal movement is added
// update by update. Starting at zoom 2, a scale of 1.5 gives 3 and a scale of 3 is held at 5.
void SoftMeshView::onScaleUpdate(const ScaleUpdate& u) {
    if (u.scale != 1) zoom_ = std::clamp(zoomAtStart_ * u.scale, 0.5, 5.0);
    // Two or more pointers pan in either mode, so a pinch moves the mesh without turning it.
    if (panMode_ || u.pointerCount > 1) {
        pan_ += u.focalDelta;
    } else {
        yaw_ += u.focalDelta.x() * 0.01;
        // A drag of 100 pixels changes an angle by 1. The pitch is limited, unlike the yaw: from
        // 0.25, dragging down 200 pixels would give 2.25 and stops at 1.4.
        pitch_ = std::clamp(pitch_ + u.focalDelta.y() * 0.01, -1.4, 1.4);
    }
    canvas_->update();
}

} // namespace quirn::experiments
