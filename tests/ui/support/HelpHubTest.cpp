// The help hub's five routes (where each goes and what it reports), its embedded FAQ view that
// fades in and out, shows the page the service serves or, when the site cannot be reached, the
// hub's own note, and the FAQ view's links that go to the browser.
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FakeService.h"
#include "alerts/AlertTestSupport.h"
#include "model/ServiceHosts.h"
#include "model/WebLink.h"
#include "support/RawSocketServer.h"
#include "appkit/Window.h"
#include "state/AppPreferences.h"
#include "ui/support/GetHelpViewController.h"
#include "ui/support/HelpPages.h"

namespace morvex {
namespace {

// The fake service, application and window are members built before SetUp runs. Members are
// destroyed in reverse order, so the window goes before the application, and the service outlives
// both.
class HelpHubTest : public test::AlertTest {
protected:
    void SetUp() override {
        // The FAQ route starts the web engine; Chromium refuses its sandbox as root (CI containers).
        if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        // The sandbox variable is set before the base setup and before any web engine starts.
        AlertTest::SetUp();
        // The help site's pages come from the local stand-in, never the real site.
        ASSERT_TRUE(service.start());
        hosts::setServiceURLOverride(service.baseURL());
        hub = new GetHelpViewController;
        // The callback reads the fixture's field each time it is called, so a test changes the
        // look by assigning appearance before a click.
        hub->appearance = [this] { return appearance; };
        window.setContentViewController(hub);
        window.show();
        // The tile and visibility checks need the hub laid out and shown. EXPECT lets setup
        // continue even if it never shows.
        EXPECT_TRUE(test::waitUntil([&] { return hub->view()->isVisible(); }));
    }
    void TearDown() override {
        // Deferred deletions run while the window and application members are still alive, since
        // they are destroyed only after TearDown.
        test::flushDeferredDeletes();
        hosts::setServiceURLOverride(std::nullopt);
        AlertTest::TearDown();
    }
    // nullopt removes the key, so the hub finds no preferred language rather than an empty one.
    void setLanguage(const std::optional<std::string>& code) {
        if (code) UserDefaults::standard().set(Value(*code), AppPreferences::Key::preferredLanguageCode);
        else UserDefaults::standard().removeObject(AppPreferences::Key::preferredLanguageCode);
    }

    fake::FakeService service;
    appkit::Application app;
    appkit::Window window{QSize(688, 500)};
    GetHelpViewController* hub = nullptr;
    appkit::Appearance appearance = appkit::Appearance::Light;
};

// Each case fixes the language and look, clicks one route, and checks the single address sent to
// the browser by its start and end. "DE" gives the same unprefixed support address as no language,
// while "en" adds "/en/". The chat's final mode follows the appearance. The mail route reports no
// event.
TEST_F(HelpHubTest, TheBrowserRoutesOpenTheirPagesAndReportTheirEvents) {
    struct Case {
        const char* name;
        int tag;
        std::optional<std::string> language;
        appkit::Appearance look;
        std::string start, end;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"mail", GetHelpViewController::Ticket, std::nullopt, appkit::Appearance::Light,
         "https://mail.morvexvpn.com/mail/?extsrc=mailto&url=mailto:support@morvexvpn.com?subject=Support%2520Request",
         "Support%2520Request", {}},
        {"centre, no language", GetHelpViewController::SupportCentre, std::nullopt, appkit::Appearance::Light,
         "https://morvexvpn.com/support/", "/support/", {"app_view_support_screen"}},
        {"centre, DE", GetHelpViewController::SupportCentre, "DE", appkit::Appearance::Light, "https://morvexvpn.com/support/",
         "/support/", {"app_view_support_screen"}},
        {"centre, en", GetHelpViewController::SupportCentre, "en", appkit::Appearance::Light, "https://morvexvpn.com/en/support/",
         "/en/support/", {"app_view_support_screen"}},
        {"chat, dark", GetHelpViewController::LiveChat, std::nullopt, appkit::Appearance::Dark,
         WebHosts::helpSite() + "/morvexvpn/ukp.aspx?donelr=1&", "&mode=dark", {"app_route_live_chat"}},
        {"chat, light", GetHelpViewController::LiveChat, std::nullopt, appkit::Appearance::Light,
         WebHosts::helpSite() + "/morvexvpn/ukp.aspx?donelr=1&", "&mode=light", {"app_route_live_chat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        analytics->tracked.clear();
        setLanguage(c.language);
        appearance = c.look;
        QTest::mouseClick(hub->routeButton(c.tag), Qt::LeftButton);
        // Each click opens exactly one address in the browser, and none of these routes shows a
        // page inside the hub.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(opened[0].starts_with(c.start)) << opened[0];
        EXPECT_TRUE(opened[0].ends_with(c.end)) << opened[0];
        EXPECT_EQ(eventNames(), c.events);
        EXPECT_FALSE(hub->isPageShown());
    }
    // No route of that tag: nothing.
    opened.clear();
    // Tags 5 and -1 lie outside the five tiles 0 to 4, so buttonClicked opens nothing for them.
    hub->buttonClicked(5);
    hub->buttonClicked(-1);
    EXPECT_TRUE(opened.empty());
}

// For each tile, five points are probed: the four corners inset by 2 pixels, and the centre.
// childAt must return the route button at each one, so no label or image inside the tile takes the
// click. The size checks keep the inset points inside the tile and apart.
TEST_F(HelpHubTest, EveryPointOfATileIsItsRoutesButton) {
    for (int tag = 0; tag < 5; ++tag) {
        SCOPED_TRACE(tag);
        CustomView* tile = hub->tile(tag);
        ASSERT_GT(tile->width(), 100);
        ASSERT_GT(tile->height(), 30);
        const QRect r = tile->rect();
        for (QPoint p : {r.topLeft() + QPoint(2, 2), r.center(), r.bottomRight() - QPoint(2, 2),
                         QPoint(r.right() - 2, r.top() + 2), QPoint(r.left() + 2, r.bottom() - 2)}) {
            EXPECT_EQ(tile->childAt(p), hub->routeButton(tag)) << p.x() << "," << p.y();
        }
    }
}

// The look is dark before the click. The page address keeps the article's own "mode=light" in the
// middle and ends with "&mode=dark", along with the web-link "theme=" item.
TEST_F(HelpHubTest, TheFAQFadesInOverTheHubWithItsModeLastAndFadesOutBlank) {
    appearance = appkit::Appearance::Dark;
    EXPECT_FALSE(hub->isPageShown());
    // The web engine is only started once the FAQ is first shown.
    EXPECT_FALSE(hub->webViewWindow()->hasEngine()) << "the hidden view starts no web engine";

    QTest::mouseClick(hub->routeButton(GetHelpViewController::FAQ), Qt::LeftButton);
    const std::string page = hub->shownPage().toString().toStdString();
    EXPECT_NE(page.find("solutionid=4289&mode=light&"), std::string::npos) << "the article's own mode stays: " << page;
    EXPECT_TRUE(page.ends_with("&mode=dark")) << page;
    EXPECT_NE(page.find("theme="), std::string::npos) << "with the web-link items: " << page;
    EXPECT_EQ(eventNames(), std::vector<std::string>{"app_view_faqs"});
    EXPECT_TRUE(opened.empty()) << "shown inside the hub, not in the browser";
    EXPECT_TRUE(hub->isPageShown());
    EXPECT_TRUE(hub->btnWebViewClose()->isVisible());
    // The fade-in ends at full opacity.
    ASSERT_TRUE(test::waitUntil([&] { return hub->webViewAlpha() == 1.0; }));

    // Closing starts the fade-out. The page counts as shown until the fade ends, after which its
    // opacity is 0 and the close button is hidden.
    QTest::mouseClick(hub->btnWebViewClose(), Qt::LeftButton);
    EXPECT_TRUE(hub->isPageShown()) << "hidden only when the fade is over";
    ASSERT_TRUE(test::waitUntil([&] { return !hub->isPageShown(); }));
    EXPECT_EQ(hub->webViewAlpha(), 0.0);
    EXPECT_FALSE(hub->btnWebViewClose()->isVisible());
}

// FAQ requests are counted by path on the fake service. The 30-second waits allow for the web
// engine starting and loading.
TEST_F(HelpHubTest, TheFAQComesFromTheServiceAndAnUnreachableSiteShowsTheHubsOwnNote) {
    auto* view = hub->webViewWindow();
    QTest::mouseClick(hub->routeButton(GetHelpViewController::FAQ), Qt::LeftButton);
    const auto faqRequests = [&] {
        int n = 0;
        for (const auto& r : service.requests()) n += r.path == "/morvexvpn/ukp.aspx" ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(test::waitUntil([&] { return faqRequests() == 1; }, std::chrono::milliseconds(30000)))
        << "the article is asked of the service the application is pointed at";
    ASSERT_TRUE(test::waitUntil([&] { return view->title() == "Frequently asked questions"; }, std::chrono::milliseconds(30000)));
    EXPECT_FALSE(hub->offlineNote()->isVisible());
    EXPECT_TRUE(view->isVisible());

    // The help site hangs up without an answer: the hub's own note and its retry, not the
    // engine's error page.
    QTest::mouseClick(hub->btnWebViewClose(), Qt::LeftButton);
    // The hub must be fully hidden before the next FAQ click, or the click would not start a fresh
    // load.
    ASSERT_TRUE(test::waitUntil([&] { return !hub->isPageShown(); }));
    // Shared between the raw server's handler and the test body, which flips it to bring the site
    // back.
    std::atomic<bool> siteUp{false};
    test::RawSocketServer site([&siteUp](test::RawSocketServer::Connection& c) {
        // While the site is down, the handler reads the request head and returns without writing,
        // so the engine gets a closed connection with no answer. An empty head also gets no
        // answer.
        if (c.readHead().empty() || !siteUp) return;
        const std::string page = "<html><head><title>Back again</title></head><body>FAQ</body></html>";
        // The Content-Length is taken from the page's size, and "Connection: close" ends the
        // exchange after one answer.
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
               std::to_string(page.size()) + "\r\n\r\n" + page);
    });
    // The next FAQ click builds its address from this server instead of the fake service.
    hosts::setServiceURLOverride(site.baseURL());
    QTest::mouseClick(hub->routeButton(GetHelpViewController::FAQ), Qt::LeftButton);
    // The hub's note replaces the web view, and the close button stays so the note can be
    // dismissed.
    ASSERT_TRUE(test::waitUntil([&] { return hub->offlineNote()->isVisible(); }, std::chrono::milliseconds(30000)));
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(hub->btnWebViewClose()->isVisible()) << "the note can be closed";

    // Once the site answers again, the retry shows the page.
    siteUp = true;
    // The retry loads again from the same server, which now answers with the "Back again" page.
    QTest::mouseClick(hub->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return view->title() == "Back again"; }, std::chrono::milliseconds(30000)));
    EXPECT_FALSE(hub->offlineNote()->isVisible());
    EXPECT_TRUE(view->isVisible());
    // The page is hidden and the fade waited out, so nothing is mid-fade at teardown.
    hub->hidePage();
    ASSERT_TRUE(test::waitUntil([&] { return !hub->isPageShown(); }));
}

// The FAQ view is used on its own, without the hub. Its openURL hook records what would go to the
// browser.
TEST_F(HelpHubTest, AClickedLinkOnTheFAQOpensTheBrowserAndTheArticleStays) {
    FaqWebView faq;
    std::vector<std::string> browser;
    faq.openURL = [&](const std::string& url) { browser.push_back(url); };
    faq.resize(400, 300);
    faq.show();
    std::optional<bool> finished;
    faq.didFinishNavigation = [&](bool ok) { finished = ok; };
    // The page's own address is on loopback: the web engine looks up the host of a page it shows,
    // and the real help site's name would be asked of the machine's resolver.
    const QUrl article(QString(test::kNowhereURL) + "/article");
    faq.loadHTMLString("<html><body><a id='link' href='https://morvexvpn.com/en/support/'>support</a></body></html>",
                       article);
    // Waits for the first load. The flag is then cleared, so a later navigation would be seen.
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::milliseconds(30000)));
    finished.reset();
    // The link is clicked from inside the page, as a user click would be.
    faq.runJavaScript("document.getElementById('link').click();");
    ASSERT_TRUE(test::waitUntil([&] { return !browser.empty(); }, std::chrono::milliseconds(10000)));
    EXPECT_EQ(browser, std::vector<std::string>{"https://morvexvpn.com/en/support/"});
    // The page's renderer is another program, with no event for a navigation it did not start:
    // it is given time to (wrongly) follow the link.
    test::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(faq.url(), article) << "the article stays";
    // After the click, the reload timer runs with its interval of kReloadSeconds converted to
    // milliseconds.
    EXPECT_EQ(faq.reloadTimer()->interval(), FaqWebView::kReloadSeconds * 1000);
    EXPECT_TRUE(faq.reloadTimer()->isActive());
}

}  // namespace
}  // namespace morvex
