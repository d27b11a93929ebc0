// A pair of media connections on loopback: the vendor extensions go out at
// the ids the peer gave (and only to an AVPF peer that gave them), come back
// parsed with our own ids, the sizes count the 28 bytes of IP and UDP, and
// the feedback requests reach the peer.
#include <gtest/gtest.h>

#include "Vyr/MediaConnection/VyrMediaConnectionSendItem.h"
#include "Vyr/MediaConnection/VyrPayloadTypes.h"
#include "Vyr/Utils/VyrLog.h"
#include "tests/Vyr/MediaConnection/MediaConnectionFixture.h"

namespace {

using vyr_test::Side;

// Packets go from side A to side B, and the checks use what the callbacks stored, the byte count a
// send returned, or state read back. SetUp leaves both sides without a peer, so a test points A at
// B before it sends; the feedback test also points B at A. SendOne puts one packet on the wire and
// ReceivedAt blocks until the packet with a given arrival index is there, which keeps the tests in
// step with the receiving side. The later tests cover construction without the fixture, restart,
// and queued send items.
class VyrMediaConnectionTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may take the registered
  // transport and both built sides for granted.
  void SetUp() override {
    ASSERT_TRUE(transport_.registered());
    ASSERT_TRUE(a_.Build(0xA, {{0, "H264-SVC"}, {0, "H264"}}));
    ASSERT_TRUE(b_.Build(0xB, {{0, "H264-SVC"}, {0, "H264"}}));
    ASSERT_TRUE(VyrAbaConstruct(&aba_, nullptr, "test", nullptr));
  }
  void TearDown() override { VyrAbaDestruct(&aba_); }

  // A's peer is B's bound description, changed by `edit` first.
  template <class Edit>
  bool PointAToB(Edit edit, bool update = true) {
    // The edit works on a copy, so B's own description stays as built and a test can point A again
    // with a different edit.
    VyrConnection peer;
    VyrConnectionConstructCopy(&peer, b_.connection.local);
    edit(&peer);
    // The result is held rather than asserted, so the copy is destroyed whether the peer was
    // accepted or refused.
    const bool ok = VyrMediaConnectionSetRemoteConnection(&a_.connection, peer, update);
    VyrConnectionDestruct(&peer);
    return ok;
  }
  bool PointBToA() { return VyrMediaConnectionSetRemoteConnection(&b_.connection, a_.connection.local, true); }

  // Sends 50 zero bytes from A as payload type 96. `sent` receives the size the connection
  // reports, which is 0 when the packet was not sent.
  VyrRtpHeader SendOne(uint16_t sequence, uint32_t* sent = nullptr) {
    VyrRtpHeader header;
    header.payloadType = 96;
    header.sequenceNumber = sequence;
    header.ssrc = a_.ssrc;
    const uint8_t payload[50] = {};
    const uint32_t bytes =
        VyrMediaConnectionSendRtp(&a_.connection, header, nullptr, payload, sizeof(payload), 0, 0, &aba_);
    if (sent) *sent = bytes;
    return header;
  }

  // `i` counts arrivals from 0 and is not a sequence number. If the wait times out, the failed
  // expectation does not stop the function; at() then throws instead of reading past the end. The
  // header is returned by value because the callback may grow the vector once the lock is
  // released.
  VyrRtpHeader ReceivedAt(size_t i) {
    EXPECT_TRUE(b_.received.WaitFor([&](vyr_test::Received& r) { return r.rtp.size() > i; }));
    std::lock_guard<std::mutex> guard(b_.received.lock);
    return b_.received.rtp.at(i);
  }

  // Members are destroyed in reverse order, so the transport, declared first, outlives both
  // connections that use it.
  vyr_test::UdpTestTransport transport_;
  Side a_, b_;
  VyrAba aba_;
};

// All cases run on the same connection, so an id left over from the previous peer would show up as
// an unexpected element.
TEST_F(VyrMediaConnectionTest, VendorExtensionsGoOutAtThePeersIds) {
  struct Case {
    const char* what;
    int32_t profile;
    std::vector<std::pair<std::string, int32_t>> peerIds;
    std::vector<uint8_t> headerBytes;  // the element header bytes expected, in order
  };
  const std::string tfrc = VyrTfrcExtensionHeaderGetUri(), seq = VyrSessionSequenceExtensionHeaderGetUri();
  std::string upperSeq = seq;
  for (auto& ch : upperSeq) ch = static_cast<char>(toupper(ch));
  // An element's first byte holds the id in its high half and the data length minus one in its low
  // half. 0x32 is id 3 with 3 bytes of data; 0x96 is id 9 with 7 bytes, and 0x42 is id 4 with 3.
  const Case cases[] = {
      {"the peer's session sequence at 3", VYR_CONNECTION_PROFILE_AVPF, {{seq, 3}}, {0x32}},
      {"both, URIs compared without case", VYR_CONNECTION_PROFILE_AVPF, {{tfrc, 9}, {upperSeq, 4}}, {0x96, 0x42}},
      {"ids outside 1..14 are not used", VYR_CONNECTION_PROFILE_AVPF, {{tfrc, 15}, {seq, 0}}, {}},
      {"no vendor URI", VYR_CONNECTION_PROFILE_AVPF, {{"urn:other", 5}}, {}},
      {"a plain AVP peer's list is not read", VYR_CONNECTION_PROFILE_AVP, {{seq, 3}}, {}},
  };
  // Serves as both sequence number and arrival index, which agree because each packet is awaited
  // before the next is sent.
  size_t index = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(PointAToB([&](VyrConnection* peer) {
      peer->profile = c.profile;
      vyr_test::SetExtensions(peer, c.peerIds);
    })) << c.what;
    uint32_t sent = 0;
    SendOne(static_cast<uint16_t>(index), &sent);
    const VyrRtpHeader got = ReceivedAt(index++);
    std::vector<uint8_t> heads;
    // A zero byte is padding and is stepped over alone; otherwise the step covers the head byte
    // and its data. With heads 0x96 and 0x42 the walk goes from 0 to 1 + 6 + 1 = 8, then by 1 + 2
    // + 1 = 4 to the end at 12.
    for (size_t pos = 0; pos < got.extension.size();) {
      const uint8_t byte = got.extension[pos];
      if (byte == 0) {
        ++pos;
        continue;
      }
      heads.push_back(byte);
      pos += 1 + (byte & 0x0F) + 1;
    }
    EXPECT_EQ(heads, c.headerBytes) << c.what;
    EXPECT_EQ(got.hasExtension, !c.headerBytes.empty()) << c.what;
    // With the session sequence alone the header is 12 + 4 + 4 = 20 bytes, so the expected size is
    // 50 + 20 + 28 = 98.
    EXPECT_EQ(sent, 50 + VyrRtpHeaderGetSize(got) + VYR_MEDIA_CONNECTION_OVERHEAD) << c.what;
  }
}

// A FEC packet's repair data covers its media packet's header as it goes
// out, extensions attached; one that protects another packet is left as it
// was, the media packet still sent.
TEST_F(VyrMediaConnectionTest, FecPacketsTakeTheHeaderAsItGoesOut) {
  ASSERT_TRUE(PointAToB([&](VyrConnection* peer) {
    peer->profile = VYR_CONNECTION_PROFILE_AVPF;
    vyr_test::SetExtensions(peer, {{VyrSessionSequenceExtensionHeaderGetUri(), 3}});
  }));
  std::vector<std::string> warnings;
  VyrLogSetListener([&](const std::string&, int level, const std::string& text) {
    if (level == VYR_LOG_WARNING && text.find("FEC") != std::string::npos) warnings.push_back(text);
  });
  VyrRtpHeader header;
  header.payloadType = 96;
  header.sequenceNumber = 7;
  header.ssrc = a_.ssrc;
  // The first entry protects the packet about to be sent, number 7. The second names number 8 and
  // carries marker bytes that must survive the call.
  std::vector<VyrFecPacket> fec(2);
  fec[0].protectedSsrc = a_.ssrc;
  fec[0].protectedSequence = 7;
  fec[1].protectedSsrc = a_.ssrc;
  fec[1].protectedSequence = 8;
  fec[1].mediaHeader = {1, 2, 3};
  const uint8_t payload[50] = {};
  const uint32_t sent =
      VyrMediaConnectionSendRtp(&a_.connection, header, nullptr, payload, sizeof(payload), 0, 0, &aba_, &fec);
  // The listener refers to the local `warnings`, so it is removed before a fatal assertion can
  // leave the function.
  VyrLogSetListener({});
  const VyrRtpHeader got = ReceivedAt(0);
  ASSERT_TRUE(got.hasExtension) << "the session sequence went with it";
  EXPECT_EQ(sent, 50 + VyrRtpHeaderGetSize(got) + VYR_MEDIA_CONNECTION_OVERHEAD);
  // Writing the header that B parsed gives the bytes that travelled, so the comparison fails if
  // the repair data had taken the header before its extension was attached.
  std::vector<uint8_t> asSent;
  ASSERT_TRUE(VyrRtpHeaderWrite(got, &asSent));
  EXPECT_EQ(fec[0].mediaHeader, asSent);
  EXPECT_EQ(fec[1].mediaHeader, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(warnings, (std::vector<std::string>{"Unable to update media header for FEC packet"}));
}

TEST_F(VyrMediaConnectionTest, ReceivedExtensionsParseWithOurIdsAndTheSessionSequenceCounts) {
  ASSERT_TRUE(PointAToB([](VyrConnection*) {}));
  {
    // Both values start at the 24-bit maximum. The round trip must still fit, and the sequence is
    // stepped before it is written, so the two packets carry 0 and 1.
    std::lock_guard<std::recursive_mutex> guard(aba_.lock);
    aba_.rtt = 0xFFFFFF;
    aba_.sessionSequence = 0xFFFFFF;
  }
  SendOne(1);
  SendOne(2);
  // The expected sequence is also the arrival index, since the first packet carries 0 and the
  // second 1.
  for (uint32_t expectedSequence : {0u, 1u}) {
    VyrMediaDescriptionMap map;
    ASSERT_TRUE(VyrMediaConnectionParseExtensionHeader(&b_.connection, ReceivedAt(expectedSequence), &map));
    // 99 is neither expected value, so a getter that left `sequence` unwritten would be noticed.
    uint32_t rtt = 0, sendTime = 0, sequence = 99;
    ASSERT_TRUE(VyrTfrcExtensionHeaderGet(map, &rtt, &sendTime));
    EXPECT_EQ(rtt, 0xFFFFFFu);
    ASSERT_TRUE(VyrSessionSequenceExtensionHeaderGet(map, &sequence));
    EXPECT_EQ(sequence, expectedSequence) << "0xFFFFFF wraps to 0";
  }
  // A round trip beyond 24 bits cannot be written: the packet is not sent.
  {
    std::lock_guard<std::recursive_mutex> guard(aba_.lock);
    aba_.rtt = 0x1000000;
  }
  // Starts at 1 so that the 0 checked below must have come from the send.
  uint32_t sent = 1;
  SendOne(3, &sent);
  EXPECT_EQ(sent, 0u);
}

TEST_F(VyrMediaConnectionTest, DummyExtensionsGiveTheFinalHeaderSize) {
  ASSERT_TRUE(PointAToB([](VyrConnection*) {}));
  VyrRtpHeader header;
  ASSERT_TRUE(VyrMediaConnectionAddDummyExtensionHeaders(&a_.connection, &header, nullptr));
  EXPECT_EQ(header.extension.size(), 12u) << "#tfrc (8) and #session-seq (4)";
  ASSERT_TRUE(PointAToB([](VyrConnection* peer) { vyr_test::SetExtensions(peer, {}); }));
  // The same header is passed again while it still holds the 12 bytes, so this also shows that a
  // peer without extensions clears what an earlier call put there.
  ASSERT_TRUE(VyrMediaConnectionAddDummyExtensionHeaders(&a_.connection, &header, nullptr));
  EXPECT_FALSE(header.hasExtension);
}

TEST_F(VyrMediaConnectionTest, APeerWithTooManyDynamicFormatsIsRefusedAndChangesNothing) {
  ASSERT_TRUE(PointAToB([](VyrConnection*) {}));
  const auto before = VyrMediaConnectionGetState(&a_.connection);
  // None of these 33 names is in B's list, so each would need a free dynamic type, and 96..127 has
  // only 32.
  std::vector<std::string> names;
  for (int i = 0; i < 33; ++i) names.push_back("X-" + std::to_string(i));
  std::vector<vyr_test::Format> formats;
  for (const auto& n : names) formats.push_back({0, n.c_str()});
  vyr_test::Side big;
  ASSERT_TRUE(big.Build(0xC, formats));
  VyrConnection peer;
  VyrConnectionConstructCopy(&peer, b_.connection.local);
  vyr_test::SetExtensions(&peer, {});
  EXPECT_FALSE(VyrMediaConnectionSetRemoteConnection(&big.connection, peer, true));
  // Both flags still being false shows that the refusal came before the peer or its destinations
  // were taken over.
  EXPECT_FALSE(big.connection.hasPeer);
  EXPECT_FALSE(big.connection.destinationsSet);
  VyrConnectionDestruct(&peer);
  EXPECT_EQ(VyrMediaConnectionGetState(&a_.connection), before);
}

TEST_F(VyrMediaConnectionTest, PayloadTypesAreLookedUpInTheAssignedList) {
  // H264 takes the peer's 110. H264-SVC has no match and gets the lowest free dynamic type, 96,
  // which leaves 97 assigned to nothing.
  ASSERT_TRUE(PointAToB([](VyrConnection* peer) { vyr_test::SetFormats(peer, {{110, "H264"}}); }));
  VyrMedia m;
  ASSERT_TRUE(VyrMediaConnectionGetMediaByPayloadType(&a_.connection, 110, &m));
  EXPECT_STREQ(VyrStringGetText(m.name), "H264");
  // A successful lookup fills `m`, so it is destructed before it is used again. The last lookup
  // fails and leaves nothing to destruct.
  VyrMediaDestruct(&m);
  ASSERT_TRUE(VyrMediaConnectionGetMediaByPayloadType(&a_.connection, 96, &m));
  EXPECT_STREQ(VyrStringGetText(m.name), "H264-SVC");
  VyrMediaDestruct(&m);
  EXPECT_FALSE(VyrMediaConnectionGetMediaByPayloadType(&a_.connection, 97, &m));
}

TEST_F(VyrMediaConnectionTest, FirAndNackRequestsReachThePeer) {
  ASSERT_TRUE(PointAToB([](VyrConnection*) {}));
  ASSERT_TRUE(PointBToA());
  // Skipping 11 makes the gap that the NACK asks for. Waiting for the second arrival means B has
  // taken in both packets before it makes a request.
  SendOne(10);
  SendOne(12);
  ReceivedAt(1);
  ASSERT_TRUE(VyrMediaConnectionSetNackWindow(&b_.connection, a_.ssrc, 64));
  const VyrTime asked = VyrTimeGetCurrentTime();
  ASSERT_TRUE(VyrMediaConnectionSendNack(&b_.connection, a_.ssrc, 11));
  ASSERT_TRUE(VyrMediaConnectionSendFir(&b_.connection, a_.ssrc));
  // Repeating a request that is still outstanding counts as success, not as an error.
  ASSERT_TRUE(VyrMediaConnectionSendFir(&b_.connection, a_.ssrc)) << "already outstanding";
  vyr_test::WaitPastReorderTolerance(asked);
  ASSERT_TRUE(b_.connection.rtpSession.SendRtcpNow());
  // The predicate scans everything stored so far on each wake-up, so the FIR and the NACK may
  // arrive in separate messages and in either order.
  ASSERT_TRUE(a_.received.WaitFor([&](vyr_test::Received& r) {
    bool fir = false, nack = false;
    for (const auto& m : r.rtcp) {
      fir = fir || (m.packetType == VYR_RTCP_PSFB && !m.firs.empty() && m.firs[0].ssrc == a_.ssrc);
      nack = nack || (!m.nacks.empty() && m.nacks[0].pid == 11);
    }
    return fir && nack;
  }));
  // Sending the FIR does not settle it: it stays outstanding until it is cleared explicitly.
  EXPECT_TRUE(VyrMediaConnectionIsFirOutstanding(&b_.connection, a_.ssrc));
  ASSERT_TRUE(VyrMediaConnectionClearFir(&b_.connection, a_.ssrc));
  EXPECT_FALSE(VyrMediaConnectionIsFirOutstanding(&b_.connection, a_.ssrc));
  EXPECT_EQ(VyrMediaConnectionGetNackStatistic(&b_.connection, a_.ssrc), 1u);
}

TEST(VyrMediaConnectionBuildTest, ConstructionNeedsBothComponentsAndRegistersParsersUpToABadId) {
  vyr_test::UdpTestTransport transport;
  VyrConnection onlyRtp;
  VyrConnectionConstruct(&onlyRtp, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
  vyr_test::AddComponent(&onlyRtp, VYR_COMPONENT_RTP, 0);
  VyrMediaConnection c;
  // A failed construction leaves nothing to destruct, and `c` is used again below.
  EXPECT_FALSE(VyrMediaConnectionConstruct(&c, {}, onlyRtp, "", "", 1, nullptr, 90000, nullptr, nullptr));
  VyrConnectionDestruct(&onlyRtp);

  VyrConnection local;
  vyr_test::MakeDescription(&local, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, {});
  // The id 7 is valid by itself, yet its parser must not be registered either, because
  // registration stops at the bad 15 listed before it.
  vyr_test::SetExtensions(&local, {{VyrTfrcExtensionHeaderGetUri(), 15}, {VyrSessionSequenceExtensionHeaderGetUri(), 7}});
  ASSERT_TRUE(VyrMediaConnectionConstruct(&c, {}, local, "", "", 1, nullptr, 90000, nullptr, nullptr));
  for (const auto& slot : c.parser.slots) EXPECT_EQ(slot.callback, nullptr) << "a first vendor entry at 15 ends it";
  VyrMediaConnectionDestruct(&c);
  VyrConnectionDestruct(&local);
}

}  // namespace

namespace {

// B is not told about the restart, so A has to keep both its SSRC and its bound port. A's peer is
// not set again either, so the second send shows that the destination survived.
TEST_F(VyrMediaConnectionTest, ARestartedConnectionGoesOnSendingFromItsAddressesToThePeer) {
  ASSERT_TRUE(PointAToB([](VyrConnection*) {}));
  SendOne(1);
  ReceivedAt(0);
  ASSERT_TRUE(VyrMediaConnectionRestart(&a_.connection));
  EXPECT_EQ(a_.connection.rtpSession.rtcp()->localSsrc, a_.ssrc);
  VyrTransportAddress rtp, rtcp;
  ASSERT_TRUE(a_.connection.rtpSession.GetLocalAddresses(&rtp, &rtcp));
  EXPECT_EQ(rtp.port, VyrConnectionGetComponentByType(&a_.connection.local, VYR_COMPONENT_RTP)->addresses[0].port);
  uint32_t sent = 0;
  SendOne(2, &sent);
  EXPECT_GT(sent, 0u);
  EXPECT_EQ(ReceivedAt(1).sequenceNumber, 2);
}

TEST_F(VyrMediaConnectionTest, AQueuedSendItemHoldsAReferenceOnWhatItKeepsAndSendsIt) {
  ASSERT_TRUE(PointAToB([](VyrConnection*) {}));
  const uint8_t bytes[30] = {7};
  VyrDataBuffer* payload = VyrDataBufferCreateCopy(bytes, sizeof(bytes), nullptr);
  VyrDataView view;
  ASSERT_TRUE(VyrDataViewConstruct(&view, payload, 0, sizeof(bytes)));
  VyrRtpHeader header;
  header.payloadType = 96;
  header.sequenceNumber = 5;
  header.ssrc = a_.ssrc;
  VyrMediaConnectionSendItem item;
  ASSERT_TRUE(VyrMediaConnectionSendItemConstruct(&item, &a_.connection, VYR_SOURCE_TYPE_VIDEO, header, VyrDataView{},
                                                  view, a_.ssrc, 0, 1, true, nullptr));
  EXPECT_EQ(item.parts, static_cast<uint32_t>(VYR_SEND_ITEM_PAYLOAD)) << "no extension data was given";
  // One reference each for the creator, the view and the item. Destructing the item drops its own,
  // giving 2; the view and the creator give up theirs at the end.
  EXPECT_EQ(VyrDataBufferGetReferenceCount(payload), 3);
  EXPECT_GT(VyrMediaConnectionSendItemSend(&item, &aba_), 0u);
  EXPECT_EQ(ReceivedAt(0).sequenceNumber, 5);
  VyrMediaConnectionSendItemDestruct(&item);
  EXPECT_EQ(VyrDataBufferGetReferenceCount(payload), 2);
  VyrDataViewDestruct(&view);
  VyrDataBufferRelease(payload);
}

}  // namespace
