// The launch's claim on the session: a name held by something that does not answer as the
// application's instance would keeps the application from starting, and the user is told so in a
// dialog; a free name is claimed. (A name held by another program is the program test's.)
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "alerts/AlertTestSupport.h"
#include "app/SingleInstance.h"
#include "foundation/Bundle.h"
#include "foundation/RunningApplications.h"

namespace morvex {
namespace {

TEST(SingleInstanceTest, ANameHeldByAHolderThatDoesNotAnswerIsToldInADialog) {
    if (qEnvironmentVariableIsEmpty("MORVEX_TEST_PRIVATE_BUS")) GTEST_SKIP() << "needs the private session bus of run-test.sh";
    const std::string identifier = "com.morvex.test.single-instance";
    const QString name = QString::fromStdString(*RunningApplications::busName(identifier));
    {
        // A connection of its own holds the name, and has nothing that answers a launch.
        QDBusConnection holder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "single-instance-holder");
        ASSERT_TRUE(holder.isConnected());
        ASSERT_EQ(holder.interface()->registerService(name).value(), QDBusConnectionInterface::ServiceRegistered);
        test::RecordingPresenter presenter;
        int shows = 0;
        EXPECT_EQ(claimSessionInstance(identifier, presenter, [&] { ++shows; }), SessionClaim::blocked);
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_TRUE(presenter.shown[0].modal) << "a dialog of its own: there is no window yet";
        EXPECT_EQ(presenter.last().title, localized("single.instance.blocked.title"));
        EXPECT_EQ(presenter.last().message, localized("single.instance.blocked.message"));
        EXPECT_EQ(shows, 0);
    }
    QDBusConnection::disconnectFromBus("single-instance-holder");

    // The name free again: the launch claims it, says nothing, and is the session's instance.
    test::RecordingPresenter presenter;
    EXPECT_EQ(claimSessionInstance(identifier, presenter, [] {}), SessionClaim::claimed);
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_TRUE(RunningApplications::isRunning(identifier));
    QDBusConnection::sessionBus().interface()->unregisterService(name);
}

}  // namespace
}  // namespace morvex
