#pragma once
// The preferences window's scenes, the main window's preferences page and the protocol sheet,
// registered with the application's other storyboards at start (one call from
// registerStoryboards()). The pages are scenes of their own storyboards ("General", "Protocols",
// "AdvancedPreferences", "Languages", "About", "Preferences"), so a host never names another
// page's class. Each screen that opens the window registers its own "seguePreferences"
// (ui/kit/PreferencesSegue.h).
namespace morvex {

void registerPreferencesStoryboards();

}  // namespace morvex
