/*
 * Tests that FirewallManager builds nft kill-switch rule text the helper's parser accepts, refuses
 * caller input that is not a literal address, and drives a live helper process over its socket.
 * The Answer helper turns each asynchronous completion into a future and records the thread it ran
 * on, so a test can check both the result and where it was delivered. The integration tests start
 * a HelperProcess backed by FakeNftState, which records the nft calls and the loaded table. Most
 * of them hold one extra HelperChannel open for the whole test. The last test points the manager
 * at a socket that never exists, to check the answers when no helper is present.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "HelperTestSupport.h"
#include "foundation/HelperChannel.h"
#include "foundation/KillSwitchRules.h"
#include "foundation/PinnedHosts.h"
#include "zevu/FirewallManager.h"

using namespace morvex;
using namespace std::chrono_literals;
using morvex::test::FakeNftState;
using morvex::test::HelperProcess;
using zevu::FirewallManager;

namespace {

// A completion that can be waited for, remembering the thread it ran on.
struct Answer {
    // A promise can be set only once; a completion called twice would throw std::future_error.
    std::promise<std::pair<bool, std::thread::id>> promise;
    // The promise is declared first, so it is fully built before get_future runs in this
    // initializer.
    std::future<std::pair<bool, std::thread::id>> future = promise.get_future();
    FirewallManager::Completion completion() {
        // The lambda captures this, so the Answer must outlive every call of the completion; each
        // test keeps it on the stack until get() returns.
        return [this](bool ok) { promise.set_value({ok, std::this_thread::get_id()}); };
    }
    bool get() {
        // A completion that never comes is reported as a failure after 15 s; only the bool is
        // returned, and the thread id is dropped.
        EXPECT_EQ(future.wait_for(15s), std::future_status::ready);
        return future.get().first;
    }
};

// The default install command names a path that does not exist, so installHelperTool cannot run
// anything. The 10 s timeout is shorter than the 15 s an Answer waits.
FirewallManager::Configuration configFor(const std::string& socketPath,
                                         std::vector<std::string> install = {"/nonexistent/install"}) {
    FirewallManager::Configuration c;
    c.socketPath = socketPath;
    c.installCommand = std::move(install);
    c.timeout = 10s;
    return c;
}

}  // namespace

// firewallRules returns optional text: the shared table head, then one accept line for the server
// with the protocol in its comment, then the closing braces.
TEST(FirewallRulesTest, LetOnlyLoopbackTheLinkAndTheServerThroughAndNameNoInterface) {
    const auto rules = FirewallManager::firewallRules("198.51.100.2", "WireGuard");
    ASSERT_TRUE(rules);
    EXPECT_EQ(*rules,
              test::kKillSwitchTableHead + std::string("\t\tip daddr 198.51.100.2 accept comment \"server WireGuard\"\n"
                                                       "\t}\n}\n"));
    // What the client builds is what the helper agrees to load.
    EXPECT_TRUE(killswitch::parseRules(*rules).intent);

    // An IPv6 server gets an ip6 daddr rule instead of ip daddr.
    const auto v6 = FirewallManager::firewallRules("2001:db8::5", "UDP");
    ASSERT_TRUE(v6);
    EXPECT_NE(v6->find("\t\tip6 daddr 2001:db8::5 accept"), std::string::npos);

    // No server known: everything but loopback, the link and the tunnel is blocked.
    const auto none = FirewallManager::firewallRules("", "TCP");
    // With an empty server address the result still exists but holds no daddr rule.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->find("daddr"), std::string::npos);

    // Nothing from the caller can break out of the rule it belongs to.
    for (const char* bad : {"198.51.100.2 accept; flush ruleset", "vpn.example.com", "198.51.100.256", " 198.51.100.2"})
        EXPECT_FALSE(FirewallManager::firewallRules(bad, "TCP")) << bad;
    // A protocol label holding a quote and braces is not refused the way a bad address is; the
    // text built from it must still parse as a kill-switch intent.
    const auto quoted = FirewallManager::firewallRules("198.51.100.2", "TCP\" } flush ruleset {");
    ASSERT_TRUE(quoted);
    EXPECT_TRUE(killswitch::parseRules(*quoted).intent);
}

// Every call goes through the helper process, and every completion is checked to run on the
// manager's thread, not the caller's.
TEST(FirewallManagerTest, SwitchesTheFilterThroughTheHelperAndAnswersOnItsOwnThread) {
    FakeNftState nft;
    HelperProcess helper(&nft);
    // The helper run by hand goes once its last client has left: one held open keeps it up.
    auto keeper = HelperChannel::connect(helper.socketPath());
    // Without this open connection the helper could exit between the calls below.
    ASSERT_TRUE(keeper);
    FirewallManager manager(configFor(helper.socketPath()));
    std::vector<std::string> log;
    std::mutex logMutex;
    // The handler may be called from the manager's thread, so the vector is guarded by the mutex.
    manager.setLogHandler([&](std::string_view l) {
        std::lock_guard lock(logMutex);
        log.emplace_back(l);
    });

    Answer enabled;
    manager.enableFirewall("198.51.100.2", "TCP", enabled.completion());
    // This reads the future directly, unlike Answer::get, to keep the thread id as well.
    const auto [ok, thread] = enabled.future.get();
    EXPECT_TRUE(ok);
    EXPECT_NE(thread, std::this_thread::get_id());
    // The table FakeNftState holds must equal, byte for byte, the rules built from the same server
    // and protocol.
    EXPECT_EQ(nft.lines("table"), *FirewallManager::firewallRules("198.51.100.2", "TCP"));

    Answer any, installed;
    manager.isAnyFirewallEnabled(any.completion());
    manager.isHelperToolInstalled(installed.completion());
    EXPECT_TRUE(any.get());
    EXPECT_TRUE(installed.get());
    EXPECT_TRUE(manager.installHelperTool().value());  // answers: nothing to install

    // Calls run in the order they came: the disable after an enable wins.
    Answer again, disabled, after;
    // Three calls are queued without waiting in between; their completions are read only
    // afterwards.
    manager.enableFirewall("198.51.100.3", "UDP", again.completion());
    manager.disableFirewall(disabled.completion());
    manager.isAnyFirewallEnabled(after.completion());
    EXPECT_TRUE(again.get());
    EXPECT_TRUE(disabled.get());
    // A false answer and an unloaded table show that the disable ran after the second enable, not
    // before it.
    EXPECT_FALSE(after.get());
    EXPECT_FALSE(nft.tableLoaded());
    // The lock is held to the end of the test because the handler could still append.
    std::lock_guard lock(logMutex);
    EXPECT_NE(std::find(log.begin(), log.end(), "connectWithPaths - - - enableFirewall"), log.end());

    // An address that is none is refused before the helper hears of it.
    const auto callsBefore = nft.calls().size();
    Answer refused;
    manager.enableFirewall("not an address", "TCP", refused.completion());
    EXPECT_FALSE(refused.get());
    EXPECT_EQ(nft.calls().size(), callsBefore);
}

// The input holds a duplicate, an uppercase IPv6 address, a host name, a zero port and ten more
// addresses: 15 entries in all.
TEST(FirewallRulesTest, TheServicesHostsGoInByAddressAndTcpPortEachOnceAndBounded) {
    std::vector<killswitch::ServiceHost> hosts = {{"203.0.113.2", 443}, {"203.0.113.2", 443}, {"2001:DB8::7", 8443},
                                                  {"api.example.test", 443}, {"203.0.113.3", 0}};
    for (int i = 10; i < 20; ++i) hosts.push_back({"198.51.100." + std::to_string(i), 443});
    const auto rules = FirewallManager::firewallRules("192.0.2.1", "UDP", hosts);
    ASSERT_TRUE(rules);
    const auto intent = killswitch::parseRules(*rules).intent;
    ASSERT_TRUE(intent);
    ASSERT_EQ(intent->serviceHosts.size(), killswitch::kMaxServiceHosts);
    EXPECT_EQ(intent->serviceHosts[0], (killswitch::ServiceHost{"203.0.113.2", 443}));
    EXPECT_EQ(intent->serviceHosts[1], (killswitch::ServiceHost{"2001:db8::7", 8443}));
    EXPECT_EQ(intent->serviceHosts[2], (killswitch::ServiceHost{"198.51.100.10", 443}));
    // The server keeps its address and protocol, with an empty third field.
    EXPECT_EQ(intent->server, (killswitch::Server{"192.0.2.1", "UDP", {}}));

    struct Case {
        const char* url;
        // nullopt means endpointOf must refuse the URL.
        std::optional<std::pair<std::string, int>> endpoint;
    };
    // These cases cover the default ports by scheme (443, 80) and a bracketed IPv6 host with a
    // port. They also cover refusals: other schemes, user info, ports 0 and 65536, bad brackets, a
    // space, and an empty host.
    for (const Case& c : std::vector<Case>{
             {"https://api.example.test/v3", std::pair<std::string, int>{"api.example.test", 443}},
             {"https://203.0.113.2:8443", std::pair<std::string, int>{"203.0.113.2", 8443}},
             {"http://203.0.113.2/", std::pair<std::string, int>{"203.0.113.2", 80}},
             {"https://[2001:db8::7]:9443/x?y", std::pair<std::string, int>{"2001:db8::7", 9443}},
             {"ftp://203.0.113.2/", std::nullopt},
             {"https://user@203.0.113.2/", std::nullopt},
             {"https://203.0.113.2:0/", std::nullopt},
             {"https://203.0.113.2:65536/", std::nullopt},
             {"https://[not-v6]/", std::nullopt},
             {"https://a b/", std::nullopt},
             {"https:///", std::nullopt},
         }) {
        SCOPED_TRACE(c.url);
        const auto e = FirewallManager::endpointOf(c.url);
        ASSERT_EQ(e.has_value(), c.endpoint.has_value());
        if (e) {
            // The port is widened to int to compare with the expected pair.
            EXPECT_EQ(std::pair(e->host, int(e->port)), *c.endpoint);
        }
    }
}

// Named service hosts are pinned to the address resolved while the table is loaded, and that pin
// goes away with the table.
TEST(FirewallManagerTest, LetsTheServicesHostsThroughByTheAddressesItReachesThemAtUntilTheTableGoes) {
    FakeNftState nft;
    HelperProcess helper(&nft);
    auto keeper = HelperChannel::connect(helper.socketPath());
    ASSERT_TRUE(keeper);
    FirewallManager manager(configFor(helper.socketPath()));
    // A name the resolver answers from the machine's own hosts file, an address, a URL that is none.
    manager.setServiceURLs([] { return std::vector<std::string>{"https://localhost:8443/api", "https://203.0.113.2/", "ftp://x"}; });
    Answer enabled;
    manager.enableFirewall("198.51.100.2", "TCP", enabled.completion());
    ASSERT_TRUE(enabled.get());
    const auto intent = killswitch::parseRules(nft.lines("table")).intent;
    ASSERT_TRUE(intent);
    // addressOf gives the address a name is pinned to while the kill switch holds it; localhost
    // resolves to either loopback form.
    const auto pinned = pinned_hosts::addressOf("localhost");
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(*pinned == "127.0.0.1" || *pinned == "::1") << *pinned;
    EXPECT_NE(std::find(intent->serviceHosts.begin(), intent->serviceHosts.end(), killswitch::ServiceHost{*pinned, 8443}),
              intent->serviceHosts.end());
    EXPECT_NE(std::find(intent->serviceHosts.begin(), intent->serviceHosts.end(), killswitch::ServiceHost{"203.0.113.2", 443}),
              intent->serviceHosts.end());
    // A literal address is let through as it is but never pinned.
    EXPECT_FALSE(pinned_hosts::addressOf("203.0.113.2"));

    // Without the table the resolver is asked again.
    Answer disabled;
    manager.disableFirewall(disabled.completion());
    EXPECT_TRUE(disabled.get());
    // Disabling the firewall drops the pin for localhost.
    EXPECT_FALSE(pinned_hosts::addressOf("localhost"));
}

TEST(FirewallManagerTest, WithoutAHelperEverythingAnswersFalseAndInstallationReportsHowItWent) {
    test::TempDir dir;
    const std::string missing = (dir.path() / "no-helper.sock").string();
    // The socket lies in a fresh temporary directory and is never created, so every connection
    // fails.
    FirewallManager manager(configFor(missing));
    Answer enabled, disabled, any, installed;
    manager.enableFirewall("198.51.100.2", "TCP", enabled.completion());
    manager.disableFirewall(disabled.completion());
    manager.isAnyFirewallEnabled(any.completion());
    manager.isHelperToolInstalled(installed.completion());
    EXPECT_FALSE(enabled.get());
    EXPECT_FALSE(disabled.get());
    EXPECT_FALSE(any.get());
    EXPECT_FALSE(installed.get());

    // An installation that cannot run is an error; one that fails answers false.
    EXPECT_FALSE(manager.installHelperTool().has_value());
    // A command that runs but exits non-zero gives false as a value, where one that cannot start
    // gave no value at all.
    manager.setConfiguration(configFor(missing, {"false"}));
    EXPECT_EQ(manager.installHelperTool(), false);
    // One that succeeds but leaves no helper behind answers false as well.
    manager.setConfiguration(configFor(missing, {"true"}));
    // Even with a successful install command, no helper answers on the socket, so the result is
    // still false.
    EXPECT_EQ(manager.installHelperTool(), false);
}
