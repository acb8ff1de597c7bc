/*
 * Builds and paints the parts of the question paper: the answer sheet, the navigation row, the
 * subject chips, the result panel and the warning before submitting. The constructors take plain
 * values and callbacks, not the session, and fix colours, labels and enabled states as they build,
 * so a changed state is shown by building the part anew. Pill is the shared button; its Look
 * drives both the size it asks for and what it paints. Numbered cells and legend keys share one
 * fold painter, so the symbol for a skipped question matches in both.
 */
#include "desk/exam/exam_views.h"

#include "desk/exam/question_vm.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quirn {

namespace {

// The colour for text on a fill of pal.ink. Pairing it with another fill, such as a grade colour,
// would lose the contrast it is chosen for.
QColor onInk(const MockPalette& p) {
    return p.dark ? p.paper : QColor(Qt::white);
}

// Fills the upper right half of the box, cut along the diagonal from top left to bottom right,
// then draws that diagonal as the crease. The fold therefore sits properly only in a top right
// corner.
void paintDogEar(QPainter& p, const QRectF& box, const MockPalette& pal) {
    QPainterPath fold;
    fold.moveTo(box.topRight());
    fold.lineTo(box.bottomRight());
    fold.lineTo(box.topLeft());
    fold.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    p.drawPath(fold);
    p.setPen(QPen(pal.accentDeep, 1.5));
    p.drawLine(box.topLeft(), box.bottomRight());
}

// One numbered circle of the answer sheet.
class SheetCell : public QAbstractButton {
public:
    // graded stays empty until the paper is scored. The cell takes a colour and not a verdict, so
    // the choice between right and wrong is made by AnswerSheet.
    SheetCell(PalettePtr palette, int number, QStatus status, bool current, std::optional<QColor> graded,
              std::function<void()> onTap)
        : palette_(std::move(palette)), number_(number), status_(status), current_(current), graded_(graded) {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("sheetCell"));
        setAccessibleName(QString::number(number));
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const MockPalette& pal = *palette_;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool answered = status_ == QStatus::answered;
        // The ellipse is drawn one pixel further in, 32 px wide, so the 2 px pen of the current
        // cell reaches just the edge of this box and is not clipped. The number is centred in the
        // same box.
        const QRectF circle(1, 1, 34, 34);
        QColor edge = pal.muted;
        edge.setAlphaF(0.4);
        // Scored, an answered cell takes the colour of its grade.
        const QColor fill = answered && graded_ ? *graded_ : pal.ink;
        // The current cell keeps its accent ring whatever its status; if it is answered, the fill
        // below still shows that.
        const QPen pen = current_ ? QPen(pal.accent, 2) : answered ? QPen(fill, 1.3) : QPen(edge, 1.3);
        p.setPen(pen);
        p.setBrush(answered ? QBrush(fill) : Qt::NoBrush);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        // The number has to follow the fill: muted on an empty circle, white on a grade colour,
        // onInk() on ink. A question left unanswered stays muted even when the paper is scored.
        const QColor number = !answered ? pal.muted : graded_ ? QColor(Qt::white) : onInk(pal);
        paintDeskText(p, circle, QString::number(number_), DeskType::label().withSize(12).withColor(number),
                      Qt::AlignCenter);
        // The 36 px cell puts the 13 px fold at x = 23, over the circle's upper right edge. It is
        // painted last so that it lies on top, and it stays after scoring.
        if (status_ == QStatus::skipped) paintDogEar(p, QRectF(width() - 13, 0, 13, 13), pal);
    }

private:
    PalettePtr palette_;
    int number_;
    QStatus status_;
    bool current_;
    std::optional<QColor> graded_;
};

// One key of the answer sheet's legend: a 14 px symbol, 7 px, a muted 12 px label.
class LegendKey : public QWidget {
public:
    enum class Symbol { filled, open, dogEar };
    // colour is used by the filled symbol only; the open circle and the fold take theirs from the
    // palette.
    LegendKey(PalettePtr palette, Symbol symbol, QColor colour, const QString& text)
        : palette_(std::move(palette)), symbol_(symbol), colour_(colour), text_(text) {
        setObjectName(QStringLiteral("legendKey"));
        setAccessibleName(text);
        // A label 52.3 px wide gives 14 + 7 + 53 = 74, and one spare pixel makes 75. Rounding down
        // would cut the last letter.
        const int w = 14 + 7 + int(std::ceil(deskTextWidth(text_, DeskType::small())));
        setFixedSize(w + 1, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const MockPalette& pal = *palette_;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // 2 px above and below centre the 14 px symbol in the 18 px height; the text starts at 21,
        // after the symbol and its gap.
        const QRectF box(0, 2, 14, 14);
        switch (symbol_) {
        case Symbol::filled:
            p.setPen(Qt::NoPen);
            p.setBrush(colour_);
            p.drawEllipse(box.adjusted(1, 1, -1, -1));
            break;
        case Symbol::open:
            p.setPen(QPen(pal.muted, 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(box.adjusted(1, 1, -1, -1));
            break;
        case Symbol::dogEar:
            paintDogEar(p, box, pal);
            break;
        }
        paintDeskText(p, QRectF(21, 0, width() - 21, height()), text_, DeskType::small().withColor(pal.muted),
                      Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    PalettePtr palette_;
    Symbol symbol_;
    QColor colour_;
    QString text_;
};

// A small wrapping row of widgets.
class Flow : public QWidget {
public:
    Flow(int hGap, int vGap) : hGap_(hGap), vGap_(vGap) {}
    // Takes ownership through the Qt parent. The widget is not placed here: that happens in
    // resizeEvent(), in the order of adding.
    void add(QWidget* w) {
        w->setParent(this);
        items_.push_back(w);
    }
    // Makes an enclosing layout ask heightForWidth(), so the row gets more height when a narrower
    // width needs more lines.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false); }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    // The height follows the present width, with 40 px as the least, so a row that has wrapped is
    // not squeezed to the height of a single line.
    QSize minimumSizeHint() const override { return {40, heightForWidth(std::max(40, width()))}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Measures when move is false and also sets positions when it is true; sharing the walk keeps
    // the promised height and the real layout in step. Ten 36 px cells with 10 px gaps in a width
    // of 180 fall into rows of 4, 4 and 2, and the height is 46 + 46 + 36 = 128. Without items it
    // returns 0.
    int place(int width, bool move) const {
        int x = 0, y = 0, lineH = 0;
        for (QWidget* w : items_) {
            QSize s = w->sizeHint();
            if (!s.isValid()) s = w->minimumSize(); // fixed-size cells give no hint
            // The test for x > 0 keeps an item wider than the row on the line it starts, where it
            // would otherwise leave an empty line above itself.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += lineH + vGap_;
                lineH = 0;
            }
            if (move) w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + hGap_;
            lineH = std::max(lineH, s.height());
        }
        return y + lineH;
    }
    int hGap_, vGap_;
    std::vector<QWidget*> items_;
};

} // namespace

Pill::Pill(const QString& text, Look look, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
    setText(text);
    setAccessibleName(text);
    // The label doubles as the object name; callers whose label changes or repeats set their own
    // name afterwards.
    setObjectName(text);
    setCursor(Qt::PointingHandCursor);
    // An empty callback leaves the click unconnected, which disabled pills rely on, since calling
    // an empty std::function throws.
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
}

QSize Pill::sizeHint() const {
    const DeskTextStyle style = DeskType::label().withSize(look_.fontPx).withWeight(look_.weight);
    // An icon takes 17 px, plus 8 px of gap only when there is text beside it. A 40 px label with
    // an icon and 20 px of padding on both sides asks for 40 + 25 + 40 = 105.
    const int icon = look_.icon == DeskIcon::none ? 0 : 17 + (text().isEmpty() ? 0 : 8);
    // A 12 px label with 8 px above and below gives 8 + 8 + 16 = 32. With an icon the content is
    // at least 17 px high, so small type cannot cut the icon.
    const int h = look_.pad.top() + look_.pad.bottom() + std::max(style.pixelSize() + 4, icon ? 17 : 0);
    if (look_.circle) return {h, h};
    return {int(std::ceil(deskTextWidth(text(), style))) + icon + look_.pad.left() + look_.pad.right(), h};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the shape moves in by half the border; otherwise the outer
    // half would be clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(look_.borderWidth / 2, look_.borderWidth / 2, -look_.borderWidth / 2,
                                             -look_.borderWidth / 2);
    // Unset colours mean none: an outlined pill has no fill, a plain one no border.
    p.setPen(look_.border.isValid() && look_.border.alpha() ? QPen(look_.border, look_.borderWidth) : QPen(Qt::NoPen));
    p.setBrush(look_.fill.isValid() ? QBrush(look_.fill) : QBrush(Qt::NoBrush));
    // The radius is capped at half the height, so a chip with radius 30 and a height of about 32
    // simply gets round ends.
    if (look_.circle)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, std::min(look_.radius, r.height() / 2), std::min(look_.radius, r.height() / 2));
    const DeskTextStyle style = DeskType::label().withSize(look_.fontPx).withWeight(look_.weight).withColor(look_.text);
    // A circle is sized by its height alone, so its content is centred in the full area without
    // side padding.
    const QRectF inner = QRectF(rect()).marginsRemoved(look_.circle ? QMarginsF() : QMarginsF(look_.pad));
    if (look_.icon == DeskIcon::none) {
        paintDeskText(p, inner, text(), style, Qt::AlignCenter);
        return;
    }
    // textW already contains the 8 px gap. A 40 px label gives 48 and a total of 65, centred as
    // one block; the icon starts at x or, when it comes after, at x + 48, and a label after the
    // icon starts at x + 25.
    const qreal textW = text().isEmpty() ? 0 : deskTextWidth(text(), style) + 8;
    const qreal total = 17 + textW;
    qreal x = inner.center().x() - total / 2;
    const QRectF iconBox(look_.iconAfter ? x + textW : x, inner.center().y() - 8.5, 17, 17);
    // In a circle the icon scales with the button: 27 percent is cut from each side, so a 40 px
    // circle holds an icon of about 18 px.
    paintDeskIcon(p, look_.icon,
                  look_.circle
                      ? QRectF(rect()).adjusted(height() * 0.27, height() * 0.27, -height() * 0.27, -height() * 0.27)
                      : iconBox,
                  look_.text);
    if (!text().isEmpty())
        paintDeskText(p, QRectF(look_.iconAfter ? x : x + 25, inner.top(), textW, inner.height()), text(), style,
                      Qt::AlignLeft | Qt::AlignVCenter);
}

// Submitted is tested first, so a scored paper never reads as still scoring.
QString AnswerSheet::submitLabel(int answered, bool submitting, bool submitted) {
    if (submitted) return QStringLiteral("Submitted");
    if (submitting) return QString::fromUtf8("Scoring\u2026");
    return QString::fromUtf8("Submit paper \u00B7 %1 answered").arg(answered);
}

// statuses and grades are matched by position: entry i becomes the cell numbered i + 1, while
// onPick receives i itself. An empty grades list means that the paper is not scored.
AnswerSheet::AnswerSheet(PalettePtr palette, std::vector<QStatus> statuses, int current,
                         std::function<void(int)> onPick, std::function<void()> onSubmit, bool submitting,
                         bool submitted, bool fills, std::vector<std::optional<bool>> grades, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)) {
    setObjectName(QStringLiteral("answerSheet"));
    const MockPalette& pal = *palette_;
    const int answered = int(std::count(statuses.begin(), statuses.end(), QStatus::answered));
    count_ = QStringLiteral("%1 / %2").arg(answered).arg(statuses.size());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->addWidget(new Eyebrow(QStringLiteral("Answer sheet"), palette_), 1);
    head->addWidget(deskTextLabel(count_, DeskType::small().withColor(pal.muted), QStringLiteral("sheetCount")));
    column->addLayout(head);
    column->addSpacing(16);
    auto* grid = new Flow(10, 10);
    const bool scored = !grades.empty();
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        std::optional<QColor> graded;
        // A missing grade counts as wrong: three statuses with the grades true and none come out
        // right, wrong, wrong. SheetCell shows the colour on answered cells only, so unanswered
        // ones do not turn red.
        if (scored) graded = QColor::fromRgba(i < grades.size() && grades[i].value_or(false) ? kRight : kWrong);
        grid->add(new SheetCell(palette_, int(i) + 1, statuses[i], int(i) == current, graded,
                                [onPick, i] { onPick(int(i)); }));
    }
    // With fills set, the grid scrolls in whatever height is left, so a long paper cannot push the
    // submit button out. Otherwise the sheet grows with its rows.
    if (fills) {
        auto* scroll = new QScrollArea;
        styleDeskScrollArea(scroll, pal);
        // Lets the grid take the viewport's width, which makes it wrap again when the panel is
        // resized.
        scroll->setWidgetResizable(true);
        scroll->setWidget(grid);
        column->addWidget(scroll, 1);
    } else {
        column->addWidget(grid);
    }
    column->addSpacing(18);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, pal.hairline);
    line->setPalette(lp);
    column->addWidget(line);
    column->addSpacing(14);
    auto* legendRow = new QWidget;
    auto* legend = new WrapLayout(16, false);
    legendRow->setLayout(legend);
    // The legend's height depends on how many lines its keys need, so the row declares that to the
    // column.
    QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    legendRow->setSizePolicy(wraps);
    // Adds the key and records its text together, so legend_ lists the keys in the order shown.
    const auto key = [&](LegendKey::Symbol symbol, QColor colour, const QString& text) {
        legend->addWidget(new LegendKey(palette_, symbol, colour, text));
        legend_ << text;
    };
    // Once scored, answered cells carry a grade colour and no longer ink, so the key for ink gives
    // way to two keys.
    if (scored) {
        key(LegendKey::Symbol::filled, QColor::fromRgba(kRight), QStringLiteral("Right"));
        key(LegendKey::Symbol::filled, QColor::fromRgba(kWrong), QStringLiteral("Wrong"));
    } else {
        key(LegendKey::Symbol::filled, pal.ink, QStringLiteral("Answered"));
    }
    key(LegendKey::Symbol::open, pal.muted, QStringLiteral("Not tried"));
    key(LegendKey::Symbol::dogEar, pal.accent, QStringLiteral("Skipped"));
    column->addWidget(legendRow);
    column->addSpacing(16);
    // Both a running and a finished submission block the button. It is then greyed, disabled and
    // given no callback.
    const bool enabled = !submitting && !submitted;
    Pill::Look look;
    look.fill = enabled ? pal.ink : pal.faint;
    look.border = enabled ? pal.ink : pal.hairline;
    look.text = enabled ? onInk(pal) : pal.muted;
    submit_ =
        new Pill(submitLabel(answered, submitting, submitted), look, enabled ? onSubmit : std::function<void()>{});
    // Replaces the name taken from the label, which changes with the count of answers, by one that
    // stays the same for lookups.
    submit_->setObjectName(QStringLiteral("submitPaper"));
    submit_->setEnabled(enabled);
    if (!enabled) submit_->setCursor(Qt::ArrowCursor);
    column->addWidget(submit_);
}

void AnswerSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette_->hairline, 1));
    p.setBrush(blendOver(palette_->glass, palette_->paper));
    // The half pixel inset puts the 1 px outline on whole pixels, which keeps it sharp and inside
    // the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// Lays out Previous on the left, then Skip and one last button on the right. The palette is only
// read while building and is not kept.
ExamNav::ExamNav(PalettePtr palette, std::function<void()> onSkip, std::function<void()> onPrevious,
                 std::function<void()> onNext, bool isLast, std::function<void()> onSubmit, bool submitted,
                 QWidget* parent)
    : QWidget(parent) {
    const MockPalette& pal = *palette;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    Pill::Look ghost;
    ghost.text = pal.muted;
    ghost.pad = {12, 12, 12, 12};
    ghost.icon = DeskIcon::arrowLeft;
    ghost.weight = 600;
    // The wrapper is never empty, so the pill is always connected and the missing callback is
    // checked inside. Previous is not disabled on the first question; bounds are left to the
    // callback, as ExamSession::go() handles them by clamping.
    row->addWidget(new Pill(QStringLiteral("Previous"), ghost, [onPrevious] {
        if (onPrevious) onPrevious();
    }));
    row->addStretch(1);
    Pill::Look skip;
    skip.border = pal.accent;
    skip.borderWidth = 1.4;
    skip.text = pal.accentDeep;
    skip.pad = {18, 15, 18, 15};
    // A submitted paper cannot be skipped through, so the pill is greyed here and loses both its
    // callback and its enabled state below.
    if (submitted) {
        skip.border = pal.hairline;
        skip.text = pal.muted;
    }
    auto* skipPill = new Pill(QStringLiteral("Skip for now"), skip, submitted ? std::function<void()>{} : onSkip);
    skipPill->setEnabled(!submitted);
    if (submitted) skipPill->setCursor(Qt::ArrowCursor);
    row->addWidget(skipPill);
    Pill::Look primary;
    primary.fill = pal.accent;
    primary.text = QColor::fromRgba(fixed_colors::kOnAccent);
    primary.pad = {20, 15, 20, 15};
    primary.iconAfter = true;
    // The last question ends in one of three ways: a dead "Submitted" once scored, "Submit paper"
    // when there is a callback for it, and otherwise "Next", which the earlier questions show even
    // after submission.
    if (isLast && submitted) {
        primary.icon = DeskIcon::check;
        primary.fill = pal.faint;
        primary.border = pal.hairline;
        primary.text = pal.muted;
        auto* done = new Pill(QStringLiteral("Submitted"), primary, {});
        done->setEnabled(false);
        done->setCursor(Qt::ArrowCursor);
        row->addWidget(done);
    } else if (isLast && onSubmit) {
        primary.icon = DeskIcon::check;
        row->addWidget(new Pill(QStringLiteral("Submit paper"), primary, onSubmit));
    } else {
        primary.icon = DeskIcon::arrowRight;
        row->addWidget(new Pill(QStringLiteral("Next"), primary, [onNext] {
            if (onNext) onNext();
        }));
    }
}

SubjectFilter::SubjectFilter(PalettePtr palette, const QStringList& subjects, const std::optional<QString>& selected,
                             std::function<void(std::optional<QString>)> onSelect, QWidget* parent)
    : QWidget(parent) {
    const MockPalette& pal = *palette;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The fill comes from on, not from the button's checked state. A click toggles that state in
    // Qt, but the chip looks different only once the row is built again with the new selection.
    const auto chip = [&](const QString& text, bool on, std::optional<QString> value) {
        Pill::Look look;
        look.radius = 30;
        look.pad = {14, 8, 14, 8};
        look.fontPx = 12;
        look.fill = on ? pal.ink : pal.faint;
        look.border = on ? pal.ink : pal.hairline;
        look.text = on ? onInk(pal) : pal.ink;
        auto* p = new Pill(text, look, [onSelect, value] { onSelect(value); });
        p->setObjectName(QStringLiteral("subjectChip"));
        p->setCheckable(true);
        p->setChecked(on);
        row->addWidget(p);
    };
    // No value stands for the whole paper, so "All" is lit exactly when nothing is selected.
    chip(QStringLiteral("All"), !selected, std::nullopt);
    for (const QString& s : subjects) chip(s, selected == s, s);
    row->addStretch(1);
}

// Loading outranks an error, so a reload does not show the previous failure. Without an error the
// surface counts as empty.
SurfaceStatusKind examStatusKind(bool loading, const std::optional<QString>& error) {
    if (loading) return SurfaceStatusKind::loading;
    if (!error) return SurfaceStatusKind::empty;
    const QString lower = error->toLower();
    // These messages only say that there is nothing to show, so "No questions available yet"
    // becomes empty and not an error. The text is lowered first because the match is case
    // sensitive.
    if (lower.contains(QLatin1String("no question")) || lower.contains(QLatin1String("available yet")))
        return SurfaceStatusKind::empty;
    return classifySurfaceError(error);
}

QString ResultDialog::scoreLine(const CadraGradeResult& r) {
    // The percentage comes from correct answers, not from marks: 7 of 9 is 77.8 and rounds to 78.
    // A total of zero gives 0 and avoids the division.
    const qint64 percent = r.total == 0 ? 0 : qint64(std::llround(double(r.correct) / double(r.total) * 100));
    return QString::fromUtf8("Score %1 / %2 marks \u00B7 %3 answered \u00B7 %4%")
        .arg(fmtNumber(r.score), fmtNumber(r.maxScore))
        .arg(r.answered)
        .arg(percent);
}

ResultDialog::ResultDialog(PalettePtr palette, const CadraGradeResult& result, int missed,
                           std::function<void()> onStudy, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("resultDialog"));
    setAccessibleName(QStringLiteral("Paper scored"));
    const MockPalette& pal = *palette;
    // Computed once, because the palette is not kept for painting.
    fill_ = blendOver(pal.glass, pal.paper);
    setMaximumWidth(380);
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(8);
    column->addWidget(new Eyebrow(QStringLiteral("Paper scored"), palette));
    auto* big = new QHBoxLayout;
    // The large figure counts questions, while the score line below it counts marks, so the two
    // can differ.
    big->addWidget(deskTextLabel(QString::number(result.correct), DeskType::figure().withSize(40).withColor(pal.ink),
                                 QStringLiteral("resultCorrect")));
    big->addWidget(
        deskTextLabel(QStringLiteral(" / %1 correct").arg(result.total), DeskType::title().withColor(pal.ink)));
    big->addStretch(1);
    column->addLayout(big);
    auto* score = deskTextLabel(scoreLine(result), DeskType::small().withColor(pal.muted), QStringLiteral("scoreLine"));
    column->addWidget(score);
    auto* explain = deskTextLabel(
        QString::fromUtf8("Your answers are marked on the paper \u2014 green is correct, red is where to look again."),
        DeskType::small().withColor(pal.ink));
    explain->setWordWrap(true);
    column->addWidget(explain);
    // missed can include questions without an answer. With none missed, the whole box is left out.
    if (missed > 0) {
        auto* box = new QWidget;
        box->setAutoFillBackground(true);
        QPalette tint = box->palette();
        QColor accent = pal.accent;
        accent.setAlphaF(0.16);
        // The tint is laid over the panel's own fill, with the accent at 16 percent, so the box
        // background is worked out against the colour it sits on.
        tint.setColor(QPalette::Window, blendOver(accent, blendOver(pal.glass, pal.paper)));
        box->setPalette(tint);
        auto* inner = new QVBoxLayout(box);
        auto* line = deskTextLabel(
            QString::fromUtf8("Work through the %1 you missed with Brio \u2014 guess again, then get it explained.")
                .arg(missed),
            DeskType::small().withColor(pal.ink));
        line->setWordWrap(true);
        inner->addWidget(line);
        HighlighterButton::Options wide;
        wide.expand = true;
        auto* study = new HighlighterButton(QStringLiteral("Study %1 with Brio").arg(missed), palette, wide);
        study->setObjectName(QStringLiteral("studyWithBrio"));
        // Closing comes first, so the dialog is dismissed before the study view is asked for.
        study->setOnPressed([onStudy, onClose] {
            if (onClose) onClose();
            if (onStudy) onStudy();
        });
        inner->addWidget(study);
        column->addWidget(box);
    }
    // Only closes: the marks are already on the paper behind the dialog.
    auto* review = new HighlighterButton(QStringLiteral("Review answers"), palette);
    review->setObjectName(QStringLiteral("reviewAnswers"));
    review->setOnPressed([onClose] {
        if (onClose) onClose();
    });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(review);
    column->addLayout(row);
}

void ResultDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

// Lists labels first and buttons after them, at any depth, so the order is not that on screen.
// Text that other widgets paint directly is not collected.
QStringList ResultDialog::shownTexts() const {
    QStringList out;
    for (QLabel* l : findChildren<QLabel*>()) out << l->text();
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) out << b->text();
    return out;
}

// Only exactly 1 takes the singular; 0 would read "0 questions are not answered yet".
QString SubmitWarning::titleFor(int unanswered) {
    return unanswered == 1 ? QStringLiteral("1 question is not answered yet")
                           : QStringLiteral("%1 questions are not answered yet").arg(unanswered);
}

// unanswered must be counted over the same questions as total, since the line below subtracts
// them: 3 of 20 open reads "17 of 20 answered".
SubmitWarning::SubmitWarning(PalettePtr palette, int unanswered, int total, std::function<void()> onSubmit,
                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("submitWarning"));
    setAccessibleName(titleFor(unanswered));
    const MockPalette& pal = *palette;
    fill_ = blendOver(pal.glass, pal.paper);
    setMaximumWidth(380);
    setMinimumWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(10);
    column->addWidget(new Eyebrow(QStringLiteral("Submit paper?"), palette));
    auto* title =
        deskTextLabel(titleFor(unanswered), DeskType::title().withColor(pal.ink), QStringLiteral("warningTitle"));
    // The title can be wider than the panel's 380 px limit, so it has to wrap.
    title->setWordWrap(true);
    column->addWidget(title);
    auto* line =
        deskTextLabel(QStringLiteral("%1 of %2 answered. Once submitted, the paper is scored and the answers can no "
                                     "longer change; the ones left count as not tried.")
                          .arg(total - unanswered)
                          .arg(total),
                      DeskType::small().withColor(pal.muted), QStringLiteral("warningLine"));
    line->setWordWrap(true);
    column->addWidget(line);
    column->addSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    auto* keep = new GhostButton(QStringLiteral("Keep answering"), palette);
    keep->setObjectName(QStringLiteral("keepAnswering"));
    keep->setOnTap([onClose] {
        if (onClose) onClose();
    });
    row->addWidget(keep);
    auto* submit = new HighlighterButton(QStringLiteral("Submit anyway"), palette);
    submit->setObjectName(QStringLiteral("submitAnyway"));
    // The warning is closed before the submission starts, so it is not left standing over a paper
    // that is being scored.
    submit->setOnPressed([onClose, onSubmit] {
        if (onClose) onClose();
        if (onSubmit) onSubmit();
    });
    row->addWidget(submit);
    column->addLayout(row);
}

// Paints the panel itself, leaving the corners outside the rounded shape untouched so that what
// lies behind can show.
void SubmitWarning::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

} // namespace quirn
