// Runs one experiment: a compiled Wren program whose "main" module holds a top-level `sim`.
//
// The engine is the only thing that talks to the script. It loads the bundle into a fresh VM,
// reads the sim's controls, passes it the settings every frame, collects what it draws and
// reads its status line, pointer answers and machine declaration. Scripts come from lessons
// and notebook pages, so every call into the VM runs on its own step budget: a sim that loops
// forever ends within tens of milliseconds as an error line instead of freezing the window.
//
// Values that cross into the script are plain: numbers, booleans, texts; what comes back from a
// declaration is plain JSON-like data (`PlainValue`).
#pragma once

#include "whiteboard/draw_cmd.h"

#include <nlohmann/json.hpp>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quirn::experiments {

// A failed load: "experiment bundle failed: ...", "experiment defines no top-level `sim`", or an
// asset that cannot be read. Shown to the student as "Bad state: " and the message.
class ExperimentStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A control value: a number (sliders, number fields), a boolean (toggles) or a text (choices).
using ExpValue = std::variant<double, bool, std::string>;

// Settings in the order they were first set; keys are unique.
class ExpSettings {
public:
    void set(const std::string& key, ExpValue value);
    const ExpValue* find(std::string_view key) const;
    const std::vector<std::pair<std::string, ExpValue>>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::string, ExpValue>> entries_;
};

struct ExpControl {
    std::string kind = "slider"; // "slider", "toggle", "choice", "number"; others shown as sliders
    std::string key;
    std::string label;
    double min = 0;
    double max = 1;
    std::string unit;
    ExpValue defaultValue = 0.0;
    std::vector<std::string> options;
};

struct ExpStatus {
    std::string message;
    std::string kind = "info"; // "info", "right", "wrong"; anything else reads as info
};

// What a declaration converts to: strings, numbers, booleans, lists and maps keyed by text, in
// the script's order; null for everything else and for values nested 13 deep.
using PlainValue = nlohmann::ordered_json;

// Per call into the script. The interpreter spends roughly 100 steps a microsecond, so a call
// that never returns ends after about 50 ms, while a normal frame spends well under 1 %.
inline constexpr uint64_t kExperimentStepBudget = 5'000'000;
// Error lines kept: a sim that fails on every frame would otherwise grow the list without end.
inline constexpr size_t kMaxErrorLines = 200;

class WrenExperimentEngine {
public:
    WrenExperimentEngine();
    ~WrenExperimentEngine();
    WrenExperimentEngine(const WrenExperimentEngine&) = delete;
    WrenExperimentEngine& operator=(const WrenExperimentEngine&) = delete;

    // Builds a new VM and binds `sim`. Throws the runtime's own format and load errors, or
    // ExperimentStateError; a failed load leaves an earlier successful one in place.
    void load(std::span<const uint8_t> coreBundle, std::span<const uint8_t> bundle);
    // Reads the packaged core and the asset ("assets/experiments/x.wbc"), then load().
    QCoro::Task<void> loadFromAssets(QString assetPath);
    // Reads the packaged core, then load() with `bundle`.
    QCoro::Task<void> loadBytecode(QByteArray bundle);

    bool isLoaded() const { return loaded_ != nullptr; }
    std::vector<ExpControl> readControls();
    void updateWith(const ExpSettings& settings, double stepSeconds);
    whiteboard::DrawCmds draw();
    std::optional<ExpStatus> readStatus();
    void pointer(int kind, double x, double y);
    void call(std::string_view signature, std::span<const ExpValue> arguments = {});
    std::optional<PlainValue> readDeclaration();
    // Calls any member and gives its result as plain data; none before a load or when it fails.
    // The gallery's sims answer "readings" with the figures they compute, for checks of their
    // science.
    std::optional<PlainValue> query(std::string_view signature, std::span<const ExpValue> arguments = {});

    bool answersPointer() const { return answersPointer_; }
    bool answersStatus() const { return answersStatus_; }
    // Whether the sim's class has a method of that exact signature. Never adds the signature to
    // the VM's symbol table (a probe must not grow it).
    bool responds(std::string_view signature) const;

    // The error lines joined with "\n"; the most recent kMaxErrorLines only.
    std::string errorText() const;
    const std::deque<std::string>& errorLines() const { return errorLines_; }

    // Calls into the loaded sim that ended on their step budget (a sim that never returns).
    int overruns() const;

    uint64_t stepBudget() const { return stepBudget_; }
    void setStepBudget(uint64_t steps) { stepBudget_ = steps; }

private:
    struct Loaded;
    friend struct EngineAccess;
    void noteError(std::string line);

    std::unique_ptr<Loaded> loaded_;
    std::deque<std::string> errorLines_;
    bool answersPointer_ = false;
    bool answersStatus_ = false;
    uint64_t stepBudget_ = kExperimentStepBudget;
};

// The packaged asset folder's file for an asset path ("assets/wbc/core.wbc" ->
// ".../data/assets/wbc/core.wbc").
QString experimentAssetFile(const QString& assetPath);

} // namespace quirn::experiments
