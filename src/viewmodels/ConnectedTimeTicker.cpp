#include "viewmodels/ConnectedTimeTicker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "viewmodels/DashboardText.h"

namespace morvex {

namespace {
// A tick lands this much after the second has turned, so a timer that fires a little early
// (timers round to milliseconds) does not show the old second once more; it also gathers the
// tickers whose second turns a moment after the earliest one's into the same wake-up.
constexpr double kPastTheSecond = 0.005;
}  // namespace

// The one timer of all tickers (main thread): it waits for the earliest turn among the tickers
// that wait, and a wake-up redoes every ticker whose second has turned by then.
class SecondBeat {
public:
    static SecondBeat& shared() {
        // Never destroyed: a ticker may outlive the statics at exit.
        static auto* beat = new SecondBeat;
        return *beat;
    }

    void add(ConnectedTimeTicker* ticker) {
        if (std::find(tickers_.begin(), tickers_.end(), ticker) == tickers_.end()) tickers_.push_back(ticker);
        arm();
    }

    void remove(ConnectedTimeTicker* ticker) {
        const auto it = std::find(tickers_.begin(), tickers_.end(), ticker);
        if (it == tickers_.end()) return;
        tickers_.erase(it);
        arm();
    }

private:
    // Sets the timer for the earliest turn; none while no ticker waits.
    void arm() {
        if (firing_) return;  // the wake-up arms once it has run every ticker due
        std::optional<double> wait;
        for (const ConnectedTimeTicker* t : tickers_) {
            const double left = std::max(0.0, *t->due_ - t->clock_.now().secondsSince1970);
            if (!wait || left < *wait) wait = left;
        }
        if (timer_) timer_->invalidate();
        // The timer that fired may be running this: it is let go at the next wake-up, not inside
        // its own call.
        fired_ = std::move(timer_);
        if (!wait) return;
        timer_ = Timer::scheduledTimer(*wait + kPastTheSecond, false, [this](Timer&) { fire(); });
    }

    void fire() {
        firing_ = true;
        // A ticker's text may stop, hide or destroy another: each is looked up again before it runs.
        const std::vector<ConnectedTimeTicker*> waiting = tickers_;
        for (ConnectedTimeTicker* t : waiting) {
            if (std::find(tickers_.begin(), tickers_.end(), t) == tickers_.end()) continue;
            if (t->clock_.now().secondsSince1970 >= *t->due_) t->tick();
        }
        firing_ = false;
        arm();
    }

    std::vector<ConnectedTimeTicker*> tickers_;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<Timer> fired_;
    bool firing_ = false;
};

ConnectedTimeTicker::ConnectedTimeTicker(Clock clock, std::function<void(const std::string&)> changed)
    : clock_(std::move(clock)), changed_(std::move(changed)) {}

ConnectedTimeTicker::~ConnectedTimeTicker() {
    if (due_) SecondBeat::shared().remove(this);
}

std::string ConnectedTimeTicker::text() const {
    return dashboard::connectedTimeText(clock_.connectedSince ? clock_.connectedSince() : std::nullopt, clock_.now());
}

double ConnectedTimeTicker::secondsToNextChange() const {
    const Date now = clock_.now();
    const std::optional<Date> since = clock_.connectedSince ? clock_.connectedSince() : std::nullopt;
    const double span = now.secondsSince1970 - since.value_or(now).secondsSince1970;
    // A start in the future shows 00:00:00 until a second after it.
    if (span < 0) return 1.0 - span;
    return std::floor(span) + 1.0 - span;
}

void ConnectedTimeTicker::start() {
    running_ = true;
    if (changed_) changed_(text());
    schedule();
}

void ConnectedTimeTicker::stop() {
    running_ = false;
    schedule();
}

void ConnectedTimeTicker::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    // What was shown before it was hidden is stale by now.
    if (shown_ && running_ && changed_) changed_(text());
    schedule();
}

void ConnectedTimeTicker::schedule() {
    if (!running_ || !shown_) {
        if (due_) {
            due_.reset();
            SecondBeat::shared().remove(this);
        }
        return;
    }
    due_ = clock_.now().secondsSince1970 + secondsToNextChange();
    SecondBeat::shared().add(this);
}

void ConnectedTimeTicker::tick() {
    if (changed_) changed_(text());
    schedule();
}

}  // namespace morvex
