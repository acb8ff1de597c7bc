/*
 * Turns a set of arguments into the desk's top band, built once in the constructor and then only
 * laid out and painted. The free functions choose the words and colours; the constructor feeds
 * them to the date, the title and a list of controls, and wires clicks to the callbacks in the
 * arguments. Measuring and placing both go through layoutFor, so the height reported to a parent
 * layout matches where the children end up. The order of the controls list is the order on screen
 * and in controlNames, and lookups go by accessible name.
 */
#include "ui/desk_header.h"

#include "ui/desk_components.h"
#include "ui/mode_switch.h"
#include "ui/shared_views.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>

namespace quirn {

namespace {

// The leading FF is the alpha, which fromRgba keeps, so the colour is opaque. It is fixed here and
// not taken from the palette, so it stays the same in all themes.
constexpr QRgb kWarning = 0xFFD98A5B;

// Indexed from zero, while QDate counts days (Monday is 1) and months from one, hence the "- 1" at
// both lookups.
const char* const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

} // namespace

// Needs a valid date: an invalid one has day and month 0, which would index before the tables. For
// Monday 3 March the lookups are kWeekdays[0] and kMonths[2].
QString deskDateLabel(const QDate& date) {
    return QStringLiteral("%1 \u00b7 %2 %3")
        .arg(QLatin1String(kWeekdays[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QLatin1String(kMonths[date.month() - 1]));
}

// Goes by the whole hour: 16:59 still has hour 16 and gives the afternoon, 17:00 gives the
// evening, and 00:30 counts as morning.
QString deskGreeting(const QTime& time) {
    if (time.hour() < 12) return QStringLiteral("Good morning");
    if (time.hour() > 16) return QStringLiteral("Good evening");
    return QStringLiteral("Good afternoon");
}

// The pending count matters just for dirty and failed. There 0 and 1 give the plain wording, so no
// "1 waiting to sync" appears, while 3 gives "3 waiting to sync".
SyncChipLook syncChipLook(SyncStatus status, int pending, const MockPalette& palette) {
    const QColor warn = QColor::fromRgba(kWarning);
    switch (status) {
    case SyncStatus::localOnly:
        return {QStringLiteral("On this device"), true, palette.muted};
    case SyncStatus::synced:
        return {QStringLiteral("All synced"), false, palette.secondary};
    case SyncStatus::dirty:
        return {pending < 2 ? QStringLiteral("Waiting to sync") : QStringLiteral("%1 waiting to sync").arg(pending),
                true, palette.accentDeep};
    case SyncStatus::syncing:
        return {QStringLiteral("Syncing\u2026"), true, palette.accentDeep};
    case SyncStatus::conflict:
        return {QStringLiteral("Sync conflict"), true, warn};
    case SyncStatus::failed:
        return {pending < 2 ? QStringLiteral("Sync failed") : QStringLiteral("%1 didn't sync").arg(pending), true,
                warn};
    case SyncStatus::tooLarge:
        return {QStringLiteral("Too large to back up"), true, warn};
    }
    // Reached only by a value outside the cases above; it has no text and asks for none to be
    // shown.
    return {QString(), false, palette.muted};
}

namespace {

DeskIcon syncIcon(SyncStatus s) {
    switch (s) {
    case SyncStatus::synced:
        return DeskIcon::cloudCheck;
    case SyncStatus::dirty:
        return DeskIcon::cloudUp;
    case SyncStatus::conflict:
        return DeskIcon::warning;
    case SyncStatus::failed:
        return DeskIcon::syncProblem;
    case SyncStatus::syncing:
        // No glyph, because the constructor sets the chip's spinner for this status and the arc is
        // painted in the glyph's place.
        return DeskIcon::none;
    default:
        return DeskIcon::cloudOff;
    }
}

// A pill or circle control: glyph, optional text, optional badge.
class HeaderControl : public QAbstractButton {
public:
    enum class Shape { circle, pill, accentPill, chip };
    // The text must be set before the size is fixed, since sizeHint measures it. The size isn't
    // worked out again, so a later setText would need a new setFixedSize.
    HeaderControl(PalettePtr palette, Shape shape, DeskIcon icon, QString text, QColor fg)
        : palette_(std::move(palette)), shape_(shape), icon_(icon), fg_(fg) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedSize(sizeHint());
    }
    QString badge;
    bool spinner = false;

    QSize sizeHint() const override {
        if (shape_ == Shape::circle) return {40, 40};
        const auto style = DeskType::label().withSize(13);
        // Left margin 14, glyph 18, then 8 and the text if there is one, right margin 16. A text
        // 30 wide gives 14 + 18 + 38 + 16 = 86; without text, as on the synced chip, it is 48.
        // paintEvent repeats these offsets, so change both together.
        const qreal w = 14 + 18 + (text().isEmpty() ? 0 : 8 + deskTextWidth(text(), style)) + 16;
        return {int(std::ceil(w)), 40};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        // Half a pixel in on all sides, so the 1 px border falls on whole pixels and isn't cut at
        // the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool accent = shape_ == Shape::accentPill;
        p.setPen(QPen(accent ? pal.accent : pal.hairline, 1));
        QColor fill = accent ? pal.accent : pal.faint;
        // The hover fill follows underMouse, and WA_Hover from the constructor brings the repaint
        // when the pointer enters or leaves.
        if (underMouse() && !accent) fill = withAlpha(pal.muted, 0.14);
        if (underMouse() && accent) fill = pal.accentDeep;
        p.setBrush(fill);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        if (shape_ == Shape::circle) {
            paintDeskIcon(p, icon_, QRectF(11, 11, 18, 18), fg_);
        } else {
            if (spinner) {
                p.setPen(QPen(fg_, 2, Qt::SolidLine, Qt::RoundCap));
                // drawArc counts in sixteenths of a degree, and negative spans run clockwise: from
                // twelve o'clock through 270 degrees to nine, leaving the upper left quarter open.
                p.drawArc(QRectF(16, 13, 14, 14), 90 * 16, -270 * 16);
            } else {
                paintDeskIcon(p, icon_, QRectF(14, 11, 18, 18), fg_);
            }
            if (!text().isEmpty())
                paintDeskText(p, QRectF(14 + 18 + 8, 0, width() - 40 - 14, height()), text(),
                              DeskType::label().withSize(13).withColor(fg_));
        }
        if (!badge.isEmpty()) {
            const auto style = DeskType::label().withSize(10).withColor(QColor::fromRgba(fixed_colors::kOnAccent));
            // At least as wide as it is high (17), so a single digit sits in a circle and longer
            // numbers stretch it into a pill.
            const qreal w = std::max<qreal>(17, deskTextWidth(badge, style) + 8);
            const QRectF b(width() - w + 3, -1, w, 17);
            p.setPen(QPen(pal.paper, 1.5));
            p.setBrush(pal.accent);
            p.drawRoundedRect(b, 8.5, 8.5);
            paintDeskText(p, b, badge, style, Qt::AlignCenter);
        }
    }

private:
    PalettePtr palette_;
    Shape shape_;
    DeskIcon icon_;
    QColor fg_;
};

// The greeting: bold ink text that wraps onto further lines (at word boundaries, inside a word
// only when one word alone is wider than the room) instead of being cut.
class HeaderTitle : public QWidget {
public:
    HeaderTitle(QString text, QColor color, QWidget* parent) : QWidget(parent), text_(std::move(text)), color_(color) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(text_);
    }
    const QString& text() const { return text_; }
    // Painting takes its font from size_, so the size must be set here before the title is shown
    // at a geometry measured for it.
    void setStyleSize(int pixelSize) {
        size_ = pixelSize;
        setFont(DeskType::display().withSize(pixelSize).font);
        update();
    }
    // Height of the wrapped text at `width` for a title of `pixelSize`.
    static int heightFor(const QString& text, int pixelSize, int width) {
        // Uses the same lay() as paintEvent, so the measured lines are the painted ones as long as
        // size and width agree. The size is a parameter so that a height can be asked for without
        // touching the widget.
        QTextLayout layout;
        return int(std::ceil(lay(layout, text, DeskType::display().withSize(pixelSize), width)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(color_);
        QTextLayout layout;
        lay(layout, text_, DeskType::display().withSize(size_), width());
        layout.draw(&p, QPointF(0, 0));
    }

private:
    // Lines of the style's line height (1.12), the glyphs centred in each line box as the
    // style's line height puts them; answers the height of all lines.
    static qreal lay(QTextLayout& layout, const QString& text, const DeskTextStyle& style, int width) {
        layout.setText(text);
        layout.setFont(style.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const QFontMetricsF fm(style.font);
        const qreal pitch = style.lineHeightPx();
        // Half of what the line height leaves over goes above the glyphs. It turns negative when
        // the font is taller than the pitch: pitch 28 with ascent plus descent 30 gives -1, and
        // the result below grows by 1.
        const qreal lead = (pitch - (fm.ascent() + fm.descent())) / 2;
        qreal y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line needs some width even when the widget has none yet, so zero or less is raised
            // to 1.
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y + lead));
            y += pitch;
        }
        layout.endLayout();
        // The last line keeps room for its descenders.
        return y + std::max<qreal>(0, -lead);
    }

    QString text_;
    QColor color_;
    int size_ = 25;
};

} // namespace

// The parameters are moved into the members first, so the body must read palette_, args_ and now_,
// never the parameters.
DeskHeader::DeskHeader(PalettePtr palette, DeskHeaderArgs args, QDateTime now, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), args_(std::move(args)), now_(std::move(now)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    date_ = new Eyebrow(deskDateLabel(now_.date()), palette_, this);
    title_ = new HeaderTitle(titleText(), palette_->ink, this);
    title_->setObjectName(QStringLiteral("deskTitle"));

    auto hook = [](QAbstractButton* b, const std::function<void()>& fn) {
        // The callback is captured by copy, so the connection doesn't depend on args_, and the
        // button as context ends it with the button. An empty callback makes the click do nothing.
        QObject::connect(b, &QAbstractButton::clicked, b, [fn] {
            if (fn) fn();
        });
    };
    const MockPalette& pal = *palette_;
    controls_ << new ModeSwitch(palette_, args_.mode, args_.onModeChanged);
    if (args_.isGuest) {
        auto* b = new HeaderControl(palette_, HeaderControl::Shape::accentPill, DeskIcon::login,
                                    QStringLiteral("Sign in with Google"), QColor::fromRgba(fixed_colors::kOnAccent));
        b->setAccessibleName(b->text());
        hook(b, args_.onSignIn);
        controls_ << b;
    }
    // A purely local desk gets no chip at all, so the localOnly look from syncChipLook isn't used
    // here.
    if (args_.syncStatus != SyncStatus::localOnly) {
        const SyncChipLook look = syncChipLook(args_.syncStatus, args_.syncPending, pal);
        auto* chip = new HeaderControl(palette_, HeaderControl::Shape::chip, syncIcon(args_.syncStatus),
                                       look.showsText ? look.text : QString(), look.color);
        chip->spinner = args_.syncStatus == SyncStatus::syncing;
        // The full text goes into the tooltip and the accessible name even when the chip shows
        // only its icon.
        chip->setToolTip(look.text);
        chip->setAccessibleName(QStringLiteral("Sync status: ") + look.text);
        chip->setCursor(Qt::PointingHandCursor);
        controls_ << chip;
    }
    auto* bell = new HeaderControl(palette_, HeaderControl::Shape::circle, DeskIcon::bell, QString(), pal.ink);
    bell->setAccessibleName(QStringLiteral("Notifications"));
    if (args_.unread > 0) bell->badge = QString::number(args_.unread);
    hook(bell, args_.onNotifications);
    controls_ << bell;
    auto* browse = new HeaderControl(palette_, HeaderControl::Shape::circle, DeskIcon::book, QString(), pal.ink);
    browse->setToolTip(QStringLiteral("Browse"));
    browse->setAccessibleName(QStringLiteral("Browse"));
    hook(browse, args_.onBrowse);
    controls_ << browse;
    auto* find =
        new HeaderControl(palette_, HeaderControl::Shape::pill, DeskIcon::search, QStringLiteral("Find"), pal.ink);
    find->setAccessibleName(QStringLiteral("Find"));
    hook(find, args_.onFind);
    controls_ << find;
    auto* prefs = new HeaderControl(palette_, HeaderControl::Shape::circle, DeskIcon::settings, QString(), pal.ink);
    prefs->setToolTip(QStringLiteral("Preferences"));
    prefs->setAccessibleName(QStringLiteral("Preferences"));
    hook(prefs, args_.onPreferences);
    controls_ << prefs;
    // The controls were made without a parent; from here on the header owns and deletes them. They
    // get their places in resizeEvent.
    for (auto* c : controls_) c->setParent(this);
}

QString DeskHeader::titleText() const {
    if (args_.isGuest) return QStringLiteral("Welcome to quirn");
    return deskGreeting(now_.time()) + QStringLiteral(", ") + args_.displayName;
}

QString DeskHeader::dateText() const {
    return deskDateLabel(now_.date());
}

QStringList DeskHeader::controlNames() const {
    QStringList names;
    for (auto* c : controls_) names << c->accessibleName();
    return names;
}

// Needs the exact name, so the sync chip is found only with its status text, as in "Sync status:
// All synced". Gives null when that control wasn't built, such as the sign-in button for a user
// who isn't a guest.
QWidget* DeskHeader::control(const QString& name) const {
    for (auto* c : controls_)
        if (c->accessibleName() == name) return c;
    return nullptr;
}

QString DeskHeader::badgeText() const {
    if (auto* bell = dynamic_cast<HeaderControl*>(control(QStringLiteral("Notifications")))) return bell->badge;
    return {};
}

// With apply false this is a pure measurement and must not touch the children, since
// heightForWidth and sizeHint call it at widths the header may never get. With apply true it also
// sets sizes and positions.
int DeskHeader::layoutFor(int width, bool apply) const {
    const bool compactLayout = width < kCompactBelow;
    const int titleSize = compactLayout ? 22 : 25;
    auto* title = static_cast<HeaderTitle*>(title_);
    if (apply) title->setStyleSize(titleSize);
    constexpr int gap = 10;
    // The title block: the date over the title, which wraps within `blockW`.
    const int dateH = date_->sizeHint().height();
    auto blockHeight = [&](int blockW) { return dateH + 6 + HeaderTitle::heightFor(title->text(), titleSize, blockW); };
    auto placeBlock = [&](int top, int blockW) {
        date_->setGeometry(0, top, blockW, dateH);
        title_->setGeometry(0, top + dateH + 6, blockW, HeaderTitle::heightFor(title->text(), titleSize, blockW));
    };
    // Flow the controls into `area`, right-aligned when asked; answers the height used.
    auto flow = [&](int left, int top, int areaW, bool rightAligned) {
        QList<QList<QWidget*>> lines{{}};
        int lineW = 0;
        for (auto* c : controls_) {
            const int w = c->sizeHint().width();
            // The check for an empty line lets a control wider than the area have its own line
            // instead of leaving a blank one. With widths 128, 48, 40 and 40 in an area of 240,
            // the first three take 236 and the fourth would need 286, so it wraps; two lines are
            // 90 high.
            if (!lines.back().isEmpty() && lineW + gap + w > areaW) {
                lines.push_back({});
                lineW = 0;
            }
            lineW += (lines.back().isEmpty() ? 0 : gap) + w;
            lines.back().push_back(c);
        }
        int y = top;
        for (const auto& line : lines) {
            int total = 0;
            // The first control adds no gap because total is still 0 when it is read.
            for (auto* c : line) total += c->sizeHint().width() + (total ? gap : 0);
            int x = rightAligned ? left + areaW - total : left;
            for (auto* c : line) {
                if (apply) c->setGeometry(x, y, c->sizeHint().width(), 40);
                x += c->sizeHint().width() + gap;
            }
            y += 40 + gap;
        }
        // The loop adds a gap after the last line too, which is taken off again here.
        return y - gap - top;
    };
    if (compactLayout) {
        const int blockH = blockHeight(width);
        if (apply) placeBlock(0, width);
        return blockH + 16 + flow(0, blockH + 16, width, false);
    }
    // Wide: the title block takes one part of the width, the controls two.
    const int leftW = width / 3;
    // The gap keeps the title clear of the controls. At 960 the third is 320, the title gets 310
    // and the controls the remaining 640.
    const int blockW = leftW - gap;
    const int blockH = blockHeight(blockW);
    const int controlsH = flow(leftW, 0, width - leftW, true);
    const int h = std::max(blockH, controlsH);
    // The shorter title block is centred against the controls, which stay at the top: a block of
    // 60 beside controls of 90 starts at 15.
    if (apply) placeBlock((h - blockH) / 2, blockW);
    return h;
}

int DeskHeader::heightForWidth(int width) const {
    return layoutFor(width, false);
}

QSize DeskHeader::sizeHint() const {
    return {960, layoutFor(960, false)};
}

void DeskHeader::resizeEvent(QResizeEvent*) {
    layoutFor(width(), true);
}

} // namespace quirn
