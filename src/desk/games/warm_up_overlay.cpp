/*
 * Puts one running game above a row of pills and swaps the game when another pill is clicked. A
 * click reaches select, which builds the new game, puts it in the old one's place and tells each
 * pill whether it is now the selected one. The pills then animate on their own: each computes its
 * look from the clock and keeps a frame timer just while it blends. selected_, game_ and the
 * pills' states have to change together, which is why select handles all three.
 */
#include "desk/games/warm_up_overlay.h"

#include "desk/games/number_slide_game.h"
#include "desk/games/steady_hand_game.h"
#include "platform/clock.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quirn {

namespace {

// Compares the id text, so a copy of a warm-up counts as the same one.
bool sameWarmUp(const WarmUp& a, const WarmUp& b) {
    return QLatin1String(a.id) == QLatin1String(b.id);
}

// A warm-up's pill. Its fill, border and label blend between the two looks over 120 ms when the
// selection moves, on Clock so that tests step it.
class Pill : public QAbstractButton {
public:
    static constexpr qint64 kBlendMs = 120, kFrameMs = 16;

    Pill(PalettePtr palette, const WarmUp& warmUp, bool selected)
        : palette_(std::move(palette)), selected_(selected), from_(selected ? 1 : 0) {
        setText(QString::fromUtf8(warmUp.title));
        setObjectName(QStringLiteral("pill:") + QString::fromUtf8(warmUp.id));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {int(deskTextWidth(text(), DeskType::label()) + 36), 40}; }

    void setSelected(bool on) {
        if (on == selected_) return;
        // Must run before selected_ and startMs_ change, as share() reads both. A pill turned back
        // 60 ms into being selected starts from 0.5 and, 30 ms later, shows 0.5 - 0.5 * 0.25 =
        // 0.375.
        from_ = share(); // a blend already running turns from where it stands
        selected_ = on;
        startMs_ = Clock::instance().monotonicMs();
        blending_ = true;
        // When a blend is reversed, the running timer is kept: its callback reads selected_ afresh
        // on each tick and so ends at the new target.
        if (!frames_)
            frames_ = Clock::instance().every(kFrameMs, [this] {
                if (share() == (selected_ ? 1.0 : 0.0)) {
                    blending_ = false;
                    frames_.reset();
                }
                update();
            });
        update();
    }
    // How far the pill shows the selected look: 0 not selected, 1 selected.
    double share() const {
        const double target = selected_ ? 1 : 0;
        if (!blending_) return target;
        const double t = std::clamp(double(Clock::instance().monotonicMs() - startMs_) / kBlendMs, 0.0, 1.0);
        return from_ + (target - from_) * t;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        const double t = share();
        p.setPen(QPen(mixColors(pal.hairline, pal.accent, t), 1));
        p.setBrush(mixColors(pal.glass, pal.accent, t));
        // The half-pixel inset centres the 1 px border on whole pixels, so it stays crisp and
        // inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        paintDeskText(
            p, r, text(),
            DeskType::label().withWeight(600).withColor(mixColors(pal.muted, QColor::fromRgba(0xFF3A2708), t)),
            Qt::AlignCenter);
    }

private:
    static QColor mixColors(const QColor& a, const QColor& b, double t) {
        const auto mix = [t](double x, double y) { return x + (y - x) * t; };
        return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                                float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
    }

    PalettePtr palette_;
    bool selected_;
    double from_;
    qint64 startMs_ = 0;
    bool blending_ = false;
    std::unique_ptr<TimerHandle> frames_;
};

} // namespace

// Returns the game without a parent, so the caller must place or delete it. Any id other than
// steady_hand gives the number slide.
QWidget* makeWarmUpGame(const WarmUp& warmUp, PalettePtr palette) {
    if (QLatin1String(warmUp.id) == QLatin1String("steady_hand")) return new SteadyHandGame(std::move(palette));
    return new NumberSlideGame(std::move(palette));
}

WarmUpOverlay::WarmUpOverlay(PalettePtr palette, const WarmUp* initial, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), selected_(initial ? initial : &warmUpOfTheDay()) {
    setObjectName(QStringLiteral("warmUpOverlay"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 56, 16, 24);
    column_->setSpacing(10);
    game_ = makeWarmUpGame(*selected_, palette_);
    column_->addWidget(game_, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    for (const WarmUp& w : kWarmUps) {
        auto* pill = new Pill(palette_, w, sameWarmUp(*selected_, w));
        // w refers to an element of kWarmUps, which lives as long as the program, so the captured
        // reference stays valid after the loop. The pills are added in kWarmUps order, and pillOf
        // and select look them up by that index.
        connect(pill, &QAbstractButton::clicked, this, [this, &w] { select(w); });
        pills_.push_back(pill);
        row->addWidget(pill);
    }
    row->addStretch();
    column_->addLayout(row);
}

QWidget* WarmUpOverlay::pillOf(const WarmUp& warmUp) const {
    for (size_t i = 0; i < kWarmUps.size(); ++i)
        if (sameWarmUp(kWarmUps[i], warmUp)) return pills_[i];
    return nullptr;
}

void WarmUpOverlay::select(const WarmUp& warmUp) {
    // The running game is the selected warm-up's: picking it again keeps its board and trace.
    if (sameWarmUp(*selected_, warmUp)) return;
    // Keeps a pointer to the argument, so it must outlive the selection; the pills pass elements
    // of kWarmUps.
    selected_ = &warmUp;
    QWidget* fresh = makeWarmUpGame(warmUp, palette_);
    column_->replaceWidget(game_, fresh);
    delete game_;
    game_ = fresh;
    // The cast holds because pills_ is filled with Pill objects alone. Pills whose state does not
    // change return at once from setSelected, so just the old and the new one blend.
    for (size_t i = 0; i < kWarmUps.size(); ++i)
        static_cast<Pill*>(pills_[i])->setSelected(sameWarmUp(kWarmUps[i], warmUp));
}

// A warm-up without a pill reads as 0, the unselected look.
double WarmUpOverlay::pillShare(const WarmUp& warmUp) const {
    auto* pill = static_cast<Pill*>(pillOf(warmUp));
    return pill ? pill->share() : 0;
}

} // namespace quirn
