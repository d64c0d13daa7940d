/*
 * Helpers for the test programs, all on the calling thread. The waits drive the Qt event loop
 * directly: waitUntil polls a condition, and drain runs passes until one delivers nothing. settle,
 * settleRequests, settleSessionBus and waitForAnimations are built on those two. Some helpers
 * change process-wide state and put it back in their destructors: BuiltInHosts changes the
 * environment, ManualClock the main queue's clock, and FileSizeLimit the file-size limit and
 * SIGXFSZ handling. TempConfigTest points paths at a fresh directory in SetUp before it releases
 * the stores and the keychain.
 */
#include "support/TestSupport.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>

#include "foundation/Analytics.h"
#include "foundation/Dispatch.h"
#include "foundation/HttpSession.h"
#include "foundation/Keychain.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

// Passed to posix_spawnp, so a child sees the environment as it stands at the spawn, including any
// change BuiltInHosts made.
extern char** environ;

namespace morvex::test {

// The value is saved only when the variable is set; when it was unset, the destructor leaves it
// unset.
BuiltInHosts::BuiltInHosts() {
    if (const char* value = std::getenv("MORVEX_SERVICE_URL")) {
        saved_ = value;
        wasSet_ = true;
    }
    ::unsetenv("MORVEX_SERVICE_URL");
}

BuiltInHosts::~BuiltInHosts() {
    if (wasSet_) ::setenv("MORVEX_SERVICE_URL", saved_.c_str(), 1);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is checked once more at the deadline, so one that came true during the
        // last pass still counts.
        if (timer.elapsed() >= timeout.count()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents takes at most 10 ms, and the 1 ms sleep keeps an idle wait from spinning
        // the processor.
        QThread::msleep(1);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

namespace {

// Counts every event delivered to an object of the main thread.
class DeliveryCounter : public QObject {
public:
    std::uint64_t delivered = 0;
    bool eventFilter(QObject*, QEvent*) override {
        ++delivered;
        return false;
    }
};

}  // namespace

// Without an application no event can be counted, so this answers false.
bool drain() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    DeliveryCounter counter;
    // The filter is on a stack object, so it must be removed before it goes out of scope.
    app->installEventFilter(&counter);
    std::uint64_t seen = 0;
    // A pass that delivers nothing ends it; work that keeps re-arming itself at once (a zero-time
    // timer that never stops) is a fault of its own, reported rather than spun on for ever.
    int passes = 0;
    for (; passes < 100000; ++passes) {
        QCoreApplication::sendPostedEvents();
        // Deferred deletes are sent on their own, because no event loop is running here to handle
        // them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (counter.delivered == seen) break;
        seen = counter.delivered;
    }
    app->removeEventFilter(&counter);
    EXPECT_LT(passes, 100000) << "the main queue never ran dry";
    // This counts every pass, the first included, so true means something ran at any point in this
    // drain.
    return counter.delivered > 0;
}

// The background runs first, so a block it posts to the main thread is delivered in the same
// round. For example, round 1 runs the background's block and drains the post it made; round 2
// runs nothing, so this returns.
void settle(const std::function<bool()>& background) {
    for (int round = 0; round < 10000; ++round) {
        const bool ranBehind = background && background();
        const bool ranHere = drain();
        if (!ranBehind && !ranHere) return;
    }
    ADD_FAILURE() << "the queues never settled";
}

void settleRequests(std::chrono::milliseconds timeout) {
    for (int round = 0; round < 1000; ++round) {
        const bool ran = drain();
        if (http::Session::unansweredRequests() == 0) {
            // Even with nothing outstanding, a round that delivered something goes again: a
            // delivered answer may send the next request.
            if (!ran) return;
            continue;
        }
        // On a timeout, ASSERT_TRUE leaves this function at once.
        ASSERT_TRUE(waitUntil([] { return http::Session::unansweredRequests() == 0; }, timeout))
            << http::Session::unansweredRequests() << " requests never answered";
    }
    ADD_FAILURE() << "requests kept coming";
}

void settleSessionBus() {
    for (int round = 0; round < 100; ++round) {
        // Synchronous, through the daemon, on the connection the code under test uses.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
        if (!drain()) return;
    }
    ADD_FAILURE() << "the bus never settled";
}

bool animating(const QObject* root) {
    if (!root) return false;
    for (const auto* a : root->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running) return true;
    return false;
}

bool waitForAnimations(const QObject* root, std::chrono::milliseconds timeout) {
    // If root is destroyed during the wait, the QPointer turns null, animating answers false, and
    // the wait ends.
    QPointer<const QObject> watched(root);
    const bool ended = waitUntil([&] { return !animating(watched); }, timeout);
    drain();
    return ended;
}

ManualClock::ManualClock() { DispatchQueue::MainClock::hold(); }

ManualClock::~ManualClock() { DispatchQueue::MainClock::release(); }

// Milliseconds become seconds: 1500 ms is 1.5.
void ManualClock::advance(std::chrono::milliseconds step) { advanceSeconds(step.count() / 1000.0); }

void ManualClock::advanceSeconds(double seconds) {
    // Work already posted runs before the clock moves. The drain after the move runs the blocks
    // that fell due.
    drain();
    DispatchQueue::MainClock::advance(seconds);
    drain();
}

std::size_t ManualClock::pending() const { return DispatchQueue::MainClock::pending(); }

void flushDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvex-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself.
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> configFilesHolding(const std::string& text) {
    std::vector<std::string> found;
    // The iterator throws if the configuration directory cannot be opened. Only file names are
    // kept, so equal names in two subdirectories both appear.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(paths::configDirectory())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos) found.push_back(entry.path().filename().string());
    }
    return found;
}

void becomeUser(unsigned uid) {
    const gid_t none[1] = {static_cast<gid_t>(uid)};
    // The groups come first and the user id last: once the process is no longer root, it can no
    // longer change its groups. _exit ends the child without running the parent's exit handlers.
    if (::setgroups(0, none) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0)
        ::_exit(121);
}

pid_t spawnLogged(std::vector<std::string> args, const std::filesystem::path& log) {
    std::vector<char*> argv;
    // argv points into args, which is held by value for the whole spawn; the list must end with a
    // null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawnp answers an error number rather than -1, so a failure is turned into -1 here.
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void endSpawned(pid_t pid) {
    // kill with 0 or -1 would signal the whole process group or every process.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

FileSizeLimit::FileSizeLimit(unsigned long long limit) {
    rlimit current{};
    ::getrlimit(RLIMIT_FSIZE, &current);
    saved_ = current.rlim_cur;
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process.
    // Only the soft limit is changed, and it must stay at or below the hard limit.
    handler_ = ::signal(SIGXFSZ, SIG_IGN);
    current.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &current);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit current{};
    ::getrlimit(RLIMIT_FSIZE, &current);
    current.rlim_cur = saved_;
    ::setrlimit(RLIMIT_FSIZE, &current);
    ::signal(SIGXFSZ, handler_);
}

void TempConfigTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvex-config-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    // On failure, SetUp returns early and dir_ stays empty, which the destructor checks.
    ASSERT_NE(made, nullptr);
    dir_ = made;
    paths::setConfigDirectoryOverride(dir_);
    UserDefaults::releaseStores();
    Keychain::resetForTests();
    // A main analytics instance made by an earlier test keeps that test's directory and queue.
    AnalyticsClient::releaseMainInstance();
}

void TempConfigTest::TearDown() {
    UserDefaults::releaseStores();
    paths::setConfigDirectoryOverride({});
}

// The directory goes last: what the test's fixture and a main analytics instance the test made
// write as they go (the instance its queue file) would make it again.
TempConfigTest::~TempConfigTest() {
    // Empty only when SetUp stopped before the directory was made.
    if (dir_.empty()) return;
    AnalyticsClient::releaseMainInstance();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace morvex::test
