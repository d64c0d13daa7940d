// How the helper follows a tunnel's server from its interface's counters: an idle tunnel costs
// nothing (no echo, no look) until its user sends; a server that stops answering a user who sends
// is lost in time; a talking server is never asked; one lost echo loses nothing. The server and the
// tunnel's user are played over simulated time; a look that says nothing is due until the user
// sends is followed by one at the user's next send, as the send watch wakes the helper.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "helpertool/TunnelLiveness.h"

namespace morvex::helper {
namespace {

using namespace std::chrono_literals;
using Clock = TunnelLiveness::Clock;
constexpr auto kNever = 24h;
constexpr std::uint64_t kEchoBytes = 36;  // an echo as the interface counts it
// How long an answer takes to come back through the tunnel.
constexpr auto kRoundTrip = 40ms;

// What goes on beyond the counters, in seconds from the tunnel's start.
struct Scenario {
    std::chrono::seconds serverGoneAt = kNever;     // from then on nothing comes back
    std::chrono::seconds userSendsFrom = kNever;    // from then on the user sends a request a second ...
    std::chrono::seconds userSendsUntil = kNever;   // ... until then
    std::chrono::seconds oneSendAt = kNever;        // one datagram nothing answers (a DNS query to a dead resolver)
    std::chrono::seconds serverTalksUntil = 0s;     // until then the server sends on its own, each second
    std::chrono::seconds echoDroppedAt = kNever;    // the one echo asked at that second goes unanswered
};

struct Outcome {
    std::optional<Clock::duration> lostAt;
    int looks = 0;
    int asks = 0;
    int asksWhileTalking = 0;
    std::optional<Clock::duration> lastLookAt;
    std::optional<Clock::duration> firstAskAt;
};

// Something the interface counts, at its time.
struct Packet {
    Clock::duration at;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    bool byUser = false;  // sent by the tunnel's user (what wakes the send watch)
};

// Plays `scenario` for `length`, looking when the liveness says, or at the user's next send when
// it says nothing is due.
Outcome play(const Scenario& s, Clock::duration length, TunnelLiveness::Timing timing = {}) {
    std::vector<Packet> packets;
    for (auto second = 0s; second <= length; ++second) {
        const bool alive = second < s.serverGoneAt;
        if ((second >= s.userSendsFrom && second < s.userSendsUntil) || second == s.oneSendAt) {
            packets.push_back({second, 100, 0, true});
            if (alive && second != s.oneSendAt) packets.push_back({second + kRoundTrip, 0, 300});
        }
        if (second < s.serverTalksUntil && alive) packets.push_back({second + 500ms, 0, 1400});
    }
    auto countersAt = [&packets](Clock::duration at) {
        TunnelLiveness::Counters c;
        for (const auto& p : packets) {
            if (p.at > at) continue;
            c.sent += p.sent;
            c.received += p.received;
        }
        return c;
    };

    const Clock::time_point start{};
    TunnelLiveness live(timing, {}, start);
    Outcome out;
    Clock::duration now{};
    auto step = live.look(countersAt(now), start + now);
    for (;;) {
        ++out.looks;
        out.lastLookAt = now;
        if (step.lost) {
            out.lostAt = now;
            return out;
        }
        if (step.ask) {
            ++out.asks;
            if (!out.firstAskAt) out.firstAskAt = now;
            if (now < s.serverTalksUntil) ++out.asksWhileTalking;
            packets.push_back({now, kEchoBytes, 0});
            const auto second = std::chrono::floor<std::chrono::seconds>(now);
            if (now < s.serverGoneAt && second != s.echoDroppedAt) packets.push_back({now + kRoundTrip, 0, kEchoBytes});
        }
        Clock::duration next = Clock::duration::max();
        if (step.nextLook) {
            next = *step.nextLook - start;
            EXPECT_GT(next, now) << "a look that does not move on";
            if (next <= now) return out;
        } else {
            for (const auto& p : packets)
                if (p.byUser && p.at > now) next = std::min(next, p.at);
        }
        if (next > length) return out;
        now = next;
        step = live.look(countersAt(now), start + now);
    }
}

std::string seconds(std::optional<Clock::duration> d) {
    return d ? std::to_string(std::chrono::duration<double>(*d).count()) + " s" : "never";
}

TEST(TunnelLivenessTest, AnIdleTunnelIsNeitherLookedAtNorAskedUntilItsUserSends) {
    struct Case {
        std::string what;
        Scenario scenario;
        Clock::duration lastLookBy;
    };
    const TunnelLiveness::Timing t;
    const Case cases[] = {
        // Nothing ever moves: the first look finds it quiet, and that is all.
        {"idle from the start", {}, 0s},
        // Its server dead all along: nobody waits for it, so nobody asks.
        {"idle, its server gone", {.serverGoneAt = 30s}, 0s},
        // A minute of answered requests, then quiet: looked at while it talks, then no more.
        {"quiet after a minute of use", {.userSendsFrom = 5s, .userSendsUntil = 65s}, 65s + 2 * t.askAfter + 2s},
        // A download that ends: the same.
        {"quiet after a download", {.serverTalksUntil = 60s}, 60s + 2 * t.askAfter + 2s},
    };
    for (const auto& c : cases) {
        const auto out = play(c.scenario, 10min, t);
        EXPECT_FALSE(out.lostAt) << c.what << ": lost at " << seconds(out.lostAt);
        EXPECT_EQ(out.asks, 0) << c.what;
        ASSERT_TRUE(out.lastLookAt) << c.what;
        EXPECT_LE(*out.lastLookAt, c.lastLookBy) << c.what << ": still looked at " << seconds(out.lastLookAt);
    }
}

TEST(TunnelLivenessTest, AServerThatStopsAnsweringItsUserIsLostInTimeAndOnlyThen) {
    const TunnelLiveness::Timing t;
    struct Case {
        std::string what;
        Scenario scenario;
        Clock::duration firstUnanswered;  // the user's first send that no answer follows
        // How much later than lostAfter after that send it may be found: a look that counts the
        // send with the server's last word cannot tell when, within the looks' spacing, it was.
        Clock::duration lateBy = 1s;
    };
    const Case cases[] = {
        // Idle, its server gone long before: found once the user next sends.
        {"idle, then the user sends", {.serverGoneAt = 100s, .userSendsFrom = 200s}, 200s},
        // One send into the silence is enough.
        {"idle, then one send", {.serverGoneAt = 100s, .oneSendAt = 300s}, 300s},
        // A busy tunnel (requests and their answers) whose server goes.
        {"busy", {.serverGoneAt = 100s, .userSendsFrom = 10s}, 100s},
        // A download that ends with the server; the user sends a while later.
        {"after a download", {.serverGoneAt = 100s, .userSendsFrom = 150s, .serverTalksUntil = 100s}, 150s},
        // A talk whose last request goes unanswered (the server dies on it), and then nothing: the
        // look that counts that request also counts the answers before it.
        {"a last request, then nothing", {.serverGoneAt = 61s, .userSendsFrom = 5s, .userSendsUntil = 61s, .oneSendAt = 61s},
         61s, t.askAfter + 1s},
    };
    for (const auto& c : cases) {
        const auto out = play(c.scenario, 10min, t);
        ASSERT_TRUE(out.lostAt) << c.what;
        // The user's send is given askAfter for its answer, and the server lostAfter in all.
        EXPECT_GE(*out.lostAt, c.firstUnanswered + t.lostAfter - 1s) << c.what << ": lost at " << seconds(out.lostAt);
        EXPECT_LE(*out.lostAt, c.firstUnanswered + t.lostAfter + c.lateBy) << c.what << ": lost at " << seconds(out.lostAt);
        ASSERT_TRUE(out.firstAskAt) << c.what;
        EXPECT_GE(*out.firstAskAt, c.firstUnanswered + t.askAfter - 1s) << c.what << ": asked at " << seconds(out.firstAskAt);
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
    // A datagram that nothing answers, to a live server: it is asked, answers, and is not lost;
    // nor when the answer to one echo goes missing, whichever.
    const TunnelLiveness::Timing t;
    const Scenario oneSend{.oneSendAt = 60s};
    const auto asked = play(oneSend, 3min, t);
    EXPECT_FALSE(asked.lostAt) << seconds(asked.lostAt);
    ASSERT_TRUE(asked.firstAskAt);
    EXPECT_GE(asked.asks, 1);
    EXPECT_LE(asked.asks, 1) << "asked again once it had answered";
    // The same datagram as the last send of a talk, counted with the talk's last answers: asked
    // once as the talk ends, and the echo's own answer asks nothing more.
    const auto afterTalk = play({.userSendsFrom = 5s, .userSendsUntil = 61s, .oneSendAt = 61s}, 5min, t);
    EXPECT_FALSE(afterTalk.lostAt) << seconds(afterTalk.lostAt);
    EXPECT_EQ(afterTalk.asks, 1);
    EXPECT_LE(*afterTalk.lastLookAt, 61s + 2 * t.askAfter + 2s) << "still looked at once it answered";
    const auto firstAsk = std::chrono::floor<std::chrono::seconds>(*asked.firstAskAt);
    for (auto dropped = firstAsk - 1s; dropped <= firstAsk + 2s; ++dropped) {
        Scenario s = oneSend;
        s.echoDroppedAt = dropped;
        const auto out = play(s, 3min, t);
        EXPECT_FALSE(out.lostAt) << "echo dropped at " << dropped.count() << " s: lost at " << seconds(out.lostAt);
        EXPECT_LE(*out.lastLookAt, 60s + t.lostAfter + t.askAfter + 2s) << "still looked at once it answered";
    }
}

}  // namespace
}  // namespace morvex::helper
