#pragma once
// A connection to charon's VICI control socket (a Unix stream socket), speaking the protocol of
// ViciCodec.h: commands with their answers, the events a command streams before its answer
// (list-sas streams "list-sa"), and events registered for, read as they come without blocking.
//
// Every wait is bounded. An answer that does not come in time is still owed: charon answers the
// requests of one connection in order, so when it comes it is read and dropped before the answer
// to a later request, with every event that came before it (those its command streamed, and any
// registered one meanwhile), and the connection stays usable. A frame charon sends that cannot be
// read, a request not written in time, or a closed socket ends the connection's use (each later
// call fails). Errors come back as `Error` of kViciErrorDomain with the errno (ETIMEDOUT, EPIPE,
// EPROTO for an unreadable frame or an answer of the wrong kind, ENOTSUP for a command or event
// charon does not know) and a message that names the step.
//
// Threads: one caller at a time.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "ViciCodec.h"
#include "foundation/Error.h"

namespace morvex::helper::vici {

inline constexpr std::string_view kViciErrorDomain = "ViciErrorDomain";

class Connection {
public:
    static Result<Connection> open(const std::filesystem::path& socketPath);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Sends a command and waits for its answer; events that come before the answer (those the
    // command streams, and any registered) go to `onEvent`.
    Result<Section> request(std::string_view command, const Section& arguments, std::chrono::milliseconds timeout,
                            const std::function<void(const Packet&)>& onEvent = {});
    // Registers for an event by name; its packets come through `request`'s `onEvent` or `events`.
    Result<void> subscribe(std::string_view event, std::chrono::milliseconds timeout);
    // The events that have arrived, without waiting.
    Result<std::vector<Packet>> events();
    int fd() const { return fd_; }

private:
    explicit Connection(int fd) : fd_(fd) {}
    Result<void> send(const Packet& packet, std::chrono::steady_clock::time_point until);
    // Reads until a packet other than an event is there (or, with `wait` false, what is there now).
    Result<std::optional<Packet>> receive(std::chrono::steady_clock::time_point until, bool wait,
                                          const std::function<void(const Packet&)>& onEvent);
    Result<void> broken(int code, std::string what);

    int fd_ = -1;
    FrameReader reader_;
    std::vector<Packet> events_;  // events read while waiting for an answer, not handed on
    std::size_t owed_ = 0;        // answers to requests given up on that charon has still to send
    std::string broken_;          // why the connection is no longer used
};

}  // namespace morvex::helper::vici
