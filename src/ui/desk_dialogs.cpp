/*
 * Asks the user for a day or a file and hands back the answer, or nothing when the user backs out.
 * Both questions first look for a replacement function in a static slot and run the built-in
 * dialog when that slot is empty. The built-in day dialog blocks in exec() around a month grid,
 * which keeps two dates: the chosen day, held within the range, and the first of the month on
 * view. Picking in the grid accepts the dialog, and the chosen day is read while the dialog still
 * exists.
 */
#include "ui/desk_dialogs.h"

#include "theme/quirn_theme.h"
#include "ui/desk_components.h"

#include <QtCore/QLocale>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// A month of days in the desk's own look: the month and year with arrows to step, the weekday
// initials, and a grid where today is ringed, the chosen day filled in the accent, and days out of
// range greyed. Arrow keys move the choice, Page Up and Page Down step months, Enter takes it.
class MonthGrid : public QWidget {
public:
    MonthGrid(PalettePtr palette, const DayRange& range, QWidget* parent)
        : QWidget(parent), palette_(std::move(palette)), range_(range), chosen_(range.initial) {
        // An invalid initial day falls back to today; the clamp comes second so that today too is
        // pulled into the range.
        if (!chosen_.isValid()) chosen_ = QDate::currentDate();
        chosen_ = clampDay(chosen_);
        shown_ = QDate(chosen_.year(), chosen_.month(), 1);
        setObjectName(QStringLiteral("dayGrid"));
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(7 * kCell + 8, kHead + kCell * 7 + 8);
        setCursor(Qt::PointingHandCursor);
    }
    QDate chosen() const { return chosen_; }
    std::function<void()> onPicked;

protected:
    void paintEvent(QPaintEvent*) override {
        const MockPalette& pal = *palette_;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont title = font();
        title.setPixelSize(16);
        title.setWeight(QFont::DemiBold);
        p.setFont(title);
        p.setPen(pal.ink);
        p.drawText(QRectF(0, 0, width(), kHead - 12), Qt::AlignCenter,
                   QStringLiteral("%1 %2")
                       .arg(QLocale(QLocale::English).standaloneMonthName(shown_.month()))
                       .arg(shown_.year()));
        p.setPen(QPen(canStep(-1) ? pal.ink : pal.hairline, 2, Qt::SolidLine, Qt::RoundCap));
        const double mid = (kHead - 12) / 2.0;
        p.drawPolyline(QPolygonF({QPointF(20, mid - 6), QPointF(14, mid), QPointF(20, mid + 6)}));
        p.setPen(QPen(canStep(+1) ? pal.ink : pal.hairline, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawPolyline(
            QPolygonF({QPointF(width() - 20, mid - 6), QPointF(width() - 14, mid), QPointF(width() - 20, mid + 6)}));
        QFont small = font();
        small.setPixelSize(12);
        small.setWeight(QFont::DemiBold);
        p.setFont(small);
        p.setPen(pal.muted);
        static const char* initials[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
        for (int c = 0; c < 7; ++c) p.drawText(cellRect(0, c).translated(0, -kCell + 18), Qt::AlignCenter, initials[c]);
        QFont body = font();
        body.setPixelSize(14);
        p.setFont(body);
        const QDate today = QDate::currentDate();
        for (int i = 0; i < 42; ++i) {
            const QDate d = dayAt(i);
            if (d.month() != shown_.month()) continue;
            const QRectF cell = cellRect(i / 7, i % 7).adjusted(3, 3, -3, -3);
            const bool allowed = inRange(d);
            if (d == chosen_) {
                p.setPen(Qt::NoPen);
                p.setBrush(pal.accent);
                p.drawEllipse(cell);
            } else if (d == today) {
                p.setPen(QPen(pal.accentDeep, 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(cell);
            }
            // The focus ring is 38 px across, 2 px outside the 34 px disc, so it fits within the
            // 40 px cell.
            if (d == chosen_ && hasFocus()) {
                p.setPen(QPen(pal.ink, 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(cell.adjusted(-2, -2, 2, 2));
            }
            p.setPen(d == chosen_ ? QColor(0x1E, 0x1B, 0x16) : allowed ? pal.ink : pal.hairline);
            p.drawText(cell, Qt::AlignCenter, QString::number(d.day()));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QPointF at = e->position();
        if (at.y() < kHead - 12) {
            if (at.x() < 40) step(-1);
            if (at.x() > width() - 40) step(+1);
            return;
        }
        for (int i = 0; i < 42; ++i)
            if (cellRect(i / 7, i % 7).contains(at)) {
                const QDate d = dayAt(i);
                if (d.month() != shown_.month() || !inRange(d)) return;
                // The choice is stored before onPicked runs, because that callback accepts the
                // dialog and chosen() is read next.
                chosen_ = d;
                update();
                if (onPicked) onPicked();
                return;
            }
    }
    void keyPressEvent(QKeyEvent* e) override {
        int days = 0;
        switch (e->key()) {
        case Qt::Key_Left:
            days = -1;
            break;
        case Qt::Key_Right:
            days = 1;
            break;
        case Qt::Key_Up:
            days = -7;
            break;
        case Qt::Key_Down:
            days = 7;
            break;
        case Qt::Key_PageUp:
            // addMonths keeps the day of the month where it can and otherwise takes the month's
            // last day, so 31 January goes back to 31 December, but forward to 28 or 29 February.
            move(chosen_.addMonths(-1));
            return;
        case Qt::Key_PageDown:
            move(chosen_.addMonths(1));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (onPicked) onPicked();
            return;
        default:
            // The base class leaves other keys to the parent, so Escape reaches the dialog and
            // rejects it.
            QWidget::keyPressEvent(e);
            return;
        }
        move(chosen_.addDays(days));
    }

private:
    static constexpr int kCell = 40, kHead = 64;
    QRectF cellRect(int row, int column) const {
        const double left = (width() - 7 * kCell) / 2.0;
        return QRectF(left + column * kCell, kHead + row * kCell, kCell, kCell);
    }
    // Cell 0 is the Monday on or before the 1st. If the 1st is a Wednesday, dayOfWeek() is 3, so
    // cell 0 is two days earlier and cell 2 is the 1st. The longest case, 31 days starting on a
    // Sunday, ends in cell 36, within the 42 drawn.
    QDate dayAt(int i) const { return shown_.addDays(i - (shown_.dayOfWeek() - 1)); }
    // An invalid bound leaves that side open.
    bool inRange(const QDate& d) const {
        return (!range_.first.isValid() || d >= range_.first) && (!range_.last.isValid() || d <= range_.last);
    }
    QDate clampDay(QDate d) const {
        if (range_.first.isValid() && d < range_.first) d = range_.first;
        if (range_.last.isValid() && d > range_.last) d = range_.last;
        return d;
    }
    // A month can be shown if at least one of its days may be in range. With a last day of 10
    // March, stepping on from February works because 1 March is not past it, while stepping on to
    // April is refused.
    bool canStep(int months) const {
        const QDate first = shown_.addMonths(months);
        const QDate last = first.addMonths(1).addDays(-1);
        return (!range_.first.isValid() || last >= range_.first) && (!range_.last.isValid() || first <= range_.last);
    }
    // Changes the month on view and leaves the choice alone, so the chosen day can be out of
    // sight; the next arrow key moves from that day and brings the view back to it.
    void step(int months) {
        if (!canStep(months)) return;
        shown_ = shown_.addMonths(months);
        update();
    }
    // Moves the choice and makes the view follow it. A target past a bound lands on the bound.
    // Within this class the name hides QWidget::move.
    void move(const QDate& to) {
        chosen_ = clampDay(to);
        shown_ = QDate(chosen_.year(), chosen_.month(), 1);
        update();
    }

    PalettePtr palette_;
    DayRange range_;
    QDate chosen_, shown_;
};

std::optional<QDate> deskDayPicker(QWidget* parent, const DayRange& range) {
    const PalettePtr palette = QuirnTheme::of(parent);
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Choose a day"));
    dialog.setObjectName(QStringLiteral("dayPicker"));
    QPalette colours = dialog.palette();
    colours.setColor(QPalette::Window, palette->paper);
    dialog.setPalette(colours);
    dialog.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    auto* grid = new MonthGrid(palette, range, &dialog);
    layout->addWidget(grid);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new GhostButton(QStringLiteral("Cancel"), palette);
    cancel->setOnTap([&dialog] { dialog.reject(); });
    row->addWidget(cancel);
    auto* set = new HighlighterButton(QStringLiteral("Set date"), palette);
    set->setObjectName(QStringLiteral("setDate"));
    set->setOnPressed([&dialog] { dialog.accept(); });
    row->addWidget(set);
    // The two buttons were made without a parent; adding their row to the dialog's layout makes
    // the dialog their owner.
    layout->addLayout(row);
    grid->onPicked = [&dialog] { dialog.accept(); };
    grid->setFocus();
    // Cancel, Escape and closing the window all give no answer. Set date takes the chosen day even
    // if it was not touched since opening.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return grid->chosen();
}

std::optional<QString> systemFilePicker(QWidget* parent, const QString& title, const QStringList& extensions) {
    QStringList patterns;
    // Lists each extension in both cases, since name filters can be case-sensitive: pdf and png
    // give *.pdf *.PDF *.png *.PNG.
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    const QString filter = QStringLiteral("PDF or image (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

// Built on the first call and empty until set; the returned reference lets the setter assign to
// the same object that pickDay reads.
DayPicker& dayPicker() {
    static DayPicker picker;
    return picker;
}

FilePicker& filePicker() {
    static FilePicker picker;
    return picker;
}

} // namespace

void setDayPicker(DayPicker picker) {
    dayPicker() = std::move(picker);
}

void setFilePicker(FilePicker picker) {
    filePicker() = std::move(picker);
}

// An empty std::function tests false, which selects the built-in dialog. A replacement's answer is
// returned as it is, with no clamp to the range.
std::optional<QDate> pickDay(QWidget* parent, const DayRange& range) {
    return dayPicker() ? dayPicker()(parent, range) : deskDayPicker(parent, range);
}

std::optional<QString> pickFile(QWidget* parent, const QString& title, const QStringList& extensions) {
    return filePicker() ? filePicker()(parent, title, extensions) : systemFilePicker(parent, title, extensions);
}

} // namespace quirn
