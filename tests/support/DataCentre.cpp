/*
 * Test helper that either builds the local network namespaces through a shell script or adopts
 * ones already built, then loads the script's state. Construction checks for root, picks a state
 * folder (the one named by `MORVEX_DATACENTRE_STATE`, or a private temporary one with a new "up"
 * run), and then parses the folder's "env" file of KEY=value lines into a map. `ready_` requires
 * the client namespace and the WireGuard socket path from that map. The destructor runs "down"
 * only when this object made the namespaces itself. WireGuard peers are added by writing a request
 * to the server's control socket.
 */
#include "support/DataCentre.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace morvex::test {

namespace {

std::string scriptPath() { return std::string(MORVEX_SOURCE_DIR) + "/tools/datacentre/datacentre.sh"; }

// Merges stderr into the output, so a failure message comes back with it. `status` receives the
// `pclose` result, or -1 when the command could not be started.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int s = ::pclose(p);
        if (status) *status = s;
    } else if (status) {
        *status = -1;
    }
    return out;
}

// Two lowercase hex digits per byte, high nibble first; for example, byte 0xAB gives "ab".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

std::string networkState(const std::string& ns) {
    // Link-local addresses come by themselves a moment after a link is up: they say nothing of
    // what a test did.
    return run("{ ip -n " + ns + " -br addr; ip -n " + ns + " route show table all; ip -n " + ns +
               " -6 route show table all; } | grep -v '^local fe80' | sed 's/ fe80::[^ ]*//'");
}

DataCentre::DataCentre() {
    if (::geteuid() != 0) {
        why_ = "the data centre needs root";
        return;
    }
    if (const char* given = std::getenv("MORVEX_DATACENTRE_STATE"); given && *given) {
        state_ = given;
    } else {
        state_ = ownState_.path();
        // The process id modulo 10,000,000 keeps the name to "mvx" and at most seven digits.
        name_ = "mvx" + std::to_string(::getpid() % 10000000);
        int status = 0;
        const std::string out = run(scriptPath() + " up " + name_ + " " + state_.string(), &status);
        if (status != 0) {
            why_ = "the data centre could not be made: " + out;
            // Runs "down" on the half-made state; the name is then cleared so the destructor does
            // not run "down" again.
            run(scriptPath() + " down " + name_ + " " + state_.string());
            name_.clear();
            return;
        }
    }
    std::ifstream env(state_ / "env");
    std::string line;
    while (std::getline(env, line)) {
        const auto eq = line.find('=');
        // Skips lines without '=' and comment lines.
        if (eq == std::string::npos || line.starts_with('#')) continue;
        std::string value = line.substr(eq + 1);
        // Strips one pair of matching quotes; for example, 'x' or "x" becomes x.
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string key = line.substr(0, eq);
        if (key.starts_with("export ")) key = key.substr(7);
        values_[key] = value;
    }
    ready_ = !clientNamespace().empty() && !value("DC_WG_UAPI").empty();
    if (!ready_) why_ = "the data centre's state (" + state_.string() + ") is incomplete";
}

DataCentre::~DataCentre() {
    if (!name_.empty()) run(scriptPath() + " down " + name_ + " " + state_.string());
}

std::string DataCentre::value(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

bool DataCentre::addWireGuardPeer(const std::string& publicKey, const std::string& allowedAddress) const {
    const std::string socketPath = value("DC_WG_UAPI");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero in the zeroed `sun_path`.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        // A set request for the WireGuard control interface: the key in hex, the allowed address
        // replacing any earlier ones, and a blank line ending the request.
        const std::string request = "set=1\npublic_key=" + hex(publicKey) + "\nreplace_allowed_ips=true\nallowed_ip=" +
                                    allowedAddress + "\n\n";
        // `MSG_NOSIGNAL` makes a peer that has closed the socket fail the send instead of raising
        // SIGPIPE.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::string answer;
            char buf[256];
            ssize_t n;
            while (answer.find("\n\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, n);
            ok = answer.find("errno=0") != std::string::npos;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace morvex::test
