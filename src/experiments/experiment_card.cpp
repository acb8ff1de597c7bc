/*
 * Stacks header, title, canvas, status line and control rows into one body widget, which goes into
 * the glass pane once it is complete. The placement given to the constructor picks one of two
 * builds: a canvas of fixed height with the rows directly below, or a canvas that can shrink with
 * the rows in a scroll area. In the second build each resize of the card recomputes the canvas
 * height and hands it to the frame around the canvas. The rows, the status line and the reset
 * action can be replaced at any time, and their areas are hidden or empty while there is nothing
 * to show.
 */
#include "experiments/experiment_card.h"

#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quirn::experiments {

namespace {

// The "Reset" pill: a circular-arrow glyph and the word.
class ResetButton : public QAbstractButton {
public:
    ResetButton(PalettePtr palette, QWidget* parent) : QAbstractButton(parent), palette_(std::move(palette)) {
        setText(QStringLiteral("Reset"));
        setAccessibleName(QStringLiteral("Reset"));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        // The painter starts the word at 30 and leaves 6 at the right, 36 in all. The 6 pixels
        // beyond that absorb the fraction dropped by the cast.
        return {static_cast<int>(deskTextWidth(text(), DeskType::label().withSize(12))) + 42, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(palette_->faint);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // The refresh glyph: three quarters of a circle with an arrow head at its open end.
        const QRectF icon(12, height() / 2.0 - 6, 12, 12);
        p.setPen(QPen(palette_->muted, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at the top and runs over the left side to three o'clock, leaving the
        // upper right quarter open for the arrow head.
        p.drawArc(icon, 90 * 16, 270 * 16);
        const QPointF tip(icon.center().x(), icon.top());
        p.drawLine(tip, tip + QPointF(3.5, -2.5));
        p.drawLine(tip, tip + QPointF(3.5, 2.5));
        paintDeskText(p, QRectF(30, 0, width() - 36, height()), text(),
                      DeskType::label().withSize(12).withColor(palette_->ink));
    }

private:
    PalettePtr palette_;
};

// Clips the owner's canvas to rounded corners.
class CanvasFrame : public QWidget {
public:
    explicit CanvasFrame(QWidget* parent) : QWidget(parent) {}
    // At most this tall; in a bounded card the layout may give less, down to the floor.
    void setPreferredHeight(int h) {
        // The card calls this on each resize; an unchanged height must not set off another layout
        // pass.
        if (preferred_ == h) return;
        preferred_ = h;
        updateGeometry();
    }
    QSize sizeHint() const override { return {400, preferred_}; }
    // Reports the floor the card has set, so the layout may squeeze the frame below its preferred
    // height but not below that minimum.
    QSize minimumSizeHint() const override { return {0, minimumHeight()}; }
    void setCanvas(QWidget* canvas) {
        canvas_ = canvas;
        canvas->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (canvas_) canvas_->setGeometry(rect());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        // A widget's mask clips its children as well, which is what rounds the canvas whatever it
        // paints. The mask has fixed coordinates, so it is built anew for each size.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    QWidget* canvas_ = nullptr;
    int preferred_ = 360;
};

QLabel* textLabel(const QString& text, const DeskTextStyle& style, QWidget* parent) {
    return deskTextLabel(text, style, {}, true, parent);
}

} // namespace

// With a canvas height of 360, a card of 800 gives 360 (62 % would be 496), a card of 500 gives
// 310, and a card of 300 gives 210, since 186 is below the floor. The floor also lifts a smaller
// canvas height when the card is bounded; without an offer the height is returned untouched.
double ExperimentCard::canvasHeightFor(std::optional<double> offeredHeight, double canvasHeight) {
    if (!offeredHeight) return canvasHeight;
    return std::max(kMinCanvasHeight, std::min(canvasHeight, 0.62 * *offeredHeight));
}

ExperimentCard::ExperimentCard(PalettePtr palette, const QString& title, const QString& subtitle, QWidget* canvas,
                               double canvasHeight, CardPlacement placement, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), canvas_(canvas), canvasHeight_(canvasHeight),
      placement_(placement) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pane_ = new GlassPane(palette_, 20, QMargins(18, 16, 18, 18), this);
    outer->addWidget(pane_);

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(new Eyebrow(QStringLiteral("Interactive experiment"), palette_, body), 1);
    auto* reset = new ResetButton(palette_, body);
    reset->setVisible(false);
    // The handler looks up reset_ at the time of the click, so setResetAction can swap the action
    // without connecting again.
    QObject::connect(reset, &QAbstractButton::clicked, this, [this] {
        if (reset_) reset_();
    });
    resetButton_ = reset;
    header->addWidget(reset);
    col->addLayout(header);

    col->addWidget(textLabel(title, DeskType::title().withColor(palette_->ink), body));
    subtitle_ = textLabel(subtitle, DeskType::small().withSize(13).withColor(palette_->muted), body);
    subtitle_->setVisible(!subtitle.trimmed().isEmpty() && !subtitle.isEmpty());
    col->addWidget(subtitle_);

    auto* frame = new CanvasFrame(body);
    frame->setCanvas(canvas);
    canvasFrame_ = frame;
    if (placement_ == CardPlacement::bounded) {
        // With the Maximum policy the preferred height is an upper limit, so the frame can give
        // way when the card is low and spare height goes to the rows.
        frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        frame->setMinimumHeight(static_cast<int>(kMinCanvasHeight));
        frame->setPreferredHeight(static_cast<int>(canvasHeight));
    } else {
        frame->setFixedHeight(static_cast<int>(canvasHeight));
    }
    col->addWidget(frame);

    // An empty layout holds the place between canvas and rows, so a status line added later lands
    // there.
    statusBox_ = new QVBoxLayout;
    statusBox_->setContentsMargins(0, 0, 0, 0);
    col->addLayout(statusBox_);

    rowsBox_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(2);
    rowsBox_->setVisible(false);
    if (placement_ == CardPlacement::bounded) {
        rowsScroll_ = new QScrollArea(body);
        rowsScroll_->setWidgetResizable(true);
        rowsScroll_->setWidget(rowsBox_);
        rowsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        styleDeskScrollArea(rowsScroll_, *palette_);
        rowsScroll_->setVisible(false);
        // The stretch gives the rows the height the other parts leave over; what does not fit is
        // reached by scrolling.
        col->addWidget(rowsScroll_, 1);
    } else {
        rowsBox_->setParent(body);
        col->addWidget(rowsBox_);
    }
    pane_->setChild(body);
}

void ExperimentCard::setControls(const std::vector<QWidget*>& rows) {
    // Deletion is deferred because the call may come from a signal of one of these rows, which
    // must still exist when its handler returns. Pass newly made rows each time: one carried over
    // from the previous list would be deleted all the same.
    for (QWidget* old : rows_) old->deleteLater();
    rows_ = rows;
    for (QWidget* row : rows_) {
        row->setParent(rowsBox_);
        rowsLayout_->addWidget(row);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        row->show();
    }
    rowsBox_->setVisible(!rows_.empty());
    // In a bounded card the scroll area is hidden together with its content, or an empty area
    // would keep taking up the leftover height.
    if (rowsScroll_) rowsScroll_->setVisible(!rows_.empty());
}

void ExperimentCard::setResetAction(std::function<void()> reset) {
    reset_ = std::move(reset);
    resetButton_->setVisible(static_cast<bool>(reset_));
}

void ExperimentCard::setStatusLine(QWidget* status) {
    // Passing the current widget again must do nothing; otherwise it would be scheduled for
    // deletion and then put back.
    if (status_ == status) return;
    if (status_) status_->deleteLater();
    status_ = status;
    if (status_) statusBox_->addWidget(status_);
}

void ExperimentCard::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitCanvas();
}

// Measures the whole card, header and rows included, not just the room left for the canvas. In a
// scrolling list the fixed height from the constructor stands.
void ExperimentCard::fitCanvas() {
    const std::optional<double> offered =
        placement_ == CardPlacement::bounded ? std::optional<double>(height()) : std::nullopt;
    if (placement_ != CardPlacement::bounded) return;
    const int h = static_cast<int>(canvasHeightFor(offered, canvasHeight_));
    static_cast<CanvasFrame*>(canvasFrame_)->setPreferredHeight(h);
    // Keeps the layout from stretching the frame past the computed height. canvasHeightFor returns
    // at least the floor here, so this maximum cannot drop below the minimum set in the
    // constructor.
    canvasFrame_->setMaximumHeight(h);
}

} // namespace quirn::experiments
