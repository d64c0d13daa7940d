/*
 * Finds images, animations and named colours in a bundle's resources. Images and animations are
 * files looked up by name with Bundle::pathForResource in the Images and Animations subfolders.
 * Colours come from the resources folder's colors.json, read once per resources folder and kept in
 * a shared map under a mutex. parseHexColor turns each "#RRGGBB" or "#RRGGBBAA" text into
 * fractions from 0 to 1.
 */
#include "foundation/BundleResources.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace morvex {

namespace {

using ColorTable = std::map<std::string, NamedColor, std::less<>>;

// One entry: {"light": "#RRGGBB[AA]", "dark": "#RRGGBB[AA]", ...}; other members are notes.
std::optional<NamedColor> colorEntry(const nlohmann::json& entry) {
    // A name whose entry is a string, number or list gives nothing, and readColorTable then drops
    // the whole table.
    if (!entry.is_object()) return std::nullopt;
    auto light = entry.find("light");
    auto dark = entry.find("dark");
    if (light == entry.end() || dark == entry.end() || !light->is_string() || !dark->is_string())
        return std::nullopt;
    auto l = parseHexColor(light->get<std::string>());
    auto d = parseHexColor(dark->get<std::string>());
    if (!l || !d) return std::nullopt;
    return NamedColor{*l, *d};
}

// The whole table, or an empty one when the file is missing or damaged. A damaged entry makes the
// whole table unusable: half a palette would mix the designed colours with the fallbacks.
ColorTable readColorTable(const std::filesystem::path& file) {
    auto text = paths::readFile(file);
    if (!text) return {};
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object()) {
        log::nslog("Bundle: " + file.string() + " is not a JSON object of colours");
        return {};
    }
    ColorTable table;
    for (const auto& [name, entry] : json.items()) {
        auto color = colorEntry(entry);
        if (!color) {
            log::nslog("Bundle: colour \"" + name + "\" in " + file.string() +
                       " needs \"light\" and \"dark\" values written #RRGGBB or #RRGGBBAA");
            return {};
        }
        table.emplace(name, *color);
    }
    return table;
}

std::mutex g_colorMutex;
std::map<std::filesystem::path, ColorTable> g_colorTables;  // by resources folder, under g_colorMutex

}  // namespace

std::optional<Rgba> parseHexColor(std::string_view text) {
    // Only seven or nine characters pass. "#FF8000" gives 1.0, 128/255 ≈ 0.502 and 0.0, with alpha
    // 255/255 = 1.0 by default; "#FF800080" has alpha 128/255.
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text.front() != '#') return std::nullopt;
    std::optional<std::uint32_t> parts[4] = {parseHex(text.substr(1, 2)), parseHex(text.substr(3, 2)),
                                             parseHex(text.substr(5, 2)), 255u};
    if (text.size() == 9) parts[3] = parseHex(text.substr(7, 2));
    for (const auto& p : parts)
        if (!p) return std::nullopt;
    return Rgba{*parts[0] / 255.0, *parts[1] / 255.0, *parts[2] / 255.0, *parts[3] / 255.0};
}

std::optional<std::filesystem::path> imageNamed(std::string_view name, const Bundle& bundle) {
    // An empty name, or one holding '/', gives nothing before any lookup is made.
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    return bundle.pathForResource(name, "svg", "Images");
}

std::optional<NamedColor> colorNamed(std::string_view name, const Bundle& bundle) {
    const auto resources = bundle.resourcePath();
    // The lock stays held while the file is read, so threads asking for the same folder's first
    // colour read it only once.
    std::lock_guard lock(g_colorMutex);
    auto it = g_colorTables.find(resources);
    // A missing or damaged file is cached as an empty table, so later calls for that folder do not
    // read it again. Bundles sharing a resources folder share one table.
    if (it == g_colorTables.end()) it = g_colorTables.emplace(resources, readColorTable(resources / "colors.json")).first;
    auto found = it->second.find(name);
    if (found == it->second.end()) return std::nullopt;
    return found->second;
}

std::optional<std::filesystem::path> animationNamed(std::string_view name, const Bundle& bundle) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    return bundle.pathForResource(name, "json", "Animations");
}

}  // namespace morvex
