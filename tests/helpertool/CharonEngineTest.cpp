// What the provider writes for charon from an intent (src/helpertool/CharonEngine.h), without a
// charon: the settings run no script and hold no secret, the connection is built from the intent's
// typed fields alone, the secrets go only into load-shared, and charon's own log lines of a failure
// read as the reasons the SDK maps onto its errors.
#include <gtest/gtest.h>

#include "HelperTestSupport.h"
#include "helpertool/CharonEngine.h"
#include "helpertool/ViciCodec.h"

using namespace morvex;
using namespace morvex::helper;

namespace {

// Every value of a message, depth first.
void charonValues(const vici::Section& s, std::string& out) {
    for (const auto& e : s.entries) {
        out += e.key + "=" + e.value + "\n";
        for (const auto& item : e.list) out += e.key + "[]=" + item + "\n";
        charonValues(e.section, out);
    }
}

}  // namespace

TEST(CharonEngine, SettingsRunNoScriptAndHoldNoSecret) {
    const std::string text = charonSettings("/run");
    EXPECT_NE(text.find("socket = unix:///run/charon.vici\n"), std::string::npos);
    EXPECT_NE(text.find("kernel-libipsec"), std::string::npos);
    EXPECT_NE(text.find(" kdf "), std::string::npos);  // IKEv2's PRF needs it
    // openssl before any plugin of its own ciphers (aes, gcm would run ESP in plain C).
    for (const char* plugin : {"updown", "resolve", "stroke", " aes ", " gcm "}) EXPECT_EQ(text.find(plugin), std::string::npos) << plugin;
    // No well-known port (the administrator's charon may hold 500 and 4500), and a routing table
    // and rule of the helper's own, never strongSwan's 220.
    for (const char* line : {"\n  port = 0\n", "\n  port_nat_t = 0\n", "\n  routing_table = 7720\n", "\n  routing_table_prio = 7720\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("220"), std::string::npos);
    EXPECT_EQ(text.find("500"), std::string::npos);
    // One setting per line: charon reads "{ a = b  c = d }" on one line as one value.
    std::size_t at = 0;
    while ((at = text.find('{', at)) != std::string::npos) EXPECT_EQ(text[++at], '\n');
}

TEST(CharonEngine, TheConnectionIsTheIntentsAndTheSecretsGoToLoadSharedAlone) {
    struct Case {
        tunnel::Protocol protocol;
        const char* version;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {tunnel::Protocol::IKEv2, "2",
         {"remote_addrs[]=192.0.2.1", "remote_port=500", "encap=yes", "mobike=no", "vips[]=0.0.0.0", "auth=eap-mschapv2",
          "eap_id=morvex0s1234567", "auth=pubkey", "id=vpn.zevu.invalid", "remote_ts[]=0.0.0.0/0",
          "esp_proposals[]=aes256gcm16", "proposals[]=aes256gcm16-prfsha256-ecp256"}},
        {tunnel::Protocol::IPSec, "1",
         {"remote_addrs[]=192.0.2.1", "encap=yes", "auth=psk", "auth=xauth", "xauth_id=morvex0s1234567",
          "aggressive=no", "esp_proposals[]=aes256-sha256", "proposals[]=aes256-sha256-modp2048"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const auto i = test::charonIntent(c.protocol);
        const auto conn = charonConnection(i, {});
        const auto* morvex = conn.child("morvex");
        ASSERT_NE(morvex, nullptr);
        ASSERT_NE(morvex->text("version"), nullptr);
        EXPECT_EQ(*morvex->text("version"), c.version);
        std::string all;
        charonValues(conn, all);
        for (const auto& line : c.lines) EXPECT_NE(all.find(line + "\n"), std::string::npos) << line;
        // No secret and no script in the connection.
        EXPECT_EQ(all.find(i.password), std::string::npos);
        if (!i.presharedKey.empty()) {
            EXPECT_EQ(all.find(i.presharedKey), std::string::npos);
        }
        EXPECT_EQ(all.find("updown"), std::string::npos);
        EXPECT_TRUE(vici::encodeFrame({vici::PacketType::CommandRequest, "load-conn", conn}));

        std::string secrets;
        for (const auto& s : charonSecrets(i)) charonValues(s, secrets);
        EXPECT_NE(secrets.find("data=" + i.password + "\n"), std::string::npos);
        if (c.protocol == tunnel::Protocol::IKEv2) {
            EXPECT_NE(secrets.find("type=EAP\n"), std::string::npos);
        } else {
            EXPECT_NE(secrets.find("type=IKE\n"), std::string::npos);
            EXPECT_NE(secrets.find("data=" + i.presharedKey + "\n"), std::string::npos);
            EXPECT_NE(secrets.find("type=XAUTH\n"), std::string::npos);
        }
    }
}

TEST(CharonEngine, CharonsFailuresReadAsTheirReasons) {
    // Lines as charon 5.9 logs them (seen on the local data centre).
    const std::pair<const char*, const char*> cases[] = {
        {"EAP-MS-CHAPv2 failed with error ERROR_AUTHENTICATION_FAILURE: '(null)'", "auth-failed"},
        {"EAP_MSCHAPV2 method failed", "auth-failed"},
        {"received EAP_FAILURE, EAP authentication failed", "auth-failed"},
        {"XAuth authentication of 'morvex0s1234567' (myself) failed", "auth-failed"},
        {"received AUTHENTICATION_FAILED notify error", "certificate-mismatch"},
        {"constraint check failed: identity 'other.zevu.invalid' required", "certificate-mismatch"},
        {"no trusted ECDSA public key found for 'vpn.zevu.invalid'", "certificate-mismatch"},
        {"giving up after 3 retransmits", "no-handshake"},
        {"establishing IKE_SA failed, peer not responding", "no-handshake"},
        {"received NO_PROPOSAL_CHOSEN notify error", "ike-failed"},
    };
    for (const auto& [line, reason] : cases) {
        SCOPED_TRACE(line);
        const auto got = charonFailure(line);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, reason);
    }
    for (const char* line : {"IKE_SA morvex[1] established between 198.51.100.130[198.51.100.130]...192.0.2.1[vpn.zevu.invalid]",
                             "sending packet: from 198.51.100.130[4500] to 192.0.2.1[4500] (280 bytes)",
                             "retransmit 1 of request with message ID 3", "remote host is behind NAT"})
        EXPECT_FALSE(charonFailure(line)) << line;
}
