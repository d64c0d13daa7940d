#pragma once
// After a burst of many small allocations that are then freed (a large list read, converted and
// dropped), the C library keeps the freed space for the process's later allocations, and the
// resident size stays at the burst's peak. This hands the wholly free pages back to the system.
// It walks the heap: call it once after such a burst, not routinely.
namespace morvex::memory {

void returnFreedMemory();

// The C library gives a thread that allocates while another does an arena of its own, up to eight
// a processor. Work split over threads (foundation/ChunkedWork.h) then leaves, in each arena, the
// freed space of its temporaries between what lives on, which no trim gives back: at 100,000
// locations the application held 232 to 237 MB at its dashboard with an arena for each of eight
// threads, 164 to 207 MB with four. Two held about as much, and the threads copying a long list
// then waited on them (the locations tab's first visit took over a second). Called first thing in
// a program's main, before any thread starts: four arenas for the whole process.
void limitAllocationArenas();

}  // namespace morvex::memory
