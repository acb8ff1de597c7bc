/*
 * Maps play time to board time for a replay, and measures and shifts what is drawn on a board.
 * BoardReplay::of() builds a list of (board, play) points, from the clips if they are usable and
 * otherwise from the gaps between commands, and boardMsAt() interpolates between them. The layout
 * functions rest on vertical(), the y range of one command: boardWrittenExtent() and boardBand()
 * combine these ranges, and the heights, the card window and the shift in boardContinued() are
 * worked out from the results.
 */
#include "whiteboard/board_replay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quirn::whiteboard {

namespace {

constexpr double kMaxIdleGap = 1500;

// Pins each clip's start to the play time used up by the clips before it, so the board between two
// starts is stretched or squeezed to the earlier clip's duration. From 0 to 10000 with clips at 0
// (2000 ms) and 6000 (3000 ms), the points are (0, 0), (6000, 2000) and (10000, 5000). One clip
// without a positive duration rejects the whole list, and of() falls back to idle gaps.
std::optional<BoardReplay> fromClips(const std::vector<BoardClip>& clips, double from, double to) {
    if (clips.empty()) return std::nullopt;
    double total = 0;
    for (const auto& c : clips) {
        if (c.durationMs <= 0) return std::nullopt;
        total += static_cast<double>(c.durationMs);
    }
    BoardReplay r{from, to, total, {}};
    double play = 0;
    for (const auto& c : clips) {
        r.replayPoints.push_back({std::clamp(c.atMs, std::min(from, to), std::max(from, to)), play});
        play += static_cast<double>(c.durationMs);
    }
    r.replayPoints.push_back({to, total});
    return r;
}

// Plays each gap at its own length up to kMaxIdleGap. From 0 to 10000 with commands at 1000 and
// 6000, the gaps of 1000, 5000 and 4000 count as 1000, 1500 and 1500, so totalMs is 4000. Needs
// cmds in ascending time, as the loop stops at the first one past the end.
BoardReplay fromIdleGaps(const std::vector<TimedCmd>& cmds, double from, double to) {
    BoardReplay r{from, to, 0, {{from, 0}}};
    double last = from, sum = 0;
    for (const auto& c : cmds) {
        const double t = static_cast<double>(c.t);
        if (t <= from) continue;
        if (t > to) break;
        const double gap = t - last;
        if (gap > 0) {
            sum += std::min(gap, kMaxIdleGap);
            r.replayPoints.push_back({t, sum});
            last = t;
        }
    }
    const double tail = to - last;
    if (tail > 0) {
        sum += std::min(tail, kMaxIdleGap);
        r.replayPoints.push_back({to, sum});
    }
    r.totalMs = sum;
    return r;
}

// The low and high y a command reaches; none for a path or polygon without numbers.
struct Span {
    // Starts inverted, so any() is false until a number is added.
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    void add(double y) {
        if (std::isnan(y)) return;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    bool any() const { return lo <= hi; }
};

// Curves count their control points, so the range covers the curve and may be wider than it.
Span vertical(const DrawCmd& cmd) {
    Span s;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, DrawCmd_Rect> || std::is_same_v<T, DrawCmd_HatchRect> ||
                          std::is_same_v<T, DrawCmd_Image>) {
                s.add(c.y);
                s.add(c.y + c.h);
            } else if constexpr (std::is_same_v<T, DrawCmd_SimpleText>) {
                s.add(c.y);
                s.add(c.y + c.size);
            } else if constexpr (std::is_same_v<T, DrawCmd_NativeText>) {
                s.add(c.y);
                s.add(c.y + c.size * 1.4);
            } else if constexpr (std::is_same_v<T, DrawCmd_Line>) {
                s.add(c.y1);
                s.add(c.y2);
            } else if constexpr (std::is_same_v<T, DrawCmd_Circle>) {
                s.add(c.y - c.r);
                s.add(c.y + c.r);
            } else if constexpr (std::is_same_v<T, DrawCmd_QuadBezier>) {
                for (double y : {c.y0, c.y1, c.y2}) s.add(y);
            } else if constexpr (std::is_same_v<T, DrawCmd_CubicBezier>) {
                for (double y : {c.y0, c.y1, c.y2, c.y3}) s.add(y);
            } else if constexpr (std::is_same_v<T, DrawCmd_Polygon>) {
                for (const auto& p : c.pts) s.add(p.y);
            } else if constexpr (std::is_same_v<T, DrawCmd_FilledPath>) {
                // p holds x and y in turn, so the odd entries are y, relative to the path's own y.
                for (const auto& seg : c.segs)
                    for (size_t i = 1; i < seg.p.size(); i += 2) s.add(seg.p[i] + c.y);
            } else if constexpr (std::is_same_v<T, DrawCmd_GradientPath>) {
                // Scaled before the offset: a stored y of 10 with sy 2 and y 100 reaches 120.
                for (const auto& seg : c.segs)
                    for (size_t i = 1; i < seg.p.size(); i += 2) s.add(seg.p[i] * c.sy + c.y);
            }
        },
        cmd);
    return s;
}

} // namespace

BoardReplay BoardReplay::of(const std::vector<TimedCmd>& cmds, const std::vector<BoardClip>& clips, double from,
                            double to) {
    if (from < to || std::isnan(from) || std::isnan(to)) {
        if (auto r = fromClips(clips, from, to)) return *r;
        return fromIdleGaps(cmds, from, to);
    }
    // Nothing to play: with no points, boardMsAt() answers the start for every play time.
    return BoardReplay{from, from, 0, {}};
}

double BoardReplay::boardMsAt(double x) const {
    if (replayPoints.empty()) return fromMs;
    if (x <= 0) return replayPoints.front().board;
    if (x >= totalMs) return toMs;
    for (size_t i = 1; i < replayPoints.size(); ++i) {
        const auto& cur = replayPoints[i];
        if (cur.play < x) continue;
        const auto& prev = replayPoints[i - 1];
        if (cur.play == prev.play) return cur.board;
        // Between the points (1000, 1000) and (6000, 2500), play time 1750 is halfway and gives
        // board time 3500.
        return prev.board + (cur.board - prev.board) * (x - prev.play) / (cur.play - prev.play);
    }
    return toMs;
}

// Gives 0 when nothing measurable is drawn, which boardContinued() and boardContentBottom() treat
// as a blank board.
double boardWrittenExtent(const DrawCmds& cmds) {
    double extent = 0;
    for (const auto& c : cmds) {
        const Span s = vertical(c);
        if (s.any()) extent = std::max(extent, s.hi);
    }
    return extent;
}

DrawCmd movedDown(const DrawCmd& cmd, double dy) {
    // The visitor takes its command by value, so cmd itself stays unchanged.
    return std::visit(
        [dy](auto c) -> DrawCmd {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, DrawCmd_Line>) {
                c.y1 += dy;
                c.y2 += dy;
            } else if constexpr (std::is_same_v<T, DrawCmd_QuadBezier>) {
                c.y0 += dy;
                c.y1 += dy;
                c.y2 += dy;
            } else if constexpr (std::is_same_v<T, DrawCmd_CubicBezier>) {
                c.y0 += dy;
                c.y1 += dy;
                c.y2 += dy;
                c.y3 += dy;
            } else if constexpr (std::is_same_v<T, DrawCmd_Polygon>) {
                for (Pt2& p : c.pts) p.y += dy;
            } else {
                // Every other kind stands at its (x, y); a path's points are drawn from there.
                c.y += dy;
            }
            return c;
        },
        cmd);
}

BoardSession boardContinued(const BoardSession& base, const BoardSession& next) {
    // A millisecond after base's last command, so base's last moment shows nothing of next.
    const double afterMs = base.isEmpty() ? 0 : double(base.length()) + 1;
    const DrawCmdList drawn = base.drawCmds();
    const double extent = boardWrittenExtent(*drawn);
    // Rounded up to a whole unit: an extent of 300.5 gives 349. A blank base leaves next where it
    // was drawn.
    const double dy = extent > 0 ? std::ceil(extent + kContinuedGap) : 0;
    std::vector<TimedCmd> cmds = *base.cmds;
    cmds.reserve(cmds.size() + next.cmds->size());
    // With base ending at 5000, a command of next at 200 lands at 5201.
    for (const TimedCmd& t : *next.cmds) cmds.push_back({t.t + int64_t(afterMs), movedDown(t.c, dy)});
    std::vector<BoardClip> clips = *base.clips;
    for (BoardClip clip : *next.clips) {
        clip.atMs += afterMs;
        clips.push_back(std::move(clip));
    }
    BoardSession out = base;
    out.cmds = std::make_shared<const std::vector<TimedCmd>>(std::move(cmds));
    out.clips = std::make_shared<const std::vector<BoardClip>>(std::move(clips));
    if (next.remoteId) out.remoteId = next.remoteId;
    return out;
}

double boardContentBottom(const DrawCmds& cmds) {
    const double e = boardWrittenExtent(cmds);
    // A blank board, or one written down to the bottom edge or past it, counts as full height.
    return e > 0 && e < kBoardHeight ? e : kBoardHeight;
}

double boardVisibleHeight(const DrawCmds& cmds) {
    // An extent of 400 gives 448, an extent of 100 the lower limit of 268.8, and a blank board
    // 768.
    return std::clamp(boardContentBottom(cmds) + 48, kBoardHeight * 0.35, kBoardHeight);
}

std::optional<BoardBand> boardBand(const DrawCmds& cmds) {
    Span all;
    for (const auto& c : cmds) {
        const Span s = vertical(c);
        if (!s.any()) continue;
        all.add(s.lo);
        all.add(s.hi);
    }
    if (!all.any()) return std::nullopt;
    return BoardBand{all.hi, std::max(0.0, all.lo)};
}

// Leaves 110 units above the band and 48 below it. A window under minHeight grows upwards: a band
// from 400 to 500 would give 290 to 548, so top moves to 279.2. Without a band the window starts
// at 0 and follows extent.
BoardCardWindow boardCardWindow(const DrawCmds& mine, double extent) {
    const double minHeight = kBoardHeight * 0.35;
    const auto band = boardBand(mine);
    if (!band) return {std::clamp(extent + 48, minHeight, kBoardHeight), 0};
    double bottom = band->bottom + 48, top = band->top - 110;
    if (bottom - top < minHeight) top = bottom - minHeight;
    // A band from 20 to 60 would put top at -160.8, so the window becomes 0 to 268.8 instead.
    if (top < 0) {
        top = 0;
        bottom = std::max(bottom, minHeight);
    }
    return {bottom - top, top};
}

} // namespace quirn::whiteboard
