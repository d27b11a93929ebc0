// The receive payload table is read by the video receiver's FEC recovery,
// on the thread that delivers packets, while an API thread registers and
// removes payload types: both must see the table whole (the ThreadSanitizer
// build checks that they never touch it at once).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"
#include "tests/ostra/modules/rtp_rtcp/VideoTestHelpers.h"

namespace ostra {
namespace {

constexpr int kFrames = 300;
constexpr int kRounds = 100;
constexpr int8_t kFirstExtraType = 102;
constexpr int kExtraTypes = 24;

TEST(RegistryThreadTest, RecoveryReadsTheTableWhileItChanges) {
  test::VideoModulePair pair;
  ASSERT_TRUE(pair.Register());
  ASSERT_EQ(pair.sender->SetGenericFECStatus(true, test::kVideoRedType, test::kVideoFecType), 0);
  FecProtectionParams params;
  params.fec_rate = 128;
  ASSERT_EQ(pair.sender->SetFecParameters(&params, &params), 0);
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> frame(2000, static_cast<uint8_t>(f));
    frame[0] = 0x01;
    RTPVideoHeader hdr;
    ASSERT_EQ(pair.sender->SendOutgoingData(kVideoFrameDelta, test::kVideoVp8Type, static_cast<uint32_t>(3000 * f),
                                            pair.clock.TimeInMilliseconds(), frame.data(),
                                            static_cast<uint32_t>(frame.size()), nullptr, nullptr, &hdr),
              0);
  }
  const std::vector<std::vector<uint8_t>> packets = pair.transport.rtp;
  // The packet before each FEC packet is lost, so every group is repaired.
  std::vector<bool> lost(packets.size(), false);
  for (size_t i = 1; i < packets.size(); ++i) {
    const size_t header = 12 + 4 * (packets[i][0] & 0x0f);
    if ((packets[i][header] & 0x7f) == test::kVideoFecType && (packets[i - 1][header] & 0x7f) != test::kVideoFecType) {
      lost[i - 1] = true;
    }
  }
  std::atomic<bool> delivering{true};
  std::thread api([&] {
    // At least kRounds, and on while packets are delivered (bounded all the same).
    for (int round = 0; round < 100 * kRounds && (round < kRounds || delivering); ++round) {
      // Enough types that the table reshapes itself around the entries read.
      for (int8_t type = kFirstExtraType; type < kFirstExtraType + kExtraTypes; ++type) {
        pair.receiver->RegisterReceivePayload(test::Codec(type, "GENERIC", 90000));
      }
      for (int8_t type = kFirstExtraType; type < kFirstExtraType + kExtraTypes; ++type) {
        pair.receiver->DeRegisterReceivePayload(type);
      }
    }
  });
  for (size_t i = 0; i < packets.size(); ++i) {
    if (lost[i]) continue;
    pair.receiver->IncomingPacket(packets[i].data(), static_cast<uint16_t>(packets[i].size()));
  }
  delivering = false;
  api.join();
  size_t media = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const size_t header = 12 + 4 * (packets[i][0] & 0x0f);
    media += (packets[i][header] & 0x7f) == test::kVideoVp8Type;
  }
  // Every media packet arrived, the lost ones by recovery.
  EXPECT_EQ(pair.collector.payloads.size(), media);
}

}  // namespace
}  // namespace ostra
