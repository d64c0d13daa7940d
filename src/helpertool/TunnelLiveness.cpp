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
    : timing_(timing), counters_(counters), lookedAt_(now), heardAt_(now), sentAt_(now) {}

TunnelLiveness::Step TunnelLiveness::look(Counters counters, Clock::time_point now) {
    const auto gap = now - lookedAt_;
    const bool heard = counters.received != counters_.received;
    // An echo and its answer show in one look, so the echoes never make the user seem to wait.
    const bool sent = counters.sent != counters_.sent;
    counters_ = counters;
    lookedAt_ = now;
    if (heard) {
        heardAt_ = now;
        askingSince_.reset();
    }
    if (sent) sentAt_ = now;
    const bool waiting = sentAt_ > heardAt_;
    const auto silence = now - heardAt_;
    const auto askFor = timing_.lostAfter - timing_.askAfter;

    if (!askingSince_ && silence >= (waiting ? timing_.askAfter : timing_.idleAskAfter)) askingSince_ = now;
    if (askingSince_) {
        if (now - *askingSince_ >= askFor) return {false, true, now};
        const bool ask = now - askedAt_ >= kAskEvery;
        if (ask) askedAt_ = now;
        return {ask, false, std::min<Clock::time_point>(now + kAskEvery, *askingSince_ + askFor)};
    }
    // Heard since a look a tick ago: it talks, and is looked at again once it may have fallen
    // silent. Heard after a longer quiet: the next tick places its talk.
    if (heard) return {false, false, now + (gap <= kTick + kTick / 4 ? Clock::duration(timing_.askAfter) : Clock::duration(kTick))};
    const auto askAt = heardAt_ + (waiting ? timing_.askAfter : timing_.idleAskAfter);
    return {false, false, std::min<Clock::time_point>(askAt, now + timing_.idleLookEvery)};
}

}  // namespace morvex::helper
