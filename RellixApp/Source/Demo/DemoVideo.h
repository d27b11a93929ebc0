// The main job's video in a call: once the media is up it sends the
// camera, watches its own picture (the self view) and every other
// participant's, and reads back the frame number each rendered picture
// carries. Every few seconds it reports the frame rates sent and received,
// the sizes, the bitrate sent, the loss, the NACKs and FIRs the room's
// endpoint routed, the freezes and the glass-to-glass latency; the same
// figures go into the call's figures file.
//
// The latency needs the other side's camera clock: both instances run on
// one machine's monotonic clock, and each writes into its figures file
// when its camera took frame 0 (from the camera's stamps where the camera
// is stamped, else seen from its self view), which the other reads from
// the file it is given. The file also keeps each sent picture's capture
// stamp and each received picture's first showing, by frame number, for a
// reader that times every picture itself.
//
// Main queue, except the watches' frames (the rendering thread) and the
// endpoint's counts (fetched off the main queue).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Platform/Foundation/Value.h"
#include "RellixApp/Source/Demo/DemoVideoSequence.h"
#include "RellixApp/Source/Demo/StandinControl.h"

class DemoCaptureTimes;
class KRCAsyncQueues;

struct DemoVideoOptions {
  std::string peerFiguresFile;  // the other instance's figures file, for its camera clock
  std::string roomControlUrl;   // the room endpoint's control URL, for its NACK and FIR counts
  std::string roomControlToken;  // what it asks for
  int64_t frameIntervalNanos = 100000000;
  std::shared_ptr<DemoCaptureTimes> captureTimes;  // the camera's own stamps, when it is stamped
};

// What one source's renderer sees: each frame's number read back.
class DemoVideoWatch : public KRMTavloIncomingVideoObserver {
 public:
  DemoVideoWatch(std::string name, int64_t intervalNanos, std::shared_ptr<std::atomic<int64_t>> peerEpoch)
      : name_(std::move(name)), sequence_(intervalNanos), interval_(intervalNanos), peerEpoch_(std::move(peerEpoch)) {}
  void didReceiveVideoFrame_forParticipant_atSpeakerIndex(const std::shared_ptr<KRMTavloIncomingVideoFrame>& frame,
                                                          const std::shared_ptr<KRMTavloParticipant>& participant,
                                                          uint32_t speakerIndex) override;
  const std::string& name() const { return name_; }
  DemoVideoSequence& sequence() { return sequence_; }

 private:
  std::string name_;
  DemoVideoSequence sequence_;
  int64_t interval_;
  std::shared_ptr<std::atomic<int64_t>> peerEpoch_;  // 0 while unknown
};

class DemoVideo : public std::enable_shared_from_this<DemoVideo> {
 public:
  static constexpr int kTileWidth = 320;
  static constexpr int kTileHeight = 240;
  static constexpr int kTileFrameRate = 10;

  static std::shared_ptr<DemoVideo> make(std::shared_ptr<KRCAsyncQueues> queues, std::shared_ptr<KRMTavlos> call,
                                         DemoVideoOptions options);

  // The media is up: the camera goes out and the views are asked for.
  void connected();
  // Asks for the video of participants not watched yet.
  void peopleChanged();
  void stop();
  // Once a second: the engine's and the endpoint's figures; every report
  // period the "video: ..." line (empty otherwise).
  void sample();
  std::string report(int64_t nowNanos);
  // The figures as the figures file keeps them.
  plat::Value figures(int64_t nowNanos);

 private:
  DemoVideo() = default;
  void watch(const std::shared_ptr<KRMTavlosParticipant>& participant, const std::string& name, bool self);
  void readPeerEpoch();
  void fetchEndpointCounts();

  struct SsrcCounts {
    int packets = 0;
    int frames = 0;
    int nacks = 0;
    int firs = 0;
    int retransmissions = 0;
  };

  std::shared_ptr<KRCAsyncQueues> queues_;
  std::shared_ptr<KRMTavlos> call_;
  DemoVideoOptions options_;
  bool started_ = false;
  bool stopped_ = false;
  std::shared_ptr<DemoVideoWatch> self_;
  std::map<std::string, std::shared_ptr<DemoVideoWatch>> others_;  // by room JID
  std::shared_ptr<std::atomic<int64_t>> peerEpoch_ = std::make_shared<std::atomic<int64_t>>(0);
  // The engine's figures: what was sent, and when, for the bitrate.
  KRMTavloVideoFigures engine_;
  int64_t lastBytesSent_ = 0;
  int64_t lastBytesAt_ = 0;
  double bitrateKbps_ = 0;
  // The endpoint's counts by SSRC, fetched off the main queue.
  std::map<uint32_t, SsrcCounts> endpointCounts_;
  bool fetchingCounts_ = false;
  StandinControl room_;
  bool roomKnown_ = false;
};
