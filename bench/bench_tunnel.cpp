// A real tunnel through the application's SDK layer against the bare engine started by hand, in
// turns, in one local data centre (tools/datacentre), for each protocol (WireGuard, OpenVPN over
// UDP and over TCP, IKEv2, IPSec): the time from the request to the first packet through the
// tunnel (an echo of the server's address inside the tunnel, which only the tunnel reaches; for
// IKEv2 and IPSec the WireGuard server's 10.8.0.1 inside the data centre), and the throughput
// through each (iperf3 to the data centre's internet side).
//
// "By hand" is what a person would type. WireGuard: wireguard-go, its configuration on its control
// socket, then `ip` for the address, the MTU and the routes. OpenVPN: `openvpn --config` with the
// server's profile and the account in files, OpenVPN setting its address and routes itself. IKEv2
// and IPSec: charon (in a /run of its own, as the data centre's), then swanctl loading a
// swanctl.conf (the CA, the account, the connection) and initiating it. The SDK's way: the device
// registered with the service (WireGuard) or the server's profile fetched from it (OpenVPN, IKE)
// at the first connect (later ones reuse the service's answer for five minutes, as a redial does),
// the helper (as its own process) starting the engine (OpenVPN through its management interface,
// charon over VICI) and setting the interface up over rtnetlink where it is the provider's, and
// the provider's word that the session is up.
//
// Needs root; without it (or without what the data centre needs) it says so and measures nothing.
// Run alone it makes its data centre and runs itself again inside the client namespace.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeService.h"
#include "ReportOutput.h"
#include "TunnelSupport.h"
#include "foundation/Bundle.h"
#include "foundation/TunnelIntent.h"
#include "support/DataCentre.h"
#include "support/TestSupport.h"
#include "zevu/ZevuManager.h"
#include "zevu/ZevuTestAPI.h"
#include "zevu/internal/DeviceKeys.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using morvex::test::endSpawned;
using morvex::test::spawnLogged;

using morvex::bench::hex;
using morvex::bench::shell;
using morvex::bench::spinUntil;
constexpr const char* kServer = morvex::bench::kTunnelServer;
constexpr const char* kGateway = morvex::bench::kTunnelGateway;
constexpr const char* kInternet = morvex::bench::kInternetSide;
constexpr int kRounds = 9;

std::map<std::string, std::string> g_dc;        // what the data centre says of itself
std::string g_helperSocket;
std::string g_serviceURL;
std::string g_scratch;

// The server's address inside the tunnel of a protocol.
std::string gatewayOf(const std::string& protocol) {
    if (protocol == "UDP") return g_dc["DC_OVPN_UDP_GATEWAY"];
    if (protocol == "TCP") return g_dc["DC_OVPN_TCP_GATEWAY"];
    return kGateway;
}

// Echo requests to the server's address inside the tunnel every 5 ms until the first answer;
// runs beside whatever brings the tunnel up. The time of the first answer.
class FirstPacket {
public:
    explicit FirstPacket(std::string target) : target_(std::move(target)) {
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        thread_ = std::thread([this] { loop(); });
    }
    ~FirstPacket() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::optional<Clock::time_point> wait(std::chrono::seconds limit = 40s) {
        auto f = answered_.get_future();
        if (f.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return f.get();
    }

private:
    void loop() {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, target_.c_str(), &to.sin_addr);
        unsigned short seq = 0;
        while (!stop_) {
            unsigned char packet[16] = {ICMP_ECHO, 0, 0, 0, 0x62, 0x6d};
            packet[7] = static_cast<unsigned char>(++seq);
            unsigned long sum = 0;
            for (int i = 0; i < 16; i += 2) sum += static_cast<unsigned>(packet[i] << 8 | packet[i + 1]);
            while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
            packet[2] = static_cast<unsigned char>(~sum >> 8);
            packet[3] = static_cast<unsigned char>(~sum);
            ::sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd p{fd_, POLLIN, 0};
            const auto until = Clock::now() + 5ms;
            while (Clock::now() < until && !stop_) {
                if (::poll(&p, 1, 1) != 1) continue;
                unsigned char reply[256];
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(fd_, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &len);
                const std::size_t ihl = n > 0 ? (reply[0] & 0x0f) * 4u : 0;
                if (n > 0 && static_cast<std::size_t>(n) >= ihl + 8 && reply[ihl] == ICMP_ECHOREPLY &&
                    reply[ihl + 4] == 0x62 && reply[ihl + 5] == 0x6d && from.sin_addr.s_addr == to.sin_addr.s_addr && !done_) {
                    done_ = true;
                    answered_.set_value(Clock::now());
                }
            }
            if (done_) return;
        }
    }
    std::string target_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    bool done_ = false;
    std::promise<Clock::time_point> answered_;
    std::thread thread_;
};

// The bare engine, as a person brings it up: the time from its start to the first packet through it.
struct BareTunnel {
    pid_t engine = -1;
    std::string name = "mvbare" + std::to_string(::getpid() % 100000);
    std::optional<double> firstPacketMs;
    bool wireGuard = true;

    BareTunnel(const std::string& protocol, const std::string& privateKey) {
        wireGuard = protocol == "WireGuard";
        FirstPacket probe(gatewayOf(protocol));
        const auto start = Clock::now();
        if (wireGuard) startWireGuard(privateKey);
        else if (protocol == "IKEV" || protocol == "IPSEC") startCharon(protocol, start);
        else engine = spawnLogged({"openvpn", "--config", g_scratch + "/bare-" + protocol + ".conf"}, g_scratch + "/bare.log");
        if (const auto at = probe.wait()) firstPacketMs = std::chrono::duration<double, std::milli>(*at - start).count();
    }
    void startWireGuard(const std::string& privateKey) {
        engine = morvex::bench::startBareWireGuard(name, privateKey, g_dc["DC_WG_PUBLIC_KEY"], g_scratch + "/bare.log");
    }
    ~BareTunnel() {
        if (!charonDir.empty()) {
            endSpawned(engine);
            std::filesystem::remove_all(charonDir);
            return;
        }
        // OpenVPN takes its own routes away as it ends.
        if (wireGuard) morvex::bench::endBareWireGuard(engine);
        else endSpawned(engine);
    }

    std::string charonDir;

    // charon with its settings, then swanctl with the connection, the CA and the account.
    void startCharon(const std::string& protocol, Clock::time_point start) {
        const bool v2 = protocol == "IKEV";
        charonDir = g_scratch + "/bare-charon";
        std::filesystem::remove_all(charonDir);
        std::filesystem::create_directories(charonDir + "/run");
        std::filesystem::create_directories(charonDir + "/x509ca");
        std::ofstream(charonDir + "/strongswan.conf")
            << "charon {\n  load = openssl kdf random nonce pem pkcs1 pkcs8 x509 revocation constraints pubkey "
               "kernel-libipsec kernel-netlink socket-default vici eap-identity eap-mschapv2 xauth-generic\n"
               "  plugins {\n    vici {\n      socket = unix:///run/charon.vici\n    }\n"
               "    kernel-libipsec {\n      load = yes\n    }\n  }\n}\n";
        std::ofstream(charonDir + "/x509ca/ca.der", std::ios::binary)
            << morvex::tunnel::decodeBase64(g_dc["DC_IKE_CA"]).value_or("");
        std::ostringstream conf;
        conf << "connections {\n  bare {\n    version = " << (v2 ? 2 : 1) << "\n    remote_addrs = " << kServer
             << "\n    vips = 0.0.0.0\n    encap = yes\n    proposals = "
             << (v2 ? "aes256gcm16-prfsha256-ecp256" : "aes256-sha256-modp2048") << "\n";
        if (v2)
            conf << "    local {\n      auth = eap-mschapv2\n      eap_id = " << morvex::fake::kVPNUserName
                 << "\n    }\n    remote {\n      auth = pubkey\n      id = " << g_dc["DC_IKE_SERVER_NAME"] << "\n    }\n";
        else
            conf << "    local-psk {\n      auth = psk\n    }\n    local-xauth {\n      auth = xauth\n      xauth_id = "
                 << morvex::fake::kVPNUserName << "\n    }\n    remote {\n      auth = psk\n    }\n";
        conf << "    children {\n      bare {\n        remote_ts = 0.0.0.0/0\n        esp_proposals = "
             << (v2 ? "aes256gcm16" : "aes256-sha256") << "\n      }\n    }\n  }\n}\nsecrets {\n  "
             << (v2 ? "eap" : "xauth") << "-account {\n    id = " << morvex::fake::kVPNUserName << "\n    secret = "
             << morvex::fake::kSamplePassword << "\n  }\n";
        if (!v2) conf << "  ike-psk {\n    secret = 0s" << g_dc["DC_IPSEC_PSK"] << "\n  }\n";
        conf << "}\n";
        std::ofstream(charonDir + "/swanctl.conf") << conf.str();
        const std::string uri = "unix://" + charonDir + "/run/charon.vici";
        engine = spawnLogged({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                        "mount --bind " + charonDir + "/run /run && STRONGSWAN_CONF=" + charonDir +
                            "/strongswan.conf exec /usr/lib/ipsec/charon"},
                       g_scratch + "/bare.log");
        while (::access((charonDir + "/run/charon.vici").c_str(), F_OK) != 0 && Clock::now() - start < 10s)
            std::this_thread::sleep_for(1ms);
        shell("STRONGSWAN_CONF=" + charonDir + "/strongswan.conf swanctl --load-all --file " + charonDir +
              "/swanctl.conf --uri " + uri + " >/dev/null 2>&1 && swanctl --initiate --child bare --uri " + uri + " >/dev/null 2>&1");
    }
};

// The files a person keeps for OpenVPN by hand: the server's profile (CA, tls-crypt key) and the
// account, and one configuration per protocol.
void writeBareOpenVpnFiles() {
    const std::string dir = g_scratch + "/bare-openvpn";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    auto write = [&](const std::string& name, const std::string& text) {
        std::FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    const std::string ca = g_dc["DC_OVPN_CA"];
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t i = 0; i < ca.size(); i += 64) pem += ca.substr(i, 64) + "\n";
    write("ca.pem", pem + "-----END CERTIFICATE-----\n");
    const std::string key = hex(morvex::tunnel::decodeBase64(g_dc["DC_OVPN_TLS_CRYPT"]).value_or(""));
    std::string tlsCrypt = "-----BEGIN OpenVPN Static key V1-----\n";
    for (std::size_t i = 0; i < key.size(); i += 32) tlsCrypt += key.substr(i, 32) + "\n";
    write("tls-crypt.key", tlsCrypt + "-----END OpenVPN Static key V1-----\n");
    write("account", std::string(morvex::fake::kVPNUserName) + "\n" + morvex::fake::kSamplePassword + "\n");
    for (const std::string protocol : {"UDP", "TCP"}) {
        const bool tcp = protocol == "TCP";
        std::ostringstream c;
        c << "client\ndev mvbareov\ndev-type tun\ndisable-dco\nproto " << (tcp ? "tcp4-client" : "udp4") << "\nremote "
          << kServer << " " << g_dc[tcp ? "DC_OVPN_TCP_PORT" : "DC_OVPN_UDP_PORT"] << "\nnobind\nca " << dir
          << "/ca.pem\ntls-crypt " << dir << "/tls-crypt.key\nremote-cert-tls server\nverify-x509-name "
          << g_dc["DC_OVPN_SERVER_NAME"] << " name\ntls-version-min 1.2\ndata-ciphers AES-256-GCM:CHACHA20-POLY1305\n"
          << "auth-user-pass " << dir << "/account\npull-filter ignore \"dhcp-option\"\nverb 1\n";
        std::FILE* f = std::fopen((g_scratch + "/bare-" + protocol + ".conf").c_str(), "w");
        const std::string text = c.str();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// The SDK's tunnel: from the connect request to the first packet through it.
struct SdkTunnel {
    std::optional<double> firstPacketMs;
    explicit SdkTunnel(const std::string& protocol) {
        auto manager = zevu::ZevuManager::sharedInstance();
        FirstPacket probe(gatewayOf(protocol));
        const auto start = Clock::now();
        manager->connectWithProperties(
            zevu::ZevuProperties::initWithDedicatedHostName("bench.zevu.invalid", kServer, zevu::ZevuProtocol(protocol)),
            nullptr, nullptr);
        std::optional<Clock::time_point> at;
        auto answer = std::async(std::launch::async, [&probe] { return probe.wait(); });
        spinUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; });
        at = answer.get();
        if (at) firstPacketMs = std::chrono::duration<double, std::milli>(*at - start).count();
        spinUntil([&] { return manager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected); });
    }
    ~SdkTunnel() {
        auto manager = zevu::ZevuManager::sharedInstance();
        manager->disconnectVPN();
        spinUntil([&] { return manager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); });
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// iperf3 through whatever tunnel is up: Mbit/s received at the far end.
double throughput() {
    const std::string out = shell(std::string("iperf3 -c ") + kInternet + " -t 3 -J");
    try {
        return nlohmann::json::parse(out).at("end").at("sum_received").at("bits_per_second").get<double>() / 1e6;
    } catch (...) {
        return 0;
    }
}

std::string g_barePrivateKey;

void BM_ConnectToFirstPacket(benchmark::State& state, std::string protocol) {
    std::vector<double> sdk, bare;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            {
                BareTunnel t(protocol, g_barePrivateKey);
                if (t.firstPacketMs) bare.push_back(*t.firstPacketMs);
            }
            {
                SdkTunnel t(protocol);
                if (t.firstPacketMs) sdk.push_back(*t.firstPacketMs);
            }
        }
    }
    if (sdk.size() < kRounds || bare.size() < kRounds) state.SkipWithError("a tunnel did not come up");
    state.counters["sdk_first_packet_ms"] = median(sdk);
    state.counters["bare_first_packet_ms"] = median(bare);
    state.counters["sdk_to_bare"] = median(bare) > 0 ? median(sdk) / median(bare) : 0;
}
BENCHMARK_CAPTURE(BM_ConnectToFirstPacket, WireGuard, std::string("WireGuard"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectToFirstPacket, OpenVpnUdp, std::string("UDP"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectToFirstPacket, OpenVpnTcp, std::string("TCP"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectToFirstPacket, IKEv2, std::string("IKEV"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectToFirstPacket, IPSec, std::string("IPSEC"))->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Throughput(benchmark::State& state, std::string protocol) {
    std::vector<double> sdk, bare;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            {
                BareTunnel t(protocol, g_barePrivateKey);
                bare.push_back(t.firstPacketMs ? throughput() : 0);
            }
            {
                SdkTunnel t(protocol);
                sdk.push_back(t.firstPacketMs ? throughput() : 0);
            }
        }
    }
    state.counters["sdk_mbit_s"] = median(sdk);
    state.counters["bare_mbit_s"] = median(bare);
    state.counters["sdk_to_bare"] = median(bare) > 0 ? median(sdk) / median(bare) : 0;
}
BENCHMARK_CAPTURE(BM_Throughput, WireGuard, std::string("WireGuard"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Throughput, OpenVpnUdp, std::string("UDP"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Throughput, OpenVpnTcp, std::string("TCP"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Throughput, IKEv2, std::string("IKEV"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Throughput, IPSec, std::string("IPSEC"))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    morvex::bench::reportAloneOnStandardOutput();
    if (::geteuid() != 0) {
        std::printf("bench_tunnel: skipped: real tunnels need root\n");
        return 0;
    }
    const bool inside = std::getenv("MORVEX_DATACENTRE_STATE") != nullptr;
    morvex::test::DataCentre dc;
    if (!dc.ready()) {
        std::printf("bench_tunnel: skipped: %s\n", dc.why().c_str());
        return 0;
    }
    if (!inside) return morvex::bench::runInDataCentre(dc, argc, argv);
    for (const char* key : {"DC_CLIENT_NS", "DC_INET_NS", "DC_WG_PUBLIC_KEY", "DC_WG_UAPI", "DC_OVPN_SERVER_NAME", "DC_OVPN_CA",
                            "DC_OVPN_TLS_CRYPT", "DC_OVPN_UDP_PORT", "DC_OVPN_TCP_PORT", "DC_OVPN_UDP_GATEWAY",
                            "DC_OVPN_TCP_GATEWAY", "DC_IKE_SERVER_NAME", "DC_IKE_CA", "DC_IPSEC_PSK"})
        g_dc[key] = dc.value(key);
    char dir[] = "/tmp/morvex-bench-run-XXXXXX";
    g_scratch = ::mkdtemp(dir);
    ::setenv("MORVEX_KEYCHAIN", "file", 1);
    ::setenv("XDG_CONFIG_HOME", (g_scratch + "/config").c_str(), 1);
    QCoreApplication app(argc, argv);
    morvex::Bundle::setMainBundlePath(MORVEX_BUNDLE_DIR);

    // The service on the internet side; iperf3 there; the helper here, as its own process.
    morvex::fake::FakeService service;
    if (!morvex::bench::startServiceOnInternetSide(service, g_dc["DC_INET_NS"])) return 1;
    service.setWireGuardServer({g_dc["DC_WG_PUBLIC_KEY"], g_dc["DC_WG_UAPI"], kGateway, "10.8.0.0/24"});
    service.setOpenVpnServer({g_dc["DC_OVPN_SERVER_NAME"], g_dc["DC_OVPN_CA"], g_dc["DC_OVPN_TLS_CRYPT"]});
    writeBareOpenVpnFiles();
    service.setIpsecServer({g_dc["DC_IKE_SERVER_NAME"], g_dc["DC_IKE_CA"], g_dc["DC_IPSEC_PSK"]});
    const pid_t iperf = spawnLogged({"ip", "netns", "exec", g_dc["DC_INET_NS"], "iperf3", "-s", "-B", kInternet}, g_scratch + "/iperf.log");
    const pid_t helper = morvex::bench::startHelper(MORVEX_HELPERTOOL_PATH, g_scratch, g_helperSocket);
    if (helper < 0) return 1;

    // The bare engine's own peer on the server, as a person would add it.
    g_barePrivateKey = morvex::bench::randomKey();
    dc.addWireGuardPeer(zevu::detail::publicKeyOf(g_barePrivateKey).value_or(""), "10.8.0.200/32");

    zevu::ZevuTestAPI::setSimulatedTunnels(false);
    zevu::ZevuTestAPI::setServiceURL(service.baseURL());
    zevu::ZevuTestAPI::setProviderSocket(g_helperSocket);
    auto manager = zevu::ZevuManager::sharedInstanceWithZevuConfiguration({});
    manager->setZevuCredential(zevu::ZevuCredential(morvex::fake::kVPNUserName, morvex::fake::kSamplePassword));
    spinUntil([&] { return manager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    endSpawned(helper);
    endSpawned(iperf);
    std::filesystem::remove_all(g_scratch);
    return 0;
}
