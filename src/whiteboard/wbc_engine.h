// Runs the tutor's whiteboard steps on the script runtime and answers, many times a second,
// which draw commands the board shows at a board time.
//
// One VM holds the packaged core and drawing runtime and every step's chunk, in step order. Each
// frame the script redraws the whole scene at a progress 0..1 into the drawing host, and its
// commands become `DrawCmd` values. Scripts come from outside, so every entry into the VM runs on
// a step budget that ends a runaway script in tens of milliseconds, host faults are caught, and a
// scene that ran away or faulted is held still until the next step arrives.
#pragma once

#include "whiteboard/draw_cmd.h"
#include "wren_host/draw_command.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quirn::wren {
class Vm;
struct DrawingHost;
} // namespace quirn::wren

namespace quirn::whiteboard {

// "wbc runtime bundle failed: ...", "wbc chunk failed: ...", "WbcEngine.loadChunkBytes before load()".
class WbcStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The step budget of one entry into the VM (a chunk body, "stepFinalize()", one frame). The
// interpreter spends roughly 100 steps a microsecond, so a script that never ends stops within
// about 50 ms and the UI thread stays responsive.
inline constexpr uint64_t kWhiteboardStepBudget = 5'000'000;

class WbcEngine {
public:
    WbcEngine();
    ~WbcEngine();
    WbcEngine(const WbcEngine&) = delete;
    WbcEngine& operator=(const WbcEngine&) = delete;

    // A fresh VM with the core and the drawing runtime. Throws the runtime's format and load
    // errors, or WbcStateError when the runtime's body fails; a failed load keeps the old VM.
    void load(std::span<const uint8_t> coreBundle, std::span<const uint8_t> runtimeBundle);
    // Reads "wbc/core.wbc" and "wbc/runtime.wbc" of the asset folder (off the UI thread) and
    // loads them. Throws WbcStateError when one cannot be read.
    QCoro::Task<void> loadFromAssets();
    // One whiteboard step. Throws WbcStateError before load() or when the chunk's body fails.
    void loadChunkBytes(std::span<const uint8_t> chunk);
    void addShaping(std::string_view shapingJson);
    void unload();

    std::optional<double> duration();
    DrawCmds frame(double ms);
    bool isComplete(double ms);

    bool isLoaded() const { return vm_ != nullptr; }
    // Set when the scene ran out of budget or faulted in the host; cleared by the next step.
    bool isHalted() const { return halted_; }
    const std::vector<std::string>& errorLines() const { return errorLines_; }
    uint64_t stepBudget() const { return stepBudget_; }
    void setStepBudget(uint64_t steps) { stepBudget_ = steps; }
    // The stroke-font runs shaping gave a key (five values a run), or none.
    const std::vector<std::variant<std::string, double>>* glyphRunsFor(const std::string& key) const;
    // Replaces the text measurer scripts reach (the board's own by default), for the next load.
    using TextMeasurer = std::function<std::array<double, 2>(const std::string& text, const std::string& family,
                                                             double size, int weight, bool italic, double maxWidth)>;
    void setTextMeasurer(TextMeasurer measurer) { measurer_ = std::move(measurer); }
    // Bytes the VM holds now (for the heap checks of long runs).
    size_t vmBytes() const;

private:
    struct Script;
    std::optional<double> finalize();
    void noteFault(const std::string& line);
    void resolveAnimation();

    std::unique_ptr<Script> vm_;
    std::optional<double> sceneSeconds_;
    std::vector<std::string> errorLines_;
    std::map<std::string, std::vector<std::variant<std::string, double>>, std::less<>> glyphRunsByKey_;
    DrawCmds lastFrame_;
    TextMeasurer measurer_;
    bool halted_ = false;
    uint64_t stepBudget_ = kWhiteboardStepBudget;
};

// One runtime command as a board command; none for code blocks, videos, a gradient path whose
// texts do not read, and any command holding a number that is not finite (JSON cannot store it,
// and one such command would make every later save of the board fail).
std::optional<DrawCmd> adaptCommand(const wren::DrawCommand& command);

// The colour text the board stores: "rgba(r, g, b, a)" with a as the shortest double text.
std::string rgbaText(int r, int g, int b, double alpha);

// The folder of the packaged assets ("data/assets" beside the program).
QString whiteboardAssetsDir();

} // namespace quirn::whiteboard
