/*
 * Posts the connection notification with a fixed identifier and title, and with the dashboard
 * tab's raw value as its page. A static delegate, set on the centre before each add, asks for
 * sound and an alert while the application is in front.
 */
#include "ui/kit/ConnectionNotification.h"

#include <string>

#include "viewmodels/MainTab.h"

namespace morvex {

namespace {
class PresentInFront final : public appkit::UserNotificationCenterDelegate {
public:
    unsigned willPresentNotification(const appkit::NotificationRequest&) override {
        return appkit::presentation::sound | appkit::presentation::alert;
    }
};
}  // namespace

void postConnectionNotification(appkit::UserNotificationCenter& centre, std::string_view body) {
    // It is static so that the address handed to setDelegate stays valid after this call returns.
    static PresentInFront presenter;
    appkit::NotificationRequest request;
    request.identifier = std::string(kConnectionNotificationIdentifier);
    request.title = std::string(kConnectionNotificationTitle);
    request.body = std::string(body);
    request.page = std::to_string(rawValue(MainTab::Dashboard));  // where the connection is shown
    centre.setDelegate(&presenter);
    centre.add(request);
}

}  // namespace morvex
