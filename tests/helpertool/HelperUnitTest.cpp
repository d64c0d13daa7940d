// The helper's systemd service as systemd's own analyzer reads it: a root daemon every local user
// can reach gets no more than its work needs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <set>

#include "helpertool/Subprocess.h"

using morvex::helper::runProcess;

namespace {

const std::filesystem::path kService =
    std::filesystem::path(MORVEX_HELPER_UNIT_DIR) / "com.morvex.mac.vpn.helpertool.service";

// The value of a setting in the unit file (its last occurrence), or nothing.
std::optional<std::string> setting(const std::string& key) {
    std::ifstream in(kService);
    std::optional<std::string> value;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) value = line.substr(key.size() + 1);
    return value;
}

}  // namespace

TEST(HelperUnitTest, TheServiceGetsOnlyWhatNftTheCallerCheckAndTheTunnelsNeed) {
    ASSERT_TRUE(std::filesystem::exists(kService));
    const auto analysis =
        runProcess("/usr/bin/systemd-analyze", {"security", "--offline=yes", "--json=short", kService.string()});
    ASSERT_EQ(analysis.status, 0) << analysis.error;
    // Every line of the unit is understood: a misspelt setting would be ignored with a warning.
    EXPECT_EQ(analysis.error, "");

    // What remains open: netlink and Unix sockets (nft, routes, clients, systemctl), network
    // configuration (nft, tunnel interfaces and routes), reading other users' processes under /proc
    // (the caller check), and for the tunnels: the TUN device, IP sockets (the engines), an ICMP
    // probe, a packet socket on a quiet tunnel's interface (its user's sends), confining each engine to its own capabilities and running it as its own user (its
    // uid and gid; its folder, settings and control socket given to it, which the helper still
    // reaches and removes; and ending it, which another user's process may not do unless it may
    // signal any process).
    const std::set<std::string> needed = {"RestrictAddressFamilies=~AF_NETLINK", "RestrictAddressFamilies=~AF_UNIX",
                                          "RestrictAddressFamilies=~AF_(INET|INET6)",
                                          "RestrictAddressFamilies=~AF_PACKET",
                                          "CapabilityBoundingSet=~CAP_NET_ADMIN",
                                          "CapabilityBoundingSet=~CAP_SYS_PTRACE",
                                          "CapabilityBoundingSet=~CAP_SET(UID|GID|PCAP)",
                                          "CapabilityBoundingSet=~CAP_(CHOWN|FSETID|SETFCAP)",
                                          "CapabilityBoundingSet=~CAP_(DAC_*|FOWNER|IPC_OWNER)",
                                          "CapabilityBoundingSet=~CAP_KILL",
                                          "CapabilityBoundingSet=~CAP_NET_(BIND_SERVICE|BROADCAST|RAW)",
                                          "PrivateDevices="};
    const std::set<std::string> required = {"NoNewPrivileges=", "ProtectSystem=", "ProtectHome=", "PrivateTmp=",
                                            "PrivateDevices=", "AmbientCapabilities="};
    std::set<std::string> seen;
    for (const auto& check : nlohmann::json::parse(analysis.output)) {
        const std::string name = check.at("name");
        // The exposure of a setting: null, or a number (written as text by this analyzer).
        const auto& exposure = check.at("exposure");
        const double level = exposure.is_null()     ? 0
                             : exposure.is_string() ? std::stod(exposure.get<std::string>())
                                                    : exposure.get<double>();
        const bool open = level > 0;
        const bool confinable = name.starts_with("CapabilityBoundingSet=") ||
                                name.starts_with("RestrictAddressFamilies=") || required.contains(name);
        if (confinable) {
            EXPECT_EQ(open, needed.contains(name)) << name;
        }
        seen.insert(name);
    }
    for (const auto& name : required) EXPECT_TRUE(seen.contains(name)) << name;

    // Overall "OK" on the analyzer's scale: at most 3.5 of 10. It was 2.5 before the helper ran
    // tunnels, whose engines need the TUN device and IP sockets (2.9), and handing the engines to a
    // user of their own, so that none runs as root, costs the helper file ownership and permission
    // capabilities (0.2 each) and the signalling of other users' processes (0.1); waiting for a
    // quiet tunnel's user to send instead of looking at the tunnel every few seconds costs packet
    // sockets (3.4 to 3.5).
    EXPECT_EQ(runProcess("/usr/bin/systemd-analyze",
                         {"security", "--offline=yes", "--threshold=35", kService.string()}).status,
              0);
    // The only device is the TUN device.
    EXPECT_EQ(setting("DeviceAllow"), "/dev/net/tun rw");
    EXPECT_EQ(setting("DevicePolicy"), "closed");

    // Memory and threads are capped.
    const auto memory = setting("MemoryMax");
    ASSERT_TRUE(memory);
    ASSERT_TRUE(memory->ends_with("M")) << *memory;
    EXPECT_LE(std::stoi(*memory), 512);
    EXPECT_TRUE(setting("TasksMax"));
}
