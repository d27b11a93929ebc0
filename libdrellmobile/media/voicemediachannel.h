// The voice media channel interface: codecs, playout, sending, ringback,
// DTMF, levels, statistics and media errors of one call's audio.
//
// Owned by the voice channel and used on the channel manager's worker
// thread; SignalMediaError may be raised from the voice engine's threads.
#pragma once

#include <cstdint>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/audiooptions.h"
#include "libdrellmobile/media/mediachannel.h"
#include "libdrellmobile/media/mediainfo.h"
#include "libdrellmobile/session/codec.h"

namespace corvid {

// What the channel sends.
enum SendFlags { SEND_NOTHING = 0, SEND_RINGBACKTONE = 1, SEND_MICROPHONE = 2 };

// DTMF: send the event, play it locally, or both.
enum DtmfFlags { DF_PLAY = 0x01, DF_SEND = 0x02 };

class VoiceMediaChannel : public MediaChannel {
 public:
  enum Error {
    ERROR_NONE = 0,
    ERROR_OTHER = 1,
    ERROR_REC_DEVICE_OPEN_FAILED = 100,
    ERROR_REC_DEVICE_MUTED = 101,
    ERROR_REC_DEVICE_SILENT = 102,
    ERROR_REC_DEVICE_SATURATION = 103,
    ERROR_REC_DEVICE_REMOVED = 104,
    ERROR_REC_RUNTIME_ERROR = 105,
    ERROR_REC_SRTP_ERROR = 106,
    ERROR_REC_SRTP_AUTH_FAILED = 107,
    ERROR_REC_TYPING_NOISE_DETECTED = 108,
    ERROR_PLAY_DEVICE_OPEN_FAILED = 200,
    ERROR_PLAY_DEVICE_MUTED = 201,
    ERROR_PLAY_DEVICE_TOO_LOW = 202,
    ERROR_PLAY_RUNTIME_ERROR = 203,
    ERROR_PLAY_SRTP_ERROR = 204,
    ERROR_PLAY_SRTP_AUTH_FAILED = 205,
    ERROR_PLAY_SRTP_REPLAY = 206,
  };

  VoiceMediaChannel() {}
  ~VoiceMediaChannel() override {}

  virtual bool SetRecvCodecs(const std::vector<AudioCodec>& codecs) = 0;
  virtual bool SetSendCodecs(const std::vector<AudioCodec>& codecs) = 0;
  virtual bool SetPlayout(bool playout) = 0;
  virtual bool SetSend(SendFlags flag) = 0;
  // The received streams whose level is above 0.
  virtual bool GetActiveStreams(AudioStreamLevels* actives) = 0;
  virtual int GetOutputLevel() = 0;
  // Milliseconds since the last typing was detected, or -1.
  virtual int GetTimeSinceLastTyping() = 0;
  virtual void SetTypingDetectionParameters(int time_window, int cost_per_typing, int reporting_threshold,
                                            int penalty_decay, int type_event_delay) = 0;
  virtual bool SetOutputScaling(uint32_t ssrc, double left, double right) = 0;
  virtual bool GetOutputScaling(uint32_t ssrc, double* left, double* right) = 0;
  virtual bool SetRingbackTone(const char* buf, int len) = 0;
  virtual bool PlayRingbackTone(uint32_t ssrc, bool play, bool loop) = 0;
  virtual bool CanInsertDtmf() { return false; }
  virtual bool InsertDtmf(uint32_t ssrc, int event, int duration, int flags) = 0;
  virtual bool GetStats(VoiceMediaInfo* info) = 0;
  virtual void GetLastMediaError(uint32_t* ssrc, Error* error) {
    *ssrc = 0;
    *error = ERROR_NONE;
  }
  virtual bool SetOptions(const AudioOptions& options) = 0;
  virtual bool GetOptions(AudioOptions* options) const = 0;

  sigslot::signal2<uint32_t, Error, sigslot::multi_threaded_local> SignalMediaError;
};

}  // namespace corvid
