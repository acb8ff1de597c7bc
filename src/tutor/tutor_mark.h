#pragma once
// A tutor mark: the tutor's red pen on a recognised row of the student's page (anchor "p<page>r<row>")
// or on a lesson's text block, parsed from the service's "annotate" control message.
#include "ink/ink_types.h"

#include <QtCore/QRectF>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn {

// In wire order; the names are the wire names.
enum class TutorMarkKind { underline, highlight, circle, strike, tick, cross };

std::optional<TutorMarkKind> parseTutorMarkKind(const QString& name);
QString tutorMarkKindName(TutorMarkKind kind);

struct TutorMark {
    QString anchor; // trimmed, never empty
    TutorMarkKind mark = TutorMarkKind::underline;
    QString phrase; // "" marks the whole anchor

    // An "annotate" message naming a mark, else none (any malformed member gives none).
    static std::optional<TutorMark> tryParse(const QString& text);
    // The anchor of an "annotate" message with "clear": true, else none.
    static std::optional<QString> clearedAnchor(const QString& text);

    // "TutorMark(circle p0r2 *)"
    QString toString() const;
    friend bool operator==(const TutorMark&, const TutorMark&) = default;
};

// Colours the surfaces draw marks in: the highlighter for highlights, the pen for the rest.
inline constexpr Argb kTutorHighlightColor = 0x66F6C445;
inline constexpr Argb kTutorPenColor = 0xCCE2606A;

// The ink strokes of a mark around the page rectangle of the marked words (y grows downwards).
// Ticks and crosses stand to the right of the words. Deterministic: a mark redraws identically.
std::vector<std::vector<SP>> strokesForMark(TutorMarkKind kind, const QRectF& rect);

} // namespace quirn
