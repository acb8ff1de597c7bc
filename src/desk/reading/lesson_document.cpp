/*
 * Reads Editor.js JSON into what the reading views draw, with no state beyond constant values
 * built on first use. documentBlocks copies the blocks out, and splitLesson and assignBlockIds
 * work on such a list; the other lookups reach into a block through blockType, blockData and
 * member. Missing or wrongly typed fields give an empty value or a default, not an error. What
 * blockData and member return points into the JSON passed in, which must outlive it.
 */
#include "desk/reading/lesson_document.h"

#include "desk/reading/inline_markup.h"
#include "desk/reading/text_spans.h"
#include "theme/mock_palette.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <cmath>

namespace quirn::reading {

namespace {

// A static, so that blockData can return a reference that stays valid when a block has no data
// object.
const CadraJson& emptyObject() {
    static const CadraJson empty = CadraJson::object();
    return empty;
}

// A missing field and a number stored as text both give none, so the callers' defaults apply: a
// level of "3" in quotes reads as 2.
std::optional<qint64> wholeNumber(const CadraJson* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return truncatedInteger(*value);
}

QString trimmedId(const CadraJson& block) {
    const CadraJson* id = member(block, "id");
    if (!id || !id->is_string()) return {};
    return QString::fromStdString(id->get<std::string>()).trimmed();
}

} // namespace

std::vector<CadraJson> documentBlocks(const CadraJson& document) {
    std::vector<CadraJson> blocks;
    const CadraJson* array = member(document, "blocks");
    if (!array || !array->is_array()) return blocks;
    for (const auto& entry : *array)
        if (entry.is_object()) blocks.push_back(entry);
    return blocks;
}

// Gives nullptr for anything but an object too, so lookups can be chained. A key holding JSON null
// is present and gives a non-null pointer.
const CadraJson* member(const CadraJson& data, const char* key) {
    if (!data.is_object()) return nullptr;
    const auto it = data.find(key);
    return it == data.end() ? nullptr : &*it;
}

QString blockType(const CadraJson& block) {
    const CadraJson* type = member(block, "type");
    return type && type->is_string() ? QString::fromStdString(type->get<std::string>()) : QString();
}

const CadraJson& blockData(const CadraJson& block) {
    const CadraJson* data = member(block, "data");
    return data && data->is_object() ? *data : emptyObject();
}

// The first block with an id keeps it, so an id depends on the blocks before it. With "a#2", "a",
// "a" the third becomes "a#2", which is taken, and the loop makes it "a#2#". Fallback ids pass the
// same check, since a stored id may equal one.
std::vector<QString> assignBlockIds(const std::vector<CadraJson>& blocks, const QString& fallbackPrefix,
                                    const std::set<QString>& taken) {
    std::vector<QString> ids;
    std::set<QString> used = taken;
    for (size_t i = 0; i < blocks.size(); ++i) {
        QString id = trimmedId(blocks[i]);
        if (id.isEmpty()) id = fallbackPrefix + QString::number(i);
        if (used.count(id)) id += QLatin1Char('#') + QString::number(i);
        while (used.count(id)) id += QLatin1Char('#');
        used.insert(id);
        ids.push_back(id);
    }
    return ids;
}

// Tags go before the cut, so a line feed inside a tag does not end the heading.
QString headingText(const QString& stored) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = stored;
    text.remove(tag);
    const auto lf = text.indexOf(QLatin1Char('\n'));
    if (lf >= 0) text.truncate(lf);
    return text.trimmed();
}

// Finds the words anywhere in the heading, so "hint" matches "Hints". The words must be in lower
// case, since only the heading is lowered.
bool matchesAny(const QString& heading, const QStringList& words) {
    const QString text = lowerEach(headingText(heading));
    if (text.isEmpty()) return false;
    for (const auto& word : words)
        if (text.contains(word)) return true;
    return false;
}

const QStringList& answerWords() {
    static const QStringList words{QStringLiteral("answer"), QStringLiteral("hint"),   QStringLiteral("solution"),
                                   QStringLiteral("விடை"),   QStringLiteral("குறிப்ப"), QStringLiteral("उत्तर"),
                                   QStringLiteral("संकेत"),    QStringLiteral("समाधान")};
    return words;
}

const QStringList& exerciseWords() {
    static const QStringList words{QStringLiteral("think it through"),
                                   QStringLiteral("work it out"),
                                   QStringLiteral("try this yourself"),
                                   QStringLiteral("சிந்தி"),
                                   QStringLiteral("முயன்"),
                                   QStringLiteral("கணக்கிடு"),
                                   QStringLiteral("सोचिए"),
                                   QStringLiteral("हल कीजिए"),
                                   QStringLiteral("प्रयास")};
    return words;
}

// One pass with two regions, each remembering the level of the heading that opened it. With
// "Answers" at level 2, "Part a" at 3 and "Next topic" at 2, the first two go to answers and the
// third to body. Exercises inside open answers are filed under answers.
LessonLayout splitLesson(const std::vector<CadraJson>& blocks) {
    LessonLayout layout;
    // Levels as plain numbers with a flag: GCC 12 misreads optionals in this loop as uninitialised.
    bool inAnswers = false, inExercise = false;
    qint64 answersLevel = 0, exerciseLevel = 0;
    bool headingRecorded = false;
    for (const auto& block : blocks) {
        if (blockType(block) == QLatin1String("header")) {
            const CadraJson& data = blockData(block);
            const qint64 level = wholeNumber(member(data, "level")).value_or(2);
            const QString heading = headingText(jsonTextForm(member(data, "text")));
            const bool isAnswers = matchesAny(heading, answerWords());
            const bool isExercise = !isAnswers && matchesAny(heading, exerciseWords());
            // A heading of the same or a higher rank (a smaller number) closes a region, unless it
            // names the same kind again.
            if (inAnswers && answersLevel >= level && !isAnswers) inAnswers = false;
            if (inExercise && exerciseLevel >= level && !isExercise) inExercise = false;
            if (isAnswers) {
                // A nested answers heading leaves the opening level alone. Taking level 3 from a
                // "Hint" inside level 2 answers would let the next level 3 heading close them.
                if (!inAnswers) {
                    inAnswers = true;
                    answersLevel = level;
                }
                // An exercise that was open does not resume when the answers close.
                inExercise = false;
                if (!headingRecorded) {
                    layout.answersHeading = heading;
                    headingRecorded = true;
                }
            } else if (isExercise && !inExercise) {
                inExercise = true;
                exerciseLevel = level;
            }
        }
        // Checked after the heading has changed the state, so a heading belongs to the region it
        // opens.
        if (inAnswers)
            layout.answers.push_back({block, LessonRegion::answers});
        else
            layout.body.push_back({block, inExercise ? LessonRegion::exercise : LessonRegion::body});
    }
    return layout;
}

std::optional<QString> blockIdContaining(const CadraJson& document, const QString& phrase) {
    if (phrase.trimmed().isEmpty()) return std::nullopt;
    std::optional<QString> found;
    for (const auto& block : documentBlocks(document)) {
        const QString id = trimmedId(block);
        if (id.isEmpty()) continue;
        const QString visible = visibleInlineText(plainTextForBlock(blockType(block), blockData(block)));
        if (visible.isEmpty() || !rangeOfPhrase(visible, phrase)) continue;
        // A second match makes the phrase ambiguous; blocks skipped for having no id do not count
        // as one.
        if (found) return std::nullopt;
        found = id;
    }
    return found;
}

// Clamped as a 64-bit number before the cast, so a level beyond int's range cannot wrap.
int headingLevel(const CadraJson& data) {
    return int(std::clamp<qint64>(wholeNumber(member(data, "level")).value_or(2), 1, 6));
}

qreal headingSize(int level) {
    switch (level) {
    case 1:
        return 28;
    case 2:
        return 23;
    case 3:
        return 19.5;
    default:
        return 17.5;
    }
}

QString resolveAssetUrl(const QString& url, const std::optional<QString>& assetBase) {
    if (!assetBase || !url.startsWith(QLatin1Char('/'))) return url;
    QString base = *assetBase;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + url;
}

// Testing the path leaves the query out: "a.svg?v=2" is SVG and "a.png?f=.svg" is not.
bool isSvgUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid()) return lowerEach(parsed.path()).endsWith(QLatin1String(".svg"));
    return lowerEach(url).contains(QLatin1String(".svg"));
}

QString quizTitle(const CadraJson& data) {
    const auto threshold = wholeNumber(member(data, "passingThreshold"));
    if (!threshold) return QStringLiteral("Quiz");
    return QStringLiteral("Quiz · pass %1%").arg(*threshold);
}

// The stored list sits one level down, in the "options" member of the "options" object; any other
// shape gives an empty list.
QStringList quizOptions(const CadraJson& question) {
    if (jsonTextForm(member(question, "questionType")) == QLatin1String("TRUE_FALSE"))
        return {QStringLiteral("True"), QStringLiteral("False")};
    QStringList options;
    const CadraJson* outer = member(question, "options");
    const CadraJson* inner = outer ? member(*outer, "options") : nullptr;
    if (!inner || !inner->is_array()) return options;
    for (const auto& option : *inner) options << htmlToMd(&option);
    return options;
}

QChar optionLetter(int index) {
    return QChar(u'A' + std::clamp(index, 0, 7));
}

// An unknown or empty kind gets the deep accent on the faint fill. The red fill's alpha 0x1A is 26
// of 255, about the 10 % of success.
AlertColors alertColors(const QString& kind, const MockPalette& palette) {
    const auto alpha = [](QColor c, qreal a) {
        c.setAlphaF(float(a));
        return c;
    };
    if (kind == QLatin1String("success")) return {palette.secondary, alpha(palette.secondary, 0.10)};
    if (kind == QLatin1String("warning") || kind == QLatin1String("normal"))
        return {palette.accent, alpha(palette.accent, 0.12)};
    if (kind == QLatin1String("danger") || kind == QLatin1String("crack"))
        return {QColor::fromRgba(0xFFE0524B), QColor::fromRgba(0x1AE0524B)};
    return {palette.accentDeep, palette.faint};
}

} // namespace quirn::reading
