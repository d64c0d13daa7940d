// The product's code speaks Linux: no identifier or comment in platform/, src/ or tools/ names
// another operating system's platform interface (its power management, login items, appearances,
// interprocess services, code signing, packet filter, services manager, keychain, …), except
// the few thin layers listed below, which keep a name their callers are written against and
// forward to a layer named for what it does here. Texts in quotes, in code or comments, are the
// system's own (trace lines, stored values, Info keys) and are not looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Names of other systems' interfaces, as whole words.
const std::regex& foreignName() {
    static const std::regex pattern(
        "\\b("
        "k?IOPM\\w*|k?IOReturn\\w*|IOKit|IORegistry\\w*"                         // power management
        "|SMLoginItem\\w*|SMJobBless|SMAppService\\w*|ServiceManagement"         // login items, daemons
        "|NS[A-Z]+[a-z]\\w*|NSApp|DarkAqua|Aqua"                                 // the application framework
        "|Sec(Code|StaticCode|Item|Keychain|Trust|Requirement|Task|Access|Certificate)\\w*"
        "|secStaticCode\\w*|kSec[A-Z]\\w*"                                       // code signing, keychain
        "|CF[A-Z][a-z]\\w*|kCF[A-Z]\\w*"                                         // core types
        "|xpc_\\w*|XPC\\w*|mach_\\w*"                                            // interprocess services
        "|launchctl|launchd|LaunchDaemons|LaunchAgents|pfctl|pf\\.anchors"       // services manager, packet filter
        "|dispatch_\\w*|os_log\\w*"                                              // queues and logging
        "|UN[A-Z][a-z]\\w*|LS[A-Z][a-z]\\w*|Authorization(Create|Ref|ExecuteWithPrivileges)\\w*|kAuthorization\\w*"
        "|Cocoa|AppKit"
        ")\\b");
    return pattern;
}

// The layers that keep a foreign name, each with the names it may use and why.
struct Allowed {
    const char* file;  // relative to the source root
    std::vector<std::string> names;
    const char* reason;
};
const std::vector<Allowed>& allowed() {
    static const std::vector<Allowed> list{
        {"platform/appkit/PowerAssertion.h", {"IOPMAssertionCreateWithName", "IOPMAssertionRelease"},
         "the power-assertion calls, declared over SleepInhibitor"},
        {"platform/appkit/PowerAssertion.cpp", {"IOPMAssertionCreateWithName", "IOPMAssertionRelease"},
         "the power-assertion calls, forwarding to SleepInhibitor"},
        {"platform/foundation/LoginItem.h", {"SMLoginItemSetEnabled"}, "the login-item switch, over Autostart"},
        {"src/ui/preferences/GeneralViewController.cpp",
         {"IOPMAssertionCreateWithName", "IOPMAssertionRelease", "SMLoginItemSetEnabled"},
         "the general page's prevent-sleep and log-in switches make these calls"},
        {"src/ui/preferences/AppSettingsViewController.cpp", {"SMLoginItemSetEnabled"},
         "the app settings' log-in switch makes this call"},
        {"src/app/AppDelegate.cpp", {"IOPMAssertionRelease", "SMLoginItemSetEnabled"},
         "the delegate registers the launcher at launch and lets the sleep lock go at the quit"},
        {"src/helpertool/CallerCheck.h", {"secStaticCodeSelf", "secStaticCode"},
         "the caller check's steps keep the names of the code-signing steps they stand for"},
        {"src/helpertool/CallerCheck.cpp", {"secStaticCodeSelf", "secStaticCode"},
         "the caller check's steps keep the names of the code-signing steps they stand for"},
        {"src/viewmodels/LocationRowsModel.h", {"NSTableCellViewDelegate"},
         "the rows' favourite delegate, a named interface of the country list"},
        {"src/ui/locations/CountriesViewController1.h", {"NSTableCellViewDelegate"},
         "the alternative country list adopts the rows' favourite delegate"},
    };
    return list;
}

// The text with every quoted text blanked, in code and in comments alike; the rest of a comment is
// read as code is.
std::string withoutLiterals(const std::string& text) {
    std::string out = text;
    std::size_t i = 0;
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < out.size(); ++k)
            if (out[k] != '\n') out[k] = ' ';
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' &&
            (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
            const std::size_t open = text.find('(', i + 2);
            if (open != std::string::npos) {
                const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const std::size_t end = text.find(close, open);
                const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
                blank(i, stop);
                i = stop;
                continue;
            }
        }
        const bool charLiteral =
            c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])));  // not 1'000
        if (c == '"' || charLiteral) {
            std::size_t k = i + 1;
            while (k < text.size() && text[k] != c && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
            blank(i, k + 1);
            i = k + 1;
            continue;
        }
        ++i;
    }
    return out;
}

struct Hit {
    std::string file;
    int line;
    std::string name;
};

bool scanned(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".cmake" || ext == ".sh" || ext == ".py" ||
           path.filename() == "CMakeLists.txt";
}

// Every foreign name under `folders` of `root` that the allow-list does not grant.
std::vector<Hit> foreignNames(const fs::path& root, const std::vector<std::string>& folders,
                              std::set<std::pair<std::string, std::string>>* used = nullptr) {
    std::vector<Hit> hits;
    for (const auto& folder : folders) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !scanned(entry.path())) continue;
            const std::string relative = entry.path().lexically_relative(root).generic_string();
            std::ifstream in(entry.path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            std::istringstream lines(withoutLiterals(buffer.str()));
            std::string line;
            int number = 0;
            while (std::getline(lines, line)) {
                ++number;
                for (std::sregex_iterator m(line.begin(), line.end(), foreignName()), end; m != end; ++m) {
                    const std::string name = m->str();
                    const auto grant = std::find_if(allowed().begin(), allowed().end(), [&](const Allowed& a) {
                        return a.file == relative && std::count(a.names.begin(), a.names.end(), name) > 0;
                    });
                    if (grant == allowed().end()) hits.push_back({relative, number, name});
                    else if (used) used->insert({relative, name});
                }
            }
        }
    }
    return hits;
}

std::string listed(const std::vector<Hit>& hits) {
    std::string text;
    for (const auto& h : hits) text += "  " + h.file + ":" + std::to_string(h.line) + ": " + h.name + "\n";
    return text;
}

class PlatformNamesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("platform-names-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }
    std::vector<std::string> namesFound() {
        std::vector<std::string> names;
        for (const auto& h : foreignNames(root_, {"src"})) names.push_back(h.file + ":" + std::to_string(h.line) + " " + h.name);
        return names;
    }
    fs::path root_;
};

TEST_F(PlatformNamesFixture, NamesInCodeAndCommentsAreFoundAndQuotedTextsAreNot) {
    write("src/Power.h",
          "// Holds sleep off through IOKit (\"PreventUserIdleSystemSleep\", the caller's IOReturn).\n"
          "using IOReturn = int;\n"
          "enum class Look { Aqua, DarkAqua };\n"
          "const char* key = \"NSAppearanceNameDarkAqua\";\n"
          "const char* raw = R\"x(SMLoginItemSetEnabled \" launchctl)x\";\n"
          "char quote = '\"'; int big = 1'000; void f(NSXPCListener*);\n"
          "int kSectionStart = 0, kSecondsPerDay = 86400; using SleepId = unsigned;\n");
    write("src/notes.txt", "IOReturn in a file that is not code\n");
    EXPECT_EQ(namesFound(), (std::vector<std::string>{"src/Power.h:1 IOKit", "src/Power.h:1 IOReturn", "src/Power.h:2 IOReturn",
                                                      "src/Power.h:3 Aqua", "src/Power.h:3 DarkAqua",
                                                      "src/Power.h:6 NSXPCListener"}));
}

TEST_F(PlatformNamesFixture, AGrantCoversOnlyItsOwnFileAndNames) {
    // Granted to platform/foundation/LoginItem.h alone, and only that name.
    write("platform/foundation/LoginItem.h", "bool SMLoginItemSetEnabled(); using IOReturn = int;\n");
    write("src/Caller.cpp", "bool on = SMLoginItemSetEnabled();\n");
    auto hits = foreignNames(root_, {"platform", "src"});
    EXPECT_EQ(listed(hits), "  platform/foundation/LoginItem.h:1: IOReturn\n  src/Caller.cpp:1: SMLoginItemSetEnabled\n");
}

TEST(PlatformNamesTest, TheProductNamesNoOtherSystemOutsideItsListedLayers) {
    std::set<std::pair<std::string, std::string>> used;
    const auto hits = foreignNames(MORVEX_SOURCE_DIR, {"platform", "src", "tools"}, &used);
    EXPECT_TRUE(hits.empty()) << "names of another system's interfaces; use the Linux-named layer "
                                 "(SleepInhibitor, Autostart, ColorScheme, CallerCheck, …):\n"
                              << listed(hits);
    // A grant nothing uses any more is taken off the list.
    for (const auto& a : allowed())
        for (const auto& name : a.names)
            EXPECT_TRUE(used.count({a.file, name})) << a.file << " no longer uses " << name << ": drop the grant";
}

}  // namespace
