/*
 * Decides when the dashboard asks for feedback on a connection and records the answers.
 * feedbackDue compares the stored ongoing connection id with the last rated one, and
 * markConnectionRated copies the first into the second, so a prompt stops being due once its
 * connection is rated. The tracking calls start from the stored connected analytics properties,
 * then add the prompt type and, for a rating, the connection's server and protocols.
 * recordGoodRating tracks the answer, marks the connection rated, sets the desired outcome as
 * achieved, and then picks a follow-up from the sign-up date.
 */
#include "viewmodels/ConnectionFeedbackModels.h"

#include <QDate>
#include <QDateTime>

#include "catalog/PersonalizeServerModel.h"
#include "foundation/Bundle.h"
#include "model/BundleInfo.h"

namespace morvex {

namespace {
// Users this many weeks after signing up are asked for a store rating after a good connection.
constexpr std::int64_t kFollowUpWeeks = 5;
}  // namespace

std::string_view rawValue(FeedbackRating rating) {
    switch (rating) {
        case FeedbackRating::good: return "good";
        case FeedbackRating::bad: return "bad";
        case FeedbackRating::remindMeLater: return "remind me later";
    }
    // Reached only for a value outside the three enumerators, which is tracked as an empty rating.
    return "";
}

bool feedbackDue(const AppPreferences& preferences) {
    const auto current = preferences.onGoingConnectionId();
    const auto rated = preferences.lastFeedbackConnectionId();
    // With neither id stored nothing is due. Otherwise the optionals are compared: current "c2"
    // and rated "c1" is due, and after markConnectionRated both are "c2", so it is not.
    if (!current && !rated) return false;
    return current != rated;
}

DashboardFeedbackModel::DashboardFeedbackModel(Collaborators c) : c_(std::move(c)) {}

std::pair<bool, std::string> DashboardFeedbackModel::isRatingPrompt() const {
    return {c_.preservedPreference.desiredOutcomeAchieved(), localized("connection.rating.greetings.message")};
}

Dictionary DashboardFeedbackModel::promptProperties(bool isRating) const {
    // Starts from the stored connected properties, or an empty dictionary when none are stored.
    // The keys set below overwrite any stored keys of the same name.
    Dictionary properties =
        c_.appPreference.defaults().dictionary(AppPreferences::Key::mixpanelConnectedProperties).value_or(Dictionary{});
    properties["type"] = isRating ? "rating" : "DO";
    properties["prompt-type"] = "in-session";
    return properties;
}

void DashboardFeedbackModel::trackPromptShown(bool isRating) {
    c_.eventTracker.track(AnalyticsEvent::app_view_session_prompt, promptProperties(isRating));
}

void DashboardFeedbackModel::trackRating(FeedbackRating rating, bool isRating) {
    // Without a provider, a default info is used, so the server and protocol fields are sent as
    // empty strings.
    const ZevuTypes::ConnectionInfo info = c_.connectionInfo ? c_.connectionInfo() : ZevuTypes::ConnectionInfo{};
    Dictionary properties =
        c_.appPreference.defaults().dictionary(AppPreferences::Key::mixpanelConnectedProperties).value_or(Dictionary{});
    properties["server_ip"] = info.connectedIp.value_or("");
    properties["server_dns"] = info.connectionDns.value_or("");
    properties["selected_protocol_name"] = info.selectedProtocol;
    properties["dialed_protocol_name"] = info.dialedProtocol.value_or("");
    properties["type"] = isRating ? "rating" : "DO";
    properties["prompt-type"] = "in-session";
    properties["rating"] = std::string(rawValue(rating));
    c_.eventTracker.track(AnalyticsEvent::app_rate_session, properties);
}

void DashboardFeedbackModel::recordLike(bool liked) {
    // The rating names the VPN server that served the connection (its NAS identifier); the model
    // files it under the location's code, and the next connect hands it to the SDK as a filter.
    const auto last = c_.appPreference.lastConnection();
    // The id is empty when there is no last connection, when it has no server, or when it has no
    // NAS identifier. The empty string is still handed on to recordFeedback.
    const std::string server = last && last->server ? last->nasIdentifier.value_or("") : std::string();
    PersonalizeServerModel(c_.preservedPreference, c_.appPreference).recordFeedback(server, liked);
}

void DashboardFeedbackModel::markConnectionRated() {
    c_.appPreference.setLastFeedbackConnectionId(c_.appPreference.onGoingConnectionId());
}

FeedbackFollowUp DashboardFeedbackModel::recordGoodRating() {
    // The answer is tracked before the outcome is set as achieved, so the type names the prompt as
    // it was shown. The first good answer is tracked as "DO", and later answers as "rating".
    trackRating(FeedbackRating::good, c_.preservedPreference.desiredOutcomeAchieved());
    markConnectionRated();
    c_.preservedPreference.setDesiredOutcomeAchieved(true);
    const auto signUp = c_.user.signUpDate();
    // A missing or malformed date gives an invalid QDate, so no follow-up is asked.
    const QDate date = signUp ? QDate::fromString(QString::fromStdString(*signUp), QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!date.isValid()) return FeedbackFollowUp::none;
    // Sign-up counts from the start of that day in local time, in seconds since the epoch.
    const Date signedUp{static_cast<double>(date.startOfDay().toSecsSinceEpoch())};
    // A count below 5 asks nothing. For example, 4 weeks gives none, while 5 weeks goes on to the
    // checks below.
    if (weeksSinceDate(signedUp) < kFollowUpWeeks) return FeedbackFollowUp::none;
    // The store rating comes first. Referring a friend is asked only once the store rating is
    // recorded, and nothing is asked when both are done.
    if (!c_.preservedPreference.ratedOnStore()) return FeedbackFollowUp::rateOnStore;
    if (!c_.preservedPreference.referredAFriend()) return FeedbackFollowUp::referAFriend;
    return FeedbackFollowUp::none;
}

}  // namespace morvex
