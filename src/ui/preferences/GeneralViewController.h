#pragma once
// The "General" page of the preferences: launch at login, auto-connect on launch with the
// location it uses, auto-connect after wake, reconnect on a dropped connection, keeping the
// machine awake, notifications, automatic update checks, hiding from the taskbar, the appearance,
// the interface language and clearing the preferences. Switches store their value at once; the
// actions add the side effects (login item, sleep lock, analytics). A setting changed anywhere else
// (another page, the other window) shows at once.
#include <QColor>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appkit/SleepInhibitor.h"
#include "ui/preferences/SettingsPageController.h"
#include "ui/preferences/SettingsPageWidgets.h"

namespace morvex {

class GeneralViewController : public SettingsPageController {
    Q_OBJECT
public:
    static constexpr std::string_view kStoryboardName = "General";
    static constexpr std::string_view kStoryboardID = "GeneralStoryboardID";
    // The auto-connect box without and with the location row.
    static constexpr int kAutoConnectBoxHeight = 110;
    static constexpr int kAutoConnectBoxLocationHeight = 190;
    // The box with auto-connect off: its switch row alone.
    static constexpr int kAutoConnectBoxClosedHeight = 52;
    // The reason the desktop lists beside MorvexVPN among what holds sleep off.
    static constexpr std::string_view kSleepAssertionName = "Keeping this computer from going to sleep";

    // What the page does outside its stores; tests replace them.
    struct Hooks {
        // Registers or removes the login item; false when the desktop refused.
        std::function<bool(bool enabled)> setLoginItem;
        std::function<appkit::SleepInhibitor::Answer(appkit::SleepInhibitor::Id& id)> createSleepAssertion;
        std::function<appkit::SleepInhibitor::Answer(appkit::SleepInhibitor::Id id)> releaseSleepAssertion;
        // Shows the language chooser as a sheet on `window`; `done` hears its response (1: OK).
        std::function<void(appkit::ViewController& page, std::function<void(long response)> done)> chooseLanguage;
        // The desktop ones: the launcher's autostart entry, a logind sleep lock, the language list
        // sheet. A refused login item or sleep lock leaves the setting as it was and says so;
        // releasing the lock forgets its identifier, so no lock is released twice or left behind.
        // The list's 1 stores the language for the next start and asks to restart.
        static Hooks defaults();
    };

    explicit GeneralViewController(QObject* parent = nullptr);
    GeneralViewController(GeneralModel model, Hooks hooks, QObject* parent = nullptr);
    ~GeneralViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

    // Actions.
    void launchOnStartup();
    void autoConnectOnLaunchValueChanged();
    void preventSleepValueChanged();
    void autoUpdateAction();
    void showNotificationAction();
    void hideDockIconAction();
    void changeLanguageClicked();
    void clearPreferencesBtnClicked();
    void autoConnectAfterWakeChanged();
    void autoReconnectChanged();

    // Properties over the stores.
    bool autoConnectAfterLaunch() const { return model_.preference.reconnectOnLaunch(); }
    void setAutoConnectAfterLaunch(bool on);
    std::string autoConnectSelectedOption();
    void setAutoConnectSelectedOption(const std::optional<std::string>& title);
    bool autoConnectLocationOptionSelected() const { return autoConnectLocationOptionSelected_; }
    void setAutoConnectLocationOptionSelected(bool selected);
    std::string appearanceSelectedOption() const;
    void setAppearanceSelectedOption(std::string_view title);
    const std::optional<std::string>& selectedLanguageName() const { return selectedLanguageName_; }
    // The colours of the auto-connect row's two captions (dimmed when their part is off).
    const QColor& colorAutoConnectOptionLabel() const { return colorOption_; }
    const QColor& colorAutoConnectLocationLabel() const { return colorLocation_; }
    int autoConnectBoxHeight() const { return autoConnectBoxHeight_; }

    GeneralModel& model() { return model_; }
    // The "prevent sleep" lock this process holds (the application delegate's when there is one).
    static std::optional<appkit::SleepInhibitor::Id>& sleepAssertionId();

private:
    // Every control as the stores hold it now.
    void presentStoredValues();
    void refreshAutoConnectRow();
    void preferencesCleared() override;
    void languageChosen(long response, const std::optional<std::string>& before);
    void showNotChangedAlert();
    void applyTextColours();

    Hooks hooks_;
    bool autoConnectLocationOptionSelected_ = false;
    std::optional<std::string> selectedLanguageName_;
    QColor colorOption_;
    QColor colorLocation_;
    int autoConnectBoxHeight_ = kAutoConnectBoxHeight;

    QPointer<SettingsToggle> btnLaunchStartUp_;
    QPointer<SettingsToggle> btnAutoConnect_;
    QPointer<SettingsToggle> btnAutoConnectWake_;
    QPointer<SettingsToggle> btnAutoReconnect_;
    QPointer<SettingsToggle> btnPreventSleep_;
    QPointer<SettingsToggle> btnShowNotification_;
    QPointer<SettingsToggle> btnAutoUpdate_;
    QPointer<SettingsToggle> btnHideDockIcon_;
    QPointer<CustomView> autoConnectBox_;
    QPointer<QWidget> automaticLocationStackView_;
    QPointer<QWidget> locationPopupStackView_;
    QPointer<QComboBox> protocolPopup_;
    QPointer<QComboBox> appearancePopup_;
    QPointer<QLabel> optionLabel_;
    QPointer<QLabel> languageName_;
};

}  // namespace morvex
