#pragma once
// LazyColumn: a vertical scrolling list that builds only the rows in view. Each row is a widget
// made on demand by the builder and dropped again once it is far out of view; the heights of rows
// seen once are remembered, rows never seen count with an estimate. A list of a thousand lines
// thus costs the few rows on screen, whatever its length.
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>

#include <functional>
#include <map>
#include <vector>

class QVariantAnimation;

namespace quirn::chat {

class LazyColumn : public QAbstractScrollArea {
public:
    using Builder = std::function<QWidget*(int index, QWidget* parent)>;

    explicit LazyColumn(QWidget* parent = nullptr);
    ~LazyColumn() override;

    void setBuilder(Builder build) { build_ = std::move(build); }
    // The rows' left and right insets inside the list.
    void setInsets(int left, int right) {
        left_ = left;
        right_ = right;
    }
    // A new row count; rows kept stay as they are (call rebuild for those that changed).
    void setCount(int count);
    int count() const { return count_; }
    // Drops the built row at `index` (or all), so it is built afresh when in view.
    void rebuild(int index);
    void rebuildAll();
    // Animates to the end over `ms` (0: at once).
    void scrollToEnd(int ms = 220);
    bool atEnd() const;
    // The rows that exist now, by index.
    std::vector<int> builtRows() const;
    QWidget* rowAt(int index) const;
    int rowsBuiltEver() const { return built_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    int heightOf(int index) const;
    int topOf(int index) const;
    void layoutRows();
    void updateRange();

    Builder build_;
    int count_ = 0;
    int left_ = 0, right_ = 0;
    int spacing_ = 8;
    int estimate_ = 72;
    std::vector<int> heights_; // -1: never measured
    std::map<int, QPointer<QWidget>> rows_;
    QPointer<QVariantAnimation> scroll_;
    bool laying_ = false;
    int built_ = 0;
};

} // namespace quirn::chat
