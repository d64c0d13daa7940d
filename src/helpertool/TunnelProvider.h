#pragma once
// The tunnel provider: the helper brings one VPN tunnel up and down for the desktop's user and
// reports its course to the connection that asked for it.
//
// Commands (element 0), each answered with one number unless said otherwise:
//   "startTunnel" + the intent's items (foundation/TunnelIntent.h)
//        0 the engine runs and its interface is set up: "state" events follow; 1 not a valid intent
//        (or one whose server, tunnel address or gateway is this machine's own or its router, or
//        whose tunnel address or gateway is on a subnet its links are on: linkAddressProblem,
//        TunnelNetwork.h);
//        2 this user has a tunnel already (stop it first); 3 another user's tunnel is up;
//        4 the engine could not be started; 5 its interface could not be set up
//   "stopTunnel"    0 the user's tunnel is gone (routes and addresses with it); 1 there was none
//   "tunnelStatus"  text: "state=none", or "state=<starting|connecting|up> protocol=… server=…
//                   interface=… rx=… tx=…" (and "held=kill-switch" for a tunnel kept without a
//                   client). Asked by the tunnel's user, the asking connection becomes its owner.
//   "tunnelEngines" text: the protocol words whose engines are installed, comma-separated, engine
//                   by engine (WireGuard with wireguard-go; IKEV and IPSEC with charon and
//                   kernel-libipsec; UDP and TCP with openvpn)
//   "watchTraffic" + "on" | "off"
//        whether the owner shows the tunnel's traffic: "bytes" events go to it only while it
//        does (its connection's watch ends with the connection, or when another takes the tunnel
//        over). 0 done (on: the totals as they are follow at once, even while the tunnel comes
//        up they follow as soon as it is up); 1 not exactly one of those two words; 2 this
//        connection owns no tunnel
// Whoever asks, and why a request was refused, is logged; the refusal's reason goes to the asking
// connection as a log line (never a secret's value).
//
// Events go to the owner's connection alone, as Event frames: ["state", "state=connecting",
// "interface=…"], ["state", "state=up", "interface=…"], ["state", "state=down", "reason=…"] and
// ["bytes", "rx=…", "tx=…"] (the interface's own totals, or charon's, cumulative: while the owner
// watches the traffic, at once when the watch begins and then at most once a second while they
// change; never while it does not watch).
// Reasons of a down: "stopped", "engine-ended", "no-handshake", "server-unreachable",
// "session-ended", "provider-stopped", "interface-lost", "resolver-failed" (the system took not
// the tunnel's resolvers: names would leave outside it), and an engine's own reason for a start
// that failed: "auth-failed" (the account refused), "certificate-mismatch" (the server is not the
// one named), "ike-failed" (the server refused what charon proposed), "address-refused" (the server
// gave a tunnel address or gateway that linkAddressProblem refuses: nothing of it was set up).
//
// With the kill switch of the tunnel's user on, the table is swapped for one that lets the new
// tunnel through (its server's ports, its engine's interface) before the engine dials, in one
// transaction: a change of server or protocol never leaves a moment without a table. When the
// tunnel ends, the table stays as it is (the kill switch fails closed).
//
// Names resolve through the tunnel's resolvers while it is up (TunnelResolver: those of the intent,
// or those the server handed the engine in the session), and what the system used before comes
// back on every way out; the kill switch lets DNS through to those resolvers alone.
//
// One tunnel at a time. It lasts beyond its owner's connection only while that user's kill switch
// holds the network (its status says so); otherwise the connection's end stops it. It also ends
// when the user's session ends (the user is no longer the active session's, checked every few
// seconds) and when the provider stops. On every way out the routes and the address the provider
// added are removed, and the engine's interface goes with the engine.
//
// Threads: `run`, `ownerGone` and `busy` may be called from any thread; the work runs on the
// provider's own thread, which also watches the tunnel. That thread wakes only for work: without a
// tunnel for commands alone; with one that is up for commands, the engine's end or news (its
// event socket), the first send of a quiet tunnel's user (TunnelSendWatch), and what falls due: a
// look at the server's talk while it talks or an answer is due (TunnelLiveness: the counters
// read, a silent server asked), the session check, the kill switch's hold of a tunnel without a
// client, and a traffic report while the owner watches.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CharonEngine.h"
#include "CommandSet.h"
#include "TunnelEngine.h"
#include "TunnelLiveness.h"
#include "TunnelNetwork.h"
#include "TunnelResolver.h"
#include "OpenVpnEngine.h"
#include "WireGuardEngine.h"
#include "foundation/TunnelIntent.h"

namespace morvex::helper {

// The end a tunnel's events go to: the connection that started it, or took it over.
class TunnelOwner {
public:
    virtual ~TunnelOwner() = default;
    virtual uid_t ownerUid() const = 0;
    virtual void tunnelEvent(const std::vector<std::string>& items) = 0;
    virtual void tunnelLog(std::string_view line) = 0;
    // While it owns a tunnel, the connection waits for the tunnel's events and may say nothing.
    virtual void holdForTunnel(bool held) = 0;
};

// What the kill switch needs of the running tunnel.
struct TunnelFacts {
    uid_t owner = 0;
    tunnel::Protocol protocol = tunnel::Protocol::WireGuard;
    std::string server;
    std::uint16_t port = 0;
    std::string interfaceName;
    bool up = false;
    TunnelPassage passage;
};

class TunnelProvider {
public:
    struct Options {
        std::filesystem::path runtimeDirectory = "/run/com.morvex.mac.vpn.helpertool";
        WireGuardEngine::Options wireGuard;
        CharonOptions charon;
        OpenVpnEngine::Options openVpn;
        TunnelResolver::Options resolver;
        std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(15);
        // When a silent server is asked for an answer through the tunnel, and when it is lost.
        TunnelLiveness::Timing liveness;
        std::chrono::milliseconds sessionCheckInterval = std::chrono::seconds(5);
    };
    // Whether the kill switch of this user holds the network.
    using KillSwitchHolds = std::function<bool(uid_t)>;
    // Whether this user may still be served (root, or the active session's user).
    using UserAllowed = std::function<bool(uid_t)>;
    // Lets this tunnel through the kill switch of this user, when it is on (the provider's thread).
    using TableSwap = std::function<void(uid_t, const TunnelPassage&)>;

    TunnelProvider(Options options, KillSwitchHolds killSwitchHolds, UserAllowed userAllowed, TableSwap tableSwap = {});
    ~TunnelProvider();
    TunnelProvider(const TunnelProvider&) = delete;
    TunnelProvider& operator=(const TunnelProvider&) = delete;

    static bool handles(std::string_view command);
    static const std::vector<std::string_view>& names();

    // Runs a tunnel command for the owner's user; the reply may come later, from the provider's thread.
    void run(const std::vector<std::string>& command, const std::shared_ptr<TunnelOwner>& owner, ReplyBlock reply);
    // The owner's connection has ended.
    void ownerGone(const TunnelOwner* owner);
    // A tunnel is starting or running: the helper must not quit.
    bool busy() const;
    // Called on the provider's thread each time it has done its work and holds no tunnel (so
    // `busy` may have turned false). Set before the first command.
    void setWhenIdle(std::function<void()> whenIdle);
    // Ends the tunnel (the provider stops); waits until it is gone.
    void stopAll();
    std::optional<TunnelFacts> facts() const;
    // How often the provider's thread has woken from its wait (tests: nothing wakes it while a
    // tunnel is idle and unwatched but what falls due).
    std::uint64_t wakeups() const;

private:
    struct Tunnel;
    enum class Phase { starting, connecting, up };

    void post(std::function<void()> job);
    void loop();
    void tick();
    void wakeThread();
    // When the tunnel's thread must next look at it; none: only on an event (under mutex_).
    std::optional<std::chrono::steady_clock::time_point> nextDue() const;
    // Follows the server's talk from a read of the counters: when it was last heard, when it is
    // asked, and when it is lost (the reason then).
    std::optional<std::string> follow(Tunnel& t, const TunnelNetwork::Counters& counters,
                                      std::chrono::steady_clock::time_point now);
    // The tunnel's byte counters as its engine or its interface counts them; none when neither can.
    std::optional<TunnelNetwork::Counters> readCounters(Tunnel& t);
    // Wipes nothing itself: the intent's holder wipes it once the start is over.
    void start(tunnel::Intent& intent, const std::shared_ptr<TunnelOwner>& owner, const ReplyBlock& reply);
    // Tears the tunnel down and tells its owner why (worker thread).
    void end(const std::string& reason);
    void notifyOwner(const std::vector<std::string>& items);
    void log(std::string_view line, const std::shared_ptr<TunnelOwner>& to = nullptr);
    std::string statusText() const;
    // Copies what `facts` answers from the tunnel (worker thread).
    void publishFacts();
    std::string newInterfaceName(std::string_view prefix) const;
    // The engines that serve a protocol's row (foundation/ProtocolTraits.h).
    bool engineInstalled(tunnel::Engine engine) const;
    Result<std::unique_ptr<TunnelEngine>> startEngine(const tunnel::Intent& intent, const std::string& picked) const;

    Options options_;
    std::function<void()> whenIdle_;  // under mutex_
    KillSwitchHolds killSwitchHolds_;
    UserAllowed userAllowed_;
    TableSwap tableSwap_;
    TunnelNetwork network_;
    TunnelResolver resolver_;

    int wakeFd_ = -1;  // an eventfd: a job was posted
    std::atomic<std::uint64_t> wakeups_{0};
    mutable std::mutex mutex_;  // guards everything below
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool starting_ = false;  // a start request is queued or running
    std::optional<TunnelFacts> facts_;
    // Swapped under the lock; its fields are the worker's alone.
    std::unique_ptr<Tunnel> tunnel_;
    std::thread thread_;
};

}  // namespace morvex::helper
