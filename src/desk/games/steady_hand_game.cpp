/*
 * Lets the student trace a figure and judges the trace. TraceBoard turns mouse positions into unit
 * coordinates and hands them to the game, which collects them in strokes_, scores them against the
 * current figure and sets finished_. refresh() then brings labels and buttons into line and asks
 * for a repaint, for which the board reads figure, strokes and finished_ back from the game. As
 * strokes are kept in units of the square's side, they still fit the figure after a resize.
 */
#include "desk/games/steady_hand_game.h"

#include "desk/games/game_frame.h"
#include "platform/clock.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quirn {

namespace {

// The inverse of TraceBoard::unitOf(): with a side of 360 and the origin at (20, 0), the unit
// point (0.5, 0.25) lands on (200, 90).
QPainterPath polyPath(const UnitPolyline& points, qreal side, QPointF origin) {
    QPainterPath path;
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF q = origin + points[i] * side;
        if (i == 0)
            path.moveTo(q);
        else
            path.lineTo(q);
    }
    return path;
}

class TraceBoard : public QWidget {
public:
    TraceBoard(PalettePtr palette, SteadyHandGame& game) : palette_(std::move(palette)), game_(game) {
        setObjectName(QStringLiteral("board"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // With touch events not accepted, Qt by default delivers a touch as mouse events, which
        // the handlers below read.
        setAttribute(Qt::WA_AcceptTouchEvents, false);
    }
    QSize sizeHint() const override { return {360, 360}; }
    QRectF square() const {
        const qreal side = std::min<qreal>({qreal(width()), qreal(height()), 360});
        return {(width() - side) / 2, 0, side, side};
    }
    // The result is not clamped: a drag that leaves the square gives values below 0 or above 1. A
    // square without width answers (0, 0) instead of dividing by zero.
    QPointF unitOf(QPointF pos) const {
        const QRectF sq = square();
        return sq.width() > 0 ? (pos - sq.topLeft()) / sq.width() : QPointF();
    }

protected:
    void resizeEvent(QResizeEvent*) override { setFixedHeight(std::min(width(), 360)); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF sq = square();
        const MockPalette& pal = *palette_;
        QPainterPath clip;
        clip.addRoundedRect(sq.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.setPen(QPen(pal.hairline, 1));
        p.setBrush(pal.faint);
        p.drawPath(clip);
        // Strokes may run outside the square, so they are cut off at its rounded edge.
        p.setClipPath(clip);
        paintTraceBoard(p, sq, pal, game_.figure().points, game_.strokes(), game_.finished());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) game_.pointerDown(unitOf(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // A move event carries no button of its own in button(); the buttons held down are in
        // buttons().
        if (e->buttons() & Qt::LeftButton) game_.pointerMove(unitOf(e->position()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) game_.pointerUp();
    }

private:
    PalettePtr palette_;
    SteadyHandGame& game_;
};

// "Clear": a semi-bold muted text button.
class TextAction : public QAbstractButton {
public:
    TextAction(const QString& label, PalettePtr palette) : palette_(std::move(palette)) {
        setText(label);
        setObjectName(QStringLiteral("clear"));
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {int(deskTextWidth(text(), DeskType::label()) + 8), 36}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintDeskText(p, QRectF(rect()), text(), DeskType::label().withWeight(600).withColor(palette_->muted),
                      Qt::AlignCenter);
    }

private:
    PalettePtr palette_;
};

} // namespace

void paintTraceBoard(QPainter& p, const QRectF& box, const MockPalette& pal, const UnitPolyline& figure,
                     const std::vector<UnitPolyline>& strokes, bool finished) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QPointF o = box.topLeft();
    const QPainterPath fig = polyPath(figure, s, o);
    p.setBrush(Qt::NoBrush);
    // The band is twice the tolerance wide: where a point counts as on the figure.
    p.setPen(QPen(withAlpha(finished ? pal.accent : pal.muted, 0.12), 2 * kTraceTolerance * s, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(fig);
    p.setPen(QPen(withAlpha(pal.muted, 0.45), 1.5));
    p.drawPath(fig);
    // The mark shows where the figure's point list begins and goes as soon as a stroke exists.
    if (strokes.empty() && !figure.empty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.accent);
        p.drawEllipse(o + figure.front() * s, 5, 5);
    }
    const QColor ink = finished ? pal.accentDeep : pal.ink;
    for (const UnitPolyline& stroke : strokes) {
        if (stroke.empty()) continue;
        // A path of a single moveTo() draws no line, so a mere tap is painted as a dot. Its radius
        // of 1.5 matches the 3 px pen of longer strokes.
        if (stroke.size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(o + stroke.front() * s, 1.5, 1.5);
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(polyPath(stroke, s, o));
        }
    }
    p.restore();
}

void paintSteadyHandPreview(QPainter& p, const QRectF& box, const MockPalette& pal) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.hairline, 1));
    p.setBrush(pal.faint);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const UnitPolyline& spiral = traceFigures()[3].points;
    // The figure at index 3 must have at least 260 points, or the end iterator would run past its
    // list. Since one stroke is passed on, the preview shows no start mark.
    const UnitPolyline inner(spiral.begin(), spiral.begin() + 260);
    paintTraceBoard(p, box, pal, spiral, {inner}, false);
    p.restore();
}

SteadyHandGame::SteadyHandGame(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {
    setObjectName(QStringLiteral("steady_hand"));
    const MockPalette& pal = *palette_;
    auto* frame = new GameFrame(palette_, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    QVBoxLayout* col = frame->column();
    col->addWidget(new Eyebrow(QStringLiteral("90-second warm-up"), palette_));
    col->addWidget(deskTextLabel(QStringLiteral("Steady hand"),
                                 DeskType::title().withSize(22).withWeight(700).withColor(pal.ink)));
    status_ = deskTextLabel({}, DeskType::body().withColor(pal.muted), QStringLiteral("status"));
    col->addWidget(status_);
    col->addSpacing(6);
    boardView_ = new TraceBoard(palette_, *this);
    col->addWidget(boardView_);
    col->addSpacing(8);
    auto* row = new QHBoxLayout;
    progress_ = deskTextLabel({}, DeskType::body().withColor(pal.muted), QStringLiteral("progress"));
    progress_->setMinimumWidth(0);
    row->addWidget(progress_, 1);
    auto* clear = new TextAction(QStringLiteral("Clear"), palette_);
    // The local variable `clear` hides the method of that name here, so the call needs this->.
    connect(clear, &QAbstractButton::clicked, this, [this] { this->clear(); });
    clear_ = clear;
    row->addWidget(clear_);
    row->addSpacing(14);
    HighlighterButton::Options look;
    look.icon = DeskIcon::arrowRight;
    next_ = new HighlighterButton(QStringLiteral("Next"), palette_, look);
    next_->setObjectName(QStringLiteral("next"));
    connect(next_, &QAbstractButton::clicked, this, [this] { next(); });
    row->addWidget(next_);
    col->addLayout(row);
    refresh();
}

// Starts a stroke of one point without scoring it; a tap that never moves is scored by
// pointerUp().
void SteadyHandGame::pointerDown(QPointF unit) {
    if (finished_) return;
    strokes_.push_back({unit});
    refresh();
}

void SteadyHandGame::pointerMove(QPointF unit) {
    // A move can arrive with no stroke begun, for instance when the strokes were cleared while the
    // button was held; back() on an empty list would be undefined.
    if (finished_ || strokes_.empty()) return;
    strokes_.back().push_back(unit);
    // After a rescore at 1000 ms, moves at 1040 and 1090 only add their points and one at 1100
    // scores again. The refresh below runs on each accepted move, so the line keeps up with the
    // pointer while the percentage may lag.
    if (Clock::instance().wallMs() - lastRescoreMs_ >= kRescoreEveryMs) rescoreNow();
    refresh();
}

void SteadyHandGame::pointerUp() {
    if (finished_) return;
    // Counts the points added since the last rescore during the move, which the interval may have
    // held back.
    rescoreNow();
    refresh();
}

void SteadyHandGame::rescoreNow() {
    // All strokes are scored together, so a figure can be completed in several lifts. Coverage
    // alone decides the end; score_.score only picks the verdict's words.
    score_ = scoreTrace(figure().points, strokes_);
    finished_ = score_.coverage >= kTraceFinishedCoverage;
    lastRescoreMs_ = Clock::instance().wallMs();
    ++rescores_;
}

// Keeps the figure and starts the attempt anew. The rescore count and the time of the last rescore
// carry on, so the first moves afterwards may still wait for the interval.
void SteadyHandGame::clear() {
    strokes_.clear();
    score_ = {};
    finished_ = false;
    refresh();
}

void SteadyHandGame::next() {
    // The index must change before clear(), whose refresh() already names the new figure. After
    // the last figure the modulo leads back to the first.
    figureIndex_ = (figureIndex_ + 1) % int(traceFigures().size());
    clear();
}

QString SteadyHandGame::statusText() const {
    return status_->text();
}
QString SteadyHandGame::progressText() const {
    return progress_->text();
}
bool SteadyHandGame::clearShown() const {
    // isHidden() tells whether the button itself was hidden; isVisible() would also be false while
    // the window is not shown.
    return !clear_->isHidden();
}

void SteadyHandGame::refresh() {
    const MockPalette& pal = *palette_;
    if (finished_) {
        status_->setText(traceVerdict(score_.score));
        status_->setFont(DeskType::body().withWeight(600).font);
        setLabelColor(status_, pal.accentDeep);
    } else {
        status_->setText(strokes_.empty() ? QStringLiteral("Trace the %1.").arg(figure().name.toLower())
                                          : QStringLiteral("Keep going — stay inside the band."));
        status_->setFont(DeskType::body().font);
        setLabelColor(status_, pal.muted);
    }
    // Before the first stroke this label names the figure; after it, a coverage of 0.457 reads
    // "46% traced".
    progress_->setText(strokes_.empty() ? figure().name
                                        : QStringLiteral("%1% traced").arg(std::lround(score_.coverage * 100)));
    // Clear is offered only during an attempt: with no strokes there is nothing to remove, and
    // once finished Next leads on.
    clear_->setVisible(!strokes_.empty() && !finished_);
    boardView_->update();
}

} // namespace quirn
