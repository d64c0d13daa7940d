#pragma once
// This device's WireGuard key pair. The private key lives in the keychain (item
// "ZevuSDK.wireguard-private-key", base64) and is made once, from the system's random source; the
// public key is derived from it whenever it is needed. A keychain that cannot keep the key leaves
// the pair to this process only (the service then sees a new device at the next start).
//
// Threads: any; the keychain is thread-safe.
#include <optional>
#include <string>

namespace zevu::detail {

struct WireGuardKeyPair {
    std::string privateKey;  // raw 32 bytes
    std::string publicKey;   // raw 32 bytes
};

// None only when no key can be made at all (no random source, no X25519 in libcrypto).
std::optional<WireGuardKeyPair> deviceKeyPair();
// The X25519 public key of a private key; none for one that is not 32 bytes.
std::optional<std::string> publicKeyOf(const std::string& privateKey);

}  // namespace zevu::detail
