/*
 * Builds the student's start screen and keeps it in step with the app state. The constructor makes
 * the lasting parts (scrolling column, tap tiles, practice panel, warm-up card), and refreshNow()
 * then takes one snapshot of the inputs through the fill methods. Each fill method condenses what
 * decides its content into a string key and rebuilds its part only when that key differs from the
 * stored one, so anything newly shown must also enter the key or be updated separately, as the
 * avatar is. State notifications reach refreshNow() through scheduleRefresh(), which merges those
 * of one turn. resizeEvent() chooses between the wide and narrow forms and runs arrange() before
 * refreshing.
 */
#include "desk/dashboard_overlay.h"

#include "avatar/views/avatar_view.h"
#include "desk/games/warm_up_card.h"
#include "desk/notebook_labels.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_avatar.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_glyphs.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

QLabel* label(const QString& text, const DeskTextStyle& style, bool wrap = false) {
    return deskTextLabel(text, style, {}, wrap);
}

// A whole tile as one tap target: presses that no control or row inside takes land here.
class TileTap : public QWidget {
public:
    TileTap(const QString& name, std::function<void()> onTap) : onTap_(std::move(onTap)) {
        // The one name serves tests and lookups as the object name and assistive tools as the
        // accessible name.
        setObjectName(name);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
    }
    void tap() {
        if (onTap_) onTap_();
    }
    // The content holder: replaced whenever the tile refills.
    QVBoxLayout* box() const { return static_cast<QVBoxLayout*>(layout()); }

protected:
    // Accepting the press makes this widget receive the matching release too, even when the
    // pointer has left it by then.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Sliding off the tile before letting go cancels the tap, and buttons other than the left
        // one do nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    }

private:
    std::function<void()> onTap_;
};

// Replaces what a tile holds with a fresh glass pane around `content`.
void refill(TileTap* tile, PalettePtr palette, QWidget* content, QMargins padding = QMargins(20, 18, 20, 18)) {
    // takeAt() hands over the layout item but does not delete the widget it refers to, so both are
    // deleted, the widget first because it is reached through the item. On the first fill the box
    // is empty and the loop does not run.
    while (QLayoutItem* item = tile->box()->takeAt(0)) {
        // Refills run at a turn of their own, never inside a tap on what they replace.
        delete item->widget();
        delete item;
    }
    auto* pane = new GlassPane(std::move(palette), 16, padding);
    pane->setChild(content);
    tile->box()->addWidget(pane);
}

QVBoxLayout* column(QWidget* w, int spacing = 8) {
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

QWidget* tileHeading(const MockPalette& pal, const QString& text, DeskIcon icon) {
    auto* w = new QWidget;
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(8);
    // Without an icon no glyph widget is made, so the heading text starts at the left edge of the
    // tile's content.
    if (icon != DeskIcon::none) {
        auto* glyph =
            paintedRow(QStringLiteral("icon"), 20,
                       [c = pal.ink, icon](QPainter& p, const QRectF& box) { paintDeskIcon(p, icon, box, c); }, {});
        // The glyph's object name "icon" matters: rowNames() uses it to leave heading glyphs out
        // of the list of rows.
        glyph->setFixedWidth(20);
        r->addWidget(glyph);
    }
    r->addWidget(label(text, DeskType::title().withColor(pal.ink)), 1);
    return w;
}

} // namespace

DashboardOverlay::DashboardOverlay(PalettePtr palette, AppState& state, std::function<DashboardInputs()> inputs,
                                   DashboardActions actions, std::function<void()> afterRefresh, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), inputs_(std::move(inputs)),
      actions_(std::move(actions)), afterRefresh_(std::move(afterRefresh)) {
    setObjectName(QStringLiteral("dashboard"));
    const DeskColumnPage page = deskColumnPage(this, *palette_, {});
    scroll_ = page.scroll;
    column_ = page.column;
    columnLayout_ = page.layout;
    columnLayout_->setSpacing(18);
    // The header is not in the column yet. fillHeader() inserts it above this widget during the
    // refresh at the end of the constructor.
    tiles_ = new QWidget;
    columnLayout_->addWidget(tiles_);
    columnLayout_->addStretch();

    const MockPalette& pal = *palette_;
    // Wraps a copy of an action so that one the shell left unset makes the tap do nothing; calling
    // an empty std::function would throw.
    auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };
    // The members are plain QWidget pointers because TileTap exists only in this source file. The
    // fill methods cast learn_, notebooks_ and today_ back with static_cast, so these three must
    // stay TileTap objects.
    learn_ = new TileTap(QStringLiteral("learn"), call(actions_.openLearn));
    learn_->setParent(tiles_);
    notebooks_ = new TileTap(QStringLiteral("notebooks"), call(actions_.openNotebooks));
    notebooks_->setParent(tiles_);
    today_ = new TileTap(QStringLiteral("todayPlan"), call(actions_.openToday));
    today_->setParent(tiles_);

    // The practice tile never changes: a rounded glass-fill panel, not a frosted pane.
    practice_ = paintedRow(
        QStringLiteral("practice"), 84,
        [p = palette_](QPainter& g, const QRectF& r) {
            const MockPalette& pal = *p;
            g.setPen(QPen(pal.hairline, 1));
            g.setBrush(pal.glass);
            // The half-pixel inset puts the 1 px outline on pixel centres, which keeps it sharp
            // and inside the widget.
            g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
            const QRectF disc(18, r.height() / 2 - 22, 44, 44);
            g.setPen(Qt::NoPen);
            g.setBrush(withAlpha(pal.accent, 0.22));
            g.drawEllipse(disc);
            paintDeskGlyph(g, DeskGlyph::thinking, disc.adjusted(10, 10, -10, -10), pal.accentDeep);
            // Text starts at 76, which is the disc's right edge (18 + 44 = 62) plus 14. The 44
            // taken off on the right leaves room for the arrow, which begins 36 from the edge, so
            // 8 stay free between them. At a height of 84 the disc spans 20 to 64, and the two
            // lines of text span 20 to 42 and 44 to 64.
            const qreal x = 76, w = r.width() - x - 44;
            paintDeskText(g, QRectF(x, r.height() / 2 - 22, w, 22), QStringLiteral("Practise PYQ with Brio"),
                          DeskType::body().withWeight(600).withColor(pal.ink));
            paintDeskText(g, QRectF(x, r.height() / 2 + 2, w, 20),
                          QStringLiteral("Guess first — Brio explains from your answer."),
                          DeskType::small().withColor(pal.muted));
            paintDeskIcon(g, DeskIcon::arrowRight, QRectF(r.width() - 36, r.height() / 2 - 9, 18, 18), pal.muted);
        },
        call(actions_.openPapers));
    practice_->setParent(tiles_);

    card_ = new WarmUpCard(palette_, [open = actions_.openWarmUp](const WarmUp& w) {
        if (open) open(w);
    });
    card_->setParent(tiles_);
    // Holds only until the first arrange(), which sets the card's height limits for the chosen
    // layout.
    card_->setMinimumHeight(200);
    (void)pal;

    connect(&state_, &AppState::changed, this, [this] { scheduleRefresh(); });
    // This calls inputs_ and afterRefresh_ before the constructor returns, so both must work by
    // then and cannot rely on the caller already holding a pointer to this overlay.
    refreshNow();
}

DashboardOverlay::~DashboardOverlay() = default;

// An unknown name gives null. rowNames() relies on that to return an empty list for it.
QWidget* DashboardOverlay::tile(const QString& name) const {
    if (name == QLatin1String("learn")) return learn_;
    if (name == QLatin1String("practice")) return practice_;
    if (name == QLatin1String("notebooks")) return notebooks_;
    if (name == QLatin1String("todayPlan")) return today_;
    if (name == QLatin1String("warmUp")) return card_;
    return nullptr;
}

QStringList DashboardOverlay::rowNames(const QString& tileName) const {
    QStringList out;
    // The search goes through all levels below the tile, so rows nested inside the glass pane are
    // found. isVisibleTo() asks about visibility relative to the tile, which lets the rows be
    // listed even while the window itself is hidden.
    if (QWidget* t = tile(tileName))
        for (QWidget* w : t->findChildren<QWidget*>())
            if (dynamic_cast<PaintedPiece*>(w) && w->objectName() != QLatin1String("icon") && w->isVisibleTo(t))
                out << w->objectName();
    return out;
}

void DashboardOverlay::showEvent(QShowEvent*) {
    // Only the first show is logged. The entry names the layout in force at that moment; a later
    // switch between wide and narrow adds no entry.
    if (logged_) return;
    logged_ = true;
    nlohmann::ordered_json tiles = nlohmann::ordered_json::array();
    for (const char* name : {"learn", "practice", "notebooks", "todayPlan", "warmUp"})
        if (tile(QString::fromLatin1(name))) tiles.push_back(name);
    Log::i(QStringLiteral("Desk"), QStringLiteral("shown"),
           nlohmann::ordered_json{{"tiles", tiles}, {"layout", narrow_ ? "narrow" : "wide"}});
}

void DashboardOverlay::resizeEvent(QResizeEvent*) {
    scroll_->setGeometry(rect());
    // A width of 760 is still wide, 759 is narrow.
    const bool narrow = width() < kNarrowBelow;
    const int margin = narrow ? 12 : 28;
    // At width 1400 the column gets min(1140, 1344) = 1140, and at 700 it gets 700 - 24 = 676. A
    // width of 20 would give -4, which the outer max turns into 0.
    column_->setFixedWidth(std::max(0, std::min(kMaxWidth, width() - 2 * margin)));
    columnLayout_->setContentsMargins(0, narrow ? 12 : 24, 0, 24);
    // narrow_ starts as false, so a first size that is wide would look like no change; arranged_
    // makes sure the tiles are laid out that once.
    if (narrow != narrow_ || !arranged_) {
        narrow_ = narrow;
        arrange();
        // The learn tile shows different buttons in the two forms, so a switch needs a refresh as
        // well as a new layout. It must follow the change of narrow_, which fillLearn() reads.
        refreshNow();
    }
}

void DashboardOverlay::scheduleRefresh() {
    // Five notifications in one turn of the event loop lead to one refresh, because the first sets
    // the flag and the others return here.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // The timer is bound to this object, so a refresh still queued when the overlay is destroyed
    // does not run.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, not after it, so that a notification raised during
        // refreshNow(), for instance by something afterRefresh_ starts, can queue another one.
        refreshQueued_ = false;
        refreshNow();
    });
}

// Lays the same tiles out in two columns (wide) or one (narrow); no tile is rebuilt.
void DashboardOverlay::arrange() {
    arranged_ = true;
    // A widget accepts a new layout only once the old one is gone. Deleting the layout removes its
    // nested layouts too but leaves the tiles alive as children of tiles_. On the first call there
    // is none, and deleting null does nothing.
    delete tiles_->layout();
    // The narrow form fixes the heights of these two, which sets both their minimum and maximum.
    // Without this reset the limits would remain after a switch to wide and the tiles could not
    // stretch.
    today_->setMinimumHeight(0);
    today_->setMaximumHeight(QWIDGETSIZE_MAX);
    card_->setMinimumHeight(0);
    card_->setMaximumHeight(QWIDGETSIZE_MAX);
    if (narrow_) {
        auto* c = column(tiles_, 14);
        c->addWidget(learn_);
        c->addWidget(notebooks_);
        c->addWidget(practice_);
        today_->setFixedHeight(300);
        c->addWidget(today_);
        card_->setFixedHeight(220);
        c->addWidget(card_);
    } else {
        auto* row = new QHBoxLayout(tiles_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        auto* left = new QVBoxLayout;
        left->setSpacing(16);
        left->addWidget(learn_);
        today_->setMinimumHeight(240);
        // Today's plan here and the warm-up card in the other column take the spare height, so
        // both columns end at the same line whichever has the taller tiles above.
        left->addWidget(today_, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(16);
        right->addWidget(notebooks_);
        right->addWidget(practice_);
        card_->setMinimumHeight(240);
        right->addWidget(card_, 1);
        // The columns share the width 3 to 2: of 1140, less the 16 between them, the left gets
        // about 674 and the right about 450, as long as their minimum widths allow it.
        row->addLayout(left, 3);
        row->addLayout(right, 2);
    }
}

void DashboardOverlay::refreshNow() {
    // Counts each run, including those that rebuild nothing; fills_ counts the parts rebuilt.
    ++refreshes_;
    // One snapshot serves the header, notebooks and today's plan, so they agree with each other
    // within a refresh. fillLearn() takes no snapshot and reads the avatar from state_. With no
    // inputs_ set the parts are filled from empty defaults.
    const DashboardInputs in = inputs_ ? inputs_() : DashboardInputs{};
    fillHeader(in);
    fillLearn();
    fillNotebooks(in);
    fillToday(in);
    if (afterRefresh_) afterRefresh_();
}

void DashboardOverlay::fillHeader(const DashboardInputs& in) {
    const DeskHeaderArgs& a = in.header;
    // The current date is part of the key, so the first refresh after midnight rebuilds the header
    // even if nothing else has changed.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(int(a.mode))
                            .arg(a.displayName)
                            .arg(a.isGuest)
                            .arg(int(a.syncStatus))
                            .arg(a.syncPending)
                            .arg(a.unread)
                            .arg(QDate::currentDate().toString(Qt::ISODate));
    if (key == headerKey_ && header_) return;
    headerKey_ = key;
    ++fills_;
    auto* fresh = new DeskHeader(palette_, a);
    if (header_) {
        columnLayout_->replaceWidget(header_, fresh);
        delete header_;
    } else {
        // On the first fill the tiles and the stretch are already in the column, so the header has
        // to go in at index 0 to stand above them.
        columnLayout_->insertWidget(0, fresh);
    }
    header_ = fresh;
}

void DashboardOverlay::fillLearn() {
    AppStateAvatar& avatar = state_.avatar();
    const AvatarPlayback::Settings face{avatar.avatar(), avatar.avatarState(), false, std::nullopt};
    // The width form is the only thing that changes which widgets this tile holds. The avatar's
    // state is left out of the key on purpose: it is passed to the existing view below, so a
    // change of face does not rebuild the tile.
    const QString key = QString::number(narrow_);
    if (key == learnKey_ && avatar_) {
        avatar_->setSettings(face); // the face follows the tutor's state without a rebuild
        return;
    }
    learnKey_ = key;
    ++fills_;
    const MockPalette& pal = *palette_;
    auto* box = new QWidget;
    auto* c = column(box, 10);
    c->addWidget(new Eyebrow(QStringLiteral("Your desk"), palette_));
    c->addWidget(
        label(QStringLiteral("What do you want to learn today?"), DeskType::display().withColor(pal.ink), true));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // avatar_ points at the new view before refill() at the end deletes the old content.
    avatar_ = new AvatarView(face, pal.accent, nullptr);
    avatar_->setObjectName(QStringLiteral("brioAvatar"));
    avatar_->setFixedSize(64, 64);
    // Clips the square view to a circle. The mask matches the fixed size of 64, so the two have to
    // change together.
    avatar_->setMask(QRegion(0, 0, 64, 64, QRegion::Ellipse));
    row->addWidget(avatar_, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(label(QStringLiteral("Ask Brio anything, or browse the library to pick a topic."),
                          DeskType::body().withColor(pal.muted), true));
    const QString goalLink = QStringLiteral("Preparing for an exam? Add a goal");
    auto* link = paintedRow(
        QStringLiteral("addGoal"), 24,
        [p = palette_, goalLink](QPainter& g, const QRectF& r) {
            const DeskTextStyle s = DeskType::small().withWeight(600).withColor(p->accentDeep);
            const qreal w = deskTextWidth(goalLink, s);
            // The arrow follows the measured text: at a text width of 200 the words get a box of
            // 202 and the arrow runs from 206 to 220.
            paintDeskText(g, QRectF(0, 0, w + 2, r.height()), goalLink, s);
            paintDeskIcon(g, DeskIcon::arrowRight, QRectF(w + 6, r.height() / 2 - 7, 14, 14), p->accentDeep);
        },
        [f = actions_.openGoals] {
            if (f) f();
        });
    text->addWidget(link);
    row->addLayout(text, 1);
    c->addLayout(row);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    auto chip = [&](const QString& name, DeskIcon icon, bool primary, const std::function<void()>& f) {
        auto* a = new DeskAction(palette_, name, icon, primary);
        a->setObjectName(name);
        // The action is copied into the handler because the tap comes long after this method has
        // returned; the local chip helper itself captures by reference and is used only here.
        a->setOnTap([f] {
            if (f) f();
        });
        a->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        chips->addWidget(a, 1);
    };
    chip(QStringLiteral("Books"), DeskIcon::book, false, actions_.openCatalog);
    // This is the difference that makes narrow_ the tile's key: the narrow form offers Books
    // alone, the wide one all three.
    if (!narrow_) {
        chip(QStringLiteral("Chat"), DeskIcon::mic, true, actions_.chat);
        chip(QStringLiteral("Practise"), DeskIcon::pencil, false, actions_.practise);
    }
    c->addLayout(chips);
    refill(static_cast<TileTap*>(learn_), palette_, box);
}

void DashboardOverlay::fillNotebooks(const DashboardInputs& in) {
    QStringList k;
    // At most four notebooks are shown, and the key covers just those, so a change to the fifth
    // does not rebuild the tile.
    const size_t shown = std::min<size_t>(4, in.notebooks.size());
    for (size_t i = 0; i < shown; ++i) {
        const DashboardNotebook& n = in.notebooks[i];
        // Holds the fields a row shows, with a control character between them, so that title "A"
        // with monogram "BC" and title "AB" with monogram "C" give different keys. Subject and
        // relative time are not painted and so are left out; a field that a row begins to show
        // must be added here.
        k << n.title + QChar(0x1F) + n.monogram + QChar(0x1F) + QString::number(n.cover) + QChar(0x1F) + n.damage;
    }
    // An empty list needs a key of its own: notebooksKey_ starts empty, and an empty key would
    // match it, so the tile would return below without building its "No notebooks yet" line.
    const QString key = k.isEmpty() ? QStringLiteral("none") : k.join(QChar(0x1E));
    if (key == notebooksKey_) return;
    notebooksKey_ = key;
    ++fills_;
    const MockPalette& pal = *palette_;
    auto* box = new QWidget;
    auto* c = column(box, 6);
    c->addWidget(tileHeading(pal, QStringLiteral("Notebooks"), DeskIcon::book));
    if (shown == 0) c->addWidget(label(QStringLiteral("No notebooks yet"), DeskType::body().withColor(pal.muted)));
    for (size_t i = 0; i < shown; ++i) {
        const DashboardNotebook& n = in.notebooks[i];
        auto* row = paintedRow(
            QStringLiteral("notebook:") + n.title, 40,
            [p = palette_, n](QPainter& g, const QRectF& r) {
                // In a row 40 high the cover square spans 6 to 34. The title starts at 40, 12 past
                // the square, and stops 28 before the right edge, where the arrow takes the last
                // 20.
                const QRectF sq(0, r.height() / 2 - 14, 28, 28);
                g.setPen(Qt::NoPen);
                g.setBrush(QColor::fromRgba(n.cover));
                g.drawRoundedRect(sq, 7, 7);
                paintDeskText(g, sq, n.monogram, DeskType::small().withWeight(700).withColor(Qt::white),
                              Qt::AlignCenter);
                if (n.damage.isEmpty()) {
                    paintDeskText(g, QRectF(40, 0, r.width() - 40 - 28, r.height()), n.title,
                                  DeskType::body().withColor(p->ink));
                } else {
                    // A notebook that could not be opened says so, and why, under its name.
                    paintDeskText(g, QRectF(40, 1, r.width() - 40 - 28, 20), n.title,
                                  DeskType::body().withColor(p->ink));
                    paintDeskText(g, QRectF(40, 21, r.width() - 40 - 28, 17), damageMark(n.damage),
                                  DeskType::small().withWeight(600).withColor(QColor::fromRgba(0xFFD3534B)));
                }
                paintDeskIcon(g, DeskIcon::arrowRight, QRectF(r.width() - 20, r.height() / 2 - 8, 16, 16), p->muted);
            },
            n.open);
        if (!n.damage.isEmpty()) row->setToolTip(damageSentence(n.damage));
        c->addWidget(row);
    }
    refill(static_cast<TileTap*>(notebooks_), palette_, box);
}

void DashboardOverlay::fillToday(const DashboardInputs& in) {
    QStringList k;
    // Goal tasks take precedence: with one task and six to-dos, only the task is shown. The to-dos
    // appear when there are no tasks at all.
    const bool tasks = !in.goalTasks.empty();
    if (tasks) {
        // The goal and item ids are in the key although they are not painted, because a tap passes
        // the whole task on; two tasks with the same title must still count as different. The
        // leading "t" or "d" keeps task and to-do entries apart.
        for (size_t i = 0; i < std::min<size_t>(4, in.goalTasks.size()); ++i)
            k << QStringLiteral("t%1|%2|%3|%4")
                     .arg(in.goalTasks[i].goalId)
                     .arg(in.goalTasks[i].itemId)
                     .arg(in.goalTasks[i].title)
                     .arg(in.goalTasks[i].done);
    } else {
        for (qsizetype i = 0; i < std::min<qsizetype>(4, in.todos.size()); ++i)
            k << QStringLiteral("d%1|%2").arg(in.todos[i].done).arg(in.todos[i].text);
    }
    // As with the notebooks, "none" differs from the initial empty key, so an empty plan still
    // gets built the first time.
    const QString key = k.isEmpty() ? QStringLiteral("none") : k.join(QChar(0x1E));
    if (key == todayKey_) return;
    todayKey_ = key;
    ++fills_;
    if (tasks) {
        // This comes after the key check, so the tasks are logged when the shown plan changes and
        // not on each refresh.
        nlohmann::ordered_json shown = nlohmann::ordered_json::array();
        for (size_t i = 0; i < std::min<size_t>(4, in.goalTasks.size()); ++i)
            shown.push_back({{"title", in.goalTasks[i].title.toStdString()}, {"done", in.goalTasks[i].done}});
        Log::i(QStringLiteral("Desk"), QStringLiteral("today tasks"), nlohmann::ordered_json{{"tasks", shown}});
    }
    const MockPalette& pal = *palette_;
    auto* box = new QWidget;
    auto* c = column(box, 4);
    c->addWidget(tileHeading(pal, QStringLiteral("Today's plan"), DeskIcon::none));
    c->addSpacing(4);
    if (tasks) {
        for (size_t i = 0; i < std::min<size_t>(4, in.goalTasks.size()); ++i) {
            // A copy, because the tap handler below keeps the task after the snapshot it came from
            // is gone.
            const GoalTask t = in.goalTasks[i];
            c->addWidget(paintedRow(
                QStringLiteral("task:") + t.title + (t.done ? QStringLiteral(" (done)") : QString()), 36,
                [p = palette_, title = t.title, done = t.done](QPainter& g, const QRectF& r) {
                    paintDeskGlyph(g, done ? DeskGlyph::checkCircleFilled : DeskGlyph::circle,
                                   QRectF(0, r.height() / 2 - 10, 20, 20), done ? p->accentDeep : p->muted);
                    DeskTextStyle s = DeskType::body().withColor(done ? p->muted : p->ink);
                    // A finished item is told apart three ways: filled check glyph, muted text and
                    // a line through it. The to-do rows below follow the same pattern.
                    s.font.setStrikeOut(done);
                    paintDeskText(g, QRectF(30, 0, r.width() - 30, r.height()), title, s);
                },
                [f = actions_.openGoalTask, t] {
                    if (f) f(t);
                }));
        }
    } else if (!in.todos.isEmpty()) {
        // To-do rows are given an empty tap handler, unlike task rows, so they show their state
        // here but have no action of their own.
        for (qsizetype i = 0; i < std::min<qsizetype>(4, in.todos.size()); ++i) {
            const TodoItem t = in.todos[i];
            c->addWidget(paintedRow(QStringLiteral("todo:") + t.text, 36,
                                    [p = palette_, t](QPainter& g, const QRectF& r) {
                                        const MockPalette& pal = *p;
                                        paintDeskGlyph(g, t.done ? DeskGlyph::checkCircleFilled : DeskGlyph::circle,
                                                       QRectF(0, r.height() / 2 - 10, 20, 20),
                                                       t.done ? pal.accentDeep : pal.muted);
                                        DeskTextStyle s = DeskType::body().withColor(t.done ? pal.muted : pal.ink);
                                        s.font.setStrikeOut(t.done);
                                        paintDeskText(g, QRectF(30, 0, r.width() - 30, r.height()), t.text, s);
                                    },
                                    {}));
        }
    } else {
        c->addWidget(label(QStringLiteral("Nothing yet here"), DeskType::body().withColor(pal.muted)));
    }
    // Keeps the rows at the top, as arrange() can make this tile taller than its content.
    c->addStretch();
    refill(static_cast<TileTap*>(today_), palette_, box);
}

} // namespace quirn
