/*
 * Tests the wire codec. encodeFrame turns a Frame (kind, 32-bit id, list of strings) into
 * length-prefixed bytes, and decodeFrame reads one frame back. FrameReader buffers chunks of any
 * size and yields frames one at a time as NeedMore, Frame, Oversized or Malformed. The tests cover
 * round trips fed byte by byte, the size cap, how each kind of bad input is told apart and
 * skipped, and the UTF-8 check.
 */
#include <gtest/gtest.h>

#include "foundation/FrameCodec.h"

using namespace morvex::wire;

namespace {

// Big-endian four bytes: u32(42) gives 0, 0, 0, 42.
std::string u32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// The length prefix counts only the payload bytes that follow it.
std::string frameWithPayload(const std::string& payload) { return u32(static_cast<std::uint32_t>(payload.size())) + payload; }

}  // namespace

TEST(FrameCodecTest, FramesSurviveARoundTripEvenWhenFedOneByteAtATime) {
    // The cases cover the largest id, an empty item list, an empty string and multi-byte UTF-8
    // text.
    const Frame frames[] = {
        {FrameKind::Command, 7, {"enableFirewall", "table inet t {\n}\n"}},
        {FrameKind::ReplyNumber, 7, {"-1"}},
        {FrameKind::ReplyText, 1, {"1.0.0"}},
        {FrameKind::LogStdErr, 0, {""}},
        {FrameKind::Command, 0xffffffffu, {}},
        {FrameKind::LogStdOut, 2, {"Grüße ✓"}},
        {FrameKind::Accepted, 0, {}},
        {FrameKind::Refused, 0, {"code", "the process runs code that no file backs"}},
    };
    std::string stream;
    for (const auto& f : frames) stream += *encodeFrame(f);

    FrameReader reader;
    std::vector<Frame> decoded;
    for (char c : stream) {
        reader.append(std::string_view(&c, 1));
        // Each arriving byte may complete at most one frame, but the loop drains until NeedMore in
        // any case.
        for (auto r = reader.next(); r.status != DecodeStatus::NeedMore; r = reader.next()) {
            ASSERT_EQ(r.status, DecodeStatus::Frame);
            decoded.push_back(r.frame);
        }
    }
    ASSERT_EQ(decoded.size(), std::size(frames));
    for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], frames[i]) << i;
    // No bytes may stay buffered once the last frame is read.
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(FrameCodecTest, RefusesToEncodeMoreThanTheCap) {
    // The payload overhead is 13 bytes: 1 kind + 4 id + 4 count + 4 length. So kMaxFramePayload −
    // 13 characters fill the cap exactly, and kMaxFramePayload characters exceed it.
    EXPECT_FALSE(encodeFrame({FrameKind::Command, 1, {std::string(kMaxFramePayload, 'x')}}));
    EXPECT_TRUE(encodeFrame({FrameKind::Command, 1, {std::string(kMaxFramePayload - 13, 'x')}}));
}

TEST(FrameCodecTest, BadFramesAreToldApartAndSkippedWhereTheStreamCanGoOn) {
    const std::string id = u32(42);
    struct Case {
        const char* name;
        std::string bytes;
        DecodeStatus status;
        bool idKnown;
    };
    // idKnown is true once the payload reaches past the kind byte and the four id bytes; the id
    // can be reported even when the rest is malformed.
    const Case cases[] = {
        {"length over the cap", u32(kMaxFramePayload + 1) + "x", DecodeStatus::Oversized, false},
        {"length of all ones", "\xff\xff\xff\xff", DecodeStatus::Oversized, false},
        {"only a length", u32(12), DecodeStatus::NeedMore, false},
        {"empty payload", frameWithPayload(""), DecodeStatus::Malformed, false},
        {"payload without a count", frameWithPayload("\x01" + id), DecodeStatus::Malformed, true},
        {"unknown kind", frameWithPayload("\x09" + id + u32(0)), DecodeStatus::Malformed, true},
        {"count larger than the payload", frameWithPayload("\x01" + id + u32(1000000)), DecodeStatus::Malformed, true},
        {"element longer than the payload", frameWithPayload("\x01" + id + u32(1) + u32(50) + "abc"),
         DecodeStatus::Malformed, true},
        {"bytes after the last element", frameWithPayload("\x01" + id + u32(1) + u32(1) + "ab"),
         DecodeStatus::Malformed, true},
        {"element that is no UTF-8", frameWithPayload("\x01" + id + u32(1) + u32(2) + "\xc3\x28"),
         DecodeStatus::Malformed, true},
        {"overlong UTF-8", frameWithPayload("\x01" + id + u32(1) + u32(2) + "\xc0\xaf"), DecodeStatus::Malformed, true},
    };
    // A well-formed frame placed after each malformed one shows that the reader resynchronises.
    const std::string good = *encodeFrame({FrameKind::Command, 5, {"getVersion"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decodeFrame(c.bytes);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.id.has_value(), c.idKnown);
        if (c.idKnown) {
            EXPECT_EQ(*r.id, 42u);
        }
        if (c.status == DecodeStatus::Malformed) {
            // The next frame is still read.
            FrameReader reader;
            // A malformed frame with a sound length is skipped whole, because its length tells
            // where the next frame starts.
            reader.append(c.bytes + good);
            EXPECT_EQ(reader.next().status, DecodeStatus::Malformed);
            const auto next = reader.next();
            ASSERT_EQ(next.status, DecodeStatus::Frame);
            EXPECT_EQ(next.frame.items, std::vector<std::string>{"getVersion"});
        }
    }
}

// Besides invalid bytes, the check refuses surrogates, code points above the maximum and truncated
// sequences; overlong forms are refused in the test above.
TEST(FrameCodecTest, Utf8CheckFollowsTheStandard) {
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("\xf0\x9f\x98\x80"));          // U+1F600
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));             // a surrogate
    EXPECT_FALSE(isValidUtf8("\xf4\x90\x80\x80"));         // past U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xe2\x82"));                 // cut short
    EXPECT_FALSE(isValidUtf8("\x80"));                     // a lone continuation byte
}
