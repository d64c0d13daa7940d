#include "foundation/FreedMemory.h"

#include <malloc.h>

namespace morvex::memory {

void returnFreedMemory() { ::malloc_trim(0); }

void limitAllocationArenas() { ::mallopt(M_ARENA_MAX, 4); }

}  // namespace morvex::memory
