/*
 * Turns the JSON of lesson replies into models and writes a lesson's block document as Markdown.
 * The readers nest: a lesson reads its anchors and sections, a section its beats, and a beat its
 * cues, check and timings. Fields passed to the drop calls get no member in the models. The block
 * document is kept as JSON and interpreted only by toMarkdown(), so a wrong shape inside it
 * surfaces when the lesson is rendered, not when it is read. Anchors and timings are kept as lists
 * of pairs and looked up by a linear scan.
 */
#include "cadra/cadra_lesson_models.h"

#include "cadra/inline_html.h"

#include <algorithm>

namespace quirn {

namespace {

// A string gives its bare characters, without JSON quotes; other values give their JSON form, so
// 12 becomes "12" and true becomes "true". A missing or null value gives an empty text, which lets
// callers skip their own null checks.
QString textForm(const CadraJson* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return QString::fromStdString(value->get_ref<const std::string&>());
    return QString::fromStdString(value->dump());
}

QString inlineOf(const JsonFields& data, const char* key) {
    return inlineHtmlToMarkdown(textForm(data.find(key)));
}

// One block's Markdown, or none when the block writes nothing (not even its line break).
std::optional<QString> blockText(const QString& type, const JsonFields& data) {
    if (type == QLatin1String("header")) {
        // A header without a level is written as level 2. A number out of range is clamped, not
        // refused: 0 gives one "#" and 9 gives six.
        qint64 level = 2;
        if (const CadraJson* l = data.find("level")) {
            if (!l->is_number()) data.fail("level", "a number");
            level = truncatedInteger(*l);
        }
        level = std::clamp<qint64>(level, 1, 6);
        return QString(int(level), QLatin1Char('#')) + QLatin1Char(' ') + inlineOf(data, "text") + QLatin1Char('\n');
    }
    if (type == QLatin1String("paragraph")) return inlineOf(data, "text") + QLatin1Char('\n');
    if (type == QLatin1String("list")) {
        // Any style but "ordered", a missing one included, gives dashes.
        const bool ordered = textForm(data.find("style")) == QLatin1String("ordered");
        QString out;
        int n = 0;
        for (const CadraJson& item : data.list("items")) {
            ++n;
            // An item is either an object with "content" or a plain value. An object without
            // "content" still writes its marker and takes a number, so the count follows the
            // positions in the list.
            const QString content =
                item.is_object() ? textForm(item.contains("content") ? &item["content"] : nullptr) : textForm(&item);
            out += (ordered ? QString::number(n) + QLatin1Char('.') : QStringLiteral("-")) + QLatin1Char(' ') +
                   inlineHtmlToMarkdown(content) + QLatin1Char('\n');
        }
        return out;
    }
    if (type == QLatin1String("quote")) return QStringLiteral("> ") + inlineOf(data, "text") + QLatin1Char('\n');
    if (type == QLatin1String("code")) {
        // The code text skips the inline conversion, so markup inside it stays as literal
        // characters.
        return QStringLiteral("```\n") + textForm(data.find("code")) + QStringLiteral("\n```\n");
    }
    if (type == QLatin1String("delimiter")) return QStringLiteral("---\n");
    if (type == QLatin1String("image")) {
        QString url;
        if (const std::optional<CadraJson> file = data.optObject("file")) {
            const auto it = file->find("url");
            if (it != file->end()) url = textForm(&*it);
        }
        // The address inside "file" wins; the one beside it is used when the first is missing or
        // empty. With neither, the image is dropped together with its caption.
        if (url.isEmpty()) url = textForm(data.find("url"));
        if (url.isEmpty()) return std::nullopt;
        return QStringLiteral("![") + inlineOf(data, "caption") + QStringLiteral("](") + url + QStringLiteral(")\n");
    }
    // A block of an unlisted type is written like a paragraph when it has a text, so its words are
    // not lost; otherwise it writes nothing.
    if (data.find("text")) return inlineOf(data, "text") + QLatin1Char('\n');
    return std::nullopt;
}

} // namespace

// Each block's text ends in a line break and the loop adds a second, which leaves the blank line
// that separates Markdown blocks. The last one is trimmed away: the title "Waves" with a single
// delimiter block gives "# Waves", a blank line and "---". A missing or null "blocks" leaves only
// the title and the video.
QString CadraLessonItem::toMarkdown() const {
    QString out = QStringLiteral("# ") + title + QStringLiteral("\n\n");
    if (content) {
        const auto it = content->find("blocks");
        if (it != content->end() && !it->is_null()) {
            if (!it->is_array()) throw CadraFormatError(QStringLiteral("lesson document: \"blocks\" is not a list"));
            for (const CadraJson& block : *it) {
                if (!block.is_object())
                    throw CadraFormatError(QStringLiteral("lesson document: a block is not an object"));
                JsonFields b(block, "lesson block");
                const QString type = b.text("type");
                const CadraJson data = b.object("data");
                const std::optional<QString> text = blockText(type, JsonFields(data, "lesson block data"));
                // None differs from an empty text here: an empty paragraph still adds its two line
                // breaks, while a block without output adds nothing.
                if (!text) continue;
                out += *text;
                out += QLatin1Char('\n');
            }
        }
    }
    // "@video[...]" is not standard Markdown, so whatever displays this text has to recognise the
    // form.
    if (videoUrl && !videoUrl->isEmpty())
        out += QStringLiteral("@video[") + title + QStringLiteral("](") + *videoUrl + QStringLiteral(")\n\n");
    return out.trimmed();
}

CadraLessonItem CadraLessonItem::read(const CadraJson& json) {
    JsonFields f(json, "CadraLessonItem");
    f.dropRequiredInteger("id");
    CadraLessonItem item;
    item.title = f.text("title");
    f.dropText("type");
    item.content = f.optObject("content");
    item.videoUrl = f.optText("videoUrl");
    f.dropOptText("youtubeId");
    return item;
}

CadraCue CadraCue::read(const CadraJson& json) {
    JsonFields f(json, "CadraCue");
    CadraCue c;
    c.action = f.text("do");
    c.anchor = f.optText("anchor");
    f.dropOptText("id");
    c.when = f.optText("when");
    f.dropOptText("after");
    f.dropNumber("height");
    f.dropOptText("text");
    c.sentence = f.optInteger("sentence");
    return c;
}

CadraBeatCheck CadraBeatCheck::read(const CadraJson& json) {
    JsonFields f(json, "CadraBeatCheck");
    CadraBeatCheck c;
    c.ask = f.text("ask");
    c.accept = f.textForms("accept");
    c.probe = f.optText("probe");
    c.misconception = f.optText("misconception");
    c.conceptName = f.optText("concept");
    c.resume = f.optText("resume");
    return c;
}

CadraBeatTiming CadraBeatTiming::read(const CadraJson& json) {
    JsonFields f(json, "CadraBeatTiming");
    CadraBeatTiming t;
    f.dropText("lang");
    t.dur = f.real("dur");
    t.words = f.reals("words");
    f.dropOptText("src");
    t.url = f.optText("url");
    // An empty address is stored as none, so callers need to test only for presence.
    if (t.url && t.url->isEmpty()) t.url.reset();
    return t;
}

// The result points into this beat's own list and lasts only while the beat lives and its timings
// are unchanged.
const CadraBeatTiming* CadraBeat::timingFor(const std::optional<QString>& voice) const {
    if (timings.empty()) return nullptr;
    if (voice)
        for (const auto& [name, timing] : timings)
            if (name == *voice) return &timing;
    return &timings.front().second;
}

CadraBeat CadraBeat::read(const CadraJson& json) {
    JsonFields f(json, "CadraBeat");
    CadraBeat b;
    b.beatId = f.text("beatId");
    f.dropText("kind");
    b.conceptName = f.optText("concept");
    b.say = f.text("say");
    b.focus = f.optText("focus");
    b.wait = f.integer("wait", 0);
    f.dropNumber("position");
    b.cues = f.strict("cues", CadraCue::read);
    if (const std::optional<CadraJson> check = f.optObject("check")) b.check = CadraBeatCheck::read(*check);
    // items() only refers to the JSON value, so the value is held in a named local for the whole
    // loop. The order of the entries matters: the first one becomes the fallback of timingFor().
    const CadraJson timings = f.object("timings");
    for (const auto& [voice, timing] : timings.items()) {
        if (!timing.is_object()) f.fail("timings", "an object per voice");
        b.timings.emplace_back(QString::fromStdString(voice), CadraBeatTiming::read(timing));
    }
    return b;
}

CadraLessonSection CadraLessonSection::read(const CadraJson& json) {
    JsonFields f(json, "CadraLessonSection");
    f.dropText("section");
    return {f.strict("beats", CadraBeat::read)};
}

std::optional<QString> CadraAnchor::nthLine(qint64 n) const {
    qint64 seen = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty()) continue;
        if (++seen == n) return t;
    }
    return std::nullopt;
}

std::optional<QString> CadraAnchor::sentenceText(qint64 n) const {
    if (n < 1) return std::nullopt;
    // Without sentence ranges, each non-blank line stands for one sentence.
    if (sentences.empty()) return nthLine(n);
    if (n > qint64(sentences.size())) return std::nullopt;
    const std::vector<qint64>& range = sentences[size_t(n - 1)];
    if (range.size() < 2) return std::nullopt;
    // The ranges count from the same origin as `start`, not from the beginning of `text`, so
    // `start` is subtracted and the result is clamped to the text. With start 100, a text of 15
    // characters and the range 105 to 120, this takes positions 5 up to 15.
    const qint64 from = std::max<qint64>(0, range[0] - start);
    const qint64 to = std::min<qint64>(text.size(), range[1] - start);
    // Catches reversed ranges and those wholly outside the text, which the clamping leaves with no
    // length.
    if (from >= to) return std::nullopt;
    const QString s = text.mid(from, to - from).trimmed();
    if (s.isEmpty()) return std::nullopt;
    return s;
}

CadraAnchor CadraAnchor::read(const CadraJson& json) {
    JsonFields f(json, "CadraAnchor");
    CadraAnchor a;
    f.dropText("kind");
    a.text = f.text("text");
    a.start = f.integer("start", 0);
    f.dropNumber("end");
    f.dropText("section");
    a.sectionTitle = f.text("section_title");
    f.dropNumber("level");
    f.dropOptText("src");
    f.dropOptText("alt");
    for (const CadraJson& entry : f.list("sentences")) {
        // A null entry is stored as an empty range instead of being skipped. Sentences are found
        // by position, so skipping one would shift the number of every later sentence;
        // sentenceText() gives none for the empty range.
        std::vector<qint64> range;
        if (!entry.is_null()) {
            if (!entry.is_array()) f.fail("sentences", "a list of number lists");
            for (const CadraJson& n : entry) {
                if (!n.is_number()) f.fail("sentences", "a list of number lists");
                range.push_back(truncatedInteger(n));
            }
        }
        a.sentences.push_back(std::move(range));
    }
    return a;
}

// An unknown id gives a null pointer, which the caller must check. A found anchor stays owned by
// this list.
const CadraAnchor* CadraAnchors::operator[](const QString& id) const {
    for (const auto& [key, anchor] : anchors)
        if (key == id) return &anchor;
    return nullptr;
}

CadraAnchors CadraAnchors::read(const CadraJson& json) {
    JsonFields f(json, "CadraAnchors");
    CadraAnchors out;
    const CadraJson anchors = f.object("anchors");
    for (const auto& [id, anchor] : anchors.items()) {
        if (!anchor.is_object()) f.fail("anchors", "an object per anchor");
        out.anchors.emplace_back(QString::fromStdString(id), CadraAnchor::read(anchor));
    }
    (void)f.textForms("order");
    return out;
}

// Flattens the sections in order into copies of their beats. A pointer from timingFor() on such a
// copy ends with the returned vector, not with the lesson.
std::vector<CadraBeat> CadraLesson::beats() const {
    std::vector<CadraBeat> out;
    for (const CadraLessonSection& s : sections) out.insert(out.end(), s.beats.begin(), s.beats.end());
    return out;
}

CadraLesson CadraLesson::read(const CadraJson& json) {
    JsonFields f(json, "CadraLesson");
    CadraLesson l;
    l.curriculumItemId = f.integer("curriculumItemId", 0);
    l.lang = f.text("lang");
    f.dropNumber("version");
    f.dropOptText("generatedBy");
    f.dropOptText("sourceMd");
    l.voices = f.textForms("voices");
    // The names nest: the lesson's "anchors" object is the whole set, and the set's own reader
    // opens a second "anchors" inside it.
    l.anchors = CadraAnchors::read(f.object("anchors"));
    l.sections = f.strict("sections", CadraLessonSection::read);
    return l;
}

CadraBoardStep CadraBoardStep::read(const CadraJson& json) {
    JsonFields f(json, "CadraBoardStep");
    f.dropText("beatId");
    CadraBoardStep step;
    const CadraJson* wbc = f.find("wbc");
    // A missing or non-text "wbc" leaves the step with no bytes, while text that is not valid
    // Base64 is a failure. This is the standard alphabet with "+" and "/", unlike the URL form
    // used for tokens.
    if (wbc && wbc->is_string()) {
        const std::string& text = wbc->get_ref<const std::string&>();
        auto decoded =
            QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) f.fail("wbc", "Base64 text");
        step.wbc = std::move(*decoded);
    }
    return step;
}

// True for a board without steps as well as for one whose steps all lack bytes; a single step with
// content makes it false.
bool CadraLessonBoard::isEmpty() const {
    return std::all_of(steps.begin(), steps.end(), [](const CadraBoardStep& s) { return s.wbc.isEmpty(); });
}

CadraLessonBoard CadraLessonBoard::read(const CadraJson& json) {
    JsonFields f(json, "CadraLessonBoard");
    f.dropNumber("curriculumItemId");
    f.dropOptText("voice");
    return {f.strict("steps", CadraBoardStep::read)};
}

CadraEdition CadraEdition::read(const CadraJson& json) {
    JsonFields f(json, "CadraEdition");
    CadraEdition e;
    e.courseId = f.integer("courseId", 0);
    e.itemId = f.integer("itemId", 0);
    f.dropText("language");
    return e;
}

} // namespace quirn
