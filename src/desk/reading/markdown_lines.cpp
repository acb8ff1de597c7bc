/*
 * Reads lesson text in one pass: each round of parseLessonMarkdown takes the trimmed line at i,
 * picks the first form that fits, appends one element and moves i past the lines it used. Code,
 * lists and paragraphs may take several lines, the other forms take one. A line that fits no form
 * becomes a paragraph, so no input is refused.
 */
#include "desk/reading/markdown_lines.h"

#include <QtCore/QRegularExpression>

namespace quirn::reading {

namespace {

const QRegularExpression& mathLine() {
    static const QRegularExpression re(QStringLiteral(R"(^\$\$(.+)\$\$$)"));
    return re;
}
// The title ends at the first "](" and the address runs to the line's last ")", so
// "@video[Tides](a(1).mp4)" gives "a(1).mp4".
const QRegularExpression& videoLine() {
    static const QRegularExpression re(QStringLiteral(R"(^@video\[(.*?)\]\((.+)\)$)"));
    return re;
}
const QRegularExpression& imageLine() {
    static const QRegularExpression re(QStringLiteral(R"(^!\[(.*?)\]\((.+)\)$)"));
    return re;
}
// Five # signs, or a # with no blank after it, do not match: "#tag" starts a paragraph instead.
const QRegularExpression& headingLine() {
    static const QRegularExpression re(QStringLiteral(R"(^(#{1,4})\s+(.*)$)"));
    return re;
}
const QRegularExpression& bulletItem() {
    static const QRegularExpression re(QStringLiteral(R"(^[-*]\s+(.*)$)"));
    return re;
}
const QRegularExpression& numberedItem() {
    static const QRegularExpression re(QStringLiteral(R"(^\d+\.\s+(.*)$)"));
    return re;
}

bool isListItem(const QString& line) {
    return bulletItem().match(line).hasMatch() || numberedItem().match(line).hasMatch();
}

// Whether a trimmed line may continue the paragraph above it.
bool continuesParagraph(const QString& line) {
    // These prefixes are looser than the patterns above: a malformed "@video" line also ends the
    // paragraph before it, then begins a new one.
    return !line.isEmpty() && !line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1String("```")) &&
           !line.startsWith(QLatin1String("> ")) && !line.startsWith(QLatin1String("@video")) &&
           !line.startsWith(QLatin1String("![")) && !isListItem(line);
}

} // namespace

std::vector<MarkdownElement> parseLessonMarkdown(const QString& text) {
    std::vector<MarkdownElement> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int n = int(lines.size());
    int i = 0;
    while (i < n) {
        const QString line = lines[i].trimmed();
        MarkdownElement e;
        if (line.startsWith(QLatin1String("```"))) {
            QStringList code;
            // Code lines are kept untrimmed, indentation included. Without a closing fence j stops
            // at n, the rest of the text is code, and i = n + 1 ends the outer loop.
            int j = i + 1;
            while (j < n && !lines[j].trimmed().startsWith(QLatin1String("```"))) code << lines[j++];
            e.kind = MarkdownKind::code;
            e.text = code.join(QLatin1Char('\n'));
            e.gapAfter = 12;
            i = j + 1; // the closing fence, when there is one, is consumed
        } else if (const auto m = mathLine().match(line); m.hasMatch()) {
            e = {MarkdownKind::mathBlock, m.captured(1).trimmed(), {}, 0, {}, 12};
            ++i;
        } else if (line.isEmpty()) {
            // Two blank lines in a row give two gaps; empty text gives one, as split returns a
            // single empty string.
            e = {MarkdownKind::gap, {}, {}, 0, {}, 10};
            ++i;
        } else if (line == QLatin1String("---") || line == QLatin1String("***")) {
            e = {MarkdownKind::rule, {}, {}, 0, {}, 0};
            ++i;
        } else if (const auto v = videoLine().match(line); v.hasMatch()) {
            e = {MarkdownKind::video, v.captured(1), v.captured(2), 0, {}, 14};
            ++i;
        } else if (const auto im = imageLine().match(line); im.hasMatch()) {
            e = {MarkdownKind::image, im.captured(1), im.captured(2), 0, {}, 12};
            ++i;
        } else if (const auto h = headingLine().match(line); h.hasMatch()) {
            e = {MarkdownKind::heading, h.captured(2), {}, int(h.captured(1).size()), {}, 4};
            ++i;
        } else if (line.startsWith(QLatin1String("> "))) {
            e = {MarkdownKind::quote, line.mid(2), {}, 0, {}, 10};
            ++i;
        } else if (isListItem(line)) {
            e.kind = MarkdownKind::list;
            e.gapAfter = 10;
            // Numbers written in the text are ignored and bullets do not count: "3. a", "- b", "7.
            // c" get the markers 1., • and 2. A blank line ends the list, so the next one starts
            // at 1 again.
            int counter = 0;
            while (i < n) {
                const QString item = lines[i].trimmed();
                if (const auto b = bulletItem().match(item); b.hasMatch())
                    e.items.push_back({QStringLiteral("•"), b.captured(1)});
                else if (const auto d = numberedItem().match(item); d.hasMatch())
                    e.items.push_back({QString::number(++counter) + QLatin1Char('.'), d.captured(1)});
                else
                    break;
                ++i;
            }
        } else {
            // The first line is taken without asking continuesParagraph, which would refuse "#tag"
            // and leave i standing still.
            QStringList joined{line};
            ++i;
            while (i < n && continuesParagraph(lines[i].trimmed())) joined << lines[i++].trimmed();
            e = {MarkdownKind::paragraph, joined.join(QLatin1Char(' ')), {}, 0, {}, 10};
        }
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace quirn::reading
