// Links that no browser opens: the help hub's e-mail, support centre and live chat and the version
// window's feedback each say so in a notice in their window with the page's address, blocking
// nothing; a link a browser takes shows nothing. And the version window as the application menu opens it.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "alerts/AlertTestSupport.h"
#include "support/TestSupport.h"
#include "app/LinkOpener.h"
#include "app/MainViewController.h"
#include "app/Storyboards.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "ui/shell/Router.h"
#include "ui/kit/NoticeView.h"
#include "ui/support/GetHelpViewController.h"

namespace morvex {
namespace {

class LinkOpenerTest : public test::AlertTest {
protected:
    void SetUp() override {
        AlertTest::SetUp();
        AlertServices s = services();
        s.openURL = browserLinkOpener([this](const std::string& url) {
            asked.push_back(url);
            return browserTakes;
        });
        AlertServices::install(s);
    }
    void TearDown() override {
        test::flushDeferredDeletes();
        AlertTest::TearDown();
    }
    // The notices on screen, in every window.
    static std::vector<NoticeView*> notices() {
        std::vector<NoticeView*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* n : top->findChildren<NoticeView*>())
                if (n->isVisible()) shown.push_back(n);
        return shown;
    }
    // The one notice on screen, in `window`, with the address the browser was asked for; no sheet
    // holds the window, and OK takes the notice away.
    void expectNoticeFor(const char* what, appkit::Window& window) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(presenter->shown.empty()) << "no alert";
        EXPECT_EQ(window.attachedSheet(), nullptr) << "nothing blocks the window";
        const auto shown = notices();
        ASSERT_EQ(shown.size(), 1u) << "one notice";
        ASSERT_TRUE(window.isAncestorOf(shown.front())) << "in the window the click came from";
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(shown.front()->titleLabel()->text().toStdString(), localized("link.not.opened.title"));
        const std::string message = shown.front()->messageLabel()->text().toStdString();
        const std::string address = shownLinkAddress(asked.back());
        EXPECT_TRUE(address.starts_with("https://")) << address;
        EXPECT_EQ(address.find('?'), std::string::npos) << "shown without its query: " << address;
        EXPECT_NE(message.find(address), std::string::npos) << message;
        EXPECT_TRUE(shown.front()->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse)
            << "the address can be copied";
        QTest::mouseClick(shown.front()->okButton(), Qt::LeftButton);
        test::flushDeferredDeletes();
        EXPECT_TRUE(notices().empty()) << "OK takes it away";
    }

    test::BuiltInHosts builtInHosts;  // the links shown name the real sites
    appkit::Application app;
    bool browserTakes = false;
    std::vector<std::string> asked;
};

TEST_F(LinkOpenerTest, ALinkNoBrowserOpensIsToldInTheWindowWithItsAddress) {
    appkit::Window window(QSize(688, 500));
    auto* hub = new GetHelpViewController;
    window.setContentViewController(hub);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    const std::pair<GetHelpViewController::Route, const char*> routes[] = {
        {GetHelpViewController::Ticket, "e-mail"},
        {GetHelpViewController::SupportCentre, "support centre"},
        {GetHelpViewController::LiveChat, "live chat"},
    };
    for (const auto& [route, what] : routes) {
        QTest::mouseClick(hub->routeButton(route), Qt::LeftButton);
        expectNoticeFor(what, window);
    }
    // The window goes on answering while a notice shows; the next failure takes the first's place.
    QTest::mouseClick(hub->routeButton(GetHelpViewController::Ticket), Qt::LeftButton);
    QTest::mouseClick(hub->routeButton(GetHelpViewController::LiveChat), Qt::LeftButton);
    test::flushDeferredDeletes();
    EXPECT_EQ(asked.size(), 5u);
    expectNoticeFor("live chat after e-mail", window);

    auto* feedback = new MainViewController;
    appkit::Window versionWindow(MainViewController::kContentSize);
    versionWindow.setContentViewController(feedback);
    versionWindow.show();
    versionWindow.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &versionWindow; }));
    QTest::mouseClick(feedback->view()->findChild<QPushButton*>("submitFeedbackButton"), Qt::LeftButton);
    expectNoticeFor("feedback", versionWindow);
    EXPECT_TRUE(asked.back().starts_with(MainViewController::feedbackURL().substr(0, 30)));

    // A browser took it: nothing to say.
    browserTakes = true;
    QTest::mouseClick(hub->routeButton(GetHelpViewController::LiveChat), Qt::LeftButton);
    QTest::mouseClick(feedback->view()->findChild<QPushButton*>("submitFeedbackButton"), Qt::LeftButton);
    EXPECT_EQ(asked.size(), 8u);
    EXPECT_TRUE(notices().empty());
}

TEST_F(LinkOpenerTest, VersionAndFeedbackOpensASmallTitledWindowWithTheVersion) {
    registerStoryboards();
    ASSERT_TRUE(router::presentAsWindow("MainViewController"));
    appkit::Window* shown = nullptr;
    for (appkit::Window* w : app.windows())
        if (w->isVisible() && qobject_cast<MainViewController*>(w->contentViewController())) shown = w;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->size(), MainViewController::kContentSize);
    EXPECT_EQ(shown->title(), "MorvexVPN");
    auto* version = shown->findChild<QLabel*>("versionLabel");
    ASSERT_NE(version, nullptr);
    EXPECT_FALSE(version->text().isEmpty());
    // The window's texts follow the look.
    const auto heading = [&] { return shown->findChild<QLabel*>("appName")->palette().color(QPalette::WindowText); };
    app.setAppearance(appkit::Appearance::Light);
    const QColor light = heading();
    app.setAppearance(appkit::Appearance::Dark);
    EXPECT_NE(heading(), light);
    EXPECT_EQ(heading(), ThemedColor::colorNamed("HeadingText").resolve(appkit::Appearance::Dark));
    app.setAppearance(std::nullopt);
    delete shown;
}

}  // namespace
}  // namespace morvex
