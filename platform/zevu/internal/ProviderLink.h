#pragma once
// The SDK's connection to the tunnel provider (the privileged helper): commands with their
// replies, and the tunnel's course (Event frames) as the provider pushes it. The connection is
// opened at the first command, checked and accepted by the provider like any of its callers, and
// kept: the provider sends a tunnel's events to the connection that started it, and ends a tunnel
// whose connection has gone (unless the kill switch holds the network).
//
// Threads: `call` blocks and may be made from any thread but the link's own reader; events are
// handed to the handler on the reader thread, in order. The handler must not call back into the link.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Error.h"
#include "foundation/HelperChannel.h"

namespace zevu::detail {

class ProviderLink {
public:
    using EventHandler = std::function<void(const std::vector<std::string>& items)>;
    // The connection has ended (the provider quit, or refused this program).
    using ClosedHandler = std::function<void()>;

    explicit ProviderLink(std::string socketPath);
    ~ProviderLink();
    ProviderLink(const ProviderLink&) = delete;
    ProviderLink& operator=(const ProviderLink&) = delete;

    void setHandlers(EventHandler onEvent, ClosedHandler onClosed);
    // With `rootOnly`, a socket whose listener is not root is refused (HelperChannel::connect).
    void setSocketPath(std::string socketPath, bool rootOnly = false);

    struct Answer {
        morvex::HelperReply reply;
        std::vector<std::string> log;  // the lines the provider sent this connection meanwhile
    };
    // Sends a command (connecting first when needed) and waits for its reply.
    morvex::Result<Answer> call(const std::vector<std::string>& command,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Closes the connection; a tunnel it started ends with it (unless the kill switch holds).
    void close();
    bool connected() const;

private:
    morvex::Result<void> ensureConnected(std::unique_lock<std::mutex>& lock);
    void readLoop(int fd, std::uint64_t generation);

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::string socketPath_;
    bool rootOnly_ = false;
    EventHandler onEvent_;
    ClosedHandler onClosed_;
    int fd_ = -1;
    int wakeFd_ = -1;               // ends the reader at close
    std::uint64_t generation_ = 0;  // one per connection
    std::uint32_t nextId_ = 1;
    std::map<std::uint32_t, morvex::HelperReply> replies_;
    std::vector<std::string> log_;
    std::thread reader_;
};

}  // namespace zevu::detail
