/*
 * Shows one of three bodies in a planning window: the check's questions, an earlier result, or a
 * loading, empty or error state. view() chooses between them from the shared AppState and the
 * retake_ flag, and buildBody() fills the column to match. Taps change the members (the current
 * question, the answers, the flags) and ask for a rebuild, so the widgets are made from those
 * members and hold no answers themselves. On the last question next() leads to submit(), which has
 * the answers graded in a coroutine and then closes the window or reports the failure.
 */
#include "desk/planning/diagnostic_overlay.h"

#include "desk/planning/scroll_hint.h"

#include "desk/reading/inline_markup.h"
#include "desk/reading/inline_text_view.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_format.h"
#include "ui/shared_views.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// Lists each subject once, in the order it first appears. That order matters: a subject's position
// here decides its colour and its place in the progress thread.
QStringList subjectsOf(const std::vector<CadraQuestion>& qs) {
    QStringList out;
    for (const CadraQuestion& q : qs)
        if (!out.contains(q.subject)) out << q.subject;
    return out;
}

// A row that takes a click anywhere on it.
class TapRow : public QWidget {
public:
    // The paint function is called unchecked on each paint, so it must be set; the tap function
    // may be empty.
    TapRow(std::function<void()> onTap, std::function<void(QPainter&, const QRectF&)> paint)
        : onTap_(std::move(onTap)), paint_(std::move(paint)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        g.setRenderHint(QPainter::Antialiasing);
        paint_(g, QRectF(rect()));
    }
    // QWidget ignores a press by default, which would pass it to the parent and send the release
    // there too. Accepting it here makes the release arrive at this row.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a left release inside the row counts, so a student can press, slide off and let go
        // without choosing anything.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
    std::function<void(QPainter&, const QRectF&)> paint_;
};

} // namespace

// Positions in this filtered list are what current_ and the keys of answers_ mean. Code that looks
// up or sends an answer has to use this list, not the raw diagnosticQuestions, or the indexes
// would shift past each question without options.
std::vector<CadraQuestion> shownQuestions(const std::vector<CadraQuestion>& all) {
    std::vector<CadraQuestion> out;
    for (const CadraQuestion& q : all)
        if (!q.options.empty()) out.push_back(q);
    return out;
}

QColor checkSubjectColour(const QString& subject, const QStringList& subjects) {
    static const QRgb colours[] = {0xFF6C8EF5, 0xFF52B788, 0xFFC77B8B, 0xFFE9A23B, 0xFF9B7EDE};
    // indexOf gives -1 for a subject that isn't in the list; max turns that into 0, so it gets the
    // first colour. With six subjects the last is at 5, and 5 % 5 = 0 gives it the first colour as
    // well.
    const qsizetype at = std::max<qsizetype>(0, subjects.indexOf(subject));
    return QColor::fromRgba(colours[at % 5]);
}

QString takenOnText(const QString& takenAt) {
    const std::optional<IsoStamp> s = readIso8601(takenAt);
    if (!s) return {};
    // The day is taken after the change to local time: a stamp of 23:30 UTC on 5 March reads "6
    // Mar" two hours east of UTC.
    const QDate d = s->at.toLocalTime().date();
    return QStringLiteral("%1 %2").arg(d.day()).arg(shortMonthName(d.month()));
}

DiagnosticOverlay::DiagnosticOverlay(PalettePtr palette, std::function<void()> close, AppState& state,
                                     std::function<void()> signIn, QWidget* parent)
    : PlanningWindow(std::move(palette), state, 720, parent), close_(std::move(close)), signIn_(std::move(signIn)) {
    setObjectName(QStringLiteral("diagnosticOverlay"));
    // The hint is made before the first refresh because buildBody() switches it on or off. The
    // refresh belongs in this constructor: virtual calls made from the base class's constructor
    // would not reach the overrides here.
    hint_ = new ScrollHint(palette_, scrollArea());
    refreshNow();
}

void DiagnosticOverlay::firstShown() {
    // Nothing here waits for the load. Its outcome is read from state_.cadra() when the body is
    // built, and until a result or questions are there view() answers status.
    auto loading = loadAfterGoals(&state_, &AppStateCadra::loadDiagnostic);
}

// The order decides: a check already taken hides the questions unless a retake was asked for. A
// retake with no showable question falls through to status. The loading flag and the error aren't
// looked at here, so questions at hand stay up during a load.
DiagnosticOverlay::View DiagnosticOverlay::view() const {
    if (state_.cadra().diagnosticTaken() && !retake_) return View::result;
    if (!shownQuestions(state_.cadra().diagnosticQuestions).empty()) return View::questions;
    return View::status;
}

void DiagnosticOverlay::pick(int option) {
    // Overwrites an earlier choice for the same question and stays on it; only next() moves on.
    answers_[current_] = option;
    // A changed answer makes the last failure out of date, so the message goes and the button
    // reads "Finish" again.
    submitFailed_ = false;
    rebuildSoon();
}

void DiagnosticOverlay::unsure() {
    // -1 is stored as a real entry, so the question counts as answered in the progress thread,
    // unlike one that was passed over and has no entry.
    answers_[current_] = -1;
    submitFailed_ = false;
    rebuildSoon();
}

// Moves on without asking for an answer. With three questions current_ goes 0, 1, 2, and a further
// call at 2 submits.
void DiagnosticOverlay::next() {
    // The cast to int keeps count - 1 signed: an empty list gives -1 rather than a huge unsigned
    // number.
    const int count = int(shownQuestions(state_.cadra().diagnosticQuestions).size());
    if (current_ < count - 1) {
        ++current_;
        rebuildSoon();
        return;
    }
    submit();
}

void DiagnosticOverlay::back() {
    // There is nothing before the first question, so going back from it leaves the check.
    // Elsewhere the answers stay in the map and show again on return.
    if (current_ < 1) {
        if (close_) close_();
        return;
    }
    --current_;
    rebuildSoon();
}

void DiagnosticOverlay::retake() {
    // diagnosticTaken() may still be true from the earlier check; this flag is what keeps view()
    // from going straight back to the result.
    retake_ = true;
    current_ = 0;
    // Answers are keyed by position, so old ones would attach themselves to whatever questions the
    // reload brings.
    answers_.clear();
    submitFailed_ = false;
    rebuildSoon();
    auto reloading = state_.cadra().reloadDiagnostic();
}

void DiagnosticOverlay::submit() {
    // A second call while grading is under way would send the answers twice.
    if (submitting_) return;
    submitting_ = true;
    submitFailed_ = false;
    rebuildSoon();
    // The map is ordered, so the pairs run by question position, and questions without an entry
    // are left out. This copy is what gets sent; later taps don't change it.
    std::vector<std::pair<int, qint64>> answers(answers_.begin(), answers_.end());
    // A coroutine lambda must not capture here: the closure dies at the end of this statement
    // while the coroutine is still waiting. Parameters are copied into the coroutine's frame and
    // live as long as it does. The questions come from shownQuestions(), so the answers' positions
    // fit the list sent with them.
    [](DiagnosticOverlay* self, std::function<bool()> shown, AppState* s, std::vector<CadraQuestion> questions,
       std::vector<std::pair<int, qint64>> answers) -> QCoro::Task<void> {
        auto grading = s->cadra().gradeDiagnostic(std::move(questions), std::move(answers));
        const bool ok = co_await grading;
        // The window may have gone during the wait, so this test comes before the first use of
        // self.
        if (!shown()) co_return;
        self->submitting_ = false;
        if (ok) {
            // Closing may take the window down, so self isn't touched after this call.
            if (self->close_) self->close_();
            co_return;
        }
        // The answers stay; the student can try again.
        self->submitFailed_ = true;
        // The rebuilt body shows the failure line and, on the last question, "Try again".
        self->rebuildSoon();
    }(this, stillShown(), &state_, shownQuestions(state_.cadra().diagnosticQuestions), std::move(answers));
}

// Joins values the three views are drawn from, so a change in one of them gives a different key.
// When a view starts to show something new, that value belongs here too.
QString DiagnosticOverlay::bodyKey() const {
    const AppStateCadra& c = state_.cadra();
    QStringList k;
    // The \x01 stands for "no value", which keeps a missing error or level apart from an empty
    // one.
    k << QString::number(contentWidth()) << QString::number(int(view())) << QString::number(c.diagnosticLoading)
      << c.diagnosticError.value_or(QStringLiteral("\x01")) << c.diagnosticLevel.value_or(QStringLiteral("\x01"))
      << (c.studyDashboard ? c.studyDashboard->overallLevel : QStringLiteral("\x01")) << QString::number(current_)
      << QString::number(submitting_) << QString::number(submitFailed_);
    for (const auto& [i, a] : answers_) k << QStringLiteral("a%1=%2").arg(i).arg(a);
    for (const CadraQuestion& q : c.diagnosticQuestions) {
        k << QStringLiteral("q%1|%2|%3|%4").arg(q.id).arg(q.subject, q.topic, q.questionText);
        for (const CadraOption& o : q.options) k << o.text;
    }
    for (const CadraAssessmentAttempt& h : c.diagnosticHistory)
        k << QStringLiteral("h%1|%2|%3|%4").arg(h.correct).arg(h.total).arg(h.level, h.takenAt);
    // The separator keeps neighbouring fields from running together: "1" then "23" would otherwise
    // equal "12" then "3".
    return k.join(QChar(0x1F));
}

void DiagnosticOverlay::buildBody(QVBoxLayout* column) {
    if (hint_) {
        // Only the question view has the "more below" button; the other two switch it off.
        hint_->setActive(view() == View::questions);
        hint_->recomputeSoon();
    }
    switch (view()) {
    case View::result:
        resultView(column);
        break;
    case View::questions:
        questionView(column, shownQuestions(state_.cadra().diagnosticQuestions));
        break;
    case View::status:
        statusView(column);
        break;
    }
}

// Needs at least one question, which view() makes sure of. The caller passes a temporary list, so
// the paint and tap functions below capture copies and never refer to q or questions, which are
// gone by the time they run.
void DiagnosticOverlay::questionView(QVBoxLayout* column, const std::vector<CadraQuestion>& questions) {
    const MockPalette& p = pal();
    const int count = int(questions.size());
    if (current_ >= count) current_ = count - 1; // a reload may have shortened the list
    const CadraQuestion& q = questions[size_t(current_)];
    const QStringList subjects = subjectsOf(questions);
    const QColor colour = checkSubjectColour(q.subject, subjects);
    // The check is the leading goal's course: its exam names it.
    const CadraGoal* leading = state_.cadra().primaryGoal();
    const QString exam = leading ? leading->goal.trimmed() : QString();
    column->addWidget(new Eyebrow(exam.isEmpty() ? QStringLiteral("Finding your level")
                                                 : QStringLiteral("Finding your level · ") + exam,
                                  palette_));
    column->addSpacing(8);
    column->addWidget(
        deskLabel(QStringLiteral("Let’s find where to begin"), DeskType::display().withColor(p.ink), true));
    column->addSpacing(6);
    column->addWidget(
        deskLabel(QStringLiteral("A short check across every subject. There’s no timer and nothing is scored — it just "
                                 "tells Brio where to start you."),
                  DeskType::body().withColor(p.muted), true));
    column->addSpacing(16);

    // The progress thread.
    struct Seg {
        QString subject;
        QColor colour;
        double fraction;
        bool current;
    };
    std::vector<Seg> segs;
    for (const QString& s : subjects) {
        // Counts this subject's questions and those with an entry in answers_, "not sure"
        // included. Three of four answered gives 0.75; the cast to double avoids whole-number
        // division, which would give 0.
        int total = 0, answered = 0;
        for (int i = 0; i < count; ++i)
            if (questions[size_t(i)].subject == s) {
                ++total;
                answered += answers_.count(i) ? 1 : 0;
            }
        segs.push_back({s, checkSubjectColour(s, subjects), total ? double(answered) / total : 0, s == q.subject});
    }
    auto* thread = new PaintedPiece(QStringLiteral("thread"), QSize(0, 30), [segs](QPainter& g, const QRectF& r) {
        // Shares the width after the gaps: three subjects in 620 px give (620 - 20) / 3 = 200
        // each, starting at 0, 210 and 420. size() is unsigned, so the - 1 relies on there being a
        // subject.
        const qreal gap = 10, w = (r.width() - gap * (segs.size() - 1)) / std::max<size_t>(1, segs.size());
        for (size_t i = 0; i < segs.size(); ++i) {
            const QRectF bar(i * (w + gap), 0, w, 7);
            paintBar(g, bar, segs[i].fraction, withAlpha(segs[i].colour, 0.18), segs[i].colour);
            qreal x = bar.left();
            // A finished subject gets a 14 px tick, and its name moves right by 18 to leave a 4 px
            // gap.
            if (segs[i].fraction >= 1) {
                paintDeskIcon(g, DeskIcon::check, QRectF(x, 12, 14, 14), segs[i].colour);
                x += 18;
            }
            const DeskTextStyle style = segs[i].current ? DeskType::small().withWeight(700).withColor(segs[i].colour)
                                                        : DeskType::small().withColor(withAlpha(segs[i].colour, 0.85));
            paintDeskText(g, QRectF(x, 10, bar.right() - x, 18), segs[i].subject, style);
        }
    });
    column->addWidget(thread);
    auto* pos = new QHBoxLayout;
    pos->addWidget(deskLabel(QStringLiteral("Question %1 of %2").arg(current_ + 1).arg(count),
                             DeskType::small().withColor(p.muted), false, QStringLiteral("position")));
    pos->addStretch();
    pos->addWidget(new PaintedPiece(QStringLiteral("dot"), QSize(8, 8), [colour](QPainter& g, const QRectF& r) {
        g.setPen(Qt::NoPen);
        g.setBrush(colour);
        g.drawEllipse(r);
    }));
    pos->addWidget(deskLabel(q.subject, DeskType::small().withColor(p.muted)));
    column->addLayout(pos);
    column->addSpacing(12);

    // The card.
    auto* card = new GlassPane(palette_, 16, QMargins(18, 16, 18, 16));
    card->setObjectName(QStringLiteral("questionCard"));
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // Subject "Physics" with topic "Optics" reads "PHYSICS · OPTICS"; without a topic the subject
    // stands alone, with no dot.
    const QString label = (q.topic.isEmpty() ? q.subject : q.subject + QStringLiteral(" · ") + q.topic).toUpper();
    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(
        new PaintedPiece(QStringLiteral("subjectDot"), QSize(8, 8), [colour](QPainter& g, const QRectF& r) {
            g.setPen(Qt::NoPen);
            g.setBrush(colour);
            g.drawEllipse(r);
        }));
    labelRow->addWidget(
        deskLabel(label, DeskType::small().withWeight(700).withColor(p.muted), false, QStringLiteral("cardLabel")));
    labelRow->addStretch();
    col->addLayout(labelRow);
    // The question and its options read through the same text engine as the exam's and the
    // coach's slips, so a formula, a word and a blank look the same in every window.
    reading::InlineStyle prompt;
    prompt.family = DeskType::body().font.family();
    prompt.size = 17;
    prompt.lineHeight = 1.5;
    prompt.color = p.ink;
    auto* promptText = reading::InlineTextView::ofMarkup(reading::htmlToMd(q.questionText), prompt, p);
    promptText->setObjectName(QStringLiteral("questionText"));
    col->addWidget(promptText);
    const auto answer = answers_.find(current_);
    // -2 means no answer yet. It must differ from -1, or an untouched question would show "not
    // sure" as marked.
    const qint64 chosen = answer == answers_.end() ? -2 : answer->second;
    for (size_t i = 0; i < q.options.size(); ++i) {
        const bool on = chosen == qint64(i);
        // Letters follow the position from 97, the code of "a": option 0 is "a", option 2 is "c".
        const QString letter(QChar(char16_t(97 + i)));
        auto* row =
            new TapRow([this, i] { pick(int(i)); },
                       [palette = palette_, on, letter](QPainter& g, const QRectF& r) {
                           const MockPalette& pal = *palette;
                           g.setPen(QPen(on ? pal.accent : pal.hairline, on ? 1.4 : 1));
                           g.setBrush(on ? withAlpha(pal.accent, pal.dark ? 0.24 : 0.14) : pal.faint);
                           // The inset is half of the 1.4 px outline used for a chosen option, so
                           // the thicker line isn't cut off at the row's edge.
                           g.drawRoundedRect(r.adjusted(0.7, 0.7, -0.7, -0.7), 12, 12);
                           // Centred on the row's height: in a 48 px row it spans 11 to 37. It
                           // ends at x = 38, and the layout's left margin of 50 keeps the option
                           // text clear of it.
                           const QRectF badge(12, r.height() / 2 - 13, 26, 26);
                           g.setPen(QPen(on ? pal.accent : pal.hairline, 1));
                           g.setBrush(on ? pal.accent : pal.glass);
                           g.drawEllipse(badge);
                           paintDeskText(g, badge, letter, DeskType::label().withColor(pal.ink), Qt::AlignCenter);
                       });
        row->setObjectName(QStringLiteral("option:%1").arg(i));
        row->setProperty("chosen", on);
        row->setAccessibleName(q.options[i].text);
        row->setMinimumHeight(48);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(50, 8, 12, 8);
        // Starts as a copy of the prompt's style, so family and colour stay the same and only size
        // and line height differ.
        reading::InlineStyle optionStyle = prompt;
        optionStyle.size = DeskType::body().pixelSize();
        optionStyle.lineHeight = 1.35;
        auto* text = reading::InlineTextView::ofMarkup(reading::htmlToMd(reading::optionMarkup(q.options[i].text)),
                                                       optionStyle, p);
        text->setObjectName(QStringLiteral("optionText"));
        // Lets clicks on the text fall through to the row, which would otherwise react only beside
        // the words.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        rl->addWidget(text, 1, Qt::AlignVCenter);
        col->addWidget(row);
    }
    const bool notSure = chosen == -1;
    auto* unsureRow = new TapRow(
        [this] { unsure(); },
        [palette = palette_, notSure](QPainter& g, const QRectF& r) {
            const MockPalette& pal = *palette;
            g.setPen(QPen(notSure ? pal.muted : pal.hairline, notSure ? 1.4 : 1));
            g.setBrush(notSure ? pal.faint : QColor(Qt::transparent));
            g.drawRoundedRect(r.adjusted(0.7, 0.7, -0.7, -0.7), 12, 12);
            paintDeskIcon(g, DeskIcon::help, QRectF(14, r.height() / 2 - 9, 18, 18), pal.muted);
            paintDeskText(g, QRectF(42, 0, r.width() - 50, r.height()),
                          QStringLiteral("I’m not sure yet — skip this one"), DeskType::body().withColor(pal.muted));
        });
    unsureRow->setObjectName(QStringLiteral("notSure"));
    unsureRow->setProperty("marked", notSure);
    unsureRow->setAccessibleName(QStringLiteral("I’m not sure yet — skip this one"));
    unsureRow->setFixedHeight(44);
    col->addWidget(unsureRow);
    card->setChild(body);
    column->addWidget(card);
    column->addSpacing(12);
    auto* hint = new QHBoxLayout;
    hint->addWidget(
        new PaintedPiece(QStringLiteral("timerOff"), QSize(16, 16), [palette = palette_](QPainter& g, const QRectF& r) {
            paintDeskIcon(g, DeskIcon::timer, r, palette->muted);
        }));
    hint->addWidget(deskLabel(QStringLiteral("No timer · nothing is scored · answer as far as you can"),
                              DeskType::small().withColor(p.muted)));
    hint->addStretch();
    column->addLayout(hint);
    if (submitFailed_) {
        column->addSpacing(8);
        column->addWidget(deskLabel(QStringLiteral("Your answers weren’t sent. Check your connection and try again."),
                                    DeskType::small().withColor(warningRed()), true, QStringLiteral("submitFailed")));
    }
    column->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    // The label follows back(): on the first question it leaves the check, later it steps to the
    // previous one.
    auto* backButton = new GhostButton(current_ == 0 ? QStringLiteral("Back") : QStringLiteral("Previous"), palette_);
    backButton->setObjectName(QStringLiteral("checkBack"));
    backButton->setOnTap([this] { back(); });
    buttons->addWidget(backButton);
    buttons->addStretch();
    const bool last = current_ == count - 1;
    HighlighterButton::Options o;
    o.icon = DeskIcon::arrowRight;
    // Applies on each question, not just the last: a student who steps back while the answers are
    // being graded can't press "Continue" until the reply is in.
    o.enabled = !submitting_;
    // The later cases matter only on the last question. submit() clears submitFailed_ as it sets
    // submitting_, so "Finishing…" and "Try again" don't compete.
    const QString label2 = !last           ? QStringLiteral("Continue")
                           : submitting_   ? QStringLiteral("Finishing…")
                           : submitFailed_ ? QStringLiteral("Try again")
                                           : QStringLiteral("Finish");
    auto* nextButton = new HighlighterButton(label2, palette_, o);
    nextButton->setObjectName(QStringLiteral("checkNext"));
    nextButton->setOnPressed([this] { next(); });
    buttons->addWidget(nextButton);
    column->addLayout(buttons);
}

void DiagnosticOverlay::resultView(QVBoxLayout* column) {
    const MockPalette& p = pal();
    const AppStateCadra& c = state_.cadra();
    // The check's own level comes first and the dashboard's overall level stands in for it. After
    // trimming, a level of spaces only counts as none and gets the sentence without a level.
    QString level =
        c.diagnosticLevel ? *c.diagnosticLevel : (c.studyDashboard ? c.studyDashboard->overallLevel : QString());
    level = level.trimmed();
    auto* inner = new QWidget;
    inner->setMaximumWidth(520);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(new PaintedPiece(QStringLiteral("checkCircle"), QSize(44, 44),
                                    [palette = palette_](QPainter& g, const QRectF& r) {
                                        g.setPen(QPen(palette->secondary, 2));
                                        g.setBrush(withAlpha(palette->secondary, 0.12));
                                        g.drawEllipse(r.adjusted(1, 1, -1, -1));
                                        paintDeskIcon(g, DeskIcon::check, r.adjusted(11, 11, -11, -11),
                                                      palette->secondary);
                                    }),
                   0, Qt::AlignHCenter);
    col->addWidget(deskLabel(QStringLiteral("You’ve already taken this"), DeskType::display().withColor(p.ink), true),
                   0, Qt::AlignHCenter);
    auto* sentence = deskLabel(
        level.isEmpty() ? QStringLiteral("Brio is using your result to pick where to start you. You can retake it "
                                         "any time.")
                        : QStringLiteral("Brio started you at the %1 level. You can retake it any time.").arg(level),
        DeskType::body().withColor(p.muted), true, QStringLiteral("resultSentence"));
    sentence->setAlignment(Qt::AlignHCenter);
    col->addWidget(sentence);
    const std::vector<CadraAssessmentAttempt>& history = c.diagnosticHistory;
    if (!history.empty()) {
        col->addSpacing(8);
        col->addWidget(
            deskLabel(history.size() == 1 ? QStringLiteral("Attempt history · 1 attempt")
                                          : QStringLiteral("Attempt history · %1 attempts").arg(history.size()),
                      DeskType::small().withWeight(700).withColor(p.muted), false, QStringLiteral("historyTitle")));
        // Shows the first five rows while the title counts them all: eight attempts read "8
        // attempts" above five rows. The first row is labelled "Latest", which relies on the
        // history being newest first.
        for (size_t i = 0; i < history.size() && i < 5; ++i) {
            const CadraAssessmentAttempt& h = history[i];
            auto* row = new QHBoxLayout;
            if (i == 0)
                row->addWidget(
                    deskLabel(QStringLiteral("Latest"), DeskType::small().withWeight(700).withColor(p.secondary)));
            row->addWidget(
                deskLabel(h.level.isEmpty() ? QStringLiteral("—") : h.level, DeskType::body().withColor(p.ink)));
            row->addWidget(
                deskLabel(QStringLiteral("%1/%2").arg(h.correct).arg(h.total), DeskType::body().withColor(p.muted)));
            row->addStretch();
            auto* when = deskLabel(takenOnText(h.takenAt), DeskType::small().withColor(p.muted));
            // The fixed width lines the dates up and holds the column even when a date doesn't
            // parse and its text is empty.
            when->setFixedWidth(52);
            when->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(when);
            col->addLayout(row);
        }
    }
    col->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* again = new GhostButton(QStringLiteral("Retake the check"), palette_);
    again->setObjectName(QStringLiteral("retake"));
    again->setOnTap([this] { retake(); });
    HighlighterButton::Options o;
    o.icon = DeskIcon::arrowRight;
    auto* desk = new HighlighterButton(QStringLiteral("Continue to the Desk"), palette_, o);
    desk->setObjectName(QStringLiteral("toDesk"));
    desk->setOnPressed([this] {
        if (close_) close_();
    });
    buttons->addWidget(again);
    buttons->addWidget(desk);
    buttons->addStretch();
    col->addLayout(buttons);
    column->addWidget(inner, 0, Qt::AlignHCenter);
}

void DiagnosticOverlay::statusView(QVBoxLayout* column) {
    const AppStateCadra& c = state_.cadra();
    // Loading wins over an error left from an earlier try, so a retry shows progress rather than
    // the old message.
    const SurfaceStatusKind kind =
        c.diagnosticLoading ? SurfaceStatusKind::loading : classifySurfaceError(c.diagnosticError, true);
    SurfaceStatus::Options o;
    if (kind == SurfaceStatusKind::empty) {
        o.icon = DeskIcon::search;
        o.title = QStringLiteral("No placement check yet");
        // The error's own text is preferred; the general sentence is used only when there is none.
        o.message = c.diagnosticError.value_or(
            QStringLiteral("There isn’t a check for your goal yet — you can start exploring the Desk."));
        o.actionLabel = QStringLiteral("Continue to the Desk");
    } else {
        o.actionLabel = QStringLiteral("Back");
    }
    // The same action closes the window for each kind; only the label differs, "Continue to the
    // Desk" when there is no check and "Back" otherwise.
    o.onAction = close_;
    o.onSignIn = signIn_;
    // The retry captures the app state rather than this, so it doesn't depend on the window. The
    // reload's outcome comes back through that state.
    AppState* s = &state_;
    o.onRetry = [s] { auto r = s->cadra().reloadDiagnostic(); };
    auto* status = new SurfaceStatus(palette_, kind, o);
    status->setObjectName(QStringLiteral("checkStatus"));
    status->setMinimumHeight(320);
    column->addWidget(status);
}

} // namespace quirn
