// Coded input and output streams: varints, zigzag, fixed widths, limits,
// refills and the exact-size rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <thread>

#include <unistd.h>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/TestExpectations.h"
#include "tests/ProtocolBuffers/TestStreams.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

namespace {

// Runs body on a stream over a fixed buffer and returns the bytes it wrote, trimmed to the
// stream's position. The stream holds a raw pointer into out, so the vector must keep its size
// until body is done. The capacity is a hard bound: a body that needs more raises OutOfSpace out
// of this call.
std::vector<uint8_t> Write(uint32_t capacity, const std::function<void(PBCodedOutputStream&)>& body) {
  std::vector<uint8_t> out(capacity);
  PBCodedOutputStream stream(out.data(), capacity);
  body(stream);
  out.resize(stream.position());
  return out;
}

TEST(CodedStreams, VarintsAndZigzagRoundTripAtTheLimits) {
  // 127 and 128 sit on either side of the border between one-byte and two-byte varints; the
  // negatives matter because their width depends on the encoding.
  const int32_t i32[] = {0, 1, -1, 127, 128, INT32_MAX, INT32_MIN, 300, -300};
  const int64_t i64[] = {0, 1, -1, INT64_MAX, INT64_MIN, 1LL << 35, -(1LL << 35)};
  const uint64_t u64[] = {0, 127, 128, 1ULL << 63, UINT64_MAX};
  for (int32_t v : i32) {
    // The widest case is INT32_MIN: 10 bytes plain, 5 zigzag, 5 as an enum and 4 fixed, 24 in all,
    // well inside the 64.
    auto bytes = Write(64, [&](PBCodedOutputStream& o) {
      o.writeInt32NoTag(v);
      o.writeSInt32NoTag(v);
      o.writeEnumNoTag(v);
      o.writeSFixed32NoTag(v);
    });
    // A negative int32 is sign-extended to 64 bits, but an enum is written as 32. So -1 takes 10 +
    // 1 + 5 + 4 = 20 bytes, and one formula for both would be off by five.
    EXPECT_EQ(bytes.size(), PBSizeOfInt32NoTag(v) + PBSizeOfVarint32(PBZigZag32(v)) +
                                PBSizeOfVarint32(static_cast<uint32_t>(v)) + 4);
    // No tags are written, so the reads must follow the order of the writes exactly; isAtEnd then
    // shows that together they used up every byte.
    PBCodedInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.readInt32(), v);
    EXPECT_EQ(in.readSInt32(), v);
    EXPECT_EQ(in.readEnum(), v);
    EXPECT_EQ(in.readSFixed32(), v);
    EXPECT_TRUE(in.isAtEnd());
  }
  for (int64_t v : i64) {
    auto bytes = Write(64, [&](PBCodedOutputStream& o) {
      o.writeInt64NoTag(v);
      o.writeSInt64NoTag(v);
      o.writeSFixed64NoTag(v);
    });
    // For -1 this is 10 + 1 + 8 = 19 bytes: zigzag maps it to 1, while the plain varint needs the
    // full ten.
    EXPECT_EQ(bytes.size(), PBSizeOfVarint64(static_cast<uint64_t>(v)) + PBSizeOfVarint64(PBZigZag64(v)) + 8);
    PBCodedInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.readInt64(), v);
    EXPECT_EQ(in.readSInt64(), v);
    EXPECT_EQ(in.readSFixed64(), v);
  }
  for (uint64_t v : u64) {
    auto bytes = Write(16, [&](PBCodedOutputStream& o) { o.writeUInt64NoTag(v); });
    EXPECT_EQ(bytes.size(), PBSizeOfVarint64(v));
    PBCodedInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.readUInt64(), v);
  }
}

TEST(CodedStreams, ExactEncodings) {
  // Expected bytes worked out from the wire format. Field 1 as a varint has tag 1 << 3 | 0 = 0x08,
  // and 150 splits into 0x96 0x01; field 2 as fixed32 has tag 2 << 3 | 5 = 0x15, then the value in
  // little-endian order. The message-set item is a group: start 0x0B, type id 5, an empty message
  // of length 0, end 0x0C. The string case ends in a NUL, which must count towards its length of
  // 3.
  struct Case {
    std::function<void(PBCodedOutputStream&)> write;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {[](PBCodedOutputStream& o) { o.writeInt32NoTag(-1); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {[](PBCodedOutputStream& o) { o.writeEnumNoTag(-1); }, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {[](PBCodedOutputStream& o) { o.writeSInt32NoTag(-1); }, {0x01}},
      {[](PBCodedOutputStream& o) { o.writeSInt32NoTag(1); }, {0x02}},
      {[](PBCodedOutputStream& o) { o.writeUInt32_value(1, 150); }, {0x08, 0x96, 0x01}},
      {[](PBCodedOutputStream& o) { o.writeFixed32_value(2, 1); }, {0x15, 0x01, 0, 0, 0}},
      {[](PBCodedOutputStream& o) { o.writeMessageSetExtension_value(5, *TSTTextExample::message()); },
       {0x0B, 0x10, 0x05, 0x1A, 0x00, 0x0C}},
      {[](PBCodedOutputStream& o) { o.writeString_value(1, *PBString::stringWithString(std::string("\xc3\xa9\0", 3))); },
       {0x0A, 0x03, 0xC3, 0xA9, 0x00}},
      {[](PBCodedOutputStream& o) {
         // An empty array writes nothing at all, not even a tag with a zero length.
         o.writeInt32s_values_tag(1, *PBArray::arrayWithValueType(PBArrayValueTypeInt32), 10);
       },
       {}},
  };
  // Vector equality compares lengths too, so a stray extra byte fails a case just as a wrong one
  // does.
  for (auto& c : cases) EXPECT_EQ(Write(64, c.write), c.bytes);
  // The size functions must agree with the bytes above: one tag byte plus ten for the int32, one
  // plus five for the enum, and six for the whole message-set item.
  EXPECT_EQ(PBSizeOfInt32Field(1, -1), 11u);
  EXPECT_EQ(PBSizeOfEnumField(1, -1), 6u);
  EXPECT_EQ(PBSizeOfMessageSetExtension(5, *TSTTextExample::message()), 6u);
}

TEST(CodedStreams, BufferBackedStreamNeverGrows) {
  // 150000 lies above 16383, the largest two-byte varint, so it needs three bytes and misses the
  // buffer by one.
  ExpectThrows([] { Write(2, [](PBCodedOutputStream& o) { o.writeRawVarint32(150000); }); }, "OutOfSpace", "");
  ExpectThrows([] { Write(3, [](PBCodedOutputStream& o) { o.writeRawData({1, 2, 3, 4}); }); }, "OutOfSpace", "");
  // Filling the buffer to its last byte is allowed; only a write past it raises.
  auto bytes = Write(3, [](PBCodedOutputStream& o) {
    o.writeRawData({1, 2, 3});
    o.flush();  // nothing to do for a buffer-backed stream
  });
  EXPECT_EQ(bytes.size(), 3u);
}

class ShortWriteStream : public PBOutputStream {
 public:
  // Claims one byte less than it was given, which the coded stream must treat as a failure and not
  // as a cue to send the rest.
  int64_t write(const uint8_t*, size_t length) override { return static_cast<int64_t>(length) - 1; }
};

TEST(CodedStreams, OutputStreamBuffersAndReportsShortWrites) {
  auto sink = std::make_shared<PBMemoryOutputStream>();
  auto m = TSTAllTypes::message();
  m->setOptBytes(std::vector<uint8_t>(10000, 7));
  m->setOptInt32(3);
  m->writeToOutputStream(sink);
  // Equality also shows that the tail still held in the stream's buffer reached the sink before
  // writeToOutputStream returned.
  EXPECT_EQ(sink->bytes(), m->data());
  ExpectThrows([&] { m->writeToOutputStream(std::make_shared<ShortWriteStream>()); }, "WriteFailed", "");
}

TEST(CodedStreams, VarintReadLimits) {
  // A negative int32 written as ten bytes reads back; an eleventh byte fails.
  std::vector<uint8_t> ten = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  // The reader takes all ten bytes but keeps the low 32 bits, which gives -1 again.
  PBCodedInputStream in(ten.data(), ten.size());
  EXPECT_EQ(in.readInt32(), -1);
  // Ten bytes that all carry the continuation bit: the reader has to give up there, though the
  // eleventh would end the varint properly.
  std::vector<uint8_t> eleven(10, 0xFF);
  eleven.push_back(0x01);
  ExpectThrows([&] {
    PBCodedInputStream s(eleven.data(), eleven.size());
    s.readInt32();
  }, "NSParseErrorException", "Unable to read varint32");
  ExpectThrows([&] {
    PBCodedInputStream s(eleven.data(), eleven.size());
    s.readInt64();
  }, "NSParseErrorException", "Unable to read varint64");
  // Bits above 63 in the tenth byte are dropped.
  std::vector<uint8_t> high = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  // Nine bytes of seven bits fill bits 0 to 62, so of the tenth byte's 0x7F only the lowest bit,
  // bit 63, has a place.
  PBCodedInputStream h(high.data(), high.size());
  EXPECT_EQ(h.readUInt64(), UINT64_MAX);
}

TEST(CodedStreams, TagsLimitsAndSkipping) {
  // readTag returns 0 for the end of input, and with no limit pushed bytesUntilLimit gives the
  // largest uint32.
  PBCodedInputStream empty(nullptr, 0);
  EXPECT_EQ(empty.readTag(), 0);
  EXPECT_TRUE(empty.isAtEnd());
  EXPECT_EQ(empty.bytesUntilLimit(), 0xFFFFFFFFu);

  // Since 0 means the end of input, a tag of 0 that really stands in the data must raise, or a
  // parser would stop early and take the rest as absent.
  std::vector<uint8_t> zero = {0x00};
  ExpectThrows([&] {
    PBCodedInputStream s(zero.data(), zero.size());
    s.readTag();
  }, "NSParseErrorException", "Invalid last tag 0");

  std::vector<uint8_t> bytes = {0x0A, 0x05, 1, 2, 3, 4, 5};
  PBCodedInputStream in(bytes.data(), bytes.size());
  EXPECT_EQ(in.readTag(), 0x0A);
  // The length varint is read before pushLimit runs, so the position is 2 and the limit becomes 2
  // + 5 = 7. The old limit must be kept for popLimit.
  uint32_t old = in.pushLimit(static_cast<uint32_t>(in.readRawVarint32()));
  EXPECT_EQ(in.bytesUntilLimit(), 5u);
  // A nested limit may not reach past the one around it; the reason gives absolute positions, 2 +
  // 6 = 8 against 7.
  ExpectThrows([&] { in.pushLimit(6); }, "NSInvalidArgumentException", "byteLimit > oldLimit: 8 > 7");
  in.skipRawData(5);
  // Here the pushed limit ends the input; after popLimit the data itself does, as both lie at byte
  // 7.
  EXPECT_TRUE(in.isAtEnd());
  in.popLimit(old);
  EXPECT_TRUE(in.isAtEnd());

  PBCodedInputStream skip(bytes.data(), bytes.size());
  EXPECT_FALSE(skip.skipField(0x0C));  // end group: reads nothing
  EXPECT_EQ(skip.readTag(), 0x0A);
  EXPECT_TRUE(skip.skipField(0x0A));
  EXPECT_TRUE(skip.isAtEnd());
  // 0x0E has wire type 14 & 7 = 6, which the format does not define, so its length can't be known
  // and skipping must raise.
  ExpectThrows([&] { skip.skipField(0x0E); }, "NSParseErrorException", "Invalid tag 14");
  // A group closed by another field's end tag.
  std::vector<uint8_t> group = {0x0B, 0x08, 0x01, 0x14};
  // 0x0B opens group 1, the varint field inside is skipped, and 0x14 (20) is the end tag of field
  // 2 where that of field 1, 0x0C (12), is due.
  ExpectThrows([&] {
    PBCodedInputStream s(group.data(), group.size());
    s.skipField(s.readTag());
  }, "NSParseErrorException", "Last tag: 20 should be 12");
}

// Every message read from a stream source, whatever the chunking of the
// stream, equals the one read from memory; window refills and the large-read
// path included.
TEST(CodedStreams, StreamSourceSplitAtEveryByte) {
  auto m = TSTAllTypes::message();
  m->setOptString(std::string(300, 's'));
  m->setOptBytes(std::vector<uint8_t>(5000, 0xAB));  // past the 4096-byte window
  m->optNested()->child()->setBb(-1);
  // The zigzag values come out one, three and four bytes wide, so chunk borders fall inside
  // varints as well as between them.
  for (int i = 0; i < 50; ++i) m->repSint64Array()->addInt64(i * -99991);
  m->optGroup()->setA(9);
  std::vector<uint8_t> wire = m->data();
  // Tries each size from 1 to 64, then steps of 97 (161, 258 and so on) up to the whole message.
  for (size_t split = 1; split <= wire.size(); split += (split < 64 ? 1 : 97)) {
    auto source = std::make_shared<ChunkedInputStream>(wire, std::vector<size_t>{split});
    auto input = PBCodedInputStream::streamWithInputStream(source);
    auto back = TSTAllTypes::parseFromCodedInputStream_extensionRegistry(*input, nullptr);
    ASSERT_TRUE(back->isEqual(m.get())) << "split " << split;
    EXPECT_TRUE(source->opened_);
  }
  // Random chunkings, including 1-byte reads inside long values.
  std::mt19937 rng(3);
  // The generator has a fixed seed, so a failing round number leads to the same chunk pattern on
  // the next run.
  for (int round = 0; round < 30; ++round) {
    std::vector<size_t> pattern;
    for (int k = 0; k < 7; ++k) pattern.push_back(1 + rng() % 700);
    auto source = std::make_shared<ChunkedInputStream>(wire, pattern);
    PBCodedInputStream input(source);
    auto back = TSTAllTypes::parseFromCodedInputStream_extensionRegistry(input, nullptr);
    ASSERT_TRUE(back->isEqual(m.get())) << "round " << round;
  }
}

// The same message cut at every byte never parses as something shorter
// without an error, from memory or from a stream.
TEST(CodedStreams, TruncationAtEveryByteFails) {
  auto m = TSTAllTypes::message();
  m->setOptString("hello");
  m->optNested()->child()->setBb(300);
  m->setOptFixed64(1);
  m->repNestedArray()->addObject(TSTAllTypes_Nested::message());
  m->optGroup()->setA(1);
  std::vector<uint8_t> wire = m->data();
  // Starts at 1 because empty input is a valid empty message, and stops before the full length,
  // which is no cut.
  for (size_t cut = 1; cut < wire.size(); ++cut) {
    std::vector<uint8_t> part(wire.begin(), wire.begin() + static_cast<long>(cut));
    bool failed = false;
    try {
      auto back = TSTAllTypes::parseFromData(part);
      // Cutting exactly between two top-level fields is a valid shorter message.
      failed = back->isEqual(m.get());
    } catch (const PBException& e) {
      failed = true;
      EXPECT_TRUE(e.name() == "NSParseErrorException" || e.name() == "NSInvalidArgumentException") << e.what();
    }
    // A cut that parses to a different message must write back exactly the bytes it was given, so
    // nothing was dropped unnoticed. When the parse raised, the short circuit keeps it from
    // running, and raising, a second time.
    EXPECT_TRUE(failed || TSTAllTypes::parseFromData(part)->data() == part) << "cut " << cut;
  }
}

TEST(CodedStreams, StreamTotalIsLimitedTo64MiB) {
  // An endless stream of a string field's bytes: tag, a length of 100 MiB,
  // then data that never ends. The read stops at the size limit.
  class Hostile : public PBInputStream {
   public:
    // Always fills the whole request, so the end of the stream never stops the parser. The first
    // request must be at least five bytes long: the head is copied in whole and n - sizeof head is
    // unsigned.
    int64_t read(uint8_t* buffer, size_t maxLength) override {
      size_t n = maxLength;
      if (sent_ == 0) {
        // The last length byte stands at bit 21: 0x32 << 21 = 50 * 2097152 = 104857600.
        const uint8_t head[] = {0x72, 0x80, 0x80, 0x80, 0x32};  // field 14, length 100 MiB
        std::memcpy(buffer, head, sizeof head);
        std::memset(buffer + sizeof head, 'x', n - sizeof head);
      } else {
        std::memset(buffer, 'x', n);
      }
      sent_ += n;
      return static_cast<int64_t>(n);
    }
    uint64_t sent_ = 0;
  };
  auto source = std::make_shared<Hostile>();
  PBCodedInputStream input(source);
  try {
    TSTAllTypes::parseFromCodedInputStream_extensionRegistry(input, nullptr);
    FAIL();
  } catch (const PBException& e) {
    EXPECT_EQ(e.name(), "NSParseErrorException");
    // rfind with position 0 tests for a prefix; ExpectThrows compares the whole reason, so it
    // doesn't fit here.
    EXPECT_EQ(e.reason().rfind("Read too many bytes ", 0), 0u) << e.reason();
  }
  // Checks what was really pulled from the source: 64 MiB plus 8192 bytes of room for reading
  // ahead, far less than the announced 100 MiB.
  EXPECT_LE(source->sent_, (64u << 20) + 8192u);
}

TEST(CodedStreams, LazyStringsDecodeOnceAndRejectInvalidUtf8) {
  auto valid = PBString::stringWithData(reinterpret_cast<const uint8_t*>("h\xc3\xa9"), 3);
  EXPECT_EQ(valid->string(), "h\xc3\xa9");
  EXPECT_EQ(valid->length(), 2u);  // UTF-16 units
  EXPECT_EQ(valid->characterAtIndex(1), 0xE9);
  // In order: a byte UTF-8 never uses, an overlong NUL, a surrogate, a code point above U+10FFFF,
  // a sequence cut short, and a continuation byte without a lead. Each makes the whole text read
  // as empty, even the valid "a" in the last.
  const char* invalid[] = {"\xff", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "a\x80"};
  for (const char* s : invalid) {
    EXPECT_EQ(PBString::stringWithData(reinterpret_cast<const uint8_t*>(s), strlen(s))->string(), "") << s;
  }
  // Four UTF-8 bytes, but a code point above U+FFFF, so it counts as a surrogate pair.
  EXPECT_EQ(PBString::stringWithData(reinterpret_cast<const uint8_t*>("\xf0\x9f\x98\x80"), 4)->length(), 2u);
  // Two threads reading the same string first see the same text.
  for (int round = 0; round < 20; ++round) {
    // Made anew each round, because only the first read of a string can race over decoding it.
    auto s = PBString::stringWithData(reinterpret_cast<const uint8_t*>("concurrent text"), 15);
    std::string a, b;
    std::thread t1([&] { a = s->string(); });
    std::thread t2([&] { b = s->string(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, "concurrent text");
    EXPECT_EQ(b, a);
  }
}

TEST(CodedStreams, StringsOfEveryBlockSizeKeepTheirBytes) {
  // Lengths on both sides of each size the string's own block comes in, and
  // past the largest, where the bytes live in a std::string.
  for (size_t length : {0, 1, 23, 24, 25, 39, 40, 41, 55, 56, 57, 87, 88, 89, 119, 120, 121, 183, 184, 185, 247, 248,
                        249, 1000}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    auto parsed = PBString::stringWithData(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(parsed->view(), text) << length;
    EXPECT_EQ(parsed->string(), text) << length;
    EXPECT_EQ(parsed->view(), text) << length;  // the text made by string() does not move the bytes
    EXPECT_TRUE(parsed->isEqual(PBString::stringWithString(text).get())) << length;
    // The same length ending in a stray continuation byte reads empty, by
    // either accessor and in either order.
    if (length == 0) continue;
    std::string bad = text;
    // back() needs a non-empty string, which is why length 0 is left out above. Replacing the last
    // byte keeps the length, and so the block size, the same.
    bad.back() = '\x80';
    auto first = PBString::stringWithData(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
    EXPECT_EQ(first->string(), "") << length;
    EXPECT_EQ(first->view(), "") << length;
    // A fresh object, since the first accessor called on a string may settle its state for the
    // other.
    auto second = PBString::stringWithData(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
    EXPECT_EQ(second->view(), "") << length;
    EXPECT_EQ(second->string(), "") << length;
    EXPECT_EQ(PBString::stringWithData(bad)->string(), "") << length;
  }
  EXPECT_EQ(PBString(std::string("held"), true).string(), "held");
  EXPECT_EQ(PBString(std::string("\xff"), false).string(), "");
}

}  // namespace

namespace {
// Delimited messages appended to a file and read back one by one, as the
// call-statistics files are written and read.
TEST(CodedStreams, DelimitedMessagesThroughFiles) {
  // The process id keeps test processes running at the same time from appending to one another's
  // file.
  std::string path = ::testing::TempDir() + "pbstream" + std::to_string(getpid());
  for (int i = 0; i < 3; ++i) {
    auto m = TSTTextExample::message();
    m->setName(std::string(static_cast<size_t>(i) * 3000, 'n'));  // crosses the 4096-byte window
    m->valueArray()->addInt32(i);
    // Each message goes through a new file stream on the same path; the flag makes it append, or
    // only the last message would be left to read.
    m->writeDelimitedToOutputStream(std::make_shared<PBFileOutputStream>(path, true));
  }
  // One coded stream serves all the reads: its window may already hold the start of the next
  // message, which a new stream would lose.
  auto input = PBCodedInputStream::streamWithInputStream(std::make_shared<PBFileInputStream>(path));
  for (int i = 0; i < 3; ++i) {
    auto m = TSTTextExample::parseDelimitedFromCodedInputStream_extensionRegistry(*input, nullptr);
    EXPECT_EQ(m->name().size(), static_cast<size_t>(i) * 3000);
    EXPECT_EQ(m->valueArray()->int32AtIndex(0), i);
  }
  // At the end of the file a delimited parse returns an empty message and does not raise.
  EXPECT_TRUE(TSTTextExample::parseDelimitedFromCodedInputStream_extensionRegistry(*input, nullptr)->data().empty());
  std::remove(path.c_str());
}
}  // namespace
