// The course of a tunnel: statuses, callbacks and their thread, details, disconnect and cancel,
// connection over connection, reconnect, pause, and the traffic counters.
#include <QThread>

#include "ZevuTestSupport.h"

namespace zevu::test {
namespace {

bool isDocumentationAddress(const std::string& ip) {
    return ip.starts_with("192.0.2.") || ip.starts_with("198.51.100.") || ip.starts_with("203.0.113.");
}

// Adds nothing to the base fixture, which supplies manager, recorder, status(), connectTo() and
// the waits used below.
class ConnectionTest : public ZevuTest {};

// Follows one connect from the request to its last report: the completion fires once with no
// error, the delegate hears Connecting before Connected, and every callback comes from a thread
// other than the test's.
TEST_F(ConnectionTest, ConnectReportsConnectingThenConnectedOnTheWorkerWithDetails) {
    const auto mainThread = std::this_thread::get_id();
    Answer answer;
    manager->connectWithProperties(ZevuProperties::initWithCountry(country("DE"), ZevuProtocol("IKEV")),
                                   answer.completion(), answer.errorBlock());
    auto connected = recorder->waitFor("didConnect");
    ASSERT_TRUE(connected);
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.completions, 1);
    EXPECT_TRUE(answer.errors.empty());

    EXPECT_EQ(recorder->states(), (std::vector{ZevuVPNState::Connecting, ZevuVPNState::Connected}));
    EXPECT_EQ(status(), ZevuVPNState::Connected);
    // Checks every recorded event, not only the state changes, so a single callback made on the
    // test's thread fails the test.
    for (const auto& e : recorder->events()) EXPECT_NE(e.thread, mainThread) << e.name;
    const auto names = recorder->names();
    // Compares positions in the same list of names, so "didConnecting" must come before
    // "didConnect"; a missing "didConnecting" gives end(), which is not before the found
    // "didConnect" and fails.
    EXPECT_LT(std::find(names.begin(), names.end(), "didConnecting"), std::find(names.begin(), names.end(), "didConnect"));

    const auto& d = *connected->details;
    EXPECT_EQ(d.country, "Germany");
    ASSERT_TRUE(d.city && d.city->name);
    EXPECT_EQ(d.city->country, "DE");
    ASSERT_TRUE(d.serverIp && d.serverAddress);
    EXPECT_TRUE(isDocumentationAddress(*d.serverIp)) << *d.serverIp;
    // ".invalid" is the reserved top-level name that never resolves, so the server's address can
    // never reach a real host.
    EXPECT_TRUE(d.serverAddress->ends_with(".invalid"));
    ASSERT_TRUE(d.protocol);
    EXPECT_EQ(d.protocol->protocol(), "IKEV");
    EXPECT_TRUE(d.nasIdentifier && !d.nasIdentifier->empty());
    EXPECT_TRUE(d.sessionId && !d.sessionId->empty());
    EXPECT_EQ(d.connectionAttempts, 1);
    EXPECT_EQ(d.connectionMethod, "country");
    EXPECT_GT(d.timeTakenToConnectServer, 0);
    EXPECT_FALSE(d.isCancelled);
    EXPECT_FALSE(d.isDisconnectedManually);
    ASSERT_TRUE(manager->zevuConnectionDetails());
    // The details the manager keeps must be those the delegate was given, compared here by server
    // IP.
    EXPECT_EQ(manager->zevuConnectionDetails()->serverIp, d.serverIp);
    EXPECT_TRUE(manager->getConnectedTime());

    // The connected-location report comes on its own after didConnect; its ip and nasIdentifier
    // must match the details of the same connection.
    auto where = recorder->waitFor("connectedLocation");
    ASSERT_TRUE(where && where->location);
    EXPECT_EQ(where->location->ip, d.serverIp);
    ASSERT_TRUE(where->location->country);
    EXPECT_EQ(where->location->country->country, "DE");
    ASSERT_TRUE(where->location->server);
    EXPECT_EQ(where->location->server->nasIdentifier, d.nasIdentifier);
    EXPECT_FALSE(where->error);
    EXPECT_NE(where->thread, mainThread);
}

TEST_F(ConnectionTest, DisconnectIsManualWithItsType) {
    ASSERT_TRUE(connectTo("FR"));
    // Clearing the recorder leaves only the disconnect's events, so states() must be exactly
    // Disconnecting then Disconnected.
    recorder->clear();
    manager->disconnectVPN();
    auto gone = recorder->waitFor("didDisconnect");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->details->isDisconnectedManually);
    EXPECT_FALSE(gone->details->isCancelled);
    EXPECT_EQ(gone->details->disconnectionType, static_cast<int>(ZevuDisconnectionType::Manual));
    EXPECT_EQ(recorder->states(), (std::vector{ZevuVPNState::Disconnecting, ZevuVPNState::Disconnected}));
    EXPECT_EQ(status(), ZevuVPNState::Disconnected);
    EXPECT_FALSE(manager->getConnectedTime());
}

TEST_F(ConnectionTest, CancelWhileConnectingIsACancelledDisconnection) {
    ZevuTestAPI::setTimeScale(0.5);  // the cancel must arrive while the server is still being chosen
    Answer answer;
    manager->connectWithProperties(ZevuProperties::initWithCountry(country("JP"), ZevuProtocol("TCP")),
                                   answer.completion(), answer.errorBlock());
    ASSERT_TRUE(recorder->waitFor("didConnecting"));
    // Cancelling after didConnecting ends in a Cancelled disconnection that is not manual and a
    // dialError carrying the Cancelled code, with no didConnect.
    manager->cancelVPN();
    auto gone = recorder->waitFor("didDisconnect");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->details->isCancelled);
    EXPECT_FALSE(gone->details->isDisconnectedManually);
    EXPECT_EQ(gone->details->disconnectionType, static_cast<int>(ZevuDisconnectionType::Cancelled));
    auto dialError = recorder->waitFor("dialError");
    ASSERT_TRUE(dialError && dialError->error);
    EXPECT_EQ(dialError->error->code, ErrorCode::Cancelled);
    EXPECT_EQ(recorder->count("didConnect"), 0);
    EXPECT_EQ(status(), ZevuVPNState::Disconnected);
    // Cancelled before a server was chosen: the request itself answers with the cancel code.
    ASSERT_TRUE(answer.wait());
    ASSERT_EQ(answer.errors.size(), 1u);
    EXPECT_EQ(answer.errors[0].code, ErrorCode::Cancelled);
    EXPECT_EQ(answer.completions, 0);
}

TEST_F(ConnectionTest, ConnectingWhileConnectedReplacesTheTunnel) {
    // connectTo returns the connection's details, which are read later for the country; the second
    // connect is made while the first tunnel is up.
    auto first = connectTo("NL");
    ASSERT_TRUE(first);
    auto second = connectTo("SE");
    ASSERT_TRUE(second);
    // The first tunnel's didDisconnect carries its own details (Netherlands) and the
    // ConnectionOverConnection type, while the manager ends up connected to the second.
    auto gone = recorder->waitFor("didDisconnect");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->details->disconnectionType, static_cast<int>(ZevuDisconnectionType::ConnectionOverConnection));
    EXPECT_EQ(gone->details->country, "Netherlands");
    EXPECT_EQ(second->country, "Sweden");
    EXPECT_EQ(status(), ZevuVPNState::Connected);
}

TEST_F(ConnectionTest, ReconnectDialsTheLastConnectionAgainAfterADrop) {
    auto first = connectTo("CH", "WireGuard");
    ASSERT_TRUE(first);
    // Makes the tunnel fall without a disconnect from the user, so the disconnection type is
    // Dropped and isDisconnectedManually stays false.
    ZevuTestAPI::dropTunnel();
    auto dropped = recorder->waitFor("didDisconnect");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->details->disconnectionType, static_cast<int>(ZevuDisconnectionType::Dropped));
    EXPECT_FALSE(dropped->details->isDisconnectedManually);

    // With the internet check turned off, reconnectVPN dials again; the test waits for a second
    // didConnect, which must reuse the last country and protocol.
    manager->setDoCheckInternetConnectivity(false);
    manager->reconnectVPN();
    auto again = recorder->waitFor("didConnect", 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->details->country, "Switzerland");
    EXPECT_EQ(again->details->protocol->protocol(), "WireGuard");
}

TEST_F(ConnectionTest, PauseAndResumeKeepTheTunnel) {
    ASSERT_TRUE(connectTo("IT"));
    // Pausing brings didPaused and the Paused status; after resume, both the reported status and
    // the state the manager handled return to Connected, and no disconnect is recorded.
    ZevuTestAPI::pauseTunnel();
    ASSERT_TRUE(recorder->waitFor("didPaused"));
    EXPECT_EQ(status(), ZevuVPNState::Paused);
    ZevuTestAPI::resumeTunnel();
    waitForStatus(ZevuVPNState::Connected);
    waitForHandledState(ZevuVPNState::Connected);
    EXPECT_EQ(status(), ZevuVPNState::Connected);
    EXPECT_EQ(recorder->states().back(), ZevuVPNState::Connected);
    EXPECT_EQ(recorder->count("didDisconnect"), 0);
}

TEST_F(ConnectionTest, PacketCountersAreCumulativeAndOnlyGrowWhileConnected) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> samples;
    std::vector<std::thread::id> threads;
    // Runs on the SDK's side; each sample is stored under the mutex together with its thread, a
    // missing count is stored as 0, and any waiter is woken.
    manager->setOnPacketsTransmitted([&](std::optional<std::uint64_t> in, std::optional<std::uint64_t> out) {
        std::lock_guard lock(m);
        samples.emplace_back(in.value_or(0), out.value_or(0));
        threads.push_back(std::this_thread::get_id());
        cv.notify_all();
    });
    manager->setTrafficWatched(true);
    ASSERT_TRUE(connectTo("GB"));
    {
        std::unique_lock lock(m);
        // Waits until at least three samples have arrived, failing after the shared timeout.
        ASSERT_TRUE(cv.wait_for(lock, morvex::test::kWaitTimeout, [&] { return samples.size() >= 3; }));
    }
    // Unwatched, the tunnel reports nothing; watched again, its totals go on from where they were.
    manager->setTrafficWatched(false);
    EXPECT_FALSE(manager->trafficWatched());
    ZevuTestAPI::settle();  // a tick already under way has run
    // The count taken after the first settle becomes the baseline; after a second settle the count
    // must still be the same, so no sample came while unwatched.
    std::size_t unwatched;
    {
        std::lock_guard lock(m);
        unwatched = samples.size();
    }
    ZevuTestAPI::settle();
    {
        std::lock_guard lock(m);
        EXPECT_EQ(samples.size(), unwatched);
    }
    manager->setTrafficWatched(true);
    {
        std::unique_lock lock(m);
        // Once watching is back on, two more samples must arrive on top of the baseline.
        ASSERT_TRUE(cv.wait_for(lock, morvex::test::kWaitTimeout, [&] { return samples.size() >= unwatched + 2; }));
    }
    manager->disconnectVPN();
    ASSERT_TRUE(recorder->waitFor("didDisconnect"));
    std::size_t atDisconnect;
    {
        std::lock_guard lock(m);
        atDisconnect = samples.size();
    }
    ZevuTestAPI::settle();  // the last tick of the ended tunnel has run
    std::lock_guard lock(m);
    EXPECT_EQ(samples.size(), atDisconnect);
    // Each sample must be strictly above the one before in both directions, across the unwatched
    // gap too, so the totals carried on rather than restarted; (120, 80) then (150, 95) passes,
    // while a restart to (10, 5) fails.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_GT(samples[i].first, samples[i - 1].first);
        EXPECT_GT(samples[i].second, samples[i - 1].second);
    }
    // No sample may have come from the test's thread.
    for (auto t : threads) EXPECT_NE(t, std::this_thread::get_id());
    // Leaves traffic unwatched when the test ends.
    manager->setTrafficWatched(false);
}

TEST_F(ConnectionTest, ADelegateReleasedByItsOwnerIsNotCalled) {
    // A second recorder replaces the fixture's one as delegate, and this shared_ptr is its only
    // owner.
    auto other = std::make_shared<Recorder>();
    manager->setDelegate(other);
    ASSERT_TRUE(other->waitFor("didInitialized"));  // a late delegate still hears the SDK is ready
    // Drops the only owner; the manager must not keep the delegate alive, so once settled
    // delegate() returns null.
    other.reset();
    // The worker may still be finishing the callback it made; then nothing holds the delegate.
    ZevuTestAPI::settle();
    EXPECT_EQ(manager->delegate(), nullptr);
    // Connects with no completion, no error block and no protocol; the status still reaches
    // Connected although no delegate hears of it.
    manager->connectWithProperties(ZevuProperties::initWithCountry(country("DE"), std::nullopt), nullptr, nullptr);
    waitForStatus(ZevuVPNState::Connected);
    EXPECT_EQ(status(), ZevuVPNState::Connected);
    ZevuTestAPI::settle();  // past the connected-location report
    EXPECT_EQ(recorder->count("didConnect"), 0);  // the fixture's recorder is no longer the delegate
}

// settle() returns true when it ran pending scheduled work and false when there was none; the tick
// that repeats while a tunnel is up does not keep it waiting.
TEST_F(ConnectionTest, TheTestBarrierWaitsForScheduledWorkButNotForTheTickOfATunnelThatIsUp) {
    std::atomic<bool> answered{false};
    manager->getCountriesWithSuccess([&](auto) { answered = true; }, nullptr);  // answered after a delay
    EXPECT_TRUE(ZevuTestAPI::settle());
    EXPECT_TRUE(answered);
    EXPECT_FALSE(ZevuTestAPI::settle()) << "nothing left to run";

    ASSERT_TRUE(connectTo("GB"));
    ZevuTestAPI::settle();  // returns although the tunnel's tick repeats for as long as it is up
    EXPECT_EQ(recorder->count("connectedLocation"), 1) << "the delayed report has come";
}

}  // namespace
}  // namespace zevu::test
