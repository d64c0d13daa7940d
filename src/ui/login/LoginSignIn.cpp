// LoginViewController: the sign-in through the service's web page, resuming a session that is
// still signed in, and the account chooser. The view, the busy state and the promotional pages
// are in LoginViewController.cpp.
#include "ui/login/LoginViewController.h"

#include <QUrl>
#include <mutex>

#include "alerts/Alert.h"
#include "alerts/AlertServices.h"
#include "api/Networking.h"
#include "appkit/Storyboard.h"
#include "appkit/WebAuthenticationSession.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "model/BundleInfo.h"
#include "model/WebLink.h"
#include "session/OAuthService.h"
#include "state/AppPreferences.h"

namespace morvex {

namespace {

// Whether the service's gateway said, in words meant for the user, why it refused: its answer
// header with a refusal code and a message. A failure of the connection or of decoding carries
// only our own generic text, and a sign-in redirect's text is not the service's to trust.
bool isServerRefusal(const Error& error) {
    // All four conditions must hold. For example, the decrypt-failure error this file builds has
    // code 0, so it is never treated as a refusal and gets the generic password alert instead.
    return error.domain == kMorvexVPNErrorDomain && !error.underlying && error.code > 0 &&
           !error.localizedDescription().empty();
}

// Guards the shared settings dictionary, which startAuthorization writes and oauthSettings reads.
std::mutex settingsMutex;
Dictionary& screenSettings() {
    // Filled once, on first use, from OAuthService's initial settings; later changes are made
    // through the mutex.
    static Dictionary settings = OAuthService::initialSettings();
    return settings;
}

}  // namespace

Dictionary LoginViewController::oauthSettings() {
    std::lock_guard lock(settingsMutex);
    // Returns a copy made under the lock, so the caller never holds a reference into the
    // dictionary while another sign-in writes to it.
    return screenSettings();
}

const std::string& LoginViewController::authorizeURL() {
    // The web link's text, so the screen and the shared client name the same server.
    static const std::string url =
        QUrl(QString::fromStdString(urlString(WebLink::SignInAuthorize))).toString(QUrl::FullyEncoded).toStdString();
    return url;
}

// ---- sign-in ----

void LoginViewController::loginClicked(int tag) {
    // Tag 0 is sign-up: it only opens the pricing page. Every other tag starts a web sign-in, and
    // that tag is carried through to the outcome and to any retry.
    if (tag == 0) {
        signUpButtonClicked();
        return;
    }
    startAuthorization();
    // The button stays disabled until handleAuthorizationCallback or handleAuthenticationCase
    // turns it back on.
    if (btnLogin_) btnLogin_->setEnabled(false);
    QPointer<LoginViewController> self(this);
    oauth2_->authorizeEmbedded(collaborators_.presentSignIn, {},
                               [self, tag](std::optional<OAuth2CodeGrant::Parameters> parameters, std::optional<Error> error) {
                                   // If the controller was destroyed while the web page was open,
                                   // the outcome is dropped.
                                   if (self) self->handleAuthorizationCallback(parameters, error, tag);
                               });
}

void LoginViewController::signUpButtonClicked() { collaborators_.openURL(model_->pricingPageURL()); }

void LoginViewController::startAuthorization() {
    Dictionary settings;
    {
        std::lock_guard lock(settingsMutex);
        // The authorize address is written into the shared settings before they are copied, so the
        // new grant and later oauthSettings callers both see it.
        screenSettings()["authorize_uri"] = Value(authorizeURL());
        settings = screenSettings();
    }
    // Each attempt replaces the previous grant, so no state is kept from an earlier sign-in.
    oauth2_ = std::make_unique<OAuth2CodeGrant>(std::move(settings));
    oauth2_->authConfig.authorizeEmbedded = true;
    oauth2_->authConfig.useAuthenticationSession = true;
    oauth2_->authConfig.prefersEphemeralWebBrowserSession = true;
    oauth2_->additionalParameters = {};
    oauth2_->customParameters = {};
    oauth2_->logger = [](std::string_view line) { log::print("[OAuth2] " + std::string(line)); };
}

void LoginViewController::presentWebSession(const OAuth2CodeGrant::EmbeddedRequest& request,
                                            OAuth2CodeGrant::EmbeddedCompletion completion) {
    // One session at a time; its window exists only while it runs.
    delete webSession_.data();
    auto* session = new appkit::WebAuthenticationSession(
        QUrl(QString::fromStdString(request.url)), QString::fromStdString(request.callbackScheme),
        [completion](std::optional<QUrl> url, std::optional<Error> error) {
            // The callback URL is handed on as a fully encoded string; without a URL, the
            // session's error is passed on instead.
            if (url) completion(url->toString(QUrl::FullyEncoded).toStdString(), std::nullopt);
            else completion(std::nullopt, error);
        },
        this);
    session->prefersEphemeralWebBrowserSession = request.ephemeral;
    session->windowTitle = QString::fromStdString(localized("login"));
    QPointer<LoginViewController> self(this);
    // Gives no window once the controller is gone or its view is not loaded.
    session->presentationAnchor = [self]() -> QWidget* { return self && self->isViewLoaded() ? self->view()->window() : nullptr; };
    webSession_ = session;
    // Released by the callback's handling once the session has ended (handleAuthorizationCallback).
    session->start();
}

void LoginViewController::handleAuthorizationCallback(const std::optional<OAuth2CodeGrant::Parameters>& parameters,
                                                      const std::optional<Error>& error, int tag) {
    // Deletion is deferred, and only for a session that has stopped, because this callback may
    // still be running inside that session's code.
    if (webSession_ && !webSession_->isRunning()) webSession_->deleteLater();
    if (btnLogin_) btnLogin_->setEnabled(true);
    if (error) {
        // The window closed, or the server said no: the outcome as any other failed sign-in.
        handleAuthenticationCase({UserAuthentication::AuthenticationCase::Kind::AuthError, error}, tag);
        return;
    }
    auto code = parameters ? parameters->find("code") : OAuth2CodeGrant::Parameters::const_iterator();
    // Without a code the button is already enabled again and no alert appears.
    if (!parameters || code == parameters->end()) return;  // no code and no error: nothing to say
    showActivity(true);
    QPointer<LoginViewController> self(this);
    // The verifier goes with this one exchange; the grant keeps no copy of it.
    const std::string verifier = oauth2_ ? oauth2_->takeCodeVerifier() : std::string();
    makeAuth().exchangeAuthorizationCode(code->second, verifier, [self, tag](UserAuthentication::AuthenticationCase outcome) {
        if (self) self->handleAuthenticationCase(outcome, tag);
    });
}

// Maps the few refusals that have a fixed message: a denied authorization, a bad state or
// redirect, and an insecure page. Every other error gives nullopt and falls through to the general
// alerts.
std::optional<std::string_view> LoginViewController::refusalMessageKey(const Error& error) {
    if (error.domain == kOAuth2ErrorDomain) {
        switch (error.code) {
            case OAuth2ErrorCode::authorizationDenied: return "signin.refused.denied";
            case OAuth2ErrorCode::invalidState:
            case OAuth2ErrorCode::invalidRedirect: return "signin.refused.callback";
            default: return std::nullopt;
        }
    }
    if (error.domain == appkit::kWebAuthenticationSessionErrorDomain &&
        error.code == appkit::WebAuthenticationSessionErrorCode::insecurePage)
        return "signin.refused.insecure";
    return std::nullopt;
}

void LoginViewController::handleAuthenticationCase(const UserAuthentication::AuthenticationCase& outcome, int tag) {
    using Kind = UserAuthentication::AuthenticationCase::Kind;
    // The busy state is cleared first on every outcome, including a silent cancel.
    if (btnLogin_) btnLogin_->setEnabled(true);
    setBusy(false);
    showActivity(false);
    QPointer<LoginViewController> self(this);
    // The retry repeats the same sign-in tag; it does nothing once the controller is gone.
    auto retry = lifetime_.callback<>([self, tag] {
        if (self) self->loginClicked(tag);
    });
    switch (outcome.kind) {
        case Kind::UserInfoError: {
            // A missing error becomes a default Error, which isServerRefusal then judges like any
            // other error.
            const Error error = outcome.error.value_or(Error());
            if (isServerRefusal(error)) Alert().showSignInRefused(AppScreen::Login, error, tracker(), retry);
            else Alert().showUserInfoFailed(AppScreen::Login, error, tracker(), retry);
            return;
        }
        case Kind::AuthError: {
            const Error error = outcome.error.value_or(Error());
            const bool cancelled =
                (error.domain == kOAuth2ErrorDomain && error.code == OAuth2ErrorCode::requestCancelled) ||
                (error.domain == appkit::kWebAuthenticationSessionErrorDomain &&
                 error.code == appkit::WebAuthenticationSessionErrorCode::canceledLogin);
            // Closing the web window, or a cancelled request, ends the attempt with no alert.
            if (cancelled) return;
            // A refused redirect or page gets its own message; nothing of the redirect's text is
            // shown (anyone can open a callback URL). The gateway's own refusal is the service's.
            if (auto key = refusalMessageKey(error)) {
                Alert().showLocalized("alert.title.something.went.wrong", *key);
                return;
            }
            if (isServerRefusal(error)) Alert().showSignInRefused(AppScreen::Login, error, tracker(), retry);
            else Alert().showUserInfoFailed(AppScreen::Login, error, tracker(), retry);
            return;
        }
        case Kind::NoSubscription:
        case Kind::SingleSubscription:
        case Kind::MultipleSubscription:
            // Each subscription case goes to the model, which decides how the sign-in continues.
            model_->continueSignIn(outcome);
            return;
    }
}

// ---- resuming a signed-in session ----

void LoginViewController::resumeSession() {
    // Skipped entirely when no user is signed in.
    if (!User().loggedIn()) return;  // the login view waits for a click
    setBusy(true);
    showActivity(false);
    QPointer<LoginViewController> self(this);
    // The model keeps this authentication; finishSignIn and selectAccount later work from it.
    model_->userAuthentication = makeAuth();
    model_->resumeSignedInUser([self](UserAuthentication::AppLaunchCase outcome) {
        if (self) self->handleLaunchCase(outcome);
    });
}

void LoginViewController::handleLaunchCase(const UserAuthentication::AppLaunchCase& outcome) {
    using Kind = UserAuthentication::AppLaunchCase::Kind;
    setBusy(false);
    showActivity(false);
    QPointer<LoginViewController> self(this);
    auto retry = lifetime_.callback<>([self] {
        if (self) self->resumeSession();
    });
    switch (outcome.kind) {
        case Kind::UserInfoError:
            Alert().showUserInfoFailed(AppScreen::Dashboard, outcome.error.value_or(Error()), tracker(), retry);
            return;
        case Kind::VpnPasswordError: {
            if (!outcome.loginError) return;
            const LoginError& failure = *outcome.loginError;
            // An account that has not been migrated asks for consent instead of showing an error.
            // A fetch failure alerts with its underlying error, and a decrypt failure alerts with
            // an error built from its description. Any other password failure is silent.
            if (failure.fetchCode() == UserAuthentication::notMigratedCode) {
                model_->askMigrationConsent();
            } else if (failure.kind == LoginError::Kind::UnableToFetchPassword && failure.error) {
                Alert().showVPNPasswordFailed(AppScreen::Login, *failure.error, tracker(), retry);
            } else if (failure.kind == LoginError::Kind::UnableToDecryptPassword) {
                Alert().showVPNPasswordFailed(AppScreen::Login, Error(std::string(kMorvexVPNErrorDomain), 0, failure.description()),
                                              tracker(), retry);
            }
            return;
        }
        case Kind::MigrateToFAError:
            // This alert is shown without a retry.
            Alert().showImportTokenFailed(AppScreen::Login, outcome.error.value_or(Error()), tracker());
            return;
        // A failed migration to email still completes the sign-in, the same as an authenticated
        // launch or a payment.
        case Kind::MigrateToEmailError:
        case Kind::Authenticated:
        case Kind::Payment:
            model_->userAuthentication.finishSignIn();
            return;
        case Kind::NotLoggedIn:
        case Kind::InvalidUserDetails:
            return;
    }
}

// ---- the account chooser ----

void LoginViewController::showAccountPicker() {
    appkit::Storyboard* board = appkit::Storyboard::named(kAccountChooserStoryboard);
    QObject* made = board ? board->instantiateController(kAccountChooserID) : nullptr;
    auto* chooser = dynamic_cast<AccountChooser*>(made);
    auto* controller = qobject_cast<appkit::ViewController*>(made);
    // The made object must both implement AccountChooser and be a view controller; otherwise it is
    // deleted and nothing is shown.
    if (!chooser || !controller) {
        log::print("[LoginViewController] no account chooser to show");
        delete made;
        return;
    }
    chooser->setDelegate(this);
    chooser->setFetchAccountNotification("LoginViewController");
    presentAsSheet(controller);
}

void LoginViewController::selectAccount(const UserAuthentication::VPNAccount& account) {
    setBusy(true);
    showActivity(false);
    // The username is set on a copy, and that same copy is captured mutably so the save runs on
    // the object that did the fetch.
    UserAuthentication auth = model_->userAuthentication;
    auth.user.setVpnUsername(account.username);
    QPointer<LoginViewController> self(this);
    auth.fetchVPNPassword(account.username, std::nullopt, std::nullopt, [self, auth, account](UserAuthentication::PasswordResult result) mutable {
        // The save is chained after the fetch and receives its result, so the outcome reported is
        // the saved one.
        auth.saveLoggedInUser(std::move(result), account, [self, account](UserAuthentication::PasswordResult saved) {
            if (self) self->handleAccountPasswordResult(saved, account);
        });
    });
}

void LoginViewController::handleAccountPasswordResult(const UserAuthentication::PasswordResult& result,
                                                      const UserAuthentication::VPNAccount& account) {
    setBusy(false);
    showActivity(false);
    if (result) {
        // finishSignIn is called on the model's authentication, not on the copy that selectAccount
        // used.
        model_->userAuthentication.finishSignIn();
        return;
    }
    const LoginError& failure = result.error();
    QPointer<LoginViewController> self(this);
    auto retry = lifetime_.callback<>([self, account] {
        if (self) self->selectAccount(account);
    });
    // Failures are sorted the same way as in handleLaunchCase, except that the retry chooses the
    // same account again.
    if (failure.fetchCode() == UserAuthentication::notMigratedCode) {
        model_->askMigrationConsent();
    } else if (failure.kind == LoginError::Kind::UnableToFetchPassword && failure.error) {
        Alert().showVPNPasswordFailed(AppScreen::Login, *failure.error, tracker(), retry);
    } else if (failure.kind == LoginError::Kind::UnableToDecryptPassword) {
        Alert().showVPNPasswordFailed(AppScreen::Login, Error(std::string(kMorvexVPNErrorDomain), 0, failure.description()), tracker(),
                                      retry);
    }
}

void LoginViewController::accountChoiceCancelled() {
    // Cancelling the choice signs out through the installed logout service, when one is installed,
    // and records the current data store version.
    if (auto logout = AlertServices::installed().logout) logout();
    UserDefaults::standard().set(Value(infoDataStoreVersion()), AppPreferences::Key::dataStoreVersion);
}

}  // namespace morvex
