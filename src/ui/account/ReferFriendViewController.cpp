/*
 * Builds the refer-a-friend account page: a card with the referral link, copy, email and share
 * buttons, a learn-more link and a back button. Each time the page appears it asks the model for
 * the link, and the reply stores either the link or an error message. refreshView pushes that
 * state into the labels, and it does nothing until the view has been loaded. Copy, email and share
 * all read the stored optional referralLink and pass it to the model's static text helpers. Mail
 * goes through the composeMail hook, while the share button pops up a menu built by
 * proposedServices and then sharingServices.
 */
#include "ui/account/ReferFriendViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "alerts/BaseViewController.h"
#include "appkit/Images.h"
#include "appkit/Window.h"
#include "foundation/BundleResources.h"
#include "foundation/NotificationCenter.h"
#include "model/WebLink.h"
#include "ui/shell/ModelDefaults.h"
#include "model/WebLinks.h"
#include "ui/account/AccountPage.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LayerViews.h"
#include "ui/kit/ToastView.h"
#include "appkit/ServiceText.h"

namespace morvex {

using account::qs;

namespace {

// How long, in seconds, the toast confirming a copy stays up.
constexpr double kToastSeconds = 1.0;

// Subject and body go in as query items, so QUrlQuery encodes them into the URL, and an empty
// subject is left out. For example, subject "Hi" and body "x" give mailto:?subject=Hi&body=x. The
// result is whether the desktop could open the URL.
bool composeWithMailProgram(const std::string& subject, const std::string& body) {
    QUrl mail(QStringLiteral("mailto:"));
    QUrlQuery query;
    if (!subject.empty()) query.addQueryItem(QStringLiteral("subject"), QString::fromStdString(subject));
    query.addQueryItem(QStringLiteral("body"), QString::fromStdString(body));
    mail.setQuery(query);
    return QDesktopServices::openUrl(mail);
}

// Clearing first drops every format the clipboard held, so afterwards only this plain text is on
// it.
void putOnClipboard(const std::string& text) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

}  // namespace

// Delegates with the factory-made model and empty hooks, so the second constructor fills in every
// default.
ReferFriendViewController::ReferFriendViewController(QObject* parent)
    : ReferFriendViewController(makeReferAFriendModel(), Hooks{}, parent) {}

// A null model is replaced by the factory one, so model_ is never null after construction. An
// empty composeMail hook gets the mail-program default, which is why inviteByEmail and the share
// entry call it without checking.
ReferFriendViewController::ReferFriendViewController(std::unique_ptr<ReferAFriendModel> model, Hooks hooks, QObject* parent)
    : ViewController(parent), model_(model ? std::move(model) : makeReferAFriendModel()), hooks_(std::move(hooks)) {
    if (!hooks_.composeMail) hooks_.composeMail = composeWithMailProgram;
}

ReferFriendViewController::~ReferFriendViewController() = default;

// Keeps the link label, error label and buttons as members for later updates. setView must come
// before refreshView, because refreshView returns early while no view is loaded.
void ReferFriendViewController::loadView() {
    QVBoxLayout* column = nullptr;
    QWidget* page = account::makePage("ReferFriendView", account::text("refer.title"), &column);

    auto* card = new CustomView(page);
    card->setObjectName(QStringLiteral("referCard"));
    card->setBackgroundColor(ThemedColor::colorNamed("BottomColor"));
    card->setCornerRadius(12);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(20, 20, 20, 20);
    inside->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    auto* gift = new QLabel(card);
    gift->setPixmap(appkit::imageNamed("ReferFriendGift", QSize(40, 40)));
    head->addWidget(gift, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(account::makeLabel(card, account::text("refer.headline"), "HeadingText", 16, true));
    QLabel* message = account::makeLabel(card, account::text("refer.message"), "TabText", 14);
    message->setWordWrap(true);
    words->addWidget(message);
    head->addLayout(words, 1);
    inside->addLayout(head);
    inside->addSpacing(6);

    inside->addWidget(account::makeLabel(card, account::text("refer.link.caption"), "TabText", 13));
    auto* linkBox = new CustomView(card);
    linkBox->setBorderWidth(1);
    linkBox->setBorderColor(ThemedColor::colorNamed("Separator"));
    linkBox->setCornerRadius(10);
    auto* linkRow = new QHBoxLayout(linkBox);
    linkRow->setContentsMargins(12, 8, 12, 8);
    // Starts with the loading text until a link arrives. It can be selected by mouse, so the link
    // can also be copied by hand.
    linkLabel = account::makeLabel(linkBox, account::text("refer.link.loading"), "HeadingText", 14);
    linkLabel->setObjectName(QStringLiteral("referralLink"));
    linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    linkRow->addWidget(linkLabel, 1);
    inside->addWidget(linkBox);
    // Starts empty; refreshView fills it and shows it only while an error message is stored.
    errorLabel = account::makeLabel(card, {}, "Error", 13);
    errorLabel->setObjectName(QStringLiteral("errorMessage"));
    errorLabel->setWordWrap(true);
    inside->addWidget(errorLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    copyButton = account::makeButton(card, account::text("refer.a.friend.sharing.copylink"));
    copyButton->setObjectName(QStringLiteral("copyLink"));
    // Each connection uses this as its context, so the lambdas stop firing once the controller is
    // destroyed.
    connect(copyButton, &QPushButton::clicked, this, [this] { copyReferralLink(); });
    emailButton = account::makeButton(card, account::text("refer.invite.email"), false);
    emailButton->setObjectName(QStringLiteral("inviteEmail"));
    connect(emailButton, &QPushButton::clicked, this, [this] { inviteByEmail(); });
    shareButton = account::makeButton(card, account::text("refer.share"), false);
    shareButton->setObjectName(QStringLiteral("share"));
    connect(shareButton, &QPushButton::clicked, this, [this] { shareAppButtonClicked(); });
    buttons->addWidget(copyButton);
    buttons->addWidget(emailButton);
    buttons->addWidget(shareButton);
    buttons->addStretch(1);
    inside->addLayout(buttons);
    column->addWidget(card);

    // Its text is set in viewWillAppear, not here. Any activated link runs learnFromHere, whatever
    // its href.
    lblLearn = new QLabel(page);
    lblLearn->setObjectName(QStringLiteral("learnMore"));
    lblLearn->setFont(systemFont(13));
    lblLearn->setCursor(Qt::PointingHandCursor);
    lblLearn->setTextFormat(Qt::RichText);
    connect(lblLearn, &QLabel::linkActivated, this, [this](const QString&) { learnFromHere(); });
    column->addWidget(lblLearn);
    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    backButton = account::makeButton(page, account::text("refer.back"), false);
    backButton->setObjectName(QStringLiteral("back"));
    connect(backButton, &QPushButton::clicked, this, [this] { backAction(); });
    footer->addWidget(backButton);
    footer->addStretch(1);
    column->addLayout(footer);
    setView(page);
    refreshView();
}

// Every appearance asks for the link again, so a failed earlier request gets another try.
void ReferFriendViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    fetchReferralLink();
    // The whole line is the link, underlined, in the colour of links on a light ground.
    lblLearn->setText(QStringLiteral("<a href=\"learn\" style=\"color:%1;text-decoration:underline\">%2</a>")
                          .arg(account::namedColor(lblLearn, "ThemeColor").name(), account::text("refer.learn.more").toHtmlEscaped()));
}

// The reply is wrapped by lifetime_.guard and also checks a QPointer, so it returns early if the
// controller is already gone. On success the link is stored and any error cleared. On failure the
// message is stored and an earlier link is kept. Either way the labels are refreshed.
void ReferFriendViewController::fetchReferralLink() {
    QPointer<ReferFriendViewController> self(this);
    model_->fetchReferralLink(lifetime_.guard([self](Result<std::string> result) {
        if (!self) return;
        if (result) {
            self->referralLink = *result;
            self->errorMessage.reset();
        } else {
            self->errorMessage = result.error().localizedDescription();
        }
        self->refreshView();
    }));
}

// With a link, the link is shown even if a later request failed, and the error shows under it.
// With no link, an error shows the unavailable text and no error shows the loading text.
void ReferFriendViewController::refreshView() {
    if (!isViewLoaded()) return;
    // A failed request with no earlier link leaves nothing to wait for.
    const char* placeholder = errorMessage ? "refer.link.unavailable" : "refer.link.loading";
    if (linkLabel) linkLabel->setText(referralLink ? qs(*referralLink) : account::text(placeholder));
    if (errorLabel) {
        appkit::setServiceText(errorLabel, errorMessage.value_or(""));
        errorLabel->setVisible(errorMessage.has_value());
    }
}

// The page's address goes through webLinkWithQueryItems before it is opened.
void ReferFriendViewController::learnFromHere() {
    account::openWebPage(webLinkWithQueryItems(WebHosts::webSiteWWW() + "/us/en/home/renewal"));
}

// Asks, through a notification, for the dashboard page to be shown; this controller does no
// navigation itself.
void ReferFriendViewController::backAction() {
    NotificationCenter::defaultCenter().post(BaseViewController::appShowControllerNotification, BaseViewController::dashboardPage);
}

// The optional link goes to the model's textToCopy, so a click before the link arrives still puts
// the model's text on the clipboard. The toast appears only while the view sits in a window.
void ReferFriendViewController::copyReferralLink() {
    putOnClipboard(ReferAFriendModel::textToCopy(referralLink));
    if (appkit::Window* shown = window()) showToast(shown, localized("refer.link.copied"), kToastSeconds);
}

// Subject and body come from the model's static helpers; whether a mail program opened is not
// checked.
void ReferFriendViewController::inviteByEmail() {
    hooks_.composeMail(ReferAFriendModel::inviteSubject(), ReferAFriendModel::inviteBody(referralLink));
}

// The click is tracked before the picker opens.
void ReferFriendViewController::shareAppButtonClicked() {
    model_->trackShareClick();
    showSharePicker(shareButton);
}

// The only proposed entry is email, with an empty image name so its menu entry has no icon.
// message is captured by value, so the action still has its text after this returns.
std::vector<ReferFriendViewController::SharingService> ReferFriendViewController::proposedServices(const std::string& message) {
    return {{localized("refer.share.email"), "", [this, message] { hooks_.composeMail({}, message); }}};
}

// The copy-link entry is put first only when its image can be loaded; otherwise the proposed list
// comes back unchanged. The entry copies the raw link, not textToCopy's text, and does nothing if
// the controller is gone or no link is stored yet.
std::vector<ReferFriendViewController::SharingService> ReferFriendViewController::sharingServices(std::vector<SharingService> proposed) {
    if (!morvex::imageNamed("ProfileUsernameCopy")) return proposed;
    QPointer<ReferFriendViewController> self(this);
    SharingService copy{localized("refer.a.friend.sharing.copylink"), "ProfileUsernameCopy", [self] {
                            if (self && self->referralLink) putOnClipboard(*self->referralLink);
                        }};
    proposed.insert(proposed.begin(), std::move(copy));
    return proposed;
}

// No menu opens when shareMessage gives nothing, for example before a link exists. A menu already
// open is scheduled for deletion before the new one is parented to the anchor. Each entry's
// perform is connected with this as context.
void ReferFriendViewController::showSharePicker(QWidget* anchor) {
    const auto message = ReferAFriendModel::shareMessage(referralLink);
    if (!message || !anchor) return;
    if (sharePicker) sharePicker->deleteLater();
    sharePicker = new QMenu(anchor);
    sharePicker->setObjectName(QStringLiteral("sharePicker"));
    sharePicker->setAttribute(Qt::WA_DeleteOnClose);
    for (const SharingService& service : sharingServices(proposedServices(*message))) {
        QAction* action = service.imageName.empty()
                              ? sharePicker->addAction(qs(service.title))
                              : sharePicker->addAction(appkit::imageNamed(service.imageName), qs(service.title));
        connect(action, &QAction::triggered, this, service.perform);
    }
    // Below the button, as a picker opens from its anchor's lower edge.
    sharePicker->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

}  // namespace morvex
