#pragma once
// Keeping the machine awake: a hold is a logind inhibitor lock ("sleep:idle", mode "block") taken
// on the system bus. logind keeps the lock for as long as the file descriptor it handed out stays
// open; releasing the hold closes it. Identifiers are never reused, so an identifier released once
// is simply unknown afterwards.
//
// Threads: main thread (the inhibitor call waits for logind's answer, as taking the lock must).
#include <QDBusConnection>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace morvex::appkit {

class SleepInhibitor {
public:
    using Id = std::uint32_t;
    enum class Answer {
        done,
        refused,      // logind answered with an error, or its descriptor could not be kept
        unsupported,  // no system bus, or no logind on it: asking again cannot help
        unknownId,    // released: no hold with that identifier
        badArgument,  // a request this layer does not know how to hold
    };

    // The process's holds, on the system bus.
    static SleepInhibitor& shared();
    // Holds taken on the given bus (tests run a logind of their own).
    SleepInhibitor(const QDBusConnection& bus, std::string applicationName);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the lock, with `why` as the reason the desktop lists beside the application; on
    // success `id` names it.
    Answer hold(std::string_view why, Id& id);
    Answer release(Id id);
    bool isHeld(Id id) const { return locks_.count(id) != 0; }
    std::size_t heldCount() const { return locks_.size(); }

private:
    QDBusConnection bus_;
    std::string applicationName_;
    std::map<Id, int> locks_;  // identifier → the inhibitor's file descriptor
    Id next_ = 1;
};

}  // namespace morvex::appkit
