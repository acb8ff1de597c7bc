#pragma once
// The line forms of lesson Markdown, read into a column of elements. This is our own line-based
// form (what the lesson loader writes), not CommonMark: a rule or a display formula directly
// after a paragraph line joins that paragraph, and "@video[title](url)" is a video card.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace quirn::reading {

enum class MarkdownKind { code, mathBlock, gap, rule, video, image, heading, quote, list, paragraph };

struct MarkdownListItem {
    QString marker; // "•" or "1.", "2.", ... counted within the list
    QString text;
};

struct MarkdownElement {
    MarkdownKind kind = MarkdownKind::paragraph;
    QString text;  // paragraph, heading, quote text; code; TeX; image alt; video title
    QString url;   // image and video
    int level = 0; // heading level 1..4
    std::vector<MarkdownListItem> items;
    int gapAfter = 0;
};

std::vector<MarkdownElement> parseLessonMarkdown(const QString& text);

} // namespace quirn::reading
