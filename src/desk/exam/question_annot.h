#pragma once
// The ink a student puts on a question, and how a paper attempt carries it to the service.
//
// A QuestionAnnot is one finished stroke with its anchor: a span annotation remembers the
// characters of a text block it underlines (and follows them when the text reflows), a block
// annotation is pinned to the block above it (and moves with it), a free one stays where it was
// drawn. The stored stroke and rectangles are always those of the moment it was made; the live
// ones follow the text on screen and are never stored.
//
// The text marks are the reading engine's StudentMark, the same as a lesson's.
//
// The attempt annotations object ("underlines", "rough", "textMarks", each keyed by question id in
// decimal) goes with every save and submission of a paper attempt and comes back on resume and
// review. Reading is lenient about what may be missing and strict about what is there: a member of
// the wrong JSON type throws AnnotReadError, so that a damaged record is noticed, not half-read.
#include "cadra/cadra_json_text.h"
#include "cadra/json_fields.h"
#include "ink/ink_types.h"
#include "tutor/student_mark.h"
#include "tutor/tutor_mark.h"

#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn {

struct AnnotReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct QuestionAnnot {
    StrokePtr stroke;
    std::optional<QString> blockId;
    int charStart = 0;
    int charEnd = 0;
    std::optional<InkRect> baseSpan;
    double baseTop = 0;
    // Where the text is now; the ink layer keeps these up to date.
    std::optional<InkRect> liveSpan;
    std::optional<double> liveTop;

    static std::shared_ptr<QuestionAnnot> make(StrokePtr stroke, std::optional<QString> blockId = std::nullopt,
                                               int charStart = 0, int charEnd = 0,
                                               std::optional<InkRect> baseSpan = std::nullopt, double baseTop = 0);
    bool isSpan() const { return blockId && baseSpan; }
    bool isBlock() const { return blockId && !baseSpan; }
    // The points as they show now: a span's stroke mapped from its base span to its live one, a
    // block's moved with its block, a free one as stored.
    std::vector<SP> displayedPoints() const;

    CadraJson toJson() const;
    // Throws AnnotReadError for a value that is not an object or a malformed member.
    static std::shared_ptr<QuestionAnnot> fromJson(const CadraJson& json);
};
using AnnotPtr = std::shared_ptr<QuestionAnnot>;
using AnnotList = std::vector<AnnotPtr>;

// A free annotation's stored form of a plain stroke (the rough page's strokes).
CadraJson freeStrokeJson(const CommittedStroke& stroke);

// A stroke drawn from base span to live span: moved when the widths are alike or the base is
// narrower than 8 units, else scaled by the width ratio clamped to 0.5..2 from the top left.
std::vector<SP> mapSpanPoints(const std::vector<SP>& points, const InkRect& baseSpan, const InkRect& liveSpan);

// One paper's ink, rough pages and text marks, keyed by question id.
struct AttemptInk {
    std::map<qint64, AnnotList> underlines;
    std::map<qint64, std::vector<StrokePtr>> rough;
    std::map<qint64, std::vector<reading::StudentMark>> textMarks;
};

// One question's part of the attempt annotations: each member's list as compact JSON text, empty
// when the question has nothing there.
struct QuestionInkText {
    std::string underlines;
    std::string rough;
    std::string textMarks;
};
QuestionInkText questionInkText(const AnnotList& underlines, const std::vector<StrokePtr>& rough,
                                const std::vector<reading::StudentMark>& textMarks);

// The attempt annotations object kept as text, question by question. Every choice saves the whole
// paper, and a paper's ink is tens of thousands of numbers: writing them all out as JSON values on
// each save cost far more than the choice itself. Each question's text is kept until that
// question's ink, rough page or marks change (forget), so a save after a choice only copies the
// kept texts into its body, and one after a stroke writes out that one question again. The object
// handed out is those texts side by side (CadraJsonText::joined), never a copy of them all.
class AttemptAnnotationsCache {
public:
    using TextOf = std::function<QuestionInkText(qint64 questionId)>;
    void forget(qint64 questionId);
    void forgetAll();
    // The object for a paper whose questions are `questionIds` (in paper order); `textOf` is asked
    // for the questions not kept.
    CadraJsonText annotations(const std::vector<qint64>& questionIds, const TextOf& textOf);

private:
    // A question's members as they stand in the object ("<id>":[...]), empty when it has none;
    // shared with the texts handed out, so a save still waiting keeps what it was given.
    struct Kept {
        QByteArray underlines, rough, textMarks;
    };
    std::map<qint64, Kept> perQuestion_;
    std::optional<CadraJsonText> whole_;
    std::vector<qint64> wholeIds_;
};

// The attempt annotations object for a paper whose questions are `questionIds` (in paper order):
// questions without entries, and entries of questions not in the paper, are left out; all three
// members are always written.
CadraJsonText attemptAnnotationsText(const AttemptInk& ink, const std::vector<qint64>& questionIds);
CadraJson attemptAnnotationsJson(const AttemptInk& ink, const std::vector<qint64>& questionIds);

// Reads an attempt's annotations back for the questions of `questionIds`. A member that cannot be
// read is skipped whole (and named in `problems`); the others still come back.
AttemptInk readAttemptAnnotations(const CadraJson& annotations, const std::vector<qint64>& questionIds,
                                  QStringList* problems = nullptr);

} // namespace quirn
