/*
 * Checks that webLinkWithQueryItems keeps a link's own query and appends seven items after it:
 * version, platform, three campaign items, theme and locale. Theme and locale come from the
 * theme-name provider and the stored preferred language, and are read again on each call. A second
 * test checks that the help site and in-window pages follow a service URL override, while browser
 * links keep the web site.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "model/BundleInfo.h"
#include "model/ServiceHosts.h"
#include "model/WebLink.h"
#include "model/WebLinks.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

using namespace morvex;

namespace {

class WebLinksTest : public test::TempConfigTest {
protected:
    // The theme provider is global, so it is cleared here before the base teardown; otherwise a
    // provider set in one test would stay in force for later tests.
    void TearDown() override {
        setCurrentThemeNameProvider(nullptr);
        test::TempConfigTest::TearDown();
    }
    // Parses a link's query into ordered key/value pairs, fully decoded, so comparisons check both
    // order and values; for ...?addon=dedicated-ip&version=X the first two pairs are (addon,
    // dedicated-ip) and (version, X).
    static std::vector<std::pair<std::string, std::string>> items(const std::string& url) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [k, v] : QUrlQuery(QUrl(QString::fromStdString(url))).queryItems(QUrl::FullyDecoded))
            out.emplace_back(k.toStdString(), v.toStdString());
        return out;
    }
};

TEST_F(WebLinksTest, AppendsTheSevenItemsAfterTheExistingQuery) {
    const std::string version = appVersionText();
    auto link = webLinkWithQueryItems("https://morvexvpn.com/applinks/addon-details?addon=dedicated-ip");
    // rfind at position 0 is a prefix test: the link's own query stays first and the new items
    // join it with & rather than a second ?.
    EXPECT_EQ(link.rfind("https://morvexvpn.com/applinks/addon-details?addon=dedicated-ip&version=", 0), 0u) << link;
    using Items = std::vector<std::pair<std::string, std::string>>;
    // utm_campaign repeats the version text; light and de are what the fixture's starting
    // configuration gives.
    EXPECT_EQ(items(link), (Items{{"addon", "dedicated-ip"},
                                  {"version", version},
                                  {"platform", "mac"},
                                  {"utm_medium", "apps"},
                                  {"utm_source", "mac"},
                                  {"utm_campaign", version},
                                  {"theme", "light"},
                                  {"locale", "de"}}));

    // Changing the stored language and the theme provider changes only the last two items, which
    // shows both are read when the link is built.
    UserDefaults::standard().set(Value("en"), "AppPreference.preferredLanguageCode");
    setCurrentThemeNameProvider([] { return std::string("dark"); });
    auto faq = items(webLinkWithQueryItems("https://help.morvexvpn.com/morvexvpn/ukp.aspx?mode=light"));
    // One own item plus the seven appended ones, so theme sits at index 6 and locale at index 7.
    ASSERT_EQ(faq.size(), 8u);
    EXPECT_EQ(faq[0], (std::pair<std::string, std::string>{"mode", "light"}));
    EXPECT_EQ(faq[6], (std::pair<std::string, std::string>{"theme", "dark"}));
    EXPECT_EQ(faq[7], (std::pair<std::string, std::string>{"locale", "en"}));

    // A URL that does not parse (an unclosed IPv6 bracket) comes back unchanged, with nothing
    // appended.
    EXPECT_EQ(webLinkWithQueryItems("http://[::1"), "http://[::1");
}

}  // namespace

namespace {

// Pages shown inside a window follow the service override, so ./dev run and the tests never reach
// the real sites; links for the browser keep the web site.
TEST(WebHostsTest, HelpAndInWindowPagesFollowTheServiceOverride) {
    test::BuiltInHosts builtInHosts;
    // The expectations need the built-in hosts, so the test skips rather than fails when the run
    // already has an override.
    if (hosts::serviceURLOverride()) GTEST_SKIP() << "a service override is set for this run";
    EXPECT_EQ(WebHosts::helpSite(), "https://help.morvexvpn.com");
    EXPECT_EQ(WebHosts::inAppPagesSite(), WebHosts::webSite());
    hosts::setServiceURLOverride("http://127.0.0.1:8443/MorvexVPN");
    // The override's path is dropped: only its scheme, host and port make up the help and
    // in-window sites.
    EXPECT_EQ(WebHosts::helpSite(), "http://127.0.0.1:8443");
    EXPECT_EQ(WebHosts::inAppPagesSite(), "http://127.0.0.1:8443");
    EXPECT_EQ(urlString(WebLink::HelpArticleLight).rfind("http://127.0.0.1:8443/morvexvpn/ukp.aspx?", 0), 0u);
    EXPECT_EQ(urlString(WebLink::SupportEnglish), "https://morvexvpn.com/en/support/") << "a browser link";
    // Clearing the override brings the built-in help site back.
    hosts::setServiceURLOverride(std::nullopt);
    EXPECT_EQ(WebHosts::helpSite(), "https://help.morvexvpn.com");
}

}  // namespace
