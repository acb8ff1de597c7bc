#pragma once
// The notebooks window's body: every notebook of the library as a cover card, the open one
// marked, and a "New notebook" button. Rebuilt on every library change.
#include "desk/notebook_library_view.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace quirn {

class GlassPane;

class NotebooksOverlay : public QWidget {
public:
    NotebooksOverlay(PalettePtr palette, NotebookLibraryView library,
                     std::function<void(const native::NotebookMetaDto&)> onOpen, std::function<void()> onCreate,
                     QWidget* parent = nullptr);

    void rebuild();
    QString countText() const;
    int cardCount() const;
    // Ids of the cards marked open (at most one).
    QStringList openCardIds() const;
    // The ids of the cards marked as notebooks that could not be opened.
    QStringList damagedCardIds() const;
    // A tap on the card at `index` (as a click would).
    void tapCard(int index);
    void tapNew();
    GlassPane* panel() const { return panel_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();

    PalettePtr palette_;
    NotebookLibraryView library_;
    std::function<void(const native::NotebookMetaDto&)> onOpen_;
    std::function<void()> onCreate_;
    GlassPane* panel_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* line_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* cards_ = nullptr;
};

} // namespace quirn
