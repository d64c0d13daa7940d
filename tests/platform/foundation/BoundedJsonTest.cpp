#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/BoundedJson.h"

using Json = nlohmann::json;

namespace {

std::vector<std::uint8_t> cbor(const Json& document) { return Json::to_cbor(document); }

std::expected<Json, std::string> read(const std::vector<std::uint8_t>& bytes, std::size_t depth = morvex::json::kMaxFileDepth) {
    return morvex::json::parseCbor(bytes.data(), bytes.size(), depth);
}

// What the stores write is read back as it was, whether the direct reading takes it (maps, text,
// integers) or hands it to the general one (floats, byte strings).
TEST(BoundedJsonTest, CborReadsBackWhatWasWritten) {
    const Json cases[] = {
        {{"k", "AppPreference.countries"}, {"v", {{"d", std::string(300 * 1024, 'Q')}}}},
        {{"k", "Zürich ✓"}, {"v", Json::array({1, "two", nullptr, true, false, Json::object(), Json::array()})}},
        Json::array({0, 23, 24, 255, 256, 65535, 65536, 4294967295u, 4294967296u, std::numeric_limits<std::uint64_t>::max()}),
        Json::array({-1, -24, -25, -256, -257, -65537, std::numeric_limits<std::int64_t>::min()}),
        Json::array({1.5, -0.0, 1e300}),
        Json::binary({1, 2, 3}),
        "",
        Json::object(),
    };
    for (const Json& c : cases) {
        const auto back = read(cbor(c));
        ASSERT_TRUE(back) << c.dump() << ": " << back.error();
        EXPECT_EQ(*back, c) << c.dump();
    }
}

TEST(BoundedJsonTest, CborThatIsCutShortRunsOnOrClaimsTooMuchIsRefused) {
    const Json document = {{"k", "key"}, {"v", {{"d", std::string(1000, 'x')}, {"n", Json::array({1, 2, 3})}}}};
    const auto whole = cbor(document);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_FALSE(read(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)))) << cut;
    }
    auto longer = whole;
    longer.push_back(0xF6);
    EXPECT_FALSE(read(longer)) << "a byte after the item";
    // An array claiming 2^64 - 1 elements over one byte, a text claiming more bytes than follow,
    // a map whose key is not text, and a tag.
    for (const std::vector<std::uint8_t>& bad : std::vector<std::vector<std::uint8_t>>{
             {0x9B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
             {0x7A, 0x7F, 0xFF, 0xFF, 0xFF, 0x61},
             {0xA1, 0x01, 0x02},
             {0xC1, 0x01},
         }) {
        EXPECT_FALSE(read(bad)) << bad.size();
    }
}

TEST(BoundedJsonTest, CborNestedPastTheBoundIsTooDeepAndAtTheBoundIsRead) {
    Json nested = Json::array();
    for (int i = 0; i < 9; ++i) nested = Json::array({nested});  // ten levels
    ASSERT_TRUE(read(cbor(nested), 10));
    const auto refused = read(cbor(nested), 9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), morvex::json::kTooDeep);
}

}  // namespace

namespace {

struct Streamed {
    std::expected<Json, std::string> rest;
    std::vector<Json> elements;
};

Streamed stream(std::string_view text, std::size_t stopAfter = SIZE_MAX, std::size_t depth = morvex::json::kMaxFileDepth) {
    Streamed out;
    out.rest = morvex::json::parseTextStreaming(
        text, "items",
        [&](morvex::json::Events events) {
            out.elements.push_back(morvex::json::replay(events));
            return out.elements.size() < stopAfter;
        },
        depth);
    return out;
}

}  // namespace

// The array's elements come out one by one, in order, whatever they are; the rest of the document
// is kept, with the array empty; an array of that name anywhere else is an ordinary value.
TEST(BoundedJsonTest, AStreamedArrayHandsOverEachElementAndKeepsTheRest) {
    const auto read = stream(R"({"before":1,"items":[{"a":[1,{"b":2}]},3,"four",null,[],[[5]]],)"
                             R"("after":{"items":[6]},"x":[7]})");
    ASSERT_TRUE(read.rest) << read.rest.error();
    EXPECT_EQ(*read.rest, Json::parse(R"({"before":1,"items":[],"after":{"items":[6]},"x":[7]})"));
    const std::vector<Json> expected = {Json::parse(R"({"a":[1,{"b":2}]})"), 3, "four", nullptr, Json::array(),
                                        Json::parse("[[5]]")};
    EXPECT_EQ(read.elements, expected);
}

TEST(BoundedJsonTest, AStreamedReadStopsWhereItsReaderOrTheTextSaysSo) {
    struct Case {
        const char* text;
        std::size_t stopAfter;
        std::size_t depth;
        std::size_t handedOver;
        const char* error;  // part of the reason; "" when the read succeeds
        const char* rest;   // what is left when it succeeds
    };
    const Case cases[] = {
        {R"({"items":[1,2,3]})", 2, 256, 2, "unreadable", ""},                  // the reader says stop
        {R"({"items":[1,2],"items":[3]})", SIZE_MAX, 256, 2, "given twice", ""},  // a second array of the name
        {R"({"items":[1,{"a":[[2]]}]})", SIZE_MAX, 3, 1, "nested too deeply", ""},
        {R"({"items":[[1]]})", SIZE_MAX, 3, 1, "", R"({"items":[]})"},         // at the bound: read
        {R"({"items":[1,2,)", SIZE_MAX, 256, 2, "unreadable at byte", ""},       // cut short after two
        {R"({"items":[1,2,3],"x":tru})", SIZE_MAX, 256, 3, "unreadable at byte", ""},  // damaged after the array
        {R"({"items":[1,2.5,3],"y":4})", SIZE_MAX, 256, 3, "", R"({"items":[],"y":4})"},  // a fraction among them
        {R"({"items":{"a":1}})", SIZE_MAX, 256, 0, "", R"({"items":{"a":1}})"},  // not an array: kept as it is
        {R"([{"items":[1]}])", SIZE_MAX, 256, 0, "", R"([{"items":[1]}])"},      // not at the top: kept
    };
    for (const auto& c : cases) {
        const auto read = stream(c.text, c.stopAfter, c.depth);
        EXPECT_EQ(read.elements.size(), c.handedOver) << c.text;
        if (*c.error) {
            ASSERT_FALSE(read.rest) << c.text;
            EXPECT_NE(read.rest.error().find(c.error), std::string::npos) << c.text << ": " << read.rest.error();
        } else {
            ASSERT_TRUE(read.rest) << c.text << ": " << read.rest.error();
            EXPECT_EQ(*read.rest, Json::parse(c.rest)) << c.text;
        }
    }
}

namespace {

// A document with the kind of each value spelt out: the library's == takes 1 as equal to 1u and
// to 1.0, and a reader must give each number the kind the library's reader gives it.
std::string kinds(const Json& j) {
    std::string out = std::to_string(static_cast<int>(j.type()));
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) out += "{" + Json(key).dump() + ":" + kinds(value) + "}";
    } else if (j.is_array()) {
        for (const auto& value : j) out += "[" + kinds(value) + "]";
    } else {
        out += j.dump();
    }
    return out;
}

}  // namespace

// Text reads as the library reads it, taken directly or left to the library: the same values of
// the same kinds, or refused where the library refuses. Each text is read alone and as the element
// of a streamed array.
TEST(BoundedJsonTest, TextReadsAsTheLibraryReadsIt) {
    using namespace std::string_literals;
    const std::string cases[] = {
        // read directly
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"},"":{}})", " \t\r\n[ 1 , -2 , 0 , -0 ]\n ", R"("")", "[]", "{}",
        R"("\" \\ \/ \b \f \n \r \t")", R"("\u0041\u00e9\u20AC\uD83D\uDE00\u0000\udbff\udfff")",
        "\"Zürich ✓ 😀 \u00DF\"", R"({"dup":1,"dup":[2]})", "18446744073709551615", "-9223372036854775808",
        "9223372036854775808", R"([[[{"x":[]}]]])",
        // left to the library
        "18446744073709551616", "-9223372036854775809", "1.5", "-0.0", "1e3", "[1E-3, 2]", "\xEF\xBB\xBF{}",
        // refused
        "", " ", "{", "[1,]", R"({"a":1,})", R"({"a" 1})", "{a:1}", "[01]", "[-]", "[1.]", "[.5]", "[+1]", "tru",
        "truex", "nul", "[1 2]", "{} {}", R"("open)", "\"ctrl\x01\"", R"("\x")", R"("\u12")", R"("\uD800")",
        R"("\uD800\u0041")", R"("\uDC00")", R"("\uD800x")", "\"\xC0\xAF\"", "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"", "\"\xFF\"", "[1]x", "'single'", "NaN", "[Infinity]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const Json library = Json::parse(text, nullptr, false);
        const auto read = morvex::json::parseText(text);
        ASSERT_EQ(bool(read), !library.is_discarded()) << (read ? kinds(*read) : read.error());
        if (read) {
            EXPECT_EQ(kinds(*read), kinds(library));
        }

        const std::string wrapped = R"({"items":[)" + text + "]}";
        const Json wrappedByLibrary = Json::parse(wrapped, nullptr, false);
        const auto streamed = stream(wrapped);
        ASSERT_EQ(bool(streamed.rest), !wrappedByLibrary.is_discarded());
        if (streamed.rest) {
            EXPECT_EQ(kinds(Json(streamed.elements)), kinds(wrappedByLibrary["items"]));
        }
    }
}

// The library takes a NUL byte for the end of a text, so that "{…}\0<anything>" reads as the object
// alone; no JSON text holds one, and every reader refuses it wherever it stands.
TEST(BoundedJsonTest, ANulByteAnywhereRefusesTheText) {
    using namespace std::string_literals;
    for (const std::string& text : {R"({"a":1})" "\0"s R"({"b":2})", "[1]\0"s, "{}\0\0\0"s, "\0{}"s, "\"a\0b\""s, "[1,\0 2]"s}) {
        SCOPED_TRACE(testing::PrintToString(text));
        const auto read = morvex::json::parseText(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), morvex::json::kNulInText);
        EXPECT_FALSE(stream(R"({"items":[)" + text + "]}").rest);
        EXPECT_THROW(morvex::json::parseWhole(text), Json::parse_error);
        EXPECT_TRUE(morvex::json::parseWholeOrDiscarded(text).is_discarded());
    }
    // An escaped NUL is a character like any other.
    EXPECT_EQ(morvex::json::parseWhole(R"(["\u0000"])"), Json::array({"\0"s}));
    EXPECT_TRUE(morvex::json::parseText(R"(["\u0000"])"));
}

