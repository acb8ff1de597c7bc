/*
 * Builds the tile from a header, a row of dots and one Face per warm-up inside a FaceArea, and
 * animates between the faces. A change starts in step, called by the rotation timer or by a Face's
 * drag through swipeEnded; it records the old and new index and the start time. From then on,
 * positions and dot widths are computed from the clock: frame calls placeFaces until both
 * animations are over and then drops its own timer. Taps and the Play button go through play to
 * the callback given to the constructor.
 */
#include "desk/games/warm_up_card.h"

#include "desk/games/game_frame.h"
#include "desk/games/number_slide_game.h"
#include "desk/games/steady_hand_game.h"
#include "platform/clock.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <deque>

namespace quirn {

namespace {

// Quick at first, then settling: halfway in time it has covered 0.875 of the way. The incoming
// face uses it, while the leaving one uses easeInCubic, which stands at 0.125 by then.
double easeOutCubic(double t) {
    const double u = 1 - t;
    return 1 - u * u * u;
}
double easeInCubic(double t) {
    return t * t * t;
}

// One warm-up's face: its preview, title, blurb and "Play". A tap plays; a horizontal drag is
// handed to the card as a swipe.
class Face : public QWidget {
public:
    Face(PalettePtr palette, const WarmUp& warmUp, WarmUpCard& card)
        : palette_(std::move(palette)), warmUp_(warmUp), card_(card) {
        setObjectName(QString::fromUtf8(warmUp.id));
        setCursor(Qt::PointingHandCursor);
        const MockPalette& pal = *palette_;
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(20);
        // The preview is painted by paintEvent instead of being a child widget, so the layout has
        // to leave its square free on the left.
        row->addSpacing(WarmUpCard::kPreviewSide);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        col->addStretch();
        col->addWidget(deskTextLabel(QString::fromUtf8(warmUp.title),
                                     DeskType::body().withSize(16).withWeight(600).withColor(pal.ink),
                                     QStringLiteral("title")));
        auto* blurb = deskTextLabel(QString::fromUtf8(warmUp.blurb), DeskType::small().withColor(pal.muted),
                                    QStringLiteral("blurb"));
        blurb->setWordWrap(true);
        blurb->setAlignment(Qt::AlignLeft | Qt::AlignTop); // a third line is cut below, never over the title
        blurb->setMaximumHeight(QFontMetrics(blurb->font()).lineSpacing() * 2 + 2);
        col->addWidget(blurb);
        col->addSpacing(4);
        HighlighterButton::Options look;
        look.icon = DeskIcon::play;
        auto* play = new HighlighterButton(QStringLiteral("Play"), palette_, look);
        play->setObjectName(QStringLiteral("play"));
        play->setMaximumWidth(150);
        // A face plays its own warm-up: the card may have moved on (its rotation, a slide under
        // way) between the press and the release.
        connect(play, &QAbstractButton::clicked, this, [this] { card_.play(warmUp_); });
        col->addWidget(play, 0, Qt::AlignLeft);
        col->addStretch();
        row->addLayout(col, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int side = WarmUpCard::kPreviewSide;
        paintWarmUpPreview(p, QRectF(0, (height() - side) / 2.0, side, side), warmUp_, *palette_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        // Global coordinates, because the face may itself be sliding during the press, which would
        // shift local ones.
        pressX_ = e->globalPosition().x();
        dragging_ = false;
        samples_.clear();
        samples_.push_back({Clock::instance().monotonicMs(), pressX_});
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton)) return;
        const double x = e->globalPosition().x();
        // Once past 8 px the press stays a drag, even if the pointer comes back, so it can no
        // longer end as a tap.
        if (std::abs(x - pressX_) > 8) dragging_ = true;
        samples_.push_back({Clock::instance().monotonicMs(), x});
        if (samples_.size() > 32) samples_.pop_front();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        if (!dragging_) {
            // Releasing outside the face cancels the tap.
            if (rect().contains(e->position().toPoint())) card_.play(warmUp_);
            return;
        }
        dragging_ = false;
        // The velocity over the last 100 ms: a drag held still before the lift has none.
        const qint64 now = Clock::instance().monotonicMs();
        const double x = e->globalPosition().x();
        double v = 0;
        // Samples are oldest first, so the first one inside the window is the base and the loop
        // ends there: 30 px over 60 ms gives 500 px/s. Less than 2 px counts as standing still.
        // The time is taken as at least 16 ms, so a sample stamped at the moment of release cannot
        // cause a division by zero.
        for (const auto& [t, sx] : samples_) {
            if (now - t > 100) continue;
            if (std::abs(x - sx) >= 2) v = (x - sx) / double(std::max<qint64>(now - t, kFrameGuessMs)) * 1000.0;
            break;
        }
        card_.swipeEnded(v);
    }

private:
    static constexpr qint64 kFrameGuessMs = 16;
    PalettePtr palette_;
    const WarmUp& warmUp_;
    WarmUpCard& card_;
    double pressX_ = 0;
    bool dragging_ = false;
    std::deque<std::pair<qint64, double>> samples_;
};

// The face area tells the card when the layout gives it a new size.
class FaceArea : public QWidget {
public:
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize();
    }
};

class Dots : public QWidget {
public:
    Dots(PalettePtr palette, const WarmUpCard& card) : palette_(std::move(palette)), card_(card) {
        setObjectName(QStringLiteral("dots"));
        // Reads the card's order, which must be filled before the dots are created. Each dot takes
        // 6 px and a 5 px gap, and the lit one grows by 10; two warm-ups give 37 px.
        setFixedSize(int(card.order().size()) * 11 + 10 + 5, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const std::vector<double> widths = card_.dotWidths();
        // Laid out from the right edge leftwards, so the row stays flush right and spare width
        // falls on the left.
        qreal x = width();
        for (size_t i = widths.size(); i-- > 0;) {
            x -= widths[i];
            // Recovers the blend from the width: 6 px gives 0 (muted), 16 px gives 1 (accent).
            const double t = (widths[i] - 6) / 10.0;
            p.setBrush(blendOver(withAlpha(palette_->accent, t), withAlpha(palette_->muted, 0.3 * (1 - t))));
            p.drawRoundedRect(QRectF(x, 1, widths[i], 6), 3, 3);
            x -= 5;
        }
    }

private:
    PalettePtr palette_;
    const WarmUpCard& card_;
};

} // namespace

// Ids are compared as text, not as pointers. Any id other than steady_hand gets the number slide
// picture.
void paintWarmUpPreview(QPainter& painter, const QRectF& box, const WarmUp& warmUp, const MockPalette& palette) {
    if (QLatin1String(warmUp.id) == QLatin1String("steady_hand"))
        paintSteadyHandPreview(painter, box, palette);
    else
        paintNumberSlidePreview(painter, box, palette);
}

WarmUpCard::WarmUpCard(PalettePtr palette, std::function<void(const WarmUp&)> onPlay, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), onPlay_(std::move(onPlay)) {
    setObjectName(QStringLiteral("warmUpCard"));
    const int today = warmUpIndexOfTheDay();
    const int n = int(kWarmUps.size());
    // Rotates the list so that index 0 is today's: with today = 1 of two, the order is 1, 0. This
    // comes first because shown(), the dots and the faces below all read order_.
    for (int i = 0; i < n; ++i) order_.push_back(&kWarmUps[size_t((today + i) % n)]);

    const MockPalette& pal = *palette_;
    auto* pane = new GlassPane(palette_, 16, QMargins(20, 16, 20, 16));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    eyebrow_ = new Eyebrow(QString::fromUtf8(shown().tagline), palette_);
    titles->addWidget(eyebrow_);
    titles->addWidget(
        deskTextLabel(QStringLiteral("Warm up before you start"), DeskType::small().withColor(pal.muted)));
    header->addLayout(titles, 1);
    if (order_.size() > 1) {
        dots_ = new Dots(palette_, *this);
        header->addWidget(dots_, 0, Qt::AlignTop);
    }
    col->addLayout(header);
    auto* area = new FaceArea;
    area->onResize = [this] { placeFaces(); };
    area_ = area;
    area_->setObjectName(QStringLiteral("faces"));
    area_->setMinimumHeight(kPreviewSide);
    col->addWidget(area_, 1);
    for (const WarmUp* w : order_) {
        auto* face = new Face(palette_, *w, *this);
        // Parented without a layout, since placeFaces sets the geometry itself and slides faces
        // past the area's edges. faces_[i] must stay the face of order_[i]; placeFaces and faceOf
        // rely on it.
        face->setParent(area_);
        faces_.push_back(face);
    }
    pane->setChild(content);
    placeFaces();

    if (order_.size() > 1) {
        timer_ = Clock::instance().every(kRotateMs, [this] { step(+1); });
    }
}

// Defined here because the header only forward-declares TimerHandle, and unique_ptr needs the
// complete type to destroy it.
WarmUpCard::~WarmUpCard() = default;

bool WarmUpCard::rotating() const {
    return timer_ && timer_->active();
}

double WarmUpCard::slideProgress() const {
    if (!sliding_) return 1;
    return std::clamp(double(Clock::instance().monotonicMs() - slideStartMs_) / kSlideMs, 0.0, 1.0);
}

// The growing and the shrinking dot add up to 22 px throughout, so the rest of the row keeps
// still; 110 ms in, both are 11 px wide. With no slide running t is 1, which gives the shown dot
// its full 16 px.
std::vector<double> WarmUpCard::dotWidths() const {
    const double t =
        std::clamp(sliding_ ? double(Clock::instance().monotonicMs() - slideStartMs_) / kDotsMs : 1.0, 0.0, 1.0);
    std::vector<double> out;
    for (int i = 0; i < int(order_.size()); ++i) {
        double w = i == index_ ? 6 + 10 * t : (i == previous_ ? 16 - 10 * t : 6);
        out.push_back(w);
    }
    return out;
}

// Matches by address or by id, so a copy of a warm-up finds its face too; an unknown one gives
// null.
QWidget* WarmUpCard::faceOf(const WarmUp& warmUp) const {
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == &warmUp || QLatin1String(order_[i]->id) == QLatin1String(warmUp.id)) return faces_[i];
    return nullptr;
}

void WarmUpCard::play() {
    play(shown());
}

void WarmUpCard::play(const WarmUp& warmUp) {
    if (onPlay_) onPlay_(warmUp);
}

// A velocity of 0, from a drag that stopped before the lift, changes nothing and leaves the
// rotation running.
void WarmUpCard::swipeEnded(double velocity) {
    if (order_.size() < 2 || velocity == 0) return;
    timer_.reset(); // a swipe takes over for good
    step(velocity < 0 ? +1 : -1);
}

void WarmUpCard::step(int d) {
    const int n = int(order_.size());
    forward_ = d > 0;
    previous_ = index_;
    // Adding n before the second remainder keeps the index in range when stepping back: from 0
    // with n = 2, -1 % 2 is -1, and (-1 + 2) % 2 is 1.
    index_ = ((index_ + d) % n + n) % n;
    eyebrow_->setText(QString::fromUtf8(shown().tagline));
    slideStartMs_ = Clock::instance().monotonicMs();
    sliding_ = true;
    // A step during a running slide keeps the existing frame timer; the new start time alone
    // restarts the animation.
    if (!frames_) frames_ = Clock::instance().every(kFrameMs, [this] { frame(); });
    placeFaces();
}

void WarmUpCard::frame() {
    // Slide and dots have their own durations, so both must be done before the state is cleared.
    // The placeFaces call after it then hides the old face and sets the new one at x = 0.
    if (slideProgress() >= 1 && dotWidths()[size_t(index_)] >= 16) {
        sliding_ = false;
        previous_ = -1;
        frames_.reset();
    }
    placeFaces();
}

void WarmUpCard::resizeEvent(QResizeEvent*) {
    placeFaces();
}

void WarmUpCard::placeFaces() {
    const int w = area_->width(), h = area_->height();
    const double t = slideProgress();
    for (size_t i = 0; i < faces_.size(); ++i) {
        QWidget* f = faces_[i];
        // As tall as the face asks for and no less than the preview, but cut to the area's height;
        // the face is then centred vertically.
        const int sh = std::min(h, std::max(kPreviewSide, f->sizeHint().height()));
        const int y = (h - sh) / 2;
        if (int(i) == index_) {
            // Going forward, the new face enters from the right and the old one leaves to the
            // left; going back mirrors this. At width 400 and t = 0.5, they stand at x = 50 and x
            // = -50.
            const double from = forward_ ? w : -w;
            f->setGeometry(int(std::lround(from * (1 - easeOutCubic(t)))), y, w, sh);
            f->show();
        } else if (sliding_ && int(i) == previous_ && t < 1) {
            const double to = forward_ ? -w : w;
            f->setGeometry(int(std::lround(to * easeInCubic(t))), y, w, sh);
            f->show();
        } else {
            f->hide();
        }
    }
    if (dots_) dots_->update();
}

} // namespace quirn
