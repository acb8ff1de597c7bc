/*
 * Picks one hardware address out of a directory tree laid out like Linux's /sys/class/net.
 * macAddressFrom() collects the interface names, sorts them and returns the first address that
 * passes all its filters, using small helpers to read and check the attribute files. Unreadable
 * entries count as unsuitable and are passed over.
 */
#include "device/mac_address.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quirn::core::device {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, which matches neither the type nor the
// address check.
std::string readFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// "aa:bb:cc:dd:ee:ff" with hex digits only, not all zero.
bool usableAddress(const std::string& address) {
    // Six pairs of digits and five colons make 17 characters; the colons sit at indexes 2, 5, 8,
    // 11 and 14, where i % 3 is 2.
    if (address.size() != 17) return false;
    bool nonZero = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (i % 3 == 2) {
            if (c != ':') return false;
        } else {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            nonZero = nonZero || c != '0';
        }
    }
    return nonZero;
}

} // namespace

std::optional<std::string> macAddressFrom(const std::string& sysClassNet) {
    std::error_code ec;
    std::vector<std::string> names;
    // The error_code overloads keep a missing directory from throwing: the loop then ends at once
    // and the answer is nullopt.
    for (fs::directory_iterator it(sysClassNet, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified, so sorting makes the choice repeatable. It compares
    // characters, not numbers: "eth10" comes before "eth2".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path dir = fs::path(sysClassNet) / name;
        if (name == "lo") continue;
        // Physical interfaces link to the bus device they sit on; virtual ones have no such link.
        if (!fs::exists(dir / "device", ec)) continue;
        if (readFirstLine(dir / "type") != "1") continue;
        std::string address = readFirstLine(dir / "address");
        std::transform(address.begin(), address.end(), address.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // An unusable address does not end the search; the next interface gets its turn.
        if (usableAddress(address)) return address;
    }
    return std::nullopt;
}

std::optional<std::string> macAddress() {
#if defined(__linux__)
    return macAddressFrom("/sys/class/net");
#else
    return std::nullopt;
#endif
}

} // namespace quirn::core::device
