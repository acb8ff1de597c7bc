#include "tutor/views/page_tutor_column.h"

#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "theme/quirn_theme.h"
#include "tutor/views/brio_prompt_card.h"
#include "tutor/views/caption_slot.h"
#include "tutor/views/subtitle_bar.h"

#include <QtWidgets/QBoxLayout>

namespace quirn {

PageTutorColumn::PageTutorColumn(AppState& state, std::function<bool()> panelOpen, QWidget* parent)
    : QWidget(parent), state_(state), panelOpen_(std::move(panelOpen)) {
    setObjectName(QStringLiteral("tutor-column"));
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    layout_->addStretch(1);
    caption_ = new SubtitleBar(this);
    caption_->setObjectName(QStringLiteral("page-caption"));
    layout_->addWidget(caption_, 0, Qt::AlignRight);
    QObject::connect(&state_, &AppState::changed, this, [this] { refresh(); });
    refresh();
}

void PageTutorColumn::refresh() {
    const bool panel = panelOpen_ && panelOpen_();
    const auto& ev = state_.brioEvents();
    // The card stands here only while the panel, which would hold it, is closed.
    const bool showCard = !panel && ev.promptRevealed && ev.brioPrompt;
    const QString key = showCard ? ev.brioPrompt->promptId + QLatin1Char('\n') + ev.brioPrompt->question : QString();
    if (key != cardFor_) {
        cardFor_ = key;
        if (card_) {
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
    const bool here = captionSlotFor(state_, panel) == CaptionSlot::page;
    caption_->setPalette(QuirnTheme::of(this));
    caption_->setInputs(ev.subtitleText, here, ev.subtitleDurationMs, width() > 0 ? width() : 300);
    updateGeometry();
}

QSize PageTutorColumn::sizeHint() const {
    return layout_->sizeHint();
}

} // namespace quirn
