#include "TunnelSendWatch.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvex::helper {

namespace {

// What the filter keeps of a sent packet: that one went out is all that is asked.
constexpr unsigned kKeptBytes = 4;

std::unique_ptr<TunnelSendWatch> failed(int fd, std::string* why, const char* step) {
    if (why) *why = std::string(step) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
}

}  // namespace

std::unique_ptr<TunnelSendWatch> TunnelSendWatch::open(const std::string& interfaceName, std::string* why) {
    const unsigned index = ::if_nametoindex(interfaceName.c_str());
    if (index == 0) return failed(-1, why, "no such interface");
    // Protocol 0: the socket receives nothing until it is bound, after its filter is in place.
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failed(fd, why, "packet socket");
    // Outgoing packets, kept to their first bytes; everything else (what the server sends) dropped.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kKeptBytes),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) return failed(fd, why, "filter");
    // Only the first packet matters: the smallest buffer bounds the rest.
    const int small = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_ALL);
    at.sll_ifindex = static_cast<int>(index);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return failed(fd, why, "bind");
    return std::unique_ptr<TunnelSendWatch>(new TunnelSendWatch(fd));
}

TunnelSendWatch::~TunnelSendWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool TunnelSendWatch::sent() {
    bool any = false;
    char drop[kKeptBytes];
    while (::recv(fd_, drop, sizeof drop, MSG_DONTWAIT | MSG_TRUNC) >= 0) any = true;
    return any;
}

}  // namespace morvex::helper
