#include "TunnelProvider.h"

#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "HelperLog.h"
#include "TunnelLiveness.h"
#include "TunnelProbe.h"
#include "TunnelSendWatch.h"

namespace morvex::helper {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void wipe(std::string& text) { ::explicit_bzero(text.data(), text.size()); }

// The intent's secrets, wiped where they lie.
void wipeSecrets(tunnel::Intent& intent) {
    wipe(intent.privateKey);
    wipe(intent.password);
    wipe(intent.presharedKey);
}

// Overwrites the stack below the caller's frame: the frames of a parse or a start that has returned
// may still hold a short secret (one that lies in a string itself) in copies made on the way. Both
// threads may sleep long after a start (no traffic report, no tick), with nothing run there
// meanwhile to overwrite them.
[[gnu::noinline]] void scrubStack() {
    char scratch[256 * 1024];
    ::explicit_bzero(scratch, sizeof scratch);
    asm volatile("" : : "r"(scratch) : "memory");
}

// How often the tunnel is looked at while it comes up. Once it is up the provider's thread wakes
// only for what falls due (the next look at a silent server, the next session check, the next
// traffic report while the owner watches), for the engine's end and its news, and for commands.
constexpr auto kStartingTick = 20ms;
// The traffic is reported at most this often; a kill switch that holds a tunnel is looked at so.
constexpr auto kUpTick = 1s;
// A check that is due this soon is done with the work at hand rather than in a wake of its own.
constexpr auto kCoalesce = 1s;

constexpr std::int64_t kStarted = 0;
constexpr std::int64_t kInvalidIntent = 1;
constexpr std::int64_t kUserHasTunnel = 2;
constexpr std::int64_t kOtherUsersTunnel = 3;
constexpr std::int64_t kEngineFailed = 4;
constexpr std::int64_t kInterfaceFailed = 5;
// watchTraffic: the asking connection owns no tunnel.
constexpr std::int64_t kNoOwnTunnel = 2;

void report(std::string_view line) {
    print(line);
    SystemLog::info(line);
}

std::string_view phaseName(int phase) {
    switch (phase) {
    case 0: return "starting";
    case 1: return "connecting";
    default: return "up";
    }
}

}  // namespace

struct TunnelProvider::Tunnel {
    uid_t uid = 0;
    std::weak_ptr<TunnelOwner> owner;
    const TunnelOwner* ownerKey = nullptr;  // identity of the owner's connection, for ownerGone
    bool held = false;                      // kept for the kill switch, without an owner
    tunnel::Protocol protocol = tunnel::Protocol::WireGuard;
    std::string server;
    std::uint16_t port = 0;
    std::string gateway;
    std::vector<std::string> resolvers;  // the tunnel's, once known
    std::unique_ptr<TunnelEngine> engine;
    std::optional<InterfacePlan> plan;
    Phase phase = Phase::connecting;
    Clock::time_point startedAt = Clock::now();
    // The traffic as last read, and as last reported to the owner.
    TunnelNetwork::Counters counters;
    std::optional<TunnelNetwork::Counters> reported;
    Clock::time_point sessionCheckedAt = Clock::now();
    Clock::time_point heldCheckedAt{};
    // Whether the server still answers (none for a tunnel without a gateway to ask), and when the
    // counters are read next to follow it: none while the tunnel is quiet, when the send watch
    // wakes the thread at its user's next send (or where it cannot be had, a timed look).
    std::optional<TunnelLiveness> liveness;
    std::optional<Clock::time_point> liveReadAt;
    std::unique_ptr<TunnelSendWatch> sendWatch;
    bool sendWatchFailed = false;  // said once in the log; quiet looks are timed from then on
    // The owner watches the traffic: reported at most every kUpTick while it changes; `reportNow`
    // reports the totals at the next look whatever they are.
    bool watched = false;
    bool reportNow = false;
    Clock::time_point reportedAt{};
    std::unique_ptr<TunnelProbe> probe;
};

TunnelProvider::TunnelProvider(Options options, KillSwitchHolds killSwitchHolds, UserAllowed userAllowed,
                               TableSwap tableSwap)
    : options_(std::move(options)),
      killSwitchHolds_(std::move(killSwitchHolds)),
      userAllowed_(std::move(userAllowed)),
      tableSwap_(std::move(tableSwap)),
      resolver_(options_.resolver) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Routes, a resolver file and engines' files a provider left when it was killed in the middle of
    // a tunnel.
    network_.removeLeftovers();
    resolver_.recover();
    OpenVpnEngine::removeLeftovers(options_.runtimeDirectory);
    thread_ = std::thread([this] { loop(); });
}

TunnelProvider::~TunnelProvider() {
    stopAll();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TunnelProvider::wakeThread() {
    if (wakeFd_ >= 0) ::eventfd_write(wakeFd_, 1);
}

std::uint64_t TunnelProvider::wakeups() const { return wakeups_.load(); }

const std::vector<std::string_view>& TunnelProvider::names() {
    static const std::vector<std::string_view> n{"startTunnel", "stopTunnel", "tunnelStatus", "tunnelEngines",
                                                 "watchTraffic"};
    return n;
}

bool TunnelProvider::handles(std::string_view command) {
    const auto& n = names();
    return std::find(n.begin(), n.end(), command) != n.end();
}

void TunnelProvider::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    wakeThread();
}

void TunnelProvider::setWhenIdle(std::function<void()> whenIdle) {
    std::lock_guard lock(mutex_);
    whenIdle_ = std::move(whenIdle);
}

bool TunnelProvider::busy() const {
    std::lock_guard lock(mutex_);
    return starting_ || tunnel_ != nullptr || !jobs_.empty();
}

std::optional<TunnelFacts> TunnelProvider::facts() const {
    std::lock_guard lock(mutex_);
    return facts_;
}

void TunnelProvider::publishFacts() {
    std::optional<TunnelFacts> f;
    if (tunnel_ && tunnel_->engine) {
        f = TunnelFacts{tunnel_->uid, tunnel_->protocol, tunnel_->server, tunnel_->port,
                        tunnel_->engine->interfaceName(), tunnel_->phase == Phase::up, tunnel_->engine->passage()};
        f->passage.resolvers = tunnel_->resolvers;
    }
    std::lock_guard lock(mutex_);
    facts_ = std::move(f);
}

void TunnelProvider::stopAll() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        jobs_.push_back([this] {
            if (tunnel_) end("provider-stopped");
        });
        stopping_ = true;
        wakeThread();
    }
    thread_.join();
}

void TunnelProvider::run(const std::vector<std::string>& command, const std::shared_ptr<TunnelOwner>& owner,
                         ReplyBlock reply) {
    const std::string name = command.empty() ? std::string() : command.front();
    if (name == "tunnelEngines") {
        std::string words;
        for (const auto engine : {tunnel::Engine::wireGuardGo, tunnel::Engine::charon, tunnel::Engine::openVpn}) {
            if (!engineInstalled(engine)) continue;
            for (const auto& row : tunnel::kProtocolTraits)
                if (row.engine == engine) words += (words.empty() ? "" : ",") + std::string(row.word);
        }
        reply(words);
        return;
    }
    if (name == "startTunnel") {
        std::vector<std::string> items(command.begin() + 1, command.end());
        auto parsed = tunnel::parseIntent(items);
        for (auto& item : items) wipe(item);
        if (!parsed.intent) {
            log("@Tunnel refused a start: " + parsed.problem, owner);
            reply(kInvalidIntent);
            return;
        }
        // Held where it is wiped when it goes, whichever way the start ends: a short secret lies
        // in the string itself, so every copy of the intent would keep one.
        std::shared_ptr<tunnel::Intent> intent(new tunnel::Intent(*parsed.intent), [](tunnel::Intent* i) {
            wipeSecrets(*i);
            delete i;
        });
        wipeSecrets(*parsed.intent);
        {
            std::lock_guard lock(mutex_);
            starting_ = true;
        }
        post([this, intent, owner, reply] {
            start(*intent, owner, reply);
            scrubStack();
        });
        // The parse's frames, on the caller's thread, are overwritten too.
        scrubStack();
        return;
    }
    if (name == "stopTunnel") {
        post([this, owner, reply] {
            if (!tunnel_ || (tunnel_->uid != owner->ownerUid() && owner->ownerUid() != 0)) {
                reply(std::int64_t{1});
                return;
            }
            end("stopped");
            reply(std::int64_t{0});
        });
        return;
    }
    if (name == "tunnelStatus") {
        post([this, owner, reply] {
            if (!tunnel_ || tunnel_->uid != owner->ownerUid()) {
                reply(std::string("state=none"));
                return;
            }
            // The answer says how the tunnel stood; then the tunnel's user takes it over, and its
            // events go to this connection from now on.
            const std::string status = statusText();
            if (auto previous = tunnel_->owner.lock(); previous && previous != owner) previous->holdForTunnel(false);
            owner->holdForTunnel(true);
            // A new owner says itself whether it watches the traffic.
            if (tunnel_->ownerKey != owner.get()) tunnel_->watched = tunnel_->reportNow = false;
            tunnel_->owner = owner;
            tunnel_->ownerKey = owner.get();
            tunnel_->held = false;
            reply(status);
        });
        return;
    }
    if (name == "watchTraffic") {
        if (command.size() != 2 || (command[1] != "on" && command[1] != "off")) {
            log("@Tunnel refused to watch the traffic: say \"on\" or \"off\", and nothing else", owner);
            reply(kInvalidIntent);
            return;
        }
        const bool on = command[1] == "on";
        post([this, owner, reply, on] {
            if (!tunnel_ || tunnel_->ownerKey != owner.get()) {
                log("@Tunnel refused to watch the traffic: this connection owns no tunnel", owner);
                reply(kNoOwnTunnel);
                return;
            }
            tunnel_->watched = on;
            // Watched from now: the totals as they are go out at once, then each change.
            tunnel_->reportNow = on;
            reply(std::int64_t{0});
        });
        return;
    }
    reply(std::int64_t{-1});
}

void TunnelProvider::ownerGone(const TunnelOwner* owner) {
    post([this, owner] {
        if (!tunnel_ || tunnel_->ownerKey != owner) return;
        tunnel_->ownerKey = nullptr;
        tunnel_->owner.reset();
        tunnel_->watched = tunnel_->reportNow = false;
        if (killSwitchHolds_ && killSwitchHolds_(tunnel_->uid)) {
            tunnel_->held = true;
            report("@Tunnel its application has gone; the tunnel stays while the kill switch holds the network");
            return;
        }
        report("@Tunnel its application has gone; tunnel stopped");
        end("stopped");
    });
}

std::string TunnelProvider::newInterfaceName(std::string_view prefix) const {
    // Unique on the host: the engines' control sockets share one folder across network namespaces.
    unsigned char bytes[3] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) bytes[0] = static_cast<unsigned char>(::getpid());
    char name[16];
    std::snprintf(name, sizeof name, "%.4s%02x%02x%02x", std::string(prefix).c_str(), bytes[0], bytes[1], bytes[2]);
    return name;
}

bool TunnelProvider::engineInstalled(tunnel::Engine engine) const {
    switch (engine) {
    case tunnel::Engine::wireGuardGo: return ::access(options_.wireGuard.program.c_str(), X_OK) == 0;
    case tunnel::Engine::openVpn: return ::access(options_.openVpn.program.c_str(), X_OK) == 0;
    case tunnel::Engine::charon: return CharonEngine::installed(options_.charon);
    }
    return false;
}

Result<std::unique_ptr<TunnelEngine>> TunnelProvider::startEngine(const tunnel::Intent& intent,
                                                                  const std::string& picked) const {
    auto as = [](auto started) -> Result<std::unique_ptr<TunnelEngine>> {
        if (!started) return fail(started.error());
        return std::unique_ptr<TunnelEngine>(std::move(*started));
    };
    switch (tunnel::traits(intent.protocol).engine) {
    case tunnel::Engine::wireGuardGo: return as(WireGuardEngine::start(intent, picked, options_.wireGuard));
    case tunnel::Engine::openVpn: {
        // The provider itself finds a server that leaves its user waiting (it asks the server
        // through the tunnel, as for WireGuard), within lostAfter. An idle tunnel is never asked:
        // there OpenVPN's own restart is the backstop, after six times that of silence (OpenVPN's
        // usual keepalive ratio): the server's pings, which OpenVPN exchanges whatever the
        // provider does, keep it quiet while the server lives, it never comes before the
        // provider's own verdict on a tunnel in use, and a few pings lost under load are no
        // restart. It counts from the start too, so it never cuts a slow handshake (a loaded
        // server checking the account) short of the provider's own wait for one.
        auto openVpn = options_.openVpn;
        const auto& live = options_.liveness;
        openVpn.pingRestart = std::max(std::chrono::ceil<std::chrono::seconds>(options_.handshakeTimeout),
                                       6 * std::chrono::ceil<std::chrono::seconds>(live.lostAfter));
        return as(OpenVpnEngine::start(intent, picked, options_.runtimeDirectory, openVpn));
    }
    case tunnel::Engine::charon: {
        // charon's tunnel has no gateway to ask: its own dead-peer check finds a silent server.
        // It cannot wait for the user to send (it checks after dpd_delay without a word from the
        // server, idle or not), so its delay is a trade between an idle tunnel's wake-ups at both
        // ends and how soon a server gone under a busy tunnel is found: three times lostAfter
        // (30 s), about the pace the provider used to ask an idle server at, and charon's answer
        // to a check is due within its retransmissions (about 7 s) after that.
        auto charon = options_.charon;
        const auto& live = options_.liveness;
        charon.deadPeerDelay = std::max(1s, 3 * std::chrono::ceil<std::chrono::seconds>(live.lostAfter));
        // IKEv1 resends its check this long before it gives up: as long as the delay, several
        // resends, so that one answer late under load is no death.
        charon.deadPeerTimeout = charon.deadPeerDelay;
        return as(CharonEngine::start(intent, options_.runtimeDirectory, charon));
    }
    }
    return fail(Error("TunnelProviderErrorDomain", ENOENT, "no engine serves " + std::string(tunnel::protocolWord(intent.protocol))));
}

void TunnelProvider::start(tunnel::Intent& intent, const std::shared_ptr<TunnelOwner>& owner, const ReplyBlock& reply) {
    auto done = [this, &reply](std::int64_t code) {
        {
            std::lock_guard lock(mutex_);
            starting_ = false;
        }
        reply(code);
    };
    if (tunnel_) {
        const bool own = tunnel_->uid == owner->ownerUid();
        log(own ? "@Tunnel refused a start: this user has a tunnel already; stop it first"
                : "@Tunnel refused a start: another user's tunnel is up",
            owner);
        return done(own ? kUserHasTunnel : kOtherUsersTunnel);
    }
    // What only the machine's links can judge, before the kill switch lets anything through: the
    // server, and the addresses the service gave for inside the tunnel, must each be a host beyond
    // the machine's own network.
    struct Checked {
        const std::string* address;
        std::string_view what;
        AddressRole role;
    };
    const auto& row = tunnel::traits(intent.protocol);
    std::vector<Checked> addresses{{&intent.server, "the server", AddressRole::server}};
    for (const auto field : row.fields) {
        if (field == tunnel::Field::address) addresses.push_back({&intent.address, "the tunnel's address", AddressRole::insideTunnel});
        if (field == tunnel::Field::gateway) addresses.push_back({&intent.gateway, "the tunnel's gateway", AddressRole::insideTunnel});
    }
    for (const auto& [address, what, role] : addresses) {
        if (auto why = linkAddressProblem(*address, what, role); !why.empty()) {
            log("@Tunnel refused a start: " + why, owner);
            return done(kInvalidIntent);
        }
    }
    const std::string word(tunnel::protocolWord(intent.protocol));
    report("@Tunnel uid " + std::to_string(owner->ownerUid()) + " starts " + word + " to " + intent.server + " port " +
           std::to_string(intent.port));
    const std::string picked = row.interfacePrefix.empty() ? std::string() : newInterfaceName(row.interfacePrefix);
    const TunnelPassage planned = plannedPassage(intent, picked);
    // The user's kill switch, when on, lets the new tunnel through before its engine dials.
    if (tableSwap_) tableSwap_(owner->ownerUid(), planned);
    auto started = startEngine(intent, picked);
    if (!started) {
        log("@Tunnel " + word + " could not start: " + started.error().message, owner);
        return done(kEngineFailed);
    }
    std::unique_ptr<TunnelEngine> engine = std::move(*started);
    // An engine that made another interface than planned is let through by the one it made.
    auto made = engine->passage();
    made.resolvers = planned.resolvers;
    if (tableSwap_ && made != planned) tableSwap_(owner->ownerUid(), made);
    // The secrets have been handed to the engine: the provider keeps none of them.
    wipeSecrets(intent);

    auto t = std::make_unique<Tunnel>();
    t->uid = owner->ownerUid();
    t->owner = owner;
    t->ownerKey = owner.get();
    t->protocol = intent.protocol;
    t->server = intent.server;
    t->port = intent.port;
    t->gateway = intent.gateway;
    t->resolvers = intent.resolvers;
    t->plan = engine->plan();
    if (t->plan) {
        if (auto r = network_.configure(engine->interfaceName(), *t->plan); !r) {
            log("@Tunnel the interface " + engine->interfaceName() + " could not be set up: " + r.error().message, owner);
            network_.unconfigure(engine->interfaceName(), *t->plan);
            engine->stop();
            return done(kInterfaceFailed);
        }
    }
    t->engine = std::move(engine);
    t->phase = Phase::connecting;
    t->startedAt = Clock::now();
    const std::string interface = t->engine->interfaceName();
    {
        std::lock_guard lock(mutex_);
        tunnel_ = std::move(t);
    }
    publishFacts();
    owner->holdForTunnel(true);
    report("@Tunnel " + word + " runs on " + interface);
    done(kStarted);
    notifyOwner({"state", "state=connecting", "interface=" + interface});
}

void TunnelProvider::end(const std::string& reason) {
    std::unique_ptr<Tunnel> t;
    {
        std::lock_guard lock(mutex_);
        t = std::move(tunnel_);
    }
    publishFacts();
    if (!t) return;
    const std::string interface = t->engine ? t->engine->interfaceName() : std::string();
    t->probe.reset();
    t->sendWatch.reset();
    // The system's resolvers as they were, before the tunnel that reached the tunnel's goes.
    resolver_.restore();
    // Routes first, so that nothing is sent towards an interface that is going away; the engine's
    // interface, with what else pointed into it, goes with the engine.
    if (t->plan) network_.unconfigure(interface, *t->plan);
    if (t->engine) {
        for (const auto& line : t->engine->takeOutputLines()) report("@Tunnel " + std::string(t->engine->engineName()) + ": " + line);
        t->engine->stop();
    }
    report("@Tunnel " + interface + " ended: " + reason);
    if (auto owner = t->owner.lock()) {
        owner->tunnelEvent({"state", "state=down", "reason=" + reason});
        owner->holdForTunnel(false);
    }
}

void TunnelProvider::notifyOwner(const std::vector<std::string>& items) {
    std::shared_ptr<TunnelOwner> owner;
    {
        std::lock_guard lock(mutex_);
        if (tunnel_) owner = tunnel_->owner.lock();
    }
    if (owner) owner->tunnelEvent(items);
}

void TunnelProvider::log(std::string_view line, const std::shared_ptr<TunnelOwner>& to) {
    report(line);
    if (to) to->tunnelLog(line);
}

std::string TunnelProvider::statusText() const {
    const Tunnel& t = *tunnel_;
    std::string s = "state=" + std::string(phaseName(static_cast<int>(t.phase))) +
                    " protocol=" + std::string(tunnel::protocolWord(t.protocol)) + " server=" + t.server +
                    " port=" + std::to_string(t.port);
    if (t.engine) s += " interface=" + t.engine->interfaceName();
    s += " rx=" + std::to_string(t.counters.received) + " tx=" + std::to_string(t.counters.sent);
    if (t.held) s += " held=kill-switch";
    return s;
}

std::optional<std::chrono::steady_clock::time_point> TunnelProvider::nextDue() const {
    const Tunnel& t = *tunnel_;
    const auto now = Clock::now();
    if (t.phase != Phase::up) return now + kStartingTick;
    std::optional<Clock::time_point> due = t.liveReadAt;
    auto add = [&due](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
    if (t.watched) add(t.reportNow ? now : t.reportedAt + kUpTick);
    if (t.held) add(t.heldCheckedAt + kUpTick);
    if (t.uid != 0 && userAllowed_) add(t.sessionCheckedAt + options_.sessionCheckInterval);
    return due;
}

void TunnelProvider::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopping_) {
            // Without a tunnel there is nothing to look at: the thread sleeps until a command comes.
            // With one it sleeps until the engine ends or has news (an engine that tells its course
            // on a socket: OpenVPN, charon), or until the next thing falls due.
            std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
            int timeout = -1;
            if (tunnel_ && tunnel_->engine) {
                fds.push_back({tunnel_->engine->pidfd(), POLLIN, 0});
                if (const int events = tunnel_->engine->eventFd(); events >= 0) fds.push_back({events, POLLIN, 0});
                // A quiet tunnel's user sends.
                if (tunnel_->sendWatch) fds.push_back({tunnel_->sendWatch->fd(), POLLIN, 0});
                if (const auto due = nextDue()) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
                    timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
                }
            }
            lock.unlock();
            ::poll(fds.data(), fds.size(), timeout);
            eventfd_t ignored = 0;
            ::eventfd_read(wakeFd_, &ignored);
            ++wakeups_;
            lock.lock();
        }
        while (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        if (stopping_) return;
        lock.unlock();
        tick();
        lock.lock();
        if (!tunnel_ && jobs_.empty() && !starting_ && whenIdle_) {
            const auto whenIdle = whenIdle_;
            lock.unlock();
            whenIdle();
            lock.lock();
        }
    }
}

void TunnelProvider::tick() {
    if (!tunnel_) return;
    Tunnel& t = *tunnel_;
    const auto now = Clock::now();
    for (const auto& line : t.engine->takeOutputLines()) report("@Tunnel " + std::string(t.engine->engineName()) + ": " + line);

    // The engine's end, and a quiet tunnel's user's send, in one look.
    pollfd p[2] = {{t.engine->pidfd(), POLLIN, 0}, {t.sendWatch ? t.sendWatch->fd() : -1, POLLIN, 0}};
    if (::poll(p, 2, 0) > 0 && p[0].revents != 0) {
        // An engine that gave up says why before it ends (a refused credential, a certificate).
        const auto last = t.phase == Phase::up ? std::nullopt : t.engine->status().failure;
        return end(last.value_or("engine-ended"));
    }
    if (p[1].revents != 0) {
        // The user sent into a quiet tunnel: the counters say whether an answer is due. The watch
        // closes until the tunnel is quiet again, so a busy tunnel's packets never reach it.
        t.sendWatch.reset();
        t.liveReadAt = now;
    }

    if (t.phase != Phase::up) {
        const auto status = t.engine->status();
        if (status.failure) {
            report("@Tunnel " + *status.failure);
            return end(*status.failure);
        }
        if (!status.connected) {
            if (now - t.startedAt > options_.handshakeTimeout) return end("no-handshake");
            return;
        }
        // An engine that learns its address in the session (OpenVPN) has its interface set up now.
        if (!t.plan) {
            t.plan = t.engine->plan();
            // What the server gave (its pushed address and gateway) is checked as the service's is.
            for (const auto& [address, what] : {std::pair<std::string, std::string_view>{t.plan ? t.plan->address : "", "the tunnel's address"},
                                                {t.plan ? t.plan->gateway : "", "the tunnel's gateway"}}) {
                if (address.empty()) continue;
                if (auto why = linkAddressProblem(address, what, AddressRole::insideTunnel); !why.empty()) {
                    t.plan.reset();  // nothing of it was set up
                    log("@Tunnel refused what the server gave: " + why, t.owner.lock());
                    return end("address-refused");
                }
            }
            if (t.plan && t.gateway.empty()) t.gateway = t.plan->gateway;
            if (t.plan) {
                if (auto r = network_.configure(t.engine->interfaceName(), *t.plan); !r) {
                    report("@Tunnel the interface " + t.engine->interfaceName() + " could not be set up: " + r.error().message);
                    return end("interface-lost");
                }
            }
        }
        // Names resolve through the tunnel from now on: its resolvers as the intent gave them, or as
        // the server handed them in the session (OpenVPN); the kill switch lets DNS through to them.
        if (t.resolvers.empty()) {
            t.resolvers = t.engine->resolvers();
            if (tableSwap_ && !t.resolvers.empty()) {
                auto passage = t.engine->passage();
                passage.resolvers = t.resolvers;
                tableSwap_(t.uid, passage);
            }
        }
        if (t.resolvers.empty()) {
            report("@Tunnel " + t.engine->interfaceName() + " has no resolver: the system's stay as they are");
        } else if (auto how = resolver_.apply(t.engine->interfaceName(), t.resolvers); !how) {
            report("@Tunnel the tunnel's resolvers could not be set: " + how.error().message);
            return end("resolver-failed");
        } else {
            std::string list;
            for (const auto& r : t.resolvers) list += (list.empty() ? "" : ",") + r;
            report("@Tunnel names resolve through " + list + " (" + *how + ")");
        }
        t.phase = Phase::up;
        // The counters are read now: the server's first words, and the owner's first report.
        if (!t.gateway.empty()) {
            t.liveness.emplace(options_.liveness, TunnelLiveness::Counters{}, now);
            t.liveReadAt = now;
        }
        t.reportNow = t.watched;
        publishFacts();
        report("@Tunnel " + t.engine->interfaceName() + " is up");
        notifyOwner({"state", "state=up", "interface=" + t.engine->interfaceName()});
    }
    if (auto why = t.engine->lost()) return end(*why);

    // The counters are read only when a look at the server or a report falls due; neither falls
    // due without a gateway to ask or an owner who watches.
    const bool liveDue = t.liveReadAt && now >= *t.liveReadAt;
    const bool reportDue = t.watched && (t.reportNow || now >= t.reportedAt + kUpTick);
    if (liveDue || reportDue) {
        const auto counters = readCounters(t);
        if (t.plan && !counters) {
            // An engine that ends takes its interface with it a moment before its end shows on its
            // pidfd (a quiet tunnel's send watch wakes at once when the interface goes): an engine
            // that ends within a second is the reason, not the interface.
            pollfd ended{t.engine->pidfd(), POLLIN, 0};
            if (::poll(&ended, 1, 1000) > 0) return end("engine-ended");
            return end("interface-lost");
        }
        if (counters) {
            if (auto why = follow(t, *counters, now)) return end(*why);
            if (reportDue) {
                t.reportedAt = now;
                if (t.reportNow || !t.reported || t.reported->received != counters->received ||
                    t.reported->sent != counters->sent) {
                    t.reported = *counters;
                    notifyOwner({"bytes", "rx=" + std::to_string(counters->received), "tx=" + std::to_string(counters->sent)});
                }
                t.reportNow = false;
            }
        } else {
            // Nothing to read (an engine that does not count, without an interface of its own).
            t.liveReadAt.reset();
            t.reportNow = false;
            t.reportedAt = now;
        }
    }

    if (t.held && now + kCoalesce >= t.heldCheckedAt + kUpTick) {
        t.heldCheckedAt = now;
        if (!(killSwitchHolds_ && killSwitchHolds_(t.uid))) {
            report("@Tunnel the kill switch no longer holds the network; tunnel stopped");
            return end("stopped");
        }
    }
    if (t.uid != 0 && now + kCoalesce >= t.sessionCheckedAt + options_.sessionCheckInterval) {
        t.sessionCheckedAt = now;
        if (userAllowed_ && !userAllowed_(t.uid)) return end("session-ended");
    }
}

std::optional<TunnelNetwork::Counters> TunnelProvider::readCounters(Tunnel& t) {
    // The bytes as the engine counts them, or as the interface the provider set up does.
    if (auto own = t.engine->traffic()) return TunnelNetwork::Counters{own->received, own->sent};
    if (t.plan) return network_.counters(t.engine->interfaceName());
    return std::nullopt;
}

std::optional<std::string> TunnelProvider::follow(Tunnel& t, const TunnelNetwork::Counters& counters,
                                                  std::chrono::steady_clock::time_point now) {
    t.counters = counters;
    if (!t.liveness) {
        t.liveReadAt.reset();
        return std::nullopt;
    }
    auto step = t.liveness->look({counters.received, counters.sent}, now);
    if (!step.nextLook && !t.sendWatch && !t.sendWatchFailed) {
        // Quiet: the thread waits for the user's next send. What was sent between the read and
        // the watch's start shows in a read after it.
        std::string why;
        t.sendWatch = TunnelSendWatch::open(t.engine->interfaceName(), &why);
        if (!t.sendWatch) {
            t.sendWatchFailed = true;
            report("@Tunnel cannot watch " + t.engine->interfaceName() + " for sends (" + why + "); a quiet tunnel is looked at every " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options_.liveness.idleLookEvery).count()) + " s");
        } else if (const auto again = readCounters(t)) {
            t.counters = *again;
            step = t.liveness->look({again->received, again->sent}, now);
        }
    }
    if (step.lost) return "server-unreachable";
    if (step.ask) {
        if (!t.probe) t.probe = TunnelProbe::open(t.engine->interfaceName());
        if (t.probe) t.probe->send(t.gateway);
    }
    if (step.nextLook) {
        t.sendWatch.reset();
        t.liveReadAt = step.nextLook;
    } else {
        // Nothing is asked while it is quiet: the echo's socket goes too.
        t.probe.reset();
        t.liveReadAt = t.sendWatch ? std::nullopt : std::optional<Clock::time_point>(now + options_.liveness.idleLookEvery);
    }
    return std::nullopt;
}

}  // namespace morvex::helper
