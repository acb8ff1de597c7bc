#pragma once
// A fixture that calls the core's operations through a real Frame, as the bridge does: the request
// written with the wire writer, the reply as it comes back, and the message of a failed reply; and
// the bytes of a file to send.
#include "frame/frame.h"
#include "ops/ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace quirn::test {

class FrameCallTest : public ::testing::Test {
protected:
    template <class F> core::wire::Bytes8 call(core::OpId id, F&& fill) {
        core::wire::Writer w;
        fill(w);
        const core::wire::Bytes8 req = w.take();
        return frame_.run(static_cast<int32_t>(id), req.data(), req.size());
    }
    // The error text of a failed reply; empty for a reply that succeeded.
    static std::string errorOf(const core::wire::Bytes8& reply) {
        if (reply.at(0) == 0) return "";
        core::wire::Reader r(reply);
        r.u8();
        return r.str();
    }

    core::Frame frame_;
};

// The bytes of a file, as an operation takes them; empty when it cannot be read.
inline core::wire::Bytes8 fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return core::wire::Bytes8(std::istreambuf_iterator<char>(in), {});
}

} // namespace quirn::test
