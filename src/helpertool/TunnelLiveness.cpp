#include "TunnelLiveness.h"

#include <algorithm>

namespace morvex::helper {

namespace {
using namespace std::chrono_literals;
// A server that is asked is asked this often; a look that finds it talking after a long quiet
// looks again this soon, to place the talk.
constexpr auto kAskEvery = 1s;
constexpr auto kTick = 1s;
}  // namespace

TunnelLiveness::TunnelLiveness(Timing timing, Counters counters, Clock::time_point now)
    : timing_(timing), counters_(counters), lookedAt_(now), heardAt_(now) {}

TunnelLiveness::Step TunnelLiveness::look(Counters counters, Clock::time_point now) {
    const auto gap = now - lookedAt_;
    const bool heard = counters.received != counters_.received;
    const bool sent = counters.sent != counters_.sent;
    counters_ = counters;
    lookedAt_ = now;
    if (heard) {
        // Whatever was sent meanwhile may have been answered: an echo and its answer, a request
        // and its reply. Or the user's last send came after the server's last word, and nothing
        // follows it: unless it was the echo, that is settled once the tunnel falls quiet.
        heardAt_ = now;
        sentAfterWordMayWait_ = sent && !askingSince_;
        waitingSince_.reset();
        askingSince_.reset();
    } else if (!sent && sentAfterWordMayWait_ && !waitingSince_) {
        // The talk has ended, perhaps with a send still waiting for its answer: the server is
        // asked once (one echo at the end of the talk), as for a send seen on its own.
        waitingSince_ = heardAt_;
    } else if (sent && !waitingSince_) {
        // After a quiet the send has just been seen (the caller looks when it comes); after a talk
        // the user has waited since the server's last word.
        waitingSince_ = quiet_ ? now : heardAt_;
    }
    if (!heard) sentAfterWordMayWait_ = false;
    quiet_ = !heard && !sent && !waitingSince_;

    if (waitingSince_) {
        const auto askAt = *waitingSince_ + timing_.askAfter;
        const auto askFor = timing_.lostAfter - timing_.askAfter;
        if (!askingSince_ && now >= askAt) askingSince_ = now;
        if (!askingSince_) return {false, false, askAt};
        if (now - *askingSince_ >= askFor) return {false, true, now};
        const bool ask = now - askedAt_ >= kAskEvery;
        if (ask) askedAt_ = now;
        return {ask, false, std::min<Clock::time_point>(now + kAskEvery, *askingSince_ + askFor)};
    }
    // Heard since a look a tick ago: it talks, and is looked at again once it may have fallen
    // silent. Heard after a longer quiet: the next tick places its talk.
    if (heard) return {false, false, now + (gap <= kTick + kTick / 4 ? Clock::duration(timing_.askAfter) : Clock::duration(kTick))};
    // Nothing moves either way: nothing is due until the user sends.
    return {false, false, std::nullopt};
}

}  // namespace morvex::helper
