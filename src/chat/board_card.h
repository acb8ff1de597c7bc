#pragma once
// The chat page's boards: a card per board card line that shows the stretch of the board its turn
// wrote (the earlier writing dimmed) and replays it with its narration; the whole board up to a
// card in a full-window sheet; and the live board while the current turn writes.
#include "theme/mock_palette.h"
#include "whiteboard/board_replay.h"
#include "whiteboard/board_session.h"
#include "whiteboard/draw_cmd.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QAbstractButton;
class QScrollArea;

namespace quirn {

class AppState;
class FrameTicker;
struct ChatMessage;

namespace chat {

class ChatThreads;
class EasedValue;

inline constexpr QRgb kBoardPaper = 0xFFFCFBF7;

// The card width: 42 % of the window's height at 4:3, within 0..720.
double boardWidthFor(double windowHeight);
// "0:07", "2:30": the length rounded to whole seconds.
QString boardClock(double ms);

// The painted board: the first `dimBefore` commands at 26 % opacity, the rest at full.
void paintBoard(QPainter& painter, QSizeF size, const whiteboard::DrawCmdList& cmds, double boardHeight,
                int dimBefore = 0);

// A board in the width it is given: the window of it that a card shows, or its newest writing
// when following, at most 42 % of the window's height tall. Once laid out, a change of its box's
// height glides over kBoxMs, the board held at the top.
class BoardSurface : public QWidget {
public:
    static constexpr qint64 kBoxMs = 180;

    BoardSurface(QWidget* parent = nullptr);
    ~BoardSurface() override;
    void setBoard(whiteboard::DrawCmdList cmds, int dimBefore, bool follow,
                  std::optional<whiteboard::BoardCardWindow> window);
    void setWindowHeight(double h) { windowHeight_ = h; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override {
        return {int(boardWidthFor(windowHeight_)), heightForWidth(int(boardWidthFor(windowHeight_)))};
    }
    // The board's offset and view height (in pixels) for a width.
    std::pair<double, double> offsetAndHeight(double w) const;
    bool gliding() const;
    std::function<void()> onTap;
    // Runs on every frame of a glide, so the card holding the board can follow its height.
    std::function<void()> onBoxStep;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    whiteboard::DrawCmdList cmds_ = whiteboard::emptyDrawCmdList();
    int dimBefore_ = 0;
    bool follow_ = false;
    std::optional<whiteboard::BoardCardWindow> window_;
    double windowHeight_ = 800;
    std::unique_ptr<EasedValue> box_;
};

class BoardCard : public QWidget {
public:
    BoardCard(PalettePtr palette, whiteboard::BoardSession session, const ChatMessage& message, AppState& state,
              ChatThreads& threads, double windowHeight, QWidget* parent = nullptr);
    ~BoardCard() override;

    void toggle();
    bool playing() const { return playing_; }
    double boardMs() const { return boardMs_; }
    double playMs() const { return playMs_; }
    double progress() const;
    const whiteboard::BoardReplay& replay() const { return replay_; }
    QString clockText() const { return boardClock(replay_.totalMs); }
    BoardSurface* surface() const { return surface_; }
    QAbstractButton* playButton() const { return play_; }
    // Opens the whole board in a sheet over the window; answers it.
    QWidget* openWholeBoard();
    // One replay frame `elapsedMs` after the start (the ticker's, or a test's).
    void tick(double elapsedMs);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();
    QCoro::Task<void> speakTurn(std::shared_ptr<bool> alive, int play);

    PalettePtr palette_;
    whiteboard::BoardSession session_;
    AppState& state_;
    QPointer<ChatThreads> threads_;
    double from_ = 0, to_ = 0;
    int clipFrom_ = 0, clipTo_ = 0;
    int before_ = 0;
    whiteboard::BoardCardWindow window_;
    whiteboard::BoardReplay replay_;
    double boardMs_ = 0, playMs_ = 0;
    bool playing_ = false, silent_ = false;
    int plays_ = 0; // plays and pauses so far; a play's narration runs only while it is the last
    qint64 startedAt_ = 0;
    std::unique_ptr<FrameTicker> ticker_;
    BoardSurface* surface_ = nullptr;
    QAbstractButton* play_ = nullptr;
    QAbstractButton* whole_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* label_ = nullptr;
    QWidget* clock_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The whole board up to a card, over the whole window, scrolled so the card's window is on top.
class BoardSheet : public QWidget {
public:
    BoardSheet(whiteboard::DrawCmdList cmds, double focusTop, QWidget* window);
    QScrollArea* scrollArea() const { return scroll_; }
    double focusTop() const { return focusTop_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void jumpToFocus();
    whiteboard::DrawCmdList cmds_;
    double focusTop_ = 0, boardHeight_ = 768;
    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

// "BRIO IS WRITING…" over the live board, its newest writing in view.
class LiveBoardCard : public QWidget {
public:
    LiveBoardCard(PalettePtr palette, AppState& state, double windowHeight, QWidget* parent = nullptr);
    void refresh();
    BoardSurface* surface() const { return surface_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    PalettePtr palette_;
    AppState& state_;
    QWidget* label_ = nullptr;
    BoardSurface* surface_ = nullptr;
    whiteboard::DrawCmdList shown_;
};

// The card decoration: board paper, a thin border, rounded corners and a soft shadow.
void paintBoardPaperCard(QPainter& painter, const QRectF& rect);

} // namespace chat
} // namespace quirn
