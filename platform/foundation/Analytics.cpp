/*
 * Collects analytics events and sends them in batches. Each tracked event becomes JSON text
 * holding the super properties, token, distinct id, time and its own properties. The text goes
 * into a capped in-memory queue, and every change is posted to an AnalyticsWriter that mirrors it
 * into the state file. Flushes run on the main thread: a timer, the quit signal or flush() start
 * them, and sendNext posts batches to the server's /track until the batch count is used up, the
 * queue is empty or a post fails. The mutex guards the queue, identity and properties.
 * Asynchronous callbacks hold only a weak pointer to State, so they do nothing once the client is
 * destroyed. A main instance used before initialize is taken over in place when initialize is
 * called.
 */
#include "foundation/Analytics.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/AnalyticsFile.h"
#include "foundation/AnalyticsWriter.h"
#include "foundation/BoundedJson.h"
#include "foundation/Codec.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NetworkModule.h"
#include "foundation/Paths.h"
#include "foundation/Timer.h"

namespace morvex {

namespace {

// Example: a flush that starts with 120 events sends batches of 50, 50 and 20.
constexpr std::size_t kBatchSize = 50;

// Writes the time in UTC with three digits of milliseconds. A fraction of 0.9996 s rounds to 1000
// ms and is held at 999, so the seconds already written are not contradicted.
std::string isoDate(Date d) {
    double whole = std::floor(d.secondsSince1970);
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    int ms = static_cast<int>(std::lround((d.secondsSince1970 - whole) * 1000.0));
    if (ms >= 1000) ms = 999;
    if (ms < 0) ms = 0;
    std::string out(buf);
    out += '.';
    out += static_cast<char>('0' + ms / 100);
    out += static_cast<char>('0' + ms / 10 % 10);
    out += static_cast<char>('0' + ms % 10);
    return out + "Z";
}

std::string newDistinctId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

// Turns a Value into plain JSON. Data becomes base64 text, a Date becomes ISO text, and arrays and
// dictionaries are converted member by member. A kind this switch does not handle becomes null.
nlohmann::json plainJson(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool: return *value.get<bool>();
        case Value::Kind::Integer: return *value.get<std::int64_t>();
        case Value::Kind::Double: return *value.get<double>();
        case Value::Kind::String: return *value.get<std::string>();
        case Value::Kind::Data: return base64Encode(*value.get<Bytes>());
        case Value::Kind::Date: return isoDate(*value.get<Date>());
        case Value::Kind::Array: {
            auto a = nlohmann::json::array();
            for (const auto& e : *value.get<Array>()) a.push_back(plainJson(e));
            return a;
        }
        case Value::Kind::Dictionary: {
            auto o = nlohmann::json::object();
            for (const auto& [k, e] : *value.get<Dictionary>()) o[k] = plainJson(e);
            return o;
        }
    }
    return nullptr;
}

// State is shared so that timer, quit and network callbacks can hold weak pointers to it and stop
// once the client is gone.
struct AnalyticsClient::State : std::enable_shared_from_this<AnalyticsClient::State> {
    struct Queued {
        std::uint64_t number;  // counts up from 1 for the life of the client
        std::shared_ptr<const std::string> event;  // JSON text
    };

    Options options;
    mutable std::mutex mutex;
    // Oldest event at the front. Delivered events leave from the front, and events dropped by the
    // cap also leave from the front.
    std::deque<Queued> queue;
    std::uint64_t nextNumber = 1;
    std::size_t dropped = 0;  // oldest events dropped to keep under the cap
    nlohmann::json superProperties = nlohmann::json::object();
    std::string distinctId;
    // Start time in seconds for each event name passed to time(). track() uses it and removes it.
    std::map<std::string, double> timedEvents;
    // Sent as the query ip=1 or ip=0 with each batch.
    bool useIP = true;
    std::unique_ptr<AnalyticsWriter> writer;

    // Main thread only.
    bool flushing = false;
    // Completions of every flush asked for while one is running. All of them get the result of
    // that one flush.
    std::vector<std::function<void(bool)>> waiting;
    std::shared_ptr<Timer> timer;
    QMetaObject::Connection quitConnection;

    // Reads the file and starts its writer; `fallbackId` is the distinct identifier when the file
    // has none (a new one when empty). Caller holds the mutex (or owns the state alone).
    void load(const std::string& fallbackId = {}) {
        // A rewrite cut off by a kill leaves its temporary file behind; nothing else would remove it.
        paths::removeTemporaries(options.stateFile);
        analyticsfile::Contents contents;
        std::size_t fileBytes = 0;
        const std::string& file = options.stateFile.string();
        // Never waits on a FIFO nor reads a device or a file past the bound: such a file is damage.
        if (auto text = paths::readStoreFile(options.stateFile, kMaxQueueFileSize)) {
            contents = analyticsfile::read(*text);
            fileBytes = text->size();
        } else if (text.error().kind == paths::FileRefusal::Kind::unfit) {
            auto aside = paths::moveAside(options.stateFile);
            log::nslog("Analytics: " + file + " is no queue file (" + text.error().reason + "); " +
                       (aside ? "moved aside to " + aside->string() : std::string("it could not be moved aside")));
        } else if (text.error().kind == paths::FileRefusal::Kind::unreadable) {
            log::nslog("Analytics: cannot read " + file + ": " + text.error().reason);
        }
        if (!contents.damage.empty()) {
            auto aside = paths::moveAside(options.stateFile);
            log::nslog("Analytics: " + file + " is damaged (" + contents.damage + "); " +
                       (aside ? "moved aside to " + aside->string() : std::string("it could not be moved aside")) +
                       ", keeping the " + std::to_string(contents.events.size()) + " events read before the damage");
        }
        if (contents.notEvents > 0) {
            log::nslog("Analytics: dropped " + std::to_string(contents.notEvents) + " queued entries of " + file +
                       " that are not event objects");
        }
        // The file is rewritten whenever what it held differs from what is kept: an earlier
        // format, a torn last line, damage, or entries that are not events.
        bool rewrite = contents.earlierForm || contents.tornTail || !contents.damage.empty() || contents.notEvents > 0;
        if (contents.events.size() > options.maxQueuedEvents) {
            // Example: with a cap of 1000 and 1200 events read, the 200 oldest are erased and the
            // file is rewritten.
            const std::size_t over = contents.events.size() - options.maxQueuedEvents;
            contents.events.erase(contents.events.begin(), contents.events.begin() + static_cast<std::ptrdiff_t>(over));
            log::nslog("Analytics: the queue holds more than " + std::to_string(options.maxQueuedEvents) +
                       " events; dropped the " + std::to_string(over) + " oldest");
            rewrite = true;
        }
        // Events read back are numbered in file order before any new event, so the numbers keep
        // increasing from the front of the queue to the back.
        for (auto& e : contents.events) queue.push_back({nextNumber++, e});
        superProperties = contents.superProperties;
        distinctId = contents.distinctId;
        if (distinctId.empty()) {
            // Keeps an identity taken over from the uninitialised instance, so events queued
            // before and after initialisation share one distinct id.
            distinctId = fallbackId.empty() ? newDistinctId() : fallbackId;
            rewrite = true;
        }
        contents.distinctId = distinctId;
        // The writer is told 0 bytes when the file must be rewritten, or otherwise how many bytes
        // were read.
        writer = std::make_unique<AnalyticsWriter>(options.stateFile, contents, rewrite ? 0 : fileBytes);
    }

    // Caller holds the mutex. Costs the same however many events are queued.
    void enqueue(std::shared_ptr<const std::string> event) {
        // The `!queue.empty()` check matters when the cap is 0. In that case nothing is popped
        // and, as the next check shows, nothing is queued either.
        if (queue.size() >= options.maxQueuedEvents && !queue.empty()) {
            queue.pop_front();
            writer->post({AnalyticsWriter::Change::Kind::Removed, nullptr, 1});
            // Logs the 1st, 1001st, 2001st drop and so on, so a full queue does not flood the log.
            if (++dropped % 1000 == 1) {
                log::nslog("Analytics: the queue is full (" + std::to_string(options.maxQueuedEvents) +
                           " events); dropped the oldest, " + std::to_string(dropped) + " so far");
            }
        }
        if (options.maxQueuedEvents == 0) return;
        queue.push_back({nextNumber++, event});
        // The queue and the writer share one copy of the text.
        writer->post({AnalyticsWriter::Change::Kind::Event, std::move(event), 0});
    }

    // Caller holds the mutex.
    void postIdentity() {
        writer->post({AnalyticsWriter::Change::Kind::Identity, std::make_shared<const std::string>(distinctId), 0});
    }
    void postSuperProperties() {
        writer->post({AnalyticsWriter::Change::Kind::SuperProperties,
                      std::make_shared<const std::string>(analyticsfile::dump(superProperties)), 0});
    }

    // flushing is cleared and the list is moved out before any completion runs. A completion that
    // starts another flush then begins a new round and is not called by this one.
    void finish(bool delivered) {
        flushing = false;
        auto callbacks = std::move(waiting);
        waiting.clear();
        for (auto& c : callbacks)
            if (c) c(delivered);
    }

    // Main thread. Sends the first batch; continues with the next one until the queue is empty or
    // a batch fails.
    void sendNext(std::size_t remaining) {
        // `remaining` is the queue length when the flush began. Events tracked while the flush
        // runs wait for the next flush, so one flush cannot run forever.
        std::string body = "[";
        std::size_t count = 0;
        std::uint64_t last = 0;
        bool ip;
        {
            std::lock_guard lock(mutex);
            ip = useIP;
            const std::size_t n = std::min({kBatchSize, remaining, queue.size()});
            for (std::size_t i = 0; i < n; ++i) {
                if (i) body += ',';
                // The stored texts are already JSON objects, so the body is just the texts joined
                // by commas inside brackets.
                body += *queue[i].event;
                // The number of the batch's last event marks, in the reply handler, where the
                // batch ended.
                last = queue[i].number;
            }
            count = n;
        }
        body += ']';
        // Nothing left to send counts as delivered.
        if (count == 0) {
            finish(true);
            return;
        }
        auto* module = network::load();
        if (!module) {
            log::nslog("Analytics: delivery failed (" + network::failure() + "); " + std::to_string(count) +
                       " events stay queued");
            finish(false);
            return;
        }
        QUrl url(QString::fromStdString(options.serverURL + "/track"));
        url.setQuery(QString("ip=") + (ip ? "1" : "0"));
        std::weak_ptr<State> weak = shared_from_this();
        module->post(url.toString(QUrl::FullyEncoded).toStdString(), "application/json", std::move(body), 30000,
                      [weak, count, last, remaining](const network::PostResult& result) {
            // A client destroyed while the post was in flight leaves its events to its file.
            auto self = weak.lock();
            if (!self) return;
            if (result.failure) {
                log::nslog("Analytics: delivery failed (" + std::to_string(result.status) + " " + *result.failure +
                           "); " + std::to_string(count) + " events stay queued");
                self->finish(false);
                return;
            }
            {
                std::lock_guard lock(self->mutex);
                // The batch's events leave from the front, unless the cap dropped some of them meanwhile.
                std::size_t removed = 0;
                // Removes by number, not by count. Example: batch 5 to 54 was sent, and meanwhile
                // the cap dropped 5 to 7. The front is now 8, so 47 events are removed, and events
                // tracked since the send stay.
                while (!self->queue.empty() && self->queue.front().number <= last) {
                    self->queue.pop_front();
                    ++removed;
                }
                if (removed) self->writer->post({AnalyticsWriter::Change::Kind::Removed, nullptr, removed});
            }
            // Goes on with what is left of this flush's share of events, stopping at zero.
            self->sendNext(remaining > count ? remaining - count : 0);
        });
    }

    // Starts the flush timer and the last flush at quit (main thread).
    void start() {
        // Without an application there is no run loop for the timer and no quit signal.
        if (!QCoreApplication::instance()) return;
        std::weak_ptr<State> weak = weak_from_this();
        // An interval of zero or less means no periodic flush. Only explicit flushes and the one
        // at quit remain.
        if (options.flushInterval > 0) {
            timer = Timer::scheduledTimer(options.flushInterval, true, [weak](Timer&) {
                if (auto self = weak.lock()) self->startFlush({});
            });
        }
        // At quit, one last attempt, waited for briefly; what is not delivered stays on disk.
        quitConnection = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The completion may run after the wait has given up (a slow host), so it must not
            // reach into this frame: it shares the flag and sees the loop only while it exists.
            auto done = std::make_shared<bool>(false);
            QEventLoop loop;
            QPointer<QEventLoop> waiting(&loop);
            self->startFlush([done, waiting](bool) {
                *done = true;
                if (waiting) waiting->quit();
            });
            // A flush that finished at once, with no token or an empty queue, needs no wait.
            // Otherwise the loop runs for at most 3000 ms.
            if (!*done) {
                QTimer::singleShot(3000, &loop, &QEventLoop::quit);
                loop.exec();
            }
        });
    }

    void startFlush(std::function<void(bool)> completion) {
        // The completion is stored first. A flush already running will answer it, and finish()
        // below always reaches it.
        waiting.push_back(std::move(completion));
        if (flushing) return;
        std::size_t count;
        {
            std::lock_guard lock(mutex);
            count = queue.size();
        }
        // Without a token, the flush succeeds only if there was nothing to send. Queued events
        // stay for an initialised client.
        if (options.token.empty()) {  // not initialised: nothing is sent
            finish(count == 0);
            return;
        }
        flushing = true;
        sendNext(count);
    }
};

std::string AnalyticsClient::defaultServerURL() {
    // Example: an override ending in two slashes loses both, so "/track" can be appended cleanly.
    if (const char* url = std::getenv("MORVEX_SERVICE_URL"); url && *url) {
        std::string s(url);
        while (!s.empty() && s.back() == '/') s.pop_back();
        return s;
    }
    return "https://analytics.morvexvpn.com";
}

namespace {
// Guards the creation and release of g_mainInstance, but not the calls made on it.
std::mutex g_mainMutex;
std::unique_ptr<AnalyticsClient> g_mainInstance;
}  // namespace

AnalyticsClient& AnalyticsClient::initialize(const std::string& token, double flushInterval, const std::string& serverURL) {
    std::lock_guard lock(g_mainMutex);
    Options o;
    o.token = token;
    o.flushInterval = flushInterval;
    o.serverURL = serverURL;
    if (!g_mainInstance) {
        g_mainInstance = std::make_unique<AnalyticsClient>(std::move(o));
        return *g_mainInstance;
    }
    // The main instance was used before initialisation: it becomes the initialised one in place
    // (callers may hold it), keeping what was tracked and registered meanwhile.
    auto& state = *g_mainInstance->state_;
    {
        std::lock_guard stateLock(state.mutex);
        // A second initialize keeps the first token, interval and server and ignores its own
        // arguments.
        if (!state.options.token.empty()) return *g_mainInstance;
        state.writer.reset();  // everything written to the file of the uninitialised instance
        auto pending = std::move(state.queue);
        auto supers = std::move(state.superProperties);
        auto id = state.distinctId;
        // The file of the uninitialised instance is deleted once its events are in the token's
        // file.
        auto pendingFile = state.options.stateFile;
        state.queue.clear();
        state.superProperties = nlohmann::json::object();
        state.distinctId.clear();
        state.options = normalized(std::move(o));
        // The token's file is read, and the identity used so far becomes its id when that file has
        // none.
        state.load(id);
        // Events from before initialisation go behind those read from the token's file, each given
        // the token, and the cap applies to them as to any event.
        for (auto& queued : pending) {
            // Events queued in this process or read back by the file reader: objects whose
            // properties, when present, are an object.
            auto e = json::parseText(*queued.event);
            if (!e || !e->is_object()) continue;
            (*e)["properties"]["token"] = token;
            state.enqueue(std::make_shared<const std::string>(analyticsfile::dump(*e)));
        }
        // Super properties registered before initialisation win over those in the token's file
        // when a key is in both.
        state.superProperties.update(supers);
        state.postSuperProperties();
        // Drained before the old file is removed, so the moved events are not held only in memory.
        state.writer->drain();
        std::error_code ec;
        std::filesystem::remove(pendingFile, ec);
    }
    // Called after the state lock is released: the timer and the quit hook are main-thread work.
    state.start();
    return *g_mainInstance;
}

void AnalyticsClient::releaseMainInstance() {
    std::unique_ptr<AnalyticsClient> released;
    {
        std::lock_guard lock(g_mainMutex);
        released = std::move(g_mainInstance);
    }
    // Destroyed outside the lock, so that nothing its end waits for can block on the lock.
}

// Created on first use without a token. It queues into a shared pending file and sends nothing
// until initialize takes it over.
AnalyticsClient& AnalyticsClient::mainInstance() {
    std::lock_guard lock(g_mainMutex);
    if (!g_mainInstance) {
        Options o;
        o.stateFile = paths::configDirectory() / "analytics-pending.json";
        g_mainInstance = std::make_unique<AnalyticsClient>(std::move(o));
    }
    return *g_mainInstance;
}

AnalyticsClient::Options AnalyticsClient::normalized(Options options) {
    // Each token gets its own state file. Trailing slashes are stripped from the server so
    // "/track" can be appended.
    if (options.stateFile.empty()) options.stateFile = paths::configDirectory() / ("analytics-" + options.token + ".json");
    while (!options.serverURL.empty() && options.serverURL.back() == '/') options.serverURL.pop_back();
    return options;
}

AnalyticsClient::AnalyticsClient(Options options) : state_(std::make_shared<State>()) {
    state_->options = normalized(std::move(options));
    state_->load();
    // Without a token no timer or quit flush is set up.
    if (!state_->options.token.empty()) state_->start();
}

AnalyticsClient::~AnalyticsClient() {
    // The timer and quit hook are stopped before the writer ends, so neither starts a flush on a
    // client being destroyed.
    if (state_->timer) state_->timer->invalidate();
    QObject::disconnect(state_->quitConnection);
    std::lock_guard lock(state_->mutex);
    state_->writer.reset();  // writes what is still waiting
}

bool AnalyticsClient::useIPAddressForGeoLocation() const {
    std::lock_guard lock(state_->mutex);
    return state_->useIP;
}

void AnalyticsClient::setUseIPAddressForGeoLocation(bool use) {
    std::lock_guard lock(state_->mutex);
    state_->useIP = use;
}

void AnalyticsClient::track(const std::string& event, const Dictionary& properties) {
    // The time is taken before the lock, so waiting for the lock does not shift it.
    const double now = Date::now().secondsSince1970;
    for (const auto& [k, v] : properties) {
        // An event with a property nested deeper than kMaxValueDepth is dropped whole, with
        // nothing queued.
        if (v.nestsDeeperThan(kMaxValueDepth)) {
            log::nslog("Analytics: not queuing \"" + event + "\": its property \"" + k + "\" nests more than " +
                       std::to_string(kMaxValueDepth) + " levels deep");
            return;
        }
    }
    nlohmann::json own = nlohmann::json::object();
    for (const auto& [k, v] : properties) own[k] = plainJson(v);
    std::lock_guard lock(state_->mutex);
    // Later keys overwrite earlier ones: super properties first, then token, distinct id, time and
    // duration, and the event's own properties last. So an own "time" property replaces the
    // measured one.
    nlohmann::json p = state_->superProperties;
    p["token"] = state_->options.token;
    p["distinct_id"] = state_->distinctId;
    p["time"] = now;
    if (auto it = state_->timedEvents.find(event); it != state_->timedEvents.end()) {
        // Example: time("upload") at 100.0 and then track("upload") at 103.5 gives $duration 3.5.
        // The start is removed, so the next track of that event has no duration.
        p["$duration"] = now - it->second;
        state_->timedEvents.erase(it);
    }
    p.update(own);
    state_->enqueue(std::make_shared<const std::string>(
        analyticsfile::dump(nlohmann::json{{"event", event}, {"properties", std::move(p)}})));
}

void AnalyticsClient::time(const std::string& event) {
    std::lock_guard lock(state_->mutex);
    // Calling it again for the same name restarts the timing.
    state_->timedEvents[event] = Date::now().secondsSince1970;
}

void AnalyticsClient::identify(const std::string& distinctId, bool /*usePeople*/, std::function<void()> completion) {
    {
        std::lock_guard lock(state_->mutex);
        // An empty id leaves the identity unchanged, but the completion still runs.
        if (!distinctId.empty()) {
            state_->distinctId = distinctId;
            state_->postIdentity();
        }
    }
    // The completion is always run later on the main queue, never inside this call.
    if (completion) DispatchQueue::main().async(std::move(completion));
}

// Every event tracker registers the same launch properties when it is made: only a change is
// written, or the file would grow by a line per tracker.
void AnalyticsClient::registerSuperProperties(const Dictionary& properties) {
    std::lock_guard lock(state_->mutex);
    bool changed = false;
    for (const auto& [k, v] : properties) {
        nlohmann::json value = plainJson(v);
        // Only keys whose JSON value changed mark the set as changed.
        if (auto it = state_->superProperties.find(k); it != state_->superProperties.end() && *it == value) continue;
        state_->superProperties[k] = std::move(value);
        changed = true;
    }
    if (changed) state_->postSuperProperties();
}

void AnalyticsClient::clearSuperProperties() {
    std::lock_guard lock(state_->mutex);
    // Clearing an empty set writes nothing.
    if (state_->superProperties.empty()) return;
    state_->superProperties = nlohmann::json::object();
    state_->postSuperProperties();
}

void AnalyticsClient::reset(std::function<void()> completion) {
    {
        std::lock_guard lock(state_->mutex);
        // A new random identity, with the super properties and timings cleared. Queued events keep
        // the identity they were tracked with.
        state_->distinctId = newDistinctId();
        state_->superProperties = nlohmann::json::object();
        state_->timedEvents.clear();
        state_->postIdentity();
        state_->postSuperProperties();
    }
    if (completion) DispatchQueue::main().async(std::move(completion));
}

void AnalyticsClient::flush(std::function<void(bool)> completion) {
    std::weak_ptr<State> weak = state_;
    // Holds only a weak pointer, so a flush queued from another thread does nothing if the client
    // is destroyed first.
    auto start = [weak, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->startFlush(std::move(completion));
    };
    // flushing and waiting belong to the main thread, so a call from another thread hops there.
    if (DispatchQueue::main().isCurrent()) start();
    else DispatchQueue::main().async(std::move(start));
}

std::size_t AnalyticsClient::queuedCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

std::string AnalyticsClient::distinctId() const {
    std::lock_guard lock(state_->mutex);
    return state_->distinctId;
}

Dictionary AnalyticsClient::superProperties() const {
    std::lock_guard lock(state_->mutex);
    Dictionary d;
    for (const auto& [k, v] : state_->superProperties.items()) d.emplace(k, Value::fromJson(v));
    return d;
}

}  // namespace morvex
