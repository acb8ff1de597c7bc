/*
 * Lists the student's goals as cards and lets them be added, starred, dated, given study time,
 * refined or removed. Edits go to the shared AppStateCadra, and the cards are drawn from its goals
 * list. A refresh has two routes: updateInPlace swaps single cards while the frame is unchanged,
 * and buildBody lays out everything and records what updateInPlace compares against. Card and menu
 * handlers keep a goal's id and look the goal up again when used, because the list may have
 * changed since. The refine editor and the add form are created once, in the constructor.
 */
#include "desk/planning/goals_overlay.h"
#include "log/log.h"

#include "desk/planning/add_goal_form.h"
#include "desk/planning/availability_sheet.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_format.h"
#include "ui/shared_views.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// Time comes from Clock rather than from Qt directly, so the labels, the frame key and the date
// picker agree on what today is.
QDateTime localNow() {
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().wallMs(), Qt::LocalTime);
}

// The result points into the vector, so use it at once and do not keep it across anything that may
// change the list. Null means the goal is gone.
const CadraGoal* goalById(const std::vector<CadraGoal>& goals, qint64 id) {
    for (const CadraGoal& g : goals)
        if (g.id == id) return &g;
    return nullptr;
}

// Tests for text, not for a readable date. A date that cannot be parsed shows as "No target date"
// on the card, yet the menu still offers to change or clear it.
bool hasDateText(const CadraGoal& g) {
    return g.examDate && !g.examDate->isEmpty();
}

// Ten corners alternate between the outer and inner radius, 36 degrees apart. A box 20 wide gives
// radii of 10 and 4.5.
void paintStar(QPainter& p, const QRectF& box, const QColor& color, bool filled) {
    QPainterPath path;
    const QPointF c = box.center();
    const qreal outer = box.width() / 2, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        // Starting at minus a quarter turn puts the first tip at the top, since y grows downwards
        // on screen.
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const qreal r = i % 2 == 0 ? outer : inner;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    // Filled and hollow stars get the same outline, so they match in size. The pen reaches 0.75
    // beyond the path, so callers leave a margin around the box.
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawPath(path);
}

// The card: a click anywhere outside its availability line and menu opens the analytics.
class GoalCard : public QWidget {
public:
    GoalCard(PalettePtr palette, bool primary, std::function<void()> onOpen)
        : palette_(std::move(palette)), primary_(primary), onOpen_(std::move(onOpen)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        // The inset is half of the thicker 1.5 pen, which keeps the primary card's outline from
        // being clipped at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        if (primary_) {
            p.setPen(QPen(pal.accent, 1.5));
            p.setBrush(withAlpha(pal.accent, pal.dark ? 0.16 : 0.10));
        } else {
            p.setPen(QPen(pal.hairline, 1));
            p.setBrush(pal.faint);
        }
        p.drawRoundedRect(r, 14, 14);
    }
    // QWidget ignores presses by default and passes them to the parent; accepting this one makes
    // the card receive the matching release.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A click counts on release, so dragging off the card before letting go cancels it. The
        // callback is tested because calling an empty std::function throws.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onOpen_) onOpen_();
    }

private:
    PalettePtr palette_;
    bool primary_;
    std::function<void()> onOpen_;
};

} // namespace

// Gives nothing for a missing, empty or unreadable date. From today on the label carries a
// countdown; a past date is shown without one.
std::optional<QString> goalDateLabel(const std::optional<QString>& examDate, const QDateTime& now) {
    if (!examDate || examDate->isEmpty()) return std::nullopt;
    const std::optional<IsoStamp> stamp = readIso8601(*examDate);
    if (!stamp) return std::nullopt;
    // A stamp with a zone is an instant and moves to the local day: 22:00 UTC read at UTC+3 falls
    // on the next day. A stamp without one keeps the day as written, so it cannot shift.
    const QDate day = stamp->zoned ? stamp->at.toLocalTime().date() : stamp->written;
    // Calendar days between the two local dates, so that tomorrow is "in 1 day" at any hour.
    const qint64 days = daysUntil(day, now.toLocalTime().date());
    QString label = fmtDate(day);
    if (days >= 0) label += QStringLiteral(" · ") + countdownText(days);
    return label;
}

// Both values have to be zero or less. Zero on weekdays with 60 at weekends is a real choice and
// counts as set.
bool availabilityUnset(const CadraGoal& goal) {
    return goal.weekdayMins <= 0 && goal.weekendMins <= 0;
}

QString availabilityText(const CadraGoal& goal) {
    if (availabilityUnset(goal)) return QStringLiteral("How much time do you have?");
    QString text = minsLabel(goal.weekdayMins) + QStringLiteral(" weekdays · ") + minsLabel(goal.weekendMins) +
                   QStringLiteral(" weekends");
    const qsizetype n = goal.blackouts.size();
    if (n > 0)
        text += QStringLiteral(" · %1 %2 off").arg(n).arg(n == 1 ? QStringLiteral("day") : QStringLiteral("days"));
    return text;
}

// The order here is the menu's order, and the keys are matched as text in showMenu and chooseMenu,
// so a new entry needs handling in both. A non-primary goal with a date and a course gets all five
// entries; a primary goal with neither gets just "date" and "remove".
std::vector<GoalMenuEntry> goalMenuEntries(const CadraGoal& goal) {
    std::vector<GoalMenuEntry> out;
    if (!goal.isPrimary) out.push_back({QStringLiteral("primary"), QStringLiteral("Make primary")});
    out.push_back({QStringLiteral("date"),
                   hasDateText(goal) ? QStringLiteral("Change date") : QStringLiteral("Set target date")});
    if (hasDateText(goal)) out.push_back({QStringLiteral("cleardate"), QStringLiteral("Clear date")});
    // Refining needs the course id, which refineComposer passes on to submitRefine.
    if (goal.courseId) out.push_back({QStringLiteral("refine"), QStringLiteral("Refine plan")});
    out.push_back({QStringLiteral("remove"), QStringLiteral("Remove")});
    return out;
}

// Runs from the day 24 hours ago to 1 January six years ahead and suggests today plus 30 days when
// no date is given. A given date is passed on as it is, even if it lies outside that span.
DayRange goalDayRange(const QDateTime& now, const std::optional<QDate>& initial) {
    const QDateTime local = now.toLocalTime();
    return DayRange{local.addSecs(-24 * 3600).date(), initial.value_or(local.date().addDays(30)),
                    QDate(local.date().year() + 6, 1, 1)};
}

GoalsOverlay::GoalsOverlay(PalettePtr palette, AppState& state, std::function<void()> signIn,
                           std::function<void(const CadraGoal&)> openAnalytics, QWidget* parent)
    : PlanningWindow(std::move(palette), state, 640, parent), signIn_(std::move(signIn)),
      openAnalytics_(std::move(openAnalytics)) {
    setObjectName(QStringLiteral("goalsOverlay"));
    // refineComposer puts this one editor into a box that belongs to a single build. A child
    // widget is destroyed with its Qt parent, so the editor is handed to keep() instead of being
    // treated as part of the body.
    refineText_ = new QPlainTextEdit(this);
    refineText_->setObjectName(QStringLiteral("refineText"));
    refineText_->setPlaceholderText(QStringLiteral("Describe a change — “add a chapter on thermodynamics”, “make it 4 "
                                                   "weeks”, “drop the history topics”."));
    refineText_->setFont(DeskType::body().font);
    refineText_->hide();
    keep(refineText_);

    auto* footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 16, 0, 0);
    auto* add = new GhostButton(QStringLiteral("+ Add a goal"), palette_);
    add->setObjectName(QStringLiteral("addGoal"));
    form_ = new AddGoalForm(
        palette_, state_,
        [this](const std::optional<QDate>& initial, const std::function<void(QDate)>& then) {
            pickDate(initial, then);
        },
        [this] {
            if (signIn_) signIn_();
        });
    form_->hide();
    // Both visibilities are derived from isOpen() rather than toggled, so the button and the form
    // cannot end up shown together.
    form_->onOpenChanged = [this, add] {
        form_->setVisible(form_->isOpen());
        add->setVisible(!form_->isOpen());
    };
    add->setOnTap([this] { form_->open(); });
    footerLayout->addWidget(add, 0, Qt::AlignLeft);
    footerLayout->addWidget(form_);
    setFooter(footer);
    // Comes last because building the body may use refineText_, which must exist by then.
    refreshNow();
}

GoalsOverlay::~GoalsOverlay() = default;

void GoalsOverlay::firstShown() {
    auto loading = state_.cadra().loadGoals();
}

// Covers what surrounds the cards. A difference here makes updateInPlace give up, which leaves the
// work to a full build.
QString GoalsOverlay::frameKey() const {
    const AppStateCadra& c = state_.cadra();
    QStringList k;
    // The "\x01" mark tells "no error" from an error with empty text, and -1 stands for no goal.
    // Today's date is included because countdowns change at midnight although no goal does.
    k << QString::number(contentWidth()) << QString::number(c.goalsLoading)
      << c.goalsError.value_or(QStringLiteral("\x01")) << QString::number(c.refiningGoalId.value_or(-1))
      << c.refineError.value_or(QStringLiteral("\x01")) << QString::number(refineOpenFor_.value_or(-1))
      << localNow().date().toString(Qt::ISODate) << QString::number(c.goals.empty());
    return k.join(QChar(0x1F));
}

// Describes one goal as its card shows it. A field newly drawn by goalCard has to be added here,
// or updateInPlace would take the card for unchanged and leave the old one standing.
QString GoalsOverlay::cardKey(const CadraGoal& g) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(g.id)
        .arg(g.goal)
        .arg(g.courseId.value_or(-1))
        .arg(g.examDate.value_or(QStringLiteral("\x01")))
        .arg(g.isPrimary)
        .arg(g.weekdayMins)
        .arg(g.weekendMins)
        .arg(g.blackouts.join(QLatin1Char(',')));
}

QString GoalsOverlay::bodyKey() const {
    QStringList k{frameKey()};
    for (const CadraGoal& g : state_.cadra().goals) k << cardKey(g);
    // This separator differs from the one inside frameKey, so the frame's fields and the cards
    // stay distinct parts of the key.
    return k.join(QChar(0x1E));
}

// Returns false when a full build is needed: no column yet, a changed frame, or goals added,
// removed or reordered. If the second of three goals is renamed, that card alone is replaced, and
// an open refine box with its draft stays untouched.
bool GoalsOverlay::updateInPlace() {
    const std::vector<CadraGoal>& goals = state_.cadra().goals;
    if (!column_ || frameKey() != shownFrame_ || goals.size() != cards_.size()) return false;
    // All positions are checked before the first swap, so a refusal never leaves the column half
    // updated.
    for (size_t i = 0; i < goals.size(); ++i)
        if (goals[i].id != cards_[i].id || !cards_[i].card) return false;
    for (size_t i = 0; i < goals.size(); ++i) {
        ShownCard& shown = cards_[i];
        const QString key = cardKey(goals[i]);
        if (key == shown.key) continue;
        QWidget* card = goalCard(goals[i]);
        // replaceWidget hands back the layout item of the old card, which the caller now owns.
        // Deleting it does not delete the card.
        delete column_->replaceWidget(shown.card, card);
        // The old card may be the one whose handler led to this update, so it is hidden now and
        // destroyed later, once control is back in the event loop.
        shown.card->hide();
        shown.card->deleteLater();
        shown.card = card;
        shown.key = key;
    }
    return true;
}

void GoalsOverlay::buildBody(QVBoxLayout* column) {
    const MockPalette& p = pal();
    const AppStateCadra& c = state_.cadra();
    // Set before the early returns below. In the loading, error and empty states cards_ stays
    // empty, so the arrival of goals gives a size mismatch and forces a full build.
    column_ = column;
    cards_.clear();
    shownFrame_ = frameKey();
    column->addWidget(new Eyebrow(QStringLiteral("Your goals"), palette_));
    column->addSpacing(8);
    column->addWidget(
        deskLabel(QStringLiteral("What you’re working toward"), DeskType::display().withColor(p.ink), true));
    column->addSpacing(6);
    column->addWidget(deskLabel(QStringLiteral("Add every exam you’re preparing for. The starred one leads your Desk — "
                                               "you can change it any time."),
                                DeskType::body().withColor(p.muted), true));
    column->addSpacing(18);

    // The ring, and the error panel after it, appear just when there is nothing to list. A reload
    // or a failed one keeps the known goals on screen.
    if (c.goalsLoading && c.goals.empty()) {
        column->addSpacing(30);
        column->addWidget(new ProgressRing(palette_), 0, Qt::AlignHCenter);
        column->addSpacing(30);
        return;
    }
    if (c.goalsError && c.goals.empty()) {
        SurfaceStatus::Options o;
        o.onSignIn = [this] {
            if (signIn_) signIn_();
        };
        AppState* s = &state_;
        o.onRetry = [s] { auto r = s->cadra().loadGoals(true); };
        auto* status = new SurfaceStatus(palette_, classifySurfaceError(c.goalsError), o);
        status->setObjectName(QStringLiteral("goalsStatus"));
        status->setMinimumHeight(200);
        column->addWidget(status);
        return;
    }
    if (c.goals.empty()) {
        column->addWidget(deskLabel(QStringLiteral("No goals yet — add your first one below."),
                                    DeskType::body().withColor(p.muted), true, QStringLiteral("noGoals")));
        return;
    }
    // Logged on full builds; swapping a single card in updateInPlace does not log.
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (const CadraGoal& g : c.goals) shown.push_back({{"goal", g.goal.toStdString()}, {"primary", g.isPrimary}});
    Log::i(QStringLiteral("Goals"), QStringLiteral("shown"), nlohmann::ordered_json{{"goals", shown}});
    bool first = true;
    for (const CadraGoal& g : c.goals) {
        if (!first) column->addSpacing(10);
        first = false;
        QWidget* card = goalCard(g);
        // The key is stored next to the widget, so that the next update can tell whether this card
        // is out of date.
        cards_.push_back({g.id, cardKey(g), card});
        column->addWidget(card);
        // The composer is a separate item below the card, not a child of it, so replacing the card
        // leaves it alone. Without a course it is not shown, even if this goal is marked open.
        if (refineOpenFor_ && *refineOpenFor_ == g.id && g.courseId)
            column->addWidget(refineComposer(g.id, *g.courseId));
    }
}

QWidget* GoalsOverlay::goalCard(const CadraGoal& goal) {
    const MockPalette& p = pal();
    const qint64 id = goal.id;
    // The id is captured instead of the goal because the card can outlive the list entry it was
    // built from. If the goal has gone by the time of the click, nothing happens.
    auto* card = new GoalCard(palette_, goal.isPrimary, [this, id] {
        if (const CadraGoal* g = goalById(state_.cadra().goals, id); g && openAnalytics_) openAnalytics_(*g);
    });
    card->setObjectName(QStringLiteral("goal:%1").arg(id));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    const bool starred = goal.isPrimary;
    auto* star = new PaintedPiece(
        QStringLiteral("star"), QSize(22, 22), [palette = palette_, starred](QPainter& g, const QRectF& r) {
            paintStar(g, r.adjusted(1, 1, -1, -1), starred ? palette->accentDeep : palette->muted, starred);
        });
    // The star, the badge and the chevron let the mouse through, so a click on them reaches the
    // card and opens the analytics. The availability line and the menu dots keep their own taps.
    star->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(star, 0, Qt::AlignTop);

    auto* mid = new QVBoxLayout;
    mid->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* name = deskLabel(goal.goal, DeskType::title().withColor(p.ink), false, QStringLiteral("goalName"));
    // Lets a long name give way to the badge and the menu instead of widening the card.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(name, 1);
    if (goal.isPrimary) {
        auto* badge = new PaintedPiece(
            QStringLiteral("primaryBadge"), QSize(62, 20), [palette = palette_](QPainter& g, const QRectF& r) {
                g.setPen(Qt::NoPen);
                g.setBrush(withAlpha(palette->accent, 0.20));
                g.drawRoundedRect(r, 10, 10);
                paintDeskText(g, r, QStringLiteral("Primary"),
                              DeskType::small().withWeight(700).withColor(palette->accentDeep), Qt::AlignCenter);
            });
        // The word is painted rather than held in a label, so a screen reader would find nothing
        // without this name.
        badge->setAccessibleName(QStringLiteral("Primary"));
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        top->addWidget(badge);
    }
    mid->addLayout(top);
    const std::optional<QString> date = goalDateLabel(goal.examDate, localNow());
    mid->addWidget(deskLabel(date.value_or(QStringLiteral("No target date")), DeskType::small().withColor(p.muted),
                             false, QStringLiteral("dateLabel")));
    const bool unset = availabilityUnset(goal);
    const QString avail = availabilityText(goal);
    // Text and colour are fixed when the card is built. New minutes or days off change cardKey,
    // which brings a new card with the new line. The accent colour turns the unset state into a
    // prompt.
    auto* line = new PaintedPiece(
        QStringLiteral("availability"), QSize(0, 20),
        [palette = palette_, unset, avail](QPainter& g, const QRectF& r) {
            const QColor c = unset ? palette->accentDeep : palette->muted;
            paintDeskIcon(g, DeskIcon::clock, QRectF(0, r.height() / 2 - 7, 14, 14), c);
            paintDeskText(g, r.adjusted(20, 0, 0, 0), avail, DeskType::small().withColor(c));
        },
        [this, id] {
            if (const CadraGoal* g = goalById(state_.cadra().goals, id)) editAvailability(*g);
        });
    line->setAccessibleName(avail);
    mid->addWidget(line);
    row->addLayout(mid, 1);

    auto* chevron =
        new PaintedPiece(QStringLiteral("chevron"), QSize(18, 18), [palette = palette_](QPainter& g, const QRectF& r) {
            paintDeskIcon(g, DeskIcon::chevronRight, r, palette->muted);
        });
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    auto* menu =
        new PaintedPiece(QStringLiteral("goalMenu"), QSize(32, 32), [palette = palette_](QPainter& g, const QRectF& r) {
            g.setPen(Qt::NoPen);
            g.setBrush(palette->muted);
            // Three dots, 6 apart, stacked around the centre.
            for (int i = -1; i <= 1; ++i) g.drawEllipse(QPointF(r.center().x(), r.center().y() + i * 6), 1.8, 1.8);
        });
    menu->setToolTip(QStringLiteral("Goal options"));
    menu->setOnTap([this, id, menu] { showMenu(id, menu); });
    row->addWidget(menu, 0, Qt::AlignVCenter);
    return card;
}

// The goal is read just while the entries are built. popup() returns at once, so the actions carry
// the id and the key rather than the pointer, and the menu deletes itself when it closes.
void GoalsOverlay::showMenu(qint64 goalId, QWidget* anchor) {
    const CadraGoal* goal = goalById(state_.cadra().goals, goalId);
    if (!goal) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("goalOptions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const MockPalette& p = pal();
    // The border and the selection colour are written with their alpha, which plain name() would
    // drop.
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; "
                       "padding: 4px; } QMenu::item { min-height: 48px; padding: 0 18px 0 12px; }"
                       "QMenu::item:selected { background: %4; }")
            .arg(p.paper.name(), p.ink.name(), p.hairline.name(QColor::HexArgb), p.faint.name(QColor::HexArgb)));
    for (const GoalMenuEntry& e : goalMenuEntries(*goal)) {
        // The last branch serves "remove" and would also catch a key that is not listed. The icon
        // chosen for "primary" goes unused, since a star is painted for it below.
        const DeskIcon icon = e.key == "primary"     ? DeskIcon::check
                              : e.key == "date"      ? DeskIcon::timer
                              : e.key == "cleardate" ? DeskIcon::close
                              : e.key == "refine"    ? DeskIcon::sparkle
                                                     : DeskIcon::bin;
        const QColor colour = e.key == "remove" ? warningRed() : p.ink;
        // 36 pixels at ratio 2 make an 18 by 18 icon that stays sharp on dense screens, and the
        // painting below works in those 18 units.
        QPixmap pix(36, 36);
        pix.setDevicePixelRatio(2);
        pix.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the pixmap before
            // the icon copies it.
            QPainter g(&pix);
            g.setRenderHint(QPainter::Antialiasing);
            if (e.key == "primary")
                paintStar(g, QRectF(1, 1, 16, 16), colour, true);
            else
                paintDeskIcon(g, icon, QRectF(0, 0, 18, 18), colour);
        }
        QAction* a = menu->addAction(QIcon(pix), e.label);
        a->setData(e.key);
        const QString key = e.key;
        connect(a, &QAction::triggered, this, [this, goalId, key] { chooseMenu(goalId, key); });
    }
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// The goal is looked up again because it may have been removed while the menu was open. The state
// calls are started and not awaited, and an unknown key does nothing.
void GoalsOverlay::chooseMenu(qint64 goalId, const QString& key) {
    AppStateCadra& c = state_.cadra();
    const CadraGoal* goal = goalById(c.goals, goalId);
    if (!goal) return;
    if (key == QLatin1String("primary")) {
        auto run = c.setPrimaryGoal(goalId);
    } else if (key == QLatin1String("date")) {
        // Follows the same day rule as goalDateLabel, so the picker opens on the day the card
        // shows. An unreadable date leaves this empty, and goalDayRange then suggests its default.
        std::optional<QDate> initial;
        if (goal->examDate)
            if (const std::optional<IsoStamp> s = readIso8601(*goal->examDate))
                initial = s->zoned ? s->at.toLocalTime().date() : s->written;
        AppState* s = &state_;
        // Holds the state and the id, not the goal pointer, which may be stale once the picker has
        // closed.
        pickDate(initial, [s, goalId](QDate day) { auto run = s->cadra().setGoalDate(goalId, isoDay(day)); });
    } else if (key == QLatin1String("cleardate")) {
        auto run = c.setGoalDate(goalId, std::nullopt);
    } else if (key == QLatin1String("refine")) {
        // Opening the composer changes nothing in the app state, so the rebuild is asked for here.
        // refineOpenFor_ is part of frameKey, which makes it a full build.
        refineOpenFor_ = goalId;
        rebuildSoon();
    } else if (key == QLatin1String("remove")) {
        auto run = c.removeGoal(goalId);
    }
}

void GoalsOverlay::pickDate(const std::optional<QDate>& initial, const std::function<void(QDate)>& then) {
    // Fetched before the picker opens. The window may be gone when pickDay returns, and asking a
    // member for the check at that point would already touch a dead object.
    const std::function<bool()> shown = stillShown();
    const std::optional<QDate> day = pickDay(this, goalDayRange(localNow(), initial));
    // A cancelled picker gives no day, and then the callback is not run.
    if (day && shown()) then(*day);
}

void GoalsOverlay::editAvailability(const CadraGoal& goal) {
    AppState* s = &state_;
    const qint64 id = goal.id;
    // The sheet reports minutes first and days off last, while setGoalAvailability takes the days
    // off first. Weekday and weekend have the same type, so swapping them would still compile.
    AvailabilitySheet::present(this, palette_, goal,
                               [s, id](qint64 weekday, qint64 weekend, const QStringList& blackouts) {
                                   auto run = s->cadra().setGoalAvailability(id, blackouts, weekday, weekend);
                               });
}

// Built anew with each full build around the lasting editor. It counts as busy just when the
// running refinement belongs to this goal.
QWidget* GoalsOverlay::refineComposer(qint64 goalId, qint64 courseId) {
    const MockPalette& p = pal();
    const AppStateCadra& c = state_.cadra();
    const bool busy = c.refiningGoalId && *c.refiningGoalId == goalId;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("refineComposer"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(4, 12, 4, 4);
    col->setSpacing(8);
    col->addWidget(new Eyebrow(QStringLiteral("Refine with Brio"), palette_));
    // The editor survives from one composer to the next, so its state is set both ways; otherwise
    // it would stay disabled after a finished run.
    refineText_->setEnabled(!busy);
    const QFontMetrics fm(refineText_->font());
    // The box grows from two to five lines of text, with 16 pixels added to either limit.
    refineText_->setMinimumHeight(fm.lineSpacing() * 2 + 16);
    refineText_->setMaximumHeight(fm.lineSpacing() * 5 + 16);
    col->addWidget(refineText_);
    col->addWidget(
        deskLabel(QStringLiteral("Brio rebuilds the plan, so any topics you’ve already ticked off will reset."),
                  DeskType::small().withColor(p.muted), true));
    if (c.refineError)
        col->addWidget(
            deskLabel(*c.refineError, DeskType::small().withColor(warningRed()), true, QStringLiteral("refineError")));
    auto* row = new QHBoxLayout;
    auto* cancel = new GhostButton(QStringLiteral("Cancel"), palette_);
    cancel->setObjectName(QStringLiteral("refineCancel"));
    AppState* s = &state_;
    cancel->setOnTap([this, s] {
        // Ignored while any goal is being refined, not just this one, so the draft and the error
        // are not cleared under a running request.
        if (s->cadra().refiningGoalId) return;
        refineText_->clear();
        refineOpenFor_.reset();
        // The error lives in the shared state and would otherwise appear in the next composer
        // opened, even for another goal.
        s->cadra().refineError.reset();
        rebuildSoon();
    });
    row->addWidget(cancel);
    row->addStretch();
    if (busy) {
        row->addWidget(new ProgressRing(palette_, 18));
        row->addWidget(deskLabel(QStringLiteral("Revising…"), DeskType::small().withColor(p.muted)));
    } else {
        HighlighterButton::Options o;
        o.icon = DeskIcon::sparkle;
        // Set from the current draft, because textChanged does not fire for text that was already
        // there.
        o.enabled = !refineText_->toPlainText().trimmed().isEmpty();
        auto* refine = new HighlighterButton(QStringLiteral("Refine"), palette_, o);
        refine->setObjectName(QStringLiteral("refineSubmit"));
        refine->setOnPressed([this, goalId, courseId] { submitRefine(goalId, courseId); });
        // The button is the context object, so the connection ends with it. The editor outlives
        // the button and would otherwise call into a deleted one.
        connect(refineText_, &QPlainTextEdit::textChanged, refine,
                [this, refine] { refine->setButtonEnabled(!refineText_->toPlainText().trimmed().isEmpty()); });
        row->addWidget(refine);
    }
    col->addLayout(row);
    return box;
}

void GoalsOverlay::submitRefine(qint64 goalId, qint64 courseId) {
    const QString instruction = refineText_->toPlainText().trimmed();
    if (instruction.isEmpty()) return;
    // The lambda captures nothing and takes its data as parameters. Those are copied into the
    // coroutine's frame, whereas captures would vanish with the temporary lambda at the end of
    // this statement, before the wait is over.
    [](GoalsOverlay* self, AppState* s, std::function<bool()> shown, qint64 goalId, qint64 courseId,
       QString instruction) -> QCoro::Task<void> {
        auto refining = s->cadra().refineCustomPlan(goalId, courseId, instruction);
        const bool ok = co_await refining;
        // shown() has to pass before self is used, as the window may have closed during the wait.
        // After a failure the draft and the composer stay, so the student can try again.
        if (!ok || !shown()) co_return;
        self->refineText_->clear();
        self->refineOpenFor_.reset();
        self->rebuildSoon();
    }(this, &state_, stillShown(), goalId, courseId, instruction);
}

} // namespace quirn
