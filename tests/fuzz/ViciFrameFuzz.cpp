// Fuzz target of the helper's reading of what charon sends on its VICI socket (seeded with real
// answers and events): whatever the bytes, the reader never reads outside them, stops for good at
// the first frame it cannot read, and every packet it reads writes back to the very same frame.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "helpertool/ViciCodec.h"

using namespace morvex::helper::vici;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Whole, then in two pieces cut at a place the input picks.
    const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    FrameReader whole, pieces;
    whole.feed(bytes);
    pieces.feed(bytes.substr(0, cut));
    std::size_t at = 0;
    std::size_t read = 0;
    while (auto packet = whole.next()) {
        // A packet read back is written to the same bytes it came from.
        const auto frame = encodeFrame(*packet);
        if (!frame || bytes.substr(at, frame->size()) != *frame) std::abort();
        at += frame->size();
        ++read;
    }
    if (whole.failed() && whole.next()) std::abort();
    std::size_t readInPieces = 0;
    while (pieces.next()) ++readInPieces;
    if (!pieces.failed()) {
        pieces.feed(bytes.substr(cut));
        while (pieces.next()) ++readInPieces;
    }
    if (!whole.failed() && !pieces.failed() && readInPieces != read) std::abort();
    const auto d = decodePacket(bytes);
    if (d.packet.has_value() == !d.problem.empty()) std::abort();
    return 0;
}
