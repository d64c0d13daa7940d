#pragma once
// A tunnel engine (wireguard-go, openvpn, charon) run as a child of the helper, confined before it
// starts: a session of its own, ended with the helper (parent-death signal), no new privileges, a
// capability bounding set that holds only what the engine needs, and — when the engines' system
// user exists (kEngineUserName) — that user instead of root, with those capabilities kept as
// ambient ones across its exec, so that the engine has neither root's files nor the helper's other
// powers. Without that user the engine runs as root, confined by its bounding set alone. Its standard input is
// empty, its output and errors come to the helper through a pipe, and its environment holds only
// PATH and what the caller names. The program path and every argument come from the helper alone.
//
// Threads: an EngineProcess belongs to one owner; `stop` may be called from any thread, once.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"

namespace morvex::helper {

// Makes `path` a directory of the helper's user with `mode` (0700: no one else may enter it), or
// checks that the one there is: a directory (never a link to one) of the helper's user, given
// `mode`. False when it is not (it is left as it is).
bool privateDirectory(const std::filesystem::path& path, mode_t mode = 0700);

// The system user the engines run as (resources/systemd/morvexvpn.sysusers; the package's postinst
// and ./dev setup make it).
inline constexpr const char* kEngineUserName = "morvexvpn-engine";
struct EngineUser {
    uid_t uid = 0;
    gid_t gid = 0;
};
// That user, looked up afresh, when this helper may hand an engine to it: change to it
// (CAP_SETUID, CAP_SETGID), give it its files (CAP_CHOWN), still reach into them
// (CAP_DAC_OVERRIDE) and end it (CAP_KILL). None otherwise — no such user, or a helper confined
// more than that —, and the engines run as root; the helper's log says so and why.
std::optional<EngineUser> engineUser();

class EngineProcess {
public:
    struct Spec {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;  // "NAME=value", besides PATH
        std::vector<int> capabilities;          // CAP_* numbers kept in the bounding set (and ambient, with a user)
        // The user it runs as, keeping `capabilities` as ambient ones; none: root.
        std::optional<EngineUser> user;
        // Descriptors the engine inherits, as its descriptors 3, 4, …
        std::vector<int> inherited;
        std::filesystem::path workingDirectory = "/";
        // When set, the engine runs in a mount namespace of its own whose /run (and so /var/run)
        // is this directory, bound there before its capabilities go: an engine whose pid file or
        // control socket has a fixed place there (charon's /var/run/charon.pid) then has its own,
        // beside the host's. Needs CAP_SYS_ADMIN in the helper.
        std::filesystem::path privateRun;
    };

    // Starts the program; the error says why it could not (no such program, no confinement).
    static Result<EngineProcess> start(const Spec& spec);

    EngineProcess(EngineProcess&& other) noexcept;
    EngineProcess& operator=(EngineProcess&& other) noexcept;
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    // Stops a process still running (as `stop` does).
    ~EngineProcess();

    pid_t pid() const { return pid_; }
    // Readable once the process has ended.
    int pidfd() const { return pidfd_; }
    // The read end of its standard output and error (non-blocking).
    int outputFd() const { return output_; }
    // Reads what the engine wrote since the last call, whole lines only (at most `limit` bytes kept).
    std::vector<std::string> takeOutputLines(std::size_t limit = 16 * 1024);

    bool running() const;
    // SIGTERM, then SIGKILL after `grace`; reaps it. Its exit status (128 + signal when killed).
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
    // Reaps a process that has ended by itself; its exit status, or -1 while it still runs.
    int reap();

private:
    EngineProcess(pid_t pid, int pidfd, int output) : pid_(pid), pidfd_(pidfd), output_(output) {}
    void release();
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int output_ = -1;
    int exitStatus_ = -1;
    std::string partial_;
};

}  // namespace morvex::helper
