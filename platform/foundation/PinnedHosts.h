#pragma once
// Addresses the HTTP session connects to for a host name instead of asking the resolver. While
// the kill switch's table holds the network, a lookup outside the tunnel is dropped (and must be:
// it would tell the network which service the machine uses); the firewall manager records here the
// addresses it let through for the service's hosts, resolved while a tunnel carried the lookup, and
// forgets them when its table goes. The certificate is still checked against the host name.
//
// Threads: any; every call takes one lock.
#include <optional>
#include <string>
#include <vector>

namespace morvex::pinned_hosts {

// The addresses to use for `host` from now on (none: ask the resolver again).
void set(const std::string& host, std::vector<std::string> addresses);
void clear();
// The first address recorded for `host`, if any.
std::optional<std::string> addressOf(const std::string& host);

}  // namespace morvex::pinned_hosts
