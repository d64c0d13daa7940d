#pragma once
// One instance of the application per session. The first launch owns the bus name of its bundle
// identifier (foundation/RunningApplications.h) and shows its window when a later launch asks; a
// later launch asks and leaves. A name held by something that is not this program — another
// program of the user's (seen by the file it runs), or a holder that does not answer the request
// for its window — keeps the application from starting, and the launch says so in a dialog, not
// on the console alone.
#include <functional>
#include <string>
#include <string_view>

#include "alerts/Alert.h"
#include "alerts/AlertPresenter.h"
#include "foundation/RunningApplications.h"

namespace morvex {

enum class SessionClaim {
    claimed,     // this is the session's instance (or there is no session bus): go on
    shownOther,  // the running instance was asked to show its window: leave with status 0
    blocked,     // the name is held by something else, and the user was told: leave with status 1
};

// `launch` is what the desktop handed this launch to activate its window
// (RunningApplications::launchActivationFromEnvironment, read before the application object is
// made); a later launch hands it on. `show` is what this instance does when a later launch asks
// for its window (main thread), with what the desktop handed that launch.
SessionClaim claimSessionInstance(std::string_view bundleIdentifier, const RunningApplications::LaunchActivation& launch,
                                  AlertPresenter& presenter,
                                  std::function<void(const RunningApplications::LaunchActivation& activation)> show);

// The dialog of a launch that finds its name held by something else.
Alert sessionTakenAlert();

}  // namespace morvex
