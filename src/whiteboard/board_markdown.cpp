#include "whiteboard/board_markdown.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace quirn::whiteboard {

namespace {

const QRegularExpression& token() {
    // Groups: 1 and 2 bold, 3 and 4 italic, 5 code. A marker may not touch a letter or digit on
    // its outer side, so products and identifiers stay plain; a single marker may not touch another
    // of its kind either, so half of a bold pair that did not match never turns into italics.
    static const QRegularExpression re(QStringLiteral(R"((?<![A-Za-z0-9])\*\*(\S(?:.*?\S)?)\*\*(?![A-Za-z0-9]))"
                                                      R"(|(?<![A-Za-z0-9])__(\S(?:.*?\S)?)__(?![A-Za-z0-9]))"
                                                      R"(|(?<![A-Za-z0-9*])\*(\S(?:[^*]*?\S)?)\*(?![A-Za-z0-9*]))"
                                                      R"(|(?<![A-Za-z0-9_])_(\S(?:[^_]*?\S)?)_(?![A-Za-z0-9_]))"
                                                      R"(|`([^`]+)`)"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

int boldWeight(int weight) {
    const int raised = std::clamp((weight > 0 ? weight : 400) + 300, 100, 900);
    return raised % 100 == 0 ? raised : 900;
}

void spans(const QString& text, BoardSpanStyle style, int depth, std::vector<BoardSpan>& out) {
    if (depth >= 3 || !token().match(text).hasMatch()) {
        out.push_back({text, style});
        return;
    }
    qsizetype last = 0;
    auto it = token().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > last) out.push_back({text.mid(last, m.capturedStart() - last), style});
        if (m.hasCaptured(1) || m.hasCaptured(2)) {
            BoardSpanStyle bold = style;
            bold.weight = boldWeight(style.weight);
            spans(m.captured(m.hasCaptured(1) ? 1 : 2), bold, depth + 1, out);
        } else if (m.hasCaptured(3) || m.hasCaptured(4)) {
            BoardSpanStyle italic = style;
            italic.italic = true;
            spans(m.captured(m.hasCaptured(3) ? 3 : 4), italic, depth + 1, out);
        } else {
            out.push_back({m.captured(5), style});
        }
        last = m.capturedEnd();
    }
    if (last < text.size()) out.push_back({text.mid(last), style});
}

} // namespace

bool hasBoardMarkdown(const QString& text) {
    return token().match(text).hasMatch();
}

std::vector<BoardSpan> boardMarkdownSpans(const QString& text, BoardSpanStyle style) {
    std::vector<BoardSpan> out;
    spans(text, style, 0, out);
    return out;
}

} // namespace quirn::whiteboard
