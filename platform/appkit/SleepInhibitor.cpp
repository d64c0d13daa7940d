/*
 * Holds logind idle-sleep inhibitor locks. Each lock stays alive through a duplicated file
 * descriptor stored in locks_ under a new identifier; release closes one, and the destructor
 * closes any that remain. hold makes a blocking Inhibit call and sorts failures into unsupported
 * (no bus, or no logind) or refused.
 */
#include "appkit/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <unistd.h>

#include "foundation/Log.h"

namespace morvex::appkit {

SleepInhibitor& SleepInhibitor::shared() {
    // Built on first call, on the system bus, and kept until the process exits.
    static SleepInhibitor inhibitor(QDBusConnection::systemBus(), "MorvexVPN");
    return inhibitor;
}

SleepInhibitor::SleepInhibitor(const QDBusConnection& bus, std::string applicationName)
    : bus_(bus), applicationName_(std::move(applicationName)) {}

SleepInhibitor::~SleepInhibitor() {
    // Closing each remaining descriptor ends its lock.
    for (auto& [id, fd] : locks_) ::close(fd);
}

SleepInhibitor::Answer SleepInhibitor::hold(std::string_view why, Id& id) {
    if (!bus_.isConnected()) {
        log::nslog("SleepInhibitor: no system bus, so sleep cannot be held off");
        return Answer::unsupported;
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QString::fromStdString(applicationName_)
         << QString::fromUtf8(why.data(), qsizetype(why.size())) << QStringLiteral("block");
    // Blocks the calling thread for up to 5000 ms waiting for logind.
    QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(call, QDBus::Block, 5000);
    if (!reply.isValid() || !reply.value().isValid()) {
        const QDBusError::ErrorType kind = reply.error().type();
        if (kind == QDBusError::ServiceUnknown || kind == QDBusError::Disconnected) {
            log::nslog("SleepInhibitor: no logind on the system bus, so sleep cannot be held off");
            return Answer::unsupported;
        }
        log::nslog("SleepInhibitor: logind refused the inhibitor: " + reply.error().message().toStdString());
        return Answer::refused;
    }
    // The descriptor in the reply closes with it: keep a copy of our own.
    const int fd = ::dup(reply.value().fileDescriptor());
    // If dup fails, nothing is stored and id is left untouched.
    if (fd < 0) return Answer::refused;
    // Identifiers start at 1 and only increase.
    id = next_++;
    locks_.emplace(id, fd);
    return Answer::done;
}

SleepInhibitor::Answer SleepInhibitor::release(Id id) {
    auto it = locks_.find(id);
    // Releasing the same identifier a second time lands here.
    if (it == locks_.end()) return Answer::unknownId;
    ::close(it->second);
    locks_.erase(it);
    return Answer::done;
}

}  // namespace morvex::appkit
