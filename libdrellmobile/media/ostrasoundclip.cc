/*
 * Plays clips from memory on the voice engine's separate clip instance. Init has to obtain a
 * channel before PlaySound can use it, and the playout thread then pulls the bytes through the
 * stream's Read and Rewind.
 */
#include "libdrellmobile/media/ostrasoundclip.h"

#include <algorithm>
#include <cstring>

#include "libdrellmobile/media/ostravoiceengine.h"

namespace corvid {

int OstraSoundclipStream::Read(void* buf, int len) {
  std::lock_guard<std::mutex> lock(cs_);
  if (len <= 0) return 0;
  // With 100 bytes left, a request for 320 returns 100 and the next one 0.
  const size_t n = std::min(static_cast<size_t>(len), bytes_.size() - pos_);
  if (n > 0) std::memcpy(buf, bytes_.data() + pos_, n);
  pos_ += n;
  return static_cast<int>(n);
}

int OstraSoundclipStream::Rewind() {
  std::lock_guard<std::mutex> lock(cs_);
  pos_ = 0;
  // -1 ends the file when not looping.
  return loop_ ? 0 : -1;
}

OstraSoundclipMedia::OstraSoundclipMedia(OstraVoiceEngine* engine) : engine_(engine), ostra_channel_(-1) {
  engine_->RegisterSoundclip(this);
}

OstraSoundclipMedia::~OstraSoundclipMedia() {
  engine_->UnregisterSoundclip(this);
  if (ostra_channel_ != -1) {
    PlaySound(nullptr, 0, 0);
    engine_->voe_sc()->base()->StopPlayout(ostra_channel_);
    engine_->voe_sc()->base()->DeleteChannel(ostra_channel_);
  }
}

bool OstraSoundclipMedia::Init() {
  ostra_channel_ = engine_->voe_sc()->base()->CreateChannel();
  if (ostra_channel_ == -1) return false;
  return engine_->voe_sc()->base()->StartPlayout(ostra_channel_) != -1;
}

bool OstraSoundclipMedia::PlaySound(const char* buf, int len, int flags) {
  ostra::VoEFile* file = engine_->voe_sc()->file();
  if (!file) return false;
  // Stopped before stream_ is replaced, since the engine may still be reading the old stream.
  if (file->StopPlayingFileLocally(ostra_channel_) == -1) return false;
  if (!buf) {
    stream_.reset();
    return true;
  }
  // The bytes are copied, so the caller may free `buf` afterwards; a negative length becomes an
  // empty clip.
  stream_ = std::make_unique<OstraSoundclipStream>(buf, static_cast<size_t>(std::max(len, 0)));
  stream_->set_loop((flags & SF_LOOP) != 0);
  stream_->Rewind();
  return file->StartPlayingFileLocally(ostra_channel_, stream_.get(), ostra::kFileFormatPcm16kHz, 1.0f, 0, 0) != -1;
}

}  // namespace corvid
