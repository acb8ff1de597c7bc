#pragma once
// One table of ink for every writing surface's tests: handwriting written large that must never be
// turned into a shape, and rough shapes drawn by a hand that must be. Every stroke is a list of pen
// samples in page units (768 across, rules every 26), spaced and wobbling as a hand moves a pen or
// a mouse, placed inside x 60 .. 720 and y 120 .. 700.
//
// The handwriting comes from our own cursive writer (chains of loops, humps, waves, zig-zags and
// signatures), from the Hershey script and roman faces (words joined into one stroke as a cursive
// hand joins them, and every stroke of words and digits), from our single-stroke font, and from
// the handwriting fonts scripts/setup installs, traced into pen strokes. Fonts that are not
// installed are left out; `sources()` names those that were used. Straight strokes of letters (a 1,
// the stem of a d) are left out too: a straight stroke is a line wherever it is written, and
// snapping it keeps how it looks.
#include <QtCore/QPointF>

#include <string>
#include <vector>

namespace quirn::test {

struct TableStroke {
    std::string name;             // what it is ("loops eeee 540x36", "caveat 'm' of \"mum\"", ...)
    std::vector<QPointF> samples; // page units
};

// Handwriting (and ink round words) that must stay as drawn wherever it is written.
const std::vector<TableStroke>& handwritingThatNeverSnaps();

// Rough lines, circles and rectangles; each name begins with the shape it must become.
const std::vector<TableStroke>& shapesThatSnap();

// "line", "circle" or "rectangle": the first word of a shape's name.
std::string expectedShape(const TableStroke& stroke);

// The hands the handwriting table was written in.
std::vector<std::string> sources();

} // namespace quirn::test
