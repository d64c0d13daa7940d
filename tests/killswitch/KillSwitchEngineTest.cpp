// The kill switch from end to end: the simulated SDK connects, the state listener hands the
// connected address to the firewall manager, and the real helper — its own process, in a network
// namespace of the test's making — loads the table there with nftables; the user's disconnection
// takes it away again. Every road out of a session (the profile's and the menu's log-out, a
// session that expires, a quit) leaves the table only where the stored switch wants it, and a
// table an earlier run left is removed at launch unless it is wanted.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "app/AppDelegate.h"
#include "appkit/Application.h"
#include "helpertool/HelperTestSupport.h"
#include "foundation/HelperChannel.h"
#include "session/OAuthService.h"
#include "state/AppManager.h"
#include "vpn/EngineTestSupport.h"
#include "vpn/KillSwitchKeeper.h"
#include "zevu/FirewallManager.h"

namespace morvex::test {
namespace {

using namespace std::chrono_literals;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string output(const std::string& command) {
    std::string text;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), p)) text.append(buffer.data(), n);
        ::pclose(p);
    }
    return text;
}

// The SDK's control as the alerts reach it, whose firewall is the test's helper.
class SdkControl : public VPNControl {
public:
    explicit SdkControl(zevu::FirewallManager* firewall) : firewall_(firewall) {}
    int getCurrentVPNStatus() override { return manager()->getCurrentVPNStatus(); }
    void setDoCheckInternetConnectivity(bool check) override { manager()->setDoCheckInternetConnectivity(check); }
    void reconnectVPN() override { manager()->reconnectVPN(); }
    void cancelVPN() override { manager()->cancelVPN(); }
    void disconnectVPN() override { manager()->disconnectVPN(); }
    void disableFirewall() override { firewall_->disableFirewall([](bool) {}); }

private:
    static std::shared_ptr<zevu::ZevuManager> manager() { return zevu::ZevuManager::sharedInstance(); }
    zevu::FirewallManager* firewall_;
};

class KillSwitchEngineTest : public EngineTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        if (!run("command -v ip") || !run("command -v nft")) GTEST_SKIP() << "needs iproute2 and nftables";
        namespace_ = std::make_unique<NetworkNamespace>("mvxe");
        ASSERT_TRUE(namespace_->made());
        EngineTest::SetUp();
        helper_ = std::make_unique<HelperProcess>(nullptr, helperProgram(),
                                                  std::vector<std::string>{"ip", "netns", "exec", namespace_->name()},
                                                  "/usr/sbin/nft");
        // Run by hand, the helper leaves once its last client has gone (systemd would start it
        // again); a connection held open keeps it up between the manager's calls.
        auto keeper = HelperChannel::connect(helper_->socketPath());
        ASSERT_TRUE(keeper) << keeper.error().message << "\n" << helper_->output();
        keeper_.emplace(std::move(*keeper));
        manager_ = std::make_unique<zevu::FirewallManager>(
            zevu::FirewallManager::Configuration{helper_->socketPath(), {"/nonexistent"}, 20s});

        PreservedPreferences().setEnableIKS(true);
        auto listener = Zevu::stateListener();
        ASSERT_TRUE(listener);
        listener->killSwitchDelay = 0.01;
        auto* manager = manager_.get();
        listener->firewall = {[manager](const std::string& ip, const std::string& protocol) {
                                  manager->enableFirewall(ip, protocol, [](bool) {});
                              },
                              [manager] { manager->disableFirewall([](bool) {}); }};
        // The application's sign-out, its alerts' way to the SDK and the helper, and what keeps the
        // table as the stored switch says, as the program installs them.
        AlertServices s = services();
        s.vpn = std::make_shared<SdkControl>(manager);
        s.logout = [] { MorvexVPNService::logoutWithDefaults(); };
        s.logoutConfirmed = [] { MorvexVPNService::logoutConfirmedWithDefaults(); };
        s.appManager = &AppManager::shared();
        AlertServices::install(s);
        sessions_ = std::make_unique<KillSwitchKeeper>(keeperFirewall());
    }
    KillSwitchKeeper::Firewall keeperFirewall() const {
        auto* manager = manager_.get();
        return {[manager](std::function<void(bool)> answer) { manager->isAnyFirewallEnabled(std::move(answer)); },
                [manager] { manager->disableFirewall([](bool) {}); }};
    }
    void TearDown() override {
        if (!namespace_) return;
        if (auto listener = Zevu::stateListener()) listener->firewall = {};
        sessions_.reset();
        EngineTest::TearDown();
        manager_.reset();
        keeper_.reset();
        helper_.reset();
        namespace_.reset();
    }
    // The kill switch's table as nft lists it inside the namespace; empty when there is none.
    std::string table() const {
        return output("ip netns exec " + namespace_->name() + " nft list table inet morvexvpn_killswitch");
    }

    std::unique_ptr<NetworkNamespace> namespace_;
    std::unique_ptr<HelperProcess> helper_;
    std::optional<HelperChannel> keeper_;
    std::unique_ptr<zevu::FirewallManager> manager_;
    std::unique_ptr<KillSwitchKeeper> sessions_;  // the table as the stored switch says

public:
    using AlertTest::presenter;
    using AlertTest::runDelayed;
    // Whether a datagram from inside the namespace leaves it (through a link of its own to a
    // documentation network): the table refuses it at the send.
    bool networkUsable() const {
        const std::string ns = "ip netns exec " + namespace_->name() + " ";
        if (!run(ns + "ip link show mvxlink"))
            if (!run(ns + "ip link add mvxlink type veth peer name mvxpeer") ||
                !run(ns + "ip addr add 198.51.100.10/24 dev mvxlink") || !run(ns + "ip link set mvxpeer up") ||
                !run(ns + "ip link set mvxlink up"))
                return false;
        return test::inNamespace(namespace_->name(), [] {
                   const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                   sockaddr_in sa{};
                   sa.sin_family = AF_INET;
                   sa.sin_port = htons(9);
                   ::inet_pton(AF_INET, "198.51.100.20", &sa.sin_addr);
                   const bool sent = ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 1;
                   ::close(fd);
                   return sent;
               }).get();
    }
    // Connects with the kill switch on and waits for the table the listener loads.
    void connectBehindTheTable() {
        connectTunnel("DE");
        ASSERT_TRUE(waitUntil([&] { return !table().empty(); }, 20s));
        ASSERT_FALSE(networkUsable());
    }
    // The tunnel drops by itself; the table holds the network.
    void dropBehindTheTable() {
        PreservedPreferences().setAutoReconnectOnConnectionDrop(false);
        connectBehindTheTable();
        if (HasFatalFailure()) return;
        zevu::ZevuTestAPI::dropTunnel();
        ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
        settleWithSdk();
        ASSERT_FALSE(table().empty());
    }
    // Waits until every request the firewall manager has queued so far has been answered.
    void drainFirewall() {
        bool answered = false;
        manager_->isAnyFirewallEnabled([&](bool) { answered = true; });
        ASSERT_TRUE(waitUntil([&] { return answered; }, 20s));
    }
    // The recorded sheet of the sign-out's question while a tunnel is up, answered "log out".
    void confirmTheLogout() {
        ASSERT_FALSE(presenter->shown.empty());
        ASSERT_EQ(presenter->last().title, localized("logout.connected.alert.title"));
        presenter->press(0);
    }
};

TEST_F(KillSwitchEngineTest, TheTableFollowsTheConnectedAddressAndGoesWithTheUsersDisconnection) {
    ASSERT_TRUE(table().empty());
    connectTunnel("DE");
    const auto details = zevu::ZevuManager::sharedInstance()->zevuConnectionDetails();
    ASSERT_TRUE(details && details->serverIp && !details->serverIp->empty());
    const std::string address = *details->serverIp;

    // The connected location arrives a moment after the tunnel, the firewall follows it.
    ASSERT_TRUE(waitUntil([&] { return table().find(address) != std::string::npos; }, 20s)) << table();

    zevu::ZevuManager::sharedInstance()->disconnectVPN();
    ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
    EXPECT_TRUE(waitUntil([&] { return table().empty(); }, 20s)) << table();
}

// Each road out of a session: afterwards the table is there only when a signed-in user's stored
// switch is on, and otherwise the network is usable again.
struct Road {
    const char* name;
    std::function<void(KillSwitchEngineTest&)> take;
    bool signedInAfter;
    bool tableAfter;
};

TEST_F(KillSwitchEngineTest, EveryRoadOutOfASessionLeavesTheTableOnlyWhereTheStoredSwitchWantsIt) {
    const std::vector<Road> roads = {
        {"the profile's log-out while connected (its warning turns the switch off)",
         [](KillSwitchEngineTest& t) {
             t.connectBehindTheTable();
             if (t.HasFatalFailure()) return;
             Alert().showQuitWarning();
             t.presenter->press(0);
             t.runDelayed();
             // Its yes was the user's answer: the logout asks nothing more.
             EXPECT_EQ(t.presenter->last().title, localized("caution"));
         },
         false, false},
        {"the status menu's log-out after a drop",
         [](KillSwitchEngineTest& t) {
             t.dropBehindTheTable();
             if (t.HasFatalFailure()) return;
             AlertServices::installed().logout();
         },
         false, false},
        {"a session that expires while connected",
         [](KillSwitchEngineTest& t) {
             t.connectBehindTheTable();
             if (t.HasFatalFailure()) return;
             OAuthService::shared().signOut();
             t.confirmTheLogout();
         },
         false, false},
        {"a quit while connected (the quit sheet's \"yes\": the user's disconnection)",
         [](KillSwitchEngineTest& t) {
             t.connectBehindTheTable();
             if (t.HasFatalFailure()) return;
             VpnEngine::sdk()->disconnectVPN();
             ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
         },
         true, false},
        {"a quit after a drop, the switch on and the user signed in",
         [](KillSwitchEngineTest& t) {
             t.dropBehindTheTable();
             if (t.HasFatalFailure()) return;
             appkit::Application app;
             app.terminate();
         },
         true, true},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        signIn();
        PreservedPreferences().setEnableIKS(true);
        PreservedPreferences().setAutoReconnectOnConnectionDrop(true);
        sessions_->start();
        road.take(*this);
        if (HasFatalFailure()) return;
        settleWithSdk();
        drainFirewall();
        EXPECT_EQ(User().loggedIn(), road.signedInAfter);
        if (road.tableAfter) {
            EXPECT_FALSE(table().empty());
            EXPECT_FALSE(networkUsable());
        } else {
            EXPECT_TRUE(waitUntil([&] { return table().empty(); }, 20s)) << table();
            EXPECT_TRUE(networkUsable());
        }
        // The next road starts from an open network and a fresh keeper.
        if (!table().empty()) run("ip netns exec " + namespace_->name() + " nft delete table inet morvexvpn_killswitch");
        sessions_ = std::make_unique<KillSwitchKeeper>(keeperFirewall());
    }
}

// A table an earlier run left, found at launch or at a change of account: removed unless a
// signed-in user's stored switch wants it.
TEST_F(KillSwitchEngineTest, AStaleTableGoesAtLaunchAndAtAChangeOfAccountUnlessTheStoredSwitchWantsIt) {
    struct Case {
        const char* name;
        bool signedIn;
        bool switchOn;
        bool kept;
    };
    for (const Case& c : std::vector<Case>{{"signed in, switch stored off", true, false, false},
                                           {"signed in, switch stored on", true, true, true},
                                           {"signed out, switch stored on", false, true, false}}) {
        SCOPED_TRACE(c.name);
        signIn();
        User().setLoggedIn(c.signedIn);
        PreservedPreferences().setEnableIKS(c.switchOn);
        bool loaded = false;
        manager_->enableFirewall("192.0.2.1", "WireGuard", [&](bool ok) { loaded = ok; });
        ASSERT_TRUE(waitUntil([&] { return loaded; }, 20s)) << helper_->output();

        KillSwitchKeeper launch(keeperFirewall());
        launch.start();
        drainFirewall();
        drainFirewall();  // the removal is asked once the first answer came
        EXPECT_EQ(!table().empty(), c.kept) << table();
        EXPECT_EQ(networkUsable(), !c.kept);
        if (!table().empty()) run("ip netns exec " + namespace_->name() + " nft delete table inet morvexvpn_killswitch");
    }

    // Signed in with the switch on, the table stays until another account whose switch is off is
    // chosen.
    signIn();
    PreservedPreferences().setEnableIKS(true);
    bool loaded = false;
    manager_->enableFirewall("192.0.2.1", "WireGuard", [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 20s));
    sessions_->start();
    drainFirewall();
    ASSERT_FALSE(table().empty());
    User().setVpnUsername("bob");
    NotificationCenter::defaultCenter().post("VPNAccountDidChangeNotification");
    EXPECT_TRUE(waitUntil([&] { return table().empty(); }, 20s)) << table();
}

}  // namespace
}  // namespace morvex::test
