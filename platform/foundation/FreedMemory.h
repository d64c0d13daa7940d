#pragma once
// After a burst of many small allocations that are then freed (a large list read, converted and
// dropped), the C library keeps the freed space for the process's later allocations, and the
// resident size stays at the burst's peak. This hands the wholly free pages back to the system.
// It walks the heap: call it once after such a burst, not routinely.
namespace morvex::memory {

void returnFreedMemory();

}  // namespace morvex::memory
