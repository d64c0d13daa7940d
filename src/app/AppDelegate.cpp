/*
 * Runs the application's lifecycle. At launch it sets up the VPN engine, records launch and
 * version events, observes wake and store-refusal notices, applies the login-item and sleep
 * preferences, schedules a country prefetch and makes a code verifier. Every outside hook (engine,
 * analytics, clock, alerts, sleep assertion, login item, status area) comes from the Collaborators
 * held in c_, and the constructor fills each one left empty with a platform default. Quitting
 * depends on the tunnel. A user's quit with a tunnel up asks on a sheet and answers the deferred
 * quit later, while an end from outside disconnects and waits for the engine's report or one
 * second.
 */
#include "app/AppDelegate.h"
#include "appkit/StatusItem.h"
#include "app/NotificationActions.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/random.h>
#include <utility>

#include "alerts/Alert.h"
#include "appkit/PowerAssertion.h"
#include "appkit/UserNotifications.h"
#include "appkit/Window.h"
#include "appkit/Workspace.h"
#include "foundation/Analytics.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/LogMasking.h"
#include "foundation/LoginItem.h"
#include "foundation/RunningApplications.h"
#include "foundation/UserDefaults.h"
#include "model/BundleInfo.h"
#include "model/ZevuTypes.h"
#include "state/AppManager.h"
#include "state/AppPreferences.h"
#include "state/CoreDataService.h"
#include "state/CountryCache.h"
#include "foundation/FreedMemory.h"
#include "state/Crypto.h"
#include "state/LanguageManager.h"
#include "state/PreservedPreferences.h"
#include "state/StoredValueCoding.h"
#include "state/User.h"
#include "vpn/AppError.h"
#include "viewmodels/GeneralModel.h"
#include "ui/preferences/GeneralViewController.h"

namespace morvex {

namespace {
// An unsigned 128-bit type, so that a 64-bit draw times the alphabet size keeps both its high and
// its low half.
__extension__ typedef unsigned __int128 Product;

// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double kReferenceDateOffset = 978307200.0;

// Fills all eight bytes from the kernel's random source; a call that returns zero or a negative
// count is simply repeated, and a short read continues where it stopped.
std::uint64_t secureRandom64() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
        if (n > 0) got += std::size_t(n);
    }
    return value;
}

// Connected and connecting both count as up; wake handling and quit handling use this to decide
// whether a tunnel needs care.
bool isUp(int status) {
    return status == zevu::rawValue(zevu::ZevuVPNState::Connected) ||
           status == zevu::rawValue(zevu::ZevuVPNState::Connecting);
}

// A tunnel or an attempt the SDK still holds: anything but never configured and disconnected.
bool holdsTunnel(int status) {
    return status != zevu::rawValue(zevu::ZevuVPNState::Invalid) &&
           status != zevu::rawValue(zevu::ZevuVPNState::Disconnected);
}
}  // namespace

// Seconds since 2001-01-01 as a double, the default clock; trackAppLaunch subtracts
// appLaunchStartTime from it, so that value must be on the same scale.
double absoluteTimeNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceDateOffset;
}

// The moment launch timing starts from, on absoluteTimeNow's scale; it stays zero unless something
// assigns it.
double appLaunchStartTime = 0;

// The production overload, drawing from the kernel source above.
std::string generateCodeVerifier(std::size_t length) { return generateCodeVerifier(length, secureRandom64); }

// Builds `length` characters, each mapped uniformly from one or more 64-bit draws; `random` is
// injectable, so a fixed sequence gives a fixed verifier.
std::string generateCodeVerifier(std::size_t length, const std::function<std::uint64_t()>& random) {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
    static_assert(alphabet.size() == 66);
    constexpr std::uint64_t n = alphabet.size();
    constexpr std::uint64_t threshold = (0 - n) % n;  // 2^64 mod n: low products below it are biased
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        Product product = static_cast<Product>(random()) * n;
        // With n = 66 the threshold works out to 2^64 mod 66 = 16, so only a draw whose low half
        // is below 16 is redrawn; this removes the slight excess of some characters that a plain
        // modulo would give.
        while (static_cast<std::uint64_t>(product) < threshold)
            product = static_cast<Product>(random()) * n;
        // The high half is floor(r*66/2^64), always 0..65. For example r = 2^62 gives product
        // 16*2^64 + 2^63, whose low half is far above 16, and index 16, which is 'q'.
        out += alphabet[static_cast<std::size_t>(product >> 64)];
    }
    return out;
}

// Delegates with an empty Collaborators, so every hook gets its default below.
AppDelegate::AppDelegate() : AppDelegate(Collaborators{}) {}

// A caller may supply any hook; only those left empty are replaced here, so later code can call
// each without a null check.
AppDelegate::AppDelegate(Collaborators collaborators) : c_(std::move(collaborators)) {
    if (!c_.engine) c_.engine = VpnEngine::sdk();
    if (!c_.analytics) c_.analytics = std::make_shared<AnalyticsClientTracking>();
    if (!c_.releaseAssertion) c_.releaseAssertion = appkit::IOPMAssertionRelease;
    if (!c_.statusAreaShown) c_.statusAreaShown = [] { return appkit::StatusItem::isAvailable(); };
    if (!c_.createAssertion)
        c_.createAssertion = [](appkit::SleepInhibitor::Id& id) {
            return appkit::SleepInhibitor::shared().hold(GeneralViewController::kSleepAssertionName, id);
        };
    if (!c_.setLoginItem)
        c_.setLoginItem = [](bool enabled) {
            try {
                // A missing launcher identifier in the Info values is logged and reported as
                // failure (false), not thrown out of the hook.
                return SMLoginItemSetEnabled(infoLauncherBundleIdentifier(), enabled);
            } catch (const MissingInfoValue& missing) {
                log::nslog("[AppDelegate] the bundle lacks the Info value \"" + missing.key() + "\"");
                return false;
            }
        };
    if (!c_.clock) c_.clock = absoluteTimeNow;
    if (!c_.alerts) c_.alerts = std::make_shared<QtAlertPresenter>();
}

AppDelegate::~AppDelegate() = default;

// Uses the injected application when there is one, else the shared one.
appkit::Application& AppDelegate::application() const {
    return c_.application ? *c_.application : appkit::Application::shared();
}

void AppDelegate::applicationWillFinishLaunching() {
    // The language manager is created before anything else can read a localized text.
    LanguageManager::shared();
    // Only a damaged defaults store leads on; the notice is taken here, and the alert waits for
    // didFinishLaunching, where a window can show it.
    if (!UserDefaults::takeDamagedStoreNotice()) return;
    preferencesWereReset_ = true;
    if (User().loggedIn()) User().reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    // exchange clears the flag, so the damaged-preferences alert is shown at most once.
    if (std::exchange(preferencesWereReset_, false)) Alert().showPreferencesDamaged();
    log::print("[AppDelegate] applicationDidFinishLaunching - Initializing LanguageManager...");
    LanguageManager::shared();
    log::print("[AppDelegate] LanguageManager initialized and initial bundle language set.");

    // The SDK is set up with the user before launch tracking and version bookkeeping run.
    c_.engine->setUpSDK(User());
    trackAppLaunch();
    launchVersionBookkeeping();

    NotificationCenter& workspace = c_.workspaceCenter ? *c_.workspaceCenter : appkit::Workspace::shared().notificationCenter();
    // The token is kept so that applicationWillTerminate can remove the observer.
    wakeObserver_ = workspace.addObserver(appkit::Workspace::didWakeNotification, [this](const Notification&) { macDidWake(); });

    killLauncherIfRunning();

    openPagesFromNotifications(appkit::UserNotificationCenter::current());
    appkit::UserNotificationCenter::current().requestAuthorization(
        appkit::presentation::badge, [](bool, std::optional<Error> error) {
            if (error) log::print(error->localizedDescription());
        });

    // The stores tell of their first refusal on the thread that had it; the window hears it here.
    for (std::string_view name : {kUserDefaultsCannotSaveNotification, kKeychainCannotSaveNotification})
        observers_.push_back(NotificationCenter::defaultCenter().addObserver(name, [this](const Notification&) {
            DispatchQueue::main().async(lifetime_.guard([this] { tellCannotSave(); }));
        }));
    // A refusal that happened before the observers were added is caught by asking the stores
    // directly; tellCannotSave's flag keeps this to one alert.
    if (UserDefaults::cannotSave() || Keychain::cannotSave()) tellCannotSave();

    applyDesktopPreferences();
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(
        PreservedPreferences::preferencesRefreshedNotification, [this](const Notification&) {
            // Cleared: the look follows the desktop again, and the desktop follows the defaults.
            GeneralModel::applyStoredAppearance();
            applyDesktopPreferences();
        }));

    // After the first paint: opening the store is not on the way to the window.
    DispatchQueue::main().async([] { AppError::addDefaultRecords(CoreDataService::shared().managedObjectContext()); });

    // One second after launch, checks whether the country cache has records.
    countryTimer_ = Timer::scheduledTimer(1.0, false, [this](Timer&) { checkCachedCountriesAfterLaunch(); });

    CryptoManager& crypto = CryptoManager::shared();
    // A 43-character verifier, of which the crypto manager then computes the SHA-256 in base64.
    crypto.codeVerifier = generateCodeVerifier(43);
    crypto.sha256Base64(crypto.codeVerifier);
}

void AppDelegate::tellCannotSave() {
    // The cannot-save alert is shown at most once per delegate, however many refusals are
    // reported.
    if (std::exchange(cannotSaveTold_, true)) return;
    log::nslog("[AppDelegate] a setting or a secret could not be saved; the user is told");
    Alert().showCannotSave();
}

// Reapplied at launch and whenever the preserved preferences are refreshed, so it must be
// repeatable: at most one sleep assertion is ever held.
void AppDelegate::applyDesktopPreferences() {
    PreservedPreferences preferences;
    c_.setLoginItem(preferences.launchOnStartUp());
    if (preferences.preventSleep()) {
        if (sleepAssertionId) return;
        appkit::SleepInhibitor::Id id = 0;
        // When the assertion cannot be created, the preference is switched off, so the stored
        // setting matches what is actually in force.
        if (c_.createAssertion(id) == appkit::SleepInhibitor::Answer::done) {
            sleepAssertionId = id;
        } else {
            log::print("[AppDelegate] sleep cannot be held off; \"prevent sleep\" is turned off");
            preferences.setPreventSleep(false);
        }
        return;
    }
    // With "prevent sleep" off, a held assertion is released and forgotten.
    if (sleepAssertionId) {
        c_.releaseAssertion(*sleepAssertionId);
        sleepAssertionId.reset();
    }
}

void AppDelegate::trackAppLaunch() {
    // Launch time in milliseconds; for example, a clock of 100.25 with a start of 100.0 gives 250.
    const double milliseconds = (c_.clock() - appLaunchStartTime) * 1000.0;
    EventTracker(c_.analytics, AppPreferences(), PreservedPreferences())
        .track(AnalyticsEvent::app_launched, Dictionary{{"launch_time", Value(milliseconds)}});
}

void AppDelegate::launchVersionBookkeeping() {
    const std::string running = appVersionText();
    UserDefaults defaults = UserDefaults::standard();
    const auto stored = defaults.string(AppPreferences::Key::version);
    // The same version as last time means nothing to record.
    if (stored && *stored == running) return;
    // Only an earlier stored version counts as an update; a first launch just stores the running
    // version without an app_updated event.
    if (stored) {
        User().setReadNotificationsFromFirestoreCache(true);
        EventTracker(c_.analytics, AppPreferences(), PreservedPreferences())
            .track(AnalyticsEvent::app_updated, Dictionary{{"from", Value(*stored)}, {"to", Value(running)}});
    }
    defaults.set(Value(running), AppPreferences::Key::version);
}

// Without the launcher identifier there is nothing to kill; when the launcher runs, it is asked to
// quit by a distributed notice carrying this bundle's identifier (empty when it has none).
void AppDelegate::killLauncherIfRunning() {
    std::string launcher;
    try {
        launcher = infoLauncherBundleIdentifier();
    } catch (const MissingInfoValue&) {
        return;
    }
    if (!RunningApplications::isRunning(launcher)) return;
    DistributedNotificationCenter::defaultCenter().post(killLauncherNotification,
                                                        Bundle::main().bundleIdentifier().value_or(""));
}

void AppDelegate::checkCachedCountriesAfterLaunch() {
    // A cache with records skips the prefetch; otherwise the fetch starts two seconds later, about
    // three seconds after launch.
    if (CountryCache::hasRecords()) return;
    DispatchQueue::main().asyncAfter(2.0, [this] { prefetchCountriesAtLaunch(); });
}

void AppDelegate::prefetchCountriesAtLaunch() {
    c_.engine->fetchCountries([](std::optional<VpnEngine::Countries> countries) {
        if (!countries) return;
        // One JSON text per SDK record, as the catalogue reads them back. The list and its texts
        // are dropped then: nothing of them stays resident.
        CountryCache::storeEncoded(*countries);
        // The optional is reset before freed memory is returned, so the fetched list is already
        // gone when that happens.
        countries.reset();
        memory::returnFreedMemory();
    });
}

void AppDelegate::applicationWillBecomeActive() { applyDockVisibility(true); }

void AppDelegate::applicationDidResignActive() { applyDockVisibility(false); }

// Only with "hide from dock" on: becoming active shows the application as a regular one, and
// resigning makes it an accessory.
void AppDelegate::applyDockVisibility(bool becomingActive) {
    if (!UserDefaults::standard().boolean(AppPreferences::Key::hideFromDock)) return;
    // Out of the taskbar only while the status item is there to bring the window back.
    if (!becomingActive && c_.statusAreaShown && !c_.statusAreaShown()) return;
    application().setActivationPolicy(becomingActive ? appkit::ActivationPolicy::Regular : appkit::ActivationPolicy::Accessory);
}

void AppDelegate::macDidWake() { handleWake(); }

void AppDelegate::handleWake() {
    if (!PreservedPreferences().autoConnectFromSleep()) return;
    // Auto-connect after wake runs only with that preference on and when the tunnel is neither
    // connected nor connecting.
    if (isUp(c_.engine->vpnStatus())) return;
    reconnectAfterWake();
}

void AppDelegate::reconnectAfterWake() {
    // A logged-out user gets no reconnect.
    if (!User().loggedIn()) return;
    // Each reconnect gets a new ongoing connection id, the clock's value as decimal text, and the
    // internet connectivity check is turned off before the reconnect call.
    AppPreferences().setOnGoingConnectionId(decimalText(c_.clock()));
    c_.engine->setDoCheckInternetConnectivity(false);
    c_.engine->reconnectVPN();
}

appkit::TerminateReply AppDelegate::applicationShouldTerminate() {
    // A relaunch, or no tunnel up, quits at once; otherwise the quit is deferred until the sheet
    // is answered.
    if (isRelaunching()) return appkit::TerminateReply::Now;
    if (!isUp(c_.engine->vpnStatus())) return appkit::TerminateReply::Now;
    // Without a window to ask on, nobody could ever answer: quit as if not connected.
    return showQuitSheet() ? appkit::TerminateReply::Later : appkit::TerminateReply::Now;
}

bool AppDelegate::showQuitSheet() {
    appkit::Window* window = application().firstWindow();
    if (!window) return false;
    Alert alert;
    alert.title = localized("app.quit");
    alert.message = localized("vpn.disconnect.on.quit");
    alert.buttons = {localized("yes"), localized("no")};
    alert.window = QtAlertPresenter::alertWindow(window);
    // Every end of the sheet answers the deferred quit, a button's and any other.
    auto answered = [this](ModalResponse response) { quitSheetAnswered(response); };
    // The reply is Later only when the presenter reports that the sheet began.
    return c_.alerts->beginSheet(alert, answered, answered);
}

void AppDelegate::quitSheetAnswered(long response) {
    appkit::Application& app = application();
    // The first button ("yes") disconnects, then confirms the quit one second later.
    if (response == appkit::modal::firstButton) {
        c_.engine->disconnectVPN();
        AppManager::shared().lastVPNStateConnected = false;
        DispatchQueue::main().asyncAfter(1.0, [&app] { app.replyToApplicationShouldTerminate(true); });
        return;
    }
    // "no", and a sheet that ended any other way: the deferred quit must be answered, or the
    // application would refuse every later quit.
    app.replyToApplicationShouldTerminate(false);
}

// Ends every sheet, up to 16 per window, then quits at once when the SDK holds no tunnel.
void AppDelegate::applicationMustTerminate(std::function<void()> done) {
    // Nobody is there to answer a sheet: each ends as a sheet ended from outside does (no button's
    // action runs; the quit sheet's late "no" is ignored by the application, which is ending).
    for (appkit::Window* window : application().windows()) {
        for (int open = 0; open < 16 && window->attachedSheet(); ++open) window->endSheet(window->attachedSheet());
    }
    const int status = c_.engine->vpnStatus();
    if (!holdsTunnel(status)) {
        done();
        return;
    }
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    // Whichever comes first, the state report or the one-second timer, calls done; exchange
    // empties the function, so the later caller returns early.
    auto finishOnce = [this, finish] {
        if (!*finish) return;
        tunnelDownObserver_.remove();
        auto f = std::exchange(*finish, nullptr);
        f();
    };
    // The application ends once the SDK reports the tunnel down (its reports come on its thread;
    // the status is read again on the main one). With the kill switch on, the state listener
    // switches the firewall off just after that report: the application then waits the whole
    // second, as after "yes", so that the request leaves before the process does.
    if (!PreservedPreferences().enableIKS()) {
        tunnelDownObserver_ = NotificationCenter::defaultCenter().addObserver(
            ZevuTypes::stateNotification, [this, finishOnce](const Notification&) {
                DispatchQueue::main().async(lifetime_.guard([this, finishOnce] {
                    if (!holdsTunnel(c_.engine->vpnStatus())) finishOnce();
                }));
            });
    }
    log::print("[AppDelegate] Ended from outside with a tunnel up: disconnecting before quitting");
    // A tunnel already disconnecting is not sent a second disconnect.
    if (status != zevu::rawValue(zevu::ZevuVPNState::Disconnecting)) c_.engine->disconnectVPN();
    AppManager::shared().lastVPNStateConnected = false;
    DispatchQueue::main().asyncAfter(1.0, lifetime_.guard(finishOnce));
}

// Saves the data store and drops the observers and any held sleep assertion before the process
// ends.
void AppDelegate::applicationWillTerminate() {
    CoreDataService::shared().saveContext();
    wakeObserver_.remove();
    observers_.clear();
    if (sleepAssertionId) {
        c_.releaseAssertion(*sleepAssertionId);
        sleepAssertionId.reset();
    }
}

// Logs the token as lowercase hex, two digits per byte: for example {0x0a, 0xff} gives "0aff"; the
// buffer holds two digits and the terminator.
void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const Bytes& token) {
    std::string hex;
    char pair[3];
    for (std::uint8_t byte : token) {
        std::snprintf(pair, sizeof pair, "%02hhx", byte);
        hex += pair;
    }
    log::print(hex);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const Error& error) {
    log::print("Remote notification support is unavailable due to error: " + error.localizedDescription());
}

void AppDelegate::didReceiveRemoteNotification(const Dictionary& userInfo) {
    try {
        // The payload is logged as JSON through describeBody; a JSON conversion error logs a fixed
        // line instead of escaping.
        log::print("Remote notification: " + log::describeBody(plainJson(Value(userInfo)).dump()));
    } catch (const nlohmann::json::exception&) {
        log::print("something went wrong with parsing json");
    }
}

}  // namespace morvex
