// The three built-in machines: fresh maps per call, their geometry and ratios, their audits,
// and the page that shows them.
#include "machines/builtin_machines.h"
#include "machines/machine_audit.h"
#include "machines/machine_solver.h"
#include "machines/machine_view.h"
#include "machines/machines_page.h"

#include "experiments/experiments_page.h"
#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>

using namespace quirn;
using namespace quirn::machines;

TEST(BuiltinMachines, EachCallBuildsANewEqualMap) {
    for (auto builder : {&dialIndicator, &turningDial, &wellHoist}) {
        PlainValue a = builder();
        const PlainValue b = builder();
        EXPECT_EQ(a, b);
        a["parts"][0]["name"] = "changed";
        EXPECT_NE(a, b);
        EXPECT_EQ(builder(), b);
    }
}

TEST(BuiltinMachines, CountsAndIssues) {
    struct Row {
        PlainValue decl;
        size_t parts, joints, couplings;
    };
    for (const Row& r :
         std::vector<Row>{{dialIndicator(), 13, 3, 1}, {turningDial(), 34, 3, 1}, {wellHoist(), 17, 5, 3}}) {
        const MachineSpec s = machineFromSpec(r.decl);
        EXPECT_TRUE(s.issues.empty());
        EXPECT_EQ(s.machine.parts.size(), r.parts);
        EXPECT_EQ(s.machine.joints.size(), r.joints);
        EXPECT_EQ(s.machine.couplings.size(), r.couplings);
        EXPECT_FALSE(s.machine.isDriven());
    }
    EXPECT_EQ(dialIndicator()["parts"][6]["rx"].get<double>(), 1.5708);
    EXPECT_EQ(wellHoist()["parts"][4]["rz"].get<double>(), 1.5707963267948966);
    size_t triangles = 0;
    for (const Part& p : machineFromSpec(turningDial()).machine.parts) triangles += p.mesh->triangleCount();
    EXPECT_GT(triangles, 2500u);
    EXPECT_LT(triangles, 3500u);
}

TEST(BuiltinMachines, TheTurningDialsMarksStandOnRadius19) {
    const PlainValue d = turningDial();
    int marks = 0;
    for (const auto& p : d["parts"]) {
        const std::string name = p["name"];
        if (name.rfind("grad_", 0) != 0) continue;
        const int i = std::stoi(name.substr(5));
        EXPECT_EQ(i, marks++);
        EXPECT_NEAR(std::hypot(p["x"].get<double>(), p["z"].get<double>()), 19, 1e-12);
        EXPECT_EQ(p["parent"], "dial");
    }
    EXPECT_EQ(marks, 12);
    EXPECT_EQ(d["parts"][12]["x"].get<double>(), 19);         // grad_0 on +x
    EXPECT_NEAR(d["parts"][15]["x"].get<double>(), 0, 1e-12); // grad_3 on +z
    EXPECT_EQ(d["parts"][15]["z"].get<double>(), 19);
}

TEST(BuiltinMachines, TheRatiosTheSubtitlesPromise) {
    // One crank turn winds 2π/3 · 8 ≈ 16.76 units of rope.
    {
        const Machine m = machineFromSpec(wellHoist()).machine;
        MachineState s = m.initialState();
        s.positions.set("crank_shaft", 6.283185307179586);
        s.velocities.set("crank_shaft", 0);
        // Coupled coordinates follow their driver in the same sub-step; the crank's own motor
        // moves it a little, so compare the chain's ratio at the state the step reached.
        const MachineState t = integrateSubStep(m, s);
        const double crank = *t.positions.find("crank_shaft");
        EXPECT_NEAR(*t.positions.find("winch_shaft"), -crank / 3, 1e-12);
        EXPECT_NEAR(*t.positions.find("bucket"), -crank / 3 * 8, 1e-12);
        EXPECT_NEAR(6.283185307179586 / 3 * 8, 16.76, 0.005);
        EXPECT_NEAR(*t.positions.find("fly_shaft"), -crank / 3 * 0.25, 1e-12);
    }
    // Twenty units of plunger travel turn the needle once.
    {
        const Machine m = machineFromSpec(dialIndicator()).machine;
        MachineState s = m.initialState();
        s.positions.set("plunger", 20);
        const MachineState t = integrateSubStep(m, s);
        EXPECT_NEAR(*t.positions.find("needle"), 6.283185307179586, 1e-12);
    }
    // A knob turn is a quarter dial turn, the other way.
    {
        const Machine m = machineFromSpec(turningDial()).machine;
        MachineState s = m.initialState();
        s.positions.set("knob", 6.283185307179586);
        EXPECT_NEAR(*integrateSubStep(m, s).positions.find("dial"), -6.283185307179586 / 4, 1e-12);
    }
}

TEST(BuiltinMachines, EachPassesItsAuditAsTheMachinesPageShowsIt) {
    // The page runs the same audit over each example; a finding would show there as a warning.
    for (auto [name, builder] : std::vector<std::pair<const char*, PlainValue (*)()>>{
             {"dial indicator", &dialIndicator}, {"turning dial", &turningDial}, {"well hoist", &wellHoist}}) {
        const MachineSpec s = machineFromSpec(builder());
        const MachineAudit a = auditMachine(s.machine.parts, s.allowOverlap, 0.0);
        EXPECT_TRUE(a.passes()) << name << ": " << a.toString();
    }
}

namespace {

// MachineView has no meta-object of its own, so findChild would match any widget.
MachineView* viewIn(QWidget* item) {
    for (QWidget* w : item->findChildren<QWidget*>())
        if (auto* v = dynamic_cast<MachineView*>(w)) return v;
    return nullptr;
}

} // namespace

TEST(MachinesPage, ShowsTheIntroductionAndTheThreeCards) {
    MachinesPage page(MockPalette::lightBase());
    page.resize(700, 3200); // tall enough that every item is built
    page.show();
    QCoreApplication::processEvents();
    page.column()->updateWindow();
    ASSERT_EQ(page.column()->count(), 4);
    ASSERT_EQ(page.column()->builtCount(), 4);
    const std::vector<QString> titles = {QStringLiteral("Dial indicator"), QStringLiteral("Turning dial"),
                                         QStringLiteral("Well hoist")};
    for (int i = 1; i <= 3; ++i) {
        auto* view = viewIn(page.column()->item(i));
        ASSERT_TRUE(view) << i;
        EXPECT_EQ(view->objectName(), titles[static_cast<size_t>(i - 1)]);
        EXPECT_LE(view->width(), MachinesPage::kMaxWidth);
    }
    EXPECT_TRUE(machineGallery()[2].subtitle.endsWith(QStringLiteral("mechanical advantage you can wind.")));
    quirn::test::snapshotWidget(page, QStringLiteral("machines/machines_page"));
    for (int i = 1; i <= 3; ++i) {
        auto* view = viewIn(page.column()->item(i));
        quirn::test::snapshotWidget(*view, QStringLiteral("machines/card_%1").arg(i));
    }
}
