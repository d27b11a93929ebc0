// The peer's media list, send ids and mask are replaced on the signalling
// thread while other threads send and look payload types up: each reader
// sees one whole state, of one peer or the other, never a mix (and, under
// ThreadSanitizer, no race).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/Vyr/MediaConnection/MediaConnectionFixture.h"

namespace {

TEST(VyrMediaConnectionThreadTest, ReadersSeeWholeStatesWhileThePeerChanges) {
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  vyr_test::Side a, b;
  ASSERT_TRUE(a.Build(0xA, {{0, "H264"}}));
  ASSERT_TRUE(b.Build(0xB, {{0, "H264"}}));
  // Peer one: H264 at 100 and "#session-seq" at 3; peer two: 101 and 5.
  VyrConnection peers[2];
  const int32_t types[2] = {100, 101};
  const int32_t ids[2] = {3, 5};
  for (int i = 0; i < 2; ++i) {
    VyrConnectionConstructCopy(&peers[i], b.connection.local);
    vyr_test::SetFormats(&peers[i], {{types[i], "H264"}});
    vyr_test::SetExtensions(&peers[i], {{VyrSessionSequenceExtensionHeaderGetUri(), ids[i]}});
  }
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&a.connection, peers[0], true));
  VyrAba aba;
  ASSERT_TRUE(VyrAbaConstruct(&aba, nullptr, "test", nullptr));

  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      auto state = VyrMediaConnectionGetState(&a.connection);
      const int32_t pt = state->media[0].payloadType;
      const uint8_t id = state->sessionSequenceSendId;
      if (!((pt == 100 && id == 3) || (pt == 101 && id == 5))) mixed++;
      VyrMedia m;
      if (VyrMediaConnectionGetMediaByPayloadType(&a.connection, pt, &m)) VyrMediaDestruct(&m);
      reads++;
    }
  });
  std::thread sender([&] {
    const uint8_t payload[20] = {};
    uint16_t sequence = 0;
    while (!stop) {
      VyrRtpHeader header;
      header.payloadType = 100;
      header.sequenceNumber = sequence++;
      header.ssrc = a.ssrc;
      VyrMediaConnectionSendRtp(&a.connection, header, nullptr, payload, sizeof(payload), 0, 0, &aba);
    }
  });
  for (int round = 0; round < 400; ++round) {
    ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&a.connection, peers[round % 2], true));
  }
  // The readers have run alongside the changes before they stop.
  while (reads.load() < 100) std::this_thread::yield();
  stop = true;
  reader.join();
  sender.join();
  EXPECT_EQ(mixed.load(), 0);
  VyrAbaDestruct(&aba);
  for (auto& p : peers) VyrConnectionDestruct(&p);
}

}  // namespace
