/*
 * Draws the Practice window: a fixed heading and quick-start pane, with a body below in which the
 * user narrows the listed papers from exam to subject to year, then starts a paper or reopens an
 * attempt. The choices live in exam_, subject_ and year_, the lists in state_.papers(); taps,
 * state notifications and resizes all queue one shared refresh. That refresh compares a text key
 * of the shown data with the last one and replaces the whole body when they differ. The search
 * field outlives these rebuilds, so it is detached before an old body is deleted. Opening a paper
 * is asynchronous and moves on through actions_ if the window is still there and visible.
 */
#include "desk/papers_overlay.h"

#include "desk/papers_browse.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_papers.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/shared_views.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quirn {

namespace {

// The warning colour of a penalty-only marks chip.
QColor warning() {
    return QColor::fromRgba(0xFFC0524B);
}

// The label draws upper-cased text but keeps the original as its accessible name, so shownTexts()
// reports "Pick a year" rather than "PICK A YEAR".
QLabel* sectionLabel(const QString& text, const MockPalette& p) {
    QFont f = DeskType::small().withWeight(600).font;
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* l = deskTextLabel(text.toUpper(), DeskType::small().withColor(p.muted), QStringLiteral("section"));
    l->setFont(f);
    l->setAccessibleName(text);
    return l;
}

// A painted, tappable piece of the window: chips, cards and rows all draw themselves with one
// painter function, so their look stays in one place per kind.
class Tappable : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRectF&, bool hovered)>;
    // A width of 0 leaves the width to the layout, as the full-width rows and banners need; the
    // height is always fixed. The name is both object name and accessible name, and shownTexts()
    // lists pieces whose name holds a colon, such as "year:2021".
    Tappable(const QString& name, QSize size, Paint paint, std::function<void()> onTap)
        : paint_(std::move(paint)), onTap_(std::move(onTap)) {
        setObjectName(name);
        setAccessibleName(name);
        setFixedHeight(size.height());
        if (size.width() > 0) setFixedWidth(size.width());
        setCursor(Qt::PointingHandCursor);
        // Hover events make Qt repaint on enter and leave, so the underMouse() value handed to the
        // painter follows the pointer.
        setAttribute(Qt::WA_Hover);
    }
    void tap() {
        if (onTap_) onTap_();
    }
    // Called with the new size after each resize. A parent with a hand-placed child uses it to
    // move that child, as no layout does so.
    std::function<void(QSize)> onResize;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint_(p, QRectF(rect()), underMouse());
    }
    // Accepting the press keeps it from reaching the row or card this piece sits on.
    void mousePressEvent(QMouseEvent* e) override { e->setAccepted(bool(onTap_)); }
    // The tap fires on release, and only with the left button still inside the piece, so sliding
    // off before letting go cancels it.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    }
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize(size());
    }

private:
    Paint paint_;
    // An empty function marks a purely decorative piece: its press is left unaccepted and travels
    // on to the parent widget.
    std::function<void()> onTap_;
};

// An accented card gets an accent outline and tint, a plain one the hairline and glass fill;
// strong thickens the accent outline only. The outline is centred on the path, so the 0.75 inset
// leaves room for its outer half inside the widget.
void card(QPainter& p, const QRectF& r, const MockPalette& pal, qreal radius, bool accent = false,
          bool strong = false) {
    if (accent) {
        p.setPen(QPen(pal.accent, strong ? 1.6 : 1));
        p.setBrush(withAlpha(pal.accent, pal.dark ? 0.20 : 0.14));
    } else {
        p.setPen(QPen(pal.hairline, 1));
        p.setBrush(pal.glass);
    }
    p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
}

// The 46 is the sum of the fixed gaps: 16 before the name, 8 between name and badge, 12 of padding
// in the badge and 10 after it. With a 60 wide name and a 10 wide count the chip is 116 wide and
// the badge runs from 84 to 106. The painter repeats these offsets, so change both together. An
// empty exam name is drawn as a space but still gives its own chip.
Tappable* examChip(PalettePtr palette, const ExamGroup& g, bool selected, std::function<void()> onTap) {
    const QString name = g.exam.isEmpty() ? QStringLiteral(" ") : g.exam;
    const DeskTextStyle style = DeskType::label();
    const QString count = QString::number(g.papers);
    const int width = int(deskTextWidth(name, style) + deskTextWidth(count, DeskType::small()) + 46);
    return new Tappable(
        QStringLiteral("exam:") + g.exam, QSize(width, 38),
        [palette, name, count, selected, style](QPainter& p, const QRectF& r, bool) {
            const MockPalette& pal = *palette;
            card(p, r, pal, 19, selected, selected);
            const qreal textW = deskTextWidth(name, style);
            paintDeskText(p, QRectF(16, 0, textW + 2, r.height()), name, style.withColor(pal.ink));
            const QRectF badge(16 + textW + 8, r.height() / 2 - 10, deskTextWidth(count, DeskType::small()) + 12, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? pal.accent : pal.faint);
            p.drawRoundedRect(badge, 10, 10);
            paintDeskText(p, badge, count, DeskType::small().withColor(selected ? pal.ink : pal.muted),
                          Qt::AlignCenter);
        },
        std::move(onTap));
}

// The newest year's chip is 56 high instead of 44, to fit a second line: the year takes 6 to 32
// and "LATEST" 32 to 48. Other chips centre the year in the full height.
Tappable* yearChip(PalettePtr palette, qint64 year, bool newest, bool selected, std::function<void()> onTap) {
    return new Tappable(
        QStringLiteral("year:%1").arg(year), QSize(92, newest ? 56 : 44),
        [palette, year, newest, selected](QPainter& p, const QRectF& r, bool) {
            const MockPalette& pal = *palette;
            card(p, r, pal, 12, selected, selected);
            const QRectF top = newest ? QRectF(0, 6, r.width(), 26) : r;
            paintDeskText(p, top, QString::number(year), DeskType::title().withColor(pal.ink), Qt::AlignCenter);
            if (newest) {
                QFont f = DeskType::eyebrow().font;
                DeskTextStyle s = DeskType::eyebrow().withColor(pal.accentDeep);
                s.font = f;
                paintDeskText(p, QRectF(0, 32, r.width(), 16), QStringLiteral("LATEST"), s, Qt::AlignCenter);
            }
        },
        std::move(onTap));
}

// The count shown is the group's number of distinct years, which matches the number of year chips
// the next step offers.
Tappable* subjectCard(PalettePtr palette, const SubjectGroup& g, int width, std::function<void()> onTap) {
    const QString papers = g.years == 1 ? QStringLiteral("1 paper") : QStringLiteral("%1 papers").arg(g.years);
    return new Tappable(
        QStringLiteral("subject:") + g.subject, QSize(width, 64),
        [palette, g, papers](QPainter& p, const QRectF& r, bool hovered) {
            const MockPalette& pal = *palette;
            card(p, r, pal, 14, hovered);
            const QRectF badge(12, r.height() / 2 - 20, 40, 40);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(pal.accent, 0.22));
            p.drawRoundedRect(badge, 10, 10);
            paintDeskText(p, badge, subjectCode(g.subject), DeskType::label().withColor(pal.accentDeep),
                          Qt::AlignCenter);
            // The text starts 12 past the badge, which ends at 52, and stops 34 short of the right
            // edge, leaving the chevron at width − 30 clear.
            const QRectF text(64, 10, r.width() - 64 - 34, 24);
            paintDeskText(p, text, g.subject, DeskType::body().withWeight(600).withColor(pal.ink));
            paintDeskText(p, text.translated(0, 22), papers, DeskType::small().withColor(pal.muted));
            paintDeskIcon(p, DeskIcon::chevronRight, QRectF(r.width() - 30, r.height() / 2 - 9, 18, 18), pal.muted);
        },
        std::move(onTap));
}

// A given colour replaces both the icon's and the text's; without one the icon is muted and the
// text is ink. The chip has no tap handler, so the hand cursor set by the Tappable constructor is
// put back to an arrow.
QWidget* factChip(PalettePtr palette, DeskIcon icon, const QString& text, std::optional<QColor> colour = {}) {
    const int width = int(deskTextWidth(text, DeskType::small()) + 42);
    auto* chip = new Tappable(
        QStringLiteral("fact:") + text, QSize(width, 30),
        [palette, icon, text, colour](QPainter& p, const QRectF& r, bool) {
            const MockPalette& pal = *palette;
            p.setPen(QPen(pal.hairline, 1));
            p.setBrush(pal.faint);
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
            const QColor c = colour.value_or(pal.ink);
            paintDeskIcon(p, icon, QRectF(10, r.height() / 2 - 8, 16, 16), colour.value_or(pal.muted));
            paintDeskText(p, QRectF(32, 0, r.width() - 36, r.height()), text, DeskType::small().withColor(c));
        },
        {});
    chip->setCursor(Qt::ArrowCursor);
    return chip;
}

// Marks are shown only when the attempt has a maximum score: 37.5 of 100 reads "37.5 / 100 marks".
// With a maximum of 0 the title falls back to the count of right answers, such as "12 / 20
// correct".
QString attemptTitle(const CadraAttemptSummary& a) {
    if (!a.isSubmitted()) return QStringLiteral("In progress");
    if (a.maxScore > 0)
        return QStringLiteral("%1 / %2 marks").arg(attemptNumberText(a.score), attemptNumberText(a.maxScore));
    return QStringLiteral("%1 / %2 correct").arg(a.correct).arg(a.total);
}

// Complements attemptTitle(): when the title shows marks, this line adds the count, as in "12 of
// 20 correct · 3h ago". When the title already holds the count, only the time is left to say. A
// submitted attempt without a submission stamp is dated by its start.
QString attemptLine(const CadraAttemptSummary& a, const QDateTime& now) {
    if (!a.isSubmitted()) return QStringLiteral("Started %1 · tap to resume").arg(attemptWhenText(a.startedAt, now));
    const QString when = attemptWhenText(a.submittedAt.value_or(a.startedAt), now);
    if (a.maxScore > 0) return QStringLiteral("%1 of %2 correct · %3").arg(a.correct).arg(a.total).arg(when);
    return when;
}

// The delete confirmation: "Cancel" closes with no, the bold red "Delete" with yes.
bool askDeleteAttempt(QWidget* parent, PalettePtr palette) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Delete this attempt?"));
    dialog.setModal(true);
    auto* col = new QVBoxLayout(&dialog);
    col->setContentsMargins(24, 22, 24, 18);
    col->addWidget(deskTextLabel(QStringLiteral("Delete this attempt?"), DeskType::title().withColor(palette->ink)));
    auto* text = deskTextLabel(
        QStringLiteral("This removes your answers, underlines and rough work for this attempt. It cannot be undone."),
        DeskType::body().withColor(palette->muted));
    text->setWordWrap(true);
    col->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new GhostButton(QStringLiteral("Cancel"), palette);
    HighlighterButton::Options red;
    red.fill = QColor::fromRgba(0xFFCE5B5B);
    red.textColor = Qt::white;
    auto* remove = new HighlighterButton(QStringLiteral("Delete"), palette, red);
    QObject::connect(cancel, &QAbstractButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(remove, &QAbstractButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    col->addLayout(buttons);
    // exec() returns once the dialog has closed. Pressing Escape or closing the window counts as a
    // rejection, so anything but the Delete button answers no.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

// Builds the parts that never change once, then lets refreshNow() append the first body at once,
// so the window has content before any event is handled. The search field has to exist before that
// call, because buildBody() asks it for its focus.
PapersOverlay::PapersOverlay(PalettePtr palette, AppState& state, Actions actions, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), actions_(std::move(actions)) {
    // A caller may supply its own confirmation; otherwise the dialog above is used. Filling it in
    // here lets confirmDelete() call it without testing for an empty function. The default
    // captures a copy of the palette pointer, not this.
    if (!actions_.confirmDelete)
        actions_.confirmDelete = [p = palette_](QWidget* parent) { return askDeleteAttempt(parent, p); };
    const DeskColumnPage page = deskColumnPage(this, *palette_);
    scroll_ = page.scroll;
    column_ = page.column;
    columnLayout_ = page.layout;
    columnLayout_->setSpacing(0);

    const MockPalette& pal = *palette_;
    columnLayout_->addWidget(
        deskTextLabel(QStringLiteral("Practice"), DeskType::display().withColor(pal.ink), QStringLiteral("heading")));
    columnLayout_->addSpacing(6);
    auto* lead = deskTextLabel(QStringLiteral("Guess first — Brio explains, starting from your answer."),
                               DeskType::body().withColor(pal.muted), QStringLiteral("lead"));
    lead->setWordWrap(true);
    columnLayout_->addWidget(lead);
    columnLayout_->addSpacing(18);

    auto* quickPane = new GlassPane(palette_, 16, QMargins(20, 16, 16, 16));
    auto* quickBox = new QWidget;
    auto* quickRow = new QHBoxLayout(quickBox);
    quickRow->setContentsMargins(0, 0, 0, 0);
    auto* quickText = new QVBoxLayout;
    quickText->addWidget(deskTextLabel(QStringLiteral("Quick practice"), DeskType::title().withColor(pal.ink)));
    quickText->addWidget(
        deskTextLabel(QStringLiteral("A mix of questions — no timer."), DeskType::small().withColor(pal.muted)));
    quickRow->addLayout(quickText, 1);
    HighlighterButton::Options startLook;
    startLook.icon = DeskIcon::play;
    auto* start = new HighlighterButton(QStringLiteral("Start"), palette_, startLook);
    start->setObjectName(QStringLiteral("quick"));
    connect(start, &QAbstractButton::clicked, this, [this] { quick(); });
    quickRow->addWidget(start, 0, Qt::AlignVCenter);
    quickPane->setChild(quickBox);
    quickPane->setMinimumHeight(86);
    columnLayout_->addWidget(quickPane);

    // Created without a parent, since the box that holds it is built only when an exam has enough
    // subjects. Until then the destructor is responsible for it.
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("subjectSearch"));
    search_->setFrame(false);
    search_->setFont(DeskType::body().font);
    // Typing refills the cards alone. The search text is not part of bodyKey(), so a keystroke
    // does not rebuild the body around the field being typed in.
    connect(search_, &QLineEdit::textChanged, this, [this] { fillSubjectCards(); });

    // The round back button over the top left corner.
    auto* back = new Tappable(
        QStringLiteral("back"), QSize(40, 40),
        [p = palette_](QPainter& g, const QRectF& r, bool) {
            g.setPen(QPen(p->hairline, 1));
            g.setBrush(p->glass);
            g.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            paintDeskIcon(g, DeskIcon::arrowLeft, r.adjusted(10, 10, -10, -10), p->ink);
        },
        [this] {
            if (actions_.back) actions_.back();
        });
    // The button is a child of the window itself, not of the scrolled column, so it stays in its
    // corner while the page scrolls.
    back->setParent(this);
    back->move(16, 12);
    backButton_ = back;

    connect(&state_, &AppState::changed, this, [this] { scheduleRefresh(); });
    refreshNow();
}

// The field or its box may have no parent at this point: the field if the box was never built, the
// box if the last body had no search. Qt's parent-child deletion would miss them then. The field
// is tested first because deleting the box takes the field inside it along.
PapersOverlay::~PapersOverlay() {
    *alive_ = false;
    if (search_ && !search_->parent()) delete search_;
    if (searchBox_ && !searchBox_->parent()) delete searchBox_;
}

// Leaves 16 on each side of the window and clamps the rest. In a window narrower than kMinColumn +
// 32 the column keeps kMinColumn, and from kMaxColumn + 32 upwards it stops growing.
int PapersOverlay::columnWidth() const {
    return std::clamp(width() - 32, kMinColumn, kMaxColumn);
}

// Chip rows and cards are laid out for a computed width, so a new column width needs a new body.
// The width is the first entry of bodyKey(), so a resize that leaves the clamped width alone costs
// no rebuild. The back button is raised to stay above the scroll area.
void PapersOverlay::resizeEvent(QResizeEvent*) {
    scroll_->setGeometry(rect());
    column_->setFixedWidth(columnWidth());
    backButton_->raise();
    scheduleRefresh();
}

// Loading starts with the first show, and later shows return early. Neither load is awaited here;
// what they bring reaches the body when AppState::changed fires. The timer is tied to this, so it
// is dropped if the window is destroyed first.
void PapersOverlay::showEvent(QShowEvent*) {
    if (loadsStarted_) return;
    loadsStarted_ = true;
    // After the first frame, and only while still shown.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        AppStatePapers& papers = state_.papers();
        auto list = papers.loadPapers();
        auto due = papers.loadDueReviews();
    });
}

// Also what a tap asks for: the tapped piece may belong to the body being replaced, so the
// rebuild waits for the tap to finish.
void PapersOverlay::scheduleRefresh() {
    // Several requests in one turn of the event loop collapse into one refresh. The flag is
    // cleared before refreshNow() runs, so a request made during the rebuild queues a further one
    // instead of being lost.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refreshNow();
    });
}

// Until the user picks an exam, this is the one with the most papers, worked out anew on each
// call, so it can change as the list does. An empty string in exam_ is a real choice, the unnamed
// group, which is why the test is on the optional and not on the text.
QString PapersOverlay::effectiveExam() const {
    if (exam_) return *exam_;
    const std::vector<ExamGroup> groups = examGroups(state_.papers().papers);
    return groups.empty() ? QString() : groups.front().exam;
}

// Everything the body shows, as one text: a notification that changes none of it rebuilds nothing.
QString PapersOverlay::bodyKey() const {
    const AppStatePapers& s = state_.papers();
    QStringList k;
    // "\x01" stands for no choice, because an empty string is a valid exam name: unset and unnamed
    // would otherwise give the same key. If the body is made to draw a further value, that value
    // must join this key, or a change to it alone will leave the old body standing.
    k << QString::number(columnWidth()) << QString::number(s.papersLoading) << s.papersError.value_or(QString())
      << QString::number(s.dueReviews.size()) << exam_.value_or(QStringLiteral("\x01"))
      << subject_.value_or(QStringLiteral("\x01")) << QString::number(year_.value_or(-1))
      << QString::number(s.paperAttemptsLoading) << QString::number(s.paperAttemptsPaperId.value_or(-1));
    for (const CadraPaper& p : s.papers)
        k << QStringLiteral("%1|%2|%3|%4").arg(p.id).arg(p.exam, p.subject).arg(p.year);
    for (const CadraAttemptSummary& a : s.paperAttempts)
        k << QStringLiteral("a%1|%2|%3|%4")
                 .arg(a.id)
                 .arg(a.status)
                 .arg(a.score)
                 .arg(a.submittedAt.value_or(a.startedAt));
    // The separator keeps neighbouring fields apart, so "ab" followed by "c" does not read the
    // same as "a" followed by "bc".
    return k.join(QChar(0x1F));
}

// The test for body_ makes the first call build whatever the key is. The new key is stored before
// building, so a later call with the same data returns early.
void PapersOverlay::refreshNow() {
    const QString key = bodyKey();
    if (key == shownKey_ && body_) return;
    shownKey_ = key;
    buildBody();
}

void PapersOverlay::buildBody() {
    // Read before the box is detached, because setParent() hides the widget and the field loses
    // its focus with it.
    const bool searchHadFocus = search_->hasFocus();
    // Deleting a widget deletes its children, so the search box must leave the old body first.
    // Otherwise its text and its connections would go too, and searchBox_ would point at a deleted
    // widget.
    if (searchBox_) searchBox_->setParent(nullptr);
    // The cards live inside the body about to be deleted. While this is null, fillSubjectCards()
    // does nothing, which covers search changes during steps that show no cards.
    cardsHost_ = nullptr;
    if (body_) {
        columnLayout_->removeWidget(body_);
        delete body_;
    }
    // Counts real rebuilds; a refresh that stops at an unchanged key does not get here.
    ++bodyBuilds_;
    const MockPalette& pal = *palette_;
    const AppStatePapers& s = state_.papers();
    const int width = columnWidth();
    body_ = new QWidget;
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The banner text is fixed at build time. The number of due reviews is part of bodyKey(), so a
    // new count replaces the banner.
    if (!s.dueReviews.empty()) {
        col->addSpacing(12);
        const QString text =
            QStringLiteral("%1 due for review — come back to the ones you flagged.").arg(s.dueReviews.size());
        col->addWidget(new Tappable(
            QStringLiteral("dueReviews"), QSize(0, 56),
            [palette = palette_, text](QPainter& p, const QRectF& r, bool) {
                const MockPalette& pal = *palette;
                card(p, r, pal, 14, true);
                paintDeskIcon(p, DeskIcon::history, QRectF(14, r.height() / 2 - 10, 20, 20), pal.accentDeep);
                paintDeskText(p, QRectF(44, 0, r.width() - 80, r.height()), text, DeskType::body().withColor(pal.ink));
                paintDeskIcon(p, DeskIcon::arrowRight, QRectF(r.width() - 32, r.height() / 2 - 9, 18, 18), pal.ink);
            },
            [this] { revisit(); }));
    }
    col->addSpacing(22);
    col->addWidget(sectionLabel(QStringLiteral("Browse by exam"), pal));
    col->addSpacing(10);

    if (s.papersLoading) {
        col->addWidget(new ProgressRing(palette_, 32), 0, Qt::AlignHCenter);
    } else if (s.papers.empty()) {
        SurfaceStatusKind kind = classifySurfaceError(s.papersError, true);
        // The branch above handles loading, so a list that is empty here is not being fetched; the
        // empty message is shown in place of a loading state.
        if (kind == SurfaceStatusKind::loading) kind = SurfaceStatusKind::empty;
        SurfaceStatus::Options o;
        o.title = QStringLiteral("No previous-year papers yet");
        o.message = QStringLiteral("Try Quick practice above while papers are being added.");
        o.onSignIn = [this] {
            if (actions_.signIn) actions_.signIn();
        };
        o.onRetry = [this] { auto reload = state_.papers().reloadPapers(); };
        auto* status = new SurfaceStatus(palette_, kind, o);
        status->setObjectName(QStringLiteral("emptyPapers"));
        col->addWidget(status);
    } else {
        col->addWidget(buildBrowser(width));
    }
    col->addStretch();
    columnLayout_->addWidget(body_);
    body_->show(); // now, not on the next turn as a layout would, so the frame that follows has it
    // Puts the cursor back when the new body shows the search box again. If the new step has no
    // search box, the field is not visible and the focus is left alone.
    if (searchHadFocus && search_->isVisible()) search_->setFocus();
}

// The exam chips stay on top at each step; below them comes the subject step while subject_ is
// unset, otherwise the year step. The tap handlers copy the exam name, since the groups exist only
// for the length of the loop.
QWidget* PapersOverlay::buildBrowser(int width) {
    const AppStatePapers& s = state_.papers();
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const QString exam = effectiveExam();
    std::vector<QWidget*> chips;
    for (const ExamGroup& g : examGroups(s.papers))
        chips.push_back(examChip(palette_, g, g.exam == exam, [this, name = g.exam] { selectExam(name); }));
    col->addWidget(wrapRow(chips, width, 8));
    col->addSpacing(20);
    if (!subject_)
        col->addWidget(buildSubjectStep(exam, width));
    else
        col->addWidget(buildYearStep(exam, *subject_, true, width));
    return box;
}

QWidget* PapersOverlay::buildSubjectStep(const QString& exam, int width) {
    const std::vector<SubjectGroup> groups = subjectGroups(state_.papers().papers, exam);
    // With a single subject there is nothing to pick, so the years appear at once, without a
    // breadcrumb. subject_ stays unset in this case, and selectYear() has to find the subject by
    // the same rule.
    if (groups.size() == 1) return buildYearStep(exam, groups.front().subject, false, width);
    const MockPalette& pal = *palette_;
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(sectionLabel(QStringLiteral("Pick a subject"), pal));
    col->addSpacing(10);
    if (int(groups.size()) >= kSearchFrom) {
        // Built on first need and then reused by later bodies, so the typed text and the
        // connections made here persist. The colours are taken from the palette at this point and
        // are not set again on reuse.
        if (!searchBox_) {
            searchBox_ = new QWidget;
            searchBox_->setObjectName(QStringLiteral("searchBox"));
            searchBox_->setFixedHeight(44);
            auto* row = new QHBoxLayout(searchBox_);
            row->setContentsMargins(12, 0, 8, 0);
            auto* icon = new Tappable(
                QStringLiteral("searchIcon"), QSize(18, 18),
                [p = palette_](QPainter& g, const QRectF& r, bool) { paintDeskIcon(g, DeskIcon::search, r, p->muted); },
                {});
            icon->setCursor(Qt::ArrowCursor);
            row->addWidget(icon);
            // The row is already installed on searchBox_, so adding the field makes the box its
            // parent, and the box deletes it from now on.
            row->addWidget(search_, 1);
            auto* clear = new Tappable(
                QStringLiteral("clearSearch"), QSize(18, 18),
                [p = palette_](QPainter& g, const QRectF& r, bool) { paintDeskIcon(g, DeskIcon::close, r, p->muted); },
                [this] { search_->clear(); });
            clear->setVisible(!search_->text().isEmpty());
            // The clear icon is the connection's context object, so the connection ends when the
            // icon is deleted.
            connect(search_, &QLineEdit::textChanged, clear,
                    [clear](const QString& t) { clear->setVisible(!t.isEmpty()); });
            row->addWidget(clear);
            QPalette sp = search_->palette();
            sp.setColor(QPalette::Text, pal.ink);
            sp.setColor(QPalette::Base, Qt::transparent);
            sp.setColor(QPalette::PlaceholderText, pal.muted);
            search_->setPalette(sp);
            search_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;}")
                                       .arg(pal.ink.name(QColor::HexArgb)));
            // The #searchBox selector matches the object name set above and keeps the border and
            // fill off the widgets inside the box.
            searchBox_->setStyleSheet(
                QStringLiteral("#searchBox{background:%1;border:1px solid %2;border-radius:12px;}")
                    .arg(pal.faint.name(QColor::HexArgb), pal.hairline.name(QColor::HexArgb)));
            searchBox_->setAttribute(Qt::WA_StyledBackground);
        }
        // Set on each build, outside the block above, because the reused box may now serve another
        // exam.
        search_->setPlaceholderText(QStringLiteral("Search %1 subjects…").arg(exam));
        col->addWidget(searchBox_);
        col->addSpacing(12);
    }
    cardsHost_ = new QWidget;
    cardsHost_->setObjectName(QStringLiteral("subjectCards"));
    // The fixed width lets fillSubjectCards() read cardsHost_->width() right away, before any
    // layout pass has sized the host.
    cardsHost_->setFixedWidth(width);
    new QVBoxLayout(cardsHost_);
    cardsHost_->layout()->setContentsMargins(0, 0, 0, 0);
    // Remembered so that a keystroke can refill the cards for the exam they were built for,
    // without going through the body build.
    cardsExam_ = exam;
    col->addWidget(cardsHost_);
    fillSubjectCards();
    return box;
}

// Runs both from buildSubjectStep() and on each change of the search text. No card's own tap leads
// here directly, which is why the old cards can be deleted on the spot instead of on a later turn.
void PapersOverlay::fillSubjectCards() {
    if (!cardsHost_) return;
    QLayout* layout = cardsHost_->layout();
    // takeAt() hands over the layout item, and deleting the item does not delete its widget, so
    // both are deleted, the widget first because it is reached through the item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int width = cardsHost_->width();
    const std::vector<SubjectGroup> groups =
        matchingSubjects(subjectGroups(state_.papers().papers, cardsExam_), search_->text());
    if (groups.empty()) {
        auto* none = deskTextLabel(QStringLiteral("No subject matches “%1”.").arg(search_->text()),
                                   DeskType::body().withColor(palette_->muted), QStringLiteral("noMatch"));
        layout->addWidget(none);
        return;
    }
    const bool two = width >= kWideCards;
    const int gap = 10;
    // In two columns a width of 700 gives cards of 345: 345 + 10 + 345. An odd remainder is
    // dropped by the integer division, so the pair never exceeds the width.
    const int cardWidth = two ? (width - gap) / 2 : width;
    auto* grid = new QWidget;
    auto* rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(gap);
    QHBoxLayout* row = nullptr;
    for (size_t i = 0; i < groups.size(); ++i) {
        // One column starts a row per card, two columns start one at each even index. Five cards
        // in two columns open rows at 0, 2 and 4, and the last row holds a single card.
        if (!two || i % 2 == 0) {
            row = new QHBoxLayout;
            row->setSpacing(gap);
            rows->addLayout(row);
        }
        row->addWidget(
            subjectCard(palette_, groups[i], cardWidth, [this, name = groups[i].subject] { selectSubject(name); }));
    }
    // The stretch takes up the empty half of the last row, so a lone card stays under the left
    // column instead of drifting to the middle.
    if (row && two && groups.size() % 2 == 1) row->addStretch();
    layout->addWidget(grid);
}

QWidget* PapersOverlay::buildYearStep(const QString& exam, const QString& subject, bool breadcrumb, int width) {
    const MockPalette& pal = *palette_;
    const AppStatePapers& s = state_.papers();
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The way back is offered only if there is a choice to go back to. The subject count is
    // checked again here because the paper list may have changed since the subject was picked.
    if (breadcrumb && subjectGroups(s.papers, exam).size() >= 2) {
        const QString examName = exam;
        col->addWidget(new Tappable(
            QStringLiteral("breadcrumb"), QSize(0, 30),
            [palette = palette_, examName, subject](QPainter& p, const QRectF& r, bool) {
                const MockPalette& pal = *palette;
                paintDeskIcon(p, DeskIcon::arrowLeft, QRectF(0, r.height() / 2 - 8, 16, 16), pal.accentDeep);
                const DeskTextStyle strong = DeskType::body().withWeight(600);
                const qreal examW = deskTextWidth(examName, strong);
                paintDeskText(p, QRectF(22, 0, examW + 2, r.height()), examName, strong.withColor(pal.accentDeep));
                paintDeskText(p, QRectF(22 + examW + 8, 0, 12, r.height()), QStringLiteral("›"),
                              DeskType::body().withColor(pal.muted));
                paintDeskText(p, QRectF(22 + examW + 24, 0, r.width() - examW - 24 - 22, r.height()), subject,
                              DeskType::body().withColor(pal.ink));
            },
            [this] { backToSubjects(); }));
        col->addSpacing(10);
    }
    col->addWidget(sectionLabel(QStringLiteral("Pick a year"), pal));
    col->addSpacing(10);
    std::vector<QWidget*> chips;
    const std::vector<qint64> years = paperYears(s.papers, exam, subject);
    // paperYears() returns the newest year first, so index 0 gets the "LATEST" chip. An unset
    // year_ compares unequal to each year, leaving no chip selected.
    for (size_t i = 0; i < years.size(); ++i)
        chips.push_back(
            yearChip(palette_, years[i], i == 0, year_ == years[i], [this, y = years[i]] { selectYear(y); }));
    col->addWidget(wrapRow(chips, width, 8));
    if (year_) {
        // The pointer refers to an element of the state's own list, so it is used during this
        // build and not kept. If the list no longer has a paper for the chosen year, the chips
        // stand without a detail pane.
        if (const CadraPaper* paper = paperFor(s.papers, exam, subject, *year_)) {
            col->addSpacing(18);
            col->addWidget(buildDetail(*paper, width));
        }
    }
    return box;
}

QWidget* PapersOverlay::buildDetail(const CadraPaper& paper, int width) {
    const MockPalette& pal = *palette_;
    const AppStatePapers& s = state_.papers();
    auto* pane = new GlassPane(palette_, 16, QMargins(18, 16, 18, 16));
    pane->setObjectName(QStringLiteral("paperDetail"));
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(
        deskTextLabel(paper.subject.isEmpty() ? paper.exam : paper.subject, DeskType::title().withColor(pal.ink)), 1);
    titleRow->addWidget(deskTextLabel(QString::number(paper.year), DeskType::title().withColor(pal.muted)));
    col->addLayout(titleRow);
    col->addSpacing(4);
    col->addWidget(deskTextLabel(QStringLiteral("%1 · the full paper, as it appeared.").arg(paper.exam),
                                 DeskType::small().withColor(pal.muted)));
    // The pane's left and right margins of 18 each come off the width: 700 leaves 664 for the
    // chips and buttons.
    const int inner = width - 36;
    std::vector<QWidget*> facts;
    if (paper.questionCount() > 0)
        facts.push_back(factChip(palette_, DeskIcon::help, QStringLiteral("%1 questions").arg(paper.questionCount())));
    if (paper.durationMins > 0)
        facts.push_back(factChip(palette_, DeskIcon::clock, QStringLiteral("%1 min").arg(paper.durationMins)));
    if (const std::optional<MarksChip> marks = marksChipOf(paper)) {
        if (marks->penaltyOnly)
            facts.push_back(factChip(palette_, DeskIcon::minus, marks->text, warning()));
        else
            facts.push_back(factChip(palette_, DeskIcon::check, marks->text));
    }
    if (!facts.empty()) {
        col->addSpacing(12);
        col->addWidget(wrapRow(facts, inner, 8));
    }
    col->addSpacing(16);
    HighlighterButton::Options mockLook;
    mockLook.icon = DeskIcon::timer;
    mockLook.expand = true;
    auto* mock = new HighlighterButton(QStringLiteral("Timed Mock test"), palette_, mockLook);
    mock->setObjectName(QStringLiteral("mock"));
    HighlighterButton::Options learnLook;
    learnLook.icon = DeskIcon::sparkle;
    learnLook.expand = true;
    learnLook.fill = pal.secondary;
    learnLook.textColor = Qt::white;
    auto* learn = new HighlighterButton(QStringLiteral("Learning mode with Brio"), palette_, learnLook);
    learn->setObjectName(QStringLiteral("learn"));
    // The handlers keep the id and not the paper, because the referenced paper belongs to a list
    // that may be replaced before the tap.
    const qint64 id = paper.id;
    connect(mock, &QAbstractButton::clicked, this, [this, id] { pick(id, QStringLiteral("mock")); });
    connect(learn, &QAbstractButton::clicked, this, [this, id] { pick(id, QStringLiteral("coach")); });
    // Side by side the timed test comes first; stacked, learning mode is on top. The casts give
    // both branches of the conditional the common type it needs.
    QBoxLayout* buttons =
        inner >= kWideCards ? static_cast<QBoxLayout*>(new QHBoxLayout) : static_cast<QBoxLayout*>(new QVBoxLayout);
    buttons->setSpacing(10);
    if (inner >= kWideCards) {
        buttons->addWidget(mock, 1);
        buttons->addWidget(learn, 1);
    } else {
        buttons->addWidget(learn);
        buttons->addWidget(mock);
    }
    col->addLayout(buttons);

    const std::vector<CadraAttemptSummary> rows = s.attemptsOf(paper.id);
    const bool loading = s.paperAttemptsLoading;
    // The section also appears while attempts are loading and none are known yet, with a progress
    // ring beside the heading. With neither rows nor loading it is left out altogether.
    if (loading || !rows.empty()) {
        col->addSpacing(16);
        auto* rule = new QWidget;
        rule->setFixedHeight(1);
        rule->setAttribute(Qt::WA_StyledBackground);
        rule->setStyleSheet(QStringLiteral("background:%1;").arg(pal.hairline.name(QColor::HexArgb)));
        col->addWidget(rule);
        col->addSpacing(12);
        auto* head = new QHBoxLayout;
        head->addWidget(sectionLabel(QStringLiteral("Your attempts"), pal));
        head->addStretch();
        if (loading) head->addWidget(new ProgressRing(palette_, 16));
        col->addLayout(head);
        col->addSpacing(8);
        // Read once before the loop, so the ages in all rows are measured from the same moment.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().wallMs());
        for (const CadraAttemptSummary& a : rows) {
            const QString title = attemptTitle(a), line = attemptLine(a, now);
            const bool done = a.isSubmitted();
            const qint64 attemptId = a.id;
            // A copy for the tap handler, which outlives the local rows vector.
            const CadraAttemptSummary summary = a;
            auto* row = new Tappable(
                QStringLiteral("attempt:%1").arg(a.id), QSize(0, 58),
                [palette = palette_, title, line, done](QPainter& p, const QRectF& r, bool hovered) {
                    const MockPalette& pal = *palette;
                    if (hovered) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(pal.faint);
                        p.drawRoundedRect(r, 10, 10);
                    }
                    paintDeskIcon(p, done ? DeskIcon::factCheck : DeskIcon::timelapse,
                                  QRectF(6, r.height() / 2 - 10, 20, 20), done ? pal.accentDeep : pal.muted);
                    // The text runs from 38 to width − 72, just short of the bin's tap area, which
                    // begins at width − 70.
                    paintDeskText(p, QRectF(38, 8, r.width() - 110, 22), title,
                                  DeskType::body().withWeight(600).withColor(pal.ink));
                    paintDeskText(p, QRectF(38, 30, r.width() - 110, 18), line, DeskType::small().withColor(pal.muted));
                    paintDeskIcon(p, DeskIcon::bin, QRectF(r.width() - 62, r.height() / 2 - 10, 20, 20), pal.muted);
                    paintDeskIcon(p, DeskIcon::chevronRight, QRectF(r.width() - 28, r.height() / 2 - 9, 18, 18),
                                  pal.muted);
                },
                [this, id, summary] { openAttempt(id, summary); });
            // The bin over its painted glyph deletes; the rest of the row opens the attempt.
            auto* bin = new Tappable(
                QStringLiteral("delete:%1").arg(a.id), QSize(36, 36), [](QPainter&, const QRectF&, bool) {},
                [this, attemptId] { confirmDelete(attemptId); });
            bin->setParent(row);
            // The bin sits in no layout, so it is placed by hand whenever the row gets its size.
            // In a row 600 wide and 58 high it lands at 530, 11 and spans 36 each way, centring it
            // on the 20 wide glyph painted from 538. Moving the glyph means changing the 70 here
            // as well.
            row->onResize = [bin](QSize size) { bin->move(size.width() - 70, size.height() / 2 - 18); };
            col->addWidget(row);
        }
    }
    pane->setChild(box);
    return pane;
}

// A subject or year of the old exam need not exist in the new one, so both are dropped. Clearing a
// non-empty search refills the old cards at once, and the queued refresh then replaces them.
void PapersOverlay::selectExam(const QString& exam) {
    exam_ = exam;
    subject_.reset();
    year_.reset();
    search_->clear();
    scheduleRefresh();
}

// The search text is left as it is, so returning through backToSubjects() shows the same filtered
// list again.
void PapersOverlay::selectSubject(const QString& subject) {
    subject_ = subject;
    year_.reset();
    scheduleRefresh();
}

void PapersOverlay::backToSubjects() {
    subject_.reset();
    year_.reset();
    scheduleRefresh();
}

void PapersOverlay::selectYear(qint64 year) {
    year_ = year;
    const std::vector<CadraPaper>& papers = state_.papers().papers;
    const QString exam = effectiveExam();
    QString subject = subject_.value_or(QString());
    // Mirrors the shortcut in buildSubjectStep(): an exam with one subject shows its years with
    // subject_ unset, so the subject is looked up here. Without this the search for the paper
    // would use an empty subject and its attempts would not be requested.
    if (!subject_) {
        const std::vector<SubjectGroup> groups = subjectGroups(papers, exam);
        if (groups.size() == 1) subject = groups.front().subject;
    }
    if (const CadraPaper* paper = paperFor(papers, exam, subject, year)) {
        auto history = state_.papers().loadPaperAttempts(paper->id);
    }
    scheduleRefresh();
}

void PapersOverlay::pick(qint64 paperId, const QString& mode) {
    std::weak_ptr<bool> alive = alive_;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    [](PapersOverlay* self, std::weak_ptr<bool> alive, qint64 paperId, QString mode) -> QCoro::Task<void> {
        auto open = self->state_.papers().openPaper(paperId, mode);
        const std::optional<CadraPaper> paper = co_await open;
        // The window may be gone by the time the paper arrives, so the weak pointer is tested
        // before self is touched; swapping the two tests would read a destroyed object. A hidden
        // window means the user has moved on, and no view is opened.
        if (!paper || alive.expired() || !self->isVisible()) co_return;
        // Only "mock" leads to the exam view; any other mode goes to the coach. An action that was
        // not supplied is skipped.
        const std::function<void()>& go =
            mode == QLatin1String("mock") ? self->actions_.openExam : self->actions_.openCoach;
        if (go) go();
    }(this, alive, paperId, mode);
}

// A submitted attempt is opened for review, while one in progress is reopened as a mock with its
// own attempt id, so it is resumed. Both end in the exam view. As in pick(), the coroutine works
// on its own copies of the parameters and checks the window again after waiting.
void PapersOverlay::openAttempt(qint64 paperId, const CadraAttemptSummary& summary) {
    [](PapersOverlay* self, std::weak_ptr<bool> alive, qint64 paperId,
       CadraAttemptSummary summary) -> QCoro::Task<void> {
        AppStatePapers& papers = self->state_.papers();
        std::optional<CadraPaper> paper;
        if (summary.isSubmitted()) {
            auto open = papers.openAttemptForReview(paperId, summary.id);
            paper = co_await open;
        } else {
            auto open = papers.openPaper(paperId, QStringLiteral("mock"), summary.id);
            paper = co_await open;
        }
        if (!paper || alive.expired() || !self->isVisible()) co_return;
        if (self->actions_.openExam) self->actions_.openExam();
    }(this, alive_, paperId, summary);
}

// A no ends it here. The deletion is not awaited, and the row goes when a state change alters the
// attempts in bodyKey().
void PapersOverlay::confirmDelete(qint64 attemptId) {
    if (!actions_.confirmDelete(this)) return;
    auto remove = state_.papers().deletePaperAttempt(attemptId);
}

void PapersOverlay::revisit() {
    AppStatePapers& papers = state_.papers();
    // Checked again at tap time, since the reviews may have run out after the banner was drawn.
    // The session is started before the view opens, so the coach view comes up with it in place.
    if (papers.dueReviews.empty()) return;
    papers.startCoachFromReviews();
    if (actions_.openCoach) actions_.openCoach();
}

void PapersOverlay::quick() {
    // Quick practice belongs to no paper, so the paper attempt is ended before the coach view
    // opens.
    state_.papers().endPaperAttempt();
    if (actions_.openCoach) actions_.openCoach();
}

QStringList PapersOverlay::shownTexts() const {
    QStringList out;
    for (QWidget* w : findChildren<QWidget*>()) {
        // Visibility is judged relative to this window, so the texts can be read even while the
        // window itself is not shown, and pieces hidden inside it are skipped.
        if (!w->isVisibleTo(const_cast<PapersOverlay*>(this))) continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            out << (l->accessibleName().isEmpty() ? l->text() : l->accessibleName());
        else if (!w->objectName().isEmpty() && w->objectName().contains(QLatin1Char(':')))
            out << w->objectName();
    }
    return out;
}

} // namespace quirn
