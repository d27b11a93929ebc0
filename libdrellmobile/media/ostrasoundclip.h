// Sound clips on the voice engine's clip instance, the in-memory stream
// they and ringback tones play from, and the sink of the local monitor.
//
// Used on the media worker thread; the voice engine reads the streams on
// its playout thread while a file plays from them.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "libdrellmobile/media/mediaprocessor.h"
#include "ostra/system_wrappers/file_wrapper.h"

namespace corvid {

class OstraVoiceEngine;

// Bytes played as a file; at its end it starts again when looping and ends
// the playing otherwise.
class OstraSoundclipStream : public ostra::InStream {
 public:
  OstraSoundclipStream(const char* buf, size_t len) : bytes_(buf, len), pos_(0), loop_(true) {}
  int Read(void* buf, int len) override;
  int Rewind() override;
  void set_loop(bool loop) { loop_ = loop; }

 private:
  std::mutex cs_;
  std::string bytes_;
  size_t pos_;
  bool loop_;
};

// Where the local monitor records the microphone to: nowhere.
class OstraMonitorStream : public ostra::OutStream {
 public:
  bool Write(const void*, int) override { return true; }
  int Rewind() override { return -1; }
};

class OstraSoundclipMedia : public SoundclipMedia {
 public:
  explicit OstraSoundclipMedia(OstraVoiceEngine* engine);
  ~OstraSoundclipMedia() override;
  // Gets a channel of the clip engine and starts its playout.
  bool Init();
  bool PlaySound(const char* buf, int len, int flags) override;

 private:
  OstraVoiceEngine* engine_;
  int ostra_channel_;
  std::unique_ptr<OstraSoundclipStream> stream_;
};

}  // namespace corvid
