/*
 * Draws one goal's progress: days to the exam, pace, a readiness figure with bars, and a placement
 * prompt. A subject's readiness is half topic coverage and half placement level, and the headline
 * is the plain mean of the subjects. firstShown starts two loads, while bodyKey and buildBody both
 * read the goal's dashboard and pace from the shared AppStateCadra. bodyKey condenses the
 * displayed data into one string, so it and buildBody have to change together. Buttons run the
 * callbacks in actions_ and alter no state here.
 */
#include "desk/planning/goal_analytics_overlay.h"
#include "log/log.h"

#include "desk/planning/pace_card.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_format.h"
#include "ui/shared_views.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <map>

namespace quirn {

namespace {

// The bar asks for no width of its own and relies on the column to stretch it. The value goes to
// paintBar unclamped, and the palette pointer is copied into the closure because painting happens
// long after this returns.
PaintedPiece* readinessBar(PalettePtr palette, const QString& name, double value, int height) {
    return new PaintedPiece(name, QSize(0, height), [palette, value](QPainter& g, const QRectF& r) {
        const MockPalette& p = *palette;
        QLinearGradient grad(r.topLeft(), r.topRight());
        grad.setColorAt(0, p.accent);
        grad.setColorAt(1, p.accentDeep);
        // fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor ignores; without
        // it the track would be opaque instead of a faint tint over the background.
        const QColor track = p.dark ? QColor::fromRgba(0x22FFFFFF) : QColor::fromRgba(0x1A21314B);
        paintBar(g, r, value, track, QBrush(grad));
    });
}

} // namespace

double levelScore(const QString& level) {
    const QString l = level.trimmed().toLower();
    if (l == QLatin1String("advanced")) return 1.0;
    if (l == QLatin1String("intermediate")) return 0.66;
    if (l == QLatin1String("foundation")) return 0.33;
    // An empty or unknown level also ends here, so a subject without a placement can earn no more
    // than the coverage half of its readiness.
    return 0;
}

// Rows follow the order of d.subjects, and a level whose subject is not listed there is dropped.
// Names must match exactly, including case. With 3 of 4 topics done and level "intermediate",
// readiness is 0.5 × 0.75 + 0.5 × 0.66 = 0.705.
std::vector<SubjectReadiness> subjectReadiness(const CadraStudyDashboard& d) {
    std::map<QString, QString> levels; // a later entry for a subject replaces an earlier one
    for (const CadraSubjectLevel& l : d.levels) levels[l.subject] = l.level;
    std::vector<SubjectReadiness> out;
    for (const CadraDashSubject& s : d.subjects) {
        // A subject without topics counts as zero coverage instead of dividing by zero; the casts
        // prevent integer division, which would turn 3 of 4 into 0.
        const double coverage = s.total == 0 ? 0 : double(s.completed) / double(s.total);
        const auto it = levels.find(s.subject);
        const QString level = it == levels.end() ? QString() : it->second;
        out.push_back({s.subject, level, 0.5 * coverage + 0.5 * levelScore(level)});
    }
    return out;
}

// Subjects weigh the same whatever their topic count: rows of 0.7 and 0.2 give 0.45. With no
// subjects the figure falls back to plain topic completion, where no level is involved and
// finishing all topics gives 1.0.
double overallReadiness(const CadraStudyDashboard& d) {
    const std::vector<SubjectReadiness> rows = subjectReadiness(d);
    if (rows.empty()) return d.total == 0 ? 0 : double(d.completed) / double(d.total);
    double sum = 0;
    for (const SubjectReadiness& r : rows) sum += r.readiness;
    return sum / double(rows.size());
}

QString readinessPercent(double readiness) {
    return QStringLiteral("%1%").arg(roundHalfAway(100 * readiness));
}

GoalAnalyticsOverlay::GoalAnalyticsOverlay(PalettePtr palette, AppState& state, CadraGoal goal, Actions actions,
                                           QWidget* parent)
    : PlanningWindow(std::move(palette), state, 640, parent), goal_(std::move(goal)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("goalAnalyticsOverlay"));
    // Runs in this constructor's body, when goal_ and actions_ are set and virtual calls reach
    // this class's overrides; from the base constructor they would not.
    refreshNow();
}

// Neither load is awaited. The locals just hold the returned values until the function ends, and
// the window takes its data from the state instead.
void GoalAnalyticsOverlay::firstShown() {
    auto dashboards = state_.cadra().loadGoalDashboards();
    auto pace = state_.cadra().loadPace(goal_.id);
}

// Any further value that buildBody starts to read belongs in this key, otherwise two different
// bodies would share one key. The goal's name is left out because goal_ is a copy that is not
// changed after construction.
QString GoalAnalyticsOverlay::bodyKey() const {
    const AppStateCadra& c = state_.cadra();
    QStringList k;
    k << QString::number(width() < kNarrowBelow) << QString::number(contentWidth())
      << QString::number(c.goalDashboardsLoading);
    if (const auto it = c.goalDashboards.find(goal_.id); it != c.goalDashboards.end()) {
        const CadraStudyDashboard& d = it->second;
        k << d.examType << QString::number(d.daysToExam.value_or(-99999)) << QString::number(d.completed)
          << QString::number(d.total) << d.overallLevel;
        for (const CadraDashSubject& s : d.subjects)
            k << QStringLiteral("%1|%2|%3").arg(s.subject).arg(s.completed).arg(s.total);
        for (const CadraSubjectLevel& l : d.levels) k << l.subject + QLatin1Char('=') + l.level;
    }
    if (const auto it = c.paceByGoal.find(goal_.id); it != c.paceByGoal.end()) {
        const CadraPace& p = it->second;
        // The call with two arguments fills %7 and %8 together, which is why spareDays lands in
        // %9. Keep markers and arguments in step when adding a field.
        k << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                 .arg(p.verdict)
                 .arg(p.daysLeft)
                 .arg(p.remainingTopics)
                 .arg(p.requiredPerWeek)
                 .arg(p.actualPerWeek7)
                 .arg(p.actualPerWeek14)
                 .arg(p.projectedFinish, p.newMaterialEnds)
                 .arg(p.spareDays)
          << QStringLiteral("%1|%2|%3|%4")
                 .arg(p.revisionReserveDays)
                 .arg(p.revisionReserveDaysLeft)
                 .arg(p.revisionReserveIntact)
                 .arg(p.historyDays);
    }
    // A control character separates the fields, so that "1","23" and "12","3" do not join into the
    // same key.
    return k.join(QChar(0x1F));
}

void GoalAnalyticsOverlay::buildBody(QVBoxLayout* column) {
    const MockPalette& p = pal();
    const AppStateCadra& c = state_.cadra();
    const auto it = c.goalDashboards.find(goal_.id);
    // Loading matters just when there is no dashboard for this goal. During a reload the existing
    // entry is still drawn, so the numbers are not replaced by a ring.
    if (it == c.goalDashboards.end()) {
        if (c.goalDashboardsLoading) {
            auto* box = new QWidget;
            box->setFixedHeight(220);
            auto* l = new QVBoxLayout(box);
            l->addWidget(new ProgressRing(palette_), 0, Qt::AlignCenter);
            column->addWidget(box);
            return;
        }
        SurfaceStatus::Options o;
        o.title = QStringLiteral("No progress to show yet");
        o.message = QStringLiteral("We don't have a course for “") + goal_.goal +
                    QStringLiteral("” yet, so there's nothing to measure. Add a plan or pick a goal with content.");
        auto* status = new SurfaceStatus(palette_, SurfaceStatusKind::empty, o);
        status->setObjectName(QStringLiteral("analyticsEmpty"));
        status->setMinimumHeight(232);
        column->addWidget(status);
        return;
    }
    const CadraStudyDashboard& d = it->second;
    {
        // Written on every full build, not once per window. The ordered JSON keeps the fields in
        // this sequence, and the two day counts are left out when the dashboard or the pace has
        // none.
        nlohmann::ordered_json shown{{"goal", goal_.goal.toStdString()},
                                     {"exam", d.examType.toStdString()},
                                     {"done", d.completed},
                                     {"topics", d.total}};
        if (d.daysToExam) shown["daysToExam"] = *d.daysToExam;
        if (const auto pace = c.paceByGoal.find(goal_.id); pace != c.paceByGoal.end())
            shown["daysLeft"] = pace->second.daysLeft;
        Log::i(QStringLiteral("Analytics"), QStringLiteral("shown"), shown);
    }
    column->addWidget(new Eyebrow(QStringLiteral("Goal analytics"), palette_));
    column->addSpacing(8);
    auto* head = new QHBoxLayout;
    auto* title = deskLabel(goal_.goal, DeskType::display().withColor(p.ink), false, QStringLiteral("goalTitle"));
    // An ignored width hint lets a long goal name shrink below its text width instead of pushing
    // the window wider; the stretch then gives it the room the countdown leaves.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(title, 1);
    if (d.daysToExam)
        head->addWidget(deskLabel(*d.daysToExam >= 0 ? countdownText(*d.daysToExam) : QStringLiteral("exam passed"),
                                  DeskType::small().withColor(p.muted), false, QStringLiteral("daysToExam")));
    column->addLayout(head);
    column->addSpacing(14);

    if (const auto pace = c.paceByGoal.find(goal_.id); pace != c.paceByGoal.end()) {
        // More hours and a later date are both changed on the goal itself, so they share
        // onEditGoals; fewer topics leads to the syllabus.
        PaceCard::Actions a;
        a.onMoreHours = actions_.onEditGoals;
        a.onLaterDate = actions_.onEditGoals;
        a.onFewerTopics = actions_.onOpenSyllabus;
        a.onTellBrio = actions_.onTellBrio;
        column->addWidget(new PaceCard(palette_, pace->second, !d.examType.trimmed().isEmpty(), a, contentWidth()));
    } else {
        auto* none =
            new PaintedPiece(QStringLiteral("noPace"), QSize(0, 0), [palette = palette_](QPainter& g, const QRectF& r) {
                g.setPen(QPen(palette->hairline, 1));
                g.setBrush(palette->faint);
                // The half-pixel inset centres the 1-pixel outline on whole pixels and keeps it
                // inside the widget, so it is neither blurred nor clipped.
                g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
            });
        auto* l = new QVBoxLayout(none);
        l->setContentsMargins(18, 16, 18, 16);
        l->addWidget(deskLabel(QStringLiteral("No pace to show"), DeskType::title().withColor(p.ink)));
        l->addWidget(
            deskLabel(QStringLiteral("Whether you are on track is a question about dates. Build a plan and this says "
                                     "where your rate lands."),
                      DeskType::body().withColor(p.muted), true));
        auto* build = new GhostButton(QStringLiteral("Build my plan"), palette_);
        build->setObjectName(QStringLiteral("buildMyPlan"));
        build->setOnTap(actions_.onBuildPlan);
        l->addWidget(build, 0, Qt::AlignLeft);
        column->addWidget(none);
    }
    column->addSpacing(18);

    // Computed once so that the figure and the bar below show the same value.
    const double overall = overallReadiness(d);
    auto* ready = new QHBoxLayout;
    ready->setSpacing(8);
    ready->addWidget(deskLabel(readinessPercent(overall), DeskType::figure().withSize(40).withColor(p.ink), false,
                               QStringLiteral("readiness")),
                     0, Qt::AlignBottom);
    ready->addWidget(deskLabel(QStringLiteral("ready"), DeskType::body().withColor(p.muted)), 0, Qt::AlignBottom);
    ready->addStretch();
    column->addLayout(ready);
    column->addSpacing(8);
    column->addWidget(readinessBar(palette_, QStringLiteral("overallBar"), overall, 10));
    column->addSpacing(18);
    column->addWidget(new Eyebrow(QStringLiteral("By subject"), palette_));
    column->addSpacing(8);
    const std::vector<SubjectReadiness> rows = subjectReadiness(d);
    // With no subjects the headline above is topic completion, and this hint takes the place of
    // the list.
    if (rows.empty())
        column->addWidget(deskLabel(QStringLiteral("Take the placement check to see where you stand in each subject."),
                                    DeskType::body().withColor(p.muted), true));
    for (const SubjectReadiness& r : rows) {
        auto* line = new QHBoxLayout;
        line->addWidget(deskLabel(r.subject, DeskType::body().withWeight(600).withColor(p.ink)));
        line->addStretch();
        // The level is shown as stored, even if levelScore does not know it and counts it as 0.
        if (!r.level.isEmpty()) line->addWidget(deskLabel(r.level, DeskType::small().withColor(p.accentDeep)));
        column->addLayout(line);
        column->addSpacing(4);
        column->addWidget(readinessBar(palette_, QStringLiteral("subjectBar"), r.readiness, 7));
        column->addSpacing(12);
    }
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    // A plain QWidget does not paint its own background by default; the fill together with the
    // Window colour set below makes the hairline visible.
    rule->setAutoFillBackground(true);
    QPalette rp = rule->palette();
    rp.setColor(QPalette::Window, p.hairline);
    rule->setPalette(rp);
    column->addSpacing(6);
    column->addWidget(rule);
    column->addSpacing(14);

    // This looks at the overall level alone. Subject levels can be listed above while the prompt
    // still offers a first check.
    const bool placed = !d.overallLevel.trimmed().isEmpty();
    auto* text =
        deskLabel(placed ? QStringLiteral("Placement done — retake it to re-measure your level.")
                         : QStringLiteral("Take a quick placement check so Brio can pitch each subject right."),
                  DeskType::body().withColor(p.ink), true, QStringLiteral("placementText"));
    // The text and both buttons are created without a parent and get one from the layout, so each
    // branch below has to place all three.
    auto* syllabus = new GhostButton(QStringLiteral("Open syllabus"), palette_);
    syllabus->setObjectName(QStringLiteral("openSyllabus"));
    syllabus->setOnTap(actions_.onOpenSyllabus);
    HighlighterButton::Options o;
    o.icon = DeskIcon::factCheck;
    auto* check = new HighlighterButton(
        placed ? QStringLiteral("Retake check") : QStringLiteral("Take placement check"), palette_, o);
    check->setObjectName(QStringLiteral("takeCheck"));
    check->setOnPressed(actions_.onTakeCheck);
    if (narrow()) {
        column->addWidget(text);
        column->addSpacing(10);
        column->addWidget(wrapRow({syllabus, check}, contentWidth(), 10));
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(text, 1);
        row->addWidget(syllabus);
        row->addWidget(check);
        column->addLayout(row);
    }
}

} // namespace quirn
