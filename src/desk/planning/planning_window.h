#pragma once
// The frame every planning window of the desk shares, and the few painted pieces they are built
// from.
//
// PlanningWindow: a frosted pane (GlassPane, radius 16) at most `maxWidth` wide, centred, scrolling
// vertically when taller than the window, with smaller margins below 720 px. The window listens to
// AppState and refreshes at most once per event-loop turn; a refresh rebuilds the body only when
// the window's bodyKey() (everything the body shows, as one text) changed, so notifications that
// change nothing it shows cost a comparison. After its first frame, and only while still shown,
// firstShown() starts the window's loads.
#include "theme/mock_palette.h"
#include "ui/desk_components.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quirn {

class AppState;
class AppStateCadra;

class PlanningWindow : public QWidget {
public:
    enum class Frame { glass, bare };
    PlanningWindow(PalettePtr palette, AppState& state, int maxWidth, QWidget* parent = nullptr,
                   Frame frame = Frame::glass);
    ~PlanningWindow() override;

    // Rebuilds now when what the body shows changed (normally once per turn after a notification).
    void refreshNow();
    int bodyBuilds() const { return bodyBuilds_; }
    // The texts of the body's labels and buttons, in order, for tests.
    QStringList shownTexts() const;
    QScrollArea* scrollArea() const { return scroll_; }

    static constexpr int kNarrowBelow = 720;

protected:
    virtual QString bodyKey() const = 0;
    virtual void buildBody(QVBoxLayout* column) = 0;
    virtual void firstShown() {}
    // Brings the shown body up to date without a rebuild when it can (only a few of its pieces
    // changed); false asks for the rebuild. Called only while the body was built at this width.
    virtual bool updateInPlace() { return false; }
    // A widget that outlives body rebuilds (a text field keeps its text, cursor and focus): before
    // the old body goes it is taken out of it, and the next buildBody() puts it back.
    void keep(QWidget* widget);
    // A widget below the body inside the pane, never rebuilt with it.
    void setFooter(QWidget* footer);
    // Asks for a refresh in the next event-loop turn (a tapped piece may belong to the old body).
    void scheduleRefresh();
    // Rebuilds in the next turn even when the key is unchanged (the window's own state changed).
    void rebuildSoon();
    bool narrow() const { return width() < kNarrowBelow; }
    // Width of the content inside the pane.
    int contentWidth() const;
    const MockPalette& pal() const { return *palette_; }
    // True while the window exists and is shown; for work that finishes after a wait.
    std::function<bool()> stillShown() const;

    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

    PalettePtr palette_;
    AppState& state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    int paneWidth() const;

    int maxWidth_;
    QScrollArea* scroll_ = nullptr;
    QWidget* holder_ = nullptr;
    QWidget* pane_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* body_ = nullptr;
    std::vector<QPointer<QWidget>> kept_;
    QString shownKey_;
    bool refreshQueued_ = false;
    bool forceRebuild_ = false;
    bool firstShownDone_ = false;
    int bodyBuilds_ = 0;
    int builtWidth_ = -1;
};

// --- pieces -----------------------------------------------------------------------------------

// A label in `style`; word-wrapped when `wrap`.
QLabel* deskLabel(const QString& text, const DeskTextStyle& style, bool wrap = false, const QString& name = {});

// A rounded pill chip with a label: `selected` fills it with the accent tint, an accent border
// and deep-accent text; otherwise it is outlined in `plainBorder` with `plainText`.
PaintedPiece* pillChip(PalettePtr palette, const QString& name, const QString& label, bool selected,
                       std::function<void()> onTap, int height = 32);

// A horizontal bar with rounded ends: the track, then the fill from the left.
void paintBar(QPainter& p, const QRectF& r, qreal fraction, const QColor& track, const QBrush& fill);

// Runs `load` once the goals are in, loading them first when they are not (or waiting for a load
// already running): the primary goal names the course a window shows, and a window opened at start
// comes before anything loaded them.
QCoro::Task<void> loadAfterGoals(AppState* state, QCoro::Task<void> (AppStateCadra::*load)(bool));

// The warning red of the desk windows, the same on both palettes.
QColor warningRed();

} // namespace quirn
