// Operations of the device module: the machine's MAC address.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 24: Opt<Str>()
Payload deviceMac(wire::Reader&) {
    notAvailable(OpId::deviceMac);
}

} // namespace

void registerDeviceOps(OpRegistry& r) {
    r.add(OpId::deviceMac, deviceMac);
}

} // namespace quirn::core
