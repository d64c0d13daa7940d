#include "foundation/FreedMemory.h"

#include <malloc.h>

namespace morvex::memory {

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace morvex::memory
