/*
 * Implements the installation-wide preferences as direct reads and writes of the defaults store,
 * with no cached copy. Several getters fill a gap themselves: the update offer is built from the
 * bundle, the data-store version is written back from the bundle on first read, and the appearance
 * falls back by its titles. UpdateAvailable and LastConnection each have one plain-json builder
 * that both to_json overloads share. Their readers demand each required member through the coding
 * helpers. API keychain items are named from the bundle's release code.
 */
#include "state/AppPreferences.h"

#include <nlohmann/json.hpp>

#include "model/BundleInfo.h"
#include "model/WebLinks.h"
#include "state/StoredServers.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "state/StoredSettingForms.h"
#include "state/StoredValueCoding.h"
#include "model/JsonCoding.h"
#include "state/User.h"

namespace morvex {

namespace {

namespace sj = coding;
using json = nlohmann::json;

// The release-notes page of the support site; the web-link query items are added when it is used.
constexpr std::string_view kReleaseNotesAddress = "https://help.morvexvpn.com/release-notes/mac";

// Index order is the appearance numbering (0 system, 1 light, 2 dark); appearanceTitles and the
// fallback in appearance() both rely on it.
constexpr std::string_view kAppearanceTitleKeys[3] = {"appearance.system.default", "appearance.light",
                                                      "appearance.dark"};

// Shared by both to_json overloads so they write the same members; the ordered_json copy takes the
// plain object's sorted key order.
json updateJSON(const AppPreferences::UpdateAvailable& v) {
    return json::object({{"availableVersion", v.availableVersion},
                         {"forcedTillVersion", v.forcedTillVersion},
                         {"releaseNoteURL", v.releaseNoteURL},
                         {"downloadUrl", v.downloadUrl}});
}

json lastConnectionJSON(const AppPreferences::LastConnection& v) {
    json j = json::object({{"selectedInterface", v.selectedInterface},
                           {"connectVia", v.connectVia},
                           {"selectedInterfaceScreen", v.selectedInterfaceScreen},
                           {"connectionInitiatedBy", v.connectionInitiatedBy},
                           {"server", v.server},
                           {"dialedWithQRServer", v.dialedWithQRServer},
                           {"isDialedWithOVPNObfuscatedServer", v.isDialedWithOVPNObfuscatedServer}});
    // Left out instead of written as null when there is none; optionalString reads the missing key
    // back as none.
    if (v.nasIdentifier) j["nasIdentifier"] = *v.nasIdentifier;
    return j;
}

}  // namespace

// Only 0 to 4 map onto the enum's five values. For example, raw 7 or -1 gives none, and 3 gives
// AwaitingApproval.
std::optional<SystemExtensionStatus> systemExtensionStatusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<SystemExtensionStatus>(raw);
}

AppPreferences::AppPreferences() : AppPreferences(UserDefaults::standard(), Keychain("AppPreferences")) {}

AppPreferences::AppPreferences(UserDefaults defaults, Keychain keychain)
    : defaults_(std::move(defaults)), keychain_(std::move(keychain)) {}

// Both templates pass the setting's own key to the stored-value coding; the MORVEX_SETTING lines
// expand into calls to them.
template <class T>
T AppPreferences::readSetting(const StoredSetting<T>& setting) const {
    return readStored(defaults_, setting.key, setting);
}

template <class T>
void AppPreferences::writeSetting(const StoredSetting<T>& setting, SettingParam<T> value) {
    writeStored(defaults_, setting.key, setting, value);
}

MORVEX_STORED_SETTING_TYPE(AppPreferences, std::optional<std::string>);
MORVEX_STORED_SETTING_TYPE(AppPreferences, std::optional<AppPreferences::LastConnection>);
// Declared before Domain's setting type is instantiated below, since a specialization must precede
// the first use that would instantiate the primary template.
template <>
struct StoredForm<Domain> : StoredAsRecord<Domain> {};
MORVEX_STORED_SETTING_TYPE(AppPreferences, Domain);

AppPreferences::UpdateAvailable AppPreferences::updateAvailable() const {
    // Absent or undecodable offers give a built one: both versions are the running short version,
    // the release-notes page gets the web-link query items, and the download URL is empty.
    if (auto stored = decodable<UpdateAvailable>(defaults_, Key::updateAvailable)) return *stored;
    const std::string version = infoShortVersionString();
    return UpdateAvailable{version, version, webLinkWithQueryItems(kReleaseNotesAddress), ""};
}

void AppPreferences::setUpdateAvailable(const std::optional<UpdateAvailable>& value) {
    setEncodable(defaults_, value, Key::updateAvailable);
}

std::optional<Date> AppPreferences::appInstallTime() const {
    // Keyed per VPN username; with no username the key is just ".appInstallTime".
    const std::string key = User().vpnUsername().value_or("") + ".appInstallTime";
    return defaults_.date(key);
}

std::int64_t AppPreferences::dataStoreVersion() const {
    // A stored 0 counts as nothing stored. The bundled value is then saved, so later reads return
    // it directly. For example, with nothing stored and a bundle value of 5, the call stores 5 and
    // returns 5.
    if (auto stored = defaults_.integer(Key::dataStoreVersion); stored != 0) return stored;
    const std::int64_t bundled = infoDataStoreVersion();
    defaults_.set(Value(bundled), Key::dataStoreVersion);
    return bundled;
}
void AppPreferences::setDataStoreVersion(std::int64_t value) { defaults_.set(Value(value), Key::dataStoreVersion); }

std::int64_t AppPreferences::appearance() const {
    const std::int64_t stored = defaults_.integer(Key::appearance);
    // Any stored value outside 0 to 2 is not a choice and goes to the fallback.
    if (stored >= 0 && stored <= 2) return stored;
    const auto& titles = appearanceTitles();
    // Returns the index of the first localized title that is exactly "light", and otherwise 2.
    for (std::size_t choice = 0; choice < titles.size(); ++choice)
        if (titles[choice] == "light") return static_cast<std::int64_t>(choice);
    return 2;
}
void AppPreferences::setAppearance(std::int64_t value) { defaults_.set(Value(value), Key::appearance); }

void AppPreferences::migrateSelectedThemeTag() {
    // With nothing under the old key, the method returns without writing anything.
    if (!defaults_.object(Key::selectedThemeTag)) return;
    if (!defaults_.object(Key::appearance)) {
        // Old numbering: 0 system, 1 dark, 2 light.
        const std::int64_t old = defaults_.integer(Key::selectedThemeTag);
        // Old 1 (dark) becomes 2 and old 2 (light) becomes 1; any other number becomes 0, follow
        // the system.
        setAppearance(old == 1 ? 2 : old == 2 ? 1 : 0);
    }
    // Removed whether or not it was carried over, so the migration acts only once.
    defaults_.removeObject(Key::selectedThemeTag);
}

std::vector<std::string> AppPreferences::appearanceTitles() {
    // In the language shown now, not the one of the first call.
    std::vector<std::string> titles;
    // Localized on every call rather than cached.
    for (auto key : kAppearanceTitleKeys) titles.push_back(localized(key));
    return titles;
}

std::optional<SystemExtensionStatus> AppPreferences::openVPNSystemExtensionStatus() const {
    return systemExtensionStatusFromRaw(defaults_.integer(Key::openVPNSystemExtensionStatus));
}
std::optional<SystemExtensionStatus> AppPreferences::wgSystemExtensionStatus() const {
    return systemExtensionStatusFromRaw(defaults_.integer(Key::wgSystemExtensionStatus));
}
void AppPreferences::setOpenVPNSystemExtensionStatus(SystemExtensionStatus value) {
    setExtensionStatus(value, Key::openVPNSystemExtensionStatus);
}
void AppPreferences::setWgSystemExtensionStatus(SystemExtensionStatus value) {
    setExtensionStatus(value, Key::wgSystemExtensionStatus);
}

void AppPreferences::setExtensionStatus(SystemExtensionStatus value, std::string_view key) {
    // The posted bool is true only for Activated; for example, AwaitingApproval posts false. The
    // post happens before the store is written.
    NotificationCenter::defaultCenter().post(extensionStatusChangedNotification,
                                             value == SystemExtensionStatus::Activated);
    defaults_.set(Value(static_cast<std::int64_t>(value)), key);
}

ZevuDataFetcherTypes::ServerPtr AppPreferences::recommendedServer() const {
    return decodedServer(defaults_, Key::recommendedServer);
}

std::string AppPreferences::apiKeychainValue(std::string_view name) const {
    // A missing item and a lookup the keychain could not answer both end up as the empty text.
    return apiKeychainItem(name).value_or(std::nullopt).value_or("");
}

Keychain::Lookup<std::string> AppPreferences::apiKeychainItem(std::string_view name) const {
    // The item name is the release code, then "_API_", then the given name.
    return keychain_.lookup(infoReleaseCode() + "_API_" + std::string(name));
}

void to_json(json& j, const AppPreferences::UpdateAvailable& v) { j = updateJSON(v); }
void to_json(nlohmann::ordered_json& j, const AppPreferences::UpdateAvailable& v) {
    j = nlohmann::ordered_json(updateJSON(v));
}
void from_json(const json& j, AppPreferences::UpdateAvailable& v) {
    // All four members are required strings; a missing or non-string member fails the whole
    // decode.
    sj::requireObject(j, "UpdateAvailable");
    v.availableVersion = sj::requiredString(j, "availableVersion");
    v.forcedTillVersion = sj::requiredString(j, "forcedTillVersion");
    v.releaseNoteURL = sj::requiredString(j, "releaseNoteURL");
    v.downloadUrl = sj::requiredString(j, "downloadUrl");
}

void to_json(json& j, const AppPreferences::LastConnection& v) { j = lastConnectionJSON(v); }
void to_json(nlohmann::ordered_json& j, const AppPreferences::LastConnection& v) {
    j = nlohmann::ordered_json(lastConnectionJSON(v));
}
void from_json(const json& j, AppPreferences::LastConnection& v) {
    sj::requireObject(j, "LastConnection");
    sj::requiredMember(j, "selectedInterface").get_to(v.selectedInterface);
    sj::requiredMember(j, "connectVia").get_to(v.connectVia);
    sj::requiredMember(j, "selectedInterfaceScreen").get_to(v.selectedInterfaceScreen);
    sj::requiredMember(j, "connectionInitiatedBy").get_to(v.connectionInitiatedBy);
    // The server is required and is decoded into a ServerPtr through that type's own JSON coding.
    v.server = sj::requiredMember(j, "server").get<ZevuDataFetcherTypes::ServerPtr>();
    v.nasIdentifier = sj::optionalString(j, "nasIdentifier");
    // Both flags are required booleans, although to_json always writes them.
    v.dialedWithQRServer = sj::requiredBool(j, "dialedWithQRServer");
    v.isDialedWithOVPNObfuscatedServer = sj::requiredBool(j, "isDialedWithOVPNObfuscatedServer");
}

}  // namespace morvex
