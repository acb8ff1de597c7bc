/*
 * Shows a study plan as a preview and, on request, has it started. The first show event asks for
 * the preview, whose result lands in plan_; the start button then sends a freshly computed seed
 * through acceptPlan. Both requests run as coroutines that can outlast the window, so they test
 * the shared alive_ flag after waiting and before they touch it. Results, state changes and
 * resizes go through scheduleRefresh, which compares bodyKey on a later event-loop turn and
 * replaces the whole body when it differs.
 */
#include "desk/plan_proposal_overlay.h"

#include "desk/declared_coverage.h"
#include "platform/day_text.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/shared_views.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// Opaque: the leading FF is the alpha byte. The box for topics that don't fit derives its 10% fill
// and 40% border from it.
const QColor kWarning = QColor::fromRgba(0xFFC2543B);

// Paints the whole width in the secondary colour and lays the accent part over its left end. The
// share is not clamped here, so callers pass 0..1, as newMaterialShare returns.
class PhaseBar : public QWidget {
public:
    PhaseBar(PalettePtr palette, double share) : palette_(std::move(palette)), share_(share) {
        setObjectName(QStringLiteral("phaseBar"));
        setFixedHeight(10);
    }
    double share() const { return share_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette_->secondary);
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        // At 400 px and a share of 0.75 the accent covers the left 300 px. A share of 0 skips the
        // second shape altogether.
        if (share_ > 0) {
            p.setBrush(palette_->accent);
            p.drawRoundedRect(QRectF(0, 0, width() * share_, height()), 5, 5);
        }
    }

private:
    PalettePtr palette_;
    double share_;
};

// Builds one legend entry for the phase bar. It is returned without a parent; the layout it is
// added to gives it one.
QWidget* key(PalettePtr palette, const QColor& colour, const QString& text) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* dot = new QWidget;
    dot->setFixedSize(8, 8);
    // A radius of half the 8 px side turns the square into a round dot.
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(colour.name(QColor::HexArgb)));
    row->addWidget(dot);
    row->addWidget(deskTextLabel(text, DeskType::small().withColor(palette->muted)));
    return w;
}

QWidget* figure(const MockPalette& pal, qint64 number, const QString& caption) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("figure"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(14, 10, 14, 10);
    col->setSpacing(2);
    col->addWidget(deskTextLabel(QString::number(number), DeskType::figure().withColor(pal.ink)));
    col->addWidget(deskTextLabel(caption, DeskType::small().withColor(pal.muted)));
    // The selector names the object, so the border stays on the card and is not inherited by the
    // two labels inside it.
    w->setStyleSheet(QStringLiteral("QWidget#figure{background:%1;border:1px solid %2;border-radius:12px;}")
                         .arg(pal.faint.name(QColor::HexArgb), pal.hairline.name(QColor::HexArgb)));
    // Has a plain QWidget paint the background and border its style sheet describes.
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

} // namespace

// Divides what is left after the reserve by the runway: 100 days with 30 held back give 0.7. A
// runway of zero or less counts as one day, which avoids a division by zero, and the reserve is
// clamped to 0..runway, so a reserve longer than the runway gives 0 and a negative one gives 1.
double newMaterialShare(qint64 runwayDays, qint64 revisionReserveDays) {
    const double runway = runwayDays > 0 ? double(runwayDays) : 1.0;
    const double reserve = std::clamp(double(revisionReserveDays), 0.0, runway);
    return (runway - reserve) / runway;
}

// Titles are compared exactly, so blocks "Algebra", "Optics", "Algebra" give "Algebra · Optics",
// while titles differing in case both stay.
QString dayTitles(const CadraPlanDay& day) {
    if (day.isRest()) return QStringLiteral("Rest");
    QStringList titles;
    for (const CadraPlanBlock& b : day.blocks)
        if (!titles.contains(b.title)) titles << b.title;
    return titles.join(QStringLiteral(" · "));
}

// Adds up the minutes of all blocks, including those whose repeated title dayTitles leaves out:
// 30, 45 and 30 give "105m". Longer totals are not turned into hours.
QString dayTotal(const CadraPlanDay& day) {
    if (day.isRest()) return QStringLiteral("—");
    qint64 total = 0;
    for (const CadraPlanBlock& b : day.blocks) total += b.estMins;
    return QStringLiteral("%1m").arg(total);
}

PlanProposalOverlay::PlanProposalOverlay(PalettePtr palette, AppState& state, CadraGoal goal,
                                         std::shared_ptr<DeclaredCoverage> declarations, Actions actions,
                                         QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), goal_(std::move(goal)),
      declared_(std::move(declarations)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("planProposalOverlay"));
    // The page supplies the scroll area, the column and its layout. resizeEvent sizes the first
    // two and buildBody fills the third, so they must be set before either runs.
    const DeskColumnPage page = deskColumnPage(this, *palette_);
    scroll_ = page.scroll;
    column_ = page.column;
    columnLayout_ = page.layout;
    connect(&state_, &AppState::changed, this, [this] { scheduleRefresh(); });
    // Builds a first body at once, before any plan has been asked for.
    refreshNow();
}

// The coroutines hold weak references to this flag. It turns false before the members are
// destroyed, so the check also stops a coroutine that resumes while another owner still keeps the
// flag alive.
PlanProposalOverlay::~PlanProposalOverlay() {
    *alive_ = false;
}

void PlanProposalOverlay::resizeEvent(QResizeEvent*) {
    scroll_->setGeometry(rect());
    const int margin = width() < kNarrowBelow ? 12 : 24;
    // The column keeps a margin on both sides within 240..680: a 700 px window gives 700 - 24 =
    // 676, a 1000 px one is capped at 680, and a 200 px one still gets 240.
    column_->setFixedWidth(std::max(240, std::min(kMaxWidth, width() - 2 * margin)));
    scheduleRefresh();
}

// The request waits for a turn of its own after the show event, and is dropped if the window is
// hidden by then. Later shows return at the flag and do not ask again.
void PlanProposalOverlay::showEvent(QShowEvent*) {
    if (previewStarted_) return;
    previewStarted_ = true;
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) preview();
    });
}

// Computed at each call and not stored, so a request carries the declarations as they stand when
// it is sent. Without a course or a declarations object the seed is empty.
std::vector<std::pair<qint64, int>> PlanProposalOverlay::seed() const {
    if (!goal_.courseId || !declared_) return {};
    return declared_->seedFor(*goal_.courseId);
}

namespace {
// Takes its arguments by value so they live in the coroutine frame. The self pointer is raw and
// says nothing about whether the window still exists; alive answers that.
QCoro::Task<void> previewTask(std::weak_ptr<bool> alive, PlanProposalOverlay* self, AppState* state,
                              std::shared_ptr<DeclaredCoverage> declared, qint64 goalId,
                              std::function<void(std::optional<CadraStudyPlan>)> done) {
    // The declarations' load was started with the window: a preview before it ended would rest on
    // fewer declarations than the start later sends.
    if (declared && !declared->loaded()) {
        auto loading = declared->whenLoaded();
        co_await loading;
    }
    // Has to come before self is used, because the window may have been closed during the load.
    // expired() covers a flag that is gone, the value one whose window is being destroyed.
    if (alive.expired() || !*alive.lock()) co_return;
    auto previewing = state->cadra().previewPlan(goalId, self->seed());
    std::optional<CadraStudyPlan> plan = co_await previewing;
    if (alive.expired() || !*alive.lock()) co_return;
    // The callback captures the window, hence the second check right before it.
    done(std::move(plan));
}

// Repeats the wait for the load, since accept() is public and can be called before a preview has
// waited. The seed is computed anew, so the start sends the declarations of that moment and not a
// copy kept from the preview.
QCoro::Task<void> acceptTask(std::weak_ptr<bool> alive, PlanProposalOverlay* self, AppState* state,
                             std::shared_ptr<DeclaredCoverage> declared, qint64 goalId,
                             std::function<void(bool)> done) {
    if (declared && !declared->loaded()) {
        auto loading = declared->whenLoaded();
        co_await loading;
    }
    if (alive.expired() || !*alive.lock()) co_return;
    auto accepting = state->cadra().acceptPlan(goalId, self->seed());
    const bool ok = co_await accepting;
    if (alive.expired() || !*alive.lock()) co_return;
    done(ok);
}
} // namespace

// The returned task is not kept: a QCoro coroutine starts at once and runs on without it. An empty
// result also replaces an earlier plan, which brings back the status view.
void PlanProposalOverlay::preview() {
    previewTask(alive_, this, &state_, declared_, goal_.id, [this](std::optional<CadraStudyPlan> plan) {
        plan_ = std::move(plan);
        // A second plan leaves plan_.has_value() unchanged, so without the counter bodyKey could
        // stay equal and the old figures would remain on screen.
        ++planVersion_;
        scheduleRefresh();
    });
}

void PlanProposalOverlay::accept() {
    // Ignores a second start while the first is under way; the flag drops again when the result
    // arrives, whether it succeeded or not.
    if (saving_) return;
    saving_ = true;
    scheduleRefresh();
    acceptTask(alive_, this, &state_, declared_, goal_.id, [this](bool ok) {
        saving_ = false;
        scheduleRefresh();
        // Runs last, so nothing here touches the window after the caller's code has run. After a
        // failed start the plan stays and the button can be pressed again.
        if (ok && actions_.afterStart) actions_.afterStart();
    });
}

// Several requests within one turn lead to a single refresh. The flag is lowered before
// refreshNow, so a request raised during the rebuild gets a turn of its own. The timer has the
// window as context and is dropped with it.
void PlanProposalOverlay::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refreshNow();
    });
}

// Anything changeable that buildBody reads has to appear here, or a change to it will not be
// drawn. Width counts only as the narrow flag: going from 900 to 800 px keeps the body, going from
// 730 to 710 rebuilds it. The goal is absent because it is fixed at construction.
QString PlanProposalOverlay::bodyKey() const {
    const AppStateCadra& c = state_.cadra();
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(c.planBusy)
        .arg(c.planError.value_or(QString()))
        .arg(planVersion_)
        .arg(plan_.has_value())
        .arg(saving_)
        .arg(width() < kNarrowBelow);
}

void PlanProposalOverlay::refreshNow() {
    const QString key = bodyKey();
    if (key == shownKey_ && body_) return;
    shownKey_ = key;
    buildBody();
}

void PlanProposalOverlay::buildBody() {
    if (body_) {
        // Rebuilds run at a turn of their own, never inside a tap on the old body.
        columnLayout_->removeWidget(body_);
        delete body_;
    }
    const AppStateCadra& c = state_.cadra();
    auto* pane = new GlassPane(palette_, 16, QMargins(24, 22, 24, 22));
    QWidget* content;
    // The ring appears only while there is no plan; a repeated preview leaves the current plan
    // visible until its result arrives.
    if (c.planBusy && !plan_) {
        content = new QWidget;
        content->setFixedHeight(240);
        auto* l = new QVBoxLayout(content);
        l->addWidget(new ProgressRing(palette_), 0, Qt::AlignCenter);
    } else if (!plan_) {
        // Reached with no plan and no request running. The student can ask again or go to the time
        // setting through the caller's callback.
        SurfaceStatus::Options o;
        o.title = QStringLiteral("No plan can be built yet");
        o.message = c.planError;
        o.icon = DeskIcon::clock;
        o.onRetry = [this] { preview(); };
        o.actionLabel = QStringLiteral("Set my time");
        o.onAction = actions_.setMyTime;
        auto* status = new SurfaceStatus(palette_, classifySurfaceError(c.planError), o);
        status->setMinimumHeight(240);
        content = status;
    } else {
        content = buildPlan(*plan_);
    }
    pane->setChild(content);
    body_ = pane;
    columnLayout_->addWidget(body_);
}

QWidget* PlanProposalOverlay::buildPlan(const CadraStudyPlan& plan) {
    const MockPalette& pal = *palette_;
    // Read once per build; the flag in bodyKey is what brings a new layout when the width crosses
    // the limit.
    const bool narrow = width() < kNarrowBelow;
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(new Eyebrow(QStringLiteral("Your plan"), palette_));
    col->addWidget(deskTextLabel(goal_.goal, DeskType::display().withColor(pal.ink), QStringLiteral("goal"), true));
    col->addWidget(deskTextLabel(QStringLiteral("%1 days to %2").arg(plan.runwayDays).arg(prettyDay(plan.examDate)),
                                 DeskType::body().withColor(pal.muted), QStringLiteral("runway")));
    col->addSpacing(6);
    col->addWidget(new PhaseBar(palette_, newMaterialShare(plan.runwayDays, plan.revisionReserveDays)));
    auto* keys = new QHBoxLayout;
    keys->setSpacing(16);
    keys->addWidget(
        key(palette_, pal.accent, QStringLiteral("New material to %1").arg(prettyDay(plan.newMaterialEnds))));
    keys->addWidget(
        key(palette_, pal.secondary, QStringLiteral("%1 days revision + mocks").arg(plan.revisionReserveDays)));
    keys->addStretch();
    // Stacks the two legend entries on a narrow window, where they would not fit side by side.
    if (narrow) keys->setDirection(QBoxLayout::TopToBottom);
    col->addLayout(keys);
    col->addSpacing(6);
    auto* figures = new QBoxLayout(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    figures->setSpacing(10);
    // Equal stretch factors share the row evenly among the three cards.
    figures->addWidget(figure(pal, plan.weeklyTargetTopics, QStringLiteral("topics a week")), 1);
    figures->addWidget(figure(pal, plan.scheduledTopics, QStringLiteral("topics to cover")), 1);
    figures->addWidget(figure(pal, plan.revisionReserveDays, QStringLiteral("days held back")), 1);
    col->addLayout(figures);
    if (plan.unscheduledTopics != 0) {
        auto* fit = new QWidget;
        fit->setObjectName(QStringLiteral("doesNotFit"));
        fit->setAttribute(Qt::WA_StyledBackground);
        fit->setStyleSheet(
            QStringLiteral("QWidget#doesNotFit{background:%1;border:1px solid %2;border-radius:12px;}")
                .arg(withAlpha(kWarning, 0.10).name(QColor::HexArgb), withAlpha(kWarning, 0.40).name(QColor::HexArgb)));
        auto* f = new QVBoxLayout(fit);
        f->setContentsMargins(14, 12, 14, 12);
        f->addWidget(deskTextLabel(QStringLiteral("%1 topics don't fit").arg(plan.unscheduledTopics),
                                   DeskType::title().withColor(kWarning)));
        f->addWidget(
            deskTextLabel(QStringLiteral("They are not dropped — there is just no room before revision starts. More "
                                         "hours a week, a later date, or a narrower goal."),
                          DeskType::small().withColor(pal.ink), {}, true));
        auto* more = new GhostButton(QStringLiteral("More hours"), palette_);
        more->setOnTap(actions_.setMyTime);
        f->addWidget(more, 0, Qt::AlignLeft);
        col->addWidget(fit);
    }
    col->addSpacing(6);
    col->addWidget(new Eyebrow(QStringLiteral("Your first week"), palette_));
    // A plan of three days shows three rows, and an empty one leaves just the heading.
    const size_t shown = std::min<size_t>(7, plan.days.size());
    for (size_t i = 0; i < shown; ++i) {
        const CadraPlanDay& d = plan.days[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("day"));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 2, 0, 2);
        // The day as the rest of the desk writes one ("Thu 17 Dec"); a text that is no date as sent.
        const std::optional<QDate> day = serviceDay(d.date);
        auto* date =
            deskTextLabel(day ? shortDay(*day, QDate::currentDate()) : d.date, DeskType::small().withColor(pal.muted));
        // A fixed width lines up the titles of all rows.
        date->setFixedWidth(96);
        r->addWidget(date);
        auto* titles = deskTextLabel(dayTitles(d), DeskType::body().withColor(d.isRest() ? pal.muted : pal.ink),
                                     QStringLiteral("titles"));
        titles->setMinimumWidth(0);
        // Ignored drops the label's size hint, so a long run of joined titles is cut at the space
        // left instead of widening the column.
        titles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        r->addWidget(titles, 1);
        r->addWidget(deskTextLabel(dayTotal(d), DeskType::small().withColor(pal.muted), QStringLiteral("total")));
        col->addWidget(row);
    }
    col->addSpacing(10);
    auto* actions = new QHBoxLayout;
    HighlighterButton::Options wide;
    wide.expand = true;
    // saving_ is part of bodyKey, so the button is rebuilt disabled with its other caption and
    // comes back once the result is in.
    wide.enabled = !saving_;
    auto* start =
        new HighlighterButton(saving_ ? QStringLiteral("Saving…") : QStringLiteral("Start this plan"), palette_, wide);
    start->setObjectName(QStringLiteral("start"));
    start->setOnPressed([this] { accept(); });
    actions->addWidget(start, 1);
    auto* change = new GhostButton(QStringLiteral("Change my time"), palette_);
    change->setOnTap(actions_.setMyTime);
    actions->addWidget(change);
    col->addLayout(actions);
    col->addWidget(
        deskTextLabel(QStringLiteral("Nothing is saved until you start it."), DeskType::small().withColor(pal.muted)));
    return box;
}

// Walks the body's widget tree, so the order follows parent and child order and not positions on
// screen. Visibility is tested relative to the body, which lets it work while the window itself is
// not shown.
QStringList PlanProposalOverlay::shownTexts() const {
    QStringList out;
    if (!body_) return out;
    for (QWidget* w : body_->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(body_)) continue;
        // The first matching type wins, so one widget is not listed under two branches.
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        else if (auto* e = dynamic_cast<Eyebrow*>(w))
            out << e->shownText();
        else if (auto* s = dynamic_cast<SurfaceStatus*>(w))
            out << s->shownTitle() << s->buttonLabels();
    }
    return out;
}

} // namespace quirn
