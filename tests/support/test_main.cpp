// The one test main: a QApplication on the offscreen platform, the main bundle pointed at the
// build's application bundle, the keychain on its file store unless a test run chose otherwise, and
// simulated tunnels. A case that skips fails (support/SkipsFail.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "foundation/Bundle.h"
#include "support/SkipsFail.h"
#include "support/TestSupport.h"

// The sign-in sessions of a test program run the window program MORVEX_SIGN_IN_PROGRAM names, when
// set (SignInWindowStandIn sets it); the application has no such override
// (appkit/WebAuthenticationSession.cpp).
extern "C" const char* morvex_signInProgramOverride() { return std::getenv("MORVEX_SIGN_IN_PROGRAM"); }

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("MORVEX_KEYCHAIN", "file", 0);
    // Nothing a test program sends leaves this machine: a request that no test pointed at a service of
    // its own goes to a closed port on loopback rather than to the built-in hosts, whose names would
    // otherwise be looked up through the machine's resolver.
    ::setenv("MORVEX_SERVICE_URL", morvex::test::kNowhereURL, 0);
    // Tunnels are simulated in tests unless a test drives real ones (ZevuTestAPI::setSimulatedTunnels).
    ::setenv("ZEVU_SIMULATED_TUNNELS", "1", 0);
    // Without a session's runtime folder Qt makes "runtime-<user>" in the temporary folder and leaves
    // it there; a test program gets one of its own instead, removed when it ends.
    std::filesystem::path runtime;
    if (const char* given = std::getenv("XDG_RUNTIME_DIR"); !given || !*given) {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvex-runtime-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            runtime = pattern;
            ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
        }
    }
    ::testing::InitGoogleMock(&argc, argv);
    morvex::test::failSkippedCases();
    int status = 0;
    {
        QApplication app(argc, argv);
        morvex::Bundle::setMainBundlePath(MORVEX_TEST_BUNDLE_DIR);
        status = RUN_ALL_TESTS();
    }
    if (!runtime.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
    }
    return status;
}
