#include "desk/games/warm_up_overlay.h"

#include "desk/components/desk_components.h"
#include "desk/games/number_slide_game.h"
#include "desk/games/steady_hand_game.h"
#include "theme/desk_type.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

bool sameWarmUp(const WarmUp& a, const WarmUp& b) {
    return QLatin1String(a.id) == QLatin1String(b.id);
}

class Pill : public QAbstractButton {
public:
    Pill(PalettePtr palette, const WarmUp& warmUp, std::function<bool()> selected)
        : palette_(std::move(palette)), selected_(std::move(selected)) {
        setText(QString::fromUtf8(warmUp.title));
        setObjectName(QStringLiteral("pill:") + QString::fromUtf8(warmUp.id));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {int(deskTextWidth(text(), DeskType::label()) + 36), 40}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        const bool on = selected_();
        p.setPen(QPen(on ? pal.accent : pal.hairline, 1));
        p.setBrush(on ? pal.accent : pal.glass);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        paintDeskText(p, r, text(),
                      DeskType::label().withWeight(600).withColor(on ? QColor::fromRgba(0xFF3A2708) : pal.muted),
                      Qt::AlignCenter);
    }

private:
    PalettePtr palette_;
    std::function<bool()> selected_;
};

} // namespace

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
        auto* pill = new Pill(palette_, w, [this, &w] { return sameWarmUp(*selected_, w); });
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
    selected_ = &warmUp;
    QWidget* fresh = makeWarmUpGame(warmUp, palette_);
    column_->replaceWidget(game_, fresh);
    delete game_;
    game_ = fresh;
    for (QWidget* pill : pills_) pill->update();
}

} // namespace quirn
