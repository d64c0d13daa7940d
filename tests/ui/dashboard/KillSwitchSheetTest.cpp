// The kill-switch sheet on the dashboard's real connection panel: a failed attempt while the kill
// switch's table holds the network (a protocol other than WireGuard) brings the sheet with its
// reconnect countdown; at zero the sheet ends and the VPN reconnects, and a button pressed before
// stops the count. The seconds are the test's own clock.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "alerts/AlertTestSupport.h"
#include "appkit/AlertSheet.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "ui/dashboard/ConnectionComponentsController.h"
#include "ui/dashboard/DashboardTestSupport.h"
#include "ui/kit/AutoDialView.h"
#include "ui/kit/QtAlertPresenter.h"

namespace morvex {
namespace {

using S = ZevuConnectionState;

std::string countingAt(int count) {
    std::string format = localized("alert.iks.UTC.counter.message %@");
    format.replace(format.find("%@"), 2, std::to_string(count));
    return format;
}

class KillSwitchSheetTest : public test::AlertTest {
protected:
    void SetUp() override {
        AlertTest::SetUp();
        AlertServices s = services();
        s.presenter = std::make_shared<QtAlertPresenter>();
        AlertServices::install(s);
        window = std::make_unique<appkit::Window>(QSize(760, 500));
        window->show();
        PreservedPreferences().setEnableIKS(true);
        PreservedPreferences().setSelectedProtocol(VPNProtocol::IKEv2);
        auto c = ConnectionComponentsController::collaborators(nullptr, nullptr);
        // The helper answers that the kill switch's table is loaded.
        c.firewallEnabled = [](std::function<void(bool)> answer) { answer(true); };
        panel = std::make_unique<ConnectionComponentsController>(new ConnectionComponentsModel(std::move(c)));
        panel->view();
    }
    void TearDown() override {
        panel.reset();
        window.reset();
        test::flushDeferredDeletes();
        AlertTest::TearDown();
    }

    // The attempt after the drop fails, as the state listener reports it.
    void attemptFails() {
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification,
                                                 test::report(S::UnableToConnect, "1", test::failure(5001)));
        test::drain();
    }
    appkit::AlertSheet* sheet() const { return qobject_cast<appkit::AlertSheet*>(window->attachedSheet()); }
    AutoDialView* countdown() const {
        return sheet() ? qobject_cast<AutoDialView*>(sheet()->accessoryView()) : nullptr;
    }

    appkit::Application app;
    test::ManualClock clock;
    std::unique_ptr<appkit::Window> window;
    std::unique_ptr<ConnectionComponentsController> panel;
};

TEST_F(KillSwitchSheetTest, AtZeroTheSheetEndsAndTheVpnReconnects) {
    attemptFails();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->messageText(), localized("alert.iks.UTC.title"));
    EXPECT_EQ(sheet()->informativeText(), localized("alert.iks.UTC.message"));
    ASSERT_TRUE(countdown()) << "the sheet shows its countdown";
    EXPECT_EQ(countdown()->message()->text().toStdString(), countingAt(10));

    clock.advanceSeconds(9.0);
    ASSERT_TRUE(countdown());
    EXPECT_EQ(countdown()->message()->text().toStdString(), countingAt(1));
    EXPECT_TRUE(vpn->calls.empty());

    clock.advanceSeconds(1.0);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"checkConnectivity(false)", "reconnectVPN"}));
    // Once: the count is over.
    clock.advanceSeconds(20.0);
    test::flushDeferredDeletes();
    EXPECT_EQ(vpn->calls.size(), 2u);
}

TEST_F(KillSwitchSheetTest, AButtonStopsTheCountAndUnblockingSwitchesTheKillSwitchOff) {
    attemptFails();
    ASSERT_TRUE(countdown());
    clock.advanceSeconds(4.0);
    EXPECT_EQ(countdown()->message()->text().toStdString(), countingAt(6));

    QTest::mouseClick(sheet()->buttons()[1], Qt::LeftButton);  // "alert.iks.UTC.button.two"
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(vpn->calls, std::vector<std::string>{"disableFirewall"});
    clock.advanceSeconds(20.0);
    test::flushDeferredDeletes();
    EXPECT_EQ(vpn->calls, std::vector<std::string>{"disableFirewall"});
}

}  // namespace
}  // namespace morvex
