#pragma once
// A test against the fake service: the alert recorders, the service on a free port behind the
// shared API client, and a networking client of the test's own (with no authenticator).
#include <gtest/gtest.h>

#include <optional>

#include "FakeService.h"
#include "alerts/AlertTestSupport.h"
#include "api/Networking.h"
#include "model/ServiceHosts.h"

namespace morvex::test {

class FakeServiceTest : public AlertTest {
public:  // helpers outside the fixture read the service's requests
    fake::FakeService service;

protected:
    Networking networking{nullptr};

    void SetUp() override {
        AlertTest::SetUp();
        ASSERT_TRUE(service.start());
        hosts::setServiceURLOverride(service.baseURL());
    }
    void TearDown() override {
        hosts::setServiceURLOverride(std::nullopt);
        AlertTest::TearDown();
    }
};

}  // namespace morvex::test
