#pragma once
// Training the detector's networks (wake_net.h), fully connected or convolutional: weighted
// logistic loss, Adam, minibatches split into a fixed number of shards whose gradients are added in
// order, so a seed gives the same weights on any number of threads.
#include "wake/wake_net.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quirn::waketrain {

struct Example {
    uint32_t source = 0; // which stream or stored input
    uint32_t at = 0;     // the frame its window ends at (stage 1), unused for stored inputs
    float label = 0;
    float weight = 1;
};

struct TrainOptions {
    int epochs = 12;
    int batch = 256;
    float rate = 2e-3f;
    float decay = 0.8f; // the rate's factor after each epoch past the second
    int threads = 2;
    uint64_t seed = 1;
    float weightDecay = 0; // taken off every weight (not the biases) at each step, times the rate
    // Changes an example's input (made by the input maker) at random each time it is used, or makes
    // it anew (a seed of its own per epoch and example, so the result does not depend on the
    // threads).
    std::function<void(const Example& e, std::vector<float>& x, uint64_t seed)> augment;
    // The loss on examples held out of training, after every epoch: the weights of the epoch where
    // it was lowest are kept.
    std::function<double(const core::wake::WakeNet&)> validate;
    std::function<void(const std::string&)> log;
};

// The mean weighted logistic loss of `net` on `examples` (shared by `threads` in fixed parts, so
// the sum does not depend on their number).
double meanLoss(const core::wake::WakeNet& net, const std::vector<Example>& examples,
                const std::function<void(const Example&, std::vector<float>& x)>& input);

// The input of one example.
using InputMaker = std::function<void(const Example&, std::vector<float>& x)>;

// Adds the gradient of `weight` times the logistic loss of `net` on the input `x` (as
// WakeNet::input makes it) against `label` to `gradient`, a network of the same shape whose weights
// and biases hold the sums; gives that loss. The means and scales are not trained.
double addGradient(const core::wake::WakeNet& net, const std::vector<float>& x, float label, float weight,
                   core::wake::WakeNet& gradient);

// A network of the same shape as `net` with every weight and bias zero.
core::wake::WakeNet zeroLike(const core::wake::WakeNet& net);

// One network whose logit is the mean of the logits of `towers` (networks of the same shape but
// for their channels and hidden units), side by side: each layer's channels or units one tower's
// after another's with no weights between towers, the first tower's input scaling, the others'
// folded into their first layer, and the output the mean of theirs.
core::wake::WakeNet sideBySide(const std::vector<core::wake::WakeNet>& towers);

// Sets the input scaling from a sample of the examples, draws the first weights, and trains.
void train(core::wake::WakeNet& net, const std::vector<Example>& examples, const InputMaker& input,
           const TrainOptions& options);

} // namespace quirn::waketrain
