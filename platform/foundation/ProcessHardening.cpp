#include "foundation/ProcessHardening.h"

#include <stdlib.h>
#include <sys/prctl.h>

namespace morvex {

bool hardenProcess() {
    // Interpreted, a regular expression runs from the library's own code.
    ::setenv("QT_ENABLE_REGEXP_JIT", "0", 1);
    // No GL in this process, whatever the desktop offers.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    ::setenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none", 1);
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}

}  // namespace morvex
