#pragma once
// Reading JSON text and CBOR that came from a file on disk, where any byte may be damaged.
//
// Both readers build the document without recursion deeper than `maxDepth` levels (a file nested
// deeper is refused, so a crafted file cannot overflow the stack here or in any recursive walk of
// the result), never allocate for sizes a header merely claims, and never throw: whatever the bytes,
// the answer is a document or the reason there is none.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvex::json {

// Deepest nesting any file reader accepts. Values the stores write stay well inside it
// (see kMaxValueDepth in Value.h).
inline constexpr std::size_t kMaxFileDepth = 256;

// The reason a reader gives for a document nested deeper than its bound; callers that must tell
// that case apart compare with it.
inline constexpr std::string_view kTooDeep = "nested too deeply";

// No JSON text holds a NUL byte (a string's control characters are escaped), but the library's
// own reader takes one for the end of the text, so that "{…}\0<anything>" reads as the object
// alone. Every reader here refuses a text with a NUL anywhere in it; text from outside that is
// read with the library directly goes through these two, which refuse it as the library refuses
// any other text that is not JSON.
inline constexpr std::string_view kNulInText = "a NUL byte in the text";
// Throws nlohmann::json::parse_error as nlohmann::json::parse does.
nlohmann::json parseWhole(std::string_view text);
// A discarded value (is_discarded()) for a text that is not JSON, as parse(text, nullptr, false).
nlohmann::json parseWholeOrDiscarded(std::string_view text);

// One JSON text, with nothing but blanks after it.
std::expected<nlohmann::json, std::string> parseText(std::string_view text, std::size_t maxDepth = kMaxFileDepth);
// One reader's event of a JSON text: a value, a key, or a container opening or closing.
struct Event {
    enum class Kind : std::uint8_t { null, boolean, integer, unsignedInteger, floating, string, key, startObject,
                                     endObject, startArray, endArray };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string text;  // a string's or a key's
};
using Events = std::span<const Event>;

// One JSON text whose top level is an object, with each element of its array `arrayKey` handed to
// `element` as the events that read it, one element at a time, and never kept: a long list is read
// without ever standing whole, and what a caller makes of it is not interleaved with a document's
// pieces. The events stay valid during the call only. The answer is the object with that array
// left empty. `element` answers false to stop the read (it keeps its own reason; the answer is then
// an error). The array may stand once only; the depth bound counts the elements' levels too.
std::expected<nlohmann::json, std::string> parseTextStreaming(std::string_view text, std::string_view arrayKey,
                                                              const std::function<bool(Events)>& element,
                                                              std::size_t maxDepth = kMaxFileDepth);
// The value that one complete element's events read.
nlohmann::json replay(Events events);

// One CBOR item filling the bytes exactly; tags are refused.
std::expected<nlohmann::json, std::string> parseCbor(const std::uint8_t* data, std::size_t size,
                                                     std::size_t maxDepth = kMaxFileDepth);

// Walks CBOR of definite lengths without building it, for a reader that wants one part of a
// document (the journal reads a record's key and leaves its value for later). Each call reads one
// thing or answers false, never reading past the end; after false the position is unspecified.
class CborReader {
public:
    CborReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    // One head: its major type and argument. False for an indefinite length or a reserved value.
    bool head(unsigned& major, std::uint64_t& argument);
    // The next `n` bytes.
    bool take(std::uint64_t n, std::string_view& bytes);
    // One text string.
    bool text(std::string_view& out);
    // Steps over one item nested at most `maxDepth` deep, checking only its shape. Tags and
    // indefinite lengths are refused.
    bool skip(std::size_t maxDepth);

    const std::uint8_t* position() const { return p_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    bool atEnd() const { return p_ == end_; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

}  // namespace morvex::json
