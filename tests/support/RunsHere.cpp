/*
 * Whether a case can run in this process is decided here, and when it cannot, only that case is
 * rerun in a child of the same test binary, started through a runner script. has tests the
 * environment or Qt's platform for the need, and runner picks the scripts and the variables they
 * need. runsHere builds the child's command line and environment, captures its output in a
 * temporary file, waits for it and turns its result into this case's expectations. The child
 * carries the case's name, so a child that still lacks the need fails instead of starting another.
 */
#include "support/RunsHere.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace morvex::test {
namespace {

// Set in the child: the case it was started for, so a runner that did not give the case what it
// needs is a failure rather than another child.
constexpr const char* kRerunOf = "MORVEX_TEST_RERUN_OF";

// An unset variable never matches, whatever value is asked for.
bool environmentIs(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set && value == set;
}

bool has(Needs needs) {
    switch (needs) {
    case Needs::KeyringWithLoginCollection:
        // Anything but exactly none counts as having a login collection, so an unset
        // MORVEX_KEYRING_LOGIN means the collection is there.
        return environmentIs("MORVEX_KEYCHAIN", "secret-service") && !environmentIs("MORVEX_KEYRING_LOGIN", "none");
    case Needs::KeyringWithoutLoginCollection:
        return environmentIs("MORVEX_KEYCHAIN", "secret-service") && environmentIs("MORVEX_KEYRING_LOGIN", "none");
    case Needs::XServer:
        return QGuiApplication::platformName() == QStringLiteral("xcb");
    }
    return false;
}

std::string support(const char* script) { return std::string(MORVEX_SOURCE_DIR) + "/tests/support/" + script; }

// The child's command before this program's, and what its environment adds.
std::vector<std::string> runner(Needs needs, std::vector<std::string>& environment) {
    switch (needs) {
    case Needs::KeyringWithLoginCollection:
        environment.push_back(std::string("MORVEX_KEYRING_PASSWORD=") + kKeyringPassword);
        return {support("run-with-secret-service.sh")};
    case Needs::KeyringWithoutLoginCollection:
        environment.push_back("MORVEX_KEYRING_LOGIN=none");
        return {support("run-with-secret-service.sh")};
    case Needs::XServer:
        return {support("run-on-private-bus.sh"), std::string(MORVEX_SOURCE_DIR) + "/tests/app/on-xvfb.sh"};
    }
    return {};
}

// Prefix match: "MORVEX_KEYCHAIN=" drops only that one variable, while "GTEST_" and
// "MORVEX_KEYRING_" drop every variable that starts with them.
bool startsWithAny(std::string_view entry, std::initializer_list<std::string_view> names) {
    for (auto name : names)
        if (entry.starts_with(name)) return true;
    return false;
}

}  // namespace

bool runsHere(Needs needs) {
    if (has(needs)) return true;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Reached in a child that was started for this very case, so the runner did not supply the
    // need; rerunning again could go on without end.
    if (environmentIs(kRerunOf, name)) {
        ADD_FAILURE() << "started to have what it needs, and has it not";
        return false;
    }

    std::vector<std::string> added{std::string(kRerunOf) + "=" + name};
    std::vector<std::string> args = runner(needs, added);
    // /proc/self/exe resolves to this binary's path, so the child is the same program whatever the
    // working directory.
    args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    args.push_back("--gtest_filter=" + name);
    // This process's environment without what picks cases or writes reports (a shard's, a filter's)
    // and without what the runner sets.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view e(*entry);
        // Dropping the GTEST_ variables keeps a shard or filter from deselecting the case in the
        // child; the runner's own variables come only from added.
        if (startsWithAny(e, {"GTEST_", "MORVEX_KEYRING_", "MORVEX_KEYCHAIN=", kRerunOf})) continue;
        if (needs != Needs::XServer && e.starts_with("ASAN_OPTIONS=")) {
            // The keyring's library leaks where the suppression must see its frames (lsan.supp).
            environment.push_back(std::string(e) + ":fast_unwind_on_malloc=0");
            continue;
        }
        environment.emplace_back(e);
    }
    environment.insert(environment.end(), added.begin(), added.end());

    // mkstemp replaces the XXXXXX in place, so log holds the real file name afterwards.
    std::string log = (std::filesystem::temp_directory_path() / "morvex-rerun-XXXXXX").string();
    const int fd = ::mkstemp(log.data());
    if (fd < 0) {
        ADD_FAILURE() << "no file for the child's output";
        return false;
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing, and both its output streams go to the one file, so the failure
    // message shows them interleaved as written.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
    pid_t pid = -1;
    // argv[0] is the runner script, given as a full path, since posix_spawn does not search PATH.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    int status = -1;
    // When spawning fails, status stays -1 and no wait happens, so passed below is false.
    if (spawned == 0) ::waitpid(pid, &status, 0);
    std::ifstream in(log);
    const std::string output(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(log);

    EXPECT_EQ(spawned, 0) << "could not start " << args.front();
    // Exit status 0 alone is not enough: a filter that matched nothing, or a case that skipped,
    // also exits 0, so gtest's own summary lines are checked as well.
    const bool passed = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                        output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                        output.find("[  SKIPPED ]") == std::string::npos;
    EXPECT_TRUE(passed) << "the case, run through " << args.front() << ", did not pass:\n" << output;
    // Always false: the case has already run in the child, whose outcome was recorded above.
    return false;
}

}  // namespace morvex::test
