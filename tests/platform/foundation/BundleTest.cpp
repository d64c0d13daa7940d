/*
 * Checks how a bundle's resources are read, along with the codec helpers beneath them. Strings
 * tables parse into ordered key/value pairs. A Bundle built over a temporary directory reads
 * Resources/Info.json, finds resources and answers localized lookups. Base64, CRC-32 and hex
 * reading are checked against fixed cases. Each bundle case lays out its files with write() before
 * it builds the Bundle, which reads them from that directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "foundation/Bundle.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

using namespace morvex;

namespace {

// Missing parent folders are created first; an ofstream opened under a folder that does not exist
// yet, such as de.lproj, writes nothing and reports no error.
void write(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(StringsTableTest, ParsesCommentsEscapesAndRejectsBrokenText) {
    auto parsed = parseStringsTable(
        "/* header */\n\"a\" = \"one\";\n// line comment\n\"b.c\"=\"say \\\"hi\\\"\\n\";\n\"u\" = \"\\U00e9\";"
        "\"pair\" = \"\\uD83D\\uDE00\";");
    ASSERT_TRUE(parsed);
    // Comments yield no entries, so four pairs remain, in file order.
    ASSERT_EQ(parsed->size(), 4u);
    EXPECT_EQ((*parsed)[0], (std::pair<std::string, std::string>{"a", "one"}));
    EXPECT_EQ((*parsed)[1].second, "say \"hi\"\n");
    EXPECT_EQ((*parsed)[2].second, "é");
    EXPECT_EQ((*parsed)[3].second, "\xF0\x9F\x98\x80");
    // Escapes that are not four hex digits, or surrogates that do not pair up, make the text unreadable
    // (and must not throw).
    for (const char* broken : {"\"a\" = \"b\"", "\"a\" \"b\";", "a = \"b\";", "\"a\" = \"b",
                               "\"a\" = \"\\uZZZZ\";", "\"a\" = \"\\u12\";", "\"a\" = \"\\u-123\";",
                               "\"a\" = \"\\uD83D\";", "\"a\" = \"\\uD83D\\u0041\";", "\"a\" = \"\\uDE00\";"}) {
        // A missing semicolon, missing '=', unquoted key, unclosed value, non-hex or short escape,
        // and a lone or unmatched surrogate: each gives no table at all.
        EXPECT_FALSE(parseStringsTable(broken)) << broken;
    }
}

TEST(BundleTest, InfoResourcesAndLocalizedLookups) {
    test::TempDir dir;
    // Count is a number, so string() gives nullopt for it while object() still reads it as 3.
    write(dir.path() / "Resources/Info.json", R"({"Application Bundle identifier": "com.x", "Release Code": "DEV", "Count": 3})");
    write(dir.path() / "Resources/countries.json", "[]");
    write(dir.path() / "Resources/en.lproj/Localizable.strings", "\"hello\" = \"Hello\"; \"only.en\" = \"English\";");
    // A key given twice keeps its last value; escaped keys and values read unescaped.
    write(dir.path() / "Resources/de.lproj/Localizable.strings",
          "\"hello\" = \"Hi\"; \"b\" = \"Be\"; \"hello\" = \"Hallo\"; \"say \\\"x\\\"\" = \"sag \\\"x\\\"\\n\"; \"a\" = \"\";");
    Bundle b(dir.path());
    EXPECT_EQ(b.bundleIdentifier(), "com.x");
    EXPECT_EQ(b.string("Release Code"), "DEV");
    EXPECT_EQ(b.string("Count"), std::nullopt);
    EXPECT_EQ(b.object("Count")->toInteger(), 3);
    EXPECT_EQ(b.pathForResource("countries", "json"), dir.path() / "Resources/countries.json");
    EXPECT_FALSE(b.pathForResource("missing", "json"));
    // Each .lproj folder yields one localization, here listed as de then en.
    EXPECT_EQ(b.localizations(), (std::vector<std::string>{"de", "en"}));

    b.setLocalization("de");
    EXPECT_EQ(b.localizedString("hello"), "Hallo");
    EXPECT_EQ(b.localizedString("b"), "Be");
    EXPECT_EQ(b.localizedString("say \"x\""), "sag \"x\"\n");
    // An empty value is present, so lookup() gives "" rather than nullopt.
    EXPECT_EQ(b.lookup("de", "a"), "");
    // A key the chosen table lacks falls back to the en table, and failing that to the key itself.
    EXPECT_EQ(b.localizedString("only.en"), "English");
    EXPECT_EQ(b.localizedString("missing.key"), "missing.key");
    // lookup() asks one table only, so it gives nullopt where localizedString() falls back.
    EXPECT_EQ(b.lookup("de", "only.en"), std::nullopt);
}

TEST(BundleTest, InfoValuesThatDoNotReadAreReportedAndLeftEmpty) {
    // 100000 levels of nesting, a top-level array and a text cut short must each leave the whole
    // dictionary empty, not keep the readable Release Code, and log the damage.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text : {"{\"Release Code\": \"DEV\", \"Deep\": " + deep + "}", std::string("[1]"),
                                    std::string("{\"Release Code\": ")}) {
        SCOPED_TRACE(text.substr(0, 40));
        test::TempDir dir;
        write(dir.path() / "Resources/Info.json", text);
        log::Capture capture;
        Bundle b(dir.path());
        EXPECT_TRUE(b.infoDictionary().empty());
        EXPECT_TRUE(capture.containsText("Info.json is damaged"));
    }
}

TEST(BundleTest, TheBuiltApplicationBundleHasItsIdentity) {
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.morvex.mac.vpn");
    EXPECT_EQ(Bundle::main().string("Release Code"), "PRODUCTION");
}

TEST(CodecTest, Base64RoundTripsAndRejectsGarbage) {
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        EXPECT_EQ(toString(*base64Decode(base64Encode(s))), s);
    }
    EXPECT_EQ(base64Encode(std::string_view("foobar")), "Zm9vYmFy");
    EXPECT_FALSE(base64Decode("Zm9v!"));
    // Three symbols with no padding make no whole group and are refused.
    EXPECT_FALSE(base64Decode("Zm9"));
    // 0xCBF43926 is the standard CRC-32 check value of "123456789"; the next line passes the first
    // run's result as the starting value to carry the checksum over a second run.
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("6789", 4, crc32("12345", 5)), 0xCBF43926u) << "a checksum carried on over a second run";
}

// Whole groups are decoded four symbols at a time and the rest one by one: the cases where a
// group breaks that run (spaces, padding, a bad symbol) give what the plain reading gives.
TEST(CodecTest, Base64DecodesAcrossSpacesAndPaddingAndRejectsWhatFollowsPadding) {
    const struct {
        const char* text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\nYmFy", "foobar"},
        {"Zm9 vYm\r\nFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy!", std::nullopt},
        {"Zm8=Zm9v", std::nullopt},
        {"Zm9vY", std::nullopt},
        {"Zm9vYg===", std::nullopt},
    };
    // A symbol after padding, a lone fifth symbol, a third '=' and a bad symbol are each refused;
    // spaces and line breaks inside a group are skipped.
    for (const auto& c : cases) {
        const auto decoded = base64Decode(c.text);
        if (!c.decoded) {
            EXPECT_FALSE(decoded) << c.text;
            continue;
        }
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(toString(*decoded), *c.decoded) << c.text;
    }
}

// The one hex reader of the strings tables' "\u" escapes and the colour table's "#RRGGBB": every
// digit's value in both cases, and the characters just outside each digit range refused.
TEST(CodecTest, HexDigitsReadInEitherCaseAndNothingElseReads) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0", 0u}, {"9", 9u}, {"a", 10u}, {"f", 15u}, {"A", 10u}, {"F", 15u},
        {"D83d", 0xD83Du}, {"ff", 255u}, {"FFFFFFFF", 0xFFFFFFFFu}, {"0123abCD", 0x0123ABCDu},
        {"", std::nullopt}, {"100000000", std::nullopt}, {"g", std::nullopt}, {"G", std::nullopt},
        {"/", std::nullopt}, {":", std::nullopt}, {"@", std::nullopt}, {"`", std::nullopt},
        {"-1", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt}, {"0x1", std::nullopt},
    };
    // Eight digits fill 32 bits, so a ninth overflows and is refused, as are signs, spaces and a
    // 0x prefix.
    for (const auto& c : cases) EXPECT_EQ(parseHex(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
