/*
 * Routes application-wide push notifications and refresh triggers to a list model and a feed,
 * whether or not the notifications page exists. The constructor fills in any collaborators the
 * hooks leave out and shares the model's notification centre with the feed. install registers all
 * observers on that centre once, and ends by refreshing. Every refresh path runs only for a
 * logged-in user.
 */
#include "ui/notifications/NotificationsInbox.h"

#include <QApplication>
#include <string>

#include "appkit/Storyboard.h"
#include "appkit/WindowController.h"
#include "session/UserAuthentication.h"
#include "state/User.h"
#include "ui/kit/PreferencesSegue.h"
#include "ui/shell/MainStoryboard.h"
#include "ui/shell/ModelDefaults.h"
#include "viewmodels/MainTab.h"

namespace morvex {

namespace {

// Production defaults are built only when at least one of the four collaborators is missing, and
// only the missing ones are taken from them.
NotificationsListModel::Collaborators completed(NotificationsListModel::Collaborators c) {
    if (!c.openURL || !c.connect || !c.updateRecommendedLocation || !c.appManager) {
        auto production = defaults<NotificationsListModel>();
        if (!c.openURL) c.openURL = std::move(production.openURL);
        if (!c.connect) c.connect = std::move(production.connect);
        if (!c.updateRecommendedLocation) c.updateRecommendedLocation = std::move(production.updateRecommendedLocation);
        if (!c.appManager) c.appManager = production.appManager;
    }
    if (!c.performSegue) {
        // The fallback handles only the preferences identifier; any other identifier is ignored.
        c.performSegue = [](std::string_view identifier) {
            if (identifier == kSeguePreferences) NotificationsInbox::openPreferencesWindow();
        };
    }
    return c;
}

}  // namespace

NotificationsInbox::NotificationsInbox() : NotificationsInbox(Hooks{}) {}

// The feed uses the given networking, or the shared instance, and the same centre as the completed
// collaborators.
NotificationsInbox::NotificationsInbox(Hooks hooks)
    : actions_(std::make_unique<NotificationsListModel>(completed(std::move(hooks.actions)))),
      feed_(hooks.networking ? hooks.networking : &Networking::shared(), hooks.context, actions_->collaborators().centre),
      centre_(actions_->collaborators().centre) {}

// The observer tokens are dropped in the destructor body, before any member is destroyed.
NotificationsInbox::~NotificationsInbox() { observers_.clear(); }

void NotificationsInbox::openPreferencesWindow() {
    auto* board = appkit::Storyboard::named(kMainStoryboard);
    // If the storyboard or the scene is missing, made is null, and deleting it does nothing.
    QObject* made = board ? board->instantiateController(kPreferencesWindowScene) : nullptr;
    if (auto* window = qobject_cast<appkit::WindowController*>(made)) {
        // Parented to the application object, so the window outlives this static call.
        window->setParent(qApp);
        window->showWindow();
        return;
    }
    delete made;
}

void NotificationsInbox::install() {
    // A second install call returns here, so no handler is ever registered twice.
    if (!observers_.empty()) return;
    NotificationsListModel* actions = actions_.get();
    auto observe = [&](std::string_view name, std::function<void(const Notification&)> handler) {
        observers_.push_back(centre_->addObserver(name, std::move(handler)));
    };
    observe(OpenUrlPushNotification, [actions](const Notification& n) { actions->openURL(n.object); });
    observe(OpenAppPushNotification, [actions](const Notification& n) { actions->openApp(n.object); });
    observe(OpenScreenPushNotification, [actions](const Notification& n) { actions->openScreen(n.object); });
    observe(OpenMemberAreaPushNotification, [actions](const Notification& n) { actions->openMemberArea(n.object); });
    observe(QuickConnectPushNotification, [actions](const Notification&) { actions->quickConnect(); });

    observe(FetchNotificationsNotification, [this](const Notification&) { refresh(); });
    observe(VPNAccountDidChangeNotification, [this](const Notification&) { refresh(); });
    observe(UserLoggedInChangedNotification, [this](const Notification& n) {
        // This refreshes only when the notification carries a bool that is true, so logging out
        // triggers nothing.
        if (const auto* in = n.objectAs<bool>(); in && *in) refresh();
    });
    observe(kOpenViewControllerNotification, [this](const Notification& n) {
        // Opening any other tab does not refresh.
        if (mainTabFromObject(n.object) == MainTab::Notifications) refresh();
    });
    refresh();
}

void NotificationsInbox::refresh() {
    // The feed is left untouched while logged out.
    if (!User().loggedIn()) return;
    feed_.refresh();
}

}  // namespace morvex
