#pragma once
// Wakes the provider when a quiet tunnel's user sends: a packet socket on the tunnel's interface
// whose classic BPF filter passes only the packets the interface sends (the kernel's packet type
// PACKET_OUTGOING), cut to their first bytes. Opened only while the tunnel is quiet and closed at
// the first such packet, so a busy tunnel's packets are never copied to the helper; what reaches
// the socket is dropped unread (its payload is never looked at). The helper's own echoes are sent
// only while it asks, when no watch is open.
//
// Root code: it binds to the helper's own tunnel interface by index and reads nothing but the fact
// that a packet went out; nothing a caller says reaches it.
#include <memory>
#include <string>

namespace morvex::helper {

class TunnelSendWatch {
public:
    // Nothing when no packet socket can be had, filtered or bound to the interface; `why` then
    // says which step failed.
    static std::unique_ptr<TunnelSendWatch> open(const std::string& interfaceName, std::string* why = nullptr);
    ~TunnelSendWatch();
    TunnelSendWatch(const TunnelSendWatch&) = delete;
    TunnelSendWatch& operator=(const TunnelSendWatch&) = delete;

    // Readable once the interface has sent something.
    int fd() const { return fd_; }
    // Whether the interface sent something since the watch opened (or since the last call); what
    // came is dropped.
    bool sent();

private:
    explicit TunnelSendWatch(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace morvex::helper
