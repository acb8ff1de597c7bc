/*
 * Rewrites inline HTML as Markdown in three passes: formulas are cut out and a placeholder is left
 * for each, patterns rewrite or strip the tags, and the formulas are put back in their order of
 * capture.
 */
#include "cadra/inline_html.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace quirn {

namespace {

// A private-use character stands for each formula while the tags are rewritten; it cannot be
// typed into the block editor's HTML, and no rule below matches it.
constexpr QChar kFormulaMark(0xE000);

const QRegularExpression& formulaPattern() {
    // Display math first, then inline: $$..$$, \[..\], \(..\), $..$ (no line break inside $..$).
    static const QRegularExpression re(QStringLiteral(R"((\$\$.+?\$\$|\\\[.+?\\\]|\\\(.+?\\\)|\$[^$\n]+?\$))"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

} // namespace

QString inlineHtmlToMarkdown(const QString& html) {
    static const QRegularExpression br(QStringLiteral(R"(<br\s*/?>)"));
    // Needs a double-quoted href; an anchor without one is not matched and later loses its tags
    // but keeps its text.
    static const QRegularExpression link(QStringLiteral(R"re(<a\b[^>]*?\bhref="([^"]*)"[^>]*>(.*?)</a>)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression bold(QStringLiteral("</?(b|strong)>"));
    static const QRegularExpression italic(QStringLiteral("</?(i|em)>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));

    QStringList formulas;
    QString text;
    {
        // Holds the end of the previous formula, so each step copies just the text between two
        // matches; with no match, the copy after the loop takes the whole input.
        qsizetype last = 0;
        auto it = formulaPattern().globalMatch(html);
        while (it.hasNext()) {
            const auto m = it.next();
            text += html.mid(last, m.capturedStart() - last);
            text += kFormulaMark;
            formulas << m.captured(0);
            last = m.capturedEnd();
        }
        text += html.mid(last);
    }

    // Order matters: tags with a Markdown form are rewritten before the general removal, which
    // would otherwise delete them.
    text.replace(br, QStringLiteral("\n"));
    text.replace(link, QStringLiteral("[\\2](\\1)"));
    text.replace(bold, QStringLiteral("**"));
    text.replace(italic, QStringLiteral("*"));
    text.remove(tag);
    text = text.trimmed();

    if (formulas.isEmpty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (const QChar c : text) {
        // The bound keeps the index within formulas.
        if (c == kFormulaMark && next < formulas.size())
            out += formulas[next++];
        else
            out += c;
    }
    return out;
}

} // namespace quirn
