// The fake service's tunnel routes: WireGuard peers registered with the VPN account's credential
// and added to the server through its control socket (here a stand-in socket that records what it
// is sent), the IKE responders' profile, and "what is my IP".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeService.h"

using namespace morvex;

namespace {

// The buffer holds 4*ceil(n/3) characters plus the NUL that EVP_EncodeBlock writes, and resizing
// to the returned length drops that NUL. For example, 32 bytes need 4*11=44 characters in a
// 45-byte buffer, and the result ends in one '='.
std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Byte i is i cast to char, so counting(32) is the bytes 0x00 to 0x1f.
std::string counting(int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

// Bytes 0 to 31, 32 bytes of 0xab, 32 of 0x42 (the server's).
const std::string kKeyA = base64(counting(32));
// The lowercase hex of kKeyA's 32 bytes, the form in which the control-socket request names the
// peer.
const std::string kKeyAHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kKeyB = base64(std::string(32, '\xab'));
const std::string kServerKey = base64(std::string(32, '\x42'));
// Built from the VPN user name and the sample password. The registration case "the account's
// sign-in" shows that the test account's own credential is refused.
const std::string kCredential = "Basic " + base64(std::string(fake::kVPNUserName) + ":" + fake::kSamplePassword);

// A WireGuard control socket in a folder of its own: each connection's request (up to its empty
// line) is recorded, then answered with `answer` (nothing at all when it is empty).
class ControlSocketStandIn {
public:
    // mkdtemp rewrites the XXXXXX in place, giving each fixture its own folder and socket path.
    // The serving thread is started last, after bind and listen have succeeded.
    ControlSocketStandIn() {
        std::string folder = (std::filesystem::temp_directory_path() / "morvex-uapi-XXXXXX").string();
        if (!::mkdtemp(folder.data())) throw std::runtime_error("mkdtemp");
        folder_ = folder;
        path_ = folder + "/wg0.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most sun_path minus one bytes are copied, so the zeroed last byte of address always
        // terminates the path.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        thread_ = std::thread([this] { serve(); });
    }
    // shutdown makes the blocked accept4 fail, so serve returns and join can finish. Only then is
    // the listener closed and the folder removed.
    ~ControlSocketStandIn() {
        ::shutdown(listener_, SHUT_RDWR);  // ends the waiting accept
        thread_.join();
        ::close(listener_);
        std::filesystem::remove_all(folder_);
    }

    const std::string& path() const { return path_; }
    // Names the folder, so a test can point at a socket path in it that nothing listens on.
    std::string folder() const { return folder_; }
    // answer_ is read by the serving thread, so it is changed only under the mutex.
    void answerWith(std::string answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Returns a copy taken under the lock, so callers can compare sizes taken at different times.
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // Serves one connection at a time until accept4 fails. A request is recorded even when the
    // peer closes before the blank line. The answer is copied under the lock and sent outside it,
    // and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    void serve() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::string request;
            char buffer[256];
            // The whole request is searched on each pass, so a blank line split across two recv
            // chunks is still found.
            while (request.find("\n\n") == std::string::npos) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                received_.push_back(request);
                answer = answer_;
            }
            // An empty answer closes the connection without a reply; the "closed without an
            // answer" case relies on this.
            if (!answer.empty()) (void)!::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    std::string folder_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    // The default answer reports success, so registrations succeed until a test calls answerWith.
    std::string answer_ = "errno=0\n\n";
    std::vector<std::string> received_;
};

// status stays 0 when the connection fails or the answer has no HTTP/1.1 status line.
struct Reply {
    int status = 0;
    std::string body;
    // With exceptions off, a body that is not JSON parses to a discarded value instead of
    // throwing, so checks such as is_object simply fail.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One HTTP/1.1 request over a plain socket, from `source` when one is given.
Reply request(const fake::FakeService& service, const std::string& method, const std::string& path,
              const std::vector<std::string>& headers = {}, const std::string& body = {},
              const char* source = nullptr, const char* host = "127.0.0.1") {
    // When source is given, the socket is bound before sin_port is set, so it binds to that
    // address with port 0 and the system picks the port. The same struct is then filled with the
    // service's port and host for connect.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (source) {
        ::inet_pton(AF_INET, source, &address.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "bind " << source;
    }
    address.sin_port = htons(service.port());
    ::inet_pton(AF_INET, host, &address.sin_addr);
    Reply reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        ADD_FAILURE() << "connect " << host;
        return reply;
    }
    // Connection: close makes the server end the stream after replying, which is what ends the
    // recv loop below.
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    for (const auto& h : headers) text += h + "\r\n";
    // Content-Type and Content-Length are sent only when there is a body.
    if (!body.empty()) text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // atoi reads the digits after "HTTP/1.1 " and stops at the space, so "HTTP/1.1 200 OK" gives
    // 200.
    if (answer.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(answer.c_str() + 9);
    // The body is everything after the first blank line, taken as-is.
    if (const auto end = answer.find("\r\n\r\n"); end != std::string::npos) reply.body = answer.substr(end + 4);
    return reply;
}

std::string peerBody(const std::string& key, const std::string& endpoint = "192.0.2.1:51820") {
    return nlohmann::json{{"public_key", key}, {"server", "ae-dubai-nas01"}, {"endpoint", endpoint}}.dump();
}

class TunnelRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        service.setWireGuardServer({kServerKey, control.path(), "10.8.0.1", "10.8.0.0/24"});
    }

    Reply registerKey(const std::string& key, const std::string& endpoint = "192.0.2.1:51820") {
        return request(service, "POST", fake::kWireGuardPeersPath, {"Authorization: " + kCredential}, peerBody(key, endpoint));
    }

    // control is declared before service, so it is built first and destroyed after the service.
    ControlSocketStandIn control;
    fake::FakeService service;
};

TEST_F(TunnelRoutesTest, RegistrationIsRefusedWithoutTheAccountsCredentialOrWithAMalformedBody) {
    const std::string basic = "Authorization: Basic ";
    const std::string good = peerBody(kKeyA);
    // A null value erases the field; any other value replaces it. This lets each case break
    // exactly one part of an otherwise good body.
    auto with = [](const char* field, nlohmann::json value) {
        auto body = nlohmann::json::parse(peerBody(kKeyA));
        if (value.is_null()) body.erase(field); else body[field] = value;
        return body.dump();
    };
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"good", {"Authorization: " + kCredential}, good, 200},
        {"no credential", {}, good, 401},
        {"wrong password", {basic + base64(std::string(fake::kVPNUserName) + ":wrong")}, good, 401},
        {"another user", {basic + base64(std::string("someone:") + fake::kSamplePassword)}, good, 401},
        {"the account's sign-in", {basic + base64(std::string(fake::kTestAccountName) + ":" + fake::kTestAccountPassword)}, good, 401},
        {"a bearer token", {"Authorization: Bearer access-1"}, good, 401},
        {"credential not base64", {basic + "not*base64"}, good, 401},
        {"not JSON", {"Authorization: " + kCredential}, "public_key=" + kKeyA, 400},
        {"a JSON list", {"Authorization: " + kCredential}, "[\"" + kKeyA + "\"]", 400},
        {"no key", {"Authorization: " + kCredential}, with("public_key", nullptr), 400},
        {"key a number", {"Authorization: " + kCredential}, with("public_key", 42), 400},
        {"key not base64", {"Authorization: " + kCredential}, with("public_key", std::string(43, '*') + "="), 400},
        {"key of 31 bytes", {"Authorization: " + kCredential}, with("public_key", base64(counting(31))), 400},
        {"key of 33 bytes", {"Authorization: " + kCredential}, with("public_key", base64(counting(33))), 400},
        {"key without padding", {"Authorization: " + kCredential}, with("public_key", kKeyA.substr(0, 43)), 400},
        {"key with bits left over", {"Authorization: " + kCredential}, with("public_key", kKeyA.substr(0, 42) + "9="), 400},
        {"no server", {"Authorization: " + kCredential}, with("server", nullptr), 400},
        {"empty server", {"Authorization: " + kCredential}, with("server", ""), 400},
        {"no endpoint", {"Authorization: " + kCredential}, with("endpoint", nullptr), 400},
        {"endpoint without port", {"Authorization: " + kCredential}, with("endpoint", "192.0.2.1"), 400},
        {"endpoint a name", {"Authorization: " + kCredential}, with("endpoint", "ae-dubai-01.zevu.invalid:51820"), 400},
        {"endpoint IPv6", {"Authorization: " + kCredential}, with("endpoint", "[2001:db8::1]:51820"), 400},
        {"endpoint short address", {"Authorization: " + kCredential}, with("endpoint", "192.0.2:51820"), 400},
        {"endpoint port 0", {"Authorization: " + kCredential}, with("endpoint", "192.0.2.1:0"), 400},
        {"endpoint port 65536", {"Authorization: " + kCredential}, with("endpoint", "192.0.2.1:65536"), 400},
        {"endpoint port signed", {"Authorization: " + kCredential}, with("endpoint", "192.0.2.1:+518"), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is taken before each request, so the checks below see only what this case sent
        // to the server.
        const auto before = control.received().size();
        const Reply reply = request(service, "POST", fake::kWireGuardPeersPath, c.headers, c.body);
        EXPECT_EQ(reply.status, c.status);
        // A success must send exactly one request to the server.
        if (c.status == 200) {
            EXPECT_EQ(control.received().size(), before + 1);
            continue;
        }
        // A refusal says why and leaves the server alone.
        ASSERT_TRUE(reply.json().is_object()) << reply.body;
        EXPECT_FALSE(reply.json().value("error", "").empty()) << reply.body;
        EXPECT_EQ(control.received().size(), before);
    }
}

TEST_F(TunnelRoutesTest, EachKeyGetsTheNextAddressAndKeepsItAndTheServerIsToldExactly) {
    const Reply first = registerKey(kKeyA);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json(), (nlohmann::json{{"server_public_key", kServerKey},
                                            {"endpoint", "192.0.2.1:51820"},
                                            {"address", "10.8.0.2/32"},
                                            {"gateway", "10.8.0.1"}}));
    const Reply second = registerKey(kKeyB, "198.51.100.85:51820");
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(second.json()["address"], "10.8.0.3/32");
    EXPECT_EQ(second.json()["endpoint"], "198.51.100.85:51820");
    // Registering kKeyA again returns the address it already holds rather than the next free one.
    const Reply again = registerKey(kKeyA);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["address"], "10.8.0.2/32");

    const auto sent = control.received();
    ASSERT_EQ(sent.size(), 3u);
    // Each peer is sent as set=1, its key in hex, replace_allowed_ips=true and one /32 allowed_ip,
    // ended by a blank line.
    EXPECT_EQ(sent[0], "set=1\npublic_key=" + kKeyAHex + "\nreplace_allowed_ips=true\nallowed_ip=10.8.0.2/32\n\n");
    std::string keyBHex;
    // kKeyB is 32 bytes of 0xab, so its hex is "ab" 32 times.
    for (int i = 0; i < 32; ++i) keyBHex += "ab";
    EXPECT_EQ(sent[1], "set=1\npublic_key=" + keyBHex + "\nreplace_allowed_ips=true\nallowed_ip=10.8.0.3/32\n\n");
    EXPECT_EQ(sent[2], sent[0]);  // registered again: the peer is added again, in case the server lost it
}

TEST_F(TunnelRoutesTest, AServerThatRefusesOrCannotBeReachedIs502AndTakesNoAddress) {
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"refused", "errno=-22\n\n"},
        {"closed without an answer", ""},
        {"an answer without errno", "protocol_version=1\n\n"},
    };
    // Counts from 2, the first address after the gateway.
    int next = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control.answerWith(c.answer);
        // The refused keys use bytes 102 to 104, while the keys registered next use 2 to 4. The
        // key registered after a refusal is therefore never the refused one.
        const Reply refused = registerKey(base64(std::string(32, static_cast<char>(100 + next))));
        EXPECT_EQ(refused.status, 502);
        EXPECT_FALSE(refused.json().value("error", "").empty()) << refused.body;
        // Once the server takes peers again, another key gets the address that comes next: the
        // refusal used none.
        control.answerWith("errno=0\n\n");
        const std::string other = base64(std::string(32, static_cast<char>(next)));
        // next advances 2, 3, 4 across the cases: each refusal consumed no address.
        EXPECT_EQ(registerKey(other).json()["address"], "10.8.0." + std::to_string(next++) + "/32");
    }

    fake::FakeService unreachable;
    ASSERT_TRUE(unreachable.start());
    // The socket path lies in control's folder, where nothing listens. The error must name that
    // path.
    unreachable.setWireGuardServer({kServerKey, control.folder() + "/nobody.sock", "10.8.0.1", "10.8.0.0/24"});
    const Reply refused = request(unreachable, "POST", fake::kWireGuardPeersPath, {"Authorization: " + kCredential},
                                  peerBody(kKeyA));
    EXPECT_EQ(refused.status, 502);
    EXPECT_NE(refused.json().value("error", "").find("nobody.sock"), std::string::npos) << refused.body;
}

TEST_F(TunnelRoutesTest, WithoutAServerOrAFreeAddressItIs503) {
    // No WireGuard server is ever set on this service.
    fake::FakeService bare;
    ASSERT_TRUE(bare.start());
    const Reply none = request(bare, "POST", fake::kWireGuardPeersPath, {"Authorization: " + kCredential}, peerBody(kKeyA));
    EXPECT_EQ(none.status, 503);
    EXPECT_EQ(none.json(), (nlohmann::json{{"error", "no WireGuard server"}}));

    // A /30 holds the gateway and one peer.
    service.setWireGuardServer({kServerKey, control.path(), "10.8.7.1", "10.8.7.0/30"});
    const Reply only = registerKey(kKeyA);
    EXPECT_EQ(only.json()["address"], "10.8.7.2/32");
    EXPECT_EQ(only.json()["gateway"], "10.8.7.1");
    // No resolver was given, so the reply has no dns field.
    EXPECT_FALSE(only.json().contains("dns"));
    // kKeyB finds no free address. kKeyA still holds .2 and succeeds, so exactly two peer requests
    // reach the server, both for kKeyA.
    EXPECT_EQ(registerKey(kKeyB).status, 503);
    EXPECT_EQ(registerKey(kKeyA).status, 200);
    EXPECT_EQ(control.received().size(), 2u);
}

TEST_F(TunnelRoutesTest, AServerDescribedWronglyIsRefusedAndTheOneBeforeStays) {
    const fake::WireGuardServer wrong[] = {
        {base64(counting(31)), control.path(), "10.8.0.1", "10.8.0.0/24"},
        {"", control.path(), "10.8.0.1", "10.8.0.0/24"},
        {kServerKey, "", "10.8.0.1", "10.8.0.0/24"},
        {kServerKey, "/" + std::string(120, 's'), "10.8.0.1", "10.8.0.0/24"},
        {kServerKey, control.path(), "10.8.0.1", "10.8.0.0"},
        {kServerKey, control.path(), "10.8.0.1", "10.8.0.0/31"},
        {kServerKey, control.path(), "10.8.0.1", "10.8.0.0/7"},
        {kServerKey, control.path(), "10.8.0.1", "10.8.0.0/2x"},
        {kServerKey, control.path(), "10.8.0.1", "10.8.0.1/24"},
        {kServerKey, control.path(), "10.9.0.1", "10.8.0.0/24"},
        {kServerKey, control.path(), "10.8.0.0", "10.8.0.0/24"},
        {kServerKey, control.path(), "10.8.0.255", "10.8.0.0/24"},
        {kServerKey, control.path(), "gateway", "10.8.0.0/24"},
        {kServerKey, control.path(), "10.8.0.1", "10.8.0.0/24", "10.8.255.53 options x"},
        {kServerKey, control.path(), "10.8.0.1", "10.8.0.0/24", "2001:db8::53"},
    };
    // Each description must throw invalid_argument. The server set in SetUp stays in effect, as
    // the registration below shows.
    for (const auto& server : wrong) {
        // The trace shows four fields; the fifth, the resolver, is left out.
        SCOPED_TRACE(server.publicKey + " " + server.uapiSocket + " " + server.gateway + " " + server.pool);
        EXPECT_THROW(service.setWireGuardServer(server), std::invalid_argument);
    }
    const Reply still = registerKey(kKeyA);
    EXPECT_EQ(still.json()["address"], "10.8.0.2/32");
    EXPECT_EQ(still.json()["server_public_key"], kServerKey);
    // A server with a resolver inside the tunnel hands it with the peer.
    service.setWireGuardServer({kServerKey, control.path(), "10.8.0.1", "10.8.0.0/24", "10.8.255.53"});
    EXPECT_EQ(registerKey(kKeyA).json()["dns"], nlohmann::json::array({"10.8.255.53"}));
}

TEST_F(TunnelRoutesTest, LocationAnswersTheAddressTheRequestCameFromWhateverItsHeadersSay) {
    // None of these headers may replace the address that the connection actually came from.
    const std::vector<std::string> claims = {"X-Forwarded-For: 203.0.113.9", "X-Real-IP: 203.0.113.9",
                                             "REMOTE_ADDR: 203.0.113.9", "Forwarded: for=203.0.113.9"};
    for (const char* source : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
        SCOPED_TRACE(source);
        const Reply reply = request(service, "GET", fake::kLocationPath, claims, {}, source);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json(), (nlohmann::json{{"ip", source}}));
    }
}

TEST_F(TunnelRoutesTest, TheIkeProfileIsTypedFieldsForTheAccountAlone) {
    const std::string path = std::string(fake::kIpsecProfilePath) + "?server=ae-dubai-nas01";
    // Until the data centre's responders are set: 503.
    EXPECT_EQ(request(service, "GET", path, {"Authorization: " + kCredential}).status, 503);
    const std::string ca = base64(counting(300)), psk = base64(std::string(32, '\x07'));
    service.setIpsecServer({"vpn.zevu.invalid", ca, psk});
    const Reply profile = request(service, "GET", path, {"Authorization: " + kCredential});
    EXPECT_EQ(profile.status, 200);
    EXPECT_EQ(profile.json(), (nlohmann::json{{"server_name", "vpn.zevu.invalid"}, {"ca", ca}, {"psk", psk}}));
    // Another credential, none, or no server named.
    const std::string wrong = "Authorization: Basic " + base64(std::string(fake::kVPNUserName) + ":guess");
    EXPECT_EQ(request(service, "GET", path, {wrong}).status, 401);
    EXPECT_EQ(request(service, "GET", path).status, 401);
    // A valid credential without a server query parameter gets 400.
    EXPECT_EQ(request(service, "GET", fake::kIpsecProfilePath, {"Authorization: " + kCredential}).status, 400);
    // A profile described wrongly is refused, and the one before stays.
    const fake::IpsecServer bad[] = {
        {"", ca, psk}, {"vpn zevu", ca, psk}, {"vpn.zevu.invalid\nup=x", ca, psk}, {"vpn.zevu.invalid", "not base64!", psk},
        {"vpn.zevu.invalid", ca, base64(std::string(15, 'k'))}, {"vpn.zevu.invalid", ca, base64(std::string(129, 'k'))},
    };
    for (const auto& server : bad) EXPECT_THROW(service.setIpsecServer(server), std::invalid_argument) << server.serverName;
    // The PSK set earlier is still served after every refused description.
    EXPECT_EQ(request(service, "GET", path, {"Authorization: " + kCredential}).json()["psk"], psk);
    // Responders with a resolver inside the tunnel name it; one that is no IPv4 address is refused.
    EXPECT_THROW(service.setIpsecServer({"vpn.zevu.invalid", ca, psk, "10.8.255.53\nsearch x"}), std::invalid_argument);
    service.setIpsecServer({"vpn.zevu.invalid", ca, psk, "10.8.255.53"});
    EXPECT_EQ(request(service, "GET", path, {"Authorization: " + kCredential}).json()["dns"], nlohmann::json::array({"10.8.255.53"}));
}

TEST(FakeServiceListenTest, ListensOnTheAddressItIsGivenAndNamesItInItsURL) {
    fake::FakeService service;
    // Port 0 lets the system choose the port, and the address given is the one the service listens
    // on.
    ASSERT_TRUE(service.start(0, "127.0.0.4"));
    EXPECT_EQ(service.baseURL(), "http://127.0.0.4:" + std::to_string(service.port()));
    EXPECT_EQ(request(service, "GET", fake::kLocationPath, {}, {}, "127.0.0.5", "127.0.0.4").json(),
              (nlohmann::json{{"ip", "127.0.0.5"}}));
}

}  // namespace
