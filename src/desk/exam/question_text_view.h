#pragma once
// QuestionTextView: a question's prompt drawn by the reading engine (one InlineParagraph), so a
// question reads, wraps and counts its characters exactly as a lesson paragraph does: formulas are
// typeset and, like links, take one U+FFFC each. It is selectable with the pointer and answers the
// ink layer's questions (the character nearest a point, the boxes of a range).
#include "desk/reading/inline_paragraph.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace quirn {

// What an ink layer asks of a laid-out text block.
class TextLayoutQuery {
public:
    virtual ~TextLayoutQuery() = default;
    virtual QString layoutText() const = 0;
    // The nearest character position to a point in the view's own coordinates.
    virtual int charAt(QPointF local) const = 0;
    // One box per line run of the range [a, b) (order of a and b does not matter), view coordinates.
    virtual std::vector<QRectF> selectionBoxes(int a, int b) const = 0;
    // The paragraph's box in view coordinates; empty before the first layout.
    virtual QRectF paragraphRect() const = 0;
};

// A question's inline HTML as the reading engine's inline mark-up.
QString questionMarkup(const QString& html);
// What a reader sees of a question's inline HTML as one line of plain text: tags turn into their
// words and emphasis markers drop away; a formula keeps its TeX, since a plain line cannot typeset it.
QString visibleQuestionText(const QString& html);

class QuestionTextView : public QWidget, public TextLayoutQuery {
public:
    // `size` in logical pixels; the line height is 1.5 times it.
    QuestionTextView(const QString& html, qreal size, const MockPalette& palette, QWidget* parent = nullptr);
    ~QuestionTextView() override;

    QString layoutText() const override { return paragraph_->plainText(); }
    int charAt(QPointF local) const override;
    std::vector<QRectF> selectionBoxes(int a, int b) const override;
    QRectF paragraphRect() const override;
    const reading::InlineParagraph& paragraph() const { return laidOut(); }

    // Selection with the pointer; `onSelection` hears the selected plain text ("" when none).
    void setOnSelection(std::function<void(const QString&)> on) { onSelection_ = std::move(on); }
    QString selectedText() const;
    void select(int a, int b);
    void clearSelection() { select(0, 0); }
    // Extra entries of the context menu, built for the current selection.
    using MenuBuilder = std::function<void(QMenu& menu, const QString& selected)>;
    void setMenuBuilder(MenuBuilder build) { menuBuilder_ = std::move(build); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    // The paragraph laid out at the view's current width (laying out again only when it changed).
    const reading::InlineParagraph& laidOut() const;

    std::unique_ptr<reading::InlineParagraph> paragraph_;
    mutable std::vector<std::pair<int, int>> heights_; // width -> height, the last few asked
    int anchor_ = 0, cursor_ = 0;
    bool selecting_ = false;
    std::function<void(const QString&)> onSelection_;
    MenuBuilder menuBuilder_;
};

} // namespace quirn
