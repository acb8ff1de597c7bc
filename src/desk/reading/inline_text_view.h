#pragma once
// A view of one laid-out paragraph (InlineParagraph): wraps to its width, shows the pointing hand
// over links and opens them on a click. The lesson surface reads its paragraph to anchor ink and
// marks; selection across views is the surface's, drawn through setSelection.
#include "desk/reading/inline_paragraph.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quirn::reading {

class InlineTextView : public QWidget {
    Q_OBJECT
public:
    InlineTextView(std::vector<InlineSpan> spans, const InlineStyle& base, QWidget* parent = nullptr);
    // Inline mark-up rendered with editorInlineSpans.
    static InlineTextView* ofMarkup(const QString& markup, const InlineStyle& base, const MockPalette& palette,
                                    InlineFlavor flavor = InlineFlavor::editor, QWidget* parent = nullptr);

    const InlineParagraph& paragraph() const { return *paragraph_; }
    // The paragraph laid out at this view's current width.
    const InlineParagraph& laidOut() const;

    void setSelection(std::optional<std::pair<int, int>> range);
    std::optional<std::pair<int, int>> selection() const { return selection_; }

    // Called for a clicked link; by default openLessonLink.
    void setLinkHandler(std::function<void(const QString&)> handler) { onLink_ = std::move(handler); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::optional<int> hintWidth() const;

    std::unique_ptr<InlineParagraph> paragraph_;
    std::optional<std::pair<int, int>> selection_;
    std::function<void(const QString&)> onLink_;
    std::optional<QString> pressedLink_;
    int oneLine_; // the height of one line, the hint before any layout
    static constexpr size_t kRememberedWidths = 6;
    mutable std::vector<std::pair<int, int>> heights_; // (width, height), oldest first
};

} // namespace quirn::reading
