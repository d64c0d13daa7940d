/*
 * Drives the privileged helper's kill-switch firewall through a HelperChannel. It turns a server
 * address, a protocol name and the service's base URLs into rule text for one table; host names
 * are resolved and pinned to the addresses the table allows. Commands run in order on a serial
 * queue and report a bool completion. With followsSDK, the socket path, the root-only flag and
 * whether tunnels are simulated are read from the SDK on every call; otherwise the stored
 * configuration is used as it stands. installHelperTool is the exception: it runs on the caller's
 * thread, spawns the install command and polls until the helper answers.
 */
#include "zevu/FirewallManager.h"

#include <errno.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/HelperChannel.h"
#include "foundation/KillSwitchRules.h"
#include "foundation/Log.h"
#include "foundation/PinnedHosts.h"
#include "zevu/internal/ProviderDialer.h"
#include "zevu/internal/Runtime.h"
#include "zevu/internal/ServiceClient.h"

// Handed to posix_spawnp so that the install command inherits this process's environment.
extern char** environ;

namespace zevu {

namespace {

constexpr std::string_view kTable = morvex::killswitch::kTable;

// The addresses of a host name, as the system's resolver answers them (TCP, both families).
std::vector<std::string> resolve(const std::string& host) {
    // Returns an empty list when the resolver fails. Each answer is rendered numerically,
    // canonicalised and kept once, so a host with IPv4 and IPv6 records yields both.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        if (auto address = morvex::killswitch::canonicalAddress(text);
            address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
            addresses.push_back(*address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace

// The manager's state. The queue's tasks hold a raw pointer to it, which the destructor's sync
// keeps valid.
struct FirewallManager::State {
    mutable std::mutex mutex;
    Configuration configuration;
    std::function<void(std::string_view)> logHandler;
    std::function<std::vector<std::string>()> serviceURLs;
    // Serial, so enable, disable and the queries reach the helper one at a time, in call order.
    std::shared_ptr<morvex::DispatchQueue> queue = morvex::DispatchQueue::serial("com.zevu.FirewallManager");
    // The addresses each service host name was last resolved to (the manager's queue only).
    std::map<std::string, std::vector<std::string>> resolved;

    // The service's base URLs, their names resolved (or kept from before), in the form the rules
    // take them; the names are pinned to what the table lets through. The manager's queue only.
    std::vector<morvex::killswitch::ServiceHost> serviceEndpoints(const Configuration& cfg) {
        // The URL callback runs with the mutex held, so it must not call the manager's setters.
        std::vector<std::string> urls;
        {
            std::lock_guard lock(mutex);
            if (serviceURLs) urls = serviceURLs();
        }
        if (cfg.followsSDK)
            if (auto own = detail::serviceBaseURL()) urls.push_back(*own);
        std::vector<morvex::killswitch::ServiceHost> endpoints;
        for (const auto& url : urls) {
            const auto endpoint = endpointOf(url);
            if (!endpoint) continue;
            std::vector<std::string> addresses;
            // A literal address is used as it is: never resolved and never pinned.
            if (auto address = morvex::killswitch::canonicalAddress(endpoint->host)) {
                addresses = {*address};
            } else {
                // When resolution fails, the last good answer is reused, so the table still admits
                // the service. A name that has never resolved pins an empty list and adds no
                // endpoint.
                addresses = resolve(endpoint->host);
                if (addresses.empty()) addresses = resolved[endpoint->host];
                else resolved[endpoint->host] = addresses;
                morvex::pinned_hosts::set(endpoint->host, addresses);
            }
            for (const auto& a : addresses) endpoints.push_back({a, endpoint->port});
        }
        return endpoints;
    }

    // With followsSDK, three fields are replaced from the SDK on every call; the rest stay as
    // stored.
    Configuration config() const {
        Configuration c;
        {
            std::lock_guard lock(mutex);
            c = configuration;
        }
        if (c.followsSDK) {
            c.socketPath = detail::ProviderDialer::socketPath();
            c.rootOnly = detail::ProviderDialer::socketMustBeRoots();
            c.tunnelsAreSimulated = detail::Runtime::get().copySettings().simulatedTunnels;
        }
        return c;
    }

    // Sends one command and reads its reply; the channel's error when the helper cannot be
    // reached or refuses this program.
    morvex::Result<morvex::HelperReply> call(const std::vector<std::string>& command) const {
        // The configuration and log handler are read once per command, and each command opens its
        // own channel. Failures go to nslog; the helper's output lines go to the handler when one
        // is set.
        const auto cfg = config();
        std::function<void(std::string_view)> log;
        {
            std::lock_guard lock(mutex);
            log = logHandler;
        }
        auto channel = morvex::HelperChannel::connect(cfg.socketPath, cfg.timeout, cfg.rootOnly);
        if (!channel) {
            morvex::log::nslog("FirewallManager: " + channel.error().localizedDescription());
            return morvex::fail(channel.error());
        }
        auto reply = channel->call(
            command, [&](std::string_view line) { log ? log(line) : morvex::log::print(line); }, cfg.timeout);
        if (!reply) morvex::log::nslog("FirewallManager: " + command.front() + ": " + reply.error().localizedDescription());
        return reply;
    }

    // Success means exactly an integer reply of 0. A string, a non-zero number or a channel error
    // all count as false.
    static bool isZero(const morvex::Result<morvex::HelperReply>& reply) {
        return reply && std::holds_alternative<std::int64_t>(*reply) && std::get<std::int64_t>(*reply) == 0;
    }

    // True when the helper answers with its version; false when it answers something else; the
    // channel's error when it cannot be reached or refuses this program.
    morvex::Result<bool> helperAnswers() const {
        const auto reply = call({"getVersion"});
        if (!reply) return morvex::fail(reply.error());
        // An answer of "0", or any non-string answer, gives false rather than an error.
        return std::holds_alternative<std::string>(*reply) && std::get<std::string>(*reply) != "0";
    }
};

// Only followsSDK is set; every other field keeps its default.
FirewallManager& FirewallManager::shared() {
    // The helper that runs the SDK's tunnels; never a table while the tunnels are simulated.
    static FirewallManager manager([] {
        Configuration c;
        c.followsSDK = true;
        return c;
    }());
    return manager;
}

FirewallManager::FirewallManager() : FirewallManager(Configuration{}) {}

FirewallManager::FirewallManager(Configuration configuration) : state_(std::make_unique<State>()) {
    state_->configuration = std::move(configuration);
}

// The calls still queued finish first; the queue then ends on this thread, never on its own.
FirewallManager::~FirewallManager() { state_->queue->sync([] {}); }

// Takes effect from the next command. With followsSDK, the three SDK fields are still replaced at
// each call.
void FirewallManager::setConfiguration(Configuration configuration) {
    std::lock_guard lock(state_->mutex);
    state_->configuration = std::move(configuration);
}

FirewallManager::Configuration FirewallManager::configuration() const { return state_->config(); }

void FirewallManager::setLogHandler(std::function<void(std::string_view)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->logHandler = std::move(handler);
}

void FirewallManager::setServiceURLs(std::function<std::vector<std::string>()> urls) {
    std::lock_guard lock(state_->mutex);
    state_->serviceURLs = std::move(urls);
}

std::optional<FirewallManager::Endpoint> FirewallManager::endpointOf(std::string_view url) {
    Endpoint endpoint;
    if (url.starts_with("https://")) {
        url.remove_prefix(8);
    } else if (url.starts_with("http://")) {
        url.remove_prefix(7);
        endpoint.port = 80;
    } else {
        return std::nullopt;
    }
    url = url.substr(0, url.find_first_of("/?#"));
    if (url.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view port;
    if (url.starts_with('[')) {
        const auto close = url.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        endpoint.host = std::string(url.substr(1, close - 1));
        if (!morvex::killswitch::canonicalAddress(endpoint.host)) return std::nullopt;
        const auto rest = url.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else {
        const auto colon = url.find(':');
        endpoint.host = std::string(url.substr(0, colon));
        if (colon != std::string_view::npos) port = url.substr(colon + 1);
    }
    if (endpoint.host.empty()) return std::nullopt;
    // A colon is allowed for the bracketed form, whose host has already passed canonicalAddress.
    for (char c : endpoint.host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':') return std::nullopt;
    if (!port.empty()) {
        // At most five digits, so the accumulated value stays small and cannot overflow.
        if (port.size() > 5) return std::nullopt;
        unsigned long n = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<unsigned long>(c - '0');
        }
        if (n == 0 || n > 65535) return std::nullopt;
        endpoint.port = static_cast<std::uint16_t>(n);
    }
    return endpoint;
}

// Service hosts must canonicalise and have a non-zero port. Duplicates are skipped before the cap
// is checked, and hosts beyond kMaxServiceHosts are silently dropped. Loopback and link traffic
// are always allowed. An empty ipAddress gives rules without a server; an address that is not
// valid gives nullopt.
std::optional<std::string> FirewallManager::firewallRules(std::string_view ipAddress, std::string_view protocol,
                                                          const std::vector<morvex::killswitch::ServiceHost>& serviceHosts) {
    namespace ks = morvex::killswitch;
    ks::Intent intent;
    // The service's hosts, each address and port once, as many as the table takes.
    for (const auto& given : serviceHosts) {
        const auto address = ks::canonicalAddress(given.address);
        if (!address || given.port == 0) continue;
        const ks::ServiceHost host{*address, given.port};
        if (std::find(intent.serviceHosts.begin(), intent.serviceHosts.end(), host) != intent.serviceHosts.end()) continue;
        if (intent.serviceHosts.size() == ks::kMaxServiceHosts) break;
        intent.serviceHosts.push_back(host);
    }
    intent.loopback = true;
    intent.link = true;
    if (!ipAddress.empty()) {
        const auto address = ks::canonicalAddress(ipAddress);
        if (!address) return std::nullopt;
        // The protocol only names the rule: whatever else it holds is left out.
        std::string name;
        // The protocol is filtered one character at a time and cut at kMaxProtocolName. For
        // example, "udp;x" keeps only the characters isProtocolName accepts.
        for (char c : protocol)
            if (ks::isProtocolName(std::string_view(&c, 1)) && name.size() < ks::kMaxProtocolName) name.push_back(c);
        intent.server = ks::Server{*address, std::move(name), {}};
    }
    return ks::writeRules(intent, kTable);
}

void FirewallManager::enableFirewall(const std::string& ipAddress, const std::string& protocol,
                                     Completion completion) {
    // When tunnels are simulated, it refuses without contacting the helper and reports false.
    state_->queue->async([state = state_.get(), ipAddress, protocol, completion] {
        if (state->config().tunnelsAreSimulated) {
            morvex::log::nslog(std::string(kSimulatedSessionRefusal));
            if (completion) completion(false);
            return;
        }
        // Host resolution runs on the queue, so a slow resolver delays only queued commands, not
        // the caller.
        const auto rules = firewallRules(ipAddress, protocol, state->serviceEndpoints(state->config()));
        bool ok = false;
        if (!rules) morvex::log::nslog("FirewallManager: not an IP address: \"" + ipAddress + "\"");
        else ok = State::isZero(state->call({"enableFirewall", *rules}));
        if (completion) completion(ok);
    });
}

void FirewallManager::disableFirewall(Completion completion) {
    // The pinned names are cleared only when the helper confirms, so a failed disable keeps them
    // pinned.
    state_->queue->async([state = state_.get(), completion] {
        const bool ok = State::isZero(state->call({"disableFirewall"}));
        // Without the table the resolver may be asked again.
        if (ok) morvex::pinned_hosts::clear();
        if (completion) completion(ok);
    });
}

void FirewallManager::isAnyFirewallEnabled(Completion completion) {
    state_->queue->async([state = state_.get(), completion] {
        // A channel error also reports false, the same as a disabled firewall.
        const bool ok = State::isZero(state->call({"isAnyFirewallEnabled"}));
        if (completion) completion(ok);
    });
}

// True only when the helper answers with a version other than "0".
void FirewallManager::isHelperToolInstalled(Completion completion) {
    state_->queue->async([state = state_.get(), completion] {
        const auto answers = state->helperAnswers();
        if (completion) completion(answers && *answers);
    });
}

// Blocks the caller for the install command plus up to about two seconds of polling. Error codes:
// 3 when the helper refuses this program, 1 when there is no install command, 2 when the spawn
// fails. A failed exit, or no answer in time, returns false rather than an error.
morvex::Result<bool> FirewallManager::installHelperTool() {
    const auto answers = state_->helperAnswers();
    if (answers && *answers) return true;
    const auto cfg = state_->config();
    // The channel's error stays underneath: what the application tells the user depends on it
    // (morvex::helperFailureOf, helperRefusalOf).
    const auto because = [&](int code, std::string message) {
        // The channel's error is attached as the cause only when helperAnswers failed. When the
        // helper answered something other than a version, there is no cause.
        return morvex::fail(morvex::Error("FirewallManagerErrorDomain", code, "FirewallManager: " + std::move(message),
                                          answers ? nullptr : std::make_shared<const morvex::Error>(answers.error())));
    };
    // A helper that answers and refuses this program is installed: installing it again changes
    // nothing.
    if (!answers && morvex::helperFailureOf(answers.error()) == morvex::HelperFailure::Refused)
        return because(3, answers.error().message);
    if (cfg.installCommand.empty())
        return because(1, "the helper does not answer at " + cfg.socketPath +
                              "; its socket is enabled when the MorvexVPN package is installed");
    std::vector<std::string> args = cfg.installCommand;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0].
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return morvex::fail(morvex::Error("FirewallManagerErrorDomain", 2, "cannot run " + args[0]));
    int status = 0;
    // waitpid is retried while it is interrupted by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A command killed by a signal, or one exiting non-zero, counts as not installed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // The service comes up on the first connection; give it a moment to be reachable.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (const auto now = state_->helperAnswers(); now && *now) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace zevu
