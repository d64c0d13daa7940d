/*
 * Switches on credential passing for a socket, then reads through recvmsg, comparing the process
 * ID the kernel attached with the expected sender and closing any descriptors that came along.
 */
#include "foundation/PeerSocket.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace morvex::peer {

void passCredentials(int fd) {
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one);
}

ssize_t receiveFrom(int fd, char* buffer, std::size_t size, pid_t sender) {
    iovec iov{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec, so none leaks into a child
    // process before the loop below closes it.
    const ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    // An error or the end of the stream (0) is passed on as recv would give it, with no sender
    // check.
    if (n <= 0) return n;
    pid_t from = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred u{};
            std::memcpy(&u, CMSG_DATA(c), sizeof u);
            from = u.pid;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            // Descriptors a peer sends along are never used: they must not pile up here.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
                if (passed >= 0) ::close(passed);
            }
        }
    }
    // A read that carried no credentials leaves from at 0 and is refused just like one sent by
    // another process.
    if (from <= 0 || from != sender) {
        errno = EPERM;
        return -1;
    }
    return n;
}

}  // namespace morvex::peer
