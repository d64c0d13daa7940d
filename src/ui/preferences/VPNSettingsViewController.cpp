/*
 * Builds and runs the VPN preferences page. loadView lays out three cards and the runtime-support
 * card and wires their clicks to the action methods: auto-connect with its drop-down and location
 * rows, the kill switch with an error caption, and a clickable protocol row. viewDidLoad listens
 * for the location panel's dismiss notification, for clearing, and for changes to four stored
 * keys; viewWillAppear re-reads the stores and schedules a delayed refill. The auto-connect card's
 * height follows targetAutoConnectHeight through animateAutoConnectBox, which also shows or hides
 * the two lower rows. Turning the kill switch on is asynchronous: KillSwitchModel reports back
 * through showKillSwitchOutcome.
 */
#include "ui/preferences/VPNSettingsViewController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "alerts/Alert.h"
#include "ui/kit/QtAlertPresenter.h"
#include "ui/preferences/AppSettingsStyle.h"
#include "appkit/Images.h"
#include "appkit/Storyboard.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "ui/preferences/AutoConnectLocationView.h"
#include "viewmodels/StoredSettingsWatch.h"
#include "ui/shell/ModelDefaults.h"

namespace morvex {

namespace {

// A drop-down that opens only when its page allows it (not while the location panel is open).
class AutoConnectDropDown : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Optional gate read each time the pop-up is asked for: when empty the pop-up opens as usual;
    // when it returns false, showPopup returns without opening.
    std::function<bool()> mayOpen;
    void showPopup() override {
        if (mayOpen && !mayOpen()) return;
        QComboBox::showPopup();
    }
};


}  // namespace

// Delegates to the injecting constructor with a default GeneralModel and a kill-switch model built
// over stored preferences, a fresh tracker and the firewall from sdkKillSwitchFirewall.
VPNSettingsViewController::VPNSettingsViewController(QObject* parent)
    : VPNSettingsViewController(GeneralModel(), KillSwitchModel(PreservedPreferences(), EventTracker(), sdkKillSwitchFirewall()), parent) {}

VPNSettingsViewController::VPNSettingsViewController(GeneralModel generalModel, KillSwitchModel killSwitch,
                                                     QObject* parent)
    : SettingsPageController(std::move(generalModel), parent), killSwitch_(std::move(killSwitch)) {}

VPNSettingsViewController::~VPNSettingsViewController() { stopFollowing(); }

void VPNSettingsViewController::loadView() {
    // Bottom margin 30 here instead of the default 24.
    const auto [root, scroll, document, column] = makeSettingsScrollPage("VPNSettingsView", nullptr, 30);
    scrollView_ = scroll;

    // Auto-connect on launch: the switch, then the choice of location, then the location itself.
    auto* box = settingsCard(document, "viewAutoConnect");
    viewAutoConnect_ = box;
    // Starts closed, matching autoConnectHeight_'s initial value, so the first animation starts
    // from 55.
    box->setFixedHeight(kAutoConnectClosedHeight);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 0, 16, 0);
    boxColumn->setSpacing(0);
    auto* header = new QWidget(box);
    header->setFixedHeight(kAutoConnectClosedHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(settingsTitle(header, "autoConnectTitle", localized("preferences.autoconnect.launch")), 1);
    autoConnect_ = labelledToggle(header, "btnAutoConnect", headerRow);
    boxColumn->addWidget(header);

    auto* dropRow = new QWidget(box);
    dropRow->setObjectName(QStringLiteral("autoConnectDropDownRow"));
    // The drop row fills exactly the gap between the closed and open heights: 113 − 55 = 58 pixels
    // under the 55-pixel header.
    dropRow->setFixedHeight(kAutoConnectOpenHeight - kAutoConnectClosedHeight);
    auto* dropLayout = new QHBoxLayout(dropRow);
    dropLayout->setContentsMargins(0, 0, 0, 16);
    auto* drop = new AutoConnectDropDown(dropRow);
    drop->setObjectName(QStringLiteral("autoConnectDropDown"));
    drop->setFixedHeight(30);
    // Reads isSettingsLocationOpen each time the pop-up is asked for, not once here.
    drop->mayOpen = [] { return !isSettingsLocationOpen; };
    autoConnectDropDown_ = drop;
    dropLayout->addWidget(drop, 1);
    dropRow_ = dropRow;
    boxColumn->addWidget(dropRow);

    auto* locRow = new QWidget(box);
    locRow->setObjectName(QStringLiteral("autoConnectLocationRow"));
    // 131 − 113 + 8 = 26 pixels; the extra 8 matches this row's bottom content margin.
    locRow->setFixedHeight(kAutoConnectLocationHeight - kAutoConnectOpenHeight + 8);
    auto* locLayout = new QHBoxLayout(locRow);
    locLayout->setContentsMargins(2, 0, 0, 8);
    locationView_ =
        new AutoConnectLocationView(*this, model_.preference, {.flagSide = 18, .nameAsTitle = false}, locRow);
    locLayout->addWidget(locationView_);
    // "Change" in the location view goes through this controller's changeLocation, so panel versus
    // sheet is decided there.
    connect(locationView_, &AutoConnectLocationView::changeClicked, this, [this] { changeLocation(); });
    locationRow_ = locRow;
    boxColumn->addWidget(locRow);
    boxColumn->addStretch(1);
    // Closed until the stored values say otherwise.
    dropRow->setVisible(false);
    locRow->setVisible(false);
    column->addWidget(box);

    // The internet kill switch.
    auto* ks = settingsCard(document, "viewKillSwitch");
    auto* ksRow = new QHBoxLayout(ks);
    ksRow->setContentsMargins(16, 14, 16, 14);
    auto* ksTexts = new QVBoxLayout;
    ksTexts->setSpacing(4);
    ksTexts->addWidget(settingsTitle(ks, "killSwitchTitle", localized("preferences.killswitch.title")));
    ksTexts->addWidget(settingsCaption(ks, "killSwitchMessage", localized("preferences.killswitch.message")));
    // Why the switch could not be turned on, until the next try.
    auto* reason = settingsCaption(ks, "killSwitchReason", "");
    // A dynamic property that a style sheet can select on to colour this caption apart from the
    // other captions.
    reason->setProperty("role", QStringLiteral("error"));
    reason->hide();
    killSwitchReason_ = reason;
    ksTexts->addWidget(reason);
    ksRow->addLayout(ksTexts, 1);
    ksRow->addSpacing(16);
    killSwitchToggle_ = labelledToggle(ks, "btnkillSwitch", ksRow);
    killSwitchToggle_.toggle->setAccessibleName(QStringLiteral("btn_kill_switch"));
    column->addWidget(ks);

    // The way to the protocol page: the whole row, its arrow included.
    auto* protocol = new app_settings::ClickableCard(document);
    styleSettingsCard(protocol, "viewConnectionProtocol");
    protocol->setCursor(Qt::PointingHandCursor);
    // Clicking anywhere on the card and clicking the chevron button both lead to
    // openProtocolsettings.
    protocol->clicked = [this] { openProtocolsettings(); };
    viewConnectionProtocol_ = protocol;
    auto* protocolRow = new QHBoxLayout(protocol);
    protocolRow->setContentsMargins(16, 14, 16, 14);
    auto* protocolTexts = new QVBoxLayout;
    protocolTexts->setSpacing(4);
    protocolTexts->addWidget(settingsTitle(protocol, "protocolTitle", localized("preferences.protocol.title")));
    protocolTexts->addWidget(settingsCaption(protocol, "protocolMessage", localized("preferences.protocol.message")));
    protocolRow->addLayout(protocolTexts, 1);
    auto* open = new QPushButton(protocol);
    open->setObjectName(QStringLiteral("openProtocolSettings"));
    open->setAccessibleName(QStringLiteral("btn_open_protocol_settings"));
    open->setProperty("role", QStringLiteral("toggle"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setFocusPolicy(Qt::NoFocus);
    open->setIcon(appkit::imageNamed("settings_chevron_right"));
    open->setIconSize(QSize(16, 16));
    open->setFixedSize(28, 28);
    protocolRow->addWidget(open);
    column->addWidget(protocol);

    // Shown only when the runtime libraries are missing.
    const auto [runtime, download] = addRuntimeSupportCard(document, column, "viewRuntimeSupport", "runtimeSupportButton");
    runtimeSupportRow_ = runtime;
    // The stretch keeps the cards packed at the top when the page is taller than they are.
    column->addStretch(1);

    connect(autoConnect_.toggle, &QPushButton::clicked, this, [this] { onAutoConnect(); });
    connect(drop, &QComboBox::activated, this, [this](int) { locationSelectionChanged(); });
    connect(killSwitchToggle_.toggle, &QPushButton::clicked, this, [this] { onKillSwitch(); });
    connect(open, &QPushButton::clicked, this, [this] { openProtocolsettings(); });
    connect(download, &QPushButton::clicked, this, [this] { runtimeSupportClicked(); });

    setView(root);
}

void VPNSettingsViewController::viewDidLoad() {
    scrollToTop();
    auto& center = NotificationCenter::defaultCenter();
    // The guard becomes null when the controller is destroyed, so a late notification does
    // nothing.
    QPointer<VPNSettingsViewController> self(this);
    // Tokens die with the page, so a notification after it has gone reaches nothing.
    dismissObserver_ = center.addObserver(kDismissSettingsLocationNotification, [self](const Notification& n) {
        if (self) self->closeSettingsLocation(n);
    });
    followClearing();
    // The same settings on another page or in the other window: shown here at once.
    followSettings({"reconnectOnLaunch", "autoConnectVia", "autoConnectServer", "enableIKS"}, [this] {
        presentStoredValues();
        if (autoConnectHeight_ != targetAutoConnectHeight()) animateAutoConnectBox();
    });
}

void VPNSettingsViewController::viewWillAppear() {
    scrollToTop();
    presentStoredValues();
    QPointer<VPNSettingsViewController> self(this);
    // After kFillDelay (0.25 s) the switch and location are set again from the store;
    // setAutoConnectToggle writes reconnectOnLaunch back with the same value it just read. The
    // guard drops the call if the page has gone in the meantime.
    DispatchQueue::main().asyncAfter(kFillDelay, [self] {
        if (!self) return;
        self->setAutoConnectToggle(self->model_.preference.reconnectOnLaunch());
        self->setAutoConnectLocation(self->model_.preference.autoConnectServer());
    });
    // Animates from the widget's current height; when nothing changed, start and end are equal.
    animateAutoConnectBox();
}

void VPNSettingsViewController::presentStoredValues() {
    const auto& prefs = model_.preference;
    // The widget members are QPointers, null until loadView has run, hence each check.
    if (autoConnect_.toggle) autoConnect_.set(prefs.reconnectOnLaunch());
    if (locationView_) locationView_->showStored();
    rebuildDropDown();
    if (killSwitchToggle_.toggle) killSwitchToggle_.set(killSwitch_.isEnabled());
    // A failure reason is cleared only once the switch is on; while it is off the reason stays
    // until the next try.
    if (killSwitch_.isEnabled()) showKillSwitchReason({});
}

void VPNSettingsViewController::showKillSwitchReason(const std::string& text) {
    if (!killSwitchReason_) return;
    killSwitchReason_->setText(qtext(text));
    // Empty text hides the caption rather than leaving a blank line under the switch.
    killSwitchReason_->setVisible(!text.empty());
}

void VPNSettingsViewController::scrollToTop() {
    if (scrollView_) scrollView_->verticalScrollBar()->setValue(0);
}

int VPNSettingsViewController::targetAutoConnectHeight() const {
    const auto& prefs = model_.preference;
    // Example: reconnect off gives 55 whatever the via choice; on with via Location gives 131; on
    // with any other choice gives 113.
    if (!prefs.reconnectOnLaunch()) return kAutoConnectClosedHeight;
    return prefs.autoConnectVia() == PreservedPreferences::AutoConnectVia::Location ? kAutoConnectLocationHeight
                                                                                     : kAutoConnectOpenHeight;
}

void VPNSettingsViewController::animateAutoConnectBox() {
    const int target = targetAutoConnectHeight();
    // Recorded before the null check, so autoConnectBoxHeight reports the target even before the
    // view exists or while the animation is still running.
    autoConnectHeight_ = target;
    if (!viewAutoConnect_) return;
    // Interrupts a running animation so two animations never drive the same box.
    if (heightAnimation_) heightAnimation_->stop();
    // Rows beyond the box's height are hidden once it has shrunk, shown before it grows.
    auto showRows = [this](int height) {
        if (dropRow_) dropRow_->setVisible(height > kAutoConnectClosedHeight);
        if (locationRow_) locationRow_->setVisible(height > kAutoConnectOpenHeight);
    };
    const int from = viewAutoConnect_->height();
    // When growing, the rows are shown first so they appear as the box opens. When shrinking (131
    // → 55, say), both stay visible until finished, and showRows(55) hides them.
    if (target > from) showRows(target);
    auto* animation = new QVariantAnimation(this);
    // 300 ms with a decelerating curve.
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(target);
    // A separate guarded copy of the box for the per-frame lambda, so a box destroyed
    // mid-animation is not touched.
    QPointer<CustomView> box = viewAutoConnect_;
    connect(animation, &QVariantAnimation::valueChanged, this, [box](const QVariant& v) {
        if (box) box->setFixedHeight(v.toInt());
    });
    connect(animation, &QVariantAnimation::finished, this, [this, target, showRows] {
        // At the end the box is pinned at exactly the target, and the row visibility matches it.
        if (viewAutoConnect_) viewAutoConnect_->setFixedHeight(target);
        showRows(target);
    });
    heightAnimation_ = animation;
    // DeleteWhenStopped frees the animation when it stops; heightAnimation_ is a QPointer and
    // becomes null then.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VPNSettingsViewController::rebuildDropDown() {
    if (!autoConnectDropDown_) return;
    // Rebuilt from scratch on each call; each item's data is its position in the titles list.
    autoConnectDropDown_->clear();
    const auto titles = GeneralModel::autoConnectMenuTitles();
    for (std::size_t i = 0; i < titles.size(); ++i)
        autoConnectDropDown_->addItem(qtext(titles[i]), static_cast<int>(i));
    // The selection is found by title text. A stored title not in the list (findText gives −1)
    // falls back to the first item.
    const int index = autoConnectDropDown_->findText(qtext(model_.autoConnectTitle()));
    autoConnectDropDown_->setCurrentIndex(index < 0 ? 0 : index);
}

void VPNSettingsViewController::setAutoConnectToggle(bool on) {
    if (autoConnect_.toggle) autoConnect_.set(on);
    // Writes the store as well as the switch.
    model_.preference.setReconnectOnLaunch(on);
}

void VPNSettingsViewController::setKillSwitchToggle(bool on) {
    if (killSwitchToggle_.toggle) killSwitchToggle_.set(on);
    model_.preference.setEnableIKS(on);
}

void VPNSettingsViewController::onAutoConnect() {
    if (isSettingsLocationOpen) {
        // The click turned the switch; put it back.
        autoConnect_.set(model_.preference.reconnectOnLaunch());
        return;
    }
    // The new value is the stored one negated, not the switch's checked state.
    setAutoConnectToggle(!model_.preference.reconnectOnLaunch());
    animateAutoConnectBox();
}

void VPNSettingsViewController::onLocationDropDown() {
    if (isSettingsLocationOpen || !autoConnectDropDown_) return;
    autoConnectDropDown_->showPopup();
}

void VPNSettingsViewController::locationSelectionChanged() {
    // currentIndex is −1 when the list is empty.
    if (!autoConnectDropDown_ || autoConnectDropDown_->currentIndex() < 0) return;
    const QString title = autoConnectDropDown_->currentText();
    // storeAutoConnectTitle saves the choice and returns the mode the title stands for. Only for
    // Location is the location view asked to take a default, since only then does its row come
    // into view.
    const auto via = model_.storeAutoConnectTitle(title.toStdString());
    if (via == PreservedPreferences::AutoConnectVia::Location && locationView_) locationView_->takeDefaultIfNone();
    animateAutoConnectBox();
    // Lets the layout reconsider the page size now that the card is changing height.
    view()->updateGeometry();
}

void VPNSettingsViewController::changeLocation() {
    // In panel mode it only posts the open notification, and only while the panel is closed; it
    // never falls back to the sheet.
    if (opensLocationPanel) {
        if (!isSettingsLocationOpen) NotificationCenter::defaultCenter().post(kOpenSettingsLocationNotification);
        return;
    }
    SettingsPageController::changeLocation();
}

void VPNSettingsViewController::onKillSwitch() {
    // A refused change puts the switch back to the stored state (the click had flipped it) and
    // shows the alert on this page's window, or with no window when there is none.
    if (!killSwitch_.mayChange()) {
        setKillSwitchToggle(killSwitch_.isEnabled());
        Alert().showIKSCannotChange(window() ? QtAlertPresenter::alertWindow(window()) : nullptr);
        return;
    }
    // The wanted state comes from the switch after the click flipped it.
    const bool on = killSwitchToggle_.toggle && killSwitchToggle_.toggle->isChecked();
    showKillSwitchReason({});
    // The store is written with the wanted state before the firewall work, so the log line below
    // reports that value.
    setKillSwitchToggle(on);
    log::print(std::string("Status of Kill Switch: ") + (killSwitch_.isEnabled() ? "true" : "false"));
    // Turning off reports no outcome, so any earlier reason was already cleared above.
    if (!on) {
        killSwitch_.turnOff();
        return;
    }
    QPointer<VPNSettingsViewController> self(this);
    // turnOn answers later; the guard drops the answer if the page has been destroyed.
    killSwitch_.turnOn([self](KillSwitchModel::Outcome outcome, const std::string& why) {
        if (self) self->showKillSwitchOutcome(outcome, why);
    });
}

void VPNSettingsViewController::showKillSwitchOutcome(KillSwitchModel::Outcome, const std::string& why) {
    // The switch shows what the store now holds: Off, with the reason beside it, when the helper
    // could not be had.
    if (killSwitchToggle_.toggle) killSwitchToggle_.set(killSwitch_.isEnabled());
    showKillSwitchReason(why);
}

void VPNSettingsViewController::openProtocolsettings() {
    if (isSettingsLocationOpen) return;
    NotificationCenter::defaultCenter().post(kOpenProtocolsNotification);
}

void VPNSettingsViewController::runtimeSupportClicked() {
    // When the installed services have no openURL, the click does nothing.
    if (auto open = AlertServices::installed().openURL) open(std::string(kRuntimeSupportURL));
}

void VPNSettingsViewController::closeSettingsLocation(const Notification& notification) {
    // Only a non-null server in the "server" entry changes the location; a missing or null entry
    // leaves it as it is.
    if (const auto* server = notification.info<ZevuDataFetcherTypes::ServerPtr>("server"); server && *server)
        setAutoConnectLocation(*server);
}

void VPNSettingsViewController::preferencesCleared() {
    // A cleared key becomes an explicit false, so every reader agrees on it.
    auto& prefs = model_.preference;
    // Each value is read, which gives its default for a cleared key, and written straight back.
    // This happens before the isViewLoaded check, so it also happens when the page was never
    // shown.
    prefs.setEnablePing(prefs.enablePing());
    prefs.setEnablePersonaliseServer(prefs.enablePersonaliseServer());
    prefs.setEnableIKS(prefs.enableIKS());
    // The page stays in the container: it shows the cleared values at once.
    if (!isViewLoaded()) return;
    presentStoredValues();
    animateAutoConnectBox();
}

}  // namespace morvex
