#pragma once
// The application against the fake service as the program runs it: the alert recorders, the
// service behind the shared API client and the simulated SDK (sped up), made fresh for each test;
// a user who signed in on an earlier run is stored by fake::storeSignedInUser (SignedInUser.h).
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "SignedInUser.h"
#include "alerts/FakeServiceTest.h"
#include "state/AppManager.h"
#include "state/User.h"
#include "support/TestSupport.h"
#include "zevu/ZevuTestAPI.h"

namespace morvex::test {

class FakeServiceAppTest : public FakeServiceTest {
protected:
    void SetUp() override {
        // The web engine (the sign-in page, the help hub's FAQ) refuses its sandbox under root.
        if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        FakeServiceTest::SetUp();
        if (HasFatalFailure()) return;
        AlertServices s = services();
        s.appManager = &AppManager::shared();
        AlertServices::install(s);
        zevu::ZevuTestAPI::reset();
        zevu::ZevuTestAPI::setTimeScale(0.01);
    }
    void TearDown() override {
        zevu::ZevuTestAPI::reset();
        settle([] { return zevu::ZevuTestAPI::settle(); });
        FakeServiceTest::TearDown();
    }
};

}  // namespace morvex::test
