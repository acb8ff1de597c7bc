/*
 * Draws the sliding puzzle and ties clicks to its board. A left click released on BoardView
 * becomes a cell, which tapCell() passes to the board; when a tile moved, refresh() rewrites the
 * labels and asks for a repaint, which reads the tiles back from the same board. The game and the
 * card's preview share one grid painter. The labels and the button caption are filled in
 * refresh(), so a change made to the board directly does not reach them until it runs.
 */
#include "desk/games/number_slide_game.h"

#include "desk/games/game_frame.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quirn {

namespace {

const QColor kOnAccent = QColor::fromRgba(0xFF3A2708);

void paintTile(QPainter& p, const QRectF& r, int number, bool accent, const MockPalette& pal, bool preview) {
    const qreal radius = r.width() * 0.16;
    if (!preview) {
        // A light drop shadow under each tile.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, pal.dark ? 60 : 22));
        p.drawRoundedRect(r.translated(0, 2), radius, radius);
    }
    QColor fill =
        accent ? pal.accent : (pal.dark ? QColor::fromRgba(preview ? 0x22FFFFFF : 0x26FFFFFF) : QColor(Qt::white));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    QFont f = DeskType::title().font;
    // The digits scale with the tile: a height of 103.2 gives int(43.3) = 43 px, and a very small
    // tile still gets 8 px.
    f.setPixelSize(std::max(8, int(r.height() * 0.42)));
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(accent ? kOnAccent : pal.ink);
    p.drawText(r, Qt::AlignCenter, QString::number(number));
}

void paintGrid(QPainter& p, const QRectF& box, const std::array<int, 9>& tiles, const MockPalette& pal, bool solved,
               bool preview) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal corner = preview ? 12 : 18;
    p.setPen(QPen(pal.hairline, 1));
    p.setBrush(pal.faint);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
    const qreal pad = box.width() * (preview ? 0.08 : 0.045);
    const qreal gap = box.width() * (preview ? 0.04 : 0.025);
    // Two pads, two gaps and three cells fill the width: a 360 px game board has pads of 16.2 and
    // gaps of 9, which leaves (360 - 32.4 - 18) / 3 = 103.2 px a cell.
    const qreal cell = (box.width() - 2 * pad - 2 * gap) / 3;
    for (int i = 0; i < 9; ++i) {
        if (tiles[size_t(i)] == 0) continue;
        const QRectF r(box.left() + pad + (i % 3) * (cell + gap), box.top() + pad + (i / 3) * (cell + gap), cell, cell);
        // The preview picks out tile 1 alone; in the game the accent covers all tiles at once,
        // when the board is solved.
        const bool accent = preview ? tiles[size_t(i)] == 1 : solved;
        paintTile(p, r, tiles[size_t(i)], accent, pal, preview);
    }
}

// The square board: paints the tiles and turns a click into the tapped cell.
class BoardView : public QWidget {
public:
    BoardView(PalettePtr palette, NumberSlideGame& game) : palette_(std::move(palette)), game_(game) {
        setObjectName(QStringLiteral("board"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return std::min(w, 360); }
    QSize sizeHint() const override { return {360, 360}; }
    // Centred across and held to the top: a widget 400 px wide and 360 high gives a square from x
    // = 20 to 380. Painting and hit testing both use it, so a click lands on the tile drawn there.
    QRectF square() const {
        const qreal side = std::min<qreal>({qreal(width()), qreal(height()), 360});
        return {(width() - side) / 2, 0, side, side};
    }
    // The cell under `pos`, or -1.
    int cellAt(QPointF pos) const {
        const QRectF sq = square();
        if (!sq.contains(pos)) return -1;
        // Thirds of the square are hit, not the painted tiles, so a click in a gap still counts:
        // in a 360 px square, (250, 130) gives column 2, row 1, cell 5. QRectF::contains() accepts
        // the edges, where the division gives 3, hence the clamp.
        const int c = std::clamp(int((pos.x() - sq.left()) / (sq.width() / 3)), 0, 2);
        const int r = std::clamp(int((pos.y() - sq.top()) / (sq.height() / 3)), 0, 2);
        return r * 3 + c;
    }
    QPointF cellCentre(int cell) const {
        const QRectF sq = square();
        return {sq.left() + (cell % 3 + 0.5) * sq.width() / 3, sq.top() + (cell / 3 + 0.5) * sq.height() / 3};
    }

protected:
    // The height depends on the width alone, so the resize this causes asks for the same height
    // again and the exchange ends.
    void resizeEvent(QResizeEvent*) override { setFixedHeight(heightForWidth(width())); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintGrid(p, square(), game_.board().tiles(), *palette_, game_.board().solved(), false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const int cell = cellAt(e->position());
        if (cell >= 0) game_.tapCell(cell);
    }

private:
    PalettePtr palette_;
    NumberSlideGame& game_;
};

} // namespace

QString moveCountText(int moves) {
    return QString::number(moves) + (moves == 1 ? QStringLiteral(" move") : QStringLiteral(" moves"));
}

NumberSlideGame::NumberSlideGame(PalettePtr palette, NumberSlideBoard::Random random, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), board_(std::move(random)) {
    setObjectName(QStringLiteral("number_slide"));
    // The parameter was moved from in the initialiser list, so the member has to be used from here
    // on.
    const MockPalette& pal = *palette_;
    auto* frame = new GameFrame(palette_, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    QVBoxLayout* col = frame->column();
    col->addWidget(new Eyebrow(QStringLiteral("2-minute focus"), palette_));
    col->addWidget(deskTextLabel(QStringLiteral("Number slide"),
                                 DeskType::title().withSize(22).withWeight(700).withColor(pal.ink)));
    status_ = deskTextLabel({}, DeskType::body().withColor(pal.muted), QStringLiteral("status"));
    col->addWidget(status_);
    col->addSpacing(6);
    boardView_ = new BoardView(palette_, *this);
    col->addWidget(boardView_);
    col->addSpacing(8);
    auto* row = new QHBoxLayout;
    moves_ = deskTextLabel({}, DeskType::body().withColor(pal.muted), QStringLiteral("moves"));
    row->addWidget(moves_, 1);
    HighlighterButton::Options look;
    look.icon = DeskIcon::history; // turns the board over afresh
    button_ = new HighlighterButton(QStringLiteral("Shuffle"), palette_, look);
    button_->setObjectName(QStringLiteral("shuffle"));
    connect(button_, &QAbstractButton::clicked, this, [this] { shuffle(); });
    row->addWidget(button_);
    col->addLayout(row);
    // Has to come last: refresh() writes to both labels, the button and the board view.
    refresh();
}

void NumberSlideGame::tapCell(int cell) {
    if (board_.tap(cell)) refresh();
}

void NumberSlideGame::shuffle() {
    board_.shuffle();
    refresh();
}

QString NumberSlideGame::statusText() const {
    return status_->text();
}
QString NumberSlideGame::movesText() const {
    return moves_->text();
}
QString NumberSlideGame::buttonText() const {
    return button_->text();
}

void NumberSlideGame::refresh() {
    const MockPalette& pal = *palette_;
    const bool solved = board_.solved();
    // Both branches set text, font and colour because the label is reused: after "Play again" it
    // must lose the heavier font and the accent of the solved state.
    if (solved) {
        status_->setText(QStringLiteral("Solved in %1 moves — nice.").arg(board_.moves()));
        status_->setFont(DeskType::body().withWeight(600).font);
        setLabelColor(status_, pal.accentDeep);
    } else {
        status_->setText(QStringLiteral("Slide the tiles until 1–8 are in order."));
        status_->setFont(DeskType::body().font);
        setLabelColor(status_, pal.muted);
    }
    moves_->setText(moveCountText(board_.moves()));
    // Only the caption changes; under either one a click runs shuffle(), which also sets the move
    // count back to 0.
    button_->setText(solved ? QStringLiteral("Play again") : QStringLiteral("Shuffle"));
    boardView_->update();
}

void paintNumberSlidePreview(QPainter& painter, const QRectF& box, const MockPalette& palette) {
    painter.save();
    paintGrid(painter, box, {8, 2, 6, 3, 0, 7, 5, 1, 4}, palette, false, true);
    painter.restore();
}

} // namespace quirn
