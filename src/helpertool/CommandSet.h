#pragma once
// The helper's six commands. Each is named by element 0 of the command list, takes its one
// argument from element 1, runs its packet-filter or service work on the serial work queue, one
// command at a time, and answers with a reply of one element.
//
// Every command knows the user who asks. The kill switch belongs to the user who enabled it: that
// user's id is kept with it in the state directory ("killswitch-owner", with the boot it belongs
// to, so it outlives a restart of the helper but not of the machine, which drops the table), and
// while it is on, only that user or root may query, change or switch it off; anyone else gets
// [-1] — unless the owner is no longer at the machine (logged out, or another user's session is
// the active one): then the active session's user, whom the service lets in, may switch it off or
// take it over (but not read which addresses it lets through). Stopping the helper's units ("unloadAndInstallHelper") is root's alone.
//
// "enableFirewall" reads the client's rules back into an intent (KillSwitchRules); while a tunnel
// of the caller runs, the table loaded is the tunnel's own (TunnelPassage: the interface its engine
// really made, its server's ports), whatever the client named.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

#include "PacketFilter.h"
#include "TunnelPassage.h"
#include "foundation/Dispatch.h"
#include "foundation/Value.h"

namespace morvex::helper {

inline constexpr std::string_view kServiceLabel = "com.morvex.mac.vpn.helpertool";
inline constexpr std::string_view kRulesFilePrefix = "zoz.udo.doduv.";
inline constexpr std::string_view kWorkQueueLabel = "com.zevu.Helpertool";

// The one element of a reply: an exit status (-1 for a refusal) or a text.
using ReplyValue = std::variant<std::int64_t, std::string>;
using ReplyBlock = std::function<void(const ReplyValue&)>;

// The client's logging interface, as the helper reaches it.
class AppLogger {
public:
    virtual ~AppLogger() = default;
    virtual void logWithStdOut(std::string_view line) = 0;
    virtual void logWithStdErr(std::string_view line) = 0;
};

// The connection a command came on, as a command may touch it. The service closes an accepted
// connection that stays idle (nothing read, no command of its own running) past its bound; a
// command whose caller must stay connected while it sends nothing (the owner of something long
// running, who only listens for what the helper pushes) holds its connection, which exempts it from
// that bound until the command lets go or the caller leaves. The per-process limit on connections
// holds all the same.
class CallerConnection {
public:
    virtual ~CallerConnection() = default;
    virtual void setHeld(bool held) = 0;
    virtual bool isHeld() const = 0;
};

// "CFBundleIdentifier" / "CFBundleShortVersionString" of the Info values, or "0" when missing or
// not text.
std::string bundleIdentifierOrZero(const Dictionary& info);
std::string shortVersionOrZero(const Dictionary& info);

// Whether `address` occurs in `text` as a whole address, compared as plain text (never as a
// pattern): "10.0.0.1" is not found inside "10.0.0.12". An empty address is never present.
bool containsAddress(std::string_view text, std::string_view address);

class CommandSet {
public:
    struct Options {
        Dictionary info;                                   // the helper's own Info values
        std::filesystem::path rulesDirectory = "/var/lib/com.morvex.mac.vpn.helpertool";
        PacketFilter::Options filter;
        std::filesystem::path systemctl = "/usr/bin/systemctl";
    };

    explicit CommandSet(Options options);

    // The passage of the tunnel this user may put behind the kill switch, if one runs.
    using TunnelPassageOf = std::function<std::optional<TunnelPassage>(uid_t)>;
    // Whether this user is still at the machine (root, or the active session's user).
    using UserPresent = std::function<bool(uid_t)>;
    // Set once, before the first command.
    void setTunnelPassageOf(TunnelPassageOf passageOf) { passageOf_ = std::move(passageOf); }
    void setUserPresent(UserPresent present) { userPresent_ = std::move(present); }

    // While this user's kill switch is on, replaces its table with one that lets `passage` through
    // (one transaction); waits until it is loaded. Nothing when the kill switch is off or another's.
    void letTunnelThrough(uid_t user, const TunnelPassage& passage);

    static const std::vector<std::string_view>& names();

    // Runs the command that element 0 names for the user `caller`, who sent it on `connection`;
    // false (and nothing run, nothing replied) for an unknown name, an empty list or a missing
    // argument.
    bool run(const std::vector<std::string>& command, const std::shared_ptr<AppLogger>& logger,
             const ReplyBlock& reply, uid_t caller, const std::shared_ptr<CallerConnection>& connection = nullptr);

    // Waits until every command queued so far has finished (shutdown, tests).
    void drain();

    std::filesystem::path rulesFilePath() const;
    std::filesystem::path ownerFilePath() const;
    // The user whose kill switch is on, or nothing (none on since this boot).
    std::optional<uid_t> killSwitchOwner() const;
    bool writeFirewallRules(std::string_view rules) const;

private:
    // The status query: logs the filter's status text, answers 0 when it says enabled, else 1.
    int runStatusCheck(const std::shared_ptr<AppLogger>& logger) const;
    // Whether `caller` may act on the kill switch as it stands; logs why not. The rules of an owner
    // who has left stay unread (`readsRules`) by the user who may switch them off.
    bool mayTouchKillSwitch(uid_t caller, const std::shared_ptr<AppLogger>& logger, bool readsRules = false) const;
    bool setKillSwitchOwner(uid_t owner) const;
    DispatchQueue& workQueue();
    // The service's hosts of the rules last written (none when there are none or they do not read).
    std::vector<killswitch::ServiceHost> loadedServiceHosts() const;
    // Writes the rules of `intent` and loads them in one transaction; nft's status (-1: not written).
    int loadIntent(const killswitch::Intent& intent);

    Options options_;
    TunnelPassageOf passageOf_;
    UserPresent userPresent_;
    PacketFilter filter_;
    OnceToken queueOnce_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace morvex::helper
