// The alert mechanism and the general-purpose, settings, error and engagement alerts.
#include "alerts/Alert.h"

#include <charconv>

#include <QString>
#include <QUrl>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "model/WebLink.h"
#include "state/AppPreferences.h"

namespace morvex {

namespace {

// The address an error's recovery entry offers, when the whole entry is one http or https
// address (other schemes, and text around a link, open nothing).
std::optional<std::string> recoveryLink(const Error& error) {
    // Only the first element of the recovery-link array counts. An entry that is not an array, or
    // an empty array, gives no link.
    auto entry = error.userInfo.find(std::string(kRecoveryLinkKey));
    if (entry == error.userInfo.end()) return std::nullopt;
    const auto* list = entry->second.get<Array>();
    if (!list || list->empty()) return std::nullopt;
    const auto* text = list->front().get<std::string>();
    if (!text || text->empty()) return std::nullopt;
    const QString whole = QString::fromStdString(*text);
    for (QChar c : whole)
        if (c.isSpace()) return std::nullopt;
    // A strict parse that yields an invalid URL or one without a host is rejected. For example, a
    // mailto: address has no host.
    QUrl url(whole, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return *text;
}

// A value that is not a string is treated like a missing key.
std::optional<std::string> userInfoText(const Error& error, std::string_view key) {
    auto it = error.userInfo.find(std::string(key));
    if (it == error.userInfo.end()) return std::nullopt;
    if (const auto* text = it->second.get<std::string>()) return *text;
    return std::nullopt;
}

// Elements that are not strings are skipped, so the buttons keep the order of the string entries.
std::vector<std::string> userInfoTexts(const Error& error, std::string_view key) {
    std::vector<std::string> out;
    auto it = error.userInfo.find(std::string(key));
    if (it == error.userInfo.end()) return out;
    if (const auto* list = it->second.get<Array>())
        for (const auto& v : *list)
            if (const auto* text = v.get<std::string>()) out.push_back(*text);
    return out;
}

}  // namespace

// to_chars in fixed notation with no precision gives the shortest text that reads back as the same
// value. For example, 1 becomes "1", which gets ".0" appended.
std::string decimalText(double value) {
    char buffer[128];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // When the fixed text does not fit in the buffer, the result is "0.0".
    if (ec != std::errc()) return "0.0";
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Only the first "%@" is replaced. For example, "Ticket %@ sent" with "42" gives "Ticket 42 sent".
// A format without "%@" comes back unchanged and the argument is dropped.
std::string Alert::filledFormat(std::string format, std::string_view argument) {
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, argument);
    return format;
}

Alert::Alert() : Alert(AlertServices::installed()) {}

// Every builder acts through services_, which is set once here.
Alert::Alert(AlertServices services) : services_(AlertServices::completed(std::move(services))) {}

std::vector<std::string> Alert::shownButtons() const {
    // A builder that adds no buttons still shows one "ok" button, and that button answers
    // alertFirstButtonReturn.
    if (buttons.empty()) return {localized("ok")};
    return buttons;
}

ModalResponse Alert::responseForButton(std::size_t index) {
    // The answers count up from alertFirstButtonReturn, so index 2 gives alertFirstButtonReturn +
    // 2.
    return alertFirstButtonReturn + static_cast<ModalResponse>(index);
}

// All four fields are replaced. The accessory and window are left as they are; builders set those
// separately.
void Alert::fill(std::string titleText, std::optional<std::string> messageText, Style alertStyle,
                 std::vector<std::string> buttonTitles) {
    title = std::move(titleText);
    message = std::move(messageText);
    style = alertStyle;
    buttons = std::move(buttonTitles);
}

void Alert::beginSheet(AlertHandler handler) {
    // Without a presenter the title is logged and the handler is dropped, so none of the alert's
    // consequences run.
    if (!services_.presenter) {
        log::print("[Alert] No alert presenter installed; not shown: " + title);
        return;
    }
    services_.presenter->beginSheet(*this, std::move(handler));
}

void Alert::showCritical(std::string titleText, std::string messageText) {
    // No buttons are passed, so the critical alert shows the single default "ok".
    fill(std::move(titleText), std::move(messageText), Style::critical, {});
    beginSheet();
}

void Alert::showInfo(std::string titleText, std::string messageText) {
    fill(std::move(titleText), std::move(messageText), Style::informational, {localized("ok")});
    beginSheet();
}

void Alert::showAccessory(std::string titleText, std::shared_ptr<AlertAccessory> view) {
    fill(std::move(titleText), std::nullopt, Style::informational, {localized("ok")});
    // The accessory is set after fill and before beginSheet, so the presenter receives it with the
    // rest.
    accessory = std::move(view);
    beginSheet();
}

void Alert::showLocalized(std::string_view titleKey, std::string_view messageKey) {
    fill(localized(titleKey), localized(messageKey), Style::informational, {localized("ok")});
    beginSheet();
}

void Alert::showDedicatedIPInfo() {
    showLocalized("connection.details.dedicated.ip.title", "connection.details.dedicated.ip.message");
}

void Alert::showCharacterLimitExceeded() {
    // The key is spelled with three s.
    showLocalized("warning", "character.limit.exceeded.messsage");
}

void Alert::showPreferencesDamaged() {
    showLocalized("preferences.damaged.alert.title", "preferences.damaged.alert.message");
}

void Alert::showCannotSave() { showLocalized("storage.cannot.save.alert.title", "storage.cannot.save.alert.message"); }

void Alert::showDataStoreUpgraded() {
    fill(localized("data.store.version.upgraded.alert.title"), localized("data.store.version.upgraded.alert.message"),
         Style::informational, {});
    beginSheet();
}

void Alert::showIKSCannotChange(std::shared_ptr<AlertWindow> target) {
    // A null target returns before any field is filled, so nothing is shown.
    if (!target) return;
    fill(localized("alert.iks.cannot.change.title"), localized("alert.iks.cannot.change.message"),
         Style::informational, {});
    window = std::move(target);
    beginSheet();
}

void Alert::showUpdateNeedsDisconnect() {
    fill(localized("warning"), localized("update.check.alert.disconnect"), Style::warning, {localized("ok")});
    beginSheet();
}

void Alert::showDownloadInterrupted(bool networkLost, OwnedCallback<> retry) {
    // `networkLost` chooses both the title and the message. "Retry" runs `retry`; "cancel" does
    // nothing.
    fill(localized(networkLost ? "no.internet" : "update.download.failed.title"),
         localized(networkLost ? "download.interrupted" : "update.download.failed.message"), Style::informational,
         {localized("retry"), localized("cancel")});
    beginSheet([retry](ModalResponse response) {
        if (response == alertFirstButtonReturn) retry();
    });
}

void Alert::showInstallerNotOpened(const std::string& packagePath, OwnedCallback<> reveal) {
    // The package path goes through filledFormat, so a "%" in a path or a translation stays text.
    fill(localized("update.install.failed.title"), filledFormat(localized("update.install.failed.message %@"), packagePath),
         Style::warning, {localized("update.show.in.folder"), localized("ok")});
    beginSheet([reveal](ModalResponse response) {
        if (response == alertFirstButtonReturn) reveal();
    });
}

void Alert::dismissSheet() {
    // Only the presenter's attached sheet is ended. This alert's own fields are untouched.
    if (services_.presenter) services_.presenter->endAttachedAlertSheet();
}

void Alert::showSubmitTicketPopup(std::string_view ticketNumber) {
    fill(localized("submit.ticket.popup.title"), filledFormat(localized("submit.ticket.popup.message %@"), ticketNumber),
         Style::informational, {localized("ok")});
    // An empty handler is passed, so the answer is received and ignored.
    beginSheet([](ModalResponse) {});
}

void Alert::showClearPreferences(PreservedPreferences preferences, std::shared_ptr<AlertWindow> target) {
    if (!target) return;
    fill(localized("clear.preference.alert.title"), localized("clear.preference.alert.message"), Style::warning,
         {localized("clear.preference.alert.button.one"), localized("clear.preference.alert.button.two")});
    window = std::move(target);
    beginSheet([preferences](ModalResponse response) mutable {
        // Only the first button clears the user preferences. The second leaves them as they are.
        if (response == alertFirstButtonReturn) preferences.clearUserPreferences();
    });
}

void Alert::showClearPreferencesConnected() {
    fill(localized("clear.preference.alert.connected.title"), localized("clear.preference.alert.connected.message"),
         Style::warning, {localized("clear.preference.alert.connected.button.one")});
    beginSheet();
}

void Alert::showError(const Error& error, std::shared_ptr<AlertWindow> target) {
    // As the system builds an alert from an error: its description as the title, the recovery
    // suggestion as the message, the recovery options as buttons (one default button without).
    fill(error.localizedDescription(), userInfoText(error, kRecoverySuggestionKey).value_or(""),
         Style::warning, userInfoTexts(error, kRecoveryOptionsKey));
    window = std::move(target);
    // The link is worked out before the sheet is shown and captured by value.
    auto link = recoveryLink(error);
    auto openURL = services_.openURL;
    beginSheet([link, openURL](ModalResponse response) {
        if (response != alertFirstButtonReturn || !link || !openURL) return;
        openURL(*link);
    });
}

void Alert::showReferAFriend(PreservedPreferences preferences, EventTracker eventTracker) {
    fill(localized("alert.refer.a.friend.title"), localized("alert.refer.a.friend.message"), Style::informational,
         {localized("alert.refer.a.friend.button.one"), localized("alert.refer.a.friend.button.two")});
    auto openURL = services_.openURL;
    beginSheet([preferences, eventTracker, openURL](ModalResponse response) mutable {
        if (response == alertFirstButtonReturn) {
            preferences.setReferredAFriend(true);
            auto defaults = UserDefaults::standard();
            const std::string username = defaults.string("UserPreferences.vpnUsername").value_or("");
            const std::string uuid = defaults.string("UserPreferences.uuid").value_or("");
            const auto method = defaults.string("UserPreferences.loginMethod");
            std::optional<bool> isEmailLogin;
            // A login method other than "email" or "username", or none at all, leaves isEmailLogin
            // unset.
            if (method == "email") isEmailLogin = true;
            else if (method == "username") isEmailLogin = false;
            // If no URL comes back or openURL is missing, nothing opens, but the referred event
            // below is still sent.
            if (auto url = User().urlWithIdentityQuery(WebLink::InviteFriend, "", username, isEmailLogin, uuid);
                url && openURL)
                openURL(*url);
            eventTracker.track(AnalyticsEvent::app_refer_a_friend, Dictionary{{"referred", true}});
        } else if (response == alertSecondButtonReturn) {
            eventTracker.track(AnalyticsEvent::app_refer_a_friend, Dictionary{{"referred", false}});
        }
    });
}

void Alert::showRateOnStore(bool isPopup, PreservedPreferences preferences, EventTracker eventTracker) {
    fill(localized("alert.rate.on.store.title"), localized("alert.rate.on.store.message"), Style::informational,
         {localized("alert.rate.on.store.button.one"), localized("alert.rate.on.store.button.two"),
          localized("alert.rate.on.store.button.three")});
    // The prompt type is fixed before the sheet so that every answer reports it.
    const std::string promptType = isPopup ? "popup" : "in-session";
    auto openURL = services_.openURL;
    beginSheet([preferences, eventTracker, promptType, openURL](ModalResponse response) mutable {
        // `send` captures by reference the handler's own copies and is used only during this call.
        auto send = [&](std::string_view action) {
            eventTracker.track(AnalyticsEvent::app_store_rating,
                               Dictionary{{"action", std::string(action)}, {"prompt-type", promptType}});
        };
        if (response == alertFirstButtonReturn) {
            // Rating and "Do not ask again" both mark the app as rated. "Remind Later" leaves the
            // flag as it was.
            preferences.setRatedOnStore(true);
            // The button promises a page to rate on: the service's review page opens in the browser.
            if (openURL) openURL(urlString(WebLink::ReviewAppLink));
            send("Rate 5 Stars");
        } else if (response == alertSecondButtonReturn) {
            send("Remind Later");
        } else if (response == alertThirdButtonReturn) {
            preferences.setRatedOnStore(true);
            send("Do not ask again");
        }
    });
}

}  // namespace morvex
