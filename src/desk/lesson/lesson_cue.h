#pragma once
// The narrated lesson's timeline: every beat's length in lesson milliseconds, the focus and cue
// events the beats produce, and the fold of those events at a moment into what the lesson surface
// shows (highlighted anchors, the focus, the narrated sentence, the current beat). All pure.
#include "cadra/cadra_lesson_models.h"

#include <QtCore/QString>

#include <map>
#include <optional>
#include <vector>

namespace quirn::lesson {

struct LessonEvent {
    qint64 atMs = 0;
    QString kind; // "focus", "highlight", "point", "clear"
    std::optional<QString> anchor;
    QString beatId;
    std::optional<qint64> sentence;
    friend bool operator==(const LessonEvent&, const LessonEvent&) = default;
    // LessonEvent(1200, highlight, a1, b1, s=2); absent values print as null
    QString toString() const;
};

// Service seconds to whole milliseconds, halves away from zero.
qint64 secondsToMs(double seconds);
// Pieces of the trimmed text split at runs of white space; 0 for a blank text.
int wordCount(const QString& text);

qint64 beatDurationMs(const CadraBeat& beat, const std::optional<QString>& voice);
qint64 lessonDurationMs(const CadraLesson& lesson, const std::optional<QString>& voice);
// When a cue at `wordIndex` fires inside its beat.
qint64 cueOffsetMs(const CadraBeat& beat, qint64 wordIndex, const std::optional<QString>& voice);
// The word a cue's "when" phrase starts at in the beat's text (0 when absent, at the start or not found).
qint64 cueWordIndex(const CadraBeat& beat, const CadraCue& cue);
// The start of every beat: the lengths and waits of the beats before it.
std::vector<qint64> beatStartsMs(const std::vector<CadraBeat>& beats, const std::optional<QString>& voice);

std::vector<LessonEvent> buildTimeline(const CadraLesson& lesson, const std::optional<QString>& voice);

// The highlighted anchors keep the order they were lit in.
struct LessonFold {
    std::optional<QString> beatId;
    std::vector<QString> highlighted;
    std::optional<QString> focus;
    std::map<QString, qint64> sentences;
    bool isHighlighted(const QString& anchor) const;
    friend bool operator==(const LessonFold&, const LessonFold&) = default;
};

LessonFold stateAt(const std::vector<LessonEvent>& events, qint64 ms);

} // namespace quirn::lesson
