#include "app/SingleInstance.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/RunningApplications.h"
#include "state/LanguageManager.h"

namespace morvex {

SessionClaim claimSessionInstance(std::string_view bundleIdentifier, const RunningApplications::LaunchActivation& launch,
                                  AlertPresenter& presenter,
                                  std::function<void(const RunningApplications::LaunchActivation& activation)> show) {
    auto announced = RunningApplications::announce(bundleIdentifier);
    if (announced) {
        auto answering = RunningApplications::answerShowRequests(bundleIdentifier, std::move(show));
        if (!answering) log::print(answering.error().localizedDescription());
        return SessionClaim::claimed;
    }
    if (announced.error().code != RunningApplications::alreadyRunning) return SessionClaim::claimed;

    // Another process holds the name. Only a holder that may be this program (our own instance
    // hides its program from everyone) is asked for its window; a second launch brings that
    // instance's window up (with a status item and a hidden window it is otherwise reachable only
    // through the item).
    if (RunningApplications::ownerRunsThisProgram(bundleIdentifier) != false) {
        auto asked = RunningApplications::askToShow(bundleIdentifier, launch);
        if (asked) {
            log::print("MorvexVPN is already running in this session: its window is shown.");
            return SessionClaim::shownOther;
        }
        log::print("MorvexVPN is already running in this session. " + asked.error().localizedDescription());
    } else {
        log::print("The name MorvexVPN runs under in this session is held by another program.");
    }
    LanguageManager::shared();  // in the user's language, as every later alert
    const Alert alert = sessionTakenAlert();
    log::print("[Application] told the user: " + alert.title);
    (void)presenter.runModal(alert);
    return SessionClaim::blocked;
}

Alert sessionTakenAlert() {
    Alert alert;
    alert.title = localized("single.instance.blocked.title");
    alert.message = localized("single.instance.blocked.message");
    alert.style = Alert::Style::critical;
    alert.buttons = {localized("ok")};
    return alert;
}

}  // namespace morvex
