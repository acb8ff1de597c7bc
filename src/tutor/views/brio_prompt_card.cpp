/*
 * Builds and paints the tutor's question card, along with the colours and the bubble outline it is
 * drawn with. The card stacks a painted header, a wrapping question label and one button per
 * choice, and a click on a button passes that choice's index to the callback. Each button measures
 * its own wrapped text, so its height follows the width the layout gives it. The measuring and the
 * painting share the same paddings and must be changed together.
 */
#include "tutor/views/brio_prompt_card.h"

#include "tutor/views/tutor_font.h"
#include "tutor/views/tutor_icons.h"
#include "ui/desk_components.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// Beside the text a button spends 2 * 14 + 16 + 8 = 52 pixels of width on padding, gap and arrow.
constexpr int kOptionPadH = 14, kOptionPadV = 11, kArrow = 16, kArrowGap = 8;

QFont optionFont() {
    return tutorFont(13.5, QFont::DemiBold);
}

// The header row: a sparkle in the deep accent, then the card's label.
class PromptHeader : public QWidget {
public:
    PromptHeader(PalettePtr palette, QString text, QWidget* parent)
        : QWidget(parent), palette_(std::move(palette)), text_(std::move(text)) {
        // The label is painted rather than held in a text widget, so assistive tools can read it
        // only through the accessible name.
        setAccessibleName(text_);
    }
    QSize sizeHint() const override { return {120, 16}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintTutorIcon(p, TutorIcon::sparkle, QRectF(0, 2, 12, 12), palette_->accentDeep);
        p.setFont(tutorFont(10.5, QFont::Bold, 1.5));
        p.setPen(palette_->muted);
        p.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    PalettePtr palette_;
    QString text_;
};

} // namespace

// A bubble: corner radius 18, the bottom-right corner 6.
QPainterPath tutorBubblePath(const QRectF& r) {
    // Runs clockwise from the top edge. Qt counts arc angles counter-clockwise, so each corner
    // sweeps by -90. The rectangle must be at least 36 by 36, twice the large radius, or the
    // straight edges run backwards and the outline crosses itself.
    QPainterPath path;
    const double R = 18, r6 = 6;
    path.moveTo(r.left() + R, r.top());
    path.lineTo(r.right() - R, r.top());
    path.arcTo(QRectF(r.right() - 2 * R, r.top(), 2 * R, 2 * R), 90, -90);
    path.lineTo(r.right(), r.bottom() - r6);
    path.arcTo(QRectF(r.right() - 2 * r6, r.bottom() - 2 * r6, 2 * r6, 2 * r6), 0, -90);
    path.lineTo(r.left() + R, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * R, 2 * R, 2 * R), 270, -90);
    path.lineTo(r.left(), r.top() + R);
    path.arcTo(QRectF(r.left(), r.top(), 2 * R, 2 * R), 180, -90);
    path.closeSubpath();
    return path;
}

QString promptCardLabel(const BrioPrompt& prompt) {
    return prompt.kind == QLatin1String("quiz") ? QStringLiteral("QUICK CHECK") : QStringLiteral("BRIO ASKS");
}

QColor tutorSurface(const MockPalette& palette) {
    return blendOver(palette.glass, palette.paper);
}

QColor tutorRaised(const MockPalette& palette) {
    return blendOver(palette.faint, tutorSurface(palette));
}

PromptOptionButton::PromptOptionButton(PalettePtr palette, const QString& text, QWidget* parent)
    : QAbstractButton(parent), palette_(std::move(palette)) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int PromptOptionButton::heightForWidth(int width) const {
    // A width of 200 leaves 148 for the text. The floor of 10 keeps a very narrow button from
    // asking for a zero or negative wrap width, and the 10000 is only headroom for the wrapped
    // lines.
    const int textWidth = std::max(10, width - 2 * kOptionPadH - kArrow - kArrowGap);
    const QRect r = QFontMetrics(optionFont()).boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text());
    return r.height() + 2 * kOptionPadV;
}

QSize PromptOptionButton::sizeHint() const {
    // The size for unwrapped text. The extra pixel leaves slack: an advance of 100 gives a width
    // of 153 and a text box of 101, so the text isn't wrapped by an exact fit.
    const int w = QFontMetrics(optionFont()).horizontalAdvance(text()) + 2 * kOptionPadH + kArrow + kArrowGap + 1;
    return {w, heightForWidth(w)};
}

void PromptOptionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette_->hairline, 1));
    p.setBrush(isDown() ? blendOver(withAlpha(palette_->accent, 0.18), tutorRaised(*palette_))
                        : tutorRaised(*palette_));
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps the straight
    // edges sharp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The same subtraction as in heightForWidth(); if the two differ, the text wraps at another
    // width than the one its height was measured for.
    const QRectF textBox(kOptionPadH, kOptionPadV, width() - 2 * kOptionPadH - kArrow - kArrowGap,
                         height() - 2 * kOptionPadV);
    p.setFont(optionFont());
    p.setPen(palette_->ink);
    p.drawText(textBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text());
    paintTutorIcon(p, TutorIcon::arrowForward,
                   QRectF(width() - kOptionPadH - kArrow, (height() - kArrow) / 2.0, kArrow, kArrow),
                   palette_->accentDeep);
}

BrioPromptCard::BrioPromptCard(PalettePtr palette, const BrioPrompt& prompt, std::function<void(int)> onAnswer,
                               QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), label_(promptCardLabel(prompt)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 14);
    col->setSpacing(0);
    col->addWidget(new PromptHeader(palette_, label_, this));
    col->addSpacing(7);
    auto* question = new QLabel(prompt.question, this);
    question->setWordWrap(true);
    question->setFont(tutorFont(14.5, QFont::DemiBold));
    QPalette qp = question->palette();
    qp.setColor(QPalette::WindowText, palette_->ink);
    question->setPalette(qp);
    col->addWidget(question);
    col->addSpacing(11);
    for (int i = 0; i < prompt.choices.size(); ++i) {
        if (i > 0) col->addSpacing(8);
        auto* option = new PromptOptionButton(palette_, prompt.choices.at(i), this);
        // The lambda keeps its own copy of the callback and of the index, because both locals are
        // gone by the time of a click. With no callback set, a tap does nothing.
        QObject::connect(option, &QAbstractButton::clicked, this, [onAnswer, i] {
            if (onAnswer) onAnswer(i);
        });
        // Kept in the order of the choices, so a position here is also the answer's index. The
        // card owns the buttons as their parent; the vector only points at them.
        options_.push_back(option);
        col->addWidget(option);
    }
}

void BrioPromptCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The larger inset at the bottom makes room for the shadow: in a card 100 high the bubble ends
    // at 97.5 and its shadow, 2 lower, at 99.5. The shadow is painted first so that the bubble
    // covers all but its rim.
    const QRectF r = QRectF(rect()).adjusted(1.5, 0.5, -1.5, -2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 18));
    p.drawPath(tutorBubblePath(r.translated(0, 2)));
    p.setBrush(tutorSurface(*palette_));
    p.setPen(QPen(withAlpha(palette_->accent, 0.55), 1));
    p.drawPath(tutorBubblePath(r));
}

} // namespace quirn
