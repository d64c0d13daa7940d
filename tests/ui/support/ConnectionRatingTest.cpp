// The connection rating form on a sheet, driven by clicks and typing: the checks before sending,
// the ticket the fake service gets, the analytics of each outcome, the end of the sheet after an
// accepted ticket and the sheet that stays, text and all, after a failed one.
#include <QTest>
#include <gtest/gtest.h>

#include "FakeService.h"
#include "alerts/AlertTestSupport.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "model/ServiceHosts.h"
#include "state/User.h"
#include "ui/shell/ModelDefaults.h"
#include "ui/support/ConnectionRating.h"

namespace morvex::test {
namespace {

using Reason = DislikeReasoner::Reason;
using Action = Reason::Action;

constexpr const char* kTicketPath = "/MorvexVPN/ticket/create";

// Two reasons, matched to option buttons by index. The fourth field decides whether a comment is
// required: index 0 sends with an empty comment, index 1 rejects blanks. Only index 0's
// SwitchServer action shows the switch-server alert once its ticket is accepted. The third field
// becomes the message box placeholder.
const std::vector<Reason> kReasons{
    {"Slow speed", "Pages load slowly", "Which sites were slow?", false, Action::SwitchServer, "slow"},
    {"Something else", "", "Tell us what happened", true, Action::LiveChat, "other"},
};

// Each test gets a new fake service, application and window, with an empty host view controller as
// the window's content. open() then presents the form on that host as a sheet.
class ConnectionRatingTest : public AlertTest {
protected:
    fake::FakeService service;
    Networking networking{nullptr};
    std::unique_ptr<appkit::Application> app;
    std::unique_ptr<appkit::Window> window;
    appkit::ViewController* host = nullptr;
    // A QPointer, so it reads null once the presented form is deleted instead of pointing at freed
    // memory.
    QPointer<ConnectionRating> form;
    // Returned by the form's reasons provider on each call. A test can reset it before open() so
    // the provider yields no list.
    std::optional<std::vector<Reason>> reasons = kReasons;
    int switchServerShown = 0;
    // Each response the form's finished signal carries, in order. The tests expect 1 for an
    // accepted ticket and 0 for cancel.
    std::vector<int> finished;

    // The fake service starts and the service URL override is set before the application and
    // window exist. The form's ticket requests therefore reach the fake, which the request checks
    // rely on.
    void SetUp() override {
        AlertTest::SetUp();
        ASSERT_TRUE(service.start());
        hosts::setServiceURLOverride(service.baseURL());
        app = std::make_unique<appkit::Application>();
        window = std::make_unique<appkit::Window>(QSize(760, 500));
        host = new appkit::ViewController;
        window->setContentViewController(host);
        window->show();
    }
    // Teardown runs in reverse: the window goes first, then deferred deletions are flushed while
    // the application still exists. The override is cleared last, so later tests do not inherit
    // the fake's address.
    void TearDown() override {
        window.reset();
        flushDeferredDeletes();
        app.reset();
        hosts::setServiceURLOverride(std::nullopt);
        AlertTest::TearDown();
    }

    // The connection info and account id given here come back in the analytics and the ticket
    // body: the IP as server_ip, the dialed protocol as dialed_protocol_name and "acct-7f3e" as
    // the ticket's uuid.
    void open() {
        ZevuTypes::ConnectionInfo info;
        info.connectedIp = "198.51.100.7";
        info.selectedProtocol = "Automatic";
        info.dialedProtocol = "IKEV";
        ConnectionRating::Collaborators c{
            {[info] { return info; }, tracker(), &networking, [] { return std::string("acct-7f3e"); }},
            [this] { return reasons; },
            [this] { ++switchServerShown; }};
        form = new ConnectionRating(std::move(c));
        QObject::connect(form, &ConnectionRating::finished, [this](int response) { finished.push_back(response); });
        // ASSERT in a void helper only returns from open(), not from the calling test, so the test
        // goes on after a failed presentation.
        ASSERT_TRUE(host->presentAsSheet(form));
        ASSERT_NE(window->attachedSheet(), nullptr);
    }
    // Clicks at (8, 8) in the button's own coordinates, near its top-left corner, rather than at
    // its centre.
    void choose(int index) { QTest::mouseClick(form->optionButtons().at(static_cast<std::size_t>(index)), Qt::LeftButton, {}, QPoint(8, 8)); }
    // Types one key at a time, so "   " enters three spaces that the form must treat as no
    // comment.
    void type(const QString& text) { QTest::keyClicks(form->messageBox(), text); }
    void send() { QTest::mouseClick(form->submitButton(), Qt::LeftButton); }
    // A hidden label reads as "" even if it still holds old text, so "" means no error is shown.
    std::string shownError() const { return form->errorLabel()->isHidden() ? std::string() : form->errorLabel()->text().toStdString(); }
};

// Checks run in order: no choice, then a required comment that is only blanks. Choosing again
// clears the error each time, and the placeholder follows the chosen reason.
TEST_F(ConnectionRatingTest, NothingIsSentUntilAReasonIsChosenAndARequiredCommentGiven) {
    open();
    ASSERT_EQ(form->optionButtons().size(), 2u);
    send();
    EXPECT_EQ(shownError(), localized("connection.rating.error.no.option.selected"));

    choose(1);
    EXPECT_EQ(shownError(), "") << "a choice clears the error";
    EXPECT_EQ(form->messageBox()->placeholderText().toStdString(), "Tell us what happened");
    type("   ");
    send();
    EXPECT_EQ(shownError(), localized("connection.rating.error.no.comment")) << "blanks are no comment";

    // Switching to the reason with an optional comment clears the error. Send is not pressed
    // again, so nothing may have gone out during the whole test.
    choose(0);
    EXPECT_EQ(shownError(), "");
    EXPECT_EQ(form->messageBox()->placeholderText().toStdString(), "Which sites were slow?");
    EXPECT_TRUE(service.requestsTo(kTicketPath).empty());
    EXPECT_NE(window->attachedSheet(), nullptr) << "the sheet stays open";
    // Rejected sends report no analytics event at all.
    EXPECT_TRUE(analytics->tracked.empty());
}

// The ticket text is the reason title in brackets, followed by a space and the comment only when
// one is given: "Slow speed" with "" gives "[Slow speed]", and "Something else" with "DNS fails"
// gives "[Something else] DNS fails".
TEST_F(ConnectionRatingTest, AnAcceptedTicketIsReportedAndEndsTheSheet) {
    struct Case {
        const char* what;
        int reason;
        QString comment;
        std::string message;  // the ticket's text
        int switchServer;     // alerts shown afterwards
    };
    const std::vector<Case> cases{
        {"optional comment left empty", 0, "", "[Slow speed]", 1},
        {"required comment given", 1, "DNS fails", "[Something else] DNS fails", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests, events, responses and the alert count are reset so each case's checks see only
        // its own sheet. open() makes a fresh form each time.
        service.clearRequests();
        analytics->tracked.clear();
        finished.clear();
        switchServerShown = 0;
        open();
        choose(c.reason);
        type(c.comment);
        send();
        // The ticket goes out asynchronously. The finished signal marks its acceptance.
        ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }));
        const auto tickets = service.requestsTo(kTicketPath);
        ASSERT_EQ(tickets.size(), 1u);
        // The body must hold exactly these two keys, with the account id from open().
        EXPECT_EQ(tickets[0].json(), (nlohmann::json{{"message", c.message}, {"uuid", "acct-7f3e"}}));
        EXPECT_EQ(eventNames(), std::vector<std::string>{"app_feedback_session"});
        const Dictionary p = event("app_feedback_session");
        EXPECT_EQ(p.at("reason"), Value(kReasons[static_cast<std::size_t>(c.reason)].title));
        EXPECT_EQ(p.at("comment"), Value(c.comment.toStdString()));
        EXPECT_EQ(p.at("submit"), Value(true));
        EXPECT_EQ(p.at("server_ip"), Value("198.51.100.7"));
        EXPECT_EQ(p.at("dialed_protocol_name"), Value("IKEV"));
        // The connection info sets no DNS, so the event reports it empty.
        EXPECT_EQ(p.at("server_dns"), Value(""));
        EXPECT_EQ(p.at("type"), Value("rating"));
        EXPECT_EQ(finished, std::vector<int>{1});
        EXPECT_EQ(window->attachedSheet(), nullptr);
        EXPECT_EQ(switchServerShown, c.switchServer);
        // Deletes the ended form before the next case presents a new one.
        flushDeferredDeletes();
    }
}

// One form is kept across all failures. failNext makes only the next ticket request fail, so each
// loop turn has exactly one failed attempt.
TEST_F(ConnectionRatingTest, AFailedTicketKeepsTheSheetAndTheCommentSaysSoAndCanBeSentAgain) {
    const std::vector<std::pair<const char*, fake::Answer>> failures{
        {"dropped connection", fake::Answer::dropped()},
        {"HTTP 500", fake::Answer::plain(500, "down")},
        {"undecodable answer", fake::Answer::malformed()},
    };
    open();
    choose(1);
    type("DNS fails");
    for (const auto& [what, answer] : failures) {
        SCOPED_TRACE(what);
        service.clearRequests();
        analytics->tracked.clear();
        service.failNext(kTicketPath, answer);
        send();
        // Waits for the attempt to end, since a failure emits no finished signal.
        ASSERT_TRUE(waitUntil([&] { return !form->requestInProcess(); }));
        EXPECT_EQ(service.requestsTo(kTicketPath).size(), 1u);
        EXPECT_EQ(form->messageBox()->toPlainText(), "DNS fails") << "the comment stays";
        EXPECT_TRUE(form->optionButtons().at(1)->isChecked()) << "and so does the choice";
        // All three kinds of failure show the same generic message.
        EXPECT_EQ(shownError(), localized("api.unknown.error.message"));
        EXPECT_TRUE(form->submitButton()->isEnabled());
        EXPECT_NE(window->attachedSheet(), nullptr);
        EXPECT_TRUE(finished.empty());
        EXPECT_EQ(eventNames(), std::vector<std::string>{"app_fail_feedback_session"});
        EXPECT_EQ(switchServerShown, 0);
    }
    // Sending again, now accepted, files the same ticket and ends the sheet.
    service.clearRequests();
    // The queued failures are used up, so the fake answers normally and the text and choice kept
    // from before are sent.
    send();
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }));
    ASSERT_EQ(service.requestsTo(kTicketPath).size(), 1u);
    EXPECT_EQ((*service.requestsTo(kTicketPath)[0].json())["message"], "[Something else] DNS fails");
    EXPECT_EQ(finished, std::vector<int>{1});
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

// customerId reads the stored account uuid, and gives "" when none is stored.
TEST_F(ConnectionRatingTest, TheTicketCarriesTheStoredAccountIdentity) {
    User().setUuid(std::string("7c1e2f40-uuid"));
    EXPECT_EQ(defaults<ConnectionRatingModel>().customerId(), "7c1e2f40-uuid");
    User().setUuid(std::nullopt);
    EXPECT_EQ(defaults<ConnectionRatingModel>().customerId(), "");
}

// Cancel before any choice still reports one session event, with an empty reason and submit false,
// and ends the sheet with response 0.
TEST_F(ConnectionRatingTest, CancellingReportsTheChoiceSoFarAndSendsNothing) {
    open();
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(finished, std::vector<int>{0});
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"app_feedback_session"});
    EXPECT_EQ(event("app_feedback_session").at("reason"), Value(""));
    EXPECT_EQ(event("app_feedback_session").at("submit"), Value(false));
    EXPECT_TRUE(service.requestsTo(kTicketPath).empty());
    EXPECT_EQ(switchServerShown, 0);
}

// With the provider returning no list, there are no option buttons, and send gives the no-option
// error.
TEST_F(ConnectionRatingTest, WithoutAListOfReasonsTheFormOffersNoChoice) {
    reasons.reset();
    open();
    EXPECT_TRUE(form->optionButtons().empty());
    send();
    EXPECT_EQ(shownError(), localized("connection.rating.error.no.option.selected"));
}

}  // namespace
}  // namespace morvex::test
