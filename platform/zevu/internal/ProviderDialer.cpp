#include "zevu/internal/ProviderDialer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "foundation/Log.h"
#include "foundation/TunnelIntent.h"
#include "zevu/internal/DeviceKeys.h"
#include "zevu/internal/Runtime.h"
#include "zevu/internal/ServiceClient.h"

namespace zevu::detail {

namespace {

using namespace std::chrono_literals;

constexpr const char* kInstalledSocket = "/run/com.morvex.mac.vpn.helpertool.sock";
// The provider gives up on a handshake after 15 s; the dial waits a little longer than that.
constexpr auto kUpTimeout = 25s;
// Tries at the connected address, each one's deadline, and the pause before the second (the third
// waits twice as long).
constexpr int kLocateTries = 3;
constexpr auto kLocateDeadline = 10s;
constexpr auto kLocatePause = 1s;

// "key=value" items of an event; the value of `key`, or empty.
std::string valueOf(const std::vector<std::string>& items, std::string_view key) {
    for (const auto& item : items)
        if (item.size() > key.size() && item.compare(0, key.size(), key) == 0 && item[key.size()] == '=')
            return item.substr(key.size() + 1);
    return {};
}

std::uint64_t counter(const std::string& text) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    return end && *end == '\0' ? static_cast<std::uint64_t>(v) : 0;
}

// Whether the server answers at all: a TCP connection to its data centre's own port (the one its
// latency is measured on), made outside any tunnel.
bool serverAnswers(const Candidate& candidate) {
    const auto& dc = candidate.dataCenter;
    const int port = dc.port.value_or(0);
    if (!dc.ip || port <= 0 || port > 65535 || dc.ip->find('\0') != std::string::npos) return false;
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, dc.ip->c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, dc.ip->c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v6;
    } else {
        return false;
    }
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (!answered && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        answered = ::poll(&p, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return answered;
}

// What a tunnel that went down before it came up means to the caller. A protocol that got no
// answer from a server that answers otherwise is blocked on the path.
Error errorForDown(const std::string& reason, const Candidate& candidate) {
    if (reason == "auth-failed")
        return makeError(ErrorCode::AuthenticationFailed, "The VPN server refused the account's user name or password.");
    if (reason == "certificate-mismatch")
        return makeError(ErrorCode::ServerIdentityMismatch,
                         "The VPN server's certificate does not match the server's name.");
    if (reason == "no-handshake" && serverAnswers(candidate))
        return makeError(ErrorCode::ProtocolBlocked,
                         "The VPN server answers, but not over " + candidate.protocol + ": it is blocked on the way.");
    if (reason == "address-refused")
        return makeError(ErrorCode::TunnelFailed,
                         "The VPN server gave a tunnel address that is this device's own network's; nothing of it was set up.");
    if (reason == "no-handshake" || reason == "server-unreachable")
        return makeError(ErrorCode::TimedOut, "The VPN server did not answer.");
    return makeError(ErrorCode::TunnelFailed, "The tunnel ended before it came up (" + reason + ").");
}

// What the service answered lately for a server, kept five minutes for whoever asked: the OpenVPN
// and IKE profiles for the VPN account, the WireGuard peer (the server's key, its endpoint, the
// device's tunnel address) for the account, this device's key and the endpoint it was registered
// for. A redial or a new connection to the same server does not ask the service again, which it
// could not while the kill switch's table holds the network (the table lets out nothing but the
// tunnel's own passage). An answer a server proved wrong is forgotten and asked for again.
constexpr auto kProfileLifetime = std::chrono::minutes(5);

template <class Answer>
class KeptAnswers {
public:
    // The answer kept for `server` and `asker`, or the one `ask` gives (kept when it is one).
    template <class Ask>
    morvex::Result<Answer> get(const std::string& server, const std::string& asker, Ask ask) {
        {
            std::lock_guard lock(mutex_);
            const auto it = kept_.find(server);
            if (it != kept_.end() && it->second.asker == asker &&
                std::chrono::steady_clock::now() - it->second.at < kProfileLifetime)
                return it->second.answer;
        }
        morvex::Result<Answer> answer = ask();
        if (!answer) return answer;
        std::lock_guard lock(mutex_);
        kept_[server] = Kept{asker, *answer, std::chrono::steady_clock::now()};
        return answer;
    }
    void forget(const std::string& server) {
        std::lock_guard lock(mutex_);
        kept_.erase(server);
    }
    void forgetAll() {
        std::lock_guard lock(mutex_);
        kept_.clear();
    }

private:
    struct Kept {
        std::string asker;
        Answer answer;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;  // by the server's NAS identifier
};

// For the life of the process (dials may still run while it exits).
KeptAnswers<OpenVpnProfile>& openVpnProfiles() {
    static auto* kept = new KeptAnswers<OpenVpnProfile>;
    return *kept;
}
KeptAnswers<IpsecProfile>& ipsecProfiles() {
    static auto* kept = new KeptAnswers<IpsecProfile>;
    return *kept;
}
KeptAnswers<WireGuardPeer>& wireGuardPeers() {
    static auto* kept = new KeptAnswers<WireGuardPeer>;
    return *kept;
}

// The typed intent of a dial: WireGuard registers this device's key for the server; OpenVPN takes
// the server's profile and signs in with the VPN account; IKEv2 and IPSec take the server's IKE
// profile and sign in with the VPN account.
morvex::Result<morvex::tunnel::Intent> intentFor(morvex::tunnel::Protocol protocol, const Candidate& candidate,
                                                 const ZevuCredential& credential, const std::string& server,
                                                 std::uint16_t port) {
    morvex::tunnel::Intent intent;
    intent.protocol = protocol;
    intent.server = server;
    intent.port = port;
    const std::string nas = candidate.dataCenter.nasIdentifier.value_or("");
    switch (protocol) {
    case morvex::tunnel::Protocol::WireGuard: {
        const auto keys = deviceKeyPair();
        if (!keys) return morvex::fail(makeError(ErrorCode::TunnelFailed, "This device has no WireGuard key."));
        const std::string asker = credential.username + "\n" + morvex::tunnel::encodeBase64(keys->publicKey) + "\n" +
                                  server + ":" + std::to_string(port);
        auto peer = wireGuardPeers().get(nas, asker, [&] {
            return registerWireGuardPeer(credential, keys->publicKey, nas, server, port);
        });
        if (!peer) return morvex::fail(peer.error());
        intent.server = peer->endpoint;
        intent.port = peer->port;
        intent.privateKey = keys->privateKey;
        intent.serverKey = peer->serverKey;
        intent.address = peer->address;
        intent.gateway = peer->gateway;
        intent.resolvers = peer->resolvers;
        return intent;
    }
    case morvex::tunnel::Protocol::OpenVpnUdp:
    case morvex::tunnel::Protocol::OpenVpnTcp: {
        auto profile = openVpnProfiles().get(nas, credential.username, [&] { return fetchOpenVpnProfile(credential, nas); });
        if (!profile) return morvex::fail(profile.error());
        intent.username = credential.username;
        intent.password = credential.password;
        intent.serverName = profile->serverName;
        intent.certificateAuthority = std::move(profile->certificateAuthority);
        intent.tlsCryptKey = std::move(profile->tlsCryptKey);
        return intent;
    }
    case morvex::tunnel::Protocol::IKEv2:
    case morvex::tunnel::Protocol::IPSec: {
        auto profile = ipsecProfiles().get(nas, credential.username, [&] { return fetchIpsecProfile(credential, nas); });
        if (!profile) return morvex::fail(profile.error());
        intent.username = credential.username;
        intent.password = credential.password;
        if (protocol == morvex::tunnel::Protocol::IKEv2) {
            intent.serverName = profile->serverName;
            intent.certificateAuthority = std::move(profile->certificateAuthority);
        } else {
            intent.presharedKey = std::move(profile->presharedKey);
        }
        intent.resolvers = profile->resolvers;
        std::fill(profile->presharedKey.begin(), profile->presharedKey.end(), '\0');
        return intent;
    }
    default:
        return morvex::fail(makeError(ErrorCode::TunnelFailed, "No tunnel engine serves " + candidate.protocol + " on this device."));
    }
}

std::string providerLog(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "; ") + line;
    return text;
}

}  // namespace

struct ProviderDialer::Waiting {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> outcome;  // "up", or the reason of a down
};

ProviderDialer::ProviderDialer(WorkerSchedule& schedule) : schedule_(schedule), link_(socketPath()) {
    link_.setSocketPath(socketPath(), socketMustBeRoots());
    link_.setHandlers([this](const std::vector<std::string>& items) { onEvent(items); }, [this] { onClosed(); });
}

ProviderDialer::~ProviderDialer() { shutdown(); }

void ProviderDialer::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        endLookUpOfGoneTunnel();
        callbacks_ = {};
        if (waiting_) {
            std::lock_guard w(waiting_->mutex);
            if (!waiting_->outcome) waiting_->outcome = "cancelled";
            waiting_->changed.notify_all();
        }
    }
    // The queued blocks run (answering nobody now); the link closes last, which ends a tunnel
    // still up. Requests to the service are given up meanwhile, waiting or starting: an answer
    // would come on the main thread, which may be the one waiting here.
    {
        const ServiceRequestsGivenUp givenUp;
        queue_->sync([] {});
        locating_->sync([] {});
    }
    link_.close();
}

void ProviderDialer::setCallbacks(Callbacks callbacks) {
    std::lock_guard lock(mutex_);
    callbacks_ = std::move(callbacks);
}

std::string ProviderDialer::socketPath() {
    const auto settings = Runtime::get().copySettings();
    if (settings.providerSocket) return *settings.providerSocket;
#ifdef MORVEX_TEST_HOOKS
    if (const char* env = std::getenv("ZEVU_HELPER_SOCKET"); env && *env) return env;
#endif
    return kInstalledSocket;
}

Error ProviderDialer::providerError(const morvex::Error& linkError) {
    const auto refusal = morvex::helperRefusalOf(linkError);
    Error e = refusal ? makeError(ErrorCode::ProviderRefused, "The tunnel provider refused this program: " + refusal->reason)
              : morvex::helperFailureOf(linkError) == morvex::HelperFailure::NotInstalled
                  ? makeError(ErrorCode::ProviderNotInstalled, "The tunnel provider is not installed: " + linkError.message)
                  : makeError(ErrorCode::ProviderUnavailable, "The tunnel provider does not answer: " + linkError.message);
    e.underlying = std::make_shared<const morvex::Error>(linkError);
    return e;
}

bool ProviderDialer::socketMustBeRoots() { return !Runtime::get().copySettings().providerSocket; }

morvex::Result<std::vector<std::string>> ProviderDialer::installedEngines() {
    ProviderLink link(socketPath());
    link.setSocketPath(socketPath(), socketMustBeRoots());
    auto answer = link.call({"tunnelEngines"}, 10s);
    link.close();
    if (!answer) return morvex::fail(providerError(answer.error()));
    if (!std::holds_alternative<std::string>(answer->reply))
        return morvex::fail(makeError(ErrorCode::ProviderUnavailable, "The tunnel provider does not know its engines."));
    std::vector<std::string> words;
    const std::string& text = std::get<std::string>(answer->reply);
    std::size_t at = 0;
    while (at < text.size()) {
        const auto comma = text.find(',', at);
        words.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return words;
}

void ProviderDialer::onEvent(const std::vector<std::string>& items) {
    if (items.empty()) return;
    std::lock_guard lock(mutex_);
    const std::string state = valueOf(items, "state");
    if (items.front() == "state" && (state == "up" || state == "down")) {
        if (waiting_) {
            std::lock_guard w(waiting_->mutex);
            if (!waiting_->outcome) waiting_->outcome = state == "up" ? std::string("up") : valueOf(items, "reason");
            waiting_->changed.notify_all();
            return;
        }
        if (state == "down" && up_ && current_ != 0) {
            up_ = false;
            running_ = false;
            endLookUpOfGoneTunnel();
            const auto number = current_;
            if (auto cb = callbacks_.dropped) schedule_.post([cb, number] { cb(number); });
        }
        return;
    }
    if (items.front() == "bytes" && up_ && current_ != 0) {
        const auto number = current_;
        const auto received = counter(valueOf(items, "rx"));
        const auto sent = counter(valueOf(items, "tx"));
        // A tunnel that has carried nothing yet one way has nothing to count: a zero counter would
        // make the caller take the sample after it as a new base and lose what it
        // holds.
        if (received == 0 || sent == 0) return;
        lastTraffic_ = {number, received, sent};
        if (auto cb = callbacks_.traffic) schedule_.post([cb, number, received, sent] { cb(number, received, sent); });
    }
}

void ProviderDialer::onClosed() {
    std::lock_guard lock(mutex_);
    if (waiting_) {
        std::lock_guard w(waiting_->mutex);
        if (!waiting_->outcome) waiting_->outcome = "provider-closed";
        waiting_->changed.notify_all();
        return;
    }
    running_ = false;
    if (up_ && current_ != 0) {
        up_ = false;
        endLookUpOfGoneTunnel();
        const auto number = current_;
        if (auto cb = callbacks_.dropped) schedule_.post([cb, number] { cb(number); });
    }
}

void ProviderDialer::stopTunnel() {
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        current_ = 0;
        up_ = false;
        endLookUpOfGoneTunnel();
        running = std::exchange(running_, false);
    }
    if (!link_.connected()) return;  // a tunnel whose connection ended has ended with it
    if (running) {
        if (auto r = link_.call({"stopTunnel"}, 20s); !r) morvex::log::print("[ZevuSDK] stopping the tunnel: " + r.error().message);
    }
    // Without a tunnel the provider has nothing to tell this program: the connection ends now, not
    // when the provider finds it idle (which would wake it with nothing else to do). The next dial
    // connects anew.
    link_.close();
}

std::optional<Error> ProviderDialer::start(std::uint64_t number, const Candidate& candidate, const ZevuCredential& credential) {
    const auto protocol = morvex::tunnel::protocolFromWord(candidate.protocol);
    if (!protocol) return makeError(ErrorCode::TunnelFailed, "No tunnel engine serves " + candidate.protocol + " on this device.");
    const auto server = candidate.dataCenter.ip;
    if (!server || server->empty()) return makeError(ErrorCode::NoServerAvailable);
    int port = morvex::tunnel::traits(*protocol).defaultPort;
    if (auto it = candidate.dataCenter.ports.find(candidate.protocol); it != candidate.dataCenter.ports.end()) port = it->second;
    if (port <= 0 || port > 65535) return makeError(ErrorCode::NoServerAvailable);

    auto abandoned = [this, number] {
        std::lock_guard lock(mutex_);
        return number <= abandoned_;
    };
    if (abandoned()) return makeError(ErrorCode::Cancelled);
    auto intent = intentFor(*protocol, candidate, credential, *server, static_cast<std::uint16_t>(port));
    if (!intent) return intent.error();
    if (abandoned()) return makeError(ErrorCode::Cancelled);
    std::vector<std::string> command{"startTunnel"};
    for (auto& item : morvex::tunnel::writeIntent(*intent)) command.push_back(std::move(item));
    // The intent's secrets live on only in the request, which goes to the provider alone.
    std::fill(intent->password.begin(), intent->password.end(), '\0');
    std::fill(intent->privateKey.begin(), intent->privateKey.end(), '\0');
    std::fill(intent->presharedKey.begin(), intent->presharedKey.end(), '\0');

    // Waits for the tunnel's course from before the request leaves: its events may come right
    // after the reply.
    auto send = [&] {
        auto waiting = std::make_shared<Waiting>();
        {
            std::lock_guard lock(mutex_);
            if (number <= abandoned_) waiting->outcome = "cancelled";
            waiting_ = waiting;
            current_ = number;
            up_ = false;
        }
        return std::make_pair(waiting, link_.call(command, 30s));
    };
    auto [waiting, answer] = send();
    // A tunnel this program started and never stopped (an earlier run's, kept for the kill switch)
    // is ended first, once.
    if (answer && std::holds_alternative<std::int64_t>(answer->reply) && std::get<std::int64_t>(answer->reply) == 2) {
        {
            std::lock_guard lock(mutex_);
            waiting_.reset();
            running_ = true;
        }
        stopTunnel();
        std::tie(waiting, answer) = send();
    }
    auto giveUp = [this](Error e) {
        std::lock_guard lock(mutex_);
        waiting_.reset();
        current_ = 0;
        return std::optional<Error>(std::move(e));
    };
    if (!answer) {
        const int code = answer.error().code;
        if (code == 5501) return giveUp(providerError(answer.error()));
        return giveUp(makeError(ErrorCode::TunnelFailed, answer.error().message));
    }
    const auto* status = std::get_if<std::int64_t>(&answer->reply);
    if (!status || *status != 0) {
        const std::string why = providerLog(answer->log);
        return giveUp(makeError(status && *status == 1 ? ErrorCode::InvalidArgument : ErrorCode::TunnelFailed,
                                why.empty() ? "The tunnel provider refused the tunnel." : why));
    }
    bool watched = false;
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        watched = watched_;
    }
    // A new tunnel is unwatched at the provider until told; its totals come as soon as it is up.
    if (watched) tellWatch();
    std::unique_lock w(waiting->mutex);
    waiting->changed.wait_for(w, kUpTimeout, [&] { return waiting->outcome.has_value(); });
    const std::optional<std::string> outcome = waiting->outcome;
    w.unlock();
    {
        std::lock_guard lock(mutex_);
        waiting_.reset();
        if (outcome && *outcome == "up") {
            up_ = true;
            return std::nullopt;
        }
        current_ = 0;
        // Given up or cancelled: the tunnel may still be coming up, and is stopped by the caller.
        if (!outcome) return makeError(ErrorCode::TimedOut, "The tunnel did not come up in time.");
        if (*outcome == "cancelled") return makeError(ErrorCode::Cancelled);
        running_ = false;
        if (*outcome == "provider-closed")
            return makeError(ErrorCode::ProviderUnavailable, "The tunnel provider closed the connection.");
    }
    // The tunnel is gone (its routes with it): a server asked now is asked outside it.
    auto error = errorForDown(*outcome, candidate);
    const std::string nas = candidate.dataCenter.nasIdentifier.value_or("");
    if (*outcome == "certificate-mismatch" || *outcome == "auth-failed") {
        openVpnProfiles().forget(nas);
        ipsecProfiles().forget(nas);
    }
    // A WireGuard server that answers, but not this device's handshake, may have forgotten the
    // device's key: the next dial registers it again. One that does not answer at all (a path that
    // is down, or the kill switch's table, which lets nothing else reach it) keeps the peer.
    if (*protocol == morvex::tunnel::Protocol::WireGuard && *outcome == "no-handshake" &&
        error.code == ErrorCode::ProtocolBlocked)
        wireGuardPeers().forget(nas);
    return error;
}

void ProviderDialer::forgetServiceAnswers() {
    openVpnProfiles().forgetAll();
    ipsecProfiles().forgetAll();
    wireGuardPeers().forgetAll();
}

void ProviderDialer::dial(std::uint64_t number, Candidate candidate, ZevuCredential credential) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        requested_ = std::max(requested_, number);
    }
    queue_->async([this, number, candidate = std::move(candidate), credential = std::move(credential)] {
        stopTunnel();
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;  // shut down meanwhile: nothing is asked of the service
        }
        // Where the provider is may have changed since the last connection (a test, a new run).
        link_.setSocketPath(socketPath(), socketMustBeRoots());
        auto error = start(number, candidate, credential);
        if (error) stopTunnel();
        std::function<void(std::uint64_t, std::optional<Error>)> cb;
        {
            std::lock_guard lock(mutex_);
            cb = callbacks_.dialed;
        }
        if (!cb) return;  // stopped
        const bool up = !error;
        schedule_.post([cb, number, error = std::move(error)] { cb(number, error); });
        // Totals reported while the dial was being answered reach the worker before the dial's
        // answer, and so come again after it (the next report comes only once they change).
        std::lock_guard lock(mutex_);
        if (up && std::get<0>(lastTraffic_) == number && callbacks_.traffic)
            schedule_.post([cb = callbacks_.traffic, t = lastTraffic_] { cb(std::get<0>(t), std::get<1>(t), std::get<2>(t)); });
    });
}

void ProviderDialer::watchTraffic(bool watched) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || watched_ == watched) return;
        watched_ = watched;
    }
    queue_->async([this] { tellWatch(); });
}

void ProviderDialer::tellWatch() {
    bool watched = false;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || stopped_) return;
        watched = watched_;
    }
    if (!link_.connected()) return;
    auto r = link_.call({"watchTraffic", watched ? "on" : "off"}, 10s);
    if (!r) morvex::log::print("[ZevuSDK] telling the provider the traffic's watch: " + r.error().message);
    else if (const auto* code = std::get_if<std::int64_t>(&r->reply); !code || *code != 0)
        morvex::log::print("[ZevuSDK] the provider refused the traffic's watch: " + providerLog(r->log));
}

void ProviderDialer::hangUp(std::function<void()> done) {
    {
        // Events of the tunnel being ended are not handed on from now on, and a dial waiting for
        // its tunnel gives up at once.
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        current_ = 0;
        up_ = false;
        abandoned_ = requested_;
        endLookUpOfGoneTunnel();
        if (waiting_) {
            std::lock_guard w(waiting_->mutex);
            if (!waiting_->outcome) waiting_->outcome = "cancelled";
            waiting_->changed.notify_all();
        }
    }
    queue_->async([this, done = std::move(done)] {
        stopTunnel();
        std::lock_guard lock(mutex_);
        if (done && !stopped_) schedule_.post(done);
    });
}

bool ProviderDialer::tunnelGone(std::uint64_t number) const { return stopped_ || current_ != number || !up_; }

void ProviderDialer::endLookUpOfGoneTunnel() {
    locateWait_.notify_all();
    if (lookUpStop_ && tunnelGone(lookUpDial_)) lookUpStop_->giveUp();
}

void ProviderDialer::locate(std::uint64_t number) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
    }
    locating_->async([this, number] {
        // The request goes through the tunnel, from the tunnel's own address. A tunnel that ends
        // before the answer (a disconnect straight after the connect, a drop) takes the way back
        // with it: the request is given up then, and the look-up of the next tunnel, queued behind
        // it, does not wait for its deadline. One whose tunnel ended before its turn is not sent.
        auto stop = std::make_shared<ServiceRequestStop>();
        {
            std::lock_guard lock(mutex_);
            if (tunnelGone(number)) return;
            lookUpDial_ = number;
            lookUpStop_ = stop;
        }
        struct Done {
            ProviderDialer* dialer;
            ~Done() {
                std::lock_guard lock(dialer->mutex_);
                dialer->lookUpStop_.reset();
            }
        } done{this};
        const auto gone = [&] { return tunnelGone(number); };  // under mutex_
        // A request may still fail while its tunnel stays up (the service busy or refusing), and
        // the kill switch waits for this address: a failed try is made again, a little later each
        // time, while the same tunnel is up.
        auto address = lookUpPublicAddress(kLocateDeadline, stop);
        for (int attempt = 1; !address && attempt < kLocateTries; ++attempt) {
            {
                std::lock_guard lock(mutex_);
                if (gone()) return;  // given up with its tunnel, not failed
            }
            morvex::log::print("[ZevuSDK] where the connection comes out: try " + std::to_string(attempt) + " failed (" +
                               std::to_string(address.error().code) + "): " + address.error().message);
            {
                std::unique_lock lock(mutex_);
                locateWait_.wait_for(lock, attempt * kLocatePause, gone);
                if (gone()) return;
            }
            address = lookUpPublicAddress(kLocateDeadline, stop);
        }
        std::function<void(std::uint64_t, std::optional<std::string>, std::optional<Error>)> cb;
        {
            std::lock_guard lock(mutex_);
            if (gone()) return;  // an answer, or a failure, for a tunnel that has ended tells nothing
            cb = callbacks_.located;
        }
        if (!cb) return;  // stopped
        std::optional<std::string> ip;
        std::optional<Error> error;
        if (address) ip = *address;
        else error = address.error();
        schedule_.post([cb, number, ip, error] { cb(number, ip, error); });
    });
}

}  // namespace zevu::detail
