/*
 * Shows one of four views in the lesson window and swaps them as the app state changes. Each
 * change signal runs rebuild(), which repeats rebuildOnce() until a pass brings no further change.
 * rebuildOnce() picks the view from the sample flag, the lesson text and the error, and replaces
 * the current widget only when what it shows would differ. Loading starts at the first show or
 * through reload(); both run coroutines that settle the goals before asking for the lesson, and
 * the outcome comes back to the window through the state alone.
 */
#include "desk/lesson/lesson_overlay.h"

#include "log/log.h"
#include "platform/services/packaged_video.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/goals_settled.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroTask>

namespace quirn::lesson {

namespace {

// Written as 0xAARRGGBB, so the leading FF is full opacity. The style sheets below repeat 6A7286
// and 21314B as text, so a change of colour has to be made there too.
constexpr QRgb kPaper = 0xFFF1EBDD, kMuted = 0xFF6A7286, kInk = 0xFF21314B;

// A child widget fills itself with its palette's Window colour only when autoFillBackground is on,
// so both have to be set.
void paintPaper(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kPaper));
    w->setPalette(pal);
}

// The button is placed by position, outside the panel's layout, so callers raise it above whatever
// the layout holds. The callback is copied into the connection, and an empty one makes the click
// do nothing.
QPushButton* backButton(QWidget* parent, const std::function<void()>& onBack) {
    auto* back = new QPushButton(QStringLiteral("←"), parent);
    back->setObjectName(QStringLiteral("statusBack"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setFixedSize(44, 44);
    back->setStyleSheet(QStringLiteral("QPushButton { border-radius: 22px; background: #ffffff; font-size: 18px; }"));
    back->move(16, 12);
    QObject::connect(back, &QPushButton::clicked, parent, [onBack] {
        if (onBack) onBack();
    });
    return back;
}

// The grey bars of the placeholder page.
class SkeletonPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor bar = QColor::fromRgba(kMuted);
        bar.setAlphaF(0.22f);
        // Keeps 32 pixels free on each side until the column reaches 760: a 600-pixel page gives
        // bars from 32 with width 536, a 1000-pixel page bars from 120 with width 760.
        const qreal w = std::min<qreal>(width() - 64, 760);
        const qreal left = (width() - w) / 2;
        // Starts below the back button, which ends at 12 + 44 = 56.
        qreal y = 80;
        // Each call draws at y and then moves y past the bar and a 12-pixel gap, so the order of
        // the calls is the layout. The title bar takes y from 80 to 122, and the extra 8 puts the
        // first text bar at 130.
        const auto line = [&](qreal fraction, qreal height, qreal radius = 7) {
            QPainterPath path;
            path.addRoundedRect(QRectF(left, y, w * fraction, height), radius, radius);
            p.fillPath(path, bar);
            y += height + 12;
        };
        line(0.7, 30);
        y += 8;
        for (qreal f : {1.0, 0.96, 0.98, 0.62}) line(f, 15);
        y += 16;
        for (qreal f : {1.0, 0.90, 0.50}) line(f, 15);
        y += 8;
        line(1.0, 200, 14);
        for (qreal f : {1.0, 0.94, 0.66}) line(f, 15);
    }
};

// The panel's 34-unit icon, drawn (emoji fonts are not everywhere): a person, a padlock or an
// open book, in the muted colour.
class StatusIcon : public QWidget {
public:
    StatusIcon(LessonErrorCase kind, QWidget* parent) : QWidget(parent), kind_(kind) {
        setObjectName(QStringLiteral("statusIcon"));
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor muted = QColor::fromRgba(kMuted);
        QPen pen(muted, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (kind_) {
        case LessonErrorCase::signIn:
            p.drawEllipse(QPointF(17, 11), 6, 6);
            // Qt counts arc angles in sixteenths of a degree from three o'clock, anticlockwise, so
            // 0 to 180 * 16 is the upper half of the ellipse: here the shoulders.
            p.drawArc(QRectF(6, 20, 22, 20), 0, 180 * 16);
            break;
        case LessonErrorCase::locked:
            // The half ellipse ends at y = 12, the middle of its rectangle; the two short lines
            // carry the shackle down to the body at y = 15.
            p.drawArc(QRectF(10, 4, 14, 16), 0, 180 * 16);
            p.drawLine(QPointF(10, 12), QPointF(10, 15));
            p.drawLine(QPointF(24, 12), QPointF(24, 15));
            p.setBrush(muted);
            p.drawRoundedRect(QRectF(7, 15, 20, 15), 3, 3);
            break;
        case LessonErrorCase::other:
            p.drawLine(QPointF(17, 9), QPointF(17, 29));
            // The outline starts and ends at the top of the spine, so the open polyline still
            // closes the book's shape.
            p.drawPolyline(QPolygonF({QPointF(17, 9), QPointF(10, 6), QPointF(4, 7), QPointF(4, 27), QPointF(10, 26),
                                      QPointF(17, 29), QPointF(24, 26), QPointF(30, 27), QPointF(30, 7), QPointF(24, 6),
                                      QPointF(17, 9)}));
            break;
        }
    }

private:
    LessonErrorCase kind_;
};

} // namespace

QString sampleLessonMarkdown(const QString& videoUrl) {
    // Without a video the line still has an address, so it stays a video card (its poster, then
    // the player's error state) instead of turning into a paragraph of mark-up.
    const QString address = videoUrl.isEmpty() ? QStringLiteral("about:blank") : videoUrl;
    // The %1 in the video line is filled by arg() at the end. A per cent sign followed by a digit
    // elsewhere in this text would be read as a marker as well.
    return QStringLiteral(
               "# First Law of Thermodynamics\n\n"
               "Energy is conserved. When you add **heat** to a gas, that energy either raises the gas's *internal "
               "energy* or lets the gas do *work* — usually a bit of both.\n\n"
               "@video[Heat, work and internal energy — overview](%1)\n\n"
               "## The equation\n\n"
               "The first law is written as:\n\n"
               "$$\\Delta U = Q - W$$\n\n"
               "where:\n\n"
               "- $Q$ — heat **added to** the gas\n"
               "- $W$ — work **done by** the gas\n"
               "- $\\Delta U$ — the change in internal energy\n\n"
               "## Worked example\n\n"
               "If $Q = 500\\,J$ of heat is added and the gas does $W = 200\\,J$ of work, then:\n\n"
               "$$\\Delta U = 500 - 200 = 300\\ J$$\n\n"
               "> Try it in the margin: what is $\\Delta U$ if 200 J of work is done *on* the gas instead? Pick up the "
               "pen and work it out — Brio can check it.\n\n"
               "## Ask Brio\n\n"
               "Open the tutor and ask her to *\"explain work as the area under the curve.\"* She draws on her board "
               "right over the page.\n")
        .arg(address);
}

// The case is read from the message's wording, ignoring capitals, so rewording an error can change
// which panel and which main button the student gets. Sign-in is tested first and wins when a
// message fits both cases; an empty message is `other`.
LessonErrorCase classifyLessonError(const QString& error) {
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("sign in"))) return LessonErrorCase::signIn;
    if (lower.contains(QLatin1String("earlier topic")) || lower.contains(QLatin1String("lock")))
        return LessonErrorCase::locked;
    return LessonErrorCase::other;
}

// The target item is read from the state once, here, so a later change of target does not redirect
// this window. The rebuild at the end gives the window a view before it is first shown: the
// placeholder, unless the state already holds a text or an error.
LessonOverlay::LessonOverlay(PalettePtr palette, AppState& state, Actions actions, LessonCanvasOptions options,
                             QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), actions_(std::move(actions)),
      options_(std::move(options)), target_(state.cadra().lessonTargetItemId) {
    setObjectName(QStringLiteral("lessonOverlay"));
    paintPaper(this);
    stateConnection_ = connect(&state_, &AppState::changed, this, [this] { rebuild(); });
    rebuild();
}

LessonOverlay::~LessonOverlay() {
    *alive_ = false;
    // QObject drops its connections only in its own destructor, after this class's members are
    // gone. Without this line, a state change sent while the child widgets are being deleted could
    // still run rebuild() on them.
    disconnect(stateConnection_);
}

void LessonOverlay::showEvent(QShowEvent*) {
    // Show events come again whenever the window is hidden and shown, but only the first one
    // starts a load; later loads go through reload().
    if (loadAsked_) return;
    loadAsked_ = true;
    // After the first frame: the window shows its placeholder before any work starts.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired()) return;
        // Opened at start, before anything loaded the goals, the learner's course is not known
        // yet (it is the primary goal's): the goals come first.
        [](QPointer<AppState> state, std::optional<qint64> target) -> QCoro::Task<void> {
            // State and target are parameters because a coroutine copies those into its frame,
            // while captures would die with the temporary lambda at the first suspension. Nothing
            // of the window is held, so the load may outlive it.
            auto settled = goalsSettled(state);
            // A false result ends the load here, and the state is dereferenced only after a true
            // one.
            if (!co_await settled) co_return;
            auto load = state->cadra().loadLesson(target, false);
            co_await load;
        }(QPointer<AppState>(&state_), target_);
    });
}

void LessonOverlay::reload() {
    // The learner's course is the primary goal's, so goals that are not in (refused before the
    // sign-in this reload follows, or failed) are asked for again first; without them a student
    // who has just signed in would be told there is no course.
    [](QPointer<AppState> state, std::optional<qint64> target) -> QCoro::Task<void> {
        if (!state) co_return;
        if (!state->cadra().goalsLoaded) {
            auto goals = state->cadra().loadGoals(true);
            co_await goals;
        }
        // The state may have gone while the goals were loading, so the pointer is only handed on
        // here and is used again after a true result.
        auto settled = goalsSettled(state);
        if (!co_await settled) co_return;
        auto load = state->cadra().loadLesson(target, true);
        co_await load;
    }(QPointer<AppState>(&state_), target_);
}

void LessonOverlay::openSample() {
    // Nothing clears this flag, and rebuildOnce() tests it first, so a lesson or an error that
    // arrives later does not replace the sample.
    sample_ = true;
    rebuild();
}

void LessonOverlay::resizeEvent(QResizeEvent*) {
    // The view is in no layout, so its geometry follows the window by hand; rebuildOnce() does the
    // same for a new view.
    if (current_) current_->setGeometry(rect());
}

void LessonOverlay::rebuild() {
    // A new surface changes the state as it is made (it picks the scroll tool), which notifies
    // again: fold that into one more pass instead of building surfaces within surfaces.
    if (rebuilding_) {
        rebuildAgain_ = true;
        return;
    }
    rebuilding_ = true;
    do {
        // Cleared before the pass, not after it, so that a change arriving during the pass is kept
        // and brings another one. However many arrive, they cost one extra pass.
        rebuildAgain_ = false;
        rebuildOnce();
    } while (rebuildAgain_);
    rebuilding_ = false;
}

void LessonOverlay::rebuildOnce() {
    const AppStateCadra& cadra = state_.cadra();
    // The order below is a ranking: the sample, then a lesson text, then an error. While a text is
    // present, an error beside it is not shown; with none of the three the placeholder stays.
    Showing next = Showing::skeleton;
    if (sample_)
        next = Showing::sample;
    else if (cadra.lessonMarkdown)
        next = Showing::lesson;
    else if (cadra.lessonError)
        next = Showing::status;

    // Keep what is shown when nothing it depends on changed: a surface keeps its ink and scroll.
    if (current_ && next == showing_) {
        if (next == Showing::sample || next == Showing::skeleton) return;
        // Only the item id is compared, so new text for the same item leaves the surface as it is,
        // with its ink and scroll.
        if (next == Showing::lesson && canvasItem_ == cadra.lessonItemId) return;
        if (next == Showing::status && shownError_ == *cadra.lessonError) return;
    }
    if (current_) {
        // The old surface goes later (it may be on the stack), but hands the student's tool back
        // now, before the new one saves it.
        if (canvas_) canvas_->restoreTool();
        current_->hide();
        current_->deleteLater();
    }
    // Cleared for every view, so canvas() is null unless this pass makes a lesson or sample
    // surface, and the focus call at the end can rely on that.
    canvas_ = nullptr;
    showing_ = next;
    // Indexed by the enum's value, so the names must stay in the order of Showing.
    static constexpr const char* kViewNames[] = {"skeleton", "status", "lesson", "sample"};
    nlohmann::ordered_json fields{{"view", kViewNames[int(next)]}};
    if (next == Showing::lesson && cadra.lessonItemId) fields["item"] = *cadra.lessonItemId;
    if (next == Showing::status) fields["error"] = cadra.lessonError->toStdString();
    Log::i(QStringLiteral("Lesson"), QStringLiteral("window shows"), std::move(fields));
    switch (next) {
    case Showing::sample: {
        // The flag is set on a copy, so options_ stays unmarked for a real lesson.
        LessonCanvasOptions o = options_;
        o.sample = true;
        // The sample's video: QUIRN_SAMPLE_VIDEO when set, else the one the build drew for it.
        QString video = qEnvironmentVariable("QUIRN_SAMPLE_VIDEO");
        // If this address is empty too, sampleLessonMarkdown() puts about:blank in its place.
        if (video.isEmpty()) video = packagedVideoUrl(QStringLiteral("first_law.mp4")).toString();
        canvas_ = new LessonCanvas(state_, sampleLessonMarkdown(video), std::nullopt, actions_.onBack, actions_.onDesk,
                                   o, this);
        current_ = canvas_;
        break;
    }
    case Showing::lesson:
        // Remembered for the comparison at the top of the next pass, which decides whether this
        // surface may stay.
        canvasItem_ = cadra.lessonItemId;
        canvas_ = new LessonCanvas(state_, *cadra.lessonMarkdown, cadra.lessonTitle, actions_.onBack, actions_.onDesk,
                                   options_, this);
        current_ = canvas_;
        break;
    case Showing::status:
        shownError_ = *cadra.lessonError;
        current_ = buildStatus(shownError_);
        break;
    case Showing::skeleton:
        current_ = buildSkeleton();
        break;
    }
    // A child added to a window that is already visible stays hidden until show() is called;
    // setting the geometry first lets it appear at full size.
    current_->setGeometry(rect());
    current_->show();
    if (canvas_) canvas_->setFocus();
}

QWidget* LessonOverlay::buildStatus(const QString& error) {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("lessonStatus"));
    paintPaper(panel);
    auto* outer = new QVBoxLayout(panel);
    outer->addStretch(1);
    auto* body = new QWidget(panel);
    body->setMaximumWidth(360);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(10);
    const LessonErrorCase kind = classifyLessonError(error);
    QString title, explanation, first;
    if (kind == LessonErrorCase::signIn) {
        title = QStringLiteral("Sign in to open lessons");
        explanation = QStringLiteral("Lessons are free — signing in is how your progress is saved to you. Or preview a "
                                     "sample lesson first.");
        first = QStringLiteral("Sign in with Google");
    } else if (kind == LessonErrorCase::locked) {
        title = QStringLiteral("This lesson is locked.");
        explanation = QStringLiteral("Finish the earlier topics in this chapter first, or preview a sample lesson.");
        first = QStringLiteral("Back");
    } else {
        // The message itself serves as the title. An error can be present yet empty, since
        // rebuildOnce() tests only for its presence, and then the standard sentence is used. The
        // explanation stays empty in this case and its label is left out.
        title = error.isEmpty() ? QStringLiteral("Couldn't load this lesson.") : error;
        first = QStringLiteral("Try again");
    }
    column->addWidget(new StatusIcon(kind, body), 0, Qt::AlignHCenter);
    auto* titleLabel = new QLabel(title, body);
    titleLabel->setObjectName(QStringLiteral("statusTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("QLabel { color: #21314B; font-size: 19px; font-weight: 700; }"));
    column->addWidget(titleLabel);
    if (!explanation.isEmpty()) {
        auto* e = new QLabel(explanation, body);
        e->setWordWrap(true);
        e->setAlignment(Qt::AlignCenter);
        e->setStyleSheet(QStringLiteral("QLabel { color: #6A7286; font-size: 14px; }"));
        column->addWidget(e);
    }
    auto* primary = new QPushButton(first, body);
    primary->setObjectName(QStringLiteral("statusPrimary"));
    primary->setStyleSheet(QStringLiteral("QPushButton { background: #F2A93B; color: #3A2708; border-radius: 12px;"
                                          " padding: 10px 16px; font-weight: 700; }"));
    // The case is captured by value, so what the button does is fixed when the panel is built. A
    // different error text builds a new panel with its own button.
    connect(primary, &QPushButton::clicked, this, [this, kind] {
        if (kind == LessonErrorCase::signIn) {
            // Sign-in can finish after the window has closed. The weak pointer expires together
            // with alive_, so the follow-up then leaves `this` alone.
            std::weak_ptr<bool> alive = alive_;
            if (actions_.onSignIn)
                actions_.onSignIn([this, alive] {
                    if (!alive.expired()) reload();
                });
        } else if (kind == LessonErrorCase::locked) {
            if (actions_.onBack) actions_.onBack();
        } else {
            // The panel stays up until the state changes; if the same error is still there,
            // rebuildOnce() keeps this very panel.
            reload();
        }
    });
    column->addWidget(primary);
    auto* sample = new QPushButton(QStringLiteral("Open a sample"), body);
    sample->setObjectName(QStringLiteral("statusSample"));
    sample->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: #21314B; border: 1px solid #6A7286;"
                       " border-radius: 12px; padding: 10px 16px; font-weight: 600; }"));
    connect(sample, &QPushButton::clicked, this, &LessonOverlay::openSample);
    column->addWidget(sample);
    // Centred between two stretches rather than by alignment: an aligned item is asked its height
    // for the whole row's width, not its own 360 px, so the wrapped explanation came out a line
    // short and was cut.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The large stretch gives the body nearly all the width until it meets its 360-pixel limit,
    // and the side stretches share the rest: about 320 on each side of a 1000-pixel row.
    centred->addWidget(body, 1000);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
    backButton(panel, actions_.onBack)->raise();
    return panel;
}

QWidget* LessonOverlay::buildSkeleton() {
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("lessonSkeleton"));
    paintPaper(holder);
    auto* page = new SkeletonPage(holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    // The effect sits on the page and not on the holder, so the bars pulse while the back button
    // keeps its full strength.
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.45);
    page->setGraphicsEffect(effect);
    auto* pulse = new QVariantAnimation(holder);
    // Opacity climbs from 0.45 to 0.9 in the first 1100 ms and falls back in the next 1100. Equal
    // start and end values let the endless loop (-1) repeat without a jump.
    pulse->setStartValue(0.45);
    pulse->setKeyValueAt(0.5, 0.9);
    pulse->setEndValue(0.45);
    pulse->setDuration(2200);
    pulse->setLoopCount(-1);
    // With the effect as context the connection ends when the effect is deleted. The animation
    // belongs to the holder, so it stops for good once rebuildOnce() has the placeholder deleted.
    connect(pulse, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
    pulse->start();
    backButton(holder, actions_.onBack)->raise();
    return holder;
}

} // namespace quirn::lesson
