/*
 * Collects resource names two ways and checks them against a built bundle. `readRequiredNames`
 * parses a hand-written list of names, each with a kind and optional attributes. `scanSources`
 * finds string literals passed to the lookup calls, or listed in
 * `k…Keys`/`k…ImageNames`/`k…ColorNames`/`k…AnimationNames` tables, across `.h` and `.cpp` trees.
 * `BundleChecker` loads every language's `Localizable.strings` once when it is built; `problems`
 * then answers, per name and kind, what the bundle lacks. The other helpers read the strings
 * tables, the SDK's error codes and the server list's countries, and each throws on a file it
 * cannot read.
 */
#include "ResourceNames.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "foundation/BundleResources.h"
#include "foundation/Paths.h"

namespace morvex::test {

namespace {

// A file that cannot be read throws with its path, so no check silently treats it as empty.
std::string readWhole(const std::filesystem::path& file) {
    auto text = paths::readFile(file);
    if (!text) throw std::runtime_error("cannot read " + file.string());
    return *text;
}

// A C++ or list string literal's content with its escapes (\" and \\) undone.
std::string unescape(std::string_view quoted) {
    // Drops each backslash and keeps the next character as it is: `a\"b` gives `a"b`, `\\` gives
    // `\`, and `\n` gives `n`. A lone trailing backslash is kept.
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        out += quoted[i];
    }
    return out;
}

// One double-quoted literal on a single line. Group 1 is its raw content with escapes still in,
// and a raw newline ends the match, so no match spans lines.
const std::string kLiteral = R"re("((?:[^"\\\n]|\\.)*)")re";

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls `found(match, offset)` for each match of `pattern` that starts at one of `starts` (sorted
// positions in `text`), left to right without overlaps as a regex iterator would. The patterns all
// begin with a word, so trying them anchored where that word stands finds what sliding them over
// the whole file finds, in a fraction of the time.
template <typename Found>
void forEachMatchAt(const std::string& text, const std::regex& pattern, std::vector<std::size_t> starts, Found&& found) {
    // `wordStarts` may report one offset twice: "localized" is found again where "localizedString"
    // starts. Sorting and deduplicating keeps each start tried once, in order.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::size_t next = 0;
    for (const auto start : starts) {
        // A start inside the previous match is skipped, so matches never overlap.
        if (start < next) continue;
        std::smatch m;
        // `match_continuous` anchors the match at `start`. `match_prev_avail` lets `\b` look at
        // the character before `start` rather than treating `start` as the beginning of the text.
        const auto flags = std::regex_constants::match_continuous |
                           (start > 0 ? std::regex_constants::match_prev_avail : std::regex_constants::match_default);
        if (!std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(start), text.cend(), m, pattern, flags)) continue;
        found(m, start);
        // Advances at least one character so that an empty match cannot stall the scan.
        next = start + static_cast<std::size_t>(std::max<std::ptrdiff_t>(m.length(0), 1));
    }
}

// Where each of `words` stands in `text` at the start of a word.
std::vector<std::size_t> wordStarts(const std::string& text, std::initializer_list<std::string_view> words) {
    std::vector<std::size_t> out;
    for (const auto word : words) {
        // Searching from `p + 1` finds every occurrence. Only those at the text's start or after a
        // non-word character are kept.
        for (auto p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) {
            if (p == 0 || !isWordChar(text[p - 1])) out.push_back(p);
        }
    }
    return out;
}

// The starts of the identifiers that begin with "k" and hold one of `parts`.
std::vector<std::size_t> tableNameStarts(const std::string& text, std::initializer_list<std::string_view> parts) {
    std::vector<std::size_t> out;
    for (const auto part : parts) {
        // Walks back to the start of the identifier that holds the part and keeps it only if it
        // begins with 'k'. "Keys" inside `kMenuKeys` yields the offset of `k`; inside `myKeys` it
        // is dropped.
        for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) {
            auto start = p;
            while (start > 0 && isWordChar(text[start - 1])) --start;
            if (text[start] == 'k') out.push_back(start);
        }
    }
    return out;
}

int lineOf(const std::string& text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Maps the first word of a required-names line to its kind. Any other word gives nullopt, which
// the reader reports as an unknown kind.
std::optional<NameKind> kindFromWord(std::string_view word) {
    if (word == "key") return NameKind::Key;
    if (word == "image") return NameKind::Image;
    if (word == "color") return NameKind::Color;
    if (word == "animation") return NameKind::Animation;
    if (word == "resource") return NameKind::Resource;
    return std::nullopt;
}

// "name.type" or "folder/name.type" as the pieces pathForResource takes.
struct ResourceParts {
    std::string name, type, folder;
};
// The last slash splits off the folder and the last dot splits off the type.
// "Animations/connected_loop.json" gives folder "Animations", name "connected_loop" and type
// "json". "a.b.c" gives name "a.b" and type "c", and "README" leaves folder and type empty.
ResourceParts splitResource(const std::string& resource) {
    ResourceParts p;
    std::string rest = resource;
    if (auto slash = rest.rfind('/'); slash != std::string::npos) {
        p.folder = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    if (auto dot = rest.rfind('.'); dot != std::string::npos) {
        p.name = rest.substr(0, dot);
        p.type = rest.substr(dot + 1);
    } else {
        p.name = rest;
    }
    return p;
}

}  // namespace

// Wording for messages; the final return covers a value outside the enumeration.
std::string_view kindName(NameKind kind) {
    switch (kind) {
        case NameKind::Key: return "text key";
        case NameKind::Image: return "image";
        case NameKind::Color: return "colour";
        case NameKind::Animation: return "animation";
        case NameKind::Resource: return "resource file";
    }
    return "name";
}

// Blank lines and lines starting with '#' are skipped. Every other line must be a kind word, a
// quoted name and optional attributes, else it throws with `file:line`.
std::vector<RequiredName> readRequiredNames(const std::filesystem::path& file) {
    std::vector<RequiredName> out;
    std::istringstream lines(readWhole(file));
    std::string line;
    int number = 0;
    const std::regex entry("^(\\w+)\\s+" + kLiteral + "((?:\\s+\\S+)*)\\s*$");
    // The four attributes are `format=…`, `within="…"` with escapes, `group=…` and the bare flag
    // `nocomma`.
    const std::regex attribute(R"re(\s+(?:format=(\S+)|within="((?:[^"\\]|\\.)*)"|group=(\S+)|(nocomma)))re");
    while (std::getline(lines, line)) {
        ++number;
        auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::smatch m;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": " + why);
        };
        if (!std::regex_match(line, m, entry)) fail("expected: kind \"name\" [attribute ...]");
        auto kind = kindFromWord(m[1].str());
        if (!kind) fail("unknown kind \"" + m[1].str() + "\"");
        RequiredName r;
        r.kind = *kind;
        r.name = unescape(m[2].str());
        r.line = number;
        std::string attrs = m[3].str();
        std::size_t consumed = 0;
        for (std::sregex_iterator it(attrs.begin(), attrs.end(), attribute), end; it != end; ++it) {
            const auto& a = *it;
            // A regex iterator would skip unreadable text between attributes. Requiring each match
            // to begin where the last ended, and the end check below, catches " format=%d junk" as
            // an unknown attribute.
            if (static_cast<std::size_t>(a.position()) != consumed) fail("cannot read the attributes");
            consumed = static_cast<std::size_t>(a.position() + a.length());
            if (a[1].matched) {
                // The format text is reduced to its placeholders, and one with none is refused.
                r.formats = placeholders(a[1].str());
                if (r.formats.empty()) fail("format= names no placeholder");
            } else if (a[2].matched) {
                r.within = unescape(a[2].str());
            } else if (a[3].matched) {
                r.group = a[3].str();
            } else {
                r.noComma = true;
            }
        }
        if (consumed != attrs.size()) fail("unknown attribute in \"" + attrs + "\"");
        // Attributes are only accepted on text keys; any attribute on another kind throws.
        if (r.kind != NameKind::Key && (!r.formats.empty() || r.within || r.group || r.noComma))
            fail("only text keys take attributes");
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<RequiredName> readRequiredNames() {
    return readRequiredNames(std::filesystem::path(MORVEX_RESOURCES_SOURCE_DIR) / "required-names.txt");
}

// Output is ordered by root, then by file path, then by call kind, then by position. Each entry
// records whether the literal was only a prefix and where it stands.
std::vector<UsedName> scanSources(const std::vector<std::filesystem::path>& roots) {
    struct Call {
        std::regex pattern;
        NameKind kind;
        std::initializer_list<std::string_view> functions;
    };
    // A literal followed by "+" is the start of a name built at run time.
    auto call = [](const std::string& functions) {
        // Group 2 is the character after the literal: ',', ')' or '+'. A literal followed by
        // anything else, such as a second literal or a variable, is not matched.
        return std::regex("\\b(?:" + functions + ")\\s*\\(\\s*" + kLiteral + "\\s*([,)+])");
    };
    const Call calls[] = {
        {call("localized|localizedString|plainLocalizedString"), NameKind::Key,
         {"localized", "localizedString", "plainLocalizedString"}},
        {call("imageNamed"), NameKind::Image, {"imageNamed"}},
        {call("colorNamed"), NameKind::Color, {"colorNamed"}},
        {call("animationNamed"), NameKind::Animation, {"animationNamed"}},
    };
    // Matches `pathForResource(name, type[, folder])` with literal arguments. The callback
    // reassembles them as `folder/name.type`, the form `splitResource` takes apart: ("servers",
    // "json", "Data") becomes "Data/servers.json".
    const std::regex resource("\\bpathForResource\\s*\\(\\s*" + kLiteral + "\\s*,\\s*" + kLiteral +
                              "\\s*(?:,\\s*" + kLiteral + "\\s*)?\\)");
    // An identifier beginning with k and ending in one of the four suffixes, then a braced
    // initializer. Group 2 reads only up to the first closing brace.
    const std::regex table(R"re(\bk\w*?(Keys|ImageNames|ColorNames|AnimationNames)\b[^;{=]*=\s*\{([^}]*)\})re");
    const std::regex literal(kLiteral);

    std::vector<UsedName> out;
    for (const auto& root : roots) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        // Passing an error code makes an unreadable or missing root yield no files instead of
        // throwing; the walk stops at the first error.
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const auto ext = it->path().extension();
            if (it->is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            const std::string text = readWhole(file);
            // A path relative to the root's parent, plus a line number. Root "/src/app" and file
            // "/src/app/ui/Main.cpp" give "app/ui/Main.cpp:12".
            auto where = [&](std::size_t offset) {
                return std::filesystem::relative(file, root.parent_path()).string() + ":" +
                       std::to_string(lineOf(text, offset));
            };
            for (const auto& c : calls) {
                forEachMatchAt(text, c.pattern, wordStarts(text, c.functions), [&](const std::smatch& m, std::size_t at) {
                    // `m.position()` is relative to where the anchored search began, so adding
                    // `at` gives the offset in the whole file.
                    out.push_back(UsedName{c.kind, unescape(m[1].str()), m[2].str() == "+",
                                           where(at + static_cast<std::size_t>(m.position()))});
                });
            }
            forEachMatchAt(text, resource, wordStarts(text, {"pathForResource"}), [&](const std::smatch& m, std::size_t at) {
                std::string name = unescape(m[1].str());
                // An empty type adds no dot.
                if (!m[2].str().empty()) name += "." + unescape(m[2].str());
                if (m[3].matched) name = unescape(m[3].str()) + "/" + name;
                out.push_back(UsedName{NameKind::Resource, name, false, where(at + static_cast<std::size_t>(m.position()))});
            });
            forEachMatchAt(text, table, tableNameStarts(text, {"Keys", "ImageNames", "ColorNames", "AnimationNames"}),
                           [&](const std::smatch& m, std::size_t at) {
                const std::string what = m[1].str();
                const NameKind kind = what == "Keys"         ? NameKind::Key
                                      : what == "ImageNames" ? NameKind::Image
                                      : what == "ColorNames" ? NameKind::Color
                                                             : NameKind::Animation;
                const std::string body = m[2].str();
                for (std::sregex_iterator l(body.begin(), body.end(), literal), lend; l != lend; ++l) {
                    out.push_back(UsedName{kind, unescape((*l)[1].str()), false,
                                           where(at + static_cast<std::size_t>(m.position(2) + l->position()))});
                }
            });
        }
    }
    return out;
}

std::vector<std::string> placeholders(std::string_view text) {
    // printf-style placeholders with an optional `n$` position, flags, width, precision, length
    // and conversion, `@` and `%` included. "%1$@ of %2$d" gives ["%1$@", "%2$d"], and "100%%"
    // gives ["%%"].
    static const std::regex placeholder(
        R"re(%(?:\d+\$)?[-+ 0#]*\d*(?:\.\d+)?(?:hh|h|ll|l|q|z|t|j)?[@dDuUxXoOfeEgGcCsSaAp%])re");
    std::vector<std::string> out;
    const std::string s(text);
    for (std::sregex_iterator it(s.begin(), s.end(), placeholder), end; it != end; ++it) out.push_back(it->str());
    return out;
}

std::vector<std::pair<std::string, std::string>> readStringsFile(const std::filesystem::path& file) {
    // Keeps the table's pairs in the order the parser returns them, and throws if the text does
    // not parse.
    auto parsed = parseStringsTable(readWhole(file));
    if (!parsed) throw std::runtime_error(file.string() + " is not a strings table");
    return *parsed;
}

std::vector<int> sdkErrorCodes() {
    const std::string header = readWhole(std::filesystem::path(MORVEX_SOURCE_DIR) / "platform/zevu/ZevuCore.h");
    // Only the text between the namespace's opening and its closing comment is searched. Every
    // `constexpr int` found there, negatives included, is returned in order of appearance.
    const auto begin = header.find("namespace ErrorCode {");
    const auto end = header.find("}  // namespace ErrorCode", begin);
    if (begin == std::string::npos || end == std::string::npos)
        throw std::runtime_error("ZevuCore.h declares no ErrorCode namespace");
    const std::string block = header.substr(begin, end - begin);
    const std::regex code(R"re(constexpr\s+int\s+\w+\s*=\s*(-?\d+)\s*;)re");
    std::vector<int> out;
    for (std::sregex_iterator it(block.begin(), block.end(), code), e; it != e; ++it)
        out.push_back(std::stoi((*it)[1].str()));
    return out;
}

std::vector<std::string> serverListCountries() {
    const auto file = std::filesystem::path(MORVEX_SOURCE_DIR) / "platform/zevu/resources/servers.json";
    // `at` throws if "countries", or a "country" inside it, is absent.
    auto json = nlohmann::json::parse(readWhole(file));
    std::vector<std::string> out;
    for (const auto& country : json.at("countries")) out.push_back(country.at("country").get<std::string>());
    return out;
}

// `tables_[language]` creates a table for every listed language even when its file is missing or
// does not parse. That keeps `tables_.at` in `problems` from throwing. `emplace` keeps the first
// text of a key that appears twice.
BundleChecker::BundleChecker(const Bundle& bundle) : bundle_(bundle), languages_(bundle.localizations()) {
    for (const auto& language : languages_) {
        auto& table = tables_[language];
        const auto file = bundle.resourcePath() / (language + ".lproj") / "Localizable.strings";
        if (auto text = paths::readFile(file)) {
            if (auto parsed = parseStringsTable(*text)) {
                for (auto& [k, v] : *parsed) table.emplace(k, v);
            }
        }
    }
}

// Nullopt for a language the bundle does not list, or for a key its table lacks.
std::optional<std::string> BundleChecker::text(const std::string& language, const std::string& key) const {
    auto t = tables_.find(language);
    if (t == tables_.end()) return std::nullopt;
    auto it = t->second.find(key);
    if (it == t->second.end()) return std::nullopt;
    return it->second;
}

// An empty result means the bundle has the name. Each message begins with the kind and the name,
// and says "starting with" in prefix mode.
std::vector<std::string> BundleChecker::problems(NameKind kind, const std::string& name, bool prefix) const {
    std::vector<std::string> out;
    const std::string shown = std::string(kindName(kind)) + (prefix ? " starting with \"" : " \"") + name + "\"";
    switch (kind) {
        case NameKind::Key:
            if (languages_.empty()) out.push_back(shown + ": the bundle has no languages");
            for (const auto& language : languages_) {
                const auto& table = tables_.at(language);
                if (prefix) {
                    // A prefix needs at least one key that extends it; a key equal to the prefix
                    // alone does not count.
                    const bool any = std::any_of(table.begin(), table.end(),
                                                 [&](const auto& kv) { return kv.first.starts_with(name) && kv.first != name; });
                    if (!any) out.push_back(shown + ": no such key in " + language);
                    continue;
                }
                auto it = table.find(name);
                if (it == table.end()) out.push_back(shown + ": missing in " + language);
                else if (it->second.empty() && !name.empty()) out.push_back(shown + ": empty text in " + language);
            }
            break;
        case NameKind::Image:
            if (prefix) {
                std::error_code ec;
                bool any = false;
                // Prefix mode compares file names in `Images`, extension included. A missing
                // folder leaves `any` false and is reported.
                for (const auto& e : std::filesystem::directory_iterator(bundle_.resourcePath() / "Images", ec))
                    any = any || e.path().filename().string().starts_with(name);
                if (!any) out.push_back(shown + ": no such image");
            } else if (!imageNamed(name, bundle_)) {
                out.push_back(shown + ": no image");
            }
            break;
        case NameKind::Color:
            if (!colorNamed(name, bundle_)) out.push_back(shown + ": not in the colour table");
            break;
        case NameKind::Animation:
            if (!animationNamed(name, bundle_)) out.push_back(shown + ": no animation");
            break;
        case NameKind::Resource: {
            // Split back into the pieces `pathForResource` takes, so "Data/servers.json" is looked
            // up as name "servers", type "json" in folder "Data".
            auto parts = splitResource(name);
            if (!bundle_.pathForResource(parts.name, parts.type, parts.folder)) out.push_back(shown + ": not in the bundle");
            break;
        }
    }
    return out;
}

}  // namespace morvex::test
