/*
 * Drives the session's notification service over D-Bus. Each identifier has a Slot tracking the
 * service's id of its shown notification, the request being sent and the newest one waiting; add
 * sends or parks a request, and send issues an asynchronous Notify whose reply records the id and
 * releases the waiting request. Signals from the service clear closed ids, keep activation tokens,
 * and route a default-action click to the handler with the request that was shown.
 */
#include "appkit/UserNotifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

#include "foundation/Log.h"

namespace morvex::appkit {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr std::string_view kErrorDomain = "UNErrorDomain";
constexpr int kNotificationsNotAllowed = 1;

QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

UserNotificationCenter& UserNotificationCenter::current() {
    // Created once on first use and parented to the application instance, which deletes it; an
    // empty application name falls back to a fixed one.
    static UserNotificationCenter* centre = [] {
        std::string name = QCoreApplication::applicationName().toStdString();
        auto* c = new UserNotificationCenter(QDBusConnection::sessionBus(), name.empty() ? "MorvexVPN" : name);
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return *centre;
}

UserNotificationCenter::UserNotificationCenter(const QDBusConnection& bus, std::string applicationName)
    : bus_(bus), applicationName_(std::move(applicationName)) {
    if (bus_.isConnected()) {
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                     SLOT(activationToken(uint, QString)));
    }
}

void UserNotificationCenter::requestAuthorization(unsigned options,
                                                  std::function<void(bool, std::optional<Error>)> completion) {
    (void)options;  // the desktop has no per-application permission to ask for
    auto deny = [](const std::string& why) {
        return Error(std::string(kErrorDomain), kNotificationsNotAllowed, "Notifications are not allowed: " + why);
    };
    if (!bus_.isConnected()) {
        // Queued even here, so the completion never runs inside the call, just as the bus answer
        // never does.
        QMetaObject::invokeMethod(this, [completion, error = deny("there is no session bus")] {
            if (completion) completion(false, error);
        }, Qt::QueuedConnection);
        return;
    }
    // Any successful answer to GetServerInformation proves a service exists; its content is not
    // read.
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [completion, deny](QDBusPendingCallWatcher* w) {
        QDBusPendingCall reply = *w;
        w->deleteLater();
        if (!completion) return;
        if (reply.isError()) completion(false, deny("the session has no notification service (" +
                                                    reply.error().message().toStdString() + ")"));
        else completion(true, std::nullopt);
    });
}

void UserNotificationCenter::add(const NotificationRequest& request) {
    Slot& slot = slots_[request.identifier];
    // Example: A is sent, then B and C arrive before A's reply; only C waits, and it goes out once
    // that reply has come, replacing A's notification.
    if (slot.inFlight) {
        slot.waiting = request;  // only the newest waiting request is still worth showing
        return;
    }
    send(request);
}

void UserNotificationCenter::send(const NotificationRequest& request) {
    unsigned options = presentation::alert;
    // The delegate is asked only while the application is active; otherwise the notification is an
    // alert.
    if (delegate_ && QGuiApplication::applicationState() == Qt::ApplicationActive)
        options = delegate_->willPresentNotification(request);
    // A request without alert, or with no bus, is dropped without changing the slot.
    if (!(options & presentation::alert) || !bus_.isConnected()) return;

    Slot& slot = slots_[request.identifier];
    QVariantMap hints;
    if (options & presentation::sound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The entry's id names its icon too (the installed icon theme's file).
    const QString entry = QGuiApplication::desktopFileName();
    if (!entry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), entry);
    const QStringList actions{QString::fromLatin1(kDefaultAction.data(), qsizetype(kDefaultAction.size())), qs(request.title)};
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify arguments in the specification's order: application name, replaces-id (0 asks for a
    // new notification), icon, summary, body, action key/label pairs, hints, and an expiry of -1
    // for the server's default.
    call << qs(applicationName_) << uint(slot.shownId) << entry << qs(request.title) << qs(request.body) << actions
         << hints << int(-1);
    slot.inFlight = true;
    slot.sending = request;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const std::string identifier = request.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        // The slot is found again by identifier, the only thing the callback captures.
        Slot& s = slots_[identifier];
        s.inFlight = false;
        auto sent = std::exchange(s.sending, std::nullopt);
        if (reply.isError()) {
            // On an error the previous shownId and shown stay as they were, and the sent request
            // is dropped.
            log::nslog("UserNotifications: not shown: " + reply.error().message().toStdString());
        } else {
            s.shownId = reply.value();
            s.shown = std::move(sent);
        }
        // The waiting request is sent only now, so it can replace the id just received.
        if (auto next = std::exchange(s.waiting, std::nullopt)) send(*next);
    });
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    for (auto& [identifier, slot] : slots_) {
        slot.waiting.reset();
        slot.shown.reset();
        // Slots with no shown id, or with no bus, are only cleared locally.
        if (slot.shownId == 0 || !bus_.isConnected()) continue;
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << uint(slot.shownId);
        bus_.asyncCall(call);
        slot.shownId = 0;
    }
}

std::optional<std::uint32_t> UserNotificationCenter::deliveredId(const std::string& identifier) const {
    auto it = slots_.find(identifier);
    if (it == slots_.end() || it->second.shownId == 0) return std::nullopt;
    return it->second.shownId;
}

// A closed id is matched against every slot; only slots showing it are cleared, and any token kept
// for it is dropped.
void UserNotificationCenter::notificationClosed(uint id, uint) {
    tokens_.erase(id);
    for (auto& [identifier, slot] : slots_)
        if (slot.shownId == id) {
            slot.shownId = 0;
            slot.shown.reset();
        }
}

void UserNotificationCenter::activationToken(uint id, const QString& token) {
    // Sent just before the action it belongs to; kept only for a notification of this centre, and
    // only a token that can stand in the environment as it is (printable ASCII, bounded).
    if (token.isEmpty() || token.size() > 512) return;
    for (QChar c : token)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return;
    for (const auto& [identifier, slot] : slots_)
        if (slot.shownId == id && slot.shownId != 0) tokens_[id] = token.toStdString();
}

void UserNotificationCenter::actionInvoked(uint id, const QString& actionKey) {
    // The token is taken and forgotten whatever the action, so it cannot reach a later click.
    const std::string token = tokens_.count(id) ? tokens_[id] : std::string();
    tokens_.erase(id);
    // Only the default action (a click on the notification itself) is handled; id 0 never names a
    // shown notification.
    if (id == 0 || actionKey != QLatin1String(kDefaultAction.data(), qsizetype(kDefaultAction.size()))) return;
    for (const auto& [identifier, slot] : slots_) {
        if (slot.shownId != id || !slot.shown) continue;
        // Set before the handler runs, so a window it shows finds the token in the environment.
        if (!token.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
        const NotificationRequest request = *slot.shown;  // the handler may post again
        if (actionHandler_) actionHandler_(request);
        return;
    }
}

}  // namespace morvex::appkit
