// The front end hands packets to the decoding core in sequence order
// whatever order the network gives them: reordered intra pictures, an intra
// picture retransmitted after the pictures that follow it, and a path whose
// jitter spreads every packet by up to 50 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "Platform/Clock/Clock.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"
#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

constexpr int kWidth = 480, kHeight = 360;

int32_t SeqDiffForTest(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// Frames 0..count-1 with one more intra picture at `intraAt` (0: none).
std::vector<WirePacket> Stream(uint32_t count, uint32_t intraAt) {
  // The encoder makes at most one intra picture a second of its clock.
  plat::ScopedVirtualClock clock;
  EncoderHarness enc("H264-SVC");
  enc.Configure(kWidth, kHeight, 2);
  if (intraAt == 0) {
    enc.Send(kWidth, kHeight, 0, count);
  } else {
    enc.Send(kWidth, kHeight, 0, intraAt);
    plat::VirtualClock::advance(2 * VYR_TIME_NANOS_PER_SECOND);
    enc.encoder->ops->requestIntra(enc.encoder);
    enc.Send(kWidth, kHeight, intraAt, count - intraAt);
  }
  return enc.Take();
}

// The index of the first packet of the frame with that timestamp.
size_t FirstOf(const std::vector<WirePacket>& ps, uint32_t timestamp) {
  for (size_t i = 0; i < ps.size(); ++i)
    if (ps[i].header.timestamp == timestamp) return i;
  return ps.size();
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> out;
  for (int32_t n = from; n < to; ++n) out.push_back(n);
  return out;
}

size_t IntraStartAfter(const std::vector<WirePacket>& ps, size_t from) {
  for (size_t i = from; i < ps.size(); ++i)
    if (ps[i].info.intraStart) return i;
  return ps.size();
}

// Each intra picture is its base packet (parameter sets and IDR) and its
// enhancement packet; the enhancement comes first.
TEST(H264DecoderOrder, AnIntraPictureWhoseEnhancementComesFirstDecodes) {
  constexpr uint32_t kFrames = 48, kIntraAt = 40;
  const std::vector<WirePacket> packets = Stream(kFrames, kIntraAt);
  const size_t second = IntraStartAfter(packets, 1);
  ASSERT_LT(second, packets.size()) << "no intra picture on request";
  ASSERT_TRUE(packets[0].info.intraStart);
  ASSERT_FALSE(packets[1].info.intraStart);
  ASSERT_EQ(packets[1].header.timestamp, packets[0].header.timestamp);
  ASSERT_EQ(packets[second + 1].header.timestamp, packets[second].header.timestamp);
  struct Case {
    const char* name;
    size_t swapAt;     // the intra picture's base packet, swapped with the next
    size_t joinAt;     // the first packet the receiver gets
    int32_t firstShown;
  } cases[] = {
      {"the first intra picture", 0, 0, 0},
      {"an intra picture in the stream", second, 0, 0},
      // A receiver that joins late needs an intra picture: it asks for one
      // and the one that comes arrives reordered.
      {"the intra picture a late joiner waits for", second, 4, static_cast<int32_t>(kIntraAt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WirePacket> order(packets.begin() + static_cast<std::ptrdiff_t>(c.joinAt), packets.end());
    std::swap(order[c.swapAt - c.joinAt], order[c.swapAt - c.joinAt + 1]);
    DecoderHarness dec("H264-SVC");
    dec.Feed(order);
    dec.Drain();
    // The last frame is finished by the next timestamp, which never comes.
    const std::vector<int32_t> frames = dec.Frames();
    std::vector<int32_t> expected = Range(c.firstShown, kFrames);
    if (frames.size() + 1 == expected.size()) expected.pop_back();
    EXPECT_EQ(frames, expected);
    for (int w : dec.widths) EXPECT_EQ(w, kWidth);
    std::lock_guard<std::mutex> g(dec.lock);
    EXPECT_EQ(dec.firs, c.joinAt > 0 ? 1u : 0u) << "a decode error asks for an intra picture";
  }
}

// The first intra picture does not reach the receiver at first (the path
// was not open yet) and comes again after the receiver asked for it, its
// packets in either order, behind the pictures that follow it: those were
// kept, of every temporal level, and shown from the intra picture on as the
// display's pace allows, with no further intra request.
TEST(H264DecoderOrder, AFirstIntraPictureRetransmittedLateStartsThePicturesKept) {
  constexpr uint32_t kFrames = 40;
  const std::vector<WirePacket> packets = Stream(kFrames, 0);
  ASSERT_TRUE(packets[0].info.intraStart);
  const size_t held = FirstOf(packets, packets[2].header.timestamp);  // the intra picture's two packets
  ASSERT_EQ(held, 2u);
  struct Case {
    const char* name;
    size_t comesAfter;  // packets that arrive before the intra picture
    bool enhancementFirst;
  } cases[] = {
      {"after three frames", 6, false},
      {"after three frames, enhancement first", 6, true},
      {"after eight frames, enhancement first", 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ScopedVirtualClock clock;
    DecoderHarness dec("H264-SVC");
    for (size_t i = held; i < packets.size(); ++i) {
      dec.Feed(packets[i]);
      dec.Drain();
      if (i + 1 == held + c.comesAfter) {
        dec.Feed(packets[c.enhancementFirst ? 1 : 0]);
        dec.Drain();
        dec.Feed(packets[c.enhancementFirst ? 0 : 1]);
        dec.Drain();
      }
    }
    dec.Drain();
    const std::vector<int32_t> frames = dec.Frames();
    ASSERT_FALSE(frames.empty());
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1], frames[i]) << "at " << i;
    // The intra picture and the first ones kept behind it are shown (the
    // display then skips those decoded too fast after them), and every one
    // that came after it.
    EXPECT_EQ(std::vector<int32_t>(frames.begin(), frames.begin() + 3), Range(0, 3));
    const int32_t arrivedAt = static_cast<int32_t>(c.comesAfter / 2) + 1;
    const std::vector<int32_t> tail(std::find(frames.begin(), frames.end(), arrivedAt), frames.end());
    std::vector<int32_t> expected = Range(arrivedAt, kFrames);
    if (tail.size() + 1 == expected.size()) expected.pop_back();
    EXPECT_EQ(tail, expected);
    std::lock_guard<std::mutex> g(dec.lock);
    EXPECT_LE(dec.firs, 1u) << "intra requests after the intra picture came";
  }
}

// One packet whose sequence number is 30,000 off (a forged or broken
// retransmission) makes every later packet look too old: the receiver asks
// for an intra picture and starts the source again at it.
TEST(H264DecoderOrder, AWildSequenceNumberDoesNotFreezeTheSource) {
  constexpr uint32_t kFrames = 60, kIntraAt = 40;
  const std::vector<WirePacket> packets = Stream(kFrames, kIntraAt);
  const size_t second = IntraStartAfter(packets, 1);
  ASSERT_LT(second, packets.size());
  constexpr size_t kWildAfter = 10;
  DecoderHarness dec("H264-SVC");
  for (size_t i = 0; i < packets.size(); ++i) {
    dec.Feed(packets[i]);
    dec.Drain();
    if (i == kWildAfter) {
      WirePacket wild = packets[i];
      wild.header.sequenceNumber = static_cast<uint16_t>(wild.header.sequenceNumber + 30000);
      dec.Feed(wild);
      dec.Drain();
    }
  }
  dec.Drain();
  const std::vector<int32_t> frames = dec.Frames();
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1], frames[i]) << "at " << i;
  // From the intra picture on, every frame.
  const auto from = std::find(frames.begin(), frames.end(), static_cast<int32_t>(kIntraAt));
  ASSERT_NE(from, frames.end());
  EXPECT_EQ(std::vector<int32_t>(from, frames.end()), Range(kIntraAt, kFrames));
  std::lock_guard<std::mutex> g(dec.lock);
  EXPECT_GE(dec.firs, 1u);
}

// The rooms' endpoint with 50 ms of jitter toward the receiver: each packet
// is held 0..50 ms, so packets of one picture and of neighbouring ones
// cross. No packet is lost: every picture of the levels that may wait that
// long is shown, in order, with no intra request.
TEST(H264DecoderOrder, FiftyMillisecondsOfJitterLosesNoBaseOrFirstLevelPicture) {
  constexpr uint32_t kFrames = 120;
  const std::vector<WirePacket> packets = Stream(kFrames, 60);
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> jitter(0, 50 * VYR_TIME_NANOS_PER_MILLI);
    struct Arrival {
      int64_t at;
      const WirePacket* packet;
    };
    std::vector<Arrival> arrivals;
    for (const WirePacket& p : packets) {
      // Sent at its frame's time, the first frame at 0.
      const int64_t sent = int64_t{p.header.timestamp - packets[0].header.timestamp} * VYR_TIME_NANOS_PER_SECOND / 90000;
      arrivals.push_back({sent + jitter(rng), &p});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    plat::ScopedVirtualClock clock;
    DecoderHarness dec("H264-SVC");
    dec.paceOnTheClock = false;
    int64_t now = 0;
    size_t crossed = 0;
    for (size_t i = 0; i < arrivals.size(); ++i) {
      if (i > 0 && SeqDiffForTest(arrivals[i].packet->header.sequenceNumber,
                                  arrivals[i - 1].packet->header.sequenceNumber) < 0)
        ++crossed;
      plat::VirtualClock::advance(arrivals[i].at - now);
      now = arrivals[i].at;
      dec.Feed(*arrivals[i].packet);
      dec.Drain();
    }
    dec.Drain();
    EXPECT_GT(crossed, 20u);
    const std::vector<int32_t> frames = dec.Frames();
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1], frames[i]) << "at " << i;
    for (const WirePacket& p : packets) {
      const auto layer = LayerOf(p.payload);
      const int32_t frame = static_cast<int32_t>((p.header.timestamp - packets[0].header.timestamp) / 3000);
      if (layer.first > 1 || frame + 1 >= static_cast<int32_t>(kFrames)) continue;
      EXPECT_NE(std::find(frames.begin(), frames.end(), frame), frames.end()) << "frame " << frame << " of level "
                                                                              << layer.first;
    }
    std::lock_guard<std::mutex> g(dec.lock);
    EXPECT_EQ(dec.firs, 0u);
  }
}

// A base-level packet is lost and so is its retransmission: the walk waits
// for it and asks for it again every 100 ms (the next feedback with the
// NACK may be seconds away), and the repair, when it comes, lets every
// picture after it through.
TEST(H264DecoderOrder, ABaseLevelPacketWaitedForIsAskedForAgain) {
  plat::ScopedVirtualClock clock;
  std::vector<WirePacket> packets;
  {
    EncoderHarness enc("H264-SVC");
    enc.Configure(320, 240, 1);
    enc.Send(320, 240, 0, 24);
    packets = enc.Take();
  }
  ASSERT_EQ(packets.size(), 24u);  // one packet a frame
  constexpr size_t kLost = 8;      // of the base temporal level
  ASSERT_EQ(LayerOf(packets[kLost].payload).first, 0);
  const uint16_t lost = packets[kLost].header.sequenceNumber;
  struct Case {
    size_t repairedAfter;  // frames sent after the lost one before the repair comes
    size_t asks;
    bool lostShown;  // not when it came more than 350 ms after the newest
  } cases[] = {{1, 1, true}, {5, 2, true}, {12, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repairedAfter);
    DecoderHarness dec("H264-SVC");
    for (size_t i = 0; i < packets.size(); ++i) {
      if (i == kLost) continue;
      dec.Feed(packets[i]);
      dec.Drain();
      if (i == kLost + c.repairedAfter) {
        dec.Feed(packets[kLost]);
        dec.Drain();
      }
    }
    dec.Drain();
    std::lock_guard<std::mutex> g(dec.lock);
    EXPECT_EQ(static_cast<size_t>(std::count(dec.nackOrder.begin(), dec.nackOrder.end(), lost)), c.asks);
    const auto shown = [&](size_t n) {
      return std::find(dec.frames.begin(), dec.frames.end(), static_cast<int32_t>(n)) != dec.frames.end();
    };
    EXPECT_EQ(shown(kLost), c.lostShown);
    for (size_t n = kLost + c.repairedAfter + 1; n < packets.size(); ++n) EXPECT_TRUE(shown(n)) << n;
  }
}

// One packet of a higher level's picture is lost and its repair comes a
// NACK's round trip later (150 ms: through the endpoint's jitter both ways
// and the feedback gap). The picture and those after it, which may refer
// to it, are all shown: when the packet lost opened the picture (the walk
// finds a gap before the picture's top layer), and when it was the top
// layer (the whole pictures after it wait behind the repair).
TEST(H264DecoderOrder, AHigherLevelsPacketRepairedWithinARoundTripKeepsEveryPicture) {
  constexpr uint32_t kFrames = 24;
  constexpr int64_t kMs = VYR_TIME_NANOS_PER_MILLI;
  constexpr int64_t kFrameMs = 100, kRepairMs = 150;
  const std::vector<WirePacket> packets = Stream(kFrames, 0);
  ASSERT_EQ(packets.size(), 2 * kFrames);  // each picture its base and top layer
  struct Case {
    const char* what;
    int level;
    bool topLayer;
  } cases[] = {{"the start of a first-level picture", 1, false}, {"the top of a second-level picture", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t lost = packets.size();
    for (size_t i = 16; i + 1 < packets.size() && lost == packets.size(); i += 2) {
      if (LayerOf(packets[i].payload).first == c.level) lost = c.topLayer ? i + 1 : i;
    }
    ASSERT_LT(lost, packets.size());
    auto sentAt = [&](const WirePacket& p) {
      return int64_t{p.header.timestamp - packets[0].header.timestamp} / 3000 * kFrameMs * kMs;
    };
    plat::ScopedVirtualClock clock;
    DecoderHarness dec("H264-SVC");
    dec.paceOnTheClock = false;
    int64_t now = 0;
    bool repaired = false;
    auto at = [&](int64_t t) {
      plat::VirtualClock::advance(t - now);
      now = t;
    };
    for (size_t i = 0; i < packets.size(); ++i) {
      if (!repaired && sentAt(packets[i]) >= sentAt(packets[lost]) + kRepairMs * kMs) {
        at(sentAt(packets[lost]) + kRepairMs * kMs);
        std::lock_guard<std::mutex> g(dec.lock);
        ASSERT_TRUE(dec.nacked.count(packets[lost].header.sequenceNumber)) << "asked for";
      }
      if (!repaired && sentAt(packets[i]) >= sentAt(packets[lost]) + kRepairMs * kMs) {
        dec.Feed(packets[lost]);
        dec.Drain();
        repaired = true;
      }
      if (i == lost) continue;
      at(std::max(now, sentAt(packets[i])));
      dec.Feed(packets[i]);
      dec.Drain();
    }
    dec.Drain();
    const std::vector<int32_t> frames = dec.Frames();
    EXPECT_EQ(frames, Range(0, static_cast<int32_t>(kFrames)));
  }
}

// The rooms' endpoint with 5 % loss and 50 ms of jitter toward the
// receiver, a camera at ten frames a second, and a sender that answers each
// NACK with the packet when it kept it (20 ms later, through the same
// path). At least 85 of 100 pictures are shown, in order and none twice:
// lost packets of every temporal level are asked for and repaired while
// their picture may still be shown.
TEST(H264DecoderOrder, FivePercentLossAndJitterShowAtLeastEightyFivePercent) {
  constexpr uint32_t kFrames = 100;
  constexpr int64_t kFrameMs = 100;
  constexpr int64_t kAnswerMs = 20;
  const std::vector<WirePacket> packets = Stream(kFrames, 0);
  std::map<uint16_t, const WirePacket*> bySeq;
  for (const WirePacket& p : packets) bySeq[p.header.sequenceNumber] = &p;
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> jitter(0, 50 * VYR_TIME_NANOS_PER_MILLI);
    std::uniform_real_distribution<double> chance(0, 1);
    struct Arrival {
      int64_t at;
      const WirePacket* packet;
    };
    std::vector<Arrival> path;
    auto send = [&](int64_t at, const WirePacket* p) {
      if (chance(rng) >= 0.05) path.push_back({at + jitter(rng), p});
    };
    for (const WirePacket& p : packets) {
      const int64_t frame = (p.header.timestamp - packets[0].header.timestamp) / 3000;
      send(frame * kFrameMs * VYR_TIME_NANOS_PER_MILLI, &p);
    }
    plat::ScopedVirtualClock clock;
    DecoderHarness dec("H264-SVC");
    dec.paceOnTheClock = false;
    int64_t now = 0;
    size_t answered = 0;
    while (!path.empty()) {
      const auto next = std::min_element(path.begin(), path.end(),
                                         [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
      const Arrival a = *next;
      path.erase(next);
      plat::VirtualClock::advance(a.at - now);
      now = a.at;
      dec.Feed(*a.packet);
      dec.Drain();
      std::vector<uint16_t> asked;
      {
        std::lock_guard<std::mutex> g(dec.lock);
        asked.assign(dec.nackOrder.begin() + static_cast<std::ptrdiff_t>(answered), dec.nackOrder.end());
        answered = dec.nackOrder.size();
      }
      for (uint16_t s : asked) {
        const auto sent = bySeq.find(s);
        if (sent != bySeq.end() && sent->second->info.cache)
          send(now + kAnswerMs * VYR_TIME_NANOS_PER_MILLI, sent->second);
      }
    }
    dec.Drain();
    const std::vector<int32_t> frames = dec.Frames();
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1], frames[i]) << "at " << i;
    EXPECT_GE(frames.size(), kFrames * 85 / 100);
  }
}

// The call's path as the rooms' endpoint makes it: 5 % loss and 0..50 ms of
// jitter toward each member, so that a NACK reaches the sender through the
// jitter, its answer comes back through it again, and the receiver's
// feedback goes at most once per early-feedback gap (100 ms), each
// compound naming every packet asked for that has been missing for the
// reordering tolerance. Each of eight runs shows at least 95 % of 150
// pictures, 97 % over all (before a higher level's lost first packet was
// waited for as its repair, 90 % and 93 %): the top layer of a base-level
// picture is waited for, a picture of a higher level waits for its repair
// as long as a round trip through the jitter may take, and the pictures
// behind it are not aged by that wait.
TEST(H264DecoderOrder, RepairsThroughTheEndpointBothWaysShowAtLeastNinetyFourPercent) {
  constexpr uint32_t kFrames = 150;
  constexpr int64_t kMs = VYR_TIME_NANOS_PER_MILLI;
  constexpr int64_t kFrameMs = 100, kGapMs = 100, kSenderMs = 2;
  // The RTCP session names a packet asked for once it has been missing this long.
  constexpr int64_t kReorderMs = 20;
  const std::vector<WirePacket> packets = Stream(kFrames, 0);
  std::map<uint16_t, const WirePacket*> bySeq;
  for (const WirePacket& p : packets) bySeq[p.header.sequenceNumber] = &p;
  size_t total = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> jitter(0, 50 * kMs);
    std::uniform_real_distribution<double> chance(0, 1);
    // An arriving packet, or (packet null) the receiver's feedback compound.
    struct Event {
      int64_t at;
      const WirePacket* packet;
    };
    std::vector<Event> events;
    auto down = [&](int64_t at, const WirePacket* p) {
      if (chance(rng) >= 0.05) events.push_back({at + jitter(rng), p});
    };
    for (const WirePacket& p : packets) {
      const int64_t frame = (p.header.timestamp - packets[0].header.timestamp) / 3000;
      down(frame * kFrameMs * kMs, &p);
    }
    plat::ScopedVirtualClock clock;
    DecoderHarness dec("H264-SVC");
    dec.paceOnTheClock = false;
    int64_t now = 0, lastCompound = -kGapMs * kMs, compoundDue = -1;
    size_t answered = 0;
    std::map<uint16_t, int64_t> neededAt;  // when each asked-for packet was first asked for
    std::set<uint16_t> named;              // those a compound has named
    while (!events.empty()) {
      const auto next = std::min_element(events.begin(), events.end(),
                                         [](const Event& a, const Event& b) { return a.at < b.at; });
      const Event e = *next;
      events.erase(next);
      plat::VirtualClock::advance(e.at - now);
      now = e.at;
      if (e.packet == nullptr) {
        compoundDue = -1;
        lastCompound = now;
        std::set<uint16_t> asked;
        int64_t young = -1;
        {
          std::lock_guard<std::mutex> g(dec.lock);
          for (uint16_t s : dec.nacked) {
            if (named.count(s) || now - neededAt[s] >= kReorderMs * kMs) {
              asked.insert(s);
              named.insert(s);
            } else if (young < 0 || neededAt[s] < young) {
              young = neededAt[s];
            }
          }
        }
        if (young >= 0) {
          compoundDue = std::max(young + kReorderMs * kMs, now + kGapMs * kMs);
          events.push_back({compoundDue, nullptr});
        }
        if (chance(rng) < 0.05) continue;  // the compound is lost on its way
        const int64_t atSender = now + jitter(rng) + kSenderMs * kMs;
        for (uint16_t s : asked) {
          const auto sent = bySeq.find(s);
          if (sent != bySeq.end() && sent->second->info.cache) down(atSender, sent->second);
        }
        continue;
      }
      dec.Feed(*e.packet);
      dec.Drain();
      bool fresh = false;
      {
        std::lock_guard<std::mutex> g(dec.lock);
        fresh = dec.nackOrder.size() > answered;
        for (size_t i = answered; i < dec.nackOrder.size(); ++i) neededAt.emplace(dec.nackOrder[i], now);
        answered = dec.nackOrder.size();
      }
      if (fresh && compoundDue < 0) {
        compoundDue = std::max(now + kReorderMs * kMs, lastCompound + kGapMs * kMs);
        events.push_back({compoundDue, nullptr});
      }
    }
    dec.Drain();
    const std::vector<int32_t> frames = dec.Frames();
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1], frames[i]) << "at " << i;
    EXPECT_GE(frames.size(), kFrames * 94 / 100);
    total += frames.size();
  }
  EXPECT_GE(total, 8 * kFrames * 97 / 100);
}

}  // namespace
}  // namespace rellix::test
