// The render lab's fixed samples: four synthetic ink strokes, the Tamil and Hindi strings, the
// code-built Tamil headings, the formulas and the Tamil lines with inline TeX, and replaying a
// packaged one-step board to its finished drawing.
#pragma once

#include "ink/ink_types.h"
#include "whiteboard/draw_cmd.h"

#include <QtCore/QString>
#include <QtGui/QFont>

#include <qcoro/qcorotask.h>

#include <vector>

namespace quirn::lab {

// Ink cases for a drawing area of w x h.
std::vector<SP> inkDotCase(double w, double h);
std::vector<SP> inkAccelCase(double w, double h);
std::vector<SP> inkCurveCase(double w, double h);
std::vector<SP> inkLoopCase(double w, double h);

struct LabelledText {
    QString label;
    QString text;
};
const std::vector<LabelledText>& multilingualRows();

// What shaping `text` in `font` gives: its glyphs, and how many of them no font on the system has
// (drawn as empty boxes where a letter or vowel sign should be).
struct ShapedGlyphs {
    int glyphs = 0;
    int missing = 0;
};
ShapedGlyphs shapedGlyphs(const QString& text, const QFont& font);
// Tamil with its vowel signs lost, as a broken shaper showed it.
QString brokenTamilSample();
const QStringList& renderLabFormulas();
// A Tamil prefix and the TeX that follows it.
const std::vector<LabelledText>& mixedLines();

// Three Tamil headings in native text, built in code rather than by a board.
whiteboard::DrawCmds tamilHeadings();

// The finished drawing (one hour in) of a one-step board read from `path`, on a whiteboard engine
// of its own. An empty file gives an empty board; a chunk whose body fails is skipped (empty).
// Throws when the file cannot be read or the drawing runtime does not load.
QCoro::Task<whiteboard::DrawCmds> replayOneStepBoard(QString path);

} // namespace quirn::lab
