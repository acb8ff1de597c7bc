/*
 * Loads a Wren bundle into an engine, then repeats one cycle: each tick passes the control values
 * to the sim, takes back its drawing and status, and refreshes the card. Rows and orbit drags only
 * change state held in the view, which the sim sees at the next tick; sim drags call the engine at
 * once and may write control values back. Nothing but the loading or error text is painted until
 * finishLoad has run, and it must come before any tick, row or camera button. After the calls that
 * run sim code, stopIfOverran decides whether the view goes on.
 */
#include "experiments/wren_experiment_view.h"

#include "experiments/exp_rows.h"
#include "experiments/experiment_ticker.h"
#include "experiments/gizmo_button.h"
#include "experiments/number_text.h"
#include "experiments/scale_gesture.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"
#include "whiteboard/filum_painter.h"
#include "wren_host/step_budget.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn::experiments {

namespace {

QString numText(double v) {
    return v == std::floor(v) ? QString::number(v, 'f', 0) : QString::number(v, 'f', 2);
}

// The result points into the given vector, so it holds only while that vector is unchanged. The
// first match wins when a key is repeated; null means no such control.
const ExpControl* findControl(const std::vector<ExpControl>& controls, std::string_view key) {
    for (const auto& c : controls)
        if (c.key == key) return &c;
    return nullptr;
}

// These two keys are driven by dragging the canvas, so buildRows and snapshot use this test to
// leave them out.
bool isCameraKey(const std::string& key) {
    return key == "cameraYaw" || key == "cameraPitch";
}

// Falls back both when there is no value and when the value is of another type, so a row can be
// built from a bad default.
double numberOr(const ExpValue* v, double fallback) {
    if (v)
        if (const auto* d = std::get_if<double>(v)) return *d;
    return fallback;
}

} // namespace

// ---- snapshot readings -------------------------------------------------------------------

QString ExperimentSetting::reading() const {
    // The type of the stored value, not control.kind, picks the wording.
    if (const auto* b = std::get_if<bool>(&value)) return *b ? QStringLiteral("on") : QStringLiteral("off");
    if (const auto* d = std::get_if<double>(&value)) {
        // Units carry their own leading blank for the rows; the reading puts exactly one.
        const QString unit = QString::fromStdString(control.unit).trimmed();
        // With the unit " m/s", 12.5 reads "12.50 m/s" and 12 reads "12 m/s".
        return unit.isEmpty() ? numText(*d) : numText(*d) + u' ' + unit;
    }
    return QString::fromStdString(std::get<std::string>(value));
}

QString ExperimentSetting::range() const {
    if (control.kind == "choice") {
        QStringList options;
        for (const auto& o : control.options) options << QString::fromStdString(o);
        return options.join(QStringLiteral(" / "));
    }
    // Both ends go through numText, so a slider from 0 to 2.5 reads "0-2.50".
    if (control.kind == "slider" || control.kind == "number") return numText(control.min) + u'-' + numText(control.max);
    return {};
}

// ---- the canvas ------------------------------------------------------------------------------

class ExperimentCanvas : public QWidget {
public:
    // Made without a parent because the view hands it to the card as content. With mouse tracking
    // off, move events arrive only while a button is held, which is all a drag needs.
    explicit ExperimentCanvas(WrenExperimentView& view) : QWidget(nullptr), view_(view) { setMouseTracking(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& pal = *view_.config_.palette;
        // One of the two holds here, so once loading_ is false error_ is set and can be
        // dereferenced below.
        if (view_.loading_ || view_.error_) {
            p.fillRect(rect(), pal.faint);
            const QString text =
                view_.loading_ ? QStringLiteral("Loading…") : QStringLiteral("Wren VM error:\n") + *view_.error_;
            p.setPen(pal.muted);
            p.setFont(DeskType::small().font);
            p.drawText(QRectF(rect()).adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, text);
            return;
        }
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0xFFD5E4F4));
        g.setColorAt(1, QColor(0xFFF3F8FD));
        // The gradient covers the whole widget, not just the canvas box, so the margins left by
        // fitting or panning are filled too.
        p.fillRect(rect(), g);
        const QRectF box = view_.canvasBox();
        p.save();
        p.setClipRect(rect());
        // The painter draws from its own origin, so the box's corner is applied as a translation
        // and only its size is passed on. Board width and height stay in canvas units; the box
        // size carries the zoom.
        p.translate(box.topLeft());
        whiteboard::FilumPainter painter;
        painter.commands = view_.frame_;
        painter.boardWidth = view_.config_.canvasWidth;
        painter.boardHeight = WrenExperimentView::kCanvasHeight;
        painter.paint(p, box.size());
        p.restore();
    }
    // Stacks the camera buttons down the right edge, 8 pixels in and 6 apart: buttons 30 high
    // would have their tops at 8, 44 and 80. The hint sits at the bottom left, where refresh also
    // puts it; keep the two positions alike.
    void resizeEvent(QResizeEvent*) override {
        int y = 8;
        for (GizmoButton* g : view_.gizmos_) {
            g->move(width() - 8 - g->width(), y);
            y += g->height() + 6;
        }
        // The canvas is created before the hint, so a resize in between finds null here.
        if (view_.hint_) {
            view_.hint_->adjustSize();
            view_.hint_->move(10, height() - 6 - view_.hint_->height());
        }
    }

private:
    WrenExperimentView& view_;
};

// ---- the view ----------------------------------------------------------------------------------

QCoro::Task<void> loadExperimentView(QPointer<WrenExperimentView> view, std::shared_ptr<WrenExperimentEngine> engine,
                                     QString assetPath, std::optional<QByteArray> bytecode) {
    // Failures end up as text in this variable instead of leaving the coroutine. The coroutine
    // holds its own share of the engine, so the engine outlives a view closed during the load, and
    // the QPointer turns null when that happens.
    std::optional<QString> error;
    try {
        if (bytecode) {
            auto task = engine->loadBytecode(*bytecode);
            co_await task;
        } else if (!assetPath.isEmpty()) {
            auto task = engine->loadFromAssets(assetPath);
            co_await task;
        } else {
            // Caught just below, so the card shows "Bad state: the experiment has neither bytecode
            // nor an asset path".
            throw ExperimentStateError("the experiment has neither bytecode nor an asset path");
        }
    } catch (const ExperimentStateError& e) {
        error = QStringLiteral("Bad state: ") + QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    // A view closed while its bundle was loading starts nothing.
    if (!view) co_return;
    view->finishLoad(std::move(error));
}

// clock_ reads config_, not the moved-from parameter, which works because config_ is declared
// before clock_ in the class. Keep that order.
WrenExperimentView::WrenExperimentView(Config config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), clock_(config_.clock ? *config_.clock : Clock::instance()),
      engine_(std::make_shared<WrenExperimentEngine>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new ExperimentCanvas(*this);
    card_ = new ExperimentCard(config_.palette, config_.title, config_.blurb, canvas_, kCanvasHeight, config_.placement,
                               this);
    layout->addWidget(card_);
    hint_ = new QLabel(canvas_);
    // Without this the label would take presses that begin on it, and a drag could not start
    // there.
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->setFont(DeskType::small().withSize(11).withWeight(600).font);
    QPalette hp = hint_->palette();
    hp.setColor(QPalette::WindowText, config_.palette->muted);
    hint_->setPalette(hp);
    hint_->hide();
    gesture_ = new ScaleGestureRecognizer(canvas_);
    // The scale in an update is relative to the start of the gesture, so the zoom at that moment
    // is kept as its base. Multiplying the current zoom instead would compound the scale at every
    // update.
    gesture_->onStart = [this] { zoomAtStart_ = zoom_; };
    gesture_->onUpdate = [this](const ScaleUpdate& u) {
        if (loading_ || error_ || !camera_) return;
        // Starting at zoom 2, a scale of 1.5 gives 3, while a scale of 3 gives 6 and is held at 5.
        if (u.scale != 1) zoom_ = std::clamp(zoomAtStart_ * u.scale, kMinZoom, kMaxZoom);
        if (u.pointerCount == 1 && !panMode_) {
            // A drag of 50 pixels to the right adds 20 to the yaw, and one of 50 pixels down takes
            // 20 off the pitch. Both stop at the limits the sim declared; the yaw does not wrap
            // round.
            yaw_ = std::clamp(yaw_ + 0.4 * u.focalDelta.x(), yawMin_, yawMax_);
            pitch_ = std::clamp(pitch_ - 0.4 * u.focalDelta.y(), pitchMin_, pitchMax_);
        } else {
            // Two or more fingers pan even in orbit mode. The offset is in widget pixels, so the
            // picture follows the pointer at any zoom.
            pan_ += u.focalDelta;
        }
        refresh();
    };
    // The mouse and one finger alike: a drag the sim owns goes to the sim.
    gesture_->onPointer = [this](PointerPhase phase, QPointF pos) {
        switch (phase) {
        case PointerPhase::down:
            pointerDown(pos);
            break;
        case PointerPhase::move:
            pointerMove(pos);
            break;
        case PointerPhase::up:
        // A cancelled drag ends like a released one; otherwise simDrag_ would stay set and later
        // moves would still reach the sim.
        case PointerPhase::cancel:
            pointerUp(pos);
            break;
        }
    };
    gesture_->onWheel = [this](double dy, QPointF) {
        if (loading_ || error_ || !camera_) return;
        // The factors are reciprocal, so a step one way and a step back restore the zoom unless a
        // limit was hit.
        zoomBy(dy >= 0 ? 1 / 1.1 : 1.1);
    };
    // Comes last because the load may finish without suspending, and finishLoad then runs inside
    // this constructor and needs the card, canvas and hint.
    loadExperimentView(this, engine_, config_.assetPath, config_.bytecode);
}

// Defined here, where ExperimentTicker is a complete type; the header only forward-declares it,
// and the unique_ptr needs the full type to delete it.
WrenExperimentView::~WrenExperimentView() = default;

// Takes the view from loading to running or failed. A failure while reading controls, setting up
// the camera or drawing the first frame is treated like a failed load: no rows, camera buttons,
// reset action or ticker.
void WrenExperimentView::finishLoad(std::optional<QString> error) {
    if (!error) {
        try {
            controls_ = engine_->readControls();
            for (const auto& c : controls_) values_.set(c.key, c.defaultValue);
            configureCamera();
            // Asked once, so pointer events on a sim without this getter cost no query.
            simSetsControls_ = engine_->responds("controlValues");
            frame_ = whiteboard::makeDrawCmdList(engine_->draw());
            ticker_ = std::make_unique<ExperimentTicker>([this](qint64 ms) { onTick(ms); }, clock_);
            ticker_->start();
        } catch (const ExperimentStateError& e) {
            error = QStringLiteral("Bad state: ") + QString::fromStdString(e.what());
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
    }
    loading_ = false;
    // Checked after the first draw, so a budget spent while loading or drawing counts as well. An
    // error already caught keeps its own message.
    if (!error && engine_->overruns() > 0) error = QString::fromLatin1(wren::kStepBudgetSpent);
    error_ = std::move(error);
    if (error_) {
        ticker_.reset();
        canvas_->update();
        return;
    }
    if (camera_) {
        auto* mode = new GizmoButton(config_.palette, GizmoIcon::pan, QStringLiteral("Drag to pan"), canvas_);
        QObject::connect(mode, &QAbstractButton::clicked, this, [this] {
            panMode_ = !panMode_;
            refresh();
        });
        auto* in = new GizmoButton(config_.palette, GizmoIcon::zoomIn, QStringLiteral("Zoom in"), canvas_);
        QObject::connect(in, &QAbstractButton::clicked, this, [this] { zoomBy(1.2); });
        auto* out = new GizmoButton(config_.palette, GizmoIcon::zoomOut, QStringLiteral("Zoom out"), canvas_);
        QObject::connect(out, &QAbstractButton::clicked, this, [this] { zoomBy(1 / 1.2); });
        auto* home = new GizmoButton(config_.palette, GizmoIcon::resetView, QStringLiteral("Reset view"), canvas_);
        QObject::connect(home, &QAbstractButton::clicked, this, [this] { resetView(); });
        // refresh takes the first entry for the mode button, so it must stay in front.
        gizmos_ = {mode, in, out, home};
        // Children added to a parent that is already visible stay hidden until shown explicitly.
        for (auto* g : gizmos_) g->show();
    }
    buildRows();
    card_->setResetAction([this] { reset(); });
    refresh();
    // The canvas may already have its final size, in which case no resize would come to place the
    // new buttons. An event with equal old and new sizes runs the placement once.
    QResizeEvent re(canvas_->size(), canvas_->size());
    QCoreApplication::sendEvent(canvas_, &re);
}

// The camera is on only when both keys are declared; a sim with just one of them gets an ordinary
// row for it.
void WrenExperimentView::configureCamera() {
    const ExpControl* yawControl = findControl(controls_, "cameraYaw");
    const ExpControl* pitchControl = findControl(controls_, "cameraPitch");
    camera_ = yawControl && pitchControl;
    if (!camera_) return;
    const auto* y = std::get_if<double>(&yawControl->defaultValue);
    const auto* p = std::get_if<double>(&pitchControl->defaultValue);
    // finishLoad catches this and shows it as the load error.
    if (!y || !p) throw ExperimentStateError("the camera controls need number defaults");
    // The start angles are kept apart for resetView and reset, since dragging overwrites the
    // current ones.
    yaw_ = startYaw_ = *y;
    pitch_ = startPitch_ = *p;
    yawMin_ = yawControl->min;
    yawMax_ = yawControl->max;
    pitchMin_ = pitchControl->min;
    pitchMax_ = pitchControl->max;
}

// Makes one row per control in the sim's order, and any kind other than toggle, choice or number
// becomes a slider. Each row's callback holds its own copy of the key and leads to setControl, so
// user edits and values taken from the sim follow the same path.
void WrenExperimentView::buildRows() {
    std::vector<QWidget*> rows;
    for (const auto& c : controls_) {
        if (camera_ && isCameraKey(c.key)) continue;
        const std::string key = c.key;
        const QString label = QString::fromStdString(c.label);
        const ExpValue* current = values_.find(key);
        QWidget* row = nullptr;
        if (c.kind == "toggle") {
            const bool on = current && std::holds_alternative<bool>(*current) && std::get<bool>(*current);
            row = new ExpSwitchRow(config_.palette, label, QString(), on, [this, key](bool v) { setControl(key, v); });
        } else if (c.kind == "choice") {
            QStringList options;
            for (const auto& o : c.options) options << QString::fromStdString(o);
            const QString selected = current && std::holds_alternative<std::string>(*current)
                                         ? QString::fromStdString(std::get<std::string>(*current))
                                         : QString();
            row = new ExpChoiceRow(config_.palette, label, selected, options,
                                   [this, key](const QString& v) { setControl(key, v.toStdString()); });
        } else if (c.kind == "number") {
            row = new ExpNumberRow(config_.palette, label, numberOr(current, c.min), c.min, c.max,
                                   QString::fromStdString(c.unit), [this, key](double v) { setControl(key, v); });
        } else {
            row = new ExpSliderRow(config_.palette, label, numberOr(current, c.min), c.min, c.max,
                                   QString::fromStdString(c.unit), 1, [this, key](double v) { setControl(key, v); });
        }
        rows_[key] = row;
        rows.push_back(row);
    }
    card_->setControls(rows);
}

// Stores the value first, then brings the row into line if its type fits; a mismatched type leaves
// the row as it was. The engine is not called here: the sim gets the value through updateWith at
// the next tick. A key without a row, such as a camera key, is still stored and still reported
// through onChange.
void WrenExperimentView::setControl(const std::string& key, const ExpValue& value) {
    values_.set(key, value);
    if (auto it = rows_.find(key); it != rows_.end()) {
        QWidget* row = it->second;
        if (auto* s = dynamic_cast<ExpSliderRow*>(row); s && std::holds_alternative<double>(value))
            s->setValue(std::get<double>(value));
        else if (auto* n = dynamic_cast<ExpNumberRow*>(row); n && std::holds_alternative<double>(value))
            n->setValue(std::get<double>(value));
        else if (auto* w = dynamic_cast<ExpSwitchRow*>(row); w && std::holds_alternative<bool>(value))
            w->setValue(std::get<bool>(value));
        else if (auto* ch = dynamic_cast<ExpChoiceRow*>(row); ch && std::holds_alternative<std::string>(value))
            ch->setSelected(QString::fromStdString(std::get<std::string>(value)));
    }
    if (config_.onChange) config_.onChange();
}

void WrenExperimentView::onTick(qint64 elapsedMs) {
    const double dt = frameStepSeconds(lastTick_, elapsedMs);
    // Moved forward even when the step is 0, so the next step is measured from this tick.
    lastTick_ = elapsedMs;
    if (dt == 0) return;
    if (camera_) {
        // Written straight to values_ rather than through setControl, so onChange does not fire on
        // every frame.
        values_.set("cameraYaw", yaw_);
        values_.set("cameraPitch", pitch_);
    }
    engine_->updateWith(values_, dt);
    // Drawn after the update, so the picture and the status read next both belong to the new
    // state.
    frame_ = whiteboard::makeDrawCmdList(engine_->draw());
    status_ = engine_->readStatus();
    if (stopIfOverran()) return;
    refresh();
}

// A sim that spent a whole step budget in one call would spend it again on every frame, holding
// the window at a few frames a second: it stops there, and the card shows why, as after a failed
// load (no rows, no reset, no ticker).
bool WrenExperimentView::stopIfOverran() {
    // True only on the call that does the stopping. Once error_ is set later calls return false,
    // so the teardown runs once.
    if (error_ || engine_->overruns() == 0) return false;
    // Stopped, not dropped: this may be the ticker's own tick.
    if (ticker_) ticker_->stop();
    // The rest of a drag in progress is then ignored by pointerMove and pointerUp.
    simDrag_ = false;
    error_ = QString::fromLatin1(wren::kStepBudgetSpent);
    status_.reset();
    for (auto* g : gizmos_) g->deleteLater();
    // The buttons are already on their way out, and refresh skips them when this list is empty.
    gizmos_.clear();
    rows_.clear();
    card_->setControls({});
    card_->setResetAction({});
    refresh();
    return true;
}

// Brings banner, hint and mode button into line with the current state and asks for a repaint. It
// runs on every tick as well as after input, so it has to be cheap and repeatable.
void WrenExperimentView::refresh() {
    const bool showStatus = status_ && !status_->message.empty();
    if (showStatus) {
        const QString message = QString::fromStdString(status_->message), kind = QString::fromStdString(status_->kind);
        if (!banner_) {
            banner_ = new ExpStatusBanner(config_.palette, message, kind);
            card_->setStatusLine(banner_);
        } else {
            banner_->setStatus(message, kind);
        }
    } else if (banner_) {
        card_->setStatusLine(nullptr);
        // Forgetting the pointer makes the next message build a new banner.
        banner_ = nullptr;
    }
    const QString hint = hintText();
    hint_->setText(hint);
    hint_->setVisible(!hint.isEmpty());
    // The label's height sets its distance from the bottom edge, so it is resized to the new text
    // before it is moved.
    hint_->adjustSize();
    hint_->move(10, canvas_->height() - 6 - hint_->height());
    if (!gizmos_.empty()) {
        // The button shows what a click would switch to, not the current mode: while panning it
        // offers orbit.
        gizmos_[0]->setIcon(panMode_ ? GizmoIcon::orbit : GizmoIcon::pan, panMode_);
        gizmos_[0]->setLabel(panMode_ ? QStringLiteral("Drag to orbit") : QStringLiteral("Drag to pan"));
    }
    canvas_->update();
}

std::vector<QWidget*> WrenExperimentView::gizmos() const {
    return {gizmos_.begin(), gizmos_.end()};
}

// A camera takes all drags for itself, so a sim with one gets no pointer calls even if it answers
// them. After an error or before the load ends no new drag begins.
bool WrenExperimentView::simOwnsDrag() const {
    return engine_->answersPointer() && !camera_ && !panMode_ && !error_ && !loading_;
}

QString WrenExperimentView::hintText() const {
    if (loading_ || error_) return {};
    if (simOwnsDrag()) return QStringLiteral("Drag the experiment");
    if (camera_)
        return panMode_ ? QStringLiteral("Drag to pan · scroll to zoom")
                        : QStringLiteral("Drag to orbit · scroll to zoom");
    return {};
}

// Fits the canvas into the widget at one scale for both axes, then zooms about the panned centre.
// A 400 by 360 canvas in an 800 by 360 widget fits at min(2, 1) = 1; at zoom 2 and no pan the box
// is 800 by 720 with its corner at (0, -180).
QRectF WrenExperimentView::canvasBox() const {
    const double cw = config_.canvasWidth, ch = kCanvasHeight;
    const QSizeF area = canvas_->size();
    const double fit = std::min(area.width() / cw, area.height() / ch);
    const double s = fit * zoom_;
    const QPointF centre(area.width() / 2 + pan_.x(), area.height() / 2 + pan_.y());
    return {centre.x() - cw * s / 2, centre.y() - ch * s / 2, cw * s, ch * s};
}

// The inverse of canvasBox; one factor serves both axes because the box keeps the canvas's
// proportions. With a box of 800 by 720 at (0, -180) the factor is 0.5, so widget position (200,
// 0) becomes (100, 90). The edges count as inside, and an empty box gives none, which also avoids
// dividing by zero.
std::optional<QPointF> WrenExperimentView::toSim(QPointF pos) const {
    const QRectF box = canvasBox();
    if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
    const double k = config_.canvasWidth / box.width();
    const QPointF p((pos.x() - box.left()) * k, (pos.y() - box.top()) * k);
    if (p.x() < 0 || p.x() > config_.canvasWidth || p.y() < 0 || p.y() > kCanvasHeight) return std::nullopt;
    return p;
}

// A drag belongs to the sim only if it begins on the canvas. The phases reach the engine as 0 for
// down, 1 for move and 2 for up.
void WrenExperimentView::pointerDown(QPointF pos) {
    if (!simOwnsDrag()) return;
    const auto p = toSim(pos);
    if (!p) return;
    simDrag_ = true;
    engine_->pointer(0, p->x(), p->y());
    if (!stopIfOverran()) adoptSimControls();
}

void WrenExperimentView::pointerMove(QPointF pos) {
    if (!simDrag_) return;
    // Positions off the canvas are skipped but the drag goes on, so it resumes when the pointer
    // returns.
    if (const auto p = toSim(pos)) engine_->pointer(1, p->x(), p->y());
    if (!stopIfOverran()) adoptSimControls();
}

void WrenExperimentView::pointerUp(QPointF pos) {
    if (!simDrag_) return;
    simDrag_ = false;
    // A release outside the canvas ends the drag without telling the sim.
    if (const auto p = toSim(pos)) engine_->pointer(2, p->x(), p->y());
    if (!stopIfOverran()) adoptSimControls();
}

// Without this the next tick would pass the sim the old control value again, against what the drag
// has just set. Keys that are missing or of the wrong type for their control are skipped one by
// one, and the rest still apply.
void WrenExperimentView::adoptSimControls() {
    if (!simSetsControls_) return;
    const std::optional<PlainValue> answer = engine_->query("controlValues");
    if (!answer || !answer->is_object()) return;
    for (const ExpControl& c : controls_) {
        const auto it = answer->find(c.key);
        if (it == answer->end()) continue;
        std::optional<ExpValue> v;
        if (c.kind == "toggle") {
            if (it->is_boolean()) v = it->get<bool>();
        } else if (c.kind == "choice") {
            if (it->is_string()) v = it->get<std::string>();
        } else if (it->is_number()) {
            v = clampToRange(it->get<double>(), c.min, c.max);
        }
        if (!v) continue;
        const ExpValue* now = values_.find(c.key);
        // Only real changes go on, so a drag that leaves a control alone does not fire onChange.
        if (!now || *now != *v) setControl(c.key, *v);
    }
}

QWidget* WrenExperimentView::row(const std::string& key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : it->second;
}

void WrenExperimentView::zoomBy(double factor) {
    // From 4.5 a factor of 1.2 gives 5.4, which is held at 5.
    zoom_ = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
    refresh();
}

// Restores the view only; the sim keeps its state and panMode_ stays as it is. The new angles
// reach the sim at the next tick.
void WrenExperimentView::resetView() {
    pan_ = {};
    zoom_ = 1;
    yaw_ = startYaw_;
    pitch_ = startPitch_;
    refresh();
}

void WrenExperimentView::reset() {
    engine_->call("reset()");
    pan_ = {};
    zoom_ = 1;
    yaw_ = startYaw_;
    pitch_ = startPitch_;
    // Redrawn at once, so the restarted sim shows without waiting for a tick.
    frame_ = whiteboard::makeDrawCmdList(engine_->draw());
    if (stopIfOverran()) return;
    refresh();
}

// Copies each control with its value, so the result stays valid after the view is gone. A control
// with no stored value reports its default.
ExperimentSnapshot WrenExperimentView::snapshot() const {
    ExperimentSnapshot s{config_.title, {}};
    for (const auto& c : controls_) {
        if (isCameraKey(c.key)) continue;
        const ExpValue* v = values_.find(c.key);
        s.settings.push_back({c, v ? *v : c.defaultValue});
    }
    return s;
}

// ---- status banner ---------------------------------------------------------------------------

ExpStatusBanner::ExpStatusBanner(PalettePtr palette, const QString& message, const QString& kind, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), message_(message), kind_(kind) {
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a layout ask heightForWidth, so a long message gets room to wrap.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void ExpStatusBanner::setStatus(const QString& message, const QString& kind) {
    // refresh calls this on every tick while a message stands, so an unchanged one must not cause
    // a new layout.
    if (message == message_ && kind == kind_) return;
    message_ = message;
    kind_ = kind;
    // A new message may wrap to another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

QColor ExpStatusBanner::tone() const {
    if (kind_ == QLatin1String("right")) return palette_->secondary;
    if (kind_ == QLatin1String("wrong")) return QColor(0xFFC2543B);
    return palette_->muted;
}

namespace {
// Shared by measuring and painting: with different weights the text could wrap differently from
// the height reserved for it.
QFont bannerFont(const QString& kind) {
    const bool strong = kind == QLatin1String("right") || kind == QLatin1String("wrong");
    return DeskType::small().withSize(13).withWeight(strong ? 700 : 500).font;
}
} // namespace

int ExpStatusBanner::heightForWidth(int width) const {
    QFontMetrics fm(bannerFont(kind_));
    // The 48 is the text's left edge at 38 plus 10 on the right, as in paintEvent, so change them
    // together. At width 360 the text gets 312; the minimum of 40 keeps a very narrow banner from
    // measuring with a zero or negative width.
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(40, width - 48), 10000), Qt::TextWordWrap, message_);
    // Text 16 high gives exactly the minimum of 36, and text 48 high gives 68.
    return std::max(36, r.height() + 20);
}

QSize ExpStatusBanner::sizeHint() const {
    return {360, heightForWidth(width() > 0 ? width() : 360)};
}

void ExpStatusBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = tone();
    QColor fill = c, border = c;
    fill.setAlphaF(0.10);
    border.setAlphaF(0.35);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QRectF icon(12, height() / 2.0 - 8.5, 17, 17);
    const DeskIcon glyph = kind_ == QLatin1String("right")   ? DeskIcon::check
                           : kind_ == QLatin1String("wrong") ? DeskIcon::error
                                                             : DeskIcon::warning;
    if (kind_ == QLatin1String("right")) {
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(icon.adjusted(0.5, 0.5, -0.5, -0.5));
        // The ring takes the full 17 pixels, so the check is inset by 3 on each side to fit inside
        // it.
        paintDeskIcon(p, glyph, icon.adjusted(3, 3, -3, -3), c);
    } else if (kind_ == QLatin1String("wrong")) {
        paintDeskIcon(p, glyph, icon, c);
    } else {
        // An information glyph: a ring with an i.
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(icon.adjusted(0.5, 0.5, -0.5, -0.5));
        p.drawLine(QPointF(icon.center().x(), icon.center().y() - 1), QPointF(icon.center().x(), icon.bottom() - 4));
        p.drawPoint(QPointF(icon.center().x(), icon.top() + 4.5));
    }
    const bool strong = kind_ == QLatin1String("right") || kind_ == QLatin1String("wrong");
    p.setPen(strong ? c : palette_->ink);
    p.setFont(bannerFont(kind_));
    p.drawText(QRectF(38, 0, width() - 48, height()), Qt::AlignVCenter | Qt::TextWordWrap, message_);
}

} // namespace quirn::experiments
