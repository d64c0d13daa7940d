#pragma once
// Whether the server at the far end of a tunnel still answers, followed from looks at the tunnel
// interface's byte counters; it also says when to look next.
//
// The server is asked for an answer (an echo through the tunnel, sent by the caller) only when one
// is due: the tunnel's user has sent something since the server was last heard, and `askAfter` has
// passed without a word from it. Once asked it is asked again every second; a server that has not
// answered after `lostAfter` less `askAfter` of asking is lost, so a busy tunnel's server is lost
// about `lostAfter` after the user's first unanswered send, and one lost echo loses nothing. While
// the server talks it is never asked. A look cannot tell the order of what it counts: when one
// that saw the server's word and the user's send is followed by a quiet one, the send may still
// wait for its answer (a last request to a server that died on its reply), so the server is asked
// then, once if it answers: an echo at the end of a talk.
//
// A tunnel on which nothing moves either way costs nothing: no echo and no timed look. A look that
// finds it quiet says so (no next look): the caller then waits for the user's next send, as an
// event (TunnelSendWatch.h), and looks at once when it comes; where no such event can be had it
// looks every `idleLookEvery`. A dead server of an idle tunnel is thus found once its user next
// sends, as the engines themselves find it. The helper's own echo never makes the user seem to
// wait: an echo and its answer show in one look, and the caller watches for sends only while
// nothing is asked.
#include <chrono>
#include <cstdint>
#include <optional>

namespace morvex::helper {

class TunnelLiveness {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        std::chrono::milliseconds askAfter = std::chrono::seconds(3);
        std::chrono::milliseconds lostAfter = std::chrono::seconds(10);
        // How often a quiet tunnel is looked at where its user's sends cannot be waited for.
        std::chrono::milliseconds idleLookEvery = std::chrono::seconds(5);
    };
    struct Counters {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };
    struct Step {
        bool ask = false;   // send the server an echo now
        bool lost = false;  // the server is gone
        // When to look next; none while the tunnel is quiet: the next look is due when its user
        // sends.
        std::optional<Clock::time_point> nextLook;
    };

    TunnelLiveness(Timing timing, Counters counters, Clock::time_point now);

    // A look at the counters at `now`.
    Step look(Counters counters, Clock::time_point now);

private:
    Timing timing_;
    Counters counters_;
    Clock::time_point lookedAt_;
    Clock::time_point heardAt_;
    Clock::time_point askedAt_{};
    bool quiet_ = false;  // the last look found nothing moving, nor anyone waiting
    // The last look saw the server's word and a send of the user's, in an order it cannot tell.
    bool sentAfterWordMayWait_ = false;
    // Since when the user has waited for the server (its first send the server has not answered).
    std::optional<Clock::time_point> waitingSince_;
    std::optional<Clock::time_point> askingSince_;
};

}  // namespace morvex::helper
