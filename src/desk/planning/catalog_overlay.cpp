/*
 * Shows public courses that can be narrowed by language, class and subject, and the chapters and
 * topics of a chosen course. Chips, course taps and the back button change filters_ or chosenId_
 * and call scheduleRefresh; buildBody then makes widgets from those members and from
 * state_.cadra(). The overlay starts the loads, but reads their results and errors from that
 * shared state when it builds. The free functions work out chip options and the filtered list
 * without touching widgets, and bodyKey condenses what the views draw from into one string.
 */
#include "desk/planning/catalog_overlay.h"

#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/shared_views.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <set>

namespace quirn {

namespace {

// 99 marks a code without a fixed place. cmpLang tests for that same number, so a new ranked
// language needs a rank below 99.
int langRank(const QString& code) {
    if (code == QLatin1String("en")) return 0;
    if (code == QLatin1String("ta")) return 1;
    if (code == QLatin1String("hi")) return 2;
    return 99;
}

// The matching courses as one painted list: a row is painted only when it is in view, so a tap on a
// language chip that shows hundreds of courses builds one widget, not one per course.
class CourseList : public QWidget {
public:
    // One row takes 72 px with its gap: row 0 covers y 0 to 63, the gap 64 to 71, and row 1 starts
    // at 72. Painting, hit testing and the height all divide or multiply by this step.
    static constexpr int kRow = 64, kGap = 8;

    CourseList(PalettePtr palette, std::vector<CadraPublicCourse> courses,
               std::function<void(const CadraPublicCourse&)> onOpen)
        : palette_(std::move(palette)), courses_(std::move(courses)), onOpen_(std::move(onOpen)) {
        setObjectName(QStringLiteral("courseList"));
        setCursor(Qt::PointingHandCursor);
        // The last row has no gap after it, so three courses need 3 * 72 - 8 = 208 px. The list
        // must not be empty, as zero courses would give -8; listView builds it only when some
        // course matches.
        setMinimumHeight(int(courses_.size()) * (kRow + kGap) - kGap);
        // Rows are painted rather than being child widgets, so the titles are joined into the one
        // accessible name this widget can offer.
        QStringList names;
        for (const CadraPublicCourse& c : courses_) names << c.title;
        setAccessibleName(names.join(QStringLiteral(", ")));
    }
    QSize sizeHint() const override { return {200, minimumHeight()}; }
    // The row under `y`, or -1 in a gap or past the end.
    int rowAt(int y) const {
        // Integer division rounds towards zero, so without this test y = -5 would give row 0
        // instead of a miss.
        if (y < 0) return -1;
        const int row = y / (kRow + kGap);
        // The remainder tells row from gap: y = 130 is row 1 with remainder 58, a hit, while y =
        // 140 leaves 68 and falls in the gap below it.
        if (row >= int(courses_.size()) || y - row * (kRow + kGap) >= kRow) return -1;
        return row;
    }
    QRect rowRect(int row) const { return {0, row * (kRow + kGap), width() - 4, kRow}; }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter g(this);
        g.setRenderHint(QPainter::Antialiasing);
        // Only rows touching the exposed area are drawn. For y 100 to 250 this gives first = 100 /
        // 72 = 1 and last = 250 / 72 = 3; the clamps keep both inside courses_.
        const int first = std::max(0, e->rect().top() / (kRow + kGap));
        const int last = std::min(int(courses_.size()) - 1, e->rect().bottom() / (kRow + kGap));
        for (int i = first; i <= last; ++i) {
            const QRect r = rowRect(i);
            // paintCourse works in coordinates that start at the row's own corner, so the painter
            // is shifted for one row and put back before the next.
            g.save();
            g.translate(r.topLeft());
            paintCourse(g, QRectF(0, 0, r.width(), r.height()), courses_[size_t(i)]);
            g.restore();
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The press only remembers its row. The course opens on release, so a press that is
        // dragged to another row or into a gap opens nothing.
        pressed_ = rowAt(e->position().toPoint().y());
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const int row = rowAt(e->position().toPoint().y());
        if (e->button() == Qt::LeftButton && row >= 0 && row == pressed_ && onOpen_) {
            // A local copy, so that the reference handed to onOpen_ does not point into courses_
            // while the callback runs.
            const CadraPublicCourse course = courses_[size_t(row)];
            onOpen_(course);
        }
        pressed_ = -1;
    }

private:
    void paintCourse(QPainter& g, const QRectF& r, const CadraPublicCourse& course) const {
        const MockPalette& pal = *palette_;
        g.setPen(QPen(pal.hairline, 1));
        g.setBrush(pal.faint);
        // A 1 px pen is centred on its path; the half pixel inset puts the line on whole pixels
        // and keeps it inside the row.
        g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        paintDeskIcon(g, DeskIcon::book, QRectF(14, r.height() / 2 - 10, 20, 20), pal.accentDeep);
        const DeskTextStyle title = DeskType::body().withWeight(600).withColor(pal.ink);
        qreal tagW = 0;
        // 14 px is the padding of the tag, 7 on each side of its text. A tagW of 0 means there is
        // no tag, and the code below tests for that.
        if (!course.examType.isEmpty()) tagW = deskTextWidth(course.examType, DeskType::small()) + 14;
        // Reserves 48 px for the book icon on the left, 40 for the arrow on the right, and the tag
        // with an 8 px gap. With a 600 px row and a 50 px tag the title may take 600 - 88 - 58 =
        // 454; the tag then ends at 560, clear of the arrow at 568.
        const qreal maxTitle = r.width() - 48 - 40 - (tagW > 0 ? tagW + 8 : 0);
        // A short title takes just its own width, so that the tag follows right after the text
        // instead of sitting at the right edge.
        const qreal titleW = std::min(maxTitle, deskTextWidth(course.title, title) + 2);
        paintDeskText(g, QRectF(48, 10, titleW, 24), course.title, title);
        if (tagW > 0) {
            const QRectF tag(48 + titleW + 8, 13, tagW, 18);
            g.setPen(Qt::NoPen);
            g.setBrush(withAlpha(pal.accent, 0.2));
            g.drawRoundedRect(tag, 9, 9);
            paintDeskText(g, tag, course.examType, DeskType::small().withColor(pal.accentDeep), Qt::AlignCenter);
        }
        paintDeskText(g, QRectF(48, 34, r.width() - 88, 20), courseSubtitle(course),
                      DeskType::small().withColor(pal.muted));
        paintDeskIcon(g, DeskIcon::arrowRight, QRectF(r.width() - 32, r.height() / 2 - 9, 18, 18), pal.muted);
    }

    PalettePtr palette_;
    std::vector<CadraPublicCourse> courses_;
    std::function<void(const CadraPublicCourse&)> onOpen_;
    // Row of the last press, or -1 when that press missed a row or has been released.
    int pressed_ = -1;
};

// Plain comparison of UTF-16 code units (upper case before lower case).
int plain(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseSensitive);
}

// Collects the non-empty values of one field, chosen by member pointer, from the courses that
// `keep` accepts. Values come out in the order first met, which the stable sorts of the callers
// then use for ties.
QStringList distinct(const std::vector<CadraPublicCourse>& courses, QString CadraPublicCourse::*field,
                     const std::function<bool(const CadraPublicCourse&)>& keep) {
    QStringList out;
    std::set<QString> seen;
    for (const CadraPublicCourse& c : courses) {
        const QString& v = c.*field;
        // The order of these tests matters: `keep` runs before the insert, so a rejected course
        // does not mark its value as seen. Otherwise a rejected "Class 10" course would hide the
        // same class on a later, accepted one.
        if (v.isEmpty() || !keep(c) || !seen.insert(v).second) continue;
        out << v;
    }
    return out;
}

// An unset filter lets any value through, even an empty one. Once a filter is set, the match is
// exact, so a course without a value for that field drops out when a chip is chosen.
bool passes(const std::optional<QString>& filter, const QString& value) {
    return !filter || *filter == value;
}

} // namespace

// Codes with a fixed rank come before the rest, so "ta" (1) precedes "fr" (99). Equal ranks below
// 99 mean equal codes, which is why 0 can be returned without comparing the text.
int cmpLang(const QString& a, const QString& b) {
    const int ra = langRank(a), rb = langRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    return ra == 99 ? plain(a, b) : 0;
}

// Despite the name, the match is the first run of digits, not the last: "Class 11 Part 2" gives
// 11.
std::optional<qint64> trailingNum(const QString& value) {
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch m = digits.match(value);
    if (!m.hasMatch()) return std::nullopt;
    // 18 digits reach at most 999,999,999,999,999,999, which fits in a qint64. A longer run is cut
    // to its first 18 digits instead of failing to convert.
    return m.captured(0).left(18).toLongLong();
}

// Comparing by number puts "Class 9" before "Class 10", where plain text order would reverse them.
// Different texts can compare equal, such as "Class 10" and "Grade 10", so 0 does not mean the
// strings are the same.
int cmpClass(const QString& a, const QString& b) {
    const std::optional<qint64> na = trailingNum(a), nb = trailingNum(b);
    if (na && nb) return *na == *nb ? 0 : (*na < *nb ? -1 : 1);
    if (na) return -1;
    if (nb) return 1;
    return plain(a, b);
}

QString langLabel(const QString& code) {
    if (code == QLatin1String("en")) return QStringLiteral("English");
    if (code == QLatin1String("ta")) return QString::fromUtf8("தமிழ்");
    if (code == QLatin1String("hi")) return QString::fromUtf8("हिन्दी");
    return code;
}

// Takes no filters, since language is the first facet and depends on no other choice.
QStringList langOptions(const std::vector<CadraPublicCourse>& courses) {
    QStringList out = distinct(courses, &CadraPublicCourse::language, [](const CadraPublicCourse&) { return true; });
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return cmpLang(a, b) < 0; });
    return out;
}

// Narrows by the chosen language but not by the chosen class. If the class counted too, choosing
// one would remove its siblings from the row and leave no direct way to switch.
QStringList classOptions(const std::vector<CadraPublicCourse>& courses, const CatalogFilters& f) {
    QStringList out = distinct(courses, &CadraPublicCourse::classLevel,
                               [&](const CadraPublicCourse& c) { return passes(f.language, c.language); });
    // Stable because cmpClass can tie on different texts; tied classes stay in catalogue order
    // rather than in an arbitrary one.
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return cmpClass(a, b) < 0; });
    return out;
}

// Narrows by both facets above it, but not by the chosen subject. The values are distinct and
// plain comparison ties only on equal strings, so an ordinary sort gives one fixed order.
QStringList subjectOptions(const std::vector<CadraPublicCourse>& courses, const CatalogFilters& f) {
    QStringList out = distinct(courses, &CadraPublicCourse::subject, [&](const CadraPublicCourse& c) {
        return passes(f.language, c.language) && passes(f.classLevel, c.classLevel);
    });
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return plain(a, b) < 0; });
    return out;
}

// A course must pass the three filters together. The result keeps catalogue order and holds
// copies, so it does not depend on the source vector afterwards.
std::vector<CadraPublicCourse> filteredCourses(const std::vector<CadraPublicCourse>& courses, const CatalogFilters& f) {
    std::vector<CadraPublicCourse> out;
    for (const CadraPublicCourse& c : courses)
        if (passes(f.language, c.language) && passes(f.classLevel, c.classLevel) && passes(f.subject, c.subject))
            out.push_back(c);
    return out;
}

// Empty parts are left out together with their separator, so a course with no class reads "Physics
// · 12 topics". The count is always present, and zero reads "0 topics".
QString courseSubtitle(const CadraPublicCourse& course) {
    QStringList parts;
    if (!course.subject.isEmpty()) parts << course.subject;
    if (!course.classLevel.isEmpty()) parts << course.classLevel;
    parts << (course.topicCount == 1 ? QStringLiteral("1 topic") : QStringLiteral("%1 topics").arg(course.topicCount));
    return parts.join(QStringLiteral(" · "));
}

CatalogOverlay::CatalogOverlay(PalettePtr palette, AppState& state, std::function<void(qint64, qint64)> openTopic,
                               QWidget* parent)
    : PlanningWindow(std::move(palette), state, 640, parent), openTopic_(std::move(openTopic)) {
    setObjectName(QStringLiteral("catalogOverlay"));
    // While the base constructor runs, virtual calls do not reach this class's overrides, so the
    // refresh is requested here, when the members exist.
    refreshNow();
}

void CatalogOverlay::firstShown() {
    // The result is not used here: progress, courses and errors are read from state_.cadra() when
    // the list is built.
    auto loading = state_.cadra().loadCatalog();
}

// An unset value comes from the "All" chip and lifts the filter. The narrower facets are cleared
// in that case too.
void CatalogOverlay::selectLang(std::optional<QString> value) {
    filters_.language = std::move(value);
    filters_.classLevel.reset();
    filters_.subject.reset();
    scheduleRefresh();
}

void CatalogOverlay::selectClass(std::optional<QString> value) {
    filters_.classLevel = std::move(value);
    filters_.subject.reset();
    scheduleRefresh();
}

// Subject is the last facet, so nothing below it has to be cleared.
void CatalogOverlay::selectSubject(std::optional<QString> value) {
    filters_.subject = std::move(value);
    scheduleRefresh();
}

// The id switches the body to the detail view, and the title is kept so that view has a heading
// before its data arrives. The filters stay as they are, so going back returns to the same
// narrowed list.
void CatalogOverlay::openCourse(const CadraPublicCourse& course) {
    chosenId_ = course.id;
    chosenTitle_ = course.title;
    scheduleRefresh();
    auto loading = state_.cadra().loadCatalogCourse(course.id);
}

void CatalogOverlay::back() {
    chosenId_.reset();
    scheduleRefresh();
}

// Whatever a view starts to show should be added here as well, or a change in it leaves the key
// the same. The width is part of the key because a new width changes it even when the data has not
// changed.
QString CatalogOverlay::bodyKey() const {
    const AppStateCadra& c = state_.cadra();
    QStringList k;
    // The "\x01" used in this list stands for an unset optional, so that "no error" or "no filter"
    // differs from one that is set to an empty string.
    k << QString::number(contentWidth()) << QString::number(c.catalogLoading)
      << c.catalogError.value_or(QStringLiteral("\x01")) << filters_.language.value_or(QStringLiteral("\x01"))
      << filters_.classLevel.value_or(QStringLiteral("\x01")) << filters_.subject.value_or(QStringLiteral("\x01"))
      << QString::number(chosenId_.value_or(-1)) << chosenTitle_;
    // Courses go in regardless of the filters, because the chip options are derived from the whole
    // catalogue and not just from the rows on show.
    for (const CadraPublicCourse& p : c.catalog)
        k << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                 .arg(p.id)
                 .arg(p.title, p.examType)
                 .arg(p.topicCount)
                 .arg(p.language, p.classLevel, p.subject);
    // Course details count only while a course is chosen, so a detail load that finishes after the
    // user has gone back does not alter the key of the list.
    if (chosenId_) {
        k << c.catalogCourseError.value_or(QStringLiteral("\x01"));
        if (const auto it = c.catalogCourses.find(*chosenId_); it != c.catalogCourses.end()) {
            k << it->second.title;
            for (const CadraPublicChapter& ch : it->second.chapters) {
                k << ch.title;
                for (const CadraPublicTopic& t : ch.topics) k << QStringLiteral("%1|%2").arg(t.itemId).arg(t.title);
            }
        }
    }
    // The separator keeps neighbouring fields apart: "ab" and "c" must not give the same key as
    // "a" and "bc".
    return k.join(QChar(0x1F));
}

void CatalogOverlay::buildBody(QVBoxLayout* column) {
    // detailView dereferences chosenId_ without a check, so this test is its precondition.
    if (chosenId_)
        detailView(column);
    else
        listView(column);
}

// Builds one labelled row of chips that scrolls sideways. The row is returned without a parent,
// and the caller must add it to a layout that takes it over. An empty `chipLabel` shows the raw
// option, while `select` gets the raw value in either case.
QWidget* CatalogOverlay::facetRow(const QString& label, const QStringList& options,
                                  const std::optional<QString>& selected,
                                  std::function<QString(const QString&)> chipLabel,
                                  std::function<void(std::optional<QString>)> select) {
    const MockPalette& p = pal();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("facet:") + label);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 4, 0, 4);
    l->setSpacing(0);
    auto* name = deskLabel(label, DeskType::small().withWeight(600).withColor(p.muted));
    // A fixed label width makes the chip strips of the facet rows start at the same x.
    name->setFixedWidth(72);
    l->addWidget(name);
    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("strip"));
    // The chips keep their full width and run past the edge, to be scrolled, instead of being
    // squeezed into the strip.
    strip->setWidgetResizable(false);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bars show, so the strip needs no style sheet (each one costs a polish of every
    // chip in it on every rebuild): transparent with no frame is all of its look.
    strip->setFrameShape(QFrame::NoFrame);
    strip->viewport()->setAutoFillBackground(false);
    strip->setFixedHeight(36);
    auto* chips = new QWidget;
    auto* cl = new QHBoxLayout(chips);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(8);
    cl->addWidget(pillChip(palette_, label + QStringLiteral(":All"), QStringLiteral("All"), !selected,
                           [select] { select(std::nullopt); }));
    // The chip's name uses the raw value, such as "Language:ta", not the translated label. The
    // handler copies `o` because the options list is gone by the time of a tap; comparing an unset
    // `selected` with `o` is false, which leaves "All" as the marked chip.
    for (const QString& o : options)
        cl->addWidget(pillChip(palette_, label + QLatin1Char(':') + o, chipLabel ? chipLabel(o) : o, selected == o,
                               [select, o] { select(o); }));
    // The strip does not resize its content, so the chips are brought to their natural size here,
    // after the last one is added.
    chips->adjustSize();
    strip->setWidget(chips);
    new WheelScrollsSideways(strip);
    l->addWidget(strip, 1);
    return row;
}

void CatalogOverlay::listView(QVBoxLayout* column) {
    const MockPalette& p = pal();
    const AppStateCadra& c = state_.cadra();
    column->addWidget(new Eyebrow(QStringLiteral("Browse"), palette_));
    column->addSpacing(8);
    column->addWidget(deskLabel(QStringLiteral("Explore the library"), DeskType::display().withColor(p.ink)));
    column->addSpacing(6);
    column->addWidget(
        deskLabel(QStringLiteral("Public courses, free with a quirn account — pick a language, class and subject."),
                  DeskType::body().withColor(p.muted), true));
    column->addSpacing(14);
    // With no courses there are no values to choose from, so the facet rows are left out. Further
    // down, a row whose own options are empty is skipped too.
    if (!c.catalog.empty()) {
        const QStringList langs = langOptions(c.catalog), classes = classOptions(c.catalog, filters_),
                          subjects = subjectOptions(c.catalog, filters_);
        if (!langs.isEmpty())
            column->addWidget(facetRow(QStringLiteral("Language"), langs, filters_.language, &langLabel,
                                       [this](std::optional<QString> v) { selectLang(std::move(v)); }));
        if (!classes.isEmpty())
            column->addWidget(facetRow(QStringLiteral("Class"), classes, filters_.classLevel, {},
                                       [this](std::optional<QString> v) { selectClass(std::move(v)); }));
        if (!subjects.isEmpty())
            column->addWidget(facetRow(QStringLiteral("Subject"), subjects, filters_.subject, {},
                                       [this](std::optional<QString> v) { selectSubject(std::move(v)); }));
        column->addSpacing(10);
    }
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("courseArea"));
    // One fixed height for spinner, message and list, so the area does not jump when one replaces
    // another.
    area->setFixedHeight(300);
    auto* al = new QVBoxLayout(area);
    al->setContentsMargins(0, 0, 0, 0);
    // The retry handler captures the state and not `this`, so it uses nothing that belongs to the
    // overlay.
    AppState* s = &state_;
    const std::vector<CadraPublicCourse> shown = filteredCourses(c.catalog, filters_);
    // Spinner and error both require an empty catalogue. If 40 courses are loaded and a reload is
    // running or has failed, neither test holds and the 40 courses stay on screen.
    if (c.catalogLoading && c.catalog.empty()) {
        al->addWidget(new ProgressRing(palette_), 0, Qt::AlignCenter);
    } else if (c.catalogError && c.catalog.empty()) {
        SurfaceStatus::Options o;
        o.onRetry = [s] { auto r = s->cadra().loadCatalog(true); };
        al->addWidget(new SurfaceStatus(palette_, classifySurfaceError(c.catalogError), o));
    } else if (c.catalog.empty()) {
        SurfaceStatus::Options o;
        o.title = QStringLiteral("Nothing to browse yet");
        o.message = QStringLiteral("Public courses will appear here as they’re published.");
        al->addWidget(new SurfaceStatus(palette_, SurfaceStatusKind::empty, o));
    } else if (!shown.empty()) {
        auto* scroll = new QScrollArea;
        // The list is stretched to the width of the view, while its minimum height stays at the
        // full length of its rows; that difference is what makes it scroll.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        styleDeskScrollArea(scroll, p);
        auto* list = new CourseList(palette_, shown, [this](const CadraPublicCourse& course) { openCourse(course); });
        scroll->setWidget(list);
        al->addWidget(scroll);
    } else {
        // Courses exist but none passes the filters, for example when a reload no longer contains
        // the last course of the chosen class.
        SurfaceStatus::Options o;
        o.title = QStringLiteral("No courses match");
        o.message = QStringLiteral("Try a different language, class or subject.");
        al->addWidget(new SurfaceStatus(palette_, SurfaceStatusKind::empty, o));
    }
    column->addWidget(area);
}

void CatalogOverlay::detailView(QVBoxLayout* column) {
    const MockPalette& p = pal();
    const AppStateCadra& c = state_.cadra();
    const auto it = c.catalogCourses.find(*chosenId_);
    // Null until the course has loaded. The pointer leads into the shared map and is used only
    // while building; the handlers below copy the values they need.
    const CadraPublicCourseDetail* detail = it == c.catalogCourses.end() ? nullptr : &it->second;
    auto* head = new QHBoxLayout;
    auto* backButton =
        new PaintedPiece(QStringLiteral("back"), QSize(36, 36), [palette = palette_](QPainter& g, const QRectF& r) {
            paintDeskIcon(g, DeskIcon::arrowLeft, r.adjusted(8, 8, -8, -8), palette->ink);
        });
    backButton->setAccessibleName(QStringLiteral("Back"));
    backButton->setOnTap([this] { back(); });
    head->addWidget(backButton);
    auto* title = deskLabel(detail ? detail->title : chosenTitle_, DeskType::title().withColor(p.ink), false,
                            QStringLiteral("courseTitle"));
    // The width the text would like is ignored, so a long course title cannot widen the window and
    // takes just the space left beside the back button.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(title, 1);
    column->addLayout(head);
    column->addSpacing(10);
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("topicArea"));
    area->setFixedHeight(360);
    auto* al = new QVBoxLayout(area);
    al->setContentsMargins(0, 0, 0, 0);
    AppState* s = &state_;
    // Copied so that a retry asks for the course this view was built for, whatever chosenId_ holds
    // by then.
    const qint64 id = *chosenId_;
    // There is no loading flag for a single course: neither data nor an error counts as still
    // loading. Data that is present wins over an error, since both of the first branches need
    // `detail` to be null.
    if (!detail && !c.catalogCourseError) {
        al->addWidget(new ProgressRing(palette_), 0, Qt::AlignCenter);
    } else if (!detail) {
        SurfaceStatus::Options o;
        o.onRetry = [s, id] { auto r = s->cadra().loadCatalogCourse(id, true); };
        al->addWidget(new SurfaceStatus(palette_, classifySurfaceError(c.catalogCourseError), o));
    } else if (!detail->chapters.empty()) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        styleDeskScrollArea(scroll, p);
        auto* list = new QWidget;
        auto* ll = new QVBoxLayout(list);
        ll->setContentsMargins(0, 0, 4, 0);
        ll->setSpacing(8);
        const qint64 courseId = detail->id;
        // Each chapter gets a heading, with "Topics" in place of an empty title, even if it holds
        // no topics.
        for (const CadraPublicChapter& ch : detail->chapters) {
            ll->addWidget(deskLabel(ch.title.isEmpty() ? QStringLiteral("Topics") : ch.title,
                                    DeskType::small().withWeight(700).withColor(p.muted)));
            for (const CadraPublicTopic& t : ch.topics) {
                // Title and item id are copied for the handlers, which outlive this loop and its
                // references.
                const QString topicTitle = t.title;
                const qint64 item = t.itemId;
                auto* row = new PaintedPiece(
                    QStringLiteral("topic:%1").arg(item), QSize(0, 44),
                    [palette = palette_, topicTitle](QPainter& g, const QRectF& r) {
                        const MockPalette& pal = *palette;
                        g.setPen(QPen(pal.hairline, 1));
                        g.setBrush(pal.faint);
                        g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
                        paintDeskIcon(g, DeskIcon::book, QRectF(12, r.height() / 2 - 8, 16, 16), pal.accentDeep);
                        // The text starts at 38 and leaves 34 px on the right. In a 400 px row it
                        // gets 328 px and ends at 366, just before the arrow at 372.
                        paintDeskText(g, QRectF(38, 0, r.width() - 72, r.height()), topicTitle,
                                      DeskType::body().withColor(pal.ink));
                        paintDeskIcon(g, DeskIcon::arrowRight, QRectF(r.width() - 28, r.height() / 2 - 8, 16, 16),
                                      pal.muted);
                    },
                    [this, courseId, item] {
                        // Calling an empty std::function throws, so an overlay built without a
                        // handler ignores the tap.
                        if (openTopic_) openTopic_(courseId, item);
                    });
                row->setAccessibleName(topicTitle);
                ll->addWidget(row);
            }
        }
        // Takes up spare height, so a short list stays at the top with its rows at normal size.
        ll->addStretch();
        scroll->setWidget(list);
        al->addWidget(scroll);
    } else {
        SurfaceStatus::Options o;
        o.title = QStringLiteral("No topics yet");
        o.message = QStringLiteral("This course has no published topics.");
        al->addWidget(new SurfaceStatus(palette_, SurfaceStatusKind::empty, o));
    }
    column->addWidget(area);
}

} // namespace quirn
