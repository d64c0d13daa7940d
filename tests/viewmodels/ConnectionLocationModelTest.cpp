// The location card's model: which location it shows, one connected-location request per
// connection, answers that come late or from the SDK's thread, and the favourite star.
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

#include "state/PreservedPreferences.h"
#include "viewmodels/ConnectionLocationModel.h"
#include "ui/dashboard/DashboardTestSupport.h"

namespace morvex {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using S = ZevuConnectionState;

class ConnectionLocationModelTest : public test::AlertTest {
protected:
    // Each call to fetchConnectedLocation appends its completion here without running it, so
    // pending.size() counts the requests made and pending[i](...) delivers the i-th answer
    // whenever, and from whichever thread, the test chooses.
    std::vector<ConnectionLocationModel::LocationCompletion> pending;
    // An empty optional means no connection start time is known; the timer test sets it to 65
    // seconds before `now`.
    std::optional<Date> since;
    Date now{1'000'000};

    // The collaborator lambdas capture `this`, so the fixture must outlive the model; each test's
    // model is a local that is destroyed first.
    std::unique_ptr<ConnectionLocationModel> makeModel() {
        ConnectionLocationModel::Collaborators c;
        c.vpn = vpn;
        c.fetchConnectedLocation = [this](ConnectionLocationModel::LocationCompletion done) { pending.push_back(done); };
        c.connectedSince = [this] { return since; };
        c.now = [this] { return now; };
        // The tests read favourites back through new PreservedPreferences() and AppPreferences()
        // objects, so stars written through this SavedLocations must be visible to those objects.
        c.bpc = SavedLocations(PreservedPreferences(), AppPreferences(), tracker());
        return std::make_unique<ConnectionLocationModel>(std::move(c));
    }
    static ZevuTypes::ConnectedInfo where(std::string name, std::string code, std::string ip) {
        return {std::move(name), std::move(code), std::move(ip)};
    }
    // The ongoing connection id is what the model compares with locationLoadedForId(); switching
    // it between "A" and "B" stands for a replaced tunnel.
    static void connection(std::string id) { AppPreferences().setOnGoingConnectionId(std::move(id)); }
};

TEST_F(ConnectionLocationModelTest, WithNothingStoredTheCardIsEmptyWithTheHoveredStar) {
    auto model = makeModel();
    // With no recommended location and no last connection stored, nothing can be shown, so the
    // location is nullptr and the star is unfilled.
    model->applyConnectionState(S::Disconnected);
    EXPECT_EQ(model->location.value(), nullptr);
    EXPECT_EQ(model->buttonFavoriteImage.value(), "LocationsFavoriteUnfilledHovered");
    EXPECT_EQ(model->layout.value(), ConnectionLocationModel::Layout::Disconnected);
    // Clicking the star with nothing shown only refreshes the image.
    model->favoriteButtonClicked();
    EXPECT_TRUE(PreservedPreferences().favorites().empty());
    EXPECT_EQ(model->buttonFavoriteImage.value(), "LocationsFavoriteUnfilledHovered");
}

TEST_F(ConnectionLocationModelTest, TheConnectedLocationIsAskedForOncePerConnection) {
    vpn->status = test::kSdkConnected;
    connection("A");
    auto model = makeModel();
    model->applyConnectionState(S::Connected);
    // A second Connected while the first request is still outstanding must not issue another
    // request, so pending stays at 1.
    model->applyConnectionState(S::Connected);  // while the request runs
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(model->loadingLocation.value());
    EXPECT_EQ(model->location.value(), nullptr);

    pending[0](where("Berlin, DE", "DE", "198.51.100.7"));
    // The answer is applied asynchronously, so the test waits for loadingLocation to clear instead
    // of checking right after the call.
    ASSERT_TRUE(test::waitUntil([&] { return !model->loadingLocation.value(); }));
    ASSERT_TRUE(model->location.value());
    EXPECT_EQ(model->location.value()->name, "Berlin, DE");
    EXPECT_EQ(model->location.value()->code, "DE");
    EXPECT_EQ(model->ip.value(), "198.51.100.7");
    // The recorded id "A" makes the Connected on the next lines a no-op until the ongoing id
    // changes to "B", which raises pending to 2.
    EXPECT_EQ(model->locationLoadedForId(), "A");

    model->applyConnectionState(S::Connected);  // the same connection again
    EXPECT_EQ(pending.size(), 1u);
    connection("B");
    model->applyConnectionState(S::Connected);
    EXPECT_EQ(pending.size(), 2u);
}

TEST_F(ConnectionLocationModelTest, AFailedOrIncompleteAnswerLeavesTheCardEmptyAndTheNextConnectedAsksAgain) {
    vpn->status = test::kSdkConnected;
    connection("A");
    auto model = makeModel();
    // The ip is preset so the test can show that a failed answer leaves it untouched.
    model->ip = std::string("203.0.113.1");
    model->applyConnectionState(S::Connected);
    pending[0](std::unexpected(Error("MorvexVPNErrorDomain", 4010)));
    ASSERT_TRUE(test::waitUntil([&] { return !model->loadingLocation.value(); }));
    EXPECT_EQ(model->location.value(), nullptr);
    EXPECT_EQ(model->ip.value(), "203.0.113.1");
    // The failure recorded no loaded id, so the next Connected asks again and pending reaches 2.
    model->applyConnectionState(S::Connected);
    ASSERT_EQ(pending.size(), 2u);
    // A missing country code counts as an incomplete answer: the location stays empty and no id is
    // recorded as loaded.
    pending[1](ZevuTypes::ConnectedInfo{"Berlin, DE", std::nullopt, "198.51.100.7"});
    ASSERT_TRUE(test::waitUntil([&] { return !model->loadingLocation.value(); }));
    EXPECT_EQ(model->location.value(), nullptr);
    EXPECT_FALSE(model->locationLoadedForId());
}

TEST_F(ConnectionLocationModelTest, ALateAnswerForAnEarlierConnectionChangesNothingAndTheNewOneIsAskedFor) {
    vpn->status = test::kSdkConnected;
    connection("A");
    auto model = makeModel();
    model->applyConnectionState(S::Connected);
    // The tunnel is replaced while the first answer is still on its way.
    connection("B");
    // While A's request is still out, the Connected for B does not issue a second request yet.
    model->applyConnectionState(S::Connected);
    ASSERT_EQ(pending.size(), 1u);

    // A's late answer is dropped because the ongoing id is now "B"; the model then asks for B,
    // which the wait observes as pending reaching 2.
    pending[0](where("Paris, FR", "FR", "192.0.2.10"));
    ASSERT_TRUE(test::waitUntil([&] { return pending.size() == 2u; }));
    EXPECT_EQ(model->location.value(), nullptr);
    EXPECT_FALSE(model->ip.value());
    EXPECT_NE(model->locationLoadedForId(), "B");

    pending[1](where("Berlin, DE", "DE", "198.51.100.7"));
    ASSERT_TRUE(test::waitUntil([&] { return model->location.value() != nullptr; }));
    EXPECT_EQ(model->location.value()->name, "Berlin, DE");
    EXPECT_EQ(model->locationLoadedForId(), "B");
}

TEST_F(ConnectionLocationModelTest, AnAnswerFromTheSdksThreadIsAppliedOnTheMainThread) {
    vpn->status = test::kSdkConnected;
    connection("A");
    auto model = makeModel();
    QThread* appliedOn = nullptr;
    // The observer records the thread each location change is applied on; `watch` keeps it
    // registered for the whole test.
    auto watch = model->location.observe([&](const ConnectionLocationModel::ServerPtr&) { appliedOn = QThread::currentThread(); });
    model->applyConnectionState(S::Connected);
    // Reset after applyConnectionState, which may itself notify the observer, so only the change
    // made by the answer is recorded.
    appliedOn = nullptr;
    // The completion runs on a plain std::thread that is joined before waiting, so the update the
    // test sees must arrive on the main thread afterwards.
    std::thread sdk([&] { pending[0](where("Berlin, DE", "DE", "198.51.100.7")); });
    sdk.join();
    ASSERT_TRUE(test::waitUntil([&] { return appliedOn != nullptr; }));
    EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());
}

TEST_F(ConnectionLocationModelTest, TheCardFollowsTheStateWithItsLayoutLocationAndTime) {
    const auto recommended = test::location("NL", "Netherlands", Type::Country, "NL");
    const auto dialled = test::location("DE", "Germany", Type::Country, "DE");
    // The recommended NL is shown while down and the dialled DE while connecting, so the expected
    // ids tell the two sources apart.
    test::storeRecommended(recommended);
    AppPreferences().setLastConnection(AppPreferences::LastConnection{ZevuTypes::SelectedInterface::Recommended,
                                                                      ZevuTypes::ConnectVia::Country,
                                                                      ZevuTypes::SelectedInterfaceScreen::Dashboard,
                                                                      ZevuTypes::ConnectionInitiatedBy::User,
                                                                      dialled, "", false, false});
    auto model = makeModel();
    model->applyConnectionState(S::Disconnected);
    ASSERT_TRUE(model->location.value());
    EXPECT_EQ(model->location.value()->id, "NL");

    vpn->status = test::kSdkConnecting;
    model->applyConnectionState(S::Connecting);
    EXPECT_EQ(model->location.value()->id, "DE");
    EXPECT_EQ(model->layout.value(), ConnectionLocationModel::Layout::Connecting);

    vpn->status = test::kSdkConnected;
    // 65 seconds before now is 1 minute 5 seconds, which formats as "00:01:05".
    since = Date{now.secondsSince1970 - 65};
    model->applyConnectionState(S::Connected);
    EXPECT_EQ(model->connectedTime.value(), "00:01:05");
    EXPECT_TRUE(model->isTimerRunning());
    EXPECT_EQ(model->layout.value(), ConnectionLocationModel::Layout::Connected);

    // A redial leaves everything as it was.
    const auto before = model->location.value();
    model->applyConnectionState(S::Redialing);
    EXPECT_EQ(model->location.value(), before);
    EXPECT_TRUE(model->isTimerRunning());
    EXPECT_EQ(model->layout.value(), ConnectionLocationModel::Layout::Connected);

    vpn->status = test::kSdkDisconnected;
    // UnableToConnect stops the timer, clears the ip and falls back to the recommended NL.
    model->applyConnectionState(S::UnableToConnect);
    EXPECT_FALSE(model->isTimerRunning());
    EXPECT_FALSE(model->ip.value());
    EXPECT_EQ(model->location.value()->id, "NL");
}

TEST_F(ConnectionLocationModelTest, TheStarAddsAndRemovesTheShownLocation) {
    const auto recommended = test::location("NL", "Netherlands", Type::Country, "NL");
    test::storeRecommended(recommended);
    auto model = makeModel();
    // Nothing is connected, so the star acts on the recommended NL: the first click adds it and
    // the second removes it.
    model->favoriteButtonClicked();
    ASSERT_EQ(PreservedPreferences().favorites().size(), 1u);
    EXPECT_EQ(PreservedPreferences().favorites().front()->id, "NL");
    EXPECT_EQ(model->buttonFavoriteImage.value(), "LocationsFavoriteFilled");
    model->favoriteButtonClicked();
    EXPECT_TRUE(PreservedPreferences().favorites().empty());
    EXPECT_EQ(model->buttonFavoriteImage.value(), "LocationsFavoriteUnfilledHovered");
}

// Connected, the card shows the last connection's copy of the location. Starred meanwhile in the
// list, the card's star shows it filled, and pressing it removes the favourite: it never adds a
// second copy.
TEST_F(ConnectionLocationModelTest, WhileConnectedTheStarRemovesALocationStarredInTheListInsteadOfAddingItAgain) {
    vpn->status = test::kSdkConnected;
    AppPreferences().setLastConnection(AppPreferences::LastConnection{
        ZevuTypes::SelectedInterface::List, ZevuTypes::ConnectVia::Country, ZevuTypes::SelectedInterfaceScreen::Location,
        ZevuTypes::ConnectionInitiatedBy::User, test::location("DE", "Germany", Type::Country, "DE"), "de-nas", false, false});
    auto model = makeModel();
    // Connected with a last connection to DE, the card shows that server; it is not a favourite,
    // so the star is unfilled.
    model->applyConnectionState(S::Connected);
    EXPECT_EQ(model->buttonFavoriteImage.value(), "LocationsFavoriteUnfilledHovered");

    // The list's own copy of the location is starred.
    SavedLocations(PreservedPreferences(), AppPreferences(), tracker())
        .addToFavorites(test::location("DE", "Germany", Type::Country, "DE"), SavedLocations::FavoriteSource::Location);
    EXPECT_TRUE(AppPreferences().lastConnection()->server->favorite) << "the last connection's copy follows";
    // The star was changed outside the model, so the image is recomputed explicitly before it is
    // checked.
    model->refreshFavoriteImage();
    EXPECT_EQ(model->buttonFavoriteImage.value(), "LocationsFavoriteFilled");

    model->favoriteButtonClicked();
    EXPECT_TRUE(PreservedPreferences().favorites().empty());
    EXPECT_EQ(model->buttonFavoriteImage.value(), "LocationsFavoriteUnfilledHovered");
    EXPECT_FALSE(AppPreferences().lastConnection()->server->favorite);

    // A copy kept before the list starred it (an older last connection) is removed all the same.
    SavedLocations(PreservedPreferences(), AppPreferences(), tracker())
        .addToFavorites(test::location("DE", "Germany", Type::Country, "DE"), SavedLocations::FavoriteSource::Location);
    // The stored copy claims DE is not a favourite while the favourites list holds it; the click
    // must still remove it rather than add a duplicate.
    auto stale = *AppPreferences().lastConnection();
    stale.server->favorite = false;
    AppPreferences().setLastConnection(stale);
    model->favoriteButtonClicked();
    EXPECT_TRUE(PreservedPreferences().favorites().empty());
}

}  // namespace
}  // namespace morvex
