/*
 * Drives a VPN connect request on the worker thread through choosing servers, dialling, redialling
 * and either an established tunnel or a reported failure, then through the tunnel's location,
 * traffic, pause and end. Every scheduled step goes through after(), which captures epoch_; each
 * transition that replaces or ends an attempt or tunnel raises epoch_, so steps left over from the
 * old one do nothing. A dial is either simulated, with protocol delays from dialSeconds and faults
 * from a queued fault script, or real through dialer_, whose answers count only when they carry
 * the current dialNumber_. Each change is copied into an immutable details snapshot, swapped in
 * under mutex_ so any thread can read it.
 */
#include "zevu/internal/Tunnel.h"

#include <algorithm>

#include "foundation/Log.h"
#include "zevu/internal/LastRequest.h"
#include "zevu/internal/Runtime.h"

namespace zevu::detail {

namespace {

// Simulated timings in seconds (before the time scale).
constexpr double kFindServerDelay = 0.5;
// Added only for SmartConnect targets, so a simulated smart search waits 0.5 + 0.3 = 0.8 s before
// scaling.
constexpr double kSmartFindExtra = 0.3;
// Used between a failed dial and the next one in both modes; in simulation it is also added to
// simulatedSeconds, so redials count against the connect time-out.
constexpr double kRedialDelay = 1.5;
constexpr double kDisconnectDelay = 0.4;
constexpr double kCancelDelay = 0.2;
constexpr double kConnectedLocationDelay = 0.6;
// Used only when the fault script sets noInternet and the caller has internet checks turned on.
constexpr double kInternetCheckDelay = 1.0;
constexpr double kTrafficInterval = 1.0;

// Any protocol name not listed here takes 2.4 s. For example, WireGuard with a script slowConnect
// of 0.5 costs 1.1 simulated seconds.
double dialSeconds(const std::string& word) {
    if (word == "WireGuard") return 0.6;
    if (word == "IKEV") return 1.2;
    if (word == "IPSEC") return 1.4;
    if (word == "UDP") return 1.8;
    return 2.4;  // TCP
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Each digit comes from the low 4 bits of one draw. Dashes go before digits 8, 12, 16 and 20, so
// the result is 36 characters in 8-4-4-4-12 form. Because reset() reseeds rng_, the ids repeat
// after each reset.
std::string newSessionId(std::mt19937_64& rng) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
        s += hex[rng() & 0xF];
    }
    return s;
}

// Any target other than the three named ones is reported as dedicated_ip.
const char* methodFor(const ZevuProperties& p) {
    switch (p.target()) {
    case ZevuProperties::Target::SmartConnect: return "smart_connect";
    case ZevuProperties::Target::Country: return "country";
    case ZevuProperties::Target::City: return "city";
    default: return "dedicated_ip";
    }
}

// Only the kind of target and its description are compared, so a request that differs only in
// other properties still counts as the same.
bool sameTarget(const ZevuProperties& a, const ZevuProperties& b) {
    return a.target() == b.target() && a.targetDescription() == b.targetDescription();
}

void fillServer(ZevuConnectionDetails& d, const Candidate& c) {
    d.country = c.country ? c.country->name : std::nullopt;
    d.city = c.city;
    d.serverIp = c.dataCenter.ip;
    d.serverAddress = c.dataCenter.hostname;
    d.protocol = ZevuProtocol(c.protocol);
    d.nasIdentifier = c.dataCenter.nasIdentifier;
    d.isDialedWithQuantumResistantServer =
        c.dataCenter.quantumResistant && (c.protocol == "WireGuard" || c.protocol == "IKEV");
    d.IsDialedWithOVPNObfuscatedServer = c.dataCenter.obfuscated && (c.protocol == "TCP" || c.protocol == "UDP");
}

// The next queued fault script; none queued: a request that goes well.
ZevuFaultScript takeFaultScript() {
    // The queue lives in the shared runtime settings, so it is popped under the runtime mutex.
    // Each begin() takes at most one script, first in, first out.
    std::lock_guard lock(Runtime::get().mutex);
    auto& queue = Runtime::get().settings.scripts;
    if (queue.empty()) return {};
    ZevuFaultScript script = queue.front();
    queue.pop_front();
    return script;
}

}  // namespace

Tunnel::Tunnel(CallerSettings& settings, WorkerSchedule& schedule, KnownServers& servers)
    : settings_(settings), schedule_(schedule), servers_(servers) {
    // Each of the four callbacks hands the dialler's answer to the matching on* handler. Each
    // handler drops the answer unless its number equals dialNumber_.
    dialer_.setCallbacks({
        [this](std::uint64_t n, std::optional<Error> e) { onDialed(n, std::move(e)); },
        [this](std::uint64_t n) { onDropped(n); },
        [this](std::uint64_t n, std::uint64_t rx, std::uint64_t tx) { onTraffic(n, rx, tx); },
        [this](std::uint64_t n, std::optional<std::string> a, std::optional<Error> e) { onLocated(n, std::move(a), std::move(e)); },
    });
}

namespace {

// Errors that another dial may not meet again (a refused account or a server's wrong certificate
// would be met again).
bool worthRedialling(const Error& e) {
    // Every other error code ends the attempt at the first failed dial.
    return e.code == ErrorCode::TimedOut || e.code == ErrorCode::TunnelFailed || e.code == ErrorCode::ProtocolBlocked;
}

// Read once per attempt in begin(), so the mode can change between attempts but not within one.
bool simulating() { return Runtime::get().copySettings().simulatedTunnels; }

}  // namespace

// ---- requests ----

void Tunnel::connect(ZevuProperties properties, ZevuManager::Completion completion, ZevuManager::ErrorBlock errorBlock) {
    if (!settings_.configured()) {
        // Nothing is dialled before a configuration; the status stays Invalid.
        schedule_.post([this, errorBlock = std::move(errorBlock)] {
            const auto err = makeError(ErrorCode::InvalidSession, "The VPN SDK is not configured.");
            if (errorBlock) errorBlock(err);
            if (auto d = settings_.delegate()) d->zevuManagerDialErrorReceived(err, nullptr);
        });
        return;
    }
    // Raised before posting so that reportedStatus() shows Connecting at once. The posted task
    // lowers it only after request() has set status_ itself.
    ++pending_;
    schedule_.post([this, properties = std::move(properties), completion = std::move(completion),
                    errorBlock = std::move(errorBlock)]() mutable {
        request(std::move(properties), std::move(completion), std::move(errorBlock));
        // The check is needed because reset() may have zeroed pending_ while this task was queued;
        // without it the count would go below zero.
        if (pending_.load() > 0) --pending_;
    });
}

void Tunnel::disconnect() {
    schedule_.post([this] { disconnectOnWorker(); });
}

void Tunnel::cancel() {
    schedule_.post([this] { cancelOnWorker(); });
}

void Tunnel::reconnect() {
    schedule_.post([this] { reconnectOnWorker(); });
}

void Tunnel::connectedLocation(std::function<void(std::optional<ZevuLocation>)> success,
                               ZevuManager::ErrorBlock errorBlock) {
    schedule_.post([this, success = std::move(success), errorBlock = std::move(errorBlock)] {
        // True while a tunnel exists, including while it is Paused or Disconnecting. The location
        // comes from the dialled candidate, not from an address the service reported.
        if (established_) {
            if (success) success(location());
        } else if (errorBlock) {
            errorBlock(makeError(ErrorCode::NotConnected));
        }
    });
}

// ---- facts ----

ConnectionDetailsPtr Tunnel::details() const {
    std::lock_guard lock(mutex_);
    return published_;
}

std::optional<morvex::Date> Tunnel::connectedSince() const {
    std::lock_guard lock(mutex_);
    return connectedSince_;
}

// ---- delivery ----

void Tunnel::after(double seconds, std::function<void()> step, bool repeats) {
    // Both the step and the predicate given to postAfter compare the captured epoch with the
    // current one, so any later raise turns the step into a no-op.
    const auto e = epoch_;
    schedule_.postAfter(
        seconds,
        [this, e, step = std::move(step)] {
            if (e == epoch_) step();
        },
        [this, e] { return e == epoch_; }, repeats);
}

// setStatus changes status_ and notifies the handler. emitState only notifies, which is how
// Redialing reaches the handler while status_ stays Connecting.
void Tunnel::setStatus(ZevuVPNState state) {
    status_ = state;
    emitState(state);
}

void Tunnel::emitState(ZevuVPNState state) {
    if (auto handler = settings_.stateHandler()) handler(rawValue(state));
}

// The copy is made outside the lock and only the pointer swap is guarded. Readers holding an
// earlier snapshot therefore keep it unchanged.
ConnectionDetailsPtr Tunnel::publish(ZevuConnectionDetails& details, Clock::time_point requested) {
    details.timeElapsedSinceConnect = secondsSince(requested);
    auto snapshot = std::make_shared<const ZevuConnectionDetails>(details);
    std::lock_guard lock(mutex_);
    published_ = snapshot;
    return snapshot;
}

// ---- the course of an attempt ----

void Tunnel::markReady() {
    // Leaves every status other than Invalid as it is.
    if (status() == ZevuVPNState::Invalid) status_ = ZevuVPNState::Disconnected;
}

void Tunnel::request(ZevuProperties properties, ZevuManager::Completion completion, ZevuManager::ErrorBlock errorBlock) {
    // A duplicate that arrives while Connecting is refused, and the running attempt goes on
    // untouched. During a cancel the status is Disconnecting, so this check does not match.
    if (attempt_ && status() == ZevuVPNState::Connecting && sameTarget(attempt_->properties, properties)) {
        if (errorBlock) errorBlock(makeError(ErrorCode::AlreadyConnecting));
        return;
    }
    // A cancel still waiting on its hang-up or delay is finished now, so its caller hears
    // Cancelled before the new attempt starts.
    if (attempt_ && cancelling_) finishCancel();
    if (attempt_) {
        // A newer request replaces the attempt in progress.
        Attempt old = std::move(*attempt_);
        attempt_.reset();
        ++epoch_;
        if (old.real) dialer_.hangUp(nullptr);
        const auto err = makeError(ErrorCode::AttemptSuperseded);
        auto snap = publish(old.details, old.started);
        // If the old completion already ran, only the delegate hears that the attempt was
        // superseded.
        if (!old.answered && old.errorBlock) old.errorBlock(err);
        if (auto d = settings_.delegate()) d->zevuManagerDialErrorReceived(err, snap);
    }
    // When the user had already asked to disconnect, the end is recorded as Manual. Otherwise it
    // is ConnectionOverConnection, which leaves the status at Disconnecting until begin() sets
    // Connecting.
    if (established_)
        endTunnel(disconnecting_ ? ZevuDisconnectionType::Manual : ZevuDisconnectionType::ConnectionOverConnection);
    begin(std::move(properties), std::move(completion), std::move(errorBlock));
}

void Tunnel::begin(ZevuProperties properties, ZevuManager::Completion completion, ZevuManager::ErrorBlock errorBlock) {
    ++epoch_;
    const ZevuFaultScript script = takeFaultScript();
    lastProperties_ = properties;
    if (settings_.configuration().persistVPNDetails) storeLastRequest(properties);
    // The fields are initialised in declaration order: real, index, properties, completion,
    // errorBlock.
    Attempt a{!simulating(), 0, std::move(properties), std::move(completion), std::move(errorBlock)};
    a.started = Clock::now();
    a.script = script;
    a.failingDialsLeft = script.failingDials;
    a.details.sessionId = newSessionId(rng_);
    a.details.connectionMethod = methodFor(a.properties);
    attempt_ = std::move(a);
    setStatus(ZevuVPNState::Connecting);
    auto snap = publish(attempt_->details, attempt_->started);
    if (auto d = settings_.delegate()) d->zevuManagerDidConnecting(snap);
    // A simulated tunnel takes the time a search for a server would; a real dial looks the server up
    // in the list at once, and the dial's own time is the engine's.
    const bool smart = attempt_->properties.target() == ZevuProperties::Target::SmartConnect;
    // A real dial starts its search at once, at 0 s. A simulated City search takes 0.5 s and a
    // simulated SmartConnect search 0.8 s, and that time is the first charge against the time-out.
    const double finding = attempt_->real ? 0.0 : kFindServerDelay + (smart ? kSmartFindExtra : 0);
    attempt_->simulatedSeconds = finding;
    after(finding, [this] { findServer(); });
}

void Tunnel::findServer() {
    if (!attempt_) return;
    auto& a = *attempt_;
    const auto cred = settings_.credential();
    // Checks run in this order: a scripted rejection, then the credential, then the server list.
    // The first to fail ends the attempt.
    if (a.script.rejectRequest) return fail(*a.script.rejectRequest);
    if (!cred || cred->username.empty() || cred->password.empty()) return fail(makeError(ErrorCode::InvalidSession));
    if (!servers_.load()) return fail(*servers_.loadError());
    // The last protocol that connected is passed in so that the choice can take it into account.
    auto choice = chooseServers(a.properties, servers_, settings_.excludedProtocols(), lastSuccessfulProtocol_);
    a.candidates = std::move(choice.candidates);
    // Only real dials remove candidates the provider cannot run. Simulated ones keep every
    // protocol.
    if (a.real)
        if (auto unavailable = keepRunnable(a.candidates)) return fail(*unavailable);
    if (a.candidates.empty()) return fail(makeError(ErrorCode::NoServerAvailable));
    a.details.isFiltered = choice.filtered;
    a.details.timeTakenToFindFastestServer = secondsSince(a.started);
    const bool smart = a.properties.target() == ZevuProperties::Target::SmartConnect;
    // The method is latency for SmartConnect, failover when more than one candidate remains, and
    // direct otherwise.
    a.details.fastestServerFindingMethod = smart ? "latency" : (a.candidates.size() > 1 ? "failover" : "direct");
    morvex::Array list;
    // At most the first three candidates go into the synthetic response. A missing id is looked up
    // as -1, and an unknown latency is reported as 0.
    for (std::size_t i = 0; i < a.candidates.size() && i < 3; ++i) {
        const auto& dc = a.candidates[i].dataCenter;
        list.push_back(morvex::Dictionary{{"host", dc.hostname.value_or("")},
                                          {"ip", dc.ip.value_or("")},
                                          {"protocol", a.candidates[i].protocol},
                                          {"latency", servers_.latency(dc.dataCenterId.value_or(-1)).value_or(0)}});
    }
    a.details.fastestServerFindingApiResponse =
        morvex::Dictionary{{"status", 200}, {"body", morvex::Dictionary{{"servers", list}}}};
    // From here on, the error block is never called. A later failure of this attempt reaches only
    // the delegate.
    a.answered = true;
    publish(a.details, a.started);
    if (a.completion) a.completion("Dialing " + a.candidates.front().dataCenter.hostname.value_or(""));
    dial(0);
}

void Tunnel::dial(std::size_t index) {
    auto& a = *attempt_;
    // The index is taken modulo the number of candidates, because redials pass index + 1 without a
    // bound. With 2 candidates, index 3 dials candidate 1.
    const auto& c = a.candidates[index % a.candidates.size()];
    ++a.dials;
    a.details.connectionAttempts = a.dials;
    fillServer(a.details, c);
    publish(a.details, a.started);
    // The status stays Connecting; the state handler hears that this is a redial.
    if (a.dials > 1) emitState(ZevuVPNState::Redialing);
    a.index = index;
    if (a.real) {
        const auto cred = settings_.credential();
        if (!cred) return fail(makeError(ErrorCode::InvalidSession));
        // The number is raised before the dial, so answers still arriving from an earlier dial no
        // longer match.
        dialer_.dial(++dialNumber_, c, *cred);
        return;
    }
    const double seconds = dialSeconds(c.protocol) + a.script.slowConnect;
    // The time-out is measured on simulated seconds. With 0.8 s already spent and a UDP dial of
    // 1.8 s, the attempt times out if 1.8 ≥ connectTimeout − 0.8.
    const double left = ZevuTestAPI::connectTimeout - a.simulatedSeconds;
    if (seconds >= left) {
        // Redial delays may already have used up all the time, so the wait is clamped at zero and
        // the time-out fires on the next turn.
        after(std::max(left, 0.0), [this] { fail(makeError(ErrorCode::TimedOut)); });
        return;
    }
    a.simulatedSeconds += seconds;
    after(seconds, [this, index] { dialed(index); });
}

void Tunnel::dialed(std::size_t index) {
    auto& a = *attempt_;
    // A scripted refusal fails the attempt on the first dial that completes, before any scripted
    // failing dials are counted.
    if (a.script.refuseDial) return fail(*a.script.refuseDial);
    // Each failing dial uses up one. With failingDials 2, dials 1 and 2 fail and dial 3 connects,
    // provided maxDialAttempts is at least 3.
    if (a.failingDialsLeft > 0) {
        --a.failingDialsLeft;
        const auto err = makeError(a.script.failingDialCode);
        if (a.dials >= ZevuTestAPI::maxDialAttempts) return fail(err);
        auto snap = publish(a.details, a.started);
        if (auto d = settings_.delegate()) d->zevuManagerOnRedialing(snap, err);
        a.simulatedSeconds += kRedialDelay;
        after(kRedialDelay, [this, index] {
            if (attempt_) dial(index + 1);
        });
        return;
    }
    connected(index);
}

void Tunnel::fail(Error error) {
    // Only real dials are logged.
    if (attempt_->real)
        morvex::log::print("[ZevuSDK] the connection failed (" + std::to_string(error.code) + "): " + error.message);
    Attempt a = std::move(*attempt_);
    attempt_.reset();
    ++epoch_;
    setStatus(ZevuVPNState::Disconnected);
    auto snap = publish(a.details, a.started);
    // The error block runs only when the completion has not; the delegate always hears the error.
    if (!a.answered && a.errorBlock) a.errorBlock(error);
    if (auto d = settings_.delegate()) d->zevuManagerDialErrorReceived(error, snap);
}

// ---- the tunnel that is up ----

void Tunnel::connected(std::size_t index) {
    Attempt a = std::move(*attempt_);
    attempt_.reset();
    ++epoch_;
    const Candidate& c = a.candidates[index % a.candidates.size()];
    // Measured from the request, minus the time spent finding servers, so it covers the dials and
    // the redial waits.
    a.details.timeTakenToConnectServer = secondsSince(a.started) - a.details.timeTakenToFindFastestServer;
    // Kept across attempts and passed to chooseServers on the next request; cleared only by
    // reset().
    lastSuccessfulProtocol_ = c.protocol;
    // Received and sent start at 0. The fault script is carried over so that its drop and
    // no-internet faults apply to the tunnel.
    established_ = Established{a.real, c, a.details, a.started, 0, 0, a.script};
    {
        std::lock_guard lock(mutex_);
        connectedSince_ = morvex::Date::now();
    }
    setStatus(ZevuVPNState::Connected);
    auto snap = publish(established_->details, established_->requested);
    if (auto d = settings_.delegate()) d->zevuManagerDidConnect(snap);

    // A real tunnel's location, traffic and drop come only from the dialler's callbacks, so none
    // of the simulated steps below are scheduled for it.
    if (established_->real) {
        // Where the connection comes out is asked of the service, through the tunnel.
        dialer_.locate(dialNumber_);
        return;
    }
    after(kConnectedLocationDelay, [this] {
        if (auto d = settings_.delegate()) d->zevuManagerDidReceivedConnectedLocation(location(), std::nullopt);
    });
    // Simulated traffic ticks only while traffic is watched. watchTraffic can start the ticks
    // later.
    if (trafficWatched_) scheduleTraffic();
    if (settings_.checksInternet() && established_->script.noInternet) {
        after(kInternetCheckDelay, [this] {
            if (!established_) return;
            auto s = publish(established_->details, established_->requested);
            if (auto d = settings_.delegate())
                d->zevuManagerOnUnableToAccessInternet(makeError(ErrorCode::NoInternetThroughTunnel), s);
        });
    }
    // The drop goes through drop(), so it does nothing if a manual disconnect is already under
    // way.
    if (established_->script.dropAfter) after(*established_->script.dropAfter, [this] { drop(); });
}

void Tunnel::watchTraffic(bool watched) {
    // Set directly on the caller's thread so that trafficWatched() reflects the change at once;
    // only the restart of the tick waits for the worker.
    trafficWatched_ = watched;
    dialer_.watchTraffic(watched);
    schedule_.post([this] {
        // A simulated tunnel's tick starts again with the watch (it stops by itself without one).
        if (trafficWatched_ && established_ && !established_->real && trafficTickEpoch_ != epoch_) scheduleTraffic();
    });
}

void Tunnel::scheduleTraffic() {
    // Records which epoch has a tick chain, so that watchTraffic does not start a second chain for
    // the same tunnel.
    trafficTickEpoch_ = epoch_;
    after(kTrafficInterval, [this] {
        if (!established_ || !trafficWatched_) {
            // Clearing the record lets a later watchTraffic(true) start the chain again.
            trafficTickEpoch_.reset();
            return;
        }
        // While Paused, the counters do not grow but the tick keeps itself scheduled. Each tick
        // adds 20,000 to 199,999 to received and 4,000 to 43,999 to sent.
        if (status() == ZevuVPNState::Connected) {
            established_->received += 20'000 + rng_() % 180'000;
            established_->sent += 4'000 + rng_() % 40'000;
            if (auto handler = settings_.packetsHandler()) handler(established_->received, established_->sent);
        }
        scheduleTraffic();
    }, /*repeats=*/true);
}

// Built from the dialled candidate. onLocated replaces the ip with the address the service
// reported.
std::optional<ZevuLocation> Tunnel::location() const {
    if (!established_) return std::nullopt;
    const auto& c = established_->dialled;
    ZevuLocation l;
    l.ip = c.dataCenter.ip;
    l.country = c.country;
    l.city = c.city;
    l.server = ZevuServer{c.dataCenter.nasIdentifier, c.dataCenter.hostname, c.dataCenter.ip};
    return l;
}

// Ends the tunnel (or a pending disconnect) at once with the given type.
void Tunnel::endTunnel(ZevuDisconnectionType type) {
    // Cleared even when no tunnel exists, so a pending disconnect cannot outlive this call.
    disconnecting_ = false;
    if (!established_) return;
    Established t = std::move(*established_);
    established_.reset();
    ++epoch_;
    // A tunnel ended by a newer request: the provider ends it (the newer dial waits for that).
    if (t.real && type == ZevuDisconnectionType::ConnectionOverConnection) dialer_.hangUp(nullptr);
    {
        std::lock_guard lock(mutex_);
        connectedSince_.reset();
    }
    t.details.isDisconnectedManually = type == ZevuDisconnectionType::Manual;
    t.details.disconnectionType = static_cast<int>(type);
    // The Disconnecting status is left in place because a new attempt follows at once; every other
    // end type goes straight to Disconnected.
    if (type == ZevuDisconnectionType::ConnectionOverConnection) setStatus(ZevuVPNState::Disconnecting);
    else setStatus(ZevuVPNState::Disconnected);
    auto snap = publish(t.details, t.requested);
    if (auto d = settings_.delegate()) d->zevuManagerDidDisconnect(snap);
}

void Tunnel::disconnectOnWorker() {
    // While an attempt is running, a disconnect acts as a cancel. The two functions call each
    // other only when the other's condition holds, so they cannot loop.
    if (attempt_) return cancelOnWorker();
    // A second disconnect while one is already pending is ignored.
    if (!established_ || disconnecting_) return;
    disconnecting_ = true;
    setStatus(ZevuVPNState::Disconnecting);
    if (established_->real) {
        const auto e = epoch_;
        // If a newer request has ended the tunnel before the hang-up answers, the epoch has moved
        // on and this callback does nothing.
        dialer_.hangUp([this, e] {
            if (e == epoch_) endTunnel(ZevuDisconnectionType::Manual);
        });
        return;
    }
    after(kDisconnectDelay, [this] { endTunnel(ZevuDisconnectionType::Manual); });
}

void Tunnel::cancelOnWorker() {
    if (!attempt_) return disconnectOnWorker();
    if (cancelling_) return;
    cancelling_ = true;
    // Raising the epoch stops the attempt's scheduled dial steps. onDialed ignores real answers
    // while cancelling_ is set.
    ++epoch_;
    setStatus(ZevuVPNState::Disconnecting);
    if (attempt_->real) {
        const auto e = epoch_;
        dialer_.hangUp([this, e] {
            if (e == epoch_ && attempt_ && cancelling_) finishCancel();
        });
        return;
    }
    after(kCancelDelay, [this] { finishCancel(); });
}

void Tunnel::finishCancel() {
    cancelling_ = false;
    Attempt a = std::move(*attempt_);
    attempt_.reset();
    ++epoch_;
    const auto err = makeError(ErrorCode::Cancelled);
    setStatus(ZevuVPNState::Disconnected);
    a.details.isCancelled = true;
    a.details.disconnectionType = static_cast<int>(ZevuDisconnectionType::Cancelled);
    auto snap = publish(a.details, a.started);
    if (!a.answered && a.errorBlock) a.errorBlock(err);
    if (auto d = settings_.delegate()) {
        d->zevuManagerDialErrorReceived(err, snap);
        // The delegate hears both the Cancelled dial error and a disconnect for the same snapshot.
        d->zevuManagerDidDisconnect(snap);
    }
}

void Tunnel::reconnectOnWorker() {
    // A process that has dialled nothing yet dials the request an earlier one kept; with none
    // there is nothing to dial again, and nothing happens.
    if (!lastProperties_ && settings_.configuration().persistVPNDetails) lastProperties_ = loadLastRequest();
    if (!lastProperties_ || !settings_.configured()) return;
    // A reconnect has no completion or error block, so its outcome reaches only the delegate and
    // the state handler.
    request(*lastProperties_, nullptr, nullptr);
}

void Tunnel::drop() {
    // Once a disconnect is pending, the Manual end takes precedence over the drop.
    if (established_ && !disconnecting_) endTunnel(ZevuDisconnectionType::Dropped);
}

void Tunnel::pause(bool on) {
    if (!established_) return;
    // Only Connected can pause and only Paused can resume. Every other combination does nothing,
    // and resuming tells the delegate nothing.
    if (on && status() == ZevuVPNState::Connected) {
        setStatus(ZevuVPNState::Paused);
        auto snap = publish(established_->details, established_->requested);
        if (auto d = settings_.delegate()) d->zevuManagerDidPaused(snap);
    } else if (!on && status() == ZevuVPNState::Paused) {
        setStatus(ZevuVPNState::Connected);
    }
}

// Clears everything without notifying the delegate or the state handler. Reseeding rng_ makes
// session ids and simulated traffic repeat after each reset.
void Tunnel::reset() {
    ++epoch_;
    status_ = ZevuVPNState::Invalid;
    pending_ = 0;
    trafficWatched_ = false;
    trafficTickEpoch_.reset();
    dialer_.watchTraffic(false);
    {
        std::lock_guard lock(mutex_);
        published_.reset();
        connectedSince_.reset();
    }
    attempt_.reset();
    established_.reset();
    disconnecting_ = false;
    cancelling_ = false;
    lastProperties_.reset();
    lastSuccessfulProtocol_.reset();
    rng_.seed(0x5eed);
    // The next real attempt asks the provider for its engines again.
    engines_.reset();
    dialer_.hangUp(nullptr);
}

// ---- the real dialler's answers ----

std::optional<Error> Tunnel::keepRunnable(std::vector<Candidate>& candidates) {
    // The engine list is fetched once and cached until reset(). A failed query is not cached, so
    // the next attempt asks again.
    if (!engines_) {
        auto engines = ProviderDialer::installedEngines();
        if (!engines) return engines.error();
        engines_ = std::move(*engines);
    }
    const auto& engines = *engines_;
    // Candidates are matched by protocol name. If none remain, findServer ends the attempt with
    // NoServerAvailable.
    std::erase_if(candidates, [&engines](const Candidate& c) {
        return std::find(engines.begin(), engines.end(), c.protocol) == engines.end();
    });
    return std::nullopt;
}

void Tunnel::onDialed(std::uint64_t number, std::optional<Error> error) {
    if (!attempt_ || !attempt_->real || number != dialNumber_ || cancelling_) return;
    auto& a = *attempt_;
    if (!error) return connected(a.index);
    // An error not worth redialling, or reaching maxDialAttempts, ends the attempt with the
    // dialler's own error.
    if (!worthRedialling(*error) || a.dials >= ZevuTestAPI::maxDialAttempts) return fail(*error);
    auto next = a.index + 1;
    // A protocol blocked on the way to a server that answers is blocked for its other data centres
    // too: the fallback goes on with the next protocol of the order, and without one the attempt
    // ends here.
    if (error->code == ErrorCode::ProtocolBlocked) {
        const auto blocked = a.candidates[a.index % a.candidates.size()].protocol;
        std::optional<std::size_t> other;
        // Searches forward only, without wrapping round. For candidates [UDP a, UDP b, TCP a] with
        // UDP blocked at index 0, the next dial is index 2.
        for (auto i = a.index + 1; i < a.candidates.size() && !other; ++i)
            if (a.candidates[i].protocol != blocked) other = i;
        if (!other) return fail(*error);
        next = *other;
    }
    morvex::log::print("[ZevuSDK] dialling again after (" + std::to_string(error->code) + "): " + error->message);
    auto snap = publish(a.details, a.started);
    if (auto d = settings_.delegate()) d->zevuManagerOnRedialing(snap, error);
    // For real dials the delay is not added to simulatedSeconds; the real time-out belongs to the
    // engine.
    after(kRedialDelay, [this, next] {
        if (attempt_) dial(next);
    });
}

void Tunnel::onDropped(std::uint64_t number) {
    // During a manual disconnect, the hang-up callback ends the tunnel as Manual, so a drop
    // reported then is ignored.
    if (!established_ || !established_->real || number != dialNumber_ || disconnecting_) return;
    endTunnel(ZevuDisconnectionType::Dropped);
}

void Tunnel::onTraffic(std::uint64_t number, std::uint64_t received, std::uint64_t sent) {
    if (!established_ || !established_->real || number != dialNumber_) return;
    established_->received = received;
    established_->sent = sent;
    // The counters are stored even while Paused, but the handler hears them only while Connected.
    if (status() != ZevuVPNState::Connected) return;
    if (auto handler = settings_.packetsHandler()) handler(received, sent);
}

void Tunnel::onLocated(std::uint64_t number, std::optional<std::string> address, std::optional<Error> error) {
    if (!established_ || !established_->real || number != dialNumber_) return;
    auto l = location();
    // The ip is replaced with the reported address even when that address is empty.
    if (l) l->ip = address;
    if (error) morvex::log::print("[ZevuSDK] where the connection comes out is not known (" + std::to_string(error->code) + "): " + error->message);
    auto d = settings_.delegate();
    // Without a delegate, neither the location nor the no-internet error is reported.
    if (!d) return;
    d->zevuManagerDidReceivedConnectedLocation(l, error);
    // The tunnel is up, but nothing answers through it.
    if (error && settings_.checksInternet())
        d->zevuManagerOnUnableToAccessInternet(makeError(ErrorCode::NoInternetThroughTunnel),
                                               publish(established_->details, established_->requested));
}

}  // namespace zevu::detail
