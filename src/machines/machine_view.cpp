/*
 * Shows a machine on an experiment card: a declaration is read into a spec, posed, drawn, and
 * driven by sliders, switches and gestures. spec_ holds the machine as declared, m_ the same
 * machine with the user's signal values applied, and state_ the joint coordinates that the solver
 * steps. Changes to the machine or its state end in refresh, which brings rows, status line and
 * about card up to date and asks the canvas to repaint; camera moves only repaint. Painting calls
 * frameCommands, which also stores the pose and camera that a later tap is tested against. A
 * ticker runs only while the machine has input signals.
 */
#include "machines/machine_view.h"

#include "experiments/exp_rows.h"
#include "experiments/experiment_ticker.h"
#include "experiments/number_text.h"
#include "experiments/scale_gesture.h"
#include "machines/machine_solver.h"
#include "machines/number_forms.h"
#include "platform/clock.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "whiteboard/filum_painter.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn::machines {

using experiments::ExpControl;
using experiments::ExpSettings;
using experiments::ExpValue;

namespace {

constexpr double kHingeRange = 6.2832; // a rounded 2π, as the sliders show it
// Half-width of the slider track for a sliding joint that declares no limit on that side.
constexpr double kSliderRange = 60;
constexpr QRgb kAmber = 0xFFD99A2B;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

double clampRange(double v, double lo, double hi) {
    return experiments::clampToRange(v, lo, hi);
}

// The circled check of a clear audit and the error mark of one with findings.
class StatusLine : public QWidget {
public:
    StatusLine(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {
        setFixedHeight(22);
        setAttribute(Qt::WA_Hover);
    }
    // Takes the whole status at once. The height changes only when the error text does, so the
    // frequent calls made while a machine runs do not disturb the layout.
    void set(bool clear, const QString& text, const QString& tip, const QString& error) {
        clear_ = clear;
        text_ = text;
        setToolTip(tip);
        setAccessibleName(text);
        if (error != error_) {
            error_ = error;
            // The second line is painted from y 20 to 38, which needs the taller widget.
            setFixedHeight(error_.isEmpty() ? 22 : 40);
        }
        update();
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor mark = clear_ ? palette_->muted : QColor(kAmber);
        const QRectF icon(2, 4, 14, 14);
        p.setPen(QPen(mark, 1.6));
        p.setBrush(Qt::NoBrush);
        if (clear_) {
            p.drawEllipse(icon);
            QPainterPath tick;
            tick.moveTo(icon.left() + 3.5, icon.center().y());
            tick.lineTo(icon.left() + 6, icon.bottom() - 4);
            tick.lineTo(icon.right() - 3, icon.top() + 4);
            p.drawPath(tick);
        } else {
            p.setBrush(mark);
            p.setPen(Qt::NoPen);
            p.drawEllipse(icon);
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(icon.center().x(), icon.top() + 3.5), QPointF(icon.center().x(), icon.bottom() - 6));
            p.drawPoint(QPointF(icon.center().x(), icon.bottom() - 3.5));
        }
        const DeskTextStyle style = DeskType::small().withSize(12).withColor(palette_->muted);
        paintDeskText(p, QRectF(22, 0, width() - 22, 22), text_, style, Qt::AlignLeft | Qt::AlignVCenter);
        if (!error_.isEmpty()) {
            // The error stays on one line and is cut with an ellipsis, since the fixed height has
            // no room for wrapping.
            const QString line = QFontMetrics(style.font).elidedText(error_, Qt::ElideRight, width() - 22);
            paintDeskText(p, QRectF(22, 20, width() - 22, 18), line, style.withColor(QColor(kAmber)),
                          Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

private:
    PalettePtr palette_;
    bool clear_ = true;
    QString text_, error_;
};

// The close button of the about card, painted by hand with a brighter disc while the pointer is
// over it.
class RoundCross : public QAbstractButton {
public:
    explicit RoundCross(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(24, 24);
        setToolTip(QStringLiteral("Close"));
        setAccessibleName(QStringLiteral("Close"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, underMouse() ? 60 : 30));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.setPen(QPen(QColor(230, 236, 244), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    }
};

// What a tapped part is: a dark, slightly translucent panel whatever the palette.
class AboutCard : public QWidget {
public:
    // The card does not remove itself: the close button calls onClose, and the owner drops the
    // card. An empty body gets no label, so such a card is just its title row.
    AboutCard(const QString& title, const QString& body, std::function<void()> onClose, QWidget* parent)
        : QWidget(parent) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(14, 10, 8, 12);
        col->setSpacing(4);
        auto* head = new QHBoxLayout;
        auto* t = new QLabel(title, this);
        t->setFont(DeskType::body().withSize(15).font);
        QPalette tp = t->palette();
        tp.setColor(QPalette::WindowText, QColor(236, 240, 246));
        t->setPalette(tp);
        t->setObjectName(QStringLiteral("aboutTitle"));
        head->addWidget(t, 1);
        auto* close = new RoundCross(this);
        QObject::connect(close, &QAbstractButton::clicked, this, [onClose] { onClose(); });
        head->addWidget(close, 0, Qt::AlignTop);
        col->addLayout(head);
        if (!body.isEmpty()) {
            auto* b = new QLabel(body, this);
            b->setWordWrap(true);
            b->setFont(DeskType::small().withSize(13).font);
            QPalette bp = b->palette();
            bp.setColor(QPalette::WindowText, QColor(176, 186, 202));
            b->setPalette(bp);
            b->setObjectName(QStringLiteral("aboutBody"));
            col->addWidget(b);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        p.setBrush(QColor(14, 19, 28, 224));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

// A title from the declaration's about entries wins; otherwise the part name is made readable, so
// "crank_arm" becomes "Crank arm". Repeated underscores collapse into one space and only the first
// letter is raised.
QString partTitle(const MachineSpec& spec, const std::string& part) {
    if (const MachineAbout* entry = spec.aboutOf(part); entry && !entry->title.empty()) return qs(entry->title);
    QString name = qs(part).replace(u'_', u' ').simplified();
    // A name made only of underscores or blanks has nothing left here, and name[0] below needs a
    // character, so the raw name is returned.
    if (name.isEmpty()) return qs(part);
    name[0] = name[0].toUpper();
    return name;
}

// The drawing surface. It holds no machine state: it asks the view for the frame's commands on
// each paint, and tells the view to place the about card again when its size changes.
class MachineCanvas : public QWidget {
public:
    explicit MachineCanvas(MachineView& view) : view_(view) {
        setMouseTracking(false);
        // Qt does not clear the background for an opaque widget, so paintEvent must cover the full
        // rectangle; the gradient fill does that.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0xFF1B2536));
        g.setColorAt(1, QColor(0xFF243049));
        p.fillRect(rect(), g);
        // A canvas without a size yet still gets a positive width and height for the camera.
        const double w = width() > 0 ? width() : 600, h = height() > 0 ? height() : MachineView::kCanvasHeight;
        whiteboard::FilumPainter painter;
        painter.commands = whiteboard::makeReusableDrawCmdList(view_.frameCommands(w, h));
        painter.boardWidth = w;
        painter.boardHeight = h;
        painter.onNeedImage = [](const QString&) {};
        painter.inked = false;
        painter.leftInset = 0;
        // Faces cut into depth slabs meet along thousands of edges: composed as one surface they
        // leave no seams for the backdrop to show through.
        painter.seamlessFaces = true;
        p.setRenderHint(QPainter::Antialiasing);
        painter.paint(p, QSizeF(w, h));
    }
    void resizeEvent(QResizeEvent*) override { view_.placeAbout(); }

private:
    MachineView& view_;
};

// The order matters: build and refresh use the card, status line and canvas, so those widgets are
// made first. A missing declaration is replaced by an empty object, because build dereferences the
// pointer.
MachineView::MachineView(MachineViewConfig config, QWidget* parent) : QWidget(parent), config_(std::move(config)) {
    if (!config_.declaration) config_.declaration = std::make_shared<const PlainValue>(PlainValue::object());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new MachineCanvas(*this);
    card_ = new experiments::ExperimentCard(config_.palette, config_.title, config_.subtitle, canvas_, kCanvasHeight,
                                            config_.placement, this);
    layout->addWidget(card_);
    card_->setResetAction([this] { reset(); });
    status_ = new StatusLine(config_.palette, nullptr);
    card_->setStatusLine(status_);
    gesture_ = new experiments::ScaleGestureRecognizer(canvas_);
    gesture_->onStart = [this] { onScaleStart(); };
    gesture_->onUpdate = [this](const experiments::ScaleUpdate& u) { onScaleUpdate(u); };
    gesture_->onWheel = [this](double dy, QPointF) { onWheel(dy); };
    // A click or a finger's tap, where it ends, reads the part under it.
    gesture_->onTap = [this](QPointF at) { pick(at.x(), at.y()); };
    build();
    refresh();
}

// The ticker's callback uses this object, so it is stopped before the other members are destroyed.
MachineView::~MachineView() {
    ticker_.reset();
}

// Replaces the configuration. The running state, signal overrides and control values survive if
// the declaration is the same object; otherwise build starts afresh.
void MachineView::setConfig(MachineViewConfig config) {
    if (!config.declaration) config.declaration = std::make_shared<const PlainValue>(PlainValue::object());
    // This compares pointers, not contents: an equal declaration in a new object counts as fresh,
    // and so does a null one, which has just been given a new empty object.
    const bool fresh = config.declaration != config_.declaration;
    config_ = std::move(config);
    if (fresh) build();
    rowsBuilt_ = false;
    aboutDirty_ = true; // the controls may differ
    refresh();
}

bool MachineView::ticking() const {
    return ticker_ && ticker_->isRunning();
}

// Asks the script for a new declaration for the given settings. No answer, or one that is not an
// object, comes back as nullopt, and callers then keep the spec they have. The error text is read
// after the call so that it describes this run; refresh puts it on the status line.
std::optional<PlainValue> MachineView::callRebuild(const ExpSettings& settings) {
    if (!config_.rebuild) return std::nullopt;
    std::optional<PlainValue> answer = config_.rebuild(settings);
    rebuildErrorText_ = config_.rebuildError ? config_.rebuildError() : QString();
    if (answer && !answer->is_object()) answer.reset();
    return answer;
}

// Collects the joints the user may move by hand: not fixed, not driven by a coupling and not set
// by a signal. rebuildRows and updateRowValues both walk this list, so it must be computed again
// when m_ gets other joints.
void MachineView::computeFree() {
    std::set<std::string> driven;
    for (const Coupling& c : m_.couplings) driven.insert(c.driven);
    for (const Signal& s : m_.inputSignals) driven.insert(s.part);
    free_.clear();
    for (const Joint& j : m_.joints)
        if (j.kind != JointKind::fixed && !driven.count(j.part)) free_.push_back(j);
}

// Starts from the configuration alone: default control values, no overrides, joints at their
// initial state. The script is asked first with the defaults, and its answer, if any, takes the
// place of the configured declaration.
void MachineView::build() {
    raw_ = config_.declaration;
    values_ = ExpSettings();
    for (const ExpControl& c : config_.controls) values_.set(c.key, c.defaultValue);
    if (std::optional<PlainValue> answer = callRebuild(values_))
        raw_ = std::make_shared<const PlainValue>(std::move(*answer));
    spec_ = machineFromSpec(*raw_);
    overrides_.clear();
    m_ = spec_.machine;
    state_ = m_.initialState();
    // The audit gets the parts as declared, not as posed by state_, so moving a joint does not
    // change its findings.
    audit_ = auditMachine(spec_.machine.parts, spec_.allowOverlap,
                          config_.standing ? std::optional<double>(0.0) : std::nullopt);
    computeFree();
    traceKey_.clear();
    rowsBuilt_ = false;
    aboutDirty_ = true;
    settle();
    runIfDriven();
}

// Passes the state through the solver for one sub-step of 1/120 s, so that hand-written positions
// are not drawn before the solver has seen them. This matters most for a machine without signals,
// which has no ticker to step it.
void MachineView::settle() {
    state_ = step(m_, state_, kSubStep).state;
}

// Starts or stops the ticker to match m_. A ticker already running is kept, so a rebuild during a
// drag does not interrupt the motion.
void MachineView::runIfDriven() {
    if (m_.isDriven()) {
        if (ticker_) return;
        // A new ticker must not be measured against the last time of an old one; clearing this
        // makes its first tick a mark only.
        lastElapsedUs_.reset();
        Clock& clock = config_.clock ? *config_.clock : Clock::instance();
        ticker_ = std::make_unique<experiments::ExperimentTicker>([this](qint64 ms) { onTick(ms * 1000); }, clock);
        ticker_->start();
    } else {
        ticker_.reset();
    }
}

void MachineView::onTick(qint64 elapsedUs) {
    // The first tick only marks the time; every later one steps by the time since the one before.
    const double dt = lastElapsedUs_ ? static_cast<double>(elapsedUs - *lastElapsedUs_) / 1'000'000 : 0;
    lastElapsedUs_ = elapsedUs;
    // Covers the first tick and a clock that has not advanced; neither steps the machine nor
    // repaints it.
    if (!(dt > 0)) return;
    // A long pause is not caught up: after 2 s without ticks the machine moves on by 0.1 s.
    state_ = step(m_, state_, std::clamp(dt, 0.0, 0.1)).state;
    refresh();
}

// Applies the slider values to a copy of the given machine. Callers pass spec_.machine rather than
// m_, so overrides start from the declared signals and do not pile up.
Machine MachineView::withInputs(const Machine& machine) const {
    if (overrides_.empty()) return machine;
    Machine out = machine;
    out.dt = kSubStep;
    for (const auto& [index, value] : overrides_)
        if (index >= 0 && static_cast<size_t>(index) < out.inputSignals.size())
            out.inputSignals[static_cast<size_t>(index)] =
                out.inputSignals[static_cast<size_t>(index)].withValue(value);
    return out;
}

// Puts a free joint where its slider is. The rate is zeroed so that speed from before the drag
// does not carry the joint on from its new place.
void MachineView::setJoint(const std::string& part, double value) {
    state_.positions.set(part, value);
    state_.velocities.set(part, 0);
    settle();
    refresh();
}

// Stores one signal's slider value and derives m_ again from the spec. state_ is left alone, so
// time and joint positions go on from where they are; the trace path depends on the signals and
// must be made again.
void MachineView::setInput(int index, double value) {
    overrides_[index] = value;
    m_ = withInputs(spec_.machine);
    traceKey_.clear();
    refresh();
}

// Changes one script control. Without a usable answer the new value is still kept and shown, while
// the machine stays as it was.
void MachineView::setControl(const std::string& key, ExpValue value) {
    // The script runs before the state changes, so what it answers decides the new machine.
    ExpSettings next = values_;
    next.set(key, value);
    std::optional<PlainValue> answer = callRebuild(next);
    values_.set(key, value);
    if (answer) {
        raw_ = std::make_shared<const PlainValue>(std::move(*answer));
        spec_ = machineFromSpec(*raw_);
        m_ = withInputs(spec_.machine);
        computeFree();
        // Joints are matched by part name: one that survives the rebuild keeps its position and
        // rate, a new one begins at its start, and one that is gone drops out. Copying the old
        // state whole would keep coordinates for joints that no longer exist.
        MachineState fresh;
        for (const Joint& j : m_.joints) {
            fresh.positions.set(j.part, state_.positions.valueOr(j.part, j.start));
            fresh.velocities.set(j.part, state_.velocities.valueOr(j.part, 0));
        }
        fresh.time = state_.time;
        state_ = std::move(fresh);
        traceKey_.clear();
        // Rows stay unless what they are changed: the slider being dragged must survive its own rebuilds.
        aboutDirty_ = true;
        runIfDriven();
    }
    refresh();
}

// Returns controls, signals, joints, camera and selection to their starting values. The overrides
// go first and m_ is copied straight from the spec, so no slider value remains in the signals.
void MachineView::reset() {
    overrides_.clear();
    values_ = ExpSettings();
    for (const ExpControl& c : config_.controls) values_.set(c.key, c.defaultValue);
    if (std::optional<PlainValue> answer = callRebuild(values_)) {
        raw_ = std::make_shared<const PlainValue>(std::move(*answer));
        spec_ = machineFromSpec(*raw_);
    }
    m_ = spec_.machine;
    state_ = m_.initialState();
    picked_.reset();
    yaw_ = kStartYaw;
    pitch_ = kStartPitch;
    zoom_ = 1;
    pan_ = {};
    traceKey_.clear();
    settle();
    rowsBuilt_ = false;
    aboutDirty_ = true;
    refresh();
}

// The test uses the pose and camera of the last painted frame, so the hit agrees with what is on
// screen even if state_ has moved since. Before the first paint there is nothing to hit.
void MachineView::pick(double x, double y) {
    if (!lastPosed_ || !lastCamera_) return;
    const std::optional<std::string> hit = partAt(*lastPosed_, *lastCamera_, x, y);
    // Tapping the selected part again clears the selection, and so does tapping where there is no
    // part.
    picked_ = hit == picked_ ? std::nullopt : hit;
    refresh();
}

void MachineView::closeAbout() {
    picked_.reset();
    refresh();
}

// Trace points are stored in screen coordinates, so a camera move makes them stale. Rows and
// status do not depend on the camera, hence a repaint and no refresh.
void MachineView::cameraChanged() {
    traceKey_.clear();
    canvas_->update();
}

// The gesture's scale is applied to the zoom held here; multiplying the current zoom on each
// update would compound it.
void MachineView::onScaleStart() {
    zoomAtStart_ = zoom_;
}

// One pointer orbits and two zoom and pan. A 50-pixel drag turns the view by 0.5 rad. Pitch stops
// at 1.45 rad, just short of the quarter turn at about 1.571 where the view would be straight
// along the vertical.
void MachineView::onScaleUpdate(const experiments::ScaleUpdate& u) {
    if (u.pointerCount < 2) {
        yaw_ -= u.focalDelta.x() * 0.01;
        pitch_ = std::clamp(pitch_ + u.focalDelta.y() * 0.01, -1.45, 1.45);
    } else {
        zoom_ = std::clamp(zoomAtStart_ * u.scale, 0.25, 6.0);
        pan_.dx += u.focalDelta.x();
        pan_.dy += u.focalDelta.y();
    }
    cameraChanged();
}

// Each wheel event is one step whatever its size. The steps are not exact inverses: from 1, one
// each way ends at 0.99.
void MachineView::onWheel(double deltaY) {
    zoom_ = std::clamp(deltaY > 0 ? zoom_ * 0.9 : zoom_ * 1.1, 0.25, 6.0);
    cameraChanged();
}

// Builds one frame for the given size. It also updates lastCamera_, lastPosed_ and the stored
// trace path, so it must run on painting for pick to work.
whiteboard::DrawCmds MachineView::frameCommands(double width, double height) {
    std::vector<Part> posed = poseMachine(m_, state_);
    const IsoCamera camera = orbitCamera(posed, pan_, yaw_, pitch_, height, width, zoom_);
    lastCamera_ = camera;
    RenderOptions options;
    options.camera = camera;
    options.highlight = picked_;
    options.labels = spec_.labels;
    if (spec_.trace) {
        // The key names what the stored path was made from: canvas size, camera and signal
        // overrides, for example "0=1.5000" for signal 0. Time is left out, as the path spans a
        // whole period. Changes that the key cannot show, such as a rebuilt machine, clear
        // traceKey_ instead, and an empty key never equals one built here.
        std::string key = fixedDecimals(width, 3) + ":" + fixedDecimals(height, 3) + ":" + fixedDecimals(yaw_, 3) +
                          ":" + fixedDecimals(pitch_, 3) + ":" + fixedDecimals(zoom_, 3) + ":" +
                          fixedDecimals(pan_.dx, 0) + ":" + fixedDecimals(pan_.dy, 0) + ":";
        bool first = true;
        for (const auto& [index, value] : overrides_) {
            key += (first ? "" : ",") + std::to_string(index) + "=" + fixedDecimals(value, 4);
            first = false;
        }
        if (key != traceKey_) {
            traceKey_ = key;
            tracePath_ = tracePath(m_, *spec_.trace, camera);
            ++traceBuilds_;
        }
        // Fading depends on the current time, so the segments are made for each frame from the
        // stored points.
        for (auto& line : fadedTrace(tracePath_, *spec_.trace, state_.time, m_.signalPeriod()))
            options.overlay.emplace_back(std::move(line));
    }
    whiteboard::DrawCmds cmds = renderMachine(posed, options);
    // The pose is moved away only after renderMachine has used it.
    lastPosed_ = std::move(posed);
    return cmds;
}

// Skipped declaration entries count against a clear status as well as audit findings. With 12
// parts, 2 findings and 1 skipped entry the text is "12 parts · 2 findings, 1 skipped".
QString MachineView::statusText() const {
    const QString parts = QString::number(spec_.machine.parts.size());
    if (audit_.passes() && spec_.issues.empty()) return parts + QStringLiteral(" parts · audit clear");
    QString text =
        parts + QStringLiteral(" parts · ") + QString::number(audit_.findings.size()) + QStringLiteral(" findings");
    if (!spec_.issues.empty())
        text += QStringLiteral(", ") + QString::number(spec_.issues.size()) + QStringLiteral(" skipped");
    return text;
}

QString MachineView::statusTooltip() const {
    if (audit_.passes() && spec_.issues.empty()) return QStringLiteral("Every check at zero.");
    QStringList lines;
    for (const AuditFinding& f : audit_.findings) lines << QStringLiteral("• ") + qs(f.toString());
    for (const std::string& issue : spec_.issues) lines << QStringLiteral("• skipped: ") + qs(issue);
    return lines.join(u'\n');
}

// Makes the rows in a fixed order: script controls, signals that name a control, then free joints.
// updateRowValues finds them by position alone, so both must change together. Sliders begin at
// their lower end and get their real value from the updateRowValues call that follows in refresh.
void MachineView::rebuildRows() {
    using experiments::ExpChoiceRow;
    using experiments::ExpSliderRow;
    using experiments::ExpSwitchRow;
    const PalettePtr& pal = config_.palette;
    rows_.clear();
    for (const ExpControl& c : config_.controls) {
        const QString label = qs(c.label.empty() ? c.key : c.label);
        // The callbacks outlive this loop, so they capture copies of the key, index or part name
        // and not references into the configuration or machine.
        const std::string key = c.key;
        if (c.kind == "toggle") {
            rows_.push_back(
                new ExpSwitchRow(pal, label, QString(), false, [this, key](bool on) { setControl(key, on); }));
        } else if (c.kind == "choice") {
            // A choice sends its option's text, as the script's own experiment card does.
            QStringList options;
            for (const std::string& o : c.options) options << qs(o);
            rows_.push_back(new ExpChoiceRow(pal, label, QString(), options,
                                             [this, key](const QString& o) { setControl(key, o.toStdString()); }));
        } else {
            rows_.push_back(new ExpSliderRow(pal, label, c.min, c.min, c.max, qs(c.unit), 2,
                                             [this, key](double v) { setControl(key, v); }));
        }
    }
    for (size_t i = 0; i < m_.inputSignals.size(); ++i) {
        const Signal& s = m_.inputSignals[i];
        if (!s.control) continue;
        const QString label = s.label ? qs(*s.label) : partTitle(spec_, s.part) + u' ' + qs(*s.control);
        const QString unit = *s.control == "hz"      ? QStringLiteral(" Hz")
                             : *s.control == "phase" ? QStringLiteral(" rad")
                                                     : QString();
        // The index counts all signals, including those without a row, because setInput looks it
        // up in inputSignals.
        const int index = static_cast<int>(i);
        rows_.push_back(new ExpSliderRow(pal, label, s.min, s.min, s.max, unit, 2,
                                         [this, index](double v) { setInput(index, v); }));
    }
    for (const Joint& j : free_) {
        const bool hinge = j.kind == JointKind::hinge;
        // Each limit falls back on its own: a hinge with only a minimum of 0 gets a track from 0
        // to 6.2832.
        const double lo = j.min.value_or(hinge ? -kHingeRange : -kSliderRange);
        const double hi = j.max.value_or(hinge ? kHingeRange : kSliderRange);
        const std::string part = j.part;
        rows_.push_back(new ExpSliderRow(pal, partTitle(spec_, j.part), lo, lo, hi,
                                         hinge ? QStringLiteral(" rad") : QStringLiteral(" units"), 2,
                                         [this, part](double v) { setJoint(part, v); }));
    }
    card_->setControls(rows_);
}

// Writes current values into the existing rows. The casts are unchecked: they hold because the
// same tests on kind, control and free_, in the same order, chose the row types in rebuildRows.
void MachineView::updateRowValues() {
    using experiments::ExpChoiceRow;
    using experiments::ExpSliderRow;
    using experiments::ExpSwitchRow;
    size_t r = 0;
    for (const ExpControl& c : config_.controls) {
        QWidget* row = rows_[r++];
        const ExpValue* v = values_.find(c.key);
        if (c.kind == "toggle") {
            const bool on = v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
            static_cast<ExpSwitchRow*>(row)->setValue(on);
        } else if (c.kind == "choice") {
            const QString sel =
                v && std::holds_alternative<std::string>(*v) ? qs(std::get<std::string>(*v)) : QString();
            static_cast<ExpChoiceRow*>(row)->setSelected(sel);
        } else {
            // A control whose stored value is missing or not a number shows its default, or 0 if
            // that is no number either; the clamp then brings it into the slider's range.
            double x = std::holds_alternative<double>(c.defaultValue) ? std::get<double>(c.defaultValue) : 0;
            if (v && std::holds_alternative<double>(*v)) x = std::get<double>(*v);
            static_cast<ExpSliderRow*>(row)->setValue(clampRange(x, c.min, c.max));
        }
    }
    for (const Signal& s : m_.inputSignals) {
        if (!s.control) continue;
        static_cast<ExpSliderRow*>(rows_[r++])->setValue(clampRange(s.controlValue(), s.min, s.max));
    }
    for (const Joint& j : free_) {
        const bool hinge = j.kind == JointKind::hinge;
        const double lo = j.min.value_or(hinge ? -kHingeRange : -kSliderRange);
        const double hi = j.max.value_or(hinge ? kHingeRange : kSliderRange);
        static_cast<ExpSliderRow*>(rows_[r++])->setValue(clampRange(state_.positions.valueOr(j.part, j.start), lo, hi));
    }
}

void MachineView::refresh() {
    // Rows are made again only when what they are changes; a dragged slider must survive the
    // rebuild its own movement causes.
    std::string shape;
    // The shape is a text such as "ctoggle:lamp;s0;jarm;". It leaves out current values, so moving
    // a slider does not alter it; rowsBuilt_ forces new rows when the shape is equal but labels or
    // ranges may differ.
    for (const ExpControl& c : config_.controls) shape += "c" + c.kind + ":" + c.key + ";";
    for (size_t i = 0; i < m_.inputSignals.size(); ++i)
        if (m_.inputSignals[i].control) shape += "s" + std::to_string(i) + ";";
    for (const Joint& j : free_) shape += "j" + j.part + ";";
    if (shape != rowShape_ || !rowsBuilt_) {
        rowShape_ = shape;
        rowsBuilt_ = true;
        rebuildRows();
    }
    updateRowValues();
    auto* status = static_cast<StatusLine*>(status_);
    status->set(audit_.passes() && spec_.issues.empty(), statusText(), statusTooltip(), rebuildErrorText_);
    // aboutDirty_ covers the case where the same part stays selected but its title or text may
    // have changed.
    if (picked_ != aboutShown_ || aboutDirty_) showAbout();
    canvas_->update();
}

// Replaces the card with one for the selected part, or just removes it when nothing is selected.
// The flags are settled before the early return, so refresh does not call again on the next tick.
void MachineView::showAbout() {
    if (about_) {
        // The call can come from the card's own close button, through closeAbout and refresh, so
        // deleting it at once would destroy the button during its click signal. Hiding it takes it
        // off the screen until Qt deletes it.
        about_->deleteLater();
        about_->hide();
        about_ = nullptr;
    }
    aboutShown_ = picked_;
    aboutDirty_ = false;
    if (!picked_) return;
    const MachineAbout* entry = spec_.aboutOf(*picked_);
    about_ = new AboutCard(
        partTitle(spec_, *picked_), entry ? qs(entry->text) : QString(), [this] { closeAbout(); }, canvas_);
    placeAbout();
    about_->show();
}

// Keeps the card 12 pixels from the left, right and bottom edges: a canvas 600 wide gives a card
// 576 wide.
void MachineView::placeAbout() {
    if (!about_) return;
    // The width is fixed before adjustSize, since the height of the wrapped body depends on it,
    // and the move then needs that height.
    about_->setFixedWidth(std::max(0, canvas_->width() - 24));
    about_->adjustSize();
    about_->move(12, canvas_->height() - about_->height() - 12);
}

} // namespace quirn::machines
