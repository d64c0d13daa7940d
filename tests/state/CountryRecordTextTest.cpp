// The SDK's country records written as text directly: the same bytes as the records' JSON coding,
// over records with odd fields, and a cached list of any size read back as it was stored.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <filesystem>

#include "foundation/Paths.h"
#include "state/CountryCache.h"
#include "state/CountryRecordText.h"
#include "support/TestSupport.h"

using namespace morvex;
using zevu::ZevuCity;
using zevu::ZevuCountry;
using zevu::ZevuDatacenters;
using zevu::ZevuProtocol;

namespace {

ZevuDatacenters fullCentre() {
    ZevuDatacenters d;
    d.dataCenterId = 100000001;
    d.latency = 42;
    d.ip = "198.51.100.7";
    d.hostname = "de1.zevu.invalid";
    d.port = 443;
    d.ports = {{"IKEV", 500}, {"TCP", 443}, {"UDP", 1194}, {"WireGuard", 51820}};
    d.protocols = {"IKEV", "TCP", "UDP", "WireGuard"};
    d.nasIdentifier = "de1-nas";
    d.p2p = true;
    d.quantumResistant = true;
    d.obfuscated = true;
    d.load = 73;
    return d;
}

ZevuCountry fullCountry() {
    ZevuCountry c;
    c.country = "DE";
    c.name = "Germany";
    c.iso_code = "DE";
    ZevuCity city;
    city.cityId = 10000001;
    city.name = "Frankfurt";
    city.country = "DE";
    city.data_centers = std::vector{fullCentre(), ZevuDatacenters{}};
    city.latency = 12;
    c.cities = std::vector{city, ZevuCity{}};
    c.dataCenters = city.data_centers;
    c.protocols = std::vector{ZevuProtocol("WireGuard"), ZevuProtocol("ikev"), ZevuProtocol("Carrier pigeon"),
                              ZevuProtocol(), ZevuProtocol("WireGuard")};
    c.latency = 12;
    return c;
}

struct Case {
    const char* name;
    ZevuCountry country;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"every field present", fullCountry()});
    out.push_back({"nothing but defaults", ZevuCountry{}});
    {
        ZevuCountry c;
        c.name = "Land";
        c.cities = std::vector<ZevuCity>{};
        c.dataCenters = std::vector<ZevuDatacenters>{};
        c.protocols = std::vector<ZevuProtocol>{};
        out.push_back({"empty lists", c});
    }
    {
        ZevuCountry c;
        c.name = "C\u00f4te d\u2019Ivoire \U0001F1E8\U0001F1EE \u4e2d\u56fd \u0627\u0644\u0645\u063a\u0631\u0628";
        c.country = "\x7f/<\u00e9>\u20ac";
        out.push_back({"text beyond ASCII", c});
    }
    {
        ZevuCountry c;
        c.name = std::string("quote \" backslash \\ slash / tab \t line \n return \r feed \f back \b nul ") +
                 std::string(1, '\0') + " \x01\x1f end";
        c.iso_code = "\"\\";
        ZevuDatacenters d;
        d.ports = {{"we\"ird\n", 1}, {"", 0}};
        d.protocols = {"", "\t"};
        c.dataCenters = std::vector{d};
        out.push_back({"characters that are escaped", c});
    }
    {
        ZevuCountry c;
        c.latency = std::numeric_limits<std::int64_t>::max();
        ZevuCity city;
        city.cityId = std::numeric_limits<std::int64_t>::min();
        city.latency = -1;
        ZevuDatacenters d = fullCentre();
        d.dataCenterId = std::numeric_limits<std::int64_t>::max();
        d.port = std::numeric_limits<int>::min();
        d.load = -7;
        d.ports = {{"UDP", std::numeric_limits<int>::max()}};
        city.data_centers = std::vector{d};
        c.cities = std::vector{city};
        out.push_back({"numbers at their bounds", c});
    }
    return out;
}

TEST(CountryRecordTextTest, TheTextIsTheCodingsOwnForEveryRecord) {
    CountryRecordText encoder;
    std::string text;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(encoder.write(c.country, text));
        EXPECT_EQ(text, nlohmann::json(c.country).dump());
        EXPECT_EQ(nlohmann::json::parse(text).get<ZevuCountry>(), c.country) << "reads back as the record";
    }
    // The same encoder again, the records in another order: nothing of one record leaks into the next.
    auto reversed = cases();
    std::reverse(reversed.begin(), reversed.end());
    for (const auto& c : reversed) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(encoder.write(c.country, text));
        EXPECT_EQ(text, nlohmann::json(c.country).dump());
    }
}

// Text that is not UTF-8 anywhere in a record: the coding refuses the record, and so does the writer.
TEST(CountryRecordTextTest, ARecordWithTextThatIsNotUtf8IsRefusedAsTheCodingRefusesIt) {
    const std::vector<std::pair<const char*, std::string>> badTexts = {
        {"a lone continuation byte", "a\x80z"},
        {"a sequence cut short at the end", "Z\xc3"},
        {"a sequence cut short inside", "\xe2\x82z"},
        {"an overlong slash", "\xc0\xaf"},
        {"an overlong three-byte form", "\xe0\x80\xaf"},
        {"a surrogate", "\xed\xa0\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80"},
        {"a byte never used", "\xff"},
    };
    using Place = void (*)(ZevuCountry&, const std::string&);
    const std::vector<std::pair<const char*, Place>> places = {
        {"country name", [](ZevuCountry& c, const std::string& t) { c.name = t; }},
        {"city name", [](ZevuCountry& c, const std::string& t) { (*c.cities)[0].name = t; }},
        {"host name", [](ZevuCountry& c, const std::string& t) { (*c.dataCenters)[0].hostname = t; }},
        {"port's protocol word", [](ZevuCountry& c, const std::string& t) { (*c.dataCenters)[0].ports[t] = 1; }},
        {"protocol word", [](ZevuCountry& c, const std::string& t) { c.protocols->emplace_back(t); }},
    };
    CountryRecordText encoder;
    std::string text;
    for (const auto& [what, bad] : badTexts) {
        for (const auto& [where, place] : places) {
            SCOPED_TRACE(std::string(what) + " in the " + where);
            ZevuCountry c = fullCountry();
            place(c, bad);
            EXPECT_THROW((void)nlohmann::json(c).dump(), nlohmann::json::type_error) << "the control: the coding refuses it";
            EXPECT_FALSE(encoder.write(c, text));
        }
    }
    // The control the other way: the longest valid sequences at each boundary are taken.
    ZevuCountry c;
    c.name = "\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf";
    ASSERT_TRUE(encoder.write(c, text));
    EXPECT_EQ(text, nlohmann::json(c).dump());
}

class CountryCacheEncodingTest : public test::TempConfigTest {};

// A list many times the writer's buffer, with a record that cannot be stored among them: every other
// record reads back as it was, in order, and the file holds the coding's own text.
TEST_F(CountryCacheEncodingTest, AListOfAnySizeReadsBackAsStoredWithoutTheRecordThatCannotBe) {
    std::vector<ZevuCountry> countries;
    std::string expectedFile;
    for (int i = 0; i < 1500; ++i) {
        ZevuCountry c = fullCountry();
        c.country = "L" + std::to_string(i);
        c.name = "Land \u00fc " + std::to_string(i);
        if (i == 1234) c.name = "broken \xff";
        else expectedFile += nlohmann::json(c).dump() + "\n";
        countries.push_back(std::move(c));
    }
    ASSERT_GT(expectedFile.size(), 1u << 20) << "the list spans many of the writer's buffers";
    ASSERT_TRUE(CountryCache::storeEncoded(countries));
    EXPECT_EQ(paths::readFile(CountryCache::path()).value_or(""), expectedFile);

    const auto read = CountryCache::decoded<ZevuCountry>();
    ASSERT_TRUE(read.has_value());
    countries.erase(countries.begin() + 1234);
    EXPECT_EQ(*read, countries);
}

// A catalogue whose file is larger than a small one's (100,000 locations cache some 105 MB; here a
// few records of a megabyte each past 64 MiB) counts as cached and reads back whole, rather than being
// refused and moved aside as damage, so that it is not fetched and written again at every launch.
TEST_F(CountryCacheEncodingTest, ALargeCatalogueIsReadBackRatherThanRefused) {
    std::vector<ZevuCountry> countries(66);
    for (std::size_t i = 0; i < countries.size(); ++i) {
        countries[i].country = "L" + std::to_string(i);
        countries[i].name = std::string(1u << 20, 'a' + char(i % 26));
    }
    ASSERT_TRUE(CountryCache::storeEncoded(countries));
    ASSERT_GT(std::filesystem::file_size(CountryCache::path()), 64u << 20);
    EXPECT_TRUE(CountryCache::hasRecords());
    const auto read = CountryCache::records();
    ASSERT_TRUE(read.has_value()) << "refused";
    EXPECT_EQ(read->size(), countries.size());
    EXPECT_TRUE(std::filesystem::exists(CountryCache::path())) << "not moved aside";
}

// A list that cannot be put in place (a folder stands under the file's name) is said to have
// failed, and its unfinished copy is not left beside it.
TEST_F(CountryCacheEncodingTest, AListThatCannotBePutInPlaceFailsAndLeavesNoCopyBehind) {
    const auto file = CountryCache::path();
    ASSERT_TRUE(std::filesystem::create_directories(file / "in the way"));
    EXPECT_FALSE(CountryCache::storeEncoded(std::vector{fullCountry()}));
    EXPECT_TRUE(std::filesystem::exists(file / "in the way")) << "what stood there stays";
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

}  // namespace
