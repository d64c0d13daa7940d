#pragma once
// Real tunnels through the tunnel provider. A dial registers this device with the service for the
// chosen server (WireGuard: the device's key; the service answers the server's key and the
// device's address in the tunnel; IKEv2 and IPSec: the service answers the server's IKE profile,
// and the VPN account signs in), asks the provider to start the engine with that typed intent,
// and waits for the provider to report the tunnel up or down. What the service answered is kept
// five minutes per server, so a redial while the kill switch holds the network needs no new answer.
// While a tunnel is up, the provider's byte totals and its end are handed on. Only one tunnel exists at a time: a dial first ends the
// tunnel of an earlier one.
//
// Threads: the calls return at once and may come from any thread; the work runs in order on the
// dialer's own queue, and every callback runs on the SDK's worker, tagged with the number of the
// dial it belongs to, so the course can drop the answers of a dial it has given up.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Dispatch.h"
#include "zevu/ZevuCore.h"
#include "zevu/internal/ProviderLink.h"
#include "zevu/internal/ServerChoice.h"
#include "zevu/internal/WorkerSchedule.h"

namespace zevu::detail {

class ServiceRequestStop;

class ProviderDialer {
public:
    struct Callbacks {
        std::function<void(std::uint64_t dial, std::optional<Error> error)> dialed;
        // A tunnel that was up has ended without being asked to.
        std::function<void(std::uint64_t dial)> dropped;
        std::function<void(std::uint64_t dial, std::uint64_t received, std::uint64_t sent)> traffic;
        std::function<void(std::uint64_t dial, std::optional<std::string> address, std::optional<Error> error)> located;
    };

    explicit ProviderDialer(WorkerSchedule& schedule);
    ~ProviderDialer();
    ProviderDialer(const ProviderDialer&) = delete;
    ProviderDialer& operator=(const ProviderDialer&) = delete;

    void setCallbacks(Callbacks callbacks);
    // The provider's socket: the test API's, ZEVU_HELPER_SOCKET (honoured only in a build with
    // MORVEX_TEST_HOOKS: tests and local runs), or the installed helper's.
    static std::string socketPath();
    // Whether the provider at socketPath() must listen as root: every socket but one a test named
    // through the test API (its stand-ins run as the test's user).
    static bool socketMustBeRoots();

    void dial(std::uint64_t number, Candidate candidate, ZevuCredential credential);
    // Ends the tunnel that is up or coming up; `done` runs on the worker once it is gone.
    void hangUp(std::function<void()> done);
    // Asks the service, through the tunnel of dial `number`, where the connection comes out.
    void locate(std::uint64_t number);
    // Whether the traffic is watched: the provider is told for the tunnel it runs, and for each
    // tunnel started later (its "bytes" events come only while watched).
    void watchTraffic(bool watched);
    // Stops for good: nothing more is handed to the worker, the queued work ends, and the
    // connection closes (which ends a tunnel still up, unless the kill switch holds it).
    void shutdown();
    // The protocol words whose engines the provider has; an error when it does not answer or
    // refuses this program (as providerError). Blocks.
    static morvex::Result<std::vector<std::string>> installedEngines();
    // The SDK's error for a provider that refused this program (ProviderRefused), has no socket
    // (ProviderNotInstalled) or could not be reached otherwise (ProviderUnavailable); the link's
    // error stays underneath.
    static Error providerError(const morvex::Error& linkError);
    // Forgets the service's answers kept for redials (profiles, WireGuard peers): the next dial to
    // any server asks the service again.
    static void forgetServiceAnswers();

private:
    struct Waiting;
    void onEvent(const std::vector<std::string>& items);
    void onClosed();
    std::optional<Error> start(std::uint64_t number, const Candidate& candidate, const ZevuCredential& credential);
    void stopTunnel();
    // Tells the provider the watch for its tunnel, when one runs (the dialer's queue).
    void tellWatch();
    // Under mutex_: whether the tunnel of dial `number` is gone (or the dialer stopped).
    bool tunnelGone(std::uint64_t number) const;
    // Under mutex_, after the tunnel's state changed: a look-up whose tunnel is gone ends now,
    // in its pause or while its request waits for the answer.
    void endLookUpOfGoneTunnel();

    WorkerSchedule& schedule_;
    std::shared_ptr<morvex::DispatchQueue> queue_ = morvex::DispatchQueue::serial("zevu.tunnel");
    std::shared_ptr<morvex::DispatchQueue> locating_ = morvex::DispatchQueue::serial("zevu.locate");
    ProviderLink link_;

    std::mutex mutex_;  // guards everything below
    Callbacks callbacks_;
    std::uint64_t current_ = 0;       // the dial whose tunnel's events are handed on; 0: none
    std::uint64_t requested_ = 0;     // the newest dial asked for
    std::uint64_t abandoned_ = 0;     // dials up to this one were hung up on
    bool up_ = false;                 // that tunnel is up
    bool running_ = false;            // a tunnel may be running at the provider
    std::shared_ptr<Waiting> waiting_;  // a dial waiting for its tunnel to come up
    std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> lastTraffic_{};  // dial, received, sent
    bool stopped_ = false;
    bool watched_ = false;            // the traffic is watched
    std::condition_variable locateWait_;  // ends a look-up's pause early: stopped, or the tunnel gone
    // The look-up under way: its dial, and what gives up its request (which goes through that
    // dial's tunnel, and would wait out its deadline once the tunnel is gone).
    std::uint64_t lookUpDial_ = 0;
    std::shared_ptr<ServiceRequestStop> lookUpStop_;
};

}  // namespace zevu::detail
