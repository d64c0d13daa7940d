// The in-window notice bar: what a posted notice shows, what its buttons do, and the bar on the
// main window clicked as a user would.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <thread>
#include <vector>

#include "app/Storyboards.h"
#include "appkit/ServiceText.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "session/UserAuthentication.h"
#include "support/TestSupport.h"
#include "viewmodels/NotificationBar.h"
#include "ui/kit/NotificationBarController.h"

namespace morvex {
namespace {

using Notice = NotificationBarTypes::Notification;
using Color = NotificationBarTypes::Color;
using Text = NotificationBarModel::Text;

// Records each press as its action and the id of the notice it came with, in order.
class RecordingDelegate : public NotificationBarDelegate {
public:
    struct Call {
        NotificationBarAction action;
        std::string id;
    };
    std::vector<Call> calls;
    void notificationBarButtonClicked(NotificationBarAction action, const Notice& notice) override {
        calls.push_back({action, notice.id});
    }
};

// Builds a notice with only id, title, message and expiry set; buttons, colour, closeability and
// delegate keep their defaults.
Notice notice(std::string id, std::string title, std::string message, bool fromExpire = false) {
    Notice n;
    n.id = std::move(id);
    n.title = std::move(title);
    n.message = std::move(message);
    n.isFromExpire = fromExpire;
    return n;
}

// Each case posts to the same model, so every post replaces the previous notice. The bar's
// observable fields and notificationShowing() must then follow the latest one.
TEST(NotificationBarTest, APostedNoticeShowsItsTextButtonsColourAndCloseBox) {
    NotificationCenter centre;
    NotificationBarModel bar(centre);
    struct Case {
        const char* label;
        Notice posted;
        Text text;
        std::optional<std::string> primary;
        std::optional<std::string> secondary;
    };
    // The model's text is a title and body pair. In every case here the body gets one leading
    // blank, even where the title is empty, except for the expired notice.
    Notice expired = notice("UserExpiredNotification", "", "Your subscription has expired.", true);
    expired.primaryButtonTitle = "Renew";
    Notice utc = notice("UtcNotification", "Couldn't connect.", "error.5030");
    // An empty primary title yields no primary button at all (nullopt), not a button without a
    // label.
    utc.primaryButtonTitle = "";
    utc.secondaryButtonTitle = "Troubleshoot";
    utc.color = Color::Yellow;
    utc.closeable = false;
    const std::vector<Case> cases = {
        {"the expired notice has no blank", expired, {"", "Your subscription has expired."}, "Renew", std::nullopt},
        {"no internet has one blank", notice("NoInternetBar", "", "No internet connection."),
         {"", " No internet connection."}, std::nullopt, std::nullopt},
        {"an empty primary title gives no button", utc, {"Couldn't connect.", " error.5030"}, std::nullopt,
         "Troubleshoot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        centre.post(ShowNotificationBarNotification, c.posted);
        EXPECT_FALSE(bar.hidden.value());
        EXPECT_EQ(bar.message.value(), c.text);
        EXPECT_EQ(bar.primaryButtonTitle.value(), c.primary);
        EXPECT_EQ(bar.secondaryButtonTitle.value(), c.secondary);
        EXPECT_EQ(bar.color.value(), c.posted.color);
        EXPECT_EQ(bar.closeable.value(), c.posted.closeable);
        EXPECT_EQ(bar.isFromExpire.value(), c.posted.isFromExpire);
        ASSERT_TRUE(bar.notificationShowing());
        EXPECT_EQ(bar.notificationShowing()->id, c.posted.id);
    }
}

// A press hides the bar, so each of the three actions gets a freshly posted notice.
TEST(NotificationBarTest, EachButtonTellsTheDelegateAndHidesTheBar) {
    NotificationCenter centre;
    NotificationBarModel bar(centre);
    auto delegate = std::make_shared<RecordingDelegate>();
    for (auto action : {NotificationBarAction::primary, NotificationBarAction::secondary, NotificationBarAction::close}) {
        Notice n = notice("NoInternetBar", "", "No internet connection.");
        n.primaryButtonTitle = "Retry";
        n.delegate = delegate;
        centre.post(ShowNotificationBarNotification, n);
        // The delegate receives the action and the notice's id. The bar then hides and clears its
        // text and primary title to nullopt.
        bar.buttonClicked(action);
        ASSERT_FALSE(delegate->calls.empty());
        EXPECT_EQ(delegate->calls.back().action, action);
        EXPECT_EQ(delegate->calls.back().id, "NoInternetBar");
        EXPECT_TRUE(bar.hidden.value());
        EXPECT_EQ(bar.message.value(), std::nullopt);
        EXPECT_EQ(bar.primaryButtonTitle.value(), std::nullopt);
        // The notice stays known after a press.
        EXPECT_TRUE(bar.notificationShowing());
    }
    // Exactly one call is made per action: three in all.
    EXPECT_EQ(delegate->calls.size(), 3u);
}

// The block ends the only owner of the delegate that the test keeps, before any button is pressed.
TEST(NotificationBarTest, AGoneDelegateOrAStrayPostChangesNothingElse) {
    NotificationCenter centre;
    NotificationBarModel bar(centre);
    {
        auto delegate = std::make_shared<RecordingDelegate>();
        Notice n = notice("UtcNotification", "Couldn't connect.", "error.1");
        n.delegate = delegate;
        centre.post(ShowNotificationBarNotification, n);
    }
    // Nothing is recorded for this press, yet the bar still hides.
    bar.buttonClicked(NotificationBarAction::close);  // its delegate is gone: no call, bar hides
    EXPECT_TRUE(bar.hidden.value());

    centre.post(HideNotificationBarNotification);  // nothing shown: stays hidden
    EXPECT_TRUE(bar.hidden.value());
    // After the hide post, no notice is reported as showing.
    EXPECT_FALSE(bar.notificationShowing());

    // A payload that is not a notice, or no payload at all, leaves the hidden bar as it is.
    centre.post(ShowNotificationBarNotification, std::string("not a notice"));
    centre.post(ShowNotificationBarNotification);
    EXPECT_TRUE(bar.hidden.value());

    // The sign-in service's migration notice shows green without buttons.
    centre.post(ShowNotificationBarNotification, InAppNotice{"MigrateToEmail", "Migration Complete", "Check your email", {}, true});
    // A sign-in service notice is turned into a bar notice: green, with no primary button, and its
    // title and body become the text pair with the usual leading blank.
    EXPECT_FALSE(bar.hidden.value());
    EXPECT_EQ(bar.color.value(), Color::Green);
    EXPECT_EQ(bar.message.value(), (Text{"Migration Complete", " Check your email"}));
    EXPECT_EQ(bar.primaryButtonTitle.value(), std::nullopt);

    centre.post(HideNotificationBarNotification, 42);  // the object does not matter
    EXPECT_TRUE(bar.hidden.value());
    EXPECT_FALSE(bar.notificationShowing());
}

// The notice is posted from a second thread. The observer notes the thread on which hidden turns
// false, and the test's own thread then waits for it.
TEST(NotificationBarTest, ANoticePostedOnAnotherThreadIsShownOnTheMainThread) {
    NotificationCenter centre;
    NotificationBarModel bar(centre);
    std::thread::id shownOn;
    auto watch = bar.hidden.observe([&](const bool& hidden) {
        if (!hidden) shownOn = std::this_thread::get_id();
    });
    std::thread poster([&] { centre.post(ShowNotificationBarNotification, notice("NoInternetBar", "", "x")); });
    poster.join();
    ASSERT_TRUE(test::waitUntil([&] { return !bar.hidden.value(); }));
    // The shown state must have been set on the test's thread, not on the poster's.
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

// How the label's text lays out in the label's own box: the text must lie wholly inside it.
QSizeF laidOut(const QLabel& label) {
    // The text is laid out as the label would lay it out: same font, no margin, the label's
    // markup, wrapped at its contents width. This gives the widest line and the total height.
    QTextDocument doc;
    doc.setDefaultFont(label.font());
    doc.setDocumentMargin(0);
    doc.setHtml(label.text());
    doc.setTextWidth(label.contentsRect().width());
    return {doc.idealWidth(), doc.size().height()};
}

// Each case uses a fresh centre and host; kHeight is the bar's usual height.
TEST(NotificationBarTest, TheBarShowsTheWholeMessageWrappingAndGrowingAsItNeeds) {
    const std::string longMessage =
        "The server didn't accept your VPN credentials. Please sign in again, then try another location "
        "if the connection still fails.";
    struct Case {
        const char* label;
        int hostWidth;
        std::string message;
        bool grows;
    };
    const std::vector<Case> cases = {
        {"a short message keeps the usual height", 688, "No internet connection.", false},
        {"a long message beside two buttons wraps within the usual height", 688, longMessage, false},
        {"a longer one on a narrow page makes the bar grow", 480, longMessage + " " + longMessage, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NotificationCenter centre;
        QWidget host;
        host.resize(c.hostWidth, 500);
        host.show();
        auto* bar = new NotificationBarController(centre);
        bar->installOn(&host);
        Notice n = notice("UtcNotification", "Couldn't connect.", c.message);
        n.primaryButtonTitle = "Troubleshoot";
        n.secondaryButtonTitle = "Try Again";
        centre.post(ShowNotificationBarNotification, n);
        // Processing events lets the bar lay itself out before its geometry is read.
        QApplication::processEvents();

        const QRect shown = bar->view()->geometry();
        // The bar spans the host's full width in every case.
        EXPECT_EQ(shown.width(), c.hostWidth);
        if (c.grows)
            EXPECT_GT(shown.height(), NotificationBarController::kHeight);
        else
            EXPECT_EQ(shown.height(), NotificationBarController::kHeight);
        auto* message = bar->view()->findChild<QLabel*>("message");
        ASSERT_TRUE(message);
        const QSizeF text = laidOut(*message);
        // The 0.5 allowances absorb the fractional sizes the document reports.
        EXPECT_LE(text.width(), message->contentsRect().width() + 0.5) << "the text runs past its label";
        EXPECT_LE(message->minimumSizeHint().width(), message->width()) << "the label is narrower than its text needs";
        EXPECT_LE(text.height(), message->contentsRect().height() + 0.5) << "lines are cut off";
        // The buttons keep their room beside the text.
        auto* primary = bar->view()->findChild<QPushButton*>("primaryButton");
        ASSERT_TRUE(primary && primary->isVisible());
        // The message's right edge must not reach past the primary button's left edge.
        EXPECT_LE(message->geometry().right(), primary->geometry().left());
    }
}

// A notice of a megabyte, with markup in its title and a button title as long: the bar shows the
// title as its characters and both texts cut before they are laid out.
TEST(NotificationBarTest, AHugeNoticeWithMarkupIsShownAsItsCharactersCutBeforeLayout) {
    // The message body and the primary title are each 1 << 20 characters long, far past
    // kMaxServiceTextLength.
    NotificationCenter centre;
    QWidget host;
    host.resize(688, 500);
    host.show();
    auto* bar = new NotificationBarController(centre);
    bar->installOn(&host);
    const std::string title = "<img src=\"file:///etc/hostname\"><b>Offer</b>";
    Notice n = notice("UtcNotification", title, std::string(1 << 20, 'w'));
    n.primaryButtonTitle = std::string(1 << 20, 'b');
    centre.post(ShowNotificationBarNotification, n);
    QApplication::processEvents();
    auto* message = bar->view()->findChild<QLabel*>("message");
    auto* primary = bar->view()->findChild<QPushButton*>("primaryButton");
    ASSERT_TRUE(message && primary);
    QTextDocument shown;
    shown.setHtml(message->text());
    // The title, tags included, must come back as plain text, so its markup was shown as
    // characters rather than read as markup.
    EXPECT_TRUE(shown.toPlainText().startsWith(QString::fromStdString(title))) << "the title as the characters it is";
    // The shown text is at most the title, the blank before the body, and a body cut to
    // kMaxServiceTextLength.
    EXPECT_LE(shown.toPlainText().size(), QString::fromStdString(title).size() + appkit::kMaxServiceTextLength + 1);
    // The label's raw text holds no image tag, so the title's tag was never passed on as markup.
    EXPECT_EQ(message->text().count(QStringLiteral("<img")), 0);
    // The button title is cut to kMaxServiceTextLength as well.
    EXPECT_LE(primary->text().size(), appkit::kMaxServiceTextLength);
}

class NotificationBarOnWindowTest : public test::TempConfigTest {};

TEST_F(NotificationBarOnWindowTest, TheBarOnTheMainWindowTakesAClickToTheDelegate) {
    appkit::Application app;
    // The storyboards must be registered before Storyboard::named can find the main one.
    registerStoryboards();
    auto* board = appkit::Storyboard::named(kMainStoryboard);
    ASSERT_TRUE(board);
    std::unique_ptr<appkit::WindowController> windowController(
        qobject_cast<appkit::WindowController*>(board->instantiateInitialController()));
    ASSERT_TRUE(windowController);
    windowController->showWindow();
    appkit::Window* window = windowController->window();
    ASSERT_TRUE(window && window->contentViewController());
    QWidget* content = window->contentViewController()->view();

    // Built without a centre, the controller answers posts to NotificationCenter::defaultCenter(),
    // as the post below relies on.
    auto* bar = new NotificationBarController;
    bar->installOn(content);
    // The bar stays hidden until a notice arrives.
    EXPECT_FALSE(bar->view()->isVisible());

    auto delegate = std::make_shared<RecordingDelegate>();
    Notice n = notice("UtcNotification", "Couldn't connect.", "error.5030");
    n.primaryButtonTitle = "Troubleshoot";
    n.secondaryButtonTitle = "Retry";
    n.delegate = delegate;
    NotificationCenter::defaultCenter().post(ShowNotificationBarNotification, n);

    // The bar is checked straight after the post, with no event processing. It fills a strip of
    // kHeight across the top of the content view.
    ASSERT_TRUE(bar->view()->isVisible());
    EXPECT_EQ(bar->view()->geometry(), QRect(0, 0, content->width(), NotificationBarController::kHeight));
    auto* message = bar->view()->findChild<QLabel*>("message");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains("Couldn't connect."));
    auto* secondary = bar->view()->findChild<QPushButton*>("secondaryButton");
    ASSERT_TRUE(secondary && secondary->isVisible());
    EXPECT_EQ(secondary->text(), "Retry");

    // A real click on the secondary button reaches the delegate as the secondary action and hides
    // the bar.
    QTest::mouseClick(secondary, Qt::LeftButton);
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].action, NotificationBarAction::secondary);
    EXPECT_FALSE(bar->view()->isVisible());

    // A notice without buttons shows only the close box, which closes it.
    Notice plain = notice("NoInternetBar", "", "No internet connection.");
    // This notice reuses the same delegate, so its calls add to the one already recorded.
    plain.delegate = delegate;
    NotificationCenter::defaultCenter().post(ShowNotificationBarNotification, plain);
    // With no button titles, the primary button stays hidden and only the close box is visible.
    EXPECT_FALSE(bar->view()->findChild<QPushButton*>("primaryButton")->isVisible());
    auto* close = bar->view()->findChild<QToolButton*>("closeButton");
    ASSERT_TRUE(close && close->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls[1].action, NotificationBarAction::close);
    EXPECT_FALSE(bar->view()->isVisible());
}

}  // namespace
}  // namespace morvex
