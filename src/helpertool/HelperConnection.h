#pragma once
// One accepted client of the helper's service (HelperService.h): the logger the commands write
// to, and the end replies go to. It holds the caller's process by its pidfd; nothing is sent once
// that process has ended. Its socket does not block: what the socket does not take at once waits
// in `pending_` for the event loop.
//
// Frames (foundation/FrameCodec.h) are a 4-byte length capped at 1 MiB, a kind, a call id and a
// list of UTF-8 strings; replies carry the command's id, log frames id 0 and go to the connection
// whose command wrote them, never to another client. An unknown command, a frame that is not a
// command and a malformed frame are each answered [-1]; a stream that cannot be followed (an
// oversized length) is closed after it.
//
// Threads: reader() is the event loop's alone; replies, log lines and the idle bookkeeping may come
// from any thread (the outgoing bytes under `writeMutex_`, the rest atomic).
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CallerProcess.h"
#include "CommandSet.h"
#include "TunnelProvider.h"
#include "foundation/FrameCodec.h"

namespace morvex::helper {

class HelperConnection final : public AppLogger, public CallerConnection, public TunnelOwner {
public:
    HelperConnection(int fd, BoundProcess caller, std::uint64_t order, std::function<void()> wakeLoop);
    ~HelperConnection() override;

    int fd() const { return fd_; }
    const BoundProcess& caller() const { return caller_; }
    pid_t pid() const { return caller_.pid(); }
    uid_t uid() const { return caller_.uid(); }
    std::uint64_t order() const { return order_; }
    wire::FrameReader& reader() { return reader_; }  // the loop's alone

    bool send(const wire::Frame& frame);
    // Writes what is waiting (the loop, when the socket has room); false once the connection broke.
    bool flush();
    bool hasPending();
    bool broken();
    void reply(std::uint32_t id, const ReplyValue& value);
    void logWithStdOut(std::string_view line) override;
    void logWithStdErr(std::string_view line) override;
    void shutdown();

    // Idle bookkeeping: the loop notes each whole request it reads, the commands their start and
    // their reply.
    void touch() { lastActivity_ = std::chrono::steady_clock::now().time_since_epoch().count(); }
    void commandStarted();
    void commandEnded();
    void setHeld(bool held) override;
    bool isHeld() const override { return held_; }
    // When the connection will have been idle for `bound`; nothing while it is held or a command of
    // its own runs.
    std::optional<std::chrono::steady_clock::time_point> idleDeadline(std::chrono::milliseconds bound) const;
    uid_t ownerUid() const override { return caller_.uid(); }
    void tunnelEvent(const std::vector<std::string>& items) override;
    void tunnelLog(std::string_view line) override { logWithStdErr(line); }
    // The connection that owns a tunnel listens for what the helper pushes: it is not idle.
    void holdForTunnel(bool held) override { setHeld(held); }

private:
    // Sends as much of `rest` as the socket takes now; false (and broken) on an error.
    bool writeSome(std::string_view& rest);
    void breakLocked();

    int fd_;
    BoundProcess caller_;
    std::uint64_t order_;
    std::function<void()> wakeLoop_;
    wire::FrameReader reader_;
    std::mutex writeMutex_;
    std::string pending_;
    bool broken_ = false;
    std::atomic<std::chrono::steady_clock::rep> lastActivity_{0};
    std::atomic<int> running_{0};
    std::atomic<bool> held_{false};
};

}  // namespace morvex::helper
