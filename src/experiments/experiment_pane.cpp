/*
 * Shows one script in a centred card and swaps the card's body as loading proceeds. The
 * constructor puts up a loading text and starts loadExperimentPane, which fetches the run,
 * prepares an engine for a script with a declaration, and hands both to finishLoad if the pane
 * still exists. finishLoad then picks a message, an experiment view or a machine view. Whatever it
 * picks goes through setBody, the one place that replaces the body.
 */
#include "experiments/experiment_pane.h"

#include "experiments/wren_experiment_view.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quirn::experiments {

namespace {

class CloseButton : public QAbstractButton {
public:
    CloseButton(PalettePtr palette, QWidget* parent) : QAbstractButton(parent), palette_(std::move(palette)) {
        // The 16-pixel icon is drawn at offset 8, which centres it in these 32 pixels: (32 - 16) /
        // 2 = 8.
        setFixedSize(32, 32);
        setToolTip(QStringLiteral("Close"));
        setAccessibleName(QStringLiteral("Close"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDeskIcon(p, DeskIcon::close, QRectF(8, 8, 16, 16), palette_->muted);
    }

private:
    PalettePtr palette_;
};

class PaneCard : public QWidget {
public:
    explicit PaneCard(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(palette_->glass);
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays sharp and is
        // not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    }

private:
    PalettePtr palette_;
};

} // namespace

// A free function holding a QPointer, since the pane may be closed during an await. The script is
// taken by value so that the copy lives as long as the coroutine.
QCoro::Task<void> loadExperimentPane(QPointer<ExperimentPane> pane, AppState* state, ScriptOnPage script) {
    auto runTask = AppStateScriptRun::of(*state).runnableScript(script);
    std::optional<ScriptRun> run = co_await runTask;
    std::shared_ptr<WrenExperimentEngine> engine;
    std::vector<ExpControl> controls;
    if (run && run->declaration) {
        // A machine answers new settings through an engine of its own; without one it still shows.
        try {
            auto e = std::make_shared<WrenExperimentEngine>();
            auto load = e->loadBytecode(run->bytecode);
            co_await load;
            controls = e->readControls();
            // Handed over last: if loading or reading the controls throws, engine stays null and
            // controls stay empty, and finishLoad still receives the run.
            engine = std::move(e);
        } catch (const std::exception&) {
            engine.reset();
        }
    }
    // Checked after the last await. Nothing suspends between here and finishLoad, so the pane
    // cannot disappear in between.
    if (!pane) co_return;
    pane->finishLoad(std::move(run), std::move(engine), std::move(controls));
}

QString ExperimentPane::titleFor(const ScriptOnPage& script) {
    // Trimming decides whether the title counts as blank; a title with other text is returned with
    // its spaces intact.
    return script.title.trimmed().isEmpty() ? QStringLiteral("Experiment") : script.title;
}

ExperimentPane::ExperimentPane(PalettePtr palette, AppState& state, ScriptOnPage script, std::function<void()> onClose,
                               MachineViewFactory machines, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), script_(std::move(script)), onClose_(std::move(onClose)),
      machines_(std::move(machines)) {
    card_ = new PaneCard(palette_, this);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(16, 12, 8, 16);
    cardLayout_->setSpacing(4);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(titleFor(script_), card_);
    title->setFont(DeskType::body().font);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, palette_->ink);
    title->setPalette(tp);
    header->addWidget(title, 1);
    auto* close = new CloseButton(palette_, card_);
    QObject::connect(close, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    close_ = close;
    header->addWidget(close);
    cardLayout_->addLayout(header);
    showText(QString()); // the progress state until the run arrives
    text_->setText(QStringLiteral("Loading…"));
    // Started last because a QCoro task runs at once up to its first suspension, and finishLoad
    // needs the card, its layout and the first body in place. Dropping the returned task does not
    // stop it.
    loadExperimentPane(this, &state, script_);
}

ExperimentPane::~ExperimentPane() = default;

// Takes ownership: adding the widget to the layout makes the card its parent. The old body goes
// through deleteLater, so it survives until control returns to the event loop.
void ExperimentPane::setBody(QWidget* body) {
    if (body_) body_->deleteLater();
    body_ = body;
    text_ = nullptr;
    cardLayout_->addWidget(body_, 1);
    body_->show();
    // The handler ignores its event argument, so null is fine for placing the card without a real
    // resize.
    resizeEvent(nullptr);
}

void ExperimentPane::showText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(24, 24, 24, 24);
    label->setFont(DeskType::small().font);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, palette_->muted);
    label->setPalette(lp);
    setBody(label);
    // Must follow setBody, which resets text_ to null; bodyText() relies on text_ being set just
    // while a label is the body.
    text_ = label;
}

QString ExperimentPane::bodyText() const {
    return text_ ? text_->text() : QString();
}

// Cases are ruled out in order: no run, then no declaration (an experiment view if interactive, a
// note if not), then no machine factory. A missing engine is not an error; the machine is shown
// without rebuild.
void ExperimentPane::finishLoad(std::optional<ScriptRun> run, std::shared_ptr<WrenExperimentEngine> engine,
                                std::vector<ExpControl> controls) {
    loading_ = false;
    if (!run) {
        showText(QString::fromLatin1(kCannotOpen));
        return;
    }
    if (!run->declaration) {
        if (!run->interactive) {
            showText(QString::fromLatin1(kDrawsOntoPage));
            return;
        }
        WrenExperimentView::Config c;
        c.palette = palette_;
        c.bytecode = run->bytecode;
        c.title = script_.title;
        c.canvasWidth = 400;
        c.placement = CardPlacement::bounded;
        setBody(new WrenExperimentView(std::move(c)));
        return;
    }
    if (!machines_) {
        showText(QString::fromLatin1(kCannotOpen));
        return;
    }
    engine_ = std::move(engine);
    MachinePaneInput input;
    input.title = script_.title.trimmed().isEmpty() ? QStringLiteral("Machine") : script_.title;
    input.declaration = *run->declaration;
    input.controls = std::move(controls);
    if (engine_) {
        // The pane holds the engine, and the closure a weak reference, so a view that outlives the
        // pane gets nullopt from rebuild instead of keeping the engine alive.
        std::weak_ptr<WrenExperimentEngine> weak = engine_;
        // Each call into the script runs on the engine's step budget, so a script that loops ends
        // as an error line here instead of freezing the card.
        auto lastError = std::make_shared<QString>();
        // lastError is shared with rebuildError below, so copies of either function see the
        // outcome of the latest rebuild.
        input.rebuild = [weak, lastError](const ExpSettings& settings) -> std::optional<PlainValue> {
            auto e = weak.lock();
            lastError->clear();
            if (!e) return std::nullopt;
            const size_t before = e->errorLines().size();
            const std::string last = before ? e->errorLines().back() : std::string();
            // A step of 0 applies the settings without letting time pass in the simulation.
            e->updateWith(settings, 0);
            auto decl = e->readDeclaration();
            // With 3 lines before and 5 after, lines[3] is the first new one. Once the list is
            // full at 200 its size no longer grows, so a changed last line is the sign of a new
            // error.
            const auto& lines = e->errorLines();
            // The first new line says what went wrong; the ones after it are where.
            if (lines.size() > before)
                *lastError = QString::fromStdString(lines[before]);
            else if (!lines.empty() && lines.back() != last)
                *lastError = QString::fromStdString(lines.back());
            if (decl && decl->is_object()) return decl;
            return std::nullopt;
        };
        input.rebuildError = [lastError] { return *lastError; };
    }
    // The input is a local, so the factory must copy what its view keeps. No parent is passed
    // because setBody adopts the widget.
    setBody(machines_(palette_, input, nullptr));
}

void ExperimentPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x99101826));
}

void ExperimentPane::resizeEvent(QResizeEvent*) {
    // Leaves a 24-pixel margin and caps the card at 560 by 720: a pane of 1000 by 600 has 952 by
    // 552 to offer, so the card becomes 560 by 552.
    const QRect area = rect().adjusted(24, 24, -24, -24);
    const int w = std::min(560, area.width());
    const int h = std::min(720, area.height());
    card_->setGeometry(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
}

} // namespace quirn::experiments
