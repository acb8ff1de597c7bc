#pragma once
// CanvasToolkit: the floating tool panel of the writing surface. Collapsed it is a pill (current
// tool, current colour, undo, the tutor button, expand); expanded a ribbon with undo and redo, the
// six tools, the three sizes of the current tool (not for lasso and pan), eight colour swatches and
// the actions (scan, draw with touch, zoom window, desk, preferences, tutor).
//
// It holds no brush of its own: setState() gives it what to show, and every pick goes out through
// the actions; an action left unset shows its button disabled. Every toolkit starts collapsed.
#include "ink/ink_types.h"

#include <QtWidgets/QFrame>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QToolButton;
class QLabel;
class QVBoxLayout;

namespace quirn {

class TimerHandle;

class CanvasToolkit : public QFrame {
    Q_OBJECT
public:
    static constexpr std::array<Argb, 8> kSwatches = {0xFF0D0D0D, 0xFFD91919, 0xFF1A5AE5, 0xFF1AB840,
                                                      0xFFFFDD00, 0xFFFF8008, 0xFF9E1FD9, 0xFF26B2CC};
    // The ribbon's content width on a window `windowWidth` wide.
    static int ribbonWidth(int windowWidth);
    static QString toolLabel(BrushTool tool);
    // The tool a double tap (or Tab) moves to: pen, eraser, pan, then pen again.
    static BrushTool nextTool(BrushTool tool);

    struct State {
        BrushConfig brush;
        bool canUndo = false;
        bool canRedo = false;
        bool touchDraw = false;
        bool zoomOpen = false;
        bool tutorConnected = false;
        bool operator==(const State&) const = default;
    };
    struct Actions {
        std::function<void(const BrushConfig&)> onBrush;
        std::function<void()> onUndo, onRedo, onToggleTouchDraw, onTutor, onDesk, onPreferences, onToggleZoom,
            onCycleTool, onScan;
    };

    explicit CanvasToolkit(QWidget* parent = nullptr);

    void setActions(Actions actions);
    void setState(const State& state);
    const State& state() const { return state_; }
    // The tutor's button of the form shown now (its dot shows while the tutor is connected).
    QToolButton* tutorButton() const { return expanded_ ? ribbonTutor_ : pillTutor_; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // Follows the window's width (the ribbon's content width depends on it).
    void setWindowWidth(int width);

    // The buttons, for tests and hosts. Ribbon buttons exist in both forms (hidden while collapsed).
    QToolButton* toolButton(BrushTool tool) const;
    QToolButton* sizeButton(BrushSize size) const { return sizes_[static_cast<std::size_t>(size)]; }
    QToolButton* swatch(std::size_t i) const { return swatches_[i]; }
    QToolButton* touchButton() const { return touch_; }
    QToolButton* zoomButton() const { return zoom_; }
    QToolButton* deskButton() const { return desk_; }
    QToolButton* preferencesButton() const { return prefs_; }
    QToolButton* scanButton() const { return scan_; }
    QToolButton* undoButton() const { return expanded_ ? ribbonUndo_ : pillUndo_; }
    QToolButton* redoButton() const { return ribbonRedo_; }
    QToolButton* pillToolButton() const { return pillTool_; }
    QToolButton* pillSwatch() const { return pillSwatch_; }
    QToolButton* expandButton() const { return expand_; }
    QToolButton* collapseButton() const { return collapse_; }
    QWidget* sizeRow() const { return sizeRow_; }

signals:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void sync();
    void styleRound(QToolButton* b, bool active, bool enabled) const;
    void pick(std::optional<BrushTool> tool, std::optional<BrushSize> size, std::optional<Argb> color);

    State state_;
    Actions actions_;
    bool expanded_ = false;
    int windowWidth_ = 1024;

    QWidget* pill_ = nullptr;
    QWidget* ribbon_ = nullptr;
    QToolButton* pillTool_ = nullptr;
    QToolButton* pillSwatch_ = nullptr;
    QToolButton* pillUndo_ = nullptr;
    QToolButton* pillTutor_ = nullptr;
    QToolButton* expand_ = nullptr;
    QToolButton* ribbonUndo_ = nullptr;
    QToolButton* ribbonRedo_ = nullptr;
    QToolButton* collapse_ = nullptr;
    std::vector<QToolButton*> tools_;
    std::vector<QToolButton*> sizes_;
    std::vector<QToolButton*> swatches_;
    QWidget* sizeRow_ = nullptr;
    QToolButton* scan_ = nullptr;
    QToolButton* touch_ = nullptr;
    QToolButton* zoom_ = nullptr;
    QToolButton* desk_ = nullptr;
    QToolButton* prefs_ = nullptr;
    QToolButton* ribbonTutor_ = nullptr;
    qint64 lastToolTap_ = -1;
    std::unique_ptr<TimerHandle> pendingTap_; // a tap on the tool button waits out the double tap
};

} // namespace quirn
