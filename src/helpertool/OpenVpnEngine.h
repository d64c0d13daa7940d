#pragma once
// OpenVPN 2.6 over UDP or TCP, driven through its management interface. The helper writes the
// client configuration itself, from the parsed intent only (foundation/TunnelIntent.h), into a
// directory of its own runtime directory that only root may enter (0700): OpenVPN makes its
// management socket there with mode 0777, so the directory is what keeps every other user out. The
// configuration names no script, plugin or `up` command (script-security stays at 1), leaves the
// interface's address and routes to the provider (ifconfig-noexec, route-noexec: the provider sets
// them over rtnetlink as it does for WireGuard) and ignores what the server pushes about pings and
// DNS. OpenVPN starts on hold; the helper connects to the socket, asks for state changes and byte
// counts, releases the hold, and answers OpenVPN's ">PASSWORD:" prompt with the account's user name
// and password — the only way the credential reaches OpenVPN: it is never written to a file, a
// command line or the environment, and the engine object forgets it once it is handed over.
//
// The engine runs with CAP_NET_ADMIN alone (its TUN device), as EngineProcess confines it.
//
// Course, as the management interface and OpenVPN's own log tell it: ">STATE:…,CONNECTED" is a
// live session (its local address is the device's tunnel address); a refused credential
// (">PASSWORD:Verification Failed", AUTH_FAILED) is "auth-failed"; a server certificate whose name
// is not the intent's server name ("VERIFY X509NAME ERROR") or that the CA did not sign ("VERIFY
// ERROR") is "certificate-mismatch"; once up, a restart (ping-restart after `pingRestart` of
// silence, a TCP reset) or an exit means the session is lost ("server-unreachable"). OpenVPN makes
// one try only (`connect-retry-max 1`): a server silent for `pingRestart` or a TCP connection refused
// before the session is up ends it as "no-handshake" rather than a retry of its own without end; the
// provider's own bound on a handshake stays. A hold after a restart is released (OpenVPN keeps the
// credential it was given). The server's own address in the tunnel is read from its pushed "route-gateway", so the
// provider can ask it for an answer through the tunnel as it does a WireGuard server; the resolvers
// the server pushes ("dhcp-option DNS", IPv4) are the tunnel's. OpenVPN's
// echo of the management commands that carry the credential is kept out of the provider's log.
//
// Threads: one caller at a time (the provider's thread).
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineProcess.h"
#include "TunnelEngine.h"
#include "foundation/Error.h"
#include "foundation/TunnelIntent.h"

namespace morvex::helper {

// The client configuration for an intent (UDP or TCP), without any secret of the account.
std::string openVpnConfiguration(const tunnel::Intent& intent, const std::string& interfaceName,
                                 const std::filesystem::path& managementSocket, std::chrono::seconds pingRestart);
// A management-interface argument in double quotes, backslashes and quotes escaped.
std::string openVpnQuoted(std::string_view text);

class OpenVpnEngine final : public TunnelEngine {
public:
    struct Options {
        std::filesystem::path program = "/usr/sbin/openvpn";
        // Runs as the engines' user when it exists (engineUser); false: as root (a stand-in of the
        // tests that writes into their folders).
        bool asEngineUser = true;
        // How long OpenVPN may take from its start to its prompt for the credential: its management
        // socket and that prompt share it, each step waiting as long as OpenVPN runs and the time
        // lasts. An idle machine needs milliseconds; a loaded one (two cores, a whole test suite
        // beside it) has kept charon 10 s from its control socket, and OpenVPN starts the same way.
        // The SDK waits 30 s for the start's reply.
        std::chrono::milliseconds startTimeout = std::chrono::seconds(20);
        // No packet from the server for this long, once up: OpenVPN restarts, and the session is lost.
        std::chrono::seconds pingRestart = std::chrono::seconds(10);
    };

    // Writes the configuration into `runtimeDirectory`/openvpn-<helper pid>/<interface>, starts
    // OpenVPN on hold, removes the configuration (with the tls-crypt key) once OpenVPN has read it,
    // releases it and hands over the credential at its prompt. The error says which step failed; one that
    // OpenVPN, still running, did not finish within the start's time names the step.
    static Result<std::unique_ptr<OpenVpnEngine>> start(const tunnel::Intent& intent, const std::string& interfaceName,
                                                        const std::filesystem::path& runtimeDirectory,
                                                        const Options& options);
    ~OpenVpnEngine() override;
    // Removes the folders of OpenVPNs whose helper has gone (killed with it, so nothing removed
    // them): a start cut short may have left its configuration, the tls-crypt key in it.
    static void removeLeftovers(const std::filesystem::path& runtimeDirectory);

    std::string_view engineName() const override { return "openvpn"; }
    const std::string& interfaceName() const override { return interface_; }
    int pidfd() const override { return process_.pidfd(); }
    int eventFd() const override { return management_; }
    EngineStatus status() override;
    std::optional<std::string> lost() override;
    std::vector<std::string> takeOutputLines() override;
    // Known once the session is up: the address the server gave this device.
    std::optional<InterfacePlan> plan() const override;
    TunnelPassage passage() const override { return passage_; }
    std::vector<std::string> resolvers() const override { return resolvers_; }
    void stop() override;

    const std::filesystem::path& directory() const { return directory_; }

private:
    OpenVpnEngine(EngineProcess process, std::string interfaceName, std::filesystem::path directory, std::string server,
                  TunnelPassage passage)
        : process_(std::move(process)), interface_(std::move(interfaceName)), directory_(std::move(directory)),
          server_(std::move(server)), passage_(std::move(passage)) {}
    // Reads what the management socket and the engine's output said since the last call.
    void poll();
    void onManagementLine(const std::string& line);
    // False for a line that is to stay out of the provider's log.
    bool onOutputLine(const std::string& line);
    bool send(const std::string& command);

    EngineProcess process_;
    std::string interface_;
    std::filesystem::path directory_;
    std::string server_;
    TunnelPassage passage_;
    int management_ = -1;
    std::string partial_;
    std::vector<std::string> output_;
    bool asked_ = false;  // OpenVPN has asked for the credential
    bool connected_ = false;
    std::string address_;
    std::string gateway_;
    std::vector<std::string> resolvers_;
    std::optional<std::string> failure_;
    std::optional<std::string> lost_;
};

}  // namespace morvex::helper
