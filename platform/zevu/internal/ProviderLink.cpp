/*
 * Keeps one socket connection to the tunnel provider, sends it framed commands, waits for their
 * numbered replies and hands its events to a handler. call() connects on demand through
 * ensureConnected, writes a Command frame with a fresh id, then sleeps on answered_ until the
 * reader thread files a reply under that id or the connection ends. readLoop runs on its own
 * thread for each connection, gathering log lines for the pending call, replies by id, and events;
 * when it stops it closes the descriptors and runs the closed handler. A generation counter ties
 * each reader to its connection, and close() wakes the reader through an eventfd and joins it.
 */
#include "zevu/internal/ProviderLink.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/FrameCodec.h"

namespace zevu::detail {

namespace {

constexpr std::string_view kErrorDomain = "ZevuProviderErrorDomain";

morvex::Error linkError(int code, std::string message, std::shared_ptr<const morvex::Error> underlying = nullptr) {
    return morvex::Error(std::string(kErrorDomain), code, std::move(message), std::move(underlying));
}

// send may take only part of the bytes, so it loops until all are written; MSG_NOSIGNAL turns a
// closed peer into an error return instead of SIGPIPE, EINTR is retried, and any other failure or
// a zero-byte send gives false.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Only a text that is wholly a number counts: "12x" stops after two of three characters and gives
// nullopt, as do texts with no digits or out of range, whose throws are caught.
std::optional<std::int64_t> number(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used == text.size()) return static_cast<std::int64_t>(v);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

ProviderLink::ProviderLink(std::string socketPath) : socketPath_(std::move(socketPath)) {}

ProviderLink::~ProviderLink() { close(); }

void ProviderLink::setHandlers(EventHandler onEvent, ClosedHandler onClosed) {
    std::lock_guard lock(mutex_);
    onEvent_ = std::move(onEvent);
    onClosed_ = std::move(onClosed);
}

void ProviderLink::setSocketPath(std::string socketPath, bool rootOnly) {
    std::lock_guard lock(mutex_);
    socketPath_ = std::move(socketPath);
    rootOnly_ = rootOnly;
}

bool ProviderLink::connected() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

// Called with mutex_ held through `lock`; the lock is dropped while joining the old reader and
// while connecting (up to ten seconds), so fd_ is checked again each time it is retaken.
morvex::Result<void> ProviderLink::ensureConnected(std::unique_lock<std::mutex>& lock) {
    if (fd_ >= 0) return {};
    // A reader of an earlier connection has ended; it is joined before a new one starts.
    if (reader_.joinable()) {
        lock.unlock();
        reader_.join();
        lock.lock();
        if (fd_ >= 0) return {};
    }
    const std::string path = socketPath_;
    const bool rootOnly = rootOnly_;
    lock.unlock();
    auto channel = morvex::HelperChannel::connect(path, std::chrono::seconds(10), rootOnly);
    std::optional<int> fd;
    std::optional<morvex::Error> error;
    if (!channel) error = channel.error();
    else if (auto released = channel->release(); !released) error = released.error();
    else fd = *released;
    lock.lock();
    // The channel's error stays underneath: whether the provider refused this program, and why.
    if (error) {
        // A refusal keeps the helper's own message; any other failure is prefixed. Both use code
        // 5501.
        const bool refused = morvex::helperRefusalOf(*error).has_value();
        return morvex::fail(linkError(5501, refused ? error->message : "the tunnel provider does not answer: " + error->message,
                                      std::make_shared<const morvex::Error>(*error)));
    }
    if (fd_ >= 0) {
        // Another caller connected meanwhile: one connection is enough.
        ::close(*fd);
        return {};
    }
    fd_ = *fd;
    // Writing to this eventfd is how close() wakes the reader out of its poll.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The new generation is captured by the reader, which clears fd_ at its end only while the
    // generation is still its own.
    const auto generation = ++generation_;
    reader_ = std::thread([this, f = fd_, generation] { readLoop(f, generation); });
    return {};
}

morvex::Result<ProviderLink::Answer> ProviderLink::call(const std::vector<std::string>& command,
                                                        std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (auto c = ensureConnected(lock); !c) return morvex::fail(c.error());
    const std::uint32_t id = nextId_++;
    const auto bytes = morvex::wire::encodeFrame({morvex::wire::FrameKind::Command, id, command});
    if (!bytes) return morvex::fail(linkError(5502, "the request is larger than the provider takes"));
    // Only log lines arriving after this command are handed back with its answer.
    log_.clear();
    // A call waiting on this connection also wakes when the reader ends it and bumps the
    // generation.
    const auto generation = generation_;
    if (!writeAll(fd_, *bytes)) return morvex::fail(linkError(5501, "the tunnel provider's connection broke"));
    // The wait releases mutex_, letting the reader file the reply.
    const bool got = answered_.wait_for(lock, timeout, [&] { return replies_.contains(id) || generation_ != generation || fd_ < 0; });
    if (!got) return morvex::fail(linkError(5503, "the tunnel provider did not answer in time"));
    auto it = replies_.find(id);
    // Woken by the connection ending rather than by a reply.
    if (it == replies_.end()) return morvex::fail(linkError(5501, "the tunnel provider closed the connection"));
    Answer answer{std::move(it->second), std::move(log_)};
    replies_.erase(it);
    log_.clear();
    return answer;
}

void ProviderLink::close() {
    std::thread reader;
    {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            const std::uint64_t one = 1;
            [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
        }
        reader = std::move(reader_);
    }
    if (reader.joinable()) reader.join();
}

void ProviderLink::readLoop(int fd, std::uint64_t generation) {
    morvex::wire::FrameReader frames;
    char buf[16384];
    int wake = -1;
    {
        std::lock_guard lock(mutex_);
        wake = wakeFd_;
    }
    bool open = true;
    while (open) {
        // No timeout; the wake descriptor is checked before reading, so close() stops the loop
        // even while data waits.
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        frames.append(std::string_view(buf, static_cast<std::size_t>(n)));
        for (;;) {
            auto r = frames.next();
            // A partial frame stays in `frames` until more bytes arrive.
            if (r.status == morvex::wire::DecodeStatus::NeedMore) break;
            if (r.status != morvex::wire::DecodeStatus::Frame) {
                open = false;  // a stream that cannot be followed is given up
                break;
            }
            const auto& f = r.frame;
            EventHandler onEvent;
            {
                std::lock_guard lock(mutex_);
                switch (f.kind) {
                case morvex::wire::FrameKind::LogStdErr:
                case morvex::wire::FrameKind::LogStdOut:
                    for (const auto& line : f.items)
                        if (log_.size() < 64) log_.push_back(line);
                    break;
                case morvex::wire::FrameKind::ReplyNumber:
                case morvex::wire::FrameKind::ReplyText:
                    // A reply without exactly one item, or a number reply that does not parse, is
                    // not filed, so its call ends only by timeout or the connection ending.
                    if (f.items.size() == 1) {
                        if (f.kind == morvex::wire::FrameKind::ReplyText) replies_[f.id] = morvex::HelperReply(f.items[0]);
                        else if (auto v = number(f.items[0])) replies_[f.id] = morvex::HelperReply(*v);
                        answered_.notify_all();
                    }
                    break;
                case morvex::wire::FrameKind::Event: onEvent = onEvent_; break;
                default: break;
                }
            }
            // The handler is copied under the lock and run outside it.
            if (onEvent) onEvent(f.items);
        }
    }
    ClosedHandler onClosed;
    {
        std::lock_guard lock(mutex_);
        // A reader whose connection was already replaced leaves fd_ alone; the notification still
        // wakes waiting calls, which then see the new generation or fd_ below zero.
        if (generation_ == generation) {
            ::close(fd_);
            ::close(wakeFd_);
            fd_ = wakeFd_ = -1;
            ++generation_;
            onClosed = onClosed_;
        }
        answered_.notify_all();
    }
    if (onClosed) onClosed();
}

}  // namespace zevu::detail
