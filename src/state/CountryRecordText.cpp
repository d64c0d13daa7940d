/*
 * Serializes a zevu::ZevuCountry as compact JSON by appending straight to one std::string, each
 * writer adding its keys in byte order of the key text and leaving out optional fields that are
 * unset. Members writes an object's braces and commas around the values that follow its key and
 * textKey calls, and putArray does the same for lists. Text is checked as it is copied: a byte
 * sequence that is not well-formed UTF-8 throws NotUtf8 from deep inside the writers, and only
 * write catches it, turning it into false. Protocol names go through a cache held by the instance
 * across write calls.
 */
#include "state/CountryRecordText.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace morvex {

namespace {

// Thrown where the coding would refuse the record; caught once, in write().
struct NotUtf8 {};

// The length of the UTF-8 sequence that starts at `p` (before `end`), 0 when there is none: no
// overlong form, no surrogate, nothing past U+10FFFF, no sequence cut short.
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    // Bytes left from p to end; tail refuses any index at or past it, so a sequence cut short by
    // the end of the text yields 0.
    const auto left = static_cast<std::size_t>(end - p);
    const unsigned char lead = p[0];
    // Whether byte i exists and lies in [low, high]; the defaults are the whole continuation
    // range, and the narrower second-byte ranges below are what shut out overlong forms,
    // surrogates and code points past U+10FFFF.
    auto tail = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < left && p[i] >= low && p[i] <= high;
    };
    // 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes; e.g. 0xC3 0xA9
    // gives 2.
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
    // After 0xE0 a second byte below 0xA0 would encode a value under U+0800, which fits in two
    // bytes.
    if (lead == 0xE0) return tail(1, 0xA0) && tail(2) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return tail(1) && tail(2) ? 3 : 0;
    // After 0xED a second byte above 0x9F would reach U+D800-U+DFFF, the surrogate range.
    if (lead == 0xED) return tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
    // After 0xF0 a second byte below 0x90 would encode a value under U+10000.
    if (lead == 0xF0) return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
    // After 0xF4 a second byte above 0x8F would pass U+10FFFF.
    if (lead == 0xF4) return tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    // A stray continuation byte (0x80-0xBF), 0xC0, 0xC1 or 0xF5-0xFF never starts a sequence.
    return 0;
}

// Writes text as a quoted JSON string, copying each run of bytes that needs no change in one
// append; e.g. the three bytes a"b are written as "a\"b" including the outer quotes.
void putString(std::string& out, std::string_view text) {
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* plain = p;  // start of the bytes not yet copied
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            const std::size_t n = utf8SequenceLength(p, end);
            // The string is abandoned halfway; out keeps a partial text that only write's false
            // result marks as unusable.
            if (n == 0) throw NotUtf8{};
            p += n;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        // The pending run goes out before the escape so the bytes keep their order.
        out.append(reinterpret_cast<const char*>(plain), static_cast<std::size_t>(p - plain));
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
        }
        plain = ++p;
    }
    // For text with nothing to escape this is the only copy.
    out.append(reinterpret_cast<const char*>(plain), static_cast<std::size_t>(end - plain));
    out += '"';
}

void putNumber(std::string& out, std::int64_t value) {
    char digits[24];
    // The longest int64 text, -9223372036854775808, is 20 characters, so the 24-byte buffer never
    // runs short and result.ptr always marks the end.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void putBool(std::string& out, bool value) { out += value ? "true" : "false"; }

// An object's members in the order written, which is the sorted order of their keys: each key is
// written after a comma unless it is the first.
class Members {
public:
    // The opening brace is written here and the closing one in the destructor, so an object closes
    // when its Members leaves scope, even while NotUtf8 unwinds.
    explicit Members(std::string& out) : out_(out) { out_ += '{'; }
    ~Members() { out_ += '}'; }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    // A key of the record's own (plain ASCII, nothing to escape).
    std::string& key(std::string_view name) {
        // The key returns out so that the caller writes exactly one value right after it; no value
        // or two values would break the text.
        next();
        out_ += '"';
        out_ += name;
        out_ += "\":";
        return out_;
    }
    // A key from the data, escaped and checked as any text is.
    std::string& textKey(std::string_view text) {
        next();
        putString(out_, text);
        out_ += ':';
        return out_;
    }

private:
    void next() {
        // A comma goes before every member except the first.
        if (!first_) out_ += ',';
        first_ = false;
    }

    std::string& out_;
    bool first_ = true;
};

// Writes values as a JSON list, calling put for each element with commas between; an empty vector
// gives [].
template <class T, class Put>
void putArray(std::string& out, const std::vector<T>& values, Put put) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        put(out, values[i]);
    }
    out += ']';
}

// Optionals are left out when unset, while latency, load, the flags and protocols (as [] when
// empty) are always written.
void putDataCenter(std::string& out, const zevu::ZevuDatacenters& d) {
    Members m(out);
    if (d.dataCenterId) putNumber(m.key("dataCenterId"), *d.dataCenterId);
    if (d.hostname) putString(m.key("hostname"), *d.hostname);
    if (d.ip) putString(m.key("ip"), *d.ip);
    putNumber(m.key("latency"), d.latency);
    putNumber(m.key("load"), d.load);
    if (d.nasIdentifier) putString(m.key("nasIdentifier"), *d.nasIdentifier);
    putBool(m.key("obfuscated"), d.obfuscated);
    putBool(m.key("p2p"), d.p2p);
    if (d.port) putNumber(m.key("port"), *d.port);
    if (!d.ports.empty()) {
        // The braces give ports its own scope, so its closing brace is written before the
        // protocols key; its members follow the iteration order of d.ports.
        Members ports(m.key("ports"));
        for (const auto& [word, port] : d.ports) putNumber(ports.textKey(word), port);
    }
    putArray(m.key("protocols"), d.protocols, [](std::string& o, const std::string& word) { putString(o, word); });
    putBool(m.key("quantumResistant"), d.quantumResistant);
}

void putDataCenters(std::string& out, const std::vector<zevu::ZevuDatacenters>& centres) {
    putArray(out, centres, putDataCenter);
}

// cityId and latency are always written, the other fields only when set.
void putCity(std::string& out, const zevu::ZevuCity& c) {
    Members m(out);
    putNumber(m.key("cityId"), c.cityId);
    if (c.country) putString(m.key("country"), *c.country);
    if (c.data_centers) putDataCenters(m.key("data_centers"), *c.data_centers);
    putNumber(m.key("latency"), c.latency);
    if (c.name) putString(m.key("name"), *c.name);
}

}  // namespace

// Linear search over the words seen so far, an unset word being a key like any other; the first
// record to bring a word stores its name, and every later record gets that stored name. The
// reference points into protocolNames_, so it holds only until the next call that adds a word.
const std::optional<std::string>& CountryRecordText::protocolName(const zevu::ZevuProtocol& protocol) {
    for (const auto& [word, name] : protocolNames_)
        if (word == protocol.protocol()) return name;
    return protocolNames_.emplace_back(protocol.protocol(), protocol.name()).second;
}

// out is cleared first, so no earlier text survives; on false it holds a partial object.
bool CountryRecordText::write(const zevu::ZevuCountry& country, std::string& out) {
    out.clear();
    try {
        Members m(out);
        // Byte order of keys puts "dataCenters" after "country" and before "iso_code".
        if (country.cities) putArray(m.key("cities"), *country.cities, putCity);
        if (country.country) putString(m.key("country"), *country.country);
        if (country.dataCenters) putDataCenters(m.key("dataCenters"), *country.dataCenters);
        if (country.iso_code) putString(m.key("iso_code"), *country.iso_code);
        putNumber(m.key("latency"), country.latency);
        if (country.name) putString(m.key("name"), *country.name);
        if (country.protocols) {
            putArray(m.key("protocols"), *country.protocols, [this](std::string& o, const zevu::ZevuProtocol& p) {
                Members protocol(o);
                // name is used before the next protocolName call, while its reference into the
                // cache is still valid.
                if (const auto& name = protocolName(p)) putString(protocol.key("name"), *name);
                if (const auto& word = p.protocol()) putString(protocol.key("protocol"), *word);
            });
        }
    } catch (const NotUtf8&) {
        return false;
    }
    return true;
}

}  // namespace morvex
