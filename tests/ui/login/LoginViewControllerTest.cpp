// The login page: its buttons, busy and idle, the outcomes of a sign-in and of a resumed session,
// the promotional pages, and the whole web sign-in against the fake service's sign-in page.
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FakeService.h"
#include "viewmodels/InitialModel.h"
#include "app/InitialViewController.h"
#include "alerts/AlertTestSupport.h"
#include "api/Networking.h"
#include "appkit/Storyboard.h"
#include "appkit/WebAuthenticationSession.h"
#include "appkit/WebView.h"
#include "appkit/Window.h"
#include "foundation/HttpSession.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OAuth2.h"
#include "foundation/UserDefaults.h"
#include "model/BundleInfo.h"
#include "model/ServiceHosts.h"
#include "session/OAuthService.h"
#include "ui/login/LoginViewController.h"
#include "ui/login/PromotionalCarousel.h"
#include "flows/MorvexVPNService.h"
#include "support/SignInWindowStandIn.h"

namespace morvex {
namespace {

using test::waitUntil;
using AuthKind = UserAuthentication::AuthenticationCase::Kind;
using LaunchKind = UserAuthentication::AppLaunchCase::Kind;

// The redirect the sign-in server would send for the authorization the page opened.
std::string redirectFor(const OAuth2CodeGrant::EmbeddedRequest& request, const std::string& items) {
    // The state is read back from the authorize URL the page was given, so the redirect always
    // carries the state the open grant expects; with `items` empty the redirect holds the state
    // alone, which the tests use for an answer with neither a code nor an error.
    const QString state = QUrlQuery(QUrl(QString::fromStdString(request.url))).queryItemValue("state");
    return OAuthService::redirectURI() + "?state=" + state.toStdString() + (items.empty() ? "" : "&" + items);
}

// One service for the whole program: the screen keeps its authorize URL (with the service's
// address) for the life of the process, as it would keep the real sign-in server's.
fake::FakeService& sharedService() {
    // The lambda runs only on the first call, which creates and starts the service; the object is
    // never deleted, so no destructor runs for it at exit and every test in the process talks to
    // the same port.
    static fake::FakeService* service = [] {
        auto* s = new fake::FakeService;
        s->start();
        return s;
    }();
    return *service;
}

class LoginViewControllerTest : public test::AlertTest {
protected:
    // Bound to the process-wide service, so requests and injected failures from earlier tests stay
    // in it until SetUp clears them.
    fake::FakeService& service = sharedService();
    Networking networking{nullptr};
    appkit::Application app;
    std::vector<std::string> browserOpened;
    std::vector<OAuth2CodeGrant::EmbeddedRequest> presented;
    // How a stand-in sign-in page answers; none leaves it open.
    std::function<void(const OAuth2CodeGrant::EmbeddedRequest&, OAuth2CodeGrant::EmbeddedCompletion)> page;

    void SetUp() override {
        AlertTest::SetUp();
        // A port of 0 would mean the shared service never started; this is checked in every test
        // because the start runs only once.
        ASSERT_NE(service.port(), 0);
        service.clearRequests();
        service.clearFailures();
        // Points the program's service address at the fake for this test only; TearDown resets the
        // override to nullopt so nothing after the test keeps reaching it.
        hosts::setServiceURLOverride(service.baseURL());
    }
    void TearDown() override {
        hosts::setServiceURLOverride(std::nullopt);
        AlertTest::TearDown();
    }

    // Builds a new UserAuthentication on every call from the fixture's networking, tracker and
    // appManager; the screen reaches it through makeUserAuthentication, so each call of that
    // collaborator gets a fresh one.
    UserAuthentication auth() {
        return UserAuthentication(networking, PreservedPreferences(), User(), AppPreferences(), tracker(), UserAuthentication::sdkCredentialSink(),
                                  ErrorSender{}, nullptr, appManager);
    }

    // A screen with a stand-in sign-in page unless `realPage`.
    LoginViewController::Collaborators collaborators(bool realPage = false) {
        LoginViewController::Collaborators c;
        c.makeUserAuthentication = [this] { return auth(); };
        c.makeEventTracker = [this] { return tracker(); };
        // Records the URL instead of opening a browser, and reports success so the screen takes
        // the opened path.
        c.openURL = [this](const std::string& url) {
            browserOpened.push_back(url);
            return true;
        };
        // With `realPage` true presentSignIn stays empty; the tests that pass true then find a
        // webSession with a window process of its own.
        if (!realPage)
            c.presentSignIn = [this](const OAuth2CodeGrant::EmbeddedRequest& request, OAuth2CodeGrant::EmbeddedCompletion done) {
                presented.push_back(request);
                // The request is recorded even when `page` is empty; the completion is then
                // dropped, never called, and the sign-in stays pending.
                if (page) page(request, std::move(done));
            };
        return c;
    }

    // The screen in a shown main window, which owns it.
    LoginViewController* showScreen(std::unique_ptr<appkit::Window>& window, bool realPage = false) {
        window = std::make_unique<appkit::Window>(QSize(760, 500));
        // Created with new because setContentViewController below gives the screen to the window;
        // it lives as long as the window kept in the caller's unique_ptr.
        auto* screen = new LoginViewController(collaborators(realPage));
        window->setContentViewController(screen);
        window->show();
        return screen;
    }

    // The screen past its loading state, with the sign-in controls a user can reach.
    LoginViewController* showControls(std::unique_ptr<appkit::Window>& window, bool realPage = false) {
        LoginViewController* screen = showScreen(window, realPage);
        // Skips the three-second loading state that
        // ASignedOutUserSeesTheLoginControlsAfterTheLoadingAndNoRequestIsMade measures.
        screen->revealLoginView();
        return screen;
    }

    // Found by object name, so a renamed button makes this return null and the test fail on the
    // dereference.
    static QPushButton* loginButton(LoginViewController& screen) { return screen.view()->findChild<QPushButton*>("btnLogin"); }
};

TEST_F(LoginViewControllerTest, TagZeroOpensThePricingPageAndStartsNoSignIn) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showControls(window);
    // Tag 0 takes the same path as the create-account button clicked next, so browserOpened ends
    // up holding the pricing URL twice and no grant or page is started.
    screen->loginClicked(0);
    QTest::mouseClick(screen->view()->findChild<QPushButton*>("createAccountButton"), Qt::LeftButton);
    EXPECT_EQ(browserOpened, (std::vector<std::string>{screen->model()->pricingPageURL(), screen->model()->pricingPageURL()}));
    EXPECT_TRUE(presented.empty());
    EXPECT_EQ(screen->oauth2(), nullptr);
    EXPECT_TRUE(loginButton(*screen)->isEnabled());
    // Lets any queued network work run out before checking that the service received nothing.
    test::settleRequests();
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(LoginViewControllerTest, ASignedOutUserSeesTheLoginControlsAfterTheLoadingAndNoRequestIsMade) {
    // Time moves only through advance, so the loading state's length is checked to the
    // millisecond: 2999 ms still shows loading, the 3000th shows the controls.
    test::ManualClock clock;
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showScreen(window);
    EXPECT_FALSE(screen->isLoginViewShown()) << "the loading state comes first";
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_FALSE(screen->isLoginViewShown()) << "for three seconds";
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(screen->isLoginViewShown());
    test::settleRequests();
    EXPECT_TRUE(service.requests().empty());
    // A signed-out user with nothing to resume leaves the screen idle, with the login button
    // enabled.
    EXPECT_FALSE(screen->requestInProcess.value());
    EXPECT_TRUE(loginButton(*screen)->isEnabled());
}

// Records whether the token import had reached the service when each event was sent.
class OrderRecordingTracking : public test::RecordingTracking {
public:
    // Must be set before the first event, since track dereferences it for the swap-token event
    // without a check.
    fake::FakeService* service = nullptr;
    std::vector<std::size_t> importsBefore;
    void track(const std::string& event, const Dictionary& properties) override {
        RecordingTracking::track(event, properties);
        // For each swap-token event, stores how many import requests had reached the service at
        // that moment; a stored 0 means the event went out before the import.
        if (event == "app_request_swap_token") importsBefore.push_back(service->requestsTo("/MorvexVPN/user/importtoken").size());
    }
};

TEST_F(LoginViewControllerTest, AnAccountWithAnOldTokenAnnouncesTheImportBeforeItIsSent) {
    auto recording = std::make_shared<OrderRecordingTracking>();
    recording->service = &service;
    // Swapped in before the screen exists, so the events this test checks go to the recorder.
    analytics = recording;
    User user;
    user.setLoggedIn(true);
    // A signed-in user still flagged as not migrated makes revealLoginView start the token import
    // instead of showing idle controls.
    user.setIsUserNotMigratedToFA(true);
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showScreen(window);
    screen->revealLoginView();
    EXPECT_TRUE(screen->requestInProcess.value());
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("/MorvexVPN/user/importtoken").empty(); }));
    // Exactly one swap-token event, sent while no import had reached the service yet.
    EXPECT_EQ(recording->importsBefore, std::vector<std::size_t>{0});
    // Waits for the import to finish so the test does not end with a request in flight.
    ASSERT_TRUE(waitUntil([&] { return !screen->requestInProcess.value(); }));
}

TEST_F(LoginViewControllerTest, BusyAndIdleChangeTogetherAndEveryOutcomeEndsIdle) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showControls(window);
    int mismatches = 0;
    int changes = 0;
    // Runs after each change of either property; finding both equal means an observer saw one
    // changed and the other not yet, for example busy true while authentication is still enabled.
    auto check = [&](bool) {
        ++changes;
        if (screen->requestInProcess.value() == screen->enableAuthentication.value()) ++mismatches;
    };
    auto a = screen->requestInProcess.observe(check);
    auto b = screen->enableAuthentication.observe(check);
    // One stored account whose username matches the user's, for the cases that look up, fetch a
    // password for, or choose that account.
    PreservedPreferences().setVpnAccounts(std::vector<UserAuthentication::VPNAccount>{{"morvex0s1234567", "active", "", "", "", ""}});
    User().setVpnUsername("morvex0s1234567");

    // A plain error of domain "test", code 7, used wherever a case needs some failure.
    const Error failure("test", 7, "broken");
    struct Case {
        const char* name;
        std::function<void()> outcome;
    };
    const std::vector<Case> cases = {
        {"user info error", [&] { screen->handleAuthenticationCase({AuthKind::UserInfoError, failure}, 1); }},
        {"auth error", [&] { screen->handleAuthenticationCase({AuthKind::AuthError, failure}, 1); }},
        {"no subscription", [&] { screen->handleAuthenticationCase({AuthKind::NoSubscription, std::nullopt}, 1); }},
        {"one account", [&] { screen->handleAuthenticationCase({AuthKind::SingleSubscription, std::nullopt}, 1); }},
        {"launch: user info", [&] { screen->handleLaunchCase({LaunchKind::UserInfoError, failure, std::nullopt}); }},
        {"launch: password", [&] { screen->handleLaunchCase({LaunchKind::VpnPasswordError, std::nullopt, LoginError::UnableToFetchPassword(failure)}); }},
        {"launch: undecryptable", [&] { screen->handleLaunchCase({LaunchKind::VpnPasswordError, std::nullopt, LoginError::UnableToDecryptPassword("pad")}); }},
        {"launch: import", [&] { screen->handleLaunchCase({LaunchKind::MigrateToFAError, failure, std::nullopt}); }},
        {"launch: e-mail migration", [&] { screen->handleLaunchCase({LaunchKind::MigrateToEmailError, failure, std::nullopt}); }},
        {"launch: authenticated", [&] { screen->handleLaunchCase({LaunchKind::Authenticated, std::nullopt, std::nullopt}); }},
        {"launch: payment", [&] { screen->handleLaunchCase({LaunchKind::Payment, std::nullopt, std::nullopt}); }},
        {"launch: not signed in", [&] { screen->handleLaunchCase({LaunchKind::NotLoggedIn, std::nullopt, std::nullopt}); }},
        {"launch: invalid details", [&] { screen->handleLaunchCase({LaunchKind::InvalidUserDetails, std::nullopt, std::nullopt}); }},
        {"account password", [&] { screen->handleAccountPasswordResult(std::string("pw"), {"morvex0s1234567", "active", "", "", "", ""}); }},
        {"account password failed", [&] {
             screen->handleAccountPasswordResult(std::unexpected(LoginError::UnableToFetchPassword(failure)), {"morvex0s1234567", "active", "", "", "", ""});
         }},
        {"account chosen", [&] { screen->selectAccount({"morvex0s1234567", "active", "", "", "", ""}); }},
    };
    // Each case starts busy, which must disable the login button; waitUntil then allows outcomes
    // that return to idle asynchronously.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->setRequestInProcess(true);
        ASSERT_TRUE(screen->requestInProcess.value());
        ASSERT_FALSE(loginButton(*screen)->isEnabled());
        c.outcome();
        EXPECT_TRUE(waitUntil([&] { return !screen->requestInProcess.value(); }));
        EXPECT_TRUE(screen->enableAuthentication.value());
        EXPECT_TRUE(loginButton(*screen)->isEnabled());
    }
    // A nonzero count shows the observers ran at all; without it a mismatch count of 0 would prove
    // nothing.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(mismatches, 0) << "an observer saw busy and idle half changed";
}

TEST_F(LoginViewControllerTest, ARedirectWithoutACodeEnablesTheButtonQuietlyAndAnErrorIsShownOnce) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showControls(window);
    struct Case {
        const char* name;
        std::string items;  // of the redirect, after the state
        std::size_t alerts;
    };
    // An empty redirect after the state and one with unrelated parameters end silently; only the
    // error parameter, with a state that matches, produces one alert.
    for (const auto& c : {Case{"neither", "", 0}, Case{"other items", "session_state=x", 0},
                          Case{"error", "error=access_denied&error_description=Invalid%20user%20name%20or%20password.", 1}}) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        OAuth2CodeGrant::EmbeddedCompletion pending;
        // The page keeps the completion instead of answering, so the test answers when it chooses
        // and can check the button while the page is still open.
        page = [&](const OAuth2CodeGrant::EmbeddedRequest&, OAuth2CodeGrant::EmbeddedCompletion done) { pending = std::move(done); };
        QTest::mouseClick(loginButton(*screen), Qt::LeftButton);
        ASSERT_TRUE(pending);
        EXPECT_FALSE(loginButton(*screen)->isEnabled()) << "disabled while the page is open";
        // The second argument is nullopt: the page itself reports no error, only the redirect.
        pending(redirectFor(presented.back(), c.items), std::nullopt);
        test::settleRequests();
        EXPECT_TRUE(loginButton(*screen)->isEnabled());
        EXPECT_EQ(presenter->shown.size(), c.alerts);
        EXPECT_FALSE(screen->requestInProcess.value());
    }
    // No case reached the token exchange, since none of the redirects carried a code.
    EXPECT_TRUE(service.requestsTo("/auth/token").empty());
}

TEST_F(LoginViewControllerTest, ACallbackItCannotTrustEndsTheSignInWithAMessageAndNothingIsExchanged) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showControls(window);
    const std::string redirect = OAuthService::redirectURI();
    // The host of the real redirect URI, so the "other path" case differs from a valid callback
    // only in its path.
    const std::string apps = QUrl(QString::fromStdString(redirect)).host().toStdString();
    // Each case gets the state of the authorization the page was opened with, and a code the
    // service did issue for that authorization's challenge: only the shape of the callback is wrong.
    struct Case {
        const char* name;
        std::function<std::string(const std::string& state, const std::string& code)> callback;
        const char* messageKey;
    };
    // Each callback is built from a real state and a code the service would accept, so a refusal
    // can come only from its shape: duplicated parameters, values in the fragment, a foreign host
    // or path, a missing or foreign state.
    const std::vector<Case> cases = {
        {"two codes", [&](auto& state, auto& code) { return redirect + "?state=" + state + "&code=" + code + "&code=other"; },
         "signin.refused.callback"},
        {"code in the fragment only", [&](auto& state, auto& code) { return redirect + "#state=" + state + "&code=" + code; },
         "signin.refused.callback"},
        {"other path", [&](auto& state, auto& code) { return "zarnapp://" + apps + "/elsewhere?state=" + state + "&code=" + code; },
         "signin.refused.callback"},
        {"other host", [&](auto& state, auto& code) { return "zarnapp://attacker.example/callback?state=" + state + "&code=" + code; },
         "signin.refused.callback"},
        {"missing state", [&](auto&, auto& code) { return redirect + "?code=" + code; }, "signin.refused.callback"},
        {"wrong state", [&](auto&, auto& code) { return redirect + "?state=not-ours&code=" + code; }, "signin.refused.callback"},
        {"two states", [&](auto& state, auto& code) { return redirect + "?state=" + state + "&state=" + state + "&code=" + code; },
         "signin.refused.callback"},
        {"error parameter", [&](auto& state, auto& code) {
             // State and code are both valid here, yet the error parameter wins and yields the
             // denied message rather than the callback one; the HTML-encoded description is not
             // what the user sees.
             return redirect + "?state=" + state + "&code=" + code + "&error=access_denied&error_description=%3Cb%3Ebad%3C%2Fb%3E";
         }, "signin.refused.denied"},
        // An error is read only once the state is ours: anyone can open a callback address.
        {"error without a state", [&](auto&, auto&) { return redirect + "?error=access_denied&error_description=Call+us"; },
         "signin.refused.callback"},
        {"error with another state", [&](auto&, auto&) { return redirect + "?state=not-ours&error=access_denied"; },
         "signin.refused.callback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        OAuth2CodeGrant::EmbeddedCompletion pending;
        page = [&](const OAuth2CodeGrant::EmbeddedRequest&, OAuth2CodeGrant::EmbeddedCompletion done) { pending = std::move(done); };
        QTest::mouseClick(loginButton(*screen), Qt::LeftButton);
        ASSERT_TRUE(pending);
        const std::string state = QUrlQuery(QUrl(QString::fromStdString(presented.back().url))).queryItemValue("state").toStdString();
        // The fake issues a code bound to the S256 challenge of this grant's verifier, so the code
        // alone would pass the exchange.
        const std::string code = fake::issueSignInCode(fake::pkceChallenge(screen->oauth2()->codeVerifier()), redirect);
        pending(c.callback(state, code), std::nullopt);
        // The alert may arrive after the completion returns, so the test waits for it before
        // counting.
        ASSERT_TRUE(waitUntil([&] { return !presenter->shown.empty(); }));
        EXPECT_EQ(presenter->shown.size(), 1u);
        EXPECT_EQ(presenter->last().message, localized(c.messageKey));
        // If localized found no text it would return the key itself; value_or("") keeps an absent
        // message from matching the key.
        EXPECT_NE(presenter->last().message.value_or(""), c.messageKey) << "a key without a text";
        EXPECT_TRUE(loginButton(*screen)->isEnabled());
        EXPECT_FALSE(screen->requestInProcess.value());
    }
    // None of the malformed callbacks reached the token exchange.
    EXPECT_TRUE(service.requestsTo("/auth/token").empty());

    // The control: the same road with a callback of the right shape reaches the exchange, with the
    // verifier of its own authorization, and the service takes it.
    presenter->shown.clear();
    // Stored preferences persist across tests in this process, and an earlier test stores an
    // account; the list is emptied before the successful sign-in.
    PreservedPreferences().setVpnAccounts(std::vector<UserAuthentication::VPNAccount>{});
    OAuth2CodeGrant::EmbeddedCompletion pending;
    page = [&](const OAuth2CodeGrant::EmbeddedRequest&, OAuth2CodeGrant::EmbeddedCompletion done) { pending = std::move(done); };
    QTest::mouseClick(loginButton(*screen), Qt::LeftButton);
    ASSERT_TRUE(pending);
    // Read before the completion runs, since afterwards the grant reports an empty verifier.
    const std::string verifier = screen->oauth2()->codeVerifier();
    const std::string code = fake::issueSignInCode(fake::pkceChallenge(verifier), redirect);
    pending(redirectFor(presented.back(), "code=" + code), std::nullopt);
    // The profile request comes only after the exchange, so seeing it shows the service accepted
    // the code.
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("/MorvexVPN/user/profile").empty(); }));
    const auto exchanges = service.requestsTo("/auth/token");
    ASSERT_EQ(exchanges.size(), 1u);
    // The exchange body carries the verifier of this grant, the one whose challenge the code was
    // issued for.
    EXPECT_EQ(exchanges[0].json().value_or(nlohmann::json())["code_verifier"], verifier);
    EXPECT_EQ(screen->oauth2()->codeVerifier(), "") << "the verifier is handed out once";
    // The sign-in was answered: a second answer, of whatever kind, is ignored.
    for (const std::string& second : {redirectFor(presented.back(), "code=" + code),
                                      redirectFor(presented.back(), "error=access_denied"), redirect + "?error=server_error"}) {
        SCOPED_TRACE(second);
        // Once the grant has been answered, readRedirect returns neither parameters nor an error
        // for a valid code, a stateful error or a stateless error alike.
        const auto [parameters, error] = screen->oauth2()->readRedirect(second);
        EXPECT_FALSE(parameters.has_value());
        EXPECT_FALSE(error.has_value());
    }
}

// The gateway's own refusal text reaches the user; a refused redirect keeps its own message (its
// text is anyone's to forge), and a failure that carries only our generic text keeps the "account
// details could not be loaded" alert.
TEST_F(LoginViewControllerTest, TheServicesRefusalTextIsShownWhereTheServiceGivesOne) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showScreen(window);
    const std::string generic = localized("user.info.failed");
    const std::string denied = localized("signin.refused.denied");
    // The underlying network failure, in the URL error domain with code -1005, attached as the
    // cause of the two connection-lost errors below.
    const auto wrapped = std::make_shared<const Error>(std::string(http::kURLErrorDomain), -1005, "The network connection was lost.");
    struct Case {
        const char* name;
        AuthKind kind;
        Error error;
        std::string message;
    };
    // Gateway errors carry their own text and are shown as is; an OAuth2 denial shows the
    // localized denied text whatever its description says; a connection loss whose text is only
    // Networking::errorMessage falls back to the generic text.
    const std::vector<Case> cases{
        {"gateway refusal of the token", AuthKind::AuthError,
         Error(std::string(kMorvexVPNErrorDomain), 1002, "Invalid password"), "Invalid password"},
        {"gateway refusal of the profile", AuthKind::UserInfoError,
         Error(std::string(kMorvexVPNErrorDomain), 533, "This account is disabled."), "This account is disabled."},
        {"redirect with a description", AuthKind::AuthError,
         Error(std::string(kOAuth2ErrorDomain), OAuth2ErrorCode::authorizationDenied, "<b>Call +1 555 0100</b>"), denied},
        {"connection lost", AuthKind::UserInfoError,
         Error(std::string(kMorvexVPNErrorDomain), -1005, Networking::errorMessage(-1005), wrapped), generic},
        {"connection lost, exchange", AuthKind::AuthError,
         Error(std::string(kMorvexVPNErrorDomain), -1005, Networking::errorMessage(-1005), wrapped), generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        screen->handleAuthenticationCase({c.kind, c.error}, 1);
        ASSERT_EQ(presenter->shown.size(), 1u);
        EXPECT_EQ(presenter->last().message, c.message);
    }
}

TEST_F(LoginViewControllerTest, EachSignInStartsAFreshGrantOnTheSameAuthorizeURLWithPKCE) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showScreen(window);
    // Tag 1 starts a sign-in; the second call replaces the grant, so `first` is not used after it.
    screen->loginClicked(1);
    OAuth2CodeGrant* first = screen->oauth2();
    ASSERT_NE(first, nullptr);
    const std::string verifier = first->codeVerifier();
    screen->loginClicked(1);
    // Each grant has a verifier of its own, so two sign-ins never share a PKCE challenge.
    EXPECT_NE(screen->oauth2()->codeVerifier(), verifier);
    // Both grants use the same authorize address, the one in the screen's OAuth settings.
    EXPECT_EQ(LoginViewController::oauthSettings().at("authorize_uri"), Value(LoginViewController::authorizeURL()));
    ASSERT_EQ(presented.size(), 2u);
    const QUrlQuery query(QUrl(QString::fromStdString(presented.back().url)));
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    EXPECT_FALSE(query.queryItemValue("code_challenge").isEmpty());
    // The page answers on the app's own scheme and in an ephemeral session, so no browser cookies
    // carry over between sign-ins.
    EXPECT_EQ(presented.back().callbackScheme, "zarnapp");
    EXPECT_TRUE(presented.back().ephemeral);
}

// The picture in view is the page whose dot is lit, from the first show on: the carousel is
// placed before the window gives its viewport a size, and again on each page turn.
TEST_F(LoginViewControllerTest, ThePictureInViewIsThePageOfTheLitDot) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showScreen(window);
    screen->revealLoginView();
    auto* pages = screen->view()->findChild<CustomCollectionView*>();
    ASSERT_NE(pages, nullptr);
    // Returns the index of the page whose rectangle holds the viewport's centre, or -1 if none
    // does.
    const auto inView = [pages] {
        const QPoint middle = pages->viewport()->rect().center();
        for (int i = 0; i < pages->numberOfItems(); ++i)
            if (QRect(pages->item(i)->mapTo(pages->viewport(), QPoint(0, 0)), pages->item(i)->size()).contains(middle)) return i;
        return -1;
    };
    // Two pages only: if dot 0 has the shown colour page 0 is lit, otherwise page 1.
    const auto litDot = [screen] { return screen->dotColour(0) == LoginViewController::shownDotColour() ? 0 : 1; };
    ASSERT_TRUE(test::waitUntil([&] { return pages->isVisible(); }));
    EXPECT_EQ(inView(), 0);
    EXPECT_EQ(litDot(), 0);
    // An offset of (0, 0) means page 0 starts exactly at the viewport's edge, with no part of page
    // 1 in view.
    EXPECT_EQ(pages->item(0)->mapTo(pages->viewport(), QPoint(0, 0)), QPoint(0, 0)) << "the whole first picture, not part of the next";
    screen->advancePage();
    // Waits for the page turn to finish before reading positions.
    ASSERT_TRUE(test::waitForAnimations(screen->view()));
    EXPECT_EQ(inView(), 1);
    EXPECT_EQ(litDot(), 1);
    EXPECT_EQ(pages->item(1)->mapTo(pages->viewport(), QPoint(0, 0)), QPoint(0, 0));
}

TEST_F(LoginViewControllerTest, TwoAutoScrollStepsReturnToTheFirstPage) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showControls(window);
    // (71, 114, 165) is the lit dot and (172, 188, 155) the unlit one, as the swaps after each
    // autoScroll show.
    EXPECT_EQ(screen->dotColour(0), QColor(71, 114, 165));
    screen->autoScroll();
    EXPECT_EQ(screen->currentIndex(), 1);
    EXPECT_EQ(screen->dotColour(0), QColor(172, 188, 155));
    EXPECT_EQ(screen->dotColour(1), QColor(71, 114, 165));
    // With two pages the second step wraps from page 1 back to page 0.
    screen->autoScroll();
    EXPECT_EQ(screen->currentIndex(), 0);
    EXPECT_EQ(screen->dotColour(0), QColor(71, 114, 165));
    EXPECT_EQ(screen->dotColour(1), QColor(172, 188, 155));

    // Only the program moves the pages: the wheel over them does nothing.
    auto* pages = screen->view()->findChild<CustomCollectionView*>();
    ASSERT_NE(pages, nullptr);
    // Waiting first keeps the scroll bar from being read mid-animation.
    ASSERT_TRUE(test::waitForAnimations(screen->view()));  // the scroll to the first page has ended
    const int at = pages->horizontalScrollBar()->value();
    // A horizontal delta of -240 is two standard 120-unit wheel notches, enough to move the pages
    // if the wheel were handled.
    QWheelEvent wheel(QPointF(100, 100), pages->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pages->viewport(), &wheel);
    EXPECT_EQ(pages->horizontalScrollBar()->value(), at);
    // A click on the dot of the page shown changes nothing; the other dot turns the page.
    QTest::mouseClick(screen->view()->findChild<QPushButton*>("btnDot1"), Qt::LeftButton);
    EXPECT_EQ(screen->currentIndex(), 0);
    QTest::mouseClick(screen->view()->findChild<QPushButton*>("btnDot2"), Qt::LeftButton);
    EXPECT_EQ(screen->currentIndex(), 1);
    EXPECT_EQ(screen->dotColour(1), QColor(71, 114, 165));
}

// The account chooser the storyboard offers for a customer with several VPN accounts.
class RecordingChooser : public appkit::ViewController, public AccountChooser {
public:
    // The storyboard builds the chooser through the factory, out of the test's reach, so these
    // statics record what the screen set; being static they keep their values across tests.
    static inline AccountSelectionDelegate* lastDelegate = nullptr;
    static inline std::string lastNotification;
    void setDelegate(AccountSelectionDelegate* delegate) override { lastDelegate = delegate; }
    void setFetchAccountNotification(std::string name) override { lastNotification = std::move(name); }
};

TEST_F(LoginViewControllerTest, SeveralAccountsOpenTheChooserAndClosingItSignsOut) {
    // Registers the chooser scene so a MultipleSubscription outcome instantiates a
    // RecordingChooser.
    appkit::Storyboard::define(LoginViewController::kAccountChooserStoryboard)
        .scene(LoginViewController::kAccountChooserID, [] { return new RecordingChooser; });
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showScreen(window);
    screen->handleAuthenticationCase({AuthKind::MultipleSubscription, std::nullopt}, 1);
    EXPECT_EQ(RecordingChooser::lastDelegate, screen);
    EXPECT_EQ(RecordingChooser::lastNotification, "LoginViewController");
    EXPECT_NE(window->attachedSheet(), nullptr) << "the chooser is a sheet on the page's window";

    // A stored version of 99 lets the test see the sign-out reset it to the version the bundle
    // declares.
    UserDefaults::standard().set(Value(99), AppPreferences::Key::dataStoreVersion);
    screen->accountChoiceCancelled();
    // `logouts` counts sign-outs through the fixture, so closing the chooser signed out exactly
    // once.
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(UserDefaults::standard().integer(AppPreferences::Key::dataStoreVersion), infoDataStoreVersion());
}

TEST_F(LoginViewControllerTest, ASignInWindowProcessThatFailsEndsAsAFailedSignInAndAClosedOneAsNothing) {
    struct Case {
        const char* name;
        std::string window;  // what the stand-in window process does once it has the sign-in
        std::size_t alerts;
    };
    const Case cases[] = {
        {"the window's process crashed", "kill -SEGV $$", 1},
        {"the window's process ended without an answer", "exit 0", 1},
        {"the window's process answered nonsense", "printf 'nonsense\\n'; cat >/dev/null", 1},
        {"the user closed the window", "printf 'failed 1 %%\\n'; cat >/dev/null", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        test::SignInWindowStandIn window(c.window);
        std::unique_ptr<appkit::Window> main;
        LoginViewController* screen = showControls(main, true);
        QTest::mouseClick(loginButton(*screen), Qt::LeftButton);
        ASSERT_NE(screen->webSession(), nullptr);
        const qint64 process = screen->webSession()->windowProcessId();
        ASSERT_NE(process, 0);
        // Waits until the button is back and at least the expected alerts are shown, then drains
        // and checks the exact count so a late extra alert is caught.
        ASSERT_TRUE(waitUntil([&] { return loginButton(*screen)->isEnabled() && presenter->shown.size() >= c.alerts; }));
        test::drain();
        EXPECT_EQ(presenter->shown.size(), c.alerts);
        EXPECT_FALSE(screen->requestInProcess.value());
        EXPECT_FALSE(User().loggedIn());
        EXPECT_TRUE(service.requestsTo("/auth/token").empty());
        // The window process ends in every case, whether it crashed, quit or answered.
        EXPECT_TRUE(waitUntil([&] { return test::processEnded(process); }));
    }
}

// The whole road on the real web engine: the page is the fake service's sign-in form.
class WebSignInTest : public LoginViewControllerTest {
protected:
    void SetUp() override {
        // Chromium refuses to run its sandbox as root (CI containers).
        if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        LoginViewControllerTest::SetUp();
    }

    // The sign-in window's process while it runs (0 for none).
    static qint64 signInWindow(LoginViewController& screen) {
        // 0 when no web session exists.
        return screen.webSession() ? screen.webSession()->windowProcessId() : 0;
    }

    // Waits for the sign-in form in the window's process, then fills and sends it as a user would.
    static void signInThroughThePage(appkit::WebAuthenticationSession& session, const std::string& password) {
        ASSERT_NE(session.windowProcessId(), 0) << "the window runs in a process of its own";
        // The page loads in the window's own process, which can be slow to start, hence the
        // 30-second limit.
        ASSERT_TRUE(waitUntil([&] { return session.pageTitle() == "Sign in to MorvexVPN"; }, std::chrono::milliseconds(30000)))
            << "the sign-in page did not load: titled " << session.pageTitle().toStdString();
        // The script relies on the form's element ids username, password and submit; %1 and %2
        // take the account name and the given password.
        session.runJavaScript(QString("document.getElementById('username').value = '%1';"
                                      "document.getElementById('password').value = '%2';"
                                      "document.getElementById('submit').click();")
                                  .arg(fake::kTestAccountName, QString::fromStdString(password)));
    }
};

TEST_F(WebSignInTest, TheUserSignsInThroughTheSignInPageAndReachesTheMainContent) {
    // The page as the main window shows it: the root's sign-in page.
    InitialModel::Collaborators stubs;
    // Every collaborator the model may call is a no-op or a fixed value, so only the sign-in can
    // move the root to its main content.
    stubs.vpnStatus = [] { return 1; };
    stubs.disconnectVPN = [] {};
    stubs.updateRecommendedLocation = [] {};
    stubs.connectToLocation = [](const ConnectRequest&, ConnectErrorHandler) {};
    stubs.logout = [] {};
    stubs.checkForUpdate = [] {};
    stubs.fetchProfile = [] {};
    stubs.requestDedicatedIPDetail = [](const nlohmann::json&, auto) {};
    stubs.nameDedicatedServer = [](const ZevuDataFetcherTypes::ServerPtr&) {};
    stubs.runningVersion = [] { return std::string("1.0"); };
    // Declared before the window, so it is destroyed after the window and the model that points to
    // it.
    AppManager tokens;  // the model loads the stored session at its start
    stubs.appManager = &tokens;
    // Both scenes are built on demand: the root with a model over the copied stubs, and its
    // sign-in page with a real sign-in window.
    appkit::Storyboard::define("LoginRootTest")
        .scene(std::string(InitialViewController::kStoryboardID),
               [stubs] { return new InitialViewController(std::make_unique<InitialModel>(stubs)); })
        .scene(std::string(InitialViewController::kSignInPageID), [this] { return new LoginViewController(collaborators(true)); });
    appkit::Window window(QSize(760, 500));
    auto* root = qobject_cast<InitialViewController*>(
        appkit::Storyboard::named("LoginRootTest")->instantiateController(InitialViewController::kStoryboardID));
    ASSERT_NE(root, nullptr);
    window.setContentViewController(root);
    window.show();
    // The root creates its sign-in page after showing, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return root->pageController(InitialViewController::Page::SignIn) != nullptr; }));
    auto* screen = qobject_cast<LoginViewController*>(root->pageController(InitialViewController::Page::SignIn));
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(root->selectedPage(), InitialViewController::Page::SignIn);

    EXPECT_EQ(screen->webSession(), nullptr) << "no sign-in window before a sign-in";
    screen->revealLoginView();  // the loading's end
    QTest::mouseClick(loginButton(*screen), Qt::LeftButton);
    ASSERT_NE(screen->webSession(), nullptr);
    const qint64 windowProcess = signInWindow(*screen);
    ASSERT_NE(windowProcess, 0);
    signInThroughThePage(*screen->webSession(), fake::kTestAccountPassword);
    // Taken while the window is alive; each of these processes must later end on its own.
    const std::vector<std::int64_t> engineProcesses = test::processTree(windowProcess);
    EXPECT_GT(engineProcesses.size(), 1u) << "the web engine's helpers run under the window's process";

    // On a timeout the failure lists every request the service received, by method and path.
    ASSERT_TRUE(waitUntil([&] { return root->selectedPage() == InitialViewController::Page::MainContent; },
                          std::chrono::milliseconds(30000)))
        << [&] {
               std::string paths;
               for (const auto& r : service.requests()) paths += r.method + " " + r.path + "\n";
               return paths;
           }();
    EXPECT_TRUE(User().loggedIn());
    EXPECT_EQ(User().vpnPassword(), fake::kSamplePassword);
    const auto exchanges = service.requestsTo("/auth/token");
    ASSERT_EQ(exchanges.size(), 1u);
    // The exchange used the last code the fake issued, the one its sign-in form produced.
    EXPECT_EQ(exchanges[0].json().value_or(nlohmann::json())["authorization_code"], fake::issuedSignInCodes().back());
    EXPECT_TRUE(presenter->shown.empty());
    // The session is deleted later, so pending deletions are run before checking it is gone.
    test::flushDeferredDeletes();
    EXPECT_EQ(screen->webSession(), nullptr) << "the window goes with its sign-in";
    for (const std::int64_t pid : engineProcesses)
        EXPECT_TRUE(waitUntil([&] { return test::processEnded(pid); })) << "process " << pid << " outlived the sign-in";
    // The web engine ran only in the window's process tree, never in this one.
    EXPECT_FALSE(appkit::WebView::isEngineModuleLoaded()) << "the application never loaded the web engine";
}

TEST_F(WebSignInTest, AWrongPasswordIsShownOnceAndClosingTheWindowSaysNothing) {
    std::unique_ptr<appkit::Window> window;
    LoginViewController* screen = showControls(window, true);

    QTest::mouseClick(loginButton(*screen), Qt::LeftButton);
    ASSERT_NE(screen->webSession(), nullptr);
    signInThroughThePage(*screen->webSession(), "wrong");
    ASSERT_TRUE(waitUntil([&] { return !presenter->shown.empty(); }, std::chrono::milliseconds(30000)));
    // The sign-in page runs in the web engine's renderer, another program with no event for a
    // second answer it should not send: it is given time to (wrongly) send one.
    test::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(presenter->shown.size(), 1u);
    // A denied sign-in shows the denied text, not the generic failure text.
    EXPECT_EQ(presenter->last().message, localized("signin.refused.denied")) << "the refusal, not \"account details could not be loaded\"";
    EXPECT_TRUE(loginButton(*screen)->isEnabled());
    EXPECT_TRUE(service.requestsTo("/auth/token").empty());

    presenter->shown.clear();
    QTest::mouseClick(loginButton(*screen), Qt::LeftButton);
    const qint64 windowProcess = signInWindow(*screen);
    ASSERT_NE(windowProcess, 0);
    EXPECT_FALSE(loginButton(*screen)->isEnabled());
    // The window's close button, in the window's own process.
    screen->webSession()->closeWindow();
    ASSERT_TRUE(waitUntil([&] { return loginButton(*screen)->isEnabled(); }));
    // Deletions are flushed inside the poll because the session is removed only after its window
    // process reports back.
    EXPECT_TRUE(waitUntil([&] {
        test::flushDeferredDeletes();
        return screen->webSession() == nullptr && test::processEnded(windowProcess);
    }));
    // Lets any request started by the closed sign-in run out before checking that no alert was
    // shown and nobody is signed in.
    test::settleRequests();
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_FALSE(User().loggedIn());
    EXPECT_FALSE(screen->requestInProcess.value());
}

}  // namespace
}  // namespace morvex
