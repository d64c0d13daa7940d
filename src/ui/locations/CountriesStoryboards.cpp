/*
 * Registers every scene the country screens open by identifier, so Storyboard lookups elsewhere
 * can instantiate them. The main storyboard gets both country lists and the preferences segue. The
 * sort, filter and dedicated-session sheets each get their own storyboard, and the sort overlay
 * registers its nib. It must run before any of these is looked up by name.
 */
#include "ui/locations/CountriesStoryboards.h"

#include <string>

#include "ui/shell/MainStoryboard.h"
#include "appkit/Storyboard.h"
#include "ui/kit/PreferencesSegue.h"
#include "ui/locations/CountriesViewController.h"
#include "ui/locations/CountriesViewController1.h"
#include "ui/locations/FilterViewController.h"
#include "ui/locations/KillDedicatedSession.h"
#include "ui/locations/SortView.h"
#include "ui/locations/SortViewController.h"

namespace morvex {

void registerCountriesStoryboards() {
    appkit::Storyboard& main = appkit::Storyboard::define(kMainStoryboard);
    // Each scene is a factory that builds a new controller on every lookup; the list's segue opens
    // the preferences window scene with the Show kind.
    main.scene(std::string(CountriesViewController::kStoryboardID), [] { return new CountriesViewController; })
        .segue(std::string(CountriesViewController::kStoryboardID), std::string(kSeguePreferences),
               std::string(kPreferencesWindowScene), appkit::SegueKind::Show)
        .scene(std::string(CountriesViewController1::kStoryboardID), [] { return new CountriesViewController1; });
    appkit::Storyboard::define(SortViewController::kStoryboard)
        .scene(std::string(SortViewController::kStoryboardID), [] { return new SortViewController; });
    appkit::Storyboard::define(FilterViewController::kStoryboard)
        .scene(std::string(FilterViewController::kStoryboardID), [] { return new FilterViewController; });
    appkit::Storyboard::define(KillDedicatedSession::kStoryboard)
        .scene(std::string(KillDedicatedSession::kStoryboardID), [] { return new KillDedicatedSession; });
    // The sort overlay's nib is registered alongside the storyboards, so PopOver can build its
    // SortView.
    SortView::registerNib();
}

}  // namespace morvex
