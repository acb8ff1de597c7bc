#pragma once
// Inline HTML of the lesson block editor to Markdown: line breaks, links, bold and italics become
// Markdown and every other tag is removed. Formulas ($...$, $$...$$, \(...\), \[...\]) are set
// aside first and put back unchanged, so "$a<b$" keeps its "<" instead of losing it as a tag.
// The lesson views use the same converter, so a formula reads alike everywhere.
#include <QtCore/QString>

namespace quirn {

QString inlineHtmlToMarkdown(const QString& html);

} // namespace quirn
