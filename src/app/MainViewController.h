#pragma once
// A page that shows the application's icon, name and version, with the "submit feedback" action
// that opens the service's feedback page (with the usual link items) in the browser, from its own
// button. The application menu's "Version and feedback" opens it in a window of its own (360 x 240),
// drawn in the application's look.
#include <QSize>
#include <string>

#include "appkit/Bindings.h"
#include "appkit/ViewController.h"

namespace morvex {

class MainViewController : public appkit::ViewController {
    Q_OBJECT
public:
    static constexpr QSize kContentSize{360, 240};

    explicit MainViewController(QObject* parent = nullptr);

    appkit::Observable<std::string> versionString;

    void loadView() override;
    void viewWillAppear() override;
    // Sends "app_submit_feedback" and opens the feedback page through the installed link opener
    // (which says so in the window when no browser takes it).
    void submitFeedback();
    // The feedback page's address as it is opened.
    static std::string feedbackURL();

private:
    appkit::Subscription versionBinding_;
};

}  // namespace morvex
