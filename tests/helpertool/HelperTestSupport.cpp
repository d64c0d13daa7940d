/*
 * Support code for the helper tool's tests: it spawns the helper and other programs as child
 * processes, runs fake tools and a fake login manager whose state lives in temporary directories,
 * and waits on replies and events gathered from other threads. The fake tools are steered through
 * files: FakeNftState exports its directory in the environment, and HelperProcess spawns with this
 * process's environment, so a helper started while such a state lives finds it. HelperProcess also
 * asks for FakeLoginManager::shared(), so the fake bus is started before the first helper. Child
 * processes are reaped through cached exit codes, so a status is read only once.
 */
#include "HelperTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace morvex::test {

namespace {
// A file that cannot be opened puts no characters into the stream, so the result is then an empty
// string; callers that read vanished /proc entries rely on this.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::filesystem::path helperProgram() { return MORVEX_HELPERTOOL_PATH; }

std::string fileText(const std::filesystem::path& file) { return readFile(file); }

AttackerTools::AttackerTools() {
    // The directory is given mode 0755 so that a process running as another user can reach and run
    // the copies; each program's signature file is copied beside it only where one exists.
    std::filesystem::permissions(dir(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    for (const std::filesystem::path from :
         {MORVEX_HELPER_ATTACKER_PATH, MORVEX_HELPER_INJECTED_PATH, MORVEX_HELPER_HIDDEN_PATH,
          MORVEX_HELPER_SIGNED_CLIENT_PATH}) {
        std::filesystem::copy_file(from, dir() / from.filename());
        const std::filesystem::path sig = from.string() + ".sig";
        if (std::filesystem::exists(sig)) std::filesystem::copy_file(sig, dir() / sig.filename());
    }
}

std::filesystem::path AttackerTools::attackerCopy(const std::string& folder) const {
    std::filesystem::create_directory(dir() / folder);
    // The folder gives its group nothing (0705) while others may still list and run what is in it;
    // create_directory accepts an existing folder, but copy_file throws when the copy is already
    // there, so each folder name can be used once per instance.
    std::filesystem::permissions(dir() / folder, std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
    const auto copy = dir() / folder / "helper_attacker";
    std::filesystem::copy_file(attacker(), copy);
    return copy;
}

NobodyProcess::NobodyProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             const std::filesystem::path& output, uid_t uid, int passFd) {
    // Everything the child needs is made before the fork: it calls nothing but system calls.
    std::vector<std::string> args = argv, env = {"PATH=/usr/bin:/bin"};
    // The fixed PATH comes first and the caller's entries follow it; argv[0] must be a path, since
    // execve does no PATH search.
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argp, envp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = output.string();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Both descriptors are close-on-exec, but the copies dup2 makes on 0, 1 and 2 are not, so
        // only the redirected streams reach the new program.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The exit codes tell a setup failure apart from the program's own exit: 120 means
        // redirection failed, 121 means the change of identity failed and 122 means execve failed,
        // and waitForExit reports them as they are.
        if (fd < 0 || null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(fd, STDOUT_FILENO) < 0 ||
            ::dup2(fd, STDERR_FILENO) < 0)
            ::_exit(120);
        // The passed descriptor always arrives as descriptor 3 in the new program.
        if (passFd >= 0 && ::dup2(passFd, 3) < 0) ::_exit(120);
        const gid_t none[1] = {65534};
        // Groups are set before the user because once setuid drops privilege the process can no
        // longer change them; setgroups with a count of zero clears every supplementary group, and
        // the uid is also used as the gid.
        if (::setgroups(0, none) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::chdir("/") != 0)
            ::_exit(121);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(122);
    }
}

NobodyProcess::~NobodyProcess() {
    // A process already reaped is left alone; otherwise it is killed and reaped for at most five
    // seconds.
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(5));
    }
}

std::optional<int> NobodyProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls with WNOHANG every 5 ms until the deadline; an exit code already cached, or a failed
    // fork (pid_ not positive), returns at once.
    while (!exitCode_ && pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A killed child reports 128 plus its signal, so SIGKILL (9) gives 137, the same value
            // a shell shows.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
}
std::filesystem::path fakeNft() { return std::filesystem::path(MORVEX_SOURCE_DIR) / "tests/helpertool/fake-nft.sh"; }
std::filesystem::path fakeSystemctl() {
    return std::filesystem::path(MORVEX_SOURCE_DIR) / "tests/helpertool/fake-systemctl.sh";
}

tunnel::Intent charonIntent(tunnel::Protocol protocol) {
    tunnel::Intent i;
    i.protocol = protocol;
    i.server = "192.0.2.1";
    i.port = 500;
    i.username = "morvex0s1234567";
    i.password = "fake-vpn-pa55";
    // IKEv2 gets a server name and a four-byte certificate authority; every other protocol gets a
    // 32-byte preshared key instead.
    if (protocol == tunnel::Protocol::IKEv2) {
        i.serverName = "vpn.zevu.invalid";
        i.certificateAuthority = std::string("\x30\x82\x01\x00", 4);
    } else {
        i.presharedKey = std::string(32, '\x07');
    }
    return i;
}

tunnel::Intent openVpnIntent(tunnel::Protocol protocol) {
    tunnel::Intent i;
    i.protocol = protocol;
    i.server = "192.0.2.1";
    // The TCP variant gets 443 and every other protocol 1194.
    i.port = protocol == tunnel::Protocol::OpenVpnTcp ? 443 : 1194;
    i.username = "morvex0s1234567";
    i.password = "fake-vpn-pa55";
    i.serverName = "vpn.zevu.invalid";
    i.certificateAuthority = std::string("\x30\x82\x01\x00", 4) + std::string(60, '\x30');
    i.tlsCryptKey = std::string(256, '\xab');
    return i;
}

int listeningSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path must be strictly shorter than sun_path so that the zeroed address keeps a
    // terminating zero; any failure closes the socket and returns -1.
    if (fd < 0 || text.size() >= sizeof address.sun_path) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    std::memcpy(address.sun_path, text.data(), text.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The variable is overwritten, so a second live instance replaces the first's directory, and the
// first to end removes the variable for both.
FakeNftState::FakeNftState() { ::setenv("FAKE_NFT_STATE", dir_.path().c_str(), 1); }
FakeNftState::~FakeNftState() { ::unsetenv("FAKE_NFT_STATE"); }

std::vector<std::string> FakeNftState::calls() const {
    std::vector<std::string> out;
    // One entry per line of the calls file; a missing file gives an empty list.
    std::istringstream in(readFile(dir() / "calls"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}
std::string FakeNftState::lines(const char* file) const { return readFile(dir() / file); }
void FakeNftState::setTable(const std::string& text) const { std::ofstream(dir() / "table") << text; }
bool FakeNftState::tableLoaded() const { return std::filesystem::exists(dir() / "table"); }
void FakeNftState::setLoadStatus(int status) const { std::ofstream(dir() / "load-status") << status; }

helper::ReplyBlock ReplyCatcher::block() {
    // The callback captures this, so the catcher must outlive every holder of the block; each
    // reply is appended under the lock and wakes every waiter.
    return [this](const helper::ReplyValue& v) {
        std::lock_guard lock(mutex_);
        replies_.push_back(v);
        cv_.notify_all();
    };
}

std::optional<helper::ReplyValue> ReplyCatcher::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a reply already caught returns at once.
    if (!cv_.wait_for(lock, timeout, [this] { return !replies_.empty(); })) return std::nullopt;
    // Returns the first reply ever caught without removing it, so later calls give the same value
    // even after more arrive; count() tells how many came.
    return replies_.front();
}

std::size_t ReplyCatcher::count() const {
    std::lock_guard lock(mutex_);
    return replies_.size();
}

std::string commandOutput(const std::string& command) {
    std::string out;
    // The braces group the whole command so that the standard error of each part joins the
    // captured output; the text goes to the shell unquoted, and a failed popen yields an empty
    // string.
    if (FILE* p = ::popen(("{ " + command + "; } 2>&1").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string filesUnder(const std::filesystem::path& dir) {
    std::string all;
    std::error_code ec;
    // Contents are joined in the iterator's unspecified order, and the walk stops silently at the
    // first error; a missing directory gives an empty string.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) all += readFile(it->path());
    return all;
}

std::string processFile(pid_t pid, const char* what) { return readFile("/proc/" + std::to_string(pid) + "/" + what); }

pid_t processWith(const std::string& text) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Only numeric entries are processes; the search covers this process too, and the first
        // match in directory order wins.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // cmdline separates arguments with zero bytes, so text that spans two arguments must
        // contain that byte to match.
        if (readFile(entry.path() / "cmdline").find(text) != std::string::npos) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

pid_t processIn(const std::string& ns, const std::string& name) {
    std::istringstream pids(commandOutput("ip netns pids " + ns));
    for (std::string line; std::getline(pids, line);) {
        const pid_t pid = static_cast<pid_t>(std::atol(line.c_str()));
        // The comm file ends with a newline, hence the appended one.
        if (pid > 0 && processFile(pid, "comm") == name + "\n") return pid;
    }
    return 0;
}

std::string policyRules(const std::string& ns) { return commandOutput("ip -n " + ns + " rule; ip -n " + ns + " -6 rule"); }

std::string randomWireGuardKey() {
    std::string key(32, '\0');
    // Fewer than 32 random bytes ends the program rather than handing out a short key.
    if (::getrandom(key.data(), key.size(), 0) != 32) std::abort();
    // Clears the three low bits of the first byte and, below, clears the top bit and sets the next
    // one in the last byte: bytes of 0xFF become 0xF8 and 0x7F.
    key[0] = static_cast<char>(static_cast<unsigned char>(key[0]) & 248);
    key[31] = static_cast<char>((static_cast<unsigned char>(key[31]) & 127) | 64);
    return key;
}

std::int64_t replyNumber(const Result<zevu::detail::ProviderLink::Answer>& answer) {
    // -100 stands for both a failed call and a reply that is not a number, so a test expecting
    // -100 cannot tell the two apart.
    if (!answer || !std::holds_alternative<std::int64_t>(answer->reply)) return -100;
    return std::get<std::int64_t>(answer->reply);
}

std::string replyText(const Result<zevu::detail::ProviderLink::Answer>& answer) {
    if (!answer || !std::holds_alternative<std::string>(answer->reply)) return {};
    return std::get<std::string>(answer->reply);
}

void ProviderEvents::add(const std::vector<std::string>& items) {
    std::lock_guard lock(mutex_);
    std::string line;
    // Items are joined by single spaces: {"up", "wg0"} gives "up wg0", and an empty list adds an
    // empty line.
    for (const auto& i : items) line += (line.empty() ? "" : " ") + i;
    lines_.push_back(line);
    changed_.notify_all();
}

// Only lines at index from and later are searched, so a caller can take count() before acting and
// pass it to ignore older events; a match already present returns at once.
bool ProviderEvents::waitFor(const std::string& text, std::size_t from, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].find(text) != std::string::npos) return true;
        return false;
    });
}

std::size_t ProviderEvents::count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<std::string> ProviderEvents::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string ProviderEvents::text() const {
    std::string all;
    // Reads a copy through lines(), which takes the lock, and prefixes each line with "event: ".
    for (const auto& l : lines()) all += "event: " + l + "\n";
    return all;
}

// std::system returns zero only for a command that exited with status 0.
bool runQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

NetworkNamespace::NetworkNamespace(const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        // Names are the prefix followed by a process id: with prefix "t", a leftover "t4242" is
        // deleted once process 4242 no longer exists, while "t4242x" or a bare "t" is skipped.
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) runQuietly("ip netns del " + name);
    }
    // The name carries this process's id, so concurrent test processes do not collide, and a later
    // run can remove it once this process is gone.
    name_ = prefix + std::to_string(::getpid());
    made_ = runQuietly("ip netns add " + name_) && runQuietly("ip -n " + name_ + " link set lo up");
}

NetworkNamespace::~NetworkNamespace() {
    if (made_) runQuietly("ip netns del " + name_);
}

FakeLoginManager& FakeLoginManager::shared() {
    // A function-local static: made once on first use, with initialization that is thread-safe,
    // and kept until the program ends.
    static FakeLoginManager manager;
    return manager;
}


FakeLoginManager::FakeLoginManager() {
    address_ = "unix:path=" + (dir_.path() / "bus").string();
    // The sessions file is written before the manager starts, so its first read already finds it.
    setSessions(defaultSessions());
    // It runs the bus itself, and both end with this process however it ends.
    manager_ = spawnLogged({MORVEX_HELPER_FAKE_LOGIN_MANAGER_PATH, dir_.path().string()}, dir_.path() / "log");
    const auto ready = dir_.path() / "ready";
    // Until it is ready or has ended (looked at without reaping it, which endSpawned does).
    const auto ended = [this] {
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped, so endSpawned can still collect it; a child
        // that has not ended leaves si_pid at zero.
        return manager_ <= 0 ||
               (::waitid(P_PID, static_cast<id_t>(manager_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0);
    };
    const auto until = std::chrono::steady_clock::now() + kWaitTimeout;
    while (std::chrono::steady_clock::now() < until && !std::filesystem::exists(ready) && !ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stays false when the wait ran out or the manager ended first, and the constructor reports
    // nothing more.
    ready_ = std::filesystem::exists(ready);
}

std::string FakeLoginManager::log() const { return fileText(dir_.path() / "log"); }

FakeLoginManager::~FakeLoginManager() { endSpawned(manager_); }

void FakeLoginManager::setSessions(const std::vector<Session>& sessions) const {
    std::string text;
    for (const auto& s : sessions)
        text += s.id + " " + std::to_string(s.uid) + " " + (s.seat.empty() ? "-" : s.seat) + " " +
                (s.active ? "1" : "0") + " " + (s.remote ? "1" : "0") + "\n";
    // Replaced in one step: the manager never reads half a file.
    const auto next = dir_.path() / "sessions.new";
    std::ofstream(next) << text;
    // rename within one directory replaces the file in one step.
    std::filesystem::rename(next, dir_.path() / "sessions");
}

HelperProcess::HelperProcess(const FakeNftState* nft, std::filesystem::path program,
                             std::vector<std::string> prefix, std::filesystem::path nftPath,
                             std::filesystem::path rulesDirectory, std::vector<std::string> extra) {
    (void)nft;
    // Group and others gain search permission on the directory, so a client running as another
    // user can reach the socket inside it.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    socketPath_ = (dir_.path() / "helper.sock").string();
    // An empty rules directory means one inside the test's own directory.
    rulesDir_ = rulesDirectory.empty() ? dir_.path() / "rules" : rulesDirectory;
    std::vector<std::string> args = prefix;
    for (const std::string& a : {program.string(), std::string("--socket"), socketPath_, std::string("--rules-dir"),
                                 rulesDir_.string(), std::string("--nft"), nftPath.string(), std::string("--systemctl"),
                                 fakeSystemctl().string(), std::string("--login-bus"),
                                 FakeLoginManager::shared().address(),
                                 // Tests keep a connection open, silent, to keep the helper running.
                                 std::string("--idle-timeout"), std::string("3600")})
        args.push_back(a);
    // A tunnel's resolvers never reach the host's resolver file: in a namespace that has a file of
    // its own (`ip netns exec` binds it over /etc/resolv.conf) that file, else one of the test's.
    std::filesystem::path resolverFile = dir_.path() / "resolv.conf";
    // A prefix such as "ip netns exec NAME" names the namespace as its fourth element.
    if (prefix.size() >= 4 && prefix[0].ends_with("ip") && prefix[1] == "netns" && prefix[2] == "exec" &&
        std::filesystem::exists("/etc/netns/" + prefix[3] + "/resolv.conf"))
        resolverFile = "/etc/netns/" + prefix[3] + "/resolv.conf";
    else
        std::ofstream(resolverFile) << "nameserver 192.0.2.53\n";
    args.push_back("--resolver-file");
    args.push_back(resolverFile.string());
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir_.path() / "stdout").string(), err = (dir_.path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawnp searches PATH for argv[0], which is the prefix's first element when one is
    // given; on failure pid_ is -1 and running() stays false.
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Ready once the socket exists: the helper puts it in place only once it listens.
    const auto deadline = std::chrono::steady_clock::now() + kWaitTimeout;
    // The constructor waits at most kWaitTimeout and reports nothing; a helper that ended early
    // stops the wait, and callers check running() or the socket themselves.
    while (std::chrono::steady_clock::now() < deadline && running()) {
        if (std::filesystem::exists(socketPath_)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

HelperProcess::~HelperProcess() {
    // SIGTERM first so the helper can clean up, then SIGKILL; each gets three seconds.
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(std::chrono::seconds(3))) {
            ::kill(pid_, SIGKILL);
            waitForExit(std::chrono::seconds(3));
        }
    }
}

bool HelperProcess::running() const {
    // Although const, this reaps the child and caches its code, so a second call never waits on a
    // process already collected.
    if (pid_ <= 0 || exitCode_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

std::optional<int> HelperProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
}

std::string HelperProcess::output() const { return readFile(dir_.path() / "stdout"); }

bool HelperProcess::waitForOutput(std::string_view line, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        // A newline is put in front so that the first line can match; the line must end with its
        // own newline, so a line still being written does not match yet.
        const std::string text = "\n" + output();
        if (text.find("\n" + std::string(line) + "\n") != std::string::npos) return true;
        // The output is checked at least once, even with a zero time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace morvex::test
