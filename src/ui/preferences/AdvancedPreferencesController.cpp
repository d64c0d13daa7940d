/*
 * Builds the advanced preferences page and keeps its three switches in step with the stored
 * values. The page lives in a CustomScrollView that swallows wheel and touch events.
 * KillSwitchModel decides whether the kill switch may change and reports the result of turning it
 * on. GeneralModel handles the clear-preferences prompt, and both are built from the same stores
 * in model_. viewDidLoad subscribes to the preferences-refreshed notification and to a watch on
 * the three stored keys, and viewWillAppear re-reads the store. The widget pointers are QPointers,
 * and every present step checks them before use.
 */
#include "ui/preferences/AdvancedPreferencesController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "alerts/Alert.h"
#include "ui/kit/QtAlertPresenter.h"
#include "ui/kit/ThemedColor.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "alerts/AlertServices.h"
#include "viewmodels/StoredSettingsWatch.h"

namespace morvex {

namespace {

// Builds one card row: a title, an optional caption below it, and the toggle on the right. Object
// names come from `name`; for "btnEnablePing" the title is "btnEnablePingTitle", the caption
// "btnEnablePingMessage" and the toggle "btnEnablePing". The returned toggle is owned by the row
// widget.
SettingsToggle* switchRow(QWidget* card, QVBoxLayout* column, const char* name, const std::string& title,
                          const std::string& caption = {}) {
    auto* row = new QWidget(card);
    row->setMinimumHeight(44);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(settingsTitle(row, (std::string(name) + "Title").c_str(), title));
    // An empty caption adds no caption widget at all, so the row holds only the title.
    if (!caption.empty()) texts->addWidget(settingsCaption(row, (std::string(name) + "Message").c_str(), caption, 12));
    layout->addLayout(texts, 1);
    layout->addSpacing(16);
    auto* toggle = new SettingsToggle(row);
    toggle->setObjectName(QString::fromLatin1(name));
    layout->addWidget(toggle);
    column->addWidget(row);
    return toggle;
}

}  // namespace

// The wheel event is accepted without calling the base class, so the area never scrolls and the
// event does not reach the parent.
void CustomScrollView::wheelEvent(QWheelEvent* event) { event->accept(); }

// Returning true for wheel and touch events stops them in the viewport before QScrollArea can
// scroll; every other event goes through the normal path.
bool CustomScrollView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        event->accept();
        return true;
    default:
        return QScrollArea::viewportEvent(event);
    }
}

// The default constructor uses fresh store objects; the model's firewall takes its default and vpn
// stays null.
AdvancedPreferencesController::AdvancedPreferencesController(QObject* parent)
    : AdvancedPreferencesController(AdvancedPreferencesModel{AppPreferences(), PreservedPreferences(), EventTracker()},
                                    parent) {}

// killSwitch_ and clearing_ read members of model_, which works only because model_ is declared
// before them in the class; reordering the fields would hand them unconstructed stores.
AdvancedPreferencesController::AdvancedPreferencesController(AdvancedPreferencesModel model, QObject* parent)
    : ViewController(parent),
      model_(std::move(model)),
      killSwitch_(model_.preservedPreferences, model_.eventTracker, model_.firewall, model_.vpn),
      clearing_(model_.preservedPreferences, model_.appPreferences, model_.eventTracker, model_.vpn) {}

AdvancedPreferencesController::~AdvancedPreferencesController() = default;

void AdvancedPreferencesController::loadView() {
    auto* wheelless = new CustomScrollView;
    // The page helper puts the document into the given wheelless scroll view; the pointer is also
    // kept for later.
    const auto [root, scroll, document, column] = makeSettingsScrollPage("AdvancedPreferencesView", wheelless);
    scrollView_ = wheelless;
    column->addWidget(settingsPageTitle(document, "advancedTitle", localized("preferences.advanced.title")));

    auto* ksCard = settingsCard(document, "killSwitchCard");
    auto* ksColumn = new QVBoxLayout(ksCard);
    ksColumn->setContentsMargins(16, 4, 16, 4);
    ksColumn->setSpacing(0);
    btnHelperTool_ = switchRow(ksCard, ksColumn, "btnHelperTool", localized("preferences.killswitch.title"),
                               localized("preferences.killswitch.message"));
    // The helper-tool status line is hidden by a zero height, not by hide(), so showHelperToolLine
    // can reveal it just by changing the height. Word wrap stays off to keep it on one line.
    auto* line = settingsCaption(ksCard, "labelHelpertoolStatus", "", 12);
    line->setWordWrap(false);
    line->setFixedHeight(0);
    labelHelpertoolStatus_ = line;
    ksColumn->addWidget(line);
    // Why the switch could not be turned on; stays until the next try or until it is on.
    auto* reason = settingsCaption(ksCard, "killSwitchReason", "", 12);
    reason->setProperty("role", QStringLiteral("error"));
    reason->setContentsMargins(0, 0, 0, 8);
    reason->hide();
    killSwitchReason_ = reason;
    ksColumn->addWidget(reason);
    column->addWidget(ksCard);

    auto* listsCard = settingsCard(document, "listsCard");
    auto* listsColumn = new QVBoxLayout(listsCard);
    listsColumn->setContentsMargins(16, 4, 16, 4);
    listsColumn->setSpacing(0);
    btnPing_ = switchRow(listsCard, listsColumn, "btnEnablePing", localized("preferences.advanced.ping"));
    btnPersonalise_ = switchRow(listsCard, listsColumn, "btnPersonaliseServer", localized("preferences.advanced.personalise"),
                                localized("preferences.advanced.personalise.message"));
    column->addWidget(listsCard);

    // Shown only when the runtime libraries are missing.
    QPushButton* download = addRuntimeSupportCard(document, column, "runtimeSupportCard", "swiftRuntimePackageButton").download;

    // The button returned by the clear-preferences row is connected below, together with the
    // others.
    QPushButton* clear = addClearPreferencesRow(document, column);
    column->addStretch(1);

    // Each click handler reads the toggle's checked state after Qt has flipped it.
    connect(btnHelperTool_, &QPushButton::clicked, this, [this] { iKSValueChanged(); });
    connect(btnPing_, &QPushButton::clicked, this, [this] { enablePingValueChanged(); });
    connect(btnPersonalise_, &QPushButton::clicked, this, [this] { personaliseServerValueChanged(); });
    connect(download, &QPushButton::clicked, this, [this] { runtimeSupportClicked(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearPreferencesBtnClicked(); });
    setView(root);
}

void AdvancedPreferencesController::viewDidLoad() {
    // The QPointer lets a notification that arrives after the controller is destroyed do nothing;
    // the token in refreshObserver_ keeps the subscription alive.
    QPointer<AdvancedPreferencesController> self(this);
    refreshObserver_ = NotificationCenter::defaultCenter().addObserver(
        PreservedPreferences::preferencesRefreshedNotification, [self](const Notification&) {
            if (self) self->preferencesCleared();
        });
    // A change to any of these three stored keys, whether from this page or another, runs
    // presentStoredValues again.
    settingsWatch_ = followStoredSettings({"enableIKS", "enablePing", "enablePersonaliseServer"}, this,
                                          [this] { presentStoredValues(); });
}

void AdvancedPreferencesController::viewWillAppear() { presentStoredValues(); }

void AdvancedPreferencesController::presentStoredValues() {
    // The kill switch shows what KillSwitchModel reports, not the raw stored flag.
    showKillSwitch(killSwitch_.isEnabled());
    if (btnPing_) btnPing_->setOn(model_.preservedPreferences.enablePing());
    if (btnPersonalise_) btnPersonalise_->setOn(model_.preservedPreferences.enablePersonaliseServer());
}

void AdvancedPreferencesController::showKillSwitch(bool on) {
    if (btnHelperTool_) btnHelperTool_->setOn(on);
    // Showing the switch as on also clears any earlier failure reason.
    if (on) showKillSwitchReason({});
}

void AdvancedPreferencesController::showKillSwitchReason(const std::string& text) {
    if (!killSwitchReason_) return;
    killSwitchReason_->setText(qtext(text));
    // Empty text both clears and hides the reason label, so it takes up no room.
    killSwitchReason_->setVisible(!text.empty());
}

void AdvancedPreferencesController::iKSValueChanged() {
    // This is the state the user just clicked to. A missing toggle counts as a request to turn the
    // switch off.
    const bool wanted = btnHelperTool_ && btnHelperTool_->isChecked();
    // When the model refuses any change, the stored value and the switch are set back to the
    // opposite of the click, and an alert explains why.
    if (!killSwitch_.mayChange()) {
        // Put the switch and the store back to where they were before the click.
        model_.preservedPreferences.setEnableIKS(!wanted);
        showKillSwitch(!wanted);
        // The alert is attached to this page's window when there is one, and has no parent
        // otherwise.
        Alert().showIKSCannotChange(window() ? QtAlertPresenter::alertWindow(window()) : nullptr);
        return;
    }
    // Each new try starts without the previous reason.
    showKillSwitchReason({});
    if (!wanted) {
        // When turning off, the switch shows off at once, before the model turns the kill switch
        // off.
        showKillSwitch(false);
        killSwitch_.turnOff();
        return;
    }
    QPointer<AdvancedPreferencesController> self(this);
    // Turning on reports back later; the guard drops the result if the page is gone by then.
    killSwitch_.turnOn([self](KillSwitchModel::Outcome outcome, const std::string& why) {
        if (!self) return;
        using Outcome = KillSwitchModel::Outcome;
        // Only AlreadyOn and Installed leave the switch on; every other outcome shows it off.
        self->showKillSwitch(outcome == Outcome::AlreadyOn || outcome == Outcome::Installed);
        // A helper that refused this application is installed: the reason says what happened.
        if (outcome == Outcome::Installed || outcome == Outcome::NotInstalled)
            self->showHelperToolLine(outcome == Outcome::Installed);
        // The reason text comes from the model; an empty one hides the reason line.
        self->showKillSwitchReason(why);
    });
}

// Shows the installed/not-installed line in the success or error colour at 14 + 8 = 22 px height,
// then hides it after 2 seconds unless a newer line has replaced it.
void AdvancedPreferencesController::showHelperToolLine(bool installed) {
    if (!labelHelpertoolStatus_) return;
    labelHelpertoolStatus_->setText(qtext(localized(installed ? "helpertool.installed" : "helpertool.not.installed")));
    // The text colours of success and failure: the notice bars' green and red do not read as text.
    const QColor colour = ThemedColor::colorNamed(installed ? "Success" : "Error").resolve(labelHelpertoolStatus_.data());
    labelHelpertoolStatus_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    // helperToolHeight() reports 14 while the line shows, even though the label itself is 22 px
    // tall.
    helperToolHeight_ = kHelperToolLineHeight;
    labelHelpertoolStatus_->setFixedHeight(kHelperToolLineHeight + 8);
    // Generation counter. For example, two calls 1 s apart set the counter to 1 and then 2. The
    // first timer fires at 2 s, sees 2 ≠ 1 and does nothing; the second hides the line at 3 s.
    const std::uint64_t line = ++helperToolLine_;
    QPointer<AdvancedPreferencesController> self(this);
    DispatchQueue::main().asyncAfter(kHelperToolLineSeconds, [self, line] {
        if (!self || self->helperToolLine_ != line) return;
        self->helperToolHeight_ = 0;
        if (self->labelHelpertoolStatus_) self->labelHelpertoolStatus_->setFixedHeight(0);
    });
}

void AdvancedPreferencesController::enablePingValueChanged() {
    const bool on = btnPing_ && btnPing_->isChecked();
    // The store is written first, then the toggle shows the value, then the new value is posted so
    // the location lists can follow it.
    model_.preservedPreferences.setEnablePing(on);
    btnPing_->setOn(on);
    NotificationCenter::defaultCenter().post(kEnablePingChangedNotification, on);
}

void AdvancedPreferencesController::personaliseServerValueChanged() {
    const bool on = btnPersonalise_ && btnPersonalise_->isChecked();
    // The personalise switch is only stored and shown; nothing is posted for it.
    model_.preservedPreferences.setEnablePersonaliseServer(on);
    btnPersonalise_->setOn(on);
}

void AdvancedPreferencesController::runtimeSupportClicked() {
    // Without an installed URL opener, the click does nothing.
    if (auto open = AlertServices::installed().openURL) open(std::string(kRuntimeSupportURL));
}

void AdvancedPreferencesController::clearPreferencesBtnClicked() {
    // GeneralModel shows the confirmation, attached to this page's window if there is one.
    clearing_.askToClearPreferences(window() ? QtAlertPresenter::alertWindow(window()) : nullptr);
}

// Runs after the preferences-refreshed notification. Each of the three values is read from the
// store and written back through its setter, and then the switches show the stored values.
void AdvancedPreferencesController::preferencesCleared() {
    auto& prefs = model_.preservedPreferences;
    prefs.setEnablePing(prefs.enablePing());
    prefs.setEnablePersonaliseServer(prefs.enablePersonaliseServer());
    prefs.setEnableIKS(prefs.enableIKS());
    if (btnPing_) btnPing_->setOn(prefs.enablePing());
    if (btnPersonalise_) btnPersonalise_->setOn(prefs.enablePersonaliseServer());
    showKillSwitch(prefs.enableIKS());
}

}  // namespace morvex
