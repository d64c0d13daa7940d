/*
 * Finds or makes this device's X25519 private key and derives its public key from it.
 * deviceKeyPair tries the keychain first, then the copy held for this process, and only then draws
 * 32 random bytes, clamps them and stores them. Every step runs under one mutex, so callers on
 * different threads end up with the same key.
 */
#include "zevu/internal/DeviceKeys.h"

#include <mutex>

#include "foundation/CryptoLibrary.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/TunnelIntent.h"

namespace zevu::detail {

namespace {

constexpr const char* kKeychainPrefix = "ZevuSDK.";
constexpr const char* kPrivateKeyItem = "wireguard-private-key";

// Serialises deviceKeyPair: without it, two first calls could each draw and store a different key,
// one overwriting the other.
std::mutex& keyMutex() {
    static std::mutex m;
    return m;
}

// Kept for this process when the keychain cannot keep the key.
std::optional<std::string>& processKey() {
    static std::optional<std::string> key;
    return key;
}

}  // namespace

std::optional<std::string> publicKeyOf(const std::string& privateKey) {
    // Any other length, empty included, gives none before the library is asked.
    if (privateKey.size() != 32) return std::nullopt;
    const auto& c = morvex::crypto();
    EVP_PKEY* key = c.EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                                   reinterpret_cast<const unsigned char*>(privateKey.data()), 32);
    if (!key) return std::nullopt;
    std::string out(32, '\0');
    std::size_t size = out.size();
    // The call must succeed and the size must come back as 32. The key is freed before either
    // outcome is returned.
    const bool ok = c.EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &size) == 1 && size == 32;
    c.EVP_PKEY_free(key);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<WireGuardKeyPair> deviceKeyPair() {
    std::lock_guard lock(keyMutex());
    morvex::Keychain keychain(kKeychainPrefix);
    std::optional<std::string> privateKey;
    if (const auto stored = keychain.get(kPrivateKeyItem)) {
        auto raw = morvex::tunnel::decodeBase64(*stored);
        // A stored value that does not decode to 32 bytes is dropped, so a fresh key is made below
        // and written over it.
        if (raw && raw->size() == 32) privateKey = std::move(raw);
        else morvex::log::print("[ZevuSDK] the stored WireGuard key cannot be read; a new one is made");
    }
    // This copy is only consulted after a keychain miss, and it is only filled when an earlier
    // keychain write failed.
    if (!privateKey && processKey()) privateKey = processKey();
    if (!privateKey) {
        std::string raw(32, '\0');
        if (morvex::crypto().RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), 32) != 1) return std::nullopt;
        // X25519's clamping, as every WireGuard implementation stores its keys.
        raw[0] = static_cast<char>(static_cast<unsigned char>(raw[0]) & 248);
        raw[31] = static_cast<char>((static_cast<unsigned char>(raw[31]) & 127) | 64);
        if (!keychain.set(morvex::tunnel::encodeBase64(raw), kPrivateKeyItem, morvex::Keychain::Access::AfterFirstUnlock)) {
            morvex::log::print("[ZevuSDK] the keychain cannot keep the WireGuard key; it serves this run only");
            processKey() = raw;
        }
        privateKey = std::move(raw);
    }
    auto publicKey = publicKeyOf(*privateKey);
    if (!publicKey) return std::nullopt;
    return WireGuardKeyPair{std::move(*privateKey), std::move(*publicKey)};
}

}  // namespace zevu::detail
