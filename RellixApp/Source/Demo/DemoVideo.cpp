/*
 * Runs the video side of a call and turns what was rendered into a text line and a structured
 * value. connected() sends the camera and attaches a DemoVideoWatch to the self view and to the
 * other participants; the watches read frame numbers on the rendering thread into their own locked
 * sequences. sample() refreshes the other inputs: the peer's camera epoch, the endpoint's counts
 * and the engine's figures. report() and figures() combine those cached values, so they show the
 * last completed fetches. Until connected() has run, peopleChanged(), sample() and report() do
 * nothing.
 */
#include "RellixApp/Source/Demo/DemoVideo.h"

#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Camera/FramePattern.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JSON.h"
#include "RellixApp/Source/Demo/DemoCaptureTimes.h"
#include "RellixApp/Source/Demo/FigureText.h"

namespace {

constexpr int64_t kSecond = 1000000000LL;
constexpr size_t kFiguresFileLimit = 1 << 20;
constexpr double kBitsPerByte = 8;
constexpr double kBitsPerKilobit = 1000;

// snprintf stops at the buffer's size, so a huge value is cut rather than written past the end;
// fixed(29.97, 1) gives "30.0".
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// Turns the number in the picture into a capture time on the shared monotonic clock. With an epoch
// of 5,000 ms and a 100 ms interval, frame 12 was taken at 6,200 ms; rendered at 6,350 ms, it adds
// a latency sample of 150 ms.
void DemoVideoWatch::didReceiveVideoFrame_forParticipant_atSpeakerIndex(
    const std::shared_ptr<KRMTavloIncomingVideoFrame>& frame, const std::shared_ptr<KRMTavloParticipant>&,
    uint32_t) {
  // A picture without a size or a luma plane is not counted at all, not even as a frame without a
  // number.
  if (!frame || frame->width() == 0 || frame->height() == 0 || frame->yPlane() == nullptr) return;
  // Taken before the pattern is read, so the time spent reading it enters neither the gaps nor the
  // latency.
  const int64_t now = plat::Clock::monotonicNanos();
  const int width = static_cast<int>(frame->width());
  const int height = static_cast<int>(frame->height());
  const int32_t number = plat::FramePattern::Read(frame->yPlane(), frame->yPitch(), width, height);
  std::optional<int64_t> captured;
  // No pointer (the self view) and a stored 0 both mean that no epoch is known; the frame is then
  // added without a latency sample. The value is atomic because readPeerEpoch() stores it while
  // frames arrive on the rendering thread.
  const int64_t epoch = peerEpoch_ ? peerEpoch_->load() : 0;
  if (epoch != 0 && number >= 0) captured = epoch + static_cast<int64_t>(number) * interval_;
  // The sequence takes any negative number as a picture without one, so the black marker is mapped
  // to -1 before it gets there.
  sequence_.add(number == plat::FramePattern::kBlackFrame ? -1 : number, now, width, height, captured);
}

// The private constructor rules out std::make_shared. The object has to be owned by a shared_ptr,
// because sample() and fetchEndpointCounts() call weak_from_this().
std::shared_ptr<DemoVideo> DemoVideo::make(std::shared_ptr<KRCAsyncQueues> queues, std::shared_ptr<KRMTavlos> call,
                                           DemoVideoOptions options) {
  std::shared_ptr<DemoVideo> video(new DemoVideo);
  video->queues_ = std::move(queues);
  video->call_ = std::move(call);
  video->options_ = std::move(options);
  // With an empty or refused URL roomKnown_ stays false, fetchEndpointCounts() returns at once,
  // and the figures go without NACK and FIR counts.
  video->roomKnown_ = !video->options_.roomControlUrl.empty() && video->room_.setBaseUrl(video->options_.roomControlUrl);
  video->room_.setToken(video->options_.roomControlToken);
  return video;
}

// Takes effect once, and not after stop(). started_ has to be set before peopleChanged() is
// called, since that returns while it is false.
void DemoVideo::connected() {
  if (started_ || stopped_ || !call_) return;
  started_ = true;
  // As the call screen does once the media is up: the camera goes out.
  call_->startOutgoingVideo();
  if (auto self = std::dynamic_pointer_cast<KRMTavlosParticipant>(call_->selfParticipant())) watch(self, "self", true);
  peopleChanged();
}

// Files the watch under self_ or the participant's JID and registers it with the call as the
// observer. The others get the shared epoch itself, not its present value, so an epoch read later
// in the call also reaches watches made before it.
void DemoVideo::watch(const std::shared_ptr<KRMTavlosParticipant>& participant, const std::string& name, bool self) {
  // The self view's numbers are this camera's own: no latency to take.
  auto watch = std::make_shared<DemoVideoWatch>(name, options_.frameIntervalNanos,
                                                self ? nullptr : peerEpoch_);
  if (self)
    self_ = watch;
  else
    others_[participant->jid()] = watch;
  call_->startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      participant, kTileWidth, kTileHeight, kTileFrameRate, watch);
}

// May be called as often as wanted: a JID already in others_ is passed over, so a participant is
// not asked for twice. The self participant is left out because connected() watches it separately,
// and it would otherwise show up among the received videos.
void DemoVideo::peopleChanged() {
  if (!started_ || stopped_) return;
  auto self = call_->selfParticipant();
  for (const auto& participant : call_->participants()) {
    if (!participant || participant == self || others_.count(participant->jid())) continue;
    auto person = participant->person();
    // The name is fixed when the watch is made; without a person the JID stands in for it.
    watch(participant, person ? person->displayName() : participant->jid(), false);
  }
}

// Called before connected(), it keeps the video from starting at all. The watches are kept, so
// report() and figures() can still give the final numbers afterwards.
void DemoVideo::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (!call_) return;
  if (self_) call_->stopIncomingVideoForParticipant_observer(call_->selfParticipant(), self_);
  // The call wants the participant object, while others_ holds only JIDs, so the present
  // participants are walked and matched to their watches.
  for (const auto& participant : call_->participants()) {
    auto it = participant ? others_.find(participant->jid()) : others_.end();
    if (it != others_.end()) call_->stopIncomingVideoForParticipant_observer(participant, it->second);
  }
}

// Tries again on each sample() until a positive epoch turns up, then keeps that one for the rest
// of the call. A file that is absent, does not parse or still says 0 changes nothing.
void DemoVideo::readPeerEpoch() {
  if (peerEpoch_->load() != 0 || options_.peerFiguresFile.empty()) return;
  auto text = plat::files::readTextFile(options_.peerFiguresFile, kFiguresFileLimit);
  if (!text) return;
  auto value = plat::JSON::parse(*text);
  const plat::Value* video = value ? value->find("video") : nullptr;
  const plat::Value* epoch = video ? video->find("cameraEpochNs") : nullptr;
  if (epoch && epoch->int64Value() > 0) peerEpoch_->store(epoch->int64Value());
}

// One fetch runs at a time. The flag is set here and cleared on the main queue whether the fetch
// succeeded or not, so a slow endpoint makes later samples skip the fetch instead of queueing more
// of them.
void DemoVideo::fetchEndpointCounts() {
  if (!roomKnown_ || fetchingCounts_) return;
  fetchingCounts_ = true;
  // The worker gets a weak pointer and its own copies of the room and the queues: it reads no
  // member off the main queue, and a pending fetch does not keep this object alive.
  std::weak_ptr<DemoVideo> weak = weak_from_this();
  StandinControl room = room_;
  auto queues = queues_;
  queues_->dispatchOnWorkerQueue([weak, room, queues]() mutable {
    std::string error;
    auto state = room.get("/media", &error);
    std::map<uint32_t, SsrcCounts> counts;
    const plat::Value* members = state ? state->find("members") : nullptr;
    if (members) {
      for (const plat::Value& member : members->arrayValue()) {
        const plat::Value* bySsrc = member.find("ssrcCounts");
        if (!bySsrc) continue;
        for (const auto& [ssrc, c] : bySsrc->dictionaryValue()) {
          // Counts of one SSRC listed under several members are added up: 2 NACKs under one and 3
          // under another make 5. A key that is absent adds 0.
          SsrcCounts& entry = counts[static_cast<uint32_t>(std::stoul(ssrc))];
          auto number = [&c](const char* key) {
            const plat::Value* v = c.find(key);
            return v ? v->intValue() : 0;
          };
          entry.packets += number("packets");
          entry.frames += number("frames");
          entry.nacks += number("nacks");
          entry.firs += number("firs");
          entry.retransmissions += number("retransmissions");
        }
      }
    }
    // The result goes back to the main queue because report() and figures() read endpointCounts_
    // there without a lock. After a failed fetch the earlier counts stay.
    queues->dispatchOnMainQueue([weak, counts, ok = state.has_value()] {
      auto self = weak.lock();
      if (!self) return;
      self->fetchingCounts_ = false;
      if (ok) self->endpointCounts_ = counts;
    });
  });
}

void DemoVideo::sample() {
  if (!started_ || stopped_) return;
  readPeerEpoch();
  fetchEndpointCounts();
  std::weak_ptr<DemoVideo> weak = weak_from_this();
  call_->fetchVideoFiguresWithCompletionHandler([weak](const KRMTavloVideoFigures& figures) {
    auto self = weak.lock();
    if (!self) return;
    self->engine_ = figures;
    int64_t bytes = 0;
    for (const auto& s : figures.senders) bytes += s.bytesSent;
    const int64_t now = plat::Clock::monotonicNanos();
    // The first sample has nothing to compare with, and a total that fell would give a negative
    // rate; in both cases the old bitrate stays and only the base below moves on. 125,000 more
    // bytes after one second give 1,000 kbit/s.
    if (self->lastBytesAt_ != 0 && now > self->lastBytesAt_ && bytes >= self->lastBytesSent_) {
      self->bitrateKbps_ = static_cast<double>(bytes - self->lastBytesSent_) * kBitsPerByte * kSecond /
                           static_cast<double>(now - self->lastBytesAt_) / kBitsPerKilobit;
    }
    self->lastBytesSent_ = bytes;
    self->lastBytesAt_ = now;
  });
}

// Passing true starts a new rate period in every sequence, so the frame rates cover the time since
// the previous report. An extra call in between would shorten the next report's period.
std::string DemoVideo::report(int64_t nowNanos) {
  if (!started_) return "";
  const DemoVideoFigures sent = self_ ? self_->sequence().figures(nowNanos, true) : DemoVideoFigures();
  std::string line = "video: sent " + fixed(sent.framesPerSecond, 1) + " fps";
  if (!engine_.senders.empty()) {
    const auto& s = engine_.senders.front();
    line += " at " + std::to_string(s.width) + "x" + std::to_string(s.height) + " (" + s.codec + "), " +
            fixed(bitrateKbps_, 0) + " kbit/s, " + FigureTextLost(s.packetsLost);
    // The SSRC is what ties the engine's stream to the endpoint's counts; until a fetch has
    // brought that SSRC, the NACK and FIR part is left out.
    auto it = endpointCounts_.find(s.ssrc);
    if (it != endpointCounts_.end())
      line += ", " + FigureTextCount(it->second.nacks, "NACK", "NACKs") + " and " +
              FigureTextCount(it->second.firs, "FIR", "FIRs") + " back";
  }
  line += "; self view frame " + std::to_string(sent.lastNumber);
  for (auto& [jid, watch] : others_) {
    const DemoVideoFigures f = watch->sequence().figures(nowNanos, true);
    line += "; from " + watch->name() + ": " + fixed(f.framesPerSecond, 1) + " fps at " + std::to_string(f.width) +
            "x" + std::to_string(f.height) + ", frames " + std::to_string(f.firstNumber) + " to " +
            std::to_string(f.lastNumber) + " (" + std::to_string(f.missing) + " missing, " +
            std::to_string(f.repeats) + " twice, " + std::to_string(f.backwards) + " out of order), " +
            FigureTextStalls(f.freezes, f.longFreezes);
    // The engine's receivers are matched to the watch by JID. The loss is kept as a fraction, so
    // 0.025 is printed as 2.5 %.
    for (const auto& r : engine_.receivers) {
      if (r.participant && r.participant->jid() == jid) {
        line += ", loss " + fixed(r.fractionLost * 100, 1) + " %";
        auto it = endpointCounts_.find(r.ssrc);
        if (it != endpointCounts_.end())
          line += ", " + FigureTextCount(it->second.nacks, "NACK", "NACKs") + " and " +
                  FigureTextCount(it->second.firs, "FIR", "FIRs") + " sent";
      }
    }
    line += f.latencySamples > 0 ? ", glass to glass " + fixed(f.latencyMeanMs, 0) + " ms (max " +
                                       fixed(f.latencyMaxMs, 0) + ")"
                                 : ", glass to glass unknown yet";
  }
  return line;
}

// Reads the sequences without starting a new period, so it can be called between reports without
// disturbing their frame rates. It also works before connected(), with no received entries.
plat::Value DemoVideo::figures(int64_t nowNanos) {
  auto sequenceValue = [](const DemoVideoFigures& f) {
    return plat::Value::dictionary({{"frames", plat::Value(f.frames)},
                                    {"numbered", plat::Value(f.numbered)},
                                    {"black", plat::Value(f.black)},
                                    {"firstNumber", plat::Value(f.firstNumber)},
                                    {"lastNumber", plat::Value(f.lastNumber)},
                                    {"missing", plat::Value(f.missing)},
                                    {"repeats", plat::Value(f.repeats)},
                                    {"backwards", plat::Value(f.backwards)},
                                    {"coverage", plat::Value(f.coverage())},
                                    {"freezes", plat::Value(f.freezes)},
                                    {"longFreezes", plat::Value(f.longFreezes)},
                                    {"longestGapMs", plat::Value(f.longestGapMs)},
                                    {"width", plat::Value(f.width)},
                                    {"height", plat::Value(f.height)},
                                    {"framesPerSecond", plat::Value(f.framesPerSecond)},
                                    {"latencySamples", plat::Value(f.latencySamples)},
                                    {"latencyMeanMs", plat::Value(f.latencyMeanMs)},
                                    {"latencyMaxMs", plat::Value(f.latencyMaxMs)}});
  };
  auto timesValue = [](const std::vector<int64_t>& times) {
    plat::Array array;
    array.reserve(times.size());
    for (int64_t t : times) array.push_back(plat::Value(t));
    return plat::Value(std::move(array));
  };
  plat::Array received;
  for (auto& [jid, watch] : others_) {
    plat::Value entry = sequenceValue(watch->sequence().figures(nowNanos));
    entry["name"] = plat::Value(watch->name());
    // The position in the array is the frame number, and 0 marks a number that was not shown.
    entry["shownNs"] = timesValue(watch->sequence().shownTimes());
    for (const auto& r : engine_.receivers) {
      if (!r.participant || r.participant->jid() != jid) continue;
      entry["fractionLost"] = plat::Value(static_cast<double>(r.fractionLost));
      auto it = endpointCounts_.find(r.ssrc);
      if (it != endpointCounts_.end()) {
        entry["nacksSent"] = plat::Value(it->second.nacks);
        entry["firsSent"] = plat::Value(it->second.firs);
      }
    }
    received.push_back(entry);
  }
  plat::Value sent = self_ ? sequenceValue(self_->sequence().figures(nowNanos)) : plat::Value::dictionary({});
  if (!engine_.senders.empty()) {
    const auto& s = engine_.senders.front();
    sent["codec"] = plat::Value(s.codec);
    sent["bytesSent"] = plat::Value(s.bytesSent);
    sent["packetsSent"] = plat::Value(s.packetsSent);
    sent["packetsLost"] = plat::Value(s.packetsLost);
    sent["bitrateKbps"] = plat::Value(bitrateKbps_);
    sent["sentWidth"] = plat::Value(s.width);
    sent["sentHeight"] = plat::Value(s.height);
    auto it = endpointCounts_.find(s.ssrc);
    if (it != endpointCounts_.end()) {
      sent["nacksReceived"] = plat::Value(it->second.nacks);
      sent["firsReceived"] = plat::Value(it->second.firs);
      sent["endpointPackets"] = plat::Value(it->second.packets);
      sent["endpointFrames"] = plat::Value(it->second.frames);
    }
  }
  // The camera's own stamps are preferred. The self view's estimate comes from render times, so it
  // includes at least the shortest delay between taking a picture and showing it.
  std::optional<int64_t> epoch;
  if (options_.captureTimes) {
    epoch = options_.captureTimes->epochNanos(options_.frameIntervalNanos);
    sent["captureNs"] = timesValue(options_.captureTimes->times());
  } else if (self_) {
    epoch = self_->sequence().numberEpochNanos();
  }
  // An unknown epoch is written as 0, which readPeerEpoch() in the other instance takes as "not
  // yet" and reads again later.
  return plat::Value::dictionary({{"cameraEpochNs", plat::Value(epoch.value_or(0))},
                                  {"frameIntervalNs", plat::Value(options_.frameIntervalNanos)},
                                  {"sent", sent},
                                  {"received", plat::Value(received)}});
}
