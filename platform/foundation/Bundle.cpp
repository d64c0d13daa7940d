/*
 * Finds resources under one bundle directory, reads its Info.json once, picks a localization from
 * the environment and looks up localized strings in .strings tables. A table is parsed the first
 * time its code and name are asked for, from a memory-mapped file, and cached with the other
 * lazily filled values in the bundle's shared State under one mutex. The main bundle is a
 * process-wide instance guarded by g_mainMutex. Once setLanguage has run, g_mainSwitched sends the
 * main bundle's localizedString through PrivateBundle, which reads only the language override's
 * table and can trace each lookup.
 */
#include "foundation/Bundle.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "foundation/Codec.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace morvex {

namespace {

// Four hex digits at text[at], or nothing when they are not there.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    // Fewer than four characters left gives nothing here, so parseHex is never handed a shortened
    // piece.
    if (at + 4 > text.size()) return std::nullopt;
    return parseHex(text.substr(at, 4));
}

// Encodes a code point as one to four UTF-8 bytes; for example 0xE9 becomes 0xC3 0xA9. Callers
// pass at most 0x10FFFF, the largest value the surrogate-pair arithmetic below can produce.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads a quoted string starting at text[i] == '"'; advances i past the closing quote. The string
// is a view into `text` when it holds no escape (most do), else into `out`, which holds it
// unescaped; false when it is not a string.
bool readQuoted(std::string_view text, std::size_t& i, std::string& out, std::string_view& string) {
    // The caller guarantees text[i] is the opening quote, which is stepped over here.
    ++i;
    const std::size_t start = i;
    // Whichever comes first decides the path: a closing quote means there are no escapes, and the
    // view points into text without a copy.
    const std::size_t stop = text.find_first_of("\"\\", start);
    if (stop == std::string_view::npos) return false;
    if (text[stop] == '"') {
        string = text.substr(start, stop - start);
        i = stop + 1;
        return true;
    }
    // An escape was found, so the part before it is copied and the rest is read character by
    // character from the backslash.
    out.assign(text.substr(start, stop - start));
    i = stop;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '"') {
            string = out;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash that is the last character of the text is not a string.
        if (i >= text.size()) return false;
        char e = text[i++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case 'U':
            case 'u': {
                auto cp = hex4(text, i);
                if (!cp) return false;
                i += 4;
                if (*cp >= 0xD800 && *cp <= 0xDBFF) {
                    // A high surrogate must be followed by an escaped low one.
                    if (i + 6 > text.size() || text[i] != '\\' || (text[i + 1] != 'u' && text[i + 1] != 'U'))
                        return false;
                    auto lo = hex4(text, i + 2);
                    if (!lo || *lo < 0xDC00 || *lo > 0xDFFF) return false;
                    i += 6;
                    cp = 0x10000 + ((*cp - 0xD800) << 10) + (*lo - 0xDC00);
                } else if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
                    return false;  // a low surrogate on its own
                }
                appendUtf8(out, *cp);
                break;
            }
            default: out += e; break;  // \" \\ \' and anything else stand for themselves
        }
    }
    // The text ended before any closing quote.
    return false;
}

// Skips spaces, tabs, line breaks, block comments and line comments; a block comment with no end
// runs to the end of the text.
void skipBlanksAndComments(std::string_view text, std::size_t& i) {
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (text.substr(i, 2) == "/*") {
            auto end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (text.substr(i, 2) == "//") {
            auto end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            break;
        }
    }
}

std::string normalizeCode(std::string code) {
    // "de_DE.UTF-8" -> "de-DE"; "C" and "POSIX" mean no language.
    if (auto dot = code.find('.'); dot != std::string::npos) code.resize(dot);
    // A modifier after '@' is dropped as well, so "sr_RS@latin" becomes "sr-RS".
    if (auto at = code.find('@'); at != std::string::npos) code.resize(at);
    std::replace(code.begin(), code.end(), '_', '-');
    if (code == "C" || code == "POSIX") return {};
    return code;
}

// g_mainMutex guards g_main only; g_mainSwitched is an atomic read without the lock.
std::mutex g_mainMutex;
std::unique_ptr<Bundle> g_main;
std::atomic<bool> g_mainSwitched{false};

// Compares by address under the lock, so only the instance currently held in g_main counts as
// main.
bool isMain(const Bundle* b) {
    std::lock_guard lock(g_mainMutex);
    return g_main.get() == b;
}

}  // namespace

namespace {
// Calls `entry` with each key and value of a .strings text, in order; false when the text is not
// one. The views last for the call only.
bool forEachString(std::string_view text, const std::function<void(std::string_view, std::string_view)>& entry) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF) text.remove_prefix(3);  // BOM
    // Reused for each entry; the views handed to entry may point into them, which is why those
    // views last only for the call.
    std::string keyScratch, valueScratch;
    std::size_t i = 0;
    // Each entry has the form "key" = "value"; with blanks and comments allowed between the parts.
    // A text that ends part-way through an entry returns false, but entries already handed over
    // stay handed over.
    for (;;) {
        skipBlanksAndComments(text, i);
        if (i >= text.size()) return true;
        std::string_view key, value;
        if (text[i] != '"' || !readQuoted(text, i, keyScratch, key)) return false;
        skipBlanksAndComments(text, i);
        if (i >= text.size() || text[i] != '=') return false;
        ++i;
        skipBlanksAndComments(text, i);
        if (i >= text.size() || text[i] != '"' || !readQuoted(text, i, valueScratch, value)) return false;
        skipBlanksAndComments(text, i);
        if (i >= text.size() || text[i] != ';') return false;
        ++i;
        // Called only after the closing semicolon, so a damaged final entry is never reported.
        entry(key, value);
    }
}
}  // namespace

// Copies each pair into strings of its own, in file order and with duplicate keys kept; any syntax
// error gives nullopt.
std::optional<std::vector<std::pair<std::string, std::string>>> parseStringsTable(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!forEachString(text, [&out](std::string_view key, std::string_view value) { out.emplace_back(key, value); }))
        return std::nullopt;
    return out;
}

namespace {
// A table as looked up: its entries point into the file, mapped, or, for the strings that held
// escapes, into strings of their own. Made at the first lookup of the table, it costs one array
// rather than a copy of the file and a node and a copy of both strings for every entry.
struct StringsTable {
    // Keeps the mapping alive, because the entries view into its bytes.
    std::shared_ptr<const paths::MappedFile> file;
    // A deque, because emplace_back does not move the strings already stored, so the views into
    // them stay valid.
    std::deque<std::string> unescaped;
    std::vector<std::pair<std::string_view, std::string_view>> entries;  // by key, each key once (its last value)

    bool read(std::shared_ptr<const paths::MappedFile> mapped) {
        file = std::move(mapped);
        const std::string_view text = file->bytes();
        const auto keep = [this, text](std::string_view s) {
            const std::less<const char*> before;
            // std::less orders pointers into unrelated objects too. A view inside the mapped text
            // is kept as it is; one into the parser's scratch string is copied into unescaped
            // first.
            const bool inText = s.empty() || (!before(s.data(), text.data()) && !before(text.data() + text.size(), s.data() + s.size()));
            return inText ? s : std::string_view(unescaped.emplace_back(s));
        };
        // Every entry ends in a semicolon, so this count is an upper bound on the number of
        // entries; semicolons inside comments or values only raise it.
        entries.reserve(std::size_t(std::count(text.begin(), text.end(), ';')));
        const bool ok = forEachString(text, [&](std::string_view key, std::string_view value) {
            entries.emplace_back(keep(key), keep(value));
        });
        // On failure everything is cleared, so the cached table is empty and find answers nothing
        // for every key.
        if (!ok) {
            entries.clear();
            unescaped.clear();
            file.reset();
            return false;
        }
        // The sort is stable, so equal keys stay in file order. For "a"="1"; "a"="2"; the loop
        // below overwrites slot 0 with the second pair.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // A key given twice keeps its last value, as in the file read top to bottom.
        std::size_t kept = 0;
        for (const auto& entry : entries) {
            if (kept > 0 && entries[kept - 1].first == entry.first) entries[kept - 1] = entry;
            else entries[kept++] = entry;
        }
        entries.resize(kept);
        return true;
    }

    // Binary search over the sorted, deduplicated keys; the value is copied out as an owned
    // string.
    std::optional<std::string> find(std::string_view key) const {
        auto it = std::lower_bound(entries.begin(), entries.end(), key, [](const auto& e, std::string_view k) { return e.first < k; });
        if (it == entries.end() || it->first != key) return std::nullopt;
        return std::string(it->second);
    }
};
}  // namespace

struct Bundle::State {
    std::mutex mutex;
    std::optional<Dictionary> info;
    std::optional<std::string> localization;
    std::optional<std::string> languageOverride;
    // "<code>/<table>" -> table (empty when the file is missing or unreadable)
    std::map<std::string, StringsTable, std::less<>> tables;
};

// Created on first use, from MORVEX_BUNDLE_PATH when it is set and not empty, else from the parent
// of the executable's directory.
Bundle& Bundle::main() {
    std::lock_guard lock(g_mainMutex);
    if (!g_main) {
        std::filesystem::path path;
        if (const char* env = std::getenv("MORVEX_BUNDLE_PATH"); env && *env) path = env;
        else path = paths::executableDirectory().parent_path();
        g_main = std::make_unique<Bundle>(path);
    }
    return *g_main;
}

void Bundle::setMainBundlePath(const std::filesystem::path& path) {
    std::lock_guard lock(g_mainMutex);
    g_main = std::make_unique<Bundle>(path);
}

Bundle::Bundle(std::filesystem::path bundlePath) : path_(std::move(bundlePath)), state_(std::make_shared<State>()) {}

const Dictionary& Bundle::infoDictionary() const {
    std::lock_guard lock(state_->mutex);
    // The empty dictionary is put in place before reading, so a missing or damaged file leaves it
    // empty and is never read again.
    if (!state_->info) {
        state_->info.emplace();
        const auto file = resourcePath() / "Info.json";
        if (auto text = paths::readFile(file)) {
            if (auto info = dictionaryFromJsonText(*text)) {
                state_->info = std::move(*info);
            } else {
                log::nslog("Bundle: " + file.string() + " is damaged (" + info.error() + "); no Info values are read from it");
            }
        }
    }
    return *state_->info;
}

// Returns a copy of the value.
std::optional<Value> Bundle::object(std::string_view infoKey) const {
    const auto& info = infoDictionary();
    auto it = info.find(std::string(infoKey));
    if (it == info.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Bundle::string(std::string_view infoKey) const {
    auto v = object(infoKey);
    if (!v || !v->is<std::string>()) return std::nullopt;
    return *v->get<std::string>();
}

std::optional<std::string> Bundle::bundleIdentifier() const { return string("Application Bundle identifier"); }

// Looks in the resource directory first, then in the preferred localization's .lproj, then in
// en.lproj, each with the subdirectory appended; name "icon" and type "png" look for "icon.png".
std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                             std::string_view subdirectory) const {
    std::string file(name);
    if (!type.empty()) file += "." + std::string(type);
    std::error_code ec;
    auto base = resourcePath();
    if (!subdirectory.empty()) base /= subdirectory;
    if (std::filesystem::is_regular_file(base / file, ec)) return base / file;
    for (const auto& code : {preferredLocalization(), std::string("en")}) {
        auto p = resourcePath() / (code + ".lproj");
        if (!subdirectory.empty()) p /= subdirectory;
        if (std::filesystem::is_regular_file(p / file, ec)) return p / file;
    }
    return std::nullopt;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    std::error_code ec;
    // On an error the iterator starts at its end, so an unreadable directory gives an empty list.
    // A name must have at least one character before ".lproj".
    for (const auto& entry : std::filesystem::directory_iterator(resourcePath(), ec)) {
        auto name = entry.path().filename().string();
        if (entry.is_directory() && name.size() > 6 && name.ends_with(".lproj"))
            out.push_back(name.substr(0, name.size() - 6));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string Bundle::preferredLocalization() const {
    {
        std::lock_guard lock(state_->mutex);
        // A code from setLocalization is returned as given. Otherwise the answer is worked out
        // again on every call, after the lock has been released.
        if (state_->localization) return *state_->localization;
    }
    auto available = localizations();
    auto has = [&](const std::string& c) { return std::find(available.begin(), available.end(), c) != available.end(); };
    std::vector<std::string> wanted;
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::stringstream ss(language);
        // LANGUAGE holds codes separated by colons; they are tried before the first of LC_ALL,
        // LC_MESSAGES and LANG that is set.
        for (std::string part; std::getline(ss, part, ':');) wanted.push_back(normalizeCode(part));
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) {
            wanted.push_back(normalizeCode(v));
            break;
        }
    }
    for (const auto& w : wanted) {
        if (w.empty()) continue;
        if (has(w)) return w;
        // With LANG=pt_BR.UTF-8 and only pt and en available, "pt-BR" is not found and its base
        // "pt" is returned.
        auto base = w.substr(0, w.find('-'));
        if (has(base)) return base;
    }
    return "en";
}

void Bundle::setLocalization(std::optional<std::string> code) {
    std::lock_guard lock(state_->mutex);
    state_->localization = std::move(code);
}

std::optional<std::string> Bundle::lookup(std::string_view code, std::string_view key, std::string_view table) const {
    // The cache key is "<code>/<table>". A missing file leaves an empty table in the cache, so the
    // disk is not looked at again for that pair.
    std::string id = std::string(code) + "/" + std::string(table);
    std::lock_guard lock(state_->mutex);
    auto it = state_->tables.find(id);
    if (it == state_->tables.end()) {
        // Made in place: the entries point into the table's own text.
        it = state_->tables.try_emplace(id).first;
        auto file = resourcePath() / (std::string(code) + ".lproj") / (std::string(table) + ".strings");
        if (auto mapped = paths::MappedFile::open(file); mapped && !it->second.read(std::move(mapped)))
            log::nslog("Bundle: cannot parse " + file.string());
    }
    return it->second.find(key);
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view table) const {
    // Only the main bundle, and only after setLanguage has run, takes the path through the
    // override.
    if (g_mainSwitched.load() && isMain(this)) return PrivateBundle::localizedString(*this, key, value, table);
    return plainLocalizedString(key, value, table);
}

// Tries the preferred localization, then en, then the given value, and last the key itself.
std::string Bundle::plainLocalizedString(std::string_view key, std::string_view value, std::string_view table) const {
    if (auto s = lookup(preferredLocalization(), key, table)) return *s;
    if (auto s = lookup("en", key, table)) return *s;
    if (!value.empty()) return std::string(value);
    return std::string(key);
}

std::optional<std::string> Bundle::languageOverride() const {
    std::lock_guard lock(state_->mutex);
    return state_->languageOverride;
}

void Bundle::setLanguageOverride(std::optional<std::string> code) {
    std::lock_guard lock(state_->mutex);
    state_->languageOverride = std::move(code);
}

bool Bundle::mainFollowsLanguageOverride() { return g_mainSwitched.load(); }

void Bundle::setLanguage(std::string_view code) {
    log::print("[Bundle Ext] setLanguage called with: " + std::string(code));
    // The flag is set once for the process; every call still stores the new code on the main
    // bundle.
    DispatchQueue::once("morvex.bundle.languageOverride", [] {
        log::print("[Bundle Ext] >>> ENTERING ONCE BLOCK for swizzling <<<");
        g_mainSwitched.store(true);
        log::print("[Bundle Ext] \u2705 Swizzled Bundle.main's class to PrivateBundle ONCE.");
    });
    main().setLanguageOverride(std::string(code));
    log::print("[Bundle Ext] \u2705 Associated language '" + std::string(code) + "' with main bundle instance.");
}

namespace {

// Values 0 and 1 override the environment; -1 defers to it.
std::atomic<int> g_tracesLookups{-1};  // -1: as the environment says

bool lookupsTracedByEnvironment() {
    // The environment is read once per process, and only the exact value "1" turns tracing on.
    static const bool on = [] {
        const char* value = std::getenv("MORVEX_LOG_LOOKUPS");
        return value && std::string_view(value) == "1";
    }();
    return on;
}

}  // namespace

bool PrivateBundle::tracesLookups() {
    const int set = g_tracesLookups.load();
    return set < 0 ? lookupsTracedByEnvironment() : set == 1;
}

void PrivateBundle::setTracesLookups(std::optional<bool> on) { g_tracesLookups.store(on ? (*on ? 1 : 0) : -1); }

std::string PrivateBundle::localizedString(const Bundle& bundle, std::string_view key, std::string_view value,
                                           std::string_view table) {
    const std::string k(key);
    // An empty table name means "Localizable", and the fallback calls below use that name too.
    const std::string tableName = table.empty() ? "Localizable" : std::string(table);
    const bool traced = tracesLookups();
    if (traced) log::print("[PrivateBundle] Attempting to localize key: '" + k + "' in table: '" + tableName + "'");
    auto code = bundle.languageOverride();
    if (!code) {
        if (traced) log::print("[PrivateBundle] \u274c FAILED: Bundle.main.languageOverride is nil. Falling back to super.");
        return bundle.plainLocalizedString(key, value, tableName);
    }
    if (traced) log::print("[PrivateBundle] \u2705 Associated Language: '" + *code + "'");
    const auto path = bundle.resourcePath() / (*code + ".lproj");
    std::error_code ec;
    // A code containing '/' could reach outside the resource directory, so it is refused together
    // with empty codes and codes with no .lproj directory; each of these uses the plain lookup
    // instead.
    if (code->empty() || code->find('/') != std::string::npos || !std::filesystem::is_directory(path, ec)) {
        if (traced) log::print("[PrivateBundle] \u274c FAILED: Path not found for '" + *code +
                               ".lproj' in main bundle. Falling back to super.");
        return bundle.plainLocalizedString(key, value, tableName);
    }
    if (traced) log::print("[PrivateBundle] \u2705 Path Found: '" + path.string() + "'");
    // Opened only to check that the directory can be listed; its entries are not read.
    std::filesystem::directory_iterator opened(path, ec);
    if (ec) {
        if (traced) log::print("[PrivateBundle] \u274c FAILED: Bundle(path: path) returned nil for path: " + path.string() +
                               ". Falling back to super.");
        return bundle.plainLocalizedString(key, value, tableName);
    }
    if (traced) log::print("[PrivateBundle] \u2705 Language Bundle Created: Bundle <" + path.string() + ">");
    if (traced) log::print("[PrivateBundle] Attempting lookup in " + *code + " bundle...");
    // Only the override's table is searched, with no en fallback; a missing entry gives the value,
    // or the key when the value is empty.
    auto found = bundle.lookup(*code, key, tableName);
    std::string result = found ? *found : (value.empty() ? k : std::string(value));
    if (traced) log::print("[PrivateBundle] \u2705 Result for key '" + k + "' in '" + *code + "' (table '" + tableName +
                               "'): ---> '" + result + "' <---");
    if (result != k) return result;
    // The answer equals the key: tell a missing entry from one whose text is its own key.
    if (!found) {
        if (traced) log::print("[PrivateBundle] \u26a0\ufe0f WARNING: Key '" + k + "' may not be present in '" + *code + ".lproj/" +
                                   tableName + ".strings'.");
    }
    return result;
}

}  // namespace morvex
