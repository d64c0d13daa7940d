/*
 * Maps the two assertion calls onto the shared SleepInhibitor. Only idle sleep kept off at level
 * on is accepted, and the name is passed on as the hold's reason.
 */
#include "appkit/PowerAssertion.h"

namespace morvex::appkit {

SleepInhibitor::Answer IOPMAssertionCreateWithName(std::string_view type, std::uint32_t level, std::string_view name,
                                                   SleepInhibitor::Id& id) {
    if (type != kPreventIdleSleep || level != kAssertionLevelOn) return SleepInhibitor::Answer::badArgument;
    return SleepInhibitor::shared().hold(name, id);
}

SleepInhibitor::Answer IOPMAssertionRelease(SleepInhibitor::Id id) { return SleepInhibitor::shared().release(id); }

}  // namespace morvex::appkit
