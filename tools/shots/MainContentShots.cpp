// The main content with its left tab bar: each tab selected, and a hovered tab with its tag.
#include <QApplication>
#include <QEvent>

#include "Shots.h"
#include "app/AppMainViewController.h"
#include "app/TabsViewController.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"
#include "state/CoreDataService.h"
#include "state/User.h"
#include "viewmodels/AppNotification.h"

namespace morvex::shots {
namespace {

// Returns a shot that opens the main content, posts the switch to `page` and settles before
// drawing.
std::function<QImage(Context&)> selected(MainTab page) {
    return [page](Context&) {
        MainContent open = openMainContent();
        NotificationCenter::defaultCenter().post(kAppShowControllerNotification, page);
        settle();
        return renderWindow(*open.window);
    };
}

QImage hovered(Context&) {
    MainContent open = openMainContent();
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Profile);
    QEvent enter(QEvent::Enter);
    // A synthetic Enter event is sent straight to the devices tab while Profile is selected, so
    // the hover tag appears on a tab other than the selected one.
    QApplication::sendEvent(open.content->tabsController()->setupOtherDevicesTab, &enter);
    settle();
    return renderWindow(*open.window);
}

// Three unread notices of the signed-in user: the badge on the dashboard tab.
QImage unreadNotices(Context&) {
    // The notices carry this username, the same one stored as the signed-in user here.
    User().setVpnUsername("shots-user");
    CoreDataService store;
    ManagedObjectContext& context = store.managedObjectContext();
    // Inserts three notices with ids shot-0, shot-1 and shot-2. An insert that returns nothing is
    // skipped, and the save result is ignored.
    for (int i = 0; i < 3; ++i) {
        if (auto notice = AppNotification::insert(context)) {
            notice->setText("id", "shot-" + std::to_string(i));
            notice->setText("username", "shots-user");
        }
    }
    (void)context.save();
    AppMainViewController::Hooks hooks = quietMainHooks();
    // The main content reads its notices from this context, which holds the three
    // unsaved-then-saved notices.
    hooks.notices = &context;
    appkit::Window window(QSize(760, 500));
    showMainContentIn(window, hooks);
    QImage image = renderWindow(window);
    window.hide();
    // After the window is hidden, every fetched notice is deleted and saved, with a failed fetch
    // treated as an empty list, and then the username is cleared, so later shots see no notices.
    for (const auto& notice : AppNotification::fetch(context).value_or(AppNotificationList{})) context.deleteObject(notice->object());
    (void)context.save();
    User().setVpnUsername(std::nullopt);
    return image;
}

// Registers one picture per tab, plus the hovered and unread-notice pictures.
const Registration mainContentShots({
    {"main-content", "dashboard", selected(MainTab::Dashboard)},
    {"main-content", "locations", selected(MainTab::Locations)},
    {"main-content", "devices", selected(MainTab::SetupOtherDevices)},
    {"main-content", "profile", selected(MainTab::Profile)},
    {"main-content", "support", selected(MainTab::Support1)},
    {"main-content", "settings", selected(MainTab::Prefences)},
    {"main-content", "devices-hovered", hovered},
    {"main-content", "unread-notices", unreadNotices},
});

}  // namespace
}  // namespace morvex::shots
