/*
 * Turns one CadraPace record into wording, colours and a finished card. The free functions each
 * map a verdict or a day count to text or a tint, and the PaceCard constructor calls them once
 * while it lays out the rows from top to bottom. Nothing updates those rows afterwards, so a
 * changed record, width or palette-dependent label needs a new card. Only the tinted background is
 * worked out again at each paint, from the verdict the card keeps.
 */
#include "desk/planning/pace_card.h"

#include "desk/planning/planning_window.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_format.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quirn {

QString paceLabel(const QString& v) {
    if (v == QLatin1String("ahead")) return QStringLiteral("Ahead");
    if (v == QLatin1String("on_track")) return QStringLiteral("On track");
    if (v == QLatin1String("behind")) return QStringLiteral("Behind");
    if (v == QLatin1String("stalled")) return QStringLiteral("Stopped");
    if (v == QLatin1String("complete")) return QStringLiteral("All covered");
    return QStringLiteral("Too early to say");
}

// Both the red tint and the lever section depend on this test, so a verdict added here changes the
// two together.
bool paceNeedsLevers(const QString& v) {
    return v == QLatin1String("behind") || v == QLatin1String("stalled");
}

QColor paceTint(const QString& v, const MockPalette& p) {
    if (paceNeedsLevers(v)) return warningRed();
    if (v == QLatin1String("ahead") || v == QLatin1String("on_track") || v == QLatin1String("complete"))
        return p.secondary;
    return p.muted;
}

QString paceSentence(const CadraPace& pace) {
    const QString& v = pace.verdict;
    // Only exactly 1 takes the singular; 0 reads "0 topics".
    const QString topics = pace.remainingTopics == 1 ? QStringLiteral("topic") : QStringLiteral("topics");
    if (v == QLatin1String("complete")) return QStringLiteral("Every topic is covered. What is left is keeping it.");
    if (v == QLatin1String("unknown")) {
        // A history of 0 or 1 days falls through to the "new plan" sentence, so the plural "days"
        // here is used from 2 upwards.
        if (pace.historyDays > 1)
            return QStringLiteral(
                       "Not enough yet to project — %1 days of this plan so far, and a guess off that would be "
                       "worse than nothing.")
                .arg(pace.historyDays);
        return QStringLiteral("This plan is new. Give it a fortnight and I can tell you where your pace lands.");
    }
    if (v == QLatin1String("stalled"))
        return QStringLiteral("Nothing new covered in a fortnight, with %1 %2 to go.")
            .arg(pace.remainingTopics)
            .arg(topics);
    // spareDays is negative when the projection overshoots, so it is negated before formatting:
    // -10 is worded as 10 days' worth, and "after" carries the sign.
    if (v == QLatin1String("behind"))
        return QStringLiteral("At this rate the last topic lands %1 after new material was meant to end.")
            .arg(weeksish(-pace.spareDays));
    // The verdicts "ahead" and "on_track" end up here. The first arg() fills %1 with the count,
    // then the two-string arg() fills %2 and %3 in a single pass.
    return QStringLiteral("%1 %2 left, with %3 spare before revision starts.")
        .arg(pace.remainingTopics)
        .arg(topics, weeksish(pace.spareDays));
}

// The unit is chosen once, from the full reserve, and used for both figures so that they can be
// compared. With a reserve of 21 days and 10 left, both are asked for in weeks, although 10 alone
// is under the 14-day limit; with a reserve of 13, both are in days.
QString reserveLine(const CadraPace& pace) {
    const bool inWeeks = pace.revisionReserveDays >= 14;
    const QString reserve = unitLabel(pace.revisionReserveDays, inWeeks);
    if (pace.revisionReserveIntact)
        return QStringLiteral("Revision reserve intact — %1 held back for revision and mocks.").arg(reserve);
    const QString left = pace.revisionReserveDaysLeft == 0 ? QStringLiteral("nothing")
                                                           : unitLabel(pace.revisionReserveDaysLeft, inWeeks);
    return QStringLiteral("Revision reserve down to %1, from %2. Falling behind is spent out of revision.")
        .arg(left, reserve);
}

QString daysLeftText(qint64 daysLeft) {
    return daysLeft > 0 ? QStringLiteral("%1 days left").arg(daysLeft) : QStringLiteral("exam passed");
}

// The word carries the sign, so weeksish() gets a non-negative number: -10 becomes weeksish(10)
// plus " over". Zero counts as spare, and the constructor picks its icon with the same "< 0" test,
// so icon and text agree.
QString projectionMarker(qint64 spareDays) {
    return spareDays < 0 ? weeksish(-spareDays) + QStringLiteral(" over")
                         : weeksish(spareDays) + QStringLiteral(" spare");
}

// The pace argument is moved into pace_ first, so the body must read pace_ and not the emptied
// parameter. The width serves only to wrap the levers.
PaceCard::PaceCard(PalettePtr palette, CadraPace pace, bool examDateFixed, Actions actions, int width, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), pace_(std::move(pace)) {
    setObjectName(QStringLiteral("paceCard"));
    const MockPalette& p = *palette_;
    const QColor tint = paceTint(pace_.verdict, p);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(
        deskLabel(paceLabel(pace_.verdict), DeskType::title().withColor(tint), false, QStringLiteral("paceLabel")));
    head->addStretch();
    head->addWidget(deskLabel(daysLeftText(pace_.daysLeft), DeskType::small().withColor(p.muted)));
    col->addLayout(head);
    col->addWidget(
        deskLabel(paceSentence(pace_), DeskType::body().withColor(p.ink), true, QStringLiteral("paceSentence")));

    // Capturing by reference is fine here because stat runs only during construction. The painting
    // lambdas further down run long after the constructor's locals are gone, so they capture by
    // value.
    auto stat = [&](const QString& value, const QColor& colour, const QString& caption, const QString& second) {
        auto* box = new QWidget;
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        top->addWidget(deskLabel(value, DeskType::figure().withColor(colour)), 0, Qt::AlignBottom);
        top->addWidget(deskLabel(QStringLiteral("topics / week"), DeskType::small().withColor(p.muted)), 0,
                       Qt::AlignBottom);
        top->addStretch();
        l->addLayout(top);
        l->addWidget(deskLabel(caption, DeskType::small().withColor(p.muted)));
        // An empty second line adds no label, which leaves the "Required" block shorter than the
        // "Actual" one. Both are added with AlignTop so that their large figures stay level.
        if (!second.isEmpty()) l->addWidget(deskLabel(second, DeskType::small().withColor(p.muted)));
        return box;
    };
    // This compares the unrounded rates, separately from the verdict: 3.5 actual against 4
    // required turns the figure red, while equal rates do not. Only the 14-day rate decides; the
    // 7-day one is just shown.
    const bool keepingUp =
        !(pace_.actualPerWeek14 < pace_.requiredPerWeek); // a NaN on either side counts as keeping up
    auto* rates = new QHBoxLayout;
    rates->setSpacing(24);
    rates->addWidget(stat(fmtNumber(pace_.requiredPerWeek), p.ink, QStringLiteral("Required from here"), {}), 0,
                     Qt::AlignTop);
    rates->addWidget(stat(fmtNumber(pace_.actualPerWeek14), keepingUp ? p.secondary : warningRed(),
                          QStringLiteral("Actual · last 14 days"),
                          QStringLiteral("last 7: ") + fmtNumber(pace_.actualPerWeek7)),
                     0, Qt::AlignTop);
    rates->addStretch();
    col->addLayout(rates);

    if (!pace_.projectedFinish.isEmpty()) {
        auto* proj = new QHBoxLayout;
        proj->setSpacing(14);
        auto pair = [&](const QString& label, const QString& value) {
            // The label is rich text, so both strings are escaped before they go into the markup.
            // The accessible name gets the plain strings, free of tags.
            auto* l = new QLabel(QStringLiteral("<span style='color:%1'>%2 </span><b style='color:%3'>%4</b>")
                                     .arg(p.muted.name(), label.toHtmlEscaped(), p.ink.name(), value.toHtmlEscaped()));
            l->setFont(DeskType::small().font);
            l->setTextFormat(Qt::RichText);
            l->setAccessibleName(label + QLatin1Char(' ') + value);
            return l;
        };
        proj->addWidget(pair(QStringLiteral("Projected finish"), prettyDay(pace_.projectedFinish)));
        proj->addWidget(pair(QStringLiteral("New material ends"), prettyDay(pace_.newMaterialEnds)));
        proj->addStretch();
        const QString marker = projectionMarker(pace_.spareDays);
        const bool over = pace_.spareDays < 0;
        // The text starts 20 px in, after a 14 px icon and a 6 px gap, so the 26 px added to the
        // measured width leaves 6 px over. At a height of 20 the icon runs from y = 3 to y = 17.
        auto* m = new PaintedPiece(
            QStringLiteral("projection"), QSize(int(deskTextWidth(marker, DeskType::small())) + 26, 20),
            [tint, marker, over](QPainter& g, const QRectF& r) {
                paintDeskIcon(g, over ? DeskIcon::warning : DeskIcon::check, QRectF(0, r.height() / 2 - 7, 14, 14),
                              tint);
                paintDeskText(g, r.adjusted(20, 0, 0, 0), marker, DeskType::small().withWeight(600).withColor(tint));
            });
        m->setAccessibleName(marker);
        proj->addWidget(m);
        col->addLayout(proj);
    }
    if (pace_.hasProjection()) {
        // The reserve line has its own colour, red as soon as the reserve is touched, whatever the
        // verdict's tint is.
        const QColor c = pace_.revisionReserveIntact ? p.muted : warningRed();
        const QString line = reserveLine(pace_);
        auto* row = new QHBoxLayout;
        auto* shield = new PaintedPiece(QStringLiteral("shield"), QSize(16, 16), [c](QPainter& g, const QRectF& r) {
            paintDeskIcon(g, DeskIcon::factCheck, r, c);
        });
        // The icon is held at the top so that it stays beside the first line when the text wraps;
        // the stretch of 1 gives the label the remaining width.
        row->addWidget(shield, 0, Qt::AlignTop);
        row->addWidget(deskLabel(line, DeskType::small().withColor(c), true, QStringLiteral("reserve")), 1);
        col->addLayout(row);
    }
    if (paceNeedsLevers(pace_.verdict)) {
        DeskTextStyle heading = DeskType::eyebrow().withColor(p.muted);
        col->addWidget(deskLabel(QStringLiteral("Three things change this"), heading));
        std::vector<QWidget*> levers;
        auto* more = new GhostButton(QStringLiteral("More hours a week"), palette_);
        more->setOnTap(actions.onMoreHours);
        auto* fewer = new GhostButton(QStringLiteral("Fewer topics"), palette_);
        fewer->setOnTap(actions.onFewerTopics);
        levers.push_back(more);
        levers.push_back(fewer);
        // With a fixed exam date the third lever is still shown, but as a faded painted pill with
        // no tap handler, so onLaterDate is not connected at all. The heading's count of three
        // holds either way.
        if (examDateFixed) {
            const QString text = QStringLiteral("A later exam date — not yours to move");
            auto* dead = new PaintedPiece(
                QStringLiteral("deadLever"), QSize(int(deskTextWidth(text, DeskType::label())) + 30, 44),
                [palette = palette_, text](QPainter& g, const QRectF& r) {
                    g.setPen(QPen(withAlpha(palette->muted, 0.3), 1));
                    g.setBrush(Qt::NoBrush);
                    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it
                    // inside the widget. At 44 px high the box is 43, giving fully round ends of
                    // radius 21.5.
                    const QRectF b = r.adjusted(0.5, 0.5, -0.5, -0.5);
                    g.drawRoundedRect(b, b.height() / 2, b.height() / 2);
                    paintDeskText(g, r, text, DeskType::label().withColor(withAlpha(palette->muted, 0.55)),
                                  Qt::AlignCenter);
                });
            dead->setAccessibleName(text);
            levers.push_back(dead);
        } else {
            auto* later = new GhostButton(QStringLiteral("A later date"), palette_);
            later->setObjectName(QStringLiteral("laterDate"));
            later->setOnTap(actions.onLaterDate);
            levers.push_back(later);
        }
        const QMargins m = col->contentsMargins();
        // The row gets what is left inside the card's side margins: 400 wide less 18 on each side
        // is 364. The lower bound of 0 covers widths under 36.
        col->addWidget(wrapRow(levers, std::max(0, width - m.left() - m.right()), 8));
        auto* tell = new HighlighterButton(QStringLiteral("Tell Brio what happened"), palette_);
        tell->setObjectName(QStringLiteral("tellBrio"));
        tell->setOnPressed(actions.onTellBrio);
        col->addWidget(tell, 0, Qt::AlignLeft);
    }
}

// Draws the faint fill and border beneath the child widgets. It uses the same verdict and tint
// function as the heading, so the two cannot differ.
void PaceCard::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor tint = paceTint(pace_.verdict, *palette_);
    g.setPen(QPen(withAlpha(tint, 0.35), 1));
    g.setBrush(withAlpha(tint, 0.07));
    g.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace quirn
