#pragma once
// strongSwan's VICI protocol, the frames and messages charon speaks on its control socket, as pure
// functions over bytes (Vici.h sends and reads them on a socket; CharonEngine drives charon with
// them). The helper speaks the protocol itself: libvici ships without a header in Debian.
//
// A frame is a 32-bit big-endian length and a packet of that length. A packet is a type byte; for a
// command request, an event registration or unregistration and an event, a name (one length byte
// and the name); and for a command request, a command response and an event, a message. A message
// is a sequence of elements, each a type byte:
//   1 SECTION_START name    2 SECTION_END    3 KEY_VALUE name value    4 LIST_START name
//   5 LIST_ITEM value       6 LIST_END
// where a name is one length byte and 1-255 bytes and a value is a 16-bit big-endian length and
// 0-65535 bytes (values are bytes: a key may be binary).
//
// Decoding trusts nothing of what it reads: a length that runs past its packet, an element of an
// unknown type, a section or list end with nothing open, an item outside a list or any other
// element inside one, a section or list left open, nesting deeper than kMaxDepth, trailing bytes
// after a packet that carries no message, an empty name, and a frame longer than kMaxPacket each
// make the packet unreadable (a problem, never a partial packet). Only the standard library, kept
// to C++20, so the fuzz target builds it alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::helper::vici {

// charon's own limit on a packet (VICI_MESSAGE_SIZE_MAX is 512 KiB).
inline constexpr std::size_t kMaxPacket = 512 * 1024;
// Sections and lists nested deeper than this are refused (charon's own messages nest 4 deep).
inline constexpr std::size_t kMaxDepth = 16;

enum class PacketType : std::uint8_t {
    CommandRequest = 0,
    CommandResponse = 1,
    CommandUnknown = 2,
    EventRegister = 3,
    EventUnregister = 4,
    EventConfirm = 5,
    EventUnknown = 6,
    Event = 7,
};

struct Entry;

// A message, or a section of one: its entries in order. Keys are unique in what the helper builds;
// in what it reads, a lookup finds the first.
struct Section {
    std::vector<Entry> entries;

    Section& set(std::string key, std::string value);
    Section& list(std::string key, std::vector<std::string> items);
    Section& section(std::string key, Section value);

    // The value, list or section under `key`; none when there is none of that kind.
    const std::string* text(std::string_view key) const;
    const std::vector<std::string>* items(std::string_view key) const;
    const Section* child(std::string_view key) const;

    friend bool operator==(const Section&, const Section&) = default;
};

struct Entry {
    enum class Kind { value, list, section };
    std::string key;
    Kind kind = Kind::value;
    std::string value;
    std::vector<std::string> list;
    Section section;

    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Packet {
    PacketType type = PacketType::CommandRequest;
    std::string name;   // the command's or the event's name (for the types that carry one)
    Section message;    // for the types that carry one

    friend bool operator==(const Packet&, const Packet&) = default;
};

// Whether a packet of this type carries a name, a message.
bool hasName(PacketType type);
bool hasMessage(PacketType type);

// The frame (length and packet) for `packet`; nothing when it cannot be written: a name that is
// empty or longer than 255 bytes, a value longer than 65535 bytes, nesting deeper than kMaxDepth,
// or more than kMaxPacket bytes in all. `why` then says which.
std::optional<std::string> encodeFrame(const Packet& packet, std::string* why = nullptr);

// Overwrites every value and list item of a section, and of those under it, with zeros (a message
// that carried a secret, once sent).
void wipe(Section& section);

struct Decoded {
    std::optional<Packet> packet;
    std::string problem;  // why there is none; never holds a value read
};
// Reads one packet (the frame's body, without its length).
Decoded decodePacket(std::string_view body);

// Cuts a byte stream into packets: bytes go in as they arrive, whole packets come out.
class FrameReader {
public:
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next packet, when a whole frame is there. A frame that is unreadable, or announces more
    // than kMaxPacket bytes (or none), sets `failed` for good: the stream cannot be trusted past it.
    std::optional<Packet> next();
    bool failed() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Bytes held that make no whole frame yet.
    std::size_t pending() const { return buffer_.size(); }

private:
    std::string buffer_;
    std::string problem_;
};

}  // namespace morvex::helper::vici
