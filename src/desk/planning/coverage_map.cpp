/*
 * Paints a map of topics as coloured cells grouped by subject, with a legend, a notice about stale
 * topics and a list of the weakest ones. The constructor derives a flat topic list and one state
 * per topic from the subjects and mastery it is given. layoutFor turns these into items_, a list
 * of rectangles for one width, which painting, hit testing and menu placement share. A cell's
 * index is its place in the flat list, so it leads from a point on screen to a topic, its state
 * and its mastery. Clicking a cell opens a menu whose actions call the handlers passed in.
 */
#include "desk/planning/coverage_map.h"

#include "desk/planning/planning_window.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <algorithm>

namespace quirn {

namespace {

// Returns null for a topic with no record, which cellStateOf reads as untouched. The pointer leads
// into the map, so it must not be kept beyond the life of that entry.
const CadraMastery* masteryOf(const std::map<qint64, CadraMastery>& mastery, qint64 id) {
    const auto it = mastery.find(id);
    return it == mastery.end() ? nullptr : &it->second;
}

// No colour means the neutral look: callers then draw a hairline box with a faint fill and no
// icon.
std::optional<QColor> stateColour(CellState s, const MockPalette& p) {
    switch (s) {
    case CellState::untouched:
        return std::nullopt;
    case CellState::fading:
        return p.accentDeep;
    case CellState::stale:
        return warningRed();
    case CellState::solid:
        return p.secondary;
    }
    return std::nullopt;
}

DeskIcon stateIcon(CellState s) {
    switch (s) {
    case CellState::fading:
        return DeskIcon::trendDown;
    case CellState::stale:
        return DeskIcon::warning;
    case CellState::solid:
        return DeskIcon::check;
    default:
        return DeskIcon::none;
    }
}

// Heights in pixels of the bands that layoutFor stacks; changing one moves what lies below it.
constexpr int kLegendH = 22, kDebtH = 44, kTitleH = 26, kWeakTitleH = 28, kWeakRowH = 28;

} // namespace

// Coverage is tested first, so a topic with none is untouched whatever its retention. The limits
// belong to the better state: 0.7 is solid, 0.69 and 0.4 are fading, 0.39 is stale.
CellState cellStateOf(const CadraMastery* m) {
    if (!m || m->coverage == 0) return CellState::untouched;
    if (m->retention >= 0.7) return CellState::solid;
    if (m->retention >= 0.4) return CellState::fading;
    return CellState::stale;
}

// These texts also set the widths of the legend entries, so a longer label can make the legend
// wrap sooner.
QString cellStateLabel(CellState state) {
    switch (state) {
    case CellState::untouched:
        return QStringLiteral("Not started");
    case CellState::fading:
        return QStringLiteral("Fading");
    case CellState::stale:
        return QStringLiteral("Needs another look");
    case CellState::solid:
        return QStringLiteral("Solid");
    }
    return {};
}

// Flattens subject by subject, in the same order in which layoutFor numbers the cells. The two
// must stay in step, or a cell would show and open a different topic.
std::vector<MapTopic> allTopics(const std::vector<MapSubject>& subjects) {
    std::vector<MapTopic> out;
    for (const MapSubject& s : subjects) out.insert(out.end(), s.topics.begin(), s.topics.end());
    return out;
}

// Adds one for each topic whose state is stale, as the comparison counts as 0 or 1. The widget
// gets the same number by counting states_, which come from the same rule.
int revisionDebt(const std::vector<MapSubject>& subjects, const std::map<qint64, CadraMastery>& mastery) {
    int n = 0;
    for (const MapSubject& s : subjects)
        for (const MapTopic& t : s.topics) n += cellStateOf(masteryOf(mastery, t.topicId)) == CellState::stale;
    return n;
}

QString debtText(int n) {
    if (n == 1) return QStringLiteral("1 covered topic has gone stale — counted as done, not currently remembered.");
    return QStringLiteral("%1 covered topics have gone stale — counted as done, not currently remembered.").arg(n);
}

// Picks up to five covered topics with the lowest retention; uncovered ones are not weak, just not
// started. Retentions 0.9, 0.2, 0.5, 0.7, 0.6 and 0.3 give 0.2, 0.3, 0.5, 0.6, 0.7. With few
// covered topics even a solid one can be listed.
std::vector<MapTopic> weakestTopics(const std::vector<MapSubject>& subjects,
                                    const std::map<qint64, CadraMastery>& mastery) {
    std::vector<std::pair<double, MapTopic>> covered;
    for (const MapTopic& t : allTopics(subjects))
        if (const CadraMastery* m = masteryOf(mastery, t.topicId); m && m->coverage > 0)
            covered.emplace_back(m->retention, t);
    // Only the retention is compared, and ties keep the order of the subjects, so equal topics do
    // not swap places between calls.
    std::stable_sort(covered.begin(), covered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MapTopic> out;
    for (size_t i = 0; i < covered.size() && i < 5; ++i) out.push_back(covered[i].second);
    return out;
}

QString cellTooltip(const MapTopic& topic, const CadraMastery* mastery) {
    const CellState s = cellStateOf(mastery);
    QString text = topic.title + QStringLiteral(" — ") + cellStateLabel(s);
    // The remark needs a covered topic: for one that is not started there is no claim to qualify.
    if (mastery && mastery->isDeclared() && s != CellState::untouched)
        text += QStringLiteral(" (you said so; not tested)");
    return text;
}

CoverageMap::CoverageMap(PalettePtr palette, std::vector<MapSubject> subjects, std::map<qint64, CadraMastery> mastery,
                         Action onRead, Action onPractise, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), subjects_(std::move(subjects)), mastery_(std::move(mastery)),
      onRead_(std::move(onRead)), onPractise_(std::move(onPractise)) {
    setObjectName(QStringLiteral("coverageMap"));
    // The parameters have been moved from, so the members are read. The order matters: states_
    // follows all_, and debt_ counts states_. These values are worked out once, so code that
    // changed subjects_ or mastery_ would have to derive them again.
    all_ = allTopics(subjects_);
    states_.reserve(all_.size());
    for (const MapTopic& t : all_) states_.push_back(cellStateOf(masteryOf(mastery_, t.topicId)));
    weakest_ = weakestTopics(subjects_, mastery_);
    debt_ = int(std::count(states_.begin(), states_.end(), CellState::stale));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The cells wrap, so the height depends on the width; this flag makes layouts ask
    // heightForWidth.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setMouseTracking(false);
}

// Fills items_ from top to bottom and remembers the width it did so for. The early return assumes
// that nothing but the width affects the geometry; a layout that depends on other changing data
// must also reset laidOutWidth_.
void CoverageMap::layoutFor(int width) const {
    if (width == laidOutWidth_) return;
    ++layoutPasses_;
    laidOutWidth_ = width;
    items_.clear();
    // The extra 12 covers the rest: 4 legend entries, 1 debt notice, 1 title and at most 5 weak
    // rows make 11.
    items_.reserve(all_.size() + subjects_.size() + 12);
    int y = 0;
    // The legend wraps its four entries.
    int x = 0;
    // The cast relies on the four states being numbered 0 to 3; their order in the enum is the
    // order of the legend.
    for (int s = 0; s < 4; ++s) {
        // 22 px hold the swatch and match the text offset used when painting; 16 px separate an
        // entry from the next.
        const int w = 22 + int(deskTextWidth(cellStateLabel(CellState(s)), DeskType::small())) + 16;
        // In a width of 200, entries of 90 px sit at 0 and 90, and the third would end at 270, so
        // it wraps. Testing x > 0 keeps an entry that is wider than the widget from leaving an
        // empty line above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kLegendH + 4;
        }
        items_.push_back({Item::legend, QRect(x, y, w, kLegendH), s});
        x += w;
    }
    y += kLegendH + 12;
    if (debt_ > 0) {
        items_.push_back({Item::debt, QRect(0, y, width, kDebtH), -1});
        y += kDebtH + 12;
    }
    // Runs on across subjects and is not reset, because it indexes the flat lists all_ and
    // states_.
    int index = 0;
    for (size_t s = 0; s < subjects_.size(); ++s) {
        items_.push_back({Item::subjectTitle, QRect(0, y, width, kTitleH), int(s)});
        y += kTitleH;
        x = 0;
        const int rowStart = y;
        for (size_t t = 0; t < subjects_[s].topics.size(); ++t) {
            if (x > 0 && x + kCell > width) {
                x = 0;
                y += kCell + kGap;
            }
            items_.push_back({Item::cell, QRect(x, y, kCell, kCell), index++});
            x += kCell + kGap;
        }
        // After the loop y is still the top of the last row of cells, so one cell height is added.
        // A subject without topics has no such row and gets 8 px instead.
        y = subjects_[s].topics.empty() ? rowStart + 8 : y + kCell;
        y += 14;
    }
    if (!weakest_.empty()) {
        items_.push_back({Item::weakTitle, QRect(0, y, width, kWeakTitleH), -1});
        y += kWeakTitleH;
        for (size_t i = 0; i < weakest_.size(); ++i) {
            items_.push_back({Item::weakRow, QRect(0, y, width, kWeakRowH), int(i)});
            y += kWeakRowH;
        }
    }
    laidOutHeight_ = y;
}

// Layouts may ask about widths the widget does not have, and items_ is then laid out for that
// width. For this reason the methods that read items_ call layoutFor(width()) first.
int CoverageMap::heightForWidth(int width) const {
    layoutFor(width);
    return laidOutHeight_;
}

// The floor of 320 px keeps a narrow or not yet sized widget from reporting the very tall height
// that a thin column of cells would need.
QSize CoverageMap::sizeHint() const {
    const int w = std::max(width(), 320);
    return {w, heightForWidth(w)};
}

void CoverageMap::resizeEvent(QResizeEvent*) {
    layoutFor(width());
}

std::vector<QRect> CoverageMap::cellRects() const {
    layoutFor(width());
    std::vector<QRect> out;
    for (const Item& i : items_)
        if (i.kind == Item::cell) out.push_back(i.rect);
    return out;
}

// Gives the index into all_, or -1 for a point in a gap, on a title or on another kind of item.
int CoverageMap::cellAt(const QPoint& at) const {
    layoutFor(width());
    for (const Item& i : items_)
        if (i.kind == Item::cell && i.rect.contains(at)) return i.index;
    return -1;
}

void CoverageMap::paintEvent(QPaintEvent* e) {
    layoutFor(width());
    const MockPalette& p = *palette_;
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = e->rect();
    for (const Item& it : items_) {
        // Items outside the area to be redrawn are skipped, so a small update does not repaint the
        // whole map.
        if (!it.rect.intersects(dirty)) continue;
        const QRectF r(it.rect);
        switch (it.kind) {
        case Item::legend: {
            const CellState s = CellState(it.index);
            const QRectF sw(0.5 + r.left(), r.top() + 3.5, 15, 15);
            if (const std::optional<QColor> c = stateColour(s, p)) {
                g.setPen(QPen(withAlpha(*c, 0.8), 1));
                g.setBrush(withAlpha(*c, 0.18));
                g.drawRoundedRect(sw, 4, 4);
                paintDeskIcon(g, stateIcon(s), sw.adjusted(2.5, 2.5, -2.5, -2.5), *c);
            } else {
                g.setPen(QPen(p.hairline, 1));
                g.setBrush(p.faint);
                g.drawRoundedRect(sw, 4, 4);
            }
            paintDeskText(g, r.adjusted(22, 0, 0, 0), cellStateLabel(s), DeskType::small().withColor(p.muted));
            break;
        }
        case Item::debt: {
            const QColor red = warningRed();
            g.setPen(QPen(withAlpha(red, 0.4), 1));
            g.setBrush(withAlpha(red, 0.10));
            g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            paintDeskIcon(g, DeskIcon::history, QRectF(r.left() + 12, r.center().y() - 9, 18, 18), red);
            paintDeskText(g, r.adjusted(40, 0, -10, 0), debtText(debt_), DeskType::small().withColor(p.ink));
            break;
        }
        case Item::subjectTitle:
            paintDeskText(g, r, subjects_[size_t(it.index)].title, DeskType::body().withWeight(600).withColor(p.ink));
            break;
        case Item::cell: {
            const CellState s = states_[size_t(it.index)];
            // A topic without a record gives null here, which counts as not declared.
            const CadraMastery* m = masteryOf(mastery_, all_[size_t(it.index)].topicId);
            g.drawImage(r.topLeft(), cellLook(s, m && m->isDeclared(), devicePixelRatioF()));
            break;
        }
        case Item::weakTitle: {
            DeskTextStyle s = DeskType::eyebrow().withColor(p.muted);
            QFont f = s.font;
            f.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
            s.font = f;
            paintDeskText(g, r, QStringLiteral("WEAKEST FIVE"), s);
            break;
        }
        case Item::weakRow: {
            const MapTopic& t = weakest_[size_t(it.index)];
            const CadraMastery* m = masteryOf(mastery_, t.topicId);
            const CellState s = cellStateOf(m);
            // Weakest topics have coverage above 0, so their state has a colour; the muted one is
            // just the fallback the optional asks for.
            const QColor c = stateColour(s, p).value_or(p.muted);
            paintDeskIcon(g, stateIcon(s), QRectF(r.left(), r.center().y() - 8, 16, 16), c);
            const QString note = m && m->isDeclared() ? QStringLiteral("you said so") : cellStateLabel(s).toLower();
            // The note is measured first and the title gets what is left. In a 400 px row with an
            // 84 px note the title has 400 - 26 - 84 - 8 = 282 px and ends at 308, 8 px before the
            // note.
            const qreal noteW = deskTextWidth(note, DeskType::small()) + 4;
            paintDeskText(g, QRectF(r.left() + 26, r.top(), r.width() - 26 - noteW - 8, r.height()), t.title,
                          DeskType::body().withColor(p.ink));
            paintDeskText(g, QRectF(r.right() - noteW, r.top(), noteW, r.height()), note,
                          DeskType::small().withColor(p.muted), Qt::AlignRight | Qt::AlignVCenter);
            break;
        }
        }
    }
}

// Draws a cell once per look and reuses the image. The returned reference leads into looks_, and a
// later call with another pixel ratio overwrites that entry, so use it at once.
const QImage& CoverageMap::cellLook(CellState s, bool declared, qreal dpr) {
    // Two keys per state: a state numbered 2 gives 4, or 5 when declared. An untouched cell looks
    // the same either way and needs just one.
    const int key = int(s) * 2 + (declared && s != CellState::untouched ? 1 : 0);
    auto it = looks_.find(key);
    // An image drawn for another pixel ratio would be scaled and blurred, so it is drawn again,
    // for instance after a move to another screen.
    if (it != looks_.end() && it->second.devicePixelRatio() == dpr) return it->second;
    const MockPalette& p = *palette_;
    // The image has kCell * dpr real pixels a side; once its ratio is set, the drawing below goes
    // on in units of kCell.
    QImage look(QSize(kCell, kCell) * dpr, QImage::Format_ARGB32_Premultiplied);
    look.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, and the rounded box does not cover the corners.
    look.fill(Qt::transparent);
    QPainter g(&look);
    g.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, kCell, kCell);
    // 0.8 is half of the widest pen, 1.6, so the outline is not cut off at the edge of the image.
    const QRectF box = r.adjusted(0.8, 0.8, -0.8, -0.8);
    if (const std::optional<QColor> c = stateColour(s, p)) {
        // Declared knowledge gets a thinner, paler outline than tested knowledge, while the icon
        // and the fill still show the state.
        g.setPen(QPen(withAlpha(*c, declared ? 0.35 : 0.8), declared ? 1 : 1.6));
        g.setBrush(withAlpha(*c, s == CellState::solid ? 0.22 : 0.14));
        g.drawRoundedRect(box, 8, 8);
        paintDeskIcon(g, stateIcon(s), QRectF(r.center().x() - 7.5, r.center().y() - 7.5, 15, 15), *c);
    } else {
        g.setPen(QPen(p.hairline, 1));
        g.setBrush(p.faint);
        g.drawRoundedRect(box, 8, 8);
    }
    // Ends the painting before the image is copied into the cache, so that no painter is active on
    // it at that moment.
    g.end();
    return looks_[key] = look;
}

bool CoverageMap::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Tooltips are looked up by position, since the cells are not widgets of their own. Away
        // from a cell the text is hidden, so the last cell's tooltip does not linger.
        const int i = cellAt(help->pos());
        if (i >= 0)
            QToolTip::showText(help->globalPos(),
                               cellTooltip(all_[size_t(i)], masteryOf(mastery_, all_[size_t(i)].topicId)), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void CoverageMap::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int i = cellAt(e->position().toPoint());
    if (i >= 0) openCellMenu(i);
}

// Returns null for an index outside all_. The menu is shown without waiting for a choice and
// deletes itself on closing, so the returned pointer must not be kept past that.
QMenu* CoverageMap::openCellMenu(int index) {
    if (index < 0 || size_t(index) >= all_.size()) return nullptr;
    // Copied because the actions fire after this method has returned.
    const MapTopic topic = all_[size_t(index)];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cellMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const MockPalette& p = *palette_;
    // Hairline and faint are written with their alpha, which the plain name() form would drop;
    // paper and ink go in without it.
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px; }"
                       "QMenu::item { padding: 8px 18px; } QMenu::item:selected { background: %4; }")
            .arg(p.paper.name(), p.ink.name(), p.hairline.name(QColor::HexArgb), p.faint.name(QColor::HexArgb)));
    QAction* read = menu->addAction(QStringLiteral("Read it"));
    QAction* practise = menu->addAction(QStringLiteral("Practise it"));
    // With `this` as context the connection ends when the map is destroyed, so the handler cannot
    // run on a map that is gone.
    connect(read, &QAction::triggered, this, [this, topic] {
        if (onRead_) onRead_(topic);
    });
    connect(practise, &QAction::triggered, this, [this, topic] {
        if (onPractise_) onPractise_(topic);
    });
    // The menu is placed below the cell's rectangle, which has to come from a layout for the
    // current width.
    layoutFor(width());
    QRect cell;
    for (const Item& it : items_)
        if (it.kind == Item::cell && it.index == index) cell = it.rect;
    menu->popup(mapToGlobal(cell.bottomLeft() + QPoint(0, 2)));
    return menu;
}

} // namespace quirn
