/*
 * Builds the address text of every WebLink from a few host getters. The sign-in and callback hosts
 * come from the host table, so the authorize link and the OAuth client name the same server. The
 * help site and in-app pages switch to the service override's root when one is set, while the
 * other pages keep the fixed web sites. urlString reads the three site hosts once per call, then
 * picks the path for the requested link.
 */
#include "model/WebLink.h"

#include <optional>

#include "model/ServiceHosts.h"

namespace morvex {

// The sign-in base is rendered percent-encoded, so the authorize link embeds it as encoded text.
std::string WebHosts::signInServer() { return hosts::signInBaseURL().toString(QUrl::FullyEncoded).toStdString(); }
std::string WebHosts::appsHost() { return hosts::kAppsHost; }
std::string WebHosts::webSite() { return "https://morvexvpn.com"; }
std::string WebHosts::webSiteWWW() { return "https://www.morvexvpn.com"; }
namespace {
// The root (scheme, host, port) of the service override, when one is set.
std::optional<std::string> serviceRoot() {
    // Only scheme, host and port are kept from the override; any path or query it carries is
    // dropped.
    auto service = hosts::serviceURLOverride();
    if (!service) return std::nullopt;
    QUrl root;
    root.setScheme(service->scheme());
    root.setHost(service->host());
    // A port of -1, which Qt reports for a URL without one, leaves the root without a port.
    root.setPort(service->port());
    return root.toString(QUrl::FullyEncoded).toStdString();
}
}  // namespace

// With the back end pointed elsewhere (./dev run, tests) the help pages and the web site's pages
// shown inside a window come from there too, so none of them reaches the real sites.
std::string WebHosts::helpSite() { return serviceRoot().value_or("https://help.morvexvpn.com"); }
// Without an override, in-app pages use webSite(), not the www form.
std::string WebHosts::inAppPagesSite() { return serviceRoot().value_or(webSite()); }

namespace {
constexpr const char* kXSite = "https://x.com";
constexpr const char* kInstagramSite = "https://www.instagram.com";
constexpr const char* kRedditSite = "https://www.reddit.com";
constexpr const char* kGroupSite = "https://www.morvexgroup.com";
constexpr const char* kAppStoreHost = "apps.apple.com";
constexpr const char* kStorePurchaseHost = "buy.itunes.apple.com";

std::string authorize(bool dark) {
    // The dark variant differs only by the extra mode parameter placed before client_id; the
    // redirect's host is appsHost(), read from the same table as the sign-in server.
    return WebHosts::signInServer() + "/realms/MorvexVPN/protocol/openid-connect/auth?" + (dark ? "mode=dark&" : "") +
           "client_id=apps&response_type=code&redirect_uri=zarnapp://" + WebHosts::appsHost() + "/callback";
}
}  // namespace

std::string urlString(WebLink link) {
    // All three hosts are computed on each call, even for links that use none of them; helpSite
    // re-reads the override every time.
    const std::string web = WebHosts::webSite();
    const std::string www = WebHosts::webSiteWWW();
    const std::string help = WebHosts::helpSite();
    switch (link) {
        case WebLink::SignInAuthorize: return authorize(false);
        case WebLink::SignInAuthorizeDark: return authorize(true);
        case WebLink::Home: return web + "/";
        // Help links follow the override through help, unlike the social and store links, which
        // use fixed constants.
        case WebLink::HelpStart: return help + "/morvexvpn/ukp.aspx?donelr=1";
        case WebLink::X: return std::string(kXSite) + "/morvexvpn1?t=mvpn&s=21";
        case WebLink::Instagram: return std::string(kInstagramSite) + "/morvexvpn/?hl=en";
        case WebLink::HomeTagged: return web + "?tag=0";
        case WebLink::Blog: return web + "/blog/";
        case WebLink::PricingGerman: return web + "/preise/";
        case WebLink::PricingEnglish: return web + "/en/preise/";
        // Returned as it is, with no host; callers must not open it as an address.
        case WebLink::ChatName: return "Slack";
        case WebLink::PageNotFound: return www + "/us/en/page_not_found";
        case WebLink::AndroidTV: return web + "/android-tv/";
        case WebLink::AppleTV: return web + "/apple-tv/";
        case WebLink::InviteFriend: return web + "/invite-friend/";
        case WebLink::Android: return web + "/android/";
        case WebLink::IOS: return web + "/ios/";
        case WebLink::DownloadsGerman: return web + "/downloads/";
        case WebLink::DownloadsEnglish: return web + "/en/downloads/";
        case WebLink::Chrome: return web + "/chrome/";
        case WebLink::Firefox: return web + "/firefox/";
        case WebLink::FireTVStick: return web + "/firestick-vpn/";
        case WebLink::Product: return www + "/us/en/home/products/morvexvpn";
        case WebLink::SupportGerman: return web + "/support/";
        case WebLink::SupportEnglish: return web + "/en/support/";
        case WebLink::FeedbackAppLink: return web + "/applinks/feedback";
        case WebLink::ForgotPasswordAppLink: return web + "/applinks/forgotpassword";
        case WebLink::AutoLoginAppLink: return web + "/applinks/autologin";
        case WebLink::TermsAndConditions: return www + "/us/en/legal/service-terms-and-conditions/";
        case WebLink::PrivacyPolicy: return std::string(kGroupSite) + "/en-gb/about/privacy/";
        case WebLink::RefundPolicy: return web + "/refund-policy/";
        case WebLink::Reddit: return std::string(kRedditSite) + "/r/morvexvpn/";
        case WebLink::HelpArticleLight: return help + "/morvexvpn/ukp.aspx?pid=10&app=vw&vw=1&solutionid=4289&mode=light";
        case WebLink::HelpArticleDark: return help + "/morvexvpn/ukp.aspx?pid=10&app=vw&vw=1&solutionid=4289&mode=dark";
        case WebLink::WebSiteRoot: return web;
        // This one uses a store scheme rather than https, so whatever opens it must handle that
        // scheme.
        case WebLink::AppStoreSubscriptions: return std::string("itms-apps://") + kAppStoreHost + "/account/subscriptions";
        case WebLink::AppStoreBilling: return std::string("https://") + kAppStoreHost + "/account/billing";
        case WebLink::StoreManageSubscriptions:
            return std::string("https://") + kStorePurchaseHost + "/WebObjects/MZFinance.woa/wa/manageSubscriptions";
        case WebLink::ReviewAppLink: return web + "/applinks/trustpilot";
    }
    // Reached only by a value outside the enumerators, such as a cast 39 (kWebLinkCount), which
    // gives an empty string.
    return {};
}

}  // namespace morvex
