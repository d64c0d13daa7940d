// What the helper reads of a caller's process, on /proc-like folders of the test's making. The
// real attacks (a preloaded library, a debugger, a plugin of the attacker's) are in
// HelperAttackTest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

#include "foundation/FrameCodec.h"
#include "helpertool/CallerProcess.h"
#include "support/TestSupport.h"

using namespace morvex;
using namespace morvex::helper;

namespace {

// The path every fake exe link names and that the program's own mappings use.
const std::string kProgram = "/opt/morvexvpn/MorvexVPN.app/bin/MorvexVPN";
// The cases show matching by whole path components after ".." is resolved: "/usr/library" is
// outside "/usr/lib", and "/usr/lib/../../tmp" is outside it too.
const std::vector<std::filesystem::path> kTrusted = {"/usr/lib", "/lib", "/opt/morvexvpn/MorvexVPN.app"};

// One line of the /proc/<pid>/maps layout: address range, permissions, offset, device, inode,
// padding, path; an empty path means anonymous memory.
std::string mapping(const std::string& perms, const std::string& path) {
    return "7f0000000000-7f0000001000 " + perms + " 00000000 fd:01 1234                       " + path + "\n";
}

// The maps of a clean caller: its program, system libraries, anonymous and kernel areas, data.
const std::string kCleanMaps = mapping("r--p", kProgram) + mapping("r-xp", kProgram) +
                               mapping("r-xp", "/usr/lib/x86_64-linux-gnu/libc.so.6") +
                               mapping("r-xp", "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2 (deleted)") +
                               mapping("r-xp", "/opt/morvexvpn/MorvexVPN.app/lib/libplugin.so") +
                               mapping("rw-p", "/home/user/.cache/fontconfig/cache-9") +
                               mapping("r--p", "/tmp/data file with spaces") + mapping("rw-p", "") +
                               mapping("r-xp", "[vdso]") + mapping("--xp", "[vsyscall]");

class CallerProcessTest : public ::testing::Test {
protected:
    // Writes a /proc/<pid>-like folder: status, environ (entries separated by NUL), maps, exe.
    std::filesystem::path process(const std::string& tracer, const std::vector<std::string>& environment,
                                  const std::string& maps) {
        // Each call gets a new numbered folder (1, 2, ...), so cases never share files.
        const auto p = dir_.path() / std::to_string(++count_);
        std::filesystem::create_directories(p);
        // TracerPid "0" means no tracer, as in Linux's own status file.
        std::ofstream(p / "status") << "Name:\tMorvexVPN\nState:\tS (sleeping)\nTracerPid:\t" << tracer
                                    << "\nUid:\t1000\t1000\t1000\t1000\n";
        std::string env;
        // A NUL follows every entry, the last one included, as in /proc/<pid>/environ.
        for (const auto& e : environment) env += e + '\0';
        std::ofstream(p / "environ", std::ios::binary) << env;
        std::ofstream(p / "maps") << maps;
        // The link target need not exist; only the link itself is read.
        std::filesystem::create_symlink(kProgram, p / "exe");
        return p;
    }

    test::TempDir dir_;
    int count_ = 0;
};

// Entries that must pass: LD_BIND_NOW is not among the refused variables, an empty LD_PRELOAD
// brings nothing in, and MY_LD_PRELOAD only contains the name.
const std::vector<std::string> kCleanEnvironment = {"PATH=/usr/bin:/bin", "HOME=/home/user", "LD_BIND_NOW=1",
                                                    "LD_PRELOAD=", "MY_LD_PRELOAD=/tmp/x.so"};

}  // namespace

TEST_F(CallerProcessTest, ACleanProcessPasses) {
    EXPECT_EQ(callerProcessProblem(process("0", kCleanEnvironment, kCleanMaps), kTrusted), std::nullopt);
}

TEST_F(CallerProcessTest, WhatBringsCodeInFromOutsideIsNamed) {
    struct Case {
        const char* name;
        std::string tracer;
        std::vector<std::string> environment;
        std::string maps;
        std::string problem;
    };
    // The extra variable goes second, after PATH, so it is neither first nor last in environ.
    auto env = [](const std::string& extra) {
        auto e = kCleanEnvironment;
        e.insert(e.begin() + 1, extra);
        return e;
    };
    // The clean maps already pass a " (deleted)" system library, non-executable data files and
    // [vdso]/[vsyscall]; these cases add one thing each, and the problem names the path with "
    // (deleted)" cut off, as for /memfd:jit.
    const Case cases[] = {
        {"a debugger", "4711", kCleanEnvironment, kCleanMaps, "the process is being traced"},
        {"a preloaded library", "0", env("LD_PRELOAD=/tmp/evil.so"), kCleanMaps,
         "the process was started with LD_PRELOAD"},
        {"an audit library", "0", env("LD_AUDIT=/tmp/evil.so"), kCleanMaps, "the process was started with LD_AUDIT"},
        {"a library path", "0", env("LD_LIBRARY_PATH=/home/user/lib"), kCleanMaps,
         "the process was started with LD_LIBRARY_PATH"},
        {"a library path after a very long variable", "0",
         {std::string(100000, 'x'), "LD_LIBRARY_PATH=/home/user/lib"}, kCleanMaps,
         "the process was started with LD_LIBRARY_PATH"},
        {"a library from a home folder", "0", kCleanEnvironment, kCleanMaps + mapping("r-xp", "/home/user/evil.so"),
         "the process runs code from /home/user/evil.so"},
        {"a folder whose name only begins like a trusted one", "0", kCleanEnvironment,
         kCleanMaps + mapping("r-xp", "/usr/library/evil.so"), "the process runs code from /usr/library/evil.so"},
        {"a way out of a trusted folder", "0", kCleanEnvironment,
         kCleanMaps + mapping("r-xp", "/usr/lib/../../tmp/evil.so"),
         "the process runs code from /usr/lib/../../tmp/evil.so"},
        {"code from a memory file", "0", kCleanEnvironment, kCleanMaps + mapping("r-xp", "/memfd:jit (deleted)"),
         "the process runs code from /memfd:jit"},
        {"a deleted library of the attacker's", "0", kCleanEnvironment,
         kCleanMaps + mapping("r-xp", "/tmp/evil.so (deleted)"), "the process runs code from /tmp/evil.so"},
        // A library that copied itself into anonymous memory and unmapped its file leaves only this.
        {"code copied into anonymous memory", "0", kCleanEnvironment, kCleanMaps + mapping("r-xp", ""),
         "the process runs code that no file backs"},
        {"writable and executable anonymous memory", "0", kCleanEnvironment, kCleanMaps + mapping("rwxp", ""),
         "the process runs code that no file backs"},
        {"an executable stack", "0", kCleanEnvironment, kCleanMaps + mapping("rwxp", "[stack]"),
         "the process runs code from [stack]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each problem text must match exactly.
        EXPECT_EQ(callerProcessProblem(process(c.tracer, c.environment, c.maps), kTrusted), c.problem);
    }
}

TEST_F(CallerProcessTest, EachRefusalSaysWhatKindItIs) {
    auto env = kCleanEnvironment;
    env.push_back("LD_PRELOAD=/tmp/evil.so");
    // Both anonymous code and code from an untrusted file are of the code kind; a missing folder
    // is of the other kind.
    const std::pair<std::filesystem::path, std::string_view> cases[] = {
        {process("4711", kCleanEnvironment, kCleanMaps), wire::kRefusalTraced},
        {process("0", env, kCleanMaps), wire::kRefusalLoader},
        {process("0", kCleanEnvironment, kCleanMaps + mapping("rwxp", "")), wire::kRefusalCode},
        {process("0", kCleanEnvironment, kCleanMaps + mapping("r-xp", "/home/user/evil.so")), wire::kRefusalCode},
        {dir_.path() / "gone", wire::kRefusalOther},
    };
    for (const auto& [p, kind] : cases) {
        SCOPED_TRACE(p.string());
        const auto refusal = callerProcessRefusal(p, kTrusted);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, kind);
        // The refusal's reason is the same text callerProcessProblem gives.
        EXPECT_EQ(refusal->reason, callerProcessProblem(p, kTrusted));
    }
    // What cannot be read is nothing the caller could mend.
    const auto p = process("0", kCleanEnvironment, kCleanMaps);
    // A missing maps file is refused like a missing process, not as a code problem.
    std::filesystem::remove(p / "maps");
    EXPECT_EQ(callerProcessRefusal(p, kTrusted)->kind, wire::kRefusalOther);
}

TEST_F(CallerProcessTest, AProcessThatCannotBeReadIsRefused) {
    // Each file is removed from a fresh folder in turn; missing any one is a problem.
    for (const char* file : {"status", "environ", "maps", "exe"}) {
        SCOPED_TRACE(file);
        const auto p = process("0", kCleanEnvironment, kCleanMaps);
        std::filesystem::remove(p / file);
        EXPECT_TRUE(callerProcessProblem(p, kTrusted));
    }
    EXPECT_TRUE(callerProcessProblem(dir_.path() / "gone", kTrusted));
}

TEST(BoundProcessTest, HoldsTheProcessNotItsNumber) {
    // The peer of a connection is the process that connected: here, this one.
    int pair[2];
    // Both ends belong to this process, so the peer found must be this process.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    auto peer = BoundProcess::ofPeer(pair[0], now);
    ASSERT_TRUE(peer) << peer.error().message;
    EXPECT_EQ(peer->pid(), ::getpid());
    EXPECT_EQ(peer->uid(), ::geteuid());
    EXPECT_TRUE(peer->alive());
    ::close(pair[0]);
    ::close(pair[1]);

    // A child, held while it runs; once it has ended (and its number is free to be handed on) the
    // hold says so, and its number binds nothing any more.
    int gate[2];
    // The child blocks on reading the pipe until the parent closes the write end, so it stays
    // alive for the first check.
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(gate[1]);
        char c;
        // read returns 0 once the parent closes its end, and the child exits.
        [[maybe_unused]] auto n = ::read(gate[0], &c, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    auto held = BoundProcess::ofPid(child);
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_TRUE(held->alive());
    ::close(gate[1]);
    int status = 0;
    // waitpid reaps the child, so its pid is freed and may be reused.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(held->alive());
    // Once the process is gone, its number can no longer be bound.
    EXPECT_FALSE(BoundProcess::ofPid(child));
}
