// RTP dumps in the rtpplay 1.0 format: the text line, the empty file header,
// and one record per packet with RTCP told apart by its packet type.
#include <gtest/gtest.h>

#include "MediaFileTestHelpers.h"
#include "ostra/modules/utility/rtp_dump.h"
#include "tests/Support/TemporaryHome.h"

TEST(RtpDumpTest, WritesRtpAndRtcpRecords) {
  rellix::test::TemporaryFolder folder("rtpdump");
  const std::string path = folder.file("dump.rtp");
  ostra::RtpDump* dump = ostra::RtpDump::CreateRtpDump();
  const uint8_t rtp[12] = {0x80, 0x00, 0x00, 0x01, 0, 0, 0, 160, 1, 2, 3, 4};
  const uint8_t rtcp[8] = {0x80, 200, 0x00, 0x01, 9, 9, 9, 9};
  EXPECT_FALSE(dump->IsActive());
  EXPECT_EQ(0, dump->DumpPacket(rtp, sizeof(rtp)));  // not active: nothing written, no error
  ASSERT_EQ(0, dump->Start(path.c_str()));
  EXPECT_TRUE(dump->IsActive());
  EXPECT_EQ(-1, dump->DumpPacket(nullptr, 12));
  EXPECT_EQ(-1, dump->DumpPacket(rtp, 0));
  ASSERT_EQ(0, dump->DumpPacket(rtp, sizeof(rtp)));
  ASSERT_EQ(0, dump->DumpPacket(rtcp, sizeof(rtcp)));
  ASSERT_EQ(0, dump->Stop());
  EXPECT_FALSE(dump->IsActive());
  ostra::RtpDump::DestroyRtpDump(dump);

  const auto b = mftest::ReadFile(path);
  const std::string line = "#!rtpplay1.0 \n";
  ASSERT_EQ(line.size() + 16 + 8 + 12 + 8 + 8, b.size());
  EXPECT_EQ(line, std::string(b.begin(), b.begin() + line.size()));
  for (size_t i = line.size(); i < line.size() + 16; ++i) EXPECT_EQ(0, b[i]);
  size_t at = line.size() + 16;
  EXPECT_EQ(20, (b[at] << 8) | b[at + 1]);      // record length: packet + 8
  EXPECT_EQ(12, (b[at + 2] << 8) | b[at + 3]);  // RTP: its own length
  EXPECT_LT((b[at + 4] << 24) | (b[at + 5] << 16) | (b[at + 6] << 8) | b[at + 7], 5000);
  EXPECT_EQ(0, std::memcmp(b.data() + at + 8, rtp, 12));
  at += 20;
  EXPECT_EQ(16, (b[at] << 8) | b[at + 1]);
  EXPECT_EQ(0, (b[at + 2] << 8) | b[at + 3]);  // RTCP: 0
  EXPECT_EQ(0, std::memcmp(b.data() + at + 8, rtcp, 8));
  ostra::RtpDump* other = ostra::RtpDump::CreateRtpDump();
  EXPECT_EQ(-1, other->Start(folder.file("no/such/dir/x").c_str()));
  EXPECT_FALSE(other->IsActive());
  ostra::RtpDump::DestroyRtpDump(other);
}
