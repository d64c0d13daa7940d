// The helper's VICI codec (src/helpertool/ViciCodec.h): what it writes reads back the same, charon's
// own answers read as charon means them, and hostile frames — lengths past the end, ends with
// nothing open, items outside lists, nesting without end, frames too long — are refused whole.
#include <gtest/gtest.h>

#include <string>

#include "helpertool/ViciCodec.h"

using namespace morvex::helper::vici;

namespace {

// Writes n as two big-endian bytes, the width VICI uses for value and list-item lengths; n = 300
// gives 0x01 then 0x2c.
std::string u16(std::size_t n) { return {static_cast<char>(n >> 8), static_cast<char>(n & 0xff)}; }
// One length byte, then the bytes themselves; the names used here are all short enough for that
// byte.
std::string name(std::string_view n) { return std::string(1, static_cast<char>(n.size())) + std::string(n); }
// A key-value element: type byte 3, the key as a name, then the value's 16-bit length and its
// bytes; kv("k", "v") is 03 01 'k' 00 01 'v'.
std::string kv(std::string_view k, std::string_view v) { return "\x03" + name(k) + u16(v.size()) + std::string(v); }
// Puts the body's size in front as four big-endian bytes, the way FrameReader expects a frame; a
// 5-byte body gets 00 00 00 05.
std::string frame(const std::string& body) {
    const auto n = body.size();
    return std::string{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 8) & 0xff),
                       static_cast<char>(n & 0xff)} +
           body;
}

// Covers every element kind in one message: sections nested three deep, lists, a value holding a
// zero byte and 0xff, and an empty value.
Section sample() {
    Section child;
    child.set("remote_ts", "0.0.0.0/0").list("esp_proposals", {"aes256gcm16"});
    Section conn;
    conn.set("version", "2").list("remote_addrs", {"192.0.2.1"}).section("children", Section().section("morvex", child));
    Section message;
    message.section("morvex", conn);
    message.set("binary", std::string("\0\x01\xff", 3)).set("empty", "");
    return message;
}

TEST(ViciCodec, WhatItWritesReadsBackTheSame) {
    const Packet packets[] = {
        {PacketType::CommandRequest, "load-conn", sample()},
        {PacketType::CommandResponse, "", Section().set("success", "yes")},
        {PacketType::EventRegister, "ike-updown", {}},
        {PacketType::EventConfirm, "", {}},
        {PacketType::Event, "child-updown", sample()},
        {PacketType::CommandUnknown, "", {}},
    };
    // Each packet type is encoded, then fed back one byte at a time, so the reader has to put
    // together frames that arrive in pieces.
    for (const auto& p : packets) {
        const auto bytes = encodeFrame(p);
        ASSERT_TRUE(bytes);
        FrameReader reader;
        // Byte by byte, as a slow socket gives it.
        std::optional<Packet> got;
        for (char c : *bytes) {
            // Checked before each byte is fed, so no packet may come out until the frame's last
            // byte has arrived.
            EXPECT_FALSE(got);
            reader.feed(std::string_view(&c, 1));
            got = reader.next();
        }
        ASSERT_TRUE(got) << reader.problem();
        EXPECT_EQ(*got, p);
        // After a whole frame, the reader holds no leftover bytes that a following frame could be
        // mixed up with.
        EXPECT_EQ(reader.pending(), 0u);
    }
}

// Built by hand from the protocol's element bytes: the leading 7 is an event packet, which carries
// a name; 1 and 2 open and close a section; 4, 5 and 6 start a list, give an item and end it.
TEST(ViciCodec, ReadsAnAnswerAsCharonWritesIt) {
    // list-sa, as charon streams it: a section per IKE_SA, its CHILD_SAs in a section of sections.
    const std::string body = std::string("\x07") + name("list-sa") + "\x01" + name("morvex") + kv("state", "ESTABLISHED") +
                             "\x04" + name("remote-vips") + "\x05" + u16(8) + "10.8.3.1" + "\x06" + "\x01" +
                             name("child-sas") + "\x01" + name("morvex-1") + kv("bytes-in", "1234") + kv("bytes-out", "99") +
                             "\x02\x02\x02";
    // decodePacket takes a body without the four-byte length that FrameReader reads first.
    const auto d = decodePacket(body);
    ASSERT_TRUE(d.packet) << d.problem;
    EXPECT_EQ(d.packet->name, "list-sa");
    const auto* sa = d.packet->message.child("morvex");
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sa->text("state"), nullptr);
    EXPECT_EQ(*sa->text("state"), "ESTABLISHED");
    ASSERT_NE(sa->items("remote-vips"), nullptr);
    EXPECT_EQ(sa->items("remote-vips")->front(), "10.8.3.1");
    const auto* child = sa->child("child-sas")->child("morvex-1");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(*child->text("bytes-in"), "1234");
    // A key asked as another kind is not there.
    EXPECT_EQ(sa->child("state"), nullptr);
    EXPECT_EQ(sa->text("child-sas"), nullptr);
}

TEST(ViciCodec, RefusesHostilePacketsWhole) {
    std::string deep = std::string("\x01");
    // Opens kMaxDepth + 2 sections with none closed, so the decoder goes past its depth limit
    // before the body runs out.
    for (std::size_t i = 0; i <= kMaxDepth + 1; ++i) deep += "\x01" + name("s");
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"no bytes", ""},
        {"an unknown packet type", "\x08"},
        {"a name running past the end", std::string("\x07\x09") + "list"},
        {"an empty name", std::string("\x07\x00", 2)},
        {"bytes after a packet without a message", std::string("\x05") + "x"},
        {"a value running past the end", std::string("\x01") + "\x03" + name("k") + u16(10) + "short"},
        {"a value's length cut in half", std::string("\x01") + "\x03" + name("k") + "\x00"},
        {"a key without a name", std::string("\x01") + "\x03" + std::string("\x00", 1) + u16(0)},
        {"a section end with nothing open", std::string("\x01") + "\x02"},
        {"a section left open", std::string("\x01") + "\x01" + name("s") + kv("k", "v")},
        {"a list left open", std::string("\x01") + "\x04" + name("l") + "\x05" + u16(1) + "x"},
        {"a list end with no list", std::string("\x01") + "\x06"},
        {"an item outside a list", std::string("\x01") + "\x05" + u16(1) + "x"},
        {"a section inside a list", std::string("\x01") + "\x04" + name("l") + "\x01" + name("s") + "\x02\x06"},
        {"a key inside a list", std::string("\x01") + "\x04" + name("l") + kv("k", "v") + "\x06"},
        {"an unknown element", std::string("\x01") + "\x09"},
        {"an element of type zero", std::string("\x01") + std::string("\x00", 1)},
        {"nesting without end", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = decodePacket(c.body);
        EXPECT_FALSE(d.packet);
        EXPECT_FALSE(d.problem.empty());
        // An empty body would be a zero-length frame, which the frame-length test already refuses
        // for a reason of its own.
        if (c.body.empty()) continue;
        // In a stream, such a frame stops the reader for good, whatever follows it.
        FrameReader reader;
        // A valid response follows the hostile frame, to show that the reader gives nothing back
        // once a frame has failed.
        reader.feed(frame(c.body) + *encodeFrame({PacketType::CommandResponse, "", Section().set("success", "yes")}));
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.failed());
        EXPECT_FALSE(reader.next());
    }
}

TEST(ViciCodec, RefusesFramesOfNoBytesOrTooMany) {
    // Lengths of 0, of 0x00080001 (524289) and of 0xffffffff: all three are refused from the
    // header alone, before any body arrives.
    for (const std::string& head : {std::string("\x00\x00\x00\x00", 4), std::string("\x00\x08\x00\x01", 4),
                                    std::string("\xff\xff\xff\xff", 4)}) {
        FrameReader reader;
        reader.feed(head);
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.pending(), 0u);  // nothing of it is kept
    }
    // A frame that is still arriving is no failure.
    FrameReader reader;
    // The header announces 5 bytes but only 1 has come, so the reader just waits.
    reader.feed(std::string("\x00\x00\x00\x05\x01", 5));
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.failed());
}

TEST(ViciCodec, WritesNothingItCannotWriteWhole) {
    std::string why;
    // An empty command name is refused, and the reason is written into why.
    EXPECT_FALSE(encodeFrame({PacketType::CommandRequest, "", {}}, &why));
    EXPECT_FALSE(why.empty());
    // 256 bytes cannot be told in a name's single length byte.
    EXPECT_FALSE(encodeFrame({PacketType::CommandRequest, std::string(256, 'x'), {}}));
    // 65536 is one more than a 16-bit value length can hold.
    EXPECT_FALSE(encodeFrame({PacketType::CommandRequest, "load-shared", Section().set("data", std::string(65536, 'x'))}));
    // A key with an empty name is refused, as the decoder refuses one too.
    EXPECT_FALSE(encodeFrame({PacketType::CommandRequest, "load-shared", Section().set("", "x")}));
    Section deep;
    // Each pass wraps the last section in a new one, giving kMaxDepth + 2 levels.
    for (std::size_t i = 0; i <= kMaxDepth + 1; ++i) deep = Section().section("s", deep);
    EXPECT_FALSE(encodeFrame({PacketType::CommandRequest, "load-conn", deep}));
    Section big;
    // Each 60000-byte value fits its own length field, so what gets refused is the frame's total
    // of more than 600000 bytes.
    for (int i = 0; i < 10; ++i) big.set("k" + std::to_string(i), std::string(60000, 'x'));
    EXPECT_FALSE(encodeFrame({PacketType::CommandRequest, "load-conn", big}));
    // The largest value fits.
    EXPECT_TRUE(encodeFrame({PacketType::CommandRequest, "load-shared", Section().set("data", std::string(65535, 'x'))}));
}

}  // namespace
