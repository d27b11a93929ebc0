// Two media sessions joined by in-memory links on the virtual clock, and a
// test codec whose payloads carry their frame number and layer, one packet
// per layer of a set size.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"
#include "Vyr/PacketCache/VyrRtpPacketCache.h"
#include "Vyr/RateShaper/VyrRateShaper.h"
#include "tests/Vyr/ManualTimerManager.h"

namespace rellix::test {

// Runs a pair of sessions against each other without a network or a real codec. A frame given to
// the sending session goes to an encoder plug-in, which cuts it into packets. The link records
// each packet and queues its delivery in an event deque shared by both directions. Stepping the
// virtual clock fires timers and then runs the events that have come due, which call straight into
// the peer session, where the decoder plug-in logs packets, asks for gaps and hands over complete
// frames. A link's `events` must be set before it schedules anything, and sessions must outlive
// the events that point at them.
constexpr int32_t kTestPt = 96;
constexpr int32_t kTestPt2 = 98;
constexpr int32_t kRtxPt = 97;
// One frame at 30 fps on the 90000 Hz clock of the formats below: 90000 / 30 = 3000.
constexpr uint32_t kTicksPerFrame = 3000;
// Nanoseconds in a millisecond, the unit of `monotonicNanos()` and of the times in this fixture
// that have no other unit in their name.
constexpr int64_t kMs = 1000000;
constexpr uint32_t kTestNackWindow = 1024;

// Knobs and counters reached through the plug-in's user data pointer. Encoders registered with the
// same state share it, so `lastTarget` is the last target set on any of them.
struct TestCodecState {
  // One packet is sent per entry, so the number of entries must equal `TestDecoderLog::layers` for
  // frames to be completed.
  std::vector<uint32_t> layerSizes{300, 600, 900};
  uint32_t nominal = 900000;
  uint32_t maxRate = 2000000;
  uint32_t minRate = 100000;
  uint32_t cacheSize = 512;
  bool cache = true;
  uint32_t intraRequests = 0;
  uint32_t pauses = 0;
  uint32_t resumes = 0;
  uint32_t lastTarget = 0;
  std::function<void(uint32_t)> onTarget;  // after each target is set
  uint32_t encoders = 0;
  bool nackNeeded = true;
  std::vector<bool> queuePauses;  // what the data queue's threshold told
};

struct TestEncoder : VyrEncoder {
  TestCodecState* state = nullptr;
  // Starts true so the first frame is intra. Guarded by the encoder's `lock`.
  bool intraNext = true;
};

inline const VyrEncoderPlugIn* TestEncoderPlugIn() {
  // Built once on first use. The construct lambda calls TestEncoderPlugIn() again, which works
  // because it runs after the table is finished; a call during the initialiser would re-enter the
  // static's own initialisation.
  static const VyrEncoderPlugIn table = [] {
    VyrEncoderPlugIn t;
    t.construct = [](const VyrClientSourceDescription&, const VyrClientFormat& media, VyrClientSender* sender,
                     void* userData) -> VyrEncoder* {
      auto* e = new TestEncoder;
      VyrEncoderConstruct(e, TestEncoderPlugIn(), media, sender);
      // The pointer is kept, not the state copied, so the state must outlive the encoder.
      e->state = static_cast<TestCodecState*>(userData);
      e->state->encoders++;
      return e;
    };
    // Deleting through the derived type destroys the whole TestEncoder whatever the base's
    // destructor is.
    t.destroy = [](VyrEncoder* e) { delete static_cast<TestEncoder*>(e); };
    t.encode = [](VyrEncoder* base, const VyrVideoFrame& frame) {
      auto* e = static_cast<TestEncoder*>(base);
      // `elapsedTime` serves as the frame number here, not as a time; the test decoder puts it
      // back into the frame it delivers.
      const uint32_t number = static_cast<uint32_t>(frame.elapsedTime);
      const auto& sizes = e->state->layerSizes;
      bool intra = false;
      {
        // Reading and clearing the flag under one lock means an intra request arriving meanwhile
        // either affects this frame or stays set for the next. The lock is released before any
        // packet is sent.
        std::lock_guard<std::recursive_mutex> g(e->lock);
        intra = e->intraNext;
        e->intraNext = false;
      }
      for (size_t layer = 0; layer < sizes.size(); ++layer) {
        // Five bytes are the least that hold the frame number and layer, so a smaller configured
        // size is raised to 5.
        std::vector<uint8_t> payload(std::max<uint32_t>(sizes[layer], 5), 0xA5);
        // The frame number goes in big-endian order, then the layer: frame 258, layer 2 starts
        // with 0, 0, 1, 2, 2. processPacket of the test decoder reads the same layout, so both
        // must change together.
        payload[0] = static_cast<uint8_t>(number >> 24);
        payload[1] = static_cast<uint8_t>(number >> 16);
        payload[2] = static_cast<uint8_t>(number >> 8);
        payload[3] = static_cast<uint8_t>(number);
        payload[4] = static_cast<uint8_t>(layer);
        VyrEncoderPacketInfo info;
        // The first layer alone carries the increment, so a frame adds 3000 ticks in total however
        // many layers it has.
        info.timestampIncrement = layer == 0 ? kTicksPerFrame : 0;
        // True for the last layer: with three sizes, that is layer 2.
        info.marker = layer + 1 == sizes.size();
        info.captureTime = plat::Clock::monotonicNanos();
        info.cache = e->state->cache;
        info.intra = intra;
        info.intraStart = intra && layer == 0;
        VyrEncoderSendPacket(e, payload, info, layer == 0);
      }
      return true;
    };
    t.setTargetBitRate = [](VyrEncoder* e, uint32_t bps) {
      TestCodecState* state = static_cast<TestEncoder*>(e)->state;
      state->lastTarget = bps;
      // Calling an empty std::function throws, so the hook is optional only through this check.
      if (state->onTarget) state->onTarget(bps);
    };
    t.nominalBitRate = [](VyrEncoder* e) { return static_cast<TestEncoder*>(e)->state->nominal; };
    t.maxBitRate = [](VyrEncoder* e) { return static_cast<TestEncoder*>(e)->state->maxRate; };
    t.bitRateRange = [](VyrEncoder* e, uint32_t* lo, uint32_t* hi) {
      *lo = static_cast<TestEncoder*>(e)->state->minRate;
      *hi = static_cast<TestEncoder*>(e)->state->maxRate;
    };
    t.packetCacheSize = [](VyrEncoder* e) { return static_cast<TestEncoder*>(e)->state->cacheSize; };
    t.nackNeeded = [](VyrEncoder* e, uint16_t) { return static_cast<TestEncoder*>(e)->state->nackNeeded; };
    t.requestIntra = [](VyrEncoder* base) {
      auto* e = static_cast<TestEncoder*>(base);
      // The same lock as in encode, since both change `intraNext`.
      std::lock_guard<std::recursive_mutex> g(e->lock);
      e->state->intraRequests++;
      e->intraNext = true;
    };
    t.pause = [](VyrEncoder* e) { static_cast<TestEncoder*>(e)->state->pauses++; };
    t.setPaused = [](VyrEncoder* e, bool paused) { static_cast<TestEncoder*>(e)->state->queuePauses.push_back(paused); };
    t.resume = [](VyrEncoder* e) { static_cast<TestEncoder*>(e)->state->resumes++; };
    t.wantsRtx = [](const VyrClientFormat&) { return true; };
    return t;
  }();
  return &table;
}

constexpr uint32_t kRateEncoderMax = 2000000;
constexpr uint32_t kRateEncoderMin = 100000;
constexpr uint32_t kRatePacketBytes = 1200;
constexpr uint32_t kRateFps = 30;

// An encoder that makes exactly its target rate, in packets of 1200 bytes.
// The split sets the target from its own thread.
struct RateCodec {
  // Starts at the maximum, so frames encoded before a target arrives are made at 2 Mbit/s.
  std::atomic<uint32_t> target{kRateEncoderMax};
};

struct RateEncoder : VyrEncoder {
  RateCodec* codec = nullptr;
};

inline const VyrEncoderPlugIn* RateEncoderPlugIn() {
  static const VyrEncoderPlugIn table = [] {
    VyrEncoderPlugIn t;
    t.construct = [](const VyrClientSourceDescription&, const VyrClientFormat& media, VyrClientSender* sender,
                     void* userData) -> VyrEncoder* {
      auto* e = new RateEncoder;
      VyrEncoderConstruct(e, RateEncoderPlugIn(), media, sender);
      e->codec = static_cast<RateCodec*>(userData);
      return e;
    };
    t.destroy = [](VyrEncoder* e) { delete static_cast<RateEncoder*>(e); };
    t.encode = [](VyrEncoder* base, const VyrVideoFrame&) {
      auto* e = static_cast<RateEncoder*>(base);
      // The target is read once, so a change made during a frame takes effect at the next one. At
      // 2000000 bit/s this gives 8333 bytes, sent as six packets of 1200 and one of 1133; at
      // 300000 it gives 1250 bytes, sent as 1200 and 50. A target under 240 bit/s rounds down to 0
      // bytes, and the frame sends nothing yet still reports success.
      uint32_t bytes = e->codec->target / 8 / kRateFps;
      bool first = true;
      while (bytes > 0) {
        const uint32_t size = std::min(bytes, kRatePacketBytes);
        bytes -= size;
        VyrEncoderPacketInfo info;
        info.timestampIncrement = first ? kTicksPerFrame : 0;
        // `bytes` has already been reduced by this packet, so zero means it is the frame's last.
        info.marker = bytes == 0;
        info.captureTime = plat::Clock::monotonicNanos();
        info.cache = true;
        VyrEncoderSendPacket(e, std::vector<uint8_t>(size, 0x5A), info, first);
        first = false;
      }
      return true;
    };
    t.setTargetBitRate = [](VyrEncoder* e, uint32_t bps) { static_cast<RateEncoder*>(e)->codec->target = bps; };
    // Reports the current target, so the nominal rate follows whatever was last set, unlike the
    // test codec's fixed `nominal`.
    t.nominalBitRate = [](VyrEncoder* e) { return static_cast<RateEncoder*>(e)->codec->target.load(); };
    t.maxBitRate = [](VyrEncoder*) { return kRateEncoderMax; };
    t.bitRateRange = [](VyrEncoder*, uint32_t* lo, uint32_t* hi) {
      *lo = kRateEncoderMin;
      *hi = kRateEncoderMax;
    };
    t.packetCacheSize = [](VyrEncoder*) { return 512u; };
    t.nackNeeded = [](VyrEncoder*, uint16_t) { return true; };
    // Frames are plain filler with no intra state, so a request has nothing to change.
    t.requestIntra = [](VyrEncoder*) {};
    t.wantsRtx = [](const VyrClientFormat&) { return true; };
    return t;
  }();
  return &table;
}

// One entry per packet a test decoder accepts, in order of arrival; `frame` and `layer` are read
// from the payload, the rest from the RTP header.
struct ReceivedPacket {
  uint32_t ssrc;
  int32_t payloadType;
  uint16_t sequence;
  uint32_t frame;
  uint32_t layer;
};

// What the test decoders saw, shared by all of one session's decoders.
struct TestDecoderLog {
  std::vector<ReceivedPacket> packets;
  // A set per frame, so a layer that arrives twice counts once towards completeness.
  std::map<uint32_t, std::set<uint32_t>> layersOfFrame;
  // Distinct layers that complete a frame; the default matches the three default `layerSizes`.
  uint32_t layers = 3;
  uint32_t decoders = 0;
  uint32_t destroyed = 0;
  int64_t renackInterval = 20 * kMs;  // a missing packet is asked for again this often
};

struct TestDecoder : VyrDecoder {
  TestDecoderLog* log = nullptr;
  bool started = false;
  // Newest sequence number in wrap-around order; has no meaning until `started` is true.
  uint16_t highest = 0;
  std::map<uint16_t, int64_t> missing;  // sequence → last asked
};

inline const VyrDecoderPlugIn* TestDecoderPlugIn() {
  static const VyrDecoderPlugIn table = [] {
    VyrDecoderPlugIn t;
    t.construct = [](const VyrClientSourceDescription&, const VyrClientFormat& media, VyrClientReceiver* receiver,
                     void* userData) -> VyrDecoder* {
      auto* d = new TestDecoder;
      VyrDecoderConstruct(d, TestDecoderPlugIn(), media, receiver);
      d->log = static_cast<TestDecoderLog*>(userData);
      d->log->decoders++;
      return d;
    };
    t.destroy = [](VyrDecoder* d) {
      // Counted first, because the log is reached through the decoder about to be deleted.
      static_cast<TestDecoder*>(d)->log->destroyed++;
      delete static_cast<TestDecoder*>(d);
    };
    t.processPacket = [](VyrDecoder* base, const VyrRtpHeader& h, const std::vector<uint8_t>& p) {
      auto* d = static_cast<TestDecoder*>(base);
      // Guards the reads of p[0] to p[4] below; a shorter packet is not logged either.
      if (p.size() < 5) return;
      const uint32_t frame = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
      d->log->packets.push_back({h.ssrc, h.payloadType, h.sequenceNumber, frame, p[4]});
      const int64_t now = plat::Clock::monotonicNanos();
      // Erased before the scan below, so a resent packet that has just arrived is not asked for
      // again.
      d->missing.erase(h.sequenceNumber);
      // The first packet sets the baseline: nothing before it counts as missing.
      if (!d->started) {
        d->started = true;
        d->highest = h.sequenceNumber;
      } else if (static_cast<int16_t>(h.sequenceNumber - d->highest) > 0) {
        // The signed 16-bit difference keeps this right across the wrap: with `highest` 65534 and
        // an arriving 1, the difference is 3 and the loop asks for 65535 and 0. An older packet
        // has a difference of zero or less and leaves `highest` alone.
        for (uint16_t s = d->highest + 1; s != h.sequenceNumber; ++s) {
          // Stamped with the current time, so with a positive `renackInterval` the scan below does
          // not ask a second time at once.
          d->missing[s] = now;
          VyrDecoderPacketNeeded(d, s);
        }
        d->highest = h.sequenceNumber;
      }
      // Repeats are driven by arrivals, not by a timer: if no further packet comes, nothing is
      // asked for again. An entry stays until its packet arrives.
      for (auto& [s, asked] : d->missing) {
        if (now - asked >= d->log->renackInterval) {
          asked = now;
          VyrDecoderPacketNeeded(d, s);
        }
      }
      auto& layers = d->log->layersOfFrame[frame];
      layers.insert(p[4]);
      if (layers.size() == d->log->layers) {
        VyrVideoFrame out;
        out.elapsedTime = frame;
        VyrDecoderDeliverFrame(d, out);
      }
    };
    t.nackWindow = [](VyrDecoder*) { return kTestNackWindow; };
    return t;
  }();
  return &table;
}

// What a media connection's parser makes of the vendor's "#tfrc" and
// "#session-seq" elements on a packet.
inline VyrMediaDescriptionMap VendorExtensions(uint32_t rttMicros, uint32_t sendTimeMicros, uint32_t sessionSequence) {
  // The elements are written out as bytes and parsed back, so the map holds what the real parse
  // functions produce and the two sides of the format are exercised together.
  std::vector<uint8_t> block;
  VyrTfrcExtensionHeaderAdd(rttMicros, sendTimeMicros, &block, VYR_TFRC_LOCAL_ID);
  VyrSessionSequenceExtensionHeaderAdd(sessionSequence, &block, VYR_SESSION_SEQ_LOCAL_ID);
  // RTP header extensions are measured in 32-bit words, so the block is padded once both elements
  // are in and before its size is handed to the parser.
  VyrRtpExtensionHeaderPad(&block);
  VyrRtpExtensionHeaderParser parser{};
  // Both callbacks must be set before parsing, under the same local ids that were used for
  // writing.
  VyrRtpExtensionHeaderParserSetCallback(&parser, VYR_TFRC_LOCAL_ID, VyrTfrcExtensionHeaderParse, nullptr);
  VyrRtpExtensionHeaderParserSetCallback(&parser, VYR_SESSION_SEQ_LOCAL_ID, VyrSessionSequenceExtensionHeaderParse,
                                         nullptr);
  VyrMediaDescriptionMap map;
  VyrRtpExtensionHeaderParserParseExtension(&parser, block.data(), block.size(), &map);
  return map;
}

// Carries the estimator's feedback to the peer session as its link would
// after parsing the RTCP message.
inline void DeliverFeedback(VyrClientMediaSession* to, uint32_t type, const VyrClientBandwidthFeedback& f) {
  // Each form fills different fields of the feedback: the old one passes timestamp, delay and
  // rate, the link bit rate form passes the rate alone and no source type. Forms not listed are
  // dropped.
  switch (f.form) {
    case VYR_CLIENT_FEEDBACK_OLD:
      VyrClientMediaSessionOnOldBandwidthFeedback(to, type, f.timestamp, f.delay, f.abaRate);
      break;
    case VYR_CLIENT_FEEDBACK_ABAFB:
      VyrClientMediaSessionOnBandwidthFeedback(
          to, type, {f.timestamp, f.delay, f.rate, f.loss, f.abaRate, f.avgDelayDiff, f.avgArrivalDiff});
      break;
    case VYR_CLIENT_FEEDBACK_ALBR:
      VyrClientMediaSessionOnAvailableLinkBitRate(to, f.abaRate);
      break;
    default:
      break;
  }
}

// A record of one send, kept for tests to inspect; `sentAt` is in virtual nanoseconds.
struct WirePacket {
  VyrRtpHeader header;
  std::vector<uint8_t> payload;
  int64_t sentAt;
  std::vector<uint8_t> extension;  // the sender's elements
};

// One direction of a link: what it sends arrives at `peer` one way later,
// or is lost; feedback goes the same way. Delivery happens in Pump().
class TestLink : public VyrClientLink {
 public:
  // `at` is an absolute virtual time in nanoseconds; `run` may schedule further events.
  struct Event {
    int64_t at;
    std::function<void()> run;
  };

  bool IsEnabled() override { return enabled_; }
  void SetEnabled(bool e) override { enabled_ = e; }
  uint32_t SendRtp(const VyrRtpHeader& h, const std::vector<uint8_t>& p) override {
    // Recorded before the failure and loss checks, so `sent` also holds packets that do not reach
    // the peer.
    sent.push_back({h, p, plat::Clock::monotonicNanos(), {}});
    // Zero bytes tells the session that the send failed, unlike a loss, which returns the full
    // size as if the packet had gone out.
    if (failSend) return 0;
    if (loss && loss(h)) return static_cast<uint32_t>(VyrRtpHeaderGetSize(h) + p.size() + VYR_CLIENT_PACKET_OVERHEAD);
    if (peer) {
      // Copied to locals so the event captures values and not the link: changing `peer` later does
      // not redirect packets already on their way.
      VyrClientMediaSession* to = peer;
      uint32_t type = peerType;
      if (vendorExtensions && self) {
        // As a media connection does: our round trip and send time in
        // "#tfrc", the next session sequence number in "#session-seq".
        uint32_t seq = 0;
        {
          // Taken for the counter alone and released before the round trip is read and the event
          // is queued. The counter is 24 bits wide, so 0xFFFFFF is followed by 0.
          std::lock_guard<std::recursive_mutex> g(self->aba.lock);
          self->aba.sessionSequence = (self->aba.sessionSequence + 1) & 0xFFFFFF;
          seq = self->aba.sessionSequence;
        }
        // The send time is in microseconds cut to 32 bits, so it wraps about every 71.6 minutes of
        // virtual time.
        auto map = VendorExtensions(VyrAbaGetRtt(&self->aba),
                                    static_cast<uint32_t>(plat::Clock::monotonicNanos() / 1000), seq);
        schedule([to, type, h, p, map] {
          VyrClientMediaSessionOnRtpReceivedWithExtensions(to, type, h, p, &map, VYR_TIME_INFINITE);
        });
      } else {
        schedule([to, type, h, p] { VyrClientMediaSessionOnRtpReceived(to, type, h, p); });
      }
    }
    return static_cast<uint32_t>(VyrRtpHeaderGetSize(h) + p.size() + VYR_CLIENT_PACKET_OVERHEAD);
  }
  uint32_t SendRtpExtended(const VyrRtpHeader& h, const std::vector<uint8_t>& extension,
                           const std::vector<uint8_t>& p) override {
    // SendRtp is virtual and an override need not append to `sent`, as BottleneckLink's does not.
    // Comparing sizes keeps the extension off an earlier packet and avoids back() on an empty
    // vector. The extension is recorded here but not passed on to the peer.
    const size_t before = sent.size();
    const uint32_t sentBytes = SendRtp(h, p);
    if (sent.size() > before) sent.back().extension = extension;
    return sentBytes;
  }
  uint8_t EnergySendId() override { return energyId; }
  bool SendBandwidthFeedback(const VyrClientBandwidthFeedback& f) override {
    // Kept even without a peer. Neither `failSend` nor `loss` applies to feedback, so it arrives
    // whenever a peer is set.
    feedback.push_back(f);
    if (peer) {
      VyrClientMediaSession* to = peer;
      uint32_t type = peerType;
      schedule([to, type, f] { DeliverFeedback(to, type, f); });
    }
    return true;
  }
  void SetRoundTripMicros(uint32_t micros) override { roundTrips.push_back(micros); }
  bool AddLocalFormat(const VyrClientFormat& f) override {
    // A refused format leaves `local` unchanged.
    if (!acceptsFormats) return false;
    local.push_back(f);
    return true;
  }
  uint32_t LossCount(uint32_t) override { return lossCount; }
  uint32_t LossFraction(uint32_t) override { return lossFraction; }
  bool SendNack(uint32_t ssrc, uint16_t seq) override {
    // `nacks` is the full history, repeats included, while `nacking` holds each request still
    // outstanding once.
    nacks.push_back({ssrc, seq});
    nacking.insert({ssrc, seq});
    if (peer) {
      VyrClientMediaSession* to = peer;
      schedule([to, ssrc, seq] { VyrClientMediaSessionOnNack(to, ssrc, seq, 0); });
    }
    return true;
  }
  bool SetNackWindow(uint32_t ssrc, uint32_t count) override {
    nackWindows[ssrc] = count;
    return true;
  }
  void PacketKept(uint32_t ssrc, uint16_t seq) override { kept.push_back({ssrc, seq}); }
  // erase() returns how many it removed, so this is true the first time an outstanding request is
  // cleared and false for a repeat or an unknown packet.
  bool ClearNack(uint32_t ssrc, uint16_t seq) override { return nacking.erase({ssrc, seq}) > 0; }
  bool IsNacking(uint32_t ssrc, uint16_t seq) override { return nacking.count({ssrc, seq}) > 0; }
  bool SendFir(uint32_t ssrc) override {
    firs.push_back(ssrc);
    // As with nacks, `firs` keeps every request and this set keeps those not yet cleared.
    firPending.insert(ssrc);
    return true;
  }
  bool ClearFir(uint32_t ssrc) override { return firPending.erase(ssrc) > 0; }
  bool IsFirPending(uint32_t ssrc) override { return firPending.count(ssrc) > 0; }
  void SendBye(uint32_t ssrc) override { byes.push_back(ssrc); }
  bool SetRemoteDescription(const VyrConnection&) override {
    peerDescriptions++;
    return true;
  }
  void SetSourceItems(uint32_t ssrc, const std::string& cname, const std::string& name) override {
    sourceItems[ssrc] = {cname, name};
  }
  void Stop() override { stops++; }
  bool Reset() override {
    resets++;
    return !failReset;
  }
  std::vector<VyrClientFormat> LocalFormats() override { return local; }
  std::vector<VyrClientFormat> PeerFormats() override { return remote; }

  // The delay is read now, so a change to `oneWay` affects later sends alone. Events are appended
  // and not sorted by time.
  void schedule(std::function<void()> f) { events->push_back({plat::Clock::monotonicNanos() + oneWay, std::move(f)}); }

  // Merely what IsEnabled() reports; SendRtp sends whether it is set or not.
  bool enabled_ = false;
  uint8_t energyId = VYR_CLIENT_NO_EXTENSION_ID;
  bool failSend = false;
  // Takes effect only when `self` is set too, since the round trip and sequence number come from
  // that session.
  bool vendorExtensions = false;
  bool acceptsFormats = false;
  VyrClientMediaSession* self = nullptr;  // the sending session, for its estimator
  std::vector<VyrClientBandwidthFeedback> feedback;
  std::vector<uint32_t> roundTrips;
  uint32_t lossCount = 0;
  uint32_t lossFraction = 0;
  // Returns true to drop the packet; left empty, nothing is lost.
  std::function<bool(const VyrRtpHeader&)> loss;
  VyrClientMediaSession* peer = nullptr;
  uint32_t peerType = VYR_CLIENT_SOURCE_VIDEO;
  int64_t oneWay = 0;
  // Not owned. Both links of a pair point at one deque, so their deliveries are run from one
  // place.
  std::deque<Event>* events = nullptr;
  std::vector<WirePacket> sent;
  std::vector<std::pair<uint32_t, uint16_t>> nacks;
  std::set<std::pair<uint32_t, uint16_t>> nacking;
  std::map<uint32_t, uint32_t> nackWindows;
  std::vector<std::pair<uint32_t, uint16_t>> kept;
  std::vector<uint32_t> firs;
  std::set<uint32_t> firPending;
  std::vector<uint32_t> byes;
  int peerDescriptions = 0;
  std::map<uint32_t, std::pair<std::string, std::string>> sourceItems;
  int stops = 0;
  int resets = 0;
  bool failReset = false;
  std::vector<VyrClientFormat> local;
  std::vector<VyrClientFormat> remote;
};

inline std::vector<VyrClientFormat> TestFormats(bool withRtx) {
  std::vector<VyrClientFormat> f{{kTestPt, "TEST", 90000, 1, -1}, {kTestPt2, "TEST2", 90000, 1, -1}};
  // The last field ties RTX to kTestPt, so "TEST2" has no retransmission format of its own; the
  // other entries carry -1 there.
  if (withRtx) f.push_back({kRtxPt, "rtx", 90000, 1, kTestPt});
  return f;
}

inline VyrClientSourceDescription VideoSource(uint32_t ssrc, uint32_t rtxSsrc = 0) {
  VyrClientSourceDescription d;
  d.ssrc = ssrc;
  d.secondarySsrc = rtxSsrc;
  // An `rtxSsrc` of 0 means no secondary stream.
  d.hasSecondary = rtxSsrc != 0;
  d.name = "video";
  d.sourceType = VYR_CLIENT_SOURCE_VIDEO;
  return d;
}

// Session A sends to session B over linkAB; B's feedback goes back over linkBA.
class ClientPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VyrRateShaperInitialize();
    VyrPacketCacheInitialize();
    a = VyrClientMediaSessionConstruct("a", "", &timers);
    b = VyrClientMediaSessionConstruct("b", "", &timers);
    ASSERT_TRUE(a && b);
    // Links are fully wired before the connections are added below, because a session may use its
    // link from then on.
    for (auto* l : {&linkAB, &linkBA}) l->events = &events;
    linkAB.peer = b.get();
    linkBA.peer = a.get();
    linkAB.self = a.get();
    linkBA.self = b.get();
    linkAB.local = linkBA.local = TestFormats(true);
    // Read during SetUp, so a test class that wants a peer without RTX has to clear `withRtx_`
    // earlier, such as in its constructor.
    linkAB.remote = linkBA.remote = TestFormats(withRtx_);
    VyrClientMediaSessionAddConnection(a.get(), VYR_CLIENT_SOURCE_VIDEO, &linkAB);
    VyrClientMediaSessionAddConnection(b.get(), VYR_CLIENT_SOURCE_VIDEO, &linkBA);
    // Both sessions share one codec state and one decoder log, so the counters add up over both.
    for (auto* m : {a.get(), b.get()}) {
      VyrClientMediaSessionRegisterEncoderPlugIn(m, "TEST", TestEncoderPlugIn(), &codec);
      VyrClientMediaSessionRegisterDecoderPlugIn(m, "TEST", TestDecoderPlugIn(), &decoded);
      VyrClientMediaSessionRegisterEncoderPlugIn(m, "TEST2", TestEncoderPlugIn(), &codec);
      VyrClientMediaSessionRegisterDecoderPlugIn(m, "TEST2", TestDecoderPlugIn(), &decoded);
    }
  }
  void TearDown() override {
    // Sessions go while the links, timers and clock are still alive. Events left in the queue hold
    // raw session pointers, so none may be run after this.
    VyrClientMediaSessionDestruct(std::move(a));
    VyrClientMediaSessionDestruct(std::move(b));
  }

  // A local source on A (primary `ssrc`, RTX `rtxSsrc`) with the test codec, started.
  std::shared_ptr<VyrClientSender> StartSender(uint32_t ssrc, uint32_t rtxSsrc, int32_t pt = kTestPt) {
    VyrClientRegisterResult result;
    auto s = VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(ssrc, rtxSsrc), 0, &result);
    EXPECT_EQ(result, VYR_CLIENT_REGISTER_OK);
    // A refused registration has no source to select a codec for, so callers must expect null.
    if (!s) return nullptr;
    // The name must go with the payload type as in TestFormats(). The codec is chosen before the
    // source is started.
    EXPECT_TRUE(VyrClientMediaSessionSelectCodec(a.get(), ssrc, {pt, pt == kTestPt ? "TEST" : "TEST2", 90000, 1, -1}));
    VyrClientMediaSessionStartLocalSource(a.get(), ssrc, 640, 360, 30);
    return s;
  }

  VyrClientSendFrameResult SendFrame(uint32_t ssrc, uint32_t number) {
    VyrVideoFrame f;
    // Use a fresh number per frame: the decoder log groups layers by it, so a repeated number
    // would merge two frames.
    f.elapsedTime = number;
    return VyrClientMediaSessionSendFrame(a.get(), ssrc, f);
  }

  // Moves the virtual clock on in 1 ms steps, firing timers and delivering
  // what the links carry.
  void Pump(int64_t nanos) {
    // Time moves in whole milliseconds, so a fraction is rounded up: 1.5 ms takes two steps. Zero
    // or less does nothing.
    const int64_t end = plat::Clock::monotonicNanos() + nanos;
    while (plat::Clock::monotonicNanos() < end) {
      // Timers run before delivery, so a packet sent by a timer over a link with no delay arrives
      // within the same step.
      timers.AdvanceBy(kMs);
      Deliver();
    }
  }
  void Deliver() {
    const int64_t now = plat::Clock::monotonicNanos();
    // Running an event can add to the deque, which invalidates its iterators, so the scan starts
    // afresh after each one. `now` stays fixed, and an event added with no delay is due at once
    // and runs in this same call. Among due events the earliest queued goes first, even if another
    // has an earlier time.
    for (bool any = true; any;) {
      any = false;
      for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->at <= now) {
          // Moved out and erased before it runs, so the callback neither lives in storage the
          // deque may change nor can be found again by a later scan.
          auto run = std::move(it->run);
          events.erase(it);
          run();
          any = true;
          break;
        }
      }
    }
  }

  bool withRtx_ = true;
  // Starts the virtual time at 100 s, not at zero. Declared ahead of the timers, links and
  // sessions, so it is destroyed after them and they see virtual time to the end.
  plat::ScopedVirtualClock clock{100 * 1000 * kMs};
  ManualTimerManager timers;
  std::deque<TestLink::Event> events;
  TestLink linkAB;
  TestLink linkBA;
  TestCodecState codec;
  TestDecoderLog decoded;
  std::unique_ptr<VyrClientMediaSession> a;
  std::unique_ptr<VyrClientMediaSession> b;
};

}  // namespace rellix::test
