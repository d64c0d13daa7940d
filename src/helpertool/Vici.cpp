/*
 * Opens charon's control socket without blocking and runs every exchange over it. `request` and
 * `subscribe` write one frame through `send`, then wait in `receive` until a packet that is not an
 * event arrives. `events` calls `receive` without waiting, to collect what the socket already
 * holds. Bytes read go into the FrameReader, and `receive` hands out every packet already decoded
 * before it reads more. The state kept across calls is the count of answers still owed, the queue
 * of unread events, and the first reason the connection broke, which makes every later send or
 * receive fail at once.
 */
#include "Vici.h"

#include <string.h>

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace morvex::helper::vici {

namespace {

using Clock = std::chrono::steady_clock;

Error viciError(int code, std::string message) { return Error(std::string(kViciErrorDomain), code, std::move(message)); }

// At most this many events are kept unread (an engine that stops reading does not grow without end).
constexpr std::size_t kMaxQueuedEvents = 1024;

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // sun_path must keep a terminating NUL, which the zeroed `addr` supplies, so a path as long as
    // sun_path itself (108 bytes on Linux) is refused rather than cut short.
    if (path.size() >= sizeof addr.sun_path) return fail(viciError(ENAMETOOLONG, "charon's control socket's path is too long"));
    std::memcpy(addr.sun_path, path.data(), path.size());
    // Nonblocking from the start: `send` and `receive` wait with poll up to their own deadlines
    // instead of blocking in the kernel.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(viciError(errno, "no socket for charon's control"));
    // A Unix stream connect to a listening socket completes at once (or fails at once).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is saved before close, which may change it.
        const int e = errno;
        ::close(fd);
        return fail(viciError(e, "charon's control socket does not answer: " + std::string(std::strerror(e))));
    }
    return Connection(fd);
}

// The moved-from connection is left with fd -1 and nothing owed, so its destructor closes nothing.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      reader_(std::move(other.reader_)),
      events_(std::move(other.events_)),
      owed_(std::exchange(other.owed_, 0)),
      broken_(std::move(other.broken_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The socket this one held is closed before it takes the other's; the self check keeps a
        // self-move from closing the socket it would keep.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        reader_ = std::move(other.reader_);
        events_ = std::move(other.events_);
        owed_ = std::exchange(other.owed_, 0);
        broken_ = std::move(other.broken_);
    }
    return *this;
}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> Connection::broken(int code, std::string what) {
    // Only the first reason is kept, so later calls report what broke the connection rather than a
    // later symptom.
    if (broken_.empty()) broken_ = what;
    return fail(viciError(code, std::move(what)));
}

Result<void> Connection::send(const Packet& packet, Clock::time_point until) {
    if (!broken_.empty()) return fail(viciError(EPIPE, "charon's control connection is unusable: " + broken_));
    std::string why;
    auto frame = encodeFrame(packet, &why);
    if (!frame) return fail(viciError(EINVAL, "a request to charon cannot be written: " + why));
    // The request may carry a secret: its bytes are wiped once sent, whatever happens.
    struct Wiper {
        std::string& bytes;
        ~Wiper() { ::explicit_bzero(bytes.data(), bytes.size()); }
    } wiper{*frame};
    // send may take only part of the frame; `rest` advances by what went out until it is empty.
    std::string_view rest = *frame;
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n > 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            // The frame may already be partly written and cannot be taken back, so running out of
            // time breaks the connection rather than leaving charon a torn frame.
            if (left.count() <= 0) return broken(ETIMEDOUT, "charon took no request in time");
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        // Any other error, or a send of zero bytes, is taken as charon having gone.
        return broken(EPIPE, "charon closed its control socket");
    }
    return {};
}

Result<std::optional<Packet>> Connection::receive(Clock::time_point until, bool wait,
                                                  const std::function<void(const Packet&)>& onEvent) {
    if (!broken_.empty()) return fail(viciError(EPIPE, "charon's control connection is unusable: " + broken_));
    char buf[16 * 1024];
    for (;;) {
        // Packets already decoded are handed out before the socket is read again, so an answer
        // that an earlier read brought in along with other bytes is not missed.
        while (auto packet = reader_.next()) {
            // What comes before an answer still owed is that request's: its answer, and the events
            // its command streamed before it.
            if (owed_ > 0) {
                // Example: a request timed out, so owed_ is 1. The next request's read brings two
                // events, the late answer, then the new answer. The events are dropped, the late
                // answer brings owed_ to 0, and the new answer is returned.
                if (packet->type != PacketType::Event) --owed_;
                continue;
            }
            if (packet->type != PacketType::Event) return std::optional<Packet>(std::move(*packet));
            if (onEvent) onEvent(*packet);
            else if (events_.size() < kMaxQueuedEvents) events_.push_back(std::move(*packet));
        }
        if (reader_.failed()) {
            auto r = broken(EPROTO, "charon sent a frame that cannot be read: " + reader_.problem());
            return fail(r.error());
        }
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            reader_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            continue;
        }
        // A recv of zero bytes is the peer's orderly close.
        if (n == 0) return fail(broken(EPIPE, "charon closed its control socket").error());
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(broken(errno, "cannot read charon's control socket").error());
        // Without `wait`, a drained socket with no answer yields an empty result rather than an
        // error.
        if (!wait) return std::optional<Packet>();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            // The answer waited for may still come; it is dropped then, and the stream stays whole.
            ++owed_;
            return fail(viciError(ETIMEDOUT, "charon did not answer in time"));
        }
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

Result<Section> Connection::request(std::string_view command, const Section& arguments, std::chrono::milliseconds timeout,
                                    const std::function<void(const Packet&)>& onEvent) {
    const auto until = Clock::now() + timeout;
    Packet packet{PacketType::CommandRequest, std::string(command), arguments};
    auto sent = send(packet, until);
    // The frame is wiped inside `send`; this wipes the arguments copied into `packet`, whether or
    // not the send succeeded.
    wipe(packet.message);  // its own copy of what may be a secret
    if (!sent) return fail(sent.error());
    auto answer = receive(until, true, onEvent);
    if (!answer) return fail(answer.error());
    // An unknown command is still answered in its turn, so the stream stays in step and the
    // connection stays usable; only an answer of another kind breaks it.
    if ((*answer)->type == PacketType::CommandUnknown)
        return fail(viciError(ENOTSUP, "charon does not know the command " + std::string(command)));
    if ((*answer)->type != PacketType::CommandResponse)
        return fail(broken(EPROTO, "charon answered " + std::string(command) + " with a packet of another kind").error());
    return std::move((*answer)->message);
}

Result<void> Connection::subscribe(std::string_view event, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    Packet packet{PacketType::EventRegister, std::string(event), {}};
    if (auto sent = send(packet, until); !sent) return sent;
    // No callback here: events that arrive before the confirmation are queued for `events`.
    auto answer = receive(until, true, {});
    if (!answer) return fail(answer.error());
    if ((*answer)->type == PacketType::EventUnknown)
        return fail(viciError(ENOTSUP, "charon does not know the event " + std::string(event)));
    if ((*answer)->type != PacketType::EventConfirm)
        return broken(EPROTO, "charon answered the registration for " + std::string(event) + " with a packet of another kind");
    return {};
}

Result<std::vector<Packet>> Connection::events() {
    // A deadline of now and no wait: only what is already buffered or readable is taken.
    auto answer = receive(Clock::now(), false, {});
    if (!answer) return fail(answer.error());
    // Late answers to requests given up on are dropped inside `receive`, so a non-event packet
    // here belongs to no request and the stream can no longer be trusted.
    if (*answer) return fail(broken(EPROTO, "charon sent an answer nobody asked for").error());
    // The queue is handed over and left empty.
    return std::exchange(events_, {});
}

}  // namespace morvex::helper::vici
