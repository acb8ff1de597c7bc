// Board text as both the engine measures it and the painter sets it: the board's handwriting
// face "Caveat", or "Neythal" (Noto Sans Tamil, with the Tamil and Devanagari fallbacks) for
// text holding a character of U+0900..U+0DFF, laid out left to right, wrapped at a width.
#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <memory>

class QPainter;
class QTextLayout;

namespace quirn::whiteboard {

bool isComplexScript(const QString& text);

// Registers the packaged Caveat faces and the "Neythal" substitute once per process.
void registerBoardFonts();

struct BoardTextStyle {
    QString family; // empty: the board's own face for the text
    double size = 24;
    int weight = 400; // 100..900 in steps of 100, anything else 400
    bool italic = false;
    QColor color = Qt::black;
    bool markup = false; // bold, italic and code spans (board_markdown.h)
};

enum class BoardTextAlign { Left, Center, Right };
BoardTextAlign boardTextAlign(const std::string& align);

class BoardTextLayout {
public:
    BoardTextLayout(const QString& text, const BoardTextStyle& style, double maxWidth, BoardTextAlign align);
    ~BoardTextLayout();
    QSizeF size() const { return size_; }
    void draw(QPainter& painter, QPointF topLeft) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    QSizeF size_;
    QColor color_;
};

} // namespace quirn::whiteboard
