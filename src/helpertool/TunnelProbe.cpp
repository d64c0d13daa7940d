/*
 * Sends ICMP echo requests through one interface on a raw socket whose replies are never read,
 * only drained before each send. open returns a ready probe or nothing, and closes the socket
 * itself when binding fails. send builds a 16-byte echo with a fixed identifier and a rising
 * sequence number.
 */
#include "TunnelProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace morvex::helper {

namespace {

unsigned short checksum(const unsigned char* data, std::size_t size) {
    unsigned long sum = 0;
    // Adds the data as big-endian 16-bit words.
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<unsigned>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high byte of a word whose low byte is zero.
    if (size % 2) sum += static_cast<unsigned>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<unsigned short>(~sum);
}

}  // namespace

std::unique_ptr<TunnelProbe> TunnelProbe::open(const std::string& interfaceName) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd < 0) return nullptr;
    // Nothing but the echo replies of this probe need reach it; a small buffer bounds the rest.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                     static_cast<socklen_t>(interfaceName.size())) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TunnelProbe>(new TunnelProbe(fd));
}

TunnelProbe::~TunnelProbe() {
    if (fd_ >= 0) ::close(fd_);
}

bool TunnelProbe::send(const std::string& address) {
    char drop[2048];
    // Reads until recv returns 0 or fails, as it does at once on an empty queue, since
    // MSG_DONTWAIT keeps it from blocking.
    while (::recv(fd_, drop, sizeof drop, MSG_DONTWAIT) > 0) {
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
    // An 8-byte ICMP header followed by 8 zero bytes of payload.
    unsigned char packet[16] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = 0x4d;  // identifier
    packet[5] = 0x56;
    // The sequence wraps from 65535 to 0.
    ++sequence_;
    packet[6] = static_cast<unsigned char>(sequence_ >> 8);
    packet[7] = static_cast<unsigned char>(sequence_);
    // The sum is taken while the checksum field is still zero, then written big-endian into bytes
    // 2 and 3.
    const unsigned short sum = checksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);
    // True only when the whole packet was sent.
    return ::sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(sizeof packet);
}

}  // namespace morvex::helper
