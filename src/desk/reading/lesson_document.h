#pragma once
// The block document of a lesson or question prompt, read for the views: the blocks in reading
// order with their stable ids, the split of a lesson into body, exercises and answers, and the
// lookups the lesson surface and the coach page make on it (the block holding a phrase, image
// URLs, quiz and alert looks). Pure functions over the Editor.js JSON.
#include "cadra/json_fields.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>
#include <set>
#include <vector>

namespace quirn {
class MockPalette;
}

namespace quirn::reading {

// The "blocks" array's objects in order; entries that are not objects are skipped.
std::vector<CadraJson> documentBlocks(const CadraJson& document);

// A block's "type" (absent: empty) and "data" (absent or not an object: empty object).
QString blockType(const CadraJson& block);
const CadraJson& blockData(const CadraJson& block);
// A data member, or nullptr when absent.
const CadraJson* member(const CadraJson& data, const char* key);

// Ids of the blocks one view renders: the trimmed "id", else `fallbackPrefix` and the index; an
// id already used (in this view or in `taken`) gets "#" and the index. The index counts the
// view's own blocks from 0, including those that end up showing nothing.
std::vector<QString> assignBlockIds(const std::vector<CadraJson>& blocks, const QString& fallbackPrefix = "blk_",
                                    const std::set<QString>& taken = {});
// Fallback ids of the answers note: a prefix of their own, so they never meet the body's.
inline const QString kAnswerFallbackPrefix = QStringLiteral("ans_");

enum class LessonRegion { body, exercise, answers };

struct LessonBlock {
    CadraJson block;
    LessonRegion region = LessonRegion::body;
};

struct LessonLayout {
    std::vector<LessonBlock> body;
    std::vector<LessonBlock> answers;
    QString answersHeading;
    bool hasAnswers() const { return !answers.empty(); }
};

// Headings that name answers, hints or solutions start the answers region (shown folded at the
// end); headings that name exercises mark the blocks under them as exercises.
LessonLayout splitLesson(const std::vector<CadraJson>& blocks);
// Tags removed, cut at the first line feed, trimmed.
QString headingText(const QString& stored);
bool matchesAny(const QString& heading, const QStringList& words);
const QStringList& answerWords();
const QStringList& exerciseWords();

// The id of the only block (by its own trimmed id; blocks without one are never found) whose
// visible text holds `phrase`; none when no block or more than one does.
std::optional<QString> blockIdContaining(const CadraJson& document, const QString& phrase);

// A heading's level as drawn (absent: 2; clamped to 1..6) and its size in logical pixels.
int headingLevel(const CadraJson& data);
qreal headingSize(int level);

// An image URL beginning with "/" joined to `assetBase` (its trailing slashes dropped).
QString resolveAssetUrl(const QString& url, const std::optional<QString>& assetBase);
// Whether an image is drawn as SVG: the parsed path ends in ".svg" (any case); for a URL that does
// not parse, the text holds ".svg".
bool isSvgUrl(const QString& url);

// "Quiz", or "Quiz · pass 70%" with the whole part of a numeric threshold.
QString quizTitle(const CadraJson& data);
// The options of a quiz question: "True" and "False" for true/false questions.
QStringList quizOptions(const CadraJson& question);
// "A".."H", the eighth letter for every option after the eighth.
QChar optionLetter(int index);

struct AlertColors {
    QColor border;
    QColor fill;
};
AlertColors alertColors(const QString& kind, const MockPalette& palette);

} // namespace quirn::reading
