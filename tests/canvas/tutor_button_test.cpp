// The toolkit's tutor button under offscreen: a spark that carries a small dot while the tutor
// is connected, in the pill and in the ribbon.
#include "canvas/canvas_toolkit.h"
#include "platform/clock.h"
#include "support/snapshot.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace quirn {
namespace {

QLabel* dotOf(const CanvasToolkit& kit) {
    return kit.tutorButton()->findChild<QLabel*>(QStringLiteral("tutorConnectedDot"));
}

TEST(TutorButton, CarriesTheConnectionDotOnlyWhileTheTutorIsConnected) {
    CanvasToolkit kit;
    kit.setWindowWidth(1000);
    kit.show();
    kit.resize(kit.sizeHint());
    CanvasToolkit::State state;
    for (bool expanded : {false, true}) {
        kit.setExpanded(expanded);
        state.tutorConnected = false;
        kit.setState(state);
        ASSERT_NE(dotOf(kit), nullptr);
        EXPECT_FALSE(dotOf(kit)->isVisible());
        state.tutorConnected = true;
        kit.setState(state);
        EXPECT_TRUE(dotOf(kit)->isVisible());
        // On the button's top-right edge.
        EXPECT_EQ(dotOf(kit)->geometry().right(), kit.tutorButton()->width() - 1);
        EXPECT_EQ(dotOf(kit)->y(), 0);
        kit.resize(kit.sizeHint());
        test::snapshotWidget(kit, expanded ? QStringLiteral("toolkit_tutor_connected_ribbon")
                                           : QStringLiteral("toolkit_tutor_connected_pill"));
    }
    state.tutorConnected = false;
    kit.setState(state);
    EXPECT_FALSE(dotOf(kit)->isVisible());
}

} // namespace
} // namespace quirn
