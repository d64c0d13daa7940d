#include "OpenVpnEngine.h"

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "foundation/KillSwitchRules.h"

namespace morvex::helper {

namespace {

constexpr std::string_view kErrorDomain = "OpenVpnEngineErrorDomain";
constexpr int kMtu = 1500;  // OpenVPN's own tun-mtu
constexpr const char* kSocketName = "management.sock";
constexpr const char* kConfigName = "client.conf";
constexpr std::string_view kFolderPrefix = "openvpn-";

Error engineError(int code, std::string message) { return Error(std::string(kErrorDomain), code, std::move(message)); }

std::string pem(std::string_view label, std::string_view der) {
    const std::string b64 = tunnel::encodeBase64(der);
    std::string out = "-----BEGIN " + std::string(label) + "-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    return out + "-----END " + std::string(label) + "-----\n";
}

// The tls-crypt key in OpenVPN's static-key file form: 16 bytes of hex a line.
std::string staticKey(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out = "-----BEGIN OpenVPN Static key V1-----\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
        if (i % 16 == 15) out += '\n';
    }
    return out + "-----END OpenVPN Static key V1-----\n";
}

// The fields of a ">STATE:" line: time, state, detail, local address, remote address, port, …
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (;;) {
        const auto comma = text.find(',', at);
        out.push_back(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return out;
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

}  // namespace

std::string openVpnQuoted(std::string_view text) {
    // Room for the worst case first: the text (a password) is never left behind by a string
    // that grew.
    std::string out;
    out.reserve(2 * text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string openVpnConfiguration(const tunnel::Intent& intent, const std::string& interfaceName,
                                 const std::filesystem::path& managementSocket, std::chrono::seconds pingRestart) {
    const bool tcp = intent.protocol == tunnel::Protocol::OpenVpnTcp;
    const bool v6 = intent.server.find(':') != std::string::npos;
    const std::string proto = std::string(tcp ? "tcp" : "udp") + (v6 ? "6" : "4") + (tcp ? "-client" : "");
    // Every line is fixed here or a value the intent's parser has checked (an address, a port, a DNS
    // name, base64-decoded bytes written back as PEM or hex).
    return "client\n"
           "dev " + interfaceName + "\n"
           "dev-type tun\n"
           "disable-dco\n"
           "proto " + proto + "\n"
           "remote " + intent.server + " " + std::to_string(intent.port) + "\n"
           "nobind\n"
           "connect-retry 1 1\n"
           // One try: a server that does not answer (ping-restart, a TCP connection refused) ends
           // OpenVPN instead of a restart of its own, so the drop reaches the provider as one.
           "connect-retry-max 1\n"
           "remote-cert-tls server\n"
           "verify-x509-name " + intent.serverName + " name\n"
           "tls-version-min 1.2\n"
           "data-ciphers AES-256-GCM:CHACHA20-POLY1305\n"
           "auth-user-pass\n"
           "auth-retry none\n"
           "management " + managementSocket.string() + " unix\n"
           "management-hold\n"
           "management-query-passwords\n"
           "script-security 1\n"
           "ifconfig-noexec\n"
           "route-noexec\n"
           "pull-filter ignore \"ping\"\n"

           "pull-filter ignore \"route\"\n"
           "pull-filter ignore \"redirect-gateway\"\n"
           "ping 1\n"
           "ping-restart " + std::to_string(pingRestart.count()) + "\n"
           "persist-tun\n"
           "persist-key\n"
           "verb 3\n"
           "<ca>\n" + pem("CERTIFICATE", intent.certificateAuthority) + "</ca>\n"
           "<tls-crypt>\n" + staticKey(intent.tlsCryptKey) + "</tls-crypt>\n";
}

Result<std::unique_ptr<OpenVpnEngine>> OpenVpnEngine::start(const tunnel::Intent& intent, const std::string& interfaceName,
                                                            const std::filesystem::path& runtimeDirectory,
                                                            const Options& options) {
    if (intent.protocol != tunnel::Protocol::OpenVpnUdp && intent.protocol != tunnel::Protocol::OpenVpnTcp)
        return fail(engineError(EINVAL, "not an OpenVPN intent"));
    if (::access(options.program.c_str(), X_OK) != 0)
        return fail(engineError(ENOENT, "the engine " + options.program.string() + " is not installed"));
    std::error_code ec;
    if (runtimeDirectory.has_parent_path()) std::filesystem::create_directories(runtimeDirectory.parent_path(), ec);
    // The helper's folder is named by its pid: the next helper knows it for a dead one's.
    const auto openvpnDirectory = runtimeDirectory / (std::string(kFolderPrefix) + std::to_string(::getpid()));
    const auto directory = openvpnDirectory / interfaceName;
    // A directory of an engine that was killed with its helper is removed first.
    std::filesystem::remove_all(directory, ec);
    // Run as the engines' user, OpenVPN passes through the helper's folder (which it may not list)
    // from its own back into it, where it makes its management socket and reads its configuration.
    const auto user = options.asEngineUser ? engineUser() : std::nullopt;
    const mode_t passage = user ? 0711 : 0700;
    if (!privateDirectory(runtimeDirectory) || !privateDirectory(openvpnDirectory, passage) ||
        !privateDirectory(directory) || (user && ::chown(directory.c_str(), user->uid, user->gid) != 0))
        return fail(engineError(EACCES, "no private directory for the engine in " + runtimeDirectory.string()));
    const auto socket = directory / kSocketName;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket.string().size() >= sizeof addr.sun_path)
        return fail(engineError(ENAMETOOLONG, "the management socket's path is too long: " + socket.string()));
    std::memcpy(addr.sun_path, socket.c_str(), socket.string().size());
    const auto config = directory / kConfigName;
    // OpenVPN runs in its folder and names its files from there: as the engines' user it cannot
    // pass through the folders above (the runtime directory's parent may be closed to it too),
    // only through the helper's own (0711) back into its folder.
    if (!writeFile(config, openVpnConfiguration(intent, interfaceName, kSocketName, options.pingRestart)) ||
        (user && ::chown(config.c_str(), user->uid, user->gid) != 0)) {
        std::filesystem::remove_all(directory, ec);
        return fail(engineError(EIO, "cannot write the engine's configuration"));
    }

    EngineProcess::Spec spec;
    spec.program = options.program;
    spec.arguments = {"--config", "../" + interfaceName + "/" + kConfigName};
    spec.capabilities = {CAP_NET_ADMIN};
    spec.user = user;
    spec.workingDirectory = directory;
    auto process = EngineProcess::start(spec);
    if (!process) {
        std::filesystem::remove_all(directory, ec);
        return fail(process.error());
    }
    std::unique_ptr<OpenVpnEngine> engine(new OpenVpnEngine(std::move(*process), interfaceName, directory, intent.server,
                                                             plannedPassage(intent, interfaceName)));
    auto fails = [&engine](int code, std::string why) {
        std::string said;
        for (const auto& line : engine->takeOutputLines()) said = line;
        engine->stop();
        return fail(engineError(code, why + (said.empty() ? "" : ": " + said)));
    };

    // OpenVPN makes its management socket, then waits on hold for its one client; released, it asks
    // for the account's credential. From its start to that prompt it has one budget: what the socket
    // took is left to the prompt, so an engine slowed by a busy machine comes up, and one that is
    // stuck is given up naming the step it was stuck at.
    const StartBudget budget(options.startTimeout);
    for (;;) {
        if (!engine->process_.running()) return fails(ECHILD, "openvpn ended at its start");
        if (budget.over())
            return fails(ETIMEDOUT, "openvpn made no management socket within " + budget.text() + " of its start");
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fails(errno, "no socket for the engine's management");
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            engine->management_ = fd;
            break;
        }
        ::close(fd);
        pollfd p{engine->pidfd(), POLLIN, 0};
        ::poll(&p, 1, 1);
    }
    // OpenVPN has read its configuration before it listens: the tls-crypt key leaves the disk.
    std::filesystem::remove(config, ec);
    if (!engine->send("state on\nhold release\n"))
        return fails(EPIPE, "cannot write to the engine's management socket");

    // The credential goes over the socket and nowhere else.
    for (;;) {
        engine->poll();
        if (engine->failure_) return fails(EPERM, "openvpn gave up: " + *engine->failure_);
        if (engine->asked_) break;
        if (!engine->process_.running()) return fails(ECHILD, "openvpn ended before it asked for the credential");
        if (budget.over())
            return fails(ETIMEDOUT, "openvpn did not ask for the credential within " + budget.text() + " of its start");
        pollfd p[2] = {{engine->management_, POLLIN, 0}, {engine->pidfd(), POLLIN, 0}};
        ::poll(p, 2, static_cast<int>(std::min<std::int64_t>(budget.left().count(), 50)));
    }
    std::string password = openVpnQuoted(intent.password);
    std::string answer;
    answer.reserve(64 + 2 * intent.username.size() + password.size());
    answer += "username \"Auth\" " + openVpnQuoted(intent.username) + "\npassword \"Auth\" ";
    answer += password;
    answer += "\n";
    ::explicit_bzero(password.data(), password.size());
    const bool sent = engine->send(answer);
    ::explicit_bzero(answer.data(), answer.size());
    if (!sent) return fails(EPIPE, "cannot hand the credential to the engine");
    return engine;
}

OpenVpnEngine::~OpenVpnEngine() { stop(); }

void OpenVpnEngine::removeLeftovers(const std::filesystem::path& runtimeDirectory) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDirectory, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kFolderPrefix)) continue;
        pid_t pid = 0;
        const auto digits = std::string_view(name).substr(kFolderPrefix.size());
        const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (failed != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
        // A helper that still runs keeps its own; this helper's pid was a dead one's.
        if (pid != ::getpid() && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

bool OpenVpnEngine::send(const std::string& command) {
    std::size_t done = 0;
    while (done < command.size()) {
        const ssize_t n = ::send(management_, command.data() + done, command.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{management_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void OpenVpnEngine::poll() {
    // The engine's own log first: a refused certificate is told there before the state changes.
    for (auto& line : process_.takeOutputLines())
        if (onOutputLine(line)) output_.push_back(std::move(line));
    if (management_ < 0) return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(management_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            // The socket closes as the process exits. A session it lost was told in its lines
            // before this; a process that went without a word (killed) is told by its own end,
            // which the provider sees a moment later.
            ::close(management_);
            management_ = -1;
            break;
        }
        if (n < 0) break;
        partial_.append(buf, static_cast<std::size_t>(n));
        if (partial_.size() > 64 * 1024) partial_.erase(0, partial_.size() - 64 * 1024);
    }
    std::size_t start = 0;
    for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = partial_.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) onManagementLine(line);
    }
    partial_.erase(0, start);
}

bool OpenVpnEngine::onOutputLine(const std::string& line) {
    if (line.find("VERIFY X509NAME ERROR") != std::string::npos || line.find("VERIFY ERROR") != std::string::npos)
        failure_ = failure_.value_or("certificate-mismatch");
    if (line.find("AUTH_FAILED") != std::string::npos) failure_ = failure_.value_or("auth-failed");
    // Its one try is over ("All connections have been connect-retry-max (1) times unsuccessful,
    // exiting"): a server that never answered, or a session that was up and is lost.
    if (line.find("connect-retry-max") != std::string::npos && line.find("unsuccessful") != std::string::npos) {
        if (connected_) lost_ = lost_.value_or("server-unreachable");
        else failure_ = failure_.value_or("no-handshake");
    }
    // "PUSH: Received control message: 'PUSH_REPLY,…,route-gateway 10.8.1.1,…'"
    if (const auto at = line.find("PUSH_REPLY,"); at != std::string::npos) {
        if (const auto g = line.find(",route-gateway ", at); g != std::string::npos) {
            const auto start = g + 15;
            const auto end = line.find_first_of(",'", start);
            const auto a = killswitch::canonicalAddress(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (a && a->find(':') == std::string::npos) gateway_ = *a;
        }
        // Each ",dhcp-option DNS a.b.c.d": an IPv4 address only, at most three, none twice.
        std::vector<std::string> pushed;
        for (auto d = line.find(",dhcp-option DNS ", at); d != std::string::npos; d = line.find(",dhcp-option DNS ", d + 1)) {
            const auto start = d + 17;
            const auto end = line.find_first_of(",'", start);
            const auto a = killswitch::canonicalAddress(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (a && a->find(':') == std::string::npos && pushed.size() < tunnel::kMaxResolvers &&
                std::find(pushed.begin(), pushed.end(), *a) == pushed.end())
                pushed.push_back(*a);
        }
        if (!pushed.empty()) resolvers_ = std::move(pushed);
    }
    // OpenVPN echoes each management command; those that carry the credential stay out of the log.
    return line.find("CMD 'username") == std::string::npos && line.find("CMD 'password") == std::string::npos;
}

void OpenVpnEngine::onManagementLine(const std::string& line) {
    if (line.starts_with(">PASSWORD:Verification Failed")) failure_ = failure_.value_or("auth-failed");
    // A restart before the session is up waits on hold again: it is released; a prompt for the
    // credential after the first cannot be answered (the engine object no longer holds it).
    if (line.starts_with(">HOLD:") && asked_ && !connected_) send("hold release\n");
    if (line.starts_with(">PASSWORD:Need ")) {
        if (asked_) failure_ = failure_.value_or("auth-failed");
        asked_ = true;
    }
    if (line.starts_with(">STATE:")) {
        const auto f = fields(std::string_view(line).substr(7));
        const std::string_view state = f.size() > 1 ? f[1] : std::string_view();
        const std::string_view detail = f.size() > 2 ? f[2] : std::string_view();
        if (state == "CONNECTED" && !lost_) {
            connected_ = true;
            // The address the server gave: an IPv4 address, or the session counts as not up.
            const auto a = f.size() > 3 ? killswitch::canonicalAddress(f[3]) : std::nullopt;
            if (a && a->find(':') == std::string::npos) address_ = *a;
        } else if (state == "RECONNECTING" || state == "EXITING") {
            if (detail == "auth-failure") failure_ = failure_.value_or("auth-failed");
            if (connected_ && !lost_) lost_ = "server-unreachable";
        }
    }
    // What OpenVPN says goes to the provider's log; the credential never comes back on this socket.
    output_.push_back(line);
}

EngineStatus OpenVpnEngine::status() {
    poll();
    EngineStatus s;
    s.failure = failure_;
    s.connected = connected_ && !lost_ && !failure_ && !address_.empty();
    return s;
}

std::optional<std::string> OpenVpnEngine::lost() {
    poll();
    return lost_;
}

std::vector<std::string> OpenVpnEngine::takeOutputLines() {
    poll();
    return std::exchange(output_, {});
}

std::optional<InterfacePlan> OpenVpnEngine::plan() const {
    if (!connected_ || address_.empty()) return std::nullopt;
    return InterfacePlan{address_, kMtu, server_, gateway_};
}

void OpenVpnEngine::stop() {
    if (management_ >= 0) {
        ::close(management_);
        management_ = -1;
    }
    process_.stop();
    std::error_code ec;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ec);
}

}  // namespace morvex::helper
