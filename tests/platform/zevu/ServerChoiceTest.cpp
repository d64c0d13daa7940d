// Which data centre and protocol a connect dials: filters, tags, protocol order and dedicated hosts.
#include <future>

#include "ZevuTestSupport.h"

namespace zevu::test {
namespace {

// Fixture whose helpers dial through the shared manager and look up what the server list says
// about the data centre a dial reached.
class ServerChoiceTest : public ZevuTest {
protected:
    // Counts the didConnect events already recorded so that waiting for one more skips a connect
    // finished before this call; returns null when no new event comes.
    ConnectionDetailsPtr dial(ZevuProperties p) {
        const int before = recorder->count("didConnect");
        manager->connectWithProperties(std::move(p), nullptr, nullptr);
        auto e = recorder->waitFor("didConnect", before + 1);
        return e ? e->details : nullptr;
    }
    // The listed data centre with that NAS identifier.
    std::optional<ZevuDatacenters> listed(const std::string& nas) {
        // The list callback fills the promise and get() blocks until it has run; a missing list
        // reads as empty, so the lookup then finds nothing.
        std::promise<std::vector<ZevuCountry>> got;
        manager->getCountriesWithSuccess([&](auto l) { got.set_value(l.value_or(std::vector<ZevuCountry>{})); }, nullptr);
        for (const auto& c : got.get_future().get())
            for (const auto& dc : *c.dataCenters)
                if (dc.nasIdentifier == nas) return dc;
        return std::nullopt;
    }
};

TEST_F(ServerChoiceTest, ServerFiltersLeaveOutAndPreferServers) {
    auto first = dial(ZevuProperties::initWithCountry(country("DE"), ZevuProtocol("IKEV")));
    ASSERT_TRUE(first && first->nasIdentifier);
    EXPECT_FALSE(first->isFiltered);

    auto without = ZevuProperties::initWithCountry(country("DE"), ZevuProtocol("IKEV"));
    // A filter of 1 on the first dial's NAS leaves that server out: the next dial must land
    // elsewhere in Germany and report itself as filtered.
    without.setServerFilters({ServerFilter(*first->nasIdentifier, 1)});
    auto second = dial(without);
    ASSERT_TRUE(second && second->nasIdentifier);
    EXPECT_NE(second->nasIdentifier, first->nasIdentifier);
    EXPECT_TRUE(second->isFiltered);
    EXPECT_EQ(second->country, "Germany");

    auto preferring = ZevuProperties::initWithCountry(country("DE"), ZevuProtocol("IKEV"));
    // A filter of 0 on the second server prefers it, so the third dial returns to the same NAS
    // identifier.
    preferring.setServerFilters({ServerFilter(*second->nasIdentifier, 0)});
    auto third = dial(preferring);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->nasIdentifier, second->nasIdentifier);
}

TEST_F(ServerChoiceTest, SmartConnectTagsNarrowTheServers) {
    struct Case {
        ZevuSmartConnectTag tag;
        const char* protocol;
        bool (*mark)(const ZevuDatacenters&);
    } cases[] = {
        {ZevuSmartConnectTag::P2P, "IKEV", [](const ZevuDatacenters& d) { return d.p2p; }},
        {ZevuSmartConnectTag::QuantumResistant, "WireGuard", [](const ZevuDatacenters& d) { return d.quantumResistant; }},
        {ZevuSmartConnectTag::Obfuscated, "UDP", [](const ZevuDatacenters& d) { return d.obfuscated; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.tag));
        // Fastest is combined with the tag under test; the protocol is one the tag's servers take,
        // e.g. WireGuard for QuantumResistant.
        auto p = ZevuProperties::initWithProtocol(ZevuProtocol(c.protocol), {rawValue(ZevuSmartConnectTag::Fastest), rawValue(c.tag)});
        // Protocol switching is off so the dial stays on the tag's protocol and the tag alone
        // decides the server.
        p.setEnableProtocolSwitch(false);
        auto d = dial(p);
        ASSERT_TRUE(d && d->nasIdentifier);
        EXPECT_EQ(d->connectionMethod, "smart_connect");
        // The dial's details do not carry the tag flags, so the reached data centre is looked up
        // in the list and its mark checked there.
        auto dc = listed(*d->nasIdentifier);
        ASSERT_TRUE(dc);
        EXPECT_TRUE(c.mark(*dc));
        if (c.tag == ZevuSmartConnectTag::QuantumResistant) {
            EXPECT_TRUE(d->isDialedWithQuantumResistantServer);
        }
        if (c.tag == ZevuSmartConnectTag::Obfuscated) {
            EXPECT_TRUE(d->IsDialedWithOVPNObfuscatedServer);
        }
    }
}

TEST_F(ServerChoiceTest, ProtocolOrderFollowsTheProperties) {
    auto wg = dial(ZevuProperties::initWithCountry(country("US"), ZevuProtocol("WireGuard")));
    ASSERT_TRUE(wg);
    EXPECT_EQ(wg->protocol->protocol(), "WireGuard");

    // Automatic choice: the last protocol that worked comes first.
    auto automatic = ZevuProperties::initWithCountry(country("US"), std::nullopt);
    // The WireGuard dial above succeeded, so with no protocol given and last-success ordering on,
    // WireGuard is tried first again.
    automatic.setUseLastSuccessfulDialedProtocol(true);
    auto again = dial(automatic);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->protocol->protocol(), "WireGuard");

    // A fixed protocol with its fallbacks pinned to itself is the only one tried.
    auto pinned = ZevuProperties::initWithCountry(country("US"), ZevuProtocol("UDP"));
    pinned.setSecondaryProtocol(ZevuProtocol("UDP"));
    pinned.setTertiaryProtocol(ZevuProtocol("UDP"));
    pinned.setEnableProtocolSwitch(false);
    // One scripted failure forces a second attempt; since both fallbacks and switching keep it on
    // UDP, the result is UDP after 2 attempts.
    ZevuTestAPI::scriptNextConnect({.failingDials = 1});
    auto udp = dial(pinned);
    ASSERT_TRUE(udp);
    EXPECT_EQ(udp->protocol->protocol(), "UDP");
    EXPECT_EQ(udp->connectionAttempts, 2);
}

TEST_F(ServerChoiceTest, DedicatedHostsAreDialledInOrderWithTheirProtocols) {
    // The first host's dial fails, so the redial moves to the second host, which must use its own
    // UDP rather than the IKEV given for the whole set.
    ZevuTestAPI::scriptNextConnect({.failingDials = 1});
    auto d = dial(ZevuProperties::initWithMultipleDedicatedHost(
        {ZevuMultipleDNS("one.dedicated.invalid", "one.dedicated.invalid", ZevuProtocol("IKEV")),
         ZevuMultipleDNS("two.dedicated.invalid", "two.dedicated.invalid", ZevuProtocol("UDP"))},
        ZevuProtocol("IKEV")));
    ASSERT_TRUE(d);
    auto redial = recorder->waitFor("onRedialing");
    ASSERT_TRUE(redial);
    EXPECT_EQ(redial->details->serverAddress, "one.dedicated.invalid");
    EXPECT_EQ(d->serverAddress, "two.dedicated.invalid");
    EXPECT_EQ(d->protocol->protocol(), "UDP");
    EXPECT_EQ(d->connectionMethod, "dedicated_ip");
    // These hosts are in no list, so no country is reported.
    EXPECT_FALSE(d->country);
}

// The service's dedicated host is in the list (by name, in no country's list): the dial reports its
// address, country and city, and so does the connected location.
TEST_F(ServerChoiceTest, TheServicesDedicatedHostIsDialledWithItsAddressCountryAndCity) {
    // Counted first so the wait below takes this dial's location event, not an earlier one.
    const int before = recorder->count("connectedLocation");
    auto d = dial(ZevuProperties::initWithMultipleDedicatedHost(
        {ZevuMultipleDNS("de1.dedicated.invalid", "de1.dedicated.invalid", ZevuProtocol("IKEV"))}, ZevuProtocol("IKEV")));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->serverAddress, "de1.dedicated.invalid");
    // The address comes from the list's entry for this host name, as do the country and city
    // checked next.
    EXPECT_EQ(d->serverIp, "198.51.100.100");
    EXPECT_EQ(d->country, "Germany");
    ASSERT_TRUE(d->city);
    EXPECT_EQ(d->city->name, "Frankfurt");

    auto where = recorder->waitFor("connectedLocation", before + 1);
    ASSERT_TRUE(where && where->location);
    EXPECT_EQ(where->location->ip, "198.51.100.100");
    ASSERT_TRUE(where->location->country && where->location->city);
    EXPECT_EQ(where->location->country->country, "DE");
    EXPECT_EQ(where->location->city->name, "Frankfurt");
}

}  // namespace
}  // namespace zevu::test
