// How the provider brings wireguard-go up (src/helpertool/WireGuardEngine.h), against a stand-in for
// its control socket: an engine slowed by a busy machine is waited for within its start's time, and
// one that is stuck fails in bounded time, naming the step. The stand-in process is a shell that
// says it has started and sleeps; the test serves the control socket where the engine looks for it.
// Root only (the engine confines its process).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "HelperTestSupport.h"
#include "helpertool/WireGuardEngine.h"
#include "support/TestSupport.h"

using namespace morvex;
using namespace morvex::helper;

namespace {

using namespace std::chrono_literals;

constexpr const char* kWireGuardInterface = "mvwgstart0";

// Nothing is sent: the stand-in never makes the interface.
tunnel::Intent wireGuardIntent() {
    tunnel::Intent i;
    i.protocol = tunnel::Protocol::WireGuard;
    i.server = "192.0.2.1";
    i.port = 51820;
    i.privateKey = std::string(32, '\x11');
    i.serverKey = std::string(32, '\x22');
    i.address = "198.51.100.2";
    return i;
}

// wireguard-go's control socket as the engine finds it, made once the engine's process has started
// (the engine removes a socket left behind before it starts one), `after` that or never; a
// configuration is answered as accepted, or never.
class SlowControlSocket {
public:
    SlowControlSocket(std::filesystem::path started, std::filesystem::path path, std::optional<std::chrono::seconds> after,
                      bool answers)
        : started_(std::move(started)), path_(std::move(path)), after_(after), answers_(answers), thread_([this] { run(); }) {}
    ~SlowControlSocket() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_ && !std::filesystem::exists(started_)) std::this_thread::sleep_for(1ms);
        if (stop_ || !after_) return;
        const auto at = std::chrono::steady_clock::now() + *after_;
        while (!stop_ && std::chrono::steady_clock::now() < at) std::this_thread::sleep_for(10ms);
        const int listener = test::listeningSocket(path_);
        if (listener < 0) return;
        std::vector<int> held;  // connections whose configuration is never answered
        while (!stop_) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A request ends with an empty line; the engine's probe that it listens sends none.
            std::string request;
            char buffer[4096];
            ssize_t n = 0;
            while (request.find("\n\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, static_cast<std::size_t>(n));
            if (request.starts_with("set=1\n") && !answers_) {
                held.push_back(fd);
                continue;
            }
            if (!request.empty()) (void)::send(fd, "errno=0\n\n", 9, MSG_NOSIGNAL);
            ::close(fd);
        }
        for (const int fd : held) ::close(fd);
        ::close(listener);
        ::unlink(path_.c_str());
    }

    const std::filesystem::path started_;
    const std::filesystem::path path_;
    const std::optional<std::chrono::seconds> after_;
    const bool answers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class WireGuardStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the engine confines its process as root";
        options_.program = folder_.path() / "wireguard-go";
        options_.socketDirectory = folder_.path();
        options_.asEngineUser = false;  // the stand-in writes into this root's folder
        {
            std::ofstream script(options_.program);
            script << "#!/bin/sh\ntouch '" << started().string() << "'\nexec sleep infinity\n";
        }
        ::chmod(options_.program.c_str(), 0755);
    }

    std::filesystem::path started() const { return folder_.path() / "started"; }

    // Starts the engine against a control socket made `after` its process started (or never) that
    // answers its configuration or not; the error, or none when it started (and was stopped again).
    std::optional<std::string> start(std::optional<std::chrono::seconds> after, bool answers) {
        SlowControlSocket control(started(), folder_.path() / (std::string(kWireGuardInterface) + ".sock"), after, answers);
        auto done = std::async(std::launch::async, [this]() -> std::optional<std::string> {
            auto engine = WireGuardEngine::start(wireGuardIntent(), kWireGuardInterface, options_);
            if (!engine) return engine.error().message;
            return std::nullopt;
        });
        // Bounded: the start's time, and the stalled step within it.
        EXPECT_EQ(done.wait_for(test::kWaitTimeout), std::future_status::ready) << "the engine's start did not end";
        return done.get();
    }

    test::TempDir folder_;
    WireGuardEngine::Options options_;
};

TEST_F(WireGuardStartTest, AnEngineSlowedForSecondsToItsControlSocketIsWaitedForWithinItsStart) {
    // As long as a loaded machine has kept an engine from its control socket, and more.
    const auto error = start(12s, true);
    EXPECT_FALSE(error) << *error;
}

TEST_F(WireGuardStartTest, AnEngineStuckAtAStepFailsTheStartNamingTheStep) {
    // Long enough for the stand-in's socket on a loaded machine; the stuck steps use it all.
    options_.startTimeout = 5s;
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> after;
        const char* error;
    };
    const Case cases[] = {
        {"no control socket", std::nullopt, "wireguard-go made no control socket within 5 s of its start"},
        {"no answer to the configuration", 0s, "wireguard-go did not answer its configuration within 5 s of its start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(started());
        EXPECT_EQ(start(c.after, false), std::optional<std::string>(c.error));
    }
}

}  // namespace
