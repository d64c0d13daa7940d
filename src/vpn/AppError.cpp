/*
 * Gives AppError its behaviour: the action keyword table, copying store records into values,
 * seeding the default records, the fallback and kill-switch errors, the text for a helper refusal,
 * and lookup by code. Lookup fetches the exact-code record and the domain's generic record in one
 * request, prefers the exact one, fills the code into the generic message, and falls back to a
 * fixed message when nothing can be read or found.
 */
#include "vpn/AppError.h"

#include <array>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "model/WebLink.h"

namespace morvex {

namespace {

using Action = AppError::AppErrorAction;

// Both rawValue and appErrorActionFromRaw go through this table; keywords outside it, such as
// "troubleshoot", stay free text.
constexpr auto kActions = enumTable<Action>("AppErrorAction", {
    {Action::Expired, "expired"},
    {Action::Support, "support"},
    {Action::ShowProtocolScreen, "show-protocols-screen"},
    {Action::ShowLocationScreen, "show-locations-screen"},
    {Action::Logout, "logout"},
    {Action::ShowAdvanceScreen, "show-advance-screen"},
});

constexpr std::string_view kFallbackTitle = "Cannot Connect";
// makeFallback appends the code and a closing ")" to this text.
constexpr std::string_view kFallbackMessage =
    "Unable to connect to the desired server location. Please try again later. (Error Code ";

struct DefaultRecord {
    std::int64_t code;
    std::string_view action;
};
// Each entry is inserted only when the store holds no "zevu" record with the same code.
constexpr std::array kDefaultRecords{DefaultRecord{-408, "troubleshoot"}};

}  // namespace

std::string_view rawValue(AppError::AppErrorAction action) { return kActions.raw(action); }
std::optional<AppError::AppErrorAction> appErrorActionFromRaw(std::string_view raw) { return kActions.fromRaw(raw); }

std::string AppError::filledWithCode(std::string_view format, std::int64_t code) {
    // The placeholder at the earliest position wins, whichever one it is; for example, "Code %d
    // (%@)" with 42 gives "Code 42 (%@)".
    static constexpr std::array<std::string_view, 5> placeholders{"%lld", "%ld", "%d", "%i", "%@"};
    std::size_t at = std::string_view::npos;
    std::size_t length = 0;
    for (auto p : placeholders) {
        const auto found = format.find(p);
        if (found != std::string_view::npos && (at == std::string_view::npos || found < at)) {
            at = found;
            length = p.size();
        }
    }
    // Without a placeholder the text comes back unchanged, and the code is not appended.
    if (at == std::string_view::npos) return std::string(format);
    std::string out(format.substr(0, at));
    out += std::to_string(code);
    out += format.substr(at + length);
    return out;
}

AppError AppError::fromRecord(const ManagedObject& record) {
    AppError e;
    e.id = record.string("id");
    e.domain = record.string("domain");
    e.code = record.integer("code");
    e.title = record.string("title");
    e.message = record.string("message");
    e.url = record.string("url");
    e.action = record.string("action");
    e.primaryCta = record.string("primaryCta");
    e.secondaryCta = record.string("secondaryCta");
    return e;
}

void AppError::addDefaultRecords(ManagedObjectContext& context) {
    bool added = false;
    for (const DefaultRecord& record : kDefaultRecords) {
        FetchRequest request("AppError");
        request.predicate = [&record](const ManagedObject& o) {
            // Matches on both code and domain, so a record with the same code in another domain
            // does not stop the insert.
            return o.integer("code") == record.code && o.string("domain") == sdkDomain;
        };
        auto found = context.fetch(request);
        // A store that cannot be read stops the seeding without a save.
        if (!found) {
            log::print("[AppError] Cannot read the error table: " + found.error().localizedDescription());
            return;
        }
        if (!found->empty()) continue;
        auto row = context.insertNewObject("AppError");
        if (!row) return;
        row->setInteger("code", record.code);
        row->setString("domain", std::string(sdkDomain));
        row->setString("action", std::string(record.action));
        added = true;
    }
    // Nothing is saved when every default record already existed.
    if (!added) return;
    if (auto saved = context.save(); !saved)
        log::print("[AppError] Cannot save the error table: " + saved.error().localizedDescription());
}

AppError AppError::makeFallback(std::int64_t code) {
    AppError e;
    e.code = code;
    e.title = std::string(kFallbackTitle);
    // For example, -408 gives the fixed text followed by "-408)".
    e.message = std::string(kFallbackMessage) + std::to_string(code) + ")";
    // The secondary label is present but empty, while primaryCta, action and id stay unset.
    e.secondaryCta = std::string();
    e.domain = std::string(sdkDomain);
    e.url = WebHosts::helpSite();
    return e;
}

AppError AppError::makeIKSEnabledError() {
    AppError e;
    // This one has an action but no link and no button labels.
    e.code = killSwitchWithWireGuardCode;
    e.title = localized("wireguard.error.iks.enabled.title");
    e.message = localized("wireguard.error.iks.enabled.message");
    e.action = std::string(rawValue(Action::ShowAdvanceScreen));
    e.domain = std::string(sdkDomain);
    return e;
}

std::string AppError::helperRefusalText(const HelperRefusal& refusal) {
    // Replaces the first "%@" only.
    const auto fill = [](std::string format, std::string_view argument) {
        if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, argument);
        return format;
    };
    std::string why;
    // Only the code kind and unrecognized kinds put the helper's own reason into the text.
    if (refusal.kind == wire::kRefusalSession) why = localized("helper.refused.session");
    else if (refusal.kind == wire::kRefusalSignature) why = localized("helper.refused.signature");
    else if (refusal.kind == wire::kRefusalTraced) why = localized("helper.refused.traced");
    else if (refusal.kind == wire::kRefusalLoader) why = localized("helper.refused.loader");
    else if (refusal.kind == wire::kRefusalCode) why = fill(localized("helper.refused.code %@"), refusal.reason);
    else why = fill(localized("helper.refused.other %@"), refusal.reason);
    // The chosen reason then fills the outer phrase.
    return fill(localized("helper.refused %@"), why);
}

std::optional<std::string> AppError::helperRefusalText(const Error& error) {
    const auto refusal = helperRefusalOf(error);
    if (!refusal) return std::nullopt;
    return helperRefusalText(*refusal);
}

AppError AppError::lookup(std::int64_t code, bool noErrorObject) {
    if (noErrorObject) return makeFallback(noErrorObjectCode);
    return lookup(code, false, CoreDataService::shared().managedObjectContext());
}

AppError AppError::lookup(std::int64_t code, bool noErrorObject, ManagedObjectContext& context) {
    if (noErrorObject) return makeFallback(noErrorObjectCode);
    FetchRequest request("AppError");
    // One fetch returns both the exact record and the domain's generic record.
    request.predicate = [code](const ManagedObject& o) {
        const auto c = o.integer("code");
        return (c == code || c == genericCode) && o.string("domain") == sdkDomain;
    };
    // Sorted ascending by code, so the generic -99999 record usually comes before the exact one;
    // the loop below does not rely on that order.
    request.sortDescriptors = {{"code", true}};
    auto found = context.fetch(request);
    if (!found) {
        log::print("[AppError] Lookup of " + std::to_string(code) + " failed: " + found.error().localizedDescription());
        return makeFallback(code);
    }
    if (found->empty()) return makeFallback(code);
    // The record with the exact code wins over the generic one, whichever sorts last.
    for (const auto& record : *found)
        if (record->integer("code") == code) return fromRecord(*record);
    // This is reached only when every fetched record is generic, so back() is one of them.
    AppError generic = fromRecord(*found->back());
    // Only the message is filled, so the answer's code field stays -99999; for example, a generic
    // "Error %d" with 1234 gives "Error 1234".
    if (generic.message) generic.message = filledWithCode(*generic.message, code);
    return generic;
}

}  // namespace morvex
