/*
 * Turns a list of draw commands into a mix of point runs and untouched commands. `inkSegment`
 * samples one command into points, or returns none when it can't be inked. `bakeDrawCommands`
 * walks the list once, growing an open run while segments connect and closing it whenever one
 * doesn't, so the output keeps the drawing order.
 */
#include "whiteboard/ink_bake.h"

#include <cmath>
#include <numbers>

namespace quirn::whiteboard {

namespace {

// Both lengths must be positive: on 5 with off 0 counts as solid and bakes.
bool dashed(double on, double off) {
    return on > 0 && off > 0;
}

struct Segment {
    std::optional<BakedRun> operator()(const DrawCmd_Line& c) const {
        if (dashed(c.on, c.off)) return std::nullopt;
        return BakedRun{{{c.x1, c.y1}, {c.x2, c.y2}}, c.color, c.sw};
    }
    std::optional<BakedRun> operator()(const DrawCmd_QuadBezier& c) const {
        if (dashed(c.on, c.off)) return std::nullopt;
        BakedRun run{{}, c.color, c.sw};
        // Eleven points; t = 0 and t = 1 give the exact end points, which the joining test in
        // `bakeDrawCommands` compares.
        for (int i = 0; i <= 10; ++i) {
            const double t = i / 10.0, u = 1 - t;
            run.points.push_back(
                {u * u * c.x0 + 2 * u * t * c.x1 + t * t * c.x2, u * u * c.y0 + 2 * u * t * c.y1 + t * t * c.y2});
        }
        return run;
    }
    std::optional<BakedRun> operator()(const DrawCmd_CubicBezier& c) const {
        if (dashed(c.on, c.off)) return std::nullopt;
        BakedRun run{{}, c.color, c.sw};
        for (int i = 0; i <= 12; ++i) {
            const double t = i / 12.0, u = 1 - t;
            run.points.push_back({u * u * u * c.x0 + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t * c.x3,
                                  u * u * u * c.y0 + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t * c.y3});
        }
        return run;
    }
    std::optional<BakedRun> operator()(const DrawCmd_Rect& c) const {
        if (c.filled || c.w <= 0 || c.h <= 0) return std::nullopt;
        return BakedRun{
            {{c.x, c.y}, {c.x + c.w, c.y}, {c.x + c.w, c.y + c.h}, {c.x, c.y + c.h}, {c.x, c.y}}, c.color, c.sw};
    }
    std::optional<BakedRun> operator()(const DrawCmd_Circle& c) const {
        if (c.filled || c.r <= 0) return std::nullopt;
        BakedRun run{{}, c.color, c.sw};
        // 29 points, the last back at the rightmost one, so the outline closes.
        for (int i = 0; i <= 28; ++i) {
            const double a = i * 2 * std::numbers::pi / 28;
            run.points.push_back({c.x + c.r * std::cos(a), c.y + c.r * std::sin(a)});
        }
        return run;
    }
    // Catches each command type without its own overload, so a new type stays a vector command
    // until one is added.
    template <class T> std::optional<BakedRun> operator()(const T&) const { return std::nullopt; }
};

} // namespace

std::optional<BakedRun> inkSegment(const DrawCmd& cmd) {
    return std::visit(Segment{}, cmd);
}

std::vector<BakeItem> bakeDrawCommands(const DrawCmds& cmds) {
    std::vector<BakeItem> out;
    BakedRun run;
    auto flush = [&] {
        if (run.points.size() >= 2) out.emplace_back(std::move(run));
        // The moved-from run must be emptied, as empty points mean that no run is open.
        run = BakedRun{};
    };
    for (const auto& cmd : cmds) {
        auto seg = inkSegment(cmd);
        if (!seg) {
            // Closing the run first keeps this command above the earlier ink and stops later
            // segments joining across it.
            flush();
            out.emplace_back(UnbakeableCmd{cmd});
            continue;
        }
        if (!run.points.empty()) {
            const Pt2 last = run.points.back(), first = seg->points.front();
            // Only end to start joins: after (10, 10), a start at (11, 11) is 1.41 away and joins,
            // while (12, 10) is exactly 2 away and opens a new run.
            if (seg->color == run.color && std::abs(seg->width - run.width) < 0.01 &&
                std::hypot(first.x - last.x, first.y - last.y) < 2) {
                // The segment's first point is dropped as a near duplicate of the run's last.
                run.points.insert(run.points.end(), seg->points.begin() + 1, seg->points.end());
                continue;
            }
            flush();
        }
        run = std::move(*seg);
    }
    flush();
    return out;
}

} // namespace quirn::whiteboard
