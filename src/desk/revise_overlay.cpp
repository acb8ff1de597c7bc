/*
 * Lets the learner describe a change in their own words, shows the proposed revision of the plan,
 * and applies or declines it. ask() hands the words to the cadra state; refresh() runs on
 * AppState::changed and redraws the body from the revision, error and busy flag held there, so the
 * overlay keeps no copy of the proposal. Apply and "Not now" run as coroutines that call back to
 * the owner once the state has finished, provided the overlay still exists. The widgets must be
 * built before the first refresh(), which writes to the field and the button.
 */
#include "desk/revise_overlay.h"

#include "desk/centred_card.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

QLabel* reviseLabel(const QString& text, const DeskTextStyle& style, const QString& name = {}) {
    return deskTextLabel(text, style, name, true);
}

// The #tinted selector keeps the border and fill off the labels placed inside. The colours are
// written with HexArgb because the default form of name() drops alpha, which would turn the faint
// red boxes solid. The box has no parent until a layout takes it.
QWidget* tinted(QColor fill, QColor border) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("tinted"));
    w->setStyleSheet(QStringLiteral("#tinted{background:%1;border:1px solid %2;border-radius:12px;}")
                         .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

QColor alpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

} // namespace

// An unknown or empty lever also gets the last wording.
QString revisionLeverTag(const QString& lever) {
    if (lever == QLatin1String("minutes")) return QStringLiteral("more minutes");
    if (lever == QLatin1String("topics")) return QStringLiteral("fewer topics");
    if (lever == QLatin1String("date")) return QStringLiteral("a later date");
    return QStringLiteral("spends slack");
}

// The operator picks icon, glyph and colour, and one that is not listed falls to the two-way
// arrows. The cost test comes last so that it overrides the colour alone: a "+" row that is a cost
// keeps its plus sign but turns red.
RevisionRowLook revisionRowLook(const CadraRevisionRow& row, const MockPalette& pal) {
    RevisionRowLook look;
    if (row.op == QLatin1String("-"))
        look = {DeskIcon::minus, QString(QChar(0x2212)), QColor::fromRgba(kRevisionRed)};
    else if (row.op == QLatin1String("+"))
        look = {DeskIcon::plus, QStringLiteral("+"), pal.secondary};
    else if (row.op == QLatin1String("="))
        look = {DeskIcon::none, QString::fromUtf8("\U0001F512"), pal.secondary};
    else
        look = {DeskIcon::none, QString(QChar(0x21C4)), pal.accentDeep};
    if (row.isCost()) look.color = QColor::fromRgba(kRevisionRed);
    return look;
}

// Past questions win over coverage: a covered topic with a count of 3 reads "asked 3×", not "part
// done". A topic with neither gives an empty note.
QString triageNote(const CadraTriageTopic& topic) {
    if (topic.pyqCount >= 1) return QStringLiteral("asked %1").arg(topic.pyqCount) + QChar(0x00D7);
    if (topic.covered) return QStringLiteral("part done");
    return {};
}

const QStringList& ReviseOverlay::examples() {
    static const QStringList list = {
        QStringLiteral("I have school exams for the next two weeks"), QStringLiteral("I can do 2 hours a day now"),
        QStringLiteral("I have fallen behind"), QStringLiteral("I am away until 30 December")};
    return list;
}

// The palette argument is moved into palette_ before the body runs, so the body reads the member;
// the argument no longer holds it. The state is kept by reference and must outlive the overlay.
// Initial words are only put in the field here; asking waits until the overlay is shown.
ReviseOverlay::ReviseOverlay(PalettePtr palette, AppState& state, qint64 goalId, std::optional<QString> initial,
                             std::function<void()> onApplied, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), goalId_(goalId), initial_(std::move(initial)),
      onApplied_(std::move(onApplied)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("reviseOverlay"));
    const MockPalette& pal = *palette_;
    auto* column = new QVBoxLayout(centredGlassCard(this, palette_, 640));
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new Eyebrow(QStringLiteral("Change the plan"), palette_));
    column->addWidget(reviseLabel(QStringLiteral("What has come up?"), DeskType::display().withColor(pal.ink)));
    column->addWidget(reviseLabel(QStringLiteral("Tell me and I will show you what it would change, and what it costs. "
                                                 "Nothing moves until you say so."),
                                  DeskType::body().withColor(pal.muted)));
    auto* askRow = new QHBoxLayout;
    field_ = new QTextEdit;
    field_->setObjectName(QStringLiteral("instruction"));
    field_->setPlaceholderText(QStringLiteral("In your own words"));
    field_->setAcceptRichText(false);
    field_->setFixedHeight(72);
    // The desk's colours (a bare text box is white on either palette).
    field_->setStyleSheet(
        QStringLiteral("QTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:12px;padding:4px 8px;}")
            .arg(pal.faint.name(QColor::HexArgb), pal.ink.name(QColor::HexArgb), pal.hairline.name(QColor::HexArgb)));
    // The style sheet colours the typed text; the placeholder has a palette role of its own, set
    // here to the muted colour.
    QPalette fieldColours = field_->palette();
    fieldColours.setColor(QPalette::PlaceholderText, pal.muted);
    field_->setPalette(fieldColours);
    askRow->addWidget(field_, 1);
    auto* show = new HighlighterButton(QStringLiteral("Show me"), palette_);
    show->setObjectName(QStringLiteral("showMe"));
    show->setOnPressed([this] { ask(); });
    button_ = show;
    askRow->addWidget(show, 0, Qt::AlignTop);
    column->addLayout(askRow);
    body_ = new QWidget;
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(8);
    column->addWidget(body_);
    // With this as the context object, the connection ends when the overlay is destroyed.
    connect(&state_, &AppState::changed, this, [this] { refresh(); });
    if (initial_ && !initial_->trimmed().isEmpty()) field_->setPlainText(initial_->trimmed());
    refresh();
}

// opened_ lets only the first showing send the initial words, so hiding and showing the overlay
// again does not ask twice.
void ReviseOverlay::showEvent(QShowEvent*) {
    if (opened_) return;
    opened_ = true;
    if (!initial_ || initial_->trimmed().isEmpty()) return;
    // The question waits for the next turn of the event loop, after the show event has returned.
    // By then the overlay may be gone or hidden, and in both cases nothing is asked.
    QPointer<ReviseOverlay> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) self->ask(self->initial_);
    });
}

// An example chip or the initial words pass their text in; the button passes none and the field is
// read. Blank text, or a call while another request is running, is dropped and not queued.
void ReviseOverlay::ask(std::optional<QString> text) {
    const QString instruction = (text ? *text : field_->toPlainText()).trimmed();
    if (instruction.isEmpty() || state_.cadra().revisionBusy) return;
    // Words that came from a chip are put in the field, where they can be edited for the next
    // request.
    field_->setPlainText(instruction);
    // A QCoro task starts on the call and goes on when its handle is dropped, so nothing waits
    // here; refresh() picks up what it leaves in the state.
    auto proposing = state_.cadra().proposeRevision(goalId_, instruction);
}

namespace {
// A free function, since its parameters are copied into the coroutine and stay valid if the
// overlay is deleted during the wait; a member would come back to a dead this. self is then null
// and the callback is skipped. The AppState pointer is not guarded and must outlive the wait. A
// failed apply calls nothing, so the overlay stays open.
QCoro::Task<void> applyThen(QPointer<ReviseOverlay> self, AppState* state, qint64 goalId, std::function<void()> then) {
    auto applying = state->cadra().applyRevision(goalId);
    const bool ok = co_await applying;
    if (ok && self && then) then();
}
// Unlike applyThen it looks at no result: once the decline has finished, the overlay's close
// callback runs.
QCoro::Task<void> declineThen(QPointer<ReviseOverlay> self, AppState* state, qint64 goalId,
                              std::function<void()> then) {
    auto declining = state->cadra().declineRevision(goalId);
    co_await declining;
    if (self && then) then();
}
} // namespace

void ReviseOverlay::apply() {
    applyThen(QPointer<ReviseOverlay>(this), &state_, goalId_, onApplied_);
}

void ReviseOverlay::decline() {
    declineThen(QPointer<ReviseOverlay>(this), &state_, goalId_, onClose_);
}

// Clears the proposal without declining it and leaves the field alone, so the same words can be
// edited and sent again.
void ReviseOverlay::changeSomething() {
    state_.cadra().clearRevision();
}

// Runs on each state change, whatever caused it. The field and the button are brought up to date
// every time; the body is torn down and rebuilt only when the key below differs from the last one.
void ReviseOverlay::refresh() {
    const auto& cadra = state_.cadra();
    const MockPalette& pal = *palette_;
    field_->setEnabled(!cadra.revisionBusy);
    auto* show = static_cast<HighlighterButton*>(button_);
    show->setText(cadra.revisionBusy ? QString::fromUtf8("Thinking\u2026") : QStringLiteral("Show me"));
    show->setButtonEnabled(!cadra.revisionBusy);
    // The key sums up what the body is drawn from. Idle with nothing to show it is "0||0"; with
    // proposal 7 and the lever "date" it is "0||17date". State that the body comes to show later
    // has to be part of it, or a change there would leave the old widgets standing. It is never
    // empty, because the bars are part of it, so it differs from an empty key_ and the first call
    // builds the body.
    QString key = QStringLiteral("%1|%2|%3")
                      .arg(cadra.revisionBusy)
                      .arg(cadra.revisionError.value_or(QString()))
                      .arg(cadra.revision.has_value());
    if (cadra.revision) key += QString::number(cadra.revision->id) + cadra.revision->lever;
    if (key == key_) return;
    key_ = key;
    // takeAt hands the item over, and deleting an item does not delete its widget, so both are
    // deleted. A nested layout is emptied first for the same reason.
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    // The examples give way to a proposal or an error, and come back when both are gone.
    if (!cadra.revision && !cadra.revisionError) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        auto* chipsHost = new QWidget;
        auto* wrap = new QVBoxLayout(chipsHost);
        wrap->setContentsMargins(0, 0, 0, 0);
        for (const QString& example : examples()) {
            auto* chip = new GhostButton(QString::fromUtf8("\u201C%1\u201D").arg(example), palette_);
            chip->setObjectName(QStringLiteral("example"));
            // The chip shows its example in quotation marks but sends the bare words. The lambda
            // holds its own copy of them.
            chip->setOnTap([this, example] { ask(example); });
            wrap->addWidget(chip, 0, Qt::AlignLeft);
        }
        bodyLayout_->addWidget(chipsHost);
        delete chips;
    }
    // Stands apart from the proposal test, so an error is shown above a proposal when the state
    // holds both.
    if (cadra.revisionError) {
        auto* box = tinted(pal.faint, pal.hairline);
        auto* v = new QVBoxLayout(box);
        v->addWidget(reviseLabel(*cadra.revisionError, DeskType::body().withColor(pal.ink), QStringLiteral("refusal")));
        bodyLayout_->addWidget(box);
    }
    // An error alone ends here without action buttons; the field above is the way to try again.
    if (!cadra.revision) return;
    const CadraRevision& rev = *cadra.revision;
    const QColor red = QColor::fromRgba(kRevisionRed);
    if (rev.feasible) {
        auto* head = new QHBoxLayout;
        head->addWidget(new Eyebrow(QStringLiteral("What I would change"), palette_), 1);
        head->addWidget(reviseLabel(revisionLeverTag(rev.lever), DeskType::small().withColor(pal.muted),
                                    QStringLiteral("leverTag")));
        auto* headHost = new QWidget;
        headHost->setLayout(head);
        bodyLayout_->addWidget(headHost);
        for (const CadraRevisionRow& row : rev.rows) {
            const RevisionRowLook look = revisionRowLook(row, pal);
            auto* box = row.isCost() ? tinted(alpha(red, 0.09), alpha(red, 0.4)) : tinted(pal.faint, pal.hairline);
            auto* h = new QHBoxLayout(box);
            h->addWidget(reviseLabel(look.glyph, DeskType::title().withColor(look.color)));
            auto* texts = new QVBoxLayout;
            texts->addWidget(reviseLabel(row.label, DeskType::body().withColor(row.isCost() ? red : pal.ink),
                                         QStringLiteral("rowLabel")));
            // A row without detail has its label alone, with no blank second line.
            if (!row.detail.isEmpty())
                texts->addWidget(reviseLabel(row.detail, DeskType::small().withColor(pal.muted)));
            h->addLayout(texts, 1);
            bodyLayout_->addWidget(box);
        }
    } else {
        auto* box = tinted(alpha(red, 0.10), alpha(red, 0.4));
        auto* v = new QVBoxLayout(box);
        v->addWidget(reviseLabel(QStringLiteral("I cannot schedule this"), DeskType::title().withColor(red)));
        v->addWidget(reviseLabel(rev.triageNote, DeskType::body().withColor(pal.ink)));
        bodyLayout_->addWidget(box);
        if (!rev.triage.empty()) {
            bodyLayout_->addWidget(new Eyebrow(QStringLiteral("What I would study"), palette_));
            // Long lists are cut: of 14 topics the first 10 are shown, in the order the proposal
            // gives them.
            for (std::size_t i = 0; i < rev.triage.size() && i < 10; ++i) {
                auto* line = new QWidget;
                auto* h = new QHBoxLayout(line);
                h->setContentsMargins(0, 0, 0, 0);
                h->addWidget(reviseLabel(rev.triage[i].title, DeskType::body().withColor(pal.ink),
                                         QStringLiteral("triageTitle")),
                             1);
                h->addWidget(reviseLabel(triageNote(rev.triage[i]), DeskType::small().withColor(pal.muted),
                                         QStringLiteral("triageNote")));
                bodyLayout_->addWidget(line);
            }
        }
    }
    auto* actions = new QWidget;
    auto* h = new QHBoxLayout(actions);
    h->setContentsMargins(0, 8, 0, 0);
    // A plan that cannot be scheduled gets no Apply button, just the two ways out.
    if (rev.feasible) {
        HighlighterButton::Options options;
        // The busy flag is part of the key, so the button is rebuilt with its other label and
        // state when the flag flips.
        options.enabled = !cadra.revisionBusy;
        auto* apply = new HighlighterButton(
            cadra.revisionBusy ? QString::fromUtf8("Applying\u2026") : QStringLiteral("Apply"), palette_, options);
        apply->setObjectName(QStringLiteral("apply"));
        // The local button is also called apply and hides the method, hence this->.
        apply->setOnPressed([this] { this->apply(); });
        h->addWidget(apply);
    }
    auto* change = new GhostButton(QStringLiteral("Change something"), palette_);
    change->setObjectName(QStringLiteral("changeSomething"));
    change->setOnTap([this] { changeSomething(); });
    h->addWidget(change);
    auto* notNow = new GhostButton(QStringLiteral("Not now"), palette_);
    notNow->setObjectName(QStringLiteral("notNow"));
    notNow->setOnTap([this] { decline(); });
    h->addWidget(notNow);
    h->addStretch(1);
    bodyLayout_->addWidget(actions);
}

// Searches body_ at any depth, so the title, the field and "Show me" are left out. Label texts
// come first and button texts after them, which is not the order on screen.
QStringList ReviseOverlay::shownTexts() const {
    QStringList out;
    for (QLabel* l : body_->findChildren<QLabel*>()) out << l->text();
    for (QAbstractButton* b : body_->findChildren<QAbstractButton*>()) out << b->text();
    return out;
}

} // namespace quirn
