#include "WireGuardEngine.h"

#include <errno.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <string.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <thread>

namespace morvex::helper {

namespace {

constexpr std::string_view kErrorDomain = "WireGuardEngineErrorDomain";
// A handshake older than this is no live session (WireGuard's own reject-after time).
constexpr std::int64_t kHandshakeLifetime = 180;
constexpr int kMtu = 1420;
constexpr int kKeepaliveSeconds = 25;
constexpr std::size_t kMaxAnswer = 64 * 1024;

Error engineError(int code, std::string message) { return Error(std::string(kErrorDomain), code, std::move(message)); }

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Whether something listens on the Unix socket at `path` (a refused connection says not yet).
bool listening(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof addr.sun_path) return true;  // the exchange says why it cannot
    std::memcpy(addr.sun_path, text.data(), text.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return !refused;
}

// One request on the control socket and its answer, which ends with an empty line.
Result<std::string> exchange(const std::filesystem::path& socketPath, const std::string& request,
                             std::chrono::milliseconds timeout) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    if (path.size() >= sizeof addr.sun_path) return fail(engineError(ENAMETOOLONG, "the control socket's path is too long"));
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(engineError(errno, "no socket for the engine's control"));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail(engineError(errno, "the engine's control socket does not answer: " + std::string(std::strerror(errno))));
    std::string_view rest = request;
    while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(engineError(errno, "cannot write to the engine's control socket"));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The answer to "get" holds the private key: it is kept in one piece of memory, never moved
    // while it grows, and wiped with what was read when no longer needed (the caller wipes what
    // it is handed).
    std::string answer;
    answer.reserve(kMaxAnswer + 4096);
    char buf[4096];
    struct Wiper {
        std::string& answer;
        char* buf;
        ~Wiper() {
            ::explicit_bzero(answer.data(), answer.size());
            ::explicit_bzero(buf, sizeof(char[4096]));
        }
    } wiper{answer, buf};
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\n\n") != 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(engineError(ETIMEDOUT, "the engine did not answer on its control socket"));
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(engineError(EPIPE, "the engine closed its control socket"));
        answer.append(buf, static_cast<std::size_t>(n));
        if (answer.size() > kMaxAnswer) return fail(engineError(EMSGSIZE, "the engine's answer is too long"));
    }
    return answer;
}

// A control socket listening at `path` for wireguard-go run as `user`.
Result<int> controlSocket(const std::filesystem::path& path, const EngineUser& user) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof addr.sun_path) return fail(engineError(ENAMETOOLONG, "the control socket's path is too long"));
    std::memcpy(addr.sun_path, text.data(), text.size());
    std::error_code ec;
    const auto folder = path.parent_path();
    std::filesystem::create_directories(folder, ec);
    struct stat st{};
    // Searchable by the engine (others may still not list it).
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ((st.st_mode & S_IXOTH) == 0 && ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IXOTH | S_IXGRP) != 0))
        return fail(engineError(EACCES, "the engine cannot reach its control socket's folder " + folder.string()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(engineError(errno, "no control socket for the engine"));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::lchown(text.c_str(), user.uid, user.gid) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(text.c_str());
        return fail(engineError(e, "cannot make the engine's control socket " + text + ": " + std::strerror(e)));
    }
    return fd;
}

template <class T>
bool number(std::string_view s, T& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::optional<WireGuardReading> parseWireGuardReading(std::string_view answer) {
    WireGuardReading reading;
    bool ok = false;
    bool inPeer = false;
    int peers = 0;
    std::size_t at = 0;
    while (at < answer.size()) {
        const auto nl = answer.find('\n', at);
        const std::string_view line = answer.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        at = nl == std::string_view::npos ? answer.size() : nl + 1;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const auto key = line.substr(0, eq);
        const auto value = line.substr(eq + 1);
        if (key == "public_key") {
            inPeer = ++peers == 1;
            continue;
        }
        if (key == "errno") {
            ok = value == "0";
            continue;
        }
        if (!inPeer) continue;
        if (key == "last_handshake_time_sec" && !number(value, reading.lastHandshakeSeconds)) return std::nullopt;
        if (key == "rx_bytes" && !number(value, reading.received)) return std::nullopt;
        if (key == "tx_bytes" && !number(value, reading.sent)) return std::nullopt;
    }
    if (!ok) return std::nullopt;
    return reading;
}

std::string wireGuardConfiguration(const tunnel::Intent& intent) {
    const bool v6 = intent.server.find(':') != std::string::npos;
    const std::string endpoint = v6 ? "[" + intent.server + "]:" + std::to_string(intent.port)
                                    : intent.server + ":" + std::to_string(intent.port);
    // Written into one piece of memory that never moves, and the key's hex wiped after: the text
    // holds the private key, and the caller wipes it once sent.
    std::string privateKey = hex(intent.privateKey);
    std::string text;
    text.reserve(512 + endpoint.size());
    text += "set=1\nprivate_key=";
    text += privateKey;
    ::explicit_bzero(privateKey.data(), privateKey.size());
    text += "\nreplace_peers=true\npublic_key=" + hex(intent.serverKey) + "\nendpoint=" + endpoint +
            "\npersistent_keepalive_interval=" + std::to_string(kKeepaliveSeconds) +
            "\nreplace_allowed_ips=true\nallowed_ip=0.0.0.0/0\n\n";
    return text;
}

Result<std::unique_ptr<WireGuardEngine>> WireGuardEngine::start(const tunnel::Intent& intent,
                                                                const std::string& interfaceName,
                                                                const Options& options) {
    const auto socket = options.socketDirectory / (interfaceName + ".sock");
    // A killed engine leaves its socket behind; a new one with that name would be taken for it.
    ::unlink(socket.c_str());
    EngineProcess::Spec spec;
    spec.program = options.program;
    spec.arguments = {"-f", interfaceName};
    spec.environment = {"WG_PROCESS_FOREGROUND=1", "LOG_LEVEL=error"};
    spec.capabilities = {CAP_NET_ADMIN};
    // As the engines' user, wireguard-go may not make its control socket in the socket directory
    // (root's): the helper makes it and hands it over (WG_UAPI_FD), the socket's file the engine's,
    // which watches it (and so needs to reach it through the directory).
    int control = -1;
    if (options.asEngineUser && (spec.user = engineUser())) {
        auto made = controlSocket(socket, *spec.user);
        if (!made) return fail(made.error());
        control = *made;
        spec.inherited = {control};
        spec.environment.push_back("WG_UAPI_FD=3");
    }
    auto process = EngineProcess::start(spec);
    if (control >= 0) ::close(control);
    if (!process) {
        ::unlink(socket.c_str());
        return fail(process.error());
    }

    // The engine makes its interface, then its control socket; it answers once both exist and it
    // listens on the socket (its file is there a moment before: a connection is refused till then).
    // From its start to its answer to the configuration it has one budget: what the socket took is
    // left to the answer, so an engine slowed by a busy machine comes up, and one that is stuck is
    // given up naming the step it was stuck at.
    const StartBudget budget(options.startTimeout);
    for (;;) {
        if (::access(socket.c_str(), F_OK) == 0 && listening(socket)) break;
        if (!process->running()) {
            std::string why;
            for (const auto& line : process->takeOutputLines()) why += (why.empty() ? "" : "; ") + line;
            return fail(engineError(ECHILD, "wireguard-go ended at its start" + (why.empty() ? "" : ": " + why)));
        }
        if (budget.over())
            return fail(engineError(ETIMEDOUT, "wireguard-go made no control socket within " + budget.text() + " of its start"));
        pollfd p{process->pidfd(), POLLIN, 0};
        ::poll(&p, 1, 5);
    }
    InterfacePlan plan{intent.address, kMtu, intent.server};
    std::unique_ptr<WireGuardEngine> engine(new WireGuardEngine(std::move(*process), interfaceName, socket, plan,
                                                            plannedPassage(intent, interfaceName)));
    std::string configuration = wireGuardConfiguration(intent);
    auto answer = exchange(socket, configuration, budget.left());
    ::explicit_bzero(configuration.data(), configuration.size());
    if (!answer && answer.error().code == ETIMEDOUT)
        return fail(engineError(ETIMEDOUT, "wireguard-go did not answer its configuration within " + budget.text() + " of its start"));
    if (!answer) return fail(answer.error());
    if (answer->find("errno=0\n") == std::string::npos)
        return fail(engineError(EINVAL, "wireguard-go refused its configuration"));
    return engine;
}

WireGuardEngine::~WireGuardEngine() { stop(); }

std::optional<WireGuardReading> WireGuardEngine::read() const {
    auto answer = exchange(socket_, "get=1\n\n", std::chrono::seconds(2));
    if (!answer) return std::nullopt;
    auto reading = parseWireGuardReading(*answer);
    ::explicit_bzero(answer->data(), answer->size());  // it names the private key
    return reading;
}

EngineStatus WireGuardEngine::status() {
    EngineStatus s;
    const auto reading = read();
    if (!reading) return s;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    s.connected = reading->lastHandshakeSeconds > 0 && now - reading->lastHandshakeSeconds < kHandshakeLifetime;
    return s;
}

void WireGuardEngine::stop() {
    process_.stop();
    ::unlink(socket_.c_str());
}

}  // namespace morvex::helper
