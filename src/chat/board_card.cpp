/*
 * Shows whiteboard drawings in the chat: a card that replays one message's part of a board with
 * its narration, a sheet with the whole board, and a card that follows the board being written.
 * Drawings are 1024 units wide and paintBoard scales them to the widget. Both cards leave cropping
 * and gliding to BoardSurface and add their own strip to its height. In a replay the ticker turns
 * elapsed time into a board time and refresh gives the surface the commands up to it, while
 * speakTurn queues the audio.
 */
#include "chat/board_card.h"

#include "chat/eased_value.h"

#include "chat/chat_threads.h"
#include "chat/chat_widgets.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/frame_ticker.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"
#include "tutor/brio_audio.h"
#include "whiteboard/filum_painter.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace quirn::chat {

using whiteboard::BoardReplay;
using whiteboard::DrawCmdList;

namespace {

constexpr int kControlRow = 44;
constexpr double kRadius = 14;

// In board units: writing down to 900 gives 948, while 700 stays at the minimum of 768.
double boardHeightOf(const whiteboard::DrawCmds& cmds) {
    return std::max(768.0, whiteboard::boardWrittenExtent(cmds) + 48);
}

// A window without a height yet counts as 800 pixels, so an early size hint is still usable.
double windowHeightOf(const QWidget* w) {
    const QWidget* top = w->window();
    return top && top->height() > 0 ? top->height() : 800;
}

// The thin bar under a card: its value from 0 to 1.
class ProgressBar : public QWidget {
public:
    ProgressBar(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {
        setFixedHeight(4);
    }
    void setValue(double v) {
        if (v == value_) return;
        value_ = v;
        update();
    }
    double value() const { return value_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x21, 0x31, 0x4B, 30));
        p.drawRoundedRect(rect(), 2, 2);
        p.setBrush(palette_->accentDeep);
        p.drawRoundedRect(QRectF(0, 0, width() * std::clamp(value_, 0.0, 1.0), height()), 2, 2);
    }

private:
    PalettePtr palette_;
    double value_ = 1;
};

QLabel* eyebrow(const QString& text, QWidget* parent) {
    auto* l = chatLabel(text.toUpper(), 11, QColor(0x6B, 0x6F, 0x7A), true, parent);
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    l->setFont(f);
    return l;
}

} // namespace

// Width of a 4:3 board whose height is 42 % of the window's: a window of 800 gives 336 high and
// 448 wide. The cap of 720 takes effect from a window height of about 1286.
double boardWidthFor(double windowHeight) {
    return std::clamp(windowHeight * 0.42 * 4.0 / 3.0, 0.0, 720.0);
}

// Rounds to the nearest second: 83600 ms gives 1:24. Negative times show as 0:00.
QString boardClock(double ms) {
    const long long s = std::llround(std::max(0.0, ms) / 1000.0);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

void paintBoard(QPainter& painter, QSizeF size, const DrawCmdList& cmds, double boardHeight, int dimBefore) {
    const auto painterFor = [&](DrawCmdList list) {
        whiteboard::FilumPainter fp;
        fp.commands = std::move(list);
        fp.boardWidth = 1024;
        fp.boardHeight = boardHeight;
        fp.recolourNeutrals = true;
        return fp;
    };
    // The older commands go first and faintly, the rest at full strength above them. When
    // dimBefore covers the whole list, the board is painted at full strength instead of fading out
    // entirely.
    if (dimBefore > 0 && size_t(dimBefore) < cmds->size()) {
        painter.save();
        painter.setOpacity(0.26);
        painterFor(whiteboard::makeDrawCmdList(whiteboard::DrawCmds(cmds->begin(), cmds->begin() + dimBefore)))
            .paint(painter, size);
        painter.restore();
        painterFor(whiteboard::makeDrawCmdList(whiteboard::DrawCmds(cmds->begin() + dimBefore, cmds->end())))
            .paint(painter, size);
    } else {
        painterFor(cmds).paint(painter, size);
    }
}

void paintBoardPaperCard(QPainter& p, const QRectF& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 18));
    p.drawRoundedRect(rect.translated(0, 2), kRadius, kRadius);
    p.setBrush(QColor::fromRgba(kBoardPaper));
    p.setPen(QPen(QColor(0x21, 0x31, 0x4B, 40), 1));
    // The half-pixel inset puts the one-pixel outline on whole pixels, and the card ends 2 pixels
    // higher so that the shadow shows below it.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -2.5), kRadius, kRadius);
    p.restore();
}

// --- the board area -------------------------------------------------------------------------------

BoardSurface::BoardSurface(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each step of the glide changes what heightForWidth answers, so the layout must ask again;
    // onBoxStep tells the card, whose height contains this one.
    box_ = std::make_unique<EasedValue>(kBoxMs, [this] {
        updateGeometry();
        update();
        if (onBoxStep) onBoxStep();
    });
}

BoardSurface::~BoardSurface() = default;

bool BoardSurface::gliding() const {
    return box_->gliding();
}

void BoardSurface::setBoard(DrawCmdList cmds, int dimBefore, bool follow,
                            std::optional<whiteboard::BoardCardWindow> window) {
    // A null list becomes an empty one, since measuring and painting dereference cmds_. The list,
    // follow_ and window_ must be set before the target height is computed, because
    // offsetAndHeight reads them.
    cmds_ = cmds ? std::move(cmds) : whiteboard::emptyDrawCmdList();
    dimBefore_ = dimBefore;
    follow_ = follow;
    window_ = window;
    // Before the first layout there is no height to glide from.
    if (width() > 0) box_->setTarget(offsetAndHeight(width()).second, isVisible());
    updateGeometry();
    update();
}

// Returns the pixels of board hidden above the view, then the view's height, for a widget w pixels
// wide. In an 800 pixel window the cap is 336; a board of 1548 units at width 448 (scale 0.4375)
// is 677.25 pixels tall, so following it hides 341.25 and shows the last 336. Without following,
// the given window sets both.
std::pair<double, double> BoardSurface::offsetAndHeight(double w) const {
    const double cap = windowHeight_ * 0.42;
    const double scale = w / 1024.0;
    const double H = boardHeightOf(*cmds_);
    const double D = H * scale;
    double V = 0, O = 0;
    if (follow_) {
        V = std::min(cap, D);
        O = D - V;
    } else {
        const whiteboard::BoardCardWindow win =
            window_.value_or(whiteboard::BoardCardWindow{whiteboard::boardVisibleHeight(*cmds_), 0});
        V = std::min(cap, win.height * scale);
        O = win.top * scale;
    }
    O = std::max(0.0, O);
    // A view that reaches past the end is pulled up: offset 393.75 with height 336 on a board of
    // 677.25 pixels becomes 341.25.
    if (O + V > D) O = std::max(0.0, D - V);
    return {O, V};
}

int BoardSurface::heightForWidth(int w) const {
    // During a glide the answer is the height of the moment, whatever the width.
    if (box_->gliding()) return int(std::ceil(box_->value()));
    return int(std::ceil(offsetAndHeight(w).second));
}

void BoardSurface::resizeEvent(QResizeEvent*) {
    // A new width sets the height at once; only a change of the board glides.
    if (!box_->gliding()) box_->setTarget(offsetAndHeight(width()).second, false);
}

void BoardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    const double w = width();
    const double H = boardHeightOf(*cmds_);
    const auto [O, V] = offsetAndHeight(w);
    // The board is laid out at its full height and moved up, and the clip hides the rest, so a
    // glide uncovers it without rescaling.
    p.translate(0, -O);
    paintBoard(p, QSizeF(w, H * w / 1024.0), cmds_, H, dimBefore_);
}

void BoardSurface::mouseReleaseEvent(QMouseEvent*) {
    if (onTap) onTap();
}

// --- the card -------------------------------------------------------------------------------------

BoardCard::BoardCard(PalettePtr palette, whiteboard::BoardSession session, const ChatMessage& message, AppState& state,
                     ChatThreads& threads, double windowHeight, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), session_(std::move(session)), state_(state), threads_(&threads) {
    from_ = message.boardFromMs.value_or(0);
    to_ = message.boardToMs.value_or(0);
    const int clips = int(session_.clips->size());
    // Keeps both ends within the clip list and in order, so the iterators below stay valid: with 5
    // clips, 3 to 9 becomes 3 to 5, and 4 to 2 becomes the empty range 4 to 4.
    clipFrom_ = std::clamp(message.clipFrom, 0, clips);
    clipTo_ = std::clamp(message.clipTo, clipFrom_, clips);
    const DrawCmdList before = session_.commandsAt(from_);
    const DrawCmdList upTo = session_.commandsAt(to_);
    // Number of commands on the board when this turn began; refresh passes it on as the part to
    // dim.
    before_ = int(before->size());
    // The turn's own commands are what follows that prefix. The min keeps the range valid when to_
    // lies before from_ and upTo is the shorter list.
    const whiteboard::DrawCmds mine(upTo->begin() + std::min<size_t>(before->size(), upTo->size()), upTo->end());
    window_ = whiteboard::boardCardWindow(mine, whiteboard::boardWrittenExtent(*upTo));
    const std::vector<whiteboard::BoardClip> mineClips(session_.clips->begin() + clipFrom_,
                                                       session_.clips->begin() + clipTo_);
    replay_ = BoardReplay::of(*session_.cmds, mineClips, from_, to_);
    // The card opens as if the replay had ended, with the turn fully drawn.
    boardMs_ = to_;
    playMs_ = replay_.totalMs;

    surface_ = new BoardSurface(this);
    surface_->setWindowHeight(windowHeight);
    surface_->onTap = [this] { openWholeBoard(); };
    surface_->onBoxStep = [this] { updateGeometry(); };
    surface_->setCursor(Qt::PointingHandCursor);
    const QColor ink(0x21, 0x31, 0x4B);
    play_ = new ChatIconButton(ChatGlyph::play, QStringLiteral("Play again"), ink, 32, this);
    connect(play_, &QAbstractButton::clicked, this, [this] { toggle(); });
    label_ = eyebrow(QStringLiteral("Brio explained this"), this);
    bar_ = new ProgressBar(palette_, this);
    clock_ = chatLabel(clockText(), 12, QColor(0x6B, 0x6F, 0x7A), false, this);
    whole_ = new ChatIconButton(ChatGlyph::expand, QStringLiteral("Show the whole board"), ink, 32, this);
    connect(whole_, &QAbstractButton::clicked, this, [this] { openWholeBoard(); });
    // Time comes from the clock, not from counting frames, so dropped frames do not slow the
    // replay.
    ticker_ = std::make_unique<FrameTicker>([this] { tick(double(Clock::instance().monotonicMs() - startedAt_)); });
    refresh();
}

// A narration still waiting for a clip finds the flag cleared and stops without touching the card.
// Sound is stopped only when this replay may have started it, so a silent replay leaves the
// tutor's voice alone.
BoardCard::~BoardCard() {
    *alive_ = false;
    if (playing_ && !silent_) state_.boardSessions().stopBoardClips();
}

double BoardCard::progress() const {
    return replay_.totalMs > 0 ? std::clamp(playMs_ / replay_.totalMs, 0.0, 1.0) : 1.0;
}

// What the card shows follows from boardMs_, playMs_ and playing_, so a change to them must end
// with this call.
void BoardCard::refresh() {
    surface_->setBoard(session_.commandsAt(boardMs_), before_, false, window_);
    static_cast<ProgressBar*>(bar_)->setValue(progress());
    static_cast<ChatIconButton*>(play_)->setGlyph(playing_ ? ChatGlyph::pause : ChatGlyph::play,
                                                  playing_ ? QStringLiteral("Pause") : QStringLiteral("Play again"));
    updateGeometry();
}

void BoardCard::toggle() {
    // Each play is numbered: the narration of an earlier play still reading its clips stops
    // there, so a pause and a play meanwhile do not queue the turn twice.
    ++plays_;
    if (playing_) {
        ticker_->stop();
        if (!silent_) state_.boardSessions().stopBoardClips();
        playing_ = false;
        refresh();
        return;
    }
    // A play starts at the beginning of the turn, also after a pause.
    boardMs_ = from_;
    playMs_ = 0;
    playing_ = true;
    // Decided once for the whole play: when the tutor is already speaking, the replay runs without
    // sound so the voices do not overlap.
    silent_ = state_.brioEvents().agentSpeaking;
    // Called after playing_, silent_ and plays_ are set, since it tests them. The coroutine runs
    // on after its task object is dropped.
    speakTurn(alive_, plays_);
    ticker_->stop();
    startedAt_ = Clock::instance().monotonicMs();
    ticker_->start();
    refresh();
}

void BoardCard::tick(double elapsedMs) {
    const double ms = std::floor(elapsedMs);
    if (ms >= replay_.totalMs) {
        ticker_->stop();
        // The end values are set exactly, so the last frame shows the complete turn wherever the
        // final tick fell.
        boardMs_ = to_;
        playing_ = false;
        playMs_ = replay_.totalMs;
    } else {
        playMs_ = ms;
        boardMs_ = replay_.boardMsAt(ms);
    }
    refresh();
}

// Queues the clips in order, waiting for one file before asking for the next. The flag and the
// play number are parameters so that the coroutine keeps its own copies when the card is deleted
// or played again during a wait.
QCoro::Task<void> BoardCard::speakTurn(std::shared_ptr<bool> alive, int play) {
    if (silent_) co_return;
    debugPrint(QStringLiteral("[chatclip] play %1 clips").arg(clipTo_ - clipFrom_));
    for (int i = clipFrom_; i < clipTo_; ++i) {
        const whiteboard::BoardClip clip = (*session_.clips)[size_t(i)];
        QByteArray bytes = clip.bytes;
        if (bytes.isEmpty() && !clip.name.isEmpty() && threads_) {
            auto reading = threads_->clipBytes(clip.name);
            bytes = (co_await reading).value_or(QByteArray());
        } else if (bytes.isEmpty()) {
            debugPrint(QStringLiteral("[chatclip] clip at %1ms has no audio and no file").arg(clip.atMs));
        }
        // The flag is tested first: once it is false the card is gone and the members after it
        // must not be read.
        if (!*alive || silent_ || !playing_ || plays_ != play) co_return;
        if (!bytes.isEmpty()) state_.brioAudio().enqueueWbAudio(bytes);
    }
}

QWidget* BoardCard::openWholeBoard() {
    // The sheet belongs to the window, so it can outlive the card, and it deletes itself on
    // closing: the returned pointer is good only until then. It needs the focus to receive Escape.
    auto* sheet = new BoardSheet(session_.commandsAt(to_), window_.top, window());
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    return sheet;
}

int BoardCard::heightForWidth(int w) const {
    return surface_->heightForWidth(w) + kControlRow;
}

QSize BoardCard::sizeHint() const {
    const int w = int(boardWidthFor(windowHeightOf(this)));
    return {w, heightForWidth(w)};
}

void BoardCard::resizeEvent(QResizeEvent*) {
    const int h = surface_->heightForWidth(width());
    surface_->setGeometry(0, 0, width(), h);
    const int y = h + (kControlRow - 32) / 2;
    play_->move(6, y);
    label_->adjustSize();
    label_->move(44, y + (32 - label_->height()) / 2);
    clock_->adjustSize();
    // Placed from the right edge inwards: the clock needs the button's position, and the bar takes
    // what is left between label and clock, down to nothing on a narrow card.
    whole_->move(width() - 38, y);
    clock_->move(whole_->x() - 8 - clock_->width(), y + (32 - clock_->height()) / 2);
    const int barX = label_->x() + label_->width() + 12;
    bar_->setGeometry(barX, y + 14, std::max(0, clock_->x() - 12 - barX), 4);
}

void BoardCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBoardPaperCard(p, rect());
}

// --- the whole board ------------------------------------------------------------------------------

namespace {

class WholeBoardCanvas : public QWidget {
public:
    WholeBoardCanvas(DrawCmdList cmds, double boardHeight, QWidget* parent)
        : QWidget(parent), cmds_(std::move(cmds)), h_(boardHeight) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintBoard(p, size(), cmds_, h_);
    }

private:
    DrawCmdList cmds_;
    double h_;
};

} // namespace

BoardSheet::BoardSheet(DrawCmdList cmds, double focusTop, QWidget* window)
    : QWidget(window), cmds_(std::move(cmds)), focusTop_(focusTop) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    boardHeight_ = boardHeightOf(*cmds_);
    auto* label = eyebrow(QStringLiteral("The whole board"), this);
    label->setObjectName(QStringLiteral("eyebrow"));
    close_ = new ChatIconButton(ChatGlyph::close, QStringLiteral("Close"), QColor(0x21, 0x31, 0x4B), 36, this);
    connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // jumpToFocus sizes the canvas itself, to the viewport's width and the matching height.
    scroll_->setWidgetResizable(false);
    QPalette pal = scroll_->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kBoardPaper));
    scroll_->setPalette(pal);
    canvas_ = new WholeBoardCanvas(cmds_, boardHeight_, scroll_);
    scroll_->setWidget(canvas_);
    if (window) setGeometry(window->rect());
}

void BoardSheet::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(kBoardPaper));
}

void BoardSheet::resizeEvent(QResizeEvent*) {
    auto* label = findChild<QLabel*>(QStringLiteral("eyebrow"));
    close_->move(width() - 48, 10);
    if (label) {
        label->adjustSize();
        label->move(20, 10 + (36 - label->height()) / 2);
    }
    scroll_->setGeometry(0, 56, width(), std::max(0, height() - 56));
    jumpToFocus();
    // The scroll area settles its viewport after this layout: the board is sized and scrolled
    // again once that is done.
    QPointer<BoardSheet> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->jumpToFocus();
    });
}

void BoardSheet::jumpToFocus() {
    const int w = scroll_->viewport()->width();
    // Resized before scrolling, because the bar's range follows the canvas. At a viewport width of
    // 512 a focusTop of 900 lands at 450, or at the end of the range if that comes first.
    canvas_->resize(w, int(std::ceil(boardHeight_ * w / 1024.0)));
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(std::clamp(int(std::lround(focusTop_ * w / 1024.0)), 0, bar->maximum()));
}

void BoardSheet::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Other keys go to the base class, which leaves them to the parent widget.
    QWidget::keyPressEvent(e);
}

// --- the live board -------------------------------------------------------------------------------

LiveBoardCard::LiveBoardCard(PalettePtr palette, AppState& state, double windowHeight, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state) {
    label_ = eyebrow(QStringLiteral("Brio is writing\u2026"), this);
    surface_ = new BoardSurface(this);
    surface_->setWindowHeight(windowHeight);
    surface_->onBoxStep = [this] { updateGeometry(); };
    refresh();
}

void LiveBoardCard::refresh() {
    const DrawCmdList& now = state_.filum().boardCommands();
    // Without a new list the surface is left alone, so repeated calls cause no layout work and no
    // new glide.
    if (now == shown_) return;
    shown_ = now;
    // Nothing is dimmed and the view follows the end of the writing, so no window is given.
    surface_->setBoard(now, 0, true, std::nullopt);
    updateGeometry();
}

int LiveBoardCard::heightForWidth(int w) const {
    return 36 + surface_->heightForWidth(w);
}

QSize LiveBoardCard::sizeHint() const {
    const int w = int(boardWidthFor(windowHeightOf(this)));
    return {w, heightForWidth(w)};
}

void LiveBoardCard::resizeEvent(QResizeEvent*) {
    label_->adjustSize();
    label_->move(16, (36 - label_->height()) / 2);
    surface_->setGeometry(0, 36, width(), surface_->heightForWidth(width()));
}

void LiveBoardCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBoardPaperCard(p, rect());
}

} // namespace quirn::chat
