// morvex-fake-service --port N: the local back end for running the application by hand.
#include <arpa/inet.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "FakeService.h"

namespace {
// Set only by onSignal and polled by the loop at the end of main, which sleeps 100 ms between
// looks, so a stop is noticed within about that time.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// Accepts numeric addresses only: inet_pton returns 1 just when the text parses as IPv4 or IPv6,
// so a host name such as localhost is refused. The 16-byte buffer fits either form.
bool isAddressLiteral(const std::string& text) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}
}  // namespace

int main(int argc, char** argv) {
    // Every setting is collected first and applied only after all arguments have parsed, so a bad
    // argument exits with status 2 before anything is configured or listening.
    int port = 18443;
    std::string host = "127.0.0.1";
    morvex::fake::VPNAccount account = morvex::fake::VPNAccount::active;
    std::string offeredVersion;
    std::optional<morvex::fake::DownloadFault> downloadFault;
    morvex::fake::IpsecServer ipsec;
    bool ipsecGiven = false;
    // Each table maps an option to the server field it fills, so one branch of the loop serves
    // every option of a protocol; the pointers aim at the locals declared above them.
    const std::map<std::string, std::string*> ipsecOptions = {
        {"--ipsec-server-name", &ipsec.serverName},
        {"--ipsec-ca", &ipsec.certificateAuthority},
        {"--ipsec-psk", &ipsec.presharedKey},
    };
    morvex::fake::WireGuardServer wireGuard;
    bool wireGuardGiven = false;
    morvex::fake::OpenVpnServer openVpn;
    bool openVpnGiven = false;
    const std::map<std::string, std::string*> openVpnOptions = {
        {"--openvpn-server-name", &openVpn.serverName},
        {"--openvpn-ca", &openVpn.certificateAuthority},
        {"--openvpn-tls-crypt", &openVpn.tlsCryptKey},
    };
    const std::map<std::string, std::string*> wireGuardOptions = {
        {"--wireguard-uapi", &wireGuard.uapiSocket},
        {"--wireguard-public-key", &wireGuard.publicKey},
        {"--wireguard-gateway", &wireGuard.gateway},
        {"--wireguard-pool", &wireGuard.pool},
    };
    // An option given last without its value fails its own branch and lands in the
    // unknown-argument branch, status 2. A repeated option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            // strtol leaves end at the first character it did not read, so '80x' is refused; the
            // range is a TCP port's, and 0 asks for a free one.
            if (!end || *end != '\0' || value < 0 || value > 65535) {
                std::cerr << "morvex-fake-service: bad port " << argv[i] << "\n";
                return 2;
            }
            port = static_cast<int>(value);
        } else if (arg == "--listen" && i + 1 < argc) {
            host = argv[++i];
            if (!isAddressLiteral(host)) {
                std::cerr << "morvex-fake-service: --listen takes an IPv4 or IPv6 address, not " << host << "\n";
                return 2;
            }
        } else if (auto option = ipsecOptions.find(arg); option != ipsecOptions.end() && i + 1 < argc) {
            *option->second = argv[++i];
            // The Given flags mark that a protocol was asked for at all, so its server is handed
            // to the service only then.
            ipsecGiven = true;
        } else if (auto option = wireGuardOptions.find(arg); option != wireGuardOptions.end() && i + 1 < argc) {
            *option->second = argv[++i];
            wireGuardGiven = true;
        } else if (auto option = openVpnOptions.find(arg); option != openVpnOptions.end() && i + 1 < argc) {
            *option->second = argv[++i];
            openVpnGiven = true;
        } else if (arg == "--tunnel-resolver" && i + 1 < argc) {
            // One resolver inside every tunnel: WireGuard's peers and the IKE profile name it.
            wireGuard.resolver = ipsec.resolver = argv[++i];
        } else if (arg == "--vpn-account" && i + 1 < argc) {
            // An empty optional means the name is unknown.
            auto chosen = morvex::fake::vpnAccountFromName(argv[++i]);
            if (!chosen) {
                std::cerr << "morvex-fake-service: unknown VPN account state " << argv[i] << "\n";
                return 2;
            }
            account = *chosen;
        } else if (arg == "--offer-update" && i + 1 < argc) {
            offeredVersion = argv[++i];
            // Only digits and points, e.g. 2.4.1; 2.4-beta or an empty value is refused.
            if (offeredVersion.empty() || offeredVersion.find_first_not_of("0123456789.") != std::string::npos) {
                std::cerr << "morvex-fake-service: bad version " << offeredVersion << " (digits and points)\n";
                return 2;
            }
        } else if (arg == "--fail-download" && i + 1 < argc) {
            downloadFault = morvex::fake::downloadFaultFromName(argv[++i]);
            if (!downloadFault) {
                std::cerr << "morvex-fake-service: unknown download fault " << argv[i] << "\n";
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: morvex-fake-service [--listen ADDRESS] [--port N] [--vpn-account STATE]\n"
                         "                           [--offer-update VERSION] [--fail-download FAULT]\n"
                         "                           [--wireguard-uapi PATH --wireguard-public-key BASE64\n"
                         "                            [--wireguard-gateway 10.8.0.1] [--wireguard-pool 10.8.0.0/24]]\n"
                         "                           [--openvpn-server-name NAME --openvpn-ca BASE64 --openvpn-tls-crypt BASE64]\n"
                         "                           [--ipsec-server-name NAME --ipsec-ca BASE64 --ipsec-psk BASE64]\n"
                         "                           [--tunnel-resolver ADDRESS]\n"
                         "  ADDRESS: where it listens (default 127.0.0.1); N: its port (0: a free one)\n"
                         "  STATE: what the account check says: active (default), expired, disabled, inactive,\n"
                         "         no-vpn-user, wrong-password (1002), unknown-user (1003)\n"
                         "  VERSION: the version check offers it, with this service's package as the download\n"
                         "  FAULT: the first installer download fails, a retry succeeds: cut-start, cut-half,\n"
                         "         cut-end, error-500, stall (half the package, then silence)\n"
                         "  --wireguard-*: the WireGuard server (its control socket and public key, the pool's\n"
                         "         gateway and network) to which /zevu/v1/wireguard/peers adds the peers it hands out\n"
                         "  --openvpn-*: the OpenVPN servers' profile that /zevu/v1/openvpn/profile hands out (the\n"
                         "         name their certificate bears, their CA in DER and their tls-crypt key, base64)\n"
                         "  --ipsec-server-name NAME --ipsec-ca BASE64 --ipsec-psk BASE64: the IKE responders' profile\n"
                         "         that /zevu/v1/ipsec/profile hands out (IKEv2's identity and CA in DER, IPSec's PSK)\n"
                         "  --tunnel-resolver ADDRESS: the resolver inside the tunnels (IPv4), which the WireGuard\n"
                         "         peers and the IKE profile name (OpenVPN's servers push theirs)\n";
            return 0;
        } else {
            std::cerr << "morvex-fake-service: unknown argument " << arg << "\n";
            return 2;
        }
    }
    morvex::fake::FakeService service;
    // Only WireGuard is checked for completeness here: gateway and pool are optional, socket and
    // public key are not. Each setter rejects a value by throwing std::invalid_argument, turned
    // into status 2. A --tunnel-resolver alone sets no Given flag, so it reaches the service only
    // alongside a WireGuard or IPsec option.
    if (wireGuardGiven) {
        if (wireGuard.uapiSocket.empty() || wireGuard.publicKey.empty()) {
            std::cerr << "morvex-fake-service: a WireGuard server needs both --wireguard-uapi and --wireguard-public-key\n";
            return 2;
        }
        try {
            service.setWireGuardServer(wireGuard);
        } catch (const std::invalid_argument& bad) {
            std::cerr << "morvex-fake-service: " << bad.what() << "\n";
            return 2;
        }
    }
    if (openVpnGiven) {
        try {
            service.setOpenVpnServer(openVpn);
        } catch (const std::invalid_argument& bad) {
            std::cerr << "morvex-fake-service: " << bad.what() << "\n";
            return 2;
        }
    }
    if (ipsecGiven) {
        try {
            service.setIpsecServer(ipsec);
        } catch (const std::invalid_argument& bad) {
            std::cerr << "morvex-fake-service: " << bad.what() << "\n";
            return 2;
        }
    }
    // The account state is always applied, so without --vpn-account the check answers active; the
    // update offer and the download fault only when given.
    morvex::fake::setVPNAccount(service, account);
    if (!offeredVersion.empty()) morvex::fake::offerUpdate(service, offeredVersion, std::chrono::milliseconds(40));
    if (downloadFault) morvex::fake::failNextDownload(service, *downloadFault);
    // Installed before listening, so from then on SIGINT or SIGTERM ends the wait loop and stops
    // the service instead of killing the process.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The cast cannot truncate, the port having been checked to lie in 0..65535; a failed start
    // gives status 1, distinct from the usage errors' 2.
    if (!service.start(static_cast<std::uint16_t>(port), host)) {
        std::cerr << "morvex-fake-service: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    // std::endl flushes, so a caller reading through a pipe sees the address as soon as the
    // service listens.
    std::cout << "morvex-fake-service: listening on " << service.baseURL() << std::endl;
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reached only after a signal.
    service.stop();
    return 0;
}
