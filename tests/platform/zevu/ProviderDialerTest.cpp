// The dialler keeps what the service answered for a server, so that a redial does not ask again
// (while the kill switch's table holds the network it could not), and forgets an answer the
// server proved wrong. The service is the in-process fake on 127.0.0.1; the tunnel provider is a
// stand-in on a socket of the test's own that reports the course the test sets for each tunnel.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTcpServer>

#include <atomic>
#include <deque>

#include "FakeService.h"
#include "ZevuTestSupport.h"
#include "foundation/FrameCodec.h"
#include "foundation/TunnelIntent.h"
#include "zevu/internal/ProviderDialer.h"
#include "zevu/internal/ServiceClient.h"

namespace zevu::test {
namespace {

using morvex::wire::Frame;
using morvex::wire::FrameKind;

// Takes every caller, answers "startTunnel" with 0 and then reports the next course the test set
// ("up", or the reason of a down), "stopTunnel" with 0; records the intents it was asked to start.
// With `listenAs`, the socket is listened on by a child of that user, which hands it back: to
// its callers the provider is that user's.
class StandInProvider {
public:
    explicit StandInProvider(std::optional<uid_t> listenAs = std::nullopt) {
        path_ = (dir_.path() / "provider.sock").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !listen(listenAs)) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInProvider() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    bool listening() const { return listener_ >= 0; }
    const std::string& socketPath() const { return path_; }
    // The course of the next tunnel started: "up", or a down's reason.
    void thenReport(std::string outcome) {
        std::lock_guard lock(mutex_);
        courses_.push_back(std::move(outcome));
    }
    std::vector<morvex::tunnel::Intent> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // The commands it was sent.
    int commands() const { return commands_; }
    // A caller's connection is open.
    bool held() const { return held_; }
    // The words of each "watchTraffic" it was sent.
    std::vector<std::string> watches() const {
        std::lock_guard lock(mutex_);
        return watches_;
    }

private:
    // A socket's listener is whoever called listen(): the kernel gives its callers that user.
    bool listen(std::optional<uid_t> as) {
        if (!as) return ::listen(listener_, 4) == 0;
        const pid_t child = ::fork();
        if (child == 0) ::_exit(::setgid(*as) == 0 && ::setuid(*as) == 0 && ::listen(listener_, 4) == 0 ? 0 : 1);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    void serve() {
        int client = -1;
        morvex::wire::FrameReader frames;
        while (!stop_) {
            pollfd p{client >= 0 ? client : listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            if (client < 0) {
                client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                held_ = client >= 0;
                frames = morvex::wire::FrameReader();
                send(client, {FrameKind::Accepted, 0, {}});
                continue;
            }
            char buffer[16384];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(client);
                client = -1;
                held_ = false;
                continue;
            }
            frames.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            for (auto r = frames.next(); r.status == morvex::wire::DecodeStatus::Frame; r = frames.next()) answer(client, r.frame);
        }
        if (client >= 0) ::close(client);
    }
    void answer(int client, const Frame& command) {
        ++commands_;
        if (command.items.empty()) return;
        const std::string& name = command.items.front();
        if (name == "tunnelEngines") return send(client, {FrameKind::ReplyText, command.id, {"WireGuard,IKEV,IPSEC,UDP,TCP"}});
        if (name == "watchTraffic") {
            std::lock_guard lock(mutex_);
            watches_.push_back(command.items.size() == 2 ? command.items[1] : "?");
        }
        send(client, {FrameKind::ReplyNumber, command.id, {"0"}});
        if (name != "startTunnel") return;
        std::string outcome = "no-course-set";
        {
            std::lock_guard lock(mutex_);
            // The test's servers are on loopback (their "data centre" is the fake service), which
            // no real provider takes: the stand-in reads them as a data centre's address.
            std::vector<std::string> items(command.items.begin() + 1, command.items.end());
            for (auto& item : items)
                if (item == "server=127.0.0.1") item = "server=192.0.2.1";
            const auto parsed = morvex::tunnel::parseIntent(items);
            if (parsed.intent) started_.push_back(*parsed.intent);
            if (!courses_.empty()) {
                outcome = courses_.front();
                courses_.pop_front();
            }
        }
        send(client, outcome == "up" ? Frame{FrameKind::Event, 0, {"state", "state=up"}}
                                     : Frame{FrameKind::Event, 0, {"state", "state=down", "reason=" + outcome}});
    }
    static void send(int fd, const Frame& frame) {
        const auto bytes = morvex::wire::encodeFrame(frame);
        if (bytes) (void)::send(fd, bytes->data(), bytes->size(), MSG_NOSIGNAL);
    }

    morvex::test::TempDir dir_;
    std::string path_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> commands_{0};
    std::atomic<bool> held_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<std::string> courses_;
    std::vector<morvex::tunnel::Intent> started_;
    std::vector<std::string> watches_;
};

// A port on 127.0.0.1 that nothing listens on: connections to it are refused at once.
quint16 closedPort() {
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost, 0)) return 0;
    const quint16 port = closed.serverPort();
    closed.close();
    return port;
}

class ProviderDialerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZevuTestAPI::reset();
        ASSERT_TRUE(provider.listening());
        ASSERT_TRUE(service.start());
        ZevuTestAPI::setServiceURL(service.baseURL());
        ZevuTestAPI::setProviderSocket(provider.socketPath());
        // Each registration hands out the next address of the pool.
        service.route("POST", morvex::fake::kWireGuardPeersPath, [this](const morvex::fake::RecordedRequest&) {
            const int n = ++registrations_;
            return morvex::fake::Answer::json({{"server_public_key", morvex::tunnel::encodeBase64(std::string(32, 'k'))},
                                               {"endpoint", "127.0.0.1:51820"},
                                               {"address", "10.8.0." + std::to_string(n + 1) + "/32"},
                                               {"gateway", "10.8.0.1"}});
        });
        service.setIpsecServer({"vpn.zevu.invalid", morvex::tunnel::encodeBase64("a certificate authority"),
                                morvex::tunnel::encodeBase64(std::string(32, 'p'))});
        dialer = std::make_unique<detail::ProviderDialer>(schedule);
        dialer->setCallbacks({.dialed =
                                  [this](std::uint64_t number, std::optional<Error> error) {
                                      std::lock_guard lock(mutex_);
                                      dialed_.emplace_back(number, error);
                                  },
                              .located =
                                  [this](std::uint64_t, std::optional<std::string> address, std::optional<Error> error) {
                                      std::lock_guard lock(mutex_);
                                      located_ = address ? *address : "error " + std::to_string(error->code);
                                  }});
    }
    void TearDown() override {
        dialer.reset();
        ZevuTestAPI::reset();
    }

    // Dials the server over `protocol`: "up", or the error the dial ended with.
    std::string dial(const std::string& protocol, quint16 serverPort) {
        detail::Candidate c;
        c.protocol = protocol;
        c.dataCenter.ip = "127.0.0.1";
        c.dataCenter.port = serverPort;
        c.dataCenter.nasIdentifier = "nas-1";
        const std::uint64_t number = ++dials_;
        dialer->dial(number, c, ZevuCredential(morvex::fake::kVPNUserName, morvex::fake::kSamplePassword));
        std::string outcome = "no answer";
        // The service's answers come on the main thread's loop, which the wait runs.
        morvex::test::waitUntil([&] {
            std::lock_guard lock(mutex_);
            for (const auto& [n, e] : dialed_)
                if (n == number) {
                    outcome = e ? "error " + std::to_string(e->code) + ": " + e->message : "up";
                    return true;
                }
            return false;
        });
        return outcome;
    }
    void hangUp() {
        std::atomic<bool> done{false};
        dialer->hangUp([&] { done = true; });
        ASSERT_TRUE(morvex::test::waitUntil([&] { return done.load(); }));
    }
    // A tunnel comes up, and its address is asked of `mute`, which takes the connection and never
    // answers; returns once the request has reached it.
    void lookUpAtAServiceThatNeverAnswers(QTcpServer& mute) {
        ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
        provider.thenReport("up");
        ASSERT_EQ(dial("WireGuard", service.port()), "up");
        ZevuTestAPI::setServiceURL("http://127.0.0.1:" + std::to_string(mute.serverPort()));
        dialer->locate(dials());
        ASSERT_TRUE(morvex::test::waitUntil([&] { return mute.hasPendingConnections() || mute.waitForNewConnection(0); }));
    }
    // Where the connection of dial `number` comes out, as the dialer tells it: the address, or
    // "error <code>".
    std::string locate(std::uint64_t number) {
        {
            std::lock_guard lock(mutex_);
            located_.reset();
        }
        dialer->locate(number);
        std::string outcome = "no answer";
        morvex::test::waitUntil([&] {
            std::lock_guard lock(mutex_);
            if (located_) outcome = *located_;
            return located_.has_value();
        });
        return outcome;
    }
    std::uint64_t dials() const { return dials_; }
    std::size_t asked(const std::string& protocol) const {
        return service.requestsTo(protocol == "WireGuard" ? morvex::fake::kWireGuardPeersPath : morvex::fake::kIpsecProfilePath).size();
    }

    StandInProvider provider;
    morvex::fake::FakeService service;
    detail::WorkerSchedule schedule;
    std::unique_ptr<detail::ProviderDialer> dialer;

private:
    std::atomic<int> registrations_{0};
    std::uint64_t dials_ = 0;
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::optional<Error>>> dialed_;
    std::optional<std::string> located_;
};

TEST_F(ProviderDialerTest, AServersAnswerServesItsRedialsUntilTheServerProvesItWrong) {
    struct Case {
        const char* name;
        const char* protocol;
        const char* failure;    // how the redial with the kept answer ends
        bool serverAnswers;     // whether the server answers a TCP connection on its data centre's port
        bool askedAgain;        // whether the dial after that asks the service again
    };
    const Case cases[] = {
        // The server forgot this device's key: it answers, but not the handshake.
        {"a WireGuard server that answers, but not the handshake", "WireGuard", "no-handshake", true, true},
        // The path is down (or the kill switch's table lets nothing else reach the server): the
        // peer is not what failed.
        {"a WireGuard server that does not answer at all", "WireGuard", "no-handshake", false, false},
        {"an IKE server that refuses the account", "IKEV", "auth-failed", true, true},
        {"an IKE server whose certificate is for another name", "IKEV", "certificate-mismatch", true, true},
        {"an IKE server that does not answer", "IKEV", "no-handshake", false, false},
    };
    const quint16 answering = service.port(), silent = closedPort();
    ASSERT_NE(silent, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::ProviderDialer::forgetServiceAnswers();
        const quint16 server = c.serverAnswers ? answering : silent;
        const std::size_t before = asked(c.protocol);

        // The first dial asks the service; the redial takes the answer it kept.
        provider.thenReport("up");
        ASSERT_EQ(dial(c.protocol, server), "up");
        EXPECT_EQ(asked(c.protocol), before + 1);
        hangUp();
        provider.thenReport(c.failure);
        ASSERT_TRUE(dial(c.protocol, server).starts_with("error "));
        EXPECT_EQ(asked(c.protocol), before + 1);
        const auto started = provider.started();
        ASSERT_GE(started.size(), 2u);
        EXPECT_EQ(morvex::tunnel::writeIntent(started[started.size() - 1]),
                  morvex::tunnel::writeIntent(started[started.size() - 2]));

        // The dial after the failure asks again only when the server proved the answer wrong.
        provider.thenReport("up");
        ASSERT_EQ(dial(c.protocol, server), "up");
        EXPECT_EQ(asked(c.protocol), before + (c.askedAgain ? 2 : 1));
        // A peer registered again has the pool's next address.
        if (std::string(c.protocol) == "WireGuard") {
            EXPECT_EQ(provider.started().back().address == started.back().address, !c.askedAgain)
                << provider.started().back().address;
        }
        hangUp();
    }
}

// Whether the traffic is watched goes to the provider for the tunnel it runs, as it changes, and
// for each tunnel started while it is on (a redial's too); with no tunnel, nothing is sent.
TEST_F(ProviderDialerTest, TheTrafficsWatchGoesToTheProviderForEachTunnel) {
    using Words = std::vector<std::string>;
    auto watchesAre = [&](const Words& words) {
        return morvex::test::waitUntil([&] { return provider.watches() == words; });
    };
    dialer->watchTraffic(true);  // before any tunnel
    provider.thenReport("up");
    ASSERT_EQ(dial("WireGuard", service.port()), "up");
    EXPECT_EQ(provider.watches(), (Words{"on"})) << "told with the start, before the tunnel is up";
    dialer->watchTraffic(false);
    EXPECT_TRUE(watchesAre({"on", "off"})) << provider.watches().size();

    // A new tunnel starts unwatched at the provider: nothing to say until the watch begins.
    provider.thenReport("up");
    ASSERT_EQ(dial("WireGuard", service.port()), "up");
    EXPECT_EQ(provider.watches(), (Words{"on", "off"}));
    dialer->watchTraffic(true);
    EXPECT_TRUE(watchesAre({"on", "off", "on"}));
    dialer->watchTraffic(true);  // no change: nothing sent
    provider.thenReport("up");
    ASSERT_EQ(dial("WireGuard", service.port()), "up");
    EXPECT_EQ(provider.watches(), (Words{"on", "off", "on", "on"}));

    // Without a tunnel the change is kept for the next one, not sent.
    hangUp();
    dialer->watchTraffic(false);
    dialer->watchTraffic(true);
    provider.thenReport("up");
    ASSERT_EQ(dial("WireGuard", service.port()), "up");
    EXPECT_EQ(provider.watches(), (Words{"on", "off", "on", "on", "on"}));
    hangUp();
}

// A connection to the provider is held only while there is a tunnel to follow: idle, it would be
// left for the provider to close on a timer of its own, waking it with nothing else to do.
TEST_F(ProviderDialerTest, TheProvidersConnectionEndsWithTheTunnel) {
    provider.thenReport("up");
    ASSERT_EQ(dial("WireGuard", service.port()), "up");
    EXPECT_TRUE(provider.held());
    hangUp();
    EXPECT_TRUE(morvex::test::waitUntil([&] { return !provider.held(); })) << "closed once the tunnel is stopped";
    const int commands = provider.commands();

    // A start the provider reports down leaves nothing to follow either; the next dial connects anew.
    provider.thenReport("auth-failed");
    EXPECT_NE(dial("WireGuard", service.port()), "up");
    EXPECT_TRUE(morvex::test::waitUntil([&] { return !provider.held(); })) << "closed after the failed start";
    EXPECT_GT(provider.commands(), commands);
    provider.thenReport("up");
    ASSERT_EQ(dial("WireGuard", service.port()), "up");
    EXPECT_TRUE(provider.held());
    hangUp();
}

// A hostile service answers this device's WireGuard registration with addresses no tunnel may take,
// or with a good answer followed by more after a NUL: the dial fails with the service's refusal,
// saying what was wrong, and the provider is never asked to start anything.
TEST_F(ProviderDialerTest, AServiceAnswerWithAnAddressNoTunnelMayTakeFailsTheDial) {
    const std::string key = morvex::tunnel::encodeBase64(std::string(32, 'k'));
    auto peer = [&](const std::string& address, const std::string& gateway) {
        return nlohmann::json{{"server_public_key", key}, {"endpoint", "127.0.0.1:51820"}, {"address", address}, {"gateway", gateway}};
    };
    struct Case {
        morvex::fake::Answer answer;
        const char* told;
    };
    morvex::fake::Answer trailing;
    trailing.body = peer("10.8.0.2/32", "10.8.0.1").dump() + std::string("\0", 1) + R"({"address":"127.0.0.1/32"})";
    const Case cases[] = {
        {morvex::fake::Answer::json(peer("127.0.0.1/32", "10.8.0.1")), "tunnel address this device must not use: 127.0.0.1 is a loopback address"},
        {morvex::fake::Answer::json(peer("0.0.0.0/32", "10.8.0.1")), "0.0.0.0 is the unspecified address"},
        {morvex::fake::Answer::json(peer("10.8.0.2/32", "255.255.255.255")), "tunnel gateway this device must not use: 255.255.255.255 is the broadcast address"},
        {morvex::fake::Answer::json(peer("10.8.0.2/32", "224.0.0.1")), "224.0.0.1 is a multicast address"},
        {trailing, "cannot be read"},
    };
    const std::size_t started = provider.started().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        detail::ProviderDialer::forgetServiceAnswers();
        service.route("POST", morvex::fake::kWireGuardPeersPath, [&c](const morvex::fake::RecordedRequest&) { return c.answer; });
        provider.thenReport("up");
        const std::string outcome = dial("WireGuard", service.port());
        EXPECT_TRUE(outcome.starts_with("error " + std::to_string(ErrorCode::ServiceRefused))) << outcome;
        EXPECT_NE(outcome.find(c.told), std::string::npos) << outcome;
    }
    EXPECT_EQ(provider.started().size(), started);
}

// The address the connection comes out at is asked right after the tunnel comes up, and the
// service may fail the request (busy, refusing): a failed look-up is tried again, three tries in
// all, and a service that fails every time is told as the error of the last.
TEST_F(ProviderDialerTest, TheConnectedAddressIsAskedAgainAfterAFailureThreeTimesAtMost) {
    struct Case {
        int failures;
        const char* told;
    };
    const Case cases[] = {{0, "127.0.0.1"}, {2, "127.0.0.1"}, {3, "error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        provider.thenReport("up");
        ASSERT_EQ(dial("WireGuard", service.port()), "up");
        service.clearRequests();
        if (c.failures > 0) service.failNext(morvex::fake::kLocationPath, morvex::fake::Answer::plain(503), c.failures);
        EXPECT_TRUE(locate(dials()).starts_with(c.told));
        EXPECT_EQ(service.requestsTo(morvex::fake::kLocationPath).size(), std::size_t(std::min(c.failures + 1, 3)));
        hangUp();
    }
}

// A tunnel that ends while its address is being asked again stops the asking: nothing is told.
TEST_F(ProviderDialerTest, ATunnelThatEndsStopsTheAskingForItsAddress) {
    provider.thenReport("up");
    ASSERT_EQ(dial("WireGuard", service.port()), "up");
    service.clearRequests();
    service.failNext(morvex::fake::kLocationPath, morvex::fake::Answer::plain(503), 3);
    dialer->locate(dials());
    ASSERT_TRUE(morvex::test::waitUntil([&] { return service.requestsTo(morvex::fake::kLocationPath).size() == 1; }));
    hangUp();
    // The dialer's queues have run dry once it is gone: the asking ended without a second try.
    dialer.reset();
    EXPECT_EQ(service.requestsTo(morvex::fake::kLocationPath).size(), 1u);
}

// The address is asked through the tunnel, from the tunnel's own address. A tunnel that ends before
// the service answers (a disconnect straight after the connect) takes the request's way back with
// it: the request is given up then, not left to wait out its deadline (ten seconds) with the
// look-up of the next tunnel queued behind it.
TEST_F(ProviderDialerTest, ATunnelThatEndsGivesUpTheRequestForItsAddressAndTheNextTunnelsIsAskedAtOnce) {
    QTcpServer mute;  // the answer has no way back
    lookUpAtAServiceThatNeverAnswers(mute);
    if (HasFatalFailure()) return;

    const auto ended = std::chrono::steady_clock::now();
    hangUp();
    ZevuTestAPI::setServiceURL(service.baseURL());
    provider.thenReport("up");
    ASSERT_EQ(dial("WireGuard", service.port()), "up");
    EXPECT_EQ(locate(dials()), "127.0.0.1");
    EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(5));
    EXPECT_EQ(service.requestsTo(morvex::fake::kLocationPath).size(), 1u);
}

// The service's answers come on the main thread. A shutdown there (the application quitting)
// while a request waits for its answer gives the request up rather than waiting out its deadline
// (ten seconds and more) with the answer stuck behind it.
TEST_F(ProviderDialerTest, AShutdownOnTheMainThreadDoesNotWaitForAServiceThatHasNotAnswered) {
    QTcpServer mute;
    lookUpAtAServiceThatNeverAnswers(mute);
    if (HasFatalFailure()) return;

    const auto started = std::chrono::steady_clock::now();
    dialer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// A worker's request that starts just as the shutdown begins to wait for it is given up too,
// without being sent: otherwise it would wait out its whole deadline.
TEST_F(ProviderDialerTest, ARequestThatStartsWhileTheRequestsAreGivenUpIsNeverSent) {
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    ZevuTestAPI::setServiceURL("http://127.0.0.1:" + std::to_string(mute.serverPort()));
    {
        const zevu::detail::ServiceRequestsGivenUp givenUp;
        const auto address = zevu::detail::lookUpPublicAddress(std::chrono::seconds(60));
        EXPECT_FALSE(address);
    }
    EXPECT_FALSE(mute.hasPendingConnections() || mute.waitForNewConnection(0));
}

// The environment may name the helper's socket in a test build; it is asked only when root listens
// there (the helper runs as root): a socket a user made in its place gets nothing.
TEST_F(ProviderDialerTest, TheEnvironmentsHelperSocketIsAskedOnlyWhenRootListensThere) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to listen as another user";
    StandInProvider usersOwn(65534);
    ASSERT_TRUE(usersOwn.listening());
    ZevuTestAPI::setProviderSocket(std::nullopt);
    struct Case {
        const char* name;
        const StandInProvider& provider;
        std::optional<std::vector<std::string>> engines;
        int commands;
    };
    const Case cases[] = {
        {"root's", provider, std::vector<std::string>{"WireGuard", "IKEV", "IPSEC", "UDP", "TCP"}, 1},
        {"another user's", usersOwn, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("ZEVU_HELPER_SOCKET", c.provider.socketPath().c_str(), 1);
        EXPECT_EQ(detail::ProviderDialer::socketPath(), c.provider.socketPath());
        // Another user's socket is never asked: the dial answers an error.
        const auto engines = detail::ProviderDialer::installedEngines();
        EXPECT_EQ(engines ? std::optional(*engines) : std::nullopt, c.engines);
        EXPECT_EQ(c.provider.commands(), c.commands);
    }
    ::unsetenv("ZEVU_HELPER_SOCKET");
}

}  // namespace
}  // namespace zevu::test
