/*
 * Keeps the page's stored auto-connect location and its two observer tokens. A location set before
 * the row exists goes straight into the preference. A page starts following with followSettings
 * and followClearing, and ends both through stopFollowing.
 */
#include "ui/preferences/SettingsPageController.h"

#include <QScrollArea>

#include "state/PreservedPreferences.h"
#include "ui/preferences/AutoConnectLocationView.h"
#include "viewmodels/StoredSettingsWatch.h"

namespace morvex {

SettingsPageController::SettingsPageController(GeneralModel model, QObject* parent)
    : ViewController(parent), model_(std::move(model)) {}

void SettingsPageController::setAutoConnectLocation(const ZevuDataFetcherTypes::ServerPtr& server) {
    // With a row, the row's setLocation takes the server; without one the location is written
    // straight to the stored preference, so a value set before the row is built still lands.
    if (locationView_) locationView_->setLocation(server);
    else model_.preference.setAutoConnectServer(server);
}

void SettingsPageController::changeLocation() {
    // Before the row exists there is nothing to open, so the call does nothing.
    if (locationView_) locationView_->chooseLocation();
}

void SettingsPageController::followSettings(std::vector<std::string> names, std::function<void()> changed) {
    // The page itself goes to followStoredSettings with the names and the callback; the returned
    // token is what stopFollowing removes.
    settingsWatch_ = followStoredSettings(std::move(names), this, std::move(changed));
}

void SettingsPageController::followClearing() {
    // The token dies with the page, so a clearing after it has gone reaches nothing.
    QPointer<SettingsPageController> self(this);
    refreshObserver_ = NotificationCenter::defaultCenter().addObserver(PreservedPreferences::preferencesRefreshedNotification,
                                                                       [self](const Notification&) {
                                                                           if (self) self->preferencesCleared();
                                                                       });
}

void SettingsPageController::stopFollowingClearing() { refreshObserver_.remove(); }

// Ends both tokens, so neither callback can reach the page while its destructor runs; this matters
// because preferencesCleared is pure virtual here.
void SettingsPageController::stopFollowing() {
    refreshObserver_.remove();
    settingsWatch_.remove();
}

}  // namespace morvex
