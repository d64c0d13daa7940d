// The launch's claim on the session: a name held by something that does not answer as the
// application's instance would keeps the application from starting, and the user is told so in a
// dialog; a free name is claimed, and a later launch's request brings its activation token and
// startup id along.
// (A name held by another program is the program test's.)
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "alerts/AlertTestSupport.h"
#include "app/SingleInstance.h"
#include "foundation/Bundle.h"
#include "foundation/RunningApplications.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

TEST(SingleInstanceTest, ANameHeldByAHolderThatDoesNotAnswerIsToldInADialog) {
    if (qEnvironmentVariableIsEmpty("MORVEX_TEST_PRIVATE_BUS")) GTEST_SKIP() << "needs the private session bus of run-on-private-bus.sh";
    const std::string identifier = "com.morvex.test.single-instance";
    const QString name = QString::fromStdString(*RunningApplications::busName(identifier));
    {
        // A connection of its own holds the name, and has nothing that answers a launch.
        QDBusConnection holder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "single-instance-holder");
        ASSERT_TRUE(holder.isConnected());
        ASSERT_EQ(holder.interface()->registerService(name).value(), QDBusConnectionInterface::ServiceRegistered);
        test::RecordingPresenter presenter;
        int shows = 0;
        EXPECT_EQ(claimSessionInstance(identifier, {}, presenter, [&](const RunningApplications::LaunchActivation&) { ++shows; }), SessionClaim::blocked);
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_TRUE(presenter.shown[0].modal) << "a dialog of its own: there is no window yet";
        EXPECT_EQ(presenter.last().title, localized("single.instance.blocked.title"));
        EXPECT_EQ(presenter.last().message, localized("single.instance.blocked.message"));
        EXPECT_EQ(shows, 0);
    }
    QDBusConnection::disconnectFromBus("single-instance-holder");

    // The name free again: the launch claims it, says nothing, and is the session's instance.
    test::RecordingPresenter presenter;
    EXPECT_EQ(claimSessionInstance(identifier, {}, presenter, [](const RunningApplications::LaunchActivation&) {}), SessionClaim::claimed);
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_TRUE(RunningApplications::isRunning(identifier));
    QDBusConnection::sessionBus().interface()->unregisterService(name);
}

// What the desktop handed the later launch reaches the running instance: a Wayland compositor's
// activation token and an X11 launcher's startup id, each only as it may stand in the environment.
TEST(SingleInstanceTest, ALaterLaunchHandsItsActivationTokenAndStartupIdToTheRunningInstance) {
    if (qEnvironmentVariableIsEmpty("MORVEX_TEST_PRIVATE_BUS")) GTEST_SKIP() << "needs the private session bus of run-on-private-bus.sh";
    const std::string identifier = "com.morvex.test.activation";
    test::RecordingPresenter presenter;
    std::vector<RunningApplications::LaunchActivation> shown;
    ASSERT_EQ(claimSessionInstance(identifier, {}, presenter,
                                   [&](const RunningApplications::LaunchActivation& a) { shown.push_back(a); }),
              SessionClaim::claimed);
    struct Case {
        const char* name;
        std::optional<std::string> launchToken;      // the later launch's XDG_ACTIVATION_TOKEN
        std::optional<std::string> launchStartupId;  // and its DESKTOP_STARTUP_ID
        RunningApplications::LaunchActivation shownWith;
    };
    const std::string oversized(RunningApplications::kMaxActivationToken + 1, 'a');
    const Case cases[] = {
        {"a compositor's token", "kwin-1702380000-7_TIME12345", std::nullopt, {"kwin-1702380000-7_TIME12345", ""}},
        {"an X11 launcher's startup id", std::nullopt, "xfce-launch-3_TIME98765", {"", "xfce-launch-3_TIME98765"}},
        {"both", "token-1", "startup-1_TIME5", {"token-1", "startup-1_TIME5"}},
        {"neither", std::nullopt, std::nullopt, {"", ""}},
        {"a token with a line break", "abc\nXDG_SESSION_TYPE=x11", "id with blanks_TIME1", {"", ""}},
        {"oversized", oversized, oversized, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.launchToken) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(*c.launchToken));
        else qunsetenv("XDG_ACTIVATION_TOKEN");
        if (c.launchStartupId) qputenv("DESKTOP_STARTUP_ID", QByteArray::fromStdString(*c.launchStartupId));
        else qunsetenv("DESKTOP_STARTUP_ID");
        // The later launch asks from a thread of its own; the instance answers on the main thread.
        auto asked = std::async(std::launch::async, [&] { return RunningApplications::askToShow(identifier, RunningApplications::launchActivationFromEnvironment()).has_value(); });
        const std::size_t before = shown.size();
        ASSERT_TRUE(test::waitUntil([&] { return shown.size() > before; }));
        EXPECT_TRUE(asked.get());
        EXPECT_EQ(shown.back().activationToken, c.shownWith.activationToken);
        EXPECT_EQ(shown.back().startupId, c.shownWith.startupId);
    }
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    QDBusConnection::sessionBus().interface()->unregisterService(QString::fromStdString(*RunningApplications::busName(identifier)));
}

}  // namespace
}  // namespace morvex
