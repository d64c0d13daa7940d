// The account pages in the real main window: the profile (an active and an expired account), the
// account switcher sheet over it, the devices page, and the refer-a-friend page with its link, its
// copy toast and a failed request.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include "FakeService.h"
#include "Shots.h"
#include "app/AppMainViewController.h"
#include "app/InitialViewController.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "foundation/NotificationCenter.h"
#include "state/PreservedPreferences.h"
#include "state/User.h"
#include "ui/account/ProfileViewController.h"
#include "ui/account/ReferFriendViewController.h"
#include "ui/account/SetupDevicesController.h"
#include "ui/account/SwitchAccountViewController.h"

namespace morvex::shots {
namespace {

using Account = UserAuthentication::VPNAccount;

// The signed-in account the pages describe.
void signIn() {
    // Both objects are locals dropped when the function returns, so the pages see only what their
    // setters stored. The function returns nothing.
    User user;
    user.setVpnUsername(std::string("morvex0s1234567"));
    user.setClientId(std::string("42"));
    PreservedPreferences preferences;
    // Three accounts in different states, the first matching the username set above. This gives
    // the switcher several rows, and switchAccount and switcherSheet both select row 1, the second
    // entry.
    preferences.setVpnAccounts(std::vector<Account>{{"morvex0s1234567", "active", "annually", "stripe", "2027-03-01", ""},
                                                    {"morvex0s7654321", "expired", "monthly", "stripe", "2024-03-05", ""},
                                                    {"morvex0s5550000", "disabled", "monthly", "stripe", "2024-01-01", ""}});
    preferences.setUserTestGroup(PreservedPreferences::TestGroup::GroupA);
}

// Ties the window's lifetime to the controller through the unique_ptr. page is a non-owning
// pointer to the page controller and stays null when showPage stopped early.
struct Shown {
    std::unique_ptr<appkit::WindowController> controller;
    appkit::ViewController* page = nullptr;
};

// The main window on its main content, showing the page as the tab bar (or a banner) asks for it.
Shown showPage(MainTab tab) {
    // Signs in first, then walks down from the window controller to its InitialViewController
    // root, then to the main-content page, and takes whatever page the content controller shows
    // after the tab request. Each failed step returns early, so a caller may get a controller with
    // a null page, or neither.
    signIn();
    Shown shown;
    shown.controller = openMainWindow();
    if (!shown.controller) return shown;
    auto* root = qobject_cast<InitialViewController*>(shown.controller->contentViewController());
    if (!root) return shown;
    // The main content is selected and settled before its controller is fetched, so the tab
    // notification below reaches an AppMainViewController that is already on screen.
    root->selectPage(InitialViewController::Page::MainContent);
    settle();
    auto* content = qobject_cast<AppMainViewController*>(root->pageController(InitialViewController::Page::MainContent));
    if (!content) return shown;
    // The tab is requested through the notification center rather than by calling the content
    // controller directly. The settle lets the switch finish before currentPageController is read.
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, tab);
    settle();
    shown.page = content->currentPageController();
    return shown;
}

// Yields a null QImage when no window controller was opened.
QImage image(const Shown& shown) { return shown.controller ? renderWindow(*shown.controller->window()) : QImage(); }

// changes is overlaid on the default profile answer key by key at the top level. For example, the
// expired entry replaces status, expiry_date and client_type, and sets active_addons to an empty
// array, while every other field keeps its default. profile({}) passes a null json, so nothing is
// overlaid.
std::function<QImage(Context&)> profile(nlohmann::json changes) {
    return [changes](Context& context) {
        nlohmann::json answer = {{"client_name", "Alex Example"}, {"email", "alex@example.com"}, {"phone_number", ""},
                                 {"signup_date", "2024-03-01"},   {"billing_cycle", "annually"},  {"expiry_date", "2027-03-01"},
                                 {"status", "active"},            {"vpn_username", "morvex0s1234567"}, {"is_trial", 0},
                                 {"grace_period", 0},             {"client_id", "42"},            {"client_type", "paid"},
                                 {"payment_gateway", {{"name", "stripe"}, {"recurring_gateway", 1}, {"auto_recurring", 1}, {"sku", "annual"}}},
                                 {"active_addons", nlohmann::json::array({{{"slug", "dedicated-ip"}, {"title", "Dedicated IP"},
                                                                           {"expiry", "2027-03-01"}, {"status", "active"}}})},
                                 {"addons", nlohmann::json::array()}};
        if (changes.is_object()) answer.update(changes);
        // The route is installed before the page opens, so the page's first profile request gets
        // this answer.
        context.service.route("GET", "/MorvexVPN/user/profile", fake::Answer::bodyOnly(answer));
        // Set for the duration of the shot and cleared again before returning.
        User().setPasswordManager(true);
        Shown shown = showPage(MainTab::Profile);
        auto* page = qobject_cast<ProfileViewController*>(shown.page);
        // If the cast failed, page is null and this predicate stays false.
        waitFor([&] { return page && !page->loadingProfile; });
        settle();
        QImage picture = image(shown);
        // Default routes are restored after the picture, so later shots do not inherit this
        // profile answer.
        installDefaultRoutes(context.service);
        User().setPasswordManager(false);
        return picture;
    };
}

// The service down: the placeholders, the failure and its retry button.
QImage profileFailed(Context& context) {
    // A bare 503 makes the profile request fail, which leads to the failure state and its retry.
    context.service.route("GET", "/MorvexVPN/user/profile", fake::Answer::plain(503));
    Shown shown = showPage(MainTab::Profile);
    auto* page = qobject_cast<ProfileViewController*>(shown.page);
    waitFor([&] { return page && !page->loadingProfile; });
    settle();
    QImage picture = image(shown);
    installDefaultRoutes(context.service);
    return picture;
}

// The service slow to answer: the loading line above the fields.
QImage profileLoading(Context& context) {
    // The 503 arrives only after three seconds, so the picture taken below shows the page still
    // loading.
    context.service.route("GET", "/MorvexVPN/user/profile",
                          fake::Answer::delayed(std::chrono::milliseconds(3000), fake::Answer::plain(503)));
    Shown shown = showPage(MainTab::Profile);
    settle();
    QImage picture = image(shown);
    auto* page = qobject_cast<ProfileViewController*>(shown.page);
    // Waits for the delayed answer to land before the routes are reset, so it cannot arrive during
    // a later shot.
    waitFor([&] { return page && !page->loadingProfile; });
    installDefaultRoutes(context.service);
    return picture;
}

// Uses whatever profile route is installed at the time, the defaults unless a shot left its own.
QImage switchAccount(Context&) {
    Shown shown = showPage(MainTab::Profile);
    auto* page = qobject_cast<ProfileViewController*>(shown.page);
    waitFor([&] { return page && !page->loadingProfile; });
    // The switcher is opened by notification, and the wait below lasts until the window actually
    // has a sheet attached.
    NotificationCenter::defaultCenter().post(SwitchAccountModel::showVPNAccountsNotification);
    waitFor([&] { return shown.controller && shown.controller->window()->attachedSheet(); });
    // The sheet belongs to the controller that presented it, somewhere under the window's content.
    if (auto* root = shown.controller ? shown.controller->contentViewController() : nullptr)
        if (auto* sheet = root->findChild<SwitchAccountViewController*>()) sheet->tableView->setCurrentRow(1);
    settle();
    QImage picture = image(shown);
    // The sheet is ended here so the window does not carry it when it closes.
    if (auto* sheet = shown.controller->window()->attachedSheet()) shown.controller->window()->endSheet(sheet);
    return picture;
}

// The sheet on a window of its own, which follows the chosen look (the main window keeps the
// light one), with the second account chosen.
QImage switcherSheet(Context&) {
    // signIn supplies the accounts the switcher lists.
    signIn();
    appkit::Window window(QSize(760, 500));
    // An empty view controller is needed only as something to present the sheet from.
    window.setContentViewController(new appkit::ViewController);
    window.show();
    auto* sheet = new SwitchAccountViewController;
    window.contentViewController()->presentAsSheet(sheet);
    sheet->tableView->setCurrentRow(1);
    settle();
    QImage picture = renderWindow(window);
    // The sheet is dismissed through the same controller that presented it.
    window.contentViewController()->dismiss(sheet);
    return picture;
}

// The page with the service's platforms listed, or with the failed answer's message and retry.
std::function<QImage(Context&)> devices(bool failed) {
    return [failed](Context& context) {
        // Set before the page opens, so the page's request to the setup-devices path is answered
        // with a 500 instead of the platform list.
        if (failed) context.service.failNext(".*/device/setupotherdevices/v3", fake::Answer::plain(500));
        Shown shown = showPage(MainTab::SetupOtherDevices);
        auto* page = qobject_cast<SetupDevicesController*>(shown.page);
        waitFor([&] { return page && !page->loading; });
        settle();
        return image(shown);
    };
}

std::function<QImage(Context&)> refer(bool copied, bool failed) {
    return [copied, failed](Context& context) {
        if (failed) context.service.failNext(".*/refer-a-friend/.*", fake::Answer::plain(503));
        Shown shown = showPage(MainTab::ReferFriend);
        auto* page = qobject_cast<ReferFriendViewController*>(shown.page);
        // Done once either the link or the error message is set, covering the success and failed
        // variants with one predicate.
        waitFor([&] { return page && (page->referralLink || page->errorMessage); });
        if (page && copied) {
            page->copyReferralLink();
            // The first settle lets the copy toast appear; the second one below runs for every
            // variant.
            settle();  // the toast has faded in
        }
        settle();
        return image(shown);
    };
}

// Each entry is a group, a name and a function that renders the picture. profile, devices and
// refer build their functions from captured arguments, so one body serves several entries.
const Registration accountShots({
    {"profile", "active", profile({})},
    {"profile", "expired", profile({{"status", "expired"}, {"expiry_date", "2024-03-05"}, {"client_type", "free"},
                                    {"active_addons", nlohmann::json::array()}})},
    {"profile", "switch-account", switchAccount},
    {"profile", "loading", profileLoading},
    {"profile", "failed", profileFailed},
    {"switch-account", "sheet", switcherSheet},
    {"devices", "default", devices(false)},
    {"devices", "failed", devices(true)},
    {"refer-friend", "link", refer(false, false)},
    {"refer-friend", "copied", refer(true, false)},
    {"refer-friend", "failed", refer(false, true)},
});

}  // namespace
}  // namespace morvex::shots
