#include "whiteboard/draw_cmd.h"

#include <mutex>

namespace quirn::whiteboard {

namespace {

// A list let go on any thread is kept for the producer's thread to take.
struct KeptCommands {
    std::mutex lock;
    DrawCmds commands;
    bool held = false;
};

// Never destroyed: a list let go during exit, after the statics, still finds it.
KeptCommands& kept() {
    static auto* const k = new KeptCommands;
    return *k;
}

// A board far longer than a frame of a machine is let go, not kept for good.
constexpr size_t kKeepAtMost = size_t{1} << 15;

} // namespace

DrawCmdList makeReusableDrawCmdList(DrawCmds cmds) {
    return DrawCmdList(new DrawCmds(std::move(cmds)), [](const DrawCmds* list) {
        auto* owned = const_cast<DrawCmds*>(list);
        if (owned->capacity() <= kKeepAtMost) {
            KeptCommands& k = kept();
            const std::lock_guard guard(k.lock);
            if (!k.held) {
                k.commands = std::move(*owned);
                k.held = true;
            }
        }
        delete owned;
    });
}

DrawCmds takeReusableDrawCmds() {
    KeptCommands& k = kept();
    const std::lock_guard guard(k.lock);
    k.held = false;
    return std::move(k.commands);
}

} // namespace quirn::whiteboard
