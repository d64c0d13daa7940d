// How the helper follows a tunnel's server from its interface's counters: an idle tunnel costs a
// look every few seconds and an echo every idleAskAfter; a server that stops answering is lost in
// time, sooner when the tunnel's user waits for it; a talking server is never asked; one lost echo
// loses nothing. The server and the tunnel's user are played second by second over simulated time.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "helpertool/TunnelLiveness.h"

namespace morvex::helper {
namespace {

using namespace std::chrono_literals;
using Clock = TunnelLiveness::Clock;
constexpr auto kNever = 24h;
constexpr std::uint64_t kEchoBytes = 36;  // an echo as the interface counts it

// What goes on beyond the counters, in seconds from the tunnel's start.
struct Scenario {
    std::chrono::seconds serverGoneAt = kNever;      // from then on nothing comes back
    std::chrono::seconds userSendsFrom = kNever;     // from then on the user sends a request a second
    std::chrono::seconds serverTalksUntil = 0s;      // until then the server sends on its own, each second
    std::chrono::seconds echoDroppedAt = kNever;     // the one echo asked at that second goes unanswered
};

struct Outcome {
    std::optional<Clock::duration> lostAt;
    int looks = 0;
    int asks = 0;
    int asksWhileTalking = 0;
};

// Plays `scenario` for `length`, looking when the watch says.
Outcome play(const Scenario& s, Clock::duration length, TunnelLiveness::Timing timing = {}) {
    const Clock::time_point start{};
    TunnelLiveness live(timing, {}, start);
    TunnelLiveness::Counters counters;
    Outcome out;
    Clock::time_point now = start, previous = start;
    bool echoOut = false;
    auto step = live.look(counters, now);
    for (;;) {
        ++out.looks;
        if (step.lost) {
            out.lostAt = now - start;
            return out;
        }
        if (step.ask) {
            ++out.asks;
            if (now - start < s.serverTalksUntil) ++out.asksWhileTalking;
            counters.sent += kEchoBytes;
            const auto at = std::chrono::duration_cast<std::chrono::seconds>(now - start);
            echoOut = at < s.serverGoneAt && at != s.echoDroppedAt;
        }
        previous = now;
        now = step.nextLook;
        EXPECT_GT(now, previous) << "a look that does not move on";
        if (now - start > length || now <= previous) return out;
        // Each whole second passed since the last look.
        for (auto second = std::chrono::ceil<std::chrono::seconds>(previous - start + 1ns);
             second <= std::chrono::floor<std::chrono::seconds>(now - start); ++second) {
            const bool alive = second < s.serverGoneAt;
            if (second >= s.userSendsFrom) {
                counters.sent += 100;
                if (alive) counters.received += 300;
            }
            if (second < s.serverTalksUntil && alive) counters.received += 1400;
        }
        if (echoOut) counters.received += kEchoBytes;
        echoOut = false;
        step = live.look(counters, now);
    }
}

std::string seconds(std::optional<Clock::duration> d) {
    return d ? std::to_string(std::chrono::duration<double>(*d).count()) + " s" : "never";
}

TEST(TunnelLivenessTest, AnIdleTunnelIsLookedAtEveryFewSecondsAndItsServerAskedOnlyNowAndThen) {
    const TunnelLiveness::Timing timing;
    const auto length = 10min;
    const auto out = play({}, length, timing);
    EXPECT_FALSE(out.lostAt) << seconds(out.lostAt);
    // An echo each idleAskAfter and its answer's look: no more than one echo in 25 s, and about a
    // look in 5 s.
    const double minutes = 10;
    EXPECT_LE(out.asks, length / timing.idleAskAfter + 1);
    EXPECT_GE(out.asks, length / (timing.idleAskAfter + 5s) - 1) << "an idle server is still asked";
    EXPECT_LE(out.looks / minutes, 60.0 / 5 + 60.0 / 25 * 2 + 1);
}

TEST(TunnelLivenessTest, AServerThatStopsAnsweringIsLostInTimeAndOnlyThen) {
    const TunnelLiveness::Timing t;
    const auto askFor = t.lostAfter - t.askAfter;
    struct Case {
        std::string what;
        Scenario scenario;
        Clock::duration notBefore;
        Clock::duration by;
    };
    const Case cases[] = {
        // Nobody waits for it: found at the idle tunnel's next echo, then asked until lost.
        {"idle", {.serverGoneAt = 100s}, 100s, 100s + t.idleAskAfter + askFor + 1s},
        // The user sends into the silence: found at the next look, asked after askAfter.
        {"the user waits", {.serverGoneAt = 100s, .userSendsFrom = 101s}, 100s, 101s + t.idleLookEvery + t.askAfter + askFor + 1s},
        // A busy tunnel (requests and their answers) whose server goes: lostAfter after its last word.
        {"busy", {.serverGoneAt = 100s, .userSendsFrom = 10s}, 100s, 100s + t.lostAfter + 1s},
        // A download that ends with the server, the user sending nothing: as an idle tunnel.
        {"a download", {.serverGoneAt = 100s, .serverTalksUntil = 100s}, 100s, 100s + t.idleAskAfter + askFor + 1s},
    };
    for (const auto& c : cases) {
        const auto out = play(c.scenario, 10min, t);
        ASSERT_TRUE(out.lostAt) << c.what;
        EXPECT_GE(*out.lostAt, c.notBefore + askFor) << c.what << ": lost at " << seconds(out.lostAt);
        EXPECT_LE(*out.lostAt, c.by) << c.what << ": lost at " << seconds(out.lostAt);
    }
}

TEST(TunnelLivenessTest, AServerThatTalksIsNeverAskedAndOneLostEchoLosesNothing) {
    // A download of five minutes, then idle: no echo while it talks.
    const auto talking = play({.serverTalksUntil = 300s}, 10min);
    EXPECT_FALSE(talking.lostAt);
    EXPECT_EQ(talking.asksWhileTalking, 0);
    // A busy user whose requests are answered: nothing is ever asked.
    const auto busy = play({.userSendsFrom = 0s}, 10min);
    EXPECT_FALSE(busy.lostAt);
    EXPECT_EQ(busy.asks, 0);
    // The answer to one echo goes missing; the next ones come.
    const TunnelLiveness::Timing t;
    const auto first = play({}, t.idleAskAfter + 2s, t);
    ASSERT_GE(first.asks, 1);
    const auto firstAskAt = std::chrono::duration_cast<std::chrono::seconds>(t.idleAskAfter);
    for (auto dropped = firstAskAt - 2s; dropped <= firstAskAt + 2s; ++dropped) {
        const auto out = play({.echoDroppedAt = dropped}, 3min, t);
        EXPECT_FALSE(out.lostAt) << "echo dropped at " << dropped.count() << " s: lost at " << seconds(out.lostAt);
    }
}

}  // namespace
}  // namespace morvex::helper
