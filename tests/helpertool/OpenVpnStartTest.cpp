// How the provider brings OpenVPN up (src/helpertool/OpenVpnEngine.h), against a stand-in for its
// management interface: an engine slowed by a busy machine is waited for within its start's time,
// and one that is stuck or gone fails in bounded time, naming the step. The stand-in process is a
// shell that says it has started and sleeps (or ends); the test serves the management socket where
// the engine looks for it, on hold as OpenVPN starts, and asks for the credential once released.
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
#include "helpertool/OpenVpnEngine.h"
#include "support/TestSupport.h"

using namespace morvex;
using namespace morvex::helper;

namespace {

using namespace std::chrono_literals;

constexpr const char* kOpenVpnInterface = "mvovstart0";

// OpenVPN's management socket as the engine finds it, made once the engine's process has started
// (the engine makes the socket's folder afresh before it starts one), `socketAfter` that or never.
// Its one client is greeted on hold; once it releases the hold, the credential is asked for
// `promptAfter` that or never. What the client sent after the prompt is kept (`credential`).
class SlowManagement {
public:
    SlowManagement(std::filesystem::path started, std::filesystem::path path, std::optional<std::chrono::seconds> socketAfter,
                   std::optional<std::chrono::seconds> promptAfter)
        : started_(std::move(started)), path_(std::move(path)), socketAfter_(socketAfter), promptAfter_(promptAfter),
          thread_([this] { run(); }) {}
    ~SlowManagement() { finish(); }

    // Ends the stand-in; what the client sent after the prompt, whole lines only.
    std::string credential() {
        finish();
        return credential_;
    }

private:
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Waits while the stand-in runs, at most until `at`.
    void until(std::chrono::steady_clock::time_point at) {
        while (!stop_ && std::chrono::steady_clock::now() < at) std::this_thread::sleep_for(10ms);
    }

    void run() {
        while (!stop_ && !std::filesystem::exists(started_)) std::this_thread::sleep_for(1ms);
        if (stop_ || !socketAfter_) return;
        until(std::chrono::steady_clock::now() + *socketAfter_);
        const int listener = test::listeningSocket(path_);
        if (listener < 0) return;
        int client = -1;
        while (!stop_ && client < 0) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client >= 0) serve(client);
        ::close(listener);
    }

    // On hold until released, then the prompt; reads until the client is gone or the stand-in ends.
    void serve(int client) {
        const std::string greeting =
            ">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\n>HOLD:Waiting for hold release:0\n";
        (void)::send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        std::string received;
        std::optional<std::chrono::steady_clock::time_point> promptAt;
        std::size_t promptedAt = std::string::npos;
        for (;;) {
            if (!promptAt && promptAfter_ && received.find("hold release\n") != std::string::npos)
                promptAt = std::chrono::steady_clock::now() + *promptAfter_;
            if (promptAt && promptedAt == std::string::npos && std::chrono::steady_clock::now() >= *promptAt) {
                const std::string prompt = ">PASSWORD:Need 'Auth' username/password\n";
                (void)::send(client, prompt.data(), prompt.size(), MSG_NOSIGNAL);
                promptedAt = received.size();
            }
            // What the client sent before the stand-in was ended is still read.
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) {
                if (stop_) break;
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(client);
        if (promptedAt != std::string::npos) {
            credential_ = received.substr(promptedAt);
            credential_.erase(credential_.rfind('\n') == std::string::npos ? 0 : credential_.rfind('\n') + 1);
        }
    }

    const std::filesystem::path started_;
    const std::filesystem::path path_;
    const std::optional<std::chrono::seconds> socketAfter_;
    const std::optional<std::chrono::seconds> promptAfter_;
    std::string credential_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class OpenVpnStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the engine confines its process as root";
        options_.program = folder_.path() / "openvpn";
        options_.asEngineUser = false;  // the stand-in writes into this root's folder
        standIn(true);
    }

    // The stand-in says it has started, then stays, or ends at once.
    void standIn(bool stays) {
        {
            std::ofstream script(options_.program, std::ios::trunc);
            script << "#!/bin/sh\ntouch '" << started().string() << "'\n" << (stays ? "exec sleep infinity\n" : "exit 1\n");
        }
        ::chmod(options_.program.c_str(), 0755);
    }

    std::filesystem::path started() const { return folder_.path() / "started"; }
    std::filesystem::path runtime() const { return folder_.path() / "run"; }

    // Starts the engine against a management socket made `socketAfter` its process started (or
    // never) that asks for the credential `promptAfter` the hold's release (or never); the error, or
    // none when it started (and was stopped again). `credential` gets what the engine answered.
    std::optional<std::string> start(std::optional<std::chrono::seconds> socketAfter,
                                     std::optional<std::chrono::seconds> promptAfter, std::string* credential = nullptr) {
        std::filesystem::remove(started());
        SlowManagement management(started(), runtime() / ("openvpn-" + std::to_string(::getpid())) / kOpenVpnInterface / "management.sock", socketAfter,
                                  promptAfter);
        auto done = std::async(std::launch::async, [this]() -> std::optional<std::string> {
            auto engine = OpenVpnEngine::start(test::openVpnIntent(tunnel::Protocol::OpenVpnUdp), kOpenVpnInterface, runtime(), options_);
            if (!engine) return engine.error().message;
            return std::nullopt;
        });
        // Bounded: the start's time, and the stalled step within it.
        EXPECT_EQ(done.wait_for(test::kWaitTimeout), std::future_status::ready) << "the engine's start did not end";
        auto error = done.get();
        if (credential) *credential = management.credential();
        return error;
    }

    test::TempDir folder_;
    OpenVpnEngine::Options options_;
};

TEST_F(OpenVpnStartTest, AnEngineSlowedForSecondsToItsManagementSocketAndPromptIsWaitedForWithinItsStart) {
    // As long as a loaded machine has kept an engine from its control socket, and the prompt later
    // still: what the socket took is left to the prompt.
    std::string credential;
    const auto error = start(8s, 4s, &credential);
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(credential, "username \"Auth\" \"morvex0s1234567\"\npassword \"Auth\" \"fake-vpn-pa55\"\n");
}

TEST_F(OpenVpnStartTest, AnEngineStuckOrGoneAtAStepFailsTheStartNamingTheStep) {
    // Long enough for the stand-in's socket on a loaded machine; the stuck steps use it all.
    options_.startTimeout = 5s;
    struct Case {
        const char* name;
        bool stays;
        std::optional<std::chrono::seconds> socketAfter;
        const char* error;
    };
    const Case cases[] = {
        {"no management socket", true, std::nullopt, "openvpn made no management socket within 5 s of its start"},
        {"no prompt for the credential", true, 0s, "openvpn did not ask for the credential within 5 s of its start"},
        {"gone at its start", false, std::nullopt, "openvpn ended at its start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn(c.stays);
        const auto error = start(c.socketAfter, std::nullopt);
        ASSERT_TRUE(error);
        // The engine's last words follow the step.
        EXPECT_TRUE(error->starts_with(c.error)) << *error;
    }
}

}  // namespace
