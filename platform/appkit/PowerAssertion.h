#pragma once
// The two power-assertion calls the general preferences and the application delegate are written
// against, kept under the names those screens use: a thin layer over SleepInhibitor (a logind
// inhibitor lock). The one request it holds is idle sleep kept off ("PreventUserIdleSystemSleep")
// at the level "on" (255); anything else is a bad argument.
#include <cstdint>
#include <string_view>

#include "appkit/SleepInhibitor.h"

namespace morvex::appkit {

inline constexpr std::string_view kPreventIdleSleep = "PreventUserIdleSystemSleep";
inline constexpr std::uint32_t kAssertionLevelOff = 0;
inline constexpr std::uint32_t kAssertionLevelOn = 255;

// SleepInhibitor::shared().hold(name, id) for that one request.
SleepInhibitor::Answer IOPMAssertionCreateWithName(std::string_view type, std::uint32_t level, std::string_view name,
                                                   SleepInhibitor::Id& id);
// SleepInhibitor::shared().release(id).
SleepInhibitor::Answer IOPMAssertionRelease(SleepInhibitor::Id id);

}  // namespace morvex::appkit
