#pragma once
// The keyring's default collection locked and unlocked as the desktop does it, for tests run by
// run-with-secret-service.sh: Lock, as a screen lock or the user may; the unlock with the password
// the case made the keyring with (test::runsHere), as the log-in (or the user answering the
// keyring's own prompt) does.
// The keyring there has no display, so a prompt to unlock it is dismissed at once, as by a user who
// turns it down. The collection is unlocked again when the object goes (the other cases need it open).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "support/RunsHere.h"

namespace morvex::test {

class DesktopKeyring {
public:
    DesktopKeyring() : bus_(QDBusConnection::sessionBus()) {
        auto alias = call("org.freedesktop.Secret.Service", "ReadAlias", {QStringLiteral("default")});
        if (!alias.arguments().isEmpty()) collection_ = alias.arguments().first().value<QDBusObjectPath>();
    }
    ~DesktopKeyring() {
        if (locked_) unlock();
    }
    DesktopKeyring(const DesktopKeyring&) = delete;
    DesktopKeyring& operator=(const DesktopKeyring&) = delete;

    bool lock() {
        const auto reply = call("org.freedesktop.Secret.Service", "Lock",
                                {QVariant::fromValue(QList<QDBusObjectPath>{collection_})});
        locked_ = reply.type() == QDBusMessage::ReplyMessage;
        return locked_;
    }
    bool unlock() {
        const auto session = call("org.freedesktop.Secret.Service", "OpenSession",
                                  {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (session.arguments().size() < 2) return false;
        QDBusArgument secret;
        secret.beginStructure();
        secret << session.arguments()[1].value<QDBusObjectPath>() << QByteArray() << QByteArray(kKeyringPassword)
               << QStringLiteral("text/plain");
        secret.endStructure();
        const auto reply = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                                {QVariant::fromValue(collection_), QVariant::fromValue(secret)});
        if (reply.type() == QDBusMessage::ReplyMessage) locked_ = false;
        return !locked_;
    }

private:
    QDBusMessage call(const char* interface, const char* method, const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                      QStringLiteral("/org/freedesktop/secrets"),
                                                      QString::fromLatin1(interface), QString::fromLatin1(method));
        message.setArguments(arguments);
        return bus_.call(message);
    }
    QDBusConnection bus_;
    QDBusObjectPath collection_;
    bool locked_ = false;
};

}  // namespace morvex::test
