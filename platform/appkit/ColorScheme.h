#pragma once
// The desktop's light or dark preference: the XDG desktop portal's "color-scheme" setting
// (org.freedesktop.appearance), where 1 prefers dark and anything else (no preference, light, no
// portal) counts as light. Qt 6.4 has no colour-scheme query of its own.
//
// Threads: main thread. The first reading is asynchronous, so start-up never waits on the portal;
// until it answers the scheme is light.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include "appkit/Appearance.h"

namespace morvex::appkit {

class ColorScheme : public QObject {
    Q_OBJECT
public:
    // Listens on the session bus.
    ColorScheme();
    // Listens on the given bus (tests run a portal of their own on a private bus).
    explicit ColorScheme(const QDBusConnection& bus);

    Appearance current() const { return current_; }
    // Asks the portal again (at start this happens on its own).
    void refresh();

signals:
    void changed(morvex::appkit::Appearance appearance);

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void listen();
    void apply(const QVariant& colorScheme);

    QDBusConnection bus_;
    Appearance current_ = Appearance::Light;
};

}  // namespace morvex::appkit
