/*
 * Decides the one place where the subtitle may stand, by tests whose order is the priority: a live
 * board wins over an open panel, and the page gets what neither takes.
 */
#include "tutor/views/caption_slot.h"

#include "state/app_state.h"
#include "state/app_state_brio_events.h"

namespace quirn {

CaptionSlot captionSlotFor(bool captionVisible, BrioReplyMode mode, bool whiteboardLive, bool panelOpen,
                           bool promptShowing) {
    if (!captionVisible || mode != BrioReplyMode::subtitle) return CaptionSlot::none;
    if (whiteboardLive) return CaptionSlot::whiteboard;
    // An open panel never passes the line on to the page, even while a prompt displaces it.
    if (panelOpen) return promptShowing ? CaptionSlot::none : CaptionSlot::panel;
    return CaptionSlot::page;
}

CaptionSlot captionSlotFor(AppState& state, bool panelOpen) {
    const auto& ev = state.brioEvents();
    const bool visible = ev.subtitleVisible && !ev.subtitleText.isEmpty();
    const bool prompt = ev.brioPrompt.has_value() && ev.promptRevealed;
    return captionSlotFor(visible, state.settings().replyMode, ev.whiteboardRevealed, panelOpen, prompt);
}

} // namespace quirn
