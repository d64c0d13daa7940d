/*
 * The protocol page offers automatic or manual protocol choice; in manual mode it shows a protocol
 * pop-up, a fallback switch and a panel for a pending system-extension step. All settings live in
 * the owned model's stores, and observable properties (panel texts, option colour) are bound to
 * the widgets when loadView builds them. viewDidLoad then subscribes to notifications and to
 * stored-setting changes, and viewWillAppear re-reads everything from the stores. The manual
 * section and the extension panel change height through animateHeight, with at most one running
 * animation per section. Platform actions go through hooks_, where completed() fills in a default
 * for every hook the caller left empty.
 */
#include "ui/preferences/ProtocolsViewController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "appkit/Application.h"
#include "appkit/Colors.h"
#include "appkit/Images.h"
#include "alerts/AlertServices.h"
#include "foundation/Bundle.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/PopupManager.h"
#include "ui/kit/ThemedColor.h"
#include "flows/MorvexVPNService.h"
#include "viewmodels/StoredSettingsWatch.h"
#include "zevu/ExtensionManager.h"

namespace morvex {

namespace {

// Each button keeps the name of its current image in this dynamic property, so imageName can
// report which image is shown.
constexpr const char* kImageProperty = "imageName";

// A null button is ignored, so this works before the view exists.
void setImage(QAbstractButton* button, std::string_view name) {
    if (!button) return;
    button->setIcon(appkit::imageNamed(name));
    button->setProperty(kImageProperty, QString::fromLatin1(name.data(), qsizetype(name.size())));
}

QLabel* label(const std::string& text, int points, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    l->setFont(systemFont(points, weight));
    return l;
}

// A borderless, unfocusable image button, used for the radio buttons and the fallback switch.
QToolButton* imageButton(QWidget* parent, QSize iconSize) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIconSize(iconSize);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return b;
}

// Shows the top of its one content view, which keeps its own height: folding the host hides the
// content's lower rows instead of squeezing them together.
class ClipHost : public QWidget {
public:
    explicit ClipHost(QWidget* parent) : QWidget(parent) {}
    QWidget* content = nullptr;
    // Reports the content's width with the host's own current height, so the layout keeps the
    // folded height instead of the content's.
    QSize sizeHint() const override { return content ? QSize(content->sizeHint().width(), height()) : QWidget::sizeHint(); }
    // A minimum height of 0 lets the host fold down to nothing.
    QSize minimumSizeHint() const override { return QSize(content ? content->minimumSizeHint().width() : 0, 0); }

protected:
    // The content always gets the host's width but keeps its own height. Example: a host folded
    // below kManualExpandedHeight shows only the content's top rows, with the rest clipped.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (content) content->setGeometry(0, 0, width(), content->height());
    }
};

// Keeps every hook the caller gave and supplies a default for each missing one. The default
// vpnStatus refers to the model passed in and reads 0 when the engine has no manager.
ProtocolsViewController::Hooks completed(ProtocolsViewController::Hooks hooks, ProtocolsModel& model) {
    if (!hooks.activateExtension) {
        hooks.activateExtension = [] {
            // The engine is set up before the SDK is asked; the SDK picks the extension.
            [[maybe_unused]] Zevu engine = MorvexVPNService::makeZevu();
            zevu::ExtensionManager::shared().activate(std::nullopt);
        };
    }
    if (!hooks.runRebootScript)
        hooks.runRebootScript = [](const std::string& path) { QProcess::startDetached(QStringLiteral("/bin/sh"), {QString::fromStdString(path)}); };
    if (!hooks.confirmReboot)
        hooks.confirmReboot = [](std::function<void()> restart) {
            PopupManager::shared().showPopup(localized("protocol.system.extension.reboot.confirm.title"),
                                             localized("protocol.system.extension.reboot.confirm.message"),
                                             localized("protocol.system.extension.reboot.confirm.button.two"),
                                             localized("protocol.system.extension.reboot.confirm.button.one"),
                                             PopupManager::Colors::named(), {}, std::move(restart));
        };
    if (!hooks.openURL)
        hooks.openURL = [](const std::string& url) {
            // Does nothing when no openURL service is installed.
            if (auto open = AlertServices::installed().openURL) open(url);
        };
    if (!hooks.vpnStatus)
        hooks.vpnStatus = [&model] { return model.zevu.zevuManager ? model.zevu.zevuManager->getCurrentVPNStatus() : 0; };
    if (!hooks.askAutomaticOff)
        hooks.askAutomaticOff = [](std::function<void()> turnOff, std::function<void()> keepOn) {
            PopupManager::shared().showAutomaticProtocolDisable(std::move(turnOff), std::move(keepOn));
        };
    if (!hooks.askFallbackOff)
        hooks.askFallbackOff = [](std::function<void()> turnOff, std::function<void()> keepOn) {
            PopupManager::shared().showFallbackDisableWarning(std::move(turnOff), std::move(keepOn));
        };
    return hooks;
}

}  // namespace

// The colour is the same in both modes, with alpha 1.0 in manual and 0.3 in automatic.
// applyOptionColor reads that alpha to enable or disable the option labels.
QColor ProtocolsViewController::optionColor(bool manual) { return QColor::fromRgbF(0.263f, 0.133f, 0.375f, manual ? 1.0f : 0.3f); }

// The default page has its own model built from fresh stores, engine and tracker, and empty hooks,
// so every default from completed() is used.
ProtocolsViewController::ProtocolsViewController(QObject* parent)
    : ProtocolsViewController(std::make_unique<ProtocolsModel>(PreservedPreferences(), AppPreferences(), MorvexVPNService::makeZevu(),
                                                   MorvexVPNService::makeEventTracker()), Hooks{}, parent) {}

ProtocolsViewController::ProtocolsViewController(std::unique_ptr<ProtocolsModel> model, Hooks hooks, QObject* parent)
    : ViewController(parent), model_(std::move(model)), hooks_(completed(std::move(hooks), *model_)) {
    model_->isProtocolChanged = true;
}

// The observers are dropped first and the model's delegate reset, so no notification or model
// callback reaches the page while it is destroyed. Running height animations are stopped so they
// no longer set heights.
ProtocolsViewController::~ProtocolsViewController() {
    observers_.clear();
    model_->delegate = nullptr;
    for (QPointer<QVariantAnimation>* running : {&manualAnimation_, &extensionAnimation_})
        if (*running) (*running)->stop();
}

// An empty or unknown title yields IPSec.
VPNProtocol ProtocolsViewController::protocolTitled(std::string_view text) {
    return vpnProtocolFromTitle(text).value_or(VPNProtocol::IPSec);
}

// A null button, or one never given an image through setImage, yields an empty name.
std::string ProtocolsViewController::imageName(const QAbstractButton* button) {
    return button ? button->property(kImageProperty).toString().toStdString() : std::string();
}

// ---- key-value properties

const std::vector<std::string>& ProtocolsViewController::protocolsList() {
    static const std::vector<std::string> list{"IKEv2", "IKEv2", "IPSec", "WireGuard", "UDP"};
    return list;
}

std::string ProtocolsViewController::selectedProtocols() const {
    return std::string(title(model_->preservedPreference.selectedProtocol()));
}

// No text is treated as an empty title, which stores IPSec.
void ProtocolsViewController::setSelectedProtocols(const std::optional<std::string>& text) {
    model_->preservedPreference.setSelectedProtocol(protocolTitled(text.value_or("")));
}

bool ProtocolsViewController::automaticProtocol() const { return model_->preservedPreference.automaticProtocol(); }

// Stores the mode and recolours the options. The radio images and section heights are left to the
// callers.
void ProtocolsViewController::setAutomaticProtocol(bool automatic) {
    model_->preservedPreference.setAutomaticProtocol(automatic);
    refreshOptionColors();
}

bool ProtocolsViewController::connectToFallback() const { return model_->preservedPreference.connectToFallback(); }

// Each widget is checked for null, so the stored value can be set before the view is loaded.
void ProtocolsViewController::setConnectToFallback(bool on) {
    setImage(btnConnectToFallback, on ? "toggle_switch_on" : "toggle_switch_off");
    if (btnConnectToFallback) btnConnectToFallback->setChecked(on);
    if (lblStatusFallback) lblStatusFallback->setText(QString::fromStdString(localized(on ? "switch.on" : "switch.off")));
    model_->preservedPreference.setConnectToFallback(on);
}

// ---- view

void ProtocolsViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ProtocolsView"));
    view->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 16, 24, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    backButton = new QPushButton(appkit::imageNamed("PreferencesBackArrow"), QString::fromStdString(localized("preferences.page.back")), view);
    backButton->setObjectName(QStringLiteral("ProtocolsBack"));
    backButton->setFlat(true);
    backButton->setCursor(Qt::PointingHandCursor);
    backButton->setFocusPolicy(Qt::NoFocus);
    connect(backButton, &QPushButton::clicked, this, [this] { onBack(); });
    header->addWidget(backButton);
    auto* title = label(localized("protocol.page.title"), 20, view, QFont::Bold);
    title->setObjectName(QStringLiteral("ProtocolsTitle"));
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);

    auto* card = new QWidget(view);
    card->setObjectName(QStringLiteral("ProtocolsCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(20, 16, 20, 12);
    cardColumn->setSpacing(8);

    // Automatic.
    viewAutomatic = new QWidget(card);
    auto* automaticGrid = new QGridLayout(viewAutomatic);
    automaticGrid->setContentsMargins(0, 0, 0, 0);
    automaticGrid->setHorizontalSpacing(10);
    automaticGrid->setVerticalSpacing(2);
    btnAutomatic2 = imageButton(viewAutomatic, QSize(16, 16));
    btnAutomatic2->setObjectName(QStringLiteral("btnAutomatic2"));
    btnAutomatic2->setAccessibleName(QStringLiteral("btn_protocol_automatic"));
    connect(btnAutomatic2, &QToolButton::clicked, this, [this] { automaticValueChanged(); });
    automaticGrid->addWidget(btnAutomatic2, 0, 0);
    automaticGrid->addWidget(label(localized("protocol.page.automatic.title"), 14, viewAutomatic, QFont::Medium), 0, 1);
    auto* automaticDetails = label(localized("protocol.page.automatic.details"), 13, viewAutomatic);
    automaticDetails->setObjectName(QStringLiteral("ProtocolsDetails"));
    automaticDetails->setWordWrap(true);
    automaticGrid->addWidget(automaticDetails, 1, 1);
    automaticGrid->setColumnStretch(1, 1);
    cardColumn->addWidget(viewAutomatic);

    auto* rule = new QWidget(card);
    rule->setObjectName(QStringLiteral("ProtocolsRule"));
    rule->setAttribute(Qt::WA_StyledBackground, true);
    rule->setFixedHeight(1);
    cardColumn->addWidget(rule);

    // Manual: its header and details show when collapsed; the protocol and the fallback below.
    auto* manualHost = new ClipHost(card);
    // The host starts at the current manualHeight_, which may be folded. The content is fixed at
    // the expanded height, so folding the host clips its lower rows.
    viewManual = manualHost;
    viewManual->setFixedHeight(manualHeight_);
    auto* manualContent = new QWidget(manualHost);
    manualHost->content = manualContent;
    manualContent->setFixedHeight(kManualExpandedHeight);
    auto* manualColumn = new QVBoxLayout(manualContent);
    manualColumn->setContentsMargins(0, 0, 0, 0);
    manualColumn->setSpacing(0);
    auto* manualHeader = new QHBoxLayout;
    manualHeader->setSpacing(10);
    btnManual2 = imageButton(manualContent, QSize(16, 16));
    btnManual2->setObjectName(QStringLiteral("btnManual2"));
    btnManual2->setAccessibleName(QStringLiteral("btn_protocol_manual"));
    connect(btnManual2, &QToolButton::clicked, this, [this] { manualValueChanged(); });
    manualHeader->addWidget(btnManual2);
    manualHeader->addWidget(label(localized("protocol.page.manual.title"), 14, viewManual, QFont::Medium));
    manualHeader->addStretch(1);
    lblSelectedProtocol = label("", 13, viewManual, QFont::Medium);
    lblSelectedProtocol->setObjectName(QStringLiteral("lblSelectedProtocol"));
    manualHeader->addWidget(lblSelectedProtocol);
    manualColumn->addLayout(manualHeader);
    auto* manualDetails = label(localized("protocol.page.manual.details"), 13, manualContent);
    manualDetails->setObjectName(QStringLiteral("ProtocolsDetails"));
    // The rows below the header are indented by the radio button's width plus the header's
    // 10-point spacing, so they line up with the title text.
    const int indent = btnManual2->sizeHint().width() + 10;
    manualDetails->setContentsMargins(indent, 2, 0, 0);
    manualColumn->addWidget(manualDetails);
    manualColumn->addSpacing(22);

    auto* protocolRow = new QHBoxLayout;
    protocolRow->setContentsMargins(indent, 0, 0, 0);
    auto* protocolLabel = label(localized("protocol.page.selected.title"), 13, manualContent);
    protocolRow->addWidget(protocolLabel);
    protocolRow->addStretch(1);
    protocolsDropDown = new QComboBox(manualContent);
    protocolsDropDown->setObjectName(QStringLiteral("protocolsDropDown"));
    protocolsDropDown->setFixedSize(160, 28);
    protocolsDropDown->setFocusPolicy(Qt::NoFocus);
    protocolRow->addWidget(protocolsDropDown);
    manualColumn->addLayout(protocolRow);
    manualColumn->addSpacing(2);

    viewFallback = new QWidget(manualContent);
    auto* fallbackRow = new QHBoxLayout(viewFallback);
    fallbackRow->setContentsMargins(indent, 0, 0, 0);
    fallbackRow->setSpacing(8);
    auto* fallbackLabel = label(localized("protocol.page.fallback.title"), 13, viewFallback);
    fallbackLabel->setWordWrap(true);  // the German text takes two lines beside the switch
    fallbackRow->addWidget(fallbackLabel, 1);
    lblStatusFallback = label("", 13, viewFallback);
    lblStatusFallback->setObjectName(QStringLiteral("lblStatusFallback"));
    fallbackRow->addWidget(lblStatusFallback);
    btnConnectToFallback = imageButton(viewFallback, QSize(40, 24));
    btnConnectToFallback->setObjectName(QStringLiteral("btnConnectToFallback"));
    btnConnectToFallback->setCheckable(true);
    connect(btnConnectToFallback, &QToolButton::clicked, this, [this] { fallbackValueChanged(); });
    fallbackRow->addWidget(btnConnectToFallback);
    manualColumn->addWidget(viewFallback);
    manualColumn->addStretch(1);
    cardColumn->addWidget(viewManual);
    // These labels are recoloured, and enabled or disabled, together by applyOptionColor.
    optionLabels_ = {lblSelectedProtocol, protocolLabel, fallbackLabel, lblStatusFallback};
    column->addWidget(card);

    // The system extension's pending step.
    viewSystemExtension = new QWidget(view);
    viewSystemExtension->setObjectName(QStringLiteral("viewSystemExtension"));
    viewSystemExtension->setAttribute(Qt::WA_StyledBackground, true);
    // The panel starts at the current extensionHeight_, so a page built after the panel folded
    // starts folded.
    viewSystemExtension->setFixedHeight(extensionHeight_);
    auto* extensionRow = new QHBoxLayout(viewSystemExtension);
    extensionRow->setContentsMargins(16, 10, 16, 10);
    extensionRow->setSpacing(12);
    systemExtensionMessage = label("", 13, viewSystemExtension);
    systemExtensionMessage->setObjectName(QStringLiteral("systemExtensionMessage"));
    systemExtensionMessage->setWordWrap(true);
    extensionRow->addWidget(systemExtensionMessage, 1);
    systemExtensionButton = new QPushButton(viewSystemExtension);
    systemExtensionButton->setObjectName(QStringLiteral("systemExtensionButton"));
    systemExtensionButton->setFont(systemFont(13));
    systemExtensionButton->setMinimumSize(126, 30);
    systemExtensionButton->setCursor(Qt::PointingHandCursor);
    systemExtensionButton->setFocusPolicy(Qt::NoFocus);
    extensionRow->addWidget(systemExtensionButton);
    column->addWidget(viewSystemExtension);
    column->addStretch(1);
    setView(view);
    // The preferences window takes this size for the page when its tab is selected.
    setPreferredContentSize(QSize(560, 420));

    // What the scene binds: the panel's texts and the option texts' colour.
    bindings_.push_back(systemExtensionErrorMessage.observe(
        [this](const std::string& text) {
            if (systemExtensionMessage) systemExtensionMessage->setText(QString::fromStdString(text));
        },
        true));
    bindings_.push_back(systemExtensionButtonTitle.observe(
        [this](const std::string& text) {
            if (systemExtensionButton) systemExtensionButton->setText(QString::fromStdString(text));
        },
        true));
    // The texts are observed with true and the colour with false. The colour is applied by
    // applyLook right after, in any case.
    bindings_.push_back(colorsProtocolsOptionLabel.observe([this](const QColor&) { applyOptionColor(); }, false));
    applyLook();
}

void ProtocolsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& center = NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(PreservedPreferences::preferencesRefreshedNotification,
                                            [this](const Notification&) { preferencesCleared(); }));
    // Each click runs whichever action updateSystemExtensionView chose last. The button does
    // nothing before one is chosen.
    connect(systemExtensionButton, &QPushButton::clicked, this, [this] {
        if (extensionAction_) extensionAction_();
    });
    model_->delegate = this;
    // The SDK's extension delegate reports from its own thread, and the stores announce a status
    // before they write it: the panel reads it from the main queue.
    observers_.push_back(center.addObserver(AppPreferences::extensionStatusChangedNotification, [this](const Notification&) {
        // The update is queued to the page's thread, so the status is read after the store has
        // written it, not when the notification is sent.
        QMetaObject::invokeMethod(this, [this] { updateSystemExtensionView(); }, Qt::QueuedConnection);
    }));
    // activated fires only for a user's choice, so filling the pop-up in reloadProtocolsDropDown
    // does not trigger a new selection.
    connect(protocolsDropDown, &QComboBox::activated, this, [this](int) { protocolSelectionChanged(); });
    backButton->setVisible(showsBackButton);
    refreshProtocolMode();
    // The same settings on another page or in the other window: shown here at once.
    observers_.push_back(followStoredSettings({"automaticProtocol", "selectedProtocol", "connectToFallback"}, this, [this] {
        refreshProtocolMode();
        setConnectToFallback(connectToFallback());
        refreshOptionColors();
        reloadProtocolsDropDown();
    }));
}

void ProtocolsViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    // The back button's visibility is set again in case showsBackButton changed since loading.
    backButton->setVisible(showsBackButton);
    // Automatic or manual as stored now: another page or clearing may have changed it.
    refreshProtocolMode();
    setConnectToFallback(connectToFallback());
    updateSystemExtensionView();
    refreshOptionColors();
    reloadProtocolsDropDown();
    applyLook();
}

void ProtocolsViewController::applyLook() {
    // The look of the window the page is in.
    const appkit::Appearance look = effectiveAppearance(view());
    // Each colour is resolved for the window's current appearance and written as #AARRGGBB. The
    // given colour is used when no named colour exists.
    const auto hex = [look](std::string_view name, QColor fallback) { return appkit::colorNamed(name, look, fallback).name(QColor::HexArgb); };
    view()->setStyleSheet(
        QStringLiteral("#ProtocolsView { background: %1; } QLabel { color: %2; } #ProtocolsDetails { color: %3; }"
                       "#ProtocolsCard { background: %4; border-radius: 12px; } #ProtocolsRule { background: %5; }"
                       "#viewSystemExtension { background: %4; border: 1px solid %5; border-left: 3px solid %6; border-radius: 12px; }"
                       "#systemExtensionMessage { color: %2; }"
                       "#systemExtensionButton { background: %7; color: %8; border: none; border-radius: 8px; padding: 4px 12px; }"
                       "#ProtocolsBack { color: %7; border: none; font-size: 13px; padding: 2px 4px; text-align: left; }"
                       "QComboBox { color: %2; background: %1; border: 1px solid %5; border-radius: 6px; padding: 2px 8px; }"
                       "QComboBox::drop-down { border: none; width: 22px; }"
                       "QComboBox::down-arrow { image: url(%9); width: 12px; height: 12px; }"
                       "QComboBox QAbstractItemView { color: %2; background: %4; selection-background-color: %7; }")
            .arg(hex("WindowBackground", Qt::white), hex("HeadingText", Qt::black), hex("TabText", Qt::gray),
                 hex("BottomColor", Qt::white), hex("Separator", Qt::lightGray), hex("ThemeColor", Qt::blue),
                 hex("ThemeColor", Qt::blue), hex("PopupOKTextColorNew", Qt::white))
            .arg(QString::fromStdString(Bundle::main().pathForResource("arrow_detail_down", "svg", "Images").value_or("").string())));
    // The first arg call fills %1 to %8. The second fills %9 with the arrow image's path, which is
    // empty when the resource is missing.
    applyOptionColor();
}

void ProtocolsViewController::applyOptionColor() {
    // The plum of the option texts reads only on a light ground; on a dark one the heading colour
    // takes its place, at the same strength.
    QColor shown = colorsProtocolsOptionLabel.value();
    // Only the alpha is carried over. Example: in automatic mode on a dark window, the option
    // labels get the dark heading colour at alpha 0.3 and are disabled.
    if (isViewLoaded() && effectiveAppearance(view()) == appkit::Appearance::Dark) {
        const qreal alpha = shown.alphaF();
        shown = appkit::colorNamed("HeadingText", appkit::Appearance::Dark, Qt::white);
        shown.setAlphaF(alpha);
    }
    // Faded, the options do not apply (automatic mode): they are disabled texts, not body text.
    for (QLabel* l : optionLabels_) {
        if (!l) continue;
        l->setStyleSheet(QStringLiteral("color: %1;").arg(shown.name(QColor::HexArgb)));
        l->setEnabled(shown.alphaF() >= 1.0);
    }
}

// ---- modes

void ProtocolsViewController::refreshProtocolMode() {
    // Sets both radio images and the manual section's height from the stored mode. In manual mode
    // the extension panel shows unless the extension is installed; in automatic mode it is always
    // hidden.
    if (!automaticProtocol()) {
        setImage(btnAutomatic2, "sortRadioUnselected");
        setImage(btnManual2, "radioActive");
        setManualSectionVisible(true);
        viewSystemExtension->setHidden(systemExtensionInstalled.value());
    } else {
        setImage(btnAutomatic2, "radioActive");
        setManualSectionVisible(false);
        setImage(btnManual2, "sortRadioUnselected");
        viewSystemExtension->setHidden(true);
    }
}

void ProtocolsViewController::refreshOptionColors() {
    const bool manual = !automaticProtocol();
    colorsProtocolsOptionLabel.set(optionColor(manual));
    // Also hides the panel in automatic mode and when installed, so colours and panel stay in
    // step.
    if (viewSystemExtension) viewSystemExtension->setHidden(!manual || systemExtensionInstalled.value());
}

void ProtocolsViewController::animateHeight(int& height, QPointer<QVariantAnimation>& running, int to,
                                            std::function<void()> done) {
    // Any animation still running for the same section is stopped first, and the new one starts
    // from the current height. Reversing a fold halfway continues from where it was instead of
    // jumping.
    if (running) running->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(height);
    animation->setEndValue(to);
    int* target = &height;
    // The height's address picks the widget: manualHeight_ drives the manual host, and any other
    // height drives the extension panel.
    QWidget* view = target == &manualHeight_ ? viewManual.data() : viewSystemExtension.data();
    QPointer<QWidget> guarded(view);
    connect(animation, &QVariantAnimation::valueChanged, this, [target, guarded](const QVariant& value) {
        *target = value.toInt();
        if (guarded) guarded->setFixedHeight(*target);
    });
    // On finishing, the exact end height is set, then the done callback runs. DeleteWhenStopped
    // frees the animation, and the QPointer in running then reads null.
    connect(animation, &QAbstractAnimation::finished, this, [target, guarded, to, done = std::move(done)] {
        *target = to;
        if (guarded) guarded->setFixedHeight(to);
        if (done) done();
    });
    running = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProtocolsViewController::setManualSectionVisible(bool visible) {
    // The fallback row is shown only after the section has fully expanded, and hidden before it
    // folds, so it never shows squeezed.
    if (visible) {
        animateHeight(manualHeight_, manualAnimation_, kManualExpandedHeight, [this] {
            if (viewFallback) viewFallback->setHidden(false);
        });
    } else {
        if (viewFallback) viewFallback->setHidden(true);
        animateHeight(manualHeight_, manualAnimation_, kManualCollapsedHeight);
    }
}

void ProtocolsViewController::showAutomatic() {
    setImage(btnAutomatic2, "radioActive");
    setManualSectionVisible(false);
    setImage(btnManual2, "sortRadioUnselected");
    setAutomaticProtocol(true);
}

void ProtocolsViewController::automaticValueChanged() {
    if (automaticProtocol()) return;
    // While connected, switching to automatic needs a reconnect question. The choice is applied
    // only if the page still exists when the answer comes.
    if (hooks_.vpnStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected)) {
        // Nothing changes until the reconnect question is answered.
        model_->confirmProtocolChange(model_->preservedPreference.selectedProtocol(),
                                      [this, alive = QPointer<ProtocolsViewController>(this)](bool accepted) {
                                          if (alive) applyAutomaticChoice(accepted);
                                      });
        return;
    }
    showAutomatic();
}

// A refusal puts the page back in manual mode, with radio images, stored value and expanded
// section.
void ProtocolsViewController::applyAutomaticChoice(bool accepted) {
    if (accepted) {
        showAutomatic();
        return;
    }
    setImage(btnAutomatic2, "sortRadioUnselected");
    setImage(btnManual2, "radioActive");
    setAutomaticProtocol(false);
    setManualSectionVisible(true);
}

// Leaving automatic mode always asks first. Each answer is dropped if the page is gone by then.
void ProtocolsViewController::manualValueChanged() {
    if (!automaticProtocol()) return;
    QPointer<ProtocolsViewController> page(this);
    hooks_.askAutomaticOff([page] { if (page) page->switchToManual(); },
                           [page] { if (page) page->stayAutomatic(); });
}

void ProtocolsViewController::switchToManual() {
    setImage(btnAutomatic2, "sortRadioUnselected");
    setImage(btnManual2, "radioActive");
    setAutomaticProtocol(false);
    setManualSectionVisible(true);
}

void ProtocolsViewController::stayAutomatic() {
    setImage(btnAutomatic2, "radioActive");
    setManualSectionVisible(false);
    setImage(btnManual2, "sortRadioUnselected");
    btnManual2->setEnabled(true);
    setAutomaticProtocol(true);
}

// Cleared preferences fall back to automatic mode, which is stored and shown.
void ProtocolsViewController::preferencesCleared() {
    model_->preservedPreference.setAutomaticProtocol(true);
    refreshProtocolMode();
}

}  // namespace morvex
