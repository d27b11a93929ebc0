// Shares video capturers between their users. Until the video engine comes,
// only its state relay is here: the channel manager listens to it, and no
// capturer is ever registered with it.
//
// Signaling thread only.
#pragma once

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/videoformat.h"

namespace corvid {

class VideoCapturer;

class CaptureManager : public sigslot::has_slots<> {
 public:
  CaptureManager() {}
  virtual ~CaptureManager() {}
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;

  // Repeats the state changes of every registered capturer.
  sigslot::repeater2<VideoCapturer*, CaptureState> SignalCapturerStateChange;
};

}  // namespace corvid
