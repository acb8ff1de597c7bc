/*
 * Turns the state's syllabus into the window's body: a header, the marking banner, the view
 * toggle, and then either the coverage map or one card per subject. Changes take two paths.
 * Switching marking_ or mapView_ asks for a rebuild, while a declared level goes into coverage_,
 * whose changed signal comes back to coverageChanged() to refresh the banner's count and repaint
 * the marks in place. bodyKey() gathers the values the body depends on and leaves the declared
 * levels out, in keeping with that split. buildBody() must reset bannerText_ and marks_ before
 * anything else, since both refer to widgets of the previous body.
 */
#include "desk/planning/syllabus_overlay.h"
#include "log/log.h"

#include "desk/planning/coverage_map.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/shared_views.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quirn {

namespace {

// The step from one dot to the next is 28 + 6 = 34 px. Painting, tap handling and the hit areas
// all use this step and must change together.
constexpr int kDot = 28, kDotGap = 6;

QColor levelColour(DeclaredLevel level, const MockPalette& p) {
    switch (level) {
    case DeclaredLevel::notStarted:
        return p.muted;
    case DeclaredLevel::studiedOnce:
        return p.accentDeep;
    case DeclaredLevel::solid:
        return p.secondary;
    }
    return p.muted;
}

DeskIcon levelIcon(DeclaredLevel level) {
    switch (level) {
    case DeclaredLevel::notStarted:
        return DeskIcon::minus;
    case DeclaredLevel::studiedOnce:
        return DeskIcon::trendDown;
    case DeclaredLevel::solid:
        return DeskIcon::check;
    }
    return DeskIcon::none;
}

// The progress ring: the track, then the arc from the top, and the percentage in the middle.
PaintedPiece* ring(PalettePtr palette, const QString& name, int size, qreal stroke, qreal progress, QColor colour,
                   bool large) {
    // The painter holds copies of the size, progress and colour, so a ring keeps the figures it
    // was built with; new progress needs a new ring.
    auto* w = new PaintedPiece(
        name, QSize(size, size), [palette, size, stroke, progress, colour, large](QPainter& g, const QRectF&) {
            const MockPalette& p = *palette;
            // The pen is centred on the circle, so half its width is taken off the radius. At size
            // 88 and stroke 8 the radius is 40, and the outer edge just touches the box.
            const qreal r = size / 2.0 - stroke / 2.0;
            const QRectF circle(size / 2.0 - r, size / 2.0 - r, 2 * r, 2 * r);
            g.setBrush(Qt::NoBrush);
            g.setPen(QPen(withAlpha(p.muted, 0.16), stroke));
            g.drawEllipse(circle);
            g.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16
            // is therefore the top, and a negative span runs clockwise: a progress of 0.25 spans
            // -1440, a quarter turn.
            g.drawArc(circle, 90 * 16, -int(std::round(std::clamp<qreal>(progress, 0, 1) * 360 * 16)));
            const QString text = QStringLiteral("%1%").arg(qint64(std::round(progress * 100)));
            const DeskTextStyle style = large ? DeskType::figure().withSize(22).withWeight(300)
                                              : DeskType::small().withSize(14).withWeight(700);
            paintDeskText(g, QRectF(0, 0, size, size), text, style.withColor(p.ink), Qt::AlignCenter);
        });
    w->setAccessibleName(QStringLiteral("%1%").arg(qint64(std::round(progress * 100))));
    return w;
}

void paintDashedRing(QPainter& g, const QRectF& box, const QColor& colour) {
    g.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::FlatCap));
    g.setBrush(Qt::NoBrush);
    const QRectF c = box.adjusted(0.6, 0.6, -0.6, -0.6);
    // Eight dashes start 45° apart and run 24.75° each, leaving gaps of 20.25°. The flat cap set
    // above matters, because round caps would lengthen each dash and eat into the gaps.
    for (int k = 0; k < 8; ++k) g.drawArc(c, int(-k * 45 * 16), int(-24.75 * 16));
}

// A topic row: a tap opens the lesson unless the window is marking.
class TopicRow : public QWidget {
public:
    explicit TopicRow(std::function<void()> onTap) : onTap_(std::move(onTap)) {
        if (onTap_) setCursor(Qt::PointingHandCursor);
    }

protected:
    // Without a tap handler the press is left unaccepted, so it goes on to the parent widget
    // instead of ending at a row that does nothing.
    void mousePressEvent(QMouseEvent* e) override { e->setAccepted(bool(onTap_)); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Letting go outside the row cancels the tap.
        if (onTap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
    }

private:
    std::function<void()> onTap_;
};

} // namespace

int minWidthForColumns(int subjects) {
    // Two subjects need 2 × 221 + 18 = 460 and three need 699. One subject or none gives 0, so
    // that width test passes at any body width.
    return subjects > 1 ? subjects * 221 + (subjects - 1) * 18 : 0;
}

QColor subjectColour(int position) {
    static const QRgb colours[] = {0xFF6C8EF5, 0xFF52B788, 0xFFC77B8B, 0xFFE9A23B, 0xFF9B7EDE, 0xFF4CA6A6};
    // The remainder of a negative number is negative in C++, so 6 is added before the second
    // modulo: -1 becomes 5, the last colour, rather than an index before the array.
    return QColor::fromRgba(colours[((position % 6) + 6) % 6]);
}

QString declaredLevelName(DeclaredLevel level) {
    switch (level) {
    case DeclaredLevel::notStarted:
        return QStringLiteral("Not started");
    case DeclaredLevel::studiedOnce:
        return QStringLiteral("Studied once");
    case DeclaredLevel::solid:
        return QStringLiteral("Solid");
    }
    return {};
}

SyllabusOverlay::SyllabusOverlay(PalettePtr palette, AppState& state, Actions actions, QWidget* parent)
    : PlanningWindow(std::move(palette), state, 1180, parent, Frame::bare), actions_(std::move(actions)),
      coverage_(std::make_unique<DeclaredCoverage>()) {
    setObjectName(QStringLiteral("syllabusOverlay"));
    // Connected before load() is called, so that a change announced during the read reaches the
    // window.
    connect(coverage_.get(), &DeclaredCoverage::changed, this, [this] { coverageChanged(); });
    auto loading = coverage_->load();
    refreshNow();
}

SyllabusOverlay::~SyllabusOverlay() = default;

void SyllabusOverlay::firstShown() {
    auto loading = loadAfterGoals(&state_, &AppStateCadra::loadSyllabus);
}

void SyllabusOverlay::setMarking(bool marking) {
    // A repeated call must neither save again nor rebuild. Past this check, turning marking off is
    // what saves; turning it on writes nothing.
    if (marking_ == marking) return;
    marking_ = marking;
    if (!marking) auto saving = coverage_->save();
    rebuildSoon();
}

void SyllabusOverlay::showMap(bool map) {
    if (map) {
        // Every switch asks for the chosen goal's mastery; the state skips it while one runs.
        const AppStateCadra& c = state_.cadra();
        // The goal is the first one flagged primary, else the first in the list. With no goals
        // nothing is loaded, but the view still switches.
        const CadraGoal* goal = nullptr;
        for (const CadraGoal& g : c.goals)
            if (g.isPrimary) {
                goal = &g;
                break;
            }
        if (!goal && !c.goals.empty()) goal = &c.goals.front();
        if (goal) auto loading = state_.cadra().loadMastery(goal->id);
    }
    // This check comes after the request above, so calling with true while the map is already
    // showing still asks for mastery but does not rebuild.
    if (mapView_ == map) return;
    mapView_ = map;
    rebuildSoon();
}

void SyllabusOverlay::tapLevel(qint64 topicId, DeclaredLevel level) {
    const std::optional<CadraSyllabus>& s = state_.cadra().syllabus;
    // Levels are filed under the course id as well as the topic id, so without a syllabus there is
    // nothing to file the tap under.
    if (!s) return;
    const std::optional<DeclaredLevel> now = coverage_->levelOf(s->courseId, topicId);
    // An unset optional never equals a level, so a topic without one takes the tapped level. A
    // topic at solid that is tapped on solid gets nullopt, which clears it. No widget is touched
    // here; the window follows through the coverage's changed signal.
    coverage_->setLevel(s->courseId, topicId, now == level ? std::nullopt : std::optional<DeclaredLevel>(level));
}

// The window keeps no pointer to the map. The lookup goes by type and object name, and gives null
// when there is no such child.
CoverageMap* SyllabusOverlay::map() const {
    return findChild<CoverageMap*>(QStringLiteral("coverageMap"));
}

// The total counts all topics of the course, including those past a card's row limit, so it can be
// larger than the number of rows shown. Without a syllabus both numbers are 0.
QString SyllabusOverlay::bannerText() const {
    const std::optional<CadraSyllabus>& s = state_.cadra().syllabus;
    qint64 total = 0;
    if (s)
        for (const CadraSubject& sub : s->subjects) total += qint64(sub.topics.size());
    return QStringLiteral("Your own word, not a test — these stay dashed until the placement check has tested them. %1 "
                          "of %2 marked.")
        .arg(s ? coverage_->markedCount(s->courseId) : 0)
        .arg(total);
}

void SyllabusOverlay::coverageChanged() {
    // Levels change only the marks and the count; the loaded flag may show the banner's button.
    if (bannerText_) bannerText_->setText(bannerText());
    // The entries are guarded pointers, so a mark already deleted with its body reads as null and
    // is skipped. update() is enough because a mark's painter looks the level up afresh each time
    // it paints.
    for (const QPointer<PaintedPiece>& m : marks_)
        if (m) m->update();
    scheduleRefresh();
}

// Whatever buildBody() starts to read must be added here too, or a change of it leaves the key the
// same. Declared levels are left out on purpose: they are repainted, not rebuilt.
QString SyllabusOverlay::bodyKey() const {
    const AppStateCadra& c = state_.cadra();
    QStringList k;
    // The control character stands for having no error, which keeps that state apart from an error
    // whose text is empty.
    k << QString::number(contentWidth()) << QString::number(marking_) << QString::number(mapView_)
      << QString::number(coverage_->loaded()) << c.syllabusError.value_or(QStringLiteral("\x01"))
      << QString::number(c.syllabusLoading);
    if (const std::optional<CadraSyllabus>& s = c.syllabus) {
        k << QString::number(s->courseId) << s->examType << s->level << QString::number(s->hasProgress);
        for (const CadraSubject& sub : s->subjects) {
            k << sub.title << QString::number(sub.completed);
            for (const CadraTopic& t : sub.topics)
                k << QStringLiteral("%1|%2|%3").arg(t.id).arg(t.title).arg(t.completed);
        }
    }
    // Mastery counts only while the map shows it, so figures arriving during the contents view
    // leave the key unchanged.
    if (mapView_)
        for (const auto& [id, m] : c.masteryByTopic)
            k << QStringLiteral("m%1|%2|%3|%4").arg(id).arg(m.coverage).arg(m.retention).arg(m.source);
    // The separator keeps neighbouring values apart: without it, "1" then "23" would give the same
    // key as "12" then "3".
    return k.join(QChar(0x1F));
}

// Fills the column from top to bottom and returns early twice: after the status surface when there
// is no syllabus, and after the map when that view is chosen. The subject cards are built only
// when neither applies.
void SyllabusOverlay::buildBody(QVBoxLayout* column) {
    const MockPalette& p = pal();
    const AppStateCadra& c = state_.cadra();
    // coverageChanged() writes through this plain pointer, so it must not outlive the label it
    // points to. It stays null in a body that has no count to show.
    bannerText_ = nullptr;
    marks_.clear();
    auto backButton = [this] {
        auto* back =
            new PaintedPiece(QStringLiteral("back"), QSize(44, 44), [palette = palette_](QPainter& g, const QRectF& r) {
                g.setPen(QPen(palette->hairline, 1));
                g.setBrush(palette->glass);
                g.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
                paintDeskIcon(g, DeskIcon::arrowLeft, r.adjusted(12, 12, -12, -12), palette->ink);
            });
        back->setAccessibleName(QStringLiteral("Back"));
        back->setOnTap([this] {
            if (actions_.close) actions_.close();
        });
        return back;
    };

    // Without a syllabus the body is just the back button, a title and a status surface chosen
    // from the load error. The banner and toggle are left out, as they have no topics to work on.
    if (!c.syllabus) {
        auto* head = new QHBoxLayout;
        head->addWidget(backButton());
        head->addWidget(deskLabel(QStringLiteral("Syllabus"), DeskType::display().withColor(p.ink)));
        head->addStretch();
        column->addLayout(head);
        SurfaceStatus::Options o;
        o.onSignIn = actions_.signIn;
        // The retry handler captures the state rather than the window, as reloading needs nothing
        // else.
        AppState* s = &state_;
        o.onRetry = [s] { auto r = s->cadra().reloadSyllabus(); };
        auto* status = new SurfaceStatus(palette_, classifySurfaceError(c.syllabusError), o);
        status->setObjectName(QStringLiteral("syllabusStatus"));
        status->setMinimumHeight(320);
        column->addWidget(status, 1);
        return;
    }
    const CadraSyllabus& syl = *c.syllabus;
    // Whether the service reports progress decides much of what follows: the title and summary
    // wording, rings or plain counts, muted titles for unfinished topics, and the marks at the row
    // ends.
    const bool progress = syl.hasProgress;
    qint64 done = 0, total = 0;
    for (const CadraSubject& sub : syl.subjects) {
        // The number done is the service's own count for each subject; it is not worked out from
        // the topics' completed flags.
        done += sub.completed;
        total += qint64(sub.topics.size());
    }
    // A course without topics counts as 0 rather than dividing by zero; 12 of 48 gives 0.25.
    const qreal overall = total == 0 ? 0 : qreal(done) / qreal(total);
    Log::i(QStringLiteral("Syllabus"), QStringLiteral("shown"),
           nlohmann::ordered_json{{"exam", syl.examType.toStdString()}, {"done", done}, {"topics", total}});
    const int n = int(syl.subjects.size());

    // Header.
    auto* head = new QHBoxLayout;
    head->setSpacing(16);
    head->addWidget(backButton(), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    QString eyebrow = syl.examType;
    if (!syl.level.isEmpty()) eyebrow += QStringLiteral(" · ") + syl.level;
    eyebrow += QStringLiteral(" · your path");
    auto* brow = new Eyebrow(eyebrow, palette_);
    brow->setObjectName(QStringLiteral("syllabusEyebrow"));
    titles->addWidget(brow);
    titles->addWidget(deskLabel(progress ? QStringLiteral("Where you stand") : QStringLiteral("Your syllabus"),
                                DeskType::display().withColor(p.ink), false, QStringLiteral("syllabusTitle")));
    const QString summary = progress ? QStringLiteral("%1 of %2 topics done · %3 subjects.").arg(done).arg(total).arg(n)
                                     : QStringLiteral("%1 topics across %2 subjects.").arg(total).arg(n);
    titles->addWidget(deskLabel(summary, DeskType::body().withColor(p.muted), true, QStringLiteral("summary")));
    head->addLayout(titles, 1);
    if (progress) {
        head->addWidget(ring(palette_, QStringLiteral("overallRing"), 88, 8, overall, p.ink, true), 0, Qt::AlignTop);
    } else {
        const QString count = QString::number(total);
        auto* badge = new PaintedPiece(QStringLiteral("countBadge"), QSize(88, 72),
                                       [palette = palette_, count](QPainter& g, const QRectF& r) {
                                           paintDeskText(g, QRectF(0, 0, r.width(), 44), count,
                                                         DeskType::figure().withColor(palette->ink), Qt::AlignCenter);
                                           paintDeskText(g, QRectF(0, 44, r.width(), 20), QStringLiteral("topics"),
                                                         DeskType::small().withColor(palette->muted), Qt::AlignCenter);
                                       });
        badge->setAccessibleName(count + QStringLiteral(" topics"));
        head->addWidget(badge, 0, Qt::AlignTop);
    }
    column->addLayout(head);
    column->addSpacing(18);

    // The marking banner.
    auto* banner =
        new PaintedPiece(QStringLiteral("banner"), QSize(0, 0), [palette = palette_](QPainter& g, const QRectF& r) {
            // The half-pixel inset below keeps the 1 px outline, which is centred on its path,
            // inside the widget instead of being cut at the edges.
            g.setPen(QPen(palette->hairline, 1));
            g.setBrush(palette->faint);
            g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        });
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(18, 14, 14, 14);
    auto* bannerCol = new QVBoxLayout;
    bannerCol->setSpacing(4);
    bannerCol->addWidget(
        deskLabel(marking_ ? QStringLiteral("Mark what you already know") : QStringLiteral("Already studied some?"),
                  DeskType::title().withColor(p.ink)));
    if (marking_) {
        bannerText_ =
            deskLabel(bannerText(), DeskType::small().withColor(p.muted), true, QStringLiteral("markedCount"));
        bannerCol->addWidget(bannerText_);
    } else {
        bannerCol->addWidget(
            deskLabel(QStringLiteral("Tell me in a couple of minutes instead of sitting a four-hour test. It "
                                     "seeds the plan; the check corrects it."),
                      DeskType::small().withColor(p.muted), true));
    }
    bannerRow->addLayout(bannerCol, 1);
    // The loaded flag is part of bodyKey(), and coverageChanged() schedules a refresh, so the
    // button can turn up after a body was first built without it.
    if (coverage_->loaded()) {
        if (marking_) {
            auto* doneButton = new HighlighterButton(QStringLiteral("Done"), palette_);
            doneButton->setObjectName(QStringLiteral("doneMarking"));
            doneButton->setOnPressed([this] { setMarking(false); });
            bannerRow->addWidget(doneButton, 0, Qt::AlignVCenter);
        } else {
            auto* mark = new GhostButton(QStringLiteral("Mark them"), palette_);
            mark->setObjectName(QStringLiteral("markThem"));
            mark->setOnTap([this] { setMarking(true); });
            bannerRow->addWidget(mark, 0, Qt::AlignVCenter);
        }
    }
    column->addWidget(banner);
    column->addSpacing(14);

    // The view toggle.
    auto* toggle = new QHBoxLayout;
    toggle->setSpacing(8);
    for (const bool isMap : {false, true}) {
        const QString label = isMap ? QStringLiteral("Map") : QStringLiteral("Contents");
        const bool current = isMap == mapView_;
        const DeskTextStyle style = DeskType::label();
        // The width is the label's own plus 36, which leaves 18 px on each side of the centred
        // text.
        auto* seg = new PaintedPiece(
            QStringLiteral("view:") + label, QSize(int(deskTextWidth(label, style)) + 36, 34),
            [palette = palette_, label, current, style](QPainter& g, const QRectF& r) {
                const MockPalette& pal = *palette;
                const QRectF b = r.adjusted(0.6, 0.6, -0.6, -0.6);
                g.setPen(QPen(current ? pal.accent : withAlpha(pal.muted, 0.3), 1.2));
                g.setBrush(current ? withAlpha(pal.accent, 0.18) : QColor(Qt::transparent));
                g.drawRoundedRect(b, b.height() / 2, b.height() / 2);
                paintDeskText(g, r, label, style.withColor(current ? pal.accentDeep : pal.muted), Qt::AlignCenter);
            });
        seg->setAccessibleName(label);
        // The segment already showing gets no handler, so tapping it neither asks for mastery nor
        // rebuilds.
        if (!current) seg->setOnTap([this, isMap] { showMap(isMap); });
        toggle->addWidget(seg);
    }
    toggle->addStretch();
    column->addLayout(toggle);
    column->addSpacing(16);

    if (mapView_) {
        std::vector<MapSubject> subjects;
        for (const CadraSubject& sub : syl.subjects) {
            MapSubject m{sub.title, {}};
            for (const CadraTopic& t : sub.topics) m.topics.push_back({t.id, t.title});
            subjects.push_back(std::move(m));
        }
        // Copied before the list is moved into the map below, because the practise handler needs
        // the subjects for as long as the map can call it.
        const std::vector<MapSubject> lookup = subjects;
        auto* map = new CoverageMap(
            palette_, std::move(subjects), c.masteryByTopic,
            [this](const MapTopic& t) {
                if (actions_.openLesson) actions_.openLesson(t.topicId);
            },
            [this, lookup](const MapTopic& t) {
                // The map hands over a topic, but practice starts by subject title, so the subject
                // holding that topic id is searched for. An unknown id falls back to the first
                // subject, and an empty list to an empty title.
                QString title = lookup.empty() ? QString() : lookup.front().title;
                for (const MapSubject& s : lookup)
                    if (std::any_of(s.topics.begin(), s.topics.end(),
                                    [&](const MapTopic& x) { return x.topicId == t.topicId; })) {
                        title = s.title;
                        break;
                    }
                if (actions_.practise) actions_.practise(title);
            });
        column->addWidget(map);
        return;
    }

    // The subject cards.
    const bool sideBySide = contentWidth() >= minWidthForColumns(n);
    QBoxLayout* cards = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    cards->setSpacing(18);
    const qint64 courseId = syl.courseId;
    DeclaredCoverage* coverage = coverage_.get();
    for (int i = 0; i < n; ++i) {
        const CadraSubject& sub = syl.subjects[size_t(i)];
        // The colour goes by position in the list, so reordering the subjects recolours them, and
        // a seventh subject gets the first colour again.
        const QColor colour = subjectColour(i);
        const int count = int(sub.topics.size());
        auto* pane = new GlassPane(palette_, 16, QMargins(18, 16, 18, 16));
        pane->setObjectName(QStringLiteral("subject:") + sub.title);
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        if (progress) {
            // A subject without topics shows 0 rather than dividing by zero.
            top->addWidget(ring(palette_, QStringLiteral("subjectRing"), 52, 5,
                                count == 0 ? 0 : qreal(sub.completed) / count, colour, false));
        } else {
            auto* dot = new PaintedPiece(
                QStringLiteral("subjectDot"), QSize(52, 52), [colour, count](QPainter& g, const QRectF& r) {
                    g.setPen(QPen(colour, 2));
                    g.setBrush(withAlpha(colour, 0.16));
                    g.drawEllipse(r.adjusted(1, 1, -1, -1));
                    paintDeskText(g, r, QString::number(count), DeskType::title().withColor(colour), Qt::AlignCenter);
                });
            top->addWidget(dot);
        }
        auto* names = new QVBoxLayout;
        names->addWidget(deskLabel(sub.title, DeskType::title().withColor(p.ink)));
        names->addWidget(deskLabel(progress ? QStringLiteral("%1 / %2 chapters").arg(sub.completed).arg(count)
                                            : QStringLiteral("%1 topics").arg(count),
                                   DeskType::small().withColor(p.muted)));
        top->addLayout(names, 1);
        col->addLayout(top);
        auto* rule = new QWidget;
        rule->setFixedHeight(1);
        // A plain child widget does not paint its background by itself. With this set, Qt fills it
        // from the palette's Window colour, which is how the 1 px line becomes visible.
        rule->setAutoFillBackground(true);
        QPalette rp = rule->palette();
        rp.setColor(QPalette::Window, p.hairline);
        rule->setPalette(rp);
        col->addWidget(rule);
        for (int t = 0; t < std::min(count, kMaxRows); ++t) {
            const CadraTopic& topic = sub.topics[size_t(t)];
            // The handlers below run long after this pass, so they keep the id by value rather
            // than a reference into the syllabus, which the state may have replaced by then.
            const qint64 topicId = topic.id;
            // While marking, the row gets an empty function: it shows no hand cursor, and a tap
            // that just misses the dots does not open a lesson.
            auto* row = new TopicRow(marking_ ? std::function<void()>{} : [this, topicId] {
                if (actions_.openLesson) actions_.openLesson(topicId);
            });
            row->setObjectName(QStringLiteral("topic:%1").arg(topicId));
            auto* r = new QHBoxLayout(row);
            r->setContentsMargins(0, 2, 0, 2);
            r->setSpacing(6);
            auto* title =
                deskLabel(topic.title, DeskType::body().withColor(progress && !topic.completed ? p.muted : p.ink));
            // Ignoring the title's preferred width keeps a long one from widening the card. The
            // title and the dotted leader then share the free space 6 to 3.
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            r->addWidget(title, 6);
            auto* leader = new PaintedPiece(QStringLiteral("leader"), QSize(0, 10),
                                            [palette = palette_](QPainter& g, const QRectF& rr) {
                                                g.setPen(Qt::NoPen);
                                                g.setBrush(withAlpha(palette->muted, 0.35));
                                                for (qreal x = 0; x < rr.width(); x += 6)
                                                    g.drawEllipse(QPointF(x + 0.9, rr.center().y()), 0.9, 0.9);
                                            });
            leader->setMinimumWidth(20);
            // The leader lets the pointer through, so a tap on the dots between title and mark
            // still reaches the row.
            leader->setAttribute(Qt::WA_TransparentForMouseEvents);
            r->addWidget(leader, 3);
            const bool marking = marking_;
            const bool completed = topic.completed;
            // Marking needs room for three dots, 3 × 28 + 2 × 6 = 96 px; otherwise a single 22 px
            // mark is drawn.
            const int markW = marking ? 3 * kDot + 2 * kDotGap : 22;
            auto* mark = new PaintedPiece(
                QStringLiteral("mark:%1").arg(topicId), QSize(markW, marking ? kDot : 22),
                [palette = palette_, coverage, courseId, topicId, marking, progress, completed](QPainter& g,
                                                                                                const QRectF& rr) {
                    const MockPalette& pal = *palette;
                    // Looked up on each paint instead of being captured, which is why a repaint is
                    // enough after a tap. The other captured values are fixed for this body and
                    // change only with a rebuild.
                    const std::optional<DeclaredLevel> level = coverage->levelOf(courseId, topicId);
                    // The order of the cases sets what wins. While marking, all three dots show.
                    // Otherwise a declared level comes first, even over a topic the service has as
                    // completed; then the filled check, then the empty circle for an unfinished
                    // topic. The chevron is left for a course without progress.
                    if (marking) {
                        for (int d = 0; d < 3; ++d) {
                            const DeclaredLevel l = DeclaredLevel(d);
                            // The second dot starts at 34.5 and is 27 wide. The half pixel on each
                            // side leaves room for the outline within the 28 px cell.
                            const QRectF dot(d * (kDot + kDotGap) + 0.5, 0.5, kDot - 1, kDot - 1);
                            const QColor c = levelColour(l, pal);
                            const bool on = level == l;
                            g.setPen(QPen(on ? c : withAlpha(pal.muted, 0.3), 1.2));
                            g.setBrush(on ? withAlpha(c, 0.18) : QColor(Qt::transparent));
                            g.drawEllipse(dot);
                            paintDeskIcon(g, levelIcon(l),
                                          QRectF(dot.center().x() - 7.5, dot.center().y() - 7.5, 15, 15),
                                          on ? c : pal.muted);
                        }
                    } else if (level) {
                        const QColor c = levelColour(*level, pal);
                        paintDashedRing(g, rr, withAlpha(c, 0.7));
                        paintDeskIcon(g, levelIcon(*level),
                                      QRectF(rr.center().x() - 6.5, rr.center().y() - 6.5, 13, 13), c);
                    } else if (progress && completed) {
                        g.setPen(Qt::NoPen);
                        g.setBrush(pal.secondary);
                        g.drawEllipse(QRectF(1, 1, 20, 20));
                        paintDeskIcon(g, DeskIcon::check, QRectF(5, 5, 12, 12),
                                      pal.dark ? pal.paper : QColor(Qt::white));
                    } else if (progress) {
                        g.setPen(QPen(withAlpha(pal.muted, 0.45), 1.4));
                        g.setBrush(Qt::NoBrush);
                        g.drawEllipse(QRectF(1.7, 1.7, 18.6, 18.6));
                    } else {
                        paintDeskIcon(g, DeskIcon::chevronRight, QRectF(3, 3, 16, 16), pal.accentDeep);
                    }
                });
            if (marking) {
                mark->setOnTap([this, mark, topicId] {
                    // The tap handler gets no position, so it is taken from the cursor and turned
                    // into the mark's own coordinates.
                    const QPoint at = mark->mapFromGlobal(QCursor::pos());
                    // An x of 40 gives dot 1, and one in the gap, such as 30, counts for the dot
                    // on its left. The clamp keeps a position past either end within the three
                    // levels.
                    const int d = std::clamp(at.x() / (kDot + kDotGap), 0, 2);
                    tapLevel(topicId, DeclaredLevel(d));
                });
                for (int d = 0; d < 3; ++d) {
                    // Each dot is announced as its own button.
                    auto* hit = new PaintedPiece(
                        QStringLiteral("level:%1:%2").arg(topicId).arg(d), QSize(kDot, kDot),
                        [](QPainter&, const QRectF&) {}, [this, topicId, d] { tapLevel(topicId, DeclaredLevel(d)); },
                        mark);
                    // Placed on the same 34 px step as the painted dots. The piece draws nothing
                    // itself; the mark beneath it does the drawing.
                    hit->move(d * (kDot + kDotGap), 0);
                    hit->setAccessibleName(declaredLevelName(DeclaredLevel(d)));
                }
            } else {
                // Outside marking the mark is only a sign, so the pointer passes through and a tap
                // on it opens the lesson like the rest of the row.
                mark->setAttribute(Qt::WA_TransparentForMouseEvents);
                mark->setToolTip(QString());
            }
            // Registered so that coverageChanged() can repaint it when a level changes.
            marks_.emplace_back(mark);
            r->addWidget(mark, 0, Qt::AlignVCenter);
            col->addWidget(row);
        }
        // A subject with 9 topics shows 6 rows and "+ 3 more"; one with exactly 6 shows no such
        // line.
        if (count > kMaxRows)
            col->addWidget(deskLabel(progress ? QStringLiteral("+ %1 more chapters").arg(count - kMaxRows)
                                              : QStringLiteral("+ %1 more topics").arg(count - kMaxRows),
                                     DeskType::small().withColor(p.muted), false, QStringLiteral("moreTopics")));
        // Takes up the spare height, so the practise buttons sit at the bottom of cards that stand
        // side by side with different numbers of rows.
        col->addStretch();
        // The tap handler needs its own copy, since sub refers into the state's syllabus.
        const QString title = sub.title;
        auto* practise = new GhostButton(QStringLiteral("Practise ") + title, palette_, true);
        practise->setObjectName(QStringLiteral("practise"));
        practise->setOnTap([this, title] {
            if (actions_.practise) actions_.practise(title);
        });
        col->addWidget(practise);
        pane->setChild(body);
        cards->addWidget(pane, 1);
    }
    column->addLayout(cards);
}

} // namespace quirn
