/*
 * Client side of the helper's Unix socket. connect opens the socket, optionally requires a root
 * listener, then waits for an Accepted or Refused frame. call sends one Command frame under a
 * fresh id and reads until a matching reply comes, handing log lines to a callback and skipping
 * events. Failures carry the channel's error domain with errno-style codes, which helperFailureOf
 * sorts into kinds; a refusal's kind and reason travel in userInfo.
 */
#include "foundation/HelperChannel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "foundation/FrameCodec.h"

namespace morvex {

namespace {

// Every channel error carries this domain, which channelErrorIn searches for.
Error channelError(int code, std::string message) {
    return Error(std::string(kHelperChannelErrorDomain), code, std::move(message));
}

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a closed peer into an EPIPE
// error instead of SIGPIPE. On failure errno stays set for the caller.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

constexpr std::string_view kRefusalKindKey = "HelperRefusalKind";
constexpr std::string_view kRefusalReasonKey = "HelperRefusalReason";

// Walks from `error` down its underlying chain and returns the first channel error, so one wrapped
// by another layer is still found.
const Error* channelErrorIn(const Error& error) {
    for (const Error* e = &error; e; e = e->underlying.get())
        if (e->domain == kHelperChannelErrorDomain) return e;
    return nullptr;
}

}  // namespace

// Only the first channel error in the chain is consulted, and it must hold both keys as strings.
std::optional<HelperRefusal> helperRefusalOf(const Error& error) {
    const Error* e = channelErrorIn(error);
    if (!e) return std::nullopt;
    const auto kind = e->userInfo.find(std::string(kRefusalKindKey));
    const auto reason = e->userInfo.find(std::string(kRefusalReasonKey));
    if (kind == e->userInfo.end() || reason == e->userInfo.end()) return std::nullopt;
    const auto* k = kind->second.get<std::string>();
    const auto* r = reason->second.get<std::string>();
    if (!k || !r) return std::nullopt;
    return HelperRefusal{*k, *r};
}

// The kind and reason stored here are what helperRefusalOf reads back.
Error helperRefusalError(const HelperRefusal& refusal) {
    Error refused = channelError(EACCES, "the helper refused this program: " + refusal.reason);
    refused.userInfo[std::string(kRefusalKindKey)] = refusal.kind;
    refused.userInfo[std::string(kRefusalReasonKey)] = refusal.reason;
    return refused;
}

HelperFailure helperFailureOf(const Error& error) {
    // Tested first because a refusal is known by its userInfo keys, not by its code.
    if (helperRefusalOf(error)) return HelperFailure::Refused;
    const Error* e = channelErrorIn(error);
    if (!e) return HelperFailure::Other;
    switch (e->code) {
    // No socket file at the path.
    case ENOENT:
    case ENOTDIR: return HelperFailure::NotInstalled;
    // The path exists but nothing accepts on it, or the connection dropped.
    case ECONNREFUSED:
    case ECONNRESET:
    case EPIPE: return HelperFailure::NotRunning;
    default: return HelperFailure::Other;
    }
}

Result<HelperChannel> HelperChannel::connect(const std::string& socketPath, std::chrono::milliseconds timeout,
                                             bool rootOnly) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path must leave the last byte of the zeroed sun_path as its terminator.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path)
        return fail(channelError(1, "invalid helper socket path: " + socketPath));
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(channelError(errno, std::strerror(errno)));
    timeval tv{};
    // 2500 ms splits into 2 s and 500000 µs; the timeout bounds blocking sends.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // errno is saved before close, which may overwrite it.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(channelError(e, "cannot reach the helper at " + socketPath + ": " + std::strerror(e)));
    }
    if (rootOnly) {
        ucred peer{};
        socklen_t length = sizeof peer;
        // SO_PEERCRED gives the credentials the listener had; anything but uid 0 is refused.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != 0) {
            ::close(fd);
            return fail(channelError(EPERM, "the socket at " + socketPath + " is not the helper's: its listener is not root"));
        }
    }
    // From here the channel owns fd, and its destructor closes it on any failure.
    HelperChannel channel(fd);
    if (auto accepted = channel.awaitAcceptance(timeout); !accepted) return fail(accepted.error());
    return channel;
}

Result<void> HelperChannel::awaitAcceptance(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    for (;;) {
        // The buffer is decoded before any read, so frames already received are used first.
        auto r = reader_.next();
        if (r.status == wire::DecodeStatus::Frame) {
            if (r.frame.kind == wire::FrameKind::Accepted) return {};
            // A Refused frame with other than two items, or any other kind, is treated as a
            // protocol error.
            if (r.frame.kind == wire::FrameKind::Refused && r.frame.items.size() == 2)
                return fail(helperRefusalError(HelperRefusal{r.frame.items[0], r.frame.items[1]}));
            return fail(channelError(5, "the helper sent something else before accepting this program"));
        }
        if (r.status != wire::DecodeStatus::NeedMore)
            return fail(channelError(5, "the helper sent an unreadable frame"));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(channelError(ETIMEDOUT, "the helper did not accept this program in time"));
        pollfd p{fd_, POLLIN, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(left.count()));
        // A poll timeout or error loops back, and the deadline check then ends the wait.
        if (pr <= 0) continue;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // Without a word: a helper that is quitting, or one that turned this connection away at
        // the door (too many of this process's at once); nothing was checked.
        if (n <= 0)
            return fail(channelError(ECONNRESET, "the helper closed the connection without accepting this program"));
        // One read may hold several frames or part of one; the next turn decodes them.
        reader_.append(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

HelperChannel::HelperChannel(HelperChannel&& other) noexcept
    : fd_(other.fd_), nextId_(other.nextId_), reader_(std::move(other.reader_)) {
    // Keeps the moved-from channel's destructor from closing the descriptor now owned here.
    other.fd_ = -1;
}

HelperChannel& HelperChannel::operator=(HelperChannel&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed first so it is not leaked.
        close();
        fd_ = other.fd_;
        nextId_ = other.nextId_;
        reader_ = std::move(other.reader_);
        other.fd_ = -1;
    }
    return *this;
}

HelperChannel::~HelperChannel() { close(); }

void HelperChannel::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Bytes go out unframed; false when closed or the send fails.
bool HelperChannel::sendRaw(std::string_view bytes) { return fd_ >= 0 && writeAll(fd_, bytes); }

Result<int> HelperChannel::release() {
    // The helper sends nothing unasked after its acceptance, so nothing read may be left behind.
    if (reader_.buffered() > 0) return fail(channelError(5, "the helper sent something unasked"));
    // After this the caller owns the descriptor, and this channel no longer closes it.
    return std::exchange(fd_, -1);
}

Result<HelperReply> HelperChannel::call(const std::vector<std::string>& command, const LogHandler& onLog,
                                        std::chrono::milliseconds timeout) {
    if (fd_ < 0) return fail(channelError(2, "the helper connection is closed"));
    // Checked before an id is taken or anything sent, so the helper never receives invalid text.
    for (const auto& item : command)
        if (!wire::isValidUtf8(item)) return fail(channelError(3, "a command element is not UTF-8 text"));
    // A fresh id per call lets a late reply to an abandoned call be told apart.
    const std::uint32_t id = nextId_++;
    const auto bytes = wire::encodeFrame({wire::FrameKind::Command, id, command});
    if (!bytes) return fail(channelError(4, "the command is larger than a frame may be"));
    if (!writeAll(fd_, *bytes)) return fail(channelError(errno, "cannot send to the helper"));

    auto& reader = reader_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[16384];
    for (;;) {
        auto r = reader.next();
        if (r.status == wire::DecodeStatus::Frame) {
            auto& f = r.frame;
            // Log lines may come before the reply, even from other clients' commands; each goes to
            // onLog in order.
            if (f.kind == wire::FrameKind::LogStdErr || f.kind == wire::FrameKind::LogStdOut) {
                if (onLog)
                    for (const auto& line : f.items) onLog(line);
                continue;
            }
            if (f.kind == wire::FrameKind::Event) continue;  // a tunnel's course, for its owner's reader
            // A reply carrying id 0 is accepted as well as the matching id.
            if (f.id != id && f.id != 0) continue;  // a late answer to an earlier, abandoned call
            if (f.items.size() != 1) return fail(channelError(5, "the helper's reply is not a list of one element"));
            if (f.kind == wire::FrameKind::ReplyText) return HelperReply(f.items[0]);
            if (f.kind == wire::FrameKind::ReplyNumber) {
                try {
                    std::size_t used = 0;
                    // All of the text must parse: "42" gives 42, while "42x" stops at 2 of 3
                    // characters and fails. No digits or overflow throws and ends in the same
                    // error.
                    const long long v = std::stoll(f.items[0], &used);
                    if (used == f.items[0].size()) return HelperReply(static_cast<std::int64_t>(v));
                } catch (...) {
                }
            }
            return fail(channelError(5, "the helper's reply cannot be read"));
        }
        // Unlike acceptance, the call fails even though the reader already skipped the malformed
        // frame.
        if (r.status == wire::DecodeStatus::Oversized || r.status == wire::DecodeStatus::Malformed)
            return fail(channelError(5, "the helper sent an unreadable frame"));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(channelError(ETIMEDOUT, "the helper did not answer in time"));
        pollfd p{fd_, POLLIN, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll retries; other poll errors also fall back to the deadline check.
        if (pr < 0 && errno == EINTR) continue;
        if (pr <= 0) continue;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // End of stream or a read error is reported as ECONNRESET, which helperFailureOf counts as
        // NotRunning.
        if (n <= 0) return fail(channelError(ECONNRESET, "the helper closed the connection"));
        reader.append(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

}  // namespace morvex
