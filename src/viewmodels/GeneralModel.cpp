/*
 * Holds the stores and analytics behind the settings pages. Appearance choices are converted
 * between localized titles, stored numbers and the application's appearance. Other members read
 * the interface language, build the auto-connect titles, send the theme and language events, and
 * guard clearing the preferences while a tunnel is busy. A stored number is also an index into
 * appearanceOptions(), so the title list must run System, Light, Dark. A stored number outside
 * 0..2 reads as System and an unknown title as Dark. chooseAppearance stores the choice, applies
 * it and then posts the preferences notification.
 */
#include "viewmodels/GeneralModel.h"

#include <QLocale>
#include <QString>

#include "alerts/Alert.h"
#include "appkit/Application.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Bundle.h"
#include "zevu/ZevuCore.h"

namespace morvex {

namespace {

// Gives the analytics word for each choice; the last return is reached only by a value outside the
// three cases.
constexpr std::string_view themeWord(GeneralModel::Appearance a) {
    switch (a) {
    case GeneralModel::Appearance::System: return "system";
    case GeneralModel::Appearance::Light: return "light";
    case GeneralModel::Appearance::Dark: return "dark";
    }
    return "dark";
}

}  // namespace

// Passes a null vpn, so isTunnelBusy looks up the installed services' control on each call.
GeneralModel::GeneralModel() : GeneralModel(PreservedPreferences(), AppPreferences(), EventTracker()) {}

GeneralModel::GeneralModel(PreservedPreferences preference, AppPreferences appPreferences, EventTracker eventTracker,
                           std::shared_ptr<VPNControl> vpn)
    : preference(std::move(preference)),
      appPreferences(std::move(appPreferences)),
      eventTracker(std::move(eventTracker)),
      vpn_(std::move(vpn)) {}

std::vector<std::string> GeneralModel::appearanceOptions() { return AppPreferences::appearanceTitles(); }

GeneralModel::Appearance GeneralModel::appearanceFromTitle(std::string_view title) {
    const auto& titles = appearanceOptions();
    // The index of the first matching title becomes the enum value: the second title gives Light
    // (1). A title that matches none, such as an empty one, gives Dark.
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == title) return static_cast<Appearance>(i);
    return Appearance::Dark;
}

std::string GeneralModel::appearanceTitle(Appearance appearance) {
    const auto& titles = appearanceOptions();
    const auto index = static_cast<std::size_t>(appearance);
    // An index past the list's end gives an empty title instead of reading out of range.
    return index < titles.size() ? titles[index] : std::string();
}

GeneralModel::Appearance GeneralModel::appearance() const {
    // The method is const, so the migration runs on a copy. A stored 5 or -1 then reads as System.
    AppPreferences(appPreferences).migrateSelectedThemeTag();
    const std::int64_t stored = appPreferences.appearance();
    if (stored < 0 || stored > 2) return Appearance::System;
    return static_cast<Appearance>(stored);
}

void GeneralModel::storeAppearance(std::string_view title) {
    // An unknown title stores 2 (Dark).
    appPreferences.setAppearance(static_cast<std::int64_t>(appearanceFromTitle(title)));
}

std::optional<appkit::Appearance> GeneralModel::look(Appearance appearance) {
    switch (appearance) {
    case Appearance::Light: return appkit::Appearance::Light;
    case Appearance::Dark: return appkit::Appearance::Dark;
    case Appearance::System: break;
    }
    // System gives no appearance, so the application follows the desktop.
    return std::nullopt;
}

void GeneralModel::chooseAppearance(Appearance appearance) {
    // The choice is stored before the notification is posted, so a page that rereads the store
    // when notified sees the new value.
    appPreferences.setAppearance(static_cast<std::int64_t>(appearance));
    appkit::Application::shared().setAppearance(look(appearance));
    NotificationCenter::defaultCenter().post(AppPreferences::preferencesNotification);
}

void GeneralModel::applyStoredAppearance(AppPreferences preferences) {
    preferences.migrateSelectedThemeTag();
    const std::int64_t stored = preferences.appearance();
    // Uses the same range rule as appearance(), written out here because this method is static and
    // has no instance.
    const Appearance choice = stored >= 0 && stored <= 2 ? static_cast<Appearance>(stored) : Appearance::System;
    appkit::Application::shared().setAppearance(look(choice));
}

std::string GeneralModel::preferredLanguageCode() const {
    auto code = appPreferences.defaults().string(AppPreferences::Key::preferredLanguageCode);
    // A missing or empty stored code both give "de".
    return code && !code->empty() ? *code : std::string("de");
}

std::optional<std::string> GeneralModel::selectedLanguageName() const {
    const QLocale locale(QString::fromStdString(preferredLanguageCode()));
    // QLocale gives the C language for a code it cannot parse; that case, and an empty native
    // name, both answer none.
    if (locale.language() == QLocale::C) return std::nullopt;
    const QString name = locale.nativeLanguageName();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

void GeneralModel::trackTheme(Appearance appearance) {
    eventTracker.track(AnalyticsEvent::app_set_theme, Dictionary{{"theme", std::string(themeWord(appearance))}});
}

void GeneralModel::trackLanguageChange(const std::string& before, const std::string& after) {
    eventTracker.track(AnalyticsEvent::app_change_language,
                       Dictionary{{"current_language", before}, {"selected_language", after}});
}

bool GeneralModel::isTunnelBusy() const {
    // An injected control is used first; otherwise the installed services' control is fetched on
    // each call. With neither, the tunnel counts as idle.
    std::shared_ptr<VPNControl> vpn = vpn_ ? vpn_ : AlertServices::installed().vpn;
    if (!vpn) return false;
    const int status = vpn->getCurrentVPNStatus();
    // The SDK's number is compared with the raw values of Connecting and Connected; any other
    // status, such as Disconnected, counts as not busy.
    return status == zevu::rawValue(zevu::ZevuVPNState::Connecting) ||
           status == zevu::rawValue(zevu::ZevuVPNState::Connected);
}

void GeneralModel::askToClearPreferences(std::shared_ptr<AlertWindow> window) const {
    // While busy, only the warning is shown and the window is not used.
    if (isTunnelBusy()) {
        Alert().showClearPreferencesConnected();
        return;
    }
    Alert().showClearPreferences(preference, std::move(window));
}

std::vector<std::string> GeneralModel::autoConnectMenuTitles() {
    using Via = PreservedPreferences::AutoConnectVia;
    // The titles come in the order AutoSelect, LastConnected, Location, each localized from its
    // titleKey.
    return {localized(titleKey(Via::AutoSelect)), localized(titleKey(Via::LastConnected)),
            localized(titleKey(Via::Location))};
}

std::string GeneralModel::autoConnectTitle() const { return localized(titleKey(preference.autoConnectVia())); }

PreservedPreferences::AutoConnectVia GeneralModel::storeAutoConnectTitle(std::string_view title) {
    // A title matching no choice stores and returns AutoSelect.
    const auto via = autoConnectViaFromTitle(title).value_or(PreservedPreferences::AutoConnectVia::AutoSelect);
    preference.setAutoConnectVia(via);
    return via;
}

void GeneralModel::ensureAutoConnectLocation() {
    // Only an empty slot is filled; a location already stored is kept.
    if (!preference.autoConnectServer()) preference.setAutoConnectServer(defaultAutoConnectLocation());
}

// Builds a new Country-type server on each call, so callers never share the object.
ZevuDataFetcherTypes::ServerPtr defaultAutoConnectLocation() {
    return std::make_shared<ZevuDataFetcherTypes::Server>("US", "United States", ZevuDataFetcherTypes::ServerType::Country,
                                                          "US");
}

}  // namespace morvex
