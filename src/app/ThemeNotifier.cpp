/*
 * Publishes the application's effective appearance as a theme-change notification. The shared
 * notifier connects to the application's appearance signal, posts the current appearance when it
 * is built, and disconnects when it is destroyed. Apart from that, the installed theme-name
 * provider turns the current appearance into "dark" or "light" by its closest match between those
 * two.
 */
#include "app/ThemeNotifier.h"

#include <QCoreApplication>

#include "foundation/NotificationCenter.h"
#include "model/WebLinks.h"

namespace morvex {

namespace {
void post(appkit::Appearance appearance) {
    NotificationCenter::defaultCenter().post(ThemeNotifier::themeDidChangeNotification, appearance);
}
}  // namespace

ThemeNotifier& ThemeNotifier::shared() {
    // As a function-local static it is built on the first call to shared(), so the first post
    // happens then and not at program start.
    static ThemeNotifier notifier(appkit::Application::shared());
    return notifier;
}

ThemeNotifier::ThemeNotifier(appkit::Application& application) {
    observation_ = QObject::connect(&application, &appkit::Application::effectiveAppearanceChanged, &application,
                                    [](appkit::Appearance appearance) { post(appearance); });
    post(application.effectiveAppearance());
}

ThemeNotifier::~ThemeNotifier() { QObject::disconnect(observation_); }

std::string themeNameFor(appkit::Appearance appearance) {
    // Any appearance whose best match is not Dark comes out as "light".
    auto match = appkit::bestMatch(appearance, {appkit::Appearance::Light, appkit::Appearance::Dark});
    return match == appkit::Appearance::Dark ? "dark" : "light";
}

void installCurrentThemeName() {
    setCurrentThemeNameProvider([] { return themeNameFor(appkit::Application::shared().effectiveAppearance()); });
}

}  // namespace morvex
