#pragma once
// What a program that talks to the privileged helper does for itself at its start. The helper
// checks the caller's program and process when the connection opens; afterwards nothing but the
// process itself should be able to act in it.
namespace morvex {

// Makes the process non-dumpable: no other process of the same user may attach to it with
// ptrace or read its memory, and it leaves no core file. Answers whether that took effect.
//
// It also keeps the process's code in files: the helper refuses a caller that runs code from
// memory no file backs (src/helpertool/README.md says why), so the process must make none. It
// sets, over any value the environment gave (Qt reads each once, when first needed, so this is
// called first in main):
// - QT_ENABLE_REGEXP_JIT=0: Qt compiles every QRegularExpression (alerts, notices, list filters,
//   Qt's own) with PCRE2's JIT into anonymous executable memory otherwise;
// - QT_XCB_GL_INTEGRATION=none and QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none: the widgets draw by
//   raster and the web engine in software (platform/webengine), but the engine asks the platform
//   whether it has GL, which loads the GL libraries, and those make executable stubs (libglvnd)
//   or compile shaders into anonymous memory (Mesa's llvmpipe).
// The variables pass on to the programs this one starts (the sign-in window, whose pages draw in
// software anyway, and the web engine's own processes).
bool hardenProcess();

}  // namespace morvex
