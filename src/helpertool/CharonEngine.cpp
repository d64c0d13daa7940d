#include "CharonEngine.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

#include "HelperLog.h"
#include "Netlink.h"

namespace morvex::helper {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kErrorDomain = "CharonEngineErrorDomain";
constexpr const char* kName = "morvex";  // the connection's and its child's name
// charon's folder as charon sees it when it is its /run.
constexpr const char* kRunInside = "/run";
constexpr const char* kLibipsec = "/usr/lib/ipsec/plugins/libstrongswan-kernel-libipsec.so";
// How long a request to a charon that runs the tunnel waits for its answer (its start has a budget
// of its own, CharonOptions::startTimeout). An answer later than that is dropped when it comes, so
// the next traffic read, and the terminate of the stop, are answered as usual.
constexpr auto kRequestTimeout = 5s;
// A terminate waits this long for the server's answer before charon drops the SA anyway.
constexpr auto kTerminateWait = 500ms;
// How long a session that ended before it was up may take to tell why in charon's log.
constexpr auto kReasonWait = 3s;

Error engineError(int code, std::string message) { return Error(std::string(kErrorDomain), code, std::move(message)); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string seconds(std::chrono::seconds s) { return std::to_string(s.count()) + "s"; }

// The directories of charons this helper's runtime directory still holds: "charon-<helper pid>".
std::optional<pid_t> ownerOf(const std::filesystem::path& dir) {
    const std::string name = dir.filename().string();
    if (!name.starts_with("charon-")) return std::nullopt;
    pid_t pid = 0;
    const auto digits = std::string_view(name).substr(7);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Removes charon's rule and table in this network namespace (what a killed charon leaves).
void removeRouting() {
    auto socket = netlink::Socket::open();
    if (!socket) return;
    std::size_t removed = 0;
    for (const int family : {AF_INET, AF_INET6})
        if (auto r = socket->deleteRules(family, kCharonTable, kCharonRulePriority)) removed += *r;
    if (auto r = socket->flushTable(kCharonTable)) removed += *r;
    if (removed > 0) print("@Tunnel removed " + std::to_string(removed) + " rules and routes charon left behind");
}

// Removes the directories of charons whose helper has gone (killed with it); when there was one,
// what it installed in this namespace too.
void removeLeftovers(const std::filesystem::path& runtimeDirectory) {
    std::error_code ec;
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDirectory, ec)) {
        const auto owner = ownerOf(entry.path());
        if (!owner || (*owner != ::getpid() && ::kill(*owner, 0) == 0)) continue;
        std::filesystem::remove_all(entry.path(), ec);
        found = true;
    }
    if (found) removeRouting();
}

// Whether this helper may give an engine a mount namespace of its own (CAP_SYS_ADMIN: a helper run
// by hand as root may; the installed service, which lacks it, does not).
bool mayMount() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective & CAP_TO_MASK(CAP_SYS_ADMIN)) != 0;
}

// charon routes IPv4 alone into ipsec0 (its rule and table); IPv6 would leave beside the tunnel.
// The halves of IPv6 are refused at once instead, by unreachable routes (as the provider does for
// every tunnel it sets up itself), tagged with the provider's protocol number: `stop` removes
// them, and a killed helper's are removed at its next start.
const char* const kIPv6Halves[] = {"::/1", "8000::/1"};

netlink::Route refused(const char* half) {
    netlink::Route r;
    r.destination = *netlink::IpPrefix::parse(half);
    r.unreachable = true;
    return r;
}

void keepIPv6In(const std::string& interfaceName) {
    auto socket = netlink::Socket::open();
    if (!socket) return;
    // The link's own subnets stay outside the tunnel, as for every tunnel the provider sets up:
    // a throw route for each in charon's table hands their lookup back to the main table. They go
    // with that table at `stop`.
    const auto tunnelIndex = socket->linkIndex(interfaceName);
    if (auto entries = socket->routeEntries(AF_INET)) {
        for (const auto& e : *entries) {
            const auto& r = e.route;
            if (r.table != RT_TABLE_MAIN || e.type != RTN_UNICAST || r.protocol != RTPROT_KERNEL || r.gateway ||
                !r.interfaceIndex || (tunnelIndex && *r.interfaceIndex == *tunnelIndex) || r.destination.length == 0)
                continue;
            netlink::Route around;
            around.destination = r.destination;
            around.table = kCharonTable;
            around.thrown = true;
            if (auto added = socket->addRoute(around); !added && added.error().code != EEXIST)
                logError("@Tunnel cannot keep the link's " + r.destination.toString() + " outside " + interfaceName + ": " +
                         added.error().message);
        }
    }
    // A machine without IPv6 has nothing to keep in, and the kernel refuses such routes there.
    if (!socket->routeTo(*netlink::IpAddress::parse("2001:db8::1"))) return;
    for (const char* half : kIPv6Halves) {
        if (auto added = socket->addRoute(refused(half)); !added && added.error().code != EEXIST)
            logError("@Tunnel cannot keep IPv6 in beside " + interfaceName + ": " + added.error().message);
    }
}

void releaseIPv6() {
    auto socket = netlink::Socket::open();
    if (!socket) return;
    for (const char* half : kIPv6Halves) (void)socket->deleteRoute(refused(half));
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// One byte count of a list-sa answer; 0 for anything but a number.
std::uint64_t count(const vici::Section& child, std::string_view key) {
    const std::string* v = child.text(key);
    std::uint64_t n = 0;
    if (v) std::from_chars(v->data(), v->data() + v->size(), n);
    return n;
}

}  // namespace

std::string charonSettings(const std::filesystem::path& folder) {
    // One setting per line: charon reads "{ a = b  c = d }" on one line as a = "b  c = d".
    std::string text =
        "# Written by the MorvexVPN helper for its own charon; holds no secret.\n"
        "charon {\n"
        "  load = openssl kdf random nonce pem pkcs1 pkcs8 x509 revocation constraints pubkey kernel-libipsec kernel-netlink "
        "socket-default vici eap-identity eap-mschapv2 xauth-generic\n"
        "  install_virtual_ip = yes\n"
        // No well-known port: the administrator's own charon may hold UDP 500 and 4500 on every
        // address. Random local ports need no CAP_NET_BIND_SERVICE; the server is still asked on its
        // 500, and `encap = yes` floats the IKE_SA to its 4500 from this charon's NAT-T port.
        "  port = 0\n"
        "  port_nat_t = 0\n";
    // A policy-routing table and rule of its own, never the administrator's charon's 220.
    text += "  routing_table = " + std::to_string(kCharonTable) + "\n";
    text += "  routing_table_prio = " + std::to_string(kCharonRulePriority) + "\n";
    text +=
        "  close_ike_on_child_failure = yes\n"
        // A server that stops answering is given up in about 7 s (1 + 1.4 + 2 + 2.7).
        "  retransmit_timeout = 1.0\n"
        "  retransmit_base = 1.4\n"
        "  retransmit_tries = 3\n"
        "  filelog {\n"
        "    stderr {\n"
        "      default = 0\n"
        "    }\n"
        "  }\n"
        "  plugins {\n"
        "    vici {\n"
        "      socket = unix://";
    text += (folder / "charon.vici").string();
    text +=
        "\n"
        "    }\n"
        "    kernel-libipsec {\n"
        "      load = yes\n"
        "    }\n"
        "    revocation {\n"
        "      enable_ocsp = no\n"
        "      enable_crl = no\n"
        "    }\n"
        "  }\n"
        "}\n";
    return text;
}

vici::Section charonConnection(const tunnel::Intent& intent, const CharonOptions& options) {
    const bool v2 = intent.protocol == tunnel::Protocol::IKEv2;
    vici::Section child;
    child.list("remote_ts", {"0.0.0.0/0"})
        .list("esp_proposals", {v2 ? "aes256gcm16" : "aes256-sha256"})
        .set("dpd_action", "clear")
        .set("start_action", "none");
    vici::Section conn;
    conn.set("version", v2 ? "2" : "1")
        .list("remote_addrs", {intent.server})
        .set("remote_port", std::to_string(intent.port))
        .list("vips", {"0.0.0.0"})
        .set("encap", "yes")
        .set("keyingtries", "1")
        .list("proposals", {v2 ? "aes256gcm16-prfsha256-ecp256" : "aes256-sha256-modp2048"})
        .set("dpd_delay", seconds(options.deadPeerDelay));
    if (v2) {
        // The tunnel stays on the server address it was given: the kill switch lets that address
        // through and no other, so a server that offers more addresses is not followed to them.
        conn.set("mobike", "no");
        conn.section("local-1", vici::Section().set("auth", "eap-mschapv2").set("eap_id", intent.username));
        conn.section("remote-1", vici::Section().set("auth", "pubkey").set("id", intent.serverName));
    } else {
        conn.set("aggressive", "no").set("dpd_timeout", seconds(options.deadPeerTimeout));
        conn.section("local-1", vici::Section().set("auth", "psk"));
        conn.section("local-2", vici::Section().set("auth", "xauth").set("xauth_id", intent.username));
        conn.section("remote-1", vici::Section().set("auth", "psk"));
    }
    conn.section("children", vici::Section().section(kName, child));
    vici::Section message;
    message.section(kName, conn);
    return message;
}

std::vector<vici::Section> charonSecrets(const tunnel::Intent& intent) {
    // Each section's entries have their room before the secret goes in: a vector that grows
    // would leave the secret behind in the memory it gives back.
    auto secret = [](const char* type, const std::string& data, std::vector<std::string> owners) {
        vici::Section s;
        s.entries.reserve(3);
        s.set("type", type);
        s.entries.emplace_back();
        s.entries.back().key = "data";
        s.entries.back().value = data;
        s.list("owners", std::move(owners));
        return s;
    };
    std::vector<vici::Section> secrets;
    secrets.reserve(2);
    if (intent.protocol == tunnel::Protocol::IKEv2) {
        secrets.push_back(secret("EAP", intent.password, {intent.username}));
    } else {
        secrets.push_back(secret("IKE", intent.presharedKey, {}));
        secrets.push_back(secret("XAUTH", intent.password, {intent.username}));
    }
    return secrets;
}

std::optional<std::string> charonFailure(std::string_view line) {
    // The account refused: EAP's own failure (IKEv2), XAuth's (IKEv1).
    if ((contains(line, "EAP") && contains(line, "failed")) || contains(line, "received EAP_FAILURE") ||
        (contains(line, "XAuth authentication of") && contains(line, "failed")))
        return "auth-failed";
    // The server is not the one named: its certificate lacks the name or is not trusted, or it
    // refused the name asked for before any EAP began.
    if (contains(line, "constraint check failed") || (contains(line, "no trusted") && contains(line, "public key found")) ||
        contains(line, "received AUTHENTICATION_FAILED notify") || contains(line, "no issuer certificate found") ||
        contains(line, "certificate was revoked"))
        return "certificate-mismatch";
    if (contains(line, "peer not responding") || contains(line, "giving up after")) return "no-handshake";
    // The server refused what was proposed (the configurations do not match).
    if (contains(line, "NO_PROPOSAL_CHOSEN") || contains(line, "TS_UNACCEPTABLE") || contains(line, "INVALID_ID_INFORMATION") ||
        contains(line, "no matching CHILD_SA config") || contains(line, "received FAILED_CP_REQUIRED"))
        return "ike-failed";
    return std::nullopt;
}

bool CharonEngine::installed(const CharonOptions& options) {
    return ::access(options.program.c_str(), X_OK) == 0 && ::access(kLibipsec, R_OK) == 0;
}

Result<std::unique_ptr<CharonEngine>> CharonEngine::start(const tunnel::Intent& intent,
                                                          const std::filesystem::path& runtimeDirectory,
                                                          const CharonOptions& options) {
    if (intent.protocol != tunnel::Protocol::IKEv2 && intent.protocol != tunnel::Protocol::IPSec)
        return fail(engineError(EINVAL, "charon serves IKEv2 and IPSec only"));
    if (!installed(options)) return fail(engineError(ENOENT, "charon (strongSwan, with kernel-libipsec) is not installed"));

    // The runtime directory, then charon's own in it: 0700, the provider's alone. A runtime
    // directory that is a link (planted by whoever owns its parent, when the helper is run by
    // hand) is never followed: charon's folder and settings would land where the link leads.
    std::error_code ec;
    if (runtimeDirectory.has_parent_path()) std::filesystem::create_directories(runtimeDirectory.parent_path(), ec);
    // Run as the engines' user without a /run of its own (the installed service), charon passes
    // through the runtime directory (which it may not list) to its own folder.
    const auto user = options.asEngineUser ? engineUser() : std::nullopt;
    const bool privateRun = mayMount();
    if (!privateDirectory(runtimeDirectory, user && !privateRun ? 0711 : 0700))
        return fail(engineError(EACCES, "no private directory for charon in " + runtimeDirectory.string()));
    removeLeftovers(runtimeDirectory);
    const auto dir = runtimeDirectory / ("charon-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir, ec);
    if (::mkdir(dir.c_str(), 0700) != 0 || (user && ::chown(dir.c_str(), user->uid, user->gid) != 0))
        return fail(engineError(errno, "cannot make charon's directory " + dir.string() + ": " + std::strerror(errno)));
    auto cleanUp = [&dir] {
        std::error_code e;
        std::filesystem::remove_all(dir, e);
    };
    // charon's pid file is fixed at /var/run/charon.pid, where a charon of the host may have its
    // own: this charon's folder becomes its /run. Where the helper may not mount (the installed
    // service), its unit gives it a /run of its own, where charon writes its pid file beside no
    // other charon's.
    const std::filesystem::path seen = privateRun ? std::filesystem::path(kRunInside) : dir;
    if (!writeFile(dir / "strongswan.conf", charonSettings(seen)) ||
        (user && ::chown((dir / "strongswan.conf").c_str(), user->uid, user->gid) != 0)) {
        cleanUp();
        return fail(engineError(EIO, "cannot write charon's settings"));
    }
    // charon ends at its start when it cannot write its pid file. The unit's /run is root's, where
    // charon run as the engines' user may make no file: the helper makes it there, charon's, unless
    // something (an earlier charon's, already its) is there; charon then rewrites it.
    if (user && !privateRun) {
        const std::string pidFile = std::string(kRunInside) + "/charon.pid";
        const int fd = ::open(pidFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            if (::lchown(pidFile.c_str(), user->uid, user->gid) != 0) {
                ::unlink(pidFile.c_str());
                cleanUp();
                return fail(engineError(EIO, "cannot give charon its pid file " + pidFile));
            }
        }
    }

    EngineProcess::Spec spec;
    spec.program = options.program;
    spec.environment = {"STRONGSWAN_CONF=" + (seen / "strongswan.conf").string()};
    // The TUN, routes and rule; no CAP_NET_BIND_SERVICE: its ports are random (charonSettings).
    spec.capabilities = {CAP_NET_ADMIN};
    spec.user = user;
    if (privateRun) spec.privateRun = dir;
    auto process = EngineProcess::start(spec);
    if (!process) {
        cleanUp();
        return fail(process.error());
    }
    auto gives = [&](int code, std::string why) {
        process->stop();
        for (const auto& line : process->takeOutputLines()) why += "; " + line;
        removeRouting();
        cleanUp();
        return fail(engineError(code, std::move(why)));
    };

    // charon loads its plugins, makes ipsec0, then its control socket. The socket's file is there a
    // moment before charon listens on it (a busy machine stretches that moment): until it listens,
    // a connection is refused and tried again. From its start to its answer to `initiate` charon
    // has one budget: what one step took is left to the steps after it, so a charon slowed by a
    // busy machine comes up, and one that is stuck is given up naming the step it was stuck at.
    const auto socket = dir / "charon.vici";
    const StartBudget budget(options.startTimeout);
    // A step's error; one that charon, still running, did not answer in time names the step.
    auto stepFailed = [&](const Error& error, std::string_view step) {
        if (error.code != ETIMEDOUT) return error.message;
        return "charon did not answer " + std::string(step) + " within " + budget.text() + " of its start";
    };
    auto connectWhenListening = [&]() -> Result<vici::Connection> {
        for (;;) {
            if (::access(socket.c_str(), F_OK) == 0) {
                auto c = vici::Connection::open(socket);
                if (c || c.error().code != ECONNREFUSED) return c;
            }
            if (!process->running()) return fail(engineError(ECHILD, "charon ended at its start"));
            if (budget.over())
                return fail(engineError(ETIMEDOUT, "charon made no control socket within " + budget.text() + " of its start"));
            pollfd p{process->pidfd(), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
    };
    auto control = connectWhenListening();
    if (!control) return gives(control.error().code, control.error().message);
    auto events = connectWhenListening();
    if (!events) return gives(events.error().code, events.error().message);
    for (const char* name : {"ike-updown", "child-updown", "log"})
        if (auto r = events->subscribe(name, budget.left()); !r)
            return gives(r.error().code, stepFailed(r.error(), "the registration for " + std::string(name)));
    if (auto r = control->subscribe("list-sa", budget.left()); !r)
        return gives(r.error().code, stepFailed(r.error(), "the registration for list-sa"));

    // Every answer of charon says success=yes, or why not in errmsg.
    auto ask = [&](std::string_view command, const vici::Section& arguments) -> std::optional<std::string> {
        auto answer = control->request(command, arguments, budget.left());
        if (!answer) return stepFailed(answer.error(), command);
        const std::string* success = answer->text("success");
        if (success && *success == "yes") return std::nullopt;
        const std::string* why = answer->text("errmsg");
        return "charon refused " + std::string(command) + (why ? ": " + *why : std::string());
    };
    if (intent.protocol == tunnel::Protocol::IKEv2) {
        if (auto why = ask("load-cert", vici::Section().set("type", "X509").set("flag", "CA").set("data", intent.certificateAuthority)))
            return gives(EINVAL, "the server's CA: " + *why);
    }
    {
        auto secrets = charonSecrets(intent);
        std::optional<std::string> refused;
        for (const auto& secret : secrets)
            if ((refused = ask("load-shared", secret))) break;
        for (auto& secret : secrets) vici::wipe(secret);
        if (refused) return gives(EINVAL, "a secret: " + *refused);
    }
    if (auto why = ask("load-conn", charonConnection(intent, options))) return gives(EINVAL, "the connection: " + *why);
    // Without waiting: the course comes as events.
    if (auto why = ask("initiate", vici::Section().set("child", kName).set("ike", kName).set("timeout", "-1").set("init-limits", "no")))
        return gives(EINVAL, *why);
    return std::unique_ptr<CharonEngine>(new CharonEngine(std::move(*process), dir, std::move(*control), std::move(*events),
                                                          plannedPassage(intent, "ipsec0")));
}

CharonEngine::~CharonEngine() { stop(); }

void CharonEngine::readEvents() {
    auto packets = events_.events();
    if (!packets) {
        eventsBroken_ = true;  // charon gone or garbled: its end is seen on its pidfd
        return;
    }
    for (const auto& packet : *packets) {
        if (packet.name == "log") {
            const std::string* msg = packet.message.text("msg");
            if (!msg) continue;
            if (auto why = charonFailure(*msg)) {
                lines_.push_back(*msg);
                if (!connected_) failure_ = failure_.value_or(*why);
            }
            continue;
        }
        const vici::Section* sa = packet.message.child(kName);
        if (!sa) continue;
        const std::string* up = packet.message.text("up");
        const bool isUp = up && *up == "yes";
        if (packet.name == "child-updown" && isUp) {
            if (!connected_) {
                keepIPv6In(interface_);
                lines_.push_back("the tunnel is up on " + interface_);
            }
            connected_ = true;
            continue;
        }
        if (isUp) continue;
        // A session that ends after it was up is lost. Before, charon may say so while it still
        // waits for the server (a retransmission while EAP is refused): why it failed follows in
        // its log, and without a reason there soon, it has failed all the same.
        if (connected_) lost_ = lost_.value_or("server-unreachable");
        else if (!downAt_) downAt_ = std::chrono::steady_clock::now();
    }
    if (!connected_ && !failure_ && downAt_ && std::chrono::steady_clock::now() - *downAt_ > kReasonWait)
        failure_ = "ike-failed";
}

EngineStatus CharonEngine::status() {
    readEvents();
    EngineStatus s;
    s.failure = failure_;
    s.connected = connected_ && !failure_ && !lost_;
    return s;
}

std::optional<std::string> CharonEngine::lost() {
    readEvents();
    return lost_;
}

std::optional<EngineTraffic> CharonEngine::traffic() {
    // The totals of the CHILD_SAs there now, by their unique id; one that is gone (rekeyed or
    // replaced) keeps counting in the totals with what it had carried when last seen.
    std::map<std::string, EngineTraffic> now;
    bool seen = false;
    auto answer = control_.request("list-sas", vici::Section().set("ike", kName).set("noblock", "yes"), kRequestTimeout,
                                   [&](const vici::Packet& event) {
                                       if (event.name != "list-sa") return;
                                       const vici::Section* sa = event.message.child(kName);
                                       const vici::Section* children = sa ? sa->child("child-sas") : nullptr;
                                       if (!children) return;
                                       for (const auto& child : children->entries) {
                                           if (child.kind != vici::Entry::Kind::section) continue;
                                           const std::string* id = child.section.text("uniqueid");
                                           EngineTraffic& c = now[id ? *id : child.key];
                                           c.received += count(child.section, "bytes-in");
                                           c.sent += count(child.section, "bytes-out");
                                           seen = true;
                                       }
                                   });
    if (!answer || !seen) return std::nullopt;
    for (const auto& [id, was] : children_) {
        if (now.contains(id)) continue;
        ended_.received += was.received;
        ended_.sent += was.sent;
    }
    children_ = std::move(now);
    EngineTraffic t = ended_;
    for (const auto& [id, c] : children_) {
        t.received += c.received;
        t.sent += c.sent;
    }
    return t;
}

std::vector<std::string> CharonEngine::takeOutputLines() {
    auto lines = process_.takeOutputLines();
    lines.insert(lines.end(), lines_.begin(), lines_.end());
    lines_.clear();
    return lines;
}

void CharonEngine::stop() {
    if (stopped_) return;
    stopped_ = true;
    // The server is told (it frees the address), then charon ends, removing ipsec0, its rule and
    // its table; whatever a charon that could not say goodbye left is removed after it.
    if (process_.running())
        (void)control_.request("terminate",
                               vici::Section().set("ike", kName).set("force", "yes").set(
                                   "timeout", std::to_string(std::chrono::milliseconds(kTerminateWait).count())),
                               kTerminateWait + 1s);
    process_.stop();
    removeRouting();
    if (connected_) releaseIPv6();
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
}

}  // namespace morvex::helper
