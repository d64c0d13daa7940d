/*
 * Shows the language page: two rows, English and German, each with a radio, plus an optional back
 * button. Choosing a row compares its code with the stored one and does nothing when they match.
 * While the VPN is connected or connecting it only shows a warning. Otherwise it asks for
 * confirmation, then stores the language and restarts through the collaborators. The radios follow
 * the stored code on load, on appear, on the language-change notification and on changes to the
 * stored "preferredLanguageCode" setting.
 */
#include "ui/preferences/LanguagesViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "alerts/Alert.h"
#include "alerts/AlertServices.h"
#include "ui/kit/QtAlertPresenter.h"
#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "state/LanguageManager.h"
#include "ui/kit/Fonts.h"
#include "ui/preferences/AppSettingsStyle.h"
#include "viewmodels/StoredSettingsWatch.h"
#include "zevu/ZevuCore.h"

namespace morvex {

namespace {

using namespace app_settings;

// Holds the icon name a radio shows, so radioImage can read it back from the button instead of
// comparing icons.
constexpr const char* kImageProperty = "radioImageName";

// Only kGermanTag gives "de"; every other tag, kEnglishTag or an unknown one, gives "en".
std::string codeForTag(int tag) { return tag != LanguagesViewController::kGermanTag ? "en" : "de"; }

void setRadio(QPushButton* radio, bool active) {
    // The radios are guarded pointers, so this returns quietly before the view is built or after a
    // button is gone.
    if (!radio) return;
    const char* name = active ? "radioActive" : "radioInactive";
    radio->setIcon(appkit::imageNamed(name));
    radio->setProperty(kImageProperty, QString::fromLatin1(name));
}

}  // namespace

LanguagesViewController::Collaborators LanguagesViewController::defaults() {
    Collaborators c;
    c.setLanguage = [](const std::string& code) { LanguageManager::shared().setCurrentLanguage(code); };
    c.restart = [] { Alert().runRestartScript(); };
    return c;
}

LanguagesViewController::LanguagesViewController(Collaborators collaborators, QObject* parent)
    : ViewController(parent), c_(std::move(collaborators)) {
    // Each collaborator left empty is filled on its own from the defaults, so a caller may pass
    // only setLanguage or only restart.
    const Collaborators fallback = defaults();
    if (!c_.setLanguage) c_.setLanguage = fallback.setLanguage;
    if (!c_.restart) c_.restart = fallback.restart;
}

LanguagesViewController::~LanguagesViewController() { languageObserver_ = {}; }

void LanguagesViewController::loadView() {
    auto* page = new PageView;
    page->setObjectName(QStringLiteral("LanguagesView"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);

    backButton_ = new QPushButton(QString::fromStdString(localized("settings.back")), page);
    backButton_->setObjectName(QStringLiteral("btnBack"));
    backButton_->setIcon(appkit::imageNamed("settingsBackArrow"));
    backButton_->setIconSize(QSize(16, 16));
    backButton_->setFlat(true);
    backButton_->setFocusPolicy(Qt::NoFocus);
    backButton_->setCursor(Qt::PointingHandCursor);
    backButton_->setFont(systemFont(13));
    backButton_->setProperty("morvexTextColor", QStringLiteral("ThemeColor"));
    backButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; text-align: left; }"));
    connect(backButton_, &QPushButton::clicked, this, [this] { onBack(); });
    auto* backLine = new QHBoxLayout;
    backLine->addWidget(backButton_);
    backLine->addStretch(1);
    column->addLayout(backLine);

    column->addWidget(label(QString::fromStdString(localized("settings.app.language")), 20, QFont::Bold, "HeadingText", page));
    auto* subtitle = label(QString::fromStdString(localized("languages.subtitle")), 13, QFont::Normal, "TabText", page);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    column->addSpacing(6);

    // Builds one row and hands its radio and caption back through the reference parameters, which
    // are the member pointers. It captures column and page by reference, so it is only valid
    // inside loadView.
    auto languageRow = [&](int tag, const char* name, QPointer<QPushButton>& radio, QPointer<QLabel>& caption,
                           std::string_view captionKey) {
        // The whole row chooses its language, as its radio does.
        auto* row = new ClickableCard(page);
        row->setObjectName(QString::fromLatin1(name));
        row->setBackgroundColor(ThemedColor::colorNamed("BottomColor", Qt::white));
        row->setCornerRadius(12);
        row->setFixedHeight(44);
        row->setCursor(Qt::PointingHandCursor);
        // The card and its radio both lead to changeLanguage with the same tag, so a click
        // anywhere on the row behaves like a click on the radio.
        row->clicked = [this, tag] { changeLanguage(tag); };
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(10);
        radio = new QPushButton(row);
        radio->setFlat(true);
        radio->setFocusPolicy(Qt::NoFocus);
        radio->setFixedSize(16, 16);
        radio->setIconSize(QSize(16, 16));
        radio->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
        connect(radio, &QPushButton::clicked, this, [this, tag] { changeLanguage(tag); });
        line->addWidget(radio);
        caption = label(QString::fromStdString(localized(captionKey)), 14, QFont::Normal, "HeadingText", row);
        line->addWidget(caption, 1);
        column->addWidget(row);
    };
    languageRow(kEnglishTag, "rowEnglish", radioEnglish_, englishLabel_, "language.english");
    // The row lambda does not name the radio, so each radio gets its object name here, after the
    // lambda has assigned it.
    radioEnglish_->setObjectName(QStringLiteral("radioEnglish"));
    languageRow(kGermanTag, "rowGerman", radioGerman_, germanLabel_, "language.german");
    radioGerman_->setObjectName(QStringLiteral("radioGerman"));
    column->addStretch(1);

    page->restyle = [page] { restyleTexts(page); };
    setView(page);
}

void LanguagesViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // A stored code that is neither "en" nor "de" leaves both radios inactive.
    setRadioImages(storedLanguageCode());
    // Dereferenced without a check because loadView has just created the button; viewWillAppear
    // checks it and applies showsBackButton again in case it changed after loading.
    backButton_->setVisible(showsBackButton);
    languageObserver_ = NotificationCenter::defaultCenter().addObserver(
        languageDidChangeNotification, [this](const Notification&) { setRadioImages(storedLanguageCode()); });
    // Catches a language stored elsewhere, such as another window, that does not post the language
    // notification.
    settingsWatch_ = followStoredSettings({"preferredLanguageCode"}, this, [this] { setRadioImages(storedLanguageCode()); });
    restyleTexts(view());
}

void LanguagesViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    if (backButton_) backButton_->setVisible(showsBackButton);
    setRadioImages(storedLanguageCode());
}

void LanguagesViewController::setRadioImages(const std::string& code) {
    setRadio(radioEnglish_, code == "en");
    setRadio(radioGerman_, code == "de");
}

std::string LanguagesViewController::radioImage(int tag) const {
    // Every tag except kGermanTag reads the English radio; an empty string means that radio no
    // longer exists.
    const QPushButton* radio = tag == kGermanTag ? radioGerman_.data() : radioEnglish_.data();
    return radio ? radio->property(kImageProperty).toString().toStdString() : std::string();
}

void LanguagesViewController::changeLanguage(int tag) {
    const std::string target = codeForTag(tag);
    const std::string current = storedLanguageCode();
    // Clicking the language already stored shows no dialog and triggers no restart.
    if (target == current) {
        log::print("[Languages] '" + target + "' is the current language; nothing to change.");
        return;
    }
    // Parents the alert to this page's window when the view is loaded; otherwise nullptr is passed
    // and alertWindow chooses.
    auto window = QtAlertPresenter::alertWindow(isViewLoaded() ? this->window() : nullptr);
    const auto& vpn = AlertServices::installed().vpn;
    // With no VPN service installed, the status counts as Disconnected, so the confirmation path
    // is taken.
    const int status = vpn ? vpn->getCurrentVPNStatus() : zevu::rawValue(zevu::ZevuVPNState::Disconnected);
    if (status == zevu::rawValue(zevu::ZevuVPNState::Connected) || status == zevu::rawValue(zevu::ZevuVPNState::Connecting)) {
        // A restart would take the tunnel down; the language stays as it is.
        Alert().showConfirmLanguageChangeConnected(window);
        return;
    }
    // Nothing changes unless the user confirms. The code is stored before the restart so that the
    // new process starts in the chosen language.
    Alert().showConfirmLanguageChange(window, lifetime_.callback<bool>([this, target](bool confirmed) {
        if (!confirmed) return;
        c_.setLanguage(target);
        c_.restart();
    }));
}

// The page never dismisses itself; it posts dismissNotification and leaves the dismissal to
// whoever listens for it.
void LanguagesViewController::onBack() { NotificationCenter::defaultCenter().post(dismissNotification); }

}  // namespace morvex
