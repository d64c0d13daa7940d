/*
 * Builds the about page: a themed card with the icon, the name, a version label bound to
 * versionString, and a feedback button. The view is made in loadView, recoloured on each
 * appearance change, and the window is titled when the page appears. The button records an
 * analytics event and opens the feedback link through the installed opener.
 */
#include "app/MainViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "alerts/AlertServices.h"
#include "appkit/Application.h"
#include "appkit/Images.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "model/BundleInfo.h"
#include "model/WebLink.h"
#include "model/WebLinks.h"
#include "state/EventTracker.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LayerViews.h"
#include "ui/kit/ThemedColor.h"

namespace morvex {

// versionString starts with the app's version text; the preferred size is the fixed 360 by 240
// content size.
MainViewController::MainViewController(QObject* parent) : ViewController(parent), versionString(appVersionText()) {
    setPreferredContentSize(kContentSize);
}

void MainViewController::loadView() {
    // A small card of the application's own: its icon, name and version, and the feedback action.
    auto* view = new CustomView;
    view->setObjectName(QStringLiteral("MainView"));
    view->setBackgroundColor(ThemedColor::colorNamed("WindowBackground"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    auto* icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(appkit::imageNamed("AppIcon", QSize(64, 64)));
    icon->setFixedSize(64, 64);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    auto* name = new QLabel(QStringLiteral("MorvexVPN"), view);
    name->setObjectName(QStringLiteral("appName"));
    name->setFont(systemFont(20, QFont::Bold));
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);
    layout->addSpacing(4);
    auto* version = new QLabel(view);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setFont(systemFont(14));
    version->setAlignment(Qt::AlignHCenter);
    // Plain text, so a version string is never read as rich text.
    version->setTextFormat(Qt::PlainText);
    // The subscription is held in versionBinding_, and the label shows each value versionString
    // takes.
    versionBinding_ = appkit::bindProperty<std::string>(versionString, [version](const std::string& text) {
        version->setText(QString::fromStdString(text));
    });
    layout->addWidget(version);
    layout->addStretch(1);
    // The page opens in a window of its own from the application menu, so it places its action.
    auto* feedback = new QPushButton(QString::fromStdString(localized("main.submit.feedback")), view);
    feedback->setObjectName(QStringLiteral("submitFeedbackButton"));
    feedback->setFont(systemFont(13));
    feedback->setCursor(Qt::PointingHandCursor);
    feedback->setMinimumSize(126, 30);
    connect(feedback, &QPushButton::clicked, this, [this] { submitFeedback(); });
    layout->addWidget(feedback, 0, Qt::AlignHCenter);

    // Texts in the colours of the look the window is drawn in, again when the look changes.
    auto restyle = [view, name, version, feedback] {
        // Colours resolve against the view, so they match the look the view is drawn in.
        const auto colour = [view](const char* named) { return ThemedColor::colorNamed(named).resolve(view); };
        for (auto [label, named] : {std::pair{name, "HeadingText"}, std::pair{version, "TabText"}}) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, colour(named));
            label->setPalette(p);
        }
        feedback->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                               " padding: 0 16px; }")
                                    .arg(colour("ThemeFill").name()));
        view->update();
    };
    restyle();
    // The view is the connection's context, so the restyle stops once the view is destroyed.
    connect(&appkit::Application::shared(), &appkit::Application::effectiveAppearanceChanged, view, restyle);
    setView(view);
}

void MainViewController::viewWillAppear() {
    // Only a controller shown in a window gets the title.
    if (auto* shown = window()) shown->setTitle("MorvexVPN");
}

std::string MainViewController::feedbackURL() { return webLinkWithQueryItems(urlString(WebLink::FeedbackAppLink)); }

void MainViewController::submitFeedback() {
    EventTracker().track(AnalyticsEvent::app_submit_feedback);
    // With no opener installed, the click only records the event.
    if (auto open = AlertServices::installed().openURL) open(feedbackURL());
}

}  // namespace morvex
