/*
 * Sends frames to one client over a non-blocking socket and keeps the activity record the
 * service's loop uses to close idle connections. send writes to the socket directly while nothing
 * is queued, otherwise behind the queued bytes, and wakes the loop when the queue first fills so
 * that it calls flush once the socket has room. A send error, an ended caller process or a queue
 * past HelperService::kMaxPendingOutput marks the connection broken, shuts the socket down and
 * discards the queue; every later send then fails.
 */
#include "HelperConnection.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HelperService.h"

namespace morvex::helper {

HelperConnection::HelperConnection(int fd, BoundProcess caller, std::uint64_t order, std::function<void()> wakeLoop)
    : fd_(fd), caller_(std::move(caller)), order_(order), wakeLoop_(std::move(wakeLoop)) {
    touch();
}

// Only the destructor closes the descriptor; shutdown and breakLocked end the stream but leave the
// number in place.
HelperConnection::~HelperConnection() { ::close(fd_); }

bool HelperConnection::send(const wire::Frame& frame) {
    const auto bytes = wire::encodeFrame(frame);
    // A frame that cannot be encoded is dropped without breaking the connection.
    if (!bytes) return false;
    bool wake = false;
    {
        std::lock_guard lock(writeMutex_);
        if (broken_) return false;
        if (!caller_.alive()) {
            // Whoever holds the socket now is not the process that was checked.
            breakLocked();
            return false;
        }
        // Behind bytes already waiting, in order; else straight to the socket.
        std::string_view rest = *bytes;
        if (pending_.empty() && !writeSome(rest)) return false;
        if (!rest.empty()) {
            if (pending_.size() + rest.size() > HelperService::kMaxPendingOutput) {
                // A client that does not read its replies is not waited for.
                breakLocked();
                return false;
            }
            // Only the step from empty to waiting wakes the loop, and the call happens after the
            // lock is released.
            wake = pending_.empty();
            pending_.append(rest);
        }
    }
    if (wake && wakeLoop_) wakeLoop_();  // the loop now waits for room on the socket
    return true;
}

bool HelperConnection::flush() {
    std::lock_guard lock(writeMutex_);
    if (broken_) return false;
    std::string_view rest = pending_;
    const bool ok = writeSome(rest);
    // Drops what was sent: with 100 bytes pending and 60 taken, the first 60 go and 40 wait for
    // the next chance.
    pending_.erase(0, pending_.size() - rest.size());
    return ok;
}

bool HelperConnection::hasPending() {
    std::lock_guard lock(writeMutex_);
    return !broken_ && !pending_.empty();
}

bool HelperConnection::broken() {
    std::lock_guard lock(writeMutex_);
    return broken_;
}

void HelperConnection::reply(std::uint32_t id, const ReplyValue& value) {
    // A number travels as its decimal text, so a refusal is the string "-1".
    if (const auto* n = std::get_if<std::int64_t>(&value))
        send({wire::FrameKind::ReplyNumber, id, {std::to_string(*n)}});
    else
        send({wire::FrameKind::ReplyText, id, {std::get<std::string>(value)}});
}

void HelperConnection::logWithStdOut(std::string_view line) { send({wire::FrameKind::LogStdOut, 0, {std::string(line)}}); }

void HelperConnection::logWithStdErr(std::string_view line) { send({wire::FrameKind::LogStdErr, 0, {std::string(line)}}); }

void HelperConnection::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

void HelperConnection::commandStarted() {
    ++running_;
    touch();
}

void HelperConnection::commandEnded() {
    --running_;
    touch();
    if (wakeLoop_) wakeLoop_();  // idle from now on: the loop keeps the time again
}

void HelperConnection::setHeld(bool held) {
    held_ = held;
    touch();
    if (wakeLoop_) wakeLoop_();
}

std::optional<std::chrono::steady_clock::time_point> HelperConnection::idleDeadline(std::chrono::milliseconds bound) const {
    // The last activity is kept as a raw tick count so it can be atomic, and is turned back into a
    // time point here.
    if (held_ || running_ > 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastActivity_.load())) + bound;
}

void HelperConnection::tunnelEvent(const std::vector<std::string>& items) { send({wire::FrameKind::Event, 0, items}); }

bool HelperConnection::writeSome(std::string_view& rest) {
    while (!rest.empty()) {
        // MSG_NOSIGNAL makes a vanished peer an EPIPE error instead of SIGPIPE; MSG_DONTWAIT
        // returns EAGAIN on a full buffer, leaving rest for the queue.
        const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            breakLocked();
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Runs with writeMutex_ held; shutting down both directions also lets the loop's next read see the
// end of the stream.
void HelperConnection::breakLocked() {
    broken_ = true;
    pending_.clear();
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace morvex::helper
