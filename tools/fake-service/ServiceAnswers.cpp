// The usual answers of the service, enough for the application to run against: the profile and
// account answers, sealed tokens and passwords, the sign-in page and its code exchange, the web
// and help pages, and the routes that serve them all.
#include "FakeService.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cctype>
#include <mutex>

namespace morvex::fake {

namespace {

nlohmann::json sampleProfile() {
    return {
        {"client_name", "Alex Example"},
        {"email", "alex@example.com"},
        {"phone_number", ""},
        {"signup_date", "2024-03-01"},
        {"billing_cycle", "Annually"},
        {"expiry_date", "2027-03-01"},
        {"status", "active"},
        {"vpn_username", kVPNUserName},
        {"is_trial", 0},
        {"grace_period", 0},
        {"client_id", "42"},
        {"client_type", "paid"},
        {"payment_gateway", {{"name", "stripe"}, {"recurring_gateway", 1}, {"auto_recurring", 1}, {"sku", "annual"}}},
        {"active_addons", nlohmann::json::array()},
        {"addons", nlohmann::json::array()},
        {"billing_plan", "1 Year"},
        {"referral_link", "https://morvexvpn.example/r/42"},
    };
}

// Reads the text two digits at a time, upper or lower case alike, so "A7d3" gives the bytes 0xA7
// and 0xD3. A lone trailing digit is skipped, because the loop needs both digits of a pair. A pair
// std::stoi cannot parse at all throws std::invalid_argument.
std::vector<unsigned char> fromHex(std::string_view hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// A fresh token set per answer, so tests can tell which answer a session holds.
nlohmann::json nextTokenSet() {
    // One counter for the whole process, shared by every FakeService and never reset. The
    // pre-increment makes the first set "access-1" / "refresh-1", and it keeps rising across
    // tests.
    static std::atomic<int> counter{0};
    int n = ++counter;
    return {{"oem-at", "access-" + std::to_string(n)}, {"oem-rt", "refresh-" + std::to_string(n)},
            {"oem-type", "Bearer"}, {"oem-ate", 3600}, {"oem-rte", 1209600}, {"customer_id", "42"}};
}

// 256 KiB (262144 bytes) where byte i is (i * 131 + 7) mod 256: i=0 gives 7, i=1 gives 138, i=2
// gives 13. Because 131 is odd, every 256-byte stretch holds each byte value exactly once. The
// content is the same on every call, so a download can be compared byte for byte.
std::string packageBytes() {
    std::string bytes(256 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return bytes;
}

}  // namespace

// The package bytes as the routes serve them, for tests that check what a download wrote.
std::string updatePackageBytes() { return packageBytes(); }

// Adds three routes. Being newer than the defaults, they win over the default version answer,
// package and release notes. The version lambda holds the service by reference and reads baseURL()
// at request time, so the URLs carry the port the service actually listens on.
void offerUpdate(FakeService& service, const std::string& version, std::chrono::milliseconds pace) {
    service.route("GET", "/MorvexVPN/app/latest/version/mac", [&service, version](const RecordedRequest&) {
        return Answer::bodyOnly({{"device", "mac"},
                                 {"version", version},
                                 {"release_note_url", service.baseURL() + "/release-notes"},
                                 {"download_url", service.baseURL() + kPackagePath}});
    });
    // Built once here and copied into the route, so every download of kPackagePath gets the same
    // bytes and file name.
    auto package = Answer::file(updatePackageBytes(), "MorvexVPN.pkg");
    // A zero or negative pace sends the body whole. A positive pace splits it into 64 pieces of
    // 4096 bytes with 63 pauses between them: at 50 ms the transfer takes about 3.2 s.
    if (pace.count() > 0) package = package.inChunks(4 * 1024, pace);
    service.route("GET", kPackagePath, package);
    // The heading shows the offered version, so a test can tell which offer the update page
    // opened.
    service.route("GET", "/release-notes",
                  Answer{200, "text/html; charset=utf-8",
                         "<!doctype html><html><body style=\"font-family: sans-serif\"><h2>MorvexVPN " + version +
                             "</h2><ul><li>Faster connections.</li><li>Fixes.</li></ul></body></html>"});
}

// Starts from the complete package answer, so the three cut faults send the real status, headers
// and file name before closing. failNext makes them apply to the next `times` downloads only;
// later requests get the route's answer again.
void failNextDownload(FakeService& service, DownloadFault fault, int times) {
    Answer answer = Answer::file(updatePackageBytes(), "MorvexVPN.pkg");
    switch (fault) {
    case DownloadFault::cutAtStart: answer.drop = Answer::Drop::afterHeaders; break;
    case DownloadFault::cutHalfway: answer.drop = Answer::Drop::midBody; break;
    case DownloadFault::cutNearEnd: answer.drop = Answer::Drop::nearEnd; break;
    // Replaces the whole answer: a text/plain 500 with no package bytes and no file name.
    case DownloadFault::serverError: answer = Answer::plain(500, "Internal Server Error"); break;
    // Half the package, then nothing more for an hour (stopping the service ends the wait).
    case DownloadFault::stall: answer = answer.inChunks(answer.body.size() / 2, std::chrono::hours(1)); break;
    }
    service.failNext(kPackagePath, answer, times);
}

// Exact, case-sensitive match against the five names; anything else, including an empty name,
// gives nullopt.
std::optional<DownloadFault> downloadFaultFromName(const std::string& name) {
    static const std::pair<const char*, DownloadFault> names[] = {
        {"cut-start", DownloadFault::cutAtStart}, {"cut-half", DownloadFault::cutHalfway},
        {"cut-end", DownloadFault::cutNearEnd},   {"error-500", DownloadFault::serverError},
        {"stall", DownloadFault::stall},
    };
    for (const auto& [n, fault] : names)
        if (name == n) return fault;
    return std::nullopt;
}

// Seals the compact dump of the set with AES-256-GCM and no additional data, appends the 16-byte
// tag, and encodes the result as standard base64 with padding. The key and IV are fixed, so the
// same token set always seals to the same text.
std::string sealTokens(const nlohmann::json& tokenSet) {
    // The service's token key and IV, as the application holds them.
    static const auto key = fromHex("6f14c9e2a07b3d58e91f62c4b8d03a7e5c29f1b6d48e0a37c5f92b1e6d0a4c83");
    static const auto iv = fromHex("A7D3E91B04C6F28D5B3E7A1C09F4D26E");
    std::string plain = tokenSet.dump();
    // Room for the whole plaintext plus 16 spare bytes. GCM writes as many bytes as it reads, so
    // the spare room goes unused.
    std::vector<unsigned char> out(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    // The cipher is chosen first with no key. The IV length is set next, because the IV is 16
    // bytes rather than GCM's default of 12. The key and IV come only in the second init.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctx, out.data(), &written, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + written, &last);
    // Trims to the bytes actually written, which equals the plaintext length.
    out.resize(static_cast<std::size_t>(written + last));
    unsigned char tag[16];
    // The tag is ready only after EncryptFinal, so it is read here. The caller splits the last 16
    // bytes back off as the tag.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(ctx);
    out.insert(out.end(), tag, tag + 16);
    // Four characters per started group of three bytes, plus one because EVP_EncodeBlock writes a
    // terminating NUL. Example: a 150-byte dump gives 166 sealed bytes, 224 characters and a
    // buffer of 225.
    std::string encoded(4 * ((out.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), out.data(), static_cast<int>(out.size()));
    // The returned length leaves out the NUL, so the string ends at the last base64 character.
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

// Encrypts the password to the embedded public key with RSA PKCS#1 v1.5 padding and returns it as
// base64. That padding is random, so two calls with the same password give different text. An
// unreadable key gives an empty string.
std::string sealPassword(const std::string& password) {
    // The public half of the development password key (keys/password_key_public.pem).
    static const char* pem =
        "-----BEGIN PUBLIC KEY-----\n"
        "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCy/x4ARUNxOmoFKtGAtF/eMrh0\n"
        "w9yRlWxqLVw2zwVCmEkFTxXrQuo2UpJXUT1i96aZifrBXHySB9ZKiSF37vACFRKd\n"
        "kPav1FEZ4/CwQ5h69bvkV7LfTSuC4In6m8rvm3SIzzum+jeYO/1fHF/bqK7mdoEK\n"
        "afTtBFGmfRAz/3T54wIDAQAB\n"
        "-----END PUBLIC KEY-----\n";
    // Length -1 makes the BIO take the PEM up to its terminating NUL.
    BIO* bio = BIO_new_mem_buf(pem, -1);
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return {};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    std::size_t length = 0;
    auto in = reinterpret_cast<const unsigned char*>(password.data());
    // The first call passes no output buffer and only reports how large the output may be. The
    // second call writes the ciphertext and sets the real length.
    EVP_PKEY_encrypt(ctx, nullptr, &length, in, password.size());
    std::vector<unsigned char> out(length);
    EVP_PKEY_encrypt(ctx, out.data(), &length, in, password.size());
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    // Same base64 sizing and trimming as in sealTokens.
    std::string encoded(4 * ((out.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), out.data(), static_cast<int>(out.size()));
    encoded.resize(static_cast<std::size_t>(written));
    return encoded;
}

// Seals the password each time it is called.
Answer passwordAnswer(const std::string& password) { return Answer::bodyOnly({{"password", sealPassword(password)}}); }

// Builds the gateway envelope by hand with status 200; only "code" carries the sealed set.
Answer tokenAnswer(const nlohmann::json& tokenSet) {
    return Answer::json({{"header", {{"response_code", 200}, {"message", "OK"}}}, {"body", {{"code", sealTokens(tokenSet)}}}});
}

namespace {

// Replaces the five characters that matter inside double-quoted attribute values and element text.
// For example `a"<b` becomes `a&quot;&lt;b`; every other byte passes through unchanged.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Keeps letters, digits and "-._~" and writes every other byte as %XX with upper-case hex. A space
// becomes "%20", never "+", and each byte of a multi-byte UTF-8 character is encoded on its own.
// Iterating as unsigned char keeps std::isalnum's argument non-negative.
std::string queryEncoded(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Guards both issuedCodes and pendingCodes, which are process-wide and shared by every
// FakeService.
std::mutex issuedMutex;
// Every code ever issued, kept after its exchange so tests can list them.
std::vector<std::string> issuedCodes;
// What the sign-in page was asked for, by the code it issued: the exchange must match it, once.
struct PendingCode {
    // The challenge exactly as the page received it; it is compared later with pkceChallenge of
    // the verifier.
    std::string challenge;
    // The challenge method as received; the exchange accepts only "S256".
    std::string method;
    // The redirect URI the code was issued for; the exchange must name the same one, character for
    // character.
    std::string redirectURI;
};
// Codes not yet exchanged, each with what its sign-in asked for; an exchange removes its entry.
std::map<std::string, PendingCode> pendingCodes;

// Base64url with the "-_" alphabet and no padding. A 32-byte SHA-256 digest gives ten full groups
// (40 characters) plus two leftover bytes (3 characters), 43 in all.
std::string base64URL(const unsigned char* bytes, std::size_t size) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        // Packs up to three bytes into the high 24 bits of n; missing bytes stay zero.
        std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < size) n |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < size) n |= bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        // The last group drops the characters that would only hold padding: one leftover byte
        // gives two characters, two give three.
        if (i + 1 < size) out += alphabet[(n >> 6) & 63];
        if (i + 2 < size) out += alphabet[n & 63];
    }
    return out;
}

// Numbers from an atomic counter, so codes never repeat within the process ("fake-code-1",
// "fake-code-2", ...). The lock then records the code in both the history and the pending map.
std::string issueCode(PendingCode pending) {
    static std::atomic<int> counter{0};
    std::string code = "fake-code-" + std::to_string(++counter);
    std::lock_guard lock(issuedMutex);
    issuedCodes.push_back(code);
    pendingCodes[code] = std::move(pending);
    return code;
}

// The code exchange: {"authorization_code", "code_verifier", "redirect_uri", ...}. A code is taken
// once, whatever the outcome; its verifier must hash to the challenge the page was given.
Answer exchangeCode(const RecordedRequest& r) {
    // Every refusal has HTTP status 400 and carries its reason in the envelope's message.
    auto refused = [](const char* message) {
        return Answer::json({{"header", {{"response_code", 400}, {"message", message}}}, {"body", nlohmann::json::object()}}, 400);
    };
    // The body may not be JSON at all. In that case, and for a missing or non-string key, `text`
    // returns an empty string.
    auto body = r.json();
    auto text = [&](const char* key) {
        return body && body->is_object() && body->contains(key) && (*body)[key].is_string() ? (*body)[key].get<std::string>()
                                                                                             : std::string();
    };
    // The code is removed under the lock before anything else is checked. A failed exchange
    // therefore uses it up as well, and of two simultaneous exchanges only one finds it.
    std::optional<PendingCode> pending;
    {
        std::lock_guard lock(issuedMutex);
        if (auto it = pendingCodes.find(text("authorization_code")); it != pendingCodes.end()) {
            pending = std::move(it->second);
            pendingCodes.erase(it);
        }
    }
    if (!pending) return refused("invalid_grant: unknown or used code");
    const std::string verifier = text("code_verifier");
    // An empty verifier, a method other than "S256" (a "plain" challenge from the page included)
    // or a verifier whose challenge differs is refused.
    if (verifier.empty() || pending->method != "S256" || pkceChallenge(verifier) != pending->challenge)
        return refused("invalid_grant: code verifier does not match");
    // A request without redirect_uri compares as an empty string.
    if (text("redirect_uri") != pending->redirectURI) return refused("invalid_grant: redirect URI does not match");
    // Each successful exchange gets a new token set from the shared counter.
    return tokenAnswer(nextTokenSet());
}

Answer signInForm(const RecordedRequest& r, const std::string& failure = {}) {
    const std::string redirect = r.queryValue("redirect_uri").value_or("");
    if (redirect.rfind("zarnapp://", 0) != 0) return Answer::plain(400, "redirect_uri must be a zarnapp:// callback");
    std::string hidden;
    for (const char* name : {"redirect_uri", "state", "code_challenge", "code_challenge_method", "client_id"})
        hidden += std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" +
                  htmlEscaped(r.queryValue(name).value_or("")) + "\">";
    Answer a;
    a.contentType = "text/html; charset=utf-8";
    a.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in to MorvexVPN</title>"
             // The product's look: system sans everywhere (form controls too), a white card on
             // the window grey, brand-blue buttons; the dark colours when the desktop is dark.
             "<meta name=\"color-scheme\" content=\"light dark\"><style>"
             ":root{--ground:#F6F6F6;--card:#FFFFFF;--text:#1C1C1C;--secondary:#646B71;--line:#DEE2E6;"
             "--theme:#4772A5;--error:#C8372E}"
             "@media (prefers-color-scheme:dark){:root{--ground:#1C2029;--card:#262B38;--text:#F1F3F5;"
             "--secondary:#ADB5BD;--line:#3A4150;--theme:#6D9AD3;--error:#FF7B72}}"
             "*{font-family:system-ui,sans-serif;box-sizing:border-box}"
             "body{margin:0;padding:40px 16px;background:var(--ground);color:var(--text);font-size:14px}"
             "main{margin:0 auto;max-width:340px;background:var(--card);border-radius:12px;padding:20px}"
             "h1{font-size:20px;font-weight:700;margin:0 0 16px}"
             "label{display:block;color:var(--secondary);font-size:13px}"
             "input{display:block;width:100%;margin:6px 0 14px;padding:8px 10px;font-size:14px;color:var(--text);"
             "background:var(--card);border:1px solid var(--line);border-radius:10px}"
             "button{font-size:14px;padding:0 18px;height:30px;min-width:126px;margin:6px 8px 0 0;border-radius:8px;"
             "border:1px solid #4772A5;background:#4772A5;color:#FFFFFF;cursor:pointer}"
             "button#back{background:transparent;color:var(--theme);border-color:var(--line)}"
             ".error{color:var(--error)}</style></head><body><main>"
             "<h1>Sign in</h1>" +
             (failure.empty() ? std::string() : "<p class=\"error\">" + htmlEscaped(failure) + "</p>") +
             "<form id=\"signin\" method=\"post\" action=\"authenticate\">" + hidden +
             "<label>E-mail<input id=\"username\" name=\"username\" autocomplete=\"username\"></label>"
             "<label>Password<input id=\"password\" name=\"password\" type=\"password\"></label>"
             "<button id=\"submit\" type=\"submit\" name=\"action\" value=\"login\">Sign in</button>"
             "<button id=\"back\" type=\"submit\" name=\"action\" value=\"back\">Back</button>"
             "</form></main></body></html>";
    // The `failure` paragraph appears only when a failure text is passed.
    return a;
}

Answer signInAnswer(const RecordedRequest& r) {
    const std::string redirect = r.queryValue("redirect_uri").value_or("");
    if (redirect.rfind("zarnapp://", 0) != 0) return Answer::plain(400, "redirect_uri must be a zarnapp:// callback");
    // The state is always sent, as "state=" when none was given.
    const std::string state = "state=" + queryEncoded(r.queryValue("state").value_or(""));
    // Appends with "&" when the redirect URI already has a query, else starts one with "?".
    const std::string joiner = redirect.find('?') == std::string::npos ? "?" : "&";
    // "Back" ends the sign-in before the credentials are looked at, whatever was typed.
    if (r.queryValue("action") == std::optional<std::string>("back")) return Answer::redirect(302, redirect + joiner + state);
    // Exact, case-sensitive comparisons; a missing field is nullopt and is refused like a wrong
    // one.
    if (r.queryValue("username") != std::optional<std::string>(kTestAccountName) ||
        r.queryValue("password") != std::optional<std::string>(kTestAccountPassword))
        return Answer::redirect(302, redirect + joiner + "error=access_denied&error_description=" +
                                         queryEncoded("Invalid user name or password.") + "&" + state);
    const std::string code = issueCode({r.queryValue("code_challenge").value_or(""),
                                        r.queryValue("code_challenge_method").value_or(""), redirect});
    return Answer::redirect(302, redirect + joiner + state + "&code=" + code);
}

}  // namespace

// The two refusals carry HTTP status 400 with gateway codes 1002 and 1003. Every other case
// answers 200 in the envelope with the same account fields.
Answer accountCheckAnswer(VPNAccount account) {
    auto refused = [](int code, const char* message) {
        return Answer::json({{"header", {{"response_code", code}, {"message", message}}}, {"body", nlohmann::json::object()}}, 400);
    };
    // Stays an empty list for noVPNUser.
    nlohmann::json names = nlohmann::json::array();
    switch (account) {
        case VPNAccount::wrongPassword: return refused(1002, "Invalid password");
        case VPNAccount::unknownUser: return refused(1003, "User does not exist");
        case VPNAccount::noVPNUser: break;
        case VPNAccount::active:
        case VPNAccount::expired:
        case VPNAccount::disabled:
        case VPNAccount::inactive: {
            const char* status = account == VPNAccount::active    ? "active"
                                 : account == VPNAccount::expired ? "expired"
                                 : account == VPNAccount::disabled ? "disabled"
                                                                   : "inactive";
            // Only an expired account gets a non-empty "expiry_reason".
            names.push_back({{"username", kVPNUserName}, {"status", status},
                             {"billing_cycle", "Annually"}, {"payment_gateway", "stripe"},
                             {"expiry_date", "2027-03-01"},
                             {"expiry_reason", account == VPNAccount::expired ? "Subscription ended" : ""},
                             {"hosting_id", "0"}});
            break;
        }
    }
    return Answer::envelope({{"client_id", 42}, {"uuid", "4f0c2a9e-0000-4000-8000-000000000042"}, {"is_migrated", true},
                             {"method", "email"}, {"token", "custom-token"}, {"vpn_usernames", names}});
}

// The answer is computed once, when this is called. Each call adds a route, and the newest wins,
// so the last call decides.
void setVPNAccount(FakeService& service, VPNAccount account) {
    service.route("POST", kAccountCheckPath, accountCheckAnswer(account));
}

// Exact, case-sensitive lookup; an unknown name gives nullopt.
std::optional<VPNAccount> vpnAccountFromName(const std::string& name) {
    static const std::map<std::string, VPNAccount> names{
        {"active", VPNAccount::active},         {"expired", VPNAccount::expired},
        {"disabled", VPNAccount::disabled},     {"inactive", VPNAccount::inactive},
        {"no-vpn-user", VPNAccount::noVPNUser}, {"wrong-password", VPNAccount::wrongPassword},
        {"unknown-user", VPNAccount::unknownUser}};
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}
namespace {

// The web site's description of an add-on ("addon" query: "dedicated-ip" or "port-forwarding"),
// as the add-on dialog shows it.
Answer addonDetailsPage(const RecordedRequest& r) {
    const std::string addon = r.queryValue("addon").value_or("");
    std::string title, lead, points;
    if (addon == "dedicated-ip") {
        title = "Dedicated IP";
        lead = "An address of your own, used by no one else.";
        points = "<li>Fewer captchas and blocks</li><li>Safe access to remote networks that allow only known addresses</li>"
                 "<li>Available in 20 countries</li>";
    } else if (addon == "port-forwarding") {
        title = "Port Forwarding";
        lead = "Reach services on your device from outside through the tunnel.";
        points = "<li>Open the ports you choose</li><li>For game servers, file sharing and remote access</li>";
    } else {
        // Any other value, a missing "addon" included, gets a text 404.
        return Answer::plain(404, "No such add-on");
    }
    Answer a;
    a.contentType = "text/html; charset=utf-8";
    // The page is built from fixed texts only; nothing from the request is echoed into it.
    a.body = "<!doctype html><html><head><meta charset='utf-8'><title>" + title +
             "</title><style>body{margin:0;padding:32px 36px;background:#353B69;color:#fff;"
             "font-family:sans-serif}h1{font-size:26px;margin:0 0 8px}p{font-size:15px;color:#D6DAF0;margin:0 0 18px}"
             "li{font-size:14px;margin:8px 0}.price{margin-top:22px;font-size:18px;font-weight:600}</style></head><body><h1>" +
             title + "</h1><p>" + lead + "</p><ul>" + points + "</ul><div class='price'>From 2.99 / month</div></body></html>";
    return a;
}

// The help site's page: the FAQ article, or (with "donelr") the live-chat page, in the look the
// last "mode" item asks for (the application appends its own after the article's).
Answer helpPage(const RecordedRequest& r) {
    // The loop keeps the last "mode" value, and only "dark" exactly selects the dark look. So
    // "?mode=dark&mode=light" is light.
    std::string mode = "light";
    for (auto [it, end] = r.query.equal_range("mode"); it != end; ++it) mode = it->second;
    const bool dark = mode == "dark";
    // "donelr" need only be present; its value, even an empty one, is not read.
    const bool chat = r.query.count("donelr") != 0;
    const std::string title = chat ? "Live chat" : "Frequently asked questions";
    const std::string body =
        chat ? "<p>This is the local stand-in of the help site: no one is on the chat here.</p>"
             : "<h2>Why does my connection drop?</h2><p>Try another protocol in the settings, or another location.</p>"
               "<h2>Can I use one account on several devices?</h2><p>Yes: set up your other devices from the devices page.</p>"
               "<h2>Where do I find my invoices?</h2><p>In your account on the web site.</p>";
    Answer a;
    a.contentType = "text/html; charset=utf-8";
    a.body = "<!doctype html><html><head><meta charset='utf-8'><title>" + title + "</title><style>body{margin:0;padding:28px 36px;" +
             (dark ? "background:rgb(38,43,56);color:#F1F3F5" : "background:#fff;color:#1C1C1C") +
             ";font-family:sans-serif}h1{font-size:22px;margin:0 0 16px}h2{font-size:16px;margin:18px 0 4px}"
             "p{font-size:14px;margin:0}</style></head><body><h1>" +
             title + "</h1>" + body + "</body></html>";
    return a;
}

// Three platforms as the other-devices answer describes them (16-pixel PNGs, dark and light).
nlohmann::json sampleDevices() {
    // All three devices carry these same two icon strings.
    const std::string dark = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mPQ6LlDEmIY1TCqYfhqAADy3ZAQa9dJ4AAAAABJRU5ErkJggg==";
    const std::string light = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mN49uwDSYhhVMOohuGrAQAX4Lwf3oAeLgAAAABJRU5ErkJggg==";
    nlohmann::json devices = nlohmann::json::array();
    // Each entry's URL ends with its path word, e.g. ".../setup/smart-tv".
    for (const auto& [title, path] : {std::pair{"Linux router", "router"}, std::pair{"Smart TV", "smart-tv"}, std::pair{"Game console", "console"}})
        devices.push_back({{"url", std::string("https://morvexvpn.example/setup/") + path}, {"title", title}, {"dark_x2", dark}, {"light_x2", light}});
    return devices;
}

}  // namespace

// Returns a new array on each call. The first notice has two calls to action, the second one, and
// the third none and a different "type".
nlohmann::json sampleNotifications() {
    auto notice = [](const char* id, const char* category, const char* title, const char* message, const char* createdAt,
                     const char* type) {
        return nlohmann::json{{"id", id},           {"category", category}, {"title", title},
                              {"message", message}, {"created_at", createdAt}, {"type", type}};
    };
    nlohmann::json list = nlohmann::json::array();
    // The "cta_*" fields are added after `notice` builds the common six, since only some notices
    // have them.
    auto renewal = notice("fake-renewal", "billing", "Your subscription renews soon",
                          "Your plan renews on 5 March. Nothing to do if you want to keep it.", "2026-12-10T09:00:00Z", "regular");
    renewal["cta_primary_title"] = "Manage Subscription";
    renewal["cta_primary_action"] = "member_area";
    renewal["cta_primary_value"] = "subscription";
    renewal["cta_secondary_title"] = "Learn More";
    renewal["cta_secondary_action"] = "url";
    renewal["cta_secondary_value"] = "https://morvexvpn.example/renewal";
    list.push_back(renewal);
    auto protocol = notice("fake-wireguard", "app", "Try WireGuard",
                           "Faster connections on most networks. Switch protocols in the settings.", "2026-12-08T15:30:00Z", "regular");
    protocol["cta_primary_title"] = "Open Settings";
    protocol["cta_primary_action"] = "screen";
    protocol["cta_primary_value"] = "settings";
    list.push_back(protocol);
    list.push_back(notice("fake-confirm-email", "accounts", "Confirm your e-mail address",
                          "We sent you a link. Confirm it to keep your account safe.", "2026-11-30T08:00:00Z", "persistant"));
    return list;
}

// SHA-256 of the verifier's bytes as given, in unpadded base64url: always 43 characters.
std::string pkceChallenge(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
    return base64URL(digest, size);
}

std::string issueSignInCode(const std::string& codeChallenge, const std::string& redirectURI) {
    return issueCode({codeChallenge, "S256", redirectURI});
}

// A copy taken under the lock, including codes already exchanged.
std::vector<std::string> issuedSignInCodes() {
    std::lock_guard lock(issuedMutex);
    return issuedCodes;
}

// The newest matching route answers, so a later route here or in a caller shadows any earlier one
// whose pattern also matches. Routes under the prefix `p` are the gateway's.
void installDefaultRoutes(FakeService& service) {
    const std::string p = "/MorvexVPN";
    // Token requests: the code exchange of the sign-in and the refresh (neither has the prefix).
    service.route("POST", "/auth/token", exchangeCode);
    // The sign-in server's page and its form (any path prefix, as the sign-in URL may carry one).
    const std::string page = kSignInPagePath;
    // Patterns match the whole path, so ".*" lets the page be served under any prefix.
    service.route("GET", ".*" + page, [](const RecordedRequest& r) { return signInForm(r); });
    // The page path minus its last segment "/auth", plus "/authenticate": exactly where the form's
    // relative action posts.
    service.route("POST", ".*" + page.substr(0, page.rfind('/')) + "/authenticate", signInAnswer);
    // Any non-empty string refresh token is accepted. A missing, non-string or empty one gets
    // gateway code 1046 with HTTP 400.
    service.route("POST", "/refresh/token", [](const RecordedRequest& r) {
        auto body = r.json();
        if (!body || !body->contains("refresh_token") || !(*body)["refresh_token"].is_string() ||
            (*body)["refresh_token"].get<std::string>().empty())
            return Answer::json({{"header", {{"response_code", 1046}, {"message", "Invalid refresh token"}}}, {"body", nlohmann::json::object()}}, 400);
        return tokenAnswer(nextTokenSet());
    });
    service.route("GET", p + "/user/profile", Answer::bodyOnly(sampleProfile()));
    service.route("GET", p + "/user/profile/v3", Answer::envelope(sampleProfile()));
    service.route("POST", p + "/ticket/create",
                  Answer::envelope({{"result", "success"}, {"id", 1001}, {"tid", "T-1001"}, {"c", "ok"}, {"ticket_id", 1001}}));
    // "[^/]*" allows a single segment, possibly empty; the link ends with whatever follows the
    // last "/".
    service.route("GET", p + "/refer-a-friend/[^/]*", [](const RecordedRequest& r) {
        auto id = r.path.substr(r.path.find_last_of('/') + 1);
        return Answer::envelope({{"url", "https://morvexvpn.example/r/" + id}});
    });
    // The platforms the other-devices page lists: a few, each with a small icon per look.
    service.route("GET", p + "/device/setupotherdevices/v3", Answer::envelope({{"setup_devices", sampleDevices()}}));
    // The signed-in user's in-app notifications (the list endpoint agreed with the application).
    service.route("GET", p + "/notification/list/v3", Answer::envelope({{"notifications", sampleNotifications()}}));
    // The latest-version answer in its real shape: the four texts of the version record.
    service.route("GET", p + "/app/latest/version/mac",
                  Answer::bodyOnly({{"device", "mac"},
                                    {"version", "1.0.0"},
                                    {"release_note_url", "https://morvexvpn.example/release-notes"},
                                    {"download_url", "https://morvexvpn.example/MorvexVPN.pkg"}}));
    // A lambda, so the password is sealed again for each request and each answer differs.
    service.route("GET", p + "/vpn/account/password", [](const RecordedRequest&) { return passwordAnswer(kSamplePassword); });
    service.route("GET", p + "/user/portforwarding/v3",
                  Answer::envelope({{"port", "51820"}, {"status", "active"}, {"username", kVPNUserName},
                                    {"open_all_ports", false}, {"block_all_ports", false}, {"block_all_ports_except", true},
                                    {"ports", "51820, 51821"}, {"expiry_date", "2027-01-31"}}));
    // The user's dedicated IP: a host and address the SDK's server list knows, with its city
    // (platform/zevu/resources/servers.json, "dedicatedHosts").
    service.route("GET", p + "/status/dedicated/ip",
                  Answer::bodyOnly({{"connected", false}, {"status", "active"}, {"dedicated_ip", "198.51.100.100"}}));
    service.route("GET", p + "/user/dedicatedipdetail/v3",
                  Answer::envelope({{"ip", "198.51.100.100"}, {"iso", "DE"},
                                    {"dedicated_ip_detail", {{"ip", "198.51.100.100"}, {"host", "de1.dedicated.invalid"}, {"country_iso", "DE"}}},
                                    {"hosts", {{{"dns", "de1.dedicated.invalid"}, {"protocol", "IKEV"}, {"server_type", "dedicated"}, {"port_number", "500"}}}}}));
    service.route("POST", p + "/kill/session/dedicated/ip", Answer::envelope(nlohmann::json::object(), 200, "Session killed"));
    // The post-connection feedback: whether the user achieved what they wanted.
    service.route("POST", p + "/user/setdesiredoutcome/v3", Answer::envelope(nlohmann::json::object()));
    service.route("POST", p + "/user/migrateemail/v3", Answer::envelope({{"email", "alex@example.com"}, {"migrated", true}}));
    // Draws from the same counter as the token answers, so it also uses up a number.
    service.route("POST", p + "/user/importtoken", [](const RecordedRequest&) {
        auto tokens = nextTokenSet();
        return Answer::envelope({{"token", tokens["oem-at"]}, {"refreshToken", tokens["oem-rt"]}});
    });
    // Installed like any other route, so a later setVPNAccount shadows it.
    setVPNAccount(service, VPNAccount::active);
    // Pages of the web site that the application shows inside its windows.
    service.route("GET", "/applinks/addon-details", addonDetailsPage);
    // The help site's FAQ article and live-chat page (the application points its help host here too).
    service.route("GET", "/morvexvpn/ukp.aspx", helpPage);
    // The analytics sink: batches of events, kept in the request records.
    service.route("POST", "/track", Answer::json({{"status", 1}}));
    service.route("GET", p + "/mac-2.0/assets/v1/remoteconfig", Answer::json(nlohmann::json::object()));
    auto package = Answer::file(updatePackageBytes(), "MorvexVPN.pkg");
    service.route("GET", p + "/MorvexVPN.pkg", package);
    service.route("GET", p + "/mac-2.0/packages/(QA|Alpha|Beta)/MorvexVPN.pkg", package);
}

}  // namespace morvex::fake
