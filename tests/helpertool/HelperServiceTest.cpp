// The helper's service in this process, with a caller check that can be held up, for what only
// shows when checks are slow: many clients at once, and a quit that comes during a check.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "HelperTestSupport.h"
#include "helpertool/CodeSignature.h"
#include "foundation/HelperChannel.h"
#include "helpertool/HelperService.h"

using namespace morvex;
using namespace morvex::helper;
using namespace std::chrono_literals;

namespace {

// A caller check whose guest lookups wait until released; it counts them.
class HeldCheck {
public:
    explicit HeldCheck(const std::filesystem::path& dir) {
        code_ = dir / "program";
        std::ofstream(code_, std::ios::binary) << "signed program";
        EXPECT_TRUE(generateSigningKey(dir / "key.pem"));
        EXPECT_TRUE(signProgram(code_, dir / "key.pem"));
    }
    // Lets every check go, so that a test that ends early (a failed assertion) leaves no check
    // waiting: the service's threads outlive it, and they hold the state, never this object.
    ~HeldCheck() { release(); }
    CallerCheck check() {
        const SignedProgram code{code_, code_.string() + ".sig"};
        return CallerCheck({[code] { return std::optional(code); },
                            [state = state_, code](pid_t) {
                                std::unique_lock lock(state->mutex);
                                ++state->waiting;
                                ++state->entered;
                                state->maxWaiting = std::max(state->maxWaiting, state->waiting);
                                state->cv.notify_all();
                                state->cv.wait(lock, [&] { return state->released; });
                                --state->waiting;
                                ++state->left;
                                state->cv.notify_all();
                                return std::optional(code);
                            }});
    }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->cv.notify_all();
    }
    bool waitForEntered(int n, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait_for(lock, timeout, [&] { return state_->entered >= n; });
    }
    bool waitForLeft(int n, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait_for(lock, timeout, [&] { return state_->left >= n; });
    }
    int entered() const {
        std::lock_guard lock(state_->mutex);
        return state_->entered;
    }
    int maxWaiting() const {
        std::lock_guard lock(state_->mutex);
        return state_->maxWaiting;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
        int waiting = 0, entered = 0, left = 0, maxWaiting = 0;
    };
    std::filesystem::path code_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    return fd;
}

// True when the helper closed the connection within the time-out.
bool closedByPeer(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
}

// True when the helper's first frame on the connection says the caller is accepted.
bool acceptedOn(int fd, std::chrono::milliseconds timeout = 10s) {
    wire::FrameReader reader;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        reader.append(std::string_view(buf, static_cast<std::size_t>(n)));
        const auto r = reader.next();
        if (r.status == wire::DecodeStatus::NeedMore) continue;
        return r.status == wire::DecodeStatus::Frame && r.frame.kind == wire::FrameKind::Accepted;
    }
    return false;
}

class HelperServiceTest : public ::testing::Test {
protected:
    HelperService::Options options(HeldCheck& held) {
        HelperService::Options o;
        o.socketPath = (dir_.path() / "helper.sock").string();
        o.commands.rulesDirectory = dir_.path() / "rules";
        o.commands.filter.nft = test::fakeNft();
        o.commands.systemctl = test::fakeSystemctl();
        o.check = held.check();
        return o;
    }
    // A service whose checks all pass at once and which closes a connection idle past `bound`.
    std::unique_ptr<HelperService> serviceWithIdleBound(HeldCheck& held, std::chrono::milliseconds bound) {
        held.release();
        auto o = options(held);
        o.idleTimeout = bound;
        auto service = std::make_unique<HelperService>(o);
        EXPECT_TRUE(service->resume());
        return service;
    }

    test::TempDir dir_;
    test::TempDir keys_;
    test::FakeNftState nft_;
};

}  // namespace

TEST_F(HelperServiceTest, ClientsBeyondTheConnectionLimitWaitInTheSocketsQueue) {
    HeldCheck held(keys_.path());
    constexpr int kClients = HelperService::kMaxConnections + 8;
    std::vector<int> clients;
    {
        auto o = options(held);
        o.maxConnectionsPerProcess = kClients;  // every client is this one process
        HelperService service(o);
        ASSERT_TRUE(service.resume());
        for (int i = 0; i < kClients; ++i) clients.push_back(connectTo(dir_.path() / "helper.sock"));
        // Sixty-four check threads take a while to start on a loaded machine under the sanitizers.
        ASSERT_TRUE(held.waitForEntered(HelperService::kMaxConnections, 60s));
        // The rest stay unaccepted while the limit is reached.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(held.entered(), HelperService::kMaxConnections);
        // Each accepted client that leaves makes room for a waiting one: all are checked.
        held.release();
        for (int fd : clients) ::close(fd);
        EXPECT_TRUE(held.waitForEntered(kClients, 60s));
        EXPECT_EQ(held.maxWaiting(), HelperService::kMaxConnections);
        // Checks go on after their lookup and are never waited for by the service; the test
        // waits, so that none is still verifying a signature when the program ends.
        EXPECT_TRUE(test::waitUntil([&] { return service.openConnections() == 0; }, 60s));
    }
}

TEST_F(HelperServiceTest, AQuitNeverWaitsForACallerCheck) {
    HeldCheck held(keys_.path());
    const int client = [&] {
        HelperService service(options(held));
        EXPECT_TRUE(service.resume());
        const int fd = connectTo(dir_.path() / "helper.sock");
        EXPECT_TRUE(held.waitForEntered(1));

        // The check never ends while the service quits and goes.
        auto exit = std::async(std::launch::async, [&] { return service.run(); });
        service.requestQuit();
        const bool ended = exit.wait_for(5s) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the quit waited for a caller check";
        if (!ended) held.release();  // lets a helper that hung finish, so the test itself ends
        EXPECT_EQ(exit.get(), 0);
        return fd;
    }();
    // When the check ends at last, its client is turned away rather than served by a service
    // that is gone.
    held.release();
    EXPECT_TRUE(held.waitForLeft(1));
    EXPECT_TRUE(closedByPeer(client, 5s));
    ::close(client);
}

TEST_F(HelperServiceTest, AnInheritedSocketIsNotPassedOnToTheToolsItStarts) {
    HeldCheck held(keys_.path());
    auto o = options(held);
    o.socketPath.clear();
    o.listenFd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // as socket activation hands it over
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir_.path() / "activated.sock").string();
    std::memcpy(addr.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(o.listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(o.listenFd, 4), 0);
    const int fd = o.listenFd;
    HelperService service(std::move(o));
    ASSERT_TRUE(service.resume());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

// One process has no more than its share of the slots: a connection beyond it is closed unread, and
// once one of its connections ends, it may open another.
TEST_F(HelperServiceTest, OneProcessGetsNoMoreThanItsShareOfTheSlots) {
    HeldCheck held(keys_.path());
    held.release();
    HelperService service(options(held));
    ASSERT_TRUE(service.resume());
    const std::string path = (dir_.path() / "helper.sock").string();
    std::vector<int> mine;
    for (int i = 0; i < HelperService::kMaxConnectionsPerProcess; ++i) {
        mine.push_back(connectTo(path));
        ASSERT_TRUE(acceptedOn(mine.back())) << "connection " << i;
    }
    const int beyond = connectTo(path);
    EXPECT_TRUE(closedByPeer(beyond, 10s));
    ::close(beyond);
    ::close(mine.back());
    mine.pop_back();
    ASSERT_TRUE(test::waitUntil([&] { return service.openConnections() == HelperService::kMaxConnectionsPerProcess - 1; }));
    mine.push_back(connectTo(path));
    EXPECT_TRUE(acceptedOn(mine.back()));
    for (int fd : mine) ::close(fd);
}

// Processes of the session's user take every slot with connections they accept and then leave
// silent; they never close one. The user's own client waits in the socket's queue behind them; once
// they have stayed idle past the bound the helper closes them, and the client gets in and is served.
TEST_F(HelperServiceTest, IdleConnectionsAreClosedAndAClientHeldUpBehindThemGetsIn) {
    HeldCheck held(keys_.path());
    const auto service = serviceWithIdleBound(held, 1s);
    const std::string path = (dir_.path() / "helper.sock").string();
    constexpr int kPerProcess = HelperService::kMaxConnectionsPerProcess;
    constexpr int kSquatters = HelperService::kMaxConnections / kPerProcess;
    struct Squatters {
        std::vector<pid_t> pids;
        ~Squatters() {
            for (pid_t child : pids) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
    } squatters;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    for (int i = 0; i < kSquatters; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only calls a forked child of a threaded program may make.
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, path.data(), path.size());
            for (int c = 0; c < kPerProcess; ++c) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
            }
            if (::write(ready[1], "r", 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        squatters.pids.push_back(child);
    }
    ::close(ready[1]);
    char c;
    for (int i = 0; i < kSquatters; ++i) ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // Every slot was taken by them (what would lock the application out), before the client came.
    ASSERT_TRUE(test::waitUntil([&] { return held.entered() == HelperService::kMaxConnections; }));

    auto user = HelperChannel::connect(path, 30s);
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(held.entered(), HelperService::kMaxConnections + 1) << "the client came after every squatter";
    const auto reply = user->call({"getVersion"}, {}, 10s);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_TRUE(std::holds_alternative<std::string>(*reply));
    EXPECT_TRUE(test::waitUntil([&] { return service->openConnections() <= 1; })) << "the idle ones are closed";
}

// A caller that trickles a request a byte at a time never sends a whole one: the bytes do not count
// as use, and the connection is closed once it has been idle past the bound, however long the
// trickle would go on.
TEST_F(HelperServiceTest, ARequestTrickledAByteAtATimeDoesNotKeepItsSlot) {
    HeldCheck held(keys_.path());
    const auto service = serviceWithIdleBound(held, 1s);
    const int fd = connectTo((dir_.path() / "helper.sock").string());
    ASSERT_TRUE(acceptedOn(fd));
    // A frame much longer than the trickle: it never becomes whole.
    const auto frame = wire::encodeFrame({wire::FrameKind::Command, 1, {"getVersion", std::string(4096, 'x')}});
    ASSERT_TRUE(frame);
    constexpr std::size_t kBytes = 400;  // at the pace below, many times the bound
    bool closed = false;
    std::size_t sent = 0;
    for (; sent < kBytes && !closed; ++sent) {
        if (::send(fd, frame->data() + sent, 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        // The next byte once a tenth of the bound has passed, or at once when the helper closed.
        closed = closedByPeer(fd, 100ms);
    }
    EXPECT_TRUE(closed) << "still open after " << sent << " bytes of a request that never became whole";
    ::close(fd);
    EXPECT_TRUE(test::waitUntil([&] { return service->openConnections() == 0; }));
}
