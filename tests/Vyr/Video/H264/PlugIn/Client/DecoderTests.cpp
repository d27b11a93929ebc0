#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "Platform/Clock/Clock.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"
#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

struct Layered {
  WirePacket packet;
  int temporalId;
  int dependencyId;
  uint32_t frame;
};

// Tags every packet with its layers (an FU-A's later fragments take those
// of its first) and its frame number.
std::vector<Layered> Tag(const std::vector<WirePacket>& packets) {
  std::vector<Layered> out;
  std::pair<int, int> last{0, 0};
  std::map<uint32_t, uint32_t> frameOfTimestamp;
  for (const auto& p : packets) {
    bool known = false;
    auto layer = LayerOf(p.payload, &known);
    if (known) last = layer;
    const uint32_t frame = static_cast<uint32_t>(frameOfTimestamp.emplace(p.header.timestamp, frameOfTimestamp.size()).first->second);
    out.push_back({p, known ? layer.first : last.first, known ? layer.second : last.second, frame});
  }
  return out;
}

std::vector<WirePacket> Encode(const char* name, int w, int h, uint32_t layers, uint32_t frames) {
  EncoderHarness enc(name);
  enc.Configure(static_cast<uint32_t>(w), static_cast<uint32_t>(h), layers);
  enc.Send(w, h, 0, frames);
  return enc.Take();
}

TEST(H264Decoder, SvcStreamDecodesEveryFrameWithItsNumber) {
  const auto packets = Encode("H264-SVC", 640, 480, 2, 24);
  DecoderHarness dec("H264-SVC");
  dec.Feed(packets);
  dec.Drain();
  std::vector<int32_t> expected;
  for (int32_t n = 0; n < 24; ++n) expected.push_back(n);
  EXPECT_EQ(dec.Frames(), expected);
  for (int w : dec.widths) EXPECT_EQ(w, 640);
  // Each delivered picture is its own copy: held across the later decodes,
  // it still shows its number.
  for (size_t i = 0; i < dec.images.size(); ++i) {
    const VyrYuvImage& img = dec.images[i];
    EXPECT_EQ(img.height, 480);
    const uint8_t* y = VyrYuvImageGetPlane(img, VYR_YUV_PLANE_Y);
    EXPECT_EQ(FramePattern::Read(y, img.pitch[0], img.width, img.height), static_cast<int32_t>(i));
    // The moving square is where this frame drew it.
    const int side = img.height / 4;
    const int x = static_cast<int>((i * 4) % static_cast<size_t>(img.width - side)) + side / 2;
    EXPECT_GT(y[(img.height / 2 + side / 2) * img.pitch[0] + x], 170) << i;
  }
  EXPECT_EQ(dec.firs, 0u);
}

TEST(H264Decoder, OneToThreeSpatialLayersDecodeAtTheTopSize) {
  for (uint32_t layers = 1; layers <= 3; ++layers) {
    const auto packets = Encode("H264-SVC", 640, 480, layers, 10);
    DecoderHarness dec("H264-SVC");
    dec.Feed(packets);
    dec.Drain();
    EXPECT_EQ(dec.Frames(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << layers << " layers";
    for (int w : dec.widths) EXPECT_EQ(w, 640) << layers << " layers";
  }
}

// The delivered picture names its spatial layers, lowest first, and a
// quality level from the quantizer: a stream given ample rate shows finer
// than one starved of it.
TEST(H264Decoder, TheDeliveredPictureTellsItsLayersAndQuality) {
  using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
  struct Case {
    const char* codec;
    uint32_t layers;
    Sizes sizes;
  } cases[] = {
      {"H264-SVC", 1, {{640, 480}}},
      {"H264-SVC", 2, {{320, 240}, {640, 480}}},
      {"H264-SVC", 3, {{160, 120}, {320, 240}, {640, 480}}},
      {"H264", 1, {{640, 480}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.layers));
    DecoderHarness dec(c.codec);
    for (const auto& t : Tag(Encode(c.codec, 640, 480, c.layers, 6))) {
      dec.Feed(t.packet);
      dec.Drain();
    }
    std::lock_guard<std::mutex> g(dec.lock);
    ASSERT_FALSE(dec.layerSizes.empty());
    for (const Sizes& sizes : dec.layerSizes) EXPECT_EQ(sizes, c.sizes);
  }
  auto lastQuality = [](uint32_t bitsPerSecond) {
    EncoderHarness enc("H264-SVC");
    enc.Configure(640, 480, 1);
    enc.encoder->ops->setTargetBitRate(enc.encoder, bitsPerSecond);
    enc.Send(640, 480, 0, 30);
    DecoderHarness dec("H264-SVC");
    for (const auto& t : Tag(enc.Take())) {
      dec.Feed(t.packet);
      dec.Drain();
    }
    std::lock_guard<std::mutex> g(dec.lock);
    return dec.qualities.empty() ? 0u : dec.qualities.back();
  };
  const uint32_t ample = lastQuality(8000000), starved = lastQuality(60000);
  EXPECT_GE(ample, 1u);
  EXPECT_GE(starved, 1u);
  EXPECT_GT(ample, starved);
}

TEST(H264Decoder, PlainH264StreamDecodes) {
  const auto packets = Encode("H264", 320, 240, 1, 10);
  DecoderHarness dec("H264");
  dec.Feed(packets);
  dec.Drain();
  EXPECT_EQ(dec.Frames().size(), 10u);
  EXPECT_EQ(dec.Frames().back(), 9);
  EXPECT_EQ(dec.decoder->ops->nackWindow(dec.decoder), 0u);
}

TEST(H264Decoder, TemporalLayerThreeRemovedOnTheWayHalvesTheRate) {
  const auto tagged = Tag(Encode("H264-SVC", 320, 240, 2, 32));
  DecoderHarness dec("H264-SVC");
  std::vector<int32_t> expected;
  std::set<uint32_t> sent;
  for (const auto& t : tagged) {
    if (t.temporalId == 3) continue;
    dec.Feed(t.packet);
    dec.Drain();
    sent.insert(t.frame);
  }
  dec.Drain();
  for (uint32_t f : sent) expected.push_back(static_cast<int32_t>(f));
  // The last frame waits for the next timestamp to be finished.
  if (!dec.Frames().empty() && dec.Frames().size() + 1 == expected.size()) expected.pop_back();
  EXPECT_EQ(dec.Frames(), expected);
  EXPECT_EQ(dec.firs, 0u);
  EXPECT_GE(expected.size(), 16u);
}

TEST(H264Decoder, SpatialLayerRemovedOnTheWayGoesOnAtTheBaseSize) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(640, 480, 2);
  DecoderHarness dec("H264-SVC");
  constexpr uint32_t kRemovedFrom = 10;
  size_t small = 0;
  // The encoder takes one FIR a second, so the request is repeated (as the
  // receiver does) until the intra frame comes; bounded, not timed.
  for (uint32_t n = 0; n < 2000 && small < 5; ++n) {
    enc.Send(640, 480, n, 1);
    for (const auto& t : Tag(enc.Take())) {
      if (n >= kRemovedFrom && t.dependencyId == 1) continue;
      dec.Feed(t.packet);
      dec.Drain();
    }
    dec.Drain();
    std::lock_guard<std::mutex> g(dec.lock);
    small = static_cast<size_t>(std::count(dec.widths.begin(), dec.widths.end(), 320));
    if (dec.firs > 0 && small == 0) enc.encoder->ops->requestIntra(enc.encoder);
  }
  const auto frames = dec.Frames();
  ASSERT_GE(frames.size(), kRemovedFrom);
  EXPECT_EQ(dec.widths.front(), 640);
  EXPECT_EQ(dec.widths.back(), 320);
  EXPECT_GE(small, 5u);
  EXPECT_GE(dec.firs, 1u);
  // The frames at the base size still carry their numbers, in order.
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]);
}

// The layer comes back on the way: its packets wait for the intra frame the
// front end asks for (they would not decode before it), the pictures go on
// at the base size meanwhile, and the intra frame brings the full size back.
TEST(H264Decoder, SpatialLayerBackOnTheWayReturnsWithAnIntraFrame) {
  plat::ScopedVirtualClock clock;  // the encoder's too; the decoder harness paces both
  EncoderHarness enc("H264-SVC");
  enc.Configure(640, 480, 2);
  DecoderHarness dec("H264-SVC");
  auto* front = static_cast<VyrSvcDecoder*>(dec.decoder);
  auto counts = [&] {
    std::lock_guard<std::recursive_mutex> g(front->lock);
    return std::make_pair(front->activeLayers, front->targetLayers);
  };
  constexpr uint32_t kRemovedFrom = 10, kBackFrom = 80;
  uint32_t firsAtReturn = 0;
  bool intraAsked = false;
  size_t wideAfterReturn = 0, smallBeforeIntra = 0;
  for (uint32_t n = 0; n < 2000 && wideAfterReturn < 5; ++n) {
    if (n == kBackFrom) {
      EXPECT_EQ(counts(), std::make_pair(1u, 2u)) << "while the layer is gone";
      std::lock_guard<std::mutex> g(dec.lock);
      firsAtReturn = dec.firs;
    }
    enc.Send(640, 480, n, 1);
    for (const auto& t : Tag(enc.Take())) {
      if (n >= kRemovedFrom && n < kBackFrom && t.dependencyId == 1) continue;
      dec.Feed(t.packet);
      dec.Drain();
    }
    dec.Drain();
    std::lock_guard<std::mutex> g(dec.lock);
    if (n < kBackFrom) {
      // One intra frame at the base size once the layer is gone (the
      // encoder takes one FIR a second, so it is asked for here).
      const bool small = std::count(dec.widths.begin(), dec.widths.end(), 320) > 0;
      if (dec.firs > 0 && !small) enc.encoder->ops->requestIntra(enc.encoder);
      continue;
    }
    const int width = dec.widths.empty() ? 0 : dec.widths.back();
    if (wideAfterReturn == 0 && width == 320) smallBeforeIntra++;
    if (width == 640) wideAfterReturn++;
    if (width != 640 && dec.firs > firsAtReturn) {
      enc.encoder->ops->requestIntra(enc.encoder);
      intraAsked = true;
    }
  }
  EXPECT_TRUE(intraAsked) << "no FIR once the layer came back";
  EXPECT_GE(smallBeforeIntra, 1u);
  EXPECT_GE(wideAfterReturn, 5u);
  EXPECT_EQ(counts(), std::make_pair(2u, 2u));
  const auto frames = dec.Frames();
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]);
  // No picture was lost to the returning layer: every frame from its return
  // on was shown, at one size or the other.
  ASSERT_FALSE(frames.empty());
  const auto fromReturn = std::find(frames.begin(), frames.end(), static_cast<int32_t>(kBackFrom));
  ASSERT_NE(fromReturn, frames.end());
  EXPECT_EQ(frames.end() - fromReturn, frames.back() - static_cast<int32_t>(kBackFrom) + 1);
}

TEST(H264Decoder, AtFivePercentLossOnlyPacketsOfLayersInUseAreNacked) {
  const auto tagged = Tag(Encode("H264-SVC", 320, 240, 2, 90));
  DecoderHarness dec("H264-SVC");
  std::mt19937 rng(71);
  std::map<uint16_t, const Layered*> bySeq;
  std::set<uint16_t> lost;
  size_t answered = 0;
  for (const auto& t : tagged) {
    bySeq[t.packet.header.sequenceNumber] = &t;
    if (t.temporalId == 3) continue;  // not in use: removed on the way
    const bool forced = t.frame == 16 && t.dependencyId == 0;  // one base packet at least
    if (t.frame > 0 && (forced || rng() % 100 < 5)) {
      lost.insert(t.packet.header.sequenceNumber);
    } else {
      dec.Feed(t.packet);
    }
    dec.Drain();
    // The sender answers a NACK with the packet when it has it.
    std::vector<uint16_t> asked;
    {
      std::lock_guard<std::mutex> g(dec.lock);
      asked.assign(dec.nackOrder.begin() + static_cast<std::ptrdiff_t>(answered), dec.nackOrder.end());
      answered = dec.nackOrder.size();
    }
    for (uint16_t s : asked) {
      if (lost.erase(s) == 1) dec.Feed(bySeq[s]->packet);
    }
    dec.Drain();
  }
  std::lock_guard<std::mutex> g(dec.lock);
  ASSERT_FALSE(dec.nackOrder.empty());
  // What is still asked for at the end is of the layers in use only.
  for (uint16_t s : dec.nacked) {
    ASSERT_TRUE(bySeq.count(s)) << s;
    EXPECT_NE(bySeq[s]->temporalId, 3) << "still NACKing a packet of a layer not in use: " << s;
  }
  // Every lost packet of the base temporal layer was asked for and repaired
  // (but those of the last frames, which nothing after them shows missing).
  for (const auto& t : tagged) {
    if (t.temporalId == 0 && t.frame + 8 < 90) {
      EXPECT_EQ(lost.count(t.packet.header.sequenceNumber), 0u)
          << t.packet.header.sequenceNumber << " frame " << t.frame << " d" << t.dependencyId << " of "
          << tagged.size();
    }
  }
  EXPECT_GE(dec.frames.size(), 40u);
}

TEST(H264Decoder, APurgedPacketAsksForAnIntraFrame) {
  // Long enough for the tracker's 1024 packets to cycle past the loss.
  const auto tagged = Tag(Encode("H264-SVC", 160, 120, 1, 1100));
  DecoderHarness dec("H264-SVC");
  uint16_t dropped = 0;
  for (const auto& t : tagged) {
    if (dropped == 0 && t.frame == 8 && t.temporalId == 0) {
      dropped = t.packet.header.sequenceNumber;
      continue;
    }
    dec.Feed(t.packet);
    dec.Drain();
  }
  dec.Drain();
  ASSERT_NE(dropped, 0);
  ASSERT_GE(tagged.size(), 1100u);
  std::lock_guard<std::mutex> g(dec.lock);
  EXPECT_NE(std::find(dec.nackOrder.begin(), dec.nackOrder.end(), dropped), dec.nackOrder.end());
  EXPECT_EQ(dec.nacked.count(dropped), 0u);  // given up
  EXPECT_GE(dec.firs, 1u);
}

// A base packet is late; the packets behind it wait on the virtual clock.
TEST(H264Decoder, HigherLevelPacketsThatWaitedTooLongAreNotDecoded) {
  const auto tagged = Tag(Encode("H264-SVC", 320, 240, 1, 16));
  ASSERT_EQ(tagged.size(), 16u);  // one packet a frame
  ASSERT_EQ(tagged[8].temporalId, 0);
  ASSERT_EQ(tagged[9].temporalId, 3);
  ASSERT_EQ(tagged[10].temporalId, 2);
  struct Case {
    int64_t waitedMs;
    bool secondLevelDecoded;
  } cases[] = {{49, true}, {51, false}};
  for (const auto& c : cases) {
    plat::ScopedVirtualClock clock;
    DecoderHarness dec("H264-SVC");
    for (size_t i = 0; i < tagged.size(); ++i) {
      if (i == 8) continue;
      if (i == 11) {
        plat::VirtualClock::advance(c.waitedMs * VYR_TIME_NANOS_PER_MILLI);
        dec.Feed(tagged[8].packet);  // the repair, after frames 9 and 10 waited
        dec.Drain();
      }
      dec.Feed(tagged[i].packet);
      dec.Drain();
    }
    const auto frames = dec.Frames();
    auto has = [&](int32_t n) { return std::find(frames.begin(), frames.end(), n) != frames.end(); };
    EXPECT_TRUE(has(8)) << c.waitedMs;
    EXPECT_FALSE(has(9)) << c.waitedMs;  // the third level waits 30 ms at most
    EXPECT_EQ(has(10), c.secondLevelDecoded) << c.waitedMs;
    EXPECT_TRUE(has(12)) << c.waitedMs;
  }
}

// A base frame whose packet comes only after later ones is decoded (the
// frames after it need it) but shown only while it is no more than 350 ms
// of RTP time behind the newest packet.
TEST(H264Decoder, AFrameTooFarBehindTheNewestPacketIsNotShown) {
  const auto tagged = Tag(Encode("H264-SVC", 320, 240, 1, 24));
  ASSERT_EQ(tagged.size(), 24u);  // one packet a frame
  constexpr size_t kHeld = 8;
  ASSERT_EQ(tagged[kHeld].temporalId, 0);
  constexpr uint32_t kLatenessTicks = 350 * 90;  // 350 ms at 90 kHz
  // The frames received before the held one: the last that keeps it within
  // the limit, and the first that puts it beyond.
  size_t within = kHeld, beyond = kHeld;
  for (size_t i = kHeld + 1; i < tagged.size(); ++i) {
    const uint32_t behind = tagged[i].packet.header.timestamp - tagged[kHeld].packet.header.timestamp;
    if (behind <= kLatenessTicks) within = i;
    if (behind > kLatenessTicks && beyond == kHeld) beyond = i;
  }
  ASSERT_GT(within, kHeld);
  ASSERT_EQ(beyond, within + 1);
  struct Case {
    size_t receivedBefore;  // the last frame that arrives before the held one
    bool shown;
  } cases[] = {{within, true}, {beyond, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.receivedBefore);
    DecoderHarness dec("H264-SVC");
    for (size_t i = 0; i < tagged.size(); ++i) {
      if (i == kHeld) continue;
      dec.Feed(tagged[i].packet);
      dec.Drain();
      if (i == c.receivedBefore) {
        dec.Feed(tagged[kHeld].packet);
        dec.Drain();
      }
    }
    const auto frames = dec.Frames();
    auto has = [&](int32_t n) { return std::find(frames.begin(), frames.end(), n) != frames.end(); };
    EXPECT_TRUE(has(static_cast<int32_t>(kHeld) - 1));
    EXPECT_EQ(has(static_cast<int32_t>(kHeld)), c.shown);
    EXPECT_TRUE(has(static_cast<int32_t>(tagged.size()) - 1));
    EXPECT_EQ(static_cast<VyrSvcDecoder*>(dec.decoder)->framesTooLate > 0, !c.shown);
  }
}

// A late intra start takes the walk back over pictures already shown; a
// frame sent again under new sequence numbers does the same here: the
// intra frame at the start (older than the last shown) or the last frame.
TEST(H264Decoder, APictureIsNotShownAgainNorAfterANewerOne) {
  const auto packets = Encode("H264-SVC", 480, 360, 2, 24);
  ASSERT_TRUE(packets.front().info.intraStart);
  struct Case {
    const char* name;
    uint32_t timestamp;  // of the frame sent again
  } cases[] = {{"intra frame", packets.front().header.timestamp}, {"last frame", packets.back().header.timestamp}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderHarness dec("H264-SVC");
    dec.Feed(packets);
    dec.Drain();
    uint16_t seq = static_cast<uint16_t>(packets.back().header.sequenceNumber + 1);
    for (const WirePacket& p : packets) {
      if (p.header.timestamp != c.timestamp) continue;
      WirePacket again = p;
      again.header.sequenceNumber = seq++;
      dec.Feed(again);
      dec.Drain();
    }
    dec.Drain();
    const std::vector<int32_t> frames = dec.Frames();
    ASSERT_GE(frames.size(), 24u);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1], frames[i]) << "at " << i;
    EXPECT_GE(static_cast<VyrSvcDecoder*>(dec.decoder)->framesNotNewer, 1u);
  }
}

// An intra start that comes late, after newer pictures were shown (a
// retransmission the walk no longer waited for), is too late to help: the
// walk does not go back to it, and the pictures after go on.
TEST(H264Decoder, ALateIntraStartAfterNewerPicturesIsNotDecodedAgain) {
  const auto tagged = Tag(Encode("H264-SVC", 480, 360, 2, 24));
  ASSERT_TRUE(tagged[0].packet.info.intraStart);
  // Frame 1, of the highest temporal level, is lost whole: nothing needs it.
  ASSERT_EQ(tagged[2].frame, 1u);
  ASSERT_EQ(tagged[3].frame, 1u);
  ASSERT_EQ(tagged[2].temporalId, 3);
  DecoderHarness dec("H264-SVC");
  for (size_t i = 0; i < tagged.size(); ++i) {
    if (tagged[i].frame == 1) continue;
    dec.Feed(tagged[i].packet);
    dec.Drain();
    if (tagged[i].frame == 6 && tagged[i + 1].frame == 7) {
      // The intra start again, in the place of the lost frame.
      WirePacket late = tagged[0].packet;
      late.header.sequenceNumber = tagged[2].packet.header.sequenceNumber;
      dec.Feed(late);
      dec.Drain();
    }
  }
  dec.Drain();
  std::vector<int32_t> expected = {0};
  for (int32_t n = 2; n < 24; ++n) expected.push_back(n);
  EXPECT_EQ(dec.Frames(), expected);
  EXPECT_EQ(static_cast<VyrSvcDecoder*>(dec.decoder)->framesNotNewer, 0u);
}

// Only a STAP-A led by a PACSI with TL0PICIDX and IDRPICID reaches the tracker.
TEST(H264Decoder, TrackerSeesOnlyStapAWithIndexedPacsi) {
  auto pacsiStap = [](bool y) {
    VyrH264Pacsi p;
    VyrH264PacsiInitialize(&p);
    p.header.nalRefIdc = 3;
    p.header.idrFlag = 1;
    p.header.outputFlag = 1;
    p.y = y;
    p.s = p.e = 1;
    p.a = p.c = 1;
    p.tl0PicIdx = 1;
    p.idrPicId = 1;
    std::vector<uint8_t> stap;
    VyrH264StapABuild({VyrH264PacsiBuild(p), {0x65, 0x88, 0x80}}, &stap);
    return stap;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool tracked;
  } cases[] = {
      {"single NAL unit", {0x65, 0x88, 0x80}, false},
      {"FU-A", {0x7C, 0x85, 0x88, 0x80}, false},
      {"STAP-A, PACSI without Y", pacsiStap(false), false},
      {"STAP-A, PACSI with Y", pacsiStap(true), true},
  };
  for (const auto& c : cases) {
    DecoderHarness dec("H264-SVC");
    WirePacket p;
    p.header.sequenceNumber = 10;
    p.header.timestamp = 3000;
    p.payload = c.payload;
    dec.Feed(p);
    dec.Drain();
    bool seen = false;
    for (const auto& e : static_cast<VyrH264SvcDecoderPlugIn*>(dec.decoder)->tracker->packetEntries) {
      if (e.state == VYR_H264_SVC_PACKET_TRACKER_RECEIVED && e.seq == 10) seen = true;
    }
    EXPECT_EQ(seen, c.tracked) << c.name;
  }
}

TEST(H264Decoder, RetransmissionIsNotDecodedAgain) {
  const auto packets = Encode("H264-SVC", 320, 240, 1, 4);
  DecoderHarness dec("H264-SVC");
  for (const auto& p : packets) {
    dec.Feed(p);
    dec.Feed(p);
    dec.Drain();
  }
  dec.Drain();
  EXPECT_EQ(dec.Frames().size(), 4u);
}

TEST(H264Decoder, ClockRateOtherThan90000FailsConstruction) {
  DecoderHarness dec("H264-SVC", 8000);
  EXPECT_EQ(dec.decoder, nullptr);
}

// Crafted packets after a good start: what the front end does with each.
TEST(H264Decoder, FrontEndEdgeCases) {
  const auto good = Encode("H264", 320, 240, 1, 3);
  struct Case {
    const char* name;
    std::function<std::vector<WirePacket>(const WirePacket& last)> make;
    uint32_t firs;
  };
  const Case cases[] = {
      {"FU-A with start and end bits",
       [](const WirePacket& last) {
         WirePacket p = last;
         p.header.sequenceNumber++;
         p.header.timestamp += 3000;
         p.payload = {0x7C, 0xC1, 1, 2, 3};
         return std::vector<WirePacket>{p};
       },
       1},
      {"timestamp jump of 5,400,001",
       [](const WirePacket& last) {
         WirePacket p = last;
         p.header.sequenceNumber++;
         p.header.timestamp += 5400001;
         p.payload = {0x41, 0x9A, 0x00};
         return std::vector<WirePacket>{p};
       },
       1},
      {"timestamp jump of 5,400,000",
       [](const WirePacket& last) {
         WirePacket p = last;
         p.header.sequenceNumber++;
         p.header.timestamp += 5400000;
         p.payload = {0x09, 0x10};  // access unit delimiter
         return std::vector<WirePacket>{p};
       },
       0},
      {"1024 behind the latest",
       [](const WirePacket& last) {
         WirePacket p = last;
         p.header.sequenceNumber = static_cast<uint16_t>(last.header.sequenceNumber - 1024);
         p.payload = {0x41, 0x9A, 0x00};
         return std::vector<WirePacket>{p};
       },
       1},
      {"plain H.264 with five missing",
       [](const WirePacket& last) {
         std::vector<WirePacket> out;
         WirePacket p = last;
         p.header.sequenceNumber = static_cast<uint16_t>(last.header.sequenceNumber + 6);
         p.header.timestamp += 3000;
         p.payload = {0x09, 0x10};
         out.push_back(p);
         return out;
       },
       1},
      {"plain H.264 with four missing",
       [](const WirePacket& last) {
         WirePacket p = last;
         p.header.sequenceNumber = static_cast<uint16_t>(last.header.sequenceNumber + 5);
         p.header.timestamp += 3000;
         p.payload = {0x09, 0x10};
         return std::vector<WirePacket>{p};
       },
       0},
      {"unsupported type 29",
       [](const WirePacket& last) {
         WirePacket p = last;
         p.header.sequenceNumber++;
         p.payload = {0x1D, 0x85, 0x00};
         return std::vector<WirePacket>{p};
       },
       1},
  };
  for (const auto& c : cases) {
    DecoderHarness dec("H264");
    dec.Feed(good);
    dec.Drain();
    ASSERT_EQ(dec.firs, 0u) << c.name;
    dec.Feed(c.make(good.back()));
    dec.Drain();
    EXPECT_EQ(dec.firs, c.firs) << c.name;
  }
}

}  // namespace
}  // namespace rellix::test
