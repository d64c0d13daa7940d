/*
 * Builds the general settings page as a scrolling column of cards: launch at log-in, auto-connect
 * on launch with its choice and location, connection switches, app switches, appearance, language
 * and a clear-preferences row. Each switch action reads the switch, stores the value in
 * model_.preference or the app preferences, and sets the switch to the stored value. The login
 * item, the sleep lock and the language sheet go through Hooks; a refusal puts the switch back and
 * shows an alert. presentStoredValues copies every stored value into the controls on
 * viewWillAppear and whenever a followed key changes. The auto-connect box's height and its
 * caption dimming follow reconnectOnLaunch and whether Location is the chosen way.
 */
#include "ui/preferences/GeneralViewController.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "alerts/Alert.h"
#include "ui/kit/QtAlertPresenter.h"
#include "ui/shell/WindowMetrics.h"
#include "appkit/Application.h"
#include "appkit/Images.h"
#include "appkit/PowerAssertion.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "foundation/LoginItem.h"
#include "foundation/Log.h"
#include "model/BundleInfo.h"
#include "ui/preferences/AutoConnectLocationView.h"
#include "ui/preferences/LanguagesController.h"
#include "ui/shell/PageInputs.h"
#include "viewmodels/StoredSettingsWatch.h"

namespace morvex {

namespace {

// The base colour of the auto-connect captions; a part that is off is drawn at 0.3.
QColor autoConnectLabelColor(bool active) {
    // Only the alpha is used later: applyTextColours compares it with 0.5, so 1.0 enables a
    // caption and 0.3 dims it.
    QColor c = QColor::fromRgbF(0.263f, 0.133f, 0.375f);
    c.setAlphaF(active ? 1.0f : 0.3f);
    return c;
}

// The card row of one switch: its title, then the switch at the trailing edge.
SettingsToggle* switchRow(QWidget* card, QVBoxLayout* column, const char* name, const std::string& title) {
    auto* row = new QWidget(card);
    row->setFixedHeight(44);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The title's object name is the switch's name plus "Title", e.g. "btn_autoConnectTitle".
    // Stretch 1 pushes the switch to the trailing edge.
    layout->addWidget(settingsTitle(row, (std::string(name) + "Title").c_str(), title), 1);
    auto* toggle = new SettingsToggle(row);
    // The switch itself takes the bare name, so each switch keeps a distinct object name.
    toggle->setObjectName(QString::fromLatin1(name));
    layout->addWidget(toggle);
    column->addWidget(row);
    return toggle;
}

// No spacing between rows, so the fixed 44-pixel rows stack edge to edge inside the card's 16/4
// margins.
QVBoxLayout* cardColumn(CustomView* card) {
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 4, 16, 4);
    column->setSpacing(0);
    return column;
}

QComboBox* popup(QWidget* parent, const char* name) {
    auto* p = new QComboBox(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFixedHeight(28);
    p->setMinimumWidth(200);
    // With no focus policy, clicking the popup never takes keyboard focus from the page.
    p->setFocusPolicy(Qt::NoFocus);
    return p;
}

}  // namespace

// The default hooks are the platform calls. The login item is the launcher's bundle identifier,
// and the sleep lock is a prevent-idle-sleep assertion named kSleepAssertionName whose id is
// written into the argument. The language sheet is begun on the page's window, and its response is
// handed on as a long when a completion was given.
GeneralViewController::Hooks GeneralViewController::Hooks::defaults() {
    Hooks h;
    h.setLoginItem = [](bool enabled) { return SMLoginItemSetEnabled(infoLauncherBundleIdentifier(), enabled); };
    h.createSleepAssertion = [](appkit::SleepInhibitor::Id& id) {
        return appkit::IOPMAssertionCreateWithName(appkit::kPreventIdleSleep, appkit::kAssertionLevelOn,
                                                   kSleepAssertionName, id);
    };
    h.releaseSleepAssertion = [](appkit::SleepInhibitor::Id id) { return appkit::IOPMAssertionRelease(id); };
    h.chooseLanguage = [](appkit::ViewController& page, std::function<void(long)> done) {
        LanguagesController::beginSheet(page.window(), [done](appkit::ModalResponse response) {
            if (done) done(response);
        });
    };
    return h;
}

// The held lock's id lives on the application delegate when that delegate is a
// SleepAssertionHolder, so it outlives this page. Otherwise one function-local static is shared by
// every instance.
std::optional<appkit::SleepInhibitor::Id>& GeneralViewController::sleepAssertionId() {
    if (auto* holder = dynamic_cast<SleepAssertionHolder*>(appkit::Application::shared().delegate()))
        return holder->heldSleepAssertion();
    static std::optional<appkit::SleepInhibitor::Id> held;
    return held;
}

GeneralViewController::GeneralViewController(QObject* parent)
    : GeneralViewController(GeneralModel(), Hooks::defaults(), parent) {}

// Both captions start at full colour until refreshAutoConnectRow sets them from the stored state.
GeneralViewController::GeneralViewController(GeneralModel model, Hooks hooks, QObject* parent)
    : SettingsPageController(std::move(model), parent),
      hooks_(std::move(hooks)),
      colorOption_(autoConnectLabelColor(true)),
      colorLocation_(autoConnectLabelColor(true)) {}

// Ends the following begun in viewDidLoad, whose callback captures this.
GeneralViewController::~GeneralViewController() { stopFollowing(); }

// Widgets are built card by card; signals are connected only after every widget exists, and the
// root is installed last.
void GeneralViewController::loadView() {
    const auto [root, scroll, document, column] = makeSettingsScrollPage("GeneralView");
    scrollView_ = scroll;
    column->addWidget(settingsPageTitle(document, "generalTitle", localized("preferences.general.title")));

    auto* startCard = settingsCard(document, "startCard");
    auto* startColumn = cardColumn(startCard);
    btnLaunchStartUp_ = switchRow(startCard, startColumn, "btn_launchStartUp", localized("preferences.general.launch.login"));
    column->addWidget(startCard);

    // Auto-connect on launch: the switch, the choice of location, and the location itself.
    auto* box = settingsCard(document, "autoConnectBox");
    autoConnectBox_ = box;
    // This starting height is overwritten by refreshAutoConnectRow, which sets the closed height
    // or autoConnectBoxHeight_.
    box->setFixedHeight(kAutoConnectBoxHeight);
    auto* boxColumn = cardColumn(box);
    btnAutoConnect_ = switchRow(box, boxColumn, "btn_autoConnect", localized("preferences.autoconnect.launch"));
    auto* choice = new QWidget(box);
    choice->setObjectName(QStringLiteral("automaticLocationStackView"));
    choice->setFixedHeight(52);
    auto* choiceRow = new QHBoxLayout(choice);
    choiceRow->setContentsMargins(0, 0, 0, 12);
    auto* optionLabel = settingsCaption(choice, "autoConnectOptionLabel", localized("preferences.general.autoconnect.location"));
    optionLabel->setWordWrap(false);
    optionLabel_ = optionLabel;
    choiceRow->addWidget(optionLabel, 1);
    auto* choicePopup = popup(choice, "protocolPopup");
    protocolPopup_ = choicePopup;
    // The popup is later selected by text (setCurrentText), so these items must match the titles
    // autoConnectTitle returns.
    for (const auto& title : GeneralModel::autoConnectMenuTitles()) choicePopup->addItem(qtext(title));
    choiceRow->addWidget(choicePopup);
    automaticLocationStackView_ = choice;
    boxColumn->addWidget(choice);
    auto* location = new QWidget(box);
    location->setObjectName(QStringLiteral("locationPopupStackView"));
    // The location area is exactly the gap between the two box heights. Showing it together with
    // the taller box height adds just this area.
    location->setFixedHeight(kAutoConnectBoxLocationHeight - kAutoConnectBoxHeight);
    auto* locationColumn = new QVBoxLayout(location);
    locationColumn->setContentsMargins(0, 0, 0, 14);
    locationColumn->setSpacing(4);
    locationView_ = new AutoConnectLocationView(*this, model_.preference, {.flagSide = 20, .nameAsTitle = true}, location);
    locationColumn->addWidget(locationView_);
    // The location view's link leads to changeLocation on this page.
    connect(locationView_, &AutoConnectLocationView::changeClicked, this, [this] { changeLocation(); });
    locationColumn->addWidget(settingsCaption(location, "autoConnectLocationMessage",
                                              localized("preferences.general.autoconnect.location.message"), 12));
    locationPopupStackView_ = location;
    boxColumn->addWidget(location);
    // The stretch keeps the rows at the top of the fixed-height box.
    boxColumn->addStretch(1);
    column->addWidget(box);

    auto* connectionCard = settingsCard(document, "connectionCard");
    auto* connectionColumn = cardColumn(connectionCard);
    btnAutoConnectWake_ = switchRow(connectionCard, connectionColumn, "btn_autoConnectAfterWake",
                                    localized("preferences.general.autoconnect.wake"));
    btnAutoReconnect_ = switchRow(connectionCard, connectionColumn, "btn_autoReconnect",
                                  localized("preferences.general.reconnect.drop"));
    btnPreventSleep_ = switchRow(connectionCard, connectionColumn, "btn_preventSleep",
                                 localized("preferences.general.prevent.sleep"));
    column->addWidget(connectionCard);

    auto* appCard = settingsCard(document, "appCard");
    auto* appColumn = cardColumn(appCard);
    btnShowNotification_ = switchRow(appCard, appColumn, "btn_showNotification", localized("preferences.general.notifications"));
    btnAutoUpdate_ = switchRow(appCard, appColumn, "btn_autoUpdate", localized("preferences.general.auto.update"));
    btnHideDockIcon_ = switchRow(appCard, appColumn, "btn_HideDockIcon", localized("preferences.general.hide.dock"));
    // A Wayland compositor takes no request to leave a window out of its taskbar: the row is not
    // offered where it could do nothing.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) btnHideDockIcon_->parentWidget()->hide();
    column->addWidget(appCard);

    auto* lookCard = settingsCard(document, "lookCard");
    auto* lookColumn = cardColumn(lookCard);
    auto* appearanceRow = new QWidget(lookCard);
    appearanceRow->setFixedHeight(44);
    auto* appearanceLayout = new QHBoxLayout(appearanceRow);
    appearanceLayout->setContentsMargins(0, 0, 0, 0);
    appearanceLayout->addWidget(settingsTitle(appearanceRow, "appearanceTitle", localized("preferences.general.appearance")), 1);
    auto* appearance = popup(appearanceRow, "appearancePopup");
    // Items follow the order of GeneralModel::Appearance, because presentStoredValues selects by
    // casting the stored appearance to an index.
    for (const auto& title : GeneralModel::appearanceOptions()) appearance->addItem(qtext(title));
    appearancePopup_ = appearance;
    appearanceLayout->addWidget(appearance);
    lookColumn->addWidget(appearanceRow);
    auto* languageRow = new QWidget(lookCard);
    languageRow->setFixedHeight(44);
    auto* languageLayout = new QHBoxLayout(languageRow);
    languageLayout->setContentsMargins(0, 0, 0, 0);
    languageLayout->addWidget(settingsTitle(languageRow, "languageTitle", localized("preferences.general.language")), 1);
    auto* language = settingsCaption(languageRow, "selectedLanguageName", "");
    language->setWordWrap(false);
    languageName_ = language;
    languageLayout->addWidget(language);
    languageLayout->addSpacing(12);
    auto* changeLanguage = settingsLink(languageRow, "changeLanguage", localized("preferences.change"));
    languageLayout->addWidget(changeLanguage);
    lookColumn->addWidget(languageRow);
    column->addWidget(lookCard);

    // The returned button is connected with the others below.
    QPushButton* clear = addClearPreferencesRow(document, column);
    column->addStretch(1);

    connect(btnLaunchStartUp_, &QPushButton::clicked, this, [this] { launchOnStartup(); });
    connect(btnAutoConnect_, &QPushButton::clicked, this, [this] { autoConnectOnLaunchValueChanged(); });
    // activated fires only on a user's choice, not on setCurrentText or setCurrentIndex.
    // Presenting stored values therefore never stores them again.
    connect(choicePopup, &QComboBox::activated, this,
            [this](int) { setAutoConnectSelectedOption(protocolPopup_->currentText().toStdString()); });
    connect(btnAutoConnectWake_, &QPushButton::clicked, this, [this] { autoConnectAfterWakeChanged(); });
    connect(btnAutoReconnect_, &QPushButton::clicked, this, [this] { autoReconnectChanged(); });
    connect(btnPreventSleep_, &QPushButton::clicked, this, [this] { preventSleepValueChanged(); });
    connect(btnShowNotification_, &QPushButton::clicked, this, [this] { showNotificationAction(); });
    connect(btnAutoUpdate_, &QPushButton::clicked, this, [this] { autoUpdateAction(); });
    connect(btnHideDockIcon_, &QPushButton::clicked, this, [this] { hideDockIconAction(); });
    connect(appearance, &QComboBox::activated, this,
            [this](int) { setAppearanceSelectedOption(appearancePopup_->currentText().toStdString()); });
    connect(changeLanguage, &QPushButton::clicked, this, [this] { changeLanguageClicked(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearPreferencesBtnClicked(); });
    setView(root);
}

void GeneralViewController::viewDidLoad() {
    // The settings page sets the first window's content size when it loads.
    if (auto* first = appkit::Application::shared().firstWindow()) first->setContentSize(kMainWindowContentSize);
    // The same settings on another page or in the other window: shown here at once.
    followSettings({"launchOnStartUp", "automaticallyCheckForUpdate", "reconnectOnLaunch", "autoConnectFromSleep",
                    "autoReconnectOnConnectionDrop", "preventSleep", "hideFromDock", "allowVPNNotifications",
                    "autoConnectVia", "autoConnectServer", "appearance", "preferredLanguageCode"},
                   [this] { presentStoredValues(); });
}

// Clearing is followed only while the page is visible; viewDidDisappear stops it.
void GeneralViewController::viewWillAppear() {
    followClearing();
    presentStoredValues();
}

// Order matters: autoConnectSelectedOption may store a default server and picks the box height
// before refreshAutoConnectRow applies it and the switches are set.
void GeneralViewController::presentStoredValues() {
    selectedLanguageName_ = model_.selectedLanguageName();
    if (languageName_) languageName_->setText(qtext(selectedLanguageName_.value_or("")));
    // Called for its effects on the popup, the location area and the stored server; the title is
    // discarded.
    autoConnectSelectedOption();
    refreshAutoConnectRow();
    const auto& prefs = model_.preference;
    btnLaunchStartUp_->setOn(prefs.launchOnStartUp());
    btnAutoUpdate_->setOn(prefs.automaticallyCheckForUpdate());
    btnAutoConnect_->setOn(prefs.reconnectOnLaunch());
    automaticLocationStackView_->setVisible(prefs.reconnectOnLaunch());
    btnAutoConnectWake_->setOn(prefs.autoConnectFromSleep());
    btnAutoReconnect_->setOn(prefs.autoReconnectOnConnectionDrop());
    btnPreventSleep_->setOn(prefs.preventSleep());
    // hideFromDock is read from the app preferences, not from PreservedPreferences.
    btnHideDockIcon_->setOn(model_.appPreferences.defaults().boolean(AppPreferences::Key::hideFromDock));
    btnShowNotification_->setOn(prefs.allowVPNNotifications());
    setAutoConnectLocation(autoConnectLocation());
    // The index is the stored Appearance value, matching the item order built in loadView.
    if (appearancePopup_) appearancePopup_->setCurrentIndex(static_cast<int>(model_.appearance()));
}

// Stops the clearing follow begun in viewWillAppear.
void GeneralViewController::viewDidDisappear() {
    stopFollowingClearing();
    // A specific location chosen but never picked would auto-connect nowhere.
    if (model_.preference.autoConnectVia() == PreservedPreferences::AutoConnectVia::Location && !autoConnectLocation())
        model_.preference.setAutoConnectVia(PreservedPreferences::AutoConnectVia::AutoSelect);
}

// For example, with auto-connect on and Location chosen, the box gets
// kAutoConnectBoxLocationHeight and both captions are full. On with another choice gives
// kAutoConnectBoxHeight and a dimmed location name. Off gives kAutoConnectBoxClosedHeight and both
// dimmed.
void GeneralViewController::refreshAutoConnectRow() {
    const bool on = autoConnectAfterLaunch();
    if (btnAutoConnect_) btnAutoConnect_->setOn(on);
    if (automaticLocationStackView_) automaticLocationStackView_->setVisible(on);
    // While auto-connect is off the box shows its switch row alone.
    if (autoConnectBox_) autoConnectBox_->setFixedHeight(on ? autoConnectBoxHeight_ : kAutoConnectBoxClosedHeight);
    colorOption_ = autoConnectLabelColor(on);
    colorLocation_ = autoConnectLabelColor(on && autoConnectLocationOptionSelected_);
    applyTextColours();
}

void GeneralViewController::applyTextColours() {
    // The captions keep the page's text colour and take the dimming from the row's state.
    if (optionLabel_) optionLabel_->setEnabled(colorOption_.alphaF() > 0.5);
    if (locationView_) locationView_->nameLabel()->setEnabled(colorLocation_.alphaF() > 0.5);
}

// Stores first and then redraws the whole row from the stored value.
void GeneralViewController::setAutoConnectAfterLaunch(bool on) {
    model_.preference.setReconnectOnLaunch(on);
    refreshAutoConnectRow();
}

void GeneralViewController::autoConnectOnLaunchValueChanged() {
    // A missing switch counts as off.
    setAutoConnectAfterLaunch(btnAutoConnect_ && btnAutoConnect_->isChecked());
}

// Reads the stored way, updates the location-selected state (which may store a default server),
// and shows the matching title in the popup.
std::string GeneralViewController::autoConnectSelectedOption() {
    const auto via = model_.preference.autoConnectVia();
    setAutoConnectLocationOptionSelected(via == PreservedPreferences::AutoConnectVia::Location);
    const std::string title = model_.autoConnectTitle();
    if (protocolPopup_) protocolPopup_->setCurrentText(qtext(title));
    return title;
}

void GeneralViewController::setAutoConnectSelectedOption(const std::optional<std::string>& title) {
    // storeAutoConnectTitle maps the title to a way and stores it; no title is passed on as empty.
    // The popup is then set to the model's title, so it shows what was actually stored.
    const auto via = model_.storeAutoConnectTitle(title.value_or(""));
    setAutoConnectLocationOptionSelected(via == PreservedPreferences::AutoConnectVia::Location);
    if (protocolPopup_) protocolPopup_->setCurrentText(qtext(model_.autoConnectTitle()));
}

void GeneralViewController::setAutoConnectLocationOptionSelected(bool selected) {
    autoConnectLocationOptionSelected_ = selected;
    if (selected) {
        // The view is used when it exists so that it also shows the default; otherwise the default
        // is stored directly.
        if (locationView_) locationView_->takeDefaultIfNone();
        else if (!autoConnectLocation()) model_.preference.setAutoConnectServer(defaultAutoConnectLocation());
    }
    // Only remembered here; refreshAutoConnectRow applies it, and only while auto-connect is on.
    autoConnectBoxHeight_ = selected ? kAutoConnectBoxLocationHeight : kAutoConnectBoxHeight;
    if (locationPopupStackView_) locationPopupStackView_->setVisible(selected);
    refreshAutoConnectRow();
}

void GeneralViewController::showNotChangedAlert() {
    Alert().showCritical(localized("alert.title.error"), localized("settings.preference-not-changed.alert.message"));
}

// The login item changes first, and the preference is stored only if that succeeds. With no hook,
// or a refusal, the switch returns to the previously stored value and the alert is shown.
void GeneralViewController::launchOnStartup() {
    const bool wanted = btnLaunchStartUp_ && btnLaunchStartUp_->isChecked();
    const bool previous = model_.preference.launchOnStartUp();
    if (!hooks_.setLoginItem || !hooks_.setLoginItem(wanted)) {
        btnLaunchStartUp_->setOn(previous);
        showNotChangedAlert();
        return;
    }
    model_.preference.setLaunchOnStartUp(wanted);
    btnLaunchStartUp_->setOn(wanted);
    // Logs the value read back after storing, not the switch's state.
    log::print(std::string("model.startOnLaunch(2): ") + (model_.preference.launchOnStartUp() ? "true" : "false"));
}

// Turning on asks for a lock. Any answer but done stores off, and unsupported gets its own alert.
// Success releases any earlier lock before keeping the new id. Turning off releases the held lock
// and forgets it.
void GeneralViewController::preventSleepValueChanged() {
    auto& held = sleepAssertionId();
    if (btnPreventSleep_ && btnPreventSleep_->isChecked()) {
        // The id is kept only when the answer is done.
        appkit::SleepInhibitor::Id id = 0;
        using Answer = appkit::SleepInhibitor::Answer;
        const Answer result = hooks_.createSleepAssertion ? hooks_.createSleepAssertion(id) : Answer::refused;
        if (result != Answer::done) {
            model_.preference.setPreventSleep(false);
            btnPreventSleep_->setOn(false);
            // Without a system bus or logind no retry can help: the alert says why instead.
            if (result == Answer::unsupported)
                Alert().showCritical(localized("alert.title.error"), localized("settings.prevent-sleep.unsupported.alert.message"));
            else showNotChangedAlert();
            return;
        }
        // A lock still held from before is given back first, so none is left behind.
        if (held && hooks_.releaseSleepAssertion) hooks_.releaseSleepAssertion(*held);
        held = id;
        model_.preference.setPreventSleep(true);
        btnPreventSleep_->setOn(true);
        return;
    }
    if (held && hooks_.releaseSleepAssertion) hooks_.releaseSleepAssertion(*held);
    // Reset even without a release hook, so a stale id is never released later.
    held.reset();
    model_.preference.setPreventSleep(false);
    if (btnPreventSleep_) btnPreventSleep_->setOn(false);
}

void GeneralViewController::autoConnectAfterWakeChanged() {
    const bool on = btnAutoConnectWake_ && btnAutoConnectWake_->isChecked();
    // Stores the switch's state and then sets the switch to it, so the two agree.
    model_.preference.setAutoConnectFromSleep(on);
    btnAutoConnectWake_->setOn(on);
}

void GeneralViewController::autoReconnectChanged() {
    const bool on = btnAutoReconnect_ && btnAutoReconnect_->isChecked();
    // Stores the switch's state and then sets the switch to it, so the two agree.
    model_.preference.setAutoReconnectOnConnectionDrop(on);
    btnAutoReconnect_->setOn(on);
}

void GeneralViewController::showNotificationAction() {
    const bool on = btnShowNotification_ && btnShowNotification_->isChecked();
    // Stores the switch's state and then sets the switch to it, so the two agree.
    model_.preference.setAllowVPNNotifications(on);
    btnShowNotification_->setOn(on);
}

void GeneralViewController::autoUpdateAction() {
    const bool on = btnAutoUpdate_ && btnAutoUpdate_->isChecked();
    // The switch is set before the store, unlike its neighbours; the end state is the same.
    btnAutoUpdate_->setOn(on);
    model_.preference.setAutomaticallyCheckForUpdate(on);
}

void GeneralViewController::hideDockIconAction() {
    const bool on = btnHideDockIcon_ && btnHideDockIcon_->isChecked();
    // Stored in the app preferences; the analytics event is sent only when hiding is turned on.
    model_.appPreferences.defaults().set(on, AppPreferences::Key::hideFromDock);
    if (on) model_.eventTracker.track(AnalyticsEvent::app_hide_dock_icon);
    btnHideDockIcon_->setOn(on);
}

std::string GeneralViewController::appearanceSelectedOption() const {
    // The title comes from the stored appearance, not from the popup.
    return GeneralModel::appearanceTitle(model_.appearance());
}

void GeneralViewController::setAppearanceSelectedOption(std::string_view title) {
    // The title maps back to an Appearance value, which is tracked and then handed to
    // chooseAppearance.
    const auto choice = GeneralModel::appearanceFromTitle(title);
    model_.trackTheme(choice);
    model_.chooseAppearance(choice);
}

void GeneralViewController::changeLanguageClicked() {
    // With no window or no hook, nothing is shown.
    if (!window() || !hooks_.chooseLanguage) return;
    // A language change ends in a restart, which would take the tunnel down: as on the languages
    // panel, a tunnel up or coming up gets the notice and nothing changes.
    if (model_.isTunnelBusy()) {
        Alert().showConfirmLanguageChangeConnected(QtAlertPresenter::alertWindow(window()));
        return;
    }
    // The name before the sheet opens is kept so the change can be reported as old to new.
    const auto before = selectedLanguageName_;
    // The sheet may end after this page is gone; the guard then skips the completion.
    QPointer<GeneralViewController> self(this);
    hooks_.chooseLanguage(*this, [self, before](long response) {
        if (self) self->languageChosen(response, before);
    });
}

void GeneralViewController::languageChosen(long response, const std::optional<std::string>& before) {
    // Only response 1 applies the choice; any other response leaves everything as it was.
    if (response != 1) return;
    selectedLanguageName_ = model_.selectedLanguageName();
    if (languageName_) languageName_->setText(qtext(selectedLanguageName_.value_or("")));
    // The preferred code is written as a one-item list under "AppleLanguages" in the standard user
    // defaults.
    UserDefaults::standard().set(Value(std::vector<std::string>{model_.preferredLanguageCode()}), "AppleLanguages");
    model_.trackLanguageChange(before.value_or(""), selectedLanguageName_.value_or(""));
    // Without a window, the alert is given no parent window.
    auto alertWindow = window() ? QtAlertPresenter::alertWindow(window()) : nullptr;
    // A tunnel that came up while the list was open: the new language waits for the next start.
    if (model_.isTunnelBusy()) {
        Alert().showConfirmLanguageChangeConnected(std::move(alertWindow));
        return;
    }
    Alert().showChangeLanguage(std::move(alertWindow));
}

void GeneralViewController::clearPreferencesBtnClicked() {
    // The model asks the question, parented to the page's window when there is one.
    model_.askToClearPreferences(window() ? QtAlertPresenter::alertWindow(window()) : nullptr);
}

// Launch at log-in and automatic updates are set back to true explicitly, while the other switches
// read the values the clearing left. The login item itself is not changed here. The location is
// emptied and the recommended choice is stored, and hideFromDock is set to false.
void GeneralViewController::preferencesCleared() {
    auto& prefs = model_.preference;
    prefs.setLaunchOnStartUp(true);
    prefs.setAutomaticallyCheckForUpdate(true);
    if (btnLaunchStartUp_) btnLaunchStartUp_->setOn(true);
    if (btnAutoUpdate_) btnAutoUpdate_->setOn(true);
    // Going through setAutoConnectAfterLaunch redraws the box's height and dimming as well as
    // storing.
    setAutoConnectAfterLaunch(prefs.reconnectOnLaunch());
    if (btnPreventSleep_) btnPreventSleep_->setOn(prefs.preventSleep());
    if (btnAutoConnectWake_) btnAutoConnectWake_->setOn(prefs.autoConnectFromSleep());
    if (btnShowNotification_) btnShowNotification_->setOn(prefs.allowVPNNotifications());
    setAutoConnectLocation(nullptr);
    // Going through setAutoConnectSelectedOption stores the way and hides the location area when
    // it no longer applies.
    setAutoConnectSelectedOption(localized("general.recommendedlocation.title"));
    if (btnAutoReconnect_) btnAutoReconnect_->setOn(prefs.autoReconnectOnConnectionDrop());
    model_.appPreferences.defaults().set(false, AppPreferences::Key::hideFromDock);
    if (btnHideDockIcon_) btnHideDockIcon_->setOn(false);
}

}  // namespace morvex
