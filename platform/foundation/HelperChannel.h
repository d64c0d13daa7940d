#pragma once
// The client end of the privileged helper's socket: one connection, commands sent as frames,
// log lines handed to a callback as they arrive, and the one-element reply returned.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Error.h"
#include "foundation/FrameCodec.h"

namespace morvex {

inline constexpr std::string_view kHelperChannelErrorDomain = "HelperChannelErrorDomain";

// The one element of a reply: an exit status (or -1 for a refusal), or a text.
using HelperReply = std::variant<std::int64_t, std::string>;

// The helper's refusal of this program, as it told it (a Refused frame, FrameCodec.h): its kind
// (wire::kRefusal…) and its reason in the helper's words.
struct HelperRefusal {
    std::string kind;
    std::string reason;
    friend bool operator==(const HelperRefusal&, const HelperRefusal&) = default;
};

// How a connection to the helper failed, by what the application can tell the user.
enum class HelperFailure {
    Refused,       // the helper answered, and refused this program (helperRefusalOf says why)
    NotRunning,    // the helper's socket is there but nobody serves it, or it went away
    NotInstalled,  // there is no socket at the helper's place
    Other,         // no answer in time, or a frame that cannot be read
};

// Which failure an error of HelperChannel (or one carrying it as its underlying error) is.
HelperFailure helperFailureOf(const Error& error);
// The refusal an error carries (itself or underneath), when the helper refused this program.
std::optional<HelperRefusal> helperRefusalOf(const Error& error);
// The error `connect` answers for a refusal (EACCES, the refusal kept for helperRefusalOf).
Error helperRefusalError(const HelperRefusal& refusal);

class HelperChannel {
public:
    using LogHandler = std::function<void(std::string_view line)>;

    // Connects to the helper's socket and waits until the helper has checked this program and
    // accepted it (no byte may be sent before that); the error says why not (no such socket, a
    // refused program — the helper says why in a Refused frame, code EACCES, helperRefusalOf —, a
    // connection closed without a word, no answer within `timeout`). With `rootOnly`, a socket whose
    // listener is not root's is left at once (EPERM), unread: the helper runs as root, and a socket a
    // user made in its place would get the commands.
    static Result<HelperChannel> connect(const std::string& socketPath,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                         bool rootOnly = false);

    HelperChannel(HelperChannel&& other) noexcept;
    HelperChannel& operator=(HelperChannel&& other) noexcept;
    HelperChannel(const HelperChannel&) = delete;
    HelperChannel& operator=(const HelperChannel&) = delete;
    ~HelperChannel();

    // Sends the command list and waits for its reply; log lines that come first go to `onLog`.
    // A connection closed before the reply (a refused caller, a helper that went away) is an error.
    Result<HelperReply> call(const std::vector<std::string>& command, const LogHandler& onLog = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Sends raw bytes (tests that speak the wire format by hand).
    bool sendRaw(std::string_view bytes);
    // Hands the accepted connection's socket to a reader of its own (the tunnel's course comes on
    // it unasked); the channel is closed after.
    Result<int> release();
    int fd() const { return fd_; }
    void close();

private:
    explicit HelperChannel(int fd) : fd_(fd) {}
    Result<void> awaitAcceptance(std::chrono::milliseconds timeout);
    int fd_ = -1;
    std::uint32_t nextId_ = 1;
    wire::FrameReader reader_;
};

}  // namespace morvex
