#pragma once
// IKEv2 (certificate + EAP-MSCHAPv2) and IPSec (IKEv1 PSK + XAuth) through strongSwan's charon, with
// ESP in userspace (kernel-libipsec: the interface is always ipsec0, one per network namespace).
//
// For each tunnel the provider starts a charon of its own, in the network namespace the provider
// runs in (the application's), confined as every engine is (EngineProcess: CAP_NET_ADMIN for the
// TUN, routes and rule, nothing else: it binds random local UDP ports, never 500 or 4500, which
// the administrator's own charon may hold, so it needs no CAP_NET_BIND_SERVICE), in a mount
// namespace whose /run is a 0700 directory of the provider's runtime directory (charon's pid file
// is fixed at /var/run/charon.pid: the host may run a charon of its own; the installed service,
// which may not make mount namespaces, has a /run of its own from its unit instead, where charon
// writes its pid file). Its settings file there
// names its plugins (no updown, no resolve: nothing runs a script, /etc/resolv.conf is the
// host's) and its VICI socket beside it. Everything else goes over VICI (ViciCodec.h), built here
// from the parsed intent alone: the CA (load-cert), the secrets (load-shared: the EAP or XAuth
// password and the PSK, which so never touch a disk, a command line or an environment), the
// connection (load-conn), then `initiate` without waiting; a second connection receives the
// events ike-updown, child-updown and charon's log. Byte totals come from list-sas.
//
// charon installs the tunnel's routing itself: the virtual address on ipsec0, a rule and in a
// table of the helper's own (kCharonRulePriority, kCharonTable: never strongSwan's 220, which the
// administrator's charon owns) a default route into ipsec0 and a throw route for the server;
// IPv4 alone, so once up the helper refuses IPv6's halves at once (unreachable routes: nothing of
// it leaves beside the tunnel), as it does for every tunnel it sets up itself. `stop`
// ends the SA, then charon, which removes them; what a killed charon left (the rule, the table)
// is removed here too, and at the next start when a charon of an earlier provider was killed with
// it. Rule and table 220, and UDP 500 and 4500 of the machine, are never touched.
//
// Threads: the provider calls an engine from one thread at a time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "EngineProcess.h"
#include "TunnelEngine.h"
#include "Vici.h"
#include "foundation/Error.h"
#include "foundation/TunnelIntent.h"

namespace morvex::helper {

struct CharonOptions {
    std::filesystem::path program = "/usr/lib/ipsec/charon";
    // Runs as the engines' user when it exists (engineUser); false: as root (a stand-in of the
    // tests that writes into their folders).
    bool asEngineUser = true;
    // How long charon may take from its start to its answer to `initiate`: its control socket,
    // the event registrations, the CA, the secrets and the connection share it, each step waiting
    // as long as charon runs and the time lasts. An idle machine needs tens of milliseconds; on a
    // loaded one (two cores, a whole test suite beside it) charon has taken 10 s to come as far as
    // its control socket and 4 s to answer one request. The SDK waits 30 s for the start's reply.
    std::chrono::milliseconds startTimeout = std::chrono::seconds(20);
    // Dead-peer detection: a check after this much silence; IKEv1 gives up after the timeout
    // (IKEv2 after the check's retransmissions, about 7 s).
    std::chrono::seconds deadPeerDelay = std::chrono::seconds(3);
    std::chrono::seconds deadPeerTimeout = std::chrono::seconds(10);
};

// The policy-routing table charon puts its routes in, and the priority of the rule that looks it
// up ("7720: from all lookup 7720"), set in its strongswan.conf (routing_table,
// routing_table_prio). Not strongSwan's default 220: a charon of the administrator's own owns that
// rule and table, and whatever the helper removes after its charon must never be theirs. Nor a
// number another usual tool takes (wg-quick's 51820 and 32764-32765, Tailscale's 52 and
// 5210-5270, the small numbers of /etc/iproute2/rt_tables). The rule comes after 220, so the
// administrator's routes keep their traffic, and before main's 32766, so the tunnel takes the rest.
inline constexpr std::uint32_t kCharonTable = 7720;
inline constexpr std::uint32_t kCharonRulePriority = 7720;

// What the provider writes for charon, from an intent (pure: tested without charon).
// The settings file (strongswan.conf), its control socket in `folder` as charon sees that; it
// holds no secret.
std::string charonSettings(const std::filesystem::path& folder);
// The load-conn message: one connection "morvex" with one child "morvex".
vici::Section charonConnection(const tunnel::Intent& intent, const CharonOptions& options);
// The load-shared messages (each holds a secret).
std::vector<vici::Section> charonSecrets(const tunnel::Intent& intent);
// What a line of charon's log says of a failure: "auth-failed" (the account was refused),
// "certificate-mismatch" (the server is not the one named, or its certificate is not trusted),
// "no-handshake" (the server does not answer), "ike-failed" (the server refused the proposals);
// none for any other line.
std::optional<std::string> charonFailure(std::string_view line);

class CharonEngine final : public TunnelEngine {
public:
    // Starts charon under `runtimeDirectory` and brings the intent's tunnel up there (without
    // waiting for it); the error says which step failed.
    static Result<std::unique_ptr<CharonEngine>> start(const tunnel::Intent& intent,
                                                       const std::filesystem::path& runtimeDirectory,
                                                       const CharonOptions& options);
    // Whether charon and its userspace ESP are installed.
    static bool installed(const CharonOptions& options);
    ~CharonEngine() override;

    std::string_view engineName() const override { return "charon"; }
    const std::string& interfaceName() const override { return interface_; }
    int pidfd() const override { return process_.pidfd(); }
    EngineStatus status() override;
    // charon's event connection (its log and the CHILD_SA's updown), while it works.
    int eventFd() const override { return eventsBroken_ ? -1 : events_.fd(); }
    std::optional<std::string> lost() override;
    std::optional<EngineTraffic> traffic() override;
    std::vector<std::string> takeOutputLines() override;
    std::optional<InterfacePlan> plan() const override { return std::nullopt; }
    TunnelPassage passage() const override { return passage_; }
    void stop() override;

    // The directory charon sees as its /run (its settings and control socket).
    const std::filesystem::path& directory() const { return directory_; }

private:
    CharonEngine(EngineProcess process, std::filesystem::path directory, vici::Connection control,
                 vici::Connection events, TunnelPassage passage)
        : process_(std::move(process)), directory_(std::move(directory)), control_(std::move(control)),
          events_(std::move(events)), passage_(std::move(passage)) {}
    // Reads the events that came (without waiting).
    void readEvents();

    EngineProcess process_;
    std::filesystem::path directory_;
    vici::Connection control_;
    vici::Connection events_;
    bool eventsBroken_ = false;  // the event connection failed: the provider stops waiting on it
    TunnelPassage passage_;  // ipsec0, the server's UDP 500 and 4500; no IPv6 goes through ipsec0
    std::string interface_ = "ipsec0";
    bool connected_ = false;
    bool stopped_ = false;
    std::optional<std::string> failure_;  // why it can never come up this time
    std::optional<std::string> lost_;     // why a session that was up has ended
    std::optional<std::chrono::steady_clock::time_point> downAt_;  // charon said down before it was up
    std::vector<std::string> lines_;      // charon's words worth the provider's log
    std::map<std::string, EngineTraffic> children_;  // the CHILD_SAs' totals when last read
    EngineTraffic ended_;                 // what the CHILD_SAs that are gone carried
};

}  // namespace morvex::helper
