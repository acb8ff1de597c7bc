#include "account/todos_list.h"

#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <climits>

namespace quirn {

namespace {

using Kind = TodosList::Row::Kind;

// The column's edges, the gaps between rows and the rows' own insets, as the window's look has them.
constexpr int kTop = 12, kRight = 4;
constexpr int kSectionGap = 16, kAfterSection = 8, kTodayGap = 6, kGoalGap = 8;
constexpr int kGlyphGap = 6;

QFont sectionFont() {
    QFont f = DeskType::small().withWeight(600).font;
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return f;
}
QFont goalFont() {
    return DeskType::body().withSize(15).withWeight(600).font;
}
QFont strikeOut(QFont f) {
    f.setStrikeOut(true);
    return f;
}

int lineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

// The ellipse sits 2 px inside its box so that the 1.8 px pen, which spreads 0.9 px to either
// side, stays within it: a 22 px box gives an 18 px ring.
void paintRing(QPainter& p, const QRectF& r, const QColor& c, bool filled) {
    const QRectF ring = r.adjusted(2, 2, -2, -2);
    p.setPen(QPen(c, 1.8));
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawEllipse(ring);
}

// With Qt::TextWordWrap the text flows over as many lines as it needs and is not elided, so the
// caller must have reserved the height. Otherwise it is cut to one line, with an ellipsis where it
// exceeds the rectangle's width.
void paintText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& colour,
               int flags = int(Qt::AlignLeft | Qt::AlignVCenter)) {
    p.setFont(font);
    p.setPen(colour);
    if (flags & Qt::TextWordWrap) {
        p.drawText(r, flags, text);
        return;
    }
    p.drawText(r, flags | Qt::TextSingleLine, QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width()));
}

} // namespace

TodosList::TodosList(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Needed besides the overridden hasHeightForWidth, because a scroll area asks the size policy
    // of a widget that has no layout.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without tracking, move events come only while a button is held, and the hand cursor would
    // not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TodosList::showRows(QList<Row> rows) {
    rows_ = std::move(rows);
    messageIcon_ = DeskIcon::none;
    messageLine_.clear();
    messageSecond_.clear();
    // The old rectangles may not match the new rows in number or height; an impossible width makes
    // the next reader lay out again.
    laidOutWidth_ = -1;
    if (current_ >= rows_.size()) current_ = int(rows_.size()) - 1;
    // The kept position may now hold a section label, which must not be current. moveCurrent looks
    // further down first, then falls back to the first row that is not a label.
    if (current_ >= 0 && rows_[current_].kind == Kind::section) moveCurrent(1);
    pressed_ = {};
    updateGeometry();
    update();
}

void TodosList::showMessage(DeskIcon icon, const QString& line, const QString& second) {
    rows_.clear();
    rects_.clear();
    messageIcon_ = icon;
    messageLine_ = line;
    messageSecond_ = second;
    current_ = -1;
    pressed_ = {};
    updateGeometry();
    update();
}

QStringList TodosList::texts() const {
    QStringList out;
    if (rows_.isEmpty()) {
        if (!messageLine_.isEmpty()) out << messageLine_;
        if (!messageSecond_.isEmpty()) out << messageSecond_;
        return out;
    }
    for (const Row& r : rows_) {
        if (!r.text.isEmpty()) out << r.text;
        if (!r.detail.isEmpty()) out << r.detail;
    }
    return out;
}

int TodosList::todoTextHeight(const QString& text, int width) const {
    const QFont font = DeskType::body().font;
    auto w = widths_.constFind(text);
    if (w == widths_.constEnd()) w = widths_.insert(text, QFontMetricsF(font).horizontalAdvance(text));
    if (*w <= width) return lineHeight(font);
    // Only the texts too long for one line are measured wrapped.
    auto h = wrapped_.constFind(text);
    // One wrapped height is kept per text; asking at another width measures again and replaces it.
    if (h != wrapped_.constEnd() && h->first == width) return h->second;
    // The rectangle is practically unlimited in height so that wrapping alone decides the result,
    // and at least 1 px wide because a very narrow list makes the width passed in zero or
    // negative.
    const int height =
        QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), INT_MAX / 2), Qt::TextWordWrap, text).height();
    wrapped_.insert(text, {width, height});
    return height;
}

int TodosList::rowHeight(const Row& row, int width) const {
    switch (row.kind) {
    case Kind::section:
        return lineHeight(sectionFont());
    case Kind::task: {
        const int texts =
            lineHeight(DeskType::body().font) + (row.detail.isEmpty() ? 0 : lineHeight(DeskType::small().font));
        return 8 + std::max(20, texts) + 8;
    }
    case Kind::todo:
        // The text gets what is left after both 10 px edges, the 22 px ring, the 20 px cross and a
        // gap beside each, 74 px in all: a 396 px row leaves 322 px. paintRow reaches the same
        // width from the glyph rectangles; if the two differed, wrapped text could outgrow its
        // card.
        return 8 + std::max(22, todoTextHeight(row.text, width - 10 - 22 - 2 * kGlyphGap - 20 - 10)) + 8;
    case Kind::goal: {
        const int texts = lineHeight(goalFont()) + (row.detail.isEmpty() ? 0 : 1 + lineHeight(DeskType::small().font));
        return 10 + std::max(20, texts) + 10;
    }
    }
    return 0;
}

int TodosList::layOut(int width, bool place) const {
    if (rows_.isEmpty()) {
        if (place) rects_.clear();
        return 0;
    }
    const int rowWidth = std::max(0, width - kRight);
    if (place) rects_.resize(rows_.size());
    int y = kTop;
    for (int i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (i > 0) {
            const Row& before = rows_[i - 1];
            if (r.kind == Kind::section)
                y += kSectionGap;
            else if (before.kind == Kind::section)
                y += kAfterSection;
            else
                y += r.kind == Kind::goal ? kGoalGap : kTodayGap;
        }
        const int h = rowHeight(r, rowWidth);
        if (place) rects_[i] = QRectF(0, y, rowWidth, h);
        y += h;
    }
    if (place) laidOutWidth_ = width;
    return y;
}

int TodosList::heightForWidth(int width) const {
    return layOut(width, false);
}

QSize TodosList::sizeHint() const {
    return {200, layOut(width() > 0 ? width() : 200, false)};
}

void TodosList::resizeEvent(QResizeEvent*) {
    laidOutWidth_ = -1;
}

QRectF TodosList::toggleRect(const QRectF& row) const {
    return {row.left() + 10, row.top() + 8, 22, 22};
}

QRectF TodosList::removeRect(const QRectF& row) const {
    return {row.right() - 10 - 20, row.top() + 8, 20, 20};
}

// The index counts within a kind, so the rows are searched for it. The result is rounded outwards
// to whole pixels.
QRect TodosList::partRect(Part part, int index) const {
    if (laidOutWidth_ != width()) layOut(width(), true);
    const Kind kind = part == Part::task ? Kind::task : part == Part::goal ? Kind::goal : Kind::todo;
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind != kind || rows_[i].index != index) continue;
        const QRectF& r = rects_[i];
        if (part == Part::toggle) return toggleRect(r).toAlignedRect();
        if (part == Part::remove) return removeRect(r).toAlignedRect();
        return r.toAlignedRect();
    }
    return {};
}

TodosList::Hit TodosList::hitAt(const QPointF& pos) const {
    if (laidOutWidth_ != width()) layOut(width(), true);
    for (int i = 0; i < rows_.size(); ++i) {
        const QRectF& r = rects_[i];
        if (!r.contains(pos)) continue;
        switch (rows_[i].kind) {
        case Kind::section:
            return {};
        case Kind::task:
            return {Part::task, i};
        case Kind::goal:
            return {Part::goal, i};
        case Kind::todo:
            if (toggleRect(r).contains(pos)) return {Part::toggle, i};
            if (removeRect(r).contains(pos)) return {Part::remove, i};
            return {Part::todo, i};
        }
    }
    return {};
}

void TodosList::activate(const Hit& hit) {
    if (hit.part == Part::none || hit.part == Part::todo || hit.row < 0 || hit.row >= rows_.size()) return;
    // A Hit holds a position in rows_, while the callback wants the index within the kind.
    const int index = rows_[hit.row].index;
    // The callback may show new rows at once; nothing of this list is read after it.
    if (onActivate) onActivate(hit.part, index);
}

void TodosList::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the remembered press, so a glyph click interrupted that way
    // does not complete.
    pressed_ = event->button() == Qt::LeftButton ? hitAt(event->position()) : Hit{};
}

void TodosList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const Hit hit = hitAt(event->position());
    const Hit pressed = pressed_;
    pressed_ = {};
    // Whole rows open on a release over them; the glyphs want the press on them too.
    const bool glyph = hit.part == Part::toggle || hit.part == Part::remove;
    if (glyph && !(pressed == hit)) return;
    activate(hit);
}

void TodosList::mouseMoveEvent(QMouseEvent* event) {
    const Part part = hitAt(event->position()).part;
    const bool hand = part != Part::none && part != Part::todo;
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TodosList::leaveEvent(QEvent*) {
    unsetCursor();
}

// The step is 1 or -1; zero would keep the loop from advancing. Labels are passed over: with a
// label at 0 and a task at 1, Up from 1 skips 0, runs off the top and leaves 1 current.
void TodosList::moveCurrent(int step) {
    for (int i = current_ + step; i >= 0 && i < rows_.size(); i += step)
        if (rows_[i].kind != Kind::section) {
            current_ = i;
            return;
        }
    // Past either end the current row stays; one that is no longer a row becomes the first row.
    if (current_ >= 0 && current_ < rows_.size() && rows_[current_].kind != Kind::section) return;
    current_ = -1;
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind != Kind::section) {
            current_ = i;
            return;
        }
}

void TodosList::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        moveCurrent(key == Qt::Key_Down ? 1 : -1);
        update();
        return;
    }
    // With no current row the key goes to the base class, which ignores it so that the parent can
    // have it.
    if (current_ < 0 || current_ >= rows_.size()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Kind kind = rows_[current_].kind;
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The last case can take the row for a goal because showRows and moveCurrent never leave
        // current_ on a section.
        activate({kind == Kind::todo ? Part::toggle : kind == Kind::task ? Part::task : Part::goal, current_});
        return;
    }
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && kind == Kind::todo) {
        activate({Part::remove, current_});
        return;
    }
    QWidget::keyPressEvent(event);
}

void TodosList::focusInEvent(QFocusEvent*) {
    // From -1 a step down begins at row 0, so the first row that is not a label becomes current. A
    // row chosen earlier is kept when the focus returns.
    if (current_ < 0) moveCurrent(1);
    update();
}

void TodosList::focusOutEvent(QFocusEvent*) {
    update();
}

void TodosList::paintRow(QPainter& p, int i) const {
    const MockPalette& pal = *palette_;
    const Row& row = rows_[i];
    const QRectF r = rects_[i];
    if (row.kind == Kind::section) {
        paintText(p, r, row.text, sectionFont(), pal.muted);
        return;
    }
    // The card: faint fill and hairline, or the primary goal's accent tint.
    const bool highlighted = row.kind == Kind::goal && row.flag;
    const qreal radius = row.kind == Kind::goal ? 12 : 11;
    if (highlighted) {
        // Each border is inset by half its pen, 0.75 px for 1.5 and 0.5 px for 1, so the stroke
        // stays inside the row.
        p.setPen(QPen(pal.accent, 1.5));
        p.setBrush(withAlpha(pal.accent, pal.dark ? 0.16 : 0.10));
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    } else {
        p.setPen(QPen(pal.hairline, 1));
        p.setBrush(pal.faint);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    if (i == current_ && hasFocus()) {
        p.setPen(QPen(pal.accentDeep, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
    const QFont body = DeskType::body().font;
    const QFont small = DeskType::small().font;
    switch (row.kind) {
    case Kind::task: {
        const QRectF content = r.adjusted(12, 8, -10, -8);
        const QRectF play(content.left(), content.center().y() - 10, 20, 20);
        paintRing(p, play, pal.accentDeep, false);
        QPainterPath tri;
        tri.moveTo(play.center() + QPointF(-2.5, -4));
        tri.lineTo(play.center() + QPointF(4, 0));
        tri.lineTo(play.center() + QPointF(-2.5, 4));
        tri.closeSubpath();
        p.fillPath(tri, pal.accentDeep);
        const QRectF arrow(content.right() - 18, content.center().y() - 9, 18, 18);
        paintDeskIcon(p, DeskIcon::arrowRight, arrow, pal.muted);
        const qreal x = play.right() + kGlyphGap;
        const qreal w = arrow.left() - kGlyphGap - x;
        const int titleH = lineHeight(body);
        const int subH = row.detail.isEmpty() ? 0 : lineHeight(small);
        // Centres the text block in the content: an 18 px title without a subject in 20 px starts
        // 1 px down.
        const qreal top = content.top() + std::max(0.0, (content.height() - titleH - subH) / 2);
        paintText(p, QRectF(x, top, w, titleH), row.text, body, pal.ink);
        if (subH) paintText(p, QRectF(x, top + titleH, w, subH), row.detail, small, pal.muted);
        break;
    }
    case Kind::todo: {
        const QRectF toggle = toggleRect(r);
        if (row.flag) {
            paintRing(p, toggle, pal.accentDeep, true);
            paintDeskIcon(p, DeskIcon::check, toggle.adjusted(4, 4, -4, -4), pal.paper);
        } else {
            paintRing(p, toggle, pal.muted, false);
        }
        const QRectF remove = removeRect(r);
        paintDeskIcon(p, DeskIcon::close, remove.adjusted(2, 2, -2, -2), pal.muted);
        const qreal x = toggle.right() + kGlyphGap;
        const QRectF text(x, r.top() + 8, remove.left() - kGlyphGap - x, r.height() - 16);
        paintText(p, text, row.text, row.flag ? strikeOut(body) : body, row.flag ? pal.muted : pal.ink,
                  int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextWordWrap);
        break;
    }
    case Kind::goal: {
        const QRectF content = r.adjusted(12, 10, -10, -10);
        const QRectF mark(content.left(), content.center().y() - 10, 20, 20);
        paintDeskIcon(p, row.flag ? DeskIcon::check : DeskIcon::book, mark, row.flag ? pal.accentDeep : pal.muted);
        const qreal x = mark.right() + kGlyphGap;
        const qreal w = content.right() - x;
        const QFont name = goalFont();
        const int nameH = lineHeight(name);
        const int detailH = row.detail.isEmpty() ? 0 : 1 + lineHeight(small);
        const qreal top = content.top() + std::max(0.0, (content.height() - nameH - detailH) / 2);
        paintText(p, QRectF(x, top, w, nameH), row.text, name, pal.ink);
        // detailH includes the 1 px gap under the name, which is not part of the text's own
        // height.
        if (detailH) paintText(p, QRectF(x, top + nameH + 1, w, detailH - 1), row.detail, small, pal.muted);
        break;
    }
    case Kind::section:
        break;
    }
}

void TodosList::paintMessage(QPainter& p) const {
    const MockPalette& pal = *palette_;
    const QFont body = DeskType::body().font;
    const QFont small = DeskType::small().font;
    const int firstH = lineHeight(body);
    const int secondH = messageSecond_.isEmpty() ? 0 : 6 + lineHeight(small);
    const int block = 32 + 14 + firstH + secondH;
    const qreal top = (height() - block) / 2.0;
    const qreal cx = width() / 2.0;
    paintDeskIcon(p, messageIcon_, QRectF(cx - 14, top + 2, 28, 28), pal.muted);
    paintText(p, QRectF(0, top + 46, width(), firstH), messageLine_, body, pal.muted, Qt::AlignCenter);
    if (secondH)
        paintText(p, QRectF(0, top + 46 + firstH + 6, width(), secondH - 6), messageSecond_, small, pal.muted,
                  Qt::AlignCenter);
}

void TodosList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (rows_.isEmpty()) {
        if (!messageLine_.isEmpty()) paintMessage(p);
        return;
    }
    if (laidOutWidth_ != width()) layOut(width(), true);
    // Only the rows the exposed area meets are drawn; those below it end the walk.
    const QRectF exposed = QRectF(event->rect()).adjusted(0, -2, 0, 2);
    for (int i = 0; i < rows_.size(); ++i) {
        if (rects_[i].top() > exposed.bottom()) break;
        if (rects_[i].bottom() < exposed.top()) continue;
        paintRow(p, i);
    }
}

} // namespace quirn
