#pragma once
// WireGuard through wireguard-go: the engine makes a TUN interface and a control socket
// (<socket directory>/<interface>.sock, the UAPI text protocol); the helper writes the keys, the
// peer and its endpoint there itself, from the parsed intent, as hex keys on fixed lines. A
// handshake younger than 180 seconds is a live session. WireGuard never tears a tunnel down by
// itself: a dead server leaves the interface as it is, so the provider watches the traffic.
#include <filesystem>
#include <memory>
#include <string>

#include "EngineProcess.h"
#include "TunnelEngine.h"
#include "foundation/Error.h"
#include "foundation/TunnelIntent.h"

namespace morvex::helper {

struct WireGuardReading {
    std::int64_t lastHandshakeSeconds = 0;  // Unix time; 0 before the first handshake
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// Parses a UAPI "get=1" answer (the first peer); nothing when it does not end with errno=0.
std::optional<WireGuardReading> parseWireGuardReading(std::string_view answer);
// The UAPI "set=1" request for an intent (what the helper writes to the engine).
std::string wireGuardConfiguration(const tunnel::Intent& intent);

class WireGuardEngine final : public TunnelEngine {
public:
    struct Options {
        std::filesystem::path program = "/usr/bin/wireguard-go";
        std::filesystem::path socketDirectory = "/var/run/wireguard";
        // Runs as the engines' user when it exists (engineUser); false: as root (a stand-in of the
        // tests that writes into their folders).
        bool asEngineUser = true;
        // How long wireguard-go may take from its start to its answer to the configuration: its
        // control socket and that answer share it, each step waiting as long as wireguard-go runs
        // and the time lasts. An idle machine needs milliseconds; a loaded one (two cores, a whole
        // test suite beside it) has kept charon 10 s from its control socket, and wireguard-go
        // starts the same way. The SDK waits 30 s for the start's reply.
        std::chrono::milliseconds startTimeout = std::chrono::seconds(20);
    };

    // Starts wireguard-go on a new interface named `interfaceName` and configures it; waits until
    // the control socket answers. The error says which step failed; one that wireguard-go, still
    // running, did not finish within the start's time names the step.
    static Result<std::unique_ptr<WireGuardEngine>> start(const tunnel::Intent& intent, const std::string& interfaceName,
                                                          const Options& options);
    ~WireGuardEngine() override;

    std::string_view engineName() const override { return "wireguard-go"; }
    const std::string& interfaceName() const override { return interface_; }
    int pidfd() const override { return process_.pidfd(); }
    EngineStatus status() override;
    std::vector<std::string> takeOutputLines() override { return process_.takeOutputLines(); }
    std::optional<InterfacePlan> plan() const override { return plan_; }
    TunnelPassage passage() const override { return passage_; }
    void stop() override;

    // The engine's own reading; nothing when its socket does not answer.
    std::optional<WireGuardReading> read() const;

private:
    WireGuardEngine(EngineProcess process, std::string interfaceName, std::filesystem::path socket, InterfacePlan plan,
                    TunnelPassage passage)
        : process_(std::move(process)), interface_(std::move(interfaceName)), socket_(std::move(socket)),
          plan_(std::move(plan)), passage_(std::move(passage)) {}
    EngineProcess process_;
    std::string interface_;
    std::filesystem::path socket_;
    InterfacePlan plan_;
    TunnelPassage passage_;
};

}  // namespace morvex::helper
