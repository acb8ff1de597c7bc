#pragma once
// PromptText: one paragraph of question text laid out with QTextLayout, selectable with the
// pointer, and queryable the way the ink layer and the text marks need: the character nearest a
// point, the boxes of a character range and the paragraph's plain text. Character positions count
// UTF-16 units of the laid-out text.
//
// The service's inline HTML is shown as its visible text: tags turn into their words, bold and
// italic markers drop away, and a formula shows its TeX source. A typeset formula waits for the
// lessons' text system, which the slip will share once it is in.
#include "theme/desk_type.h"
#include "theme/mock_palette.h"

#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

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

// The visible text of a question's inline HTML.
QString visibleQuestionText(const QString& html);

class PromptText : public QWidget, public TextLayoutQuery {
public:
    PromptText(const QString& html, DeskTextStyle style, QColor ink, QWidget* parent = nullptr);
    ~PromptText() override;

    QString layoutText() const override { return text_; }
    int charAt(QPointF local) const override;
    std::vector<QRectF> selectionBoxes(int a, int b) const override;
    QRectF paragraphRect() const override;

    // Selection with the pointer; `onSelection` hears the selected plain text ("" when none).
    void setOnSelection(std::function<void(const QString&)> on) { onSelection_ = std::move(on); }
    QString selectedText() const;
    void select(int a, int b);
    void clearSelection() { select(0, 0); }
    // Extra entries of the context menu, built for the current selection.
    using MenuBuilder = std::function<void(class QMenu& menu, const QString& selected)>;
    void setMenuBuilder(MenuBuilder build) { menuBuilder_ = std::move(build); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {40, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    qreal layOut(QTextLayout& layout, qreal width) const;

    QString text_;
    DeskTextStyle style_;
    QColor ink_;
    std::unique_ptr<QTextLayout> layout_;
    qreal laidWidth_ = -1;
    int anchor_ = 0, cursor_ = 0;
    bool selecting_ = false;
    std::function<void(const QString&)> onSelection_;
    MenuBuilder menuBuilder_;
};

} // namespace quirn
