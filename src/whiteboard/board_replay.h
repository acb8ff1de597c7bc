// Pure computations over a recorded board: replaying a stretch of it in play time (following its
// narration clips, or shortening idle gaps to 1.5 s), and how far down the board its drawing
// reaches.
#pragma once

#include "whiteboard/board_session.h"

#include <optional>
#include <vector>

namespace quirn::whiteboard {

struct ReplayPoint {
    double board = 0, play = 0;
    friend bool operator==(const ReplayPoint&, const ReplayPoint&) = default;
};

struct BoardReplay {
    double fromMs = 0, toMs = 0, totalMs = 0;
    std::vector<ReplayPoint> replayPoints;

    static BoardReplay of(const std::vector<TimedCmd>& cmds, const std::vector<BoardClip>& clips, double from,
                          double to);
    double boardMsAt(double playMs) const;
};

inline constexpr double kBoardHeight = 768, kBoardWidth = 1024;

double boardWrittenExtent(const DrawCmds& cmds);

// The command drawn `dy` board units lower.
DrawCmd movedDown(const DrawCmd& cmd, double dy);
// `next`, drawn on a fresh board, as the continuation of `base`: its commands and clips after
// base's last moment, and its drawing below base's writing with a line's gap; base's facts and
// commands stay as they are.
BoardSession boardContinued(const BoardSession& base, const BoardSession& next);
inline constexpr double kContinuedGap = 48;
double boardContentBottom(const DrawCmds& cmds);
double boardVisibleHeight(const DrawCmds& cmds);

struct BoardBand {
    double bottom = 0, top = 0;
};
std::optional<BoardBand> boardBand(const DrawCmds& cmds);

struct BoardCardWindow {
    double height = 0, top = 0;
};
BoardCardWindow boardCardWindow(const DrawCmds& mine, double extent);

} // namespace quirn::whiteboard
