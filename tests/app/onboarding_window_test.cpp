// The onboarding window: its layouts by width, its steps and defaults, and the shell's finish
// as a guest and as a signed-in student whose goal has a course.
#include "account/onboarding_overlay.h"
#include "app/home_shell.h"
#include "app/window_routes.h"
#include "library/real_core.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_settings.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "theme/mock_palette.h"

#include <QtGui/QRegion>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace quirn;
using K = WindowKind;

namespace {

// Drives the onboarding window on its own first, then inside a real shell. The lone-window tests
// type, click and call the step methods directly, and read results from the view, its named child
// widgets and the finish callback, which fills this record. The shell test repeats the shortest
// path through the steps for three kinds of user and follows the finish into the stored
// preferences and the window stack. Widgets are looked up by object name, so renaming one in the
// window breaks these tests. The last test needs the native core and is skipped without it.
struct Handed {
    QString name, stage, goal;
    int calls = 0;
};

// Looked up again at each use instead of being kept, so the tests hold no pointer across a change
// of step.
QAbstractButton* forward(QWidget* w) {
    return w->findChild<QAbstractButton*>(QStringLiteral("forward"));
}

// Gives the texts in the order the labels are found, which the ready step's check relies on.
QStringList summary(QWidget* w) {
    QStringList out;
    for (auto* l : w->findChildren<QLabel*>(QStringLiteral("summaryValue"))) out << l->text();
    return out;
}

} // namespace

// Each width is checked twice, once through the static functions and once on a shown view, so the
// rule and the layout built from it cannot drift apart.
TEST(OnboardingWindow, TheWidthChoosesTheLayoutAndTheCard) {
    struct Case {
        int width;
        bool wide;
        int card;
    };
    // 720 and 719 sit on either side of the wide boundary. The expected cards fit the width less
    // 32, held between 280 and 576: 500 gives 468, 300 would give 268 and is raised to 280, and
    // 719 is already capped at 576.
    const Case cases[] = {{1280, true, 576}, {720, true, 576}, {719, false, 576}, {500, false, 468}, {300, false, 280}};
    for (const auto& c : cases) {
        EXPECT_EQ(OnboardingOverlay::wideLayout(c.width), c.wide) << c.width;
        EXPECT_EQ(OnboardingOverlay::cardWidth(c.width), c.card) << c.width;
        OnboardingOverlay view(MockPalette::lightBase(), {});
        view.resize(c.width, 700);
        view.show();
        test::settle(4);
        EXPECT_EQ(view.wide(), c.wide) << c.width;
        EXPECT_EQ(view.card()->width(), c.card) << c.width;
        if (c.width == 720 || c.width == 300) test::snapshotWidget(view, QStringLiteral("onboarding_%1").arg(c.width));
    }
}

TEST(OnboardingWindow, StepsKeepTheEntriesAndHandOverTrimmedValues) {
    Handed got;
    // The callback writes through a reference, so the record is declared before the view and
    // outlives it. The old count is read before the assignment replaces the record, which is how
    // calls goes up by one each time.
    OnboardingOverlay view(MockPalette::lightBase(), [&](const QString& n, const QString& s, const QString& g) {
        got = {n, s, g, got.calls + 1};
    });
    view.resize(1000, 760);
    view.show();
    test::settle(4);
    EXPECT_EQ(view.step(), 0);
    EXPECT_FALSE(view.continueEnabled());
    QTest::keyClicks(view.nameField(), QStringLiteral("   "));
    EXPECT_FALSE(view.continueEnabled()) << "spaces only";
    // Clicking with only spaces typed must leave the step alone, which tests the click itself and
    // not just the enabled flag.
    QTest::mouseClick(forward(&view), Qt::LeftButton);
    EXPECT_EQ(view.step(), 0);
    // The three spaces typed before are still in the field, so it now holds them in front of the
    // name and two more behind.
    QTest::keyClicks(view.nameField(), QStringLiteral("Meera  "));
    EXPECT_TRUE(view.continueEnabled());
    EXPECT_TRUE(forward(&view)->isEnabled());
    QTest::mouseClick(forward(&view), Qt::LeftButton);
    test::settle(4);
    EXPECT_EQ(view.step(), 1);
    // The six purposes stand as 228-wide tiles, side by side and under one another, none on another.
    {
        const auto tiles = view.findChildren<QAbstractButton*>(QStringLiteral("purposeTile"));
        // Stops here on a wrong count, as a loop over no tiles would pass without checking
        // anything.
        ASSERT_EQ(tiles.size(), 6);
        QRegion covered;
        for (QAbstractButton* tile : tiles) {
            // A widget's own position is relative to its parent, so the tiles are mapped into the
            // view before they are compared with each other.
            const QRect at(tile->mapTo(&view, QPoint(0, 0)), tile->size());
            EXPECT_TRUE(tile->isVisible()) << tile->text().toStdString();
            EXPECT_EQ(at.size(), QSize(228, 74)) << tile->text().toStdString();
            EXPECT_TRUE(view.rect().contains(at)) << tile->text().toStdString();
            // Tested before the tile joins the region; the other way round each tile would overlap
            // itself.
            EXPECT_FALSE(covered.intersects(at)) << tile->text().toStdString();
            covered += at;
        }
        const QWidget* card = view.findChild<QWidget*>(QStringLiteral("onboardingCard"));
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(QRect(card->mapTo(&view, QPoint(0, 0)), card->size()).contains(covered.boundingRect()))
            << "the tiles stand in the card";
        // A QRect's bottom is its last row, top + height - 1, so tiles ending at row 299 pass with
        // a button starting at 300, while one row of overlap fails.
        EXPECT_LT(covered.boundingRect().bottom(), forward(&view)->mapTo(&view, QPoint(0, 0)).y())
            << "above the step's Continue";
        test::snapshotWidget(view, QStringLiteral("onboarding_goal"));
    }
    // Back returns with the name unchanged and Continue enabled at once.
    QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("back")), Qt::LeftButton);
    test::settle(4);
    EXPECT_EQ(view.step(), 0);
    EXPECT_EQ(view.nameField()->text(), QStringLiteral("   Meera  "));
    EXPECT_TRUE(forward(&view)->isEnabled());
    // Two clicks with no settling between them: the first leaves the name step and the second must
    // already act on the goal step, which ends at step 2.
    QTest::mouseClick(forward(&view), Qt::LeftButton);
    QTest::mouseClick(forward(&view), Qt::LeftButton);
    test::settle(4);
    EXPECT_EQ(view.step(), 2);
    // Shown as name, goal, stage, while the callback takes name, stage, goal. Nothing was chosen,
    // so the last two are the window's defaults, and the name is already trimmed although the
    // field keeps its spaces.
    EXPECT_EQ(summary(&view), (QStringList{"Meera", "NEET", "High school"}));
    test::snapshotWidget(view, QStringLiteral("onboarding_ready"));
    QTest::mouseClick(forward(&view), Qt::LeftButton);
    // A count of one also shows that none of the earlier forward clicks finished the window.
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.name, "Meera");
    EXPECT_EQ(got.stage, "High school");
    EXPECT_EQ(got.goal, "NEET");

    // Chips and tiles choose; the step does not move by itself.
    view.back();
    // Finishing left the view on its last step, so one step back is the goal step with its tiles.
    test::settle(4);
    for (auto* tile : view.findChildren<QAbstractButton*>(QStringLiteral("purposeTile")))
        if (tile->text() == QString::fromUtf8("K\u201312 subjects")) QTest::mouseClick(tile, Qt::LeftButton);
    test::settle(4);
    EXPECT_EQ(view.purpose(), QString::fromUtf8("K\u201312 subjects"));
    EXPECT_EQ(view.step(), 1);
    view.back();
    test::settle(4);
    for (auto* chip : view.findChildren<QAbstractButton*>(QStringLiteral("stageChip")))
        if (chip->text() == "College") QTest::mouseClick(chip, Qt::LeftButton);
    test::settle(4);
    // College is the fourth stage, counted from zero.
    EXPECT_EQ(view.stageIndex(), 3);
    // From the name step, two moves reach the ready step before the finish is called. The second
    // handover must carry the new choices in place of the defaults.
    view.next();
    view.next();
    view.complete();
    EXPECT_EQ(got.stage, "College");
    EXPECT_EQ(got.goal, QString::fromUtf8("K\u201312 subjects"));
}

TEST(OnboardingWindow, StartsFromWhatTheAccountHolds) {
    Handed got;
    OnboardingOverlay view(MockPalette::lightBase(), [&](const QString& n, const QString& s, const QString& g) {
        got = {n, s, g, got.calls + 1};
    });
    view.resize(1000, 760);
    view.show();
    test::settle(4);
    // The name is trimmed on the way in, and the lower-case goal is matched to the window's own
    // spelling, JEE.
    view.prefill(QStringLiteral(" Ada Lovelace "), QStringLiteral("College"), QStringLiteral("jee"));
    EXPECT_EQ(view.nameField()->text(), QStringLiteral("Ada Lovelace"));
    EXPECT_TRUE(view.continueEnabled()) << "a known name needs no typing";
    EXPECT_EQ(OnboardingOverlay::stageLabels().at(view.stageIndex()), QStringLiteral("College"));
    EXPECT_EQ(view.purpose(), QStringLiteral("JEE"));
    // What the window does not offer leaves its own default.
    view.prefill(QString(), QStringLiteral("Year 13"), QStringLiteral("Astronomy"));
    // The expected values are those of the first prefill: an empty name, an unlisted stage and an
    // unlisted goal each leave the current one standing.
    EXPECT_EQ(view.nameField()->text(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(OnboardingOverlay::stageLabels().at(view.stageIndex()), QStringLiteral("College"));
    EXPECT_EQ(view.purpose(), QStringLiteral("JEE"));
    view.next();
    view.next();
    view.complete();
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.goal, QStringLiteral("JEE"));
}

TEST(OnboardingFinish, AGuestLandsOnTheCanvasAndAStudentWithACourseOnThePlacementCheck) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    struct Case {
        const char* name;
        bool guest;
        bool course;
        QList<K> stack;
        K destination;
    };
    // The guest row has a course on purpose: it still ends on the desk, which shows that the
    // answer plays no part for a guest.
    const Case cases[] = {
        {"guest", true, true, {}, K::desk},
        {"student without a course", false, false, {}, K::desk},
        {"student with a course", false, true, {K::diagnostic}, K::diagnostic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is made anew for each case, so one finish cannot leak into the next. The
        // window is declared after the state and the store, so it and its child shell are
        // destroyed before them.
        test::TempDir temp;
        PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
        test::FakeSecureStorage secure;
        AppState state(secure);
        state.setPreferenceSource([&] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
        if (!c.guest) state.setUser(native::UserInfoDto{"u1", "Meera", "google"});
        QWidget window;
        window.resize(1280, 800);
        auto* shell = new HomeShell(state, true, &window);
        // The placement check is not built yet: let it stand in the stack.
        shell->setStackableKinds([](K k) { return k != K::none && k != K::desk; });
        shell->goTo(K::onboarding);
        int checks = 0;
        // The coroutine reads its captures through the stored lambda, so the shell must keep that
        // lambda alive while the body runs.
        shell->setCourseCheck([&, course = c.course]() -> QCoro::Task<bool> {
            ++checks;
            co_return course;
        });
        // Empty until the shell reports, so no arrival can be told from an arrival at any kind.
        std::optional<K> arrived;
        shell->setOnboardingFinished([&](K k) { arrived = k; });
        shell->setGeometry(window.rect());
        window.show();
        test::settle(4);
        auto* view = dynamic_cast<OnboardingOverlay*>(shell->topView());
        ASSERT_NE(view, nullptr);
        QTest::keyClicks(view->nameField(), QStringLiteral(" Meera "));
        view->next();
        view->next();
        view->complete();
        // The finish may go through a coroutine, so its result is waited for, up to five seconds.
        // The assertion also guards the dereference below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.has_value(); }, 5000));
        EXPECT_EQ(*arrived, c.destination);
        // The desk is expected as a destination with nothing on the stack, while the placement
        // check is an entry in it.
        EXPECT_EQ(shell->stack(), c.stack);
        EXPECT_EQ(checks, c.guest ? 0 : 1) << "a guest is never asked about a course";
        EXPECT_TRUE(prefs::read(prefs, prefs::kOnboarded));
        // The name was typed with spaces around it and must be stored without them.
        EXPECT_EQ(prefs.getString(QStringLiteral("profile_name")), QStringLiteral("Meera"));
        EXPECT_EQ(prefs.getString(QStringLiteral("profile_goal")), QStringLiteral("NEET"));
    }
}
