/*
 * Base64 encoding and decoding with the standard alphabet and '=' padding, hexadecimal digit
 * parsing, and CRC-32. The decoder runs a fast pass over clean groups of four symbols, then
 * finishes the remaining text symbol by symbol, skipping blanks.
 */
#include "foundation/Codec.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace morvex {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const std::uint8_t* p, std::size_t n) {
    std::string out;
    // Four symbols for every started group of three bytes: n = 4 reserves (6 / 3) * 4 = 8.
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < n; i += 3) {
        std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte makes two symbols and "==". For "M" (77), 77 << 16 gives 19 ('T') and then
    // 16 ('Q'), so the output is "TQ==".
    if (i + 1 == n) {
        std::uint32_t v = p[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == n) {
        std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}
}  // namespace

std::string base64Encode(const Bytes& data) { return encode(data.data(), data.size()); }
std::string base64Encode(std::string_view data) {
    return encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

std::optional<Bytes> base64Decode(std::string_view text) {
    // Built once. Every byte outside the alphabet, '=' and blanks included, maps to -1.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
        return t;
    }();
    Bytes out;
    // Whole groups of four symbols without padding or spaces, four at a time (a long value is
    // decoded while the preferences load before the first window); the rest symbol by symbol.
    out.resize(text.size() / 4 * 3);
    std::uint8_t* to = out.data();
    std::size_t start = 0;
    for (; start + 4 <= text.size(); start += 4) {
        const int a = table[static_cast<unsigned char>(text[start])], b = table[static_cast<unsigned char>(text[start + 1])];
        const int c = table[static_cast<unsigned char>(text[start + 2])], d = table[static_cast<unsigned char>(text[start + 3])];
        // The first group holding padding, a blank or a foreign byte stops the fast pass. That
        // group, and everything after it, goes through the loop below.
        if ((a | b | c | d) < 0) break;
        const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
        *to++ = static_cast<std::uint8_t>(v >> 16);
        *to++ = static_cast<std::uint8_t>(v >> 8);
        *to++ = static_cast<std::uint8_t>(v);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    text.remove_prefix(start);
    // Fast-pass symbols are counted too, so the multiple-of-four check covers the whole text.
    std::size_t symbols = start;
    std::uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        if (padding) return std::nullopt;  // data after padding
        int v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        ++symbols;
        // The high bits that shift out of acc do not matter, since only the low bits are read. For
        // "TQ", acc = 19 << 6 | 16 = 1232 and bits = 12, giving byte (1232 >> 4) & 0xFF = 77.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Blanks do not count as symbols. The four leftover bits of "TQ==" are dropped.
    if (symbols % 4 != 0 || padding > 2) return std::nullopt;
    return out;
}

std::optional<std::uint32_t> parseHex(std::string_view digits) {
    // Eight digits at most, so "FFFFFFFF" = 4294967295 still fits in 32 bits.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
        // "1F" gives 1 * 16 + 15 = 31.
        value = value * 16 + digit;
    }
    return value;
}

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t previous) {
    // zlib's CRC-32 is the same checksum, several times faster than a byte-wise table; Qt has
    // zlib mapped already. Its length is an unsigned int, so a longer run goes in pieces.
    uLong c = previous;
    const auto* p = static_cast<const Bytef*>(data);
    // A size of 0 returns `previous` unchanged.
    while (size > 0) {
        // Each piece is at most 2^30 bytes, so it fits zlib's unsigned int length. Passing c back
        // in chains the pieces into one checksum.
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        c = ::crc32(c, p, piece);
        p += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(c);
}

}  // namespace morvex
