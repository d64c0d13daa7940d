/*
 * Thin wrappers over glibc's malloc_trim and mallopt, with the thresholds the header gives.
 */
#include "foundation/FreedMemory.h"

#include <malloc.h>

namespace morvex::memory {

void returnFreedMemory() { ::malloc_trim(0); }

void setUpAllocator() {
    ::mallopt(M_ARENA_MAX, 8);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

}  // namespace morvex::memory
