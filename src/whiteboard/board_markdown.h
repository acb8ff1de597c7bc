// Light inline markup of board text: **bold**, __bold__, *italic*, _italic_ and `code`, as a
// tutor writes them. Markers inside words (x**y**, snake_case_names, 2*3*4) are not markup.
#pragma once

#include <QtCore/QString>

#include <vector>

namespace quirn::whiteboard {

struct BoardSpanStyle {
    int weight = 0; // 0: the text's own (400 when bold markup raises it)
    bool italic = false;
    friend bool operator==(const BoardSpanStyle&, const BoardSpanStyle&) = default;
};

struct BoardSpan {
    QString text;
    BoardSpanStyle style;
};

bool hasBoardMarkdown(const QString& text);
// Spans of the text; markers nested more than three deep stay as written.
std::vector<BoardSpan> boardMarkdownSpans(const QString& text, BoardSpanStyle style);

} // namespace quirn::whiteboard
