/*
 * Drives the profile page: loadView builds the widgets once, the public fields hold what the page
 * shows, and refreshView copies those fields into the widgets whenever they change. viewDidLoad
 * subscribes to sign-in and account-change notifications; viewWillAppear resets the fields and
 * calls fetchProfile, which asks the model for the profile and hands the answer to applyProfile.
 * Labels are found again by the object names addField gives them, so those names and the table in
 * refreshView must stay in step. Asynchronous callbacks go through a QPointer and the controller's
 * lifetime guard, so a destroyed page ignores late answers.
 */
#include "ui/account/ProfileViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "alerts/Alert.h"
#include "appkit/Images.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"
#include "model/WebLink.h"
#include "session/SwitchAccountModel.h"
#include "session/UserAuthentication.h"
#include "state/User.h"
#include "ui/account/AccountPage.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LayerViews.h"
#include "appkit/ServiceText.h"
#include "ui/kit/ToastView.h"
#include "flows/MorvexVPNService.h"

namespace morvex {

using account::qs;

namespace {

// A default-constructed User and fresh preference and authentication objects, with the shared
// networking client and the service's event tracker.
std::unique_ptr<ProfileModel> defaultModel() {
    User user;
    return std::make_unique<ProfileModel>(Networking::shared(), user, MorvexVPNService::makeEventTracker(),
                                          PreservedPreferences(), UserAuthentication());
}

// Empty service values show as "---" rather than a blank line.
std::string orPlaceholder(const std::string& text) {
    return text.empty() ? std::string(ProfileViewController::kPlaceholder) : text;
}

// A caption over a value in a box of the card; the box is what carries the tool tip.
CustomView* addField(QGridLayout* grid, int row, int column, const QString& caption, const char* valueName,
                     QLabel** captionLabel = nullptr) {
    // The grid must already be installed on the card, since the card is taken as the grid's parent
    // widget.
    QWidget* card = grid->parentWidget();
    auto* box = new CustomView(card);
    // Names follow one scheme: "<name>View" for the box, "<name>Caption" for the caption and the
    // bare name for the value, which is the name refreshView looks up.
    box->setObjectName(QString::fromLatin1(valueName) + QStringLiteral("View"));
    auto* column_ = new QVBoxLayout(box);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
    QLabel* title = account::makeLabel(box, caption, "TabText", 13);
    title->setObjectName(QString::fromLatin1(valueName) + QStringLiteral("Caption"));
    auto* valueRow = new QHBoxLayout;
    valueRow->setSpacing(6);
    QLabel* value = account::makeLabel(box, qs(std::string(ProfileViewController::kPlaceholder)), "HeadingText", 14);
    value->setObjectName(QString::fromLatin1(valueName));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Every value line is as tall as the one with the copy button, so the two columns line up.
    value->setFixedHeight(20);
    valueRow->addWidget(value);
    valueRow->addStretch(1);
    column_->addWidget(title);
    column_->addLayout(valueRow);
    grid->addWidget(box, row, column);
    if (captionLabel) *captionLabel = title;
    return box;
}

}  // namespace

ProfileViewController::ProfileViewController(QObject* parent) : ProfileViewController(defaultModel(), parent) {}

// A null model is replaced by the default one, so model_ is never null afterwards.
ProfileViewController::ProfileViewController(std::unique_ptr<ProfileModel> model, QObject* parent)
    : ViewController(parent), model_(model ? std::move(model) : defaultModel()) {
    // Set before loadView, because the expiry caption is created from this text.
    expiryCaption = localized("profile.expires.on");
}

ProfileViewController::~ProfileViewController() = default;

bool ProfileViewController::showCopyUsername() const { return !username.empty() && username != kPlaceholder; }

void ProfileViewController::loadView() {
    QVBoxLayout* column = nullptr;
    QWidget* page = account::makePage("ProfileView", account::text("profile.title"), &column);

    statusRow = new QWidget(page);
    statusRow->setObjectName(QStringLiteral("profileStatus"));
    auto* status = new QHBoxLayout(statusRow);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(12);
    statusLabel = account::makeLabel(statusRow, QString(), "TabText", 13);
    statusLabel->setObjectName(QStringLiteral("profileStatusText"));
    statusLabel->setWordWrap(true);
    retryButton = account::makeButton(statusRow, account::text("retry"), false);
    retryButton->setObjectName(QStringLiteral("profileRetry"));
    // Retry runs the same request as an appearance, without resetting the fields first.
    connect(retryButton, &QPushButton::clicked, this, [this] { fetchProfile(); });
    status->addWidget(statusLabel, 1);
    status->addWidget(retryButton);
    // Hidden until refreshView sees a load in progress or a failure.
    statusRow->hide();
    column->addWidget(statusRow);

    auto* card = new CustomView(page);
    card->setObjectName(QStringLiteral("accountCard"));
    card->setBackgroundColor(ThemedColor::colorNamed("BottomColor"));
    card->setCornerRadius(12);
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(16);
    emailView = addField(grid, 0, 0, account::text("profile.email"), "email");
    usernameView = addField(grid, 0, 1, account::text("profile.username"), "username");
    addField(grid, 1, 0, account::text("profile.subscription.type"), "subscriptionType");
    addField(grid, 1, 1, account::text("profile.subscription.status"), "subscriptionStatus");
    addField(grid, 2, 0, account::text("profile.billing.cycle"), "billingCycle");
    QLabel* caption = nullptr;
    addField(grid, 2, 1, qs(expiryCaption), "expiry", &caption);
    // Kept so refreshView can retitle and recolour the caption when the account turns out to be
    // expired.
    lblExpire = caption;
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    copyUsernameButton = new QToolButton(usernameView);
    copyUsernameButton->setObjectName(QStringLiteral("copyUsername"));
    copyUsernameButton->setIcon(appkit::imageNamed("ProfileUsernameCopy"));
    copyUsernameButton->setIconSize(QSize(16, 16));
    copyUsernameButton->setFixedSize(20, 20);
    copyUsernameButton->setAutoRaise(true);
    copyUsernameButton->setCursor(Qt::PointingHandCursor);
    copyUsernameButton->setToolTip(account::text("profile.copy.username"));
    // This relies on addField's layout, where item 0 is the caption and item 1 is the value row;
    // the button goes at index 1, between the value and the stretch.
    if (auto* valueRow = qobject_cast<QHBoxLayout*>(usernameView->layout()->itemAt(1)->layout()))
        valueRow->insertWidget(1, copyUsernameButton);
    connect(copyUsernameButton, &QToolButton::clicked, this, [this] { copyUsernameClicked(); });
    column->addWidget(card);

    addonsSection = new CustomView(page);
    addonsSection->setObjectName(QStringLiteral("addonsSection"));
    // addonsSection is held as a QWidget pointer, so a cast is needed to reach the CustomView
    // styling calls.
    static_cast<CustomView*>(addonsSection.data())->setBackgroundColor(ThemedColor::colorNamed("BottomColor"));
    static_cast<CustomView*>(addonsSection.data())->setCornerRadius(12);
    auto* addons = new QVBoxLayout(addonsSection);
    addons->setContentsMargins(20, 14, 20, 14);
    addons->setSpacing(8);
    addons->addWidget(account::makeLabel(addonsSection, account::text("profile.addons"), "HeadingText", 14, true));
    addonsTable = new QTableWidget(0, 3, addonsSection);
    addonsTable->setObjectName(QStringLiteral("addonsTable"));
    addonsTable->setHorizontalHeaderLabels({account::text("profile.addons.name"), account::text("profile.addons.status"), account::text("profile.addons.expiry")});
    addonsTable->verticalHeader()->hide();
    addonsTable->horizontalHeader()->setStretchLastSection(true);
    addonsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    addonsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    addonsTable->setSelectionMode(QAbstractItemView::NoSelection);
    addonsTable->setFocusPolicy(Qt::NoFocus);
    addonsTable->setFrameShape(QFrame::NoFrame);
    addonsTable->setShowGrid(false);
    // This 28-pixel row height is the same one refreshView uses to size the table to its rows.
    addonsTable->verticalHeader()->setDefaultSectionSize(28);
    addonsTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addonsTable->setStyleSheet(QStringLiteral("QTableWidget{background:transparent;color:%1;}"
                                              "QHeaderView{background:transparent;}"
                                              "QHeaderView::section{background:transparent;border:none;"
                                              "border-bottom:1px solid %2;color:%3;padding:2px 4px;}")
                                   .arg(account::namedColor(page, "HeadingText").name(), account::namedColor(page, "Separator").name(),
                                        account::namedColor(page, "TabText").name()));
    addons->addWidget(addonsTable);
    QLabel* none = account::makeLabel(addonsSection, account::text("profile.addons.none"), "TabText", 13);
    none->setObjectName(QStringLiteral("noAddons"));
    addons->addWidget(none);
    pinvaultOffer = new QWidget(addonsSection);
    pinvaultOffer->setObjectName(QStringLiteral("pinvaultOffer"));
    auto* offer = new QHBoxLayout(pinvaultOffer);
    offer->setContentsMargins(0, 0, 0, 0);
    QLabel* offerText = account::makeLabel(pinvaultOffer, account::text("profile.pinvault.message"), "HeadingText", 13);
    offerText->setWordWrap(true);
    offer->addWidget(offerText, 1);
    QPushButton* getAddon = account::makeButton(pinvaultOffer, account::text("profile.pinvault.button"), false);
    getAddon->setObjectName(QStringLiteral("getPinvault"));
    // The offer opens the same auto-login link as the member-area button.
    connect(getAddon, &QPushButton::clicked, this, [this] { memberAreaClicked(); });
    offer->addWidget(getAddon);
    addons->addWidget(pinvaultOffer);
    column->addWidget(addonsSection);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    memberAreaButton = account::makeButton(page, account::text("profile.member.area"));
    memberAreaButton->setObjectName(QStringLiteral("memberArea"));
    connect(memberAreaButton, &QPushButton::clicked, this, [this] { memberAreaClicked(); });
    switchAccountButton = account::makeButton(page, account::text("profile.switch.account"), false);
    switchAccountButton->setObjectName(QStringLiteral("switchAccount"));
    connect(switchAccountButton, &QPushButton::clicked, this, [this] { switchAccountClicked(); });
    logoutButton = account::makeButton(page, account::text("logout"), false);
    logoutButton->setObjectName(QStringLiteral("logout"));
    connect(logoutButton, &QPushButton::clicked, this, [this] { logoutClicked(); });
    buttons->addWidget(memberAreaButton);
    buttons->addWidget(switchAccountButton);
    buttons->addStretch(1);
    buttons->addWidget(logoutButton);
    column->addLayout(buttons);
    // refreshView returns early until the view is loaded, so it only takes effect after setView.
    setView(page);
    refreshView();
}

void ProfileViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    // The notification callbacks may outlive the controller; the QPointer turns them into no-ops
    // once it is destroyed.
    QPointer<ProfileViewController> self(this);
    observers_.push_back(centre.addObserver(UserLoggedInChangedNotification, [self](const Notification&) {
        if (self) self->loggedInPreferenceChanged();
    }));
    observers_.push_back(centre.addObserver(VPNAccountDidChangeNotification, [self](const Notification&) {
        if (self) self->vpnAccountDidChange();
    }));
}

void ProfileViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    // resetProfileFields sets these three messages to the placeholder, and they are put back to
    // none here; it also clears hideMemberAreaButton, which is why that flag is recomputed
    // afterwards.
    resetProfileFields();
    subscriptionStatusMessage.reset();
    expiryReason.reset();
    gracePeriodMessage.reset();
    recomputeMemberAreaButton();
    fetchProfile();
}

void ProfileViewController::recomputeMemberAreaButton() {
    // Only test group B hides the button; any other group or no group shows it.
    hideMemberAreaButton = model_->preservedPreferences.userTestGroup() == PreservedPreferences::TestGroup::GroupB;
}

void ProfileViewController::logoutClicked() { Alert().showQuitWarning(); }

void ProfileViewController::memberAreaClicked() {
    const User& user = model_->user;
    // If no link can be built, nothing opens.
    if (auto url = user.urlWithIdentityQuery(WebLink::AutoLoginAppLink, "", user.vpnUsername().value_or("")))
        account::openWebPage(*url);
}

void ProfileViewController::switchAccountClicked() {
    NotificationCenter::defaultCenter().post(SwitchAccountModel::showVPNAccountsNotification);
}

void ProfileViewController::copyUsernameClicked() {
    // Nothing is copied while the user name is empty or still "---".
    if (!showCopyUsername()) return;
    QApplication::clipboard()->setText(qs(username));
    // The toast needs a shown window; with none the text is still copied, silently.
    if (appkit::Window* shown = window()) showToast(shown, localized("profile.username.copied"), 1.0);
}

void ProfileViewController::loggedInPreferenceChanged() {
    // Blank strings rather than "---", and the loading flags and add-ons stay as they were.
    clearProfileFields();
    refreshView();
}

void ProfileViewController::vpnAccountDidChange() {
    // No reset here, so the previous account's values stay visible while the new request runs.
    recomputeMemberAreaButton();
    fetchProfile();
}

void ProfileViewController::resetProfileFields() {
    const std::string none(kPlaceholder);
    email = username = subscriptionType = subscriptionStatus = expiry = billingCycle = none;
    expiryReason = gracePeriodMessage = subscriptionStatusMessage = none;
    // hideMemberAreaButton also goes back to false here; callers that care recompute it.
    loadingProfile = hidePinvaultAddon = hideAddonsTableView = hideMemberAreaButton = showAddonsSection = false;
    loadError.reset();
    vpnAccountCount = 0;
    activeAddonsContent.clear();
    refreshView();
}

// This leaves flags, counts and add-ons alone and does not refresh the view;
// loggedInPreferenceChanged refreshes afterwards.
void ProfileViewController::clearProfileFields() {
    email.clear();
    username.clear();
    subscriptionType.clear();
    subscriptionStatus.clear();
    billingCycle.clear();
    expiry.clear();
    expiryReason.reset();
    gracePeriodMessage.reset();
    subscriptionStatusMessage.reset();
}

void ProfileViewController::fetchProfile() {
    const auto accounts = model_->preservedPreferences.vpnAccounts();
    // With no stored VPN user name and no saved accounts there is nothing to ask for: the fields
    // return to "---" and no request is made.
    if (!model_->user.vpnUsername() && accounts.empty()) {
        resetProfileFields();
        return;
    }
    loadingProfile = true;
    loadError.reset();
    // This count drives the switch-account button; two saved accounts give 2, so the button shows.
    vpnAccountCount = static_cast<int>(accounts.size());
    refreshView();
    QPointer<ProfileViewController> self(this);
    // The guard drops answers that arrive after lifetime_ ends, and the QPointer check skips them
    // if the controller is gone.
    model_->fetchProfile(lifetime_.guard([self](Result<ProfileResponseModel> result) {
        if (self) self->applyProfile(result);
    }));
}

void ProfileViewController::applyProfile(const Result<ProfileResponseModel>& result) {
    // Loading ends whether the answer succeeded or failed.
    loadingProfile = false;
    // A failure sets only the message; the values already shown stay as they are.
    if (!result) {
        loadError = localized("profile.load.failed");
        refreshView();
        return;
    }
    loadError.reset();
    const ProfileResponseModel& profile = *result;
    // The tool tips keep the service's raw values, even when they are empty, while the fields show
    // "---" for empty values.
    usernameToolTip = profile.vpnUsername;
    emailToolTip = profile.email;
    email = orPlaceholder(profile.email);
    // The page names the account in use on this device, which an account switch may have changed
    // since the service answered.
    username = orPlaceholder(model_->user.vpnUsername().value_or(""));
    subscriptionType = orPlaceholder(account::codeText(profile.clientType));
    subscriptionStatus = orPlaceholder(account::codeText(profile.status));
    billingCycle = orPlaceholder(account::codeText(profile.billingCycle));
    // The match is exact and case-sensitive, so "Expired" does not count as expired.
    const bool expired = profile.status == "expired";
    expiryTextColor = expired ? "Error" : "HeadingText";
    expiryCaption = localized(expired ? "profile.expires" : "profile.expires.on");
    expiryCaptionColor = expired ? "Error" : "TabText";
    expiry = profile.expiryDate.empty() ? std::string(kPlaceholder) : ProfileModel::formattedDate(profile.expiryDate);
    // The table lists the add-ons the answer names; without this it would stay empty for good.
    activeAddonsContent = profile.activeAddons.value_or(std::vector<ActiveAddon>{});
    hideAddonsTableView = activeAddonsContent.empty();
    const User& stored = model_->user;
    // Without the stored password-manager flag the offer is always hidden; with it, the offer is
    // hidden once the model finds the add-on among the stored active add-ons.
    hidePinvaultAddon = stored.passwordManager() ? model_->hasPinvaultAddon(stored.activeAddons()) : true;
    showAddonsSection = model_->preservedPreferences.isB2C();
    refreshView();
}

QLabel* ProfileViewController::valueLabel(const char* name) const {
    // findChild searches the whole view by object name; before the view is loaded there is nothing
    // to search, and the result is null.
    return isViewLoaded() ? const_cast<ProfileViewController*>(this)->view()->findChild<QLabel*>(QString::fromLatin1(name))
                          : nullptr;
}

void ProfileViewController::refreshView() {
    if (!isViewLoaded()) return;
    if (statusRow) {
        // The row shows while a request runs and after a failure, and stays hidden after a
        // success.
        statusRow->setVisible(loadingProfile || loadError);
        const QString loading = account::text("loading") + QStringLiteral("…");
        if (loadError) appkit::setServiceText(statusLabel, *loadError);
        else statusLabel->setText(loading);
        account::setTextColor(statusLabel, account::namedColor(statusLabel, loadError ? "Error" : "TabText"));
        // Retry is offered only after a failure, never while loading.
        retryButton->setVisible(loadError.has_value());
    }
    // The first member of each pair is the object name addField gave the value label.
    const std::pair<const char*, const std::string*> texts[] = {
        {"email", &email},       {"username", &username},         {"subscriptionType", &subscriptionType},
        {"expiry", &expiry},     {"billingCycle", &billingCycle}, {"subscriptionStatus", &subscriptionStatus},
    };
    for (const auto& [name, text] : texts)
        if (QLabel* label = valueLabel(name)) appkit::setServiceText(label, *text);
    if (QLabel* date = valueLabel("expiry"))
        account::setTextColor(date, account::namedColor(date, expiryTextColor.value_or("HeadingText")));
    if (lblExpire) {
        lblExpire->setText(qs(expiryCaption));
        account::setTextColor(lblExpire, account::namedColor(lblExpire, expiryCaptionColor));
    }
    if (usernameView) usernameView->setToolTip(appkit::serviceToolTip(qs(usernameToolTip)));
    if (emailView) emailView->setToolTip(appkit::serviceToolTip(qs(emailToolTip)));
    if (copyUsernameButton) copyUsernameButton->setVisible(showCopyUsername());
    if (memberAreaButton) memberAreaButton->setVisible(!hideMemberAreaButton);
    // vpnAccountCount is 0 after a reset, so the button stays hidden until a fetch has counted the
    // saved accounts.
    if (switchAccountButton) switchAccountButton->setVisible(vpnAccountCount > 1);
    if (addonsSection) addonsSection->setVisible(showAddonsSection);
    if (pinvaultOffer) pinvaultOffer->setVisible(!hidePinvaultAddon);
    if (addonsTable) {
        addonsTable->setVisible(!hideAddonsTableView);
        // The rows are rebuilt from activeAddonsContent on every refresh, and setItem replaces
        // each earlier item.
        addonsTable->setRowCount(static_cast<int>(activeAddonsContent.size()));
        // As tall as its rows: the section grows with the list instead of scrolling a short one.
        addonsTable->setFixedHeight(addonsTable->horizontalHeader()->sizeHint().height() + 28 * addonsTable->rowCount() + 2);
        for (int row = 0; row < addonsTable->rowCount(); ++row) {
            const ActiveAddon& addon = activeAddonsContent[static_cast<std::size_t>(row)];
            const std::string cells[] = {addon.title, account::codeText(addon.status), ProfileModel::formattedDate(addon.expiry)};
            for (int c = 0; c < 3; ++c) addonsTable->setItem(row, c, new QTableWidgetItem(qs(cells[c])));
        }
    }
    // The "none" line shows only when neither the table nor the password-manager offer is visible.
    if (QLabel* none = valueLabel("noAddons")) none->setVisible(hideAddonsTableView && hidePinvaultAddon);
}

}  // namespace morvex
