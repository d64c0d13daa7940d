#pragma once
// What the preference pages over the general settings share (GeneralViewController and
// VPNSettingsViewController): the settings (GeneralModel), a scroll view, the auto-connect
// location row and its stored location, and showing the stored values again when one of the
// page's settings is stored anywhere (another page, the other window) or the preferences are
// cleared ("PreferencesRefreshed").
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "appkit/ViewController.h"
#include "foundation/NotificationCenter.h"
#include "viewmodels/GeneralModel.h"

// The widgets the pages hold.
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace morvex {

class AutoConnectLocationView;
class CustomView;

class SettingsPageController : public appkit::ViewController {
    Q_OBJECT
public:
    GeneralModel& generalModel() { return model_; }

    // The stored auto-connect location; setting it shows it in the row and stores it (null removes).
    ZevuDataFetcherTypes::ServerPtr autoConnectLocation() const { return model_.preference.autoConnectServer(); }
    void setAutoConnectLocation(const ZevuDataFetcherTypes::ServerPtr& server);
    // The row's "Change": the picker as a sheet.
    virtual void changeLocation();

protected:
    SettingsPageController(GeneralModel model, QObject* parent);

    // Runs `changed` whenever one of the settings `names` is stored anywhere, while the page lives.
    void followSettings(std::vector<std::string> names, std::function<void()> changed);
    // Runs preferencesCleared() after each clearing of the preferences, until stopFollowingClearing.
    void followClearing();
    void stopFollowingClearing();
    // Both of the above end; a page calls it first in its destructor, while it is still whole.
    void stopFollowing();
    virtual void preferencesCleared() = 0;

    GeneralModel model_;
    QPointer<QScrollArea> scrollView_;
    QPointer<AutoConnectLocationView> locationView_;

private:
    ObserverToken refreshObserver_;
    ObserverToken settingsWatch_;
};

}  // namespace morvex
