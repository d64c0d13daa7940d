#include "support/FakeDesktopServices.h"

#include <QDBusConnectionInterface>
#include <QMetaObject>
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace morvex::test {

namespace {
// Numbers the private connections so that each service, even with several alive at once, gets a
// distinct connection name; it is atomic so that two constructors never draw the same number.
std::atomic<int> g_connectionNumber{0};
}

// connectToBus under a fresh name opens a new connection instead of sharing the process's session
// connection, so the well-known name claimed later belongs to this object alone.
FakeDBusService::FakeDBusService()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                QStringLiteral("morvex-fake-%1").arg(++g_connectionNumber))) {
    // Kept so stop can disconnect this named connection; stop clears it, so the base destructor's
    // second stop, after a subclass destructor's, leaves the connection alone.
    name_ = connection_.name();
}

FakeDBusService::~FakeDBusService() { stop(); }

void FakeDBusService::start(QObject* object, const QString& service, const QString& path,
                            QDBusConnection::RegisterOptions options) {
    object_ = object;
    path_ = path;
    // With no connection the service stays unavailable, but object_ is already recorded, so stop
    // still deletes the object.
    if (!connection_.isConnected()) return;
    // The thread has to be running before the blocking call below, which waits for this thread to
    // run its lambda.
    object->moveToThread(&thread_);
    thread_.start();
    // DontQueueService makes the request fail at once when another connection owns the name,
    // instead of waiting in line, so available() reports a taken name as false.
    auto reply = connection_.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // On the bus run-on-private-bus.sh made for this program nobody but an earlier case of the program
        // can hold the name: that case left its stand-in behind, and skipping would hide it.
        if (qEnvironmentVariableIsSet("MORVEX_TEST_PRIVATE_BUS"))
            ADD_FAILURE() << "the name " << service.toStdString() << " is taken on the program's own bus";
        return;
    }
    service_ = service;
    // The bus hooks its relay into the object: that has to happen on the object's own thread.
    bool registered = false;
    QDBusConnection connection = connection_;
    // BlockingQueuedConnection waits until the object's thread has run the lambda, so the locals
    // it captures by reference are still alive and registered is set before it is read.
    QMetaObject::invokeMethod(object, [&] {
        registered = connection.registerObject(path, object, options);
    }, Qt::BlockingQueuedConnection);
    available_ = registered;
}

void FakeDBusService::stop() {
    // While the thread runs, the object is unregistered and deleted on its own thread; if start
    // returned before moving it, the thread never ran and the else branch deletes it here.
    if (object_ && thread_.isRunning()) {
        QDBusConnection connection = connection_;
        const QString path = path_;
        QObject* object = object_;
        QMetaObject::invokeMethod(object, [connection, path, object]() mutable {
            connection.unregisterObject(path);
            delete object;
        }, Qt::BlockingQueuedConnection);
    } else {
        delete object_;
    }
    // Nulled so a second stop deletes nothing twice.
    object_ = nullptr;
    available_ = false;
    // The thread quits only after the object is gone, so the deletion above still has an event
    // loop to run on; wait blocks until that loop has ended.
    if (thread_.isRunning()) {
        thread_.quit();
        thread_.wait();
    }
    if (!name_.isEmpty()) {
        // service_ is set only when the name was obtained, so a taken name is never released from
        // this connection.
        if (!service_.isEmpty()) connection_.unregisterService(service_);
        QDBusConnection::disconnectFromBus(name_);
        name_.clear();
    }
}

void FakeDBusService::onServiceThread(QObject* object, std::function<void()> f) {
    QMetaObject::invokeMethod(object, std::move(f), Qt::BlockingQueuedConnection);
}

// Ids start at 1 and only grow, so 0 never names a shown notification; notifyCalls counts
// replacements as well. Example: two calls with replacesId 0 return 1 and 2; a third with
// replacesId 2 overwrites that entry and returns 2; replacesId 7 with no 7 shown returns 3.
uint NotificationServiceObject::Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                                       const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
    std::lock_guard lock(mutex);
    ++notifyCalls;
    ShownNotification n{0, appName.toStdString(), summary.toStdString(), body.toStdString(), hints, appIcon.toStdString(), actions};
    // As the freedesktop notification protocol has it: a replaces-id that is shown is replaced in place; any other
    // gives a new notification.
    for (auto& existing : shown) {
        if (replacesId != 0 && existing.id == replacesId) {
            n.id = replacesId;
            existing = n;
            return replacesId;
        }
    }
    n.id = nextId_++;
    shown.push_back(n);
    return n.id;
}

void NotificationServiceObject::CloseNotification(uint id) {
    {
        std::lock_guard lock(mutex);
        std::erase_if(shown, [id](const ShownNotification& n) { return n.id == id; });
    }
    // Emitted after the lock is released, so handlers never run under the mutex; an id that is not
    // shown is still announced as closed.
    emit NotificationClosed(id, 3);
}

// The non-const reference parameters become extra output arguments of the D-Bus reply, after the
// returned name.
QString NotificationServiceObject::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("morvex tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

QStringList NotificationServiceObject::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
}

FakeNotificationService::FakeNotificationService() : object_(new NotificationServiceObject) {
    start(object_, QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"));
}

FakeNotificationService::~FakeNotificationService() { stop(); }

// Returns a copy taken under the lock, so a test can inspect it while the service thread keeps
// changing the list.
std::vector<ShownNotification> FakeNotificationService::shown() const {
    std::lock_guard lock(object_->mutex);
    return object_->shown;
}

int FakeNotificationService::notifyCalls() const {
    std::lock_guard lock(object_->mutex);
    return object_->notifyCalls;
}

void FakeNotificationService::invokeAction(std::uint32_t id, const QString& actionKey, const QString& activationToken) {
    NotificationServiceObject* o = object_;
    // Runs on the service thread so both signals leave from the object's own thread; the token
    // goes first, and only when it is non-empty.
    onServiceThread(o, [o, id, actionKey, activationToken] {
        if (!activationToken.isEmpty()) emit o->ActivationToken(id, activationToken);
        emit o->ActionInvoked(id, actionKey);
    });
}

// Closes the read end of every lock still recorded; the holders' write ends are theirs to close.
LogindObject::~LogindObject() {
    for (auto& l : locks) ::close(l.readEnd);
}

// Each call hands the caller the write end of a fresh pipe and keeps the read end in locks; once
// every copy of the write end is closed, the read end reports hang-up. If pipe2 fails, an invalid
// descriptor goes back and no lock is recorded.
QDBusUnixFileDescriptor LogindObject::Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    QDBusUnixFileDescriptor handed(fds[1]);  // keeps a copy of its own
    ::close(fds[1]);
    std::lock_guard lock(mutex);
    locks.push_back({what, who, why, mode, fds[0]});
    return handed;
}

FakeLogind::FakeLogind() : object_(new LogindObject) {
    start(object_, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
}

FakeLogind::~FakeLogind() { stop(); }

std::size_t FakeLogind::lockCount() const {
    std::lock_guard lock(object_->mutex);
    return object_->locks.size();
}

bool FakeLogind::isReleased(std::size_t index) const {
    std::lock_guard lock(object_->mutex);
    if (index >= object_->locks.size()) return false;
    pollfd p{object_->locks[index].readEnd, POLLIN, 0};
    // A zero timeout makes poll check without waiting; an index past the end gives false instead
    // of touching the vector.
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
}

QString FakeLogind::lockWhat(std::size_t index) const {
    std::lock_guard lock(object_->mutex);
    return index < object_->locks.size() ? object_->locks[index].what : QString();
}

void FakeLogind::emitPrepareForSleep(bool start) {
    LogindObject* o = object_;
    onServiceThread(o, [o, start] { emit o->PrepareForSleep(start); });
}

QDBusVariant PortalSettingsObject::Read(const QString& nameSpace, const QString& key) {
    // Only the colour-scheme key is answered; any other namespace or key gets an empty variant.
    if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) return {};
    // Older portals wrap the value twice, as this one does.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme.load()))));
}

FakeColorSchemePortal::FakeColorSchemePortal(uint initialScheme) : object_(new PortalSettingsObject) {
    // Stored before start, so the first Read a client makes already sees the initial scheme.
    object_->scheme = initialScheme;
    start(object_, QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"));
}

FakeColorSchemePortal::~FakeColorSchemePortal() { stop(); }

void FakeColorSchemePortal::setScheme(uint scheme) {
    PortalSettingsObject* o = object_;
    // The new value is stored before the signal, so a client that reads in response to
    // SettingChanged gets it; the signal wraps the value once, while Read wraps it twice.
    o->scheme = scheme;
    onServiceThread(o, [o, scheme] {
        emit o->SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                               QDBusVariant(uint(scheme)));
    });
}

QStringList StatusNotifierWatcherObject::registeredStatusNotifierItems() const {
    std::lock_guard lock(mutex);
    return items;
}

void StatusNotifierWatcherObject::RegisterStatusNotifierItem(const QString& service) {
    {
        std::lock_guard lock(mutex);
        // Appended without a duplicate check, so a service that registers twice is listed twice.
        items.push_back(service);
    }
    emit StatusNotifierItemRegistered(service);
}

void StatusNotifierWatcherObject::RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher() : object_(new StatusNotifierWatcherObject) {
    // ExportAllProperties publishes the watcher's Q_PROPERTY values, which the default options
    // used by the other services leave out.
    start(object_, QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() { stop(); }

QStringList FakeStatusNotifierWatcher::items() const { return object_->registeredStatusNotifierItems(); }

}  // namespace morvex::test
