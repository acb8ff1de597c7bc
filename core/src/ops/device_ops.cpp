// Operations of the device module: the machine's MAC address (core/src/device/).
#include "device/mac_address.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 24: Opt<Str>()
Payload deviceMac(wire::Reader&) {
    return encode<Opt<Str>>(device::macAddress());
}

} // namespace

void registerDeviceOps(OpRegistry& r) {
    r.add(OpId::deviceMac, deviceMac);
}

} // namespace quirn::core
