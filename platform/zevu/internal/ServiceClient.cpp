#include "zevu/internal/ServiceClient.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "foundation/AddressKind.h"
#include "foundation/BoundedJson.h"
#include "foundation/HttpSession.h"
#include "foundation/KillSwitchRules.h"
#include "foundation/TunnelIntent.h"
#include "zevu/internal/Runtime.h"

namespace zevu::detail {

namespace {

// For the life of the process: it must not end after the application object at the exit.
morvex::http::Session& session() {
    static auto* s = new morvex::http::Session;
    return *s;
}

// The exchanges waiting for their answers, and whether they are given up (ServiceRequestsGivenUp).
struct Waits {
    std::mutex mutex;
    std::condition_variable changed;
    int givenUp = 0;  // how many ServiceRequestsGivenUp live
};
Waits& waits() {
    static auto* w = new Waits;
    return *w;
}

// Sends the request and waits for its answer. The completion runs on the main thread: a main
// thread that waits for this worker (a shutdown) abandons the exchange first, or both would wait
// out the deadline. A request given up through `stop` ends at once, as cancelled.
morvex::http::DataResponse exchange(morvex::http::Request request, std::chrono::milliseconds timeout,
                                    const std::shared_ptr<ServiceRequestStop>& stop = nullptr) {
    struct Answer {
        std::optional<morvex::http::DataResponse> response;
    };
    auto answer = std::make_shared<Answer>();
    auto& w = waits();
    auto cancelled = [] {
        morvex::http::DataResponse r;
        r.error = morvex::http::urlError(morvex::http::URLError::cancelled);
        return r;
    };
    const auto givenUp = [&] { return w.givenUp > 0 || (stop && stop->givenUp()); };
    {
        std::lock_guard lock(w.mutex);
        if (givenUp()) return cancelled();
    }
    request.deadline = std::chrono::duration<double>(timeout).count();
    request.maximumBodySize = 64 * 1024;
    auto task = session().request(std::move(request), nullptr, true, [answer](const morvex::http::DataResponse& r) {
        auto& w = waits();
        std::lock_guard lock(w.mutex);
        answer->response = r;
        w.changed.notify_all();
    });
    // The session's own deadline ends the exchange; the wait gives it a little more.
    std::unique_lock lock(w.mutex);
    const bool ended = w.changed.wait_for(lock, timeout + std::chrono::seconds(5),
                                          [&] { return answer->response || givenUp(); });
    if (answer->response) return *answer->response;
    lock.unlock();
    if (task) task->cancel();
    if (ended) return cancelled();
    morvex::http::DataResponse r;
    r.error = morvex::http::urlError(morvex::http::URLError::timedOut);
    return r;
}

std::optional<std::string> ipv4(const std::string& text) {
    auto a = morvex::killswitch::canonicalAddress(text);
    if (!a || a->find(':') != std::string::npos) return std::nullopt;
    return a;
}

Error noService() { return makeError(ErrorCode::ServiceUnavailable, "No VPN service is configured for this device."); }
Error unreadableAnswer() { return makeError(ErrorCode::ServiceRefused, "The VPN service's answer cannot be read."); }

// A request to the service at `base` + `path` for JSON, signed with the VPN account.
morvex::http::Request accountRequest(const std::string& base, const std::string& path, const ZevuCredential& credential) {
    morvex::http::Request request;
    request.url = QUrl(QString::fromStdString(base + path));
    request.headers.set("Accept", "application/json");
    request.headers.set("Authorization",
                        "Basic " + morvex::tunnel::encodeBase64(credential.username + ":" + credential.password));
    return request;
}

// Why an exchange signed with the VPN account failed: a refused account is an authentication
// failure; any other answer is a refusal, no answer an unavailable service. `what` says what the
// service did not give.
Error accountExchangeError(const morvex::http::DataResponse& r, const std::string& what) {
    const int status = r.response ? r.response->statusCode : 0;
    if (status == 401 || status == 403) return makeError(ErrorCode::AuthenticationFailed, "The VPN service refused the account.");
    return makeError(status ? ErrorCode::ServiceRefused : ErrorCode::ServiceUnavailable,
                     "The VPN service " + what + ": " + r.error->localizedDescription());
}

// Where a protocol's server profile is asked for, and how it is read and checked. Every profile
// holds the name the server's certificate bears, its CA and one key of the protocol's, the last
// two base64 in the answer.
struct ProfileKind {
    const char* path;
    const char* name;         // in messages: "OpenVPN", "IKE"
    const char* keyField;     // the key's name in the answer
    std::string morvex::tunnel::Intent::*key;
    std::vector<morvex::tunnel::Protocol> protocols;  // each must take the profile
    std::uint16_t port;       // any port of the protocol, for the check
};
struct ServerProfile {
    std::string serverName;
    std::string certificateAuthority;
    std::string key;
    std::vector<std::string> resolvers;
};

// The optional "dns" list of an answer: the tunnel's resolvers, in the shape the provider takes
// (throws on any other).
std::vector<std::string> resolversOf(const nlohmann::json& body) {
    const auto it = body.find("dns");
    if (it == body.end()) return {};
    std::string list;
    for (const auto& entry : it->get<std::vector<std::string>>()) list += (list.empty() ? "" : ",") + entry;
    auto resolvers = morvex::tunnel::parseResolvers(list);
    if (!resolvers) throw std::invalid_argument("dns");
    return std::move(*resolvers);
}

// A server's profile for a protocol, asked of the service with the VPN account. The provider
// checks each field's shape again; what it would refuse is refused here already.
morvex::Result<ServerProfile> fetchServerProfile(const ProfileKind& kind, const ZevuCredential& credential,
                                                 const std::string& server, std::chrono::milliseconds timeout) {
    const auto base = serviceBaseURL();
    if (!base) return morvex::fail(noService());
    auto request = accountRequest(*base, kind.path, credential);
    QUrlQuery query;
    query.addQueryItem("server", QString::fromStdString(server));
    request.url.setQuery(query);
    const auto r = exchange(std::move(request), timeout);
    if (r.error) return morvex::fail(accountExchangeError(r, "gave no " + std::string(kind.name) + " profile"));
    nlohmann::json body;
    try {
        body = morvex::json::parseWhole(r.data.value_or(""));
    } catch (const std::exception&) {
        return morvex::fail(unreadableAnswer());
    }
    try {
        ServerProfile profile;
        profile.serverName = body.at("server_name").get<std::string>();
        auto ca = morvex::tunnel::decodeBase64(body.at("ca").get<std::string>());
        auto key = morvex::tunnel::decodeBase64(body.at(kind.keyField).get<std::string>());
        if (!ca || !key) throw std::invalid_argument("fields");
        profile.certificateAuthority = std::move(*ca);
        profile.key = std::move(*key);
        profile.resolvers = resolversOf(body);
        for (const auto protocol : kind.protocols) {
            morvex::tunnel::Intent probe;
            probe.protocol = protocol;
            probe.server = "192.0.2.1";
            probe.port = kind.port;
            probe.username = "u";
            probe.password = "p";
            probe.serverName = profile.serverName;
            probe.certificateAuthority = profile.certificateAuthority;
            probe.*kind.key = profile.key;
            if (!morvex::tunnel::parseIntent(morvex::tunnel::writeIntent(probe)).intent) throw std::invalid_argument("shape");
        }
        return profile;
    } catch (const std::exception&) {
        return morvex::fail(makeError(ErrorCode::ServiceRefused,
                                      "The VPN service's " + std::string(kind.name) + " profile cannot be read."));
    }
}

}  // namespace

std::optional<std::string> serviceBaseURL() {
    auto settings = Runtime::get().copySettings();
    if (settings.apiURL) return settings.apiURL;
    if (const char* env = std::getenv("ZEVU_API_URL"); env && *env) return std::string(env);
    return std::nullopt;
}

morvex::Result<WireGuardPeer> registerWireGuardPeer(const ZevuCredential& credential, const std::string& publicKey,
                                                    const std::string& server, const std::string& endpoint,
                                                    std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto base = serviceBaseURL();
    if (!base) return morvex::fail(noService());
    auto request = accountRequest(*base, "/zevu/v1/wireguard/peers", credential);
    request.method = morvex::http::Method::POST;
    request.setJSONBody({{"public_key", morvex::tunnel::encodeBase64(publicKey)},
                         {"server", server},
                         {"endpoint", endpoint + ":" + std::to_string(port)}});
    const auto r = exchange(std::move(request), timeout);
    if (r.error) return morvex::fail(accountExchangeError(r, "could not register this device"));
    try {
        const auto body = morvex::json::parseWhole(r.data.value_or(""));
        WireGuardPeer peer;
        auto key = morvex::tunnel::decodeBase64(body.at("server_public_key").get<std::string>());
        std::string address = body.at("address").get<std::string>();
        if (const auto slash = address.find('/'); slash != std::string::npos) address.resize(slash);
        const auto a = ipv4(address);
        const auto g = ipv4(body.at("gateway").get<std::string>());
        if (!key || key->size() != 32 || !a || !g) throw std::invalid_argument("fields");
        // Addresses no tunnel may take: the answer is refused whole, nothing of it is applied.
        for (const auto& [what, value] : {std::pair{"address", *a}, std::pair{"gateway", *g}})
            if (auto why = morvex::ip::remoteAddressProblem(value); !why.empty())
                return morvex::fail(makeError(ErrorCode::ServiceRefused,
                                              "The VPN service gave a tunnel " + std::string(what) + " this device must not use: " + why + "."));
        peer.serverKey = std::move(*key);
        peer.address = *a;
        peer.gateway = *g;
        peer.endpoint = endpoint;
        peer.port = port;
        peer.resolvers = resolversOf(body);
        return peer;
    } catch (const std::exception&) {
        return morvex::fail(unreadableAnswer());
    }
}

morvex::Result<OpenVpnProfile> fetchOpenVpnProfile(const ZevuCredential& credential, const std::string& server,
                                                   std::chrono::milliseconds timeout) {
    const ProfileKind kind{"/zevu/v1/openvpn/profile", "OpenVPN", "tls_crypt", &morvex::tunnel::Intent::tlsCryptKey,
                           {morvex::tunnel::Protocol::OpenVpnUdp}, 1};
    auto profile = fetchServerProfile(kind, credential, server, timeout);
    if (!profile) return morvex::fail(profile.error());
    return OpenVpnProfile{std::move(profile->serverName), std::move(profile->certificateAuthority), std::move(profile->key)};
}

ServiceRequestsGivenUp::ServiceRequestsGivenUp() {
    auto& w = waits();
    std::lock_guard lock(w.mutex);
    ++w.givenUp;
    w.changed.notify_all();
}

ServiceRequestsGivenUp::~ServiceRequestsGivenUp() {
    auto& w = waits();
    std::lock_guard lock(w.mutex);
    --w.givenUp;
}

void ServiceRequestStop::giveUp() {
    auto& w = waits();
    std::lock_guard lock(w.mutex);
    givenUp_ = true;
    w.changed.notify_all();
}

bool ServiceRequestStop::givenUp() const { return givenUp_; }

morvex::Result<std::string> lookUpPublicAddress(std::chrono::milliseconds timeout, std::shared_ptr<ServiceRequestStop> stop) {
    const auto base = serviceBaseURL();
    if (!base) return morvex::fail(noService());
    morvex::http::Request request;
    request.url = QUrl(QString::fromStdString(*base + "/zevu/v1/location"));
    request.headers.set("Accept", "application/json");
    const auto r = exchange(std::move(request), timeout, stop);
    if (r.error) return morvex::fail(makeError(ErrorCode::ServiceUnavailable, r.error->localizedDescription()));
    try {
        const auto body = morvex::json::parseWhole(r.data.value_or(""));
        auto ip = morvex::killswitch::canonicalAddress(body.at("ip").get<std::string>());
        if (!ip) throw std::invalid_argument("ip");
        return *ip;
    } catch (const std::exception&) {
        return morvex::fail(unreadableAnswer());
    }
}

morvex::Result<IpsecProfile> fetchIpsecProfile(const ZevuCredential& credential, const std::string& server,
                                               std::chrono::milliseconds timeout) {
    const ProfileKind kind{"/zevu/v1/ipsec/profile", "IKE", "psk", &morvex::tunnel::Intent::presharedKey,
                           {morvex::tunnel::Protocol::IKEv2, morvex::tunnel::Protocol::IPSec}, 500};
    auto profile = fetchServerProfile(kind, credential, server, timeout);
    if (!profile) return morvex::fail(profile.error());
    return IpsecProfile{std::move(profile->serverName), std::move(profile->certificateAuthority), std::move(profile->key),
                        std::move(profile->resolvers)};
}

}  // namespace zevu::detail
