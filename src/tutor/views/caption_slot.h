#pragma once
// Where the tutor's subtitle stands: on the whiteboard, in the tutor panel, on the page beside the
// tutor column, or nowhere. The three hosts ask the same rule, so one line never shows twice.
#include "state/app_state_settings.h"

namespace quirn {

class AppState;

enum class CaptionSlot { none, page, panel, whiteboard };

// `captionVisible`: the subtitle is up and its text is not empty; `promptShowing`: a prompt is held
// and revealed. The prompt card takes the panel's place, so it suppresses only the panel caption.
CaptionSlot captionSlotFor(bool captionVisible, BrioReplyMode mode, bool whiteboardLive, bool panelOpen,
                           bool promptShowing);
// The same rule read from the app state, for a host whose panel is open or not.
CaptionSlot captionSlotFor(AppState& state, bool panelOpen);

} // namespace quirn
