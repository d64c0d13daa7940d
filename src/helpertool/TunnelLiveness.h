#pragma once
// Whether the server at the far end of a tunnel still answers, followed from looks at the tunnel
// interface's byte counters; it also says when to look next.
//
// While the server talks nothing is sent to it. Once it has been silent it is asked for an answer
// (an echo through the tunnel, sent by the caller): after `askAfter` when the tunnel's user has sent
// something since the server was last heard (an answer is due), after `idleAskAfter` when nothing
// moves either way (an idle tunnel waits for nothing, and every echo wakes the engine at both ends).
// Once asked it is asked again every second; a server that has not answered after `lostAfter` less
// `askAfter` of asking is lost. A quiet tunnel is looked at every `idleLookEvery`, to see its user
// send.
#include <chrono>
#include <cstdint>
#include <optional>

namespace morvex::helper {

class TunnelLiveness {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        std::chrono::milliseconds askAfter = std::chrono::seconds(3);
        std::chrono::milliseconds idleAskAfter = std::chrono::seconds(25);
        std::chrono::milliseconds lostAfter = std::chrono::seconds(10);
        std::chrono::milliseconds idleLookEvery = std::chrono::seconds(5);
    };
    struct Counters {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };
    struct Step {
        bool ask = false;   // send the server an echo now
        bool lost = false;  // the server is gone
        Clock::time_point nextLook;
    };

    TunnelLiveness(Timing timing, Counters counters, Clock::time_point now);

    // A look at the counters at `now`.
    Step look(Counters counters, Clock::time_point now);

private:
    Timing timing_;
    Counters counters_;
    Clock::time_point lookedAt_;
    Clock::time_point heardAt_;
    Clock::time_point sentAt_;
    Clock::time_point askedAt_{};
    std::optional<Clock::time_point> askingSince_;
};

}  // namespace morvex::helper
