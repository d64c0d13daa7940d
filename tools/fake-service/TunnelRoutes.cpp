// The routes a tunnel uses: WireGuard peers handed out by the service and added to the data
// centre's server through its control socket, the OpenVPN servers' profile, the IKE responders'
// profile, and "what is my IP".
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>

#include "FakeService.h"

namespace morvex::fake {

namespace {

// A character's index in this string is its six-bit value, which is how fromBase64 maps characters
// back to bits; '=' is absent, so padding anywhere before the end fails the lookup.
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with its padding; nothing when `text` is anything else (another character, a
// length that is no multiple of four, bits left over after the last byte).
std::optional<std::string> fromBase64(std::string_view text) {
    // Empty text passes every check and decodes to an empty string, so callers that need content
    // reject it by size.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // At most two trailing '=' are counted; a third stays in the decoded part and fails the
    // alphabet lookup.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    std::uint32_t bitsSeen = 0;
    int pending = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const auto value = kBase64Alphabet.find(text[i]);
        if (value == std::string_view::npos) return std::nullopt;
        // Bits accumulate most significant first; bits pushed past the top of the 32-bit word are
        // no longer needed, because a byte is taken as soon as eight are pending.
        bitsSeen = (bitsSeen << 6) | static_cast<std::uint32_t>(value);
        pending += 6;
        // Example: "TWE=" gives T=19, W=22, E=4; after W twelve bits are pending, the top eight
        // make 0x4D and four remain, after E the byte is 0x61 with two left, so the result is
        // "Ma".
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bitsSeen >> pending) & 0xff));
        }
    }
    // The two or four bits left after the last whole byte must be zero, so each byte string has
    // only one accepted spelling.
    if ((bitsSeen & ((1u << pending) - 1)) != 0) return std::nullopt;
    return out;
}

// A WireGuard key: base64 of exactly 32 bytes.
std::optional<std::string> keyBytes(std::string_view base64) {
    // Thirty-two bytes are 44 base64 characters ending in a single '='.
    auto bytes = fromBase64(base64);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    return bytes;
}

// Lowercase, two digits per byte, high nibble first, which is the form the WireGuard control
// protocol takes keys in; a 32-byte key becomes 64 characters.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xf]);
    }
    return out;
}

// Host byte order, so callers can mask, compare and add to addresses; anything inet_pton rejects
// gives nothing.
std::optional<std::uint32_t> ipv4(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

std::string ipv4Text(std::uint32_t address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// "<IPv4>:<port>", the port 1 to 65535.
bool isIPv4Endpoint(const std::string& endpoint) {
    // The last colon splits address from port, so the text before it must be a whole dotted IPv4
    // address.
    const auto colon = endpoint.rfind(':');
    if (colon == std::string::npos || !ipv4(endpoint.substr(0, colon))) return false;
    const std::string port = endpoint.substr(colon + 1);
    // Five digits at most keeps stol from overflowing; "0" and "65536" then fail the range check,
    // while "00080" passes as 80.
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long value = std::stol(port);
    return value >= 1 && value <= 65535;
}

// Only text is folded to lowercase, so word must be given in lowercase; text must continue past
// the word with a space.
bool startsWithWord(const std::string& text, std::string_view word) {
    if (text.size() <= word.size() || text[word.size()] != ' ') return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// HTTP Basic with the VPN account's user name and password.
bool carriesVPNCredential(const RecordedRequest& request) {
    const auto authorization = request.header("Authorization");
    if (!authorization || !startsWithWord(*authorization, "basic")) return false;
    // Six characters skip "basic "; a second space would stay in and make the base64 invalid,
    // refusing the request.
    const auto credential = fromBase64(std::string_view(*authorization).substr(6));
    return credential && *credential == std::string(kVPNUserName) + ":" + kSamplePassword;
}

Answer failure(int status, const std::string& error) { return Answer::json({{"error", error}}, status); }

// The answer to a request without the VPN account's credential.
Answer credentialRefused() {
    Answer refused = failure(401, "the VPN account's credential is missing or wrong");
    // The challenge tells an HTTP client to retry with Basic credentials.
    refused.headers.emplace_back("WWW-Authenticate", "Basic realm=\"zevu\"");
    return refused;
}

// Closes its descriptor on leaving scope, so every early return in controlRequest releases the
// socket; a negative value from a failed socket() is not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted because two owners would close one descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// One request on a WireGuard control socket ("set=1…", ending in an empty line), answered with
// "errno=<n>" and an empty line. The answer's errno, or what went wrong in `problem`.
std::optional<int> controlRequest(const std::string& socketPath, const std::string& request, std::string& problem) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zero-initialised sun_path must keep a terminating zero, so the path has to be strictly
    // shorter than it.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        problem = "the control socket's path is not usable";
        return std::nullopt;
    }
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A server that takes the request and never answers must not hold the route forever.
    const timeval limit{5, 0};
    // A failed socket() is caught here before any use; with both timeouts set, a stalled send or
    // recv returns an error after five seconds.
    if (socket.get() < 0 || ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        problem = std::string("cannot reach it: ") + std::strerror(errno);
        return std::nullopt;
    }
    // send may take only part of the request, so the loop resumes at the first unsent byte;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            problem = std::string("cannot send to it: ") + std::strerror(errno);
            return std::nullopt;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[512];
    // Reading stops at the blank line ending the answer, at 4096 bytes, at end of stream or on any
    // error, the receive timeout included; what arrived is still searched.
    while (answer.find("\n\n") == std::string::npos && answer.size() < 4096) {
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    const auto at = answer.find("errno=");
    // errno= counts only at the start of the answer or of a line, so a key merely ending in errno
    // cannot match.
    if (at == std::string::npos || (at != 0 && answer[at - 1] != '\n')) {
        problem = answer.empty() ? "it closed without an answer" : "its answer has no errno";
        return std::nullopt;
    }
    try {
        // stoi reads the leading digits, so "errno=0" gives 0, meaning accepted; a missing or
        // out-of-range number throws and is reported.
        return std::stoi(answer.substr(at + 6));
    } catch (const std::exception&) {
        problem = "its errno is not a number";
        return std::nullopt;
    }
}

}  // namespace

// Tunnel configuration written by the set*Server methods and read by the routes, plus the
// WireGuard address book; each access in this code holds mutex.
struct FakeService::Tunnels {
    struct Server {
        std::string publicKey;
        std::string uapiSocket;
        // gateway, firstHost and lastHost are host byte order; the hosts are the pool without its
        // network and broadcast addresses, gateway among them.
        std::uint32_t gateway = 0;
        std::uint32_t firstHost = 0;
        std::uint32_t lastHost = 0;
        // pool is kept as given for error messages; an empty resolver means no DNS is offered.
        std::string pool;
        std::string resolver;
    };

    // Held through a whole registration, control socket included, so two registrations never take
    // one address.
    std::mutex mutex;
    std::optional<IpsecServer> ipsec;
    std::optional<Server> server;
    std::optional<OpenVpnServer> openVpn;
    // A key that registers again gets the address it was given before.
    std::map<std::string, std::uint32_t> addressOfKey;  // by the key's bytes
    std::set<std::uint32_t> taken;

    // Status tells the failed step: 401 credential, 400 body, 503 no server or no free address,
    // 502 control socket.
    Answer registerPeer(const RecordedRequest& request) {
        if (!carriesVPNCredential(request)) return credentialRefused();
        // Fields are checked before the lock, so malformed requests never wait behind a
        // registration talking to the control socket.
        const auto body = request.json();
        if (!body || !body->is_object()) return failure(400, "the body is not a JSON object");
        // A field counts only when present and a JSON string; a number or null is treated as
        // missing.
        const auto text = [&](const char* field) -> std::optional<std::string> {
            const auto it = body->find(field);
            if (it == body->end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        const auto publicKey = text("public_key");
        const auto key = publicKey ? keyBytes(*publicKey) : std::nullopt;
        if (!key) return failure(400, "\"public_key\" must be base64 of 32 bytes");
        // server is required but only checked for being non-empty.
        const auto nas = text("server");
        if (!nas || nas->empty()) return failure(400, "\"server\" must be the NAS identifier of a server");
        const auto endpoint = text("endpoint");
        if (!endpoint || !isIPv4Endpoint(*endpoint))
            return failure(400, "\"endpoint\" must be an IPv4 address and a port, as \"192.0.2.1:51820\"");

        std::lock_guard lock(mutex);
        if (!server) return failure(503, "no WireGuard server");
        std::optional<std::uint32_t> address;
        if (const auto known = addressOfKey.find(*key); known != addressOfKey.end()) address = known->second;
        for (std::uint32_t a = server->firstHost; !address && a <= server->lastHost; ++a)
            if (a != server->gateway && !taken.contains(a)) address = a;
        // A /30 pool has two hosts, one of them the gateway, so a single peer fills it.
        if (!address) return failure(503, "no free address left in " + server->pool);

        // A /32 lets the server route only this one address to the peer.
        const std::string allowed = ipv4Text(*address) + "/32";
        // The allowed addresses are replaced by the lines after replace_allowed_ips, so it comes first.
        const std::string command = "set=1\npublic_key=" + hex(*key) + "\nreplace_allowed_ips=true\nallowed_ip=" +
                                    allowed + "\n\n";
        std::string problem;
        const auto status = controlRequest(server->uapiSocket, command, problem);
        // Nothing is recorded on failure, so the address stays free and the key can try again.
        if (!status) return failure(502, "the WireGuard server at " + server->uapiSocket + ": " + problem);
        if (*status != 0)
            return failure(502, "the WireGuard server refused the peer (errno=" + std::to_string(*status) + ")");
        addressOfKey[*key] = *address;
        taken.insert(*address);
        // server_public_key goes out as the configured base64 text, not the hex sent to the
        // socket; endpoint echoes the client's own value.
        nlohmann::json answer{{"server_public_key", server->publicKey},
                              {"endpoint", *endpoint},
                              {"address", allowed},
                              {"gateway", ipv4Text(server->gateway)}};
        if (!server->resolver.empty()) answer["dns"] = nlohmann::json::array({server->resolver});
        return Answer::json(answer);
    }
};

namespace {
// Accepts 1 to 253 characters of letters, digits, hyphens and dots.
bool isDnsName(const std::string& name) {
    return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}
}  // namespace

// Each check throws before the lock, so a rejected configuration leaves the previous one in place.
void FakeService::setIpsecServer(IpsecServer wanted) {
    if (!isDnsName(wanted.serverName)) throw std::invalid_argument("the IKE server name \"" + wanted.serverName + "\" is no DNS name");
    const auto ca = fromBase64(wanted.certificateAuthority);
    if (!ca || ca->empty()) throw std::invalid_argument("the IKE server's CA is not base64");
    const auto psk = fromBase64(wanted.presharedKey);
    // Measured after decoding: 16 bytes are 24 base64 characters, 128 bytes are 172.
    if (!psk || psk->size() < 16 || psk->size() > 128) throw std::invalid_argument("the IPSec PSK is not base64 of 16 to 128 bytes");
    if (!wanted.resolver.empty() && !ipv4(wanted.resolver))
        throw std::invalid_argument("the IKE resolver \"" + wanted.resolver + "\" is no IPv4 address");
    std::lock_guard lock(tunnels_->mutex);
    tunnels_->ipsec = std::move(wanted);
}

void FakeService::setOpenVpnServer(OpenVpnServer wanted) {
    if (!isDnsName(wanted.serverName)) throw std::invalid_argument("the OpenVPN server name \"" + wanted.serverName + "\" is no DNS name");
    const auto ca = fromBase64(wanted.certificateAuthority);
    if (!ca || ca->empty()) throw std::invalid_argument("the OpenVPN server's CA is not base64");
    const auto key = fromBase64(wanted.tlsCryptKey);
    // A tls-crypt key is a 2048-bit static key, which is 256 bytes.
    if (!key || key->size() != 256) throw std::invalid_argument("the OpenVPN tls-crypt key is not base64 of 256 bytes");
    std::lock_guard lock(tunnels_->mutex);
    tunnels_->openVpn = std::move(wanted);
}

void FakeService::setWireGuardServer(WireGuardServer wanted) {
    if (!keyBytes(wanted.publicKey))
        throw std::invalid_argument("the WireGuard server's public key is not base64 of 32 bytes");
    // The limit controlRequest enforces, checked here so a bad path fails at configuration instead
    // of at the first registration.
    if (wanted.uapiSocket.empty() || wanted.uapiSocket.size() >= sizeof(sockaddr_un::sun_path))
        throw std::invalid_argument("the WireGuard server's control socket path is empty or too long");
    const auto slash = wanted.pool.find('/');
    const auto network = ipv4(wanted.pool.substr(0, slash));
    const std::string prefixText = slash == std::string::npos ? "" : wanted.pool.substr(slash + 1);
    const bool prefixIsNumber = !prefixText.empty() && prefixText.size() <= 2 &&
                                std::all_of(prefixText.begin(), prefixText.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The digit check means stoi cannot throw; above 30 no hosts remain once network and broadcast
    // are excluded.
    const int prefix = prefixIsNumber ? std::stoi(prefixText) : -1;
    if (!network || prefix < 8 || prefix > 30)
        throw std::invalid_argument("the WireGuard pool \"" + wanted.pool + "\" is no IPv4 network with a prefix of 8 to 30");
    // For /24, all ones shifted by 8 is 0xFFFFFF00; the prefix range keeps the shift between 2 and
    // 24.
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - prefix);
    if ((*network & ~mask) != 0)
        throw std::invalid_argument("the WireGuard pool \"" + wanted.pool + "\" has host bits set");
    const auto gateway = ipv4(wanted.gateway);
    const std::uint32_t broadcast = *network | ~mask;
    if (!gateway || (*gateway & mask) != *network || *gateway == *network || *gateway == broadcast)
        throw std::invalid_argument("the WireGuard gateway \"" + wanted.gateway + "\" is no host of " + wanted.pool);
    if (!wanted.resolver.empty() && !ipv4(wanted.resolver))
        throw std::invalid_argument("the WireGuard resolver \"" + wanted.resolver + "\" is no IPv4 address");

    std::lock_guard lock(tunnels_->mutex);
    tunnels_->server = Tunnels::Server{wanted.publicKey, wanted.uapiSocket, *gateway, *network + 1, broadcast - 1, wanted.pool,
                                       wanted.resolver};
    // Assignments for the previous server are dropped, so every key gets an address from the new
    // pool.
    tunnels_->addressOfKey.clear();
    tunnels_->taken.clear();
}

void FakeService::installTunnelRoutes() {
    // The setters write through tunnels_, and each route holds a copy of this pointer, so later
    // configuration is what the routes read.
    tunnels_ = std::make_shared<Tunnels>();
    route("POST", kWireGuardPeersPath,
          [tunnels = tunnels_](const RecordedRequest& request) { return tunnels->registerPeer(request); });
    // A server's profile: asked with the VPN account for a server's NAS identifier.
    const auto profileRoute = [this](const char* path, std::function<Answer(const Tunnels&)> profile) {
        route("GET", path, [tunnels = tunnels_, profile = std::move(profile)](const RecordedRequest& request) {
            if (!carriesVPNCredential(request)) return credentialRefused();
            const auto nas = request.queryValue("server");
            if (!nas || nas->empty()) return failure(400, "\"server\" must be the NAS identifier of a server");
            // The builder runs under the lock, so a concurrent set*Server call cannot change the
            // server while its fields are copied out.
            std::lock_guard lock(tunnels->mutex);
            return profile(*tunnels);
        });
    };
    // Answers 503 until setOpenVpnServer has run.
    profileRoute(kOpenVpnProfilePath, [](const Tunnels& tunnels) {
        if (!tunnels.openVpn) return failure(503, "no OpenVPN server");
        return Answer::json({{"server_name", tunnels.openVpn->serverName},
                             {"ca", tunnels.openVpn->certificateAuthority},
                             {"tls_crypt", tunnels.openVpn->tlsCryptKey}});
    });
    profileRoute(kIpsecProfilePath, [](const Tunnels& tunnels) {
        if (!tunnels.ipsec) return failure(503, "no IKE responders");
        nlohmann::json answer{{"server_name", tunnels.ipsec->serverName},
                              {"ca", tunnels.ipsec->certificateAuthority},
                              {"psk", tunnels.ipsec->presharedKey}};
        // dns is present only when a resolver was configured.
        if (!tunnels.ipsec->resolver.empty()) answer["dns"] = nlohmann::json::array({tunnels.ipsec->resolver});
        return Answer::json(answer);
    });
    // Needs no credential; it answers with the caller's address as the service saw it.
    route("GET", kLocationPath, [](const RecordedRequest& request) { return Answer::json({{"ip", request.remoteAddress}}); });
}

}  // namespace morvex::fake
