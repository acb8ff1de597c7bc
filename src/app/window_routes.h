#pragma once
// The home shell's routing table: for every window kind, how the shell frames it, whether any
// control may open it, and the builder that makes its view. It is the one place that knows what
// crosses between the shell and a window: windows never open one another, they call the shell
// back through what their builder hands them.
//
// A kind with no builder is never offered: the shell refuses to open it (open() answers false),
// so no control can lead to a blank window.
#include <QtCore/QString>

#include <array>
#include <limits>
#include <optional>

class QWidget;

namespace quirn {

class HomeShell;

// `none` is what an empty stack shows and never stands in the stack.
enum class WindowKind {
    none,
    onboarding,
    desk,
    alerts,
    syllabus,
    exam,
    papers,
    coach,
    diagnostic,
    lesson,
    preferences,
    pairing,
    sync,
    goals,
    encyclopedia,
    catalog,
    game,
    learn,
    notebooks,
    todos,
    goalAnalytics,
    planProposal,
    today,
    revise,
    weekReview,
    lab,
    experiments,
    machines,
    renderLab,
    handwritingLab,
    writingLab,
};
inline constexpr int kWindowKindCount = 31;

// How the shell frames a window: a veil with a Close corner button at the right, a veil with a
// Back button at the left, a veil alone (the window has its own back control), the strong veil,
// or the half-screen panel of the whiteboard lab.
enum class WindowFrame { nothing, close, back, bare, strong, panel };

inline constexpr double kFullWidth = std::numeric_limits<double>::infinity();

using WindowBuilder = QWidget* (*)(HomeShell& shell, QWidget* parent);

struct WindowRoute {
    WindowKind kind;
    const char* name;
    WindowFrame frame;
    double widthHint;      // the content column of a Close frame; kFullWidth fills the screen
    bool openedByControls; // false for the kinds no control of the interface opens
    WindowBuilder build;   // nullptr while the window does not exist
};

// Every kind, in enumeration order.
const std::array<WindowRoute, kWindowKindCount>& windowRoutes();
const WindowRoute& routeOf(WindowKind kind);
// A builder exists, so the kind may stand in the stack.
bool isRouted(WindowKind kind);
QString windowKindName(WindowKind kind);
std::optional<WindowKind> windowKindFromName(const QString& name);

// A request to open one window, "kind" or "kind:argument" (QUIRN_OPEN_WINDOW). The argument is
// the kind's own (a lesson's id, an exam paper); nullopt for a name that is no kind, or "none".
struct WindowRequest {
    WindowKind kind;
    QString argument;
};
std::optional<WindowRequest> parseWindowRequest(const QString& text);

} // namespace quirn
