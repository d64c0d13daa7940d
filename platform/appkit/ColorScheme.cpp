/*
 * Tracks the desktop's light or dark preference through the portal's Settings interface:
 * construction calls listen(), which subscribes to SettingChanged and then starts one asynchronous
 * Read of the appearance "color-scheme" key. Both the Read reply and later change signals go
 * through apply(), which unwraps nested variants, maps 1 to Dark and anything else to Light, and
 * emits changed only when the value really differs. With no connected bus nothing is subscribed or
 * read, and current_ stays Light.
 */
#include "appkit/ColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace morvex::appkit {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value) {
    // Each pass strips one layer: a reply of variant(variant(uint 1)) takes two passes to reach
    // the uint 1, while a plain uint stops at once because its user type is not QDBusVariant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}
}  // namespace

ColorScheme::ColorScheme() : ColorScheme(QDBusConnection::sessionBus()) {}

ColorScheme::ColorScheme(const QDBusConnection& bus) : bus_(bus) { listen(); }

void ColorScheme::listen() {
    if (!bus_.isConnected()) return;
    // The bus finds the slot's argument types by name: the variant's type must be known first.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    // The read comes after the subscription, so a change that arrives while the read is still
    // pending still reaches apply.
    refresh();
}

void ColorScheme::refresh() {
    if (!bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    call << kAppearanceNamespace << kColorSchemeKey;
    // The watcher is parented to this object, so it goes away with it if no reply ever comes;
    // otherwise the lambda frees it with deleteLater.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        // No portal, or one without the setting: the scheme stays light.
        if (!reply.isError()) apply(reply.value().variant());
        w->deleteLater();
    });
}

void ColorScheme::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    if (nameSpace == kAppearanceNamespace && key == kColorSchemeKey) apply(value.variant());
}

void ColorScheme::apply(const QVariant& colorScheme) {
    QVariant plain = unwrap(colorScheme);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    // For example, 1 gives Dark; 0, 2 or a value that is not a number (ok stays false) gives
    // Light.
    const Appearance next = ok && scheme == 1 ? Appearance::Dark : Appearance::Light;
    // A repeated value emits nothing, so a first reading of light at start sends no signal.
    if (next == current_) return;
    current_ = next;
    emit changed(current_);
}

}  // namespace morvex::appkit
