// The codec database: rows and dynamic payload types, validation of send
// codecs, receive look-up by name, rate and channels, and the listing.
#include <gtest/gtest.h>

#include <memory>

#include "AcmTestHelpers.h"
#include "ostra/modules/audio_coding/acm_codec_database.h"
#include "ostra/modules/audio_coding/acm_generic_codec.h"
#include "ostra/modules/audio_coding/audio_coding_module.h"

using acmtest::Codec;
using ostra::ACMCodecDB;

// The index into the array is the row id, so inserting or moving a row shifts every later
// expectation and the ids used in the other tests.
TEST(AcmCodecDatabaseTest, RowsCarryTheirPayloadTypesInDynamicOrder) {
  // Rows without a fixed type take the dynamic list in row order.
  const int expected[ACMCodecDB::kNumCodecs] = {103, 107, 108, 109, 111, 112, 113, 0,  8,  110, 118, 102,
                                                114, 115, 9,   119, 120, 13,  98,  99, 100, 106, 127};
  // A failed look-up ends the test at once, so a row that was never filled in is not compared.
  for (int id = 0; id < ACMCodecDB::kNumCodecs; ++id) {
    ostra::CodecInst row;
    ASSERT_EQ(0, ACMCodecDB::Codec(id, &row)) << id;
    EXPECT_EQ(expected[id], row.pltype) << id << " " << row.plname;
  }
  ostra::CodecInst row;
  EXPECT_EQ(-1, ACMCodecDB::Codec(23, &row));  // the end marker is never handed out
  EXPECT_EQ(23, ostra::AudioCodingModule::NumberOfCodecs());
  // The decoder list has one entry past the last row, index 23, which holds the reserved end
  // value. Rows and decoders share their index, so row 16 is Opus in both.
  EXPECT_EQ(kDecoderReservedEnd, ACMCodecDB::JitEQDecoders()[23]);
  EXPECT_EQ(kDecoderOpus, ACMCodecDB::JitEQDecoders()[16]);
}

TEST(AcmCodecDatabaseTest, CodecNumberValidatesSendCodecs) {
  // A non-negative expectation is the row id, a negative one the reason for refusal. The cases sit
  // on the edges: PCMU takes 400 samples but not 200, and Opus takes 510000 but not 510001. "pcmu"
  // with two channels gives row 9 instead of 7, so case is ignored and the channel count picks the
  // row. Opus passes with 111 as well as 120, while 128 is refused for being out of range. CN
  // passes even with a packet size of 12345.
  struct Case {
    ostra::CodecInst codec;
    int expected;
  } cases[] = {
      {Codec("PCMU", 0, 8000, 200, 1, 64000), ACMCodecDB::kInvalidPacketSize},
      {Codec("PCMU", 0, 8000, 400, 1, 64000), 7},
      {Codec("pcmu", 0, 8000, 160, 2, 64000), 9},
      {Codec("PCMU", 0, 8000, 160, 1, 63000), ACMCodecDB::kInvalidRate},
      {Codec("ILBC", 102, 8000, 240, 1, 15200), ACMCodecDB::kInvalidRate},
      {Codec("ILBC", 102, 8000, 160, 1, 15200), 11},
      {Codec("opus", 120, 48000, 960, 1, 32000), 16},
      {Codec("opus", 111, 48000, 960, 2, 5999), ACMCodecDB::kInvalidRate},
      {Codec("opus", 111, 48000, 2880, 2, 510000), 16},
      {Codec("opus", 111, 48000, 960, 2, 510001), ACMCodecDB::kInvalidRate},
      {Codec("opus", 111, 48000, 960, 3, 32000), ACMCodecDB::kInvalidCodec},
      {Codec("CN", 98, 16000, 12345, 1, 0), 18},
      {Codec("CN", 105, 11025, 0, 1, 0), ACMCodecDB::kInvalidCodec},
      {Codec("PCMA", 128, 8000, 160, 1, 64000), ACMCodecDB::kInvalidPayloadtype},
      {Codec("nonsense", 96, 8000, 160, 1, 64000), ACMCodecDB::kInvalidCodec},
      {Codec("CELT", 114, 32000, 640, 1, 128000), 12},
      {Codec("CELT", 114, 32000, 640, 1, 128001), ACMCodecDB::kInvalidRate},
      {Codec("G722", 9, 16000, 960, 1, 64000), 14},
      {Codec("ISAC", 103, 16000, 480, 1, -1), 0},
      {Codec("ISAC", 103, 16000, 480, 1, 9000), ACMCodecDB::kInvalidRate},
      {Codec("red", 127, 8000, 0, 1, 0), 22},
  };
  for (const auto& c : cases) {
    // The start value -2 is no expected mirror id, so a successful call that left the output
    // untouched would fail the comparison below.
    int mirror = -2;
    EXPECT_EQ(c.expected, ACMCodecDB::CodecNumber(&c.codec, &mirror))
        << c.codec.plname << " " << c.codec.plfreq << " " << c.codec.pacsize << " " << c.codec.rate;
    // The mirror id is only checked on success. It equals the row id for every codec here except
    // iSAC, which is expected to give 0.
    if (c.expected >= 0) {
      EXPECT_EQ(ostra::AcmNameEquals(c.codec.plname, "isac") ? 0 : c.expected, mirror);
    }
  }
}

TEST(AcmCodecDatabaseTest, ReceiveLookUpMatchesNameRateAndChannelsNotPayloadType) {
  // The offer table's numbers (Opus 111, CN 105 at 16 kHz, telephone-event
  // 126) and the database's (120, 98, 106) find the same rows.
  for (int pltype : {111, 120}) {
    int mirror = -1;
    auto c = Codec("opus", pltype, 48000, 960, 2, 64000);
    EXPECT_EQ(16, ACMCodecDB::ReceiverCodecNumber(&c, &mirror));
  }
  // Row 18 carries 98, so 105 can only find it through name, rate and channels.
  for (int pltype : {98, 105}) {
    int mirror = -1;
    auto c = Codec("CN", pltype, 16000, 480, 1, 0);
    EXPECT_EQ(18, ACMCodecDB::ReceiverCodecNumber(&c, &mirror));
  }
  for (int pltype : {106, 126}) {
    int mirror = -1;
    auto c = Codec("telephone-event", pltype, 8000, 240, 1, 0);
    EXPECT_EQ(21, ACMCodecDB::ReceiverCodecNumber(&c, &mirror));
  }
  // The offer's CELT 109 is not the database's L16 at 32 kHz with that number.
  int mirror = -1;
  // Row 3 carries type 109, so a look-up by number would give 3 here instead of 12.
  auto celt = Codec("CELT", 109, 32000, 640, 1, 64000);
  EXPECT_EQ(12, ACMCodecDB::ReceiverCodecNumber(&celt, &mirror));
  // The payload type is the Opus row's own 120, yet 44100 Hz matches no row: a right number does
  // not make up for a wrong rate.
  auto unknown = Codec("opus", 120, 44100, 960, 2, 64000);
  EXPECT_EQ(-1, ACMCodecDB::ReceiverCodecNumber(&unknown, &mirror));
}

TEST(AcmCodecDatabaseTest, CodecByNameClearsTheRecordWhenNothingMatches) {
  ostra::CodecInst c;
  // The upper-case name finds the lower-case row, as names are compared without regard to case.
  ASSERT_EQ(0, ostra::AudioCodingModule::Codec("OPUS", c, 48000, 1));
  EXPECT_EQ(120, c.pltype);
  EXPECT_EQ(1, c.channels);  // the asked channel count replaces the row's
  // PCMU has no 16 kHz row. The same record is reused on purpose: it still holds the Opus result,
  // so the checks below show that a failed look-up overwrites old contents.
  EXPECT_EQ(-1, ostra::AudioCodingModule::Codec("PCMU", c, 16000, 1));
  EXPECT_EQ(-1, c.pltype);
  EXPECT_STREQ("", c.plname);
  EXPECT_EQ(0, c.plfreq);
  // PCMU at 200 samples is the case that CodecNumber refuses for its packet size, so validity
  // covers more than the name and rate.
  EXPECT_FALSE(ostra::AudioCodingModule::IsCodecValid(Codec("PCMU", 0, 8000, 200, 1, 64000)));
  EXPECT_TRUE(ostra::AudioCodingModule::IsCodecValid(Codec("PCMA", 8, 8000, 240, 1, 64000)));
}

TEST(AcmCodecDatabaseTest, FactoryMakesTheWrapperOfEachRow) {
  // The id is the row the wrapper must report. Known names at unsupported rates, such as L16 at
  // 44100, CN at 22050 and ISAC at 32000, must give no wrapper, just like the unknown name speex.
  struct Case {
    ostra::CodecInst codec;
    int id;  // -1: no wrapper
  } cases[] = {
      {Codec("PCMU", 0, 8000, 160, 1, 64000), 7},  {Codec("PCMA", 8, 8000, 160, 2, 64000), 10},
      {Codec("L16", 107, 8000, 80, 1, 128000), 1}, {Codec("L16", 113, 32000, 320, 2, 512000), 6},
      {Codec("L16", 1, 44100, 441, 1, 0), -1},     {Codec("CN", 13, 8000, 240, 1, 0), 17},
      {Codec("CN", 100, 48000, 1440, 1, 0), 20},   {Codec("CN", 1, 22050, 0, 1, 0), -1},
      {Codec("G722", 119, 16000, 320, 2, 64000), 15}, {Codec("opus", 120, 48000, 960, 2, 64000), 16},
      {Codec("CELT", 115, 32000, 640, 2, 64000), 13}, {Codec("telephone-event", 106, 8000, 240, 1, 0), 21},
      {Codec("red", 127, 8000, 0, 1, 0), 22},     {Codec("speex", 97, 8000, 160, 1, 0), -1},
      {Codec("ISAC", 103, 16000, 480, 1, -1), 0}, {Codec("ISAC", 104, 32000, 960, 1, -1), -1},
      {Codec("ILBC", 102, 8000, 240, 1, 13300), 11},
  };
  for (const auto& c : cases) {
    // The factory hands ownership to the caller, so the smart pointer frees each wrapper at the
    // end of its round.
    std::unique_ptr<ostra::ACMGenericCodec> codec(ACMCodecDB::CreateCodecInstance(&c.codec));
    if (c.id < 0) {
      EXPECT_EQ(nullptr, codec) << c.codec.plname;
    } else {
      // This has to be an ASSERT, because the next line dereferences the pointer.
      ASSERT_NE(nullptr, codec) << c.codec.plname;
      EXPECT_EQ(c.id, codec->CodecIdentifier()) << c.codec.plname;
    }
  }
}
