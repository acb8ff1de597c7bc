#pragma once
// The whole training run of the wake-word detector: corpus, stage 1, the candidates it raises,
// stage 2, and the second stage's threshold tuned on the validation split.
#include "corpus.h"
#include "trainer.h"
#include "wire/records.h"

#include <functional>
#include <string>

namespace quirn::waketrain {

struct RunOptions {
    uint64_t seed = 1;
    int threads = 2;
    double scale = 1;     // share of the full corpus (tests train on a sliver)
    bool festival = true; // speak with Festival's voices as well as espeak-ng's
    int epochs1 = 10, epochs2 = 10;
    // Second stages trained from their own first weights and put side by side (sideBySide).
    int towers2 = 1;
    std::function<void(const std::string&)> log;
};

struct RunResult {
    core::wake::WakeNet stage1, stage2;
    double validationRecall = 0; // share of validation phrases accepted
    double validationFalsePerHour = 0;
};

RunResult runTraining(const RunOptions& options);

// How two model files do on the validation corpus of `options` (its seed and scale, as training
// made it) with the given settings: lines of figures, with the second stage's own verdict threshold
// and with the one training would choose for it, the share of phrases accepted and the false
// accepts an hour at thresholds from 0.1 to 0.9, and the near misses accepted most.
std::string checkModels(const RunOptions& options, const core::wake::WakeNet& one, const core::wake::WakeNet& two,
                        const core::WakeConfig& config);

// The frames of a stream as the detector sees them, and the detector's triggers on it with the
// given models and settings.
std::vector<core::WakeTrigger> listen(const core::wake::WakeNet& one, const core::wake::WakeNet& two,
                                      const core::WakeConfig& config, const Audio& audio);

} // namespace quirn::waketrain
