/*
 * Builds and paints one question as a card. The slip's constructor lays out its children once,
 * from top to bottom: a wrapping row of tags, the prompt, the options and at most one note.
 * Nothing here rebuilds them later, so a new choice or a reveal needs a new slip. An option row
 * settles its look when it is built and only paints it afterwards. A left release inside a row
 * runs its callback, which hands the option's index to onSelect.
 */
#include "desk/exam/question_slip.h"

#include "desk/exam/question_text_view.h"
#include "desk/reading/inline_text_view.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"
#include "ui/shared_views.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// The colour for text laid over a fill of the palette's ink: the number stamp and the letter of a
// chosen option.
QColor slipOnInk(const MockPalette& p) {
    return p.dark ? p.paper : QColor(Qt::white);
}

// A small painted pill: the number stamp and the meta tags.
class Tag : public QWidget {
public:
    Tag(QString text, QColor fill, QColor color, DeskTextStyle style, QMargins pad, qreal radius)
        : text_(std::move(text)), fill_(fill), style_(style.withColor(color)), pad_(pad), radius_(radius) {
        setAccessibleName(text_);
        setObjectName(QStringLiteral("tag"));
        // The size is fixed from the text, style and padding, so those members must be set before
        // this call, as the initialiser list does.
        setFixedSize(sizeHint());
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        // Text 20.3 wide with 8 of padding on each side gives 21 + 16 + 2 = 39; rounding up and
        // the spare 2 keep the last letter from being cut.
        return {int(std::ceil(deskTextWidth(text_, style_))) + pad_.left() + pad_.right() + 2,
                style_.pixelSize() + 4 + pad_.top() + pad_.bottom()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        paintDeskText(p, QRectF(rect()).marginsRemoved(pad_), text_, style_, Qt::AlignCenter);
    }

private:
    QString text_;
    QColor fill_;
    DeskTextStyle style_;
    QMargins pad_;
    qreal radius_;
};

// Returned without a parent; the layout it is added to gives it one, and with that an owner.
QLabel* noteLabel(const QString& text, const MockPalette& p) {
    auto* l = new QLabel(text);
    l->setObjectName(QStringLiteral("slipNote"));
    l->setWordWrap(true);
    l->setFont(DeskType::small().font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, p.muted);
    l->setPalette(pal);
    return l;
}

} // namespace

// look_ is worked out from palette_, not from the moved-from parameter, so palette_ has to stay
// declared before look_ in the class.
OptionRow::OptionRow(PalettePtr palette, const QString& letter, const QString& text, bool selected, bool revealed,
                     bool hasKey, bool isCorrect, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), letter_(letter),
      text_(visibleQuestionText(optionInlineText(text))), selected_(selected),
      look_(optionLook(*palette_, selected, revealed, hasKey, isCorrect)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("option"));
    setAccessibleName(letter_ + QStringLiteral(". ") + text_);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // These margins mirror paintEvent: 58 on the left clears the 30 wide bubble with 14 on each
    // side, and 40 on the right clears the 18 wide mark. Change both places together.
    row->setContentsMargins(14 + 30 + 14, 13, 14 + 18 + 8, 13);
    // The option reads through the same text engine as the prompt, so a formula is typeset alike.
    reading::InlineStyle base;
    base.size = 17;
    base.lineHeight = 1.4;
    base.color = palette_->ink;
    auto* label = reading::InlineTextView::ofMarkup(questionMarkup(optionInlineText(text)), base, *palette_);
    label->setObjectName(QStringLiteral("optionText"));
    // With 13 above and below, a one-line option is still 56 high, so the bubble fits.
    label->setMinimumHeight(30);
    // Presses on the words must reach the row, which does the tap handling.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
}

void OptionRow::paintEvent(QPaintEvent*) {
    const MockPalette& pal = *palette_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.75 keeps a border of up to 1.5 inside the widget, where it is not clipped.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(look_.border, look_.borderWidth));
    p.setBrush(look_.fill);
    p.drawRoundedRect(r, 14, 14);
    // Centred on the row's height: in a row 56 high the bubble starts at y = 13.
    const QRectF bubble(14, (height() - 30) / 2.0, 30, 30);
    if (selected_) {
        p.setPen(QPen(pal.ink, 1.5));
        p.setBrush(pal.ink);
    } else {
        QColor edge = pal.muted;
        edge.setAlphaF(0.55);
        p.setPen(QPen(edge, 1.5));
        p.setBrush(Qt::NoBrush);
    }
    p.drawEllipse(bubble.adjusted(0.75, 0.75, -0.75, -0.75));
    paintDeskText(p, bubble, letter_, DeskType::label().withSize(13).withColor(selected_ ? slipOnInk(pal) : pal.muted),
                  Qt::AlignCenter);
    // In a row 300 wide the mark spans x = 268 to 286, which leaves 8 between it and the text. A
    // look with neither tick nor cross leaves this space blank.
    const QRectF icon(width() - 14 - 18, (height() - 18) / 2.0, 18, 18);
    if (look_.mark == OptionLook::Mark::tick)
        paintDeskIcon(p, DeskIcon::check, icon, QColor::fromRgba(kCorrectGreen));
    else if (look_.mark == OptionLook::Mark::cross)
        paintDeskIcon(p, DeskIcon::close, icon, QColor::fromRgba(kWrongRed));
}

// QWidget ignores a press by default and passes it to the parent; accepting it here makes the
// matching release come to this row.
void OptionRow::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void OptionRow::mouseReleaseEvent(QMouseEvent* e) {
    // Sliding off the row before letting go cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

QuestionSlip::QuestionSlip(PalettePtr palette, Params params, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), params_(std::move(params)) {
    setObjectName(QStringLiteral("questionSlip"));
    const MockPalette& pal = *palette_;
    // Refers to the stored params_, since the constructor's own argument has been moved from.
    const QuestionVM& q = params_.question;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(0);

    // The number and the tags, wrapping onto a second row when the page is narrow (beside the
    // tutor's board, say) rather than pushing the page wider than its window.
    auto* headRow = new QWidget;
    headRow->setObjectName(QStringLiteral("slipTags"));
    auto* head = new WrapLayout(6, false);
    headRow->setLayout(head);
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(
        new Tag(QStringLiteral("Q%1").arg(q.number), pal.ink, slipOnInk(pal), DeskType::label(), {8, 4, 8, 4}, 8));
    const QStringList tags = metaTags(q.meta);
    for (int i = 0; i < tags.size(); ++i) {
        // Only the first tag gets the accent, thinned to 20% so its text stays readable; the
        // others are plain.
        QColor fill = i == 0 ? pal.accent : pal.faint;
        if (i == 0) fill.setAlphaF(0.20);
        head->addWidget(new Tag(tags[i], fill, i == 0 ? pal.accentDeep : pal.ink, DeskType::small().withWeight(600),
                                {9, 4, 9, 4}, 8));
    }
    if (q.marks > 0)
        head->addWidget(new Tag(u'+' + fmtNumber(q.marks), pal.faint, pal.muted, DeskType::small().withWeight(600),
                                {9, 4, 9, 4}, 8));
    column->addWidget(headRow);
    column->addSpacing(20);

    prompt_ = new QuestionTextView(q.text, 18, pal);
    prompt_->setObjectName(QStringLiteral("prompt"));
    // The table holds guarded pointers, so its entry turns null, not dangling, when the prompt is
    // deleted.
    if (params_.blockKeys) params_.blockKeys->put(promptBlockId(params_.questionId), prompt_);
    column->addWidget(prompt_);
    column->addSpacing(10);

    for (int i = 0; i < q.options.size(); ++i) {
        if (i > 0) column->addSpacing(12);
        // A copy for the row's callback, which then depends on neither this slip nor params_.
        auto select = params_.onSelect;
        auto* row =
            new OptionRow(palette_, QString(QChar(65 + i)), q.options[i], params_.chosen == i, params_.revealed,
                          params_.correctIndex >= 0, params_.revealed && params_.correctIndex == i, [select, i] {
                              if (select) select(i);
                          });
        if (params_.optionKeys) params_.optionKeys->put(optionBlockId(params_.questionId, i), row);
        rows_.push_back(row);
        column->addWidget(row);
    }
    // The two tests exclude each other, so one note at most is set. Options with a known key, or
    // not yet revealed, leave it empty and add no label.
    if (!q.options.isEmpty() && params_.revealed && params_.correctIndex < 0) note_ = kNoKey;
    if (q.options.isEmpty()) note_ = q.isMcq ? kMcqNoOptions : kWritten;
    if (!note_.isEmpty()) {
        column->addSpacing(12);
        column->addWidget(noteLabel(note_, pal));
    }
}

void QuestionSlip::paintEvent(QPaintEvent*) {
    // Plain drops the folded corner too, even for a skipped question.
    if (params_.plain) return;
    const MockPalette& pal = *palette_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.hairline, 1));
    p.setBrush(blendOver(pal.glass, pal.paper));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    if (params_.skipped) {
        // The dog-ear: the corner folded down, its crease in the deeper accent.
        const qreal s = 40;
        // On a slip 300 wide the fold is the triangle (300, 0), (300, 40), (260, 0), and the
        // crease runs from (260, 0) to (300, 40).
        const QRectF box(width() - s, 0, s, s);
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
}

} // namespace quirn
