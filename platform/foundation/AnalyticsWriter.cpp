/*
 * Keeps the analytics queue file in step with the client from a serial writer queue. post adds
 * each change to a pending list under the mutex and schedules a writePending run only when none is
 * waiting. That run takes the whole list, updates the writer's own copy of events, identity and
 * super properties, and appends all the new lines in one write loop. The file is rewritten whole
 * from that copy when an append fails, when the file is not known to be whole, or when it has
 * grown past twice its live contents plus slack.
 */
#include "foundation/AnalyticsWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace morvex {

namespace {
// How far the file may outgrow what it holds (twice that, and this much more) before it is rewritten.
constexpr std::size_t kRewriteSlack = 64u << 10;
}  // namespace

struct AnalyticsWriter::Disk {
    std::filesystem::path file;
    std::mutex mutex;  // guards `pending` and `scheduled`
    std::vector<Change> pending;
    bool scheduled = false;

    // Writer queue only.
    std::deque<std::shared_ptr<const std::string>> events;
    std::size_t eventBytes = 0;  // their lines, line ends included
    std::string identity;
    std::string superProperties;
    std::size_t fileBytes = 0;  // 0: the file is not known to be whole, rewrite before appending
    int fd = -1;

    ~Disk() {
        if (fd >= 0) ::close(fd);
    }

    std::size_t liveBytes() const {
        return analyticsfile::kMagic.size() + eventBytes + identity.size() + superProperties.size() + 8;
    }

    void writePending() {
        std::vector<Change> changes;
        {
            std::lock_guard lock(mutex);
            // Clearing scheduled under the same lock lets a post that arrives during this run
            // schedule the next one.
            changes.swap(pending);
            scheduled = false;
        }
        std::string lines;
        bool rewrite = fileBytes == 0;
        for (auto& c : changes) {
            switch (c.kind) {
                case Change::Kind::Event:
                    lines += analyticsfile::eventLine(*c.text);
                    // Counted as the text plus 3 bytes, as in the constructor and on removal, so
                    // eventBytes returns to zero when the queue empties.
                    eventBytes += c.text->size() + 3;
                    events.push_back(std::move(c.text));
                    break;
                case Change::Kind::Removed: {
                    // Clamped to the events held, and the clamped count is what the line records.
                    const std::size_t n = std::min(c.count, events.size());
                    for (std::size_t i = 0; i < n; ++i) {
                        eventBytes -= events.front()->size() + 3;
                        events.pop_front();
                    }
                    lines += analyticsfile::removedLine(n);
                    break;
                }
                case Change::Kind::Identity:
                    identity = *c.text;
                    lines += analyticsfile::identityLine(identity);
                    break;
                case Change::Kind::SuperProperties:
                    superProperties = *c.text;
                    lines += "S " + superProperties + "\n";
                    break;
                case Change::Kind::Rewrite: rewrite = true; break;
            }
        }
        // A failed append leaves the file unlike the account kept here, so it is rewritten from
        // that account.
        if (!rewrite && !append(lines)) rewrite = true;
        // Example: with 100000 live bytes the file is rewritten once it passes 265536 bytes, which
        // is twice that plus 65536.
        if (rewrite || fileBytes > 2 * liveBytes() + kRewriteSlack) rewriteWhole();
    }

    bool append(const std::string& lines) {
        if (lines.empty()) return true;
        // Opened lazily and kept open between runs; O_NONBLOCK and O_NOCTTY keep a FIFO or
        // terminal at that path from blocking the writer or becoming its controlling terminal.
        if (fd < 0) fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
        const char* p = lines.data();
        std::size_t left = lines.size();
        while (fd >= 0 && left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (fd >= 0 && left == 0) {
            fileBytes += lines.size();
            return true;
        }
        log::nslog("Analytics: cannot append to " + file.string() + ": " + std::strerror(errno));
        // A line cut off in the middle would read as damage once more lines follow it.
        if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(fileBytes)) == 0) return false;
        // When truncation fails the file's length is unknown, so 0 forces a rewrite before the
        // next append.
        fileBytes = 0;
        return false;
    }

    void rewriteWhole() {
        std::string text(analyticsfile::kMagic);
        text += analyticsfile::identityLine(identity);
        text += "S " + superProperties + "\n";
        for (const auto& e : events) text += analyticsfile::eventLine(*e);
        // Closed because the atomic write replaces the file, and an open descriptor would not
        // follow the replacement; the next append reopens it.
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!paths::writeFileAtomically(file, text, 0600)) {
            log::nslog("Analytics: cannot write " + file.string());
            fileBytes = 0;  // try again with the next change
            return;
        }
        fileBytes = text.size();
    }
};

AnalyticsWriter::AnalyticsWriter(std::filesystem::path file, const analyticsfile::Contents& start, std::size_t fileBytes)
    : disk_(std::make_shared<Disk>()), queue_(DispatchQueue::serial("com.morvex.analytics.writer")) {
    disk_->file = std::move(file);
    disk_->fileBytes = fileBytes;
    disk_->events = start.events;
    for (const auto& e : disk_->events) disk_->eventBytes += e->size() + 3;
    disk_->identity = start.distinctId;
    disk_->superProperties = analyticsfile::dump(start.superProperties);
    if (fileBytes == 0) post({Change::Kind::Rewrite, nullptr, 0});
}

AnalyticsWriter::~AnalyticsWriter() { queue_.reset(); }

void AnalyticsWriter::post(Change change) {
    bool schedule;
    {
        std::lock_guard lock(disk_->mutex);
        disk_->pending.push_back(std::move(change));
        // Only the post that finds no run scheduled queues one; later posts join its pending list,
        // so each post costs the same however much is waiting.
        schedule = !std::exchange(disk_->scheduled, true);
    }
    // The job holds its own reference, which keeps the Disk alive while the job waits, even after
    // the writer is gone.
    if (schedule) queue_->async([disk = disk_] { disk->writePending(); });
}

void AnalyticsWriter::drain() {
    // An empty job on the serial queue returns only after every job queued before it has run.
    queue_->sync([] {});
}

}  // namespace morvex
