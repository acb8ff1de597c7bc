/*
 * Edits a working copy of one goal's two minute values and away days, shown as rows of chips. The
 * copy is taken in the constructor; the setters and the add and remove calls change it and then
 * run rebuild(), which replaces the whole widget tree under parts_ so that the chips match the new
 * values. The goal itself is not written to. save() hands the copy to onSave_ and then runs
 * onClose, which present() ties to the overlay that holds the sheet.
 */
#include "desk/planning/availability_sheet.h"

#include "desk/planning/planning_window.h"
#include "notebook/notebook_dialogs.h"
#include "platform/clock.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_dialogs.h"
#include "ui/desk_format.h"

#include <QtCore/QDateTime>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quirn {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order here is the order of the chips in a row.
const std::vector<qint64>& minuteChoices() {
    static const std::vector<qint64> choices = {0, 30, 60, 90, 120, 180, 240};
    return choices;
}

QString minuteChoiceLabel(qint64 minutes) {
    return minutes == 0 ? QStringLiteral("None") : minsLabel(minutes);
}

QString blackoutLabel(const QString& text) {
    const std::optional<IsoStamp> stamp = readIso8601(text);
    return stamp ? fmtDate(stamp->written) : text;
}

// The list is taken by value, so the caller's own list is untouched and can be compared with the
// result. Adding "2026-05-04" to {"2026-05-10"} gives {"2026-05-04", "2026-05-10"}. A day already
// present returns early, without sorting.
QStringList withBlackout(QStringList blackouts, const QString& day) {
    if (blackouts.contains(day)) return blackouts;
    blackouts.append(day);
    std::sort(blackouts.begin(), blackouts.end()); // for YYYY-MM-DD texts this is date order
    return blackouts;
}

// The three working values are read from goal_, not from the parameter, which has been moved from
// by then. This relies on goal_ being declared before them in the class.
AvailabilitySheet::AvailabilitySheet(PalettePtr palette, CadraGoal goal, OnSave onSave, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), goal_(std::move(goal)), onSave_(std::move(onSave)),
      weekday_(goal_.weekdayMins), weekend_(goal_.weekendMins), blackouts_(goal_.blackouts) {
    setObjectName(QStringLiteral("availabilitySheet"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 20, 24, 20);
    rebuild();
}

void AvailabilitySheet::setWeekday(qint64 minutes) {
    weekday_ = minutes;
    rebuild();
}

void AvailabilitySheet::setWeekend(qint64 minutes) {
    weekend_ = minutes;
    rebuild();
}

void AvailabilitySheet::addBlackout() {
    const QDate today = QDateTime::fromMSecsSinceEpoch(Clock::instance().wallMs(), Qt::LocalTime).date();
    // With today at 4 May 2026 the range ends on 1 January 2029. No answer from the picker leaves
    // the list as it was.
    const std::optional<QDate> day = pickDay(this, DayRange{today, today, QDate(today.year() + 3, 1, 1)});
    if (!day) return;
    const QStringList next = withBlackout(blackouts_, isoDay(*day));
    if (next == blackouts_) return;
    blackouts_ = next;
    rebuild();
}

// Matches the stored text, not the label on the chip, and removes the first match; a text that is
// not in the list changes nothing.
void AvailabilitySheet::removeBlackout(const QString& text) {
    const qsizetype at = blackouts_.indexOf(text);
    if (at < 0) return;
    blackouts_.removeAt(at);
    rebuild();
}

// The values go out before onClose runs, because closing ends the overlay that holds this sheet.
// Either callback may be empty, and calling an empty std::function would throw.
void AvailabilitySheet::save() {
    if (onSave_) onSave_(weekday_, weekend_, blackouts_);
    if (onClose) onClose();
}

void AvailabilitySheet::rebuild() {
    const MockPalette& p = *palette_;
    // A rebuild can start from a tap on a chip inside parts_, so deleting the old tree at once
    // would destroy a widget whose handler is still running. It is hidden now and deleted later by
    // the event loop.
    if (parts_) {
        layout_->removeWidget(parts_);
        parts_->hide();
        parts_->deleteLater();
    }
    parts_ = new QWidget;
    auto* col = new QVBoxLayout(parts_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // The 48 is the layout's left and right margins of 24. A sheet 520 wide wraps its chips at
    // 472; one 300 wide would give 252 and is held at 260.
    const int width = std::max(260, this->width() - 48);
    col->addWidget(new Eyebrow(QStringLiteral("Your time"), palette_));
    col->addWidget(deskLabel(goal_.goal, DeskType::title().withColor(p.ink), true, QStringLiteral("sheetGoal")));
    col->addWidget(
        deskLabel(QStringLiteral("An estimate is enough — it is what every pace number is measured against, and "
                                 "it can change."),
                  DeskType::body().withColor(p.muted), true));
    // The row builder captures by reference because it runs only within this call. The tap and
    // paint handlers outlive it, so they copy what they need.
    auto row = [&](const QString& name, const QString& title, qint64 current, std::function<void(qint64)> set) {
        col->addSpacing(4);
        col->addWidget(deskLabel(title, DeskType::body().withWeight(700).withColor(p.ink)));
        std::vector<QWidget*> chips;
        for (qint64 m : minuteChoices()) {
            const QString label = minuteChoiceLabel(m);
            const bool selected = m == current;
            const DeskTextStyle style = DeskType::label().withSize(13);
            auto* chip = new PaintedPiece(
                QStringLiteral("%1:%2").arg(name).arg(m), QSize(int(deskTextWidth(label, style)) + 28, 32),
                [palette = palette_, label, selected, style](QPainter& g, const QRectF& r) {
                    const MockPalette& pal = *palette;
                    // The inset is half the 1.2 pen, which keeps the outline inside the chip. At a
                    // height of 32 the box is 30.8 high, so a radius of 15.4 gives fully round
                    // ends.
                    const QRectF box = r.adjusted(0.6, 0.6, -0.6, -0.6);
                    g.setPen(QPen(selected ? pal.accent : withAlpha(pal.muted, 0.34), 1.2));
                    g.setBrush(selected ? withAlpha(pal.accent, 0.18) : QColor(Qt::transparent));
                    g.drawRoundedRect(box, box.height() / 2, box.height() / 2);
                    paintDeskText(g, r, label, style.withColor(selected ? pal.accentDeep : pal.muted), Qt::AlignCenter);
                },
                [set, m] { set(m); });
            chip->setAccessibleName(label);
            chip->setProperty("selected", selected);
            chips.push_back(chip);
        }
        col->addWidget(wrapRow(chips, width, 8));
    };
    row(QStringLiteral("weekday"), QStringLiteral("On a weekday"), weekday_, [this](qint64 m) { setWeekday(m); });
    row(QStringLiteral("weekend"), QStringLiteral("On a weekend day"), weekend_, [this](qint64 m) { setWeekend(m); });
    col->addSpacing(6);
    col->addWidget(new Eyebrow(QStringLiteral("Days you are away"), palette_));
    std::vector<QWidget*> items;
    for (const QString& day : blackouts_) {
        const QString label = blackoutLabel(day);
        const DeskTextStyle style = DeskType::small().withColor(p.ink);
        // The 52 extra pixels leave 14 before the text and room for the cross, which takes 22 plus
        // a margin of 6. The text area stops 30 short of the right edge, clear of it.
        auto* chip =
            new PaintedPiece(QStringLiteral("blackout:") + day, QSize(int(deskTextWidth(label, style)) + 52, 32),
                             [palette = palette_, label, style](QPainter& g, const QRectF& r) {
                                 const MockPalette& pal = *palette;
                                 g.setPen(QPen(pal.hairline, 1));
                                 g.setBrush(pal.faint);
                                 g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
                                 paintDeskText(g, QRectF(14, 0, r.width() - 44, r.height()), label, style);
                             });
        chip->setAccessibleName(label);
        auto* l = new QHBoxLayout(chip);
        l->setContentsMargins(0, 0, 6, 0);
        l->addStretch();
        // The handler keeps its own copy of the stored text, so it still finds the entry when the
        // chip shows a formatted date.
        auto* cross = new PaintedPiece(
            QStringLiteral("remove:") + day, QSize(22, 22),
            [palette = palette_](QPainter& g, const QRectF& r) {
                paintDeskIcon(g, DeskIcon::close, r.adjusted(5, 5, -5, -5), palette->muted);
            },
            [this, day] { removeBlackout(day); });
        cross->setToolTip(QStringLiteral("Remove"));
        l->addWidget(cross);
        items.push_back(chip);
    }
    auto* add = new GhostButton(QStringLiteral("+ Add a day"), palette_);
    add->setObjectName(QStringLiteral("addDay"));
    add->setOnTap([this] { addBlackout(); });
    // Wrapped together with the day chips, the button follows the last one, or stands alone when
    // there are none.
    items.push_back(add);
    col->addWidget(wrapRow(items, width, 8));
    col->addSpacing(8);
    HighlighterButton::Options o;
    o.expand = true;
    auto* saveButton = new HighlighterButton(QStringLiteral("Save"), palette_, o);
    saveButton->setObjectName(QStringLiteral("saveAvailability"));
    saveButton->setOnPressed([this] { save(); });
    col->addWidget(saveButton);
    layout_->addWidget(parts_);
}

NotebookOverlay* AvailabilitySheet::present(QWidget* context, PalettePtr palette, const CadraGoal& goal,
                                            OnSave onSave) {
    auto* overlay = new NotebookOverlay(context, NotebookOverlay::Placement::bottomSheet, 560, true);
    auto* sheet = new AvailabilitySheet(std::move(palette), goal, std::move(onSave));
    // A window 1000 wide gives 520, one 400 wide gives 360, and below 340 the minimum stays at
    // 300.
    sheet->setMinimumWidth(std::min(520, std::max(300, context->window()->width() - 40)));
    // The guarded pointer turns null once the overlay is destroyed, so a late onClose does
    // nothing.
    QPointer<NotebookOverlay> holder(overlay);
    sheet->onClose = [holder] {
        if (holder) holder->finish();
    };
    overlay->content()->addWidget(sheet);
    overlay->present();
    return overlay;
}

} // namespace quirn
