/*
 * Runs one HTTP/1.1 exchange over a single network connection. start opens it; once it is ready
 * the request head and body are written, and arriving bytes are fed to a response reader that
 * passes head and body pieces to the events. Each connection callback holds only a weak reference
 * and does nothing once over_ is set. abort, conclude and the destructor share that flag, and
 * conclude hands the outcome to the finished event at most once.
 */
#include "foundation/HttpExchange.h"

#include <QTimer>

#include <algorithm>

#include "foundation/PinnedHosts.h"

namespace morvex::http {

namespace {

// What the connection may hold before it stops reading from the network, and what one turn of
// the event loop reads before it lets other work run.
constexpr std::int64_t kSocketBuffer = 256 * 1024;
constexpr std::int64_t kReadPiece = 64 * 1024;
// With 64 KiB pieces, one turn reads at most 16 of them before yielding to other events.
constexpr std::int64_t kReadPerTurn = 1024 * 1024;

}  // namespace

Exchange::Exchange(Message message, std::vector<std::string> extraAuthorities, wire::Limits limits, Events events)
    : message_(std::move(message)), extraAuthorities_(std::move(extraAuthorities)), events_(std::move(events)),
      reader_(message_.method == Method::HEAD, limits,
              [this](const wire::ResponseReader::Head& head) {
                  if (events_.head) events_.head(head);
                  // A false return stops the reader when a handler has aborted or concluded the
                  // exchange, so no further piece is handed on.
                  return !over_;
              },
              [this](std::string_view piece) {
                  if (events_.body) events_.body(piece);
                  return !over_;
              }) {}

// Dropping the connection ends its events along with the exchange.
Exchange::~Exchange() { abort(); }

void Exchange::start() {
    std::weak_ptr<Exchange> weak = weak_from_this();
    // Wraps a member function so it runs only while the exchange still exists and is not over.
    auto guarded = [weak](auto member) {
        return [weak, member](auto&&... args) {
            if (auto self = weak.lock(); self && !self->over_) (self.get()->*member)(args...);
        };
    };
    auto* module = network::load();
    if (!module) {
        // Keeps the exchange alive while conclude runs the finished handler, which may release its
        // last owner.
        auto self = shared_from_this();
        conclude(urlError(URLError::unknown, "The network is out of reach: " + network::failure() + "."));
        return;
    }
    const bool tls = message_.url.scheme() == "https";
    network::Connection::Events events;
    events.ready = guarded(&Exchange::writeRequest);
    events.readable = guarded(&Exchange::readAvailable);
    events.wrote = [weak] {
        if (auto self = weak.lock(); self && !self->over_ && self->events_.activity) self->events_.activity();
    };
    events.closed = guarded(&Exchange::peerClosed);
    events.failed = [weak](network::Connection::Failure failure, const std::string& description) {
        if (auto self = weak.lock(); self && !self->over_) self->connectionFailed(failure, description);
    };
    connection_ = module->connection({tls, extraAuthorities_, kSocketBuffer}, std::move(events));
    // A host the kill switch lets through by address is reached there, without a lookup.
    const std::string host = message_.url.host().toStdString();
    // The port defaults to 443 for https and 80 otherwise; the address is empty when the host has
    // none pinned.
    connection_->open(host, static_cast<std::uint16_t>(message_.url.port(tls ? 443 : 80)),
                      pinned_hosts::addressOf(host).value_or(""));
}

void Exchange::abort() {
    // Set before the reset, so callbacks arriving during teardown are ignored.
    over_ = true;
    connection_.reset();
}

void Exchange::writeRequest() {
    std::optional<std::size_t> size;
    // A size is passed only when there is a body, so a bodiless GET carries none.
    if (message_.body) size = message_.body->size();
    std::string bytes = wire::requestHead(message_.method, message_.url, message_.headers, size);
    if (message_.body) bytes += *message_.body;
    connection_->write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void Exchange::readAvailable() {
    auto self = shared_from_this();  // the owner may let go of us from a callback
    char buffer[kReadPiece];
    std::int64_t budget = kReadPerTurn;
    while (!over_ && budget > 0) {
        // Reads at most one piece or what is left of the turn's budget, whichever is smaller.
        std::int64_t n = connection_->read(buffer, std::min<std::int64_t>(sizeof(buffer), budget));
        if (n <= 0) break;
        budget -= n;
        if (events_.activity) events_.activity();
        // The activity handler may have ended the exchange.
        if (over_) return;
        if (!reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            // Feeding may itself have concluded through the head or body handlers, so the refusal
            // is reported only if not.
            if (!over_) conclude(urlError(URLError::badServerResponse, "The server's answer was refused: " + reader_.error() + "."));
            return;
        }
        if (reader_.complete()) {
            conclude(std::nullopt);
            return;
        }
    }
    // More than one turn's worth is waiting: go on after other events have had their turn.
    if (!over_ && budget <= 0 && connection_->bytesAvailable() > 0) {
        std::weak_ptr<Exchange> weak = self;
        // A zero-delay timer resumes reading on a later turn of the event loop.
        QTimer::singleShot(0, [weak] {
            if (auto s = weak.lock(); s && !s->over_) s->readAvailable();
        });
    }
}

void Exchange::peerClosed() {
    auto self = shared_from_this();
    // Bytes that arrived with the close are still waiting in the socket.
    while (!over_ && connection_ && connection_->bytesAvailable() > 0) {
        auto before = connection_->bytesAvailable();
        readAvailable();
        // Stops when a pass did not shrink what is waiting, so the loop cannot spin.
        if (!over_ && connection_ && connection_->bytesAvailable() >= before) break;
    }
    if (over_) return;
    // The reader decides whether what was read counts as a whole answer at the end of the stream;
    // if not, the error keeps the reader's reason.
    if (reader_.finish()) conclude(std::nullopt);
    else conclude(urlError(URLError::networkConnectionLost,
                           std::string(urlError(URLError::networkConnectionLost).message) + " (" + reader_.error() + ")"));
}

void Exchange::connectionFailed(network::Connection::Failure failure, const std::string& description) {
    using Failure = network::Connection::Failure;
    auto self = shared_from_this();
    switch (failure) {
    // Treated as a peer close, so bytes still waiting are read first.
    case Failure::remoteClosed: peerClosed(); return;
    case Failure::refused: conclude(urlError(URLError::cannotConnectToHost)); return;
    case Failure::hostNotFound: conclude(urlError(URLError::cannotFindHost)); return;
    case Failure::timedOut: conclude(urlError(URLError::timedOut)); return;
    case Failure::network: conclude(urlError(URLError::cannotConnectToHost)); return;
    case Failure::tls:
        conclude(urlError(URLError::secureConnectionFailed,
                          "An SSL error has occurred and a secure connection to the server cannot be made: " + description + "."));
        return;
    case Failure::other: {
        Error e = urlError(URLError::unknown);
        e.message = description;
        conclude(std::move(e));
        return;
    }
    }
}

void Exchange::conclude(std::optional<Error> error) {
    if (over_) return;
    // Taken out before abort, so a conclude reached from inside the handler finds over_ set and
    // nothing left to call.
    auto finished = std::move(events_.finished);
    abort();
    if (finished) finished(std::move(error));
}

}  // namespace morvex::http
