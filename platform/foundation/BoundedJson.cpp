#include "foundation/BoundedJson.h"

#include "foundation/JsonTextReader.h"

#include <exception>
#include <limits>
#include <optional>
#include <vector>

namespace morvex::json {

namespace {

using nlohmann::json;

// Builds the document from the reader's events. It keeps its own stack of open containers, so the
// depth bound is checked when a container opens; the element counts that CBOR headers claim are
// ignored (the library's own builder throws for counts past max_size()).
class Builder {
public:
    explicit Builder(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    // The elements of the root object's array `key` go to `element`, as their events, as each is read.
    void streamArray(std::string_view key, const std::function<bool(Events)>& element) {
        streamKey_ = key;
        element_ = &element;
    }

    bool null() {
        return value([](Event& e) { e.kind = Event::Kind::null; }, [] { return json(nullptr); });
    }
    bool boolean(bool v) {
        return value([&](Event& e) { e.kind = Event::Kind::boolean; e.boolean = v; }, [&] { return json(v); });
    }
    bool number_integer(json::number_integer_t v) {
        return value([&](Event& e) { e.kind = Event::Kind::integer; e.integer = v; }, [&] { return json(v); });
    }
    bool number_unsigned(json::number_unsigned_t v) {
        return value([&](Event& e) { e.kind = Event::Kind::unsignedInteger; e.unsignedInteger = v; },
                     [&] { return json(v); });
    }
    bool number_float(json::number_float_t v, const std::string&) {
        return value([&](Event& e) { e.kind = Event::Kind::floating; e.floating = v; }, [&] { return json(v); });
    }
    bool string(json::string_t& v) {
        return value([&](Event& e) { e.kind = Event::Kind::string; e.text.assign(v); },
                     [&] { return json(std::move(v)); });
    }
    bool binary(json::binary_t& v) { return add(json::binary(std::vector<std::uint8_t>(v.begin(), v.end()))); }

    bool start_object(std::size_t) {
        if (recording()) return openRecorded(Event::Kind::startObject);
        return open(json::object());
    }
    bool key(json::string_t& k) {
        if (recording()) {
            Event& e = recordValue();
            e.kind = Event::Kind::key;
            e.text.assign(k);
            return true;
        }
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        if (recording() && elementDepth_ > 0) return closeRecorded(Event::Kind::endObject);
        return close();
    }
    bool start_array(std::size_t) {
        if (recording()) return openRecorded(Event::Kind::startArray);
        return open(json::array());
    }
    bool end_array() {
        if (recording() && elementDepth_ > 0) return closeRecorded(Event::Kind::endArray);
        return close();
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) {
        if (error_.empty()) error_ = "unreadable at byte " + std::to_string(position) + ": " + e.what();
        return false;
    }

    json& root() { return root_; }
    const std::string& error() const { return error_; }

private:
    // A value: recorded inside the streamed array (`record` fills its event), else built and added.
    template <class Record, class Build>
    bool value(Record record, Build build) {
        if (!recording()) return add(build());
        record(recordValue());
        return valueRecorded();
    }
    bool add(json&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            last_ = &root_;
            return true;
        }
        json& top = *open_.back();
        if (top.is_array()) {
            top.get_ref<json::array_t&>().push_back(std::move(v));
            last_ = &top.get_ref<json::array_t&>().back();
        } else {
            json& slot = top.get_ref<json::object_t&>()[key_];
            slot = std::move(v);
            last_ = &slot;
        }
        return true;
    }
    bool open(json&& container) {
        if (open_.size() >= maxDepth_) {
            error_ = std::string(kTooDeep);
            return false;
        }
        const bool streams = element_ && open_.size() == 1 && root_.is_object() && container.is_array() &&
                             key_ == streamKey_;
        if (streams && streamed_) {
            error_ = "\"" + std::string(streamKey_) + "\" given twice";
            return false;
        }
        add(std::move(container));
        open_.push_back(last_);
        if (streams) streamed_ = last_;
        return true;
    }
    bool close() {
        if (open_.empty()) return false;
        open_.pop_back();
        return true;
    }

    // Inside the streamed array, events are recorded, not built: the array stays the innermost
    // open container until it ends.
    bool recording() const { return streamed_ && !open_.empty() && open_.back() == streamed_; }
    // The next event's slot; slots are reused from element to element, texts keep their room.
    Event& recordValue() {
        if (used_ == events_.size()) events_.emplace_back();
        return events_[used_++];
    }
    bool valueRecorded() { return elementDepth_ == 0 ? handOver() : true; }
    bool openRecorded(Event::Kind kind) {
        if (open_.size() + elementDepth_ >= maxDepth_) {
            error_ = std::string(kTooDeep);
            return false;
        }
        recordValue().kind = kind;
        ++elementDepth_;
        return true;
    }
    bool closeRecorded(Event::Kind kind) {
        recordValue().kind = kind;
        return --elementDepth_ == 0 ? handOver() : true;
    }
    // One complete element of the streamed array: out to its reader.
    bool handOver() {
        const bool goOn = (*element_)(Events(events_.data(), used_));
        used_ = 0;
        return goOn;
    }

    std::size_t maxDepth_;
    json root_;
    json* last_ = nullptr;
    std::vector<json*> open_;
    std::string key_;
    std::string error_;
    std::string_view streamKey_;
    const std::function<bool(Events)>* element_ = nullptr;
    json* streamed_ = nullptr;
    std::vector<Event> events_;
    std::size_t used_ = 0;
    std::size_t elementDepth_ = 0;
};

template <class Run>
std::expected<json, std::string> build(std::size_t maxDepth, Run run) {
    Builder builder(maxDepth);
    try {
        if (!run(builder)) {
            return std::unexpected(builder.error().empty() ? std::string("unreadable") : builder.error());
        }
    } catch (const std::exception& e) {
        // The reader should report through parse_error; anything it throws instead is damage too.
        return std::unexpected(std::string("unreadable: ") + e.what());
    }
    return std::move(builder.root());
}

// The common shape of what the stores write, read directly: definite lengths, text strings,
// integers, maps, arrays, booleans and null. A text string is taken in one copy where the general
// reader below appends it byte by byte, which for the long values the preferences hold (the
// location list, some hundred kilobytes) was most of the start's reading of them. Anything
// outside that shape, anything nested past the bound and any damage gives nullopt, and the general
// reader reads the bytes again: it alone decides what is refused and why.
class DirectCbor {
public:
    DirectCbor(const std::uint8_t* data, std::size_t size, std::size_t maxDepth) : in_(data, size), maxDepth_(maxDepth) {}

    std::optional<json> document() {
        json out;
        if (!item(out, 0) || !in_.atEnd()) return std::nullopt;
        return out;
    }

private:
    bool text(std::string& out) {
        std::string_view view;
        if (!in_.text(view)) return false;
        out.assign(view);
        return true;
    }

    bool item(json& out, std::size_t depth) {
        if (in_.atEnd()) return false;
        const std::uint8_t initial = *in_.position();
        unsigned major = 0;
        std::uint64_t n = 0;
        if (!in_.head(major, n)) return false;
        switch (major) {
        case 0: out = static_cast<json::number_unsigned_t>(n); return true;
        case 1:
            if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
            out = static_cast<json::number_integer_t>(-1 - static_cast<std::int64_t>(n));
            return true;
        case 3: {
            std::string_view bytes;
            if (!in_.take(n, bytes)) return false;
            out = std::string(bytes);
            return true;
        }
        case 4:
        case 5: {
            if (depth >= maxDepth_) return false;
            // Each element takes at least a byte: a count the remaining bytes cannot hold is damage.
            if (n > in_.left()) return false;
            out = major == 4 ? json::array() : json::object();
            for (std::uint64_t i = 0; i < n; ++i) {
                json element;
                if (major == 4) {
                    if (!item(element, depth + 1)) return false;
                    out.get_ref<json::array_t&>().push_back(std::move(element));
                } else {
                    std::string key;
                    if (!text(key) || !item(element, depth + 1)) return false;
                    out.get_ref<json::object_t&>()[std::move(key)] = std::move(element);
                }
            }
            return true;
        }
        case 7:
            if (initial == 0xF4 || initial == 0xF5) out = initial == 0xF5;
            else if (initial == 0xF6) out = nullptr;
            else return false;  // floats and the rest: the general reader
            return true;
        default: return false;  // byte strings and tags: the general reader
        }
    }

    CborReader in_;
    std::size_t maxDepth_;
};

using detail::DirectText;
using detail::Unheard;

}  // namespace

nlohmann::json parseWhole(std::string_view text) {
    if (const auto at = text.find('\0'); at != std::string_view::npos)
        throw nlohmann::json::parse_error::create(101, at + 1, std::string(kNulInText), nullptr);
    return nlohmann::json::parse(text);
}

nlohmann::json parseWholeOrDiscarded(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

std::expected<nlohmann::json, std::string> parseText(std::string_view text, std::size_t maxDepth) {
    if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulInText));
    // Read directly; whatever that does not read to its end, the library reads again from the start.
    if (auto direct = build(maxDepth, [&](Builder& b) { return DirectText(text).read(b) == DirectText::Outcome::read; }))
        return direct;
    return build(maxDepth, [&](Builder& b) {
        return nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
    });
}

std::expected<nlohmann::json, std::string> parseTextStreaming(std::string_view text, std::string_view arrayKey,
                                                              const std::function<bool(Events)>& element,
                                                              std::size_t maxDepth) {
    if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulInText));
    // Elements cannot be taken back once handed over: the text is read directly only when a first
    // read for its shape alone has found that the direct reading takes all of it. (The second read
    // stops only where the builder or `element` says so, as the library's read would.)
    Unheard shape;
    if (DirectText(text).read(shape) == DirectText::Outcome::read) {
        return build(maxDepth, [&](Builder& b) {
            b.streamArray(arrayKey, element);
            return DirectText(text).read(b) == DirectText::Outcome::read;
        });
    }
    return build(maxDepth, [&](Builder& b) {
        b.streamArray(arrayKey, element);
        return nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
    });
}

nlohmann::json replay(Events events) {
    Builder b(std::numeric_limits<std::size_t>::max());  // the events were read within their bound
    for (const Event& e : events) {
        json::string_t text = e.text;
        switch (e.kind) {
        case Event::Kind::null: b.null(); break;
        case Event::Kind::boolean: b.boolean(e.boolean); break;
        case Event::Kind::integer: b.number_integer(e.integer); break;
        case Event::Kind::unsignedInteger: b.number_unsigned(e.unsignedInteger); break;
        case Event::Kind::floating: b.number_float(e.floating, text); break;
        case Event::Kind::string: b.string(text); break;
        case Event::Kind::key: b.key(text); break;
        case Event::Kind::startObject: b.start_object(0); break;
        case Event::Kind::endObject: b.end_object(); break;
        case Event::Kind::startArray: b.start_array(0); break;
        case Event::Kind::endArray: b.end_array(); break;
        }
    }
    return std::move(b.root());
}

bool CborReader::head(unsigned& major, std::uint64_t& argument) {
    if (p_ == end_) return false;
    const std::uint8_t initial = *p_++;
    major = initial >> 5;
    const unsigned info = initial & 0x1Fu;
    if (info < 24) {
        argument = info;
        return true;
    }
    if (info > 27) return false;
    const std::size_t bytes = std::size_t{1} << (info - 24);
    if (left() < bytes) return false;
    argument = 0;
    for (std::size_t i = 0; i < bytes; ++i) argument = argument << 8 | *p_++;
    return true;
}

bool CborReader::take(std::uint64_t n, std::string_view& bytes) {
    if (n > left()) return false;
    bytes = std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
    p_ += n;
    return true;
}

bool CborReader::text(std::string_view& out) {
    unsigned major = 0;
    std::uint64_t length = 0;
    return head(major, length) && major == 3 && take(length, out);
}

bool CborReader::skip(std::size_t maxDepth) {
    unsigned major = 0;
    std::uint64_t n = 0;
    if (!head(major, n)) return false;
    std::string_view ignored;
    switch (major) {
    case 0:
    case 1:
    case 7: return true;  // numbers, simple values and floats are all in the head
    case 2:
    case 3: return take(n, ignored);
    case 4:
    case 5: {
        if (maxDepth == 0) return false;
        // Every item takes at least a byte: a count the bytes cannot hold is refused before the walk.
        if (n > left() || (major == 5 && n > left() / 2)) return false;
        for (std::uint64_t i = 0; i < (major == 5 ? 2 * n : n); ++i)
            if (!skip(maxDepth - 1)) return false;
        return true;
    }
    default: return false;  // tags
    }
}

std::expected<nlohmann::json, std::string> parseCbor(const std::uint8_t* data, std::size_t size, std::size_t maxDepth) {
    if (auto direct = DirectCbor(data, size, maxDepth).document()) return std::move(*direct);
    return build(maxDepth, [&](Builder& b) {
        return nlohmann::json::sax_parse(data, data + size, &b, nlohmann::json::input_format_t::cbor, true);
    });
}

}  // namespace morvex::json
