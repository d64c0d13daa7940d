/*
 * Checks the conversions around the Zevu connection types. Raw integers and SDK VPN statuses
 * become a connection state, and the source enumerations convert to and from exact-case raw
 * strings and JSON text. It also checks the mapping from server type to connect kind and the
 * scaling of byte counts into binary units. Table-driven cases cover the edges: integers outside
 * the enumeration, wrong-case or empty strings, and byte counts one below and at each power of
 * 1024.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/ZevuTypes.h"

using namespace morvex;
using json = nlohmann::json;

namespace {

TEST(ZevuTypesTest, ConnectionStateFromRawAndFromTheSDKStatus) {
    // Each raw integer with the state it should give; nullopt marks a value outside the
    // enumeration, on either side: 7 above and -1 below.
    struct Case {
        std::int64_t raw;
        std::optional<ZevuConnectionState> state;
    } cases[] = {{0, ZevuConnectionState::Connected},    {2, ZevuConnectionState::Redialing},
                 {6, ZevuConnectionState::UnableToBrowse}, {7, std::nullopt},
                 {-1, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(zevuConnectionStateFromRaw(c.raw), c.state) << c.raw;
    // The state enumeration is stored in a single byte.
    EXPECT_EQ(sizeof(ZevuConnectionState), 1u);

    using zevu::ZevuVPNState;
    // Only Connected and Connecting keep their own meaning; the other listed SDK statuses, and the
    // unknown raw -1, all fold into Disconnected.
    EXPECT_EQ(connectionStateFromVPNStatus(rawValue(ZevuVPNState::Connected)), ZevuConnectionState::Connected);
    EXPECT_EQ(connectionStateFromVPNStatus(rawValue(ZevuVPNState::Connecting)), ZevuConnectionState::Connecting);
    for (auto state : {ZevuVPNState::Invalid, ZevuVPNState::Disconnected, ZevuVPNState::Reasserting,
                       ZevuVPNState::Disconnecting, ZevuVPNState::Paused})
        EXPECT_EQ(connectionStateFromVPNStatus(rawValue(state)), ZevuConnectionState::Disconnected) << rawValue(state);
    EXPECT_EQ(connectionStateFromVPNStatus(-1), ZevuConnectionState::Disconnected);
    // isConnectedOrConnecting follows the same folding: true for Connecting, false for
    // Disconnecting.
    EXPECT_TRUE(isConnectedOrConnecting(rawValue(ZevuVPNState::Connecting)));
    EXPECT_FALSE(isConnectedOrConnecting(rawValue(ZevuVPNState::Disconnecting)));
}

TEST(ZevuTypesTest, SourceEnumerationsMatchRawValuesExactlyAndCodeAsText) {
    // Raw strings must match case exactly: DedicatedIP and none fail where DedicatedIp and None
    // succeed, and the empty string gives nullopt.
    EXPECT_EQ(ZevuTypes::connectViaFromRaw("DedicatedIp"), ZevuTypes::ConnectVia::DedicatedIp);
    EXPECT_EQ(ZevuTypes::connectViaFromRaw("DedicatedIP"), std::nullopt);
    EXPECT_EQ(ZevuTypes::connectViaFromRaw(""), std::nullopt);
    EXPECT_EQ(ZevuTypes::selectedInterfaceScreenFromRaw("None"), ZevuTypes::SelectedInterfaceScreen::None);
    EXPECT_EQ(ZevuTypes::selectedInterfaceScreenFromRaw("none"), std::nullopt);
    EXPECT_EQ(ZevuTypes::connectionInitiatedByFromRaw("AutoConnectOnLaunch"), ZevuTypes::ConnectionInitiatedBy::AutoConnectOnLaunch);
    EXPECT_EQ(ZevuTypes::selectedInterfaceFromRaw("Support"), ZevuTypes::SelectedInterface::Support);
    // rawValue goes the other way, giving the case name as text.
    EXPECT_EQ(rawValue(ZevuTypes::SelectedInterface::SwitchServer), "SwitchServer");
    EXPECT_EQ(rawValue(ZevuTypes::ConnectionInitiatedBy::User), "User");

    // JSON carries these enumerations as their raw strings; a wrong-case string, an unknown name
    // or an integer throws json::exception instead of yielding a value.
    EXPECT_EQ(json(ZevuTypes::ConnectVia::SmartConnect), "SmartConnect");
    EXPECT_EQ(json("Shortcut").get<ZevuTypes::ConnectVia>(), ZevuTypes::ConnectVia::Shortcut);
    EXPECT_THROW((void)json("shortcut").get<ZevuTypes::ConnectVia>(), json::exception);
    EXPECT_THROW((void)json(1).get<ZevuTypes::ConnectVia>(), json::exception);  // never the case index
    EXPECT_THROW((void)json("Nowhere").get<ZevuTypes::SelectedInterface>(), json::exception);
}

TEST(ZevuTypesTest, ConnectKindFollowsTheServerType) {
    using T = ZevuDataFetcherTypes::ServerType;
    // Among these server types, only FastestServer maps to a kind with another name, SmartConnect;
    // the rest keep their names.
    EXPECT_EQ(ZevuTypes::connectVia(T::Country), ZevuTypes::ConnectVia::Country);
    EXPECT_EQ(ZevuTypes::connectVia(T::City), ZevuTypes::ConnectVia::City);
    EXPECT_EQ(ZevuTypes::connectVia(T::FastestServer), ZevuTypes::ConnectVia::SmartConnect);
    EXPECT_EQ(ZevuTypes::connectVia(T::DedicatedIp), ZevuTypes::ConnectVia::DedicatedIp);
    EXPECT_EQ(ZevuTypes::connectVia(T::Shortcut), ZevuTypes::ConnectVia::Shortcut);
}

TEST(ZevuTypesTest, FormatByteCountScalesEachCountByPowersOfTwo) {
    // The unit steps up at each power of 1024, so one byte below a boundary stays in the smaller
    // unit: 1536 bytes is 1536 / 1024 = 1.5 KiB, while (1 << 20) - 1 is still KiB. UINT64_MAX
    // stays in TiB, at about 16.8 million.
    struct Case {
        std::uint64_t bytes;
        double value;
        const char* unit;
    } cases[] = {
        {0, 0, "B"},
        {1023, 1023, "B"},
        {1024, 1, "KiB"},
        {1536, 1.5, "KiB"},
        {(1ull << 20) - 1, ((1ull << 20) - 1) / 1024.0, "KiB"},
        {1ull << 20, 1, "MiB"},
        {1ull << 30, 1, "GiB"},
        {(1ull << 40) - 1, ((1ull << 40) - 1) / 1073741824.0, "GiB"},
        {1ull << 40, 1, "TiB"},
        {UINT64_MAX, static_cast<double>(UINT64_MAX) / 1099511627776.0, "TiB"},
    };
    for (const auto& c : cases) {
        auto scaled = scaleByteCount(c.bytes);
        EXPECT_DOUBLE_EQ(scaled.value, c.value) << c.bytes;
        EXPECT_EQ(label(scaled.unit), c.unit) << c.bytes;
    }
    // formatByteCount scales its two counts independently: 1023 stays in bytes while 1024 becomes
    // 1 of the next unit.
    auto [in, out] = formatByteCount(1023, 1024);
    EXPECT_EQ(in, (ScaledByteCount{1023, ByteCountUnit::B}));
    EXPECT_EQ(out, (ScaledByteCount{1, ByteCountUnit::KB}));
}

}  // namespace
