// Links that no browser opens: the help hub's e-mail, support centre and live chat and the version
// window's feedback each say so in the window with the page's address; a link a browser takes
// shows nothing. And the version window as the application menu opens it.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "alerts/AlertTestSupport.h"
#include "app/LinkOpener.h"
#include "app/MainViewController.h"
#include "app/Storyboards.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "ui/shell/Router.h"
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
    // The one notice shown since the last look, with the address the browser was asked for.
    void expectNoticeFor(const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(presenter->shown.size(), 1u) << "one notice";
        ASSERT_FALSE(asked.empty());
        const Alert& notice = presenter->last();
        EXPECT_EQ(notice.title, localized("link.not.opened.title"));
        ASSERT_TRUE(notice.message);
        const std::string address = shownLinkAddress(asked.back());
        EXPECT_TRUE(address.starts_with("https://")) << address;
        EXPECT_EQ(address.find('?'), std::string::npos) << "shown without its query: " << address;
        EXPECT_NE(notice.message->find(address), std::string::npos) << *notice.message;
        presenter->shown.clear();
    }

    appkit::Application app;
    bool browserTakes = false;
    std::vector<std::string> asked;
};

TEST_F(LinkOpenerTest, ALinkNoBrowserOpensIsToldInTheWindowWithItsAddress) {
    appkit::Window window(QSize(688, 500));
    auto* hub = new GetHelpViewController;
    window.setContentViewController(hub);
    window.show();
    const std::pair<GetHelpViewController::Route, const char*> routes[] = {
        {GetHelpViewController::Ticket, "e-mail"},
        {GetHelpViewController::SupportCentre, "support centre"},
        {GetHelpViewController::LiveChat, "live chat"},
    };
    for (const auto& [route, what] : routes) {
        QTest::mouseClick(hub->routeButton(route), Qt::LeftButton);
        expectNoticeFor(what);
    }

    auto* feedback = new MainViewController;
    appkit::Window versionWindow(MainViewController::kContentSize);
    versionWindow.setContentViewController(feedback);
    versionWindow.show();
    QTest::mouseClick(feedback->view()->findChild<QPushButton*>("submitFeedbackButton"), Qt::LeftButton);
    expectNoticeFor("feedback");
    EXPECT_TRUE(asked.back().starts_with(MainViewController::feedbackURL().substr(0, 30)));

    // A browser took it: nothing to say.
    browserTakes = true;
    QTest::mouseClick(hub->routeButton(GetHelpViewController::LiveChat), Qt::LeftButton);
    QTest::mouseClick(feedback->view()->findChild<QPushButton*>("submitFeedbackButton"), Qt::LeftButton);
    EXPECT_EQ(asked.size(), 6u);
    EXPECT_TRUE(presenter->shown.empty());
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
