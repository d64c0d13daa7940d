#pragma once
// Local stream sockets whose every read names the process that sent it: the helper's connections
// and the sign-in window's channel, where only one process may speak on each end.
#include <sys/types.h>

#include <cstddef>

namespace morvex::peer {

// Has the kernel attach the sender's credentials to what arrives on `fd` (a listening socket hands
// the option on to the connections it accepts).
void passCredentials(int fd);

// Reads from such a socket, as recv would. The kernel never joins bytes of different senders in
// one read; bytes sent by any process but `sender` fail with EPERM (nothing of them is handed
// out). Descriptors sent along are closed at once, never used.
ssize_t receiveFrom(int fd, char* buffer, std::size_t size, pid_t sender);

}  // namespace morvex::peer
