// How the provider brings charon up and reads it once up (src/helpertool/CharonEngine.h), against a
// stand-in for charon's control socket that stalls at one step: a charon slowed by a busy machine
// is waited for within its start's budget, and one that is stuck or goes away fails in bounded time,
// naming the step; a traffic read answered late leaves the next read and the stop's terminate
// working, and a control socket that closes ends a read at once.
// The stand-in process is a shell that sleeps; the test serves the control socket in the folder
// the engine made for it. Root only (the engine confines its process and may make a mount
// namespace for it), in a network namespace of the test's own (a failed start removes charon's
// rule and table from the namespace it runs in).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "HelperTestSupport.h"
#include "helpertool/CharonEngine.h"
#include "helpertool/ViciCodec.h"
#include "support/TestSupport.h"

using namespace morvex;
using namespace morvex::helper;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the stand-in holds a late answer: longer than charon's answer to any one request was
// once waited for (5 s), as long as a loaded machine has kept charon from answering.
constexpr auto kLateBy = 6s;

enum class Stall { late, never, hangUp };

// charon's control socket as the engine finds it (the folder it made for charon, once the
// settings are written there): every registration is confirmed and every command succeeds, except
// the first time of the step named, which is answered late, never, or with the connection closed.
// Answers go out in the order of their requests, as charon's do on one connection. The n-th
// list-sas of a connection streams one list-sa first: the tunnel's CHILD_SA, n × 1000 bytes in and
// n × 100 out.
class StallingControlSocket {
public:
    StallingControlSocket(std::filesystem::path folder, std::string step, Stall stall)
        : folder_(std::move(folder)), step_(std::move(step)), stall_(stall), thread_([this] { run(); }) {}
    ~StallingControlSocket() {
        stop_ = true;
        thread_.join();
    }
    // The registrations and commands in the order they came.
    std::vector<std::string> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }

private:
    struct Due {
        Clock::time_point at;
        int fd;
        std::string frames;
    };

    // Sends the answers whose time has come, each connection's in order.
    static void sendDue(std::vector<Due>& due) {
        std::vector<int> held;  // connections with an earlier answer not yet due
        for (auto it = due.begin(); it != due.end();) {
            if (Clock::now() < it->at || std::ranges::find(held, it->fd) != held.end()) {
                held.push_back(it->fd);
                ++it;
                continue;
            }
            (void)::send(it->fd, it->frames.data(), it->frames.size(), MSG_NOSIGNAL);
            it = due.erase(it);
        }
    }

    // What the stand-in sends for a request: the events it streams, then its answer.
    static std::string reply(const vici::Packet& request, int listed) {
        if (request.type != vici::PacketType::CommandRequest)
            return *vici::encodeFrame({vici::PacketType::EventConfirm, {}, {}});
        std::string frames;
        if (request.name == "list-sas") {
            vici::Section child;
            child.set("uniqueid", "1")
                .set("bytes-in", std::to_string(listed * 1000))
                .set("bytes-out", std::to_string(listed * 100));
            vici::Section sa;
            sa.section("child-sas", vici::Section().section("morvex-1", child));
            frames += *vici::encodeFrame({vici::PacketType::Event, "list-sa", vici::Section().section("morvex", sa)});
        }
        return frames + *vici::encodeFrame({vici::PacketType::CommandResponse, {}, vici::Section().set("success", "yes")});
    }

    void run() {
        // The engine clears the folder, makes it, writes the settings, then starts the process.
        while (!stop_ && !std::filesystem::exists(folder_ / "strongswan.conf")) std::this_thread::sleep_for(1ms);
        if (stop_) return;
        const int listener = test::listeningSocket(folder_ / "charon.vici");
        if (listener < 0) return;
        std::map<int, vici::FrameReader> clients;
        std::map<int, int> listed;  // list-sas requests per connection
        std::vector<Due> due;       // in the order of their requests
        bool stalled = false;
        while (!stop_) {
            std::vector<pollfd> fds{{listener, POLLIN, 0}};
            for (const auto& [fd, reader] : clients) fds.push_back({fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 20);
            sendDue(due);
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) clients[fd];
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                const int fd = fds[i].fd;
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    std::erase_if(due, [fd](const Due& d) { return d.fd == fd; });
                    ::close(fd);
                    clients.erase(fd);
                    continue;
                }
                auto& reader = clients[fd];
                reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                while (auto packet = reader.next()) {
                    {
                        std::lock_guard lock(mutex_);
                        steps_.push_back(packet->name);
                    }
                    const std::string frames = reply(*packet, packet->name == "list-sas" ? ++listed[fd] : 0);
                    // Behind an answer still due on this connection, as charon's answers are.
                    auto at = Clock::now();
                    for (const auto& d : due)
                        if (d.fd == fd) at = std::max(at, d.at);
                    const bool stall = packet->name == step_ && !std::exchange(stalled, true);
                    if (!stall) {
                        due.push_back({at, fd, frames});
                    } else if (stall_ == Stall::late) {
                        due.push_back({at + kLateBy, fd, frames});
                    } else if (stall_ == Stall::never) {
                        due.push_back({Clock::time_point::max(), fd, frames});
                    } else {
                        ::shutdown(fd, SHUT_RDWR);
                    }
                }
            }
            sendDue(due);
        }
        for (const auto& [fd, reader] : clients) ::close(fd);
        ::close(listener);
    }

    const std::filesystem::path folder_;
    const std::string step_;
    const Stall stall_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> steps_;
    std::thread thread_;
};

struct Outcome {
    bool started = false;
    std::string error;
    std::vector<std::string> steps;
    bool folderLeft = false;  // charon's folder still there after the engine has gone
};

class CharonStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the engine confines its process as root";
        options_.program = programs_.path() / "charon";
        options_.asEngineUser = false;  // the stand-in writes into this root's folder
        {
            std::ofstream script(options_.program);
            script << "#!/bin/sh\nexec sleep infinity\n";
        }
        ::chmod(options_.program.c_str(), 0755);
        if (!CharonEngine::installed(options_)) GTEST_SKIP() << "needs strongSwan's kernel-libipsec plugin";
        if (!namespace_.made()) GTEST_SKIP() << "needs iproute2 for a network namespace";
    }

    // Starts the engine for `protocol` in the test's namespace, its control socket stalling at
    // `step`; the engine, when it started, is stopped there again.
    Outcome start(tunnel::Protocol protocol, const std::string& step, Stall stall) {
        const auto runtime = runtime_.path() / "helper";
        const auto folder = runtime / ("charon-" + std::to_string(::getpid()));
        StallingControlSocket control(folder, step, stall);
        auto done = test::inNamespace(namespace_.name(), [&] {
            Outcome o;
            auto engine = CharonEngine::start(test::charonIntent(protocol), runtime, options_);
            o.started = static_cast<bool>(engine);
            if (!engine) o.error = engine.error().message;
            if (engine) (*engine).reset();
            o.folderLeft = std::filesystem::exists(folder);
            return o;
        });
        // Bounded: the start's budget, and the stalled answer within it.
        EXPECT_EQ(done.wait_for(test::kWaitTimeout), std::future_status::ready) << "the engine's start did not end";
        Outcome o = done.get();
        o.steps = control.steps();
        return o;
    }

    struct Reads {
        std::string error;  // why the engine did not start
        std::optional<EngineTraffic> first;
        Clock::duration firstTook{};
        std::optional<EngineTraffic> second;
        std::vector<std::string> steps;
    };
    // Starts an IKEv2 tunnel's engine whose control socket stalls at its first list-sas, reads the
    // tunnel's traffic twice, and stops the engine.
    Reads readTwiceAndStop(Stall stall) {
        const auto runtime = runtime_.path() / "helper";
        StallingControlSocket control(runtime / ("charon-" + std::to_string(::getpid())), "list-sas", stall);
        auto done = test::inNamespace(namespace_.name(), [&] {
            Reads r;
            auto engine = CharonEngine::start(test::charonIntent(tunnel::Protocol::IKEv2), runtime, options_);
            if (!engine) {
                r.error = engine.error().message;
                return r;
            }
            const auto asked = Clock::now();
            r.first = (*engine)->traffic();
            r.firstTook = Clock::now() - asked;
            r.second = (*engine)->traffic();
            (*engine)->stop();
            return r;
        });
        EXPECT_EQ(done.wait_for(test::kWaitTimeout), std::future_status::ready) << "the reads did not end";
        Reads r = done.get();
        r.steps = control.steps();
        return r;
    }

    test::TempDir programs_;
    test::TempDir runtime_;
    test::NetworkNamespace namespace_{"mvcharon"};
    CharonOptions options_;
};

TEST_F(CharonStartTest, ACharonSlowedForSecondsAtAStepIsWaitedForWithinItsStart) {
    // A late CA (IKEv2's first command), a late registration for charon's log (before any command).
    const std::pair<tunnel::Protocol, const char*> cases[] = {{tunnel::Protocol::IKEv2, "load-cert"},
                                                              {tunnel::Protocol::IPSec, "log"}};
    for (const auto& [protocol, step] : cases) {
        SCOPED_TRACE(step);
        const Outcome o = start(protocol, step, Stall::late);
        EXPECT_TRUE(o.started) << o.error;
        // Every step was asked, the tunnel's initiate last, then the terminate of its stop.
        ASSERT_GE(o.steps.size(), 2u);
        EXPECT_EQ(o.steps[o.steps.size() - 2], "initiate");
        EXPECT_EQ(o.steps.back(), "terminate");
        EXPECT_FALSE(o.folderLeft);
    }
}

TEST_F(CharonStartTest, ACharonStuckOrGoneFailsTheStartNamingTheStep) {
    // Long enough for the stand-in's socket on a loaded machine; the stuck steps use it all.
    options_.startTimeout = 5s;
    struct Case {
        tunnel::Protocol protocol;
        const char* step;
        Stall stall;
        const char* error;
    };
    const Case cases[] = {
        {tunnel::Protocol::IKEv2, "load-conn", Stall::never, "the connection: charon did not answer load-conn within 5 s of its start"},
        {tunnel::Protocol::IPSec, "child-updown", Stall::never,
         "charon did not answer the registration for child-updown within 5 s of its start"},
        {tunnel::Protocol::IPSec, "load-shared", Stall::hangUp, "a secret: charon closed its control socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const Outcome o = start(c.protocol, c.step, c.stall);
        EXPECT_FALSE(o.started);
        EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << o.error;
        // Nothing after the step it was stuck at; charon and its folder are gone.
        ASSERT_FALSE(o.steps.empty());
        EXPECT_EQ(o.steps.back(), c.step);
        EXPECT_FALSE(o.folderLeft);
    }
}

TEST_F(CharonStartTest, ATrafficReadAnsweredLateLeavesTheNextReadAndTheTerminateWorking) {
    // The first read gives up before the answer comes; the late answer (and the list-sa streamed
    // before it) is dropped when it comes, so the second read has the second answer's totals alone.
    const Reads r = readTwiceAndStop(Stall::late);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_FALSE(r.first);
    ASSERT_TRUE(r.second);
    EXPECT_EQ(r.second->received, 2000u);
    EXPECT_EQ(r.second->sent, 200u);
    // The stop still tells charon to end the SA.
    ASSERT_GE(r.steps.size(), 3u);
    EXPECT_EQ(std::vector(r.steps.end() - 3, r.steps.end()), (std::vector<std::string>{"list-sas", "list-sas", "terminate"}));
}

TEST_F(CharonStartTest, AControlSocketClosedDuringATrafficReadEndsItAtOnce) {
    const Reads r = readTwiceAndStop(Stall::hangUp);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_FALSE(r.first);
    EXPECT_FALSE(r.second);
    // Not a wait for an answer that can no longer come (a read waits 5 s for one).
    EXPECT_LT(r.firstTook, 5s);
    ASSERT_FALSE(r.steps.empty());
    EXPECT_EQ(r.steps.back(), "list-sas");
}

}  // namespace
