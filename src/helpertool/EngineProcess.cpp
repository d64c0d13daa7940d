/*
 * Starts a tunnel engine as a confined child process, then watches, reads and ends it. start
 * builds every string, descriptor list and capability mask before fork, so between fork and execve
 * the child makes only system calls. In that window it confines itself step by step and reports
 * any failure through the pipe that also carries its output. The parent keeps a pidfd to learn
 * when the child ends and a non-blocking read end for its output. reap, running and stop share the
 * cached exit status, so the process is waited for only once.
 */
#include "EngineProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "HelperLog.h"

namespace morvex::helper {

namespace {

constexpr std::string_view kErrorDomain = "EngineProcessErrorDomain";
// The only PATH the engine sees; Spec::environment entries follow it, so none of the helper's own
// environment reaches the engine.
constexpr const char* kPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The highest capability number this kernel knows.
int lastCapability() {
    // Falls back to the build's CAP_LAST_CAP when the file cannot be read; reading one byte short
    // of buf keeps it terminated for atoi, and the trailing newline ends the number.
    int last = CAP_LAST_CAP;
    const int fd = ::open("/proc/sys/kernel/cap_last_cap", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[16] = {};
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        if (n > 0) last = std::atoi(buf);
        ::close(fd);
    }
    return last;
}

// Writes a fixed message to the pipe and ends the child (only async-signal-safe calls after fork).
[[noreturn]] void childFails(int fd, const char* what) {
    // Called with the child's standard error, which is already the pipe, so the message reaches
    // the helper through takeOutputLines; status 126 sets these failures apart from the 125 of
    // earlier steps.
    [[maybe_unused]] auto w = ::write(fd, what, std::strlen(what));
    ::_exit(126);
}

}  // namespace

bool privateDirectory(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    struct stat st{};
    // lstat does not follow links, so a symlink at path fails the directory check; so does a
    // directory of another user that mkdir left alone with EEXIST.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Compares all permission and special bits: an existing 0755 directory is not 0700, so chmod
    // narrows it, and chmod's success becomes the result.
    return (st.st_mode & 07777) == mode || ::chmod(path.c_str(), mode) == 0;
}

std::optional<EngineUser> engineUser() {
    passwd entry{};
    passwd* found = nullptr;
    // getpwnam_r fails with ERANGE when the entry's strings exceed this buffer, and that counts as
    // no such user; a user with uid 0 counts as none too.
    std::vector<char> buffer(16384);
    if (::getpwnam_r(kEngineUserName, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || found->pw_uid == 0) {
        print("@Tunnel the engine runs as root: there is no user " + std::string(kEngineUserName));
        return std::nullopt;
    }
    // Pid 0 in the header reads the calling thread's own sets; version 3 spans two 32-bit words,
    // picked by CAP_TO_INDEX and CAP_TO_MASK, e.g. CAP_KILL is word 0, bit 5.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return std::nullopt;
    // Handing it over (uid, gid, its files, reaching them afterwards) and ending it: a helper that
    // could start an engine of another user but not signal it would leave it running.
    for (const int cap : {CAP_SETUID, CAP_SETGID, CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_KILL})
        if ((data[CAP_TO_INDEX(cap)].effective & CAP_TO_MASK(cap)) == 0) {
            print("@Tunnel the engine runs as root: this helper may not hand it to " + std::string(kEngineUserName) +
                  " (it lacks capability " + std::to_string(cap) + ")");
            return std::nullopt;
        }
    return EngineUser{found->pw_uid, found->pw_gid};
}

Result<EngineProcess> EngineProcess::start(const Spec& spec) {
    if (::access(spec.program.c_str(), X_OK) != 0)
        return fail(Error(std::string(kErrorDomain), ENOENT, "the engine " + spec.program.string() + " is not installed"));
    int out[2];
    // O_CLOEXEC keeps both ends out of the engine; the child's dup2 copies of the write end onto 1
    // and 2 lose the flag, so only those survive exec.
    if (::pipe2(out, O_CLOEXEC) != 0) return fail(Error(std::string(kErrorDomain), errno, "no pipe for the engine"));

    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::vector<std::string> args;
    args.push_back(spec.program.string());
    args.insert(args.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    // These pointers reach into args and env, which outlive the fork; the child works on its own
    // copy of them.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{kPath};
    env.insert(env.end(), spec.environment.begin(), spec.environment.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int last = lastCapability();
    std::vector<int> keep = spec.capabilities;
    const std::string program = spec.program.string();
    const std::string dir = spec.workingDirectory.string();
    const std::string run = spec.privateRun.string();
    const pid_t parent = ::getpid();
    const std::optional<EngineUser> user = spec.user;
    // The capabilities it keeps, as capset takes them.
    __user_cap_data_struct kept[_LINUX_CAPABILITY_U32S_3] = {};
    // Each kept capability goes into all three masks, because raising an ambient capability in the
    // child needs it both permitted and inheritable.
    for (const int cap : keep) {
        kept[CAP_TO_INDEX(cap)].effective |= CAP_TO_MASK(cap);
        kept[CAP_TO_INDEX(cap)].permitted |= CAP_TO_MASK(cap);
        kept[CAP_TO_INDEX(cap)].inheritable |= CAP_TO_MASK(cap);
    }
    const std::vector<int> inherited = spec.inherited;

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(out[0]);
        ::close(out[1]);
        return fail(Error(std::string(kErrorDomain), e, "cannot start the engine"));
    }
    if (pid == 0) {
        // The child: its own session, gone with the helper, confined, then the engine.
        ::setsid();
        // Checking the parent after arming the death signal catches a helper that died between
        // fork and prctl, when no signal would come.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(125);
        // The signal mask and ignored dispositions survive execve, so both return to the defaults
        // before the engine starts.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull < 0 || ::dup2(devnull, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
            ::dup2(out[1], STDERR_FILENO) < 0)
            ::_exit(125);
        // The descriptors it inherits become 3, 4, … (first out of the way of each other).
        const int base = 3 + static_cast<int>(inherited.size());
        // Two passes through the free range from base: the targets 3, 4, … are written only in the
        // second, after every source was copied out. With inherited {4, 3}, base is 5: 4 goes to 5
        // and 3 to 6, then 5 to 3 and 6 to 4. dup2 clears O_CLOEXEC on those targets, and
        // close_range then closes everything from 3 + count upward.
        for (std::size_t i = 0; i < inherited.size(); ++i)
            if (::dup3(inherited[i], base + static_cast<int>(i), O_CLOEXEC) < 0) ::_exit(125);
        for (std::size_t i = 0; i < inherited.size(); ++i)
            if (::dup2(base + static_cast<int>(i), 3 + static_cast<int>(i)) < 0) ::_exit(125);
        ::syscall(SYS_close_range, static_cast<unsigned>(3 + inherited.size()), ~0U, 0U);
        // Done while the child still has its full bounding set, since unshare and mount need
        // CAP_SYS_ADMIN; making / recursively private first keeps the bind onto /run from
        // spreading.
        if (!run.empty()) {
            // Nothing mounted here reaches the helper's namespace, nor the host's.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(run.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0)
                childFails(STDERR_FILENO, "cannot give the engine a /run of its own\n");
        }
        if (::chdir(dir.c_str()) != 0) childFails(STDERR_FILENO, "cannot enter the engine's directory\n");
        // Drops from the bounding set each capability up to the kernel's highest that
        // Spec::capabilities does not name; one that PR_CAPBSET_READ does not report as present is
        // skipped.
        for (int cap = 0; cap <= last; ++cap) {
            if (std::find(keep.begin(), keep.end(), cap) != keep.end()) continue;
            if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) != 1) continue;
            if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                childFails(STDERR_FILENO, "cannot confine the engine: its capabilities cannot be dropped\n");
        }
        if (user) {
            // Its own user, no group of root's, and only its capabilities, kept across the exec as
            // ambient ones (a program that is not root has none else). A change of user clears the
            // parent-death signal: it is set again, and the parent looked at once more.
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            // KEEPCAPS keeps the permitted set through the switch to a non-root uid; the group
            // changes first because afterwards the effective set is empty. The raw calls change
            // only the calling thread, the child's only one.
            if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || ::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                ::syscall(SYS_setresgid, user->gid, user->gid, user->gid) != 0 ||
                ::syscall(SYS_setresuid, user->uid, user->uid, user->uid) != 0)
                childFails(STDERR_FILENO, "cannot run the engine as its user\n");
            // Sets effective, permitted and inheritable to exactly the kept capabilities, giving
            // up anything else the permitted set still held.
            if (::syscall(SYS_capset, &header, kept) != 0)
                childFails(STDERR_FILENO, "cannot keep the engine's capabilities\n");
            // Ambient capabilities are what a non-root program keeps through execve when its file
            // grants none.
            for (const int cap : keep)
                if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0)
                    childFails(STDERR_FILENO, "cannot keep the engine's capabilities across its start\n");
            if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(125);
        }
        // Set last, so nothing the engine executes can gain privileges through set-user-id bits or
        // file capabilities.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) childFails(STDERR_FILENO, "cannot confine the engine\n");
        ::execve(program.c_str(), argv.data(), envp.data());
        childFails(STDERR_FILENO, "cannot run the engine\n");
    }
    ::close(out[1]);
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    // The helper now holds only the read end, which is non-blocking for takeOutputLines; without a
    // pidfd the child is killed and reaped at once, leaving no unwatched process or zombie.
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        const int e = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(out[0]);
        return fail(Error(std::string(kErrorDomain), e, "cannot watch the engine"));
    }
    return EngineProcess(pid, pidfd, out[0]);
}

// Leaves other with -1 in its pid and descriptors, so its destructor's stop and release do
// nothing.
EngineProcess::EngineProcess(EngineProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      output_(std::exchange(other.output_, -1)),
      exitStatus_(other.exitStatus_),
      partial_(std::move(other.partial_)) {}

EngineProcess& EngineProcess::operator=(EngineProcess&& other) noexcept {
    if (this != &other) {
        // What this object ran is stopped and its descriptors closed before it takes over other's.
        stop();
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        output_ = std::exchange(other.output_, -1);
        exitStatus_ = other.exitStatus_;
        partial_ = std::move(other.partial_);
    }
    return *this;
}

EngineProcess::~EngineProcess() {
    stop();
    release();
}

void EngineProcess::release() {
    if (pidfd_ >= 0) ::close(pidfd_);
    if (output_ >= 0) ::close(output_);
    pidfd_ = output_ = -1;
}

std::vector<std::string> EngineProcess::takeOutputLines(std::size_t limit) {
    std::vector<std::string> lines;
    if (output_ < 0) return lines;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(output_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Ends on end of file (0) or, the descriptor being non-blocking, on EAGAIN once the pipe
        // is empty.
        if (n <= 0) break;
        // When partial_ passes limit the oldest bytes go: with limit 16384 and 20000 bytes held,
        // the first 3616 are dropped, which may cut a line.
        partial_.append(buf, static_cast<std::size_t>(n));
        // A process that writes without end is not kept in memory: the oldest part goes.
        if (partial_.size() > limit) partial_.erase(0, partial_.size() - limit);
    }
    std::size_t start = 0;
    // Empty lines are skipped; bytes after the last newline stay in partial_ for the next call.
    for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1)
        if (nl > start) lines.push_back(partial_.substr(start, nl - start));
    partial_.erase(0, start);
    return lines;
}

bool EngineProcess::running() const {
    if (pid_ <= 0 || exitStatus_ >= 0) return false;
    pollfd p{pidfd_, POLLIN, 0};
    // poll with timeout 0 returns 0 while the pidfd is not readable, i.e. the process has not
    // ended; an ended process or a poll error counts as not running.
    return ::poll(&p, 1, 0) == 0;
}

int EngineProcess::reap() {
    if (pid_ <= 0) return exitStatus_;
    if (exitStatus_ >= 0) return exitStatus_;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return -1;
    // A death by signal becomes 128 plus its number: SIGTERM gives 143, SIGKILL 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus_;
}

int EngineProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return exitStatus_;
    // A process already reaped, or ended and reaped now, is not signalled; the cached status
    // answers.
    if (reap() >= 0) return exitStatus_;
    ::kill(pid_, SIGTERM);
    pollfd p{pidfd_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
        // The wait left is recomputed each pass, so a poll cut short by EINTR does not stretch the
        // grace period.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) break;
        if (r < 0 && errno != EINTR) break;
    }
    // Still unreaped after the grace period: SIGKILL cannot be caught, so the blocking waitpid
    // below returns once the kernel ends it, retried only on EINTR.
    if (reap() < 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitStatus_;
}

}  // namespace morvex::helper
