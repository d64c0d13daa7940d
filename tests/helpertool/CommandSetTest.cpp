/*
 * Tests the helper's command set, each command run through CommandSet::run with a recording logger
 * and a reply block, against a fake nft and a fake systemctl. A test then checks the reply, the
 * logged lines, the rules file and the table the fake nft holds. enableFirewall parses the
 * client's rules into an intent, writes the helper's own text of that intent to an owner-only
 * file, and loads it with one nft script. Rules the helper would not write itself are refused with
 * status 1, and the loaded table and the file stay as they were. The kill switch answers only its
 * enabling user and root, and the file also covers whole-address matching and the subprocess
 * runner's pipes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "HelperTestSupport.h"
#include "helpertool/CommandSet.h"
#include "helpertool/PacketFilter.h"
#include "helpertool/Subprocess.h"
#include "helpertool/TunnelPassage.h"

using namespace morvex;
using namespace morvex::helper;
using morvex::test::FakeNftState;
using morvex::test::RecordingLogger;
using morvex::test::ReplyCatcher;

namespace {

// The rules as the helper writes them for one server, and the same intent as a client might
// lay it out.
const std::string kRules =
    "table inet morvexvpn_killswitch {\n"
    "\tchain output {\n"
    "\t\ttype filter hook output priority 0; policy drop;\n"
    "\t\toif \"lo\" accept\n"
    "\t\tip daddr 198.51.100.2 accept comment \"server UDP\"\n"
    "\t\toifname \"tun0\" accept\n"
    "\t}\n}\n";
// The same intent as kRules in another layout: one line, semicolons, a leading comment, the
// accepts reordered and lo unquoted. Enable is expected to write kRules from it, so the helper
// rewrites rather than copies.
const std::string kLooseRules =
    "# kill switch\ntable inet morvexvpn_killswitch { chain output { type filter hook output priority 0; "
    "policy drop; oifname \"tun0\" accept; ip daddr 198.51.100.2 accept comment \"server UDP\"; oif lo accept } }";

// The opening of the table up to its policy; a test appends one rule and the two closing braces.
const std::string kHeadForServiceHosts =
    "table inet morvexvpn_killswitch { chain output { type filter hook output priority 0; policy drop; ";

// Each test gets a fresh rules folder and a fresh fake nft state; logger_ collects across runs
// until a test replaces it.
class CommandSetTest : public ::testing::Test {
protected:
    CommandSet::Options options() const {
        CommandSet::Options o;
        // The identifier names the rules file (see rulesFile) and the systemd units that
        // unloadAndInstallHelper stops.
        o.info = {{"CFBundleIdentifier", "com.morvex.mac.vpn.helpertool"}, {"CFBundleShortVersionString", "1.0.0"}};
        o.rulesDirectory = rulesDir_.path();
        o.filter.nft = test::fakeNft();
        o.systemctl = test::fakeSystemctl();
        return o;
    }
    // Runs one command; its reply (nothing when none came) and what it logged.
    std::optional<ReplyValue> run(const std::vector<std::string>& command, CommandSet* set = nullptr,
                                  uid_t caller = 0) {
        // A new CommandSet for each call unless a set is passed, so what a set keeps in memory (a
        // tunnel passage, the kill switch's owner) lasts only in tests that pass their own.
        CommandSet own(options());
        ReplyCatcher catcher;
        // run returns false when it accepts no command (an unknown name or a missing argument);
        // waiting would then block on a reply that never comes.
        if (!(set ? set : &own)->run(command, logger_, catcher.block(), caller)) return std::nullopt;
        return catcher.wait();
    }
    // The prefix followed by the info's identifier; without an identifier the name ends in "0", as
    // GetVersion's test checks.
    std::string rulesFile() const { return (rulesDir_.path() / "zoz.udo.doduv.com.morvex.mac.vpn.helpertool").string(); }
    std::string readRules() const {
        std::ifstream in(rulesFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    FakeNftState nft_;
    test::TempDir rulesDir_;
    std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
};

// Makes an expected status the integer alternative of ReplyValue, so it compares with replies held
// as numbers and not as text.
ReplyValue status(std::int64_t v) { return v; }

}  // namespace

TEST_F(CommandSetTest, GetVersionAnswersTheInfoVersionOrZero) {
    EXPECT_EQ(run({"getVersion"}), ReplyValue(std::string("1.0.0")));
    EXPECT_EQ(logger_->lines(), std::vector<std::string>{"connectWithPaths - - - CFBundleShortVersionString "});

    auto o = options();
    // A version that is not text: the reply falls back to "0".
    o.info = {{"CFBundleShortVersionString", 7}};
    CommandSet noText(o);
    EXPECT_EQ(run({"getVersion"}, &noText), ReplyValue(std::string("0")));
    // Without an identifier the rules file is named after "0".
    EXPECT_EQ(noText.rulesFilePath().filename(), "zoz.udo.doduv.0");
}

TEST_F(CommandSetTest, EnableWritesItsOwnRulesAndReplacesTheTableInOneTransaction) {
    std::filesystem::create_directories(rulesDir_.path());
    // Longer than the new text, so equality with kRules below shows the file is replaced whole,
    // with nothing left over.
    std::ofstream(rulesFile()) << "earlier rules that are much longer than the new ones\n";
    EXPECT_EQ(run({"enableFirewall", kLooseRules}), status(0));
    // What is written and loaded is the helper's own text for what the client asked.
    EXPECT_EQ(readRules(), kRules);
    EXPECT_EQ(nft_.lines("table"), kRules);
    EXPECT_EQ(std::filesystem::status(rulesFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Never a removal of its own before the load: there is no moment without the table.
    EXPECT_EQ(nft_.calls(), std::vector<std::string>{"-f -"});
    EXPECT_EQ(logger_->lines(), (std::vector<std::string>{"enableFirewall", "- - - writeFirewallRules - - - "}));
    // Declaring the table first lets the delete succeed even when no table is loaded; nft applies
    // the whole script as one transaction, so the old table stays until the new one replaces it.
    EXPECT_EQ(nft_.lines("last-script"), "table inet morvexvpn_killswitch\ndelete table inet morvexvpn_killswitch\n"
                                         "include \"" + rulesFile() + "\"\n");

    // A load that nft rejects answers its status and leaves the table in force as it was.
    nft_.setLoadStatus(3);
    EXPECT_EQ(run({"enableFirewall", kRules}), status(3));
    EXPECT_TRUE(nft_.tableLoaded());
    EXPECT_EQ(nft_.lines("table"), kRules);
}

TEST_F(CommandSetTest, TheServicesHostsStayBesideTheRunningTunnelsPassageAndAcrossAChangeOfTunnel) {
    CommandSet set(options());
    TunnelPassage passage{tunnel::Protocol::WireGuard, "mvwg1", "192.0.2.1", {{killswitch::Transport::udp, 51820}}, false};
    // The passage is looked up for the calling user; this one ignores the user id.
    set.setTunnelPassageOf([&](uid_t) { return std::optional(passage); });
    killswitch::Intent asked;
    asked.loopback = true;
    asked.server = killswitch::Server{"198.51.100.9", "WireGuard", {}};
    asked.tunnels = {"eth0"};
    asked.serviceHosts = {{"203.0.113.2", 443}, {"2001:db8:e1::2", 8443}};
    EXPECT_EQ(run({"enableFirewall", killswitch::writeRules(asked)}, &set), status(0));
    // The tunnel's passage replaces the server and interface the client named; its service hosts stay.
    auto expected = killSwitchIntent(passage);
    expected.serviceHosts = asked.serviceHosts;
    EXPECT_EQ(killswitch::parseRules(nft_.lines("table")).intent, expected);

    // The next tunnel (another server) swaps the table for its own and keeps the service's hosts.
    const TunnelPassage next{tunnel::Protocol::OpenVpnTcp, "mvov2", "198.51.100.1", {{killswitch::Transport::tcp, 443}}, false};
    // Called for user 0, outside any command: it reloads the table from the new passage with the
    // stored service hosts and no fresh rules from the client.
    set.letTunnelThrough(0, next);
    expected = killSwitchIntent(next);
    expected.serviceHosts = asked.serviceHosts;
    EXPECT_EQ(killswitch::parseRules(nft_.lines("table")).intent, expected);

    // A service host by UDP, or whole, is no service host: refused, the table as it was.
    EXPECT_EQ(run({"enableFirewall", kHeadForServiceHosts + "ip daddr 203.0.113.2 udp dport 53 accept comment \"service\" } }"}, &set),
              status(1));
    EXPECT_EQ(killswitch::parseRules(nft_.lines("table")).intent, expected);
}

TEST_F(CommandSetTest, EnableAnswersMinusOneWhenTheRulesFileCannotBeWritten) {
    auto o = options();
    // A regular file stands where the directory should be, so the rules file cannot be created;
    // the reply is -1 and nft is never run.
    o.rulesDirectory = rulesDir_.path() / "file";
    std::ofstream(o.rulesDirectory) << "a file where the directory should be";
    CommandSet set(o);
    EXPECT_EQ(run({"enableFirewall", kRules}, &set), status(-1));
    EXPECT_TRUE(nft_.calls().empty());
}

TEST_F(CommandSetTest, EnableRefusesRulesTheHelperWouldNotWriteAndKeepsTheLoadedOnes) {
    ASSERT_EQ(run({"enableFirewall", kRules}), status(0));
    const auto callsBefore = nft_.calls();
    const std::string head = "table inet morvexvpn_killswitch { chain output { type filter hook output priority 0; "
                             "policy drop; ";
    // In turn: a ruleset flush, a second table, a NAT chain with a redirect, a DNAT rule, an
    // accept to an address not named as the server, and an accepting policy.
    const std::string cases[] = {
        "flush ruleset\n" + kRules,
        kRules + "table ip nat { chain pre { type nat hook prerouting priority -100; } }",
        head + "} chain pre { type nat hook prerouting priority -100; tcp dport 53 redirect to :5353 } }",
        head + "tcp dport 53 dnat ip to 203.0.113.9 } }",
        head + "ip daddr 198.51.100.2 accept; ip daddr 203.0.113.9 accept } }",
        "table inet morvexvpn_killswitch { chain output { type filter hook output priority 0; policy accept; } }",
    };
    for (const auto& rules : cases) {
        SCOPED_TRACE(rules);
        // A fresh logger per case, so the last line checked is this case's own.
        logger_ = std::make_shared<RecordingLogger>();
        EXPECT_EQ(run({"enableFirewall", rules}), status(1));
        ASSERT_FALSE(logger_->lines().empty());
        EXPECT_TRUE(logger_->lines().back().starts_with("rules refused: "));
    }
    // No refused case reached nft, so the loaded table and the file are still the first enable's.
    EXPECT_EQ(nft_.calls(), callsBefore);
    EXPECT_EQ(nft_.lines("table"), kRules);
    EXPECT_EQ(readRules(), kRules);
}

TEST_F(CommandSetTest, DisableAnswersTheRemovalStatusUnchanged) {
    nft_.setTable(kRules);
    // The first removal succeeds; the second finds no table and its status 1 is passed on as it
    // is. Neither run logs anything.
    EXPECT_EQ(run({"disableFirewall"}), status(0));
    EXPECT_FALSE(nft_.tableLoaded());
    EXPECT_EQ(run({"disableFirewall"}), status(1));
    EXPECT_TRUE(logger_->lines().empty());
}

TEST_F(CommandSetTest, AnyFirewallEnabledFollowsOurTable) {
    // 0 means enabled and 1 disabled, as with a shell's exit status.
    EXPECT_EQ(run({"isAnyFirewallEnabled"}), status(1));
    EXPECT_EQ(logger_->lines(),
              (std::vector<std::string>{"anyFirewallEnabled", "Status: Disabled\n", "Any enabled result: 1\n"}));
    nft_.setTable(kRules);
    logger_ = std::make_shared<RecordingLogger>();
    EXPECT_EQ(run({"isAnyFirewallEnabled"}), status(0));
    EXPECT_EQ(logger_->lines(),
              (std::vector<std::string>{"anyFirewallEnabled", "Status: Enabled\n", "Any enabled result: 0\n"}));
}

TEST_F(CommandSetTest, VpnFirewallEnabledReportsFilterAndAddress) {
    // Off.
    EXPECT_EQ(run({"isVPNFirewallEnabled", "198.51.100.2"}), status(1));
    EXPECT_EQ(logger_->lines(),
              (std::vector<std::string>{"firewallEnabled", "Status: Disabled\n", "Enabled result: 1\n"}));

    // On, address absent: the report holds the rules.
    nft_.setTable(kRules);
    logger_ = std::make_shared<RecordingLogger>();
    // The table is loaded but lacks the address: reply 1, and the log carries the full rules after
    // the status text.
    EXPECT_EQ(run({"isVPNFirewallEnabled", "198.51.100.9"}), status(1));
    EXPECT_EQ(logger_->lines(), (std::vector<std::string>{"firewallEnabled", "Status: Enabled\n",
                                                          "Enabled result: 0\n" + kRules + "Address present result: 1"}));

    // On, address present: only the status text.
    logger_ = std::make_shared<RecordingLogger>();
    EXPECT_EQ(run({"isVPNFirewallEnabled", "198.51.100.2"}), status(0));
    EXPECT_EQ(logger_->lines(), (std::vector<std::string>{"firewallEnabled", "Status: Enabled\n"}));

    // The address is plain text, never a pattern or an option.
    for (const char* address : {"198.51.100.", "198.51.100.*", "198x51.100.2", ".", "-v", "", "^"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(run({"isVPNFirewallEnabled", address}), status(1));
    }
}

TEST(AddressMatchTest, MatchesWholeAddressesOnly) {
    struct Case {
        const char* text;
        const char* address;
        bool found;
    };
    // A match must not run on into more digits, letters or colons on either side; a comma or space
    // after it ends it, and an empty address never matches.
    const Case cases[] = {
        {"ip daddr 198.51.100.2 accept", "198.51.100.2", true},
        {"ip daddr 198.51.100.2", "198.51.100.2", true},
        {"ip daddr 198.51.100.23 accept", "198.51.100.2", false},
        {"ip daddr 1198.51.100.2 accept", "198.51.100.2", false},
        {"ip daddr 198.51.100.23, 198.51.100.2 }", "198.51.100.2", true},
        {"ip6 daddr 2001:db8::1 accept", "2001:db8::1", true},
        {"ip6 daddr 2001:db8::1f accept", "2001:db8::1", false},
        {"ip daddr 198.51.100.2 accept", "198.51.100", false},
        {"anything", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(containsAddress(c.text, c.address), c.found) << c.text << " / " << c.address;
}

TEST_F(CommandSetTest, UnloadStopsTheHelpersOwnService) {
    // Stops both the socket unit and the service unit without waiting (--no-block), named after
    // the identifier in info.
    EXPECT_EQ(run({"unloadAndInstallHelper"}), status(0));
    EXPECT_EQ(nft_.lines("systemctl"),
              "--no-block stop com.morvex.mac.vpn.helpertool.socket com.morvex.mac.vpn.helpertool.service\n");
}

TEST_F(CommandSetTest, UnknownNamesAndMissingArgumentsRunNothing) {
    for (const auto& command : std::vector<std::vector<std::string>>{
             {}, {"GetVersion"}, {"getversion "}, {"enableFirewall"}, {"isVPNFirewallEnabled"}, {"rm -rf /"}}) {
        CommandSet set(options());
        ReplyCatcher catcher;
        EXPECT_FALSE(set.run(command, logger_, catcher.block(), 0));
        // Waits for any work still running, so a reply sent late would still be counted.
        set.drain();
        EXPECT_EQ(catcher.count(), 0u);
    }
    EXPECT_TRUE(nft_.calls().empty());
}

TEST(SubprocessTest, LargeOutputAndInputNeverStall) {
    // More than a pipe holds in each direction at once.
    const std::string input(1 << 20, 'i');
    ProcessOptions options;
    options.input = input;
    std::size_t pieces = 0;
    options.onOutput = [&](std::string_view) { ++pieces; };
    const auto r = runProcess("/bin/sh", {"-c", "head -c 1048576 /dev/zero >&2; cat; exit 4"}, options);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.output, input);
    EXPECT_EQ(r.error.size(), 1u << 20);
    // Output reaches the callback in several pieces, not once at the end.
    EXPECT_GT(pieces, 1u);

    // 127 when the program cannot be run; a child killed by SIGTERM (15) gives 128 + 15.
    EXPECT_EQ(runProcess("/nonexistent/program", {}).status, 127);
    EXPECT_EQ(runProcess("/bin/sh", {"-c", "kill -TERM $$"}).status, 128 + 15);
}

TEST_F(CommandSetTest, TheKillSwitchAnswersOnlyToTheUserWhoEnabledItAndToRoot) {
    constexpr uid_t kOwner = 1000, kOther = 1001;
    CommandSet set(options());
    ASSERT_EQ(run({"enableFirewall", kRules}, &set, kOwner), status(0));
    ASSERT_EQ(set.killSwitchOwner(), std::optional<uid_t>(kOwner));
    const auto callsBefore = nft_.calls();
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"isAnyFirewallEnabled"}, {"isVPNFirewallEnabled", "198.51.100.2"},
          {"disableFirewall"}, {"enableFirewall", kRules}, {"unloadAndInstallHelper"}}) {
        SCOPED_TRACE(command[0]);
        // Another user gets -1 for every command, and nft is not called.
        EXPECT_EQ(run(command, &set, kOther), status(-1));
    }
    EXPECT_EQ(nft_.calls(), callsBefore);
    EXPECT_EQ(run({"isAnyFirewallEnabled"}, &set, kOwner), status(0));
    // Stopping the helper is root's alone, whoever owns the kill switch.
    EXPECT_EQ(run({"unloadAndInstallHelper"}, &set, kOwner), status(-1));
    EXPECT_EQ(nft_.lines("systemctl"), "");

    // A record left by an earlier boot owns nothing: the table it spoke of went with that boot.
    std::ofstream(set.ownerFilePath()) << "uid " << kOwner << "\nboot 00000000-0000-0000-0000-000000000000\n";
    EXPECT_EQ(set.killSwitchOwner(), std::nullopt);
    // With no owner on record, any user may enable and becomes the owner.
    EXPECT_EQ(run({"enableFirewall", kRules}, &set, kOther), status(0));
    EXPECT_EQ(set.killSwitchOwner(), std::optional<uid_t>(kOther));
    // Root may act on any user's kill switch; switched off, it belongs to nobody.
    EXPECT_EQ(run({"disableFirewall"}, &set, 0), status(0));
    EXPECT_EQ(set.killSwitchOwner(), std::nullopt);
}
