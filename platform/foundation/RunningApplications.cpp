/*
 * Turns a bundle identifier into a session-bus name and uses that name to keep one instance of an
 * application running. announce claims the name, not queueing for it and not letting a later
 * caller take it over; isRunning, isApplicationConnection and ownerRunsThisProgram ask the bus
 * daemon about whoever holds it. A second launch reads its activation from the environment and
 * sends it with askToShow as Activate's platform data, waiting up to five seconds for the reply.
 * The instance that holds the name answers through one process-wide ActivationObject at
 * kActivationPath. Every public call first checks the identifier with busName, and all but
 * launchApplication then need a connected session bus.
 */
#include "foundation/RunningApplications.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace morvex {

namespace {

// Every error from this class carries the class's own domain, so a caller can tell these codes
// apart from another domain's equal numbers.
Error failure(RunningApplications::ErrorCode code, std::string message) {
    return Error(std::string(RunningApplications::errorDomain), code, std::move(message));
}

// Converts by explicit length, so a view that does not end in NUL, or that holds one, is taken
// exactly as given.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// ASCII letters, digits and "-" only; "_" is not accepted from the caller, though busName inserts
// it itself before an element that begins with a digit.
bool isElementCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// What the desktop handed the second launch, from a request's platform data: each value only as
// it may stand in the environment (printable ASCII, bounded), else empty.
RunningApplications::LaunchActivation activationOf(const QDBusMessage& message) {
    RunningApplications::LaunchActivation activation;
    // A call without arguments still shows the window, with both fields empty.
    if (message.arguments().isEmpty()) return activation;
    const QVariant first = message.arguments().first();
    // Arriving over the bus, the a{sv} argument is still wrapped in a QDBusArgument and must be
    // demarshalled; a plain map is taken as it is.
    const QVariantMap data = first.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(first.value<QDBusArgument>())
                                                               : first.toMap();
    const auto value = [&data](const char* key) -> std::string {
        const QString text = data.value(QString::fromLatin1(key)).toString();
        // A value that is too long is dropped whole, never cut short, so a token is either
        // complete or absent.
        if (text.isEmpty() || text.size() > int(RunningApplications::kMaxActivationToken)) return {};
        for (QChar c : text)
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return {};
        return text.toStdString();
    };
    activation.activationToken = value("activation-token");
    activation.startupId = value("desktop-startup-id");
    return activation;
}

// The object a second launch calls. Only the desktop's Activate is answered (of its platform data,
// the activation token and the startup id), and only for a caller of this process's own user;
// everything else is refused.
class ActivationObject : public QDBusVirtualObject {
public:
    // Each queued call gets its own copy of show_, so that copy outlives a later replacement of
    // this object.
    explicit ActivationObject(std::function<void(const RunningApplications::LaunchActivation&)> show) : show_(std::move(show)) {}

    // Advertises only Activate, taking one a{sv} argument, which is the one call handleMessage
    // answers.
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method></interface>")
            .arg(qs(RunningApplications::kActivationInterface), qs(RunningApplications::kActivateMethod));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false means the message was not handled here: signals, replies and other
        // methods are left alone.
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        if (message.interface() != qs(RunningApplications::kActivationInterface) ||
            message.member() != qs(RunningApplications::kActivateMethod))
            return false;
        // The bus daemon reports the sender's user id from its unique name; a failed lookup is
        // treated like a stranger.
        const QDBusReply<uint> user = connection.interface()->serviceUid(message.service());
        if (!user.isValid() || user.value() != ::getuid()) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Not this user's session")));
            return true;
        }
        // The reply goes out before the window is shown, so the caller's blocking askToShow
        // returns as soon as the request is accepted.
        connection.send(message.createReply());
        // The bus may deliver on its own thread; the window is shown on the main thread.
        if (show_ && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      [show = show_, activation = activationOf(message)] { show(activation); },
                                      Qt::QueuedConnection);
        return true;
    }

private:
    std::function<void(const RunningApplications::LaunchActivation&)> show_;
};

}  // namespace

// May be called again: the new `show` replaces the old one, at the same path.
Result<void> RunningApplications::answerShowRequests(std::string_view bundleIdentifier,
                                                     std::function<void(const LaunchActivation& activation)> show) {
    if (!busName(bundleIdentifier))
        return fail(failure(invalidIdentifier, "\"" + std::string(bundleIdentifier) + "\" is not a bundle identifier"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail(failure(noSessionBus, "The session bus cannot be reached"));
    // Lives as long as the process: the bus connection keeps only a pointer.
    static ActivationObject* object = nullptr;
    // The old object is unregistered before it is deleted, so the connection is never left holding
    // a freed pointer.
    if (object) bus.unregisterObject(qs(kActivationPath));
    delete object;
    object = new ActivationObject(std::move(show));
    // On refusal the new object stays allocated but unregistered; the next call deletes it.
    if (!bus.registerVirtualObject(qs(kActivationPath), object))
        return fail(failure(noSessionBus, "The session bus refused the object " + std::string(kActivationPath)));
    return {};
}

RunningApplications::LaunchActivation RunningApplications::launchActivationFromEnvironment() {
    // Returned as found; the printable-ASCII and length filter is applied on the answering side,
    // in activationOf.
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString(), qEnvironmentVariable("DESKTOP_STARTUP_ID").toStdString()};
}

Result<void> RunningApplications::askToShow(std::string_view bundleIdentifier, const LaunchActivation& activation) {
    auto name = busName(bundleIdentifier);
    if (!name) return fail(failure(invalidIdentifier, "\"" + std::string(bundleIdentifier) + "\" is not a bundle identifier"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail(failure(noSessionBus, "The session bus cannot be reached"));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(*name), qs(kActivationPath),
                                                       qs(kActivationInterface), qs(kActivateMethod));
    // The desktop's token for this launch lets the running instance raise its window (a Wayland
    // compositor raises only a window activated with a token; an X11 window manager that guards the
    // focus, only one activated with the time of the user's launch, which the startup id carries).
    QVariantMap platformData;
    // An empty field is left out of the map, so the receiver finds no key and reads it as empty.
    if (!activation.activationToken.empty())
        platformData.insert(QStringLiteral("activation-token"), QString::fromStdString(activation.activationToken));
    if (!activation.startupId.empty())
        platformData.insert(QStringLiteral("desktop-startup-id"), QString::fromStdString(activation.startupId));
    call << platformData;
    // Blocks this thread for up to 5000 ms. No owner, an error reply or a timeout all give a
    // non-reply message, reported as launchFailed with the bus's text.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(failure(launchFailed, "The running instance did not answer: " + reply.errorMessage().toStdString()));
    return {};
}

// Walks the text point by point; the loop runs while start ≤ size, so a trailing point produces a
// final empty element and a refusal. For example, "com.1x.app" becomes "com._1x.app", while "app",
// ".com", "com..app" and "app." give nothing.
std::optional<std::string> RunningApplications::busName(std::string_view bundleIdentifier) {
    std::string name;
    int elements = 0;
    std::size_t start = 0;
    while (start <= bundleIdentifier.size()) {
        std::size_t end = bundleIdentifier.find('.', start);
        if (end == std::string_view::npos) end = bundleIdentifier.size();
        std::string_view element = bundleIdentifier.substr(start, end - start);
        if (element.empty()) return std::nullopt;
        for (char c : element)
            if (!isElementCharacter(c)) return std::nullopt;
        // The post-increment both counts the element and puts a point before every element after
        // the first.
        if (elements++ > 0) name += '.';
        // A bus-name element may not begin with a digit, so the "_" keeps such identifiers usable.
        if (element.front() >= '0' && element.front() <= '9') name += '_';
        name += element;
        start = end + 1;
    }
    // The bus refuses names longer than 255 characters.
    if (elements < 2 || name.size() > 255) return std::nullopt;
    return name;
}

// Every failure gives false, so a caller cannot tell "not running" from "no session bus".
bool RunningApplications::isRunning(std::string_view bundleIdentifier) {
    auto name = busName(bundleIdentifier);
    if (!name) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // True for any owner of the name, of whatever user; isApplicationConnection also checks the
    // user.
    QDBusReply<bool> reply = bus.interface()->isServiceRegistered(QString::fromStdString(*name));
    return reply.isValid() && reply.value();
}

bool RunningApplications::isApplicationConnection(std::string_view bundleIdentifier, std::string_view uniqueName) {
    auto name = busName(bundleIdentifier);
    if (!name || uniqueName.empty()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(QString::fromStdString(*name));
    // The name's current owner must be exactly this connection; an owner that merely shares the
    // user does not count.
    if (!owner.isValid() || owner.value() != qs(uniqueName)) return false;
    const QDBusReply<uint> user = bus.interface()->serviceUid(qs(uniqueName));
    return user.isValid() && user.value() == ::getuid();
}

// Nothing means that the question cannot be answered, unlike false, which means another program
// holds the name.
std::optional<bool> RunningApplications::ownerRunsThisProgram(std::string_view bundleIdentifier) {
    auto name = busName(bundleIdentifier);
    if (!name) return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return std::nullopt;
    const QDBusReply<uint> pid = bus.interface()->servicePid(QString::fromStdString(*name));
    // A process id of 0 is treated as no owner.
    if (!pid.isValid() || pid.value() == 0) return std::nullopt;
    // The file behind each process's program, by device and inode: the same file under any path.
    struct stat theirs {}, ours {};
    // stat follows the /proc exe link to the program file itself, so a renamed path or symlinked
    // launcher still compares equal.
    const std::string exe = "/proc/" + std::to_string(pid.value()) + "/exe";
    if (::stat(exe.c_str(), &theirs) != 0 || ::stat("/proc/self/exe", &ours) != 0) return std::nullopt;
    return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

Result<void> RunningApplications::announce(std::string_view bundleIdentifier) {
    auto name = busName(bundleIdentifier);
    if (!name) return fail(failure(invalidIdentifier, "\"" + std::string(bundleIdentifier) + "\" is not a bundle identifier"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return fail(failure(noSessionBus, "The session bus cannot be reached"));
    // DontQueueService fails at once instead of waiting for the name; DontAllowReplacement keeps
    // the name from a later claimer.
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        QString::fromStdString(*name), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply is a bus failure, not a rival instance, so it maps to noSessionBus.
    if (!reply.isValid())
        return fail(failure(noSessionBus, "The session bus refused the name " + *name + ": " +
                                              reply.error().message().toStdString()));
    // Any answer but ServiceRegistered, such as the name already having an owner, means another
    // instance holds it.
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return fail(failure(alreadyRunning, "Another process already runs as " + *name));
    return {};
}

Result<std::int64_t> RunningApplications::launchApplication(const std::filesystem::path& executable,
                                                            const std::vector<std::string>& arguments) {
    std::error_code ec;
    // Errors from is_regular_file go into ec and read as false. access tests execute permission
    // for the real user and group ids.
    if (executable.empty() || !std::filesystem::is_regular_file(executable, ec) ||
        ::access(executable.c_str(), X_OK) != 0)
        return fail(failure(launchFailed, "\"" + executable.string() + "\" is not an executable program"));
    QStringList args;
    for (const auto& a : arguments) args << qs(a);
    qint64 pid = 0;
    // The empty working directory makes the child inherit this process's; the process id is
    // reported through pid.
    if (!QProcess::startDetached(QString::fromStdString(executable.string()), args, QString(), &pid))
        return fail(failure(launchFailed, "\"" + executable.string() + "\" could not be started"));
    return static_cast<std::int64_t>(pid);
}

}  // namespace morvex
