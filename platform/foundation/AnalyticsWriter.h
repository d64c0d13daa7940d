#pragma once
// The analytics client's file writer. It keeps the client's file on a serial queue of its own, so
// that no caller waits for the disk: each change is one line appended there (one write for all the
// lines waiting). The writer keeps its own account of what the file says — the event texts are
// shared with the client, not copied — so that it can rewrite the file by itself (to a temporary
// file, flushed, renamed over) once removals make up most of it, or when the file must start afresh.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/AnalyticsFile.h"

namespace morvex {

class DispatchQueue;

class AnalyticsWriter {
public:
    struct Change {
        enum class Kind { Event, Removed, Identity, SuperProperties, Rewrite } kind;
        std::shared_ptr<const std::string> text;  // the event, the identifier or the super properties
        std::size_t count = 0;                    // events removed
    };

    // `fileBytes` is the size of the file as read, when it is to be appended to; 0 starts it afresh.
    AnalyticsWriter(std::filesystem::path file, const analyticsfile::Contents& start, std::size_t fileBytes);
    // Writes what was posted before returning.
    ~AnalyticsWriter();
    AnalyticsWriter(const AnalyticsWriter&) = delete;
    AnalyticsWriter& operator=(const AnalyticsWriter&) = delete;

    // Any thread; costs the same however much is queued.
    void post(Change change);

    // Waits until everything posted so far is written.
    void drain();

private:
    struct Disk;

    std::shared_ptr<Disk> disk_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace morvex
