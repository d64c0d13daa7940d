// The alerts about the account itself: password changed elsewhere, user details or VPN password
// not fetched, token import or e-mail migration failed, no subscription, a paid plan required,
// subscription expired, account expired or disabled, and the warning before logging out.
#include <algorithm>
#include <cctype>

#include "alerts/Alert.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "model/WebLink.h"
#include "model/WebLinks.h"

namespace morvex {

namespace {

// Two or more stored VPN accounts add a third, switching button to the expired and disabled
// alerts. With one stored account, or none, those alerts keep two buttons.
constexpr std::size_t kAccountsForSwitching = 2;
// The engine's refusal codes for an account that expired and one that was disabled.
constexpr int kAccountExpiredCode = 701;
constexpr int kAccountDisabledCode = 533;

// Analytics gets the screen's raw value unchanged.
std::string screenName(AppScreen screen) { return std::string(rawValue(screen)); }

// How analytics names the sign-in that raised a failure.
std::string signInMethod(AppScreen screen) {
    // This is an exact comparison with "Login". Every other screen, including a differently cased
    // "login", is reported as "fa_already_logged_in".
    return rawValue(screen) == "Login" ? "fa_login" : "fa_already_logged_in";
}

// The renewal address is the website host plus a fixed path, passed through webLinkWithQueryItems.
// showSubscriptionExpired and showUserExpired both open it.
std::string renewalPage() { return webLinkWithQueryItems(WebHosts::webSiteWWW() + "/us/en/home/renewal"); }

// The first button of the disabled-account alert and of the not-active alert opens this page.
std::string memberAreaPage() { return webLinkWithQueryItems(urlString(WebLink::HelpStart)); }

// Failures of user details, VPN password, sign-in and token import all go out under the one event
// app_fail_fetch_user_details. Only "method" and "action" tell them apart. The error's localized
// description and its numeric code are sent as they are.
void trackAlertErrorEvent(EventTracker& eventTracker, const Error& error, std::string_view method,
                          std::string_view action) {
    eventTracker.track(AnalyticsEvent::app_fail_fetch_user_details,
                       Dictionary{{"reason", error.localizedDescription()},
                                  {"error_code", error.code},
                                  {"method", std::string(method)},
                                  {"action", std::string(action)}});
}

// This is evaluated when the buttons are built and again inside the handlers. The third button
// posts the switcher notification only if the count still holds when the user answers.
bool canSwitchAccount(const PreservedPreferences& preferences) {
    return preferences.vpnAccounts().size() >= kAccountsForSwitching;
}

}  // namespace

// The method is static so that handlers can call it after the Alert is gone, using their captured
// services. The logout event is tracked even when no logout entry is installed; only the call
// itself is skipped.
void Alert::logoutAfterAlert(const AlertServices& services, AppScreen screen, std::string_view reason,
                             EventTracker& eventTracker) {
    eventTracker.track(AnalyticsEvent::app_logout,
                       Dictionary{{"selected_interface_screen", screenName(screen)}, {"reason", std::string(reason)}});
    if (services.logout) services.logout();
}

// The first button signs out with the reason "password changed". The second closes the alert and
// does nothing else.
void Alert::showPasswordChanged(AppScreen screen, EventTracker eventTracker) {
    fill(localized("alert.password.changed.title"), localized("alert.password.changed.message"), Style::informational,
         {localized("alert.password.changed.button.one"), localized("alert.password.changed.button.two")});
    // The services are copied into the handler because the caller lets the Alert go before the
    // answer arrives.
    auto services = services_;
    beginSheet([services, screen, eventTracker](ModalResponse response) mutable {
        if (response == alertFirstButtonReturn) logoutAfterAlert(services, screen, "password changed", eventTracker);
    });
}

// This is shared by the user-details and VPN-password failures. The keys choose the message and
// the second button's text, `action` labels both analytics events, and `logoutReason` goes into
// app_logout. The failure event is sent while the alert is being filled, before any answer.
void Alert::showFetchFailed(AppScreen screen, const Error& error, EventTracker eventTracker, OwnedCallback<> retry,
                            std::string_view messageKey, std::string_view cancelKey, std::string_view action,
                            std::string_view logoutReason) {
    fill(localized("alert.title.something.went.wrong"), localized(messageKey), Style::informational,
         {localized("retry"), localized(cancelKey)});
    // The method is computed once and captured, so the retry event carries the same label as the
    // failure event.
    const std::string method = signInMethod(screen);
    trackAlertErrorEvent(eventTracker, error, method, action);
    auto services = services_;
    // The string_view arguments are copied into owned strings in the capture, since the caller's
    // views need not outlive the sheet.
    beginSheet([services, screen, eventTracker, retry, method, action = std::string(action),
                logoutReason = std::string(logoutReason)](ModalResponse response) mutable {
        // The first button sends the retry event and then runs `retry`. The second button signs
        // out. Any other response does nothing.
        if (response == alertFirstButtonReturn) {
            eventTracker.track(AnalyticsEvent::app_click_retry_fetch_user_details,
                               Dictionary{{"method", method}, {"action", action}});
            retry();
        } else if (response == alertSecondButtonReturn) {
            logoutAfterAlert(services, screen, logoutReason, eventTracker);
        }
    });
}

void Alert::showUserInfoFailed(AppScreen screen, const Error& error, EventTracker eventTracker, OwnedCallback<> retry) {
    // For example, this shows "user.info.failed" with "Retry" and "ok", tracks the action "user
    // info", and logs out with the reason "fetch user details failed" on the second button.
    showFetchFailed(screen, error, std::move(eventTracker), std::move(retry), "user.info.failed", "ok", "user info",
                    "fetch user details failed");
}

void Alert::showSignInRefused(AppScreen screen, const Error& error, EventTracker eventTracker, OwnedCallback<> retry) {
    // The service's own words say what is wrong (a wrong password, a disabled account); nobody is
    // signed in yet, so the second button only closes the alert.
    fill(localized("alert.title.something.went.wrong"), error.localizedDescription(), Style::informational,
         {localized("retry"), localized("ok")});
    const std::string method = signInMethod(screen);
    trackAlertErrorEvent(eventTracker, error, method, "sign in");
    // The handler captures no services because no answer to this alert leads to a logout.
    beginSheet([eventTracker, retry, method](ModalResponse response) mutable {
        if (response != alertFirstButtonReturn) return;
        eventTracker.track(AnalyticsEvent::app_click_retry_fetch_user_details,
                           Dictionary{{"method", method}, {"action", "sign in"}});
        retry();
    });
}

void Alert::showVPNPasswordFailed(AppScreen screen, const Error& error, EventTracker eventTracker,
                                  OwnedCallback<> retry) {
    // Here the second button reads "cancel" yet still signs out, with the reason "vpn password
    // error".
    showFetchFailed(screen, error, std::move(eventTracker), std::move(retry), "vpn.password.failed", "cancel",
                    "vpn password", "vpn password error");
}

void Alert::showImportTokenFailed(AppScreen screen, const Error& error, EventTracker eventTracker) {
    fill(localized("alert.title.something.went.wrong"), localized("import.token.failed"), Style::informational,
         {localized("ok")});
    // The method label is fixed at "fa_already_logged_in" whatever `screen` is. The logout event
    // below still reports `screen`.
    trackAlertErrorEvent(eventTracker, error, "fa_already_logged_in", "import token");
    auto services = services_;
    beginSheet([services, screen, eventTracker](ModalResponse response) mutable {
        // The alert's one button signs out, so dismissing it always ends the session.
        if (response == alertFirstButtonReturn) logoutAfterAlert(services, screen, "fa migration failed", eventTracker);
    });
}

void Alert::showMigrateConsentFailed(AppScreen screen, EventTracker eventTracker, OwnedCallback<bool> loggedOut) {
    fill(localized("alert.title.pardon"), localized("migrate.consent.failed"), Style::informational,
         {localized("proceed"), localized("logout")});
    // These properties are built once and reused for both the view event and the proceed event.
    const Dictionary properties{{"login_via", screenName(screen)}, {"action", "email"}};
    eventTracker.track(AnalyticsEvent::app_view_migration_popup, properties);
    auto services = services_;
    beginSheet([services, screen, eventTracker, loggedOut, properties](ModalResponse response) mutable {
        if (response == alertFirstButtonReturn) {
            eventTracker.track(AnalyticsEvent::app_proceed_migration, properties);
            // "Proceed" reports false and starts no logout.
            loggedOut(false);
        } else if (response == alertSecondButtonReturn) {
            logoutAfterAlert(services, screen, "profile", eventTracker);
            // The callback hears true only after logoutAfterAlert has run. A response from neither
            // button calls nothing.
            loggedOut(true);
        }
    });
}

void Alert::showNoSubscription() {
    fill(localized("alert.title.error"), localized("no.subscription"), Style::informational, {localized("ok")});
    beginSheet();
}

void Alert::showSubscriptionRequired() {
    fill(localized("user.subscription.required"), localized("no.paid.user"), Style::informational,
         {localized("user.subscription.buy"), localized("cancel")});
    auto openURL = services_.openURL;
    beginSheet([openURL](ModalResponse response) {
        if (response != alertFirstButtonReturn || !openURL) return;
        // With no stored language the code "de" is used, and it is lowercased so that "DE" matches
        // too. For example, "EN" becomes "en" and opens PricingEnglish. Every code other than "de"
        // gets the English page.
        std::string code = UserDefaults::standard().string(AppPreferences::Key::preferredLanguageCode).value_or("de");
        // Each char goes through unsigned char, so bytes above 127 reach tolower as non-negative
        // values.
        std::ranges::transform(code, code.begin(), [](unsigned char c) { return std::tolower(c); });
        openURL(urlString(code == "de" ? WebLink::PricingGerman : WebLink::PricingEnglish));
    });
}

void Alert::showSubscriptionExpired() {
    fill(localized("user.expire.popup.title"), localized("user.subscription.expired.message"), Style::informational,
         {localized("renew.now"), localized("cancel")});
    auto openURL = services_.openURL;
    beginSheet([openURL](ModalResponse response) {
        // If no openURL is installed, "renew now" just closes the alert.
        if (response == alertFirstButtonReturn && openURL) openURL(renewalPage());
    });
}

void Alert::showUserExpired(const User& user, PreservedPreferences preferences, ScreenContext source,
                            EventTracker eventTracker) {
    // Only an empty reason falls back; a reason of blanks is the back end's text and shown as it is.
    std::string text = user.expiryReason().value_or("");
    // An expiry reason that is absent or empty shows "user.expire.message" instead.
    if (text.empty()) text = localized("user.expire.message");
    std::vector<std::string> titles{localized("user.expire.popup.button.one"), localized("user.expire.popup.button.two")};
    // For example, with two stored accounts the message gains "expiry.message.addition" and a
    // third button is added. With one account the alert keeps two buttons.
    if (canSwitchAccount(preferences)) {
        text += localized("expiry.message.addition");
        titles.push_back(localized("user.expire.popup.button.three"));
    }
    fill(localized("user.expire.popup.title"), std::move(text), Style::informational, std::move(titles));
    // A missing billing cycle or payment gateway is sent as an empty string, never omitted.
    const Dictionary properties{{"via", std::string(rawValue(source))},
                                {"billing_cycle", user.billingCycle().value_or("")},
                                {"payment_gateway", user.paymentGateway().value_or("")}};
    // The shown event fires when the alert is built, whether or not the user answers.
    eventTracker.track(AnalyticsEvent::app_expiry_popup_shown, properties);

    // Laid out as the disabled-account alert: renew, close, and switch to another account.
    auto openURL = services_.openURL;
    beginSheet([openURL, preferences, eventTracker, properties](ModalResponse response) mutable {
        // Only "renew" is tracked. The second button closes the alert without an event.
        if (response == alertFirstButtonReturn) {
            eventTracker.track(AnalyticsEvent::app_expiry_renew_clicked, properties);
            if (openURL) openURL(renewalPage());
        } else if (response == alertThirdButtonReturn && canSwitchAccount(preferences)) {
            NotificationCenter::defaultCenter().post(ShowVPNAccountsNotification);
        }
    });
}

void Alert::showUserDisabled(PreservedPreferences preferences) {
    std::vector<std::string> titles{localized("user.disable.popup.button.one"),
                                    localized("user.disable.popup.button.two")};
    // The same two-account rule as in showUserExpired decides the third button.
    if (canSwitchAccount(preferences)) titles.push_back(localized("user.disable.popup.button.three"));
    fill(localized("user.disable.popup.title"), localized("user.disable.message"), Style::informational,
         std::move(titles));
    auto openURL = services_.openURL;
    beginSheet([openURL, preferences](ModalResponse response) {
        if (response == alertFirstButtonReturn) {
            // The first button opens the member area when openURL is installed.
            if (openURL) openURL(memberAreaPage());
        } else if (response == alertThirdButtonReturn && canSwitchAccount(preferences)) {
            // The list may have shrunk while the alert was up.
            NotificationCenter::defaultCenter().post(ShowVPNAccountsNotification);
        }
    });
}

void Alert::showAccountNotActive() {
    fill(localized("account.not.active.title"), localized("account.not.active.message"), Style::informational,
         {localized("account.not.active.button.one"), localized("account.not.active.button.two")});
    auto openURL = services_.openURL;
    beginSheet([openURL](ModalResponse response) {
        if (response == alertFirstButtonReturn && openURL) openURL(memberAreaPage());
    });
}

void Alert::showQuitWarning() {
    // Only "yes" acts. "No" closes the sheet and leaves the kill switch and the session as they
    // were.
    fill(localized("caution"), localized("quit.warning"), Style::informational, {localized("yes"), localized("no")});
    auto services = services_;
    beginSheet([services](ModalResponse response) {
        if (response != alertFirstButtonReturn) return;
        // The sheet says the kill switch is turned off: as the switch's own "off", that takes its
        // table away too, whatever comes next (a tunnel kept up by a "no" to the logout's own
        // question would otherwise leave a table behind that nothing removes).
        PreservedPreferences().setEnableIKS(false);
        // The firewall is taken down after the preference is stored, and only when a VPN service
        // is installed.
        if (services.vpn) services.vpn->disableFirewall();
        // The user said yes to signing out here: the logout asks nothing more. It starts once this
        // sheet had time to close.
        const auto logout = services.logoutConfirmed ? services.logoutConfirmed : services.logout;
        // For example, "yes" runs the chosen logout 0.5 s later. Without afterDelay, or with
        // neither logout entry, no logout starts, but the kill switch stays off.
        if (services.afterDelay && logout) services.afterDelay(0.5, logout);
    });
}

void Alert::showLogoutConnected(OwnedCallback<ModalResponse> answer) {
    fill(localized("logout.connected.alert.title"), localized("logout.connected.alert.message"), Style::warning,
         {localized("logout.connected.alert.primary.button"), localized("logout.connected.alert.secondary.button")});
    // This clears any window set earlier, so the sheet goes to the default window.
    window = nullptr;  // the main window
    // Every response, including "stay", is passed on. The caller decides what each one means.
    beginSheet([answer](ModalResponse response) { answer(response); });
}

void handleAccountStatusError(const std::optional<Error>& error) {
    // This form acts through the services installed for the application.
    handleAccountStatusError(error, AlertServices::installed());
}

void handleAccountStatusError(const std::optional<Error>& error, const AlertServices& services) {
    // A missing error returns here. A present error with any code but the two below also shows
    // nothing.
    if (!error) return;
    if (error->code == kAccountExpiredCode) {
        // The alert is built from a fresh User and PreservedPreferences, with
        // ScreenContext::connect reported as the source.
        Alert(services).showUserExpired(User(), PreservedPreferences(), ScreenContext::connect,
                                        services.makeEventTracker());
    } else if (error->code == kAccountDisabledCode) {
        Alert(services).showUserDisabled(PreservedPreferences());
    }
}

}  // namespace morvex
