#include "desk/reading/inline_markup.h"

#include "cadra/inline_html.h"

#include <QtCore/QRegularExpression>

namespace quirn::reading {

namespace {

// One pattern per flavour, compiled once. Capture groups: 1 bold**, 2 bold__, 3 italic*,
// 4 italic_, 5 code, 6+7 link label and URL, then the formulas. Content of the emphasis forms and
// links is one or more characters other than a line break, as few as possible.
const QRegularExpression& inlinePattern(InlineFlavor flavor) {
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
    const auto has = [&](int group) { return m.capturedStart(group) >= 0; };
    if (has(1)) return {InlineKind::bold, m.captured(1), {}, false};
    if (has(2)) return {InlineKind::bold, m.captured(2), {}, false};
    if (has(3)) return {InlineKind::italic, m.captured(3), {}, false};
    if (has(4)) return {InlineKind::italic, m.captured(4), {}, false};
    if (has(5)) return {InlineKind::code, m.captured(5), {}, false};
    if (has(6)) return {InlineKind::link, m.captured(6), m.captured(7), false};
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
        if (m.capturedStart() > last)
            runs.push_back({InlineKind::plain, text.mid(last, m.capturedStart() - last), {}, false});
        runs.push_back(runOf(m, flavor));
        last = m.capturedEnd();
    }
    if (last < text.size()) runs.push_back({InlineKind::plain, text.mid(last), {}, false});
    return runs;
}

QString visibleInlineText(const QString& text, InlineFlavor flavor) {
    QString out;
    for (const auto& run : scanInline(text, flavor))
        if (run.kind != InlineKind::formula) out += run.text;
    return out;
}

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
