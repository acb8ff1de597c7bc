/*
 * Keeps one subtitle bar in step with the app state and the whiteboard's geometry. A state change
 * and a resize of the overlay both run the same refresh, which asks the slot rule whether the line
 * belongs here, hands the bar its text, visibility and width limit, and then places it. The bar is
 * told when it is not wanted; nothing here hides it directly.
 */
#include "tutor/views/board_caption.h"

#include "canvas/whiteboard_overlay.h"
#include "state/app_state.h"
#include "state/app_state_brio_events.h"
#include "theme/quirn_theme.h"
#include "tutor/views/caption_slot.h"
#include "tutor/views/subtitle_bar.h"

#include <QtCore/QEvent>

#include <cmath>

namespace quirn {

BoardCaption::BoardCaption(AppState& state, WhiteboardOverlay& overlay)
    : QObject(&overlay), state_(state), overlay_(overlay) {
    bar_ = new SubtitleBar(&overlay);
    bar_->setObjectName(QStringLiteral("board-caption"));
    // The caption only shows; taps go to the board under it.
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay.installEventFilter(this);
    connect(&state_, &AppState::changed, this, &BoardCaption::refresh);
    refresh();
}

void BoardCaption::refresh() {
    const AppStateBrioEvents& ev = state_.brioEvents();
    // With the board live the rule gives the board the caption whether or not the panel is open.
    const bool here = captionSlotFor(state_, false) == CaptionSlot::whiteboard;
    bar_->setPalette(QuirnTheme::of(&overlay_));
    bar_->setInputs(ev.subtitleText, here, ev.subtitleDurationMs, overlay_.boardRect().width() * 0.6);
    place();
}

void BoardCaption::place() {
    const QRectF slot = overlay_.captionSlot();
    const QSize s = bar_->sizeHint();
    // The slot fixes the left and bottom edges and the bar grows upwards: a slot bottom at 400 and
    // a hint 40 high put its top at 360.
    bar_->setGeometry(int(std::lround(slot.left())), int(std::lround(slot.bottom())) - s.height(), s.width(),
                      s.height());
    bar_->raise();
}

bool BoardCaption::eventFilter(QObject* watched, QEvent* event) {
    // This filter only watches: the base class returns false, so the overlay still handles the
    // resize itself.
    if (watched == &overlay_ && event->type() == QEvent::Resize) refresh();
    return QObject::eventFilter(watched, event);
}

BoardCaption* attachBoardCaption(AppState& state, WhiteboardOverlay& overlay) {
    return new BoardCaption(state, overlay);
}

} // namespace quirn
