#pragma once
// The direct reader of JSON text behind foundation/BoundedJson.h: it reads the common shape of what
// the files and the SDK's server list hold faster than the library's reader, and hands anything
// else back to that reader. Only BoundedJson.cpp includes it.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::json::detail {

// A reader's events, taken by nothing: what a first read for the shape alone hands them to.
struct Unheard {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool string(std::string&) { return true; }
    bool key(std::string&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
};

// JSON text read directly, to the same events as the library's reader, for what the files and the
// SDK's server list hold: objects, arrays, strings (any escape, any well-formed UTF-8), integers
// that fit 64 bits, true, false and null. The library's reader takes a string a character at a
// time, and for a long server list that was most of the work of reading it. A fraction, an
// exponent, an integer past 64 bits, a byte order mark and all damage make the answer `unsure`:
// the general reader reads the text again and alone decides what it holds or why it is refused.
// So whatever this reader reads, the library reads the same; it never nests in the stack.
class DirectText {
public:
    enum class Outcome { read, refused, unsure };

    explicit DirectText(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    template <class Sink>
    Outcome read(Sink& sink) {
        std::vector<char> open;  // '{' or '[' for each container that has not closed
        bool wantValue = true;
        for (;;) {
            if (wantValue) {
                blanks();
                if (p_ == end_) return Outcome::unsure;
                switch (*p_) {
                case '{':
                case '[': {
                    const char opening = *p_++;
                    const bool object = opening == '{';
                    if (!(object ? sink.start_object(std::size_t(-1)) : sink.start_array(std::size_t(-1))))
                        return Outcome::refused;
                    blanks();
                    if (p_ != end_ && *p_ == (object ? '}' : ']')) {
                        ++p_;
                        if (!(object ? sink.end_object() : sink.end_array())) return Outcome::refused;
                        break;
                    }
                    open.push_back(opening);
                    if (const auto o = object ? member(sink) : Outcome::read; o != Outcome::read) return o;
                    continue;
                }
                case '"':
                    if (!string(text_)) return Outcome::unsure;
                    if (!sink.string(text_)) return Outcome::refused;
                    break;
                case 't':
                    if (!word("true")) return Outcome::unsure;
                    if (!sink.boolean(true)) return Outcome::refused;
                    break;
                case 'f':
                    if (!word("false")) return Outcome::unsure;
                    if (!sink.boolean(false)) return Outcome::refused;
                    break;
                case 'n':
                    if (!word("null")) return Outcome::unsure;
                    if (!sink.null()) return Outcome::refused;
                    break;
                default:
                    if (const auto o = number(sink); o != Outcome::read) return o;
                }
                wantValue = false;
            }
            // A value has ended: what follows is up to the container it is in.
            blanks();
            if (open.empty()) return p_ == end_ ? Outcome::read : Outcome::unsure;
            if (p_ == end_) return Outcome::unsure;
            const char container = open.back();
            if (*p_ == ',') {
                ++p_;
                if (container == '{') {
                    blanks();
                    if (const auto o = member(sink); o != Outcome::read) return o;
                }
                wantValue = true;
            } else if (*p_ == (container == '{' ? '}' : ']')) {
                ++p_;
                open.pop_back();
                if (!(container == '{' ? sink.end_object() : sink.end_array())) return Outcome::refused;
            } else {
                return Outcome::unsure;
            }
        }
    }

private:
    void blanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool word(std::string_view w) {
        if (std::size_t(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    // A member's key and its colon; its value comes next.
    template <class Sink>
    Outcome member(Sink& sink) {
        if (p_ == end_ || *p_ != '"' || !string(text_)) return Outcome::unsure;
        if (!sink.key(text_)) return Outcome::refused;
        blanks();
        if (p_ == end_ || *p_ != ':') return Outcome::unsure;
        ++p_;
        return Outcome::read;
    }

    // An integer without fraction or exponent that fits: unsigned when it has no sign, as the
    // library gives it (so "-0" is a signed zero).
    template <class Sink>
    Outcome number(Sink& sink) {
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return Outcome::unsure;
        std::uint64_t magnitude = 0;
        if (*p_ == '0') {
            ++p_;
        } else {
            for (; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
                const unsigned digit = unsigned(*p_ - '0');
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return Outcome::unsure;
                magnitude = magnitude * 10 + digit;
            }
        }
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return Outcome::unsure;
        if (!negative) return sink.number_unsigned(magnitude) ? Outcome::read : Outcome::refused;
        constexpr std::uint64_t lowest = std::uint64_t{1} << 63;  // the magnitude of int64's least
        if (magnitude > lowest) return Outcome::unsure;
        const std::int64_t value = magnitude == lowest ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
        return sink.number_integer(value) ? Outcome::read : Outcome::refused;
    }

    // A string from its opening quote, its escapes undone, into `out`; false for anything the
    // library refuses (a control character, a broken escape or surrogate, malformed UTF-8).
    bool string(std::string& out) {
        out.clear();
        ++p_;
        const char* run = p_;
        for (;;) {
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                out.append(run, p_);
                ++p_;
                if (!escape(out)) return false;
                run = p_;
            } else if (c < 0x80) {
                ++p_;
            } else if (!utf8()) {
                return false;
            }
        }
    }

    bool escape(std::string& out) {
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        std::uint32_t code = 0;
        if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    bool hex4(std::uint32_t& code) {
        if (end_ - p_ < 4) return false;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            unsigned digit = 0;
            if (c >= '0' && c <= '9') digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
            else return false;
            code = code << 4 | digit;
        }
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate, nothing
    // past U+10FFFF), stepped over.
    bool utf8() {
        const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const auto in = [](unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; };
        const unsigned char lead = b(0);
        std::ptrdiff_t length = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the byte after the lead
        if (in(lead, 0xC2, 0xDF)) length = 2;
        else if (lead == 0xE0) length = 3, lo = 0xA0;
        else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) length = 3;
        else if (lead == 0xED) length = 3, hi = 0x9F;
        else if (lead == 0xF0) length = 4, lo = 0x90;
        else if (in(lead, 0xF1, 0xF3)) length = 4;
        else if (lead == 0xF4) length = 4, hi = 0x8F;
        else return false;
        if (end_ - p_ < length || !in(b(1), lo, hi)) return false;
        for (std::ptrdiff_t i = 2; i < length; ++i)
            if (!in(b(i), 0x80, 0xBF)) return false;
        p_ += length;
        return true;
    }

    const char* p_;
    const char* end_;
    std::string text_;  // the string or key being read, its room kept from one to the next
};

}  // namespace morvex::json::detail
