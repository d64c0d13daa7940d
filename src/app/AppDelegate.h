#pragma once
// The application delegate: the launch sequence once the run loop runs (the stored appearance,
// the autostart entry and the sleep lock as the preferences say), the Dock (taskbar) visibility
// on activation, reconnecting after wake, the question before the user's own quit while a tunnel
// is up (an end from outside asks nothing and ends the tunnel), and the clean-up at termination.
//
// Threads: every entry point runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/QtAlertPresenter.h"
#include "app/VpnEngine.h"
#include "appkit/Application.h"
#include "appkit/SleepInhibitor.h"
#include "foundation/Lifetime.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Timer.h"
#include "foundation/Value.h"
#include "state/EventTracker.h"
#include "ui/shell/PageInputs.h"

namespace morvex {

// Seconds since 2001-01-01 UTC, as the launch-time and connection-identifier texts count them.
double absoluteTimeNow();
// Written by the entry point before anything else runs.
extern double appLaunchStartTime;

inline constexpr std::string_view killLauncherNotification = "killMorvexVPNLauncher";
inline constexpr std::string_view countriesOpenedFromNotification = "countriesOpenedFrom";
inline constexpr std::string_view switchedToDashboardNotification = "switchedToDashboard";

// `length` characters drawn uniformly from the 66 unreserved characters of RFC 3986
// ("A"-"Z", "a"-"z", "0"-"9", "-", ".", "_", "~"), each from 64 random bits mapped by multiply-high
// with the biased low range redrawn. The source is the system's secure random source unless given.
std::string generateCodeVerifier(std::size_t length);
std::string generateCodeVerifier(std::size_t length, const std::function<std::uint64_t()>& random);

class AppDelegate : public appkit::ApplicationDelegate, public SleepAssertionHolder {
public:
    // What the delegate works with; empty members get the real ones.
    struct Collaborators {
        std::shared_ptr<VpnEngine> engine;
        std::shared_ptr<EventTracking> analytics;
        std::shared_ptr<QtAlertPresenter> alerts;  // the quit sheet's
        appkit::Application* application = nullptr;
        NotificationCenter* workspaceCenter = nullptr;  // where wake is announced
        std::function<appkit::SleepInhibitor::Answer(appkit::SleepInhibitor::Id)> releaseAssertion;
        // Takes the "prevent sleep" lock (logind's inhibitor).
        std::function<appkit::SleepInhibitor::Answer(appkit::SleepInhibitor::Id&)> createAssertion;
        // Registers (true) or removes (false) the launcher's autostart entry; false when refused.
        std::function<bool(bool enabled)> setLoginItem;
        std::function<double()> clock;  // absoluteTimeNow
        // Whether the desktop shows the status item (the way back to a window out of the taskbar).
        std::function<bool()> statusAreaShown;
    };

    AppDelegate();
    explicit AppDelegate(Collaborators collaborators);
    ~AppDelegate() override;

    // The "prevent sleep" assertion: taken at launch when the preference is on, or by the general
    // preferences; the delegate releases it when the preferences are cleared and at termination,
    // and forgets it then.
    std::optional<appkit::SleepInhibitor::Id> sleepAssertionId;
    std::optional<appkit::SleepInhibitor::Id>& heldSleepAssertion() override { return sleepAssertionId; }

    // Before the first window is made: settles the language every screen speaks, and signs out a
    // user whose stored preferences were found damaged (what is left of the session is not to be
    // trusted), to say so once the window shows.
    void applicationWillFinishLaunching();
    // The launch sequence: language, SDK set-up, launch event, version bookkeeping, wake observer,
    // launcher, notification permission and the notifications' click (NotificationActions.h), the
    // login item and sleep lock, the country cache check after 1 s, the PKCE verifier.
    void applicationDidFinishLaunching() override;
    void applicationWillBecomeActive() override;
    void applicationDidResignActive() override;
    // The user's own quit (the menu, Ctrl+Q): while the SDK reports Connecting or Connected the quit
    // sheet asks; "yes" disconnects and answers true a second later, anything else answers false,
    // and with no window to ask on the application quits at once. The sheet is an Alert begun
    // through QtAlertPresenter, which also tells of an end without a button (alert handlers hear
    // buttons only). The relaunch after a language change (the alerts' isRelaunching) quits
    // without asking.
    appkit::TerminateReply applicationShouldTerminate() override;
    // A termination signal or the session's end: no sheet. A tunnel that is up (or on its way) is
    // ended as the quit sheet's "yes" ends it, and the application ends once the SDK reports it
    // down, or after the second that "yes" waits when no report comes (always that second with
    // the kill switch on, whose firewall is switched off after the report); sheets still open end
    // unanswered.
    void applicationMustTerminate(std::function<void()> done) override;
    // Saves the Core Data context, drops the observers and releases the sleep assertion once.
    void applicationWillTerminate() override;

    // Remote notifications: console output only.
    void didRegisterForRemoteNotificationsWithDeviceToken(const Bytes& token);
    void didFailToRegisterForRemoteNotificationsWithError(const Error& error);
    void didReceiveRemoteNotification(const Dictionary& userInfo);

    // The launch steps, in launch order.
    void trackAppLaunch();
    void launchVersionBookkeeping();
    void killLauncherIfRunning();
    void checkCachedCountriesAfterLaunch();
    void prefetchCountriesAtLaunch();
    // What the stored preferences ask of the desktop, at launch and after they are cleared: the
    // autostart entry exactly when "launchOnStartUp" holds, the sleep lock while "preventSleep"
    // holds (a lock that cannot be taken turns the preference off, so the switch tells the truth).
    void applyDesktopPreferences();

    void macDidWake();
    // Shows the quit sheet; false when there is no window to show it on.
    bool showQuitSheet();
    // Tells the user, once in the delegate's life, in the window, that a setting or a secret could
    // not be saved. From launch on it follows the stores' first refusal, whichever thread had it.
    void tellCannotSave();
    void quitSheetAnswered(long response);

private:
    appkit::Application& application() const;
    void applyDockVisibility(bool becomingActive);
    void handleWake();
    void reconnectAfterWake();

    Collaborators c_;
    ObserverToken wakeObserver_;
    ObserverToken tunnelDownObserver_;  // while an end from outside waits for the tunnel
    std::vector<ObserverToken> observers_;  // on the default centre
    std::shared_ptr<Timer> countryTimer_;
    bool preferencesWereReset_ = false;
    bool cannotSaveTold_ = false;
    Lifetime lifetime_;
};

}  // namespace morvex
