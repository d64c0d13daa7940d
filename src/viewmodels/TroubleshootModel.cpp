/*
 * Runs the troubleshooting flow. checkAccount posts the stored VPN credentials, and resultOf turns
 * the gateway's answer or error into one of four account results. diagnose maps a result, together
 * with the last connection and the protocol setting, to the page's title, message, buttons and
 * analytics label. trackResult and trackAction report through one property dictionary that both
 * add to. The renewal and help-centre links are built here too.
 */
#include "viewmodels/TroubleshootModel.h"

#include "foundation/Log.h"
#include "model/WebLink.h"

namespace morvex {

namespace {
// The gateway's refusals of the credentials themselves: wrong password, no such user.
constexpr std::int64_t kWrongPasswordCode = 1002;
constexpr std::int64_t kUnknownUserCode = 1003;
}  // namespace

// This is the analytics "solution" text for an action. A value outside the enumerators gives "".
std::string_view rawValue(TroubleshootAction action) {
    switch (action) {
        case TroubleshootAction::switchLocation: return "switch location";
        case TroubleshootAction::switchProtocol: return "switch protocol";
        case TroubleshootAction::logout: return "logout";
        case TroubleshootAction::renew: return "renew";
        case TroubleshootAction::contactLivechat: return "contact livechat";
        case TroubleshootAction::contactSupport: return "contact support";
        case TroubleshootAction::cancel: return "cancel";
    }
    return "";
}

TroubleshootModel::TroubleshootModel(Collaborators c) : c_(std::move(c)) {}

void TroubleshootModel::checkAccount(std::function<void(TroubleshootResult)> completion) {
    // Absent stored credentials are sent as empty texts.
    const Networking::Parameters parameters{{"username", c_.user.vpnUsername().value_or("")},
                                            {"password", c_.user.vpnPassword().value_or("")}};
    if (!c_.networkingManager) {
        // Without a client nothing can be asked; the hints for a working account are the safe side.
        if (completion) completion(TroubleshootResult::active);
        return;
    }
    // The answer may come after the page is gone: it reaches this model's stores through copies
    // (thin views over the same stored state), never through `this`.
    TroubleshootModel detached(c_);
    // The copy is moved into the callback. resultOf runs on it, so its preference write lands in
    // the shared stored state even if this model is gone.
    c_.networkingManager->postCredentialsCheck<LoginModel::LoginAPIResponseModel>(
        parameters, [detached = std::move(detached), completion = std::move(completion)](
                        Result<LoginModel::LoginAPIResponseModel> answer) mutable {
            const TroubleshootResult result = detached.resultOf(answer);
            if (completion) completion(result);
        });
}

TroubleshootResult TroubleshootModel::resultOf(const Result<LoginModel::LoginAPIResponseModel>& answer) {
    // For example, error 1002 or 1003 gives invalid, while error 500 is logged and taken as
    // active. An answer without usernames is invalid, and only the first username's status
    // decides. Expired also sets the password-changed flag. Any status other than the three named
    // ones counts as invalid.
    if (!answer) {
        const auto code = answer.error().code;
        if (code == kWrongPasswordCode || code == kUnknownUserCode) return TroubleshootResult::invalid;
        log::print("[Troubleshoot] account check failed (" + std::to_string(code) + "), taken as active");
        return TroubleshootResult::active;
    }
    if (answer->usernames.empty()) return TroubleshootResult::invalid;
    switch (answer->usernames.front().status) {
        case User::Status::Active: return TroubleshootResult::active;
        case User::Status::Expired:
            c_.preservedPreference.setPasswordChanged(true);
            return TroubleshootResult::expired;
        case User::Status::Disabled: return TroubleshootResult::disabled;
        default: return TroubleshootResult::invalid;
    }
}

TroubleshootModel::Diagnosis TroubleshootModel::diagnose(TroubleshootResult result, bool hasArticle) const {
    // The expired, disabled and invalid results each return a single button. An active result
    // falls through to the connection-based checks below, and every one of those carries the label
    // "switch".
    switch (result) {
        case TroubleshootResult::expired:
            return {"troubleshoot.account.expired.title", "troubleshoot.account.expired.message",
                    {"troubleshoot.account.expired.button.primary", Handler::renewNow}, std::nullopt, "expired"};
        case TroubleshootResult::disabled:
            return {"troubleshoot.account.disabled.title", "troubleshoot.account.disabled.message",
                    {"troubleshoot.account.disabled.button.primary", Handler::contactSupport}, std::nullopt, "disabled"};
        case TroubleshootResult::invalid:
            return {"troubleshoot.account.invalid.title", "troubleshoot.account.invalid.message",
                    {"troubleshoot.account.invalid.button.primary", Handler::logOut}, std::nullopt, "invalid"};
        case TroubleshootResult::active: break;
    }
    // Only a stored last connection that has a server of the dedicated-IP type leads to the
    // contact-support hint.
    const auto last = c_.appPreference.lastConnection();
    if (last && last->server && last->server->type == ZevuDataFetcherTypes::ServerType::DedicatedIp)
        return {"troubleshoot.contact.support.title", "troubleshoot.contact.support.message",
                {"troubleshoot.contact.support.button.primary", Handler::liveChat}, std::nullopt, "switch"};
    if (c_.preservedPreference.automaticProtocol())
        return {"troubleshoot.account.active.title", "troubleshoot.account.active.message",
                {"troubleshoot.account.active.button.primary", Handler::liveChat}, std::nullopt, "switch"};
    // A fixed protocol may be what the network blocks: offer the automatic one first.
    const Button second = hasArticle ? Button{"troubleshoot.account.active.button.tertiary", Handler::openArticle}
                                     : Button{"troubleshoot.account.active.button.primary", Handler::liveChat};
    // For example, with a fixed protocol, a non-dedicated last connection and hasArticle true, the
    // primary button opens the app preferences and the second opens the article.
    return {"troubleshoot.switch.automatic.protocol.title", "troubleshoot.switch.automatic.protocol.message",
            {"troubleshoot.switch.automatic.protocol.button.primary", Handler::openAppPreferences}, second, "switch"};
}

void TroubleshootModel::trackResult(std::string_view result) {
    // utcProperties persists between calls, so a "result" set here also goes out with later action
    // events, and a "solution" set by trackAction goes out with later result events.
    utcProperties["result"] = std::string(result);
    c_.eventTracker.track(AnalyticsEvent::app_complete_troubleshoot, utcProperties);
}

void TroubleshootModel::trackAction(TroubleshootAction action) {
    utcProperties["solution"] = std::string(rawValue(action));
    c_.eventTracker.track(AnalyticsEvent::app_click_cta_troubleshoot, utcProperties);
}

std::optional<std::string> TroubleshootModel::renewalLink() const {
    const auto method = c_.user.loginMethod();
    std::optional<bool> email;
    // Any other log-in method, or none, leaves email empty. Unlike memberAreaURL, the uuid is
    // passed as it is, even when empty.
    if (method == "username") email = false;
    else if (method == "email") email = true;
    return c_.user.urlWithIdentityQuery(WebLink::Home, "/applinks/renew", c_.user.vpnUsername().value_or(""), email,
                                        c_.user.uuid());
}

// This is the fixed help-centre path on the help site's host.
std::string TroubleshootModel::helpCentreLink() { return WebHosts::helpSite() + "/morvexvpn/ukp.aspx?donelr=1"; }

}  // namespace morvex
