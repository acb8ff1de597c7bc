/*
 * Turns marked-up text into runs and derives reading forms from them. A flavour selects one
 * regular expression; scanInline walks its matches, fills the gaps with plain runs, and
 * visibleInlineText and laidOutText fold such runs back into strings. A second path goes the other
 * way and prepares source text: optionMarkup wraps bare TeX so that a later scan finds a formula,
 * and plainTextForBlock pulls JSON fields through the HTML conversion into mark-up. No state is
 * kept between calls except the two compiled patterns and the number pattern.
 */
#include "desk/reading/inline_markup.h"

#include "cadra/inline_html.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace quirn::reading {

namespace {

// One pattern per flavour, compiled once. Capture groups: 1 bold**, 2 bold__, 3 italic*,
// 4 italic_, 5 code, 6+7 link label and URL, then the formulas. Content of the emphasis forms and
// links is one or more characters other than a line break, as few as possible.
const QRegularExpression& inlinePattern(InlineFlavor flavor) {
    // The order of alternatives matters: the doubled marks stand before the single ones, so
    // "**a**" is bold rather than an italic starting with a star, and "$$x$$" is tried before
    // "$x$". Adding or moving a group shifts the numbers that runOf reads.
    static const QRegularExpression editor(QStringLiteral(R"(\*\*(.+?)\*\*|__(.+?)__|\*(.+?)\*|_(.+?)_|`(.+?)`)"
                                                          R"(|\[(.+?)\]\((.+?)\))"
                                                          R"(|\$\$([\s\S]+?)\$\$|\\\[([\s\S]+?)\\\])"
                                                          R"(|\\\(([\s\S]+?)\\\)|\$([^$\n]+?)\$)"));
    static const QRegularExpression markdown(QStringLiteral(R"(\*\*(.+?)\*\*|__(.+?)__|\*(.+?)\*|_(.+?)_|`(.+?)`)"
                                                            R"(|\[(.+?)\]\((.+?)\))"
                                                            R"(|\$(.+?)\$)"));
    return flavor == InlineFlavor::markdown ? markdown : editor;
}

InlineRun runOf(const QRegularExpressionMatch& m, InlineFlavor flavor) {
    // A group that took no part in the match has start -1, which tells the alternatives apart.
    const auto has = [&](int group) { return m.capturedStart(group) >= 0; };
    if (has(1)) return {InlineKind::bold, m.captured(1), {}, false};
    if (has(2)) return {InlineKind::bold, m.captured(2), {}, false};
    if (has(3)) return {InlineKind::italic, m.captured(3), {}, false};
    if (has(4)) return {InlineKind::italic, m.captured(4), {}, false};
    if (has(5)) return {InlineKind::code, m.captured(5), {}, false};
    if (has(6)) return {InlineKind::link, m.captured(6), m.captured(7), false};
    // This must come before the tests below: group 8 is the single-dollar formula here but the
    // display formula "$$..$$" in the editor pattern.
    if (flavor == InlineFlavor::markdown) return {InlineKind::formula, m.captured(8), {}, false};
    if (has(8)) return {InlineKind::formula, m.captured(8), {}, true};
    if (has(9)) return {InlineKind::formula, m.captured(9), {}, true};
    if (has(10)) return {InlineKind::formula, m.captured(10), {}, false};
    return {InlineKind::formula, m.captured(11), {}, false};
}

} // namespace

std::vector<InlineRun> scanInline(const QString& text, InlineFlavor flavor) {
    std::vector<InlineRun> runs;
    qsizetype last = 0;
    auto it = inlinePattern(flavor).globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // For "a **b** c" the match covers 2 to 7, so "a " is pushed first, then the bold "b", and
        // the tail " c" follows after the loop.
        if (m.capturedStart() > last)
            runs.push_back({InlineKind::plain, text.mid(last, m.capturedStart() - last), {}, false});
        runs.push_back(runOf(m, flavor));
        last = m.capturedEnd();
    }
    if (last < text.size()) runs.push_back({InlineKind::plain, text.mid(last), {}, false});
    return runs;
}

// Blanks around a dropped formula both stay: "a $x$ b" becomes "a", two blanks and "b".
QString visibleInlineText(const QString& text, InlineFlavor flavor) {
    QString out;
    for (const auto& run : scanInline(text, flavor))
        if (run.kind != InlineKind::formula) out += run.text;
    return out;
}

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Where a word standing apart may begin or end: the text's ends, blanks and punctuation.
bool separatesWords(const QString& s, qsizetype i) {
    // Positions outside the text count as boundaries, so callers may pass -1 or the size.
    if (i < 0 || i >= s.size()) return true;
    const QChar c = s[i];
    return c.isSpace() || c == u',' || c == u'.' || c == u';' || c == u':' || c == u'?' || c == u'!';
}

// Bare TeX with the words that stand apart as \text and the blank after a number kept.
QString wordsAsText(const QString& tex) {
    // Half-open ranges into tex, in ascending order.
    struct Word {
        qsizetype start, end;
    };
    std::vector<Word> words;
    int depth = 0;
    for (qsizetype i = 0; i < tex.size();) {
        const QChar c = tex[i];
        if (c == u'\\') { // a command name, or an escaped character, is never a word
            // Stepping over the escaped character as well keeps \{ and \} out of the brace depth.
            ++i;
            if (i < tex.size() && isAsciiLetter(tex[i]))
                while (i < tex.size() && isAsciiLetter(tex[i])) ++i;
            else
                ++i;
            continue;
        }
        if (c == u'{') ++depth;
        // Held at zero, since a stray closing brace would otherwise leave the depth negative and
        // no later word would be found.
        if (c == u'}') depth = std::max(0, depth - 1);
        if (depth == 0 && isAsciiLetter(c)) {
            qsizetype end = i;
            while (end < tex.size() && isAsciiLetter(tex[end])) ++end;
            // Single letters stay math variables, and "kg" in "2kg" or "kg/m" stays too, because a
            // digit or a slash is no separator.
            if (end - i >= 2 && separatesWords(tex, i - 1) && separatesWords(tex, end)) words.push_back({i, end});
            i = end;
            continue;
        }
        ++i;
    }
    QString out;
    qsizetype at = 0;
    for (std::size_t w = 0; w < words.size();) {
        // Neighbouring words with only blanks between them make one run of text.
        std::size_t last = w;
        // "Golgi body" gives the ranges 0-5 and 6-10 with one blank between, so both go into a
        // single \text{Golgi body}; the comma in "red, blue" keeps two.
        while (last + 1 < words.size()) {
            const QString gap = tex.mid(words[last].end, words[last + 1].start - words[last].end);
            if (gap.isEmpty() || !gap.trimmed().isEmpty()) break;
            ++last;
        }
        out += tex.mid(at, words[w].start - at);
        out +=
            QStringLiteral("\\text{") + tex.mid(words[w].start, words[last].end - words[w].start).simplified() + u'}';
        at = words[last].end;
        w = last + 1;
    }
    out += tex.mid(at);
    // "5 N", "2 kg": math drops the blank before a unit, the option's writer meant it.
    static const QRegularExpression numberThenLetter(QStringLiteral(R"((\d)\s+(?=[A-Z]|\\text\{))"));
    out.replace(numberThenLetter, QStringLiteral("\\1\\ "));
    return out;
}

} // namespace

QString optionMarkup(const QString& text) {
    if (text.contains(u'$') || !text.contains(u'\\')) return text;
    return u'$' + wordsAsText(text) + u'$';
}

// A link takes one position however long its label: "see [page](u) now" gives 9 characters here
// and 12 in visibleInlineText.
QString laidOutText(const std::vector<InlineRun>& runs) {
    QString out;
    for (const auto& run : runs) {
        if (run.kind == InlineKind::link || run.kind == InlineKind::formula)
            out += kObjectChar;
        else
            out += run.text;
    }
    return out;
}

QString jsonTextForm(const CadraJson* value) {
    if (!value || value->is_null()) return {};
    // Strings are read by value because dump would put them in quotes.
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

QString htmlToMd(const QString& html) {
    return inlineHtmlToMarkdown(html);
}

QString htmlToMd(const CadraJson* value) {
    return inlineHtmlToMarkdown(jsonTextForm(value));
}

QString plainTextForBlock(const QString& type, const CadraJson& data) {
    // The pointer refers into data; it is null when data is no object or lacks the key, which
    // jsonTextForm turns into empty text.
    const auto member = [&](const char* key) -> const CadraJson* {
        if (!data.is_object()) return nullptr;
        const auto it = data.find(key);
        return it == data.end() ? nullptr : &*it;
    };
    if (type == QLatin1String("paragraph") || type == QLatin1String("header") || type == QLatin1String("quote"))
        return htmlToMd(member("text")).trimmed();
    if (type != QLatin1String("list")) return {};
    const CadraJson* items = member("items");
    if (!items || !items->is_array()) return {};
    QStringList lines;
    for (const auto& item : *items) {
        // An item is either the value itself or an object holding it under "content"; an object
        // without that key yields an empty line, dropped below.
        const CadraJson* content = &item;
        if (item.is_object()) {
            const auto it = item.find("content");
            content = it == item.end() ? nullptr : &*it;
        }
        const QString line = htmlToMd(content).trimmed();
        if (!line.isEmpty()) lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace quirn::reading
