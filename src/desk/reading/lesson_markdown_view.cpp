/*
 * Builds a column of widgets once from lesson Markdown: the constructor walks the parsed elements
 * in order and adds what each kind needs. Inline text goes through InlineTextView in fixed light
 * colours, while display formulas and videos have widgets of their own. A video card starts as a
 * poster; a tap makes it call its play callback, ask the factory for a player and put that, or a
 * notice, in the poster's place. The card does not go back to the poster.
 */
#include "desk/reading/lesson_markdown_view.h"

#include "desk/reading/block_widgets.h"
#include "desk/reading/inline_text_view.h"
#include "desk/reading/link_opener.h"
#include "desk/reading/markdown_lines.h"
#include "texmath/tex_formula.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace quirn::reading {

namespace {

// The lesson Markdown's own fixed light colours.
constexpr QRgb kInk = 0xFF21314B, kMuted = 0xFF6A7286, kFaint = 0x14203048, kHairline = 0x66FFFFFF,
               kAccent = 0xFFF2A93B, kAccentDeep = 0xFFD98A1E;

// Built on first use and kept, so references to it stay valid; fields not set here keep the light
// base's values.
const MockPalette& markdownPalette() {
    static const MockPalette palette = [] {
        MockPalette p = *MockPalette::lightBase();
        p.ink = QColor::fromRgba(kInk);
        p.muted = QColor::fromRgba(kMuted);
        p.faint = QColor::fromRgba(kFaint);
        p.hairline = QColor::fromRgba(kHairline);
        p.accent = QColor::fromRgba(kAccent);
        p.accentDeep = QColor::fromRgba(kAccentDeep);
        return p;
    }();
    return palette;
}

InlineStyle bodyStyle() {
    InlineStyle s;
    s.size = 15;
    s.lineHeight = 1.55;
    s.color = QColor::fromRgba(kInk);
    return s;
}

// The clamp keeps the index in 0..3, so level 6 is drawn at 15.5 like level 4.
InlineStyle markdownHeadingStyle(int level) {
    static constexpr qreal sizes[] = {26, 21, 17.5, 15.5};
    InlineStyle s;
    s.size = sizes[std::clamp(level, 1, 4) - 1];
    s.weight = 700;
    s.letterSpacing = -0.5;
    s.lineHeight = 1.12;
    s.color = QColor::fromRgba(kInk);
    return s;
}

InlineTextView* inlineView(const QString& text, const InlineStyle& style) {
    return InlineTextView::ofMarkup(text, style, markdownPalette(), InlineFlavor::markdown);
}

// A display formula centred in the width, shrunk as a whole when wider than it.
class MathBlock : public QWidget {
public:
    // The height is reserved at full size plus 12, because the width is not known yet; a formula
    // shrunk when painted keeps that minimum. TeX that fails to typeset reserves 24 + 12 = 36.
    explicit MathBlock(const QString& tex)
        : formula_(texmath::TexFormula::typeset(tex, 22, QColor::fromRgba(kInk), texmath::TexMode::Display)),
          tex_(tex) {
        setMinimumHeight(int(std::ceil((formula_.ok() ? formula_.height() : 24) + 12)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!formula_.ok()) {
            p.setFont(bodyStyle().font());
            p.setPen(QColor::fromRgba(kInk));
            p.drawText(rect().adjusted(0, 6, 0, -6), Qt::AlignLeft | Qt::AlignVCenter, tex_);
            return;
        }
        // A formula 600 wide in a view 300 wide is drawn at 0.5 from x 0; one that fits is centred
        // at its own size, never enlarged.
        const qreal scale = formula_.width() > width() ? width() / formula_.width() : 1.0;
        const QSizeF size = formula_.size() * scale;
        formula_.paintAt(p, QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), scale);
    }

private:
    texmath::TexFormula formula_;
    QString tex_;
};

// What a card shows when this host has no media back end, or the URL is not a web address.
class UnavailablePlayer : public QWidget {
public:
    // The object name lets findChild pick this widget out, since the class has no Q_OBJECT to
    // search by type.
    explicit UnavailablePlayer(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("videoUnavailable")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        InlineStyle s;
        s.size = 12.5;
        s.weight = 500;
        p.setFont(s.font());
        p.setPen(QColor(255, 255, 255, 170));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Video unavailable"));
    }
};

} // namespace

VideoPoster::VideoPoster(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title.isEmpty() ? QStringLiteral("Video") : title) {
    setCursor(Qt::PointingHandCursor);
}

void VideoPoster::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(0xFF1B2740));
    gradient.setColorAt(1, QColor::fromRgba(0xFF0E1522));
    p.fillRect(rect(), gradient);
    // A large faint screen reaching past the bottom right corner.
    p.setPen(QPen(QColor(255, 255, 255, 13), 10));
    p.drawRoundedRect(QRectF(width() - 156, height() - 132, 180, 130), 14, 14);
    // The play button with its glow.
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Eight discs of 6.25 % opacity, with radii from 52 down to 32.75, pile up towards the middle:
    // about 6 % at the rim and 1 - 0.9375^8, about 40 %, next to the button.
    for (int i = 8; i > 0; --i) {
        QColor glow = QColor::fromRgba(0xFFF2A93B);
        glow.setAlphaF(0.5f / 8);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre + QPointF(0, 6), 30 + i * 2.75, 30 + i * 2.75);
    }
    p.setBrush(QColor::fromRgba(0xFFF2A93B));
    p.drawEllipse(centre, 30, 30);
    QPainterPath arrow;
    arrow.moveTo(centre + QPointF(-8, -12));
    arrow.lineTo(centre + QPointF(14, 0));
    arrow.lineTo(centre + QPointF(-8, 12));
    arrow.closeSubpath();
    p.fillPath(arrow, QColor::fromRgba(0xFF3A2708));
    // The title along the bottom.
    InlineStyle s;
    s.size = 12.5;
    s.weight = 500;
    p.setFont(s.font());
    p.setPen(QColor(255, 255, 255, 230));
    // Starts after the 14 margin, the 15 wide icon and a gap of 7, and ends 14 before the right
    // edge: from 36 to 466 in a poster 480 wide.
    const QRect line(14 + 15 + 7, height() - 12 - 18, width() - 28 - 22, 18);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(title_, Qt::ElideRight, line.width()));
    p.setPen(QPen(QColor(255, 255, 255, 178), 1.5));
    // Clears the amber brush left from the play button, which would fill the icon.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(14, height() - 12 - 15, 15, 11), 2, 2);
}

// Releasing outside the poster cancels the tap.
void VideoPoster::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) emit tapped();
}

// An empty factory means makeVideoPlayer; an empty play callback is allowed, and play skips it.
VideoCard::VideoCard(const QString& title, const QString& url, std::function<void()> onVideoPlay,
                     VideoPlayerFactory players, QWidget* parent)
    : QWidget(parent), url_(url), onVideoPlay_(std::move(onVideoPlay)),
      players_(players ? std::move(players) : VideoPlayerFactory(&makeVideoPlayer)),
      poster_(new VideoPoster(title, this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(poster_, &VideoPoster::tapped, this, &VideoCard::play);
}

QSize VideoCard::sizeHint() const {
    const int w = width() > 0 ? width() : 480;
    return {w, heightForWidth(w)};
}

// The card places its children by hand: the poster before play, the player after it.
void VideoCard::resizeEvent(QResizeEvent*) {
    if (poster_) poster_->setGeometry(rect());
    if (player_) player_->setGeometry(rect());
}

// Works once, as a set player_ ends later calls. The callback runs before the address check, so it
// also hears of a tap on a video that cannot play. A refused address and a factory that returns
// null both end in the notice, so player_ is set afterwards.
void VideoCard::play() {
    if (player_) return;
    if (onVideoPlay_) onVideoPlay_();
    // Only web addresses and the build's own packaged videos play: a lesson cannot point the
    // player at other local files or other protocols.
    if (players_ && isPlayableVideoUrl(url_)) player_ = players_(QUrl(url_), this);
    if (!player_) player_ = new UnavailablePlayer(this);
    // The card is not resized at this moment, so the player gets its geometry here; a child added
    // to a visible parent also stays hidden until shown.
    player_->setGeometry(rect());
    player_->show();
    poster_->hide();
    // A tap reaches play from inside the poster's own mouse release, so deleting it at once would
    // destroy an object still in use. Clearing the pointer keeps resizeEvent off it.
    poster_->deleteLater();
    poster_ = nullptr;
}

LessonMarkdownView::LessonMarkdownView(const QString& text, std::function<void()> onVideoPlay,
                                       VideoPlayerFactory players, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The gaps come from the elements instead, through gapAfter and the extra space around
    // headings.
    column->setSpacing(0);
    const MockPalette& palette = markdownPalette();
    const InlineStyle body = bodyStyle();
    for (const auto& e : parseLessonMarkdown(text)) {
        switch (e.kind) {
        case MarkdownKind::code: {
            BoxLook look{QColor::fromRgba(0xFF1E2130), {}, 0, {}, 12};
            auto* box = new BoxWidget(look, QMargins(14, 14, 14, 14));
            InlineStyle mono;
            mono.family = QStringLiteral("monospace");
            mono.fallbackFamilies = {QStringLiteral("Noto Sans Tamil"), QStringLiteral("Noto Sans Devanagari")};
            mono.size = 13;
            mono.color = QColor::fromRgba(0xFFDDE1EC);
            auto* label = styledLabel(e.text, mono);
            auto* scroll = new QScrollArea(box);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(label);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setStyleSheet(QStringLiteral("background: transparent;"));
            // The scroll area does not fit the label to itself, so the label takes its full size
            // here, and a line wider than the box scrolls sideways.
            label->adjustSize();
            scroll->setFixedHeight(label->sizeHint().height() + 4);
            box->column()->addWidget(scroll);
            column->addWidget(box);
            break;
        }
        case MarkdownKind::mathBlock:
            column->addWidget(new MathBlock(e.text));
            break;
        case MarkdownKind::gap:
            break;
        case MarkdownKind::rule: {
            auto* rule = new QWidget;
            rule->setFixedHeight(26);
            auto* line = new QFrame(rule);
            line->setFixedHeight(1);
            // HexArgb keeps the alpha (#66ffffff); a name without it would draw the line solid
            // white.
            line->setStyleSheet(QStringLiteral("background: %1;").arg(palette.hairline.name(QColor::HexArgb)));
            auto* l = new QVBoxLayout(rule);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(line, 0, Qt::AlignVCenter);
            column->addWidget(rule);
            break;
        }
        case MarkdownKind::video:
            column->addWidget(new VideoCard(e.text, e.url, onVideoPlay, players));
            break;
        case MarkdownKind::image:
            column->addWidget(
                new NetworkPicture(e.url, e.url.toLower().contains(QLatin1String(".svg")), e.text, palette, 14));
            break;
        case MarkdownKind::heading:
            // Comes on top of the previous element's gapAfter, and applies to a heading at the
            // very start too.
            column->addSpacing(e.level <= 2 ? 8 : 4);
            column->addWidget(inlineView(e.text, markdownHeadingStyle(e.level)));
            column->addSpacing(2);
            break;
        case MarkdownKind::quote: {
            auto* box = new BoxWidget(BoxLook{palette.faint, palette.accent, 3, {}, 10}, QMargins(14, 10, 14, 10));
            InlineStyle quote = body;
            quote.color = palette.muted;
            box->column()->addWidget(inlineView(e.text, quote));
            column->addWidget(box);
            break;
        }
        case MarkdownKind::list: {
            InlineStyle marker = body;
            marker.weight = 700;
            marker.color = palette.accentDeep;
            for (const auto& item : e.items) {
                auto* row = new QWidget;
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(4, 3, 0, 3);
                line->setSpacing(0);
                auto* mark = styledLabel(item.marker, marker);
                // The fixed marker column starts the text at 4 + 22 = 26 pixels, so wrapped lines
                // hang under the text, not the marker.
                mark->setFixedWidth(22);
                line->addWidget(mark, 0, Qt::AlignTop);
                line->addWidget(inlineView(item.text, body), 1);
                column->addWidget(row);
            }
            break;
        }
        case MarkdownKind::paragraph:
            column->addWidget(inlineView(e.text, body));
            break;
        }
        if (e.gapAfter > 0) column->addSpacing(e.gapAfter);
    }
    // Takes the spare height, so a short lesson stays at the top instead of spreading out.
    column->addStretch(1);
}

// The view keeps ownership of the cards, so the pointers must not be deleted or kept beyond its
// life.
std::vector<VideoCard*> LessonMarkdownView::videoCards() const {
    const auto cards = findChildren<VideoCard*>();
    return {cards.begin(), cards.end()};
}

} // namespace quirn::reading
