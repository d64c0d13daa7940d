#pragma once
// After a burst of many small allocations that are then freed (a large list read, converted and
// dropped), the C library keeps the freed space for the process's later allocations, and the
// resident size stays at the burst's peak. This hands the wholly free pages back to the system.
// It walks the heap: call it once after such a burst, not routinely.
namespace morvex::memory {

void returnFreedMemory();

// The C library gives back the free space at the end of a thread's arena once it outgrows a
// threshold, and raises that threshold to twice the largest block it has handed back to the system
// (up to 64 MB). After the first large list is freed, the arenas of the threads that copied it
// (foundation/ChunkedWork.h) keep their emptied ends for good, and no trim reaches them: at 100,000
// locations the application held 182 to 218 MB at its dashboard, over 40 MB of it the free ends of
// three arenas. This fixes the thresholds instead: blocks of 32 MB and more are mapped on their
// own, and an arena's free end over 4 MB is given back (154 to 163 MB). It also keeps the arenas
// to eight: the library's own limit, eight a processor, left 225 to 232 MB, and with four the
// locations tab's first visit at 100,000 took 676 to 886 ms against 560 to 716 with eight.
// Called first thing in a program's main, before any thread starts.
void setUpAllocator();

}  // namespace morvex::memory
