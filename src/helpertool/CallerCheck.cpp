#include "CallerCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include "CallerProcess.h"
#include "CodeSignature.h"
#include "HelperLog.h"
#include "foundation/FrameCodec.h"
#include "foundation/Log.h"

namespace morvex::helper {

namespace {

Error checkError(std::string message) { return Error("CodesignCheckError", 1, std::move(message)); }

std::optional<SignedProgram> procCode(const std::string& link) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(link, ec);
    if (ec || target.empty()) return std::nullopt;
    // The bytes come through the link (the program the process really runs); the signature
    // lies beside the file the program was started from.
    return SignedProgram{link, target.string() + std::string(kSignatureSuffix)};
}

}  // namespace

// The running program of a bound process: the file its exe names, opened through the process's
// own /proc directory (never by a path an attacker could swap), and where its signature lies.
std::optional<SignedProgram> boundCode(const BoundProcess& caller) {
    char target[4096];
    const ssize_t n = ::readlinkat(caller.procDir(), "exe", target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
    const int fd = ::openat(caller.procDir(), "exe", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    const std::string program(target, static_cast<std::size_t>(n));
    return SignedProgram{program, program + std::string(kSignatureSuffix),
                      std::shared_ptr<const int>(new int(fd), [](const int* f) {
                          ::close(*f);
                          delete f;
                      })};
}

CallerCheck::Locator CallerCheck::procLocator() {
    Locator locator{[] { return procCode("/proc/self/exe"); }, nullptr, nullptr, systemLibraryFolders(), true};
    // The helper's bundle: the folder above the one its program lies in.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.has_parent_path()) locator.trustedFolders.push_back(self.parent_path().parent_path());
    return locator;
}

Result<SignedProgram> CallerCheck::secStaticCodeSelf() const {
    trace("@CODESIGN secStaticCodeSelf");
    trace("@CODESIGN executeSecFunction");
    auto code = locator_.self ? locator_.self() : std::nullopt;
    if (!code) return fail(checkError("SecCode returned empty from SecCodeCopySelf"));
    trace("@CODESIGN executeSecFunction");  // its static code
    return *code;
}

Result<SignedProgram> CallerCheck::secStaticCode(pid_t pid, const BoundProcess* caller) const {
    trace("@CODESIGN secStaticCode forPID");
    trace("@CODESIGN executeSecFunction");
    std::optional<SignedProgram> code;
    if (locator_.throughProcess) code = caller ? boundCode(*caller) : std::nullopt;
    else if (locator_.guest && pid > 0) code = locator_.guest(pid);
    if (!code) return fail(checkError("SecCode returned empty from SecCodeCopyGuestWithAttributes"));
    trace("@CODESIGN executeSecFunction");  // its static code
    return *code;
}

Result<std::vector<std::string>> CallerCheck::codeSigningCertificates(const SignedProgram& code,
                                                                      Deadline deadline) const {
    trace("@CODESIGN codeSigningCertificates(forStaticCode ");
    trace("@CODESIGN secCodeInfo(forStaticCode ");
    trace("@CODESIGN isValid secStaticCode");
    trace("@CODESIGN executeSecFunction");
    auto info = verdicts_->check(code.code, code.signature, deadline, code.opened ? *code.opened : -1);
    if (!info) return fail(checkError(info.error().localizedDescription()));
    trace("@CODESIGN executeSecFunction");  // the signing information
    return info->certificates;
}

std::optional<CallerRefusal> CallerCheck::processProblem(pid_t pid, const BoundProcess* caller) const {
    if (locator_.throughProcess) {
        if (!caller) return CallerRefusal{wire::kRefusalOther, "the caller's process cannot be found"};
        auto refusal = callerProcessRefusal(caller->procDir(), locator_.trustedFolders);
        // Whatever was read came from the caller only if it is still there.
        if (!refusal && !caller->alive()) refusal = CallerRefusal{wire::kRefusalOther, "the caller's process has ended"};
        return refusal;
    }
    if (!locator_.process) return std::nullopt;
    const auto dir = pid > 0 ? locator_.process(pid) : std::nullopt;
    if (!dir) return CallerRefusal{wire::kRefusalOther, "the caller's process cannot be found"};
    return callerProcessRefusal(*dir, locator_.trustedFolders);
}

std::optional<CallerRefusal> CallerCheck::refusal(const BoundProcess& caller) const { return check(caller.pid(), &caller); }

std::optional<CallerRefusal> CallerCheck::refusal(pid_t pid) const {
    if (!locator_.throughProcess) return check(pid, nullptr);
    auto bound = BoundProcess::ofPid(pid);
    if (!bound) {
        print("Caller refused: " + bound.error().message);
        return CallerRefusal{wire::kRefusalOther, bound.error().message};
    }
    return check(pid, &*bound);
}

std::optional<CallerRefusal> CallerCheck::check(pid_t pid, const BoundProcess* caller) const {
    const Deadline deadline = std::chrono::steady_clock::now() + deadline_;
    // A refusal of the caller's process, or an error of the signature steps (whose own program
    // failed tells `ownFailed`).
    bool ownFailed = false;
    auto answer = [&]() -> Result<std::optional<CallerRefusal>> {
        ownFailed = true;
        auto self = secStaticCodeSelf();
        if (!self) return fail(self.error());
        auto own = codeSigningCertificates(*self, deadline);
        if (!own) return fail(own.error());
        ownFailed = false;
        auto guest = secStaticCode(pid, caller);
        if (!guest) return fail(guest.error());
        auto theirs = codeSigningCertificates(*guest, deadline);
        if (!theirs) return fail(theirs.error());
        if (*own != *theirs)
            return CallerRefusal{wire::kRefusalSignature, "the program is signed by another key than the helper's"};
        // Looked at last, so that whatever the process had loaded by the time its program was
        // judged is seen.
        return processProblem(pid, caller);
    }();
    if (answer) {
        if (*answer) {
            SystemLog::info("@Helper caller refused: " + (*answer)->reason);
            print("Caller refused: " + (*answer)->reason);
        }
        return *answer;
    }
    if (tracing()) {
        SystemLog::info("@Helper Code signing check failed with error");
        print("Code signing check failed with error");
    }
    logError("Code signing check failed with error: " + answer.error().localizedDescription());
    if (ownFailed) return CallerRefusal{wire::kRefusalOther, "the helper cannot check its own program"};
    return CallerRefusal{wire::kRefusalSignature, answer.error().localizedDescription()};
}

}  // namespace morvex::helper
