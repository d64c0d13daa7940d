/*
 * Walks every .h, .cpp and .hpp file under the root in sorted order, puts each in a folder, and
 * reads it line by line. A stack of open namespaces lets it collect namespace-scope definitions
 * under their qualified names. Quoted includes that name a file of another folder become
 * folder-to-folder edges and are tested against the program, feature and layer rules; angle
 * includes matter only for view models. After the pass, names defined in several files are
 * reported, and the edge graph goes through a strongly-connected-component search, each cycle
 * reported with the includes that make it.
 */
#include "IncludeRules.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

namespace morvex::includecheck {

namespace fs = std::filesystem;

namespace {

// 'model/User.h' gives 'model' and 'ui/kit/Button.h' gives 'ui/kit'; a file directly in the root
// or directly in ui/ ('Main.cpp', 'ui/Main.h') gives an empty string, so check skips that file and
// ignores includes of it.
std::string folderOf(const std::string& relative) {
    const auto slash = relative.find('/');
    if (slash == std::string::npos) return {};
    const std::string first = relative.substr(0, slash);
    if (first == "ui") {
        const auto second = relative.find('/', slash + 1);
        if (second == std::string::npos) return {};
        return relative.substr(0, second);
    }
    return first;
}

// The programs beside the application: each sees its own folder and the platform layer it links
// (foundation; the sign-in window appkit), never a folder of the application. The helper runs as
// root: what it may compile in is what it may run.
bool isProgram(const std::string& folder) { return folder == "helpertool" || folder == "launcher" || folder == "signin"; }

bool isFeature(const std::string& folder) {
    return folder.starts_with("ui/") && folder != "ui/kit" && folder != "ui/shell";
}

// The layer a folder belongs to; none for folders outside the application's layers.
std::optional<int> rankOf(const std::string& folder) {
    // Equal ranks are peers: session, catalog, vpn, alerts and flows may include one another, as
    // may ui/kit and ui/shell, with only the cycle search watching them. Features (6) sit between
    // ui/kit and ui/shell (5) and app (7).
    static const std::map<std::string, int> ranks = {
        {"model", 0}, {"state", 1}, {"api", 2}, {"session", 3}, {"catalog", 3}, {"vpn", 3}, {"alerts", 3}, {"flows", 3},
        {"viewmodels", 4}, {"ui/kit", 5}, {"ui/shell", 5}, {"app", 7},
    };
    if (auto it = ranks.find(folder); it != ranks.end()) return it->second;
    if (isFeature(folder)) return 6;
    // Programs and any other folder get none, which keeps them out of the layer comparison and out
    // of the definition search.
    return std::nullopt;
}

std::string where(const Include& include) { return include.file + ":" + std::to_string(include.line); }

// A path that climbs out of a folder ("../state/User.h", "ui/../app/Main.h"): the compiler finds it
// beside the including file, past every layer's include root, so no rule would see the edge.
bool climbs(const std::string& header) {
    // Matches '..' as the whole path, as its first or last part, or between slashes;
    // '..config/x.h' matches none of these.
    return header == ".." || header.starts_with("../") || header.ends_with("/..") ||
           header.find("/../") != std::string::npos;
}

// A class, struct, union or enumeration defined at namespace scope: written from the first column
// (the code's style indents nothing else there), named plainly (not `Outer::Inner`, not a
// specialization `Name<...>`), and not merely declared (`class Name;`).
std::optional<std::string> definedName(const std::string& text) {
    // A keyword, an optional double-bracket attribute, the name, an optional final, then the
    // line's end, a brace or a lone colon: 'class Foo final : public Bar {' gives Foo and 'enum
    // class Color {' gives Color. 'struct A::B {' and 'struct S<int> {' give nothing.
    static const std::regex definition(
        R"re(^(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\s*(?:final\s*)?($|\{|:(?!:)))re");
    std::smatch m;
    if (!std::regex_search(text, m, definition)) return std::nullopt;
    // A match that stops at the line's end is kept only when the line holds no semicolon.
    if (m[2].str().empty() && text.find(';') != std::string::npos) return std::nullopt;
    return m[1].str();
}

// The namespace a line opens (`namespace a::b {`; "" for an unnamed one), if any.
std::optional<std::string> openedNamespace(const std::string& text) {
    // Only a line that starts with the keyword and has the brace on it counts: 'namespace a::b {'
    // gives 'a::b', pushed as one entry, and 'namespace {' gives the empty string that marks an
    // unnamed namespace.
    static const std::regex opening(R"re(^(?:inline\s+)?namespace\s*([\w:]*)\s*\{)re");
    std::smatch m;
    if (!std::regex_search(text, m, opening)) return std::nullopt;
    return m[1].str();
}

bool closesNamespace(const std::string& text) {
    // A brace in the first column followed by a '// namespace' comment is the only form that pops
    // the stack in check.
    static const std::regex closing(R"re(^\}\s*//\s*namespace\b)re");
    return std::regex_search(text, closing);
}

// Tarjan's algorithm: index is each folder's visit order, and low is the smallest index it reaches
// through folders still on the stack. A folder whose low equals its index roots a component,
// popped off as one set.
std::vector<std::vector<std::string>> stronglyConnected(const std::map<std::string, std::set<std::string>>& graph) {
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> out;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        if (auto it = graph.find(v); it != graph.end())
            for (const auto& w : it->second) {
                if (!index.contains(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.contains(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        // For a->b and b->a: a gets index 0, b index 1; b's edge to a, still on the stack, sets
        // low[b] to 0, so b returns; low[a] stays 0, and the pop yields {b, a}, sorted to {a, b}.
        if (low[v] != index[v]) return;
        std::vector<std::string> set;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            set.push_back(w);
        } while (w != v);
        // A one-member component is no cycle, since no edge joins a folder to itself. Sorting the
        // members and the list keeps reports alike between runs.
        if (set.size() > 1) {
            std::sort(set.begin(), set.end());
            out.push_back(std::move(set));
        }
    };
    for (const auto& [v, _] : graph)
        if (!index.contains(v)) visit(v);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::set<std::string> headersIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // With the error-code form a folder that cannot be opened yields an empty set instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (!entry.is_directory()) names.insert(entry.path().filename().string());
    return names;
}

Report check(const fs::path& root, const std::set<std::string>& widgetHeaders) {
    static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    static const std::regex angled(R"re(^\s*#\s*include\s*<([^>]+)>)re");
    Report report;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        if (ext == ".h" || ext == ".cpp" || ext == ".hpp") files.push_back(entry.path());
    }
    // Sorting fixes the report's order and makes the earliest path the first place of a duplicated
    // name.
    std::sort(files.begin(), files.end());

    // Qualified name -> where it is defined (the first place in each file).
    std::map<std::string, std::vector<Include>> definitions;
    for (const auto& path : files) {
        const std::string relative = fs::relative(path, root).generic_string();
        const std::string from = folderOf(relative);
        if (from.empty()) continue;
        std::ifstream in(path);
        std::string text;
        int line = 0;
        std::vector<std::string> namespaces;
        std::set<std::string> definedHere;
        while (std::getline(in, text)) {
            ++line;
            if (auto opened = openedNamespace(text)) {
                namespaces.push_back(*opened);
                continue;
            }
            if (closesNamespace(text)) {
                if (!namespaces.empty()) namespaces.pop_back();
                continue;
            }
            // Only the application's layers link into one program; a name in an unnamed
            // namespace is the file's own.
            if (rankOf(from) && std::find(namespaces.begin(), namespaces.end(), "") == namespaces.end()) {
                if (auto name = definedName(text)) {
                    std::string qualified;
                    for (const auto& ns : namespaces) qualified += ns + "::";
                    qualified += *name;
                    // definedHere counts a name once per file, so a file is never reported against
                    // itself.
                    if (definedHere.insert(qualified).second) definitions[qualified].push_back({relative, line, qualified});
                }
            }
            std::smatch m;
            if (std::regex_search(text, m, angled)) {
                std::string header = m[1].str();
                // Stripping the prefix lets <QtWidgets/QLabel> be looked up as 'QLabel', like
                // <QLabel>; any QtWidgets/ include counts even if missing from the set. Angle
                // includes never become edges.
                if (header.starts_with("QtWidgets/")) header = header.substr(10);
                if (from == "viewmodels" && (widgetHeaders.contains(header) || m[1].str().starts_with("QtWidgets/")))
                    report.violations.push_back(relative + ":" + std::to_string(line) + ": the view model includes the Qt Widgets header <" +
                                                m[1].str() + ">");
                continue;
            }
            if (!std::regex_search(text, m, quoted)) continue;
            const std::string header = m[1].str();
            if (climbs(header)) {
                report.violations.push_back(relative + ":" + std::to_string(line) + ": includes \"" + header +
                                            "\" by a relative path: name it from the source root (\"folder/Name.h\")");
                continue;
            }
            // 'state/User.h' is an edge when root/state/User.h exists; a same-folder include such
            // as 'User.h' normally names no such file.
            if (!fs::exists(root / header)) continue;  // a platform, third-party or same-folder header
            const std::string to = folderOf(header);
            if (to.empty() || to == from) continue;
            // The edge is stored before the rules are tested, so an include that breaks one still
            // feeds the cycle search.
            Include include{relative, line, header};
            report.edges[{from, to}].push_back(include);

            const auto fromRank = rankOf(from), toRank = rankOf(to);
            // At most one branch fires per include, a program's rule taking precedence over the
            // layer check. viewmodels (4) including ui/kit (5) breaks the layer rule; flows
            // including vpn (both 3) passes.
            if (isProgram(from))
                report.violations.push_back(where(include) + ": the program " + from + " includes " + to + " (\"" + header +
                                            "\"): it sees only its own folder and the platform");
            else if (isProgram(to))
                report.violations.push_back(where(include) + ": " + from + " includes the program " + to + " (\"" + header +
                                            "\"): a program's code is its own");
            else if (isFeature(from) && isFeature(to))
                report.violations.push_back(where(include) + ": the feature " + from + " includes the feature " + to +
                                            " (\"" + header + "\"): reach it through ui/shell");
            else if (fromRank && toRank && *toRank > *fromRank)
                report.violations.push_back(where(include) + ": " + from + " includes " + to + ", a layer above it (\"" +
                                            header + "\")");
        }
    }

    // The first place in sorted order leads the message and every later one is listed after it.
    for (const auto& [name, places] : definitions) {
        if (places.size() < 2) continue;
        std::string others;
        for (std::size_t i = 1; i < places.size(); ++i) others += (others.empty() ? "" : ", ") + where(places[i]);
        report.violations.push_back(where(places.front()) + ": " + name + " is defined again at " + others +
                                    ": one program may hold only one definition of a name (rename or remove one)");
    }

    std::map<std::string, std::set<std::string>> graph;
    for (const auto& [edge, _] : report.edges) graph[edge.first].insert(edge.second);
    report.cycles = stronglyConnected(graph);
    // Each cycle gives a heading line, then one indented line per edge between its members,
    // listing every include behind that edge.
    for (const auto& cycle : report.cycles) {
        std::string names;
        for (const auto& folder : cycle) names += (names.empty() ? "" : ", ") + folder;
        report.violations.push_back("the folders " + names + " include each other round a cycle:");
        const std::set<std::string> members(cycle.begin(), cycle.end());
        for (const auto& [edge, includes] : report.edges) {
            if (!members.contains(edge.first) || !members.contains(edge.second)) continue;
            std::string at;
            for (const auto& include : includes) at += (at.empty() ? "" : ", ") + where(include);
            report.violations.push_back("  " + edge.first + " -> " + edge.second + ": " + at);
        }
    }
    return report;
}

}  // namespace morvex::includecheck
