// The interface's argument checks, error codes and names, and the codec
// database as seen through it.
#include <gtest/gtest.h>

#include <string>

#include "tests/ostra/modules/audio_coding/jiteq/JitEqFixture.h"

using jiteq_test::Instance;

// Checks the public C calls of JitEq against a fresh fixture instance in most tests, pairing the
// returned status with the code that the instance keeps. A refused call usually returns just -1,
// so the reason has to be read with a second call on the same instance before another failure can
// replace it. The name lookup needs no instance and turns such codes into text.
TEST(JitEqInterface, ErrorNames) {
  struct Case {
    int code;
    const char* name;
    int result;
  };
  // Codes are looked up with either sign. An unknown code returns -1 but still fills the text, so
  // callers can print it regardless.
  const Case cases[] = {{-5003, "CODEC_DB_NOT_EXIST", 0},   {4004, "PBUFFER_INSERT_ERROR1", 0},
                        {6500, "iSAC ERROR", 0},            {9999, "UNKNOWN_ERROR", -1},
                        {1, "OTHER_ERROR", 0},              {1000, "UNKNOWN_ERROR", -1},
                        {-1005, "CORRUPT_INSTANCE", 0},     {7002, "RED_SPLIT_ERROR", 0},
                        {2004, "RECOUT_ERROR_DECODED_TOO_MUCH", 0}};
  for (const Case& c : cases) {
    char text[64];
    EXPECT_EQ(OstraJitEQ_GetErrorName(c.code, text, sizeof(text)), c.result) << c.code;
    EXPECT_STREQ(text, c.name) << c.code;
  }
  // Five bytes hold four characters and the terminator, so a longer name is cut to fit and the
  // call still succeeds.
  char small[5];
  EXPECT_EQ(OstraJitEQ_GetErrorName(5001, small, sizeof(small)), 0);
  EXPECT_STREQ(small, "CODE");
  EXPECT_EQ(OstraJitEQ_GetErrorName(5001, nullptr, 10), -1);
  EXPECT_EQ(OstraJitEQ_GetErrorName(5001, small, 0), -1);
}

TEST(JitEqInterface, SettersCheckTheirRanges) {
  Instance j;
  ASSERT_EQ(j.initResult(), 0);
  // 10000 is the last accepted value; one more is refused.
  EXPECT_EQ(OstraJitEQ_SetExtraDelay(j.get(), 10000), 0);
  EXPECT_EQ(OstraJitEQ_SetExtraDelay(j.get(), 10001), -1);
  EXPECT_EQ(j.error(), 1003);
  EXPECT_EQ(OstraJitEQ_SetPlayoutMode(j.get(), static_cast<OstraJitEQPlayoutMode>(4)), -1);
  EXPECT_EQ(j.error(), 1004);
  EXPECT_EQ(OstraJitEQ_SetPlayoutMode(j.get(), kPlayoutStreaming), 0);
  EXPECT_EQ(OstraJitEQ_Init(j.get(), 48000), -1);
  EXPECT_EQ(j.error(), 5009);
  // Without an instance there is no stored code to read, so -1 is itself the answer.
  EXPECT_EQ(OstraJitEQ_GetErrorCode(nullptr), -1);
  EXPECT_EQ(OstraJitEQ_RecOut(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(OstraJitEQ_GetMasterSlaveInfoSize(), 24);
}

TEST(JitEqInterface, RecommendedBufferSize) {
  Instance j;
  int slots = 0, bytes = 0, overhead = 0;
  const OstraJitEQDecoder codecs[] = {kDecoderPCMu, kDecoderOpus, kDecoderCNG};
  EXPECT_EQ(OstraJitEQ_GetRecommendedBufferSize(j.get(), codecs, 3, 4, &slots, &bytes, &overhead), 0);
  // Mode 4 multiplies slots and bytes alike by 12: 360 slots and 15900 * 12 = 190800 bytes, where
  // each slot adds 20 bytes of overhead.
  EXPECT_EQ(slots, 30 * 12);
  EXPECT_EQ(bytes, (15300 + 20 * 30) * 12);
  EXPECT_EQ(overhead, 20);
  EXPECT_EQ(OstraJitEQ_GetRecommendedBufferSize(j.get(), codecs, 3, 5, &slots, &bytes, &overhead), -1);
  EXPECT_EQ(j.error(), 1002);
  const OstraJitEQDecoder bad[] = {kDecoderPCMu, static_cast<OstraJitEQDecoder>(42)};
  EXPECT_EQ(OstraJitEQ_GetRecommendedBufferSize(j.get(), bad, 2, 0, &slots, &bytes, &overhead), -1);
  EXPECT_EQ(j.error(), 5006);
  EXPECT_EQ(slots, 30);  // the known decoder still counts
}

TEST(JitEqInterface, PacketBufferLimits) {
  struct Case {
    int slots;
    int bytes;
    int result;
  };
  // Both ends of the slot range are tried: 2 and 600 pass, 1 and 601 fail although their memory is
  // ample.
  const Case cases[] = {{600, 298, -1}, {2, 300, 0}, {601, 60000, -1}, {1, 60000, -1}, {600, 60000, 0}};
  for (const Case& c : cases) {
    Instance j(8000, c.slots, c.bytes);
    EXPECT_EQ(j.assignResult(), c.result) << c.slots << " " << c.bytes;
    if (c.result < 0) {
      EXPECT_EQ(j.assignError(), 4001);
    }
  }
}

TEST(JitEqInterface, CorruptInstanceIsRefused) {
  Instance j;
  std::vector<uint8_t> moved(static_cast<size_t>([] { int s; OstraJitEQ_AssignSize(&s); return s; }()));
  // The copy matches the live instance byte for byte, so only its address can give it away.
  std::memcpy(moved.data(), j.get(), moved.size());
  std::vector<int16_t> out(640);
  int16_t len = 0;
  EXPECT_EQ(OstraJitEQ_RecOut(moved.data(), out.data(), &len), -1);
  // The refusal is recorded in the copy itself, which is why its code can still be read.
  EXPECT_EQ(OstraJitEQ_GetErrorCode(moved.data()), -1005);
  EXPECT_EQ(OstraJitEQ_SetBGNMode(moved.data(), kBGNOff), -1);
}

TEST(JitEqInterface, MasterAndSlaveKeepTheirRoles) {
  Instance left, right;
  std::vector<uint8_t> ms(static_cast<size_t>(OstraJitEQ_GetMasterSlaveInfoSize()), 0);
  std::vector<int16_t> out(640);
  int16_t len = 0;
  EXPECT_EQ(OstraJitEQ_RecOutMasterSlave(left.get(), out.data(), &len, ms.data(), 1), 0);
  EXPECT_EQ(OstraJitEQ_RecOutMasterSlave(right.get(), out.data(), &len, ms.data(), 0), 0);
  EXPECT_EQ(len, 80);
  // This instance has already played as slave, so asking it for the master role is refused until
  // Init clears the role.
  EXPECT_EQ(OstraJitEQ_RecOutMasterSlave(right.get(), out.data(), &len, ms.data(), 1), -1);
  EXPECT_EQ(OstraJitEQ_GetErrorCode(right.get()), -1006);
  EXPECT_EQ(OstraJitEQ_RecOutMasterSlave(left.get(), out.data(), &len, nullptr, 1), -1);
  EXPECT_EQ(OstraJitEQ_GetErrorCode(left.get()), -1000);
  EXPECT_EQ(OstraJitEQ_Init(right.get(), 8000), 0);
  EXPECT_EQ(OstraJitEQ_RecOutMasterSlave(right.get(), out.data(), &len, ms.data(), 1), 0);
}
