// The side rails' "Taught" tab under offscreen: shown only while the page has board sessions,
// newest first, each row's title and detail line, replay on a tap, continue only for sessions the
// tutor can resume, and removal only after the student confirms. The "Try" tab beside it lists the
// scripts placed on the page; both tabs are drawn as "Pages" and "Links" are.
#include "canvas/canvas_rails.h"
#include "support/snapshot.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using whiteboard::BoardMode;
using whiteboard::BoardSession;

// Drives the side rails over a stub ink model that reports two pages and no strokes, so what the
// checks see comes from the callbacks each test installs. The rails pull their data: `sessions`
// and `experiments` return copies of vectors local to the test, and the tests call refresh() after
// changing a vector and before looking at the tabs. Taps go the other way, from activateRow() or a
// row's button to a callback that records the id, which shows both that the call arrived and which
// row it came from.
class PagesOnly final : public CanvasInkModel {
public:
    int pageCount() const override { return 2; }
    int currentPage() const override { return 0; }
    StrokeList strokes(int) const override { return makeStrokeList({}); }
    BrushConfig brush() const override { return {}; }
    void setBrush(const BrushConfig&) override {}
    bool drawWithTouch() const override { return false; }
    void setDrawWithTouch(bool) override {}
    void commitStroke(int, StrokePtr) override {}
    void eraseWith(int, std::span<const SP>) override {}
    void showPage(int) override {}
    void undo() override {}
    void redo() override {}
    QString notebookName() const override { return QStringLiteral("Physics"); }
    SaveState saveState() const override { return SaveState::saved; }
};

// A session started at `hour`:`minute` local time, `lengthMs` of board time long.
BoardSession session(int64_t id, int hour, int minute, int64_t lengthMs, QString title, BoardMode mode,
                     std::optional<QString> remote = std::nullopt) {
    BoardSession s;
    s.id = id;
    s.mode = mode;
    s.title = std::move(title);
    s.remoteId = std::move(remote);
    // A QDateTime built without a time zone is local time, so the hour given here is the hour the
    // row texts show, whatever zone the test runs in.
    const QDateTime at(QDate(2026, 3, 14), QTime(hour, minute));
    s.startedAt = whiteboard::boardInstantFromMs(at.toMSecsSinceEpoch());
    whiteboard::DrawCmd_Circle circle;
    circle.r = 10;
    // No length is stored as such: the board time comes from the timed commands, the first at 0
    // and the last at `lengthMs`. A length of 0 puts both at the start.
    s.cmds = std::make_shared<const std::vector<whiteboard::TimedCmd>>(
        std::vector<whiteboard::TimedCmd>{{0, circle}, {lengthMs, circle}});
    return s;
}

TEST(TaughtRail, RowTexts) {
    struct Row {
        BoardSession s;
        const char* title;
        const char* detail;
    };
    // Whole minutes are shown, rounded down, and left out below one: 59'000 ms gives none, 60'000
    // gives "1 min" and 754'000 (12 min 34 s) gives "12 min". Hour 0 reads as 12 am and hour 12 as
    // 12 pm. A lecture adds its word at the end, while practice adds nothing.
    const Row rows[] = {
        {session(1, 0, 5, 59'000, "", BoardMode::practice), "Session at 12:05 am", "12:05 am"},
        {session(2, 15, 40, 754'000, "Fractions", BoardMode::lecture), "Fractions",
         "3:40 pm \u00B7 12 min \u00B7 lecture"},
        {session(3, 12, 30, 60'000, "", BoardMode::practice), "Session at 12:30 pm", "12:30 pm \u00B7 1 min"},
        {session(4, 11, 59, 0, "x", BoardMode::lecture), "x", "11:59 am \u00B7 lecture"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sessionRowTitle(row.s), QString::fromUtf8(row.title));
        EXPECT_EQ(sessionRowDetail(row.s), QString::fromUtf8(row.detail));
    }
    // An empty title is not quoted as "": the question says "this session" instead.
    EXPECT_EQ(sessionDeleteQuestion(rows[0].s),
              QStringLiteral("this session will be removed from this page for good."));
    EXPECT_EQ(sessionDeleteQuestion(rows[1].s),
              QStringLiteral("\"Fractions\" will be removed from this page for good."));
}

TEST(TaughtRail, ListsNewestFirstReplaysContinuesAndRemovesOnlyWhenConfirmed) {
    PagesOnly model;
    std::vector<BoardSession> stored;
    std::vector<int64_t> opened, continued, removed;
    bool confirm = false;
    CanvasSideRails rails(model);
    rails.sessions = [&] { return stored; };
    // Dereferencing `s.id` needs it to be set, which session() does for each session made here.
    rails.openSession = [&](const BoardSession& s) { opened.push_back(*s.id); };
    rails.continueSession = [&](const BoardSession& s) { continued.push_back(*s.id); };
    rails.deleteSession = [&](const BoardSession& s) { removed.push_back(*s.id); };
    // Answers in place of a dialog. It reads `confirm` at the time of the click, so one set of
    // rails can be told first "Cancel" and then "Remove".
    rails.confirmDeleteSession = [&](const BoardSession&) { return confirm; };
    rails.resize(300, 420);
    rails.show();
    rails.refresh();
    EXPECT_FALSE(rails.tab(CanvasSideRails::Rail::sessions)->isVisible()); // nothing taught here yet

    // Stored oldest first, so the rows have to come out reversed: id 8 is row 0 and id 7 is row 1.
    // Only id 7 has a remote id, and only its row gets a continue button.
    stored = {session(7, 9, 15, 300'000, "Newton's second law", BoardMode::practice, QStringLiteral("sim-1")),
              session(8, 10, 2, 30'000, "", BoardMode::lecture)};
    rails.refresh();
    QToolButton* tab = rails.tab(CanvasSideRails::Rail::sessions);
    ASSERT_TRUE(tab->isVisible());
    EXPECT_GT(tab->y(), rails.tab(CanvasSideRails::Rail::links)->geometry().bottom());
    tab->click();
    ASSERT_EQ(rails.openRail(), CanvasSideRails::Rail::sessions);
    EXPECT_EQ(rails.panelTitle()->text(), QStringLiteral("TAUGHT HERE"));
    EXPECT_EQ(rails.panelCount()->text(), QStringLiteral("2"));
    ASSERT_EQ(rails.list()->count(), 2);
    EXPECT_FALSE(rails.addRow()->isVisible());
    rails.resize(rails.sizeHint());
    test::snapshotWidget(rails, QStringLiteral("canvas_rails_taught"));

    // Row 0 is the newest session (stored last), which the tutor cannot resume.
    EXPECT_EQ(rails.continueSessionButton(0), nullptr);
    ASSERT_NE(rails.continueSessionButton(1), nullptr);
    rails.activateRow(0);
    rails.activateRow(1);
    // Rows were tapped in the order 0, 1, so 8 before 7 proves the newest-first order as well as
    // the replay call.
    EXPECT_EQ(opened, (std::vector<int64_t>{8, 7}));
    rails.continueSessionButton(1)->click();
    EXPECT_EQ(continued, (std::vector<int64_t>{7}));
    // The row's button asks confirmDeleteSession first, and while that returns false deleteSession
    // is not called.
    rails.deleteSessionButton(0)->click(); // "Cancel"
    EXPECT_TRUE(removed.empty());
    confirm = true;
    rails.deleteSessionButton(0)->click(); // "Remove"
    // The callback only records the id and leaves `stored` as it was, so taking the session out of
    // the data is the job of whoever supplies deleteSession.
    EXPECT_EQ(removed, (std::vector<int64_t>{8}));

    // The last session gone: the tab leaves, the open panel stays until it is closed.
    stored.clear();
    rails.refresh();
    EXPECT_FALSE(tab->isVisible());
    EXPECT_EQ(rails.openRail(), CanvasSideRails::Rail::sessions);
    EXPECT_EQ(rails.list()->count(), 0);
    rails.tab(CanvasSideRails::Rail::links)->click();
    EXPECT_EQ(rails.openRail(), CanvasSideRails::Rail::links);
}

// The default rect has an area, which the "Try" tab requires of a script. Pass a rect of zero
// width or height to get one that is not listed.
ScriptOnPage placed(int id, QString title, QRectF rect = QRectF(10, 10, 200, 120)) {
    ScriptOnPage s;
    s.id = id;
    s.title = std::move(title);
    s.rect = rect;
    return s;
}

TEST(TryRail, ListsOnlyPlacedScriptsAndOpensTheOneTapped) {
    PagesOnly model;
    std::vector<ScriptOnPage> scripts;
    std::vector<BoardSession> stored;
    std::vector<int> opened;
    CanvasSideRails rails(model);
    rails.sessions = [&] { return stored; };
    rails.experiments = [&] { return scripts; };
    rails.openExperiment = [&](const ScriptOnPage& s) { opened.push_back(s.id); };
    rails.resize(300, 420);
    rails.show();
    // A script with no area on the page is not one to open.
    scripts = {placed(1, QStringLiteral("Lens"), QRectF(10, 10, 0, 40))};
    rails.refresh();
    QToolButton* tryTab = rails.tab(CanvasSideRails::Rail::experiments);
    EXPECT_FALSE(tryTab->isVisible());

    // Of these three, two are listed: "Lens" has zero width and stays out, while a blank title
    // does not keep a script out. Row 0 is therefore scripts[1] and row 1 is scripts[2].
    scripts = {placed(1, QStringLiteral("Lens"), QRectF(10, 10, 0, 40)), placed(2, QStringLiteral("  Pendulum ")),
               placed(3, QStringLiteral("   "))};
    rails.refresh();
    ASSERT_TRUE(tryTab->isVisible());
    // Without sessions "Try" stands right under "Links"; with them, under "Taught".
    EXPECT_EQ(tryTab->y(), rails.tab(CanvasSideRails::Rail::links)->geometry().bottom() + 1 + 10);
    stored = {session(8, 10, 2, 30'000, "", BoardMode::lecture)};
    rails.refresh();
    EXPECT_EQ(tryTab->y(), rails.tab(CanvasSideRails::Rail::sessions)->geometry().bottom() + 1 + 10);
    EXPECT_EQ(rails.sizeHint().height(), tryTab->geometry().bottom() + 1);
    // The tabs shown only when the page has them are drawn as "Pages" and "Links" are.
    {
        rails.resize(rails.sizeHint());
        const QImage drawn = rails.grab().toImage();
        // Samples one pixel per tab, 6 in from the left edge at mid-height. Widget coordinates are
        // used directly on the grabbed image, which holds at a device pixel ratio of 1.
        const auto fill = [&](CanvasSideRails::Rail r) {
            const QRect t = rails.tab(r)->geometry();
            return drawn.pixelColor(t.left() + 6, t.center().y()).rgb();
        };
        const QRgb pages = fill(CanvasSideRails::Rail::pages);
        EXPECT_EQ(fill(CanvasSideRails::Rail::sessions), pages) << "\"Taught\" is drawn unlike \"Pages\"";
        EXPECT_EQ(fill(CanvasSideRails::Rail::experiments), pages) << "\"Try\" is drawn unlike \"Pages\"";
        EXPECT_EQ(rails.tab(CanvasSideRails::Rail::sessions)->height(),
                  rails.tab(CanvasSideRails::Rail::pages)->height());
        test::saveArtifact(drawn, "canvas_rails_all_tabs");
    }

    tryTab->click();
    ASSERT_EQ(rails.openRail(), CanvasSideRails::Rail::experiments);
    EXPECT_EQ(rails.panelTitle()->text(), QStringLiteral("TRY IT"));
    // The count is of listed rows, not of the scripts supplied, so the one without area is not in
    // it.
    EXPECT_EQ(rails.panelCount()->text(), QStringLiteral("2"));
    ASSERT_EQ(rails.list()->count(), 2);
    EXPECT_FALSE(rails.addRow()->isVisible());
    // The title is trimmed for the row, and one that is blank after trimming falls back to
    // "Experiment".
    EXPECT_EQ(CanvasSideRails::experimentRowTitle(scripts[1]), QStringLiteral("Pendulum"));
    EXPECT_EQ(CanvasSideRails::experimentRowTitle(scripts[2]), QStringLiteral("Experiment"));
    rails.resize(rails.sizeHint());
    test::snapshotWidget(rails, QStringLiteral("canvas_rails_try"));
    rails.activateRow(1);
    rails.activateRow(0);
    // Unlike sessions, scripts keep the order in which they are supplied: row 1 is id 3 and row 0
    // is id 2.
    EXPECT_EQ(opened, (std::vector<int>{3, 2}));

    // A retitled script rebuilds its row; tapping "Try" again closes the panel.
    scripts[1].title = QStringLiteral("Swing");
    rails.refresh();
    // The row's widget is looked up after the refresh because a rebuilt row has new labels. The
    // title is the second label, and value(1) gives null rather than failing when there are fewer,
    // which the next line catches.
    auto* label = rails.list()->itemWidget(rails.list()->item(0))->findChildren<QLabel*>().value(1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Swing"));
    tryTab->click();
    EXPECT_EQ(rails.openRail(), CanvasSideRails::Rail::none);
}

} // namespace
} // namespace quirn
