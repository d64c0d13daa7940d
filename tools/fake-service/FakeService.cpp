/*
 * An in-process HTTP server for tests: one catch-all handler records each request, then answers
 * from the first queued one-shot failure whose pattern matches the path, else from the newest
 * matching route, else with a 404. Answers come from the Answer factories and can be delayed, sent
 * in chunks, or cut short to mimic broken connections. A background thread runs the server between
 * start and stop. The route, failure and record lists share one mutex, while a second mutex and
 * condition variable let stop wake every pending pause.
 */
#include "FakeService.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

namespace morvex::fake {

namespace {

// Header names are compared case-insensitively, byte by byte; strings of different length never
// match.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A method of "*" matches every method; the pattern must match the whole path, because it is used
// with regex_match.
struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
};

struct Failure {
    std::regex pattern;
    Answer answer;
    // Counts how many more requests this failure answers; handle removes the entry once it reaches
    // zero.
    int remaining;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    // With duplicate header names, the first one recorded wins.
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryValue(const std::string& name) const {
    auto it = query.find(name);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

std::optional<nlohmann::json> RecordedRequest::json() const {
    // Parses without exceptions, so an empty or invalid body yields nullopt instead of throwing.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

Answer Answer::json(const nlohmann::json& body, int status) {
    Answer a;
    a.status = status;
    a.body = body.dump();
    return a;
}

Answer Answer::envelope(const nlohmann::json& body, int code, const std::string& message) {
    return json({{"header", {{"response_code", code}, {"message", message}}}, {"body", body}});
}

Answer Answer::bodyOnly(const nlohmann::json& body) { return json({{"body", body}}); }

Answer Answer::plain(int status, std::string body) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    // An empty body leaves the content type empty, which makes send set no content at all.
    a.contentType = a.body.empty() ? "" : "text/plain";
    return a;
}

Answer Answer::malformed(int status) {
    Answer a;
    a.status = status;
    // Truncated JSON, so clients reach their parse-error path.
    a.body = "{\"header\": {\"response_code\": 200,";  // cut off in the middle
    return a;
}

Answer Answer::empty(int status) {
    Answer a;
    a.status = status;
    return a;
}

Answer Answer::dropped(Drop how) {
    // The filler lengthens the body so the drop points differ. For a 300-byte body, midBody cuts
    // at 150 and nearEnd at 297.
    Answer a = json({{"header", {{"response_code", 200}, {"message", "OK"}}}, {"body", {{"filler", std::string(256, 'x')}}}});
    a.drop = how;
    return a;
}

Answer Answer::delayed(std::chrono::milliseconds delay, Answer then) {
    then.delay = delay;
    return then;
}

// The status is left at its default; only the type, body and optional filename are set.
Answer Answer::file(std::string bytes, std::string filename) {
    Answer a;
    a.contentType = "application/octet-stream";
    a.body = std::move(bytes);
    if (!filename.empty())
        a.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + filename + "\"");
    return a;
}

Answer Answer::redirect(int status, std::string location) {
    Answer a = plain(status, "moved");
    a.headers.emplace_back("Location", std::move(location));
    return a;
}

struct FakeService::Impl {
    httplib::Server server;
    std::thread thread;
    std::atomic<int> port{0};
    std::string host = "127.0.0.1";

    mutable std::mutex mutex;
    std::vector<Route> routes;
    std::vector<Failure> failures;
    std::vector<RecordedRequest> records;

    // Pauses end early when the service stops.
    std::mutex sleepMutex;
    std::condition_variable sleepCv;
    bool stopping = false;

    // Returns false once stopping is set. A zero or negative delay skips the wait but still
    // reports a stop.
    bool pause(std::chrono::milliseconds d) {
        if (d.count() <= 0) return !stopping;
        std::unique_lock lock(sleepMutex);
        sleepCv.wait_for(lock, d, [this] { return stopping; });
        return !stopping;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // The request is recorded before matching, so failures and 404s appear in the records too.
        RecordedRequest record;
        record.method = req.method;
        record.path = req.path;
        for (const auto& [k, v] : req.params) record.query.emplace(k, v);
        for (const auto& [k, v] : req.headers) record.headers.emplace_back(k, v);
        record.body = req.body;
        record.remoteAddress = req.remote_addr;

        std::optional<Answer> answer;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            records.push_back(record);
            // Failures are tried in the order they were added; the first match with uses left
            // wins.
            for (auto& f : failures) {
                if (f.remaining > 0 && std::regex_match(req.path, f.pattern)) {
                    --f.remaining;
                    answer = f.answer;
                    break;
                }
            }
            // This also drops failures queued with zero or negative times, so those never fire.
            std::erase_if(failures, [](const Failure& f) { return f.remaining <= 0; });
            if (!answer) {
                // Routes are searched newest first, so later routes override earlier ones,
                // including the defaults.
                for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                    if ((it->method == "*" || it->method == req.method) && std::regex_match(req.path, it->pattern)) {
                        handler = it->handler;
                        break;
                    }
                }
            }
        }
        // The handler runs outside the lock; a handler that calls requests() or route() would
        // otherwise deadlock on the non-recursive mutex.
        if (!answer) {
            answer = handler ? handler(record) : Answer::plain(404, "No route for " + req.method + " " + req.path);
        }
        send(*answer, res);
    }

    void send(const Answer& a, httplib::Response& res) {
        // If the service stops during the delay, only a 503 status is sent.
        if (!pause(a.delay)) {
            res.status = 503;
            return;
        }
        res.status = a.status;
        for (const auto& [k, v] : a.headers) res.set_header(k, v);
        auto body = std::make_shared<std::string>(a.body);
        if (a.drop == Answer::Drop::none && a.chunkSize == 0) {
            if (!body->empty() || !a.contentType.empty()) res.set_content(*body, a.contentType);
            return;
        }
        // Bytes sent before closing. For a 1000-byte body: afterHeaders 0, midBody 500, nearEnd
        // 1000 − 10 = 990. For a 50-byte body, nearEnd is 49 because at least one byte is held
        // back.
        std::size_t limit = a.drop == Answer::Drop::afterHeaders ? 0
                          : a.drop == Answer::Drop::midBody   ? body->size() / 2
                          : a.drop == Answer::Drop::nearEnd   ? body->size() - std::max<std::size_t>(1, body->size() / 100)
                                                              : body->size();
        // A chunk size of 0 sends everything up to the limit in one write.
        std::size_t chunk = a.chunkSize == 0 ? body->size() : a.chunkSize;
        auto pauseFor = a.chunkDelay;
        // The provider announces the full body size, so a client sees the connection close before
        // the promised Content-Length.
        res.set_content_provider(
            body->size(), a.contentType.empty() ? "application/octet-stream" : a.contentType,
            [this, body, limit, chunk, pauseFor](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= limit) return false;  // closes the connection short of the promised length
                std::size_t n = std::min({length, chunk, limit - offset});
                // The pause comes between chunks, never before the first; a stop during it aborts
                // the transfer.
                if (offset > 0 && !pause(pauseFor)) return false;
                sink.write(body->data() + offset, n);
                return true;
            });
    }
};

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
    // Registering the same handler for all six methods sends all routing through handle instead of
    // httplib's own routing.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
    impl_->server.Patch(".*", handler);
    impl_->server.Delete(".*", handler);
    impl_->server.Options(".*", handler);
    // One request per connection, so stopping never waits for an idle keep-alive connection.
    impl_->server.set_keep_alive_max_count(1);
    // Defaults are installed first, so any route added later takes precedence.
    installDefaultRoutes(*this);
    installTunnelRoutes();
}

FakeService::~FakeService() { stop(); }

bool FakeService::start(std::uint16_t port, const std::string& host) {
    // A running service returns true without rebinding, keeping its earlier port and host.
    if (impl_->thread.joinable()) return true;
    {
        std::lock_guard lock(impl_->sleepMutex);
        impl_->stopping = false;
    }
    impl_->host = host;
    // Port 0 lets the server pick a free port; a failed fixed bind maps to -1 and returns false.
    int bound = port == 0 ? impl_->server.bind_to_any_port(host)
                          : (impl_->server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return false;
    impl_->port = bound;
    // start then busy-waits until the server is listening, so requests made right after start are
    // served.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void FakeService::stop() {
    {
        std::lock_guard lock(impl_->sleepMutex);
        impl_->stopping = true;
    }
    impl_->sleepCv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t FakeService::port() const { return static_cast<std::uint16_t>(impl_->port.load()); }

std::string FakeService::baseURL() const {
    const bool v6 = impl_->host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + impl_->host + "]" : impl_->host) + ":" + std::to_string(port());
}

void FakeService::route(const std::string& method, const std::string& pathPattern, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // The pattern is compiled here, so an invalid regex throws std::regex_error at registration.
    impl_->routes.push_back(Route{method, std::regex(pathPattern), std::move(handler)});
}

void FakeService::route(const std::string& method, const std::string& pathPattern, Answer answer) {
    // The answer is captured by value and returned unchanged for every request.
    route(method, pathPattern, [answer](const RecordedRequest&) { return answer; });
}

void FakeService::failNext(const std::string& pathPattern, Answer answer, int times) {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.push_back(Failure{std::regex(pathPattern), std::move(answer), times});
}

void FakeService::clearFailures() {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.clear();
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so callers can read it while new requests arrive.
    return impl_->records;
}

// Compares against the path alone, without the query string.
std::vector<RecordedRequest> FakeService::requestsTo(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->records)
        if (r.path == path) out.push_back(r);
    return out;
}

void FakeService::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->records.clear();
}

}  // namespace morvex::fake
