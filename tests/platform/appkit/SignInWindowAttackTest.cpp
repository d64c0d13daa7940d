// The sign-in window's own process (the bundle's program) against another process of the same
// user: it can neither read the window's memory nor open the window's descriptors, and what it
// gets into the window's input ends the window unheard. The window and the attacker run as user
// nobody in children of the test; the control is the same attack on an ordinary process of that
// user (a program waiting on a pipe), where it works.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "appkit/SignInWindowChannel.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

constexpr unsigned kNobody = 65534;
const std::filesystem::path kWindowProgram = std::filesystem::path(MORVEX_TEST_BUNDLE_DIR) / "bin" / "MorvexVPNSignIn";

int exitCode(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The runtime folder of nobody's programs, which go with this test program: without one, Qt
// makes "runtime-nobody" in the temporary folder and leaves it there.
const std::string& nobodysRuntimeSetting() {
    static const test::TempDir folder;
    static const std::string setting = [] {
        if (::chown(folder.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "cannot give nobody a runtime folder";
        return "XDG_RUNTIME_DIR=" + folder.path().string();
    }();
    return setting;
}

// A program run as nobody with `channel` as its input and output and `errors` as its error output;
// without a channel, with a pipe it makes as nobody (as a program of the user's own would have).
pid_t startAsNobody(const std::vector<std::string>& argv, int channel, int errors) {
    std::string runtime = nobodysRuntimeSetting();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    test::becomeUser(kNobody);
    int own[2];
    if (channel < 0 && ::pipe(own) == 0) channel = own[0];
    if (::dup2(channel, STDIN_FILENO) < 0 || ::dup2(channel, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0) ::_exit(120);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char platform[] = "QT_QPA_PLATFORM=offscreen";
    char path[] = "PATH=/usr/bin:/bin";
    char* environment[] = {platform, path, runtime.data(), nullptr};
    ::execve(args[0], args.data(), environment);
    ::_exit(127);
}

std::string procEntry(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// Once `pid` runs `program`: whether it has made itself non-dumpable (the kernel then gives its
// /proc entries to root).
bool runsAndIsHardened(pid_t pid, const std::filesystem::path& program) {
    std::error_code ec;
    if (std::filesystem::read_symlink(procEntry(pid, "exe"), ec) != std::filesystem::canonical(program, ec)) return false;
    struct stat status {};
    return ::stat(procEntry(pid, "fd").c_str(), &status) == 0 && status.st_uid == 0;
}

bool runsAsNobody(pid_t pid, const std::filesystem::path& program) {
    std::error_code ec;
    if (std::filesystem::read_symlink(procEntry(pid, "exe"), ec) != std::filesystem::canonical(program, ec)) return false;
    struct stat status {};
    return ::stat(procEntry(pid, "fd").c_str(), &status) == 0 && status.st_uid == kNobody;
}

struct Reached {
    bool memory = false;        // read a byte of its memory through /proc/<pid>/mem
    bool copiedMemory = false;  // copied a byte of its memory with process_vm_readv
    bool input = false;         // opened its descriptor 0
    bool output = false;        // opened its descriptor 1
};

// The first readable mapping of `pid`, as root (this test) reads it: an address that is there to
// be read, so that an attacker who fails to read it was refused access, not given a bad address.
unsigned long firstReadableAddress(pid_t pid) {
    std::ifstream maps(procEntry(pid, "maps"));
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 && perms[0] == 'r') return start;
    }
    return 0;
}

// What a second process of user nobody reaches of `target`.
Reached attack(pid_t target) {
    const unsigned long address = firstReadableAddress(target);
    EXPECT_NE(address, 0u) << "no readable mapping listed";
    const pid_t attacker = ::fork();
    if (attacker == 0) {
        test::becomeUser(kNobody);
        int reached = 0;
        // Its memory: read through /proc as a debugger would, and copied across with
        // process_vm_readv.
        if (const int mem = ::open(procEntry(target, "mem").c_str(), O_RDONLY | O_CLOEXEC); mem >= 0) {
            char byte;
            if (::pread(mem, &byte, 1, static_cast<off_t>(address)) == 1) reached |= 1;
        }
        char copied;
        iovec local{&copied, 1};
        iovec remote{reinterpret_cast<void*>(address), 1};
        if (::process_vm_readv(target, &local, 1, &remote, 1, 0) == 1) reached |= 8;
        for (int fd : {0, 1}) {
            const int opened = ::open(procEntry(target, ("fd/" + std::to_string(fd)).c_str()).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (opened >= 0) reached |= fd == 0 ? 2 : 4;
        }
        ::_exit(reached);
    }
    const int code = exitCode(attacker);
    return {(code & 1) != 0, (code & 8) != 0, (code & 2) != 0, (code & 4) != 0};
}

class SignInWindowAttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the window and the attacker as user nobody";
        errors_ = ::open(dir_.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(errors_, 0);
    }
    void TearDown() override {
        if (errors_ >= 0) ::close(errors_);
    }
    std::string errors() const {
        std::string text(4096, '\0');
        const ssize_t n = ::pread(errors_, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    }

    test::TempDir dir_;
    int errors_ = -1;
};

TEST_F(SignInWindowAttackTest, AnotherProcessOfTheUserNeitherReadsTheWindowNorOpensItsChannel) {
    // The control: an ordinary process of the same user, waiting on a pipe as the window once did.
    const std::filesystem::path cat = "/bin/cat";
    const pid_t ordinary = startAsNobody({cat.string()}, -1, errors_);
    ASSERT_TRUE(test::waitUntil([&] { return runsAsNobody(ordinary, cat); }));
    const Reached control = attack(ordinary);
    ::kill(ordinary, SIGKILL);
    exitCode(ordinary);
    EXPECT_TRUE(control.memory) << "memory of the user's processes is not readable here at all";
    EXPECT_TRUE(control.copiedMemory) << "process_vm_readv reaches no process of the user here at all";
    EXPECT_TRUE(control.input) << "a pipe is not opened through /proc here at all";

    // The window, on its channel from the application (this test).
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    const pid_t window = startAsNobody({kWindowProgram.string()}, channel[1], errors_);
    ::close(channel[1]);
    ASSERT_TRUE(test::waitUntil([&] { return runsAndIsHardened(window, kWindowProgram); })) << errors();
    const Reached reached = attack(window);
    EXPECT_FALSE(reached.memory);
    EXPECT_FALSE(reached.copiedMemory);
    EXPECT_FALSE(reached.input);
    EXPECT_FALSE(reached.output);

    // The end of its input ends it, as the application's closing does.
    ::close(channel[0]);
    EXPECT_EQ(exitCode(window), 0) << errors();
}

// A process that got hold of the application's end (a child that kept it, a descriptor passed
// along) writes a sign-in of its own into the window's input: the window takes nothing of it.
TEST_F(SignInWindowAttackTest, TheWindowTakesItsInputFromTheApplicationAlone) {
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    const pid_t window = startAsNobody({kWindowProgram.string()}, channel[1], errors_);
    ::close(channel[1]);
    ASSERT_TRUE(test::waitUntil([&] { return runsAndIsHardened(window, kWindowProgram); })) << errors();

    const QByteArray forged = appkit::signin::encode(appkit::signin::kStart, {"https://attacker.example/", "zarnapp", "1", "Sign in",
                                                                             "600", "560", "", "", "", ""});
    const pid_t stranger = ::fork();
    if (stranger == 0) ::_exit(::send(channel[0], forged.constData(), static_cast<size_t>(forged.size()), MSG_NOSIGNAL) == forged.size() ? 0 : 1);
    ASSERT_EQ(exitCode(stranger), 0);
    EXPECT_EQ(exitCode(window), 2) << errors();
    EXPECT_NE(errors().find("input from another process than the application"), std::string::npos) << errors();
    ::close(channel[0]);
}

}  // namespace
}  // namespace morvex
