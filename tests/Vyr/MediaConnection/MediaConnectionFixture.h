// Two media connections on loopback over the UDP test transport: each
// built from a local video description, each given the other's (bound)
// local description as its peer's unless a test changes it first. What
// each receives is kept for the test to wait on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "Vyr/MediaConnection/VyrMediaConnection.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"
#include "tests/Vyr/UdpTestTransport.h"

namespace vyr_test {

// A packet asked for at `since` goes in a NACK once the reordering
// tolerance has passed: a compound sent sooner leaves it out.
inline void WaitPastReorderTolerance(VyrTime since) {
  while (VyrTimeGetCurrentTime() < since + VYR_RTCP_NACK_REORDER_TOLERANCE)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<VyrRtpHeader> rtp;
  std::vector<VyrRtcpMessage> rtcp;

  template <class Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return predicate(*this); });
  }
};

inline void OnRtp(VyrMediaConnection* c, const VyrRtpHeader& header, const uint8_t*, size_t, VyrTime) {
  auto* r = static_cast<Received*>(c->properties);
  std::lock_guard<std::mutex> guard(r->lock);
  r->rtp.push_back(header);
  r->changed.notify_all();
}

inline void OnRtcp(VyrMediaConnection* c, const VyrRtcpMessage& message) {
  auto* r = static_cast<Received*>(c->properties);
  std::lock_guard<std::mutex> guard(r->lock);
  r->rtcp.push_back(message);
  r->changed.notify_all();
}

struct Side {
  VyrConnection description;
  VyrMediaConnection connection;
  Received received;
  uint32_t ssrc;

  bool Build(uint32_t localSsrc, const std::vector<Format>& formats, int32_t profile = VYR_CONNECTION_PROFILE_AVPF,
             VyrTimerManager* timers = nullptr) {
    ssrc = localSsrc;
    MakeDescription(&description, VYR_SOURCE_TYPE_VIDEO, profile, formats);
    if (!VyrConnectionAddExtensionHeaders(&description, nullptr) ||
        !VyrConnectionAddFeedbackMessages(&description, nullptr)) {
      return false;
    }
    VyrMediaConnectionCallbacks callbacks;
    callbacks.rtpReceived = OnRtp;
    callbacks.rtcpReceived = OnRtcp;
    return VyrMediaConnectionConstruct(&connection, callbacks, description, "cname", "", localSsrc, timers, 90000,
                                       &received, nullptr);
  }
  ~Side() {
    VyrMediaConnectionDestruct(&connection);
    VyrConnectionDestruct(&description);
  }
};

}  // namespace vyr_test
