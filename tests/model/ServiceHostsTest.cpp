/*
 * Tests how the base address for each service role is chosen: from the built-in table, from one
 * override shared by every role, from a role's own override, or from one environment variable for
 * the receipt role. They also check how the sign-in link and the built-in domain follow those
 * choices. Overrides are global, so TearDown clears them and the variable after each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "model/Domain.h"
#include "model/ServiceHosts.h"
#include "model/WebLink.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

class ServiceHostsTest : public ::testing::Test {
protected:
    // Overrides and the variable outlive the fixture, so without this reset they would leak into
    // later tests.
    void TearDown() override {
        hosts::setServiceURLOverride(std::nullopt);
        ::unsetenv("MORVEX_RECEIPT_URL");
    }
    test::BuiltInHosts builtInHosts;
};

TEST_F(ServiceHostsTest, TheSignInLinkFollowsTheHostTableAndItsTestOverride) {
    hosts::setServiceURLOverride("http://127.0.0.1:4567/");
    EXPECT_TRUE(urlString(WebLink::SignInAuthorize).starts_with("http://127.0.0.1:4567/realms/MorvexVPN/"))
        << urlString(WebLink::SignInAuthorize);
    // A role's own override beats the shared one for that role, so the sign-in link moves to the
    // new port.
    hosts::setServiceURLOverride(ServiceHost::SignIn, "http://127.0.0.1:4600");
    EXPECT_TRUE(urlString(WebLink::SignInAuthorizeDark).starts_with("http://127.0.0.1:4600/realms/"));
    // The two ways of asking for the sign-in server must agree.
    EXPECT_EQ(WebHosts::signInServer(), hosts::signInBaseURL().toString().toStdString());
}

TEST_F(ServiceHostsTest, EachRoleCanHaveItsOwnAddress) {
    ::setenv("MORVEX_RECEIPT_URL", "http://127.0.0.1:5001", 1);
    // The variable sets only the receipt role; API keeps its built-in address.
    EXPECT_EQ(hosts::baseURL(ServiceHost::Receipt), QUrl("http://127.0.0.1:5001")) << "the environment names one role";
    EXPECT_EQ(hosts::baseURL(ServiceHost::API), QUrl("https://api.morvexvpn.com"));

    hosts::setServiceURLOverride("http://127.0.0.1:5000");
    hosts::setServiceURLOverride(ServiceHost::Receipt, "http://127.0.0.1:5001");
    hosts::setServiceURLOverride(ServiceHost::Asset, "http://127.0.0.1:5002/assets");
    // Roles without their own setting, such as API and Configuration, fall back to the shared
    // override.
    EXPECT_EQ(hosts::baseURL(ServiceHost::API), QUrl("http://127.0.0.1:5000"));
    EXPECT_EQ(hosts::baseURL(ServiceHost::Configuration), QUrl("http://127.0.0.1:5000"));
    EXPECT_EQ(hosts::baseURL(ServiceHost::Receipt), QUrl("http://127.0.0.1:5001"));
    EXPECT_EQ(hosts::baseURL(ServiceHost::Asset), QUrl("http://127.0.0.1:5002/assets"));
    EXPECT_TRUE(hosts::isAPIHost(QUrl("http://127.0.0.1:5000/x")));
    // Hosts are compared together with their port, so the receipt address on the same loopback
    // host is not the API host.
    EXPECT_FALSE(hosts::isAPIHost(QUrl("http://127.0.0.1:5001/x"))) << "another port is another host";
    // The built-in domain's services entry follows the shared override as host and port, without
    // the scheme.
    EXPECT_EQ(Domain::builtIn().servicesUrl, "127.0.0.1:5000");

    hosts::setServiceURLOverride(std::nullopt);  // clears every role's setting
    ::unsetenv("MORVEX_RECEIPT_URL");
    EXPECT_EQ(hosts::baseURL(ServiceHost::Asset), QUrl("https://assets.morvexvpn.com"));
    // Once cleared, the built-in values come back, the domain included.
    EXPECT_EQ(Domain::builtIn(), (Domain{"auth.morvexvpn.com", "api.morvexvpn.com"}));
}

TEST(DomainTest, ReadsFullAddressesAsBareHostsAndWritesInItsOrder) {
    // Full addresses are cut to their host, dropping the scheme and the trailing slash.
    auto domain = nlohmann::json::parse(R"({"servicesUrl": "https://s.example/", "authTokenUrl": "https://a.example/"})").get<Domain>();
    EXPECT_EQ(domain, (Domain{"a.example", "s.example"}));
    // ordered_json keeps insertion order, so the dump shows that the coder writes authTokenUrl
    // before servicesUrl, unlike the input.
    nlohmann::ordered_json written = domain;
    EXPECT_EQ(written.dump(), R"({"authTokenUrl":"a.example","servicesUrl":"s.example"})");
}

}  // namespace
}  // namespace morvex
