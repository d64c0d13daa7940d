// The in-session feedback on the real dashboard: when the star button and the prompt come and go
// with the connection, what each thumb records, the pause after an answer, and what a thumbs-up
// asks next.
#include <QDate>
#include <QTest>
#include <gtest/gtest.h>

#include "alerts/AlertTestSupport.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "flows/MorvexVPNService.h"
#include "state/AppPreferences.h"
#include "ui/dashboard/ConnectionComponentsController.h"
#include "ui/dashboard/DashboardTestSupport.h"
#include "ui/dashboard/DashboardViewController.h"
#include "ui/support/ConnectionFeedback.h"
#include "ui/support/ConnectionRating.h"

namespace morvex::test {
namespace {

using State = ZevuConnectionState;

// Name of the storyboard defined in SetUp only for these tests.
constexpr const char* kBoard = "ConnectionFeedbackTestBoard";

// The fixture shows a real dashboard from its own storyboard. The prompt scene's hooks record
// every follow-up and keep a handle on any rating form the prompt opens.
class ConnectionFeedbackTest : public AlertTest {
protected:
    std::unique_ptr<appkit::Application> app;
    std::unique_ptr<appkit::Window> window;
    DashboardViewController* dashboard = nullptr;
    std::vector<FeedbackFollowUp> followUps;
    // QPointer becomes null once the form is deleted, so "if (form)" tells whether a form
    // currently exists.
    QPointer<ConnectionRating> form;

    void SetUp() override {
        AlertTest::SetUp();
        User().setVpnUsername("morvex0s1234567");
        appkit::Storyboard& board = appkit::Storyboard::define(kBoard);
        registerFeedbackStoryboards(board);
        board.scene("Dashboard", [] { return new DashboardViewController; })
            .scene(std::string(DashboardFeedbackController::kStoryboardID), [this] {
                auto* prompt = new DashboardFeedbackController(
                    {[] { return ZevuTypes::ConnectionInfo{}; }, AppPreferences(), PreservedPreferences(), tracker(), User()});
                prompt->followUp = [this](FeedbackFollowUp next) { followUps.push_back(next); };
                prompt->makeRatingForm = [this] {
                    // The prompt receives a raw pointer to the form. The QPointer only watches it.
                    form = new ConnectionRating({{{}, tracker(), nullptr, {}}, [] { return std::vector<DislikeReasoner::Reason>{}; }, {}});
                    return form.data();
                };
                return prompt;
            });
        app = std::make_unique<appkit::Application>();
        // The 760 by 500 window gives the layout test its page size.
        window = std::make_unique<appkit::Window>(QSize(760, 500));
        dashboard = qobject_cast<DashboardViewController*>(board.instantiateController("Dashboard"));
        ASSERT_TRUE(dashboard);
        window->setContentViewController(dashboard);
        window->show();
        ASSERT_NE(container(), nullptr);
    }
    void TearDown() override {
        // The window goes first, then deferred deletions are flushed, then the application. This
        // way every widget is deleted before the application object.
        window.reset();
        flushDeferredDeletes();
        app.reset();
        AlertTest::TearDown();
    }

    FeedbackContainerController* container() {
        return qobject_cast<FeedbackContainerController*>(dashboard->feedbackContainer());
    }
    // Null when the container shows no DashboardFeedbackController.
    DashboardFeedbackController* prompt() { return qobject_cast<DashboardFeedbackController*>(container()->showingController()); }
    // Stores the id as the ongoing connection, then posts a Connected report carrying the same id,
    // so the two agree.
    void connected(const std::string& id) {
        AppPreferences().setOnGoingConnectionId(id);
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, report(State::Connected, id));
    }
    void clickStar() { QTest::mouseClick(container()->feedbackButton(), Qt::LeftButton); }
};

TEST_F(ConnectionFeedbackTest, TheButtonAndThePromptFollowTheConnection) {
    EXPECT_TRUE(container()->hidden());

    connected("c1");
    EXPECT_FALSE(container()->hidden());
    ASSERT_NE(prompt(), nullptr) << "a new connection opens the prompt by itself";
    EXPECT_EQ(prompt()->feedbackText(), localized("connection.feedback.text.desired.outcome"));
    // The automatic prompt is recorded as the "DO" type with prompt-type "in-session".
    EXPECT_EQ(event("app_view_session_prompt").at("type"), Value("DO"));
    EXPECT_EQ(event("app_view_session_prompt").at("prompt-type"), Value("in-session"));

    // A second Connected report for the same id withdraws the prompt. The star button brings it
    // back.
    connected("c1");
    EXPECT_EQ(prompt(), nullptr) << "a second report withdraws it";
    clickStar();
    EXPECT_NE(prompt(), nullptr) << "the star opens it again";

    // The connection details open in the same corner: the feedback steps aside until they close.
    vpn->status = kSdkConnected;
    // Opening the connection details hides both the prompt and the button. Closing them shows the
    // button again.
    NotificationCenter::defaultCenter().post("ConnectionDetailOpen", true);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_TRUE(container()->hidden());
    NotificationCenter::defaultCenter().post("ConnectionDetailOpen", false);
    EXPECT_FALSE(container()->hidden());

    // Disconnecting closes the prompt and hides the button.
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, report(State::Disconnected, "c1"));
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_TRUE(container()->hidden());
}

// The prompt and its button share the left column with the recent location's row and the link to
// the connection details: all of them show at once, and none may lie over another.
TEST_F(ConnectionFeedbackTest, ThePromptAndItsButtonLeaveTheRecentLocationAndTheDetailsLinkInSight) {
    connected("c1");
    // The panel's state is copied, edited and assigned back, so the recent location row is shown
    // next to the prompt.
    auto& panel = dashboard->connectionPanel()->model();
    auto s = panel.state.value();
    s.title = State::Connected;
    s.recentlyConnectedName = "Frankfurt, DE";
    s.recentlyConnectedFlag = "de";
    s.recentlyConnectedVisible = true;
    panel.state = s;

    QWidget* page = dashboard->view();
    auto* recent = page->findChild<QWidget*>("recentlyConnectedView");
    auto* details = page->findChild<QWidget*>("connectionDetailsButton");
    ASSERT_TRUE(recent && details);
    // Polled until the prompt, the recent row and the details link are all visible together. Only
    // then are their positions compared.
    ASSERT_TRUE(test::waitUntil([&] {
        return prompt() && prompt()->view()->isVisible() && recent->isVisible() && details->isVisible();
    })) << "the prompt opens with the row and the link on the page";
    // Maps each widget's origin into page coordinates, so every rectangle is compared in the same
    // frame.
    const auto rect = [page](const QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
    const struct {
        const char* name;
        QRect rect;
    } feedback[] = {{"prompt", rect(prompt()->view())}, {"star button", rect(container()->feedbackButton())}};
    for (const auto& f : feedback) {
        EXPECT_FALSE(f.rect.intersects(rect(recent))) << f.name << " over the recent location";
        EXPECT_FALSE(f.rect.intersects(rect(details))) << f.name << " over the details link";
        EXPECT_TRUE(page->rect().contains(f.rect)) << f.name << " inside the page";
    }
    // The prompt and its own button must not overlap each other either.
    EXPECT_FALSE(rect(prompt()->view()).intersects(rect(container()->feedbackButton())));
}

TEST_F(ConnectionFeedbackTest, WhenTheSDKComesUpWithATunnelAlreadyUpTheButtonShowsIfFeedbackIsDue) {
    AppPreferences().setOnGoingConnectionId("c1");
    // The SDK comes up with no tunnel, so the button stays hidden. It comes up again with a tunnel
    // and the stored ongoing id, so the button shows.
    vpn->status = kSdkDisconnected;
    NotificationCenter::defaultCenter().post("ZevuSDKInitialized");
    EXPECT_TRUE(container()->hidden());
    vpn->status = kSdkConnected;
    NotificationCenter::defaultCenter().post("ZevuSDKInitialized");
    EXPECT_FALSE(container()->hidden());
    EXPECT_EQ(prompt(), nullptr) << "only the button: the prompt waits for a click";
}

TEST_F(ConnectionFeedbackTest, NothingIsAskedWithoutAConnectionIdOrForARatedConnection) {
    // A Connected report without an id shows nothing.
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, report(State::Connected));
    EXPECT_TRUE(container()->hidden());
    EXPECT_EQ(prompt(), nullptr);

    // The last rated connection is "c1", so a connection with that same id neither shows the
    // button nor records a prompt view.
    AppPreferences().setLastFeedbackConnectionId("c1");
    connected("c1");
    EXPECT_TRUE(container()->hidden());
    EXPECT_EQ(prompt(), nullptr) << "the rated connection is not asked about again";
    EXPECT_EQ(analytics->count("app_view_session_prompt"), 0);
}

TEST_F(ConnectionFeedbackTest, AThumbsUpRatesTheConnectionPausesTheButtonAndTurnsLaterPromptsIntoRatings) {
    test::ManualClock clock;
    connected("c1");
    ASSERT_NE(prompt(), nullptr);
    QTest::mouseClick(prompt()->thumbsUpButton(), Qt::LeftButton);
    EXPECT_EQ(event("app_rate_session").at("rating"), Value("good"));
    EXPECT_EQ(event("app_rate_session").at("type"), Value("DO"));
    EXPECT_EQ(AppPreferences().lastFeedbackConnectionId(), "c1");
    EXPECT_TRUE(PreservedPreferences().desiredOutcomeAchieved());
    EXPECT_EQ(followUps, std::vector<FeedbackFollowUp>{FeedbackFollowUp::none});
    // The thank-you view appears later, so the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return prompt()->viewFeedbackGreetings()->isVisible(); })) << "the thank-you shows";

    clickStar();
    // During the pause after an answer, a star click neither closes nor reopens the prompt.
    EXPECT_NE(prompt(), nullptr) << "clicks during the pause are ignored";
    // At kAnswerPauseMs minus 1 ms the prompt is still there and the container refuses
    // interaction. One more millisecond ends the pause, the prompt closes and the button hides.
    clock.advance(std::chrono::milliseconds(FeedbackContainerController::kAnswerPauseMs - 1));
    EXPECT_NE(prompt(), nullptr) << "the pause lasts";
    EXPECT_FALSE(container()->shouldInteract());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return prompt() == nullptr; }));
    EXPECT_TRUE(container()->hidden());
    EXPECT_TRUE(container()->shouldInteract());

    // The next connection: no prompt by itself any more, and the star asks for a rating.
    connected("c2");
    // After a thumbs-up, the next connection shows only the button. The star then opens a rating
    // prompt recorded as type "rating".
    EXPECT_FALSE(container()->hidden());
    EXPECT_EQ(prompt(), nullptr);
    clickStar();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->feedbackText(), localized("connection.feedback.text.rating"));
    EXPECT_EQ(event("app_view_session_prompt").at("type"), Value("rating"));
}

TEST_F(ConnectionFeedbackTest, AThumbsDownOpensTheRatingFormAndCancellingItStillRatesTheConnection) {
    connected("c1");
    ASSERT_NE(prompt(), nullptr);
    QTest::mouseClick(prompt()->thumbsDownButton(), Qt::LeftButton);
    EXPECT_EQ(event("app_rate_session").at("rating"), Value("bad"));
    ASSERT_TRUE(form);
    ASSERT_NE(window->attachedSheet(), nullptr);
    // With a thumbs-down, the connection is not marked as rated until the form closes.
    EXPECT_FALSE(AppPreferences().lastFeedbackConnectionId());

    // Cancelling closes the sheet and still stores "c1" as rated. It does not set
    // desiredOutcomeAchieved.
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_EQ(AppPreferences().lastFeedbackConnectionId(), "c1");
    EXPECT_FALSE(PreservedPreferences().desiredOutcomeAchieved()) << "only a thumbs-up says the outcome was achieved";
    EXPECT_FALSE(container()->shouldInteract()) << "the answer starts the pause";
}

// A thumb rates the VPN server that served the connection, filed under the location's code, so the
// next connect to that location from the recents keeps or leaves out exactly that server.
TEST_F(ConnectionFeedbackTest, AThumbRatesTheServerThatServedTheConnectionAndTheNextRecentConnectFiltersIt) {
    struct Case {
        const char* thumb;
        bool liked;
        int filter;  // what the SDK is handed: 0 keeps the server, 1 leaves it out
    };
    // Down first: after a thumbs-up later connections no longer prompt by themselves.
    const std::vector<Case> cases{{"down", false, 1}, {"up", true, 0}};
    // Advanced at the end of each round so the answer pause is over before the next round's
    // connection.
    test::ManualClock clock;
    // Gives each round a new connection id, "c1" then "c2", so neither counts as already rated.
    int connection = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thumb);
        PreservedPreferences preferences;
        preferences.setEnablePersonaliseServer(true);
        // Clears earlier ratings, so each round's server list under "DE" holds exactly one entry.
        preferences.setPersonalizeServer(std::nullopt);
        auto germany = std::make_shared<ZevuDataFetcherTypes::Server>("DE", "Germany", ZevuDataFetcherTypes::ServerType::Country, "DE");
        // The last connection names the server "de-frankf-nas02" under the location Germany. This
        // is the server the thumb rates.
        AppPreferences().setLastConnection(AppPreferences::LastConnection{
            ZevuTypes::SelectedInterface::List, ZevuTypes::ConnectVia::Country, ZevuTypes::SelectedInterfaceScreen::Location,
            ZevuTypes::ConnectionInitiatedBy::User, germany, "de-frankf-nas02", false, false});
        connected("c" + std::to_string(++connection));
        ASSERT_NE(prompt(), nullptr);
        QTest::mouseClick(c.liked ? prompt()->thumbsUpButton() : prompt()->thumbsDownButton(), Qt::LeftButton);
        // Only the thumbs-down opens a form. Cancelling it finishes the rating the same way as
        // above.
        if (form) QTest::mouseClick(form->cancelButton(), Qt::LeftButton);

        const auto ratings = preferences.personalizeServer();
        ASSERT_TRUE(ratings && ratings->contains("DE"));
        ASSERT_EQ(ratings->at("DE").size(), 1u);
        EXPECT_EQ(ratings->at("DE").front().identifier, "de-frankf-nas02");
        EXPECT_EQ(ratings->at("DE").front().liked, c.liked);

        auto properties = zevu::ZevuProperties::initWithCountry(zevu::ZevuCountry{}, std::nullopt);
        // A Recent connect to Germany with no server id of its own must turn the stored rating
        // into a filter on "de-frankf-nas02". The filter value is 1 after a dislike and 0 after a
        // like.
        MorvexVPNService::makeZevu().configureProperties(
            properties, AppPreferences::LastConnection{ZevuTypes::SelectedInterface::Recent, ZevuTypes::ConnectVia::Country,
                                                       ZevuTypes::SelectedInterfaceScreen::Dashboard,
                                                       ZevuTypes::ConnectionInitiatedBy::User, germany, "", false, false});
        ASSERT_TRUE(properties.serverFilters());
        EXPECT_EQ(*properties.serverFilters(), std::vector<zevu::ServerFilter>{zevu::ServerFilter("de-frankf-nas02", c.filter)});
        // The pause after an answer ends before the next connection asks again.
        clock.advance(std::chrono::milliseconds(FeedbackContainerController::kAnswerPauseMs));
        // The prompt closes once the pause has run out.
        ASSERT_TRUE(waitUntil([&] { return prompt() == nullptr; }));
    }
}

TEST_F(ConnectionFeedbackTest, AThumbsUpLongAfterSigningUpAsksForAStoreRatingThenForAReferral) {
    struct Case {
        const char* what;
        std::optional<int> weeksAgo;  // none: no sign-up date stored
        bool ratedOnStore, referred;
        FeedbackFollowUp next;
    };
    // With a date 10 weeks back: not yet rated on the store gives rateOnStore, then referAFriend
    // once rated, then nothing once referred too. A date 4 weeks back, or no date at all, gives
    // nothing.
    const std::vector<Case> cases{
        {"no sign-up date", std::nullopt, false, false, FeedbackFollowUp::none},
        {"four weeks ago", 4, false, false, FeedbackFollowUp::none},
        {"ten weeks ago", 10, false, false, FeedbackFollowUp::rateOnStore},
        {"rated on the store", 10, true, false, FeedbackFollowUp::referAFriend},
        {"rated and referred", 10, true, true, FeedbackFollowUp::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        User user;
        // The date is today minus seven times the week count in days, written as yyyy-MM-dd. For
        // example, 10 weeks gives a date 70 days ago.
        user.setSignUpDate(c.weeksAgo ? std::optional<std::string>(
                                            QDate::currentDate().addDays(-7 * *c.weeksAgo).toString("yyyy-MM-dd").toStdString())
                                      : std::nullopt);
        PreservedPreferences preferences;
        preferences.setRatedOnStore(c.ratedOnStore);
        preferences.setReferredAFriend(c.referred);
        // The model is called directly, with no prompt on screen, so only recordGoodRating's
        // choice of follow-up is checked.
        DashboardFeedbackModel model({{}, AppPreferences(), preferences, tracker(), user});
        EXPECT_EQ(model.recordGoodRating(), c.next);
    }
}

}  // namespace
}  // namespace morvex::test
