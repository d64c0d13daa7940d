// The support page: the help hub as the page opens, the bug-report form it leads to, fresh and
// after a report the service did not take, and the FAQ's own note when the help site is away.
#include "Shots.h"

#include "FakeService.h"

#include <QPushButton>

#include "app/AppMainViewController.h"
#include "app/StatusMenu.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"
#include "ui/support/SubmitTicketNewViewController.h"
#include "ui/support/SupportViewController.h"

namespace morvex::shots {
namespace {

QImage render(const std::function<void(SupportViewController1&)>& arrange) {
    appkit::Window window(QSize(760, 500));
    auto* content = showMainContentIn(window);
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Support1);
    settle();
    auto* support = qobject_cast<SupportViewController1*>(content->currentPageController());
    if (!support) return {};
    arrange(*support);
    settle();
    return renderWindow(window);
}

QImage hub(Context&) {
    return render([](SupportViewController1&) {});
}

QImage reportBug(Context&) {
    return render([](SupportViewController1& support) {
        if (support.getHelpViewController) support.getHelpViewController->routeButton(GetHelpViewController::ReportBug)->click();
    });
}

// A report the service did not take: the text stays, the failure shows under it.
QImage reportBugFailed(Context& context) {
    context.service.failNext(".*/ticket/create", fake::Answer::plain(500, "down"));
    return render([](SupportViewController1& support) {
        if (!support.getHelpViewController) return;
        support.getHelpViewController->routeButton(GetHelpViewController::ReportBug)->click();
        settle();
        SubmitTicketNewViewController* form = support.submitTicketNewViewController;
        if (!form) return;
        form->textViewMessage->setPlainText(QStringLiteral("The app freezes when the laptop wakes from sleep."));
        settle();
        form->submitClicked();
        for (int turns = 0; turns < 200 && !(form->errorLabel && form->errorLabel->isVisible()); ++turns) settle();
    });
}

// The FAQ when the help site cannot be reached: the hub's own note with its retry in the web
// view's place.
QImage faqOffline(Context& context) {
    context.service.failNext("/morvexvpn/ukp.aspx", fake::Answer::dropped(fake::Answer::Drop::afterHeaders), 3);
    return render([](SupportViewController1& support) {
        GetHelpViewController* hub = support.getHelpViewController;
        if (!hub) return;
        hub->routeButton(GetHelpViewController::FAQ)->click();
        waitFor([hub] { return hub->offlineNote()->isVisible(); }, 30000);
    });
}

const Registration supportShots({
    {"support", "help-hub", hub},
    {"support", "report-bug", reportBug},
    {"support", "report-bug-failed", reportBugFailed},
    {"support", "faq-offline", faqOffline},
});

}  // namespace
}  // namespace morvex::shots
