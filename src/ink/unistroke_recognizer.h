#pragma once
// A one-stroke gesture recogniser after the published $1 Unistroke Recognizer (Wobbrock, Wilson
// and Li, 2007): resample the stroke to 64 evenly spaced points, rotate it so that the line from
// its centroid to its first point is horizontal, scale it into a 250-unit square, move its
// centroid to the origin, and compare it with each template by the mean point distance at the
// best rotation within +-45 degrees (golden-section search down to 2 degrees). The score is
// 1 - distance / half the square's diagonal.
//
// Strokes that are nearly one-dimensional (the shorter side of the box at most 0.3 of the longer)
// are scaled uniformly, as the $N recogniser does, so that straight lines can be told apart.
//
// Templates are built in code: line, circle, rectangle, triangle and star, each drawn in both
// directions (and the rectangle in three proportions), since $1 compares point sequences.
#include <QtCore/QPointF>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quirn {

struct UnistrokeMatch {
    std::string name; // "line", "circle", "rectangle", "triangle" or "star"
    double score = 0; // 0 to 1
};

class UnistrokeRecognizer {
public:
    static constexpr int kSampleCount = 64;
    static constexpr double kSquareSize = 250.0;

    // The recogniser with the default templates.
    UnistrokeRecognizer();
    // The shared instance with the default templates (built once).
    static const UnistrokeRecognizer& defaults();

    void addTemplate(std::string name, std::span<const QPointF> points);

    // The best template and its score; none for fewer than 2 points or a stroke without length.
    std::optional<UnistrokeMatch> recognize(std::span<const QPointF> points) const;

    // The normalisation every stroke and template goes through (exposed for tests).
    static std::vector<QPointF> normalize(std::span<const QPointF> points);

private:
    struct Template {
        std::string name;
        std::vector<QPointF> points;
    };
    std::vector<Template> templates_;
};

} // namespace quirn
