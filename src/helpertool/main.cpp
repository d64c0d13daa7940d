// com.morvex.mac.vpn.helpertool: the privileged helper that switches the kill switch's packet
// filter and runs the VPN tunnels. Started by systemd socket activation (the socket comes as fd 3)
// or by hand:
//   com.morvex.mac.vpn.helpertool [--socket PATH] [--rules-dir DIR] [--nft PATH] [--systemctl PATH]
//                                 [--login-bus ADDRESS] [--idle-timeout SECONDS] [--runtime-dir DIR]
//                                 [--wireguard-go PATH] [--tunnel-lost-after SECONDS] [--no-idle-exit]
//                                 [--resolver-file PATH] [--debug]
// --login-bus names the D-Bus bus on which the login manager is asked (tests run one of their
// own); the installed unit never passes it, and the system bus is asked. --idle-timeout replaces
// the bound after which an idle accepted connection is closed (5 s; tests that keep a connection
// open to keep the helper running pass a longer one). --tunnel-lost-after is how long a server may
// stay silent through the tunnel while its user waits before the tunnel counts as lost (10 s;
// TunnelLiveness.h); the engines' own dead-peer checks follow it (TunnelProvider.cpp).
// --no-idle-exit keeps a helper started by hand (which nothing would start again) until it is
// stopped; by default it quits about a second after its last client, as socket activation expects. --resolver-file names
// the resolver file a tunnel's resolvers are written to (tests: their namespace's own), and the
// helper then never asks systemd-resolved; by default resolved is asked where it runs, and
// /etc/resolv.conf is written where it does not. --debug (or MORVEX_HELPER_DEBUG=1 in the
// environment) adds the trace lines of every connection and caller check to the log (HelperLog.h).
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "helpertool/HelperLog.h"
#include "helpertool/HelperService.h"
#include "foundation/Log.h"

namespace {

// The helper's own Info values; they are part of the program, not of a file beside it.
morvex::Dictionary embeddedInfo() {
    return {
        {"CFBundleIdentifier", "com.morvex.mac.vpn.helpertool"},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"CFBundleName", "com.morvex.mac.vpn.helpertool"},
        {"CFBundleShortVersionString", "1.0.0"},
        {"CFBundleVersion", "1"},
    };
}

constexpr const char* kDefaultSocket = "/run/com.morvex.mac.vpn.helpertool.sock";

// The listening socket systemd passed on, if it did (fd 3, for this very process).
int inheritedSocket() {
    const char* pid = ::getenv("LISTEN_PID");
    const char* fds = ::getenv("LISTEN_FDS");
    if (!pid || !fds || std::strtol(pid, nullptr, 10) != ::getpid() || std::strtol(fds, nullptr, 10) < 1) return -1;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    return 3;
}

}  // namespace

// A whole number of seconds from 1 to a day.
bool idleSeconds(const char* text, std::chrono::milliseconds& out) {
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || seconds < 1 || seconds > 86400) return false;
    out = std::chrono::seconds(seconds);
    return true;
}

int main(int argc, char** argv) {
    using namespace morvex::helper;
    HelperService::Options options;
    options.commands.info = embeddedInfo();
    if (const char* debug = ::getenv("MORVEX_HELPER_DEBUG"); debug && std::string_view(debug) == "1") setTracing(true);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--socket" && hasValue) options.socketPath = argv[++i];
        else if (arg == "--rules-dir" && hasValue) options.commands.rulesDirectory = argv[++i];
        else if (arg == "--nft" && hasValue) options.commands.filter.nft = argv[++i];
        else if (arg == "--systemctl" && hasValue) options.commands.systemctl = argv[++i];
        else if (arg == "--login-bus" && hasValue) options.loginBus = argv[++i];
        else if (arg == "--idle-timeout" && hasValue && idleSeconds(argv[i + 1], options.idleTimeout)) ++i;
        else if (arg == "--no-idle-exit") options.exitWhenIdle = false;
        else if (arg == "--debug") setTracing(true);
        else if (arg == "--runtime-dir" && hasValue) options.tunnels.runtimeDirectory = argv[++i];
        else if (arg == "--wireguard-go" && hasValue) options.tunnels.wireGuard.program = argv[++i];
        else if (arg == "--resolver-file" && hasValue) {
            options.tunnels.resolver.file = argv[++i];
            options.tunnels.resolver.useResolved = false;
        }
        else if (arg == "--tunnel-lost-after" && hasValue && std::atoi(argv[i + 1]) > 0) {
            const int seconds = std::atoi(argv[++i]);
            // A server that leaves its user waiting is asked after a third of that.
            auto& liveness = options.tunnels.liveness;
            liveness.lostAfter = std::chrono::seconds(seconds);
            liveness.askAfter = std::min(liveness.askAfter, std::chrono::milliseconds(seconds * 1000 / 3));
            liveness.idleLookEvery = std::min(liveness.idleLookEvery, liveness.askAfter);
        } else {
            morvex::log::nslog("usage: " + std::string(argv[0]) +
                               " [--socket PATH] [--rules-dir DIR] [--nft PATH] [--systemctl PATH]"
                               " [--login-bus ADDRESS] [--idle-timeout SECONDS] [--runtime-dir DIR] [--wireguard-go PATH]"
                               " [--tunnel-lost-after SECONDS] [--no-idle-exit] [--resolver-file PATH] [--debug]");
            return 2;
        }
    }
    // The copy of the resolver file lies in the state directory, beside the kill switch's rules.
    options.tunnels.resolver.saved = options.commands.rulesDirectory / "resolv.conf.saved";
    options.listenFd = options.socketPath.empty() ? inheritedSocket() : -1;
    if (options.listenFd < 0 && options.socketPath.empty()) options.socketPath = kDefaultSocket;

    // Termination signals are taken by one thread and end the service in an orderly way.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    int code = 0;
    {
        HelperService service(std::move(options));
        std::thread signalTaker([&service, signals] {
            int sig = 0;
            sigwait(&signals, &sig);
            service.requestQuit();
        });
        code = service.run();
        // The taker must be gone before the service is: a signal during the exit would otherwise
        // reach a service that no longer exists.
        pthread_kill(signalTaker.native_handle(), SIGTERM);
        signalTaker.join();
    }
    // A caller check may still be under way on a thread of its own; the quit never waits for it,
    // and the process ends without running the destructors of objects that thread may be using.
    std::fflush(nullptr);
    std::_Exit(code);
}
