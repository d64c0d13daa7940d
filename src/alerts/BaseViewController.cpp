/*
 * Holds a copy of the alert collaborators and uses them for the account gate, which refuses a
 * connection with an alert; the navigation actions post the number of the page to show on the
 * default notification centre. The default constructor takes the installed set at construction
 * time, so a later install does not reach an existing controller.
 */
#include "alerts/BaseViewController.h"

#include "alerts/Alert.h"
#include "foundation/NotificationCenter.h"
#include "state/PreservedPreferences.h"

namespace morvex {

BaseViewController::BaseViewController() : BaseViewController(AlertServices::installed()) {}

BaseViewController::BaseViewController(AlertServices services) : services_(std::move(services)) {}

void BaseViewController::showMenu() const {
    NotificationCenter::defaultCenter().post(appShowControllerNotification, tabsPage);
}

void BaseViewController::back() const {
    NotificationCenter::defaultCenter().post(appShowControllerNotification, dashboardPage);
}

bool BaseViewController::accountStatusCheck() const {
    // Each check reads the stored account afresh: another screen may have just changed it.
    User user;
    // Missing and empty VPN user names are both refused before the status is looked at.
    if (auto name = user.vpnUsername(); !name || name->empty()) {
        Alert(services_).showNoSubscription();
        return false;
    }
    // isUserExpired reads the stored account again through a new User.
    if (isUserExpired()) {
        showSubscriptionExpiredAlert();
        return false;
    }
    // Every refusal says why: a control that does nothing tells the user nothing.
    switch (user.status()) {
    case User::Status::Active: return true;
    case User::Status::Disabled: Alert(services_).showUserDisabled(PreservedPreferences()); return false;
    case User::Status::Unpaid: Alert(services_).showSubscriptionRequired(); return false;
    case User::Status::Expired:  // answered above
    case User::Status::Inactive:
    case User::Status::In_active:
    case User::Status::Unknown:
    case User::Status::Paid: Alert(services_).showAccountNotActive(); return false;
    }
    // Reached only for a status value outside the listed enumerators.
    return false;
}

bool BaseViewController::isUserExpired() const { return User().status() == User::Status::Expired; }

void BaseViewController::showSubscriptionExpiredAlert() const { Alert(services_).showSubscriptionExpired(); }

EventTracker BaseViewController::makeEventTrackerDefaultValue() { return EventTracker(); }

}  // namespace morvex
