/*
 * Shows the library as a grid of cover cards inside a glass panel and passes taps back to the
 * owner through the onOpen_ and onCreate_ callbacks. The constructor builds the fixed parts,
 * subscribes to the library and runs rebuild(), which reads the list, the current id and the
 * damage texts, fills a new CardFlow with cards and puts it in the scroll area. place() then sizes
 * the panel from the height that flow reports for its width, and runs again on a resize. The
 * counting and id methods read the cards on show, not the library, so they describe the last
 * rebuild.
 */
#include "desk/notebooks_overlay.h"

#include "desk/notebook_labels.h"
#include "ui/desk_components.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

using native::NotebookMetaDto;

namespace {

// kCardH adds up what paintEvent stacks: the 96 px cover, a 10 px gap, a 22 px name line, an 18 px
// line for the time and 8 px to spare, 154 in all. The text offsets in paintEvent repeat these
// figures, so change both together.
constexpr int kCardW = 150, kCoverH = 96, kCardH = 96 + 10 + 22 + 18 + 8, kGap = 14;
// Space under the header row and under the line below it.
constexpr int kHeaderGap = 6, kLineGap = 18;

constexpr QRgb kDamageRed = 0xFFD3534B;

// Holds its own copy of the notebook and never updates it; a change in the library shows up only
// because rebuild() makes new cards. That is also why the shadow can be cached without a check on
// the colour.
class NotebookCard : public QAbstractButton {
public:
    NotebookCard(PalettePtr palette, NotebookMetaDto nb, bool open, QString damage)
        : palette_(std::move(palette)), nb_(std::move(nb)), open_(open), damage_(std::move(damage)) {
        setText(nb_.name);
        setObjectName(nb_.id);
        if (!damage_.isEmpty()) setToolTip(damageSentence(damage_));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kCardW, kCardH);
    }
    const NotebookMetaDto& notebook() const { return nb_; }
    bool isOpen() const { return open_; }
    const QString& damage() const { return damage_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        const QColor cover = QColor::fromRgba(nb_.color);
        // The cover is 144 by 92, inset 3 px at the sides and 2 px above and below. The ring of an
        // open notebook needs that inset: its 2 px pen runs 1 px outside the cover and so reaches
        // exactly 2 px beyond it.
        const QRectF block(3, 2, kCardW - 6, kCoverH - 4);
        // A soft shadow in the cover colour, 4 px down, blur 10; blurred once per card.
        if (shadow_.isNull()) {
            // The image is 12 px larger than the card on every side so the blur has room to fade
            // out. Drawing it at (-12, -12) cancels the shift by m and lines the shadow up with
            // the cover.
            const int m = 12;
            QImage img((size() + QSize(2 * m, 2 * m)) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(devicePixelRatioF());
            img.fill(Qt::transparent);
            QPainter sp(&img);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.setPen(Qt::NoPen);
            sp.setBrush(withAlpha(cover, 0.35));
            sp.drawRoundedRect(block.translated(m, m + 4), 12, 12);
            sp.end();
            // The blur works on device pixels, so its radius grows with the screen's ratio. The
            // ratio is set on the result as well, so that drawImage takes its size in logical
            // pixels.
            shadow_ = blurredImage(img, 5 * devicePixelRatioF());
            shadow_.setDevicePixelRatio(devicePixelRatioF());
        }
        p.drawImage(QPointF(-12, -12), shadow_);
        p.setPen(Qt::NoPen);
        p.setBrush(cover);
        p.drawRoundedRect(block, 12, 12);
        if (open_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(pal.accent, 2));
            p.drawRoundedRect(block.adjusted(-1, -1, 1, 1), 13, 13);
        }
        // Drawn over the finished cover: a veil of paper colour that keeps the text readable, then
        // the red outline, then three lines of text in place of the monogram.
        if (!damage_.isEmpty()) {
            // A notebook that could not be opened: its cover says so and why, in words.
            p.setBrush(withAlpha(pal.paper, 0.85));
            p.drawRoundedRect(block, 12, 12);
            const QColor red = QColor::fromRgba(kDamageRed);
            p.setPen(QPen(red, 1.5));
            p.setBrush(Qt::NoBrush);
            // Inset by half the 1.5 px pen, so the outer edge of the stroke ends on the edge of
            // the cover.
            p.drawRoundedRect(block.adjusted(0.75, 0.75, -0.75, -0.75), 11.5, 11.5);
            const QString mark = damageMark(damage_);
            // The mark is cut at its first middle dot: "File damaged · kept as it was" gives "File
            // damaged" and "kept as it was". Without a dot the last line stays empty.
            const QStringList lines{QStringLiteral("Can't be opened"), mark.section(QStringLiteral(" \u00b7 "), 0, 0),
                                    mark.section(QStringLiteral(" \u00b7 "), 1)};
            // Three lines of 18 px centred on the cover: its centre is at y 48, so the text starts
            // at 21 and ends at 75.
            const qreal lineH = 18, top = block.center().y() - lineH * 1.5;
            for (int i = 0; i < lines.size(); ++i)
                paintDeskText(p, QRectF(block.left() + 8, top + i * lineH, block.width() - 16, lineH), lines[i],
                              i == 0 ? DeskType::small().withWeight(700).withColor(red)
                                     : DeskType::small().withColor(pal.ink),
                              Qt::AlignCenter);
        } else {
            paintDeskText(p, block, monogramOf(nb_.name),
                          DeskType::display().withSize(26).withWeight(700).withColor(coverForeground(nb_.color)),
                          Qt::AlignCenter);
        }
        paintDeskText(p, QRectF(3, kCoverH + 10, kCardW - 6, 22), nb_.name,
                      DeskType::body().withWeight(600).withColor(pal.ink));
        const QString second = open_ ? QStringLiteral("Open now") : relativeTime(std::trunc(nb_.lastOpened));
        paintDeskText(p, QRectF(3, kCoverH + 32, kCardW - 6, 18), second,
                      DeskType::small().withColor(open_ ? pal.accentDeep : pal.muted));
    }

private:
    PalettePtr palette_;
    NotebookMetaDto nb_;
    bool open_;
    QString damage_;
    QImage shadow_;
};

class NewButton : public QAbstractButton {
public:
    explicit NewButton(PalettePtr palette) : palette_(std::move(palette)) {
        setText(QStringLiteral("New notebook"));
        setCursor(Qt::PointingHandCursor);
        // The first three figures are left padding, icon and gap; they sum to 35, the x at which
        // paintEvent starts the text. The text must be measured in the same style it is painted
        // in, and rounding up keeps a fractional width from cutting it.
        const qreal w = 12 + 16 + 7 + deskTextWidth(text(), DeskType::label().withSize(13)) + 14;
        setFixedSize(int(std::ceil(w)), 34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(palette_->accent, palette_->dark ? 0.20 : 0.14));
        p.drawRoundedRect(rect(), 10, 10);
        paintDeskIcon(p, DeskIcon::plus, QRectF(12, 9, 16, 16), palette_->accentDeep);
        paintDeskText(p, QRectF(35, 0, width() - 35, height()), text(),
                      DeskType::label().withSize(13).withColor(palette_->accentDeep));
    }

private:
    PalettePtr palette_;
};

// Cards wrapped left to right with 14 px between cards and rows.
class CardFlow : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    // Adding one gap to the width makes every card count as 164 px, since the last in a row needs
    // no gap after it. At 704 px, 718 / 164 gives 4 per row, so five cards take 2 rows and 2 * 154
    // + 14 = 322 px. A width below one card still gives one per row, which also avoids dividing by
    // zero.
    int heightForWidth(int w) const override {
        const int n = int(cards().size());
        // Without this an empty flow would report minus one gap as its height.
        if (n == 0) return 0;
        const int perRow = std::max(1, (w + kGap) / (kCardW + kGap));
        const int rows = (n + perRow - 1) / perRow;
        return rows * kCardH + (rows - 1) * kGap;
    }
    QSize sizeHint() const override { return {kCardW * 4 + kGap * 3, heightForWidth(kCardW * 4 + kGap * 3)}; }
    // Children come back in the order they were parented, which is the library order rebuild()
    // adds them in; tapCard() relies on that for its index.
    QList<NotebookCard*> cards() const { return findChildren<NotebookCard*>(QString(), Qt::FindDirectChildrenOnly); }

protected:
    // Must work out the cards per row just as heightForWidth() does, or the rows would not fit the
    // height reported. With 4 per row, the fifth card (i = 4) lands at x 0, y 168.
    void resizeEvent(QResizeEvent*) override {
        const int perRow = std::max(1, (width() + kGap) / (kCardW + kGap));
        int i = 0;
        for (auto* c : cards()) {
            c->move((i % perRow) * (kCardW + kGap), (i / perRow) * (kCardH + kGap));
            ++i;
        }
    }
};

QLabel* notebooksLabel(const QString& text, const DeskTextStyle& style, QWidget* parent) {
    return deskTextLabel(text, style, {}, false, parent);
}

} // namespace

NotebooksOverlay::NotebooksOverlay(PalettePtr palette, NotebookLibraryView library,
                                   std::function<void(const NotebookMetaDto&)> onOpen, std::function<void()> onCreate,
                                   QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), library_(std::move(library)), onOpen_(std::move(onOpen)),
      onCreate_(std::move(onCreate)) {
    // place() repeats these margins as plain numbers: 56 for left plus right, and 26 and 24 for
    // top and bottom.
    panel_ = new GlassPane(palette_, 16, QMargins(28, 26, 28, 24), this);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new Eyebrow(QStringLiteral("Your notebooks"), palette_), 0, Qt::AlignVCenter);
    count_ = notebooksLabel(QString(), DeskType::small().withColor(palette_->muted), content);
    header->addWidget(count_, 0, Qt::AlignVCenter);
    header->addStretch();
    auto* create = new NewButton(palette_);
    connect(create, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so the callbacks and the library's functions are
        // tested before use.
        if (onCreate_) onCreate_();
    });
    // tapNew() finds the button by this name.
    create->setObjectName(QStringLiteral("newNotebook"));
    header->addWidget(create);
    // The header row gets a widget of its own so that place() can ask for its height.
    header_ = new QWidget(content);
    header_->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    col->addWidget(header_);
    col->addSpacing(kHeaderGap);
    line_ = notebooksLabel(QStringLiteral("Open one to write, or start a new notebook."),
                           DeskType::body().withColor(palette_->muted), content);
    col->addWidget(line_);
    col->addSpacing(kLineGap);
    scroll_ = new QScrollArea(content);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll_, *palette_);
    col->addWidget(scroll_);
    panel_->setChild(content);
    if (library_.subscribe) library_.subscribe(this, [this] { rebuild(); });
    // Has to come last: rebuild() writes to count_ and scroll_, and place() measures header_ and
    // line_.
    rebuild();
}

void NotebooksOverlay::rebuild() {
    const auto notebooks = library_.notebooks ? library_.notebooks() : QList<NotebookMetaDto>{};
    const QString current = library_.currentId ? library_.currentId() : QString();
    count_->setText(QString::number(notebooks.size()));
    auto* flow = new CardFlow;
    for (const auto& nb : notebooks) {
        // With no current notebook no card is marked, not even one whose own id is empty.
        auto* card = new NotebookCard(palette_, nb, !current.isEmpty() && nb.id == current,
                                      library_.damage ? library_.damage(nb) : QString());
        card->setParent(flow);
        // The notebook is captured by value, so the tap does not depend on the local list, which
        // is gone once rebuild() returns.
        connect(card, &QAbstractButton::clicked, this, [this, nb] {
            if (onOpen_) onOpen_(nb);
        });
    }
    // setWidget() would delete the old flow at once. A tap may lead to a rebuild while the tapped
    // card is still handling its click, so the old flow is taken out first and deleted from the
    // event loop.
    if (auto* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(flow);
    // Set before place(), which reads the flow's height through cards_. Only a CardFlow is ever
    // stored here, which makes the static_casts in the other methods valid.
    cards_ = flow;
    place();
}

QString NotebooksOverlay::countText() const {
    return count_->text();
}

int NotebooksOverlay::cardCount() const {
    return int(static_cast<CardFlow*>(cards_)->cards().size());
}

QStringList NotebooksOverlay::openCardIds() const {
    QStringList ids;
    for (auto* c : static_cast<CardFlow*>(cards_)->cards())
        if (c->isOpen()) ids << c->notebook().id;
    return ids;
}

QStringList NotebooksOverlay::damagedCardIds() const {
    QStringList ids;
    for (auto* c : static_cast<CardFlow*>(cards_)->cards())
        if (!c->damage().isEmpty()) ids << c->notebook().id;
    return ids;
}

// An index outside the cards is ignored. click() emits the same signal as a real tap, so it ends
// in onOpen_.
void NotebooksOverlay::tapCard(int index) {
    const auto cards = static_cast<CardFlow*>(cards_)->cards();
    if (index >= 0 && index < cards.size()) cards[index]->click();
}

void NotebooksOverlay::tapNew() {
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("newNotebook"))) b->click();
}

void NotebooksOverlay::place() {
    // At most 760 wide, centred, 40 from the sides and 28 from top and bottom, as high as its
    // content; the cards scroll once they are 420 high (or when the window leaves less room).
    const int w = std::min(760, std::max(0, width() - 80));
    const int flowW = w - 56;
    const int headerH = std::max({header_->sizeHint().height(), 34});
    const int chrome = 26 + headerH + kHeaderGap + line_->sizeHint().height() + kLineGap + 24;
    const int room = std::max(0, height() - 56);
    const int flowH = std::min(420, static_cast<CardFlow*>(cards_)->heightForWidth(std::max(1, flowW)));
    // Keeps at least one card's height, so an empty library still shows a panel of normal shape,
    // then gives way to the room left in the window. Nine cards in rows of four need 490 px and
    // are held to 420.
    const int scrollH = std::max(0, std::min(std::max(kCardH, flowH), room - chrome));
    scroll_->setFixedHeight(scrollH);
    const int h = std::min(chrome + scrollH, room);
    panel_->setGeometry((width() - w) / 2, std::max(28, (height() - h) / 2), w, h);
    panel_->invalidateBackdrop();
}

void NotebooksOverlay::resizeEvent(QResizeEvent*) {
    place();
}

} // namespace quirn
