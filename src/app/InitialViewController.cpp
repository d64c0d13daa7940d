/*
 * Runs the main window's root: three storyboard pages in a tab controller, switched by the launch
 * model's statuses and by two notifications. The model is made or taken at construction, and the
 * pages are instantiated in loadView. viewDidLoad finds the update page, subscribes to the
 * notifications and only then makes the controller the model's delegate. Statuses may arrive on
 * any thread and are applied on the main queue. Switching accounts opens a chooser sheet whose
 * answer comes back through accountSelected, which fetches the password, saves the user and then
 * fetches the profile.
 */
#include "app/InitialViewController.h"

#include "alerts/Alert.h"
#include "ui/shell/EmptyPageViewController.h"
#include "app/Storyboards.h"
#include "app/UpdateViewController.h"
#include "ui/shell/WindowMetrics.h"
#include "appkit/Window.h"
#include "appkit/Storyboard.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "api/Networking.h"
#include "session/ProfileModel.h"
#include "flows/MorvexVPNService.h"
#include "state/PreservedPreferences.h"
#include "state/User.h"
#include "ui/kit/ValueTransformers.h"
#include "ui/shell/ModelDefaults.h"

namespace morvex {

namespace {
using Kind = InitialModel::Status::Kind;
}

// Delegates to the other constructor with a model built from its default collaborators.
InitialViewController::InitialViewController(QObject* parent) : InitialViewController(std::make_unique<InitialModel>(defaults<InitialModel>()), parent) {}

InitialViewController::InitialViewController(std::unique_ptr<InitialModel> model, QObject* parent)
    : TabViewController(parent), model_(std::move(model)) {
    // The screens' bindings name their transformers; the pages are made after this.
    registerValueTransformers();
}

// The model's delegate is cleared first so no status reaches a controller that is being destroyed;
// then the observer tokens taken in viewDidLoad are dropped.
InitialViewController::~InitialViewController() {
    model_->setDelegate(nullptr);
    observers_.clear();
}

void InitialViewController::loadView() {
    // The order matters: a page's place is its Page value, so SignIn, MainContent and Update must
    // be added as 0, 1 and 2.
    for (std::string_view id : {kSignInPageID, kMainContentPageID, kUpdatePageID}) addPage(id);
    TabViewController::loadView();
}

void InitialViewController::addPage(std::string_view identifier) {
    // Uses the storyboard this controller came from, else the main storyboard by name; with
    // neither, the page becomes an empty one.
    const appkit::Storyboard* board = storyboard() ? storyboard() : appkit::Storyboard::named(kMainStoryboard);
    QObject* made = board ? board->instantiateController(identifier) : nullptr;
    auto* page = qobject_cast<appkit::ViewController*>(made);
    // Anything made that is not a view controller is deleted, and an empty page named after the
    // identifier takes its place, so all three places stay filled.
    if (!page) {
        delete made;
        page = new EmptyPageViewController;
        page->setObjectName(QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size())));
    }
    addChildViewController(page);
}

void InitialViewController::viewDidLoad() {
    TabViewController::viewDidLoad();
    // Null when page 2 is not an UpdateViewController, for example the empty page of an
    // unregistered scene; applyStatus checks for that before filling it.
    updateController_ = qobject_cast<UpdateViewController*>(pageController(Page::Update));
    NotificationCenter& center = NotificationCenter::defaultCenter();
    QPointer<InitialViewController> self(this);
    // Each observer captures a guarded pointer and re-posts to the main queue, so a notification
    // from any thread runs on the main thread and is dropped if the controller is gone.
    observers_.push_back(center.addObserver(remindMeLaterNotification, [self](const Notification&) {
        DispatchQueue::main().async([self] {
            if (self) self->remindLaterClicked();
        });
    }));
    observers_.push_back(center.addObserver(showVPNAccountsNotification, [self](const Notification&) {
        DispatchQueue::main().async([self] {
            if (self) self->switchAccount();
        });
    }));
    // Set last, so the first status it delivers finds the pages and updateController_ already in
    // place.
    model_->setDelegate(this);
}

void InitialViewController::viewWillAppear() {
    TabViewController::viewWillAppear();
    // The window opens at the standard content size; a page may set it again as it appears.
    if (appkit::Window* first = appkit::Application::shared().firstWindow()) first->setContentSize(kMainWindowContentSize);
    // The upgraded alert shows whenever checkDataStoreVersion returns true, checked each time the
    // view is about to appear.
    if (model_->checkDataStoreVersion()) Alert().showDataStoreUpgraded();
}

void InitialViewController::updateStatus(const InitialModel::Status& status) {
    QPointer<InitialViewController> self(this);
    // The status is captured by value so it outlives the caller; the guarded pointer drops it if
    // the controller is destroyed before the queue runs.
    DispatchQueue::main().async([self, status] {
        if (self) self->applyStatus(status);
    });
}

void InitialViewController::applyStatus(const InitialModel::Status& status) {
    // While the update page shows, every status only dismisses an open sheet and no page changes,
    // so the update page stays until remind-me-later selects another.
    if (selectedPage() == Page::Update) {
        Alert().dismissSheet();
        return;
    }
    switch (status.kind) {
    // A logged-in status goes to the main content only when showDashboard returns true; otherwise
    // it shows sign-in.
    case Kind::LoggedIn: selectPage(model_->showDashboard() ? Page::MainContent : Page::SignIn); break;
    case Kind::LoggedOut: selectPage(Page::SignIn); break;
    case Kind::AppUptoDate:
        // Clears the manual-check flag, so a later update status selects the update page only if
        // automatic checking is on.
        PreservedPreferences().setManuallyCheckForUpdate(false);
        Alert().dismissSheet();
        Alert().showLocalized("update.upto-date.alert.title", "update.upto-date.alert.message");
        break;
    case Kind::ForceUpdateAvailableAndConnected:
        Alert().dismissSheet();
        Alert().showLocalized("update.available.alert.title", "update.available.alert.message");
        break;
    case Kind::UpdateAvailable:
    case Kind::ForceUpdateAvailable: {
        Alert().dismissSheet();
        // Filled only when the status carries update info and page 2 is an update controller; the
        // page is still selected below without them.
        if (updateController_ && status.info) updateController_->fill(false, *status.info);
        PreservedPreferences preferences;
        // Selected only when automatic or manual update checking is on; otherwise the info is
        // filled but the current page stays.
        if (preferences.automaticallyCheckForUpdate() || preferences.manuallyCheckForUpdate()) selectPage(Page::Update);
        break;
    }
    }
}

void InitialViewController::remindLaterClicked() { selectPage(User().loggedIn() ? Page::MainContent : Page::SignIn); }

void InitialViewController::switchAccount() {
    const int status = model_->vpnStatus();
    // For VPN status values 2 and 3 the chooser is not opened and an alert is shown instead.
    if (status == 2 || status == 3) {
        Alert().showLocalized("vpn.connected", "vpn.already-connected");
        return;
    }
    appkit::Storyboard* board = appkit::Storyboard::named(kSwitchAccountStoryboard);
    QObject* made = board ? board->instantiateController(kSwitchAccountSceneID) : nullptr;
    auto* chooser = qobject_cast<appkit::ViewController*>(made);
    // A missing storyboard or scene, or a scene that is not a view controller, only logs; the made
    // object is deleted.
    if (!chooser) {
        delete made;
        log::print("[InitialViewController] no account chooser to show");
        return;
    }
    // Only a chooser that implements AccountChooser gets this controller as its delegate; any
    // other view controller is still shown.
    if (auto* choosing = dynamic_cast<AccountChooser*>(made)) choosing->setDelegate(this);
    presentAsSheet(chooser);
}

}  // namespace morvex

namespace morvex {

void InitialViewController::accountSelected(const UserAuthentication::VPNAccount& account) {
    UserAuthentication auth;
    // The username is stored before the password fetch, so it is set even when the fetch fails.
    User().setVpnUsername(account.username);
    QPointer<InitialViewController> self(this);
    std::weak_ptr<const void> owner = lifetime_.token();
    // The guarded pointer and the lifetime token travel with the callbacks, so the retry offered
    // on failure is tied to this controller still existing.
    auth.fetchVPNPassword(account.username, std::nullopt, std::nullopt, [auth, account, self, owner](UserAuthentication::PasswordResult result) mutable {
        auto afterSave = [account, self, owner](const UserAuthentication::PasswordResult& saved) {
            // After the user is saved, the profile is fetched through a fresh ProfileModel over
            // the shared collaborators; nothing here waits on it.
            if (saved) {
                ProfileModel(Networking::shared(), User(), MorvexVPNService::makeEventTracker(), PreservedPreferences(),
                             UserAuthentication())
                    .fetchProfile({});
                return;
            }
            const LoginError& failure = saved.error();
            // Only a password that could not be fetched or decrypted offers a retry; any other
            // login error ends silently.
            if (failure.kind != LoginError::Kind::UnableToFetchPassword && failure.kind != LoginError::Kind::UnableToDecryptPassword) return;
            // When the failure carries no underlying error, one is made in the MorvexVPNError
            // domain with code -1 and the failure's description.
            const Error error = failure.error.value_or(Error("MorvexVPNError", -1, failure.description()));
            Alert().showVPNPasswordFailed(AppScreen::SwitchAccount, error, MorvexVPNService::makeEventTracker(),
                                          OwnedCallback<>(owner, [self, account] {
                                              if (self) self->accountSelected(account);
                                          }));
        };
        // A fetched password is saved with the account before afterSave runs; a failed fetch goes
        // straight to afterSave with its error.
        if (result) auth.saveLoggedInUser(std::move(result), account, afterSave);
        else afterSave(result);
    });
}

}  // namespace morvex
