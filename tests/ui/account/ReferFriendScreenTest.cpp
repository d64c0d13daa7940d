// The refer-a-friend page: reached from the dashboard's banner, it fetches the personal link on
// every appearance, copies the link (or the web site while none has arrived) with a toast, invites
// by e-mail, lists its own copy entry first in the share menu, and keeps the last link when a
// later request fails.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>

#include "AccountScreenFixture.h"
#include "foundation/NotificationCenter.h"
#include "state/PreservedPreferences.h"
#include "ui/account/ReferFriendViewController.h"
#include "ui/dashboard/DashboardViewController.h"
#include "ui/kit/ToastView.h"
#include "ui/shell/ModelDefaults.h"

namespace morvex {
namespace {

// The link the fake service's refer-a-friend answer is expected to carry. The checks compare the
// page's stored link, its label, the clipboard and the kept preference against this exact string.
constexpr const char* kLink = "https://morvexvpn.example/r/42";

class ReferFriendScreenTest : public AccountScreenTest {
protected:
    // The page as a click on the dashboard's banner opens it.
    ReferFriendViewController* openFromBanner() {
        // Opens the main window only when there is none yet, so a second call after switching back
        // to the dashboard tab clicks the banner in the same window.
        if (!content) openMain();
        auto* banner = content->view()->findChild<QLabel*>(QStringLiteral("referAFriendMessage"));
        // These are EXPECT rather than ASSERT because gtest allows fatal assertions only in void
        // functions. On failure this returns null, and each caller then stops at its own
        // ASSERT_TRUE.
        EXPECT_NE(banner, nullptr) << "the dashboard shows the banner";
        if (banner) QTest::mouseClick(banner, Qt::LeftButton);
        auto* page = qobject_cast<ReferFriendViewController*>(content->currentPageController());
        EXPECT_NE(page, nullptr) << "the banner's page is the refer-a-friend page";
        return page;
    }
    // Polls until the page's optional link holds any value, including an empty string. It returns
    // false on timeout so callers can assert on it.
    bool linkArrived(ReferFriendViewController* page) {
        return test::waitUntil([&] { return page->referralLink.has_value(); });
    }
    QString clipboard() const { return QApplication::clipboard()->text(); }
    // Searches the whole window for a toast. The result is null once the toast is gone, which the
    // fallback test polls for.
    ToastView* toast() const { return window->findChild<ToastView*>(); }
};

TEST_F(ReferFriendScreenTest, TheBannerOpensThePageWhichFetchesAndShowsTheLink) {
    ReferFriendViewController* page = openFromBanner();
    ASSERT_TRUE(page);
    ASSERT_TRUE(linkArrived(page));
    EXPECT_EQ(*page->referralLink, kLink);
    EXPECT_EQ(page->linkLabel->text(), kLink);
    // Exactly one request for one appearance, sent to the path built from the customer's client
    // id.
    EXPECT_EQ(requestsTo("/refer-a-friend/42"), 1) << "the client id names the customer";
    EXPECT_EQ(PreservedPreferences().referralLink(), kLink) << "kept for the user";
    // The learn-more text carries underline styling, so it reads as a link.
    EXPECT_TRUE(page->lblLearn->text().contains("underline"));

    QTest::mouseClick(page->copyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard(), kLink);
}

TEST_F(ReferFriendScreenTest, BeforeALinkCopyingAndInvitingFallBackToTheWebSite) {
    // Makes the next request matching the pattern answer 500. The pattern matches any customer id
    // in the path.
    service.failNext(".*/refer-a-friend/.*", fake::Answer::plain(500));
    ReferFriendViewController* page = openFromBanner();
    ASSERT_TRUE(page);
    // Waits on the error rather than on the link, because no link ever arrives in this test.
    ASSERT_TRUE(test::waitUntil([&] { return page->errorMessage.has_value(); }));
    EXPECT_FALSE(page->referralLink);
    // After the failure, the label shows the "unavailable" text in place of any loading text.
    EXPECT_EQ(page->linkLabel->text().toStdString(), localized("refer.link.unavailable")) << "no longer loading";
    EXPECT_TRUE(page->errorLabel->isVisible());
    EXPECT_EQ(page->errorLabel->text().toStdString(), *page->errorMessage);
    // The failure event's reason is the same text the page shows, and the event also carries a
    // code.
    const Dictionary failure = event("app_fail_refer_a_friend_invite");
    EXPECT_EQ(failure.at("reason"), Value(*page->errorMessage));
    EXPECT_TRUE(failure.count("code"));

    QTest::mouseClick(page->copyButton, Qt::LeftButton);
    // With no link, copying puts the site address, with a trailing slash, on the clipboard and
    // still raises the copied toast.
    EXPECT_EQ(clipboard(), "https://morvexvpn.com/");
    ASSERT_TRUE(toast());
    EXPECT_EQ(toast()->messageLabel()->text().toStdString(), localized("refer.link.copied"));
    const QRect frame = toast()->geometry();
    // The toast's frame must equal the one ToastTiming derives from the window's content size.
    EXPECT_EQ(frame, ToastTiming::frame(window->contentSize())) << "centred, 20 above the bottom";
    EXPECT_TRUE(test::waitUntil([&] { return toast() == nullptr; })) << "it goes away";

    // The share button reports the click but has nothing to share yet.
    QTest::mouseClick(page->shareButton, Qt::LeftButton);
    // The click is still reported with these three fields, even though no picker opens.
    EXPECT_EQ(event("app_click_refer_a_friend"),
              (Dictionary{{"selected_interface_screen", "Refer a friend"}, {"selected_interface", "Share button"}, {"initiated_by", "User"}}));
    EXPECT_EQ(page->sharePicker, nullptr);
}

TEST_F(ReferFriendScreenTest, AFailedLaterRequestKeepsTheEarlierLink) {
    ReferFriendViewController* page = openFromBanner();
    ASSERT_TRUE(page);
    ASSERT_TRUE(linkArrived(page));
    // The failure is armed only after the first link is in, so only the second fetch fails.
    service.failNext(".*/refer-a-friend/.*", fake::Answer::plain(500));
    // Leaving for the dashboard and returning through the banner makes the page appear again,
    // which sends a new request.
    clickTab<ReferFriendViewController>(MainTab::Dashboard);
    page = openFromBanner();
    // Waits for both the second request and its error, so the checks below cannot pass on the
    // state left by the first answer.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/refer-a-friend/42") == 2 && page->errorMessage.has_value(); }));
    EXPECT_EQ(page->referralLink, kLink);
    EXPECT_EQ(page->linkLabel->text(), kLink);
}

TEST_F(ReferFriendScreenTest, TheShareMenuListsItsCopyEntryFirst) {
    ReferFriendViewController* page = openFromBanner();
    ASSERT_TRUE(page);
    ASSERT_TRUE(linkArrived(page));
    QTest::mouseClick(page->shareButton, Qt::LeftButton);
    ASSERT_TRUE(page->sharePicker);
    const QList<QAction*> entries = page->sharePicker->actions();
    // The menu holds exactly two entries: copy first, then e-mail.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text().toStdString(), localized("refer.a.friend.sharing.copylink"));
    EXPECT_FALSE(entries[0]->icon().isNull());
    EXPECT_EQ(entries[1]->text().toStdString(), localized("refer.share.email"));
    // Clears the clipboard so that the check below proves the menu entry itself wrote the link.
    QApplication::clipboard()->clear();
    entries[0]->trigger();
    EXPECT_EQ(clipboard(), kLink);
    // Only the page's copy button raises a toast, not the copy entry in the menu.
    EXPECT_EQ(toast(), nullptr) << "the menu's copy shows no toast";
    // Closes the menu before the page is reopened below.
    page->sharePicker->close();

    // An empty link is still copied, but gives nothing to share.
    service.route("GET", "/MorvexVPN/refer-a-friend/[^/]*", fake::Answer::envelope({{"url", ""}}));
    clickTab<ReferFriendViewController>(MainTab::Dashboard);
    page = openFromBanner();
    // Compares with an optional holding "" so an empty link that did arrive is told apart from no
    // link at all.
    ASSERT_TRUE(test::waitUntil([&] { return page->referralLink == std::optional<std::string>(""); }));
    // Runs pending deferred deletions before the share click, so the null check below reflects
    // only what that click created.
    test::flushDeferredDeletes();
    QTest::mouseClick(page->shareButton, Qt::LeftButton);
    EXPECT_EQ(page->sharePicker, nullptr);
    // Seeds the clipboard with other text so that an empty result proves the copy overwrote it,
    // rather than leaving it unchanged.
    QApplication::clipboard()->setText("before");
    QTest::mouseClick(page->copyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard(), "");
}

TEST_F(ReferFriendScreenTest, TheInvitationCarriesTheLinkOrTheWebSite) {
    std::vector<std::pair<std::string, std::string>> mails;
    ReferFriendViewController::Hooks hooks;
    // Records each subject and body instead of opening a mail client. Returning true lets the page
    // treat the compose as done.
    hooks.composeMail = [&](const std::string& subject, const std::string& body) {
        mails.emplace_back(subject, body);
        return true;
    };
    // The page is built directly rather than through the banner, so that the hooks can be
    // injected. Its window then gets the standard 760 x 500 size.
    auto* page = new ReferFriendViewController(makeReferAFriendModel(), hooks);
    window = std::make_unique<appkit::Window>(QSize(760, 500));
    window->setContentViewController(page);
    // The failure is armed before show(), so the fetch that showing starts is the one that fails.
    service.failNext(".*/refer-a-friend/.*", fake::Answer::plain(500));
    window->show();
    ASSERT_TRUE(test::waitUntil([&] { return page->errorMessage.has_value(); }));
    QTest::mouseClick(page->emailButton, Qt::LeftButton);
    // The link is set directly, without a fetch, so the second mail shows the link branch.
    page->referralLink = kLink;
    QTest::mouseClick(page->emailButton, Qt::LeftButton);
    ASSERT_EQ(mails.size(), 2u);
    const std::string body = localized("refer.mail.body");
    // Subject and body come from localized strings, and the address is appended after a single
    // space. With no link, the site address is used without the trailing slash that the copy
    // fallback keeps. With a link, the body is body + " " + kLink.
    EXPECT_EQ(mails[0], std::make_pair(localized("refer.mail.subject"), body + " https://morvexvpn.com"));
    EXPECT_EQ(mails[1].second, body + " " + kLink);
}

TEST_F(ReferFriendScreenTest, LearnMoreOpensTheRenewalPageAndBackReturnsToTheDashboard) {
    ReferFriendViewController* page = openFromBanner();
    ASSERT_TRUE(page);
    // Emits the label's signal directly instead of clicking inside its rich text.
    emit page->lblLearn->linkActivated("learn");
    ASSERT_EQ(opened.size(), 1u);
    // The opened address must start with the renewal page followed by a query, and that query must
    // include a theme parameter.
    EXPECT_TRUE(opened[0].starts_with("https://www.morvexvpn.com/us/en/home/renewal?")) << opened[0];
    EXPECT_NE(opened[0].find("theme="), std::string::npos) << opened[0];

    QTest::mouseClick(page->backButton, Qt::LeftButton);
    // Back returns the content to the dashboard tab.
    EXPECT_EQ(content->currentPage(), MainTab::Dashboard);
}

}  // namespace
}  // namespace morvex
