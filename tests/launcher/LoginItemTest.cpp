/*
 * Tests that enabling a login item writes one desktop-entry file into an autostart folder
 * redirected to a temporary directory. They check that the entry's Exec line names the launcher
 * program and really starts it, and that disabling removes the file. readEntry and execArguments
 * parse the written file the way a session would, so the checks go through the entry's text rather
 * than the writer's internals. The fixture sets the autostart folder and the main bundle path
 * before each test and restores both after it. Further tests cover refused identifiers, unwritable
 * folders and the built bundles' references to each other.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "LauncherFixture.h"
#include "foundation/Bundle.h"
#include "foundation/LoginItem.h"
#include "foundation/RunningApplications.h"

using namespace morvex;
namespace fs = std::filesystem;

namespace {

// groups keeps every header line in file order, so a test can require that exactly one group was
// written.
struct DesktopEntry {
    std::vector<std::string> groups;
    std::map<std::string, std::string> values;  // of [Desktop Entry]
};

DesktopEntry readEntry(const fs::path& file) {
    DesktopEntry entry;
    std::ifstream in(file);
    // The stream's opening is not checked; a missing file simply yields no groups and no values.
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            entry.groups.push_back(line);
            continue;
        }
        auto eq = line.find('=');
        // Keys are taken up to the first '=' without trimming, and a later duplicate overwrites an
        // earlier one. Lines before any header, or after a second header, are dropped.
        if (eq != std::string::npos && entry.groups.size() == 1) entry.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return entry;
}

// The program and arguments of an Exec value, read the way a desktop session reads it: the
// string escapes first, then the field codes ("%%" is a plain "%"), then the quoting.
std::vector<std::string> execArguments(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Escape pass: \s, \n and \t become space, newline and tab, any other escaped character
        // stands for itself, and a trailing lone backslash is kept. A backslash meant for the
        // quoting pass is therefore doubled: "a\\\\b" in the file becomes "a\\b" here and a\b as
        // the argument.
        if (value[i] == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            text += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            text += value[i];
        }
    }
    // Each %% collapses to one %. Stepping past the kept % stops it pairing with the next one, so
    // %%%% gives %% rather than %.
    for (std::size_t at = 0; (at = text.find("%%", at)) != std::string::npos; ++at) text.erase(at, 1);
    std::vector<std::string> args;
    std::string current;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Inside quotes a backslash takes the next character literally, and only a closing quote
        // ends the quoted run. The argument itself goes on until an unquoted space.
        if (quoted) {
            if (c == '\\' && i + 1 < text.size()) current += text[++i];
            else if (c == '"') quoted = false;
            else current += c;
        } else if (c == '"') {
            // Setting inArg on an opening quote makes "" an empty argument rather than nothing.
            quoted = inArg = true;
        } else if (c == ' ') {
            // A run of spaces yields no empty arguments, because inArg is already false after the
            // first space.
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    // Example: a "b c"d gives {a, b cd}.
    if (inArg) args.push_back(current);
    return args;
}

class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the path is set; the autostart folder itself is not created. Enabling must
        // therefore create it, and a refused call leaves it absent.
        Autostart::setDirectoryOverride(autostart.path() / "autostart");
        Bundle::setMainBundlePath(bundle.appBundle);
    }
    void TearDown() override {
        Autostart::setDirectoryOverride({});
        // Both global settings are put back, so later tests see the built bundle and no autostart
        // override.
        Bundle::setMainBundlePath(MORVEX_TEST_BUNDLE_DIR);
    }
    fs::path entryFile() const { return autostart.path() / "autostart" / (bundle.launcherIdentifier + ".desktop"); }

    test::TempDir autostart;
    test::LauncherBundle bundle;
};

TEST_F(LoginItemTest, EnablingWritesAnEntryThatRunsTheLauncherAndDisablingRemovesIt) {
    ASSERT_TRUE(SMLoginItemSetEnabled(bundle.launcherIdentifier, true));
    // The second enable must also succeed and leave a single entry, so enabling does not fail on
    // an existing file.
    ASSERT_TRUE(SMLoginItemSetEnabled(bundle.launcherIdentifier, true));  // again: the same entry
    ASSERT_TRUE(fs::is_regular_file(entryFile()));

    QProcess validate;
    validate.start("desktop-file-validate", {QString::fromStdString(entryFile().string())});
    // waitForFinished returns false if the validator cannot be started, and the message points to
    // that cause.
    ASSERT_TRUE(validate.waitForFinished(10000)) << "desktop-file-validate (desktop-file-utils) is needed";
    EXPECT_EQ(validate.exitCode(), 0);
    // Any printed warning fails the test too, not only a non-zero exit.
    EXPECT_EQ((validate.readAllStandardOutput() + validate.readAllStandardError()).toStdString(), "");

    auto entry = readEntry(entryFile());
    EXPECT_EQ(entry.groups, std::vector<std::string>{"[Desktop Entry]"});
    EXPECT_EQ(entry.values["Type"], "Application");
    auto command = execArguments(entry.values["Exec"]);
    // The Exec value must parse to exactly one argument, the launcher program path, with no field
    // codes or extra arguments left.
    ASSERT_EQ(command, std::vector<std::string>{bundle.launcherProgram.string()}) << entry.values["Exec"];

    // Run what the session would run at log-in: the launcher starts the application, which
    // sends it away.
    bundle.writeApplication(/*killsLauncher=*/true);
    // command[0] is run as parsed, so the launcher started is the one the entry names. The written
    // application tells it to quit, and the log line confirms this before the exit code is
    // checked.
    auto launcher = bundle.startLauncher({QString::fromStdString(command[0])});
    ASSERT_TRUE(bundle.waitForLog("told the launcher to quit")) << testing::PrintToString(bundle.log());
    ASSERT_TRUE(test::waitForExit(*launcher));
    EXPECT_EQ(launcher->exitCode(), 0);

    EXPECT_TRUE(SMLoginItemSetEnabled(bundle.launcherIdentifier, false));
    EXPECT_FALSE(fs::exists(entryFile()));
    // Disabling an entry that is already gone still answers true.
    EXPECT_TRUE(SMLoginItemSetEnabled(bundle.launcherIdentifier, false));  // already off
    // The folder must still exist and be empty, so writing left no temporary file behind.
    EXPECT_TRUE(fs::is_empty(entryFile().parent_path()));                    // no temporary left over
}

TEST_F(LoginItemTest, UnknownLoginItemsAndBadIdentifiersAnswerFalseAndWriteNothing) {
    // Enabling is refused for an identifier with no known login item, an empty one, ones with ..
    // or / in them, and one without a dot.
    for (std::string identifier : {"com.morvex.mac.vpn.nothing", "", "../../.bashrc", "com.morvex/x", "single"}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(SMLoginItemSetEnabled(identifier, true));
    }
    for (std::string identifier : {"", "../../.bashrc", "com.morvex/x"}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(SMLoginItemSetEnabled(identifier, false));
    }
    // No call, refused or not, may have created the redirected folder.
    EXPECT_FALSE(fs::exists(autostart.path() / "autostart"));
}

TEST_F(LoginItemTest, AnUnwritableAutostartFolderAnswersFalse) {
    // disableFails is true only where a leftover entry cannot be removed.
    struct Case {
        const char* label;
        std::function<void(const fs::path& folder)> prepare;
        bool disableFails;
    };
    std::vector<Case> cases = {
        {"the folder is a file", [](const fs::path& folder) { std::ofstream(folder) << "x"; }, false},
        {"its parent is a file",
         [](const fs::path& folder) {
             // The config folder made below is replaced by a file, so the autostart folder cannot
             // be created beneath it.
             fs::remove_all(folder.parent_path());
             std::ofstream(folder.parent_path()) << "x";
         },
         false},
        {"the entry is a folder with contents",
         [this](const fs::path& folder) {
             // An entry path that is a non-empty folder blocks writing the file and also blocks
             // removing it. That is why this case alone expects disabling to fail.
             fs::create_directories(folder / (bundle.launcherIdentifier + ".desktop") / "inside");
         }, true},
    };
    // Permissions hold back everyone but the superuser.
    if (::geteuid() != 0)
        cases.push_back({"the folder is read-only",
                         [](const fs::path& folder) {
                             fs::create_directories(folder);
                             // Owner read and search only, with no write, so no entry can be
                             // created inside.
                             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        const auto folder = dir.path() / "config" / "autostart";
        // Only the parent is made; each case decides what the autostart path itself is.
        fs::create_directories(folder.parent_path());
        c.prepare(folder);
        Autostart::setDirectoryOverride(folder);
        EXPECT_FALSE(SMLoginItemSetEnabled(bundle.launcherIdentifier, true));
        // In the other cases there is no entry to remove, so disabling still answers true.
        EXPECT_EQ(SMLoginItemSetEnabled(bundle.launcherIdentifier, false), !c.disableFails);
        std::error_code ec;
        // Write permission is given back so the temporary directory can be deleted. The error code
        // absorbs the failure where the path does not exist.
        fs::permissions(folder, fs::perms::owner_all, ec);
    }
}

TEST(LoginItemBundleTest, TheBuiltApplicationCarriesItsLauncherAsLoginItem) {
    Bundle app(MORVEX_TEST_BUNDLE_DIR);
    auto identifier = app.string("Launcher Bundle identifier");
    ASSERT_TRUE(identifier);
    // The launcher identifier read from the application's bundle must resolve to the executable
    // under bin in the separately built launcher bundle.
    EXPECT_EQ(Autostart::loginItemExecutable(*identifier),
              fs::path(MORVEX_TEST_LAUNCHER_BUNDLE_DIR) / "bin" / "MorvexVPNLauncher");
    // The launcher starts the application that ships around it.
    Bundle launcher(MORVEX_TEST_LAUNCHER_BUNDLE_DIR);
    // The launcher's bundle points back at the application's identifier. The name it will start
    // must be a regular file in the application's executable directory.
    EXPECT_EQ(launcher.string("Application Bundle identifier"), app.bundleIdentifier());
    EXPECT_TRUE(fs::is_regular_file(app.executableDirectory() / *launcher.string("Application Name")));
}

}  // namespace
