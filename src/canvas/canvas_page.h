#pragma once
// CanvasPage: the screen the student writes on. The page column fills the screen below a 56-unit
// title strip (notebook name and save indicator); the chrome floats over it: the side rails at the
// left under the strip, the toolkit dock in a bottom corner, the selection bar across the top and
// the zoom window along the bottom. Other views plug their widgets in with the set... calls below;
// the page places them on every resize and hides them while a window of the home shell covers it.
//
// The save indicator reads "Saving…" while the saving flag is up, "Saved" at rest, and "Couldn't
// save" while a store write is failing (it never claims "Saved" then).
#include "canvas/canvas_toolkit.h"
#include "canvas/dock_layout.h"
#include "canvas/page_column.h"
#include "ink/canvas_model.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace quirn {

class QuirnTheme;

// What an outside authoring client is doing, for the strip's authoring indicator ("working" for a
// kind it does not know); `page` adds " · p" and the page number.
QString authoringLabel(const QString& kind, std::optional<int> page = std::nullopt);

class CanvasPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleStripHeight = 56;
    static constexpr int kZoomWindowHeight = 150;
    static constexpr int kDockEdge = 24; // the toolkit dock's distance from its side

    CanvasPage(CanvasInkModel& model, StrokeSmoother smooth, QWidget* parent = nullptr);

    PageColumn& column() { return *column_; }
    CanvasToolkit& toolkit() { return *toolkit_; }
    // The save indicator's text.
    QString saveText() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* saveLabel() const { return save_; }
    // The title takes the tap (book glyph, name, chevron): `action` gets the title's rectangle in
    // window coordinates, to open the notebook menu under it.
    void setTitleAction(std::function<void(QRect anchor)> action) { titleAction_ = std::move(action); }
    QWidget* titleStrip() const { return strip_; }
    QToolButton* toolButton(BrushTool tool) const;
    QToolButton* touchToggle() const;

    // --- hooks for the chrome other views build ---------------------------------------------
    // Each takes ownership (the widget becomes a child of the page) and replaces an earlier one;
    // nullptr removes it. The page sets the geometry; the widget's sizeHint gives its size.
    //
    // Side rails: left 8, top 56 + 8, at most down to the toolkit dock; hidden while covered or
    // while a selection is active.
    void setSideRails(QWidget* rails);
    // The slide-away dock that holds the toolkit: put toolkit() inside it before or after this
    // call (the page stops placing the toolkit itself). Stands 24 from the tools side (right, or
    // left by docks()), toolDockOffset() above the bottom; hidden while covered.
    void setToolDock(QWidget* dock);
    // The selection bar: centred at its own width 8 below the title strip, shown while
    // setSelectionActive(true); the side rails hide meanwhile.
    void setSelectionBar(QWidget* bar);
    void setSelectionActive(bool active);
    bool selectionActive() const { return selectionActive_; }
    // The zoom window: full width along the bottom, 150 high, shown while zoomOpen() and not
    // covered. setZoomOpen is also what the toolkit's zoom button calls.
    void setZoomWindow(QWidget* window);
    // The tutor's whiteboard: over the page below the title strip, under the chrome; shown while
    // setWhiteboardShown(true) and not covered.
    void setWhiteboard(QWidget* board);
    void setWhiteboardShown(bool shown);
    bool whiteboardShown() const { return whiteboardShown_; }
    // The width the board takes at the right beside the page: the column and the dock give it up
    // (0: the board is not beside the page).
    void setBoardInset(int inset);
    int boardInset() const { return boardInset_; }
    void setZoomOpen(bool open);
    bool zoomOpen() const { return zoomOpen_; }
    // A status bar over the top of the pages (the evaluation's prompt): centred under the title
    // strip, at most 640 wide, its sizeHint's height; shown while setStatusBarShown(true) and not
    // covered.
    void setStatusBar(QWidget* bar);
    void setStatusBarShown(bool shown);
    // The tutor's panel: in the lower corner of the tutor's side (right, or left by docks()), 22
    // from the bottom and the side; while it is shown the toolkit dock stands clear of it. The
    // tutor column (page-side caption and prompt card) stands above it on the same side, and the
    // tutor overlay (the turn-closing countdown) covers the whole page on top. All hide while
    // covered.
    void setTutorPanel(QWidget* panel);
    QWidget* tutorPanel() const { return tutorPanel_; }
    void setTutorColumn(QWidget* column);
    void setTutorOverlay(QWidget* overlay);
    // Re-places the tutor's chrome after its size changed.
    void placeTutor() { place(); }
    // Keys that reach the page (the column passes on what it does not use). Return true to take
    // the key.
    void setKeyHandler(std::function<bool(QKeyEvent&)> handler) { keyHandler_ = std::move(handler); }
    // A window of the home shell is open above the canvas: the strip, rails, dock and zoom window
    // hide.
    void setCovered(bool covered);
    bool covered() const { return covered_; }
    // Actions the toolkit offers; unset ones show disabled.
    void setDeskAction(std::function<void()> action);
    void setPreferencesAction(std::function<void()> action);
    void setTutorAction(std::function<void()> action);
    void setCycleToolAction(std::function<void()> action);
    // The scan button: the camera capture page and photo-to-ink.
    void setScanAction(std::function<void()> action);

    DockLayout docks() const { return docks_; }
    // Where the toolkit dock (or the toolkit, without a dock) stands, in page coordinates.
    QRect toolDockRect() const;

signals:
    void zoomOpenChanged(bool open);

public slots:
    // Call whenever the model changed.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void placeStatusBar();
    void applyPalette();
    void syncVisibility();
    void installActions();
    void elideTitle();
    void followTheme();

    CanvasInkModel& model_;
    PageColumn* column_ = nullptr;
    QWidget* strip_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* save_ = nullptr;
    CanvasToolkit* toolkit_ = nullptr;
    QWidget* rails_ = nullptr;
    QWidget* dock_ = nullptr;
    QWidget* selectionBar_ = nullptr;
    QWidget* zoomWindow_ = nullptr;
    QWidget* tutorPanel_ = nullptr;
    QWidget* tutorColumn_ = nullptr;
    QWidget* tutorOverlay_ = nullptr;
    QWidget* whiteboard_ = nullptr;
    bool whiteboardShown_ = false;
    int boardInset_ = 0;
    QWidget* statusBar_ = nullptr;
    bool statusBarShown_ = false;
    bool selectionActive_ = false;
    bool zoomOpen_ = false;
    bool covered_ = false;
    DockLayout docks_;
    std::function<bool(QKeyEvent&)> keyHandler_;
    std::function<void(QRect)> titleAction_;
    QLabel* book_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* saveGlyph_ = nullptr;
    QWidget* titleButton_ = nullptr;
    QString fullTitle_;
    QPointer<QuirnTheme> theme_;
    QMetaObject::Connection themeConnection_;
    CanvasToolkit::Actions extraActions_;
    // What the strip and toolkit last showed; a refresh that changes none of it restyles nothing.
    struct Shown {
        QString name;
        SaveState state = SaveState::idle;
        QString failure;
        const void* palette = nullptr;
        CanvasToolkit::State kit;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown_;
    quint64 marksSerial_ = 0; // the tutor's marks last painted
};

} // namespace quirn
