#pragma once
// The MAC address of the machine's first physical network interface, in the kernel's own form
// ("3c:52:82:0a:1f:9e", lower-case, colon-separated).
//
// On Linux the interfaces are read from /sys/class/net (a parameter, so tests can hand in a tree of
// their own). Loopback, virtual interfaces (bridges, tunnels, veth, docker: no "device" link),
// interfaces that are not Ethernet-like (type other than 1) and all-zero addresses are skipped; of
// the rest the one with the smallest name wins, so the answer is stable across boots.
// Other platforms answer none for now; the caller then falls back to random bytes.
#include <optional>
#include <string>

namespace quirn::core::device {

std::optional<std::string> macAddress();
std::optional<std::string> macAddressFrom(const std::string& sysClassNet);

} // namespace quirn::core::device
