/*
 * Builds the about page and routes its three buttons. loadView creates the widget tree and keeps
 * pointers to the version label, detail text and buttons. viewDidLoad then fills in the version
 * text, applies showsBackButton and resolves the named colours, so it must run after loadView. The
 * update button goes to the static AppSettingsViewController::checkForUpdate, using this page's
 * version check and its lifetime_ as the guard. The read-more button opens the product link
 * through whatever URL opener the alert services hold. SpaceTextView is the wrapping label that
 * carries the description with extra line spacing.
 */
#include "ui/preferences/AboutViewController.h"

#include <QHBoxLayout>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "alerts/AlertServices.h"
#include "alerts/BaseViewController.h"
#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "model/BundleInfo.h"
#include "model/WebLink.h"
#include "model/WebLinks.h"
#include "ui/kit/Fonts.h"
#include "ui/preferences/AppSettingsStyle.h"
#include "ui/preferences/AppSettingsViewController.h"

namespace morvex {

namespace {

using namespace app_settings;

// Looks up the localized string for a key and converts it to a QString for the widgets.
QString text(std::string_view key) { return QString::fromStdString(localized(key)); }

}  // namespace

SpaceTextView::SpaceTextView(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setTextFormat(Qt::AutoText);
}

void SpaceTextView::setSpaceBetweenLines(double points) {
    // The stored value is only reported back by spaceBetweenLines(); the layout uses the argument
    // directly.
    spaceBetweenLines_ = points;
    // The field's plain text again, every line the font's height plus the spacing apart; font and
    // colour stay the field's own.
    const QString plain = textFormat() == Qt::RichText || Qt::mightBeRichText(text()) ? QTextDocumentFragment::fromHtml(text()).toPlainText() : text();
    // For example, a font height of 17 px and 6 points of spacing give a 23 px line height; the
    // points are truncated to whole pixels first.
    const int lineHeight = fontMetrics().height() + static_cast<int>(points);
    // RichText is forced so the div's line-height style takes effect. The plain text is
    // HTML-escaped, so any markup characters in it show literally instead of being parsed again.
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<div style=\"line-height: %1px;\">%2</div>").arg(lineHeight).arg(plain.toHtmlEscaped()));
}

AboutViewController::AboutViewController(VersionCheck versionCheck, QObject* parent)
    : ViewController(parent), versionCheck_(std::move(versionCheck)) {
    // An empty check from the caller falls back to the settings page's default, so checkForUpdate
    // always has a callable to run.
    if (!versionCheck_) versionCheck_ = AppSettingsViewController::defaults().versionCheck;
}

void AboutViewController::loadView() {
    auto* page = new PageView;
    page->setObjectName(QStringLiteral("AboutView"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);

    // The back button passes link=false, so its text is not underlined.
    backButton_ = textButton(text("settings.back"), "ThemeColor", page, false);
    backButton_->setObjectName(QStringLiteral("btnBack"));
    backButton_->setIcon(appkit::imageNamed("settingsBackArrow"));
    backButton_->setIconSize(QSize(16, 16));
    // This stylesheet replaces the right alignment textButton sets, so the arrow and text sit at
    // the left edge.
    backButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; text-align: left; }"));
    connect(backButton_, &QPushButton::clicked, this, [this] { bacAction(); });
    auto* backLine = new QHBoxLayout;
    backLine->addWidget(backButton_);
    backLine->addStretch(1);
    column->addLayout(backLine);

    CustomView* box = card(page);
    box->setObjectName(QStringLiteral("aboutCard"));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(20, 20, 20, 20);
    inner->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* logo = new QLabel(box);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    logo->setPixmap(appkit::imageNamed("Logo_doc", QSize(48, 48)));
    logo->setFixedSize(48, 48);
    head->addWidget(logo);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(text("about.title"), 20, QFont::Bold, "HeadingText", box));
    auto* versionLine = new QHBoxLayout;
    versionLine->setSpacing(4);
    versionLine->addWidget(label(text("about.version"), 13, QFont::Normal, "TabText", box));
    // Starts empty; viewDidLoad writes the version string into it.
    versionLabel_ = label(QString(), 13, QFont::Normal, "TabText", box);
    versionLabel_->setObjectName(QStringLiteral("versionLabel"));
    versionLine->addWidget(versionLabel_);
    versionLine->addStretch(1);
    titles->addLayout(versionLine);
    head->addLayout(titles, 1);
    inner->addLayout(head);

    detailText_ = new SpaceTextView(box);
    detailText_->setObjectName(QStringLiteral("detailText"));
    detailText_->setFont(systemFont(14));
    detailText_->setProperty("morvexTextColor", QStringLiteral("HeadingText"));
    detailText_->setText(text("about.detail"));
    // Must come after setText: the spacing is baked into the text held at the time of the call, so
    // any later setText would lose it.
    detailText_->setSpaceBetweenLines(6);
    inner->addWidget(detailText_);

    inner->addSpacing(4);
    auto* actions = new QHBoxLayout;
    readMoreButton_ = textButton(text("about.read.more"), "ThemeColor", box);
    readMoreButton_->setObjectName(QStringLiteral("btnReadMore"));
    connect(readMoreButton_, &QPushButton::clicked, this, [this] { readmoreBtnClicked(); });
    actions->addWidget(readMoreButton_);
    actions->addStretch(1);
    checkForUpdateButton_ = textButton(text("settings.app.check.update"), "ThemeColor", box);
    checkForUpdateButton_->setObjectName(QStringLiteral("btnCheckForUpdate"));
    connect(checkForUpdateButton_, &QPushButton::clicked, this, [this] { checkForUpdate(); });
    actions->addWidget(checkForUpdateButton_);
    inner->addLayout(actions);
    column->addWidget(box);
    column->addStretch(1);

    // Runs on every light/dark change of the page and re-resolves each named text colour below it.
    page->restyle = [page] { restyleTexts(page); };
    setView(page);
}

void AboutViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    versionLabel_->setText(QString::fromStdString(infoShortVersionString()));
    // showsBackButton is read only here, so a container must change it before the view loads.
    backButton_->setVisible(showsBackButton);
    // Resolves the colours once at load; later appearance changes go through page->restyle.
    restyleTexts(view());
}

void AboutViewController::bacAction() { BaseViewController().back(); }

void AboutViewController::readmoreBtnClicked() {
    const auto& open = AlertServices::installed().openURL;
    // With no URL opener installed, the click does nothing.
    if (open) open(webLinkWithQueryItems(urlString(WebLink::Product)));
}

// The shared check first refuses while a tunnel is up or connecting; lifetime_ guards its
// completion.
void AboutViewController::checkForUpdate() { AppSettingsViewController::checkForUpdate(versionCheck_, lifetime_); }

}  // namespace morvex
