// The gallery of experiments: an introduction, 25 script experiments under subject headings
// (each a live WrenExperimentView on its packaged bundle), then the gravity drop and the mesh
// viewer. The list is lazy: a card is built when it comes near the viewport and destroyed when
// it is far from it, so only a few sims run at once and a card starts afresh when it returns.
#pragma once

#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace quirn {
class Clock;
}

namespace quirn::experiments {

struct GalleryEntry {
    const char* heading; // null: no heading above this entry
    const char* assetPath;
    const char* title;
    const char* blurb;
};

// The 25 script experiments in display order.
const std::vector<GalleryEntry>& galleryEntries();

// A scrolling column of items built on demand.
class LazyColumn : public QWidget {
public:
    using Builder = std::function<QWidget*(int index)>;
    // Items within `buildMargin` of the viewport are built; those beyond `dropMargin` destroyed.
    LazyColumn(int count, Builder build, int estimatedHeight, QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return scroll_; }
    int count() const { return static_cast<int>(slots_.size()); }
    // The built item at `index`, or null.
    QWidget* item(int index) const;
    int builtCount() const;
    // Builds and destroys by the current scroll position (also run after every scroll).
    void updateWindow();
    void scrollToItem(int index);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    struct Slot {
        QWidget* holder = nullptr;
        QWidget* content = nullptr;
    };
    Builder build_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    std::vector<Slot> slots_;
    int estimated_;
    bool updating_ = false;
};

class ExperimentsPage : public QWidget {
public:
    static constexpr int kItemCount = 28;
    static constexpr int kMaxWidth = 640;

    explicit ExperimentsPage(PalettePtr palette, Clock* clock = nullptr, QWidget* parent = nullptr);
    LazyColumn* column() const { return column_; }
    // The texts of the subject headings, by item (empty where there is none).
    static QString headingOf(int item);

private:
    QWidget* buildItem(int index);

    PalettePtr palette_;
    Clock* clock_;
    LazyColumn* column_;
};

} // namespace quirn::experiments
