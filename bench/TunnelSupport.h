#pragma once
// What the benchmark programs that bring up real tunnels share: the local data centre
// (tools/datacentre, through the tests' fixture) with this program run again inside its client
// namespace, the fake service on its internet side, the bundle's helper as its own process, and a
// bare WireGuard engine brought up as a person would (wireguard-go, its control socket, `ip`).
// Linked with morvex_fake_service and morvex_test_support.
#include <QCoreApplication>
#include <QEventLoop>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeService.h"
#include "ReportOutput.h"
#include "foundation/TunnelIntent.h"
#include "support/DataCentre.h"
#include "support/TestSupport.h"

extern char** environ;

namespace morvex::bench {

inline constexpr const char* kTunnelServer = "192.0.2.1";
inline constexpr const char* kTunnelGateway = "10.8.0.1";  // WireGuard's server inside the tunnel
inline constexpr const char* kInternetSide = "203.0.113.2";
inline constexpr const char* kRemoveServerRoute = "ip route del 192.0.2.1 via 198.51.100.129";

// Runs `command` in a shell; what it printed (both outputs).
inline std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Runs the event loop (the service's answers come on it) until `done` holds or `limit` passes.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

inline std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += d[c >> 4], out += d[c & 15];
    return out;
}

// The control socket of the bare engine on interface `name`.
inline std::string bareControlSocket(const std::string& name) { return "/var/run/wireguard/" + name + ".sock"; }

// One request on a WireGuard engine's control socket: its answer (empty when it gave none).
inline std::string uapiAnswer(const std::string& socketPath, const std::string& request) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[512];
        ssize_t n;
        while (answer.find("\n\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, n);
    }
    ::close(fd);
    return answer;
}

// One request on a WireGuard engine's control socket; whether it answered errno=0.
inline bool uapi(const std::string& socketPath, const std::string& request) {
    return uapiAnswer(socketPath, request).find("errno=0") != std::string::npos;
}

// A WireGuard private key (raw, clamped).
inline std::string randomKey() {
    std::string key(32, '\0');
    if (::getrandom(key.data(), 32, 0) != 32) std::abort();
    key[0] = static_cast<char>(key[0] & 248);
    key[31] = static_cast<char>((key[31] & 127) | 64);
    return key;
}

// Whether the bare engine brings everything through its tunnel (routes of its own, and one to
// the server around it), or only keeps its tunnel beside another one that does.
enum class BareRoutes { everything, none };

// The bare WireGuard engine as a person brings it up on interface `name`: wireguard-go, its
// configuration (the data centre's server, keepalive 25 s, everything through it) on its control
// socket, then `ip` for the address, the MTU and (`BareRoutes::everything`) the routes. The
// engine's process (or -1); it is taken down with endBareWireGuard, given the same routes.
inline pid_t startBareWireGuard(const std::string& name, const std::string& privateKey, const std::string& serverPublicKey,
                                const std::string& log, BareRoutes routes = BareRoutes::everything) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    const std::string sock = bareControlSocket(name);
    ::unlink(sock.c_str());
    const pid_t engine = test::spawnLogged({"wireguard-go", "-f", name}, log);
    while (::access(sock.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(1ms);
    const auto serverKey = tunnel::decodeBase64(serverPublicKey).value_or("");
    std::ostringstream set;
    set << "set=1\nprivate_key=" << hex(privateKey) << "\nreplace_peers=true\npublic_key=" << hex(serverKey)
        << "\nendpoint=" << kTunnelServer << ":51820\npersistent_keepalive_interval=25\n"
        << "replace_allowed_ips=true\nallowed_ip=0.0.0.0/0\n\n";
    uapi(sock, set.str());
    std::ostringstream ip;
    ip << "ip addr add 10.8.0.200/32 dev " << name << " && ip link set " << name << " mtu 1420 up";
    if (routes == BareRoutes::everything)
        ip << " && ip route add " << kTunnelServer << " via 198.51.100.129 && ip route add 0.0.0.0/1 dev " << name
           << " && ip route add 128.0.0.0/1 dev " << name;
    shell(ip.str());
    return engine;
}

// Whether the bare engine on interface `name` has shaken hands with its server.
inline bool bareHandshakeDone(const std::string& name) {
    const std::string answer = uapiAnswer(bareControlSocket(name), "get=1\n\n");
    const std::string key = "\nlast_handshake_time_sec=";
    const auto at = answer.find(key);
    return at != std::string::npos && answer.compare(at + key.size(), 2, "0\n") != 0;
}

inline void endBareWireGuard(pid_t engine, BareRoutes routes = BareRoutes::everything) {
    if (routes == BareRoutes::everything) shell(kRemoveServerRoute);
    test::endSpawned(engine);
}

// Runs this program again inside the data centre's client namespace, its standard output this
// one's report (ReportOutput.h); its exit status.
inline int runInDataCentre(const test::DataCentre& dc, int argc, char** argv) {
    std::vector<std::string> args{"ip", "netns", "exec", dc.clientNamespace(), std::filesystem::read_symlink("/proc/self/exe")};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    ::setenv("MORVEX_DATACENTRE_STATE", dc.stateDir().c_str(), 1);
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, reportDescriptor(), STDOUT_FILENO);
    pid_t pid = -1;
    int status = 1;
    if (::posix_spawnp(&pid, "ip", &actions, nullptr, av.data(), environ) == 0) ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Starts `service` on the data centre's internet side (namespace `inetNamespace`, address kInternetSide).
inline bool startServiceOnInternetSide(fake::FakeService& service, const std::string& inetNamespace) {
    return std::async(std::launch::async, [&] {
               const int fd = ::open(("/run/netns/" + inetNamespace).c_str(), O_RDONLY | O_CLOEXEC);
               if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return false;
               ::close(fd);
               return service.start(0, kInternetSide);
           }).get();
}

// The bundle's helper (`program`) as its own process on a socket in `scratch`, its rules and
// runtime there too, never ending for want of callers; its process once the socket is there, or -1
// when it ended before.
inline pid_t startHelper(const std::string& program, const std::string& scratch, std::string& socketPath) {
    socketPath = scratch + "/helper.sock";
    const pid_t helper = test::spawnLogged({program, "--socket", socketPath, "--rules-dir", scratch + "/rules", "--runtime-dir",
                                            scratch + "/runtime", "--no-idle-exit"},
                                           scratch + "/helper.log");
    while (::access(socketPath.c_str(), F_OK) != 0) {
        if (helper < 0 || ::waitpid(helper, nullptr, WNOHANG) != 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return helper;
}

}  // namespace morvex::bench
