/*
 * Holds the SDK's process-wide singleton: two worker loops made at construction, the two managers
 * made lazily on first request, and settings seeded from the environment. pingTargetFor picks the
 * address a ping opens: a per-host override first, then a global override (the settings' own, else
 * ZEVU_SERVER_OVERRIDE), then the host name or address itself when it is routable.
 */
#include "zevu/internal/Runtime.h"

#include <cstdlib>
#include <string_view>

namespace zevu {
namespace detail {

Runtime& Runtime::get() {
    // A function-local static: built on the first call, with its initialization guarded by the
    // language against concurrent first callers, and destroyed at process exit.
    static Runtime runtime;
    return runtime;
}

Runtime::Runtime()
    : sdk_(std::make_unique<WorkerLoop>("zevu.sdk")), ping_(std::make_unique<WorkerLoop>("zevu.ping")) {
    // ZEVU_TIME_SCALE is taken only when strtod reads at least one character and the value is
    // positive: "2.5" gives 2.5, while "0", "-2" or "abc" leave timeScale at 1.0.
    if (const char* scale = std::getenv("ZEVU_TIME_SCALE"); scale && *scale) {
        char* end = nullptr;
        const double f = std::strtod(scale, &end);
        if (end != scale && f > 0) settings.timeScale = f;
    }
    // Only the exact text "1" turns simulation on; "true" or "yes" leave it off.
    if (const char* simulated = std::getenv("ZEVU_SIMULATED_TUNNELS"); simulated && std::string_view(simulated) == "1")
        settings.simulatedTunnels = true;
}

Runtime::~Runtime() {
    // The real tunnels' work ends first (it hands its results to the worker), then the threads,
    // before the objects their tasks use go away.
    if (manager_) shutdownManager(*manager_);
    ping_.reset();
    sdk_.reset();
}

std::shared_ptr<ZevuManager> Runtime::manager() {
    // call_once makes concurrent first callers build one manager; every later call returns the
    // same shared pointer.
    std::call_once(managerOnce_, [this] { manager_ = ManagerAccess::makeManager(); });
    return manager_;
}

ExtensionManager& Runtime::extensions() {
    std::call_once(extensionsOnce_, [this] { extensions_ = ManagerAccess::makeExtensions(); });
    return *extensions_;
}

namespace {

// "address" or "address:port" (an IPv6 address in brackets when it has a port).
PingTarget parseAddress(const std::string& text, int defaultPort) {
    PingTarget t{text, defaultPort};
    // Bracket form: "[::1]:443" gives host "::1" and port 443, "[::1]" keeps the default port, and
    // without a closing bracket the whole text stays the host.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close != std::string::npos) {
            t.host = text.substr(1, close - 1);
            if (close + 1 < text.size() && text[close + 1] == ':') t.port = std::atoi(text.c_str() + close + 2);
        }
        return t;
    }
    const auto colon = text.rfind(':');
    // Only a single colon splits host from port: "example:8080" gives port 8080, while a bare IPv6
    // address such as "::1" has several colons and stays whole with the default port.
    if (colon != std::string::npos && text.find(':') == colon) {
        t.host = text.substr(0, colon);
        t.port = std::atoi(text.c_str() + colon + 1);
    }
    return t;
}

}  // namespace

std::optional<PingTarget> pingTargetFor(const std::optional<std::string>& hostname, const std::optional<std::string>& ip,
                                        int defaultPort, const Settings& settings) {
    // A host-name override wins over an address override; the first match found is parsed as the
    // target.
    for (const auto* key : {&hostname, &ip}) {
        if (!*key) continue;
        if (auto it = settings.hostOverrides.find(**key); it != settings.hostOverrides.end())
            return parseAddress(it->second, defaultPort);
    }
    // The settings' global override outranks the environment variable, and an empty variable
    // counts as absent.
    std::optional<std::string> global = settings.globalOverride;
    if (!global) {
        if (const char* env = std::getenv("ZEVU_SERVER_OVERRIDE"); env && *env) global = std::string(env);
    }
    if (global) return parseAddress(*global, defaultPort);
    for (const auto* key : {&hostname, &ip}) {
        // Host name is tried before address; an empty or unroutable value falls through, and with
        // neither left there is no target.
        if (*key && !key->value().empty() && !isUnroutable(**key)) return PingTarget{**key, defaultPort};
    }
    return std::nullopt;
}

}  // namespace detail
}  // namespace zevu
