/*
 * Shows one week of a plan from the review held in the state, and lets the user step to another
 * week, pass a suggested change to a callback, or retry a load. The state object holds the goals
 * and the review; the window itself keeps the goal id and the week last asked for. Loads start in
 * firstShown, takeUpPrimaryGoal, step and retry, and their results are read back from the state.
 * bodyKey sums up what buildBody would draw, so the two have to change together, and both ask
 * awaitingGoal first to choose between the review and the no-goal body.
 */
#include "desk/planning/week_review_overlay.h"

#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_format.h"
#include "ui/shared_views.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// A rounded box tinted with `colour` (8 % fill, 35 % outline) holding a column.
PaintedPiece* tintedBox(const QString& name, const QColor& colour, QVBoxLayout** inner) {
    // The box has no parent yet, so the caller must add it to a layout that takes it over. The
    // column handed back through `inner` belongs to the box. The half-pixel inset keeps the
    // one-pixel outline within the box, and the colour is captured by value because painting
    // happens after this function has returned.
    auto* box = new PaintedPiece(name, QSize(0, 0), [colour](QPainter& g, const QRectF& r) {
        g.setPen(QPen(withAlpha(colour, 0.35), 1));
        g.setBrush(withAlpha(colour, 0.08));
        g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    });
    *inner = new QVBoxLayout(box);
    (*inner)->setContentsMargins(16, 14, 16, 14);
    (*inner)->setSpacing(6);
    return box;
}

// Empty parts are dropped, so leading or doubled spaces do not count as words: "  one  two three"
// gives "one two". A text of one word comes back as that word, and an empty text stays empty.
QString firstTwoWords(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 2).join(QLatin1Char(' '));
}

} // namespace

WeekReviewOverlay::WeekReviewOverlay(PalettePtr palette, AppState& state, qint64 goalId,
                                     std::function<void(const QString&)> onRevise, QWidget* parent)
    : PlanningWindow(std::move(palette), state, 660, parent), goalId_(goalId), onRevise_(std::move(onRevise)) {
    setObjectName(QStringLiteral("weekReviewOverlay"));
    // Although connected this early, the handler does nothing until firstShown has set started_,
    // so a change that arrives before the window is shown does not start a review load from here.
    connect(&state_, &AppState::changed, this, [this] { takeUpPrimaryGoal(); });
    refreshNow();
}

// Starts the first load. A goal id given to the constructor is used at once; with id 0 the goals
// already in the state are tried before they are asked for.
void WeekReviewOverlay::firstShown() {
    // Has to come before the call to takeUpPrimaryGoal below, which returns at once while this is
    // false.
    started_ = true;
    if (goalId_ != 0) {
        auto loading = state_.cadra().loadWeekReview(goalId_);
        return;
    }
    takeUpPrimaryGoal();
    // The id is tested again because the call above may have filled it. If it is still 0 the goals
    // are requested, and a later change signal gives takeUpPrimaryGoal another try.
    if (goalId_ == 0) auto loading = state_.cadra().loadGoals();
}

// Runs on every change signal, so it must be harmless to repeat. Once goalId_ is non-zero it
// returns straight away, which also means the window stays with its goal if another one becomes
// primary later.
void WeekReviewOverlay::takeUpPrimaryGoal() {
    if (!started_ || goalId_ != 0) return;
    const CadraGoal* primary = state_.cadra().primaryGoal();
    if (!primary || primary->id == 0) return;
    // Stored before the load starts: if the load call raises a change signal, this method is
    // entered again, and the id already set makes that second pass return without starting a
    // second load.
    goalId_ = primary->id;
    auto loading = state_.cadra().loadWeekReview(goalId_);
}

// Without a goal the window waits on the goals, not on a review: a review held from an earlier
// visit is shown only while the goals are still unknown.
bool WeekReviewOverlay::awaitingGoal() const {
    const AppStateCadra& c = state_.cadra();
    if (goalId_ != 0) return false;
    // With id 0, goals that have loaded or failed give true, and so does having no review. The one
    // false case is goals neither loaded nor failed while a review is held, and buildBody then
    // draws that review.
    return c.goalsLoaded || c.goalsError || !c.weekReview;
}

// Counts from the week of the review in the state, not from weekAsked_, so without a review there
// is nothing to step from. Goal id 0 stops it too: the chevrons do nothing while an earlier review
// is shown without a goal.
void WeekReviewOverlay::step(int weeks) {
    const std::optional<CadraWeekReview>& review = state_.cadra().weekReview;
    if (!review || goalId_ == 0) return;
    const std::optional<QString> week = stepWeek(review->weekOf, weeks);
    if (!week) return;
    // Remembered before the load so that retry can ask for this same week if it fails. When
    // stepWeek yields no date, the method has already returned and the earlier value stands.
    weekAsked_ = week;
    auto loading = state_.cadra().loadWeekReview(goalId_, *week);
}

void WeekReviewOverlay::retry() {
    // Without a goal, what has to be repeated is the loading of the goals. When they arrive, the
    // change signal leads on to the review through takeUpPrimaryGoal.
    if (goalId_ == 0) {
        auto loading = state_.cadra().loadGoals(true);
        return;
    }
    // weekAsked_ is empty until a step has produced a date, so a retry before that names no week,
    // while one after it repeats the week last stepped to.
    auto loading = state_.cadra().loadWeekReview(goalId_, weekAsked_);
}

// Joins the values behind the body into one string in a fixed order, so that a change in what is
// shown gives a different key. A new value drawn by buildBody needs its place here as well.
QString WeekReviewOverlay::bodyKey() const {
    const AppStateCadra& c = state_.cadra();
    QStringList k;
    // An absent error is written as the character with code 1, which keeps it apart from an error
    // whose text is empty.
    k << QString::number(contentWidth()) << QString::number(c.weekReviewLoading)
      << c.weekReviewError.value_or(QStringLiteral("\x01"));
    // The review is not drawn in this state, so its values are left out and the state of the goals
    // takes their place.
    if (awaitingGoal()) {
        k << QStringLiteral("noGoal") << QString::number(c.goalsLoading) << QString::number(c.goalsLoaded)
          << c.goalsError.value_or(QStringLiteral("\x01")) << QString::number(c.goals.size());
        return k.join(QChar(0x1F));
    }
    if (const std::optional<CadraWeekReview>& r = c.weekReview) {
        k << r->weekOf << r->weekEnd
          << QStringLiteral("%1|%2|%3|%4")
                 .arg(r->plannedTopics)
                 .arg(r->doneTopics)
                 .arg(r->plannedDays)
                 .arg(r->activeDays)
          << r->observation << r->observationTone << r->suggestedInstruction << QString::number(r->partialWeek)
          << QString::number(r->empty);
        for (const CadraSubjectWeek& s : r->bySubject)
            k << QStringLiteral("s%1|%2|%3").arg(s.subject).arg(s.planned).arg(s.done);
        // The size before each list marks where it begins. A single topic A that moves from
        // wentStale to gotSolid changes the key from #1, A, #0, #0, #0 to #0, #1, A, #0, #0; with
        // bare titles both would read the same.
        for (const auto* list : {&r->wentStale, &r->gotSolid, &r->sureAndWrong, &r->unsureAndRight}) {
            k << QStringLiteral("#%1").arg(list->size());
            for (const CadraMovedTopic& t : *list) k << t.title;
        }
        for (const CadraDayNote& n : r->notes) k << n.date + QLatin1Char('|') + n.stuck + QLatin1Char('|') + n.slipped;
    }
    return k.join(QChar(0x1F));
}

// Chooses the body in order: no goal, no review yet, an empty week, or the full review. A held
// review is looked for before the loading flag, so it stays in view while another week loads.
void WeekReviewOverlay::buildBody(QVBoxLayout* column) {
    const MockPalette& p = pal();
    const AppStateCadra& c = state_.cadra();
    if (awaitingGoal()) {
        buildNoGoalBody(column);
        return;
    }
    if (!c.weekReview) {
        if (c.weekReviewLoading) {
            auto* box = new QWidget;
            box->setFixedHeight(240);
            auto* l = new QVBoxLayout(box);
            l->addWidget(new ProgressRing(palette_), 0, Qt::AlignCenter);
            column->addWidget(box);
            return;
        }
        // Reached with no review and no load running, whether a load failed or none has begun. The
        // error may therefore be absent, and it is passed on as it is.
        SurfaceStatus::Options o;
        o.title = QStringLiteral("No week to review");
        o.message = c.weekReviewError;
        o.icon = DeskIcon::timer;
        o.onRetry = [this] { retry(); };
        auto* status = new SurfaceStatus(palette_, classifySurfaceError(c.weekReviewError), o);
        status->setObjectName(QStringLiteral("weekStatus"));
        status->setMinimumHeight(240);
        column->addWidget(status);
        return;
    }
    // This reference into the state serves for the build alone. Painters and press handlers
    // outlive the build, so they capture copies of the texts and colours they need; the helpers
    // below that capture by reference are called during the build only.
    const CadraWeekReview& r = *c.weekReview;
    auto* head = new QHBoxLayout;
    head->addWidget(new Eyebrow(QStringLiteral("Your week"), palette_));
    head->addStretch();
    for (const int weeks : {-1, 1}) {
        // `weeks` is captured by value and decides the icon, the name, the tooltip and the step,
        // so the two chevrons cannot get out of line with what they do.
        auto* chevron = new PaintedPiece(
            weeks < 0 ? QStringLiteral("weekBefore") : QStringLiteral("weekAfter"), QSize(36, 36),
            [palette = palette_, weeks](QPainter& g, const QRectF& box) {
                paintDeskIcon(g, weeks < 0 ? DeskIcon::chevronLeft : DeskIcon::chevronRight, box.adjusted(9, 9, -9, -9),
                              palette->muted);
            },
            [this, weeks] { step(weeks); });
        chevron->setToolTip(weeks < 0 ? QStringLiteral("The week before") : QStringLiteral("The week after"));
        head->addWidget(chevron);
    }
    column->addLayout(head);
    column->addSpacing(6);
    column->addWidget(deskLabel(prettyDay(r.weekOf) + QStringLiteral(" — ") + prettyDay(r.weekEnd),
                                DeskType::display().withColor(p.ink), true, QStringLiteral("weekTitle")));
    column->addSpacing(8);
    if (r.partialWeek) {
        column->addWidget(
            deskLabel(QStringLiteral("The plan covered part of this week, so the planned figures are for the days it "
                                     "covered."),
                      DeskType::small().withColor(p.muted), true));
        column->addSpacing(8);
    }
    // The title and chevrons are already in the column, so the user can still step away from an
    // empty week. Returning here leaves out the observation, the figures and the lists.
    if (r.empty) {
        auto* box = new PaintedPiece(QStringLiteral("emptyWeek"), QSize(0, 0),
                                     [palette = palette_](QPainter& g, const QRectF& rr) {
                                         g.setPen(QPen(palette->hairline, 1));
                                         g.setBrush(palette->faint);
                                         g.drawRoundedRect(rr.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
                                     });
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(16, 14, 16, 14);
        l->addWidget(deskLabel(
            QStringLiteral("Nothing was planned or recorded in this week. Either it is before your plan started, or "
                           "it has not happened yet."),
            DeskType::body().withColor(p.muted), true));
        column->addWidget(box);
        return;
    }
    // The observation.
    QVBoxLayout* inner = nullptr;
    // Only the exact text "warn" gives red; a different or empty tone falls back to the secondary
    // colour.
    const QColor tone = r.observationTone == QLatin1String("warn") ? warningRed() : p.secondary;
    auto* obs = tintedBox(QStringLiteral("observation"), tone, &inner);
    obs->setProperty("tone", tone.name());
    inner->addWidget(deskLabel(r.observation, DeskType::body().withColor(p.ink), true));
    if (!r.suggestedInstruction.isEmpty()) {
        auto* change = new HighlighterButton(QStringLiteral("Change the plan"), palette_);
        change->setObjectName(QStringLiteral("changePlan"));
        // Copied because the button may be pressed after the review in the state has been
        // replaced.
        const QString instruction = r.suggestedInstruction;
        change->setOnPressed([this, instruction] {
            if (onRevise_) onRevise_(instruction);
        });
        inner->addWidget(change, 0, Qt::AlignLeft);
    }
    column->addWidget(obs);
    column->addSpacing(16);

    // The headline figures.
    auto figure = [&](const QString& name, qint64 value, qint64 of, const QString& caption, const QColor& colour) {
        auto* box = new QWidget;
        box->setObjectName(name);
        box->setProperty("colour", colour.name());
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        top->addWidget(deskLabel(QString::number(value), DeskType::figure().withSize(36).withColor(colour)), 0,
                       Qt::AlignBottom);
        top->addWidget(deskLabel(QStringLiteral("of %1").arg(of), DeskType::small().withColor(p.muted)), 0,
                       Qt::AlignBottom);
        top->addStretch();
        l->addLayout(top);
        l->addWidget(deskLabel(caption, DeskType::small().withColor(p.muted)));
        return box;
    };
    auto* figures = new QHBoxLayout;
    figures->setSpacing(32);
    // Meeting or passing the plan counts as good: 4 of 5 is red, while 5 of 5, 6 of 5 and 0 of 0
    // take the secondary colour. Too few days, below, is marked in the deep accent instead of red.
    figures->addWidget(figure(QStringLiteral("topicsFigure"), r.doneTopics, r.plannedTopics,
                              QStringLiteral("topics covered"),
                              r.doneTopics < r.plannedTopics ? warningRed() : p.secondary));
    figures->addWidget(figure(QStringLiteral("daysFigure"), r.activeDays, r.plannedDays, QStringLiteral("days worked"),
                              r.activeDays < r.plannedDays ? p.accentDeep : p.secondary));
    figures->addStretch();
    column->addLayout(figures);

    if (!r.bySubject.empty()) {
        column->addSpacing(18);
        column->addWidget(new Eyebrow(QStringLiteral("Where the week went"), palette_));
        column->addSpacing(8);
        for (const CadraSubjectWeek& s : r.bySubject) {
            const bool shortfall = s.done < s.planned;
            auto* line = new QHBoxLayout;
            line->addWidget(deskLabel(s.subject, DeskType::body().withColor(p.ink)));
            line->addStretch();
            line->addWidget(deskLabel(s.planned == 0 ? QStringLiteral("%1 unplanned").arg(s.done)
                                                     : QStringLiteral("%1 of %2").arg(s.done).arg(s.planned),
                                      DeskType::small().withColor(shortfall ? warningRed() : p.muted)));
            column->addLayout(line);
            // Guards the division for a subject with nothing planned, which gets a full bar. Three
            // topics done of four planned gives 0.75, "3 of 4" and the accent fill; three done
            // with none planned gives 1.0, "3 unplanned" and the secondary fill.
            const double fraction = s.planned == 0 ? 1.0 : double(s.done) / double(s.planned);
            const QColor fill = shortfall ? p.accent : p.secondary;
            column->addWidget(new PaintedPiece(QStringLiteral("subjectBar"), QSize(0, 7),
                                               [palette = palette_, fraction, fill](QPainter& g, const QRectF& rr) {
                                                   paintBar(g, rr, fraction, palette->faint, fill);
                                               }));
            column->addSpacing(10);
        }
    }
    if (!r.sureAndWrong.empty() || !r.unsureAndRight.empty()) {
        column->addSpacing(10);
        column->addWidget(new Eyebrow(QStringLiteral("What you thought you knew"), palette_));
        column->addSpacing(8);
        auto calibration = [&](const QString& name, const std::vector<CadraMovedTopic>& list, const QString& title,
                               const QString& text, const QColor& colour) {
            QVBoxLayout* in = nullptr;
            auto* box = tintedBox(name, colour, &in);
            // The number is the size of the whole list, while the loop below stops at five titles:
            // eight topics show as "· 8" above five lines.
            in->addWidget(deskLabel(QStringLiteral("%1 · %2").arg(title).arg(list.size()),
                                    DeskType::body().withWeight(600).withColor(colour)));
            in->addWidget(deskLabel(text, DeskType::small().withColor(p.muted), true));
            for (size_t i = 0; i < list.size() && i < 5; ++i) {
                auto* t = deskLabel(list[i].title, DeskType::body().withColor(p.ink));
                // The layout ignores the label's own width hint, so a long title cannot push the
                // column wider than the window.
                t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                in->addWidget(t);
            }
            column->addWidget(box);
            column->addSpacing(10);
        };
        if (!r.sureAndWrong.empty())
            calibration(QStringLiteral("sureAndWrong"), r.sureAndWrong, QStringLiteral("Sure, and wrong"),
                        QStringLiteral(
                            "A misconception, not a gap. Reading it again will not shift it — work a question and find "
                            "where it breaks."),
                        warningRed());
        if (!r.unsureAndRight.empty())
            calibration(
                QStringLiteral("unsureAndRight"), r.unsureAndRight, QStringLiteral("Unsure, and right"),
                QStringLiteral("Right, but you did not know you were. Worth one more pass to make it reliable."),
                p.accentDeep);
    }
    if (!r.gotSolid.empty() || !r.wentStale.empty()) {
        column->addSpacing(10);
        column->addWidget(new Eyebrow(QStringLiteral("Which way it moved"), palette_));
        column->addSpacing(6);
        auto moved = [&](const std::vector<CadraMovedTopic>& list, bool solid) {
            for (size_t i = 0; i < list.size() && i < 5; ++i) {
                // Copied, like the mark below, for the painter that outlives this loop.
                const QString title = list[i].title;
                const QString mark = solid ? QStringLiteral("now solid") : QStringLiteral("went stale");
                auto* row = new PaintedPiece(
                    solid ? QStringLiteral("nowSolid") : QStringLiteral("wentStale"), QSize(0, 28),
                    [palette = palette_, title, mark, solid](QPainter& g, const QRectF& rr) {
                        const MockPalette& pal = *palette;
                        paintDeskIcon(g, solid ? DeskIcon::check : DeskIcon::trendDown,
                                      QRectF(0, rr.height() / 2 - 8, 16, 16), solid ? pal.secondary : warningRed());
                        // The mark is measured first and the title gets what remains. In a row 400
                        // wide with a mark measuring 56, markW is 60, the title runs from 26 to
                        // 332 and the mark starts at 340, which leaves a gap of 8.
                        const qreal markW = deskTextWidth(mark, DeskType::small()) + 4;
                        paintDeskText(g, QRectF(26, 0, rr.width() - 26 - markW - 8, rr.height()), title,
                                      DeskType::body().withColor(pal.ink));
                        paintDeskText(g, QRectF(rr.width() - markW, 0, markW, rr.height()), mark,
                                      DeskType::small().withColor(pal.muted), Qt::AlignRight | Qt::AlignVCenter);
                    });
                // The texts are painted, not held in labels, so the row has to state them for
                // assistive technology.
                row->setAccessibleName(title + QStringLiteral(" · ") + mark);
                column->addWidget(row);
            }
        };
        moved(r.gotSolid, true);
        moved(r.wentStale, false);
    }
    if (!r.notes.empty()) {
        column->addSpacing(14);
        column->addWidget(new Eyebrow(QStringLiteral("What you said"), palette_));
        column->addSpacing(6);
        for (const CadraDayNote& n : r.notes) {
            auto* row = new QHBoxLayout;
            auto* day =
                deskLabel(firstTwoWords(prettyDay(n.date)), DeskType::small().withWeight(600).withColor(p.muted), false,
                          QStringLiteral("noteDay"));
            // The same width for each day makes the notes beside them line up.
            day->setFixedWidth(52);
            row->addWidget(day, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            // Either text may be missing, and a label is made just for the one that has content.
            if (!n.stuck.isEmpty()) texts->addWidget(deskLabel(n.stuck, DeskType::body().withColor(p.ink), true));
            if (!n.slipped.isEmpty())
                texts->addWidget(deskLabel(n.slipped, DeskType::body().withColor(warningRed()), true));
            row->addLayout(texts, 1);
            column->addLayout(row);
            column->addSpacing(6);
        }
    }
}

// Covers goals that are loading, failed, absent, or loaded without a usable primary goal. The kind
// and title are set for the general case first and replaced when there is known to be no goal.
void WeekReviewOverlay::buildNoGoalBody(QVBoxLayout* column) {
    const AppStateCadra& c = state_.cadra();
    SurfaceStatus::Options o;
    o.title = QStringLiteral("No week to review");
    o.icon = DeskIcon::timer;
    o.onRetry = [this] { retry(); };
    SurfaceStatusKind kind = classifySurfaceError(c.goalsError);
    // An empty list proves nothing while the goals are loading or after an error, so all four
    // conditions must hold before the window says that there is no goal.
    if (!c.goalsError && c.goalsLoaded && !c.goalsLoading && c.goals.empty()) {
        // The goals are in and there is none: nothing is planned, so there is no week yet.
        kind = SurfaceStatusKind::empty;
        o.title = QStringLiteral("No goal yet");
        o.message = QStringLiteral("Add what you are preparing for, and each week of its plan is looked back on here.");
        // Label and action are set together, so without a callback the status gets no label for a
        // button that could do nothing.
        if (onAddGoal_) {
            o.actionLabel = QStringLiteral("Add a goal");
            o.onAction = onAddGoal_;
        }
    } else {
        o.message = c.goalsError;
    }
    auto* status = new SurfaceStatus(palette_, kind, o);
    status->setObjectName(QStringLiteral("weekStatus"));
    status->setMinimumHeight(240);
    column->addWidget(status);
}

} // namespace quirn
