// The MAC lookup over a made-up /sys/class/net tree.
#include "device/mac_address.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quirn::core::device {
namespace {

namespace fs = std::filesystem;

// Each table row becomes a scratch tree with one folder per interface, holding an address file, a
// type file and, for a physical one, a device folder. The lookup is pointed at that tree instead
// of the system's own, so its choice depends on the row alone. A second test asks the real
// machine, where the address is unknown and just its length can be checked.
struct Interface {
    std::string name;
    std::string address;
    std::string type = "1";
    bool physical = true;
};

std::optional<std::string> lookUp(const std::vector<Interface>& interfaces) {
    test::ScratchDir dir;
    for (const Interface& i : interfaces) {
        const fs::path folder = dir.path() / i.name;
        fs::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the lookup reads it.
        std::ofstream(folder / "address") << i.address << "\n";
        std::ofstream(folder / "type") << i.type << "\n";
        if (i.physical) fs::create_directories(folder / "device");
    }
    // The lookup runs before dir is destroyed, which would remove the tree.
    return macAddressFrom(dir.str());
}

TEST(MacAddress, PicksTheFirstPhysicalEthernetLikeInterface) {
    struct Row {
        const char* what;
        std::vector<Interface> interfaces;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"only loopback", {{"lo", "00:00:00:00:00:00", "772", false}}, std::nullopt},
        {"ethernet beside loopback and docker",
         {{"lo", "00:00:00:00:00:00", "772", false},
          {"docker0", "02:42:ac:11:00:01", "1", false},
          {"enp3s0", "3c:52:82:0a:1f:9e"}},
         "3c:52:82:0a:1f:9e"},
        {"smallest name wins", {{"wlp2s0", "a4:c3:f0:11:22:33"}, {"enp3s0", "3c:52:82:0a:1f:9e"}}, "3c:52:82:0a:1f:9e"},
        {"upper case is lowered", {{"eth0", "3C:52:82:0A:1F:9E"}}, "3c:52:82:0a:1f:9e"},
        {"all-zero address skipped",
         {{"eth0", "00:00:00:00:00:00"}, {"eth1", "aa:bb:cc:dd:ee:01"}},
         "aa:bb:cc:dd:ee:01"},
        {"not ethernet-like", {{"ib0", "80:00:02:08:fe:80:00:00:00:00", "32"}}, std::nullopt},
        {"malformed address", {{"eth0", "3c:52:82:0a:1f"}, {"eth1", "zz:52:82:0a:1f:9e"}}, std::nullopt},
        {"virtual only",
         {{"veth1", "aa:bb:cc:dd:ee:02", "1", false}, {"br0", "aa:bb:cc:dd:ee:03", "1", false}},
         std::nullopt},
        {"no interfaces", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(lookUp(row.interfaces), row.expected);
    }
    EXPECT_EQ(macAddressFrom("/nonexistent/quirn/net"), std::nullopt);
}

TEST(MacAddress, ThisMachineAnswersAWellFormedAddressOrNone) {
    const std::optional<std::string> mac = macAddress();
    if (mac) {
        // Six two-digit groups and five colons: 12 + 5 = 17 characters.
        EXPECT_EQ(mac->size(), 17u);
    }
}

} // namespace
} // namespace quirn::core::device
