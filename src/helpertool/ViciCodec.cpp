/*
 * Encodes VICI packets into length-prefixed frames and decodes them back, with Section as the tree
 * of keyed values, lists and nested sections in both directions. `encodeFrame` walks a Section
 * through the Writer, which records the first limit broken (name or value length, nesting, packet
 * size). `decodePacket` checks one packet body with the Reader, whose every read fails rather than
 * run past the end. FrameReader collects socket bytes, cuts them into frames by their four-byte
 * big-endian length and decodes each, keeping the first problem it meets. `wipe` clears value text
 * in a Section in place.
 */
#include "ViciCodec.h"

#include <string.h>

namespace morvex::helper::vici {

namespace {

// The element tags of a message body; decodePacket refuses any other byte where an element begins.
enum Element : std::uint8_t {
    kSectionStart = 1,
    kSectionEnd = 2,
    kKeyValue = 3,
    kListStart = 4,
    kListItem = 5,
    kListEnd = 6,
};

// A name's length travels in one byte and a value's in two, so these are the largest lengths each
// can carry.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxValue = 65535;

class Writer {
public:
    // Small packets (the secrets among them) are written without the bytes ever moving, so no
    // copy is left behind in memory given back.
    Writer() { out_.reserve(8192); }
    // The Writer stays good until its first refusal; later writes still append, but encodeFrame
    // returns no bytes once ok() is false.
    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    std::string& bytes() { return out_; }

    void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
    void name(std::string_view n) {
        // Empty names are refused too, matching Reader::name, which treats a zero length as an
        // error.
        if (n.empty() || n.size() > kMaxName) return refuse("a name is empty or longer than 255 bytes");
        byte(static_cast<std::uint8_t>(n.size()));
        out_.append(n);
    }
    void value(std::string_view v) {
        if (v.size() > kMaxValue) return refuse("a value is longer than 65535 bytes");
        // Two length bytes, high first: a 300-byte value is written as 0x01 0x2C, then its bytes.
        byte(static_cast<std::uint8_t>(v.size() >> 8));
        byte(static_cast<std::uint8_t>(v.size() & 0xff));
        out_.append(v);
    }
    void section(const Section& s, std::size_t depth) {
        // depth is 0 for the packet's message, so a child is refused once its depth would exceed
        // kMaxDepth, the same limit decodePacket applies to its open stack.
        if (depth > kMaxDepth) return refuse("sections nest too deep");
        for (const auto& e : s.entries) {
            // Checked per entry so a refused subtree stops the walk; entries already written stay
            // in out_ but are never returned.
            if (!ok()) return;
            switch (e.kind) {
            case Entry::Kind::value:
                byte(kKeyValue);
                name(e.key);
                value(e.value);
                break;
            case Entry::Kind::list:
                byte(kListStart);
                name(e.key);
                for (const auto& item : e.list) {
                    byte(kListItem);
                    value(item);
                }
                byte(kListEnd);
                break;
            case Entry::Kind::section:
                byte(kSectionStart);
                name(e.key);
                section(e.section, depth + 1);
                byte(kSectionEnd);
                break;
            }
        }
    }
    void refuse(const char* why) {
        // The first reason wins, so the caller hears of the earliest limit crossed.
        if (why_.empty()) why_ = why;
    }

private:
    std::string out_;
    std::string why_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : in_(bytes) {}
    bool atEnd() const { return at_ == in_.size(); }
    std::optional<std::uint8_t> byte() {
        if (at_ >= in_.size()) return std::nullopt;
        return static_cast<std::uint8_t>(in_[at_++]);
    }
    std::optional<std::string> take(std::size_t n) {
        // at_ never passes in_.size(), so the subtraction cannot wrap; a length past the end
        // yields nothing and leaves at_ where it was.
        if (in_.size() - at_ < n) return std::nullopt;
        std::string s(in_.substr(at_, n));
        at_ += n;
        return s;
    }
    std::optional<std::string> name() {
        const auto n = byte();
        // A zero length is refused, as Writer::name never writes an empty name.
        if (!n || *n == 0) return std::nullopt;
        return take(*n);
    }
    std::optional<std::string> value() {
        const auto hi = byte();
        const auto lo = byte();
        if (!hi || !lo) return std::nullopt;
        return take((static_cast<std::size_t>(*hi) << 8) | *lo);
    }

private:
    std::string_view in_;
    std::size_t at_ = 0;
};

// Every refusal is reported as a Decoded with no packet and the reason set.
Decoded refused(std::string why) {
    Decoded d;
    d.problem = std::move(why);
    return d;
}

}  // namespace

// Appends without looking for the key: duplicates are kept in order, and the lookups below see
// only the first.
Section& Section::set(std::string key, std::string value) {
    Entry e;
    e.key = std::move(key);
    e.kind = Entry::Kind::value;
    e.value = std::move(value);
    entries.push_back(std::move(e));
    return *this;
}

Section& Section::list(std::string key, std::vector<std::string> items) {
    Entry e;
    e.key = std::move(key);
    e.kind = Entry::Kind::list;
    e.list = std::move(items);
    entries.push_back(std::move(e));
    return *this;
}

Section& Section::section(std::string key, Section value) {
    Entry e;
    e.key = std::move(key);
    e.kind = Entry::Kind::section;
    e.section = std::move(value);
    entries.push_back(std::move(e));
    return *this;
}

// The first entry with the key decides: if it is of another kind the result is null, even when a
// later entry with the same key has the wanted kind.
const std::string* Section::text(std::string_view key) const {
    for (const auto& e : entries)
        if (e.key == key) return e.kind == Entry::Kind::value ? &e.value : nullptr;
    return nullptr;
}

const std::vector<std::string>* Section::items(std::string_view key) const {
    for (const auto& e : entries)
        if (e.key == key) return e.kind == Entry::Kind::list ? &e.list : nullptr;
    return nullptr;
}

const Section* Section::child(std::string_view key) const {
    for (const auto& e : entries)
        if (e.key == key) return e.kind == Entry::Kind::section ? &e.section : nullptr;
    return nullptr;
}

// encodeFrame and decodePacket both decide from hasName and hasMessage whether a name and a
// message follow the type byte, so the two agree on the layout.
bool hasName(PacketType type) {
    return type == PacketType::CommandRequest || type == PacketType::EventRegister || type == PacketType::EventUnregister ||
           type == PacketType::Event;
}

bool hasMessage(PacketType type) {
    return type == PacketType::CommandRequest || type == PacketType::CommandResponse || type == PacketType::Event;
}

std::optional<std::string> encodeFrame(const Packet& packet, std::string* why) {
    Writer w;
    // Four zero bytes hold the place of the length, which is known only once the body is written.
    w.bytes().assign(4, '\0');  // the length, written last
    w.byte(static_cast<std::uint8_t>(packet.type));
    if (hasName(packet.type)) w.name(packet.name);
    if (hasMessage(packet.type)) w.section(packet.message, 0);
    // The limit is on the body without its four length bytes, the same measure decodePacket and
    // FrameReader use.
    if (w.ok() && w.bytes().size() - 4 > kMaxPacket) w.refuse("the packet is longer than 512 KiB");
    if (!w.ok()) {
        if (why) *why = w.why();
        return std::nullopt;
    }
    std::string& out = w.bytes();
    // Big-endian: a 300-byte body gives the prefix 00 00 01 2C.
    const auto length = static_cast<std::uint32_t>(out.size() - 4);
    out[0] = static_cast<char>(length >> 24);
    out[1] = static_cast<char>((length >> 16) & 0xff);
    out[2] = static_cast<char>((length >> 8) & 0xff);
    out[3] = static_cast<char>(length & 0xff);
    // Moving the buffer out carries its reserved storage along, so the frame's bytes are not
    // copied on return.
    return std::move(out);
}

void wipe(Section& section) {
    for (auto& e : section.entries) {
        ::explicit_bzero(e.value.data(), e.value.size());
        for (auto& item : e.list) ::explicit_bzero(item.data(), item.size());
        wipe(e.section);
    }
}

Decoded decodePacket(std::string_view body) {
    // Refusing an empty body first guarantees a type byte, so dereferencing r.byte() below is
    // sound.
    if (body.empty()) return refused("an empty packet");
    if (body.size() > kMaxPacket) return refused("a packet longer than 512 KiB");
    Reader r(body);
    const auto type = *r.byte();
    if (type > static_cast<std::uint8_t>(PacketType::Event)) return refused("a packet of an unknown type");
    Packet packet;
    packet.type = static_cast<PacketType>(type);
    if (hasName(packet.type)) {
        auto name = r.name();
        if (!name) return refused("a packet's name is empty or runs past its end");
        packet.name = std::move(*name);
    }
    if (!hasMessage(packet.type)) {
        if (!r.atEnd()) return refused("bytes after a packet that carries no message");
        Decoded d;
        d.packet = std::move(packet);
        return d;
    }
    // The sections open now, innermost last; a list open at the innermost.
    std::vector<Section*> open{&packet.message};
    std::vector<std::string>* list = nullptr;
    while (!r.atEnd()) {
        const auto element = *r.byte();
        // While a list is open nothing else may be added to its parent, so `list`, a pointer into
        // the parent's entries, cannot be left dangling by a reallocation.
        if (list && element != kListItem && element != kListEnd) return refused("an element other than an item inside a list");
        switch (element) {
        case kSectionStart: {
            auto name = r.name();
            if (!name) return refused("a section's name is empty or runs past the packet");
            // open holds the message plus every section begun, so a section that would exceed
            // kMaxDepth levels is refused, the same limit the Writer keeps.
            if (open.size() > kMaxDepth) return refused("sections nest too deep");
            Section& parent = *open.back();
            parent.section(std::move(*name), {});
            open.push_back(&parent.entries.back().section);
            break;
        }
        case kSectionEnd:
            // The message itself, open[0], cannot be closed.
            if (open.size() == 1) return refused("a section ends that was never begun");
            open.pop_back();
            break;
        case kKeyValue: {
            auto name = r.name();
            if (!name) return refused("a key is empty or runs past the packet");
            auto value = r.value();
            if (!value) return refused("a value runs past the packet");
            open.back()->set(std::move(*name), std::move(*value));
            break;
        }
        case kListStart: {
            auto name = r.name();
            if (!name) return refused("a list's name is empty or runs past the packet");
            Section& parent = *open.back();
            parent.list(std::move(*name), {});
            // The list's items follow as kListItem elements until kListEnd.
            list = &parent.entries.back().list;
            break;
        }
        case kListItem: {
            if (!list) return refused("a list item outside a list");
            auto value = r.value();
            if (!value) return refused("a list item runs past the packet");
            list->push_back(std::move(*value));
            break;
        }
        case kListEnd:
            if (!list) return refused("a list ends that was never begun");
            list = nullptr;
            break;
        default:
            return refused("an element of an unknown type");
        }
    }
    // A body that ends inside a list or a section is refused, so each packet handed on is
    // complete.
    if (list) return refused("a list left open");
    if (open.size() != 1) return refused("a section left open");
    Decoded d;
    d.packet = std::move(packet);
    return d;
}

std::optional<Packet> FrameReader::next() {
    // With fewer than four bytes, the length itself has not yet arrived.
    if (failed() || buffer_.size() < 4) return std::nullopt;
    const auto b = [this](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[i])); };
    const std::uint32_t length = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    // A bad length leaves no way to find the next frame, so the buffer is dropped and the problem
    // recorded.
    if (length == 0 || length > kMaxPacket) {
        problem_ = length == 0 ? "a frame of no bytes" : "a frame longer than 512 KiB";
        buffer_.clear();
        return std::nullopt;
    }
    // The whole body must be buffered first: with 00 00 01 2C in front, next waits until 304 bytes
    // are there.
    if (buffer_.size() - 4 < length) return std::nullopt;
    auto decoded = decodePacket(std::string_view(buffer_).substr(4, length));
    // The frame is consumed before its decode is judged; on a refusal the rest is cleared as well,
    // since what follows can no longer be trusted.
    buffer_.erase(0, 4 + static_cast<std::size_t>(length));
    if (!decoded.packet) {
        problem_ = decoded.problem;
        buffer_.clear();
        return std::nullopt;
    }
    return std::move(decoded.packet);
}

}  // namespace morvex::helper::vici
