/*
 * Shows one goal's plan for the day, built from the day held in the learning-service state, and
 * sends the student's close of the day. A state change queues a refresh, which compares a text key
 * of everything on show with the last one and replaces the whole body when they differ. Taps call
 * the handed-in actions or ask the state to load the day again, and the answer comes back through
 * the same change signal. The close runs as a coroutine that can outlast the widget, so it checks
 * a shared flag before it touches the overlay again.
 */
#include "desk/today_overlay.h"
#include "log/log.h"

#include "platform/day_text.h"

#include "notebook/notebook_dialogs.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_glyphs.h"
#include "ui/shared_views.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

const QString kDot = QStringLiteral(" · ");

// Lays `items` in one row from the left; the links it holds are few and short.
QWidget* singleRow(const std::vector<QWidget*>& items, int gap) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    for (QWidget* w : items) row->addWidget(w);
    // The stretch takes the spare width, so the items keep their own widths at the left.
    row->addStretch();
    return box;
}

// One round effort choice of the close-of-day sheet.
class EffortDot : public QAbstractButton {
public:
    // The dot holds no selection of its own: it asks the callback at each paint, so whoever
    // changes the choice must also repaint the dots.
    EffortDot(PalettePtr palette, int number, std::function<bool()> selected)
        : palette_(std::move(palette)), selected_(std::move(selected)) {
        // The sheet's click handler reads the effort back from this text with toInt, so it must
        // stay a bare number.
        setText(QString::number(number));
        setObjectName(QStringLiteral("effort:%1").arg(number));
        setAccessibleName(text());
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        const bool on = selected_();
        p.setPen(QPen(on ? pal.accentDeep : pal.hairline, on ? 1.5 : 1));
        p.setBrush(on ? withAlpha(pal.accent, 0.22) : pal.faint);
        // The inset of 1 keeps the outline inside the widget: a 1.5 pen reaches 0.75 beyond the
        // ellipse's edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintDeskText(p, QRectF(rect()), text(), DeskType::label().withColor(on ? pal.accentDeep : pal.muted),
                      Qt::AlignCenter);
    }

private:
    PalettePtr palette_;
    std::function<bool()> selected_;
};

// Returns a field without a parent; the layout it is added to gives it one.
QPlainTextEdit* sheetField(const QString& hint, const QString& text, const MockPalette& pal, const QString& name) {
    auto* f = new QPlainTextEdit;
    f->setObjectName(name);
    f->setPlaceholderText(hint);
    f->setPlainText(text);
    f->setFont(DeskType::body().font);
    // Tab moves on to the next control instead of typing a tab into the answer.
    f->setTabChangesFocus(true);
    // Measured after setFont, since the fixed height is worked out from this font. Of the 18 added
    // pixels the style's padding and border use 10.
    const int line = QFontMetrics(f->font()).lineSpacing();
    f->setFixedHeight(line * 2 + 18); // one to two lines
    f->setStyleSheet(
        QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:10px;"
                       "padding:4px 8px;}")
            .arg(pal.faint.name(QColor::HexArgb), pal.ink.name(QColor::HexArgb), pal.hairline.name(QColor::HexArgb)));
    return f;
}

} // namespace

QString hmText(qint64 minutes) {
    // Without this a negative value would keep its sign: -30 gives h = 0 and r = -30, which would
    // read "-30m".
    if (minutes <= 0) return QStringLiteral("0m");
    const qint64 h = minutes / 60, r = minutes % 60;
    if (h == 0) return QStringLiteral("%1m").arg(r);
    if (r == 0) return QStringLiteral("%1h").arg(h);
    return QStringLiteral("%1h %2m").arg(h).arg(r);
}

// Offers just the budgets strictly below the plan's own, then the whole of it. A plan of 60 gives
// "30m", "45m" and "All of it (1h)"; a plan of 30 or less gives the last item alone.
std::vector<std::pair<QString, qint64>> budgetMenuItems(qint64 planBudgetMins) {
    std::vector<std::pair<QString, qint64>> out;
    for (qint64 m : {30, 45, 60, 90, 120})
        if (m < planBudgetMins) out.emplace_back(hmText(m), m);
    // The value is 0 rather than the plan's minutes, because recompose turns 0 into a request
    // without a budget.
    out.emplace_back(QStringLiteral("All of it (%1)").arg(hmText(planBudgetMins)), 0);
    return out;
}

// Joins the parts that apply and ends with the date, so a day that is not a rest day has at least
// one part. Phase 3 with two cards due reads "Revision and mocks · 2 cards due · " and then the
// day.
QString todaySubtitle(const CadraToday& t) {
    if (t.isRest()) return QStringLiteral("The plan leaves one day a week clear.");
    QStringList parts;
    if (t.reviewOnly) parts << QStringLiteral("Review only — you said you are busy");
    if (t.phase == 3) parts << QStringLiteral("Revision and mocks");
    if (t.dueCards > 0)
        parts << (t.dueCards == 1 ? QStringLiteral("1 card due") : QStringLiteral("%1 cards due").arg(t.dueCards));
    // The day in words on the student's calendar; a text that is no date is shown as sent.
    const std::optional<QDate> day = serviceDay(t.date);
    parts << (day ? longDay(*day) : t.date);
    return parts.join(kDot);
}

// The busy note is tested first, so it wins over the budget note and can appear on a rest day too.
// Otherwise a budget of 45 against a plan of 90 reads "Composed for 45m instead of 1h 30m".
QString todayNote(const CadraToday& t) {
    if (t.reviewOnly)
        return QStringLiteral("No new material while you are busy, but the review carries on — stopping that is how a "
                              "fortnight away costs a month.");
    if (!t.isRest() && t.budgetMins < t.planBudgetMins)
        return QStringLiteral("Composed for %1 instead of %2 — new material waits, review does not.")
            .arg(hmText(t.budgetMins), hmText(t.planBudgetMins));
    return {};
}

// A kind not listed here falls through to the CLOSE look, so the label does not prove that a block
// is the close of the day; test the kind for that.
BlockStyle blockStyleOf(const QString& kind, const MockPalette& pal) {
    if (kind == QLatin1String("revise")) return {QStringLiteral("REVISE"), pal.secondary, DeskGlyph::replay};
    if (kind == QLatin1String("new")) return {QStringLiteral("NEW"), pal.accentDeep, DeskGlyph::openBook};
    if (kind == QLatin1String("teach")) return {QStringLiteral("TEACH"), pal.accentDeep, DeskGlyph::speaking};
    if (kind == QLatin1String("practice")) return {QStringLiteral("PRACTICE"), pal.secondary, DeskGlyph::pencil};
    if (kind == QLatin1String("mock")) return {QStringLiteral("MOCK"), pal.accentDeep, DeskGlyph::assignment};
    return {QStringLiteral("CLOSE"), pal.muted, DeskGlyph::checkCircle};
}

TodayOverlay::TodayOverlay(PalettePtr palette, AppState& state, qint64 goalId, Actions actions, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), goalId_(goalId), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("todayOverlay"));
    // The page comes first because refreshNow below adds the body to columnLayout_.
    const DeskColumnPage page = deskColumnPage(this, *palette_);
    scroll_ = page.scroll;
    column_ = page.column;
    columnLayout_ = page.layout;
    connect(&state_, &AppState::changed, this, [this] { scheduleRefresh(); });
    // Builds a body at once from what the state already holds, so there is something to show
    // before any load.
    refreshNow();
}

// Tells a close still being sent that the overlay is going away, so sendCloseTask stops before
// calling back into it.
TodayOverlay::~TodayOverlay() {
    *alive_ = false;
}

void TodayOverlay::resizeEvent(QResizeEvent*) {
    scroll_->setGeometry(rect());
    const int margin = width() < kNarrowBelow ? 12 : 24;
    // Fits the column between 240 and kMaxWidth. A width of 600 has margins of 12 and gives 576, a
    // width of 1000 has margins of 24 and is capped at 620, and a width of 200 is raised to 240.
    column_->setFixedWidth(std::max(240, std::min(kMaxWidth, width() - 2 * margin)));
}

void TodayOverlay::showEvent(QShowEvent*) {
    if (loadStarted_) return;
    // Set before the timer is queued, so showing the window again does not start a second load.
    loadStarted_ = true;
    // After the first frame; a window with no goal loads nothing.
    QTimer::singleShot(0, this, [this] {
        // Nothing here waits for the task; the result reaches the body through the state's changed
        // signal.
        if (goalId_ != 0 && isVisible()) auto loading = state_.cadra().loadToday(goalId_);
    });
}

void TodayOverlay::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change raised while the body is being rebuilt queues a
        // turn of its own instead of being swallowed.
        refreshQueued_ = false;
        refreshNow();
    });
}

// Flattens what the body draws into one string. A value newly drawn by buildBody or buildDay has
// to be added here too, or a change in it alone would leave the old body standing.
QString TodayOverlay::bodyKey() const {
    const AppStateCadra& c = state_.cadra();
    QStringList k;
    k << QString::number(c.todayLoading) << c.todayError.value_or(QString()) << QString::number(closeFailed_)
      << QString::number(sending_);
    if (c.today) {
        const CadraToday& t = *c.today;
        k << t.date << QString::number(t.phase) << t.status << QString::number(t.budgetMins)
          << QString::number(t.planBudgetMins) << QString::number(t.reviewOnly) << QString::number(t.dueCards);
        // Blocks are added in order, so a reordering changes the key as well. The three flags sit
        // together as digits: partial but neither missed nor done ends in "100".
        for (const CadraPlanBlock& b : t.blocks)
            k << QStringLiteral("%1|%2|%3|%4|%5%6%7")
                     .arg(b.kind, b.title)
                     .arg(b.estMins)
                     .arg(b.topicId)
                     .arg(b.partial)
                     .arg(b.fromMiss)
                     .arg(b.done);
    } else {
        k << QStringLiteral("none");
    }
    // A control character separates the fields so that neighbours cannot run together, as "1" and
    // "23" would with "12" and "3".
    return k.join(QChar(0x1F));
}

void TodayOverlay::refreshNow() {
    const QString key = bodyKey();
    // An equal key leaves the widgets alone, which spares the student a flicker and a lost scroll
    // position when an unrelated part of the state changes.
    if (key == shownKey_ && body_) return;
    shownKey_ = key;
    buildBody();
}

void TodayOverlay::buildBody() {
    if (body_) {
        // Rebuilds run at a turn of their own, never inside a tap on the old body.
        columnLayout_->removeWidget(body_);
        // Takes the whole child tree with it, budget menu included, so no pointer into a body may
        // be kept across a refresh.
        delete body_;
    }
    // Counts real rebuilds; a refresh that stops at an equal key does not move it.
    ++bodyBuilds_;
    const AppStateCadra& c = state_.cadra();
    auto* pane = new GlassPane(palette_, 16, QMargins(24, 22, 24, 22));
    QWidget* content = nullptr;
    // The ring is for a load with no day in hand. While a day is being reloaded, for example with
    // a smaller budget, the day already held stays on show.
    if (c.todayLoading && !c.today) {
        content = new QWidget;
        content->setFixedHeight(220);
        auto* l = new QVBoxLayout(content);
        l->addWidget(new ProgressRing(palette_), 0, Qt::AlignCenter);
    } else if (!c.today) {
        SurfaceStatus::Options o;
        o.title = QStringLiteral("No plan yet");
        o.message = QStringLiteral(
            "A plan dates the work: what to start today, and whether the syllabus still fits before the exam.");
        o.icon = DeskIcon::clock;
        // Without a goal there is nothing to ask for, so no retry is offered.
        if (goalId_ != 0) o.onRetry = [this] { auto loading = state_.cadra().loadToday(goalId_); };
        if (actions_.buildPlan) {
            o.actionLabel = QStringLiteral("Build my plan");
            o.onAction = actions_.buildPlan;
        }
        // A missing day without an error counts as empty; with one, the kind follows from the
        // error.
        const SurfaceStatusKind kind = c.todayError ? classifySurfaceError(c.todayError) : SurfaceStatusKind::empty;
        auto* status = new SurfaceStatus(palette_, kind, o);
        status->setMinimumHeight(220);
        content = status;
    } else {
        content = buildDay(*c.today);
        nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
        for (const CadraPlanBlock& b : c.today->blocks)
            blocks.push_back({{"kind", b.kind.toStdString()}, {"title", b.title.toStdString()}, {"done", b.done}});
        // Written once for each rebuild that shows a day, not for each change signal.
        Log::i(QStringLiteral("Today"), QStringLiteral("shown"),
               nlohmann::ordered_json{{"goal", goalId_}, {"date", c.today->date.toStdString()}, {"blocks", blocks}});
    }
    pane->setChild(content);
    body_ = pane;
    columnLayout_->addWidget(body_);
}

// Builds the day from top to bottom and returns it without a parent for the pane to take. The
// links, the note and the failed-close notice come after the rest-day branch, so they can appear
// on a rest day as well.
QWidget* TodayOverlay::buildDay(const CadraToday& t) {
    const MockPalette& pal = *palette_;
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(new Eyebrow(QStringLiteral("Today"), palette_));
    auto* heading = new QHBoxLayout;
    const bool rest = t.isRest();
    heading->addWidget(deskTextLabel(rest ? QStringLiteral("A rest day") : hmText(t.totalMins()),
                                     DeskType::display().withColor(pal.ink), QStringLiteral("heading")),
                       1);
    // A rest day has no work to shorten, so it gets no budget menu.
    if (!rest) heading->addWidget(buildBudgetMenu(t), 0, Qt::AlignVCenter);
    col->addLayout(heading);
    col->addWidget(
        deskTextLabel(todaySubtitle(t), DeskType::small().withColor(pal.muted), QStringLiteral("subtitle"), true));
    col->addSpacing(6);
    if (rest) {
        col->addWidget(
            deskTextLabel(QStringLiteral("Nothing is scheduled. A plan with no slack is behind by Wednesday, so the "
                                         "slack is in the plan rather than taken from it."),
                          DeskType::body().withColor(pal.muted), QStringLiteral("restNote"), true));
    } else {
        for (const CadraPlanBlock& b : t.blocks) {
            const BlockStyle st = blockStyleOf(b.kind, pal);
            // The kind is compared as well as the label because unknown kinds share the CLOSE
            // look; those go to openBlock and do not open the sheet.
            const bool isClose = st.label == QLatin1String("CLOSE") && b.kind == QLatin1String("close");
            std::function<void()> onTap;
            if (isClose) {
                // Without a closeDay action the tap stays empty, and the row then has no chevron
                // either.
                if (actions_.closeDay) onTap = [this] { openCloseSheet(); };
            } else if (actions_.openBlock) {
                // Holds copies of the action and the block, since the state may have replaced its
                // day by the time the row is tapped.
                onTap = [open = actions_.openBlock, b] { open(b); };
            }
            QStringList notes;
            if (b.done) notes << (isClose ? QStringLiteral("closed — see you tomorrow") : QStringLiteral("done today"));
            if (b.partial) notes << QStringLiteral("continues tomorrow");
            if (b.fromMiss) notes << QStringLiteral("you got this one wrong");
            // Read before onTap is moved into the row below; both the arrow and the text width
            // depend on it.
            const bool chevron = bool(onTap);
            const QString title = b.title.isEmpty() ? QStringLiteral("—") : b.title;
            // Each note adds one 16-pixel line, matching the painter's step: two notes give 94,
            // with their lines starting at 50 and 66.
            const int height = notes.isEmpty() ? 62 : 62 + 16 * int(notes.size());
            // The painter runs after this function has returned, so it captures by value. The
            // object name carries the title and the done mark because painted text cannot be read
            // from a label; shownTexts reports that name.
            col->addWidget(paintedRow(
                QStringLiteral("block:") + title + (b.done ? QStringLiteral(" (done)") : QString()), height,
                [p = palette_, st, title, notes, chevron, mins = b.estMins, done = b.done](QPainter& g,
                                                                                           const QRectF& r) {
                    const MockPalette& pal = *p;
                    g.setPen(QPen(pal.hairline, 1));
                    g.setBrush(pal.faint);
                    g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
                    if (done)
                        paintDeskGlyph(g, DeskGlyph::checkCircleFilled, QRectF(14, 19, 22, 22), pal.accentDeep);
                    else
                        paintDeskGlyph(g, st.icon, QRectF(14, 19, 22, 22), st.color);
                    paintDeskText(g, QRectF(46, 0, 64, 60), hmText(mins), DeskType::label().withColor(pal.ink));
                    // The text gives up 36 pixels on the right for the chevron, which begins 30
                    // from the edge. In a row 500 wide the text runs from 114 to 464 and the arrow
                    // starts at 470.
                    const qreal x = 114, w = r.width() - x - (chevron ? 36 : 14);
                    QFont f = DeskType::eyebrow().font;
                    DeskTextStyle eb = DeskType::eyebrow().withColor(st.color);
                    eb.font = f;
                    paintDeskText(g, QRectF(x, 12, w, 14), st.label, eb);
                    DeskTextStyle titleStyle = DeskType::body().withWeight(600).withColor(done ? pal.muted : pal.ink);
                    titleStyle.font.setStrikeOut(done);
                    paintDeskText(g, QRectF(x, 27, w, 22), title, titleStyle);
                    for (int i = 0; i < notes.size(); ++i)
                        paintDeskText(g, QRectF(x, 50 + 16 * i, w, 16), notes[i],
                                      DeskType::small().withColor(pal.muted));
                    if (chevron)
                        paintDeskIcon(g, DeskIcon::chevronRight, QRectF(r.width() - 30, r.height() / 2 - 9, 18, 18),
                                      pal.muted);
                },
                std::move(onTap)));
        }
    }
    std::vector<QWidget*> links;
    // An action that was not given yields no link.
    auto link = [&](const QString& text, const std::function<void()>& action) {
        if (!action) return;
        auto* b = new GhostButton(text, palette_);
        b->setOnTap(action);
        links.push_back(b);
    };
    link(QStringLiteral("The whole plan"), actions_.wholePlan);
    link(QStringLiteral("Something has come up"), actions_.somethingCameUp);
    link(QStringLiteral("Last week"), actions_.lastWeek);
    // Skipped when no link was made, so no empty gap is left.
    if (!links.empty()) {
        col->addSpacing(6);
        col->addWidget(singleRow(links, 8));
    }
    const QString note = todayNote(t);
    if (!note.isEmpty())
        col->addWidget(deskTextLabel(note, DeskType::small().withColor(pal.muted), QStringLiteral("note"), true));
    if (closeFailed_) {
        auto* notice = new QWidget;
        notice->setObjectName(QStringLiteral("closeFailed"));
        auto* row = new QHBoxLayout(notice);
        row->setContentsMargins(12, 8, 8, 8);
        row->addWidget(deskTextLabel(QStringLiteral("Today's close didn't reach your plan. What you wrote is kept."),
                                     DeskType::small().withColor(QColor::fromRgba(0xFFC2543B)), {}, true),
                       1);
        // closeFailed_ stays set while a retry runs, so the notice remains, but its button reads
        // "Sending…" and has no tap until the answer is in.
        auto* again = new GhostButton(sending_ ? QStringLiteral("Sending…") : QStringLiteral("Try again"), palette_);
        again->setObjectName(QStringLiteral("tryAgain"));
        if (!sending_)
            again->setOnTap([this] {
                // sendClose takes its draft by value, so this copy does not depend on kept_, which
                // it then overwrites.
                if (kept_) sendClose(*kept_);
            });
        row->addWidget(again);
        col->addWidget(notice);
    }
    return box;
}

QWidget* TodayOverlay::buildBudgetMenu(const CadraToday& t) {
    const QString text = QStringLiteral("I have less time");
    // Of the 48 extra pixels the painter keeps 36 back for the left inset and the arrow, which
    // leaves the text 12 to spare.
    const int width = int(deskTextWidth(text, DeskType::small()) + 48);
    auto* pill = paintedRow(
        QStringLiteral("budgetMenu"), 34,
        [p = palette_, text](QPainter& g, const QRectF& r) {
            g.setPen(QPen(p->hairline, 1));
            g.setBrush(Qt::NoBrush);
            g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
            paintDeskText(g, QRectF(14, 0, r.width() - 36, r.height()), text, DeskType::small().withColor(p->ink));
            paintDeskGlyph(g, DeskGlyph::chevronDown, QRectF(r.width() - 26, r.height() / 2 - 8, 16, 16), p->muted);
        },
        {});
    pill->setFixedWidth(width);
    pill->setToolTip(text);
    pill->setCursor(Qt::PointingHandCursor);
    // Owned by the pill, so each rebuild discards the old menu together with its budget values.
    auto* menu = new QMenu(pill);
    menu->setObjectName(QStringLiteral("budgetItems"));
    for (const auto& [labelText, value] : budgetMenuItems(t.planBudgetMins)) {
        QAction* a = menu->addAction(labelText);
        // The value is copied into v because the list being looped over is gone when an item is
        // chosen.
        connect(a, &QAction::triggered, this, [this, v = value] { recompose(v); });
    }
    // A row that paints nothing lies over the pill and takes its taps. It is made last because its
    // handler needs both the pill and the menu.
    auto* opener = paintedRow(
        QStringLiteral("budgetOpener"), 34, [](QPainter&, const QRectF&) {},
        [pill, menu] { menu->popup(pill->mapToGlobal(QPoint(0, pill->height() + 4))); });
    opener->setParent(pill);
    // It is in no layout, so it is placed by hand; the pill's fixed width means it never has to
    // follow a resize.
    opener->setGeometry(0, 0, width, 34);
    return pill;
}

void TodayOverlay::recompose(qint64 budgetMins) {
    if (goalId_ == 0) return;
    // Stays empty for 0, so the request then names no budget at all.
    std::optional<qint64> budget;
    if (budgetMins > 0) budget = budgetMins;
    auto loading = state_.cadra().loadToday(goalId_, budget);
}

NotebookOverlay* TodayOverlay::openCloseSheet() {
    if (!actions_.closeDay) return nullptr;
    // Built on the window and not inside the body, so a refresh underneath leaves the sheet and
    // its typed text alone.
    auto* sheet = new NotebookOverlay(window(), NotebookOverlay::Placement::bottomSheet, kMaxWidth, true);
    sheet->setObjectName(QStringLiteral("closeSheet"));
    const MockPalette& pal = *palette_;
    QVBoxLayout* c = sheet->content();
    // A draft still kept fills the sheet again. A blank one has effort 0, which matches none of
    // the dots 1 to 5 and is sent as 0 if none is picked.
    const CloseDraft start = kept_.value_or(CloseDraft{});
    c->addWidget(deskTextLabel(QStringLiteral("How did it go?"), DeskType::title().withColor(pal.ink)));
    c->addWidget(deskTextLabel(QStringLiteral("Thirty seconds. This is what the weekly review is made of."),
                               DeskType::small().withColor(pal.muted), {}, true));
    auto* stuck = sheetField(QStringLiteral("What stuck?"), start.stuck, pal, QStringLiteral("stuck"));
    auto* slipped = sheetField(QStringLiteral("What didn't?"), start.slipped, pal, QStringLiteral("slipped"));
    c->addWidget(stuck);
    c->addWidget(slipped);
    c->addWidget(deskTextLabel(QStringLiteral("How hard was today?"), DeskType::small().withColor(pal.muted)));
    // Shared by the dots and the Done handler, all of which outlive this function.
    auto effort = std::make_shared<qint64>(start.effort);
    auto* dots = new QHBoxLayout;
    dots->setSpacing(10);
    std::vector<EffortDot*> all;
    for (int i = 1; i <= 5; ++i) {
        auto* d = new EffortDot(palette_, i, [effort, i] { return *effort == i; });
        all.push_back(d);
        dots->addWidget(d);
    }
    // A second loop, because each handler copies the list: connected in the first loop, dot 1
    // would know only itself.
    for (EffortDot* d : all)
        connect(d, &QAbstractButton::clicked, sheet, [effort, d, all] {
            *effort = d->text().toInt();
            // All are repainted so that the dot chosen before loses its highlight.
            for (EffortDot* o : all) o->update();
        });
    dots->addStretch();
    c->addLayout(dots);
    HighlighterButton::Options wide;
    wide.expand = true;
    auto* done = new HighlighterButton(QStringLiteral("Done for today"), palette_, wide);
    done->setObjectName(QStringLiteral("doneForToday"));
    connect(done, &QAbstractButton::clicked, sheet, [this, sheet, stuck, slipped, effort] {
        // The fields are read before the sheet is finished, since they belong to it and may go
        // with it.
        CloseDraft draft{stuck->toPlainText().trimmed(), slipped->toPlainText().trimmed(), *effort};
        sheet->finish();
        sendClose(std::move(draft));
    });
    c->addWidget(done);
    sheet->present();
    return sheet;
}

namespace {
// Its parameters are by value, so the coroutine's frame keeps the flag, the action and the draft
// alive while the send is suspended.
QCoro::Task<void> sendCloseTask(std::weak_ptr<bool> alive, TodayOverlay* self,
                                std::function<QCoro::Task<bool>(QString, QString, qint64)> send,
                                TodayOverlay::CloseDraft draft, std::function<void(bool)> done) {
    bool ok = false;
    try {
        auto sending = send(draft.stuck, draft.slipped, draft.effort);
        ok = co_await sending;
    } catch (const std::exception&) {
        // An exception counts the same as an answer of false: the draft stays kept and the notice
        // appears.
        ok = false;
    }
    // This has to come before done, which holds a bare pointer to the overlay. The flag is false
    // once destruction starts and expired once the members are gone.
    if (alive.expired() || !*alive.lock()) co_return;
    (void)self;
    done(ok);
}
} // namespace

void TodayOverlay::sendClose(CloseDraft draft) {
    // One send at a time, so kept_ stays the draft that is on its way.
    if (!actions_.closeDay || sending_) return;
    // Kept until the service has it, so a failure loses nothing typed.
    kept_ = draft;
    // Set before the task starts, because a send that finishes without suspending runs the
    // callback inside the call below; set afterwards, the flag would stay true.
    sending_ = true;
    scheduleRefresh();
    sendCloseTask(alive_, this, actions_.closeDay, std::move(draft), [this](bool ok) {
        sending_ = false;
        closeFailed_ = !ok;
        // On failure the draft remains for "Try again" and for the next time the sheet is opened.
        if (ok) kept_.reset();
        scheduleRefresh();
    });
}

QStringList TodayOverlay::shownTexts() const {
    QStringList out;
    if (!body_) return out;
    for (QWidget* w : body_->findChildren<QWidget*>()) {
        // Asks whether the piece would be visible if the body were, so this also works while the
        // window itself is not on screen.
        if (!w->isVisibleTo(body_)) continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        else if (auto* e = dynamic_cast<Eyebrow*>(w))
            out << e->shownText();
        else if (dynamic_cast<PaintedPiece*>(w))
            out << w->objectName();
        else if (auto* s = dynamic_cast<SurfaceStatus*>(w))
            out << s->shownTitle() << s->buttonLabels();
    }
    return out;
}

} // namespace quirn
