/*
 * Encodes and decodes the helper's length-prefixed frames. encodeFrame sizes the payload first, so
 * the big-endian length prefix is exact. decodeFrame checks that prefix against a cap, then walks
 * the kind, the id, the count and each length-prefixed item, refusing text that is not UTF-8 and
 * any trailing bytes. FrameReader feeds its buffered stream bytes to decodeFrame, shifts out each
 * frame it takes, and zeroes the bytes left behind, both when taking a frame and when growing.
 */
#include "foundation/FrameCodec.h"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace morvex::wire {

namespace {

// Most significant byte first: 0x00000102 is written as 00 00 01 02.
void putU32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 24) & 0xff));
    out.push_back(static_cast<char>((v >> 16) & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

// Does no bounds check: the caller must ensure `at + 4 <= data.size()`. The cast to unsigned char
// keeps bytes of 0x80 and above from sign-extending.
std::uint32_t getU32(std::string_view data, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Exactly the eight FrameKind values, 1 through 8.
bool knownKind(std::uint8_t k) { return k >= 1 && k <= 8; }

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    // The lead byte fixes the sequence length (2, 3 or 4) and its payload bits; a stray
    // continuation byte or a 0xf8+ byte fails at once.
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xe0) == 0xc0) { len = 2; cp = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { len = 3; cp = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { len = 4; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end of the text is invalid.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

std::optional<std::string> encodeFrame(const Frame& frame) {
    // One byte of kind, four of id, four of count, then four plus the size of each item: items
    // "ab" and "c" give 9 + 6 + 5 = 20.
    std::size_t payload = 1 + 4 + 4;
    for (const auto& s : frame.items) payload += 4 + s.size();
    // Checked before the casts to u32 below, so a prefix can never be truncated.
    if (payload > kMaxFramePayload) return std::nullopt;
    std::string out;
    out.reserve(kFrameHeaderSize + payload);
    putU32(out, static_cast<std::uint32_t>(payload));
    out.push_back(static_cast<char>(frame.kind));
    putU32(out, frame.id);
    putU32(out, static_cast<std::uint32_t>(frame.items.size()));
    for (const auto& s : frame.items) {
        putU32(out, static_cast<std::uint32_t>(s.size()));
        out.append(s);
    }
    return out;
}

DecodeResult decodeFrame(std::string_view data, std::size_t maxPayload) {
    DecodeResult r;
    // NeedMore with consumed 0: the caller waits for more bytes.
    if (data.size() < kFrameHeaderSize) return r;
    const std::uint32_t length = getU32(data, 0);
    // Rejected before waiting for the body, so a huge prefix cannot make a reader buffer without
    // bound; consumed stays 0.
    if (length > maxPayload) {
        r.status = DecodeStatus::Oversized;
        return r;
    }
    if (data.size() - kFrameHeaderSize < length) return r;
    // Set before the payload checks, so a Malformed result still says how many bytes to skip.
    r.consumed = kFrameHeaderSize + length;
    const std::string_view p = data.substr(kFrameHeaderSize, length);
    r.status = DecodeStatus::Malformed;
    if (p.size() < 5) return r;
    // Read once kind and id fit in five bytes, so even a malformed reply can be matched to its
    // call.
    r.id = getU32(p, 1);
    if (p.size() < 9 || !knownKind(static_cast<std::uint8_t>(p[0]))) return r;
    const std::uint32_t count = getU32(p, 5);
    // Every element takes at least its 4-byte length, which bounds the count before allocating.
    if (count > (p.size() - 9) / 4) return r;
    Frame f;
    f.kind = static_cast<FrameKind>(static_cast<std::uint8_t>(p[0]));
    f.id = *r.id;
    f.items.reserve(count);
    std::size_t at = 9;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Written as remaining-space comparisons, so `at + len` cannot overflow.
        if (p.size() - at < 4) return r;
        const std::uint32_t len = getU32(p, at);
        at += 4;
        if (p.size() - at < len) return r;
        std::string_view s = p.substr(at, len);
        if (!isValidUtf8(s)) return r;
        f.items.emplace_back(s);
        at += len;
    }
    // Bytes left after the last item make the frame malformed.
    if (at != p.size()) return r;
    r.status = DecodeStatus::Frame;
    r.frame = std::move(f);
    return r;
}

FrameReader::~FrameReader() { ::explicit_bzero(buffer_.data(), buffer_.size()); }

void FrameReader::append(std::string_view bytes) {
    // New capacity is the larger of double the old one and the size needed: capacity 16 holding
    // 10, appending 20, reserves 32.
    if (buffer_.size() + bytes.size() > buffer_.capacity()) {
        // Grown here rather than by the string, so that the storage left behind is wiped first.
        std::string grown;
        grown.reserve(std::max(2 * buffer_.capacity(), buffer_.size() + bytes.size()));
        grown.append(buffer_);
        ::explicit_bzero(buffer_.data(), buffer_.size());
        buffer_.swap(grown);
    }
    buffer_.append(bytes);
}

DecodeResult FrameReader::next() {
    // NeedMore and Oversized leave the buffer untouched.
    DecodeResult r = decodeFrame(buffer_, max_);
    if (r.status == DecodeStatus::Frame || r.status == DecodeStatus::Malformed) {
        const std::size_t rest = buffer_.size() - r.consumed;
        // A 30-byte buffer whose frame took 12 moves 18 bytes to the front, zeroes bytes 18 to 29,
        // then shrinks to 18.
        std::memmove(buffer_.data(), buffer_.data() + r.consumed, rest);
        ::explicit_bzero(buffer_.data() + rest, r.consumed);
        buffer_.resize(rest);
    }
    return r;
}

}  // namespace morvex::wire
