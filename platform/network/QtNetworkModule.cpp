// The network module on Qt Network: built on its own and loaded on first use (see
// foundation/NetworkModule.h).
#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>

#include "foundation/NetworkModule.h"

namespace {

using morvex::network::Connection;
using morvex::network::PostResult;
using morvex::network::Reachability;

// Maps one Qt certificate error to a short sentence. Related codes share a text: the four issuer
// and trust codes all read "not signed by a trusted authority". Any code not listed falls back to
// Qt's own error string.
std::string certificateProblem(const QSslError& e) {
    switch (e.error()) {
    case QSslError::CertificateExpired: return "the certificate has expired";
    case QSslError::CertificateNotYetValid: return "the certificate is not valid yet";
    case QSslError::HostNameMismatch: return "the certificate was issued for another host name";
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain: return "the certificate is self-signed and not trusted";
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted: return "the certificate is not signed by a trusted authority";
    case QSslError::CertificateRevoked: return "the certificate has been revoked";
    case QSslError::CertificateBlacklisted: return "the certificate is blocked";
    case QSslError::NoPeerCertificate: return "the server presented no certificate";
    default: return e.errorString().toStdString();
    }
}

// The certificate errors as one text, each named once, e.g. "the certificate has expired".
std::string describeCertificateErrors(const QList<QSslError>& errors) {
    // seen keeps the order in which texts first appear. Duplicates are dropped by text, not by
    // code, so SelfSignedCertificate and SelfSignedCertificateInChain together give one entry.
    std::vector<std::string> seen;
    for (const auto& e : errors) {
        auto text = certificateProblem(e);
        if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(std::move(text));
    }
    std::string out;
    // Joins the texts with "; ". For example, expired plus a name mismatch gives "the certificate
    // has expired; the certificate was issued for another host name". An empty error list gives an
    // empty string.
    for (const auto& s : seen) out += (out.empty() ? "" : "; ") + s;
    return out;
}

// Folds Qt's socket errors into the module's failure kinds. All three SSL codes become tls, which
// tells the errorOccurred handler to prefer the certificate texts recorded from sslErrors.
Connection::Failure failureOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError: return Connection::Failure::remoteClosed;
    case QAbstractSocket::ConnectionRefusedError: return Connection::Failure::refused;
    case QAbstractSocket::HostNotFoundError: return Connection::Failure::hostNotFound;
    case QAbstractSocket::SocketTimeoutError: return Connection::Failure::timedOut;
    case QAbstractSocket::NetworkError: return Connection::Failure::network;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return Connection::Failure::tls;
    default: return Connection::Failure::other;
    }
}

// A Connection over a QTcpSocket or a QSslSocket. Every slot captures the shared State rather than
// this object. The destructor sets State::over, so signals that still arrive afterwards do
// nothing.
class QtConnection final : public Connection {
public:
    QtConnection(Options options, Events events) : state_(std::make_shared<State>()) {
        state_->events = std::move(events);
        // The slots hold the state, not this object: the owner may drop the connection from
        // inside an event, and the event's own callback must outlive that.
        auto state = state_;
        if (options.tls) {
            auto* socket = new QSslSocket();
            // Starting from Qt's default configuration keeps the system authorities. The extra PEM
            // authorities are added on top; a text that parses to no certificate adds nothing. The
            // peer must verify, TLS 1.2 is the minimum, and only http/1.1 is offered in protocol
            // negotiation.
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            for (const auto& pem : options.extraAuthorities)
                conf.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(pem), QSsl::Pem));
            conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
            conf.setProtocol(QSsl::TlsV1_2OrLater);
            conf.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
            socket->setSslConfiguration(conf);
            // ignoreSslErrors is never called, so these errors end the handshake. The texts are
            // kept in State so that the errorOccurred handler can report them instead of Qt's
            // generic handshake message.
            QObject::connect(socket, &QSslSocket::sslErrors, socket, [state](const QList<QSslError>& errors) {
                // Never ignored: recorded so that the failure can name its cause.
                state->tlsProblems = describeCertificateErrors(errors);
            });
            // For TLS, ready fires only once the handshake has finished, not on the plain TCP
            // connect, so the owner never writes before encryption is up.
            QObject::connect(socket, &QSslSocket::encrypted, socket, [state] { state->fire(state->events.ready); });
            state->socket = socket;
        } else {
            state->socket = new QTcpSocket();
            QObject::connect(state->socket, &QAbstractSocket::connected, state->socket,
                             [state] { state->fire(state->events.ready); });
        }
        // open relies on tls_ matching the socket type chosen above when it casts to QSslSocket.
        tls_ = options.tls;
        auto* socket = state->socket;
        // A size of zero or less leaves Qt's default read buffer, which Qt does not limit.
        if (options.readBufferSize > 0) socket->setReadBufferSize(options.readBufferSize);
        QObject::connect(socket, &QAbstractSocket::readyRead, socket, [state] { state->fire(state->events.readable); });
        QObject::connect(socket, &QAbstractSocket::bytesWritten, socket, [state](qint64) { state->fire(state->events.wrote); });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, [state] { state->fire(state->events.closed); });
        // Reports a socket error at most through events.failed. It is skipped after destruction,
        // when no handler is set, or once the socket is gone. For tls failures the recorded
        // certificate texts win; without them Qt's string is wrapped as "the TLS handshake failed
        // (...)". The handler is called through a copy, as State::fire does.
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [state](QAbstractSocket::SocketError e) {
            if (state->over || !state->events.failed || !state->socket) return;
            const auto failure = failureOf(e);
            std::string text;
            if (failure == Failure::tls)
                text = !state->tlsProblems.empty()
                           ? state->tlsProblems
                           : "the TLS handshake failed (" + state->socket->errorString().toStdString() + ")";
            else
                text = state->socket->errorString().toStdString();
            auto failed = state->events.failed;
            failed(failure, text);
        });
    }

    // Marks the state over first, so slots already queued ignore their signals, and clears the
    // socket pointer. It then cuts every signal and aborts without flushing pending writes.
    // deleteLater defers freeing until control returns to the event loop.
    ~QtConnection() override {
        state_->over = true;
        auto* socket = state_->socket;
        state_->socket = nullptr;
        if (!socket) return;
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();  // it may be in the middle of emitting a signal
    }

    void open(const std::string& host, std::uint16_t port, const std::string& address) override {
        const QString name = QString::fromStdString(host);
        const QString target = address.empty() ? name : QString::fromStdString(address);
        if (tls_) static_cast<QSslSocket*>(state_->socket)->connectToHostEncrypted(target, port, name);
        else state_->socket->connectToHost(target, port);
    }

    // Returns -1 once the socket is gone, the same value Qt's read gives on error.
    std::int64_t read(char* into, std::int64_t most) override {
        return state_->socket ? state_->socket->read(into, most) : -1;
    }

    void write(const char* bytes, std::int64_t size) override {
        if (state_->socket) state_->socket->write(bytes, size);
    }

    std::int64_t bytesAvailable() const override { return state_->socket ? state_->socket->bytesAvailable() : 0; }

private:
    // Shared by the connection and every slot lambda, so it outlives the connection for as long as
    // a slot may still run.
    struct State {
        QAbstractSocket* socket = nullptr;
        Events events;
        std::string tlsProblems;
        bool over = false;
        void fire(const std::function<void()>& event) {
            if (over || !event) return;
            auto call = event;  // the handler may drop the connection, and with it `events`
            call();
        }
    };
    std::shared_ptr<State> state_;
    bool tls_ = false;
};

// Local and Site count as reachable, not only Online. Unknown, and any value not listed, becomes
// unknown.
Reachability fromQt(QNetworkInformation::Reachability r) {
    switch (r) {
    case QNetworkInformation::Reachability::Disconnected: return Reachability::notReachable;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online: return Reachability::reachable;
    case QNetworkInformation::Reachability::Unknown: break;
    }
    return Reachability::unknown;
}

class QtNetworkModule final : public morvex::network::Module {
public:
    std::unique_ptr<Connection> connection(Connection::Options options, Connection::Events events) override {
        return std::make_unique<QtConnection>(std::move(options), std::move(events));
    }

    // Loads a backend with the reachability feature only when none is loaded yet. It returns
    // whether any backend instance exists afterwards, so it is false on a platform without one.
    bool startReachability() override {
        if (!QNetworkInformation::instance())
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        return QNetworkInformation::instance() != nullptr;
    }

    Reachability reachability() override {
        auto* info = QNetworkInformation::instance();
        return info ? fromQt(info->reachability()) : Reachability::unknown;
    }

    // Returns null when no backend is loaded, so startReachability must succeed first. Otherwise
    // the handle owns the Qt connection: when its last copy is dropped, the deleter disconnects it
    // and the callback stops.
    std::shared_ptr<void> observeReachability(std::function<void(Reachability)> changed) override {
        auto* info = QNetworkInformation::instance();
        if (!info) return nullptr;
        auto connection = QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                                           [changed = std::move(changed)](QNetworkInformation::Reachability r) {
                                               changed(fromQt(r));
                                           });
        // The QMetaObject::Connection goes on the heap so that a shared_ptr<void> can own it. The
        // deleter disconnects it before freeing it.
        return std::shared_ptr<void>(new QMetaObject::Connection(connection), [](void* p) {
            auto* c = static_cast<QMetaObject::Connection*>(p);
            QObject::disconnect(*c);
            delete c;
        });
    }

    void post(const std::string& url, const std::string& contentType, std::string body, int timeoutMs,
              std::function<void(const PostResult&)> done) override {
        // The manager belongs to the application: it runs a thread of its own, which holds answered
        // connections open, and only the manager's end stops it. Ended with the application, that
        // thread is gone before the program's statics are destroyed, which it would crash.
        if (!network_) network_ = new QNetworkAccessManager(QCoreApplication::instance());
        // The transfer timeout aborts the reply when no data moves for timeoutMs. It bounds a
        // stall, not the whole request.
        QNetworkRequest request(QUrl(QString::fromStdString(url)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray::fromStdString(contentType));
        request.setTransferTimeout(timeoutMs);
        QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(body));
        // deleteLater defers the reply's deletion until after this slot, so reading its attributes
        // below is still valid. The status is 0 when no HTTP answer came. failure is set on a
        // network error or a status outside 200–299: a 404 gets Qt's error text, while a 204
        // without error leaves it empty.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
            reply->deleteLater();
            PostResult result;
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() != QNetworkReply::NoError || result.status < 200 || result.status >= 300)
                result.failure = reply->errorString().toStdString();
            if (done) done(result);
        });
    }

private:
    QPointer<QNetworkAccessManager> network_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) morvex::network::Module* morvexMakeNetworkModule() {
    // Built once on first call and never deleted; every call returns the same module. C++ makes
    // the initialisation of this static thread-safe.
    static auto* module = new QtNetworkModule();
    return module;
}
