/*
 * Rebuilds what stands beside the page from the current app state: AppState::changed runs
 * refresh(), which weighs prompt card, chip and caption afresh. Card and chip exclude each other,
 * so the card is settled first; the caption stays in the layout and only fades. The card is
 * replaced when its prompt changes, while the chip is made once and then shown or hidden. Both are
 * inserted at layout index 1, between the stretch at 0 and the caption.
 */
#include "tutor/views/page_tutor_column.h"

#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "theme/quirn_theme.h"
#include "tutor/views/ai_panel.h"
#include "tutor/views/brio_prompt_card.h"
#include "tutor/views/caption_slot.h"
#include "tutor/views/subtitle_bar.h"
#include "tutor/views/tutor_font.h"
#include "ui/desk_components.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

// The student's own bubble with their last line, right-aligned, at most three lines. It only
// shows; a tap goes through to the page below.
class YouSaidChip : public QWidget {
public:
    static constexpr int kPadH = 12, kPadV = 8, kMaxLines = 3;
    explicit YouSaidChip(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("you-said"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        setSizePolicy(policy);
    }
    // The floor of 60 leaves 36 px for text once the padding of 12 on each side is taken off.
    // Until the first call there is no palette and paintEvent draws nothing.
    void set(PalettePtr palette, QString text, int maxWidth) {
        palette_ = std::move(palette);
        text_ = std::move(text);
        maxWidth_ = std::max(60, maxWidth);
        setAccessibleName(text_);
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const QFont font = tutorFont(13.5);
        // The 2 px beyond the rounded-up text width keep a line that just fits from wrapping: an
        // advance of 100.3 gives 101 + 2 + 24 = 127, so the text wraps only past 103.
        const int natural = int(std::ceil(QFontMetricsF(font).horizontalAdvance(text_))) + 2 + 2 * kPadH;
        const int w = std::min(natural, maxWidth_);
        // Wrapped with the same font, inner width and line limit as in paintEvent; if the two
        // differ, the height no longer matches the lines drawn.
        const int lines = int(clampedLines(text_, font, w - 2 * kPadH, kMaxLines).size());
        return {w, int(std::ceil(lines * lineStep())) + 2 * kPadV};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!palette_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(palette_->accent, 0.45), 1));
        p.setBrush(myQuestionBubbleFill(*palette_));
        p.drawPath(tutorBubblePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
        const QFont font = tutorFont(13.5);
        p.setFont(font);
        p.setPen(palette_->ink);
        const QFontMetricsF fm(font);
        const double inner = width() - 2 * kPadH;
        // drawText takes a baseline, so the font height is centred in the line step first and the
        // ascent added after.
        double y = kPadV + (lineStep() - fm.height()) / 2 + fm.ascent();
        for (const QString& line : clampedLines(text_, font, inner, kMaxLines)) {
            const QString shown = line.trimmed();
            // Each line is right-aligned by its own width, trimmed so that a space left at a wrap
            // does not push it off the edge.
            p.drawText(QPointF(kPadH + inner - fm.horizontalAdvance(shown), y), shown);
            y += lineStep();
        }
    }

private:
    // The font is set in points, so QFont::pixelSize would answer -1; QFontInfo gives the resolved
    // size. At 14 px a step is 18.9, and two lines need 38 + 16 = 54 px.
    static double lineStep() { return QFontInfo(tutorFont(13.5)).pixelSize() * 1.35; }
    PalettePtr palette_;
    QString text_;
    int maxWidth_ = 300;
};

PageTutorColumn::PageTutorColumn(AppState& state, std::function<bool()> panelOpen, QWidget* parent)
    : QWidget(parent), state_(state), panelOpen_(std::move(panelOpen)) {
    setObjectName(QStringLiteral("tutor-column"));
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    // Takes the spare height above the other items, which keeps them at the bottom of the column.
    layout_->addStretch(1);
    caption_ = new SubtitleBar(this);
    caption_->setObjectName(QStringLiteral("page-caption"));
    layout_->addWidget(caption_, 0, Qt::AlignRight);
    QObject::connect(&state_, &AppState::changed, this, [this] { refresh(); });
    // Sets the first state without waiting for a signal; panelOpen must therefore already be
    // callable while the column is constructed.
    refresh();
}

void PageTutorColumn::refresh() {
    const bool panel = panelOpen_ && panelOpen_();
    const auto& ev = state_.brioEvents();
    // The card stands here only while the panel, which would hold it, is closed.
    const bool showCard = !panel && ev.promptRevealed && ev.brioPrompt;
    // The question is part of the key, so a changed question under the same id also replaces the
    // card. An unchanged key leaves the existing card alone across refreshes, and an empty key
    // stands for no card.
    const QString key = showCard ? ev.brioPrompt->promptId + QLatin1Char('\n') + ev.brioPrompt->question : QString();
    if (key != cardFor_) {
        cardFor_ = key;
        if (card_) {
            // Hidden at once because deleteLater waits for the event loop; the delay also means a
            // card whose answer callback leads here is not destroyed while its own code still
            // runs.
            card_->hide();
            card_->deleteLater();
            card_ = nullptr;
        }
        if (showCard) {
            card_ = new BrioPromptCard(
                QuirnTheme::of(this), *ev.brioPrompt, [this](int i) { state_.brio().answerPrompt(i); }, this);
            card_->setObjectName(QStringLiteral("prompt-card"));
            layout_->insertWidget(1, card_);
            card_->show();
        }
    }
    // The student's last line, while the tutor speaks or has yet to answer it. Only a line of this
    // call: the greeting of a call opened again (by the wake phrase, with the panel shut) answers
    // nothing said in an earlier one, and echoing that line would show it as the question.
    std::optional<QString> said;
    if (!panel && !showCard && (ev.agentSpeaking || (!ev.chatMessages.empty() && ev.chatMessages.back().isUser))) {
        // Clamped so that a start index past the list gives an empty range: index 5 with 3
        // messages starts at 3, the end.
        const std::size_t first = std::min(ev.callFirstMessage, ev.chatMessages.size());
        said = studentsLastLine({ev.chatMessages.begin() + std::ptrdiff_t(first), ev.chatMessages.end()});
    }
    if (said && !said->trimmed().isEmpty()) {
        if (!chip_) {
            chip_ = new YouSaidChip(this);
            layout_->insertWidget(1, chip_, 0, Qt::AlignRight);
        }
        chip_->set(QuirnTheme::of(this), *said, width() > 0 ? width() : 300);
        chip_->show();
    } else if (chip_) {
        chip_->hide();
    }
    // When the caption belongs elsewhere it still gets its text, with visibility false, so that it
    // can fade out instead of vanishing.
    const bool here = captionSlotFor(state_, panel) == CaptionSlot::page;
    caption_->setPalette(QuirnTheme::of(this));
    caption_->setInputs(ev.subtitleText, here, ev.subtitleDurationMs, width() > 0 ? width() : 300);
    updateGeometry();
}

std::optional<QString> PageTutorColumn::youSaid() const {
    // isHidden reports only the chip's own hiding, so the answer does not depend on whether the
    // column itself is on screen.
    if (!chip_ || chip_->isHidden()) return std::nullopt;
    return chip_->text();
}

QSize PageTutorColumn::sizeHint() const {
    return layout_->sizeHint();
}

} // namespace quirn
