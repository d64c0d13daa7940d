// The SDK's country list in its own file: kept in order, read only when asked for, a damaged record
// left out, and a list that an earlier version kept in the preferences moved out of them.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "state/AppPreferences.h"
#include "state/CountryCache.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

using namespace morvex;

namespace {

struct CachedCountry {
    std::string country;
    std::string name;
};
void from_json(const nlohmann::json& j, CachedCountry& c) {
    j.at("country").get_to(c.country);
    j.at("name").get_to(c.name);
}
void to_json(nlohmann::json& j, const CachedCountry& c) { j = {{"country", c.country}, {"name", c.name}}; }

Value recordData(const std::string& text) { return Value(Bytes(text.begin(), text.end())); }

std::string contentsOf(const std::filesystem::path& file) { return paths::readFile(file).value_or(""); }

class CountryCacheTest : public test::TempConfigTest {};

TEST_F(CountryCacheTest, AListIsKeptInOrderInItsOwnFileAndAnUndecodableRecordIsLeftOut) {
    EXPECT_FALSE(CountryCache::records().has_value()) << "nothing stored yet";
    EXPECT_FALSE(CountryCache::hasRecords());

    ASSERT_TRUE(CountryCache::storeEncoded(std::vector<CachedCountry>{{"DE", "Germany"}, {"FR", "France"}}));
    EXPECT_TRUE(CountryCache::hasRecords());
    EXPECT_EQ(AppPreferences().defaults().object(AppPreferences::Key::countries), std::nullopt)
        << "the preferences do not hold the list";

    // A line damaged on disk loses that record only.
    {
        std::ofstream out(CountryCache::path(), std::ios::app);
        out << "{\"country\": \"IT\", \"na\n" << R"({"country":"JP","name":"Japan"})" << "\n";
    }
    const auto countries = CountryCache::decoded<CachedCountry>();
    ASSERT_TRUE(countries.has_value());
    std::vector<std::string> names;
    for (const auto& c : *countries) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Germany", "France", "Japan"}));

    // An empty list is a stored list without records; clearing forgets it.
    ASSERT_TRUE(CountryCache::store({}));
    ASSERT_TRUE(CountryCache::records().has_value());
    EXPECT_TRUE(CountryCache::records()->empty());
    EXPECT_FALSE(CountryCache::hasRecords());
    CountryCache::clear();
    EXPECT_FALSE(CountryCache::records().has_value());
}

// A returning user's preferences file, as an earlier version wrote it, with the list among the
// settings: the first use of the cache moves the list out, and the preferences file on disk
// keeps every other setting and no longer holds it.
TEST_F(CountryCacheTest, AListKeptInThePreferencesByAnEarlierVersionIsMovedOutOfThem) {
    struct Case {
        const char* name;
        bool newerListInTheFile;
    };
    for (const Case c : {Case{"no file yet", false}, Case{"the file holds a newer list", true}}) {
        SCOPED_TRACE(c.name);
        CountryCache::clear();
        if (c.newerListInTheFile) {
            ASSERT_TRUE(CountryCache::storeEncoded(std::vector<CachedCountry>{{"NL", "Netherlands"}}));
        }
        {
            UserDefaults defaults = AppPreferences().defaults();
            ASSERT_TRUE(defaults.set(Value(Array{recordData(R"({"country":"DE","name":"Germany"})"),
                                                 recordData(R"({"country":"CH","name":"Z\u00fcrich"})")}),
                                     AppPreferences::Key::countries));
            ASSERT_TRUE(defaults.set(Value(std::string("kept")), "AppPreference.someSetting"));
        }
        const auto preferencesFile = AppPreferences().defaults().storePath();
        const std::string key(AppPreferences::Key::countries);
        ASSERT_NE(contentsOf(preferencesFile).find(key), std::string::npos) << "the control: the old file holds it";
        UserDefaults::releaseStores();  // a restart: the preferences are read from their file again

        const auto countries = CountryCache::decoded<CachedCountry>();
        ASSERT_TRUE(countries.has_value());
        std::vector<std::string> names;
        for (const auto& country : *countries) names.push_back(country.name);
        const std::vector<std::string> expected =
            c.newerListInTheFile ? std::vector<std::string>{"Netherlands"} : std::vector<std::string>{"Germany", "Z\u00fcrich"};
        EXPECT_EQ(names, expected);

        EXPECT_EQ(AppPreferences().defaults().object(AppPreferences::Key::countries), std::nullopt);
        EXPECT_EQ(contentsOf(preferencesFile).find(key), std::string::npos) << "rewritten without the list";
        UserDefaults::releaseStores();
        EXPECT_EQ(AppPreferences().defaults().string("AppPreference.someSetting"), "kept");
        EXPECT_EQ(AppPreferences().defaults().object(AppPreferences::Key::countries), std::nullopt);
    }
}

// What stands under the list's name instead of its file (a FIFO, a device, a file past the bound, a
// link) is not read: it is refused at once, not counted as a cached list, moved aside, and reads as no
// list, which is fetched again; the next list stored is kept.
TEST_F(CountryCacheTest, AFileThatIsNoListIsRefusedAtOnceMovedAsideAndTheNextListKept) {
    const auto file = CountryCache::path();
    for (test::UnfitFile kind : test::kUnfitFiles) {
        SCOPED_TRACE(test::nameOf(kind));
        if (kind == test::UnfitFile::link) {
            ASSERT_TRUE(CountryCache::storeEncoded(std::vector<CachedCountry>{{"DE", "Germany"}}));
        }
        if (!test::makeUnfitFile(file, kind, CountryCache::kMaxFileSize)) {
            ASSERT_EQ(kind, test::UnfitFile::deviceNode) << "only a device node may be out of reach";
            continue;  // no root here
        }
        const std::string target = kind == test::UnfitFile::link ? contentsOf(test::linkTarget(file)) : "";
        EXPECT_FALSE(CountryCache::hasRecords()) << "no cached list to start from";
        std::optional<std::vector<std::string>> read = std::vector<std::string>{"unread"};
        ASSERT_TRUE(test::endsWithoutWaiting([&] { read = CountryCache::records(); }, file)) << "the read waited on the file";
        EXPECT_FALSE(read) << "no list: it is fetched again";
        const auto aside = test::filesNamed(configDir(), "CountryCache.jsonl.damaged-");
        EXPECT_EQ(aside.size(), 1u) << "moved aside, not replaced";
        ASSERT_TRUE(CountryCache::storeEncoded(std::vector<CachedCountry>{{"FR", "France"}}));
        ASSERT_TRUE(CountryCache::records());
        EXPECT_EQ(*CountryCache::records(), std::vector<std::string>{R"({"country":"FR","name":"France"})"});
        if (kind == test::UnfitFile::link) {
            EXPECT_EQ(contentsOf(test::linkTarget(file)), target) << "the link's file is left as it was";
            std::filesystem::remove(test::linkTarget(file));
        }
        for (const auto& name : aside) std::filesystem::remove(configDir() / name);
        CountryCache::clear();
    }
}

TEST_F(CountryCacheTest, CopiesAKillLeftWhileTheListWasReplacedGoAtTheFirstRead) {
    ASSERT_TRUE(CountryCache::storeEncoded(std::vector<CachedCountry>{{"DE", "Germany"}}));
    test::leaveUnfinishedWrites(CountryCache::path(), contentsOf(CountryCache::path()));
    ASSERT_TRUE(CountryCache::records());
    EXPECT_EQ(CountryCache::records()->size(), 1u);
    EXPECT_EQ(test::filesNamed(configDir(), "CountryCache.jsonl.tmp."),
              std::vector<std::string>{std::string("CountryCache.jsonl") + test::kNotALeftover});
}

}  // namespace
