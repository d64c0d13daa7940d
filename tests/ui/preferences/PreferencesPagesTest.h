#pragma once
// What the tests of the preference pages, driven as a user would, share: the main window's
// preferences page shown in a window of its own, its embedded VPN page, its links and its protocol
// panel; a page's control found by its name, a click in a control's middle, and a switch or the
// protocol page's mode read as shown.
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>

#include "alerts/AlertTestSupport.h"
#include "app/Storyboards.h"
#include "appkit/Storyboard.h"
#include "appkit/ViewController.h"
#include "appkit/Window.h"
#include "ui/kit/CustomButtons.h"
#include "ui/preferences/Preferences1ViewController.h"
#include "ui/preferences/ProtocolsViewController.h"
#include "ui/preferences/SettingsPageWidgets.h"
#include "ui/preferences/VPNSettingsViewController.h"

namespace morvex::test {

class PreferencesPagesTest : public AlertTest {
protected:
    void TearDown() override {
        window.reset();
        flushDeferredDeletes();
        AlertTest::TearDown();
    }

public:  // the cases' steps use these
    using Page = Preferences1ViewController;

    // The main window's preferences page, as the main storyboard makes it, in a shown window.
    void openMainPage() {
        registerStoryboards();
        isSettingsLocationOpen = false;
        page = qobject_cast<Page*>(appkit::Storyboard::named(kMainStoryboard)->instantiateController("PreferencesPageViewController"));
        ASSERT_NE(page, nullptr);
        window = std::make_unique<appkit::Window>(QSize(760, 500));
        window->setContentViewController(page);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    VPNSettingsViewController* vpnPage() const { return page->findChild<VPNSettingsViewController*>(); }
    // The page a link on the left loads.
    appkit::ViewController* link(int index) {
        click(page->tabButtons[std::size_t(index)]);
        return page->detailViewController();
    }
    void back() { click(page->backButton); }
    // The protocol page in the panel (the protocol link makes another one).
    ProtocolsViewController* protocolPanel() const {
        for (auto* p : page->findChildren<ProtocolsViewController*>())
            if (p->isViewLoaded() && p->view()->parentWidget() == page->protocolsPanel) return p;
        return nullptr;
    }
    ProtocolsViewController* slideProtocolsIn() {
        click(find<QPushButton>(vpnPage(), "openProtocolSettings"));
        EXPECT_TRUE(waitUntil([&] { return page->constraintProtocolsController() == 0; }));
        return protocolPanel();
    }
    void slideProtocolsOut() {
        click(protocolPanel()->backButton);
        EXPECT_TRUE(waitUntil([&] { return page->constraintProtocolsController() == Page::kPanelHiddenOffset; }));
    }

    template <class W>
    static W* find(appkit::ViewController* on, const char* name) {
        return on ? on->view()->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    }
    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // The switch is in that state, and a page's image-drawn switch draws it so.
    static bool shows(QPushButton* toggle, bool on) {
        if (!toggle || toggle->isChecked() != on) return false;
        auto* drawn = qobject_cast<SettingsToggle*>(toggle);
        return !drawn || std::string(drawn->imageName()) == (on ? "toggle_switch_on" : "toggle_switch_off");
    }
    static bool showsAutomatic(ProtocolsViewController* p, bool automatic) {
        return p && ProtocolsViewController::imageName(p->btnAutomatic2) == (automatic ? "radioActive" : "sortRadioUnselected") &&
               ProtocolsViewController::imageName(p->btnManual2) == (automatic ? "sortRadioUnselected" : "radioActive");
    }

    std::unique_ptr<appkit::Window> window;
    Page* page = nullptr;
};

}  // namespace morvex::test
