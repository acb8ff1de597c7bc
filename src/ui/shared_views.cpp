/*
 * Turns an error text into a panel kind, and the kind into default texts that SurfaceStatus merges
 * with the caller's options to build a centred, scrollable column of icon, title, message and
 * wrapping buttons. QuestionChooser instead builds its cards once, asking its state callback for
 * each question, so the cards and the read count are a snapshot from construction. ScaledMath
 * likewise typesets once and only changes its scale when it paints. WrapLayout and ColumnScroll
 * both work from a height measured for a given width, which is what keeps wrapped text and buttons
 * from being cut. ProgressRing holds its timer handle only between show and hide.
 */
#include "ui/shared_views.h"

#include "platform/clock.h"
#include "texmath/tex_formula.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

// ---------------------------------------------------------------------------------------------
// classifySurfaceError

SurfaceStatusKind classifySurfaceError(const std::optional<QString>& message, bool empty) {
    // A present but empty text is not the same as no text: it passes on to the keyword tests,
    // matches none and ends as error.
    if (!message) return empty ? SurfaceStatusKind::empty : SurfaceStatusKind::loading;
    const QString m = message->toLower();
    // The words must be written in lower case, because they are compared with the lower-cased
    // message.
    auto any = [&](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(), [&](const char* w) { return m.contains(QLatin1String(w)); });
    };
    if (any({"sign in", "sign-in"})) return SurfaceStatusKind::signIn;
    // The order of the tests decides mixed texts: "Sign in failed: connection lost" is already
    // signIn, while "Network not available" stops here as offline and never reaches the empty
    // test.
    if (any({"socket", "network", "connection", "failed host", "lookup", "unreachable", "timed out", "timeout"}))
        return SurfaceStatusKind::offline;
    // A match here costs the panel its retry button, since the spec for empty has retry false.
    if (any({"available yet", "not available", "no placement", "nothing here", "all caught up"}))
        return SurfaceStatusKind::empty;
    return SurfaceStatusKind::error;
}

SurfaceStatusSpec surfaceStatusSpec(SurfaceStatusKind kind) {
    switch (kind) {
    case SurfaceStatusKind::signIn:
        return {
            DeskIcon::account, QStringLiteral("Sign in to continue"),
            QStringLiteral("Free with a quirn account. Signing in is how your course and progress are saved to you."),
            true};
    case SurfaceStatusKind::offline:
        return {DeskIcon::cloudOff, QStringLiteral("You're offline"),
                QStringLiteral("Check your connection and try again."), true};
    case SurfaceStatusKind::empty:
        return {DeskIcon::inbox, QStringLiteral("Nothing here yet"), std::nullopt, false};
    // Both leave the switch for the return below, which also covers any value without a case.
    // SurfaceStatus handles loading before it asks for a spec, so the error text never stands in
    // for loading there.
    case SurfaceStatusKind::error:
    case SurfaceStatusKind::loading:
        break;
    }
    return {DeskIcon::error, QStringLiteral("Something went wrong"),
            QString::fromUtf8("That didn\u2019t load. Please try again."), true};
}

// ---------------------------------------------------------------------------------------------
// ProgressRing

ProgressRing::ProgressRing(PalettePtr palette, int diameter, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), diameter_(diameter) {
    setFixedSize(diameter, diameter);
}

// Defined here because the header only forward-declares TimerHandle, and the unique_ptr needs the
// complete type to destroy it.
ProgressRing::~ProgressRing() = default;

void ProgressRing::showEvent(QShowEvent*) {
    // Each tick adds 6 degrees, so a full turn takes 60 ticks, and fmod keeps the angle below 360.
    // The callback captures this, which holds because the ring itself owns the handle.
    spin_ = Clock::instance().every(16, [this] {
        angle_ = std::fmod(angle_ + 6, 360);
        update();
    });
}

void ProgressRing::hideEvent(QHideEvent*) {
    spin_.reset();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the diameter but at least 2: a 36 ring gets 3.6, a 12 ring gets 2.
    // Half the stroke falls outside the ellipse's edge, so insetting by a whole stroke keeps it
    // inside the widget.
    const qreal w = std::max(2.0, diameter_ / 10.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.setPen(QPen(withAlpha(palette_->accentDeep, 0.18), w));
    p.drawEllipse(r);
    p.setPen(QPen(palette_->accentDeep, w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
    // therefore makes the 100 degree arc turn clockwise.
    p.drawArc(r, int(-angle_ * 16), 100 * 16);
}

// ---------------------------------------------------------------------------------------------
// SurfaceStatus

namespace {

class IconView : public QWidget {
public:
    IconView(DeskIcon icon, int size, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), icon_(icon), color_(color) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintDeskIcon(p, icon_, rect(), color_);
    }

private:
    DeskIcon icon_;
    QColor color_;
};

QLabel* styledLabel(const QString& text, const DeskTextStyle& style, QWidget* parent) {
    return deskTextLabel(text, style, {}, false, parent);
}

// A vertical scroll view whose content takes the view's width and at least its height, and
// scrolls only when its height for that width is taller than the view. (A resizable
// QScrollArea keeps a scroll bar for content that has a height for its width once the view
// has shrunk, even when the content fits.)
class ColumnScroll : public QScrollArea {
public:
    explicit ColumnScroll(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        // Sizing the content is left to fit(); a resizable scroll area would set the size itself.
        setWidgetResizable(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    void fit() {
        QWidget* content = widget();
        // A resize can arrive before the content has been set.
        if (!content) return;
        // This is the viewport's size as if no scroll bar were shown, so the result does not
        // depend on whether a bar happens to be visible now.
        const QSize room = maximumViewportSize();
        auto heightAt = [&](int w) {
            // A negative result means the content has no height for a width, so its size hint is
            // used.
            const int h = content->heightForWidth(w);
            return h >= 0 ? h : content->sizeHint().height();
        };
        int w = room.width();
        int h = heightAt(w);
        if (h > room.height()) {
            // The bar takes width away, and narrower text may wrap onto more lines, so the height
            // is measured again. With 300 x 200 of room and a bar 10 wide, content 240 high at 300
            // is measured anew at 290.
            w = std::max(0, room.width() - verticalScrollBar()->sizeHint().width());
            h = heightAt(w);
        }
        // Content shorter than the view is stretched to its height, which gives the page's
        // stretches the space they need to centre the column.
        content->resize(w, std::max(h, room.height()));
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        fit();
    }
};

} // namespace

WrapLayout::WrapLayout(int gap, bool centred) : gap_(gap), centred_(centred) {
    // place() works from the rectangle's own corner and ignores margins, so they have to stay at
    // 0.
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not their widgets, which belong to their parent widget. takeAt
// returns null once the list is empty, and that ends the loop.
WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// The caller owns the returned item and must delete it; the items after it move down by one index.
QLayoutItem* WrapLayout::takeAt(int i) {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = items_[size_t(i)];
    items_.erase(items_.begin() + i);
    return item;
}

// The preferred size puts everything on one line: items 100 and 80 wide with a gap of 8 ask for
// 188.
QSize WrapLayout::sizeHint() const {
    int w = 0, h = 0;
    for (auto* i : items_) {
        w += i->sizeHint().width() + (w ? gap_ : 0);
        h = std::max(h, i->sizeHint().height());
    }
    return {w, h};
}

// A line can shrink to one item, so the widest item sets the minimum width. The height covers one
// line only; heightForWidth answers for wrapped lines.
QSize WrapLayout::minimumSize() const {
    int w = 0, h = 0;
    for (auto* i : items_) {
        w = std::max(w, i->minimumSize().width());
        h = std::max(h, i->sizeHint().height());
    }
    return {w, h};
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Items without a widget, such as spacers or nested layouts, never count as full.
bool WrapLayout::full(QLayoutItem* item) {
    return item->widget() && item->widget()->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding;
}

// Measuring and placing share this one pass, so heightForWidth cannot disagree with setGeometry.
// Take width 200, gap 8 and items 90, 80 and 70 wide, each 30 high: 90 + 8 + 80 = 178 fits, the
// third would make 256 and wraps. The lines start at x 11 and 65 when centred, and the height is
// 30 + 8 + 30 = 68.
int WrapLayout::place(const QRect& rect, bool apply) const {
    const int width = rect.width();
    int y = 0;
    std::vector<QLayoutItem*> line;
    int lineW = 0, lineH = 0;
    auto flush = [&] {
        int x = centred_ ? (width - lineW) / 2 : 0;
        for (auto* item : line) {
            const QSize s = item->sizeHint();
            const int ww = full(item) ? width : std::min(width, s.width());
            if (apply) item->setGeometry(QRect(rect.x() + x, rect.y() + y, ww, s.height()));
            x += ww + gap_;
        }
        // An empty line adds no height, so the closing flush does nothing after a full-width item
        // that has already ended its line.
        if (!line.empty()) y += lineH + gap_;
        line.clear();
        lineW = lineH = 0;
    };
    for (auto* item : items_) {
        const QSize s = item->sizeHint();
        const int ww = full(item) ? width : std::min(width, s.width());
        // A full-width item first ends the line before it and then, below, its own, so nothing
        // shares its line. The test for an empty line stops a too wide item from flushing a line
        // that holds nothing.
        if (!line.empty() && (full(item) || lineW + gap_ + ww > width)) flush();
        line.push_back(item);
        lineW += (lineW ? gap_ : 0) + ww;
        lineH = std::max(lineH, s.height());
        if (full(item)) flush();
    }
    flush();
    // Each line added a gap after itself, so the last one is taken off; with no items the result
    // is held at 0 instead of going negative.
    return std::max(0, y - gap_);
}

SurfaceStatus::SurfaceStatus(PalettePtr palette, SurfaceStatusKind kind, Options options, QWidget* parent)
    : QWidget(parent), kind_(kind) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Loading uses none of the options and returns early, which leaves the title and message empty
    // and the panel without buttons.
    if (kind == SurfaceStatusKind::loading) {
        outer->addStretch();
        outer->addWidget(new ProgressRing(palette, 36, this), 0, Qt::AlignCenter);
        outer->addStretch();
        return;
    }
    const SurfaceStatusSpec spec = surfaceStatusSpec(kind);
    auto* scroll = new ColumnScroll(this);
    scroll->viewport()->setAutoFillBackground(false);
    styleDeskScrollArea(scroll, *palette);
    outer->addWidget(scroll);

    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(holder);
    column->setMaximumWidth(340);
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(0);
    centring->addStretch();
    // The stretch factor gives width to the column first, up to its maximum of 340; the stretches
    // on either side share what is left.
    centring->addWidget(column, 1);
    centring->addStretch();

    col->addWidget(new IconView(options.icon.value_or(spec.icon), 34, palette->muted, column), 0, Qt::AlignHCenter);
    col->addSpacing(12);
    title_ = options.title.value_or(spec.title);
    auto* title = styledLabel(title_, DeskType::title().withColor(palette->ink), column);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    col->addWidget(title);
    // A message from the caller wins even if it is an empty string. The kind empty has no default,
    // so without one both the label and its spacing are left out.
    message_ = options.message ? options.message : spec.message;
    if (message_) {
        col->addSpacing(6);
        auto* msg = styledLabel(*message_, DeskType::body().withColor(palette->muted), column);
        msg->setAlignment(Qt::AlignCenter);
        msg->setWordWrap(true);
        col->addWidget(msg);
    }
    if (spec.retry || options.actionLabel) {
        auto* row = new WrapLayout(8);
        bool any = false;
        // A signIn panel without a sign-in handler falls through to the retry branch and offers
        // "Try again" if onRetry is set. With both handlers, only the sign-in button appears.
        if (kind == SurfaceStatusKind::signIn && options.onSignIn) {
            HighlighterButton::Options o;
            o.icon = DeskIcon::login;
            auto* b = new HighlighterButton(QStringLiteral("Sign in with Google"), palette, o);
            b->setOnPressed(options.onSignIn);
            row->addWidget(b);
            any = true;
        } else if (spec.retry && options.onRetry) {
            auto* b = new GhostButton(QStringLiteral("Try again"), palette, true);
            b->setOnTap(options.onRetry);
            row->addWidget(b);
            any = true;
        }
        // The extra action needs both a label and a handler; either one alone shows nothing.
        if (options.actionLabel && options.onAction) {
            auto* b = new GhostButton(*options.actionLabel, palette, true);
            b->setOnTap(options.onAction);
            row->addWidget(b);
            any = true;
        }
        if (any) {
            col->addSpacing(18);
            // Adding the row hands it to the column's layout, and its buttons, created without a
            // parent, become children of the column.
            col->addLayout(row);
        } else {
            // The row has no owner yet, so it must be deleted by hand.
            delete row;
        }
    }
    // Centre the column vertically inside the scroll area.
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addStretch();
    pageLayout->addWidget(holder);
    pageLayout->addStretch();
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    // Setting the widget does not fit it to the view, so the first fit is done here; later ones
    // come from resizeEvent.
    scroll->fit();
}

QStringList SurfaceStatus::buttonLabels() const {
    QStringList labels;
    // The search covers all descendants, as the buttons sit several widgets deep inside the scroll
    // area.
    for (auto* b : findChildren<QAbstractButton*>()) labels << b->text();
    return labels;
}

// ---------------------------------------------------------------------------------------------
// QuestionChooser

QString questionCardName(int number, CoachQuestionState state, bool current, const QString& preview) {
    const char* word = state == CoachQuestionState::read      ? "read"
                       : state == CoachQuestionState::skipped ? "skipped"
                                                              : "not read";
    // The word, the open mark and the preview are filled in by a single arg call, so a "%2" inside
    // a question's text is left as it is. Question 3, skipped and current, reads "Question 3,
    // skipped, currently open. " followed by its preview.
    return QStringLiteral("Question %1, %2%3. %4")
        .arg(number)
        .arg(QLatin1String(word), current ? QStringLiteral(", currently open") : QString(), preview);
}

namespace {

class QuestionCard : public QAbstractButton {
public:
    QuestionCard(PalettePtr palette, int number, ChooserQuestion q, CoachQuestionState state, bool current)
        : palette_(std::move(palette)), number_(number), q_(std::move(q)), state_(state), current_(current) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(questionCardName(number, state, current, q_.preview));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Together with the list's spacing of 8 this makes the step of 92 per card that
        // initialOffset counts with; change them together.
        setFixedHeight(84);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        const bool read = state_ == CoachQuestionState::read;
        // A read card is a quieter faint: the faint fill at 45 % of its own opacity.
        const QColor fill = current_ ? withAlpha(pal.accent, 0.16)
                            : read   ? withAlpha(pal.faint, pal.faint.alphaF() * 0.45)
                                     : pal.faint;
        // The outline is centred on its path, so insetting by half its width keeps it whole inside
        // the card.
        const qreal bw = current_ ? 1.5 : 1;
        p.setPen(QPen(current_ ? pal.accent : pal.hairline, bw));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 14, 14);
        // status dot
        const QRectF dot(14, 12, 20, 20);
        if (state_ == CoachQuestionState::read) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.secondary);
            p.drawEllipse(dot);
            paintDeskIcon(p, DeskIcon::check, QRectF(dot.center() - QPointF(7, 7), QSizeF(14, 14)), pal.paper);
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(state_ == CoachQuestionState::skipped ? pal.muted : pal.hairline, 1.5));
            p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
            if (state_ == CoachQuestionState::skipped)
                paintDeskIcon(p, DeskIcon::minus, QRectF(dot.center() - QPointF(6, 6), QSizeF(12, 12)), pal.muted);
        }
        const QColor text = read ? pal.muted : pal.ink;
        // The text starts at 46: the dot's left edge 14, its diameter 20 and a gap of 12.
        const qreal x = 14 + 20 + 12;
        const auto label = DeskType::label().withWeight(700).withColor(text);
        const QString q = QStringLiteral("Q%1").arg(number_);
        paintDeskText(p, QRectF(x, 12, 60, 20), q, label);
        qreal after = x + deskTextWidth(q, label) + 8;
        // The right limit moves in as things are placed. On a card 300 wide it is 286; a "Skipped"
        // 40 wide is drawn from 246 and moves it to 238, and the topic gets the space between the
        // number and there.
        qreal right = width() - 14;
        const auto small = DeskType::small().withColor(pal.muted);
        if (state_ == CoachQuestionState::skipped) {
            const qreal w = deskTextWidth(QStringLiteral("Skipped"), small);
            paintDeskText(p, QRectF(right - w, 12, w + 1, 20), QStringLiteral("Skipped"), small);
            right -= w + 8;
        }
        if (!q_.topic.isEmpty()) paintDeskText(p, QRectF(after, 12, right - after, 20), q_.topic, small);
        const QString preview = q_.preview.isEmpty() ? QStringLiteral("Question %1").arg(number_) : q_.preview;
        p.setFont(DeskType::small().font);
        p.setPen(text);
        // The box is 84 - 36 - 10 = 38 high, enough for two lines of 12 * 1.35 = 16.2.
        const QRectF body(x, 36, width() - x - 14, height() - 36 - 10);
        // An empty preview skips the callback, so the "Question N" fallback is written as plain
        // text.
        if (q_.paintPreview && !q_.preview.isEmpty()) {
            q_.paintPreview(p, body, text);
            return;
        }
        const QFontMetricsF fm(DeskType::small().font);
        // Two lines at most, the second cut with an ellipsis.
        const QString first = fm.elidedText(preview, Qt::ElideNone, body.width());
        // The layout only finds where the lines break; the drawing is done by drawText below.
        QTextLayout layout(preview, DeskType::small().font);
        layout.beginLayout();
        QStringList lines;
        while (lines.size() < 2) {
            QTextLine l = layout.createLine();
            if (!l.isValid()) break;
            l.setLineWidth(body.width());
            lines << preview.mid(l.textStart(), l.textLength());
        }
        layout.endLayout();
        Q_UNUSED(first);
        if (lines.size() == 2) {
            // The second line is rebuilt from all the remaining text, not just the part that
            // fitted, because only then does elidedText see an overflow and add the ellipsis. The
            // first line starts at 0, so its length is also where the rest begins.
            const int used = int(lines[0].size());
            lines[1] = fm.elidedText(preview.mid(used), Qt::ElideRight, body.width());
        }
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QRectF(body.left(), body.top() + i * 12 * 1.35, body.width(), 12 * 1.35),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i].trimmed());
    }

private:
    PalettePtr palette_;
    int number_;
    ChooserQuestion q_;
    CoachQuestionState state_;
    bool current_;
};

class CloseControl : public QAbstractButton {
public:
    CloseControl(PalettePtr palette) : palette_(std::move(palette)) {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Close"));
        // This text is not drawn, since paintEvent paints the icon alone.
        setText(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintDeskIcon(p, DeskIcon::close, QRectF(8, 8, 20, 20), palette_->muted);
    }

private:
    PalettePtr palette_;
};

} // namespace

QuestionChooser::QuestionChooser(PalettePtr palette, QList<ChooserQuestion> questions, int currentIndex,
                                 std::function<CoachQuestionState(int)> stateOf, std::function<void(int)> onPick,
                                 std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), questions_(std::move(questions)), currentIndex_(currentIndex), stateOf_(std::move(stateOf)) {
    // The questions and stateOf parameters have been moved into the members by now, so the code
    // below, readLine() included, must use questions_ and stateOf_.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* pane = new GlassPane(palette, 16, QMargins(34, 34, 34, 34), this);
    pane->setAccessibleName(QStringLiteral("Choose a question"));
    outer->addWidget(pane);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(new Eyebrow(QStringLiteral("CHOOSE A QUESTION"), palette));
    titles->addWidget(styledLabel(readLine(), DeskType::label().withColor(palette->ink), content));
    header->addLayout(titles, 1);
    auto* close = new CloseControl(palette);
    // The lambda keeps its own copy of onClose, and the connection ends with the button. An unset
    // callback makes the click do nothing.
    QObject::connect(close, &QAbstractButton::clicked, close, [onClose] {
        if (onClose) onClose();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    col->addLayout(header);
    col->addSpacing(12);

    list_ = new QScrollArea(content);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(list_, *palette);
    auto* cards = new QWidget;
    auto* cl = new QVBoxLayout(cards);
    // The top margin must stay 0, because initialOffset takes card i to start at 92 * i.
    cl->setContentsMargins(12, 0, 12, 16);
    cl->setSpacing(8);
    for (int i = 0; i < questions_.size(); ++i) {
        // Cards are numbered from 1, while stateOf_ and onPick get the index from 0. Without a
        // state callback each card is unread.
        auto* card = new QuestionCard(palette, i + 1, questions_[i],
                                      stateOf_ ? stateOf_(i) : CoachQuestionState::unread, i == currentIndex_);
        QObject::connect(card, &QAbstractButton::clicked, card, [onPick, i] {
            if (onPick) onPick(i);
        });
        cl->addWidget(card);
    }
    // Keeps a short list at the top instead of spreading its cards over the height.
    cl->addStretch();
    list_->setWidget(cards);
    col->addWidget(list_, 1);
    pane->setChild(content);
}

// The callback is asked anew on each call, so the result can differ from the label, which keeps
// the count from construction. Without a callback the count is 0.
QString QuestionChooser::readLine() const {
    int read = 0;
    for (int i = 0; i < questions_.size(); ++i)
        if (stateOf_ && stateOf_(i) == CoachQuestionState::read) ++read;
    return QStringLiteral("%1 of %2 read").arg(read).arg(questions_.size());
}

void QuestionChooser::showEvent(QShowEvent*) {
    // Only the first show sets the position, so hiding and showing the chooser keeps the place the
    // user scrolled to.
    if (scrolled_) return;
    scrolled_ = true;
    // The cards need their full height first, because setValue cuts the offset to the bar's
    // current range. For index 5 the offset is 92 * 5 - 80 = 380, which leaves 80 above that card;
    // index 0 gives 0.
    list_->widget()->adjustSize();
    list_->verticalScrollBar()->setValue(initialOffset(currentIndex_));
}

// ---------------------------------------------------------------------------------------------
// WheelScrollsSideways

WheelScrollsSideways::WheelScrollsSideways(QAbstractScrollArea* view) : QObject(view), view_(view) {
    // Wheel events of a scroll area arrive at its viewport, so the filter goes there and not on
    // the view.
    if (view) view->viewport()->installEventFilter(this);
}

std::optional<int> WheelScrollsSideways::targetFor(int current, int minimum, int maximum, int dx, int dy) {
    // A step with any sideways part is left to the view's own handling.
    if (dx != 0 || dy == 0) return std::nullopt;
    // With a maximum of 100, a step of 30 from 90 goes to 100; from 100 it changes nothing and
    // gives none.
    const int target = std::clamp(current + dy, minimum, maximum);
    if (target == current) return std::nullopt;
    return target;
}

bool WheelScrollsSideways::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Wheel || !view_) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A wheel step down (a negative angle) scrolls towards the end, as it scrolls a page down.
    const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
    QScrollBar* bar = view_->horizontalScrollBar();
    if (!bar) return false;
    // The signs are flipped because a step down has a negative delta: an angle delta of -120 moves
    // the bar from 40 to 160, range permitting.
    if (auto t = targetFor(bar->value(), bar->minimum(), bar->maximum(), -delta.x(), -delta.y())) bar->setValue(*t);
    // Returning false lets the event travel on even when the strip has moved.
    return false;
}

// ---------------------------------------------------------------------------------------------
// ScaledMath

struct ScaledMath::Impl {
    QString tex;
    DeskTextStyle style;
    texmath::TexFormula formula;
};

ScaledMath::ScaledMath(const QString& tex, const DeskTextStyle& style, QWidget* parent)
    : QWidget(parent), impl_(std::make_unique<Impl>()) {
    impl_->tex = tex;
    impl_->style = style;
    // Typesetting happens once, at the style's own size; fitting the widget is left to the
    // painter's scale. An invalid colour becomes black, as in the plain text fallback.
    impl_->formula =
        texmath::TexFormula::typeset(tex, style.pixelSize(), style.color.isValid() ? style.color : Qt::black);
}

// Impl is complete only in this source, so the destructor has to be defined here.
ScaledMath::~ScaledMath() = default;

bool ScaledMath::typeset() const {
    return impl_->formula.ok();
}

QSize ScaledMath::sizeHint() const {
    // toSize rounds to the nearest integer, so a width of 40.4 would become 40 and force a scale
    // below 1 at the hinted size; the extra pixel makes it 41.
    if (typeset()) return impl_->formula.size().toSize() + QSize(1, 1);
    const QFontMetricsF fm(impl_->style.font);
    return QSize(int(std::ceil(fm.horizontalAdvance(impl_->tex))), int(std::ceil(fm.height())));
}

qreal ScaledMath::currentScale() const {
    const QSizeF natural = typeset() ? impl_->formula.size() : QSizeF(sizeHint());
    // An empty size would mean dividing by zero below.
    if (natural.isEmpty()) return 1;
    // The tighter side decides: 100 x 20 in a widget of 50 x 20 gives 0.5, while any larger widget
    // stays at 1.
    return std::min({1.0, width() / natural.width(), height() / natural.height()});
}

void ScaledMath::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal s = currentScale();
    if (typeset()) {
        const qreal h = impl_->formula.height() * s;
        impl_->formula.paintAt(p, QPointF(0, (height() - h) / 2), s);
        return;
    }
    const QSizeF natural = sizeHint();
    // The shift comes before the scale because it is in widget pixels; the other way round it
    // would be scaled as well.
    p.translate(0, (height() - natural.height() * s) / 2);
    p.scale(s, s);
    p.setFont(impl_->style.font);
    p.setPen(impl_->style.color.isValid() ? impl_->style.color : QColor(Qt::black));
    p.drawText(QRectF(QPointF(0, 0), natural), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, impl_->tex);
}

// ---------------------------------------------------------------------------------------------
// OverlayInsets

OverlayInsets::OverlayInsets(QWidget* child, int topInset, QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, topInset, 0, 0);
    // The layout makes the child a child of this widget; a null child leaves just an empty holder.
    if (child) l->addWidget(child);
}

} // namespace quirn
