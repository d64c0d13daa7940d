/*
 * Drives the tray icon and its menus. StatusMenu fills any missing hooks with defaults and builds
 * the click and secondary-click menus from the current VPN status. It maps a chosen index back to
 * an action through the entry lists it saved when that menu was built, so those lists must be set
 * before an index is read. perform dispatches every action, while state and login notifications
 * update the icon and refresh the menu on the object's thread. StatusMenuController is a small
 * popover view whose button follows the connection state.
 */
#include "app/StatusMenu.h"

#include <QThread>
#include <algorithm>
#include <QVBoxLayout>
#include <QPushButton>

#include "alerts/BaseViewController.h"
#include "app/StatusMenuOptionsHandler.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "state/AppManager.h"
#include "flows/MorvexVPNService.h"
#include "state/User.h"
#include "ui/shell/Router.h"

namespace morvex {

StatusMenuController::StatusMenuController(QObject* parent) : ViewController(parent), model(MorvexVPNService::makeZevu()) {}

void StatusMenuController::loadView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    auto* toggle = new QPushButton(view);
    toggle->setObjectName(QStringLiteral("toggleConnection"));
    // Connected and Connecting both show disconnect; every other state shows connect.
    auto title = [toggle](ZevuConnectionState state) {
        const bool up = state == ZevuConnectionState::Connected || state == ZevuConnectionState::Connecting;
        toggle->setText(QString::fromStdString(localized(up ? "status.menu.disconnect" : "status.menu.connect")));
    };
    title(model.vpnStatus.value());
    // The subscription is shared with the button's destroyed handler, which cancels it, so the
    // title is not updated on a deleted button.
    auto subscription = std::make_shared<appkit::Subscription>(model.vpnStatus.observe(title));
    connect(toggle, &QObject::destroyed, toggle, [subscription] { subscription->cancel(); });
    connect(toggle, &QPushButton::clicked, this, [this] { toggleConnection(); });
    layout->addWidget(toggle);
    setView(view);
}

StatusMenu::StatusMenu(AppPreferences appPreferences, Zevu zevu, QObject* parent)
    : StatusMenu(std::move(appPreferences), std::move(zevu), Hooks{}, parent) {}

StatusMenu::StatusMenu(AppPreferences appPreferences, Zevu zevuIn, Hooks hooks, QObject* parent)
    : QObject(parent),
      zevu(std::move(zevuIn)),
      appPreferences(std::move(appPreferences)),
      hooks_(std::move(hooks)),
      statusItem_(std::make_unique<appkit::StatusItem>()),
      popoverController_(std::make_unique<StatusMenuController>()) {
    // Each hook left empty gets a default, so later calls invoke them without a null check.
    if (!hooks_.connect) hooks_.connect = zevu.connectToLocationHook();
    if (!hooks_.fetchRecommended) hooks_.fetchRecommended = [] { MorvexVPNService::makeZevu().updateRecommendedLocation(); };
    if (!hooks_.accountStatusCheck) hooks_.accountStatusCheck = [] { return BaseViewController().accountStatusCheck(); };
    if (!hooks_.checkForUpdate)
        hooks_.checkForUpdate = [] { if (auto* options = StatusMenuOptionsHandler::installed()) options->checkForUpdate(); };
    if (!hooks_.contactSupport) hooks_.contactSupport = [] {
        if (auto* options = StatusMenuOptionsHandler::installed()) options->contactSupport();
        else AlertServices::installed().openURL(status_menu::supportURL(AppPreferences()));
    };
    if (!hooks_.showAbout) hooks_.showAbout = [] { router::presentAsWindow("MainViewController"); };
    if (!hooks_.loggedIn) hooks_.loggedIn = [] { return User().loggedIn(); };

    statusItem_->setImage(status_menu::kDisconnectedIcon);
    statusItem_->setToolTip("MorvexVPN");
    if (!hooks_.ownMenusOpenAtTheItem) hooks_.ownMenusOpenAtTheItem = [] { return appkit::StatusItem::ownMenusOpenAtTheItem(); };
    // Read once here; the click and menu behaviour stay fixed for this object's life.
    const bool ownMenus = hooks_.ownMenusOpenAtTheItem();
    // When this platform opens the app's own menus at the item, a click pops the status menu;
    // otherwise a click shows the main window.
    statusItem_->setClickHandler([this, ownMenus] {
        if (ownMenus) statusMenuClicked();
        else makeAppVisible();
    });
    statusItem_->setMenuProvider([this, ownMenus] {
        std::vector<appkit::MenuItem> items;
        // Rebuilt each time the menu opens; the index handler below reads these saved lists, so
        // the two stay in step.
        shownLeadingEntries_ = 0;
        shownApplicationEntries_ = applicationMenuEntries();
        if (!ownMenus) {
            // The click menu's entries the application menu lacks (the connect toggle), then a line.
            shownEntries_.clear();
            for (const auto& entry : status_menu::entries(AlertServices::installed().vpn->getCurrentVPNStatus())) {
                // Entries already in the application menu are skipped so no action appears twice.
                const bool inApplicationMenu = std::ranges::any_of(
                    shownApplicationEntries_, [&](const status_menu::Entry& e) { return e.action == entry.action; });
                if (inApplicationMenu) continue;
                shownEntries_.push_back(entry);
                items.push_back({Bundle::main().localizedString(entry.titleKey, entry.defaultTitle),
                                 std::string(entry.keyEquivalent)});
            }
            items.push_back({"", "", true, true});
            // Example: two click entries plus the line give 3, so indexes 0 and 1 run those
            // entries, 2 is the line, and 3 is the first application entry. When own menus open at
            // the item, this stays 0 and all indexes go to application entries.
            shownLeadingEntries_ = items.size();  // with the line
        }
        for (auto& item : applicationMenuItems()) items.push_back(std::move(item));
        return items;
    }, [this](std::size_t index) {
        // Any index before the line's is a saved click entry.
        if (index + 1 < shownLeadingEntries_ && index < shownEntries_.size()) return perform(shownEntries_[index].action);
        // The line itself does nothing.
        if (index < shownLeadingEntries_) return;
        index -= shownLeadingEntries_;
        if (index < shownApplicationEntries_.size()) perform(shownApplicationEntries_[index].action);
    });
    statusItem_->setVisible(true);
    stateObserver_ = NotificationCenter::defaultCenter().addObserver(
        ZevuTypes::stateNotification, [this](const Notification& n) { zevuStateDidChanged(n); });
    // The secondary-click menu offers "Log out" only to a signed-in user.
    loginObserver_ = NotificationCenter::defaultCenter().addObserver(UserLoggedInChangedNotification, [this](const Notification&) {
        // Queued, so the refresh runs on this object's thread after the notification returns.
        QMetaObject::invokeMethod(this, [this] { statusItem_->refreshMenu(); }, Qt::QueuedConnection);
    });
}

StatusMenu::~StatusMenu() = default;

// Items come in the same order as status_menu::entries, so statusMenuClicked's saved entries match
// the indexes one to one.
std::vector<appkit::MenuItem> StatusMenu::menuItems() const {
    std::vector<appkit::MenuItem> items;
    for (const auto& entry : status_menu::entries(AlertServices::installed().vpn->getCurrentVPNStatus()))
        items.push_back({Bundle::main().localizedString(entry.titleKey, entry.defaultTitle), std::string(entry.keyEquivalent)});
    return items;
}

std::vector<status_menu::Entry> StatusMenu::applicationMenuEntries() const {
    return status_menu::applicationMenuEntries(AlertServices::installed().vpn->getCurrentVPNStatus(), hooks_.loggedIn());
}

std::vector<appkit::MenuItem> StatusMenu::applicationMenuItems() const {
    std::vector<appkit::MenuItem> items;
    for (const auto& entry : applicationMenuEntries()) {
        // Separator entries become line items, keeping one item per entry so indexes match
        // shownApplicationEntries_.
        if (entry.separator()) {
            items.push_back({"", "", true, true});
            continue;
        }
        std::string title = Bundle::main().localizedString(entry.titleKey, entry.defaultTitle);
        items.push_back({std::move(title), std::string(entry.keyEquivalent)});
    }
    return items;
}

void StatusMenu::popUpApplicationMenu(const QPoint& at) {
    // Saved first, so the loop below pairs each item with its entry by the same index.
    shownApplicationEntries_ = applicationMenuEntries();
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("applicationMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    const auto items = applicationMenuItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(items[i].title));
        action->setObjectName(QString::fromLatin1(shownApplicationEntries_[i].titleKey.data(),
                                                  qsizetype(shownApplicationEntries_[i].titleKey.size())));
        // Queued: the action runs once the menu has gone, so a page or sheet it opens is not
        // covered or closed by the menu's own ending.
        connect(action, &QAction::triggered, this, [this, chosen = shownApplicationEntries_[i].action] {
            QMetaObject::invokeMethod(this, [this, chosen] { perform(chosen); }, Qt::QueuedConnection);
        });
    }
    openApplicationMenu_ = menu;
    // Upwards from the point: the menu button sits low in the window.
    menu->popup(at - QPoint(0, menu->sizeHint().height()));
}

void StatusMenu::statusMenuClicked() {
    // Saved before the menu opens, so the chosen index finds the entry that was shown; an index
    // past the list does nothing.
    shownEntries_ = status_menu::entries(AlertServices::installed().vpn->getCurrentVPNStatus());
    statusItem_->popUpMenu(menuItems(), [this](std::size_t index) {
        if (index < shownEntries_.size()) perform(shownEntries_[index].action);
    });
}

void StatusMenu::perform(status_menu::Action action) {
    // Actions that open a page or dialog in the main window show the window first; the link
    // actions, contact support and About do not.
    switch (action) {
        case status_menu::Action::ToggleConnect: toggleConnect(); break;
        case status_menu::Action::Open: makeAppVisible(); break;
        case status_menu::Action::Quit: quitApp(); break;
        case status_menu::Action::Preferences: makeAppVisible(); showPreferences(); break;
        case status_menu::Action::Profile: makeAppVisible(); showProfile(); break;
        case status_menu::Action::FAQ: makeAppVisible(); showFAQ(); break;
        case status_menu::Action::SupportTicket: makeAppVisible(); showSupportTicket(); break;
        case status_menu::Action::LiveChat: showLiveChat(); break;
        case status_menu::Action::PrivacyPolicy: showPrivacyAndPolicy(); break;
        case status_menu::Action::Terms: showTermsAndCondition(); break;
        case status_menu::Action::CheckForUpdate: makeAppVisible(); hooks_.checkForUpdate(); break;
        case status_menu::Action::ContactSupport: hooks_.contactSupport(); break;
        case status_menu::Action::About: showAbout(); break;
        case status_menu::Action::LogOut: makeAppVisible(); logoutAction(); break;
        case status_menu::Action::Separator: break;
    }
}

void StatusMenu::toggleConnect() {
    const AlertServices services = AlertServices::installed();
    const int status = services.vpn->getCurrentVPNStatus();
    // While connecting, the attempt is cancelled; while connected, the tunnel is disconnected.
    // Either way the app manager's last-connected flag is cleared when there is one.
    if (status_menu::isConnectedOrConnecting(status)) {
        if (status == status_menu::kConnectingStatus) services.vpn->cancelVPN();
        else services.vpn->disconnectVPN();
        if (services.appManager) services.appManager->lastVPNStateConnected = false;
        return;
    }
    // A failed account check stops the connection before any location is chosen.
    if (!hooks_.accountStatusCheck()) return;
    // Connects to the recommended location as a top-bar action, through the connect and fetch
    // hooks.
    connectToRecommendedLocation(appPreferences, ZevuTypes::SelectedInterfaceScreen::Topbar, hooks_.connect, {},
                                 hooks_.fetchRecommended);
}

void StatusMenu::zevuStateDidChanged(const Notification& notification) {
    // On this object's thread the icon changes at once; from any other thread the change is queued
    // with a copy of the notification's object.
    if (QThread::currentThread() == thread()) {
        applyIcon(notification.object);
        return;
    }
    QMetaObject::invokeMethod(this, [this, object = notification.object] { applyIcon(object); }, Qt::QueuedConnection);
}

void StatusMenu::applyIcon(const std::any& object) {
    // An object iconFor does not recognise leaves the icon as it is, but the menu is still
    // refreshed.
    if (auto icon = status_menu::iconFor(object)) statusItem_->setImage(*icon);
    // The menu's entries follow the state (connect or disconnect).
    statusItem_->refreshMenu();
}

void StatusMenu::makeAppVisible() { showMainWindow(appPreferences); }

void showMainWindow(const AppPreferences& appPreferences) {
    auto& app = appkit::Application::shared();
    // An app hidden from the dock is switched to the regular activation policy before its window
    // is shown.
    if (appPreferences.defaults().boolean(AppPreferences::Key::hideFromDock))
        app.setActivationPolicy(appkit::ActivationPolicy::Regular);
    // A minimised window is restored before it is shown and the app is activated.
    if (auto* window = app.firstWindow(); window && window->isMiniaturized()) window->deminiaturize();
    if (auto* window = app.firstWindow()) window->show();
    app.activate(true);
}

void StatusMenu::quitApp() {
    // The window comes up before termination starts.
    makeAppVisible();
    appkit::Application::shared().terminate();
}

void StatusMenu::showPreferences() { NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Prefences); }
void StatusMenu::showProfile() { NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Profile); }

void StatusMenu::showFAQ() {
    // The FAQ flag is posted before the support tab is asked for; the support ticket posts false
    // in the same order.
    NotificationCenter::defaultCenter().post(kShowFAQNotification, true);
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Support1);
}

void StatusMenu::showSupportTicket() {
    NotificationCenter::defaultCenter().post(kShowFAQNotification, false);
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Support1);
}

void StatusMenu::showLiveChat() { AlertServices::installed().openURL(status_menu::liveChatURL()); }
void StatusMenu::showPrivacyAndPolicy() { AlertServices::installed().openURL(status_menu::privacyPolicyURL()); }
void StatusMenu::showTermsAndCondition() { AlertServices::installed().openURL(status_menu::termsURL()); }
void StatusMenu::showAbout() { hooks_.showAbout(); }
void StatusMenu::logoutAction() { AlertServices::installed().logout(); }

}  // namespace morvex
