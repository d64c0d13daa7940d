// The product's one job, for real: a signed-in user connects from the dashboard, and the tunnel is
// a real tunnel that the helper runs (WireGuard, OpenVPN over UDP or TCP, IKEv2, IPSec: the cases
// alike for every protocol are tables over them), to the local data centre's server of that
// protocol. The program runs
// inside the data centre's client namespace (run-test.sh); the fake service lives on its internet
// side, so the application reaches it directly before connecting and through the tunnel after.
#include <QAbstractButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "FakeService.h"
#include "HelperTestSupport.h"
#include "alerts/AlertTestSupport.h"
#include "app/AppMainViewController.h"
#include "app/InitialViewController.h"
#include "app/Storyboards.h"
#include "appkit/AlertSheet.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "flows/MorvexVPNService.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessHardening.h"
#include "foundation/TunnelIntent.h"
#include "helpertool/CharonEngine.h"
#include "model/ServiceHosts.h"
#include "state/AppManager.h"
#include "state/AppPreferences.h"
#include "state/PreservedPreferences.h"
#include "state/User.h"
#include "support/DataCentre.h"
#include "support/TestSupport.h"
#include "ui/dashboard/ConnectButtonController.h"
#include "ui/dashboard/ConnectionComponentsController.h"
#include "ui/dashboard/DashboardViewController.h"
#include "ui/kit/AutoDialView.h"
#include "ui/kit/QtAlertPresenter.h"
#include "viewmodels/DashboardText.h"
#include "viewmodels/NotificationBar.h"
#include "vpn/StateListener.h"
#include "vpn/Zevu.h"
#include "zevu/ExtensionManager.h"
#include "zevu/ZevuManager.h"
#include "zevu/ZevuTestAPI.h"
#include "zevu/internal/ProviderDialer.h"
#include "zevu/internal/ProviderLink.h"

namespace morvex {
namespace {

using Page = InitialViewController::Page;
using S = ZevuConnectionState;
using test::waitUntil;

constexpr const char* kServiceAddress = "203.0.113.2";
constexpr const char* kExitAddress = "203.0.113.1";
constexpr int kEchoPort = 7100;
constexpr std::size_t kDatagram = 1200;
constexpr std::size_t kDatagrams = 3000;  // 3.6 MB each way

// A UDP echo on the internet side, for as long as it lives.
class Echo {
public:
    explicit Echo(const std::string& inetNamespace) {
        fd_ = test::inNamespace(inetNamespace, [] {
                  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                  sockaddr_in sa{};
                  sa.sin_family = AF_INET;
                  sa.sin_port = htons(kEchoPort);
                  ::inet_pton(AF_INET, kServiceAddress, &sa.sin_addr);
                  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
                  return fd;
              }).get();
        thread_ = std::thread([this] {
            char buf[2048];
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) != 1) continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n > 0) ::sendto(fd_, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        });
    }
    ~Echo() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ready() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends kDatagrams datagrams to the echo from this process (the client namespace), a few at a time,
// each window waited for (so no engine's queue overflows); the bytes that came back.
std::size_t echoTransfer() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kEchoPort);
    ::inet_pton(AF_INET, kServiceAddress, &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 0;
    const std::string datagram(kDatagram, 'x');
    std::size_t received = 0;
    char buf[2048];
    constexpr std::size_t kWindow = 16;
    for (std::size_t sent = 0; sent < kDatagrams; sent += kWindow) {
        for (std::size_t i = 0; i < kWindow; ++i) ::send(fd, datagram.data(), datagram.size(), 0);
        for (std::size_t i = 0; i < kWindow; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) != 1) break;  // one lost: the next window goes on
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) received += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return received;
}

// Whether a TCP connection from this process (the client namespace) reaches the service's address.
bool reachesService(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, kServiceAddress, &sa.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::poll(&p, 1, 3000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
    return ok;
}

// Whether one datagram to the echo's port on the service's address leaves this process (the kill
// switch's table refuses it at the send).
bool datagramLeaves() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kEchoPort);
    ::inet_pton(AF_INET, kServiceAddress, &sa.sin_addr);
    const bool sent = ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 1;
    ::close(fd);
    return sent;
}

// The tunnel's user sends something, as a user's machine does now and then: one datagram through
// the tunnel to the internet side. The helper asks a silent server only once its user waits for it;
// an idle tunnel's dead server is found at the next send, as the engines find it.
void userSends() { (void)datagramLeaves(); }

// The kill switch's table in this namespace, as nft lists it (empty when there is none).
std::string killSwitchTable() {
    std::string text;
    if (FILE* p = ::popen("nft list table inet morvexvpn_killswitch 2>/dev/null", "r")) {
        char buf[512];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
        ::pclose(p);
    }
    return text;
}

// The VPN server's address in a kill switch's table (the address of its "server" statements).
std::string serverOfTable(const std::string& table) {
    const auto comment = table.find("comment \"server ");
    if (comment == std::string::npos) return "";
    const auto line = table.rfind('\n', comment);
    const auto daddr = table.find("daddr ", line == std::string::npos ? 0 : line);
    if (daddr == std::string::npos || daddr > comment) return "";
    const auto start = daddr + 6;
    return table.substr(start, table.find(' ', start) - start);
}

// A command's output inside a namespace.
std::string commandOutputIn(const std::string& ns, const std::string& command) {
    std::string text;
    if (FILE* p = ::popen(("ip netns exec " + ns + " " + command + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
        ::pclose(p);
    }
    return text;
}

using Protocol = PreservedPreferences::VPNProtocol;

// The SDK's word for a protocol of the settings.
std::string wordOf(Protocol p) {
    switch (p) {
    case Protocol::UDP: return "UDP";
    case Protocol::TCP: return "TCP";
    case Protocol::IKEv2: return "IKEV";
    case Protocol::IPSec: return "IPSEC";
    default: return "WireGuard";
    }
}

// The PSK's raw bytes (the data centre gives it in base64).
std::string tunnelSecret(const std::string& base64) { return tunnel::decodeBase64(base64).value_or(""); }

// The first IPv4 address the system's resolver gives for `name` in this process (the client
// namespace, whose /etc/resolv.conf is its own file); empty when none.
std::string resolveName(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return text;
}

// DNS packets (UDP or TCP port 53) that arrive on the data centre's side of the client's link:
// every query that left the client outside a tunnel. Counted by a table of the test's own there.
class LinkDnsCount {
public:
    LinkDnsCount(std::string dcNamespace, const std::string& link) : ns_(std::move(dcNamespace)) {
        const std::string file = "/tmp/mvtest-dns-" + std::to_string(::getpid()) + ".nft";
        std::ofstream(file) << "table inet mvtest_dns {\n counter queries {}\n chain in {\n"
                               "  type filter hook prerouting priority -300; policy accept;\n"
                               "  iifname \"" + link + "\" meta l4proto { tcp, udp } th dport 53 counter name queries\n }\n}\n";
        ok_ = test::runQuietly("ip netns exec " + ns_ + " nft -f " + file);
        std::filesystem::remove(file);
    }
    ~LinkDnsCount() { test::runQuietly("ip netns exec " + ns_ + " nft delete table inet mvtest_dns"); }
    bool ready() const { return ok_; }
    std::optional<std::uint64_t> packets() const {
        const std::string text = test::commandOutput("ip netns exec " + ns_ + " nft list counter inet mvtest_dns queries");
        const auto at = text.find("packets ");
        if (at == std::string::npos) return std::nullopt;
        return std::stoull(text.substr(at + 8));
    }

private:
    std::string ns_;
    bool ok_ = false;
};

// Sends one query for `name` to a resolver's UDP port 53, not waiting for an answer; the errno of
// the send (0 when it went out).
int sendQuery(const std::string& resolver, const std::string& name) {
    std::string q("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    for (std::size_t at = 0; at <= name.size();) {
        const auto dot = std::min(name.find('.', at), name.size());
        q += static_cast<char>(dot - at);
        q += name.substr(at, dot - at);
        at = dot + 1;
    }
    q += std::string("\x00\x00\x01\x00\x01", 5);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    ::inet_pton(AF_INET, resolver.c_str(), &sa.sin_addr);
    const bool sent = ::sendto(fd, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) >= 0;
    const int error = sent ? 0 : errno;
    ::close(fd);
    return error;
}

// The errno of a TCP connection to the internet side's IPv6 address, tried without blocking:
// EINPROGRESS when it went out, EHOSTUNREACH or ENETUNREACH when the system refused it at once.
int ipv6ConnectError() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(80);
    ::inet_pton(AF_INET6, "2001:db8:e1::2", &sa.sin6_addr);
    const int error = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The text of a file; empty when it cannot be read.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One small datagram to the echo, not waited for (at most five a second).
void nudgeEcho() {
    static auto last = std::chrono::steady_clock::time_point{};
    if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(200)) return;
    last = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kEchoPort);
    ::inet_pton(AF_INET, kServiceAddress, &sa.sin_addr);
    ::sendto(fd, "x", 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::close(fd);
}

class RealTunnelTest : public test::AlertTest {
public:
    fake::FakeService service;

protected:
    // What the user chose, and the VPN password the application holds (set before SetUp).
    Protocol protocol_ = Protocol::WireGuard;
    std::string password_ = fake::kSamplePassword;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "real tunnels need root";
        dc_ = std::make_unique<test::DataCentre>();
        if (!dc_->ready()) GTEST_SKIP() << dc_->why();
        if (!std::getenv("MORVEX_DATACENTRE_STATE")) GTEST_SKIP() << "runs inside the data centre (tests/tunnels/run-test.sh)";
        if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        // This program stands where the application stands, so it starts as the application does:
        // a real sheet's regular expressions would otherwise be compiled into code that no file
        // backs, and the helper would refuse the process from then on.
        ASSERT_TRUE(hardenProcess());
        AlertTest::SetUp();
        // The service's socket belongs to the internet side.
        ASSERT_TRUE(test::inNamespace(dc_->inetNamespace(), [this] { return service.start(0, kServiceAddress); }).get());
        service.setWireGuardServer(
            {dc_->value("DC_WG_PUBLIC_KEY"), dc_->value("DC_WG_UAPI"), "10.8.0.1", "10.8.0.0/24", dc_->value("DC_DNS_TUNNEL")});
        service.setOpenVpnServer({dc_->value("DC_OVPN_SERVER_NAME"), dc_->value("DC_OVPN_CA"), dc_->value("DC_OVPN_TLS_CRYPT")});
        service.setIpsecServer({dc_->value("DC_IKE_SERVER_NAME"), dc_->value("DC_IKE_CA"), dc_->value("DC_IPSEC_PSK"),
                                dc_->value("DC_DNS_TUNNEL")});
        hosts::setServiceURLOverride(service.baseURL());
        // The screens drive the real engine and SDK, as the program does; alerts stay recorded.
        AlertServices s = services();
        s.appManager = &AppManager::shared();
        s.vpn = AlertServices::defaults().vpn;
        AlertServices::install(s);

        // Started by hand, the helper stays until it is stopped (systemd would start it again on demand).
        helper_ = std::make_unique<test::HelperProcess>(nullptr, test::helperProgram(), std::vector<std::string>{},
                                                        "/usr/sbin/nft", std::filesystem::path{},
                                                        std::vector<std::string>{"--tunnel-lost-after", "3", "--no-idle-exit",
                                                                                 "--runtime-dir", runtime_.path().string(),
                                                                                 "--resolver-file", clientResolverFile()});
        ASSERT_TRUE(helper_->running()) << helper_->output();
        zevu::ZevuTestAPI::reset();
        zevu::ZevuTestAPI::setSimulatedTunnels(false);
        zevu::ZevuTestAPI::setServiceURL(service.baseURL());
        zevu::ZevuTestAPI::setProviderSocket(helper_->socketPath());
        before_ = clientState();

        // A user the service knows, signed in on an earlier run, who chose the protocol.
        User user;
        user.setVpnUsername(std::string(fake::kVPNUserName));
        user.setVpnPassword(password_);
        user.setIsUserNotMigratedToFA(false);
        user.setIsUserNotMigratedToEmail(false);
        user.setStatus(User::Status::Active);
        user.setLoggedIn(true);
        PreservedPreferences preferences;
        preferences.setAutomaticProtocol(false);
        preferences.setSelectedProtocol(protocol_);
        Zevu::configureSDK(User(), MorvexVPNService::makeZevu);
        // The application leaves TCP out of the SDK's choice; the SDK dials it when
        // nothing excludes it, which is how its TCP tunnel is reached from the dashboard here.
        if (protocol_ == Protocol::TCP) zevu::ZevuManager::sharedInstance()->setExcludeProtocols({});
        traffic_ = NotificationCenter::defaultCenter().addObserver(ZevuTypes::transmittedPacketsNotification,
                                                                     [this](const Notification& n) {
            if (const auto* t = n.objectAs<ZevuTypes::DataTransmission>()) {
                std::lock_guard lock(mutex_);
                totals_ = *t;
            }
        });
        // The launch caches the SDK's country list a few seconds in; the recommended city is
        // dialled through it.
        bool catalogued = false;
        MorvexVPNService::makeZevuDataFetcher().loadCountries({}, [&](auto&&...) { catalogued = true; });
        ASSERT_TRUE(waitUntil([&] { return catalogued; }));
        // The tunnels' providers are installed: the helper has their engines.
        zevu::ExtensionManager::shared().activate(std::nullopt);
        ASSERT_TRUE(waitUntil([] { return AppPreferences().wgSystemExtensionStatus() == SystemExtensionStatus::Activated; }));
        ASSERT_TRUE(waitUntil([] { return AppPreferences().openVPNSystemExtensionStatus() == SystemExtensionStatus::Activated; }));
    }
    void TearDown() override {
        if (firewallWatched_.listener) firewallWatched_.listener->firewall = firewallWatched_.firewall;
        firewallWatched_ = {};
        traffic_ = {};
        states_token_ = {};
        if (dc_ && dc_->ready() && std::getenv("MORVEX_DATACENTRE_STATE")) {
            zevu::ZevuTestAPI::reset();
            // Answers still on their way (a recommended location, a request) arrive in this test,
            // not in the next one, whose stores are others.
            test::settle([] { return zevu::ZevuTestAPI::settle(); });
            test::settleRequests();
            zevu::ZevuTestAPI::setSimulatedTunnels(true);
            helper_.reset();
            // A case that failed with the kill switch on leaves its table (the helper's gone, the
            // namespace stays), which would hold the network for the cases after it.
            if (!killSwitchTable().empty()) test::runQuietly("nft delete table inet morvexvpn_killswitch");
            hosts::setServiceURLOverride(std::nullopt);
            AlertTest::TearDown();
        }
    }

    ZevuTypes::DataTransmission totals() {
        std::lock_guard lock(mutex_);
        return totals_;
    }
    std::string requestLog() const {
        std::string paths;
        for (const auto& r : service.requests()) paths += r.method + " " + r.path + "\n";
        return paths;
    }
    std::string alertsShown() const {
        std::string titles;
        for (const auto& s : presenter->shown) titles += "\"" + s.alert.title + "\" ";
        return titles;
    }

    // The application's window on its dashboard.
    struct Screen {
        appkit::Application app;
        appkit::Window window{QSize(760, 500)};
        InitialViewController* root = nullptr;
        DashboardViewController* dashboard = nullptr;
        S title() const { return dashboard->connectionPanel()->model().state.value().title; }
        QAbstractButton* connectButton() const { return dashboard->connectButton()->buttonConnect(); }
    };
    void openDashboard(Screen& s) {
        registerStoryboards();
        s.root = qobject_cast<InitialViewController*>(
            appkit::Storyboard::named(kMainStoryboard)->instantiateController(InitialViewController::kStoryboardID));
        ASSERT_NE(s.root, nullptr);
        s.window.setContentViewController(s.root);
        s.window.show();
        ASSERT_TRUE(waitUntil([&] { return s.root->selectedPage() == Page::MainContent; }));
        auto* content = qobject_cast<AppMainViewController*>(s.root->pageController(Page::MainContent));
        ASSERT_NE(content, nullptr);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<DashboardViewController*>(content->currentPageController()); }));
        s.dashboard = qobject_cast<DashboardViewController*>(content->currentPageController());
        ASSERT_TRUE(waitUntil([&] { return s.connectButton()->isVisible(); }));
    }
    void connect(Screen& s) {
        ASSERT_EQ(s.title(), S::Disconnected);
        // The first click may only fetch the recommended location; the user clicks again then.
        QTest::mouseClick(s.connectButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.title() != S::Disconnected || AppPreferences().recommendedServer() != nullptr; }));
        if (s.title() == S::Disconnected) QTest::mouseClick(s.connectButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.title() == S::Connected; }))
            << "alerts shown: " << alertsShown() << "\nrequests: " << requestLog() << "\nhelper:\n" << helper_->output();
    }

    // The bars the dashboard raised, as "title|message".
    std::vector<std::string> bars() {
        std::lock_guard lock(mutex_);
        return bars_;
    }
    void watchBars() {
        bars_token_ = NotificationCenter::defaultCenter().addObserver(ShowNotificationBarNotification, [this](const Notification& n) {
            if (const auto* bar = n.objectAs<NotificationBarTypes::Notification>()) {
                std::lock_guard lock(mutex_);
                bars_.push_back(bar->title + "|" + bar->message);
            }
        });
    }
    // How often, from now to the case's end, the listener switched the kill switch on (each call
    // still made).
    std::shared_ptr<std::atomic<int>> countFirewallEnables() {
        auto enables = std::make_shared<std::atomic<int>>(0);
        const auto listener = Zevu::stateListener();
        firewallWatched_ = {listener, listener->firewall};
        listener->firewall.enable = [enables, enable = listener->firewall.enable](const std::string& ip,
                                                                                  const std::string& protocol) {
            ++*enables;
            enable(ip, protocol);
        };
        return enables;
    }
    // The states the listener posts, from now on; whether one that `holds` came (waiting for it).
    void watchStates() {
        states_token_ = NotificationCenter::defaultCenter().addObserver(ZevuTypes::stateNotification, [this](const Notification& n) {
            if (const auto* info = n.objectAs<ZevuTypes::ConnectionInfo>()) {
                std::lock_guard lock(mutex_);
                states_.push_back(*info);
            }
        });
    }
    void clearStates() {
        std::lock_guard lock(mutex_);
        states_.clear();
    }
    bool sawState(const std::function<bool(const ZevuTypes::ConnectionInfo&)>& holds,
                  std::chrono::milliseconds timeout = test::kWaitTimeout) {
        return waitUntil([&] {
            std::lock_guard lock(mutex_);
            return std::any_of(states_.begin(), states_.end(), holds);
        }, timeout);
    }
    // The client namespace's addresses, routes and policy rules (the helper's charon adds its rule).
    std::string clientState() const {
        const std::string ns = dc_->clientNamespace();
        return test::networkState(ns) + test::policyRules(ns);
    }
    // The protocol the dashboard names for the live connection.
    static std::string shownProtocol(const Screen& s) {
        return s.dashboard->connectionPanel()->model().state.value().protocolText;
    }
    // The engine's process (its /proc comm) and how the kill switch's table names its interface.
    const char* engineName() const {
        return protocol_ == Protocol::WireGuard                               ? "wireguard-go"
               : protocol_ == Protocol::IKEv2 || protocol_ == Protocol::IPSec ? "charon"
                                                                              : "openvpn";
    }
    std::string tableNamesInterface() const {
        return protocol_ == Protocol::WireGuard                               ? "oifname \"mvwg"
               : protocol_ == Protocol::IKEv2 || protocol_ == Protocol::IPSec ? "oifname \"ipsec0\""
                                                                              : "oifname \"mvov";
    }
    // The protocol words whose engines the helper has.
    std::vector<std::string> engines() const {
        zevu::detail::ProviderLink link(helper_->socketPath());
        const auto answer = link.call({"tunnelEngines"});
        std::vector<std::string> words;
        if (!answer || !std::holds_alternative<std::string>(answer->reply)) return words;
        std::stringstream list(std::get<std::string>(answer->reply));
        for (std::string w; std::getline(list, w, ',');) words.push_back(w);
        return words;
    }
public:
    bool dcRuns(const std::string& command) const {
        return std::system(("ip netns exec " + dc_->dcNamespace() + " " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

protected:
    test::TempDir runtime_;
    // The client namespace's resolver file (its /etc/resolv.conf here), which the helper writes.
    std::string clientResolverFile() const { return "/etc/netns/" + dc_->clientNamespace() + "/resolv.conf"; }
    std::unique_ptr<test::DataCentre> dc_;
    std::unique_ptr<test::HelperProcess> helper_;
    std::string before_;
    ObserverToken traffic_;
    ObserverToken bars_token_;
    ObserverToken states_token_;
    // The listener whose kill-switch calls countFirewallEnables wraps, and the calls it had.
    struct {
        std::shared_ptr<StateListener> listener;
        StateListener::Firewall firewall;
    } firewallWatched_;
    std::vector<ZevuTypes::ConnectionInfo> states_;
    std::mutex mutex_;
    ZevuTypes::DataTransmission totals_;
    std::vector<std::string> bars_;
};

// The cases alike for every protocol.
class RealTunnelProtocolTest : public RealTunnelTest, public ::testing::WithParamInterface<Protocol> {
protected:
    void SetUp() override {
        protocol_ = GetParam();
        RealTunnelTest::SetUp();
    }
};

std::string protocolName(const ::testing::TestParamInfo<Protocol>& info) { return wordOf(info.param); }

// IKEv2's and IPSec's own cases.
class RealIpsecTest : public RealTunnelProtocolTest {};

// OpenVPN's own cases.
class RealOpenVpnTest : public RealTunnelTest {
protected:
    void SetUp() override {
        protocol_ = Protocol::UDP;
        RealTunnelTest::SetUp();
    }
};

// The VPN server refuses the password the application holds.
class RealWrongPasswordTest : public RealTunnelProtocolTest {
protected:
    void SetUp() override {
        password_ = "not-the-vpn-password";
        RealTunnelProtocolTest::SetUp();
    }
};

// Before the protocols' table: its server-dies case leaves the data centre without an OpenVPN
// server. (Parameterised suites run in the order their first case stands in this file.)
TEST_P(RealWrongPasswordTest, AWrongPasswordShowsTheAuthenticationErrorAndLeavesNothingRunning) {
    // The service hands out the server's profile (the account changed since), and the VPN server
    // itself refuses the password the application holds.
    if (protocol_ == Protocol::UDP)
        service.route("GET", fake::kOpenVpnProfilePath,
                      fake::Answer::json({{"server_name", dc_->value("DC_OVPN_SERVER_NAME")},
                                          {"ca", dc_->value("DC_OVPN_CA")},
                                          {"tls_crypt", dc_->value("DC_OVPN_TLS_CRYPT")}}));
    else
        service.route("GET", fake::kIpsecProfilePath,
                      fake::Answer::json({{"server_name", dc_->value("DC_IKE_SERVER_NAME")},
                                          {"ca", dc_->value("DC_IKE_CA")},
                                          {"psk", dc_->value("DC_IPSEC_PSK")}}));
    watchBars();
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.title() != S::Disconnected || AppPreferences().recommendedServer() != nullptr; }));
    if (screen.title() == S::Disconnected) QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
    const std::string expected = localized("cannot.connect") + "|" + localized("error.5001");
    ASSERT_TRUE(waitUntil([&] {
        const auto b = bars();
        return std::find(b.begin(), b.end(), expected) != b.end();
    })) << helper_->output();
    EXPECT_NE(helper_->output().find("ended: auth-failed"), std::string::npos) << helper_->output();
    EXPECT_EQ(screen.title(), S::Disconnected);
    // Nothing left running: no engine, no interface, no rule, the routes as they were.
    EXPECT_EQ(test::processIn(dc_->clientNamespace(), engineName()), 0);
    EXPECT_TRUE(waitUntil([&] { return clientState() == before_; })) << clientState();
}

INSTANTIATE_TEST_SUITE_P(Protocols, RealWrongPasswordTest, ::testing::Values(Protocol::UDP, Protocol::IKEv2, Protocol::IPSec),
                         protocolName);

TEST_P(RealTunnelProtocolTest, FromTheDashboardCarriesTheTrafficTheCardAndTotalsShow) {
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    // Before the tunnel the service sees the desktop's own address.
    ASSERT_EQ(service.requestsTo("/zevu/v1/location").size(), 0u);

    connect(screen);
    if (HasFatalFailure()) return;
    EXPECT_NE(test::networkState(dc_->clientNamespace()), before_);
    EXPECT_EQ(shownProtocol(screen), dashboard::protocolDisplayText(wordOf(protocol_))) << helper_->output();
    // The card's address is the one the service saw the connection come from: the exit.
    auto card = [&] { return screen.dashboard->connectionPanel()->model().state.value().quickConnectName; };
    EXPECT_TRUE(waitUntil([&] { return card().ends_with(std::string(" - ") + kExitAddress); })) << card();
    const auto lookups = service.requestsTo("/zevu/v1/location");
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(lookups.back().remoteAddress, kExitAddress);

    // The totals are reported while something shows them, as the details card does (its own
    // test shows it says so); the card itself is left shut, so that it asks the service nothing.
    zevu::ZevuManager::sharedInstance()->setTrafficWatched(true);

    // A transfer each way moves the totals by what crossed the tunnel (give or take the packets'
    // own headers, 2 % here, and what else the desktop sent meanwhile): at least what the echo sent
    // back, each way. What was sent may be more: an engine short of processor time may drop some
    // of what it is handed before it counts it.
    Echo echo(dc_->inetNamespace());
    ASSERT_TRUE(echo.ready());
    // The totals count from a connection's second report on (the application's totals last across
    // connections): they move once this tunnel has carried something since its first. A datagram
    // now and then makes sure it does (WireGuard's keepalives would; IKE's tunnels are silent).
    const auto atConnect = totals();
    ASSERT_TRUE(waitUntil([&] {
        nudgeEcho();
        return totals().bitsIn > atConnect.bitsIn;
    })) << helper_->output();
    const auto before = totals();
    const std::size_t sent = kDatagram * kDatagrams;
    const std::size_t received = echoTransfer();
    ASSERT_GE(received, sent * 9 / 10);
    ASSERT_TRUE(waitUntil([&] {
        const auto t = totals();
        return t.bitsOut - before.bitsOut >= received * 95 / 100 && t.bitsIn - before.bitsIn >= received * 95 / 100;
    })) << "echoed " << received << " of " << sent << "; the totals moved out " << totals().bitsOut - before.bitsOut
        << ", in " << totals().bitsIn - before.bitsIn << "\nhelper:\n"
        << helper_->output();
    EXPECT_LE(totals().bitsOut - before.bitsOut, sent * 105 / 100);
    EXPECT_LE(totals().bitsIn - before.bitsIn, received * 105 / 100);

    // Disconnecting leaves the desktop's addresses and routes as they were.
    QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.title() == S::Disconnected; }));
    EXPECT_TRUE(waitUntil([&] { return clientState() == before_; }))
        << clientState();
}

// With the tunnel up, with the kill switch off and then on, a name resolves through the tunnel's
// own resolver and no query leaves on the client's link (with the kill switch on, not even one
// sent to the home router on purpose); IPv6 is refused at once; the link's own subnet stays
// outside the tunnel. Each disconnect puts the resolver file back, and the home router answers again.
TEST_P(RealTunnelProtocolTest, NamesResolveThroughTheTunnelsResolverAndNoQueryLeavesOnTheLink) {
    const std::string file = clientResolverFile();
    const std::string homeFile = fileText(file);
    ASSERT_EQ(homeFile, "nameserver " + dc_->value("DC_DNS_ROUTER") + "\n");
    // Without a tunnel the home router answers (it names itself).
    ASSERT_EQ(resolveName("resolver.morvex.test"), dc_->value("DC_DNS_ROUTER"));
    LinkDnsCount onLink(dc_->dcNamespace(), dc_->value("DC_NAME") + "-dcl");
    ASSERT_TRUE(onLink.ready());

    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    for (const bool killSwitch : {false, true}) {
        SCOPED_TRACE(killSwitch ? "kill switch on" : "kill switch off");
        PreservedPreferences().setEnableIKS(killSwitch);
        connect(screen);
        if (HasFatalFailure()) return;
        if (killSwitch) {
            const std::string named = tableNamesInterface();
            ASSERT_TRUE(waitUntil([&] { return killSwitchTable().find(named) != std::string::npos; }))
                << killSwitchTable() << helper_->output();
        }
        const auto queriesBefore = onLink.packets();
        ASSERT_TRUE(queriesBefore);
        EXPECT_EQ(fileText(file).find("nameserver " + dc_->value("DC_DNS_ROUTER")), std::string::npos) << fileText(file);
        // The tunnel's resolver answers, names of the world resolve, and nothing asked the link.
        EXPECT_EQ(resolveName("resolver.morvex.test"), dc_->value("DC_DNS_TUNNEL")) << fileText(file) << helper_->output();
        EXPECT_EQ(resolveName(dc_->value("DC_DNS_NAME").c_str()), dc_->value("DC_DNS_NAME_ADDRESS"));
        EXPECT_EQ(onLink.packets(), queriesBefore);
        // The link's own subnet stays outside the tunnel, whatever the protocol: the home router
        // is reached on the link.
        EXPECT_NE(test::commandOutput("ip route get " + dc_->value("DC_DNS_ROUTER")).find("dev " + dc_->value("DC_CLIENT_INTERFACE")),
                  std::string::npos)
            << test::commandOutput("ip route get " + dc_->value("DC_DNS_ROUTER"));
        // No tunnel carries IPv6: a connection over it is refused at once, not left to time out.
        const int v6 = ipv6ConnectError();
        EXPECT_TRUE(v6 == EHOSTUNREACH || v6 == ENETUNREACH) << std::strerror(v6);
        if (killSwitch) {
            // The table lets DNS through to the tunnel's resolver alone; a query to the home router
            // is dropped on its way out, and nothing reaches the link.
            const std::string table = killSwitchTable();
            EXPECT_NE(table.find("ip daddr " + dc_->value("DC_DNS_TUNNEL") + " udp dport 53 accept"), std::string::npos) << table;
            EXPECT_NE(table.find("udp dport 53 drop"), std::string::npos) << table;
            EXPECT_EQ(sendQuery(dc_->value("DC_DNS_ROUTER"), "resolver.morvex.test"), EPERM);
            EXPECT_EQ(onLink.packets(), queriesBefore);
        }

        QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return screen.title() == S::Disconnected; }));
        EXPECT_TRUE(waitUntil([&] { return fileText(file) == homeFile; })) << fileText(file) << helper_->output();
        if (killSwitch) {
            AlertServices::installed().vpn->disableFirewall();
            ASSERT_TRUE(waitUntil([] { return killSwitchTable().empty(); })) << helper_->output();
        }
        EXPECT_EQ(resolveName("resolver.morvex.test"), dc_->value("DC_DNS_ROUTER"));
    }
    PreservedPreferences().setEnableIKS(false);
}

TEST_F(RealTunnelTest, TheKillSwitchLetsTheTunnelThroughAndHoldsTheNetworkWhenItDrops) {
    PreservedPreferences().setEnableIKS(true);
    // The drop is held, not redialled (a redial's new tunnel would take the traffic while this
    // case looks at the table alone; the redial through the table has a case of its own).
    PreservedPreferences().setAutoReconnectOnConnectionDrop(false);
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    connect(screen);
    if (HasFatalFailure()) return;
    // A second after the connected location the listener switches the kill switch on: the table
    // names the interface the engine made.
    ASSERT_TRUE(waitUntil([] { return !killSwitchTable().empty(); })) << helper_->output();
    const std::string table = killSwitchTable();
    EXPECT_NE(table.find("oifname \"mvwg"), std::string::npos) << table;
    EXPECT_EQ(table.find('*'), std::string::npos) << table;
    // Behind it, the tunnel carries the traffic and the service still sees the exit.
    Echo echo(dc_->inetNamespace());
    ASSERT_TRUE(echo.ready());
    EXPECT_GE(echoTransfer(), kDatagram * kDatagrams * 9 / 10);
    const int port = QUrl(QString::fromStdString(service.baseURL())).port();
    EXPECT_TRUE(reachesService(port));

    // The path to the server is cut (the data centre drops what the client sends it; the server
    // itself stays for the tests after this one): the tunnel drops, the table stays, and nothing
    // gets out around the tunnel.
    const std::string cut = "ip netns exec " + dc_->dcNamespace() + " nft ";
    ASSERT_EQ(std::system((cut + "'add table inet cutpath; add chain inet cutpath cut { type filter hook prerouting "
                                  "priority -200; }; add rule inet cutpath cut udp dport 51820 drop'").c_str()), 0);
    userSends();
    ASSERT_TRUE(waitUntil([&] { return screen.title() != S::Connected; }));
    ASSERT_TRUE(waitUntil([&] { return clientState() == before_; }))
        << helper_->output();
    EXPECT_FALSE(killSwitchTable().empty());
    // The service's own port stays open (the way back: sign-in, the tunnel's credentials); anything
    // else to the same address is refused at the send.
    EXPECT_TRUE(reachesService(port));
    EXPECT_FALSE(datagramLeaves());

    // Switched off (the sheet's or the settings' way, through the SDK's firewall manager), the
    // network is back at once.
    AlertServices::installed().vpn->disableFirewall();
    ASSERT_TRUE(waitUntil([] { return killSwitchTable().empty(); })) << helper_->output();
    EXPECT_TRUE(reachesService(port));
    EXPECT_TRUE(datagramLeaves());
    EXPECT_EQ(std::system((cut + "delete table inet cutpath").c_str()), 0);
}

TEST_P(RealTunnelProtocolTest, WithTheKillSwitchOnARedialAfterTheEngineDiesComesBackThroughTheTable) {
    PreservedPreferences().setEnableIKS(true);
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    watchStates();
    ASSERT_TRUE(Zevu::stateListener());
    const auto enables = countFirewallEnables();
    connect(screen);
    if (HasFatalFailure()) return;
    // A second after the connected location the table is loaded: it names the interface the
    // engine made, never a pattern.
    const std::string named = tableNamesInterface();
    ASSERT_TRUE(waitUntil([&] { return *enables > 0 && killSwitchTable().find(named) != std::string::npos; }))
        << killSwitchTable() << helper_->output();
    const int enabledBefore = *enables;
    EXPECT_EQ(killSwitchTable().find('*'), std::string::npos) << killSwitchTable();
    // The table lets the service through by its address and port, beside the VPN server.
    const int port = QUrl(QString::fromStdString(service.baseURL())).port();
    EXPECT_NE(killSwitchTable().find(std::string("ip daddr ") + kServiceAddress + " tcp dport " + std::to_string(port) +
                                     " accept comment \"service\""),
              std::string::npos)
        << killSwitchTable();
    const std::string server = serverOfTable(killSwitchTable());
    ASSERT_FALSE(server.empty()) << killSwitchTable();
    clearStates();
    const std::size_t lookups = service.requestsTo(fake::kLocationPath).size();
    const char* credentials = protocol_ == Protocol::WireGuard                               ? fake::kWireGuardPeersPath
                              : protocol_ == Protocol::IKEv2 || protocol_ == Protocol::IPSec ? fake::kIpsecProfilePath
                                                                                             : fake::kOpenVpnProfilePath;
    const std::size_t asked = service.requestsTo(credentials).size();

    // Whatever leaves the client from now on is counted where it arrives in the data centre,
    // unless it goes to the VPN server or the service (or is the link's own IPv6 housekeeping).
    const std::string link = dc_->value("DC_NAME") + "-dcl";  // the data centre's end of the client's link
    ASSERT_FALSE(link.empty());
    struct Uncount {
        const RealTunnelTest* test;
        ~Uncount() { test->dcRuns("nft delete table inet morvex_test_leaks"); }
    } uncount{this};
    ASSERT_TRUE(dcRuns("nft add table inet morvex_test_leaks"));
    ASSERT_TRUE(dcRuns("nft add counter inet morvex_test_leaks leaks"));
    ASSERT_TRUE(dcRuns("nft add chain inet morvex_test_leaks in '{ type filter hook prerouting priority -300; policy accept; }'"));
    ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_leaks in iifname " + link + " ip daddr != '{ " + server + ", " +
                       kServiceAddress + " }' counter name leaks"));
    ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_leaks in iifname " + link + " meta nfproto ipv6 meta l4proto != ipv6-icmp counter name leaks"));

    // The client's engine dies (a crash): the tunnel drops and the table holds the network.
    const pid_t engine = test::processIn(dc_->clientNamespace(), engineName());
    ASSERT_NE(engine, 0) << helper_->output();
    // What the service answered before has expired by the redial: it must be asked again.
    zevu::detail::ProviderDialer::forgetServiceAnswers();
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    ASSERT_TRUE(sawState([](const ZevuTypes::ConnectionInfo& i) { return i.state == S::Disconnected && !i.manualDisconnection; }))
        << helper_->output();
    EXPECT_FALSE(killSwitchTable().empty());
    // Every protocol alike, the listener redials by itself, through the table: the service is
    // asked again for the tunnel's credentials, by its address, and the tunnel comes back.
    ASSERT_TRUE(sawState([](const ZevuTypes::ConnectionInfo& i) { return i.state == S::Connected; }))
        << "alerts shown: " << alertsShown() << "\nrequests: " << requestLog() << "\nhelper:\n" << helper_->output();
    EXPECT_GT(service.requestsTo(credentials).size(), asked) << requestLog();
    EXPECT_NE(killSwitchTable().find(named), std::string::npos) << killSwitchTable();

    // Through the table and the new tunnel, "what is my IP" answers the exit, and the traffic passes.
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo(fake::kLocationPath).size() > lookups; })) << helper_->output();
    EXPECT_EQ(service.requestsTo(fake::kLocationPath).back().remoteAddress, kExitAddress);
    auto card = [&] { return screen.dashboard->connectionPanel()->model().state.value().quickConnectName; };
    EXPECT_TRUE(waitUntil([&] { return card().ends_with(std::string(" - ") + kExitAddress); })) << card();
    Echo echo(dc_->inetNamespace());
    ASSERT_TRUE(echo.ready());
    EXPECT_GE(echoTransfer(), kDatagram * kDatagrams * 9 / 10) << helper_->output();

    // Nothing got out around the tunnel but to the server and the service.
    const std::string counted = commandOutputIn(dc_->dcNamespace(), "nft list counter inet morvex_test_leaks leaks");
    EXPECT_NE(counted.find("packets 0 "), std::string::npos) << counted;

    // Switched off (after the listener has switched it on for this connection), the table goes.
    ASSERT_TRUE(waitUntil([&] { return *enables > enabledBefore; }));
    AlertServices::installed().vpn->disableFirewall();
    EXPECT_TRUE(waitUntil([] { return killSwitchTable().empty(); })) << helper_->output();
}

TEST_P(RealTunnelProtocolTest, WithTheKillSwitchOnADroppedPathShowsTheCountdownSheetAndReconnectsAtZero) {
    PreservedPreferences().setEnableIKS(true);
    // The kill switch's sheet is a real sheet on the window here: its countdown ends it and reconnects.
    AlertServices withSheets = AlertServices::installed();
    withSheets.presenter = std::make_shared<QtAlertPresenter>();
    AlertServices::install(withSheets);
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    watchStates();
    ASSERT_TRUE(Zevu::stateListener());
    const auto enables = countFirewallEnables();
    connect(screen);
    if (HasFatalFailure()) return;
    const std::string named = tableNamesInterface();
    ASSERT_TRUE(waitUntil([&] { return killSwitchTable().find(named) != std::string::npos; }))
        << killSwitchTable() << helper_->output();
    const int port = QUrl(QString::fromStdString(service.baseURL())).port();
    auto sheet = [&] { return qobject_cast<appkit::AlertSheet*>(screen.window.attachedSheet()); };
    auto countdown = [&]() -> AutoDialView* {
        auto* s = sheet();
        return s && s->messageText() == localized("alert.iks.UTC.title") ? qobject_cast<AutoDialView*>(s->accessoryView())
                                                                          : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return *enables > 0; }));
    clearStates();

    // What leaves the client beside the tunnel is counted where it arrives in the data centre, for
    // the whole drop and the way back: anything but the VPN servers' addresses (every data centre
    // of the list lives on the data centre's loopback) and the service's port.
    const std::string link = dc_->value("DC_NAME") + "-dcl";
    struct Tables {
        const RealTunnelTest* test;
        ~Tables() {
            test->dcRuns("nft delete table inet morvex_test_cut");
            test->dcRuns("nft delete table inet morvex_test_beside");
        }
    } tables{this};
    const std::string servers = "ip daddr != { 192.0.2.0/24, 198.51.100.0/25 } ip daddr != { " + std::string(kServiceAddress) + " }";
    ASSERT_TRUE(dcRuns("nft add table inet morvex_test_beside"));
    ASSERT_TRUE(dcRuns("nft add counter inet morvex_test_beside beside"));
    ASSERT_TRUE(dcRuns("nft add chain inet morvex_test_beside in '{ type filter hook prerouting priority -300; policy accept; }'"));
    ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_beside in iifname " + link + " " + servers + " counter name beside"));
    ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_beside in iifname " + link + " ip daddr " + kServiceAddress +
                       " tcp dport != " + std::to_string(port) + " counter name beside"));
    ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_beside in iifname " + link +
                       " meta nfproto ipv6 meta l4proto != ipv6-icmp counter name beside"));
    auto beside = [&] { return commandOutputIn(dc_->dcNamespace(), "nft list counter inet morvex_test_beside beside"); };

    // The path to the VPN servers fails: the data centre drops what the client sends to any of them.
    ASSERT_TRUE(dcRuns("nft add table inet morvex_test_cut"));
    ASSERT_TRUE(dcRuns("nft add chain inet morvex_test_cut in '{ type filter hook prerouting priority -200; policy accept; }'"));
    ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_cut in iifname " + link + " ip daddr '{ 192.0.2.0/24, 198.51.100.0/25 }' drop"));
    ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_cut in iifname " + link + " ip6 daddr 2001:db8:5::/64 drop"));
    userSends();

    // The drop is found, the redial through the table gets no answer, and the window says so: the
    // kill switch's sheet with its countdown, over a dashboard that says disconnected.
    ASSERT_TRUE(sawState([](const ZevuTypes::ConnectionInfo& i) { return i.state == S::Disconnected && !i.manualDisconnection; }))
        << helper_->output();
    ASSERT_TRUE(waitUntil([&] { return countdown() != nullptr; }, std::chrono::minutes(3)))
        << "requests:\n" << requestLog() << "helper:\n" << helper_->output();
    EXPECT_TRUE(countdown()->isCounting());
    EXPECT_EQ(screen.title(), S::Disconnected);
    EXPECT_TRUE(sawState([](const ZevuTypes::ConnectionInfo& i) { return i.state == S::UnableToConnect; }));
    // What the sheet says is what the machine does: no tunnel's routes, the table holds the
    // network, nothing but the service's port gets out.
    EXPECT_TRUE(waitUntil([&] { return clientState() == before_; })) << clientState();
    EXPECT_FALSE(killSwitchTable().empty());
    EXPECT_FALSE(datagramLeaves());
    EXPECT_TRUE(reachesService(port));
    EXPECT_NE(beside().find("packets 0 "), std::string::npos) << beside();

    const int enabledBefore = *enables;
    // The path comes back; nobody touches the sheet. At zero the countdown ends it and reconnects,
    // through the table.
    clearStates();
    ASSERT_TRUE(dcRuns("nft delete table inet morvex_test_cut"));
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
    {
        std::lock_guard lock(mutex_);
        EXPECT_TRUE(std::none_of(states_.begin(), states_.end(), [](const auto& i) { return i.state == S::Connected; }))
            << "connected before the countdown ran out";
    }
    ASSERT_TRUE(waitUntil([&] { return screen.title() == S::Connected; }, std::chrono::minutes(1)))
        << "requests:\n" << requestLog() << "helper:\n" << helper_->output();
    EXPECT_NE(killSwitchTable().find(named), std::string::npos) << killSwitchTable();
    Echo echo(dc_->inetNamespace());
    ASSERT_TRUE(echo.ready());
    EXPECT_GE(echoTransfer(), kDatagram * kDatagrams * 9 / 10) << helper_->output();
    EXPECT_NE(beside().find("packets 0 "), std::string::npos) << beside();

    // Switched off after the listener has switched it on for this connection, the table goes.
    ASSERT_TRUE(waitUntil([&] { return *enables > enabledBefore; }));
    AlertServices::installed().vpn->disableFirewall();
    EXPECT_TRUE(waitUntil([] { return killSwitchTable().empty(); })) << helper_->output();
}

TEST_P(RealTunnelProtocolTest, AServerThatDiesDropsTheTunnelAndTheEngineRedials) {
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    watchStates();
    connect(screen);
    if (HasFatalFailure()) return;
    // The tunnel runs over the protocol whose server goes away, not over one the SDK fell back to.
    ASSERT_EQ(shownProtocol(screen), dashboard::protocolDisplayText(wordOf(protocol_))) << helper_->output();
    clearStates();
    // The data centre's server of this protocol goes away (the others stay for the tests after).
    // The IKE responder serves both IKE protocols of the tests after: it falls silent instead, its
    // packets dropped in the data centre by a table of the test's, gone after it (the provider's
    // own test kills it).
    const bool ike = protocol_ == Protocol::IKEv2 || protocol_ == Protocol::IPSec;
    struct Unblock {
        const RealTunnelTest* test;
        bool on = false;
        ~Unblock() {
            if (on) test->dcRuns("nft delete table inet morvex_test_silence");
        }
    } unblock{this};
    if (ike) {
        ASSERT_TRUE(dcRuns("nft add table inet morvex_test_silence"));
        unblock.on = true;
        ASSERT_TRUE(dcRuns("nft add chain inet morvex_test_silence in '{ type filter hook prerouting priority -10; policy accept; }'"));
        ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_silence in udp dport '{ 500, 4500 }' drop"));
    } else {
        const std::string pid = dc_->value(protocol_ == Protocol::UDP   ? "DC_OVPN_UDP_PID"
                                           : protocol_ == Protocol::TCP ? "DC_OVPN_TCP_PID"
                                                                        : "DC_WG_PID");
        ASSERT_FALSE(pid.empty());
        ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
    }
    userSends();
    // The drop reaches the listener as a disconnection nobody asked for, and the engine dials again.
    // charon finds the silence by its own dead-peer check, which may come up to twice its delay
    // (three times the helper's lost-after) and its resends after the server's last word.
    EXPECT_TRUE(sawState([](const ZevuTypes::ConnectionInfo& i) {
        return i.state == S::Disconnected && !i.manualDisconnection && !i.cancelled;
    }, std::chrono::minutes(1))) << helper_->output();
    EXPECT_TRUE(sawState([](const ZevuTypes::ConnectionInfo& i) { return i.state == S::Connecting; }));
    const auto last = AppPreferences().lastConnection();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->connectionInitiatedBy, ZevuTypes::ConnectionInitiatedBy::AutoReconnect);
}

INSTANTIATE_TEST_SUITE_P(Protocols, RealTunnelProtocolTest,
                         ::testing::Values(Protocol::WireGuard, Protocol::UDP, Protocol::TCP, Protocol::IKEv2, Protocol::IPSec), protocolName);

TEST_P(RealIpsecTest, NoCredentialLiesInTheProvidersFilesTheEnginesCommandLineOrEnvironment) {
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    connect(screen);
    if (HasFatalFailure()) return;
    EXPECT_EQ(shownProtocol(screen), dashboard::protocolDisplayText(wordOf(protocol_)));
    const pid_t charon = test::processIn(dc_->clientNamespace(), "charon");
    ASSERT_NE(charon, 0) << helper_->output();
    std::vector<std::string> secrets{fake::kSamplePassword};
    if (protocol_ == Protocol::IPSec) {
        const std::string psk = dc_->value("DC_IPSEC_PSK");
        secrets.push_back(psk);
        secrets.push_back(tunnelSecret(psk));
    }
    const std::string files = test::filesUnder(runtime_.path());
    EXPECT_FALSE(files.empty());  // charon's settings are there
    for (const auto& secret : secrets) {
        EXPECT_EQ(files.find(secret), std::string::npos);
        for (const char* what : {"cmdline", "environ"}) EXPECT_EQ(test::processFile(charon, what).find(secret), std::string::npos) << what;
    }
    // The provider reports charon's real interface (the kill switch lets it through by name).
    EXPECT_NE(helper_->output().find("runs on ipsec0"), std::string::npos) << helper_->output();
    QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.title() == S::Disconnected; }));
    EXPECT_TRUE(waitUntil([&] { return clientState() == before_; })) << clientState();
    EXPECT_EQ(test::processIn(dc_->clientNamespace(), "charon"), 0);
}

// The UDP ports a process holds in this process's network namespace (the client's), as ss lists them.
std::set<int> udpPortsOf(pid_t pid) {
    std::set<int> ports;
    std::istringstream lines(test::commandOutput("ss -H -u -l -n -p"));
    const std::string owner = "pid=" + std::to_string(pid) + ",";
    for (std::string line; std::getline(lines, line);) {
        if (line.find(owner) == std::string::npos) continue;
        std::istringstream fields(line);
        std::string state, received, sent, local;
        fields >> state >> received >> sent >> local;
        if (const auto colon = local.rfind(':'); colon != std::string::npos) ports.insert(std::atoi(local.c_str() + colon + 1));
    }
    return ports;
}

TEST_P(RealIpsecTest, BesideTheAdministratorsOwnCharonTheTunnelComesUpAndLeavesThatCharonItsPortsRuleAndRoutes) {
    // The administrator's own strongSwan, as strongswan-starter runs it: /usr/lib/ipsec/charon with
    // the machine's configuration, on UDP 500 and 4500 of every address, with its rule 220 and
    // table 220, here in the client namespace and with a /run of its own (the host's
    // /run/charon.pid is never touched). Its rule and route of a tunnel of its own stand beside
    // them (an address no test reaches). All of it goes after the case; the namespace goes with the
    // data centre anyway.
    const std::string ns = dc_->clientNamespace();
    const std::string theirs = "172.31.220.0/24";
    test::TempDir scratch;
    struct Administrators {
        std::string ns, theirs;
        pid_t charon = -1;
        ~Administrators() {
            test::endSpawned(charon);  // charon removes its own rule 220 as it ends
            test::runQuietly("ip -n " + ns + " route del " + theirs + " table 220");
            test::runQuietly("ip -n " + ns + " rule del to " + theirs + " pref 220 lookup 220");
        }
    } administrators{ns, theirs};
    administrators.charon = test::spawnLogged({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                               "mount -t tmpfs -o mode=0755 tmpfs /run && exec /usr/lib/ipsec/charon"},
                                              scratch.path() / "charon.log");
    const pid_t charon = administrators.charon;
    ASSERT_GT(charon, 0);
    auto runs = [charon] { return ::kill(charon, 0) == 0 && test::processFile(charon, "comm") == "charon\n"; };
    auto holdsIkePorts = [charon] {
        const auto ports = udpPortsOf(charon);
        return ports.contains(500) && ports.contains(4500);
    };
    ASSERT_TRUE(waitUntil([&] { return runs() && holdsIkePorts(); })) << test::fileText(scratch.path() / "charon.log");
    ASSERT_TRUE(waitUntil([&] { return test::commandOutput("ip -n " + ns + " rule show pref 220").find("lookup 220") != std::string::npos; }));
    ASSERT_TRUE(test::runQuietly("ip -n " + ns + " rule add to " + theirs + " pref 220 lookup 220"));
    ASSERT_TRUE(test::runQuietly("ip -n " + ns + " route add " + theirs + " via 198.51.100.129 table 220"));
    auto administratorsRouting = [&] {
        return test::commandOutput("ip -n " + ns + " rule show pref 220; ip -n " + ns + " -6 rule show pref 220; ip -n " + ns +
                                   " route show table 220; ip -n " + ns + " -6 route show table 220");
    };
    const std::string routing = administratorsRouting();
    ASSERT_NE(routing.find("to " + theirs + " lookup 220"), std::string::npos) << routing;
    ASSERT_NE(routing.find(theirs + " via 198.51.100.129"), std::string::npos) << routing;
    const std::string before = clientState();

    // The user's tunnel comes up beside it and carries the traffic: the service sees the exit.
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    connect(screen);
    if (HasFatalFailure()) return;
    EXPECT_EQ(shownProtocol(screen), dashboard::protocolDisplayText(wordOf(protocol_))) << helper_->output();
    auto card = [&] { return screen.dashboard->connectionPanel()->model().state.value().quickConnectName; };
    EXPECT_TRUE(waitUntil([&] { return card().ends_with(std::string(" - ") + kExitAddress); })) << card();
    Echo echo(dc_->inetNamespace());
    ASSERT_TRUE(echo.ready());
    EXPECT_GE(echoTransfer(), kDatagram * kDatagrams * 9 / 10) << helper_->output();
    // The helper's charon took random ports of its own and a rule and table of its own; the
    // administrator's kept theirs.
    pid_t ours = 0;
    std::istringstream pids(test::commandOutput("ip netns pids " + ns));
    for (std::string line; std::getline(pids, line);) {
        const pid_t pid = static_cast<pid_t>(std::atol(line.c_str()));
        if (pid > 0 && pid != charon && test::processFile(pid, "comm") == "charon\n") ours = pid;
    }
    ASSERT_NE(ours, 0) << helper_->output();
    const auto oursPorts = udpPortsOf(ours);
    EXPECT_FALSE(oursPorts.empty());
    EXPECT_FALSE(oursPorts.contains(500));
    EXPECT_FALSE(oursPorts.contains(4500));
    EXPECT_TRUE(holdsIkePorts());
    EXPECT_EQ(administratorsRouting(), routing);
    const std::string table = std::to_string(helper::kCharonTable);
    EXPECT_NE(test::commandOutput("ip -n " + ns + " rule show pref " + std::to_string(helper::kCharonRulePriority))
                  .find("from all lookup " + table),
              std::string::npos);
    EXPECT_NE(test::commandOutput("ip -n " + ns + " route show table " + table).find("default dev ipsec0"), std::string::npos);

    // Disconnected, the desktop is as it was with the administrator's charon: it still runs, on its
    // ports, and its rule and route in table 220 are there.
    QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.title() == S::Disconnected; }));
    EXPECT_TRUE(waitUntil([&] { return clientState() == before; })) << clientState() << "\nwas\n" << before;
    EXPECT_TRUE(waitUntil([&] { return ::kill(ours, 0) != 0; }));
    EXPECT_TRUE(runs());
    EXPECT_TRUE(holdsIkePorts());
    EXPECT_EQ(administratorsRouting(), routing);
}

INSTANTIATE_TEST_SUITE_P(Protocols, RealIpsecTest, ::testing::Values(Protocol::IKEv2, Protocol::IPSec), protocolName);


TEST_F(RealOpenVpnTest, FailuresWithoutFallbackShowTheirErrorsAndLeaveNothingRunning) {
    PreservedPreferences().setConnectToFallback(false);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        int code;
    };
    const Case cases[] = {
        {"a server whose certificate is for another name",
         [this] {
             service.route("GET", fake::kOpenVpnProfilePath,
                           fake::Answer::json({{"server_name", "other.zevu.invalid"},
                                               {"ca", dc_->value("DC_OVPN_CA")},
                                               {"tls_crypt", dc_->value("DC_OVPN_TLS_CRYPT")}}));
         },
         [this] {
             service.route("GET", fake::kOpenVpnProfilePath,
                           fake::Answer::json({{"server_name", dc_->value("DC_OVPN_SERVER_NAME")},
                                               {"ca", dc_->value("DC_OVPN_CA")},
                                               {"tls_crypt", dc_->value("DC_OVPN_TLS_CRYPT")}}));
         },
         zevu::ErrorCode::ServerIdentityMismatch},
        {"UDP blocked on the way to a server that answers",
         [this] {
             dcRuns("nft add table inet morvex_test_block");
             dcRuns("nft add chain inet morvex_test_block in '{ type filter hook prerouting priority -10; policy accept; }'");
             dcRuns("nft add rule inet morvex_test_block in udp dport " + dc_->value("DC_OVPN_UDP_PORT") + " drop");
         },
         [this] { dcRuns("nft delete table inet morvex_test_block"); }, zevu::ErrorCode::ProtocolBlocked},
    };
    watchBars();
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return screen.title() != S::Disconnected || AppPreferences().recommendedServer() != nullptr; }));
        if (screen.title() == S::Disconnected) QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
        const std::string expected = localized("cannot.connect") + "|" + localized("error." + std::to_string(c.code));
        EXPECT_TRUE(waitUntil([&] {
            const auto b = bars();
            return std::find(b.begin(), b.end(), expected) != b.end();
        })) << helper_->output();
        EXPECT_TRUE(waitUntil([&] { return screen.title() == S::Disconnected; }));
        // This data centre's client only: other tests' engines may run beside it.
        EXPECT_EQ(test::processIn(dc_->clientNamespace(), "openvpn"), 0);
        EXPECT_TRUE(waitUntil([&] { return clientState() == before_; }));
        c.undo();
        if (HasFailure()) return;
    }
}

TEST_F(RealOpenVpnTest, UdpBlockedWithTheAutomaticProtocolComesUpOverTheNextProtocolOfTheOrder) {
    Screen screen;
    openDashboard(screen);
    if (HasFatalFailure()) return;
    // Connected once over UDP, which the automatic choice then tries first.
    connect(screen);
    if (HasFatalFailure()) return;
    EXPECT_EQ(shownProtocol(screen), "UDP");
    QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.title() == S::Disconnected; }));
    PreservedPreferences().setAutomaticProtocol(true);
    // UDP is dropped on its way into the data centre (by a table of the test's, gone after it).
    ASSERT_TRUE(dcRuns("nft add table inet morvex_test_block"));
    ASSERT_TRUE(dcRuns("nft add chain inet morvex_test_block in '{ type filter hook prerouting priority -10; policy accept; }'"));
    ASSERT_TRUE(dcRuns("nft add rule inet morvex_test_block in udp dport " + dc_->value("DC_OVPN_UDP_PORT") + " drop"));
    struct Unblock {
        const RealOpenVpnTest* test;
        ~Unblock() { test->dcRuns("nft delete table inet morvex_test_block"); }
    } unblock{this};

    // The next of the SDK's order (IKEv2, WireGuard, UDP, TCP, IPSec) that the helper has an engine
    // for, TCP left out as the application leaves it out.
    const auto installed = engines();
    std::string next;
    for (const char* word : {"IKEV", "WireGuard", "IPSEC"})
        if (next.empty() && std::find(installed.begin(), installed.end(), word) != installed.end()) next = word;
    ASSERT_FALSE(next.empty());
    connect(screen);
    if (HasFatalFailure()) return;
    EXPECT_EQ(shownProtocol(screen), dashboard::protocolDisplayText(next)) << helper_->output();
    EXPECT_NE(helper_->output().find("starts UDP"), std::string::npos);
    EXPECT_NE(helper_->output().find("starts " + next), std::string::npos);
    // Through the protocol that connected, the service sees the exit.
    auto card = [&] { return screen.dashboard->connectionPanel()->model().state.value().quickConnectName; };
    EXPECT_TRUE(waitUntil([&] { return card().ends_with(std::string(" - ") + kExitAddress); })) << card();
}

}  // namespace
}  // namespace morvex
