// Fuzz target of the JSON text reader: whatever the bytes, it reads what nlohmann's own reader
// reads, with each number of the same kind, and refuses what that refuses (a document nested past
// the bound is the one thing only it refuses; a NUL byte anywhere, which the library takes for the
// end of the text, is refused by both the reader and parseWholeOrDiscarded, the library's reading
// for text from outside). The same holds for a streamed array's elements.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/BoundedJson.h"

using nlohmann::json;

namespace {

// Whether two documents hold the same values of the same kinds (json's == takes 1 for 1u and 1.0).
bool same(const json& a, const json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !same(*i, *j)) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

void compare(const std::string& text) {
    const json library = morvex::json::parseWholeOrDiscarded(text);
    const auto read = morvex::json::parseText(text);
    if (!read && read.error() == morvex::json::kTooDeep) return;
    if (bool(read) == library.is_discarded()) std::abort();
    if (read && !same(*read, library)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    compare(text);

    // As the elements of a streamed array: each one handed over once, as the library reads it.
    const std::string wrapped = "{\"items\":[" + text + "]}";
    const json library = morvex::json::parseWholeOrDiscarded(wrapped);
    std::vector<json> elements;
    const auto rest = morvex::json::parseTextStreaming(wrapped, "items", [&](morvex::json::Events events) {
        elements.push_back(morvex::json::replay(events));
        return true;
    });
    if (!rest && rest.error() == morvex::json::kTooDeep) return 0;
    if (bool(rest) == library.is_discarded()) std::abort();
    if (rest && !same(json(elements), library["items"])) std::abort();
    return 0;
}
