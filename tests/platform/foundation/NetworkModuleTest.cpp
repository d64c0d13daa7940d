#include <gtest/gtest.h>

#include <QProcess>

#include "support/TestSupport.h"

// The module's HTTP client runs a thread of its own that keeps an answered connection open. Left
// running past the application's end, it ran on while the program's statics were destroyed and
// now and then crashed a program on its way out (a test program, once, after all its cases had
// passed): the application's end must end it.
TEST(NetworkModuleTest, NothingAPostStartedOutlivesTheApplication) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(MORVEX_NETWORK_END_PROBE, {MORVEX_TEST_BUNDLE_DIR});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(morvex::test::waitUntil([&] { return probe.state() == QProcess::NotRunning; }));
    const std::string running = probe.readAllStandardOutput().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << "threads still running after the application's end:\n" << running;
    EXPECT_EQ(running, "");
}
