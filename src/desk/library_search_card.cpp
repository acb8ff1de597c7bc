/*
 * Builds the search card and keeps it in step with two sources: the text in the field and the
 * search data on the state. Typing, Enter and the clear control lead to searchEncyclopedia(),
 * whose outcome is read back from the state when AppState::changed fires. refreshResults()
 * rebuilds the results area from that data, and refreshAsk() rebuilds the ask row from the text
 * alone. Both depend on the field, so whatever changes its text has to call both.
 */
#include "desk/library_search_card.h"

#include "desk/centred_card.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"
#include "ui/shared_views.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// A rounded box painted with a fill and border; with an action, a whole-row tap target.
class SearchRow : public QWidget {
public:
    SearchRow(QColor fill, QColor border, std::function<void()> onTap)
        : fill_(fill), border_(border), onTap_(std::move(onTap)) {
        if (onTap_) setCursor(Qt::PointingHandCursor);
    }
    // Does nothing without an action, which lets the same class draw the plain box around the
    // search field.
    void tap() {
        if (onTap_) onTap_();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border_, 1));
        p.setBrush(fill_);
        // The half-pixel inset puts the centre of the 1 px pen in the middle of a pixel, so the
        // border is sharp and not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release, and just inside the row, so pressing and then dragging off cancels the
        // tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    }

private:
    QColor fill_, border_;
    std::function<void()> onTap_;
};

// A fixed-size glyph.
class Glyph : public QWidget {
public:
    Glyph(DeskIcon icon, QColor color, int size) : icon_(icon), color_(color) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDeskIcon(p, icon_, QRectF(rect()), color_);
    }

private:
    DeskIcon icon_;
    QColor color_;
};

} // namespace

// The widgets are built from top to bottom, then connected, and the refreshes come last because
// they need the field, the results layout and the ask host to exist.
LibrarySearchCard::LibrarySearchCard(Mode mode, PalettePtr palette, AppState& state,
                                     std::function<void(const CadraEncyclopediaResult&)> onOpenResult,
                                     std::function<void(const QString&)> onAskBrio, QWidget* parent)
    : QWidget(parent), mode_(mode), palette_(std::move(palette)), state_(state), onOpenResult_(std::move(onOpenResult)),
      onAskBrio_(std::move(onAskBrio)) {
    const bool learn = mode_ == Mode::learn;
    setObjectName(learn ? QStringLiteral("learnOverlay") : QStringLiteral("encyclopediaOverlay"));
    const MockPalette& pal = *palette_;
    auto* column = new QVBoxLayout(centredGlassCard(this, palette_, 640));
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new Eyebrow(learn ? QStringLiteral("Your desk") : QStringLiteral("Encyclopedia"), palette_));
    column->addWidget(
        deskTextLabel(learn ? QStringLiteral("What do you want to learn?") : QStringLiteral("Look up any topic"),
                      DeskType::display().withColor(pal.ink)));
    auto* lead = deskTextLabel(
        learn ? QStringLiteral("Search the library, or let Brio explain any topic live.")
              : QString::fromUtf8("Reference topics, free with a quirn account \u2014 across every subject."),
        DeskType::body().withColor(pal.muted));
    lead->setWordWrap(true);
    column->addWidget(lead);

    // The field in a rounded box of the desk's colours (a bare line edit is white on either palette).
    auto* fieldBox = new SearchRow(pal.faint, pal.hairline, {});
    auto* fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(14, 6, 8, 6);
    fieldRow->addWidget(new Glyph(DeskIcon::search, pal.muted, 20));
    // Starts with the query held on the state, next to the results it already holds. No signal is
    // connected yet, so filling the field starts no search.
    field_ = new QLineEdit(state_.cadra().encyclopediaQuery);
    QPalette fieldColours = field_->palette();
    // A transparent base lets the fill of the surrounding box show through.
    fieldColours.setColor(QPalette::Base, Qt::transparent);
    fieldColours.setColor(QPalette::Text, pal.ink);
    fieldColours.setColor(QPalette::PlaceholderText, pal.muted);
    fieldColours.setColor(QPalette::Highlight, withAlpha(pal.accent, 0.45));
    fieldColours.setColor(QPalette::HighlightedText, pal.ink);
    field_->setPalette(fieldColours);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setPlaceholderText(learn ? QString::fromUtf8("e.g. Newton\u2019s laws, Cell division\u2026")
                                     : QString::fromUtf8("e.g. Kinematics, Chemical Bonding\u2026"));
    field_->setFont(DeskType::body().font);
    field_->setFrame(false);
    fieldRow->addWidget(field_, 1);
    auto* clear = new QToolButton;
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setText(QString::fromUtf8("\u2715"));
    clear->setAccessibleName(QStringLiteral("Clear"));
    clear->setAutoRaise(true);
    QPalette clearColours = clear->palette();
    clearColours.setColor(QPalette::ButtonText, pal.muted);
    clear->setPalette(clearColours);
    clear_ = clear;
    fieldRow->addWidget(clear);
    column->addWidget(fieldBox);

    results_ = new QWidget;
    results_->setObjectName(QStringLiteral("results"));
    // The fixed height keeps the card from growing or shrinking as the ring, a status panel and
    // the result list take turns.
    results_->setFixedHeight(learn ? 300 : 340);
    resultsLayout_ = new QVBoxLayout(results_);
    resultsLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(results_);
    askHost_ = new QWidget;
    auto* askLayout = new QVBoxLayout(askHost_);
    askLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(askHost_);

    // textEdited fires for the user's edits but not for changes made by code. clear() therefore
    // doesn't end up in typed(), where it would schedule a second, delayed search, and does its
    // own refreshing.
    connect(field_, &QLineEdit::textEdited, this, [this] { typed(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { search(); });
    // The local button named clear hides the method of that name, hence the explicit this.
    connect(clear, &QToolButton::clicked, this, [this] { this->clear(); });
    // Any change of the app state arrives here, not just those of the search; the key in
    // refreshResults() filters out the rest.
    connect(&state_, &AppState::changed, this, [this] { refreshResults(); });
    clear_->setVisible(!field_->text().isEmpty());
    refreshResults();
    refreshAsk();
}

// Defined here because the header just declares TimerHandle, and the unique_ptr needs the complete
// type to destroy it.
LibrarySearchCard::~LibrarySearchCard() = default;

bool LibrarySearchCard::searchPending() const {
    return pending_ && pending_->active();
}

void LibrarySearchCard::search() {
    pending_.reset(); // a search now makes the pending one redundant
    // The returned value is not awaited. Results and errors come back by way of the state and its
    // changed signal.
    auto searching = state_.cadra().searchEncyclopedia(field_->text().trimmed());
}

// Searches with empty text as well as emptying the field. The refreshes are needed even if the
// state stays the same: the ask row has to go, and the status texts differ between an empty and a
// filled field.
void LibrarySearchCard::clear() {
    field_->clear();
    clear_->setVisible(false);
    search();
    refreshAsk();
    refreshResults();
}

void LibrarySearchCard::typed() {
    clear_->setVisible(!field_->text().isEmpty());
    refreshAsk();
    refreshResults();
    if (mode_ != Mode::learn) return;
    // Assigning a new handle drops the earlier timer, so each keystroke starts the wait afresh.
    // Keys at 0, 100 and 200 ms lead to one search, at 450 ms. The text is read when the timer
    // fires, not when it is set.
    pending_ = Clock::instance().after(kTypingDelayMs, [this] {
        pending_.reset();
        auto searching = state_.cadra().searchEncyclopedia(field_->text().trimmed());
    });
}

void LibrarySearchCard::showEvent(QShowEvent*) {
    // A later hide and show neither searches again nor moves the focus.
    if (opened_) return;
    opened_ = true;
    QPointer<LibrarySearchCard> self(this);
    // Put off to the next turn of the event loop, after the show event has been handled, before
    // the focus is set and a search may start.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->field_->setFocus();
        const auto& cadra = self->state_.cadra();
        if (self->mode_ == Mode::learn) {
            // The learn window searches on opening just when a query was carried over. The
            // encyclopedia below also searches with empty text, unless results are held or a
            // search is already running.
            if (!self->field_->text().trimmed().isEmpty()) self->search();
        } else if (cadra.encyclopediaResults.empty() && !cadra.encyclopediaSearching) {
            self->search();
        }
    });
}

// Builds the row anew on each call, because the topic is fixed in both its text and its action.
// Blank text leaves no row.
void LibrarySearchCard::refreshAsk() {
    const QString topic = field_->text().trimmed();
    // Deleting the widget also takes it out of the host's layout. The pointer is cleared because
    // askRow() hands it out and the early return below may leave no new row.
    delete ask_;
    ask_ = nullptr;
    if (mode_ != Mode::learn || topic.isEmpty()) return;
    const MockPalette& pal = *palette_;
    QColor tint = pal.accent;
    tint.setAlphaF(pal.dark ? 0.16 : 0.10);
    QColor edge = pal.accent;
    edge.setAlphaF(0.5);
    auto ask = onAskBrio_;
    auto* row = new SearchRow(tint, edge, [ask, topic] {
        if (ask) ask(topic);
    });
    row->setObjectName(QStringLiteral("askBrio"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 12, 14, 12);
    h->addWidget(new Glyph(DeskIcon::sparkle, pal.accentDeep, 18));
    auto* text = deskTextLabel(QString::fromUtf8("Let Brio explain \u201C%1\u201D live").arg(topic),
                               DeskType::body().withColor(pal.ink), QStringLiteral("askText"));
    text->setMinimumWidth(0);
    h->addWidget(text, 1);
    h->addWidget(new Glyph(DeskIcon::arrowRight, pal.accentDeep, 18));
    ask_ = row;
    askHost_->layout()->addWidget(row);
}

// Rebuilds the results area if what it shows has changed, as judged by a key made of the result
// ids in order, the searching flag, the error and whether text is typed. Results 12 and 7, idle,
// without error and with text typed, give "12,7,|0||1". Titles and chapters are not part of the
// key, so whatever else should cause a redraw has to be added to it.
void LibrarySearchCard::refreshResults() {
    const auto& cadra = state_.cadra();
    const bool learn = mode_ == Mode::learn;
    const bool typedSomething = !field_->text().trimmed().isEmpty();
    QString key;
    for (const auto& r : cadra.encyclopediaResults) key += QString::number(r.itemId) + u',';
    key += QStringLiteral("|%1|%2|%3")
               .arg(cadra.encyclopediaSearching)
               .arg(cadra.encyclopediaError.value_or(QString()))
               .arg(typedSomething);
    // Leaving the widgets alone here also keeps the list's scroll position across unrelated state
    // changes. The first call gets past this, since the key contains separators and resultsKey_
    // starts out empty.
    if (key == resultsKey_) return;
    resultsKey_ = key;
    // takeAt() hands over the layout item, and deleting that doesn't delete its widget, so both
    // are deleted.
    while (QLayoutItem* item = resultsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const MockPalette& pal = *palette_;
    const auto status = [&](SurfaceStatusKind kind, SurfaceStatus::Options options) {
        auto* panel = new SurfaceStatus(palette_, kind, std::move(options));
        panel->setObjectName(QStringLiteral("searchStatus"));
        // The panel centres its own column; aligned, it would be squeezed to its narrowest.
        resultsLayout_->addWidget(panel, 1);
    };
    // Results already held win over the searching flag and the error, so the rows stay up while
    // the next search runs. Without results, searching is tested before the error, so a retry
    // shows the ring and not the old error.
    if (cadra.encyclopediaResults.empty()) {
        if (cadra.encyclopediaSearching) {
            resultsLayout_->addWidget(new ProgressRing(palette_), 1, Qt::AlignCenter);
        } else if (cadra.encyclopediaError) {
            SurfaceStatus::Options o;
            o.onRetry = [this] { search(); };
            status(classifySurfaceError(cadra.encyclopediaError), o);
        } else {
            SurfaceStatus::Options o;
            if (learn) {
                // The text that points below is shown in the learn window with text typed, which
                // is the condition under which refreshAsk() puts up its row.
                o.title = typedSomething ? QStringLiteral("Nothing in the library") : QStringLiteral("Search a topic");
                o.message = typedSomething ? QString::fromUtf8("Brio can still explain it \u2014 see below.")
                                           : QStringLiteral("Type what you want to learn.");
            } else {
                o.title = QStringLiteral("No topics found");
                o.message = typedSomething ? QStringLiteral("Try a different word.")
                                           : QStringLiteral("The encyclopedia is still filling up.");
            }
            status(SurfaceStatusKind::empty, o);
        }
        return;
    }
    auto* scroll = new QScrollArea;
    styleDeskScrollArea(scroll, pal);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (const CadraEncyclopediaResult& result : cadra.encyclopediaResults) {
        auto open = onOpenResult_;
        // The action holds its own copies of the callback and the result, because the state may
        // replace its list while the row is still on screen.
        auto* row = new SearchRow(pal.faint, pal.hairline, [open, result] {
            if (open) open(result);
        });
        row->setObjectName(QStringLiteral("resultRow"));
        row->setAccessibleName(result.title);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(14, 10, 14, 10);
        h->addWidget(new Glyph(DeskIcon::book, pal.accentDeep, 18));
        auto* texts = new QVBoxLayout;
        texts->addWidget(deskTextLabel(result.title, DeskType::body().withWeight(600).withColor(pal.ink),
                                       QStringLiteral("resultTitle")));
        QStringList parts;
        if (!result.chapter.isEmpty()) parts << result.chapter;
        if (!result.courseTitle.isEmpty()) parts << result.courseTitle;
        if (!parts.isEmpty())
            texts->addWidget(deskTextLabel(parts.join(QString::fromUtf8(" \u00B7 ")),
                                           DeskType::small().withColor(pal.muted), QStringLiteral("resultMeta")));
        h->addLayout(texts, 1);
        h->addWidget(new Glyph(DeskIcon::arrowRight, pal.muted, 16));
        v->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    v->addStretch(1);
    scroll->setWidget(list);
    resultsLayout_->addWidget(scroll);
}

// Reads the labels on screen, not the state. This relies on refreshResults() deleting the old
// widgets at once; with a deferred delete their labels would still be found here.
QStringList LibrarySearchCard::shownTexts() const {
    QStringList out;
    for (QLabel* l : results_->findChildren<QLabel*>()) out << l->text();
    return out;
}

} // namespace quirn
