/*
 * Test-only controls over the process-wide runtime. Most setters and getters take the runtime's
 * mutex and read or write one field of its settings, which the SDK's parts read later. The rest
 * drain the worker and ping threads, reset state, or act on the shared manager's tunnel and its
 * pending extensions.
 */
#include "zevu/ZevuTestAPI.h"

#include "zevu/internal/ProviderDialer.h"
#include "zevu/internal/Runtime.h"

namespace zevu {

using detail::Runtime;

void ZevuTestAPI::setTimeScale(double factor) {
    std::lock_guard lock(Runtime::get().mutex);
    // A factor of zero or below falls back to 1.0, so setTimeScale(-2) leaves the scale at 1.0.
    Runtime::get().settings.timeScale = factor > 0 ? factor : 1.0;
}

double ZevuTestAPI::timeScale() {
    std::lock_guard lock(Runtime::get().mutex);
    return Runtime::get().settings.timeScale;
}

// Answers true when any pass ran something on either thread, and false when both were already
// idle.
bool ZevuTestAPI::settle() {
    auto& rt = Runtime::get();
    bool ran = false;
    // A ping answer goes back to the SDK's worker and a worker task may start a ping: both until
    // neither has anything due.
    for (;;) {
        const bool sdk = rt.sdk().settle();
        const bool ping = rt.ping().settle();
        // The loop ends only after a pass in which neither thread had anything due.
        if (!sdk && !ping) return ran;
        ran = true;
    }
}

void ZevuTestAPI::reset() {
    auto& rt = Runtime::get();
    // Extensions and the manager are reset first, and the settings lock is taken only afterwards;
    // the manager reset waits on the worker and ping threads.
    detail::resetExtensions(rt.extensions());
    detail::resetManager(*rt.manager());
    detail::ProviderDialer::forgetServiceAnswers();
    std::lock_guard lock(rt.mutex);
    // The time scale and the choice of simulated tunnels are the test program's, not the SDK's.
    const double scale = rt.settings.timeScale;
    const bool simulated = rt.settings.simulatedTunnels;
    // A default Settings drops queued scripts, host overrides, forced failures and the service
    // URL.
    rt.settings = detail::Settings{};
    rt.settings.timeScale = scale;
    rt.settings.simulatedTunnels = simulated;
}

void ZevuTestAPI::setSimulatedTunnels(bool simulated) {
    std::lock_guard lock(Runtime::get().mutex);
    Runtime::get().settings.simulatedTunnels = simulated;
}

bool ZevuTestAPI::simulatedTunnels() {
    std::lock_guard lock(Runtime::get().mutex);
    return Runtime::get().settings.simulatedTunnels;
}

void ZevuTestAPI::setServiceURL(std::optional<std::string> url) {
    std::lock_guard lock(Runtime::get().mutex);
    Runtime::get().settings.apiURL = std::move(url);
}

void ZevuTestAPI::setProviderSocket(std::optional<std::string> path) {
    std::lock_guard lock(Runtime::get().mutex);
    Runtime::get().settings.providerSocket = std::move(path);
}

void ZevuTestAPI::scriptNextConnect(ZevuFaultScript script) {
    std::lock_guard lock(Runtime::get().mutex);
    // Scripts are appended, so repeated calls queue several scripts rather than replacing one.
    Runtime::get().settings.scripts.push_back(std::move(script));
}

// Each of these posts to the worker thread and returns before the tunnel changes; settle() runs
// the posted work.
void ZevuTestAPI::dropTunnel() { detail::dropTunnel(*Runtime::get().manager()); }
void ZevuTestAPI::pauseTunnel() { detail::pauseTunnel(*Runtime::get().manager(), true); }
void ZevuTestAPI::resumeTunnel() { detail::pauseTunnel(*Runtime::get().manager(), false); }

void ZevuTestAPI::setHostOverride(std::optional<std::string> address) {
    std::lock_guard lock(Runtime::get().mutex);
    Runtime::get().settings.globalOverride = std::move(address);
}

// An address maps the host to it and replaces any earlier entry; none removes only that host's
// entry. The global override is kept apart, in the other overload.
void ZevuTestAPI::setHostOverride(const std::string& host, std::optional<std::string> address) {
    std::lock_guard lock(Runtime::get().mutex);
    auto& map = Runtime::get().settings.hostOverrides;
    if (address) map[host] = *address;
    else map.erase(host);
}

void ZevuTestAPI::setPingTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(Runtime::get().mutex);
    Runtime::get().settings.pingTimeout = timeout;
}

std::chrono::milliseconds ZevuTestAPI::pingTimeout() {
    std::lock_guard lock(Runtime::get().mutex);
    return Runtime::get().settings.pingTimeout;
}

void ZevuTestAPI::setServerListPath(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(Runtime::get().mutex);
    Runtime::get().settings.serverList = std::move(path);
}

std::optional<std::filesystem::path> ZevuTestAPI::serverListPath() {
    std::lock_guard lock(Runtime::get().mutex);
    return Runtime::get().settings.serverList;
}

void ZevuTestAPI::failCountryRequests(std::optional<Error> error) {
    std::lock_guard lock(Runtime::get().mutex);
    Runtime::get().settings.failCountries = std::move(error);
}

void ZevuTestAPI::setRecommendedLocationAnswer(std::optional<std::optional<ZevuLocation>> location,
                                               std::optional<Error> error) {
    std::lock_guard lock(Runtime::get().mutex);
    auto& s = Runtime::get().settings;
    // Both arguments empty clears the override. An outer value holding no location, with no error,
    // still overrides: the answer becomes "no location".
    s.recommendedOverridden = location.has_value() || error.has_value();
    s.recommendedLocation = location.value_or(std::nullopt);
    s.recommendedError = std::move(error);
}

void ZevuTestAPI::setExtensionOutcome(ExtensionOutcome outcome, int errorCode) {
    std::lock_guard lock(Runtime::get().mutex);
    Runtime::get().settings.extensionOutcome = outcome;
    Runtime::get().settings.extensionErrorCode = errorCode;
}

// Approval passes error code 0; denial passes the caller's code.
void ZevuTestAPI::approvePendingExtensions() { detail::settleExtensions(Runtime::get().extensions(), true, 0); }
void ZevuTestAPI::denyPendingExtensions(int errorCode) {
    detail::settleExtensions(Runtime::get().extensions(), false, errorCode);
}

}  // namespace zevu
