#pragma once
// MarkdownText: the small Markdown subset the tutor's lines use (headings, bullet and numbered
// items, bold, italic and code spans), laid out as a left-aligned column, one entry per line. The
// parsing is split out (markdownBlocks, markdownInline) so that what a line becomes can be checked
// without painting it.
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QTextLayout;

namespace quirn {

struct MarkdownSpan {
    enum class Kind { plain, bold, italic, code };
    Kind kind = Kind::plain;
    QString text;
    friend bool operator==(const MarkdownSpan&, const MarkdownSpan&) = default;
};

struct MarkdownBlock {
    enum class Kind { gap, heading, bullet, numbered, paragraph };
    Kind kind = Kind::paragraph;
    int level = 0;  // headings: the number of hash marks
    QString marker; // items: "•" or the number and "."
    std::vector<MarkdownSpan> spans;
};

// One line's spans: the markers are dropped, the text between matches stays plain.
std::vector<MarkdownSpan> markdownInline(const QString& line);
// The text trimmed and split at line feeds; each line becomes one block.
std::vector<MarkdownBlock> markdownBlocks(const QString& text);

class MarkdownText : public QWidget {
public:
    struct Style {
        QFont font;
        qreal lineHeight = 1.4;
        QColor color;  // the base text colour; code spans take it at alpha 0.12 as background
        QColor marker; // bullets and numbers
    };
    static constexpr int kGap = 6;
    static constexpr int kMarkerSlot = 18;
    static constexpr int kItemIndent = 4;

    MarkdownText(const QString& text, Style style, QWidget* parent = nullptr);
    ~MarkdownText() override;

    const std::vector<MarkdownBlock>& blocks() const { return blocks_; }
    // The font a heading of `level` hash marks takes.
    QFont headingFont(int level) const;
    // The widest the column may be; sizeHint answers the narrower of this and the content.
    void setMaxWidth(int width);
    // Content height at `width` (also heightForWidth).
    int heightAt(int width) const;
    // Width of the content laid out without wrapping.
    int naturalWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightAt(width); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Row;
    std::vector<Row>& layoutAt(int width) const;

    std::vector<MarkdownBlock> blocks_;
    Style style_;
    int maxWidth_ = 100000;
    mutable int laidOutWidth_ = -1;
    mutable std::vector<Row> rows_;
    mutable int natural_ = -1;
};

} // namespace quirn
