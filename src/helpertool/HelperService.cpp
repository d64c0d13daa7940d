#include "HelperService.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "CallerProcess.h"
#include "HelperConnection.h"
#include "HelperLog.h"
#include "foundation/Log.h"
#include "foundation/PeerSocket.h"

namespace morvex::helper {

namespace {

// Every read names its sender's process (foundation/PeerSocket.h); accepted connections inherit
// the option from the listening socket, and bytes sent before the accept carry their sender too.
using peer::passCredentials;

void report(std::string_view line) {
    print(line);
    SystemLog::info(line);
}

}  // namespace

HelperService::Waker::Waker() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HelperService::Waker::~Waker() {
    if (fd >= 0) ::close(fd);
}

void HelperService::Waker::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(fd, &one, sizeof one);
}

void HelperService::Waker::drain() const {
    std::uint64_t count = 0;
    [[maybe_unused]] auto r = ::read(fd, &count, sizeof count);
}

HelperService::HelperService(Options options)
    : options_(std::move(options)),
      commands_(options_.commands),
      sessions_(std::make_shared<LoginSessions>(options_.loginBus)),
      tunnels_(options_.tunnels,
               // A tunnel outlives its application only while that user's kill switch holds.
               [this](uid_t uid) { return commands_.killSwitchOwner() == uid; },
               [sessions = sessions_](uid_t uid) { return !sessions->refusal(uid); },
               [this](uid_t uid, const TunnelPassage& passage) { commands_.letTunnelThrough(uid, passage); }) {
    commands_.setTunnelPassageOf([this](uid_t uid) -> std::optional<TunnelPassage> {
        const auto facts = tunnels_.facts();
        if (!facts || (facts->owner != uid && uid != 0)) return std::nullopt;
        return facts->passage;
    });
    commands_.setUserPresent([sessions = sessions_](uid_t uid) { return !sessions->refusal(uid); });
    // The end of the last tunnel may let an idle helper quit.
    tunnels_.setWhenIdle([shared = shared_] {
        std::lock_guard lock(shared->mutex);
        shared->changed.notify_all();
    });
    SystemLog::setSubsystem(bundleIdentifierOrZero(options_.commands.info));
    traceReport("@Helper Init");
}

HelperService::~HelperService() {
    requestQuit();
    stopLoop();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (ownsSocketPath_) ::unlink(options_.socketPath.c_str());
}

void HelperService::stopLoop() {
    if (loop_.joinable()) {
        shared_->waker->wake();
        loop_.join();
    }
    // Nothing reads the connections any more: they end now. A command still queued may hold
    // one; what it sends then goes nowhere.
    std::vector<std::shared_ptr<HelperConnection>> closing;
    {
        std::lock_guard lock(shared_->mutex);
        closing.swap(shared_->connections);
        shared_->changed.notify_all();
    }
    for (auto& c : closing) c->shutdown();
}

Result<void> HelperService::resume() {
    if (options_.listenFd >= 0) {
        listenFd_ = options_.listenFd;
        passCredentials(listenFd_);
        // An inherited socket comes without close-on-exec; the tools the commands start must not
        // get the service's socket.
        ::fcntl(listenFd_, F_SETFD, ::fcntl(listenFd_, F_GETFD) | FD_CLOEXEC);
    } else {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (options_.socketPath.empty() || options_.socketPath.size() + 4 >= sizeof addr.sun_path)
            return fail(Error("HelperServiceErrorDomain", 1, "invalid socket path: " + options_.socketPath));
        // Bound under a temporary name and moved into place once listening, so a client never
        // finds a socket that refuses it.
        const std::string temporary = options_.socketPath + ".new";
        std::memcpy(addr.sun_path, temporary.data(), std::min(temporary.size(), sizeof addr.sun_path - 1));
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ >= 0) passCredentials(listenFd_);
        ::unlink(temporary.c_str());
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 16) != 0 ||
            // Every user's client may connect; the caller check decides who is served.
            ::chmod(temporary.c_str(), 0666) != 0 || ::rename(temporary.c_str(), options_.socketPath.c_str()) != 0) {
            const int e = errno;
            ::unlink(temporary.c_str());
            return fail(Error("HelperServiceErrorDomain", e,
                              "cannot listen on " + options_.socketPath + ": " + std::strerror(e)));
        }
        ownsSocketPath_ = true;
    }
    // The loop takes connections without waiting on the queue.
    ::fcntl(listenFd_, F_SETFL, ::fcntl(listenFd_, F_GETFL) | O_NONBLOCK);
    loop_ = std::thread([this] { eventLoop(); });
    return {};
}

void HelperService::requestQuit() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->quitRequested = true;
        shared_->changed.notify_all();
    }
    shared_->waker->wake();
}

int HelperService::openConnections() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->checking + static_cast<int>(shared_->connections.size());
}

int HelperService::run() {
    traceReport("@Helper run");
    report("@Helper serving " + (options_.socketPath.empty() ? std::string("the socket systemd passed on") : options_.socketPath));
    if (!loop_.joinable()) {
        if (auto r = resume(); !r) {
            log::nslog(r.error().localizedDescription());
            return 1;
        }
    }
    const auto step = std::chrono::duration<double>(options_.shouldQuitCheckInterval);
    {
        Shared& s = *shared_;
        std::unique_lock lock(s.mutex);
        for (;;) {
            // The decision and the loop's accept share the lock, so no client is accepted and
            // then dropped: a client that comes later waits in the socket's queue.
            const bool idle = options_.exitWhenIdle && s.idleSince && s.connections.empty() && s.checking == 0;
            const auto quitAt = idle ? *s.idleSince + std::chrono::duration_cast<std::chrono::steady_clock::duration>(step)
                                     : std::chrono::steady_clock::time_point::max();
            if (s.quitRequested || (idle && std::chrono::steady_clock::now() >= quitAt && !tunnels_.busy())) {
                s.quitting = true;
                break;
            }
            // Woken by every change of the above: a connection come or gone, a quit asked for, the
            // provider idle again (setWhenIdle); nothing ticks meanwhile.
            if (idle && !tunnels_.busy()) s.changed.wait_until(lock, quitAt);
            else s.changed.wait(lock);
        }
    }
    // Served connections are closed with the loop; a check still under way is not waited for
    // (its client is turned away when it ends).
    stopLoop();
    tunnels_.stopAll();
    commands_.drain();
    trace("@Helper Main Running");
    report("@Helper stopped");
    return 0;
}

void HelperService::eventLoop() {
    Shared& s = *shared_;
    std::vector<std::shared_ptr<HelperConnection>> served;
    std::vector<pollfd> fds;
    for (;;) {
        bool room = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.quitting || s.quitRequested) return;
            served = s.connections;
            // A client that opens connections faster than they are checked waits in the socket's
            // queue instead of using up the process's threads and descriptors.
            room = s.checking + static_cast<int>(s.connections.size()) < kMaxConnections;
        }
        // The loop wakes for the first connection to fall idle, if any may.
        int timeout = -1;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& c : served) {
            const auto deadline = c->idleDeadline(options_.idleTimeout);
            if (!deadline) continue;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            const int wait = static_cast<int>(std::clamp<long long>(left, 0, 60000));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        fds.clear();
        fds.push_back({s.waker->fd, POLLIN, 0});
        fds.push_back({room ? listenFd_ : -1, POLLIN, 0});
        // Each connection: its socket, and the caller's pidfd, so that the connection ends with
        // the process that was checked, even while another process still holds the socket.
        for (const auto& c : served) {
            fds.push_back({c->fd(), static_cast<short>(POLLIN | (c->hasPending() ? POLLOUT : 0)), 0});
            fds.push_back({c->caller().pidfd(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) s.waker->drain();
        if (fds[1].revents) acceptWaiting();
        for (std::size_t i = 0; i < served.size(); ++i) {
            const auto& c = served[i];
            const short io = fds[2 + 2 * i].revents;
            bool open = !c->broken();
            if (open && fds[3 + 2 * i].revents) {
                print("@Helper the caller's process has ended; connection closed");
                open = false;
            }
            if (open && (io & POLLOUT)) open = c->flush();
            if (open && (io & (POLLIN | POLLHUP | POLLERR))) open = readFrom(*c, c);
            // Both ways shut: once what was there is read, nothing more can come.
            if (open && (io & (POLLHUP | POLLERR))) open = false;
            if (open) {
                const auto deadline = c->idleDeadline(options_.idleTimeout);
                if (deadline && *deadline <= std::chrono::steady_clock::now()) {
                    print("@Helper caller pid " + std::to_string(c->pid()) + " stayed idle; connection closed");
                    open = false;
                }
            }
            if (!open) {
                c->shutdown();
                removeConnection(c);
            }
        }
        served.clear();
    }
}

void HelperService::acceptWaiting() {
    Shared& s = *shared_;
    for (;;) {
        int fd = -1;
        std::uint64_t order = 0;
        timespec acceptedAt{};
        pid_t peerPid = 0;
        bool overLimit = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.quitting || s.quitRequested) return;
            if (s.checking + static_cast<int>(s.connections.size()) >= kMaxConnections) return;
            fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;  // none waiting (or one that gave up)
            ::clock_gettime(CLOCK_BOOTTIME, &acceptedAt);
            ucred cred{};
            socklen_t length = sizeof cred;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) peerPid = cred.pid;
            int& ofPeer = s.perProcess[peerPid];
            overLimit = ofPeer >= options_.maxConnectionsPerProcess;
            if (!overLimit) {
                ++ofPeer;
                passCredentials(fd);
                ++s.checking;
                order = ++s.accepted;
            } else if (ofPeer == 0) {
                s.perProcess.erase(peerPid);
            }
        }
        if (overLimit) {
            // Unread: one process does not get to fill the slots the others wait for.
            ::close(fd);
            std::uint64_t dropped = 0;
            if (admitToLog(s, dropped)) {
                if (dropped > 0) report("@Helper " + std::to_string(dropped) + " connections were not logged");
                report("@Helper caller pid " + std::to_string(peerPid) + " has " + std::to_string(options_.maxConnectionsPerProcess) +
                       " connections already; connection closed");
            }
            continue;
        }
        try {
            std::thread([shared = shared_, check = options_.check, sessions = sessions_, fd, order, acceptedAt, peerPid] {
                HelperService::check(shared, check, sessions, fd, order, acceptedAt, peerPid);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this client is turned away, the service goes on.
            ::close(fd);
            std::lock_guard lock(s.mutex);
            --s.checking;
            forgetConnectionOf(s, peerPid);
            noteIfIdle(s);
            s.changed.notify_all();
        }
    }
}

bool HelperService::admitToLog(Shared& shared, std::uint64_t& dropped) {
    std::lock_guard lock(shared.mutex);
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> since = now - shared.logRefilled;
    shared.logTokens = std::min<double>(kLogBurst, shared.logTokens + since.count() * kLogPerSecond);
    shared.logRefilled = now;
    if (shared.logTokens < 1) {
        ++shared.notLogged;
        return false;
    }
    shared.logTokens -= 1;
    dropped = std::exchange(shared.notLogged, 0);
    return true;
}

void HelperService::noteIfIdle(Shared& shared) {
    if (shared.connections.empty() && shared.checking == 0) shared.idleSince = std::chrono::steady_clock::now();
}

void HelperService::forgetConnectionOf(Shared& shared, pid_t peerPid) {
    auto it = shared.perProcess.find(peerPid);
    if (it != shared.perProcess.end() && --it->second <= 0) shared.perProcess.erase(it);
}

void HelperService::check(const std::shared_ptr<Shared>& shared, const CallerCheck& check,
                          const std::shared_ptr<LoginSessions>& sessions, int fd, std::uint64_t order,
                          timespec acceptedAt, pid_t peerPid) {
    // Everything the check writes is held back and logged below, once, within the log's budget.
    std::optional<LineCapture> capture(std::in_place);
    // The first trace line of every connection taken from the socket, as the helper's log reads it.
    traceReport("@Helper listener(_ listener: NSXPCListener");
    auto bound = BoundProcess::ofPeer(fd, acceptedAt);
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    std::optional<CallerRefusal> refusal;
    if (!bound) {
        refusal = CallerRefusal{wire::kRefusalOther, bound.error().message};
    } else {
        pid = bound->pid();
        uid = bound->uid();
        // The user first: it costs a question on the bus, while a program may cost a digest.
        if (auto user = sessions->refusal(uid)) refusal = CallerRefusal{wire::kRefusalSession, std::move(*user)};
        else refusal = check.refusal(*bound);
    }
    const bool valid = !refusal;
    if (valid) traceReport("@Helper self.isValid(connection YES");
    else traceReport("@Helper self.isValid(connection false");
    // Whatever the caller sent before it was told it is accepted came from whatever ran under its
    // process id before the check looked: such a connection is closed unread.
    bool ready = valid;
    if (valid) {
        char probe;
        const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            report("@Helper bytes came before the caller was accepted; connection closed");
            refusal = CallerRefusal{wire::kRefusalOther, "it wrote before it was accepted"};
            ready = false;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            refusal = CallerRefusal{wire::kRefusalOther, "it has gone"};
            ready = false;  // the caller has gone already
        }
    }
    const std::string who = "uid " + (bound ? std::to_string(uid) : std::string("unknown")) + " pid " +
                            std::to_string(pid);
    report(ready ? "@Helper caller " + who + " accepted" : "@Helper caller " + who + " refused: " + refusal->reason);
    auto lines = capture->take();
    capture.reset();
    std::uint64_t dropped = 0;
    if (admitToLog(*shared, dropped)) {
        if (dropped > 0) report("@Helper " + std::to_string(dropped) + " connections were not logged");
        LineCapture::write(lines);
    }
    // A refused caller is told why before the connection closes (one frame on a fresh socket, which
    // takes it at once; never waited for), so the application can say what happened.
    const auto tellRefusal = [&] {
        if (!refusal) return;
        // A file name in the reason may be any bytes; the frame carries UTF-8 text.
        std::string reason = refusal->reason.substr(0, 1024);
        if (!wire::isValidUtf8(reason))
            for (char& c : reason)
                if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        const auto bytes = wire::encodeFrame({wire::FrameKind::Refused, 0, {std::string(refusal->kind), reason}});
        if (bytes) {
            [[maybe_unused]] auto sent = ::send(fd, bytes->data(), bytes->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    };
    if (!bound) {
        tellRefusal();
        ::close(fd);
        std::lock_guard lock(shared->mutex);
        --shared->checking;
        forgetConnectionOf(*shared, peerPid);
        noteIfIdle(*shared);
        shared->changed.notify_all();
        shared->waker->wake();  // room for one more
        return;
    }
    auto connection = std::make_shared<HelperConnection>(fd, std::move(*bound), order,
                                                         [waker = shared->waker] { waker->wake(); });
    bool kept = false;
    {
        std::lock_guard lock(shared->mutex);
        --shared->checking;
        // In the order the connections were accepted, whichever check finished first. A check
        // that ends after the quit began keeps nothing: the quit has already closed the listed
        // connections, and the service may be gone.
        kept = ready && !shared->quitRequested && !shared->quitting;
        // Told it is accepted before it is listed: once listed, it is read and answered, and the
        // caller must read its acceptance first. A connection that cannot be told has broken, and
        // is not listed.
        if (kept) kept = connection->send({wire::FrameKind::Accepted, 0, {}});
        if (kept) {
            auto& list = shared->connections;
            list.insert(std::upper_bound(list.begin(), list.end(), connection,
                                         [](const auto& a, const auto& b) { return a->order() < b->order(); }),
                        connection);
        } else {
            // A refused caller counts as a client that has gone: a helper that only refused quits.
            forgetConnectionOf(*shared, peerPid);
            noteIfIdle(*shared);
        }
        shared->changed.notify_all();
    }
    if (!kept) {
        tellRefusal();
        connection->shutdown();
    }
    // The loop polls the new connection (or has room for another).
    shared->waker->wake();
}

bool HelperService::readFrom(HelperConnection& connection, const std::shared_ptr<HelperConnection>& shared) {
    char buf[16384];
    for (;;) {
        const ssize_t n = peer::receiveFrom(connection.fd(), buf, sizeof buf, connection.pid());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // all read for now
        if (n < 0 && errno == EPERM) {
            // The caller check holds for the process it looked at, not for another one that
            // shares its connection (a child that kept it across the caller's exec).
            logError("@Helper bytes from another process than the checked caller; connection closed");
            return false;
        }
        if (n <= 0) {
            // A frame cut off by the end of the stream gets its refusal, if anyone still listens.
            if (connection.reader().buffered() > 0) connection.reply(0, std::int64_t{-1});
            return false;
        }
        // Read while the caller lived, the bytes are its own; after that, nobody's.
        if (!connection.caller().alive()) return false;
        auto& reader = connection.reader();
        reader.append(std::string_view(buf, static_cast<std::size_t>(n)));
        // A request may carry a secret (a tunnel's keys): no copy of it stays once handed on.
        ::explicit_bzero(buf, static_cast<std::size_t>(n));
        for (;;) {
            auto r = reader.next();
            if (r.status == wire::DecodeStatus::NeedMore) break;
            // Only a whole request counts as use: a caller that trickles a frame byte by byte
            // stays idle, and does not keep its slot by that.
            connection.touch();
            if (r.status == wire::DecodeStatus::Frame) {
                handleFrame(shared, r.frame);
                for (auto& item : r.frame.items) ::explicit_bzero(item.data(), item.size());
                continue;
            }
            if (r.status == wire::DecodeStatus::Malformed) {
                print("Couldn't read file.");
                connection.reply(r.id.value_or(0), std::int64_t{-1});
                continue;
            }
            // An oversized length: the stream cannot be followed any further.
            print("Couldn't read file.");
            connection.reply(0, std::int64_t{-1});
            return false;
        }
        // One read per turn when the socket filled the buffer: the other clients get theirs.
        if (static_cast<std::size_t>(n) == sizeof buf) return true;
    }
}

void HelperService::handleFrame(const std::shared_ptr<HelperConnection>& connection, const wire::Frame& frame) {
    const std::uint32_t id = frame.id;
    if (frame.kind != wire::FrameKind::Command) {
        connection->reply(id, std::int64_t{-1});
        return;
    }
    if (frame.items.empty()) {
        connection->reply(id, std::int64_t{-1});
        return;
    }
    // A command's log lines go to the connection that sent it, never to another client: they may
    // hold the caller's kill-switch table, and the clients may be different users.
    const std::shared_ptr<AppLogger> logger = connection;
    logger->logWithStdErr("connectWithPaths - - - " + frame.items[0]);
    std::weak_ptr<HelperConnection> weak = connection;
    auto once = std::make_shared<std::atomic<bool>>(false);
    // Not idle while the command runs: the caller is waiting for its reply.
    connection->commandStarted();
    ReplyBlock reply = [weak, id, once](const ReplyValue& value) {
        if (once->exchange(true)) return;
        if (auto c = weak.lock()) {
            c->reply(id, value);
            c->commandEnded();
        }
    };
    // Tunnel commands answer the connection that asked and tell it the tunnel's course.
    if (TunnelProvider::handles(frame.items[0])) {
        tunnels_.run(frame.items, connection, reply);
        return;
    }
    if (!commands_.run(frame.items, logger, reply, connection->uid(), connection)) reply(std::int64_t{-1});
}

void HelperService::removeConnection(const std::shared_ptr<HelperConnection>& connection) {
    tunnels_.ownerGone(connection.get());
    std::lock_guard lock(shared_->mutex);
    auto& list = shared_->connections;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == connection) {
            list.erase(it);
            forgetConnectionOf(*shared_, connection->pid());
            break;
        }
    }
    noteIfIdle(*shared_);
    shared_->changed.notify_all();
}

}  // namespace morvex::helper
