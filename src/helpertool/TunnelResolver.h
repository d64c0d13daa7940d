#pragma once
// The system's resolvers while a tunnel runs: names are resolved by the tunnel's own resolvers,
// through the tunnel, and what the system used before comes back when the tunnel ends.
//
// Two ways, chosen when a tunnel comes up:
// - systemd-resolved, where it runs in the helper's own network namespace: the tunnel's link gets
//   the resolvers (SetLinkDNS), "~." as its routing domain (every name goes to it) and the default
//   route for names (SetLinkDomains, SetLinkDefaultRoute), over the system bus; the end reverts the
//   link (RevertLink), and resolved forgets a link that goes away by itself, so a helper that died
//   leaves nothing behind once its engine's interface is gone.
// - otherwise the resolver file (/etc/resolv.conf): a copy of it is saved in the state directory
//   first (written whole and synced), then the file is rewritten in place (it may be a bind mount,
//   which a rename would fail on) with the tunnel's resolvers alone. The end writes the copy back;
//   a helper that died puts it back at its next start (`recover`). Either only while the file still
//   holds what the helper wrote: a file someone rewrote meanwhile is theirs, and is left alone.
// The file the helper writes holds its own header line and "nameserver" lines of addresses it
// checked itself (IPv4, inet_ntop's form): no text of a caller reaches it.
//
// Threads: one caller at a time (the provider's thread).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"

namespace morvex::helper {

class TunnelResolver {
public:
    struct Options {
        std::filesystem::path file = "/etc/resolv.conf";
        // The copy of the file as it was before the tunnel, in the helper's state directory.
        std::filesystem::path saved = "/var/lib/com.morvex.mac.vpn.helpertool/resolv.conf.saved";
        // Ask systemd-resolved first (off: the file alone, as tests in namespaces of their own use).
        bool useResolved = true;
    };

    explicit TunnelResolver(Options options);
    ~TunnelResolver();
    TunnelResolver(const TunnelResolver&) = delete;
    TunnelResolver& operator=(const TunnelResolver&) = delete;

    // Puts back what a helper that ended without its restore left in the file.
    void recover();
    // Names resolve through `resolvers` (IPv4 addresses) on the tunnel's interface from now on.
    // Returns how ("systemd-resolved" or the file's path).
    Result<std::string> apply(const std::string& interfaceName, const std::vector<std::string>& resolvers);
    // Puts back what `apply` changed; nothing when it changed nothing.
    void restore();

    // The first line of every file the helper writes.
    static constexpr const char* kHeader = "# MorvexVPN: the tunnel's resolvers; the previous file comes back when it ends";

private:
    Result<void> applyToFile(const std::vector<std::string>& resolvers);
    void restoreFile();

    Options options_;
    std::optional<int> resolvedLink_;  // the interface index resolved was told about
    bool fileWritten_ = false;
};

}  // namespace morvex::helper
