/*
 * Implements the refer-a-friend page's model. fetchReferralLink sends the request and hands the
 * answer to handleReferralAnswer on a copy of the model. That copy stores a received link in the
 * preserved preferences, reports a failure to analytics, and passes the link or the error to the
 * caller's completion. The static helpers build the copied text, the invitation mail and the
 * shared message from an optional link, using the web site's address where there is no link. The
 * JSON functions read and write the answer's single "url" key.
 */
#include "viewmodels/ReferAFriendModel.h"

#include "alerts/AlertServices.h"
#include "foundation/Bundle.h"
#include "model/JsonCoding.h"
#include "model/WebLink.h"

namespace morvex {

// The networking manager is kept by reference and never copied. The other collaborators are taken
// by value and moved in.
ReferAFriendModel::ReferAFriendModel(User user_, Networking& networkingManager_, EventTracker eventTracker_,
                                     PreservedPreferences preservedPreferences_, Zevu zevu_)
    : user(std::move(user_)),
      networkingManager(networkingManager_),
      eventTracker(std::move(eventTracker_)),
      preservedPreferences(std::move(preservedPreferences_)),
      zevu(std::move(zevu_)) {}

void ReferAFriendModel::fetchReferralLink(LinkCompletion completion) {
    // The answer is handled by a copy: the stores are views over persisted state, and the page
    // that asked may be gone by the time it comes.
    networkingManager.requestReferFriendLink<ReferAFriendResponseModel>(
        std::nullopt, [self = *this, completion = std::move(completion)](Result<ReferAFriendResponseModel> result) mutable {
            self.handleReferralAnswer(std::move(result), completion);
        });
}

void ReferAFriendModel::handleReferralAnswer(Result<ReferAFriendResponseModel> result, const LinkCompletion& completion) {
    if (!result) {
        const Error& error = result.error();
        // A failure reports the error's localized text and numeric code as "reason" and "code",
        // then hands the same error on. The preserved preferences are not touched, so any earlier
        // stored link stays.
        eventTracker.track(AnalyticsEvent::app_fail_refer_a_friend_invite,
                       Dictionary{{"reason", error.localizedDescription()}, {"code", static_cast<std::int64_t>(error.code)}});
        if (completion) completion(fail(error));
        return;
    }
    // The link is stored before the completion runs, so anything the completion reads from the
    // preferences already sees the new link.
    preservedPreferences.setReferralLink(result->url);
    if (completion) completion(result->url);
}

void ReferAFriendModel::trackShareClick() {
    eventTracker.track(AnalyticsEvent::app_click_refer_a_friend,
                       Dictionary{{"selected_interface_screen", "Refer a friend"}, {"selected_interface", "Share button"}, {"initiated_by", "User"}});
}

std::string ReferAFriendModel::textToCopy(const std::optional<std::string>& referralLink) {
    // With no link this gives the web site plus "/", whereas inviteBody appends the site without
    // the slash.
    return referralLink ? *referralLink : WebHosts::webSite() + "/";
}

std::string ReferAFriendModel::inviteSubject() { return localized("refer.mail.subject"); }

std::string ReferAFriendModel::inviteBody(const std::optional<std::string>& referralLink) {
    return localized("refer.mail.body") + " " + (referralLink ? *referralLink : WebHosts::webSite());
}

std::optional<std::string> ReferAFriendModel::shareMessage(const std::optional<std::string>& referralLink) {
    if (!referralLink || referralLink->empty()) return std::nullopt;
    std::string format = localized("refer.a.friend.sharing.message %@");
    // Only the first "%@" is replaced. For example, "Join me: %@" with link L becomes "Join me:
    // L". A format without "%@" is returned as it is, without the link.
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, *referralLink);
    return format;
}

void from_json(const nlohmann::json& j, ReferAFriendModel::ReferAFriendResponseModel& v) { v.url = coding::requiredString(j, "url"); }
// to_json writes the same single key that from_json reads, so a value survives a round trip.
void to_json(nlohmann::json& j, const ReferAFriendModel::ReferAFriendResponseModel& v) { j = nlohmann::json{{"url", v.url}}; }

}  // namespace morvex
