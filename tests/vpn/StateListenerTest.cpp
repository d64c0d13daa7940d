// What the SDK's callbacks leave behind: posts, stored history, analytics, the kill switch, the
// traffic totals, the connected location and the dedicated-IP ping.
#include "EngineTestSupport.h"

#include <QHostAddress>
#include <QTcpServer>
#include <limits>
#include <thread>

#include "model/BundleInfo.h"
#include "flows/MorvexVPNService.h"
#include "state/StoredServers.h"
#include "vpn/AppError.h"

namespace morvex::test {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using Details = std::shared_ptr<zevu::ZevuConnectionDetails>;

class StateListenerTest : public EngineTest {
protected:
    // Replaces the listener's side effects with recorders: enabling and disabling the firewall
    // append text to firewallCalls, reachability reads the reachable flag, makeZevu returns the
    // test engine, and configureSDKAgain counts calls in setUpsAgain.
    void SetUp() override {
        EngineTest::SetUp();
        listener = std::make_shared<StateListener>(AppPreferences(), tracker(), PreservedPreferences());
        listener->firewall = {[this](const std::string& ip, const std::string& protocol) {
                                  firewallCalls.push_back("enable " + ip + " " + protocol);
                              },
                              [this] { firewallCalls.push_back("disable"); }};
        listener->isNetworkReachable = [this] { return reachable; };
        listener->makeZevu = [this] { return engine(); };
        listener->configureSDKAgain = [this] { ++setUpsAgain; };
        // Collects every posted ConnectionInfo under postsMutex, because posts can arrive from the
        // SDK's thread as well as the test's.
        token = NotificationCenter::defaultCenter().addObserver(ZevuTypes::stateNotification, [this](const Notification& n) {
            if (auto info = n.objectAs<ZevuTypes::ConnectionInfo>()) {
                std::lock_guard lock(postsMutex);
                posts.push_back(*info);
            }
        });
    }
    void TearDown() override {
        // The observer captures this, so it is removed before the base teardown.
        token.remove();
        EngineTest::TearDown();
    }
    static Details details() {
        auto d = std::make_shared<zevu::ZevuConnectionDetails>();
        d->country = "Germany";
        d->serverIp = "10.0.0.7";
        d->serverAddress = "de-fra.example";
        d->protocol = zevu::ZevuProtocol("WireGuard");
        d->nasIdentifier = "de-fra-nas01";
        d->connectionAttempts = 2;
        return d;
    }
    // Takes and empties the list in one locked step, so each check sees only the posts made since
    // the previous take.
    std::vector<ZevuTypes::ConnectionInfo> takePosts() {
        std::lock_guard lock(postsMutex);
        return std::exchange(posts, {});
    }

    std::shared_ptr<StateListener> listener;
    std::vector<std::string> firewallCalls;
    int setUpsAgain = 0;
    std::mutex postsMutex;
    std::vector<ZevuTypes::ConnectionInfo> posts;
    ObserverToken token;
};

TEST_F(StateListenerTest, ConnectedRecordsTheConnectionAndAddsTheServerToRecents) {
    // Null details leave everything untouched: no post, no event and no stored last connection.
    listener->handleConnected(nullptr);
    EXPECT_TRUE(takePosts().empty());
    EXPECT_TRUE(analytics->tracked.empty());
    EXPECT_FALSE(AppPreferences().lastConnection());

    // Without a stored request the record takes the default sources and an empty server, which
    // never reaches the recents.
    listener->handleConnected(details());
    auto last = AppPreferences().lastConnection();
    ASSERT_TRUE(last && last->server);
    EXPECT_EQ(last->selectedInterface, ZevuTypes::SelectedInterface::Recommended);
    EXPECT_EQ(last->connectVia, ZevuTypes::ConnectVia::Country);
    EXPECT_EQ(last->selectedInterfaceScreen, ZevuTypes::SelectedInterfaceScreen::Dashboard);
    EXPECT_EQ(last->connectionInitiatedBy, ZevuTypes::ConnectionInitiatedBy::User);
    EXPECT_EQ(last->nasIdentifier, "de-fra-nas01");
    EXPECT_TRUE(PreservedPreferences().recents().empty());
    // The time-to-connect event is tracked before the connected event.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"app_ttc", "app_connected"}));
    EXPECT_EQ(event("app_connected").at("selected_interface"), Value("Recommended"));
    EXPECT_EQ(PreservedPreferences().dialedProtocol(), VPNProtocol::WireGuard);
    auto posted = takePosts();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].state, ZevuConnectionState::Connected);
    EXPECT_EQ(posted[0].connectedIp, "10.0.0.7");

    // A stored request's server goes to the front of the recents, once per id, three at most.
    for (auto id : {"FR", "AT", "DE", "FR"}) {
        // Trace for the recents: FR gives [FR], AT gives [AT, FR], DE gives [DE, AT, FR], and the
        // second FR moves FR to the front with no duplicate, giving [FR, DE, AT].
        AppPreferences().setLastConnection(record(server(id, id)));
        listener->handleConnected(details());
    }
    std::vector<std::string> ids;
    for (const auto& s : PreservedPreferences().recents()) ids.push_back(s->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"FR", "DE", "AT"}));
}

// Each row sets the disconnection kind and the expected effects. A user disconnect (type 1) or a
// replaced one (type 2) disables the firewall only with the kill switch on. A cancelled attempt
// disables nothing. A drop (type 0) with the kill switch on tracks a block event whose reason
// depends on reachability. Drops reconnect, except when offline or from a dedicated IP, and the
// dedicated-IP drop is still marked as an automatic reconnect.
TEST_F(StateListenerTest, DisconnectionsByKind) {
    struct Case {
        const char* what;
        bool cancelled = false;
        int type = 0;
        bool iks = false;
        bool online = true;
        VPNProtocol protocol = VPNProtocol::IKEv2;
        Type serverType = Type::Country;
        std::vector<std::string> firewall;
        ZevuConnectionState lastPost;
        std::optional<std::int64_t> errorCode;
        std::optional<std::string> blockReason;
        bool reconnects = false;
        bool markedAutoReconnect = false;
    };
    using S = ZevuConnectionState;
    const std::vector<Case> cases{
        {.what = "cancelled with the kill switch on", .cancelled = true, .type = 3, .iks = true, .lastPost = S::Disconnected},
        {.what = "by the user, kill switch on", .type = 1, .iks = true, .firewall = {"disable"}, .lastPost = S::Disconnected},
        {.what = "replaced, kill switch on", .type = 2, .iks = true, .firewall = {"disable"}, .lastPost = S::Disconnected},
        {.what = "by the user, kill switch off", .type = 1, .lastPost = S::Disconnected},
        {.what = "drop while offline", .iks = true, .online = false, .lastPost = S::Disconnected,
         .blockReason = "Internet issue"},
        {.what = "drop on WireGuard with the kill switch", .iks = true, .protocol = VPNProtocol::WireGuard,
         .lastPost = S::Disconnected, .blockReason = "VPN issue", .reconnects = true, .markedAutoReconnect = true},
        {.what = "drop on IKEv2 with the kill switch", .iks = true, .lastPost = S::Disconnected,
         .blockReason = "VPN issue", .reconnects = true, .markedAutoReconnect = true},
        {.what = "drop, reconnects", .lastPost = S::Disconnected, .reconnects = true, .markedAutoReconnect = true},
        {.what = "drop from a dedicated IP", .serverType = Type::DedicatedIp, .lastPost = S::Disconnected,
         .markedAutoReconnect = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        firewallCalls.clear();
        analytics->tracked.clear();
        takePosts();
        // Every row resets the kill switch, the protocol, reachability, the last connection, the
        // attempt id and the connectivity check, so no row depends on the one before it.
        PreservedPreferences prefs;
        prefs.setEnableIKS(c.iks);
        prefs.setAutomaticProtocol(false);
        prefs.setSelectedProtocol(c.protocol);
        reachable = c.online;
        AppPreferences().setLastConnection(record(server("x1", "Somewhere", c.serverType)));
        AppPreferences().setOnGoingConnectionId("attempt-1");
        // Switched on before each case so that the check further down can see whether a reconnect
        // turned it off.
        zevu::ZevuManager::sharedInstance()->setDoCheckInternetConnectivity(true);

        auto d = details();
        d->isCancelled = c.cancelled;
        d->disconnectionType = c.type;
        // Only the user-disconnect type is flagged as manual, which matches the other rows' types.
        d->isDisconnectedManually = c.type == 1;
        listener->handleDisconnected(d);

        EXPECT_EQ(firewallCalls, c.firewall);
        auto posted = takePosts();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back().state, c.lastPost);
        EXPECT_EQ(posted.back().cancelled, c.cancelled);
        if (c.errorCode) {
            ASSERT_TRUE(posted.back().error);
            EXPECT_EQ(posted.back().error->code, *c.errorCode);
        }
        // Every block event must carry the row's reason, and one must appear exactly when the row
        // names a reason.
        bool blocked = false;
        for (const auto& [name, props] : analytics->tracked) {
            if (name != "app_block_internet_iks") continue;
            blocked = true;
            EXPECT_EQ(props.at("reason"), Value(*c.blockReason));
        }
        EXPECT_EQ(blocked, c.blockReason.has_value());
        // A reconnect takes a new attempt id and turns the connectivity check off.
        EXPECT_EQ(AppPreferences().onGoingConnectionId() != "attempt-1", c.reconnects);
        if (c.reconnects) {
            // On the connect routine's clock (seconds since 2001 with their fraction), as every
            // other writer of the id: the feedback and troubleshooting pages compare ids.
            const double id = std::stod(AppPreferences().onGoingConnectionId().value_or("0"));
            EXPECT_NEAR(id, Date::now().secondsSince1970 - 978307200.0, 60.0);
        }
        EXPECT_EQ(!zevu::ZevuManager::sharedInstance()->doCheckInternetConnectivity(), c.reconnects);
        EXPECT_EQ(AppPreferences().lastConnection()->connectionInitiatedBy == ZevuTypes::ConnectionInitiatedBy::AutoReconnect,
                  c.markedAutoReconnect);
        // A cancelled attempt leaves its id ("attempt-1") as the last feedback connection id.
        if (c.cancelled) {
            EXPECT_EQ(AppPreferences().lastFeedbackConnectionId(), "attempt-1");
        }
    }
}

TEST_F(StateListenerTest, RedialsAndDialErrors) {
    // Cancelled and already-dialling end an attempt silently.
    AppPreferences().setOnGoingConnectionId("a1");
    listener->handleDialError(zevu::makeError(zevu::ErrorCode::Cancelled), details());
    listener->handleDialError(zevu::makeError(zevu::ErrorCode::AlreadyConnecting), details());
    EXPECT_TRUE(takePosts().empty());
    EXPECT_TRUE(analytics->tracked.empty());
    EXPECT_FALSE(AppPreferences().lastFeedbackConnectionId());

    // A real dial error with no details still posts UnableToConnect with its code. It reports one
    // attempt, while details with two attempts report "2", as in the redial below. It also stores
    // "a1" as the feedback id.
    listener->handleDialError(zevu::makeError(zevu::ErrorCode::TunnelFailed), nullptr);
    auto posted = takePosts();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].state, ZevuConnectionState::UnableToConnect);
    ASSERT_TRUE(posted[0].error);
    EXPECT_EQ(posted[0].error->code, zevu::ErrorCode::TunnelFailed);
    EXPECT_EQ(event("app_utc").at("connection_attempts"), Value("1"));
    EXPECT_EQ(event("app_utc").at("zevu_inner_exception_code"), Value(zevu::ErrorCode::TunnelFailed));
    EXPECT_EQ(AppPreferences().lastFeedbackConnectionId(), "a1");
    EXPECT_EQ(setUpsAgain, 0);
    // Only this Connection-domain error (-1002) asks for the SDK to be set up again; TunnelFailed
    // left the count at 0.
    listener->handleDialError(Error("Connection", -1002), nullptr);
    EXPECT_EQ(setUpsAgain, 1);

    // A redial without an error still posts an error, with noErrorObjectCode, and the event gets
    // -1 and an empty message for the inner exception.
    listener->handleRedialing(details(), std::nullopt);
    posted = takePosts();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().state, ZevuConnectionState::Redialing);
    EXPECT_EQ(posted.back().error->code, AppError::noErrorObjectCode);
    EXPECT_EQ(event("app_utc").at("zevu_inner_exception_code"), Value(-1));
    EXPECT_EQ(event("app_utc").at("zevu_inner_exception_message"), Value(""));
    EXPECT_EQ(event("app_utc").at("connection_attempts"), Value("2"));

    // Lost internet: nothing while the machine is offline or without details.
    analytics->tracked.clear();
    reachable = false;
    // While the flag reports the machine offline, the callback posts nothing.
    listener->handleNoInternet(details());
    reachable = true;
    listener->handleNoInternet(nullptr);
    EXPECT_TRUE(takePosts().empty());
    // Only a reachable machine with details posts UnableToBrowse, naming the details' country in
    // the event.
    listener->handleNoInternet(details());
    EXPECT_EQ(takePosts().at(0).state, ZevuConnectionState::UnableToBrowse);
    EXPECT_EQ(event("app_utb").at("dialedLocation"), Value("Germany"));
}

// The counter moves only on Completed results: once for an unknown bundle, which stores nothing
// under either key, and once for the WireGuard extension. Approval, failure and completion after
// reboot store a status without announcing it.
TEST_F(StateListenerTest, ExtensionRequestsStoreTheirStateAndOnlyACompletionIsAnnounced) {
    int announced = 0;
    auto t = NotificationCenter::defaultCenter().addObserver(ZevuTypes::extensionStatusChangedNotification,
                                                             [&](const Notification&) { ++announced; });
    const auto wg = infoWireguardPacketTunnelIdentifier();
    const auto ovpn = infoPacketTunnelIdentifier();

    listener->requestCompletedWithBundleId("com.example.unknown", zevu::ExtensionManager::Result::Completed);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(AppPreferences().defaults().object(AppPreferences::Key::wgSystemExtensionStatus), std::nullopt);
    EXPECT_EQ(AppPreferences().defaults().object(AppPreferences::Key::openVPNSystemExtensionStatus), std::nullopt);

    listener->requestNeedsUserApprovalWithBundleId(wg);
    EXPECT_EQ(AppPreferences().wgSystemExtensionStatus(), SystemExtensionStatus::AwaitingApproval);
    EXPECT_EQ(announced, 1);

    // A failure stores the error's code (42) next to the Failed status.
    listener->requestFailedWithBundleId(ovpn, zevu::makeError(42));
    EXPECT_EQ(AppPreferences().openVPNSystemExtensionStatus(), SystemExtensionStatus::Failed);
    EXPECT_EQ(AppPreferences().defaults().integer(AppPreferences::Key::openVPNSystemExtensionErrorCode), 42);
    listener->requestCompletedWithBundleId(wg, zevu::ExtensionManager::Result::WillCompleteAfterReboot);
    EXPECT_EQ(AppPreferences().wgSystemExtensionStatus(), SystemExtensionStatus::OtherCompletion);
    EXPECT_EQ(announced, 1);
    listener->requestCompletedWithBundleId(wg, zevu::ExtensionManager::Result::Completed);
    EXPECT_EQ(AppPreferences().wgSystemExtensionStatus(), SystemExtensionStatus::Activated);
    EXPECT_EQ(announced, 2);
}

TEST_F(StateListenerTest, TrafficPostsRunningTotalsAndANewBaseKeepsThem) {
    std::vector<ZevuTypes::DataTransmission> seen;
    auto t = NotificationCenter::defaultCenter().addObserver(ZevuTypes::transmittedPacketsNotification,
                                                             [&](const Notification& n) {
                                                                 if (auto d = n.objectAs<ZevuTypes::DataTransmission>())
                                                                     seen.push_back(*d);
                                                             });
    // Reads seen.back() right after posting, so the notification has to be delivered before
    // postTransmittedPackets returns.
    auto post = [&](std::uint64_t in, std::uint64_t out) {
        Zevu::postTransmittedPackets(in, out);
        return std::pair{seen.back().bitsIn, seen.back().bitsOut};
    };
    post(0, 0);                     // whatever came before, the next sample is a new base
    const auto base = post(100, 200);  // a base adds nothing
    // Trace: from base (100, 200), the sample (150, 230) adds 50 and 30. The smaller (20, 10) adds
    // nothing and becomes the base. Then (30, 15) adds 10 and 5, giving +60 and +35.
    EXPECT_EQ(post(150, 230), (std::pair{base.first + 50, base.second + 30}));
    // A smaller sample (a new connection's counters) adds nothing and becomes the base.
    EXPECT_EQ(post(20, 10), (std::pair{base.first + 50, base.second + 30}));
    EXPECT_EQ(post(30, 15), (std::pair{base.first + 60, base.second + 35}));
    // A connection whose first sample has a zero counter re-bases without wiping the totals.
    EXPECT_EQ(post(0, 5), (std::pair{base.first + 60, base.second + 35}));
    // After a sample with a zero counter, the next sample is taken as the base as well, so (40, 9)
    // adds nothing and (41, 19) adds 1 and 10.
    EXPECT_EQ(post(40, 9), (std::pair{base.first + 60, base.second + 35}));
    EXPECT_EQ(post(41, 19), (std::pair{base.first + 61, base.second + 45}));
}

TEST_F(StateListenerTest, KillSwitchFollowsTheConnectedAddressAndSkipsAnEmptyOne) {
    PreservedPreferences().setEnableIKS(true);
    PreservedPreferences().setDialedProtocol(VPNProtocol::UDP);
    // The manual clock decides when the delayed kill-switch work becomes due, so the test can step
    // right up to the delay.
    test::ManualClock clock;
    // Starts as "unset" so that a notification carrying no address shows up as a change to
    // nullopt.
    std::optional<std::string> fetched = "unset";
    // Read as the dashboard reads it: an address that does not arrive as text is no address.
    auto t = NotificationCenter::defaultCenter().addObserver(ZevuTypes::fetchIPNotification, [&](const Notification& n) {
        const auto* ip = ZevuTypes::fetchIPAddress.in(n);
        fetched = ip ? std::optional<std::string>(*ip) : std::nullopt;
    });
    // With no location, the fetch notification is still posted, with no address, and the firewall
    // is never enabled, even after the full delay.
    listener->handleConnectedLocation(std::nullopt);
    EXPECT_EQ(fetched, std::nullopt);
    clock.advanceSeconds(listener->killSwitchDelay);
    EXPECT_TRUE(firewallCalls.empty());  // no address: logged and skipped

    zevu::ZevuLocation location;
    location.ip = "198.51.100.4";
    // The address is announced at once, but the firewall is enabled only once the whole
    // killSwitchDelay has passed, using the dialed protocol (UDP).
    listener->handleConnectedLocation(location);
    EXPECT_EQ(fetched, "198.51.100.4");
    EXPECT_TRUE(firewallCalls.empty());  // later, on the main queue
    clock.advanceSeconds(listener->killSwitchDelay * 0.999);
    EXPECT_TRUE(firewallCalls.empty());
    clock.advanceSeconds(listener->killSwitchDelay * 0.001);
    // Polled rather than checked directly, because the enable call runs on the main queue after
    // the delay expires.
    ASSERT_TRUE(waitUntil([&] { return !firewallCalls.empty(); }));
    EXPECT_EQ(firewallCalls, (std::vector<std::string>{"enable 198.51.100.4 UDP"}));
}

// Only the first state change runs the set-up; later callbacks return at once.
TEST_F(StateListenerTest, ASetUpRunFromTheStateHookKeepsTheRunningListenerAlive) {
    auto current = Zevu::stateListener();
    std::weak_ptr<StateListener> weak = current;
    std::atomic<bool> survived{false}, ran{false};
    current->stateChanged = [weak, &survived, &ran](int) {
        if (ran.exchange(true)) return;
        // Setting up the SDK again from inside the running listener's own callback; the weak
        // pointer shows whether that listener was destroyed while its callback was still running.
        Zevu::configureSDK(User(), MorvexVPNService::makeZevu);
        survived = !weak.expired();
    };
    // Drops the test's reference, so only the SDK's own holding can keep the listener alive.
    current.reset();
    connectTunnel();
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(survived);
}

// ---- connected location, ping ----

TEST_F(StateListenerTest, ConnectedLocationNamesCodesAndFollowsTheTunnel) {
    // For a country server, the name is "City, code" and the iso code comes from the location. The
    // stored server is replaced by the location's country (id DE, name Germany). Matching NAS
    // identifiers track no mismatch event.
    auto z = engine();
    std::optional<Zevu::ConnectedInfoResult> result;
    auto completion = [&](Zevu::ConnectedInfoResult r) { result = std::move(r); };

    zevu::ZevuLocation berlin;
    berlin.ip = "203.0.113.9";
    berlin.country = zevu::ZevuCountry{.country = "DE", .name = "Germany"};
    berlin.city = zevu::ZevuCity{.name = "Berlin"};
    berlin.server = zevu::ZevuServer{.nasIdentifier = "de-ber-nas02"};

    auto rec = record(server("FR", "France"));
    rec.nasIdentifier = "de-ber-nas02";
    AppPreferences().setLastConnection(rec);
    z.getConnectedLocation(berlin, completion);
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->locationName, "Berlin, DE");
    EXPECT_EQ((*result)->isoCode, "DE");
    EXPECT_EQ((*result)->ip, "203.0.113.9");
    EXPECT_EQ(AppPreferences().lastConnection()->server->id, "DE");  // a country follows the tunnel
    EXPECT_EQ(AppPreferences().lastConnection()->server->name, "Germany");
    for (const auto& [name, props] : analytics->tracked) EXPECT_NE(name, "app_detect_ip_mismatch");

    // A dedicated IP is named by its address and coded by its stored iso.
    User user;
    // The stored detail for this address gives the iso code "NL", overriding the location's DE.
    // The name becomes the address, and the differing NAS ("old-nas" against "de-ber-nas02") is
    // tracked as a mismatch.
    user.setDedicatedIPDetail(DedicatedIPDetail{"203.0.113.9", "NL", {}});
    auto dip = server("dip", "My IP", Type::DedicatedIp);
    dip->ip = "203.0.113.9";
    rec = record(dip);
    rec.nasIdentifier = "old-nas";
    AppPreferences().setLastConnection(rec);
    z = engine();
    z.getConnectedLocation(berlin, completion);
    EXPECT_EQ((*result)->locationName, "203.0.113.9");
    EXPECT_EQ((*result)->isoCode, "NL");
    EXPECT_EQ(AppPreferences().lastConnection()->server->name, "203.0.113.9");
    const auto mismatch = event("app_detect_ip_mismatch");
    EXPECT_EQ(mismatch.at("connected_NAS"), Value("old-nas"));
    EXPECT_EQ(mismatch.at("returned-NAS"), Value("de-ber-nas02"));

    // A failure with no error still completes, with code 4010 in the MorvexVPNErrorDomain, and
    // tracks a failure event.
    z.connectedLocationFailed(std::nullopt, completion);
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().code, 4010);
    EXPECT_EQ(result->error().domain, "MorvexVPNErrorDomain");
    EXPECT_EQ(event("app_fail_get_connected_location").at("error"), Value("ZevuSDK failed to fetch connected location."));
}

TEST_F(StateListenerTest, DedicatedPingUsesTheHostWhenThereAreNoHostsAndStoresAMissingLatencyAsTheMaximum) {
    // One port keeps listening and another is opened and closed at once, so nothing answers there.
    // The 300 ms ping timeout keeps the silent case short.
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const auto closedPort = closed.serverPort();
    closed.close();
    zevu::ZevuTestAPI::setPingTimeout(std::chrono::milliseconds(300));

    struct Case {
        const char* what;
        std::string target;
        bool answers;
    } cases[] = {{"answers", "127.0.0.1:" + std::to_string(listening.serverPort()), true},
                 {"silent", "127.0.0.1:" + std::to_string(closedPort), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dip = server("dip", "My IP", Type::DedicatedIp);
        dip->host = "dip-host.example";
        dip->ip = "192.0.2.77";  // nobody: only the host is pointed anywhere
        // An empty host list makes the ping fall back to the single host, which the override
        // points at the case's port.
        dip->hosts = std::vector<DedicatedIPHost>{};
        PreservedPreferences().setDedicatedServer(dip);
        zevu::ZevuTestAPI::setHostOverride("dip-host.example", c.target);
        std::atomic<bool> done{false};
        // The completion carries no error even when nothing answers; the silent outcome shows only
        // as the maximum latency.
        engine().pingDedicatedIPServer([&](std::optional<Error> e) {
            EXPECT_FALSE(e);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
        const auto stored = PreservedPreferences().dedicatedServer();
        ASSERT_TRUE(stored);
        if (c.answers) {
            EXPECT_LT(stored->latency, std::numeric_limits<std::int64_t>::max());
        } else {
            EXPECT_EQ(stored->latency, std::numeric_limits<std::int64_t>::max());
        }
    }
}

TEST_F(StateListenerTest, FirewallQueryAsksOnlyWhenToldAndAnswersOnTheMainQueue) {
    HelperComunicator helper;
    int asked = 0;
    helper.query = [&](std::function<void(bool)> answer) {
        ++asked;
        std::thread([answer] { answer(true); }).detach();
    };
    std::optional<bool> got;
    // With asking turned off, the answer is false and arrives synchronously, and the helper is
    // never queried.
    helper.isAnyFirewallEnabled(false, [&](bool b) { got = b; });
    EXPECT_EQ(got, false);
    EXPECT_EQ(asked, 0);
    got.reset();
    bool onMain = false;
    // The helper answers from a detached thread, but the completion must still run on the
    // application's main thread.
    helper.isAnyFirewallEnabled(true, [&](bool b) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        got = b;
    });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(*got);
    EXPECT_TRUE(onMain);
}

// ---- end to end ----

TEST_F(StateListenerTest, ConnectDropReconnectDisconnectOnTheSimulatedSDK) {
    listener.reset();  // the set-up's own listener hears the SDK here
    std::vector<ZevuConnectionState> states;
    // Drains the collected posts into states, which accumulates across every wait below.
    auto state = [&] {
        std::vector<ZevuConnectionState> out;
        for (const auto& p : takePosts()) out.push_back(p.state);
        states.insert(states.end(), out.begin(), out.end());
    };
    auto germany = server("DE", "Germany");
    Outcome outcome;
    engine().connectToLocation(germany, ZevuTypes::ConnectVia::Country, ZevuTypes::SelectedInterfaceScreen::Location,
                               ZevuTypes::ConnectionInitiatedBy::User, ZevuTypes::SelectedInterface::List, true, true,
                               outcome.handler());
    // Waits for both the SDK status and the listener's post, since they arrive by different paths.
    ASSERT_TRUE(waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected); }));
    ASSERT_TRUE(waitUntil([&] { state(); return !states.empty() && states.back() == ZevuConnectionState::Connected; }));
    // The listener stores the recent on the SDK's thread after it has posted "connected".
    ASSERT_TRUE(waitUntil([] { return PreservedPreferences().recents().size() == 1u; }));
    EXPECT_EQ(PreservedPreferences().recents()[0]->id, "DE");

    zevu::ZevuTestAPI::dropTunnel();
    // A drop counts as done only when a second Connected has been posted, and the reconnect marks
    // the last connection as an automatic one.
    ASSERT_TRUE(waitUntil([&] {
        state();
        return std::ranges::count(states, ZevuConnectionState::Connected) == 2;
    }));
    EXPECT_EQ(AppPreferences().lastConnection()->connectionInitiatedBy, ZevuTypes::ConnectionInitiatedBy::AutoReconnect);
    zevu::ZevuManager::sharedInstance()->disconnectVPN();
    ASSERT_TRUE(waitUntil([&] {
        state();
        return states.back() == ZevuConnectionState::Disconnected && sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected);
    }));
    // Collapse repeats: the order is what the screens follow.
    std::vector<ZevuConnectionState> order;
    for (auto s : states)
        if (order.empty() || order.back() != s) order.push_back(s);
    using S = ZevuConnectionState;
    EXPECT_EQ(order, (std::vector<S>{S::Connecting, S::Connected, S::Disconnected, S::Connecting, S::Connected,
                                     S::Disconnected}));
    const auto last = AppPreferences().lastConnection();
    ASSERT_TRUE(last && last->server);
    EXPECT_EQ(last->server->id, "DE");
    EXPECT_EQ(last->selectedInterface, ZevuTypes::SelectedInterface::List);
    // Reconnecting to the same server id adds no second entry to the recents.
    ASSERT_EQ(PreservedPreferences().recents().size(), 1u);
}

}  // namespace
}  // namespace morvex::test
