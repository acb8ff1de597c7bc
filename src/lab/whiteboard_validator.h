// Checks one frame of a tutor lesson (the draw commands shown at one moment) for what a viewer
// would see as a fault: numbers that are not finite, colours that do not parse, broken gradients,
// content off the board, text blocks covering each other, and frames that show nothing.
//
// Pure apart from text measurement, which uses the board's own text layout so that a box is what
// the painter draws.
#pragma once

#include "whiteboard/draw_cmd.h"

#include <QtCore/QRectF>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace quirn::lab {

enum class IssueKind { offCanvas, overlap, empty, badValue };
enum class IssueSeverity { error, warning };

const char* issueKindName(IssueKind kind);

// A rectangle in board units by its edges.
struct BoardRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    friend bool operator==(const BoardRect&, const BoardRect&) = default;
};

struct ValidationIssue {
    IssueKind kind = IssueKind::badValue;
    IssueSeverity severity = IssueSeverity::error;
    QString message;
    std::optional<BoardRect> rect;
    std::optional<BoardRect> rect2;
};

struct ValidationReport {
    std::vector<ValidationIssue> issues;
    int cmdCount = 0;

    int errorCount() const;
    int countOf(IssueKind kind) const;
    nlohmann::ordered_json toJson() const;
};

struct WhiteboardValidator {
    double boardWidth = 1024;
    double boardHeight = 768;
    double overlapThreshold = 0.18;
    double tolerance = 1.0;

    ValidationReport validate(const whiteboard::DrawCmds& frame) const;

    // The steps, open for tests.
    static std::optional<QString> badValue(const whiteboard::DrawCmd& cmd);
    static std::optional<BoardRect> bounds(const whiteboard::DrawCmd& cmd);
    std::optional<QString> offCanvas(const BoardRect& r) const;
    static bool colorParses(std::string_view text);
};

// The one configuration the lab uses everywhere.
inline constexpr WhiteboardValidator kWhiteboardValidator{};

// The name a command's kind goes by in messages ("Text" for both text kinds).
const char* drawCmdKindName(const whiteboard::DrawCmd& cmd);

} // namespace quirn::lab
