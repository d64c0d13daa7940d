#pragma once
// One engine's tunnel as the provider drives it: an engine process that made a network interface,
// a state the provider polls, and an end. Each protocol's engine (WireGuardEngine, …) starts itself
// from a parsed intent and writes its own configuration from it.
//
// Threads: the provider calls an engine from one thread at a time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TunnelPassage.h"

namespace morvex::helper {

// What the provider itself sets up on the engine's interface once the engine runs: an address,
// the MTU, and the routes that send everything but the way to the server into the tunnel.
struct InterfacePlan {
    std::string address;    // IPv4, carried as /32
    int mtu = 1420;
    std::string server;     // the server's address: routed around the tunnel
    std::string gateway;    // the server's address inside the tunnel, when the engine learns it (IPv4)
};

// Bytes through the tunnel as an engine counts them itself.
struct EngineTraffic {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

struct EngineStatus {
    bool connected = false;                 // a live session with the server
    std::optional<std::string> failure;     // the engine can never come up this time, and why
};

// One time for an engine's whole start, from its launch to its answer to the last step: what one
// step took is left to the steps after it, each waiting as long as the engine runs and the time
// lasts. A step not done in time is named with the whole time (`text`, "20 s").
class StartBudget {
public:
    explicit StartBudget(std::chrono::milliseconds total)
        : until_(std::chrono::steady_clock::now() + total),
          text_(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(total).count()) + " s") {}
    std::chrono::milliseconds left() const {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now()));
    }
    bool over() const { return std::chrono::steady_clock::now() >= until_; }
    const std::string& text() const { return text_; }

private:
    std::chrono::steady_clock::time_point until_;
    std::string text_;
};

class TunnelEngine {
public:
    virtual ~TunnelEngine() = default;
    virtual std::string_view engineName() const = 0;
    virtual const std::string& interfaceName() const = 0;
    // Readable once the engine process has ended.
    virtual int pidfd() const = 0;
    // Readable when the engine has news (its control socket); -1 for an engine that is polled.
    virtual int eventFd() const { return -1; }
    virtual EngineStatus status() = 0;
    // Once up: the engine has found its session lost by itself (it restarted, or its link broke),
    // and why; none while the session lasts, and none for an engine that never tells.
    virtual std::optional<std::string> lost() { return std::nullopt; }
    // The bytes the engine counts; none for an engine whose interface's own counters are read
    // (those of an interface the provider set up).
    virtual std::optional<EngineTraffic> traffic() { return std::nullopt; }
    // What the engine wrote since the last call, line by line.
    virtual std::vector<std::string> takeOutputLines() = 0;
    // The interface set-up the provider does; none when the engine configures its own, or while
    // the engine does not know it yet (it may become known once the session is up).
    virtual std::optional<InterfacePlan> plan() const = 0;
    // The tunnel's resolvers as the server handed them in the session (IPv4), once known; none for
    // an engine whose server names none there (the intent carries them).
    virtual std::vector<std::string> resolvers() const { return {}; }
    // What the kill switch must let through for this tunnel: the interface the engine really
    // made, the server's ports, whether IPv6 goes through.
    virtual TunnelPassage passage() const = 0;
    // Ends the engine; its interface goes with it.
    virtual void stop() = 0;
};

}  // namespace morvex::helper
