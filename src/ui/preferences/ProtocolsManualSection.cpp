// ProtocolsViewController: the parts of manual mode, namely the protocol pop-up, the fallback
// switch and the system-extension panel with its one button. The view, the stored properties and
// the switch between automatic and manual mode are in ProtocolsViewController.cpp.
#include "ui/preferences/ProtocolsViewController.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "flows/MorvexVPNService.h"
#include "model/WebLink.h"
#include "model/WebLinks.h"
#include "ui/kit/ProtocolsAlertViewController.h"
#include "ui/kit/QtAlertPresenter.h"
#include "ui/preferences/Preferences1ViewController.h"

namespace morvex {

namespace {

// The help article for a failed extension installation.
constexpr std::string_view kExtensionHelpPath = "/morvexvpn/ukp.aspx?donelr=1";

// The pop-up's protocols with their tags, in the order of their tags.
std::vector<std::pair<VPNProtocol, int>> offered() {
    // Each protocol whose traits give a menu tag of 0 is left out of the pop-up. The rest are
    // sorted by tag, so the pop-up's order follows the tags and not the order of allVPNProtocols.
    // Example: tags 3, 1 and 2 come out as 1, 2, 3.
    std::vector<std::pair<VPNProtocol, int>> out;
    for (const VPNProtocol p : allVPNProtocols)
        if (const int tag = traits(p).menuTag; tag != 0) out.emplace_back(p, tag);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

// The first "%@" or "%d" of a localized format replaced by `argument`.
std::string formatted(std::string format, std::string_view placeholder, const std::string& argument) {
    // Only the first occurrence is replaced. A format without the placeholder comes back
    // unchanged. Example: "Install %@ now" with "WireGuard" gives "Install WireGuard now".
    if (auto at = format.find(placeholder); at != std::string::npos) format.replace(at, placeholder.size(), argument);
    return format;
}

}  // namespace

// ---- the protocol

void ProtocolsViewController::onProtocolsDropDown() { protocolsDropDown->showPopup(); }

// Rebuilds the pop-up from the stored protocol. The signal blocker keeps clear, addItem and
// setCurrentIndex from emitting while the list is refilled. The placeholder carries the stored
// title, so it still shows when findText returns -1 and nothing is selected.
void ProtocolsViewController::reloadProtocolsDropDown() {
    const VPNProtocol stored = model_->preservedPreference.selectedProtocol();
    lblSelectedProtocol->setText(QString::fromLatin1(title(stored).data(), qsizetype(title(stored).size())));
    QSignalBlocker quiet(protocolsDropDown);
    protocolsDropDown->clear();
    for (const auto& [protocol, tag] : offered())
        protocolsDropDown->addItem(QString::fromLatin1(title(protocol).data(), qsizetype(title(protocol).size())), tag);
    protocolsDropDown->setPlaceholderText(lblSelectedProtocol->text());
    // A stored TCP is offered by no item and leaves the pop-up without a selection.
    protocolsDropDown->setCurrentIndex(protocolsDropDown->findText(lblSelectedProtocol->text()));
}

// Runs only on a user's choice, because it is connected to activated. Index -1 means no item, so
// nothing happens. The item's tag is kept for the deferred step. A text that names no protocol is
// stored as IPSec by protocolTitled.
void ProtocolsViewController::protocolSelectionChanged() {
    const int index = protocolsDropDown->currentIndex();
    if (index < 0) return;
    const int tag = protocolsDropDown->itemData(index).toInt();
    model_->selectProtocol(protocolTitled(protocolsDropDown->currentText().toStdString()));
    // The pop-up keeps the clicked item while a reconnect question is pending.
    QTimer::singleShot(0, this, [this, tag] {
        if (const int at = protocolsDropDown->findData(tag); at >= 0) protocolsDropDown->setCurrentIndex(at);
        view()->updateGeometry();
        if (view()->layout()) view()->layout()->activate();
    });
}

// Takes the same path as the pop-up, for a caller that has only a title. An unknown title selects
// IPSec.
void ProtocolsViewController::changeSelection(const std::string& senderTitle) {
    model_->selectProtocol(protocolTitled(senderTitle));
}

// The placeholder is set from the stored protocol before the new one is written, so it still names
// the previous protocol. Example: stored UDP, new WireGuard gives WireGuard selected, placeholder
// "UDP", then WireGuard stored and shown in the label.
void ProtocolsViewController::selectedProtocolChanged(VPNProtocol protocol) {
    const QString shown = QString::fromLatin1(title(protocol).data(), qsizetype(title(protocol).size()));
    protocolsDropDown->setCurrentIndex(protocolsDropDown->findText(shown));
    const VPNProtocol stored = model_->preservedPreference.selectedProtocol();
    protocolsDropDown->setPlaceholderText(QString::fromLatin1(title(stored).data(), qsizetype(title(stored).size())));
    model_->preservedPreference.setSelectedProtocol(protocol);
    lblSelectedProtocol->setText(shown);
}

// Null when the page is not in a window.
std::shared_ptr<AlertWindow> ProtocolsViewController::alertWindow() const {
    appkit::Window* w = window();
    return w ? QtAlertPresenter::alertWindow(w) : nullptr;
}

// The page does not close itself. Its host acts on the notification.
void ProtocolsViewController::onBack() {
    NotificationCenter::defaultCenter().post(kDismissProtocolsViewControllerNotification);
}

// ---- fallback

void ProtocolsViewController::fallbackValueChanged() {
    // The checkable button has already toggled when this runs. Turning the switch on takes effect
    // at once, and the stored protocol is selected again so the model sees the change. Turning it
    // off is shown and stored first, and only then is the user asked.
    if (btnConnectToFallback->isChecked()) {
        setConnectToFallback(true);
        model_->selectProtocol(model_->preservedPreference.selectedProtocol());
        return;
    }
    btnConnectToFallback->setChecked(false);
    setConnectToFallback(false);
    // Outside a window no question is asked, and the switch stays off.
    if (!window()) return;
    // The answer may come after the page is gone; the guard makes each choice do nothing then. The
    // first callback confirms off; the second turns the switch back on.
    QPointer<ProtocolsViewController> page(this);
    hooks_.askFallbackOff([page] { if (page) page->applyFallbackChoice(false, false); },
                          [page] { if (page) page->applyFallbackChoice(true, true); });
}

// switchOn sets the button's checked state only. enabled sets the image, the status text and the
// stored value. Either way the stored protocol is selected again afterwards.
void ProtocolsViewController::applyFallbackChoice(bool switchOn, bool enabled) {
    btnConnectToFallback->setChecked(switchOn);
    setConnectToFallback(enabled);
    model_->selectProtocol(model_->preservedPreference.selectedProtocol());
}

// ---- the system extension

void ProtocolsViewController::updateSystemExtensionView() {
    // Builds the panel from the model's overall status. Only Activated counts as installed. Each
    // other status sets a message, a button title and the action the panel's button runs.
    const SystemExtensionStatus status = model_->systemExtensionStatus();
    const AppPreferences& stores = model_->appPreferences;
    const bool installed = status == SystemExtensionStatus::Activated;
    systemExtensionInstalled.set(installed);
    switch (status) {
    case SystemExtensionStatus::NotRecorded:
        // The selected protocol's title goes in place of "%@".
        systemExtensionErrorMessage.set(formatted(localized("protocol.system.extension.not.installed.message"), "%@",
                                                  selectedProtocols()));
        systemExtensionButtonTitle.set(localized("protocol.system.extension.not.installed.button.title"));
        extensionAction_ = [this] { extensionInstallationAction(); };
        break;
    case SystemExtensionStatus::Activated:
        systemExtensionErrorMessage.set("");
        systemExtensionButtonTitle.set("");
        break;
    case SystemExtensionStatus::OtherCompletion:
        systemExtensionErrorMessage.set(localized("protocol.system.extension.reboot.required.message"));
        systemExtensionButtonTitle.set(localized("protocol.system.extension.reboot.required.button.title"));
        extensionAction_ = [this] { extensionRebootRequiredAction(); };
        break;
    case SystemExtensionStatus::AwaitingApproval:
        systemExtensionErrorMessage.set(localized("protocol.system.extension.user.approval.message"));
        systemExtensionButtonTitle.set(localized("protocol.system.extension.user.approval.button.title"));
        extensionAction_ = [this] { extensionApprovalAction(); };
        break;
    case SystemExtensionStatus::Failed: {
        // The error code is taken from OpenVPN's key when its status is Failed, otherwise from
        // WireGuard's. If neither store reports Failed, the message shows 0.
        std::int64_t code = 0;
        if (stores.openVPNSystemExtensionStatus() == SystemExtensionStatus::Failed)
            code = stores.defaults().integer(AppPreferences::Key::openVPNSystemExtensionErrorCode);
        else if (stores.wgSystemExtensionStatus() == SystemExtensionStatus::Failed)
            code = stores.defaults().integer(AppPreferences::Key::wgSystemExtensionErrorCode);
        systemExtensionErrorMessage.set(formatted(localized("protocol.system.extension.error.message"), "%d", std::to_string(code)));
        systemExtensionButtonTitle.set(localized("protocol.system.extension.error.button.title"));
        extensionAction_ = [this] { extensionErrorAction(); };
        break;
    }
    }
    // An installed extension folds the panel to 0 on the next pass of the event loop. Any other
    // status grows the panel back to full height, if it is not there already.
    if (installed) {
        QTimer::singleShot(0, this, [this] { animateHeight(extensionHeight_, extensionAnimation_, 0); });
    } else if (extensionHeight_ != kSystemExtensionHeight) {
        // A step is pending again (an installed extension failed later): the panel comes back.
        animateHeight(extensionHeight_, extensionAnimation_, kSystemExtensionHeight);
    }
    // The panel is also hidden outright in automatic mode, whatever its height.
    if (viewSystemExtension) viewSystemExtension->setHidden(automaticProtocol() || installed);
}

void ProtocolsViewController::extensionInstallationAction() { hooks_.activateExtension(); }

void ProtocolsViewController::extensionRebootRequiredAction() {
    // Without the script there is nothing to run; its failure is the desktop's to report. The
    // script may end in a plain restart with no question of the desktop's, so the user confirms
    // here first.
    auto script = Bundle::main().pathForResource("reboot", "sh");
    // The path is copied into the callback. The guard drops the run if the page is gone before the
    // user confirms.
    if (!script) return;
    QPointer<ProtocolsViewController> page(this);
    hooks_.confirmReboot([page, path = script->string()] {
        if (page) page->hooks_.runRebootScript(path);
    });
}

// The alert's texts are filled in prepareForSegue below.
void ProtocolsViewController::extensionApprovalAction() { performSegue(systemExtensionSegue); }

// Other segues, and destinations that are not ProtocolsAlertViewController, are left untouched.
void ProtocolsViewController::prepareForSegue(appkit::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != systemExtensionSegue) return;
    auto* alert = qobject_cast<ProtocolsAlertViewController*>(segue.destinationController());
    if (!alert) return;
    alert->config = ProtocolAlertConfig{localized("system.extension.install.title"), localized("system.extension.install.details"),
                                        localized("system.extension.install.primary.button.title"), std::nullopt, {}, {}};
}

// Opens the help article, then records a live-chat event. It is tagged "OVPN" when OpenVPN's
// extension failed and "WireGuard" in every other case.
void ProtocolsViewController::extensionErrorAction() {
    hooks_.openURL(webLinkWithQueryItems(WebHosts::helpSite() + std::string(kExtensionHelpPath)));
    const bool openVPNFailed = model_->appPreferences.openVPNSystemExtensionStatus() == SystemExtensionStatus::Failed;
    model_->trackExtensionLiveChat(openVPNFailed ? "OVPN" : "WireGuard", MorvexVPNService::makeEventTracker());
}

}  // namespace morvex
