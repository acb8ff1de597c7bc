// The gravity drop on a fake clock at 60 frames a second, and the lazily built gallery page.
#include "experiments/experiments_page.h"
#include "experiments/gravity_drop_sim.h"
#include "experiments/wren_experiment_view.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>

using namespace quirn;
using namespace quirn::experiments;

namespace {

// Runs the sim frame by frame at 60 frames a second until both balls are down (or 10 s).
void dropAt60(GravityDropSim& sim) {
    qint64 t = 0;
    sim.onTick(0);
    for (int i = 0; i < 600 && !(sim.ball().landed && sim.reference().landed); ++i) {
        t += 1000 / 60;
        sim.onTick(t + (i % 3 == 2 ? 1 : 0)); // 16, 17, 17 ms: sixty frames a second on average
    }
}

} // namespace

TEST(GravityDrop, InVacuumEveryMassLandsWithTheReference) {
    for (double mass : {1.0, 2.0, 20.0, 0.5}) {
        SCOPED_TRACE(mass);
        test::FakeClock clock;
        GravityDropSim sim(MockPalette::lightBase(), CardPlacement::inScrollingList, &clock);
        sim.setMass(mass);
        // Released level: the undersides start at the same height.
        EXPECT_NEAR(sim.ball().height - GravityDropSim::radius(mass),
                    sim.reference().height - GravityDropSim::radius(1), 1e-12);
        sim.setGravityOn(true);
        dropAt60(sim);
        ASSERT_TRUE(sim.ball().landed && sim.reference().landed);
        EXPECT_NEAR(*sim.reference().landingTime, 1.48, 0.02);
        EXPECT_NEAR(*sim.ball().landingTime, *sim.reference().landingTime, 0.02);
        EXPECT_EQ(sim.panelLines().back(), QStringLiteral("→ same time (mass didn't matter)"));
    }
}

TEST(GravityDrop, AirResistanceMakesMassMatter) {
    struct Row {
        double mass, landing;
    };
    for (const Row& r : {Row{1, 2.22}, Row{0.5, 2.87}, Row{20, 1.47}}) {
        SCOPED_TRACE(r.mass);
        test::FakeClock clock;
        GravityDropSim sim(MockPalette::lightBase(), CardPlacement::inScrollingList, &clock);
        sim.setMass(r.mass);
        sim.setAirResistance(true);
        sim.setGravityOn(true);
        dropAt60(sim);
        EXPECT_NEAR(*sim.reference().landingTime, 2.22, 0.03);
        EXPECT_NEAR(*sim.ball().landingTime, r.landing, 0.06);
        if (r.mass != 1) {
            EXPECT_EQ(sim.panelLines().back(), QStringLiteral("→ different! (air resistance + mass)"));
        }
    }
}

TEST(GravityDrop, PanelSwitchesAndReset) {
    test::FakeClock clock;
    GravityDropSim sim(MockPalette::lightBase(), CardPlacement::inScrollingList, &clock);
    sim.resize(480, 900);
    sim.show();
    EXPECT_EQ(sim.panelLines(), QStringList{"Speed: 0.0 m/s"});
    // Gravity off: nothing falls, the clock stands.
    for (int i = 0; i < 30; ++i) clock.advance(16);
    EXPECT_EQ(sim.clock(), 0);
    EXPECT_EQ(sim.ball().height, GravityDropSim::releaseHeight(1));
    sim.setGravityOn(true);
    for (int i = 0; i < 30; ++i) clock.advance(16);
    EXPECT_GT(sim.clock(), 0.4);
    // Off in mid-fall: the ball keeps its speed and the clock stops.
    sim.setGravityOn(false);
    const double v = sim.ball().velocity, t = sim.clock();
    for (int i = 0; i < 5; ++i) clock.advance(16);
    EXPECT_EQ(sim.ball().velocity, v);
    EXPECT_EQ(sim.clock(), t);
    sim.setGravityOn(true);
    for (int i = 0; i < 200; ++i) clock.advance(16);
    ASSERT_TRUE(sim.ball().landed);
    test::snapshotWidget(sim, "experiments/gravity_landed");
    // A landed ball given a new mass rests on the ground with its new radius; its time stays.
    const double landing = *sim.ball().landingTime;
    sim.setMass(8);
    EXPECT_EQ(sim.ball().height, GravityDropSim::radius(8));
    EXPECT_EQ(*sim.ball().landingTime, landing);
    QTest::mouseClick(sim.card()->resetButton(), Qt::LeftButton);
    EXPECT_EQ(sim.clock(), 0);
    EXPECT_FALSE(sim.ball().landed);
    EXPECT_TRUE(sim.gravityOn()); // the switches keep their settings
}

TEST(ExperimentsPage, HeadingsStandWhereTheTableSays) {
    std::vector<int> withHeading;
    for (int i = 0; i < ExperimentsPage::kItemCount; ++i)
        if (!ExperimentsPage::headingOf(i).isEmpty()) withHeading.push_back(i);
    EXPECT_EQ(withHeading, (std::vector<int>{1, 9, 10, 11, 14, 15, 17, 19, 21, 22, 23, 24, 25, 26}));
    EXPECT_EQ(ExperimentsPage::headingOf(26), QStringLiteral("Renderer proofs"));
}

TEST(ExperimentsPage, BuildsCardsNearTheViewportOnly) {
    test::FakeClock clock;
    ExperimentsPage page(MockPalette::lightBase(), &clock);
    page.resize(900, 800);
    page.show();
    QCoreApplication::processEvents();
    LazyColumn& col = *page.column();
    col.updateWindow();
    EXPECT_EQ(col.count(), 28);
    EXPECT_TRUE(col.item(0));
    EXPECT_FALSE(col.item(20));
    const int built = col.builtCount();
    EXPECT_LT(built, 6);
    // Cards stay 640 wide and centred on a wide window.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (auto* view = col.item(1)->findChild<WrenExperimentView*>()) {
        EXPECT_LE(view->width(), ExperimentsPage::kMaxWidth);
        const QPoint left = view->mapTo(&page, QPoint(0, 0));
        EXPECT_NEAR(left.x() + view->width() / 2, page.width() / 2, 12);
    } else {
        ADD_FAILURE() << "item 1 holds no experiment view";
    }
    test::snapshotWidget(page, "experiments/page_top");
    // Far down the list: the first cards are gone, the last ones built.
    col.scrollToItem(27);
    QCoreApplication::processEvents();
    col.updateWindow();
    EXPECT_TRUE(col.item(27));
    EXPECT_FALSE(col.item(1));
    t.restart();
    while (t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    test::snapshotWidget(page, "experiments/page_bottom");
}
