#include "zevu/internal/ServiceClient.h"

#include <future>

#include <QUrlQuery>

#include <nlohmann/json.hpp>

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

// Sends the request and waits for its answer (the completion runs on the main thread).
morvex::http::DataResponse exchange(morvex::http::Request request, std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<std::promise<morvex::http::DataResponse>>();
    auto answer = promise->get_future();
    request.deadline = std::chrono::duration<double>(timeout).count();
    request.maximumBodySize = 64 * 1024;
    auto task = session().request(std::move(request), nullptr, true,
                                  [promise](const morvex::http::DataResponse& r) { promise->set_value(r); });
    // The session's own deadline ends the exchange; the wait gives it a little more.
    if (answer.wait_for(timeout + std::chrono::seconds(5)) != std::future_status::ready) {
        if (task) task->cancel();
        morvex::http::DataResponse r;
        r.error = morvex::http::urlError(morvex::http::URLError::timedOut);
        return r;
    }
    return answer.get();
}

std::optional<std::string> ipv4(const std::string& text) {
    auto a = morvex::killswitch::canonicalAddress(text);
    if (!a || a->find(':') != std::string::npos) return std::nullopt;
    return a;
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
    if (!base) return morvex::fail(makeError(ErrorCode::ServiceUnavailable, "No VPN service is configured for this device."));
    morvex::http::Request request;
    request.url = QUrl(QString::fromStdString(*base + "/zevu/v1/wireguard/peers"));
    request.method = morvex::http::Method::POST;
    request.headers.set("Accept", "application/json");
    request.headers.set("Authorization",
                        "Basic " + morvex::tunnel::encodeBase64(credential.username + ":" + credential.password));
    request.setJSONBody({{"public_key", morvex::tunnel::encodeBase64(publicKey)},
                         {"server", server},
                         {"endpoint", endpoint + ":" + std::to_string(port)}});
    const auto r = exchange(std::move(request), timeout);
    if (r.error) {
        const int status = r.response ? r.response->statusCode : 0;
        if (status == 401 || status == 403)
            return morvex::fail(makeError(ErrorCode::AuthenticationFailed, "The VPN service refused the account."));
        return morvex::fail(makeError(status ? ErrorCode::ServiceRefused : ErrorCode::ServiceUnavailable,
                                      "The VPN service could not register this device: " + r.error->localizedDescription()));
    }
    try {
        const auto body = nlohmann::json::parse(r.data.value_or(""));
        WireGuardPeer peer;
        auto key = morvex::tunnel::decodeBase64(body.at("server_public_key").get<std::string>());
        std::string address = body.at("address").get<std::string>();
        if (const auto slash = address.find('/'); slash != std::string::npos) address.resize(slash);
        const auto a = ipv4(address);
        const auto g = ipv4(body.at("gateway").get<std::string>());
        if (!key || key->size() != 32 || !a || !g) throw std::invalid_argument("fields");
        peer.serverKey = std::move(*key);
        peer.address = *a;
        peer.gateway = *g;
        peer.endpoint = endpoint;
        peer.port = port;
        return peer;
    } catch (const std::exception&) {
        return morvex::fail(makeError(ErrorCode::ServiceRefused, "The VPN service's answer cannot be read."));
    }
}

// A server's profile for a protocol, asked of the service with the VPN account: the answer's JSON
// body, or why there is none (a refused account is an authentication failure).
static morvex::Result<nlohmann::json> fetchServerProfile(const ZevuCredential& credential, const std::string& path,
                                                        const std::string& server, const std::string& kind,
                                                        std::chrono::milliseconds timeout) {
    const auto base = serviceBaseURL();
    if (!base) return morvex::fail(makeError(ErrorCode::ServiceUnavailable, "No VPN service is configured for this device."));
    morvex::http::Request request;
    QUrl url(QString::fromStdString(*base + path));
    QUrlQuery query;
    query.addQueryItem("server", QString::fromStdString(server));
    url.setQuery(query);
    request.url = url;
    request.headers.set("Accept", "application/json");
    request.headers.set("Authorization",
                        "Basic " + morvex::tunnel::encodeBase64(credential.username + ":" + credential.password));
    const auto r = exchange(std::move(request), timeout);
    if (r.error) {
        const int status = r.response ? r.response->statusCode : 0;
        if (status == 401 || status == 403)
            return morvex::fail(makeError(ErrorCode::AuthenticationFailed, "The VPN service refused the account."));
        return morvex::fail(makeError(status ? ErrorCode::ServiceRefused : ErrorCode::ServiceUnavailable,
                                      "The VPN service gave no " + kind + " profile: " + r.error->localizedDescription()));
    }
    try {
        return nlohmann::json::parse(r.data.value_or(""));
    } catch (const std::exception&) {
        return morvex::fail(makeError(ErrorCode::ServiceRefused, "The VPN service's answer cannot be read."));
    }
}

morvex::Result<OpenVpnProfile> fetchOpenVpnProfile(const ZevuCredential& credential, const std::string& server,
                                                   std::chrono::milliseconds timeout) {
    auto answer = fetchServerProfile(credential, "/zevu/v1/openvpn/profile", server, "OpenVPN", timeout);
    if (!answer) return morvex::fail(answer.error());
    try {
        const auto& body = *answer;
        OpenVpnProfile profile;
        profile.serverName = body.at("server_name").get<std::string>();
        auto ca = morvex::tunnel::decodeBase64(body.at("ca").get<std::string>());
        auto key = morvex::tunnel::decodeBase64(body.at("tls_crypt").get<std::string>());
        if (!ca || !key) throw std::invalid_argument("fields");
        profile.certificateAuthority = std::move(*ca);
        profile.tlsCryptKey = std::move(*key);
        // The provider checks each field's shape again; what it would refuse is refused here already.
        morvex::tunnel::Intent probe;
        probe.protocol = morvex::tunnel::Protocol::OpenVpnUdp;
        probe.server = "192.0.2.1";
        probe.port = 1;
        probe.username = "u";
        probe.password = "p";
        probe.serverName = profile.serverName;
        probe.certificateAuthority = profile.certificateAuthority;
        probe.tlsCryptKey = profile.tlsCryptKey;
        if (!morvex::tunnel::parseIntent(morvex::tunnel::writeIntent(probe)).intent) throw std::invalid_argument("shape");
        return profile;
    } catch (const std::exception&) {
        return morvex::fail(makeError(ErrorCode::ServiceRefused, "The VPN service's OpenVPN profile cannot be read."));
    }
}

morvex::Result<std::string> lookUpPublicAddress(std::chrono::milliseconds timeout) {
    const auto base = serviceBaseURL();
    if (!base) return morvex::fail(makeError(ErrorCode::ServiceUnavailable, "No VPN service is configured for this device."));
    morvex::http::Request request;
    request.url = QUrl(QString::fromStdString(*base + "/zevu/v1/location"));
    request.headers.set("Accept", "application/json");
    const auto r = exchange(std::move(request), timeout);
    if (r.error) return morvex::fail(makeError(ErrorCode::ServiceUnavailable, r.error->localizedDescription()));
    try {
        const auto body = nlohmann::json::parse(r.data.value_or(""));
        auto ip = morvex::killswitch::canonicalAddress(body.at("ip").get<std::string>());
        if (!ip) throw std::invalid_argument("ip");
        return *ip;
    } catch (const std::exception&) {
        return morvex::fail(makeError(ErrorCode::ServiceRefused, "The VPN service's answer cannot be read."));
    }
}

morvex::Result<IpsecProfile> fetchIpsecProfile(const ZevuCredential& credential, const std::string& server,
                                               std::chrono::milliseconds timeout) {
    auto answer = fetchServerProfile(credential, "/zevu/v1/ipsec/profile", server, "IKE", timeout);
    if (!answer) return morvex::fail(answer.error());
    try {
        const auto& body = *answer;
        IpsecProfile profile;
        profile.serverName = body.at("server_name").get<std::string>();
        auto ca = morvex::tunnel::decodeBase64(body.at("ca").get<std::string>());
        auto psk = morvex::tunnel::decodeBase64(body.at("psk").get<std::string>());
        if (!ca || !psk) throw std::invalid_argument("fields");
        profile.certificateAuthority = std::move(*ca);
        profile.presharedKey = std::move(*psk);
        // The provider checks each field's shape again; what it would refuse is refused here already.
        for (const auto protocol : {morvex::tunnel::Protocol::IKEv2, morvex::tunnel::Protocol::IPSec}) {
            morvex::tunnel::Intent probe;
            probe.protocol = protocol;
            probe.server = "192.0.2.1";
            probe.port = 500;
            probe.username = "u";
            probe.password = "p";
            probe.serverName = profile.serverName;
            probe.certificateAuthority = profile.certificateAuthority;
            probe.presharedKey = profile.presharedKey;
            if (!morvex::tunnel::parseIntent(morvex::tunnel::writeIntent(probe)).intent) throw std::invalid_argument("shape");
        }
        return profile;
    } catch (const std::exception&) {
        return morvex::fail(makeError(ErrorCode::ServiceRefused, "The VPN service's IKE profile cannot be read."));
    }
}

}  // namespace zevu::detail
