// What the helper writes for OpenVPN, checked without running it: the configuration holds only
// fixed lines and the intent's checked values (never a script, a plugin or the credential), and a
// management-interface argument keeps any password whole. And the engines' runtime folder.
#include <gtest/gtest.h>

#include <functional>

#include "HelperTestSupport.h"
#include "helpertool/CharonEngine.h"
#include "helpertool/OpenVpnEngine.h"

using namespace morvex;

TEST(OpenVpnEngineTest, TheConfigurationIsTheIntentsValuesOnFixedLinesWithoutScriptsOrTheCredential) {
    for (const auto protocol : {tunnel::Protocol::OpenVpnUdp, tunnel::Protocol::OpenVpnTcp}) {
        const auto i = test::openVpnIntent(protocol);
        const std::string text = helper::openVpnConfiguration(i, "mvov000001", "/run/x/openvpn/mvov000001/management.sock",
                                                              std::chrono::seconds(6));
        SCOPED_TRACE(text);
        const bool tcp = protocol == tunnel::Protocol::OpenVpnTcp;
        EXPECT_NE(text.find(tcp ? "\nproto tcp4-client\n" : "\nproto udp4\n"), std::string::npos);
        EXPECT_NE(text.find(tcp ? "\nremote 192.0.2.1 443\n" : "\nremote 192.0.2.1 1194\n"), std::string::npos);
        for (const char* line : {"\ndev mvov000001\n", "\ndisable-dco\n", "\nverify-x509-name vpn.zevu.invalid name\n",
                                 "\nmanagement /run/x/openvpn/mvov000001/management.sock unix\n", "\nmanagement-hold\n",
                                 "\nmanagement-query-passwords\n", "\nscript-security 1\n", "\nifconfig-noexec\n",
                                 "\nroute-noexec\n", "\nping-restart 6\n", "\nconnect-retry-max 1\n", "\npersist-tun\n",
                                 "\n-----BEGIN CERTIFICATE-----\n", "\n-----BEGIN OpenVPN Static key V1-----\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line;
        for (const char* absent : {"\nup ", "\ndown ", "plugin", "script-security 2", "script-security 3", "auth-user-pass-verify",
                                   "client-connect", "learn-address", "tls-verify", "route-up", "ipchange", "setenv"})
            EXPECT_EQ(text.find(absent), std::string::npos) << absent;
        EXPECT_EQ(text.find(i.password), std::string::npos);
        EXPECT_EQ(text.find(i.username), std::string::npos);
        // The tls-crypt key as 16 lines of 16 bytes in hex.
        EXPECT_NE(text.find("\nabababababababababababababababab\n"),
                  std::string::npos);
    }
}

TEST(OpenVpnEngineTest, AManagementArgumentKeepsQuotesAndBackslashesOfAPassword) {
    EXPECT_EQ(helper::openVpnQuoted("plain"), "\"plain\"");
    EXPECT_EQ(helper::openVpnQuoted("a \"quoted\" \\ word"), "\"a \\\"quoted\\\" \\\\ word\"");
    EXPECT_EQ(helper::openVpnQuoted("späte Grüße"), "\"späte Grüße\"");
}

// Whoever owns the folder the runtime directory lies in (a helper run by hand) may plant a link in
// its place: no engine follows it, and nothing of an engine's appears where it leads.
TEST(EngineDirectoryTest, NoEngineStartsInARuntimeDirectoryThatIsALink) {
    test::TempDir dir;
    const auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    const auto runtime = dir.path() / "runtime";
    std::filesystem::create_directory_symlink(elsewhere, runtime);
    helper::OpenVpnEngine::Options openVpn;
    openVpn.program = "/bin/true";  // never started: the folder comes first
    helper::CharonOptions charon;
    charon.program = "/bin/true";
    struct Case {
        const char* engine;
        std::function<std::optional<Error>()> start;
    };
    const Case cases[] = {
        {"openvpn",
         [&]() -> std::optional<Error> {
             auto e = helper::OpenVpnEngine::start(test::openVpnIntent(tunnel::Protocol::OpenVpnUdp), "mvov000001", runtime, openVpn);
             return e ? std::nullopt : std::optional(e.error());
         }},
        {"charon",
         [&]() -> std::optional<Error> {
             auto e = helper::CharonEngine::start(test::charonIntent(tunnel::Protocol::IKEv2), runtime, charon);
             return e ? std::nullopt : std::optional(e.error());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        if (std::string_view(c.engine) == "charon" && !helper::CharonEngine::installed(charon))
            continue;  // without strongSwan's userspace ESP charon refuses before its folder
        const auto error = c.start();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, EACCES) << error->message;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        EXPECT_TRUE(std::filesystem::is_symlink(runtime));
    }
}
