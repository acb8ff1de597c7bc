/*
 * Builds the settings panel: a scrolling column of sections whose rows pair a title with a
 * control. buildBody makes the widgets once and stores refreshers beside them, small functions
 * that copy values from the state or the hooks into those widgets. The constructor runs them
 * through rebuild for the first fill, and each change signal runs them again. In the other
 * direction, a tap calls a setter on the state or a hook, and the control is brought into line
 * with the result at the next refresh. Object names and the rowTitle property let rowTitles and
 * controlOf find the rows.
 */
#include "desk/preferences_overlay.h"

#include "avatar/views/avatar_picker.h"

#include "notebook/notebook_location_row.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_avatar.h"
#include "state/app_state_settings.h"
#include "state/app_state_wake.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"
#include "ui/shared_views.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

// The checks are in order of priority: a running download hides an old error, an error hides
// readiness, and the offer to download comes last.
QString mathReadingSubtitle(const MathReadingStatus& s) {
    const QString ellipsis = QString::fromUtf8("\u2026");
    if (s.downloading) {
        // Must be tested before the clamp below, whose upper bound would otherwise be 0 and lie
        // under its lower bound of 1, which std::clamp does not allow.
        if (s.total == 0) return QStringLiteral("Downloading") + ellipsis;
        // The last progress call reports every file received; it is still the last file.
        const int file = std::clamp(s.received + 1, 1, s.total);
        return QStringLiteral("Downloading file %1 of %2").arg(file).arg(s.total) + ellipsis;
    }
    if (s.error) return *s.error;
    if (s.ready) return QString::fromUtf8("Ready \u2014 expressions you write are read as you go");
    // Under half a megabyte rounds to nothing: that is a small download, not a "0 MB" one.
    const long long mb = s.bytes > 0 ? std::llround(double(s.bytes) / 1048576.0) : 0;
    const QString size = mb > 0 ? QStringLiteral("%1 MB").arg(mb) : QStringLiteral("small");
    return QStringLiteral("Needs a ") + size + QStringLiteral(" download, once");
}

namespace {

constexpr QRgb kOnAccent = fixed_colors::kOnAccent;

// The on/off switch: the track in the accent when on, the hairline colour when off; a white thumb.
class Switch : public QAbstractButton {
public:
    // Listens to clicked, which Qt emits for a user's press but not for setChecked. A refresher
    // can therefore set the switch from the state without calling onChange_ and writing the value
    // back.
    Switch(PalettePtr palette, bool on, std::function<void(bool)> onChange)
        : palette_(std::move(palette)), onChange_(std::move(onChange)) {
        // Has to come before setChecked, which has no effect on a button that is not checkable.
        setCheckable(true);
        setChecked(on);
        setFixedSize(44, 26);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this](bool value) {
            if (onChange_) onChange_(value);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? palette_->accent : palette_->hairline);
        p.drawRoundedRect(QRectF(rect()), 13, 13);
        p.setBrush(Qt::white);
        // The thumb is 20 wide and keeps 3 pixels from either end: in the 44-wide track it starts
        // at 3 when off, and at 21, ending at 41, when on.
        const qreal x = isChecked() ? width() - 23 : 3;
        p.drawEllipse(QRectF(x, 3, 20, 20));
    }

private:
    PalettePtr palette_;
    std::function<void(bool)> onChange_;
};

// A segmented choice: one segment per option on the paper-coloured track; the selected segment in
// the accent. A tap on any segment, the selected one too, reports its index.
class Choice : public QWidget {
public:
    // Lays the segments out once from the measured texts, and the fixed size follows from them.
    // The options cannot change afterwards, so options_ and segments_ keep the same length and
    // share their indexes.
    Choice(PalettePtr palette, QStringList options, int selected, std::function<void(int)> onSelect)
        : palette_(std::move(palette)), options_(std::move(options)), selected_(selected),
          onSelect_(std::move(onSelect)) {
        setCursor(Qt::PointingHandCursor);
        qreal x = 3;
        for (const QString& o : options_) {
            // Rounded up so that the text is not cut, with 24 added as padding. A text 30.2 wide
            // makes a segment of 55, so the first runs from 3 to 58 and the next starts at 58.
            const qreal w = std::ceil(deskTextWidth(o, style())) + 24;
            segments_.append(QRectF(x, 3, w, 28));
            x += w;
        }
        setFixedSize(int(std::ceil(x + 3)), 34);
    }
    int selected() const { return selected_; }
    // Changes the picture without calling onSelect_, so a refresh from the state does not come
    // back as a new choice.
    void setSelected(int selected) {
        if (selected == selected_) return;
        selected_ = selected;
        update();
    }
    int segmentCount() const { return int(segments_.size()); }
    // The centre of segment `i`, for a tap.
    QPoint segmentCentre(int i) const { return segments_[i].center().toPoint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(palette_->paper);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
        for (int i = 0; i < segments_.size(); ++i) {
            const bool on = i == selected_;
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(palette_->accent);
                p.drawRoundedRect(segments_[i], 14, 14);
            }
            paintDeskText(p, segments_[i], options_[i],
                          style().withColor(on ? QColor::fromRgba(kOnAccent) : palette_->muted), Qt::AlignCenter);
        }
    }
    // Reports the index and leaves selected_ alone. The highlight moves when the owner calls
    // setSelected, so it follows the stored value and not the tap itself.
    void mouseReleaseEvent(QMouseEvent* e) override {
        for (int i = 0; i < segments_.size(); ++i)
            if (segments_[i].contains(e->position()) && onSelect_) {
                onSelect_(i);
                return;
            }
    }

private:
    // Used both to measure the segments and to paint them; if the two used different styles, the
    // texts would no longer fit their segments.
    static DeskTextStyle style() { return DeskType::small().withWeight(600); }
    PalettePtr palette_;
    QStringList options_;
    QList<QRectF> segments_;
    int selected_;
    std::function<void(int)> onSelect_;
};

// A rounded pill: primary in the accent, plain with a hairline border.
class PillButton : public QAbstractButton {
public:
    PillButton(PalettePtr palette, const QString& label, bool primary, std::function<void()> onTap)
        : palette_(std::move(palette)) {
        setCursor(Qt::PointingHandCursor);
        // With an empty, plain label this returns before any size is set, since nothing differs
        // from the initial values. The pills for the account and for reading maths start that way
        // and get their size at the first refresh.
        setLabel(label, primary, std::move(onTap));
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (onTap_) onTap_();
        });
    }
    bool primary() const { return primary_; }
    void setLabel(const QString& label, bool primary, std::function<void()> onTap) {
        // Replaced before the early return, because the action may differ even when the label and
        // look are the same.
        onTap_ = std::move(onTap);
        if (label == text() && primary == primary_) return;
        primary_ = primary;
        setText(label);
        // The width follows the label, so a pill that changes from "Download" to "Remove" is sized
        // anew.
        setFixedSize(int(std::ceil(deskTextWidth(label, style()))) + 32, 32);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(primary_ ? palette_->accent : palette_->hairline, 1));
        p.setBrush(primary_ ? QBrush(palette_->accent) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(r, 16, 16);
        paintDeskText(p, r, text(), style().withColor(primary_ ? QColor::fromRgba(kOnAccent) : palette_->ink),
                      Qt::AlignCenter);
    }

private:
    static DeskTextStyle style() { return DeskType::small().withWeight(600); }
    PalettePtr palette_;
    bool primary_ = false;
    std::function<void()> onTap_;
};

// One accent swatch: the accent's main colour, ringed in ink with a white check when current.
class Swatch : public QAbstractButton {
public:
    // Not checkable, so a click does not move the ring by itself; setCurrent does that from the
    // stored accent, which keeps one swatch ringed at a time.
    Swatch(PalettePtr palette, QColor colour, bool current) : palette_(std::move(palette)), colour_(colour) {
        setCheckable(false);
        current_ = current;
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
    }
    bool current() const { return current_; }
    void setCurrent(bool current) {
        if (current == current_) return;
        current_ = current;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(4, 4, 22, 22));
        if (current_) {
            p.setPen(QPen(palette_->ink, 2));
            p.setBrush(Qt::NoBrush);
            // The two-pixel pen is centred on this edge, so the ring fills the 30-pixel widget
            // exactly. Its inner edge lies 2 from the border and the disc starts at 4, which
            // leaves a gap of 2.
            p.drawEllipse(QRectF(1, 1, 28, 28));
            paintDeskIcon(p, DeskIcon::check, QRectF(9, 9, 12, 12), Qt::white);
        }
    }

private:
    PalettePtr palette_;
    QColor colour_;
    bool current_ = false;
};

// A section's card: the faint fill and a hairline border.
class Card : public QWidget {
public:
    explicit Card(PalettePtr palette) : palette_(std::move(palette)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(palette_->faint);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    PalettePtr palette_;
};

// The one-pixel line that Rows::section puts between neighbouring rows.
class PrefsDivider : public QWidget {
public:
    explicit PrefsDivider(PalettePtr palette) : palette_(std::move(palette)) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette_->hairline); }

private:
    PalettePtr palette_;
};

// The profile disc: the accent gradient with the name's first letter, or "?".
class Disc : public QWidget {
public:
    Disc(PalettePtr palette, QString letter) : palette_(std::move(palette)), letter_(std::move(letter)) {
        setFixedSize(44, 44);
        setObjectName(QStringLiteral("profileDisc"));
        setAccessibleName(letter_);
    }
    // Keeps the accessible name in step with the painted letter, which assistive technology could
    // not read otherwise.
    void setLetter(const QString& letter) {
        if (letter == letter_) return;
        letter_ = letter;
        setAccessibleName(letter_);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, palette_->accent);
        g.setColorAt(1, palette_->accentDeep);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QRectF(rect()));
        paintDeskText(p, QRectF(rect()), letter_, DeskType::title().withColor(QColor::fromRgba(kOnAccent)),
                      Qt::AlignCenter);
    }

private:
    PalettePtr palette_;
    QString letter_;
};

// Builds rows and sections over one palette.
struct Rows {
    // The rows made here have no parent until section puts them into a card, so a row that is
    // created has to be handed on to a section.
    PalettePtr pal;

    // Title and subtitle at the left, the control at the right, never wider than 60 % of the row.
    QWidget* shell(const QString& title, const QString& subtitle, QWidget* control) const {
        auto* row = new QWidget;
        // This name and the rowTitle property are what rowTitles and controlOf search for, and
        // both would lose the row if either were changed here alone.
        row->setObjectName(QStringLiteral("row"));
        row->setProperty("rowTitle", title);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(deskTextLabel(title, DeskType::body().withColor(pal->ink)));
        // An empty subtitle makes no label at all. A row whose subtitle is filled in later must
        // start with some text, if only a space.
        if (!subtitle.isEmpty()) {
            auto* sub = deskTextLabel(subtitle, DeskType::small().withColor(pal->muted));
            sub->setObjectName(QStringLiteral("subtitle"));
            sub->setWordWrap(true);
            texts->addWidget(sub);
        }
        line->addLayout(texts, 4);
        if (control) {
            // Replaces a name the control already had, so a caller that wants another name for it
            // has to set it after this call.
            control->setObjectName(QStringLiteral("control"));
            // A control with a width hint keeps its natural width at the right. Scroll areas and
            // the self-painted buttons, which give no hint, go to the other branch and share the
            // row 4 to 6 with the texts: of 500 pixels the control may take 300, or less if its
            // own maximum is smaller.
            if (control->sizeHint().width() > 0 && !qobject_cast<QScrollArea*>(control)) {
                line->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
            } else {
                line->addWidget(control, 6, Qt::AlignVCenter);
            }
        }
        return row;
    }
    QWidget* toggle(const QString& title, const QString& subtitle, bool value, std::function<void(bool)> f,
                    Switch** made) const {
        *made = new Switch(pal, value, std::move(f));
        return shell(title, subtitle, *made);
    }
    QWidget* choice(const QString& title, const QString& subtitle, const QStringList& options, int selected,
                    std::function<void(int)> f, Choice** made) const {
        // `made` hands the inner Choice to the caller, since the row itself holds the scroll area
        // around it. It must not be null here or in toggle; action alone accepts null.
        auto* c = new Choice(pal, options, selected, std::move(f));
        *made = c;
        // The track scrolls sideways when the row leaves it too little room.
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area is left non-resizable, so the Choice keeps its full fixed size and is
        // scrolled, not squeezed.
        scroll->setWidget(c);
        scroll->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        scroll->setFixedHeight(c->height());
        // The area may shrink below the track's width but not grow past it, so no blank stretch
        // appears beside the segments.
        scroll->setMaximumWidth(c->width());
        styleDeskScrollArea(scroll, *pal);
        new WheelScrollsSideways(scroll);
        return shell(title, subtitle, scroll);
    }
    QWidget* action(const QString& title, const QString& subtitle, const QString& label, std::function<void()> f,
                    PillButton** made = nullptr) const {
        auto* pill = new PillButton(pal, label, false, std::move(f));
        if (made) *made = pill;
        return shell(title, subtitle, pill);
    }
    QWidget* info(const QString& title, const QString& value) const {
        auto* v = deskTextLabel(value, DeskType::small().withColor(pal->muted));
        return shell(title, QString(), v);
    }
    // Takes over the rows by adding them to the card's layout. An empty title leaves out the
    // heading, as for the account card. Dividers go before each row but the first, so three rows
    // get two.
    QWidget* section(const QString& title, const QList<QWidget*>& rows) const {
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        if (!title.isEmpty()) col->addWidget(new Eyebrow(title, pal));
        auto* card = new Card(pal);
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(0, 2, 0, 2);
        inner->setSpacing(0);
        for (int i = 0; i < rows.size(); ++i) {
            if (i) inner->addWidget(new PrefsDivider(pal));
            inner->addWidget(rows[i]);
        }
        col->addWidget(card);
        return box;
    }
};

// Computed once per run, on first use, and shared by every later window.
QString versionLabelOnce(const std::function<QString()>& compute) {
    static QString label;
    // Only a label with content counts as computed. After an empty result, or with no function
    // given, the ellipsis is shown and the next call tries again.
    if (label.isEmpty() && compute) label = compute();
    return label.isEmpty() ? QString::fromUtf8("\u2026") : label;
}

} // namespace

PreferencesOverlay::PreferencesOverlay(PalettePtr palette, AppState& state, std::function<void()> onOpenReminders,
                                       std::function<void()> onOpenGoals, PreferencesHooks hooks, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), onOpenReminders_(std::move(onOpenReminders)),
      onOpenGoals_(std::move(onOpenGoals)), hooks_(std::move(hooks)) {
    panel_ = new GlassPane(palette_, 16, QMargins(28, 26, 28, 24), this);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new Eyebrow(QStringLiteral("Preferences"), palette_));
    col->addSpacing(6);
    col->addWidget(deskTextLabel(QStringLiteral("Settings"), DeskType::display().withColor(palette_->ink)));
    col->addSpacing(16);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll_, *palette_);
    col->addWidget(scroll_, 1);
    panel_->setChild(content);
    // The body must exist before rebuild runs, because building it is what fills refreshers_.
    // Several labels and pills are created blank and get their first content from the rebuild call
    // at the end of this constructor.
    scroll_->setWidget(buildBody());
    connect(&state_, &AppState::changed, this, &PreferencesOverlay::rebuild);
    rebuild();
}

// The rows are made once; a notification only shows the state's values in them again, so a
// change shows at once without making and laying out every row anew.
void PreferencesOverlay::rebuild() {
    ++rebuilds_;
    // A refresher must not add to refreshers_, which could invalidate this loop, and should not
    // change the state, since a change signal would enter rebuild again in the middle of it.
    for (const auto& refresh : refreshers_) refresh();
}

// Each block makes its widgets and then adds refreshers that hold plain pointers to them and
// references into the state. Those pointers are good as long as this body lives, and the state has
// to outlive the overlay.
QWidget* PreferencesOverlay::buildBody() {
    const Rows r{palette_};
    AppState& s = state_;
    AppStateSettings& set = s.settings();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 8, 8);
    col->setSpacing(18);
    // Drops refreshers left from an earlier build, whose pointers would lead to the widgets of
    // that build.
    refreshers_.clear();

    // The account card.
    {
        // Not given the name "row", so the account card does not appear in rowTitles and controlOf
        // does not find it.
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 14, 16, 14);
        line->setSpacing(14);
        auto* disc = new Disc(palette_, QString());
        line->addWidget(disc);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* who = deskTextLabel(QString(), DeskType::title().withColor(palette_->ink));
        who->setObjectName(QStringLiteral("profileName"));
        texts->addWidget(who);
        auto* how = deskTextLabel(QString(), DeskType::small().withColor(palette_->muted));
        how->setObjectName(QStringLiteral("profileLine"));
        texts->addWidget(how);
        line->addLayout(texts, 1);
        auto* pill = new PillButton(palette_, QString(), false, {});
        pill->setObjectName(QStringLiteral("accountButton"));
        line->addWidget(pill, 0, Qt::AlignVCenter);
        col->addWidget(r.section(QString(), {row}));
        AppState* state = &s;
        // Fills the whole card from the state. The name "asha" gives the letter "A", and an empty
        // name gives "?".
        refreshers_.push_back([state, disc, who, how, pill] {
            const QString name = state->displayName();
            disc->setLetter(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
            who->setText(name);
            const bool guest = state->isGuest();
            how->setText(guest ? QString::fromUtf8("Guest \u2014 progress stays on this device")
                               : QStringLiteral("Signed in with Google"));
            // Label and action change in the same call, so the pill cannot read "Sign in" while it
            // still signs out.
            if (guest)
                pill->setLabel(QStringLiteral("Sign in"), true, [state] { state->signInWithGoogle(); });
            else
                pill->setLabel(QStringLiteral("Sign out"), false, [state] { state->signOut(); });
        });
    }

    // Appearance.
    {
        // The option texts must stand in the order of the ThemeMode values, because the index is
        // cast to the enum on a tap and the enum back to an index on refresh. Replies, further
        // down, relies on BrioReplyMode in the same way.
        Choice* themeChoice = nullptr;
        auto* theme = r.choice(
            QStringLiteral("Theme"), QStringLiteral("Match the system, or pick light / dark"),
            {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")}, int(set.themeMode),
            [&set](int i) { set.setThemeMode(ThemeMode(i)); }, &themeChoice);
        refreshers_.push_back([&set, themeChoice] { themeChoice->setSelected(int(set.themeMode)); });
        auto* swatches = new QWidget;
        auto* line = new QHBoxLayout(swatches);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        for (int i = 0; i < kThemeAccentCount; ++i) {
            const ThemeAccent a = ThemeAccent(i);
            // Marigold's own colour in both modes, though the dark set brightens it.
            const auto pair = accentPairOf(a);
            // The fixed colour is the fallback for an accent that has no pair.
            const QColor colour = QColor::fromRgba(pair ? pair->accent : 0xFFF2A93B);
            auto* sw = new Swatch(palette_, colour, a == set.accent);
            sw->setToolTip(themeAccentLabel(a));
            sw->setAccessibleName(themeAccentLabel(a));
            // The swatch is also the context of the connection, so the connection ends with it.
            // The click stores the accent, and the refresher added below moves the ring on the old
            // and new swatches.
            connect(sw, &QAbstractButton::clicked, sw, [&set, a] { set.setAccent(a); });
            line->addWidget(sw);
            refreshers_.push_back([&set, sw, a] { sw->setCurrent(a == set.accent); });
        }
        auto* accent =
            r.shell(QStringLiteral("Accent"), QStringLiteral("The one warm colour across the app"), swatches);
        col->addWidget(r.section(QStringLiteral("Appearance"), {theme, accent}));
    }

    // Tutor.
    {
        auto* picker = new AvatarPicker(s, r.pal);
        auto* voice =
            r.shell(QStringLiteral("Voice & avatar"), QStringLiteral("Who Brio looks and sounds like"), picker);
        // The picker makes a tile per avatar: made again only when the catalogue or the choice moved.
        AppState* state = &s;
        // The chosen id comes first and then one id per line. With avatars a and b, going from a
        // to b turns a, a, b into b, a, b, so a new choice shows as a different key even though
        // the catalogue is the same.
        auto avatarsShown = [state] {
            QString key = state->avatar().avatarId;
            for (const auto& spec : state->avatar().avatars) key += u'\n' + spec->id;
            return key;
        };
        // The lambda keeps the last key it acted on, hence `mutable`. It starts with the key of
        // the state from which the picker was just made, so the first refresh does not make the
        // tiles a second time.
        refreshers_.push_back([picker, avatarsShown, shown = avatarsShown()]() mutable {
            QString now = avatarsShown();
            if (now == shown) return;
            shown = std::move(now);
            picker->rebuild();
        });
        // The codes stand in the same order as the language names below, and a new language has to
        // be added to both at the same place. The list is static, so the callbacks can use it
        // after this function has returned.
        static const QStringList codes{QStringLiteral("en"), QStringLiteral("ta"), QStringLiteral("hi")};
        // indexOf gives -1 for a code that is not in the list, and max turns that into 0, so an
        // unknown language shows as English.
        auto languageIndex = [&set] { return std::max(0, int(codes.indexOf(set.brioLanguage))); };
        Choice* languageChoice = nullptr;
        auto* language = r.choice(
            QStringLiteral("Language"), QStringLiteral("The language Brio speaks and replies in"),
            {QStringLiteral("English"), QString::fromUtf8("\u0ba4\u0bae\u0bbf\u0bb4\u0bcd"),
             QString::fromUtf8("\u0939\u093f\u0928\u094d\u0926\u0940")},
            languageIndex(), [&set](int i) { set.setBrioLanguage(codes[i]); }, &languageChoice);
        refreshers_.push_back([languageChoice, languageIndex] { languageChoice->setSelected(languageIndex()); });
        Switch* wake = nullptr;
        auto* wakeRow = r.toggle(
            QString::fromUtf8("Say \u201cHey Brio\u201d (beta)"),
            QString::fromUtf8("Listens on this device only \u2014 nothing is recorded or sent."),
            state->wake().wakeEnabled,
            [state](bool value) {
                // Stores the switch and starts or stops the listener.
                auto switching = state->wake().setWakeEnabled(value);
            },
            &wake);
        // Shows what the state holds, not what was tapped: if the wake setting was not taken up,
        // the switch goes back at the next refresh.
        refreshers_.push_back([state, wake] { wake->setChecked(state->wake().wakeEnabled); });
        Choice* repliesChoice = nullptr;
        auto* replies = r.choice(
            QStringLiteral("Replies"), QStringLiteral("How Brio shows what it says"),
            {QStringLiteral("Text"), QStringLiteral("Subtitle"), QStringLiteral("Off")}, int(set.replyMode),
            [&set](int i) { set.setReplyMode(BrioReplyMode(i)); }, &repliesChoice);
        refreshers_.push_back([&set, repliesChoice] { repliesChoice->setSelected(int(set.replyMode)); });
        col->addWidget(r.section(QStringLiteral("Tutor"), {voice, language, wakeRow, replies}));
    }

    // Writing.
    {
        Switch* rememberSwitch = nullptr;
        auto* remember = r.toggle(
            QStringLiteral("Remember last page"), QStringLiteral("Reopen a notebook where you left off"),
            set.rememberLastPage, [&set](bool v) { set.setRememberLastPage(v); }, &rememberSwitch);
        refreshers_.push_back([&set, rememberSwitch] { rememberSwitch->setChecked(set.rememberLastPage); });
        Switch* touchSwitch = nullptr;
        auto* touch = r.toggle(
            QStringLiteral("Draw with touch by default"), QStringLiteral("Otherwise touch pans and the stylus draws"),
            set.touchDrawDefault, [&set](bool v) { set.setTouchDrawDefault(v); }, &touchSwitch);
        refreshers_.push_back([&set, touchSwitch] { touchSwitch->setChecked(set.touchDrawDefault); });
        PillButton* readingPill = nullptr;
        // The subtitle is a single space so that shell makes the label which the next line looks
        // up; with an empty one the lookup would give null. The real text and the pill's label
        // come from the refresher.
        auto* reading = r.action(QStringLiteral("Reading maths"), QStringLiteral(" "), QString(), {}, &readingPill);
        auto* readingSubtitle = reading->findChild<QLabel*>(QStringLiteral("subtitle"));
        refreshers_.push_back([this, readingPill, readingSubtitle] {
            // Asked again at each refresh, so progress shows when a change signal arrives. Without
            // the hook, a default status is used.
            const MathReadingStatus math = hooks_.mathReading ? hooks_.mathReading() : MathReadingStatus{};
            readingSubtitle->setText(mathReadingSubtitle(math));
            // While files arrive the pill has an empty action and a tap does nothing. An error has
            // no branch of its own: the subtitle shows it, and if nothing is ready the pill offers
            // "Download", which serves as the retry.
            if (math.downloading)
                readingPill->setLabel(QString::fromUtf8("\u2026"), false, {});
            else if (math.ready)
                readingPill->setLabel(QStringLiteral("Remove"), false, hooks_.clearMathReading);
            else
                readingPill->setLabel(QStringLiteral("Download"), false, hooks_.fetchMathReading);
        });
        // The switch inverts the overlay's current state whatever value it reports.
        Switch* boxes = nullptr;
        auto* boxesRow = r.toggle(
            QStringLiteral("Show what handwriting reading found"),
            QStringLiteral("Boxes the text Brio is given for each thing you write"), false,
            [toggle = hooks_.toggleRecognitionDebug](bool) {
                if (toggle) toggle();
            },
            &boxes);
        // A missing hook reads as off. Because a click has already flipped the switch, this
        // refresh is what brings it back to the overlay's real state.
        refreshers_.push_back(
            [this, boxes] { boxes->setChecked(hooks_.recognitionDebug && hooks_.recognitionDebug()); });
        col->addWidget(r.section(QStringLiteral("Writing"), {remember, touch, reading, boxesRow}));
    }

    // Storage: the row is made again only when the folder it names moved, and never during a move.
    {
        auto* holder = new QWidget;
        auto* line = new QVBoxLayout(holder);
        line->setContentsMargins(16, 12, 16, 12);
        // This row is not made by shell, so the name and title are set by hand for rowTitles to
        // list it.
        holder->setObjectName(QStringLiteral("row"));
        holder->setProperty("rowTitle", QStringLiteral("Notebook folder"));
        col->addWidget(r.section(QStringLiteral("Storage"), {holder}));
        // `shown` starts empty and is kept between calls by the mutable lambda, so the first
        // refresh makes the location row, and later ones compare against the location it was made
        // for.
        refreshers_.push_back([this, line, shown = std::optional<NotebookLocationRow::Location>()]() mutable {
            // Nothing is recorded here, so a folder that changed during the move is noticed at the
            // first refresh after it ends.
            if (location_ && location_->busy()) return;
            NotebookLocationRow::Location now = NotebookLocationRow::locationOf(state_);
            if (location_ && shown && shown->current == now.current && shown->defaultFolder == now.defaultFolder &&
                shown->chosen == now.chosen)
                return;
            if (location_) {
                // Hidden at once so that the old and new rows are not seen together. deleteLater
                // puts off the deletion until control is back in the event loop, so a call still
                // running inside the old row can finish.
                location_->hide();
                location_->deleteLater();
            }
            location_ = new NotebookLocationRow(palette_, state_, now);
            line->addWidget(location_);
            shown = std::move(now);
        });
    }

    auto goals = onOpenGoals_;
    col->addWidget(r.section(QStringLiteral("Goals"), {r.action(QStringLiteral("Your goals"),
                                                                QString::fromUtf8("Exams you\u2019re preparing for"),
                                                                QStringLiteral("Manage"), goals)}));
    auto reminders = onOpenReminders_;
    col->addWidget(r.section(QStringLiteral("Reminders"),
                             {r.action(QStringLiteral("Study reminders"), QStringLiteral("Schedule and nudges"),
                                       QStringLiteral("Manage"), reminders)}));
    // Read once while the body is built; no refresher updates it.
    col->addWidget(
        r.section(QStringLiteral("About"), {r.info(QStringLiteral("Version"), versionLabelOnce(hooks_.versionLabel))}));
    // Takes up spare height, so the sections stay together at the top when the view is taller than
    // they are.
    col->addStretch();
    return body;
}

QStringList PreferencesOverlay::rowTitles() const {
    QStringList out;
    if (QWidget* body = scroll_->widget())
        for (QWidget* row : body->findChildren<QWidget*>(QStringLiteral("row")))
            out << row->property("rowTitle").toString();
    return out;
}

// Returns the control of the first row with this title, or null when there is no such row or it
// has no control.
QWidget* PreferencesOverlay::controlOf(const QString& title) const {
    QWidget* body = scroll_->widget();
    if (!body) return nullptr;
    for (QWidget* row : body->findChildren<QWidget*>(QStringLiteral("row"))) {
        if (row->property("rowTitle").toString() != title) continue;
        QWidget* control = row->findChild<QWidget*>(QStringLiteral("control"));
        // A choice sits inside a scroll area, so the inner widget is returned and the caller gets
        // the Choice itself.
        if (auto* scroll = qobject_cast<QScrollArea*>(control)) return scroll->widget();
        return control;
    }
    return nullptr;
}

void PreferencesOverlay::resizeEvent(QResizeEvent*) {
    place();
}

void PreferencesOverlay::place() {
    // 640 wide, centred; the body scrolls once it is 72 % of the height.
    const int w = std::min(640, std::max(0, width() - 80));
    const int body = scroll_->widget() ? scroll_->widget()->sizeHint().height() : 0;
    const int bodyH = std::min(body, int(height() * 0.72));
    // The 26, 6, 16 before bodyH and 24 repeat the margins and spacings set in the constructor and
    // must change with them. In a window 1000 by 800 with a body of 1500, bodyH is 576 and h is
    // 704, which puts the panel at 180, 48. At a height of 300 the limit of 244 applies and the
    // top is 28.
    const int h = std::min(26 + 16 + 6 + 40 + 16 + bodyH + 24, std::max(0, height() - 56));
    panel_->setGeometry((width() - w) / 2, std::max(28, (height() - h) / 2), w, h);
    panel_->invalidateBackdrop();
}

} // namespace quirn
