/*
 * Runs one playout or one recording at a time over a single ModuleFileUtility, which reads or
 * writes the chosen format. The public start methods check their arguments and create a file
 * object where one is needed, then meet in StartPlayingStream or StartRecordingStream, which set
 * up the shared state under crit_. After that each PlayoutData, PlayoutStereoData or IncomingData
 * call moves one buffer. A stop call clears the state, and so can a read without data or a short
 * write. open_file_ tells whether the stream was created here and has to be deleted, or belongs to
 * the caller.
 */
#include "ostra/modules/media_file/media_file_impl.h"

#include <strings.h>

#include <cstring>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {
// StartPlayingStream dereferences codecInst for exactly these formats, so ValidFileFormat must
// refuse null for them first. A format whose case there starts to use codecInst belongs in this
// list too.
bool NeedsCodec(FileFormats f) {
  return f == kFileFormatPreEncoded || f == kFileFormatPcm16kHz || f == kFileFormatPcm8kHz ||
         f == kFileFormatPcm32kHz;
}
bool IsPcm(FileFormats f) {
  return f == kFileFormatPcm16kHz || f == kFileFormatPcm8kHz || f == kFileFormatPcm32kHz;
}
}  // namespace

MediaFile* MediaFile::CreateMediaFile(int32_t id) { return new MediaFileImpl(id); }

void MediaFile::DestroyMediaFile(MediaFile* module) { delete static_cast<MediaFileImpl*>(module); }

MediaFileImpl::MediaFileImpl(int32_t id)
    : id_(id),
      // Recursive: a failed write stops the recording through StopRecording,
      // which takes it again.
      crit_(CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      callback_crit_(CriticalSectionWrapper::CreateCriticalSection()) {
  codec_ = CodecInst();
  codec_.pltype = 0;
  Trace::Add(kTraceMemory, kTraceFile, id_, "Created");
}

// StopPlayingSafe relies on its caller for crit_, while StopRecording takes the lock itself, hence
// the two forms. Both delete an owned stream and clear open_file_, so the deletes at the end act
// only on a stream that is still owned; one passed in by the caller is left alone. No end
// notification is sent from here.
MediaFileImpl::~MediaFileImpl() {
  Trace::Add(kTraceMemory, kTraceFile, id_, "~MediaFileImpl()");
  {
    CriticalSectionScoped lock(*crit_);
    if (is_playing_) StopPlayingSafe();
  }
  if (is_recording_) StopRecording();
  CriticalSectionScoped lock(*crit_);
  ptr_file_utility_.reset();
  if (open_file_) {
    delete ptr_in_stream_;
    delete ptr_out_stream_;
  }
}

// A ModuleFileUtility that already exists was given the old id when it was made and is not told of
// the change.
int32_t MediaFileImpl::ChangeUniqueId(const int32_t id) {
  id_ = id;
  return 0;
}

// Nothing here runs on a timer: data moves and callbacks fire inside the calls that pass buffers
// in or out, so this and Process only warn and return -1.
int32_t MediaFileImpl::TimeUntilNextProcess() {
  Trace::Add(kTraceWarning, kTraceFile, id_, "TimeUntilNextProcess: This method is not used by MediaFile class.");
  return -1;
}

int32_t MediaFileImpl::Process() {
  Trace::Add(kTraceWarning, kTraceFile, id_, "Process: This method is not used by MediaFile class.");
  return -1;
}

bool MediaFileImpl::ValidFileName(const char* fileName) const {
  if (fileName == nullptr || fileName[0] == '\0') {
    Trace::Add(kTraceError, kTraceFile, -1, "FileName not specified!");
    return false;
  }
  return true;
}

bool MediaFileImpl::ValidFileFormat(FileFormats format, const CodecInst* codecInst) const {
  if (codecInst == nullptr && NeedsCodec(format)) {
    Trace::Add(kTraceError, kTraceFile, -1, "Codec info required for file format specified!");
    return false;
  }
  return true;
}

// 0 means not given, so start 5000 with stop 0 passes. With both set, 1000 to 1010 is refused as
// 10 ms, and 1000 to 1020 is just long enough. Testing the order first keeps the unsigned
// subtraction from wrapping: 1000 - 3000 would give a huge length and pass the 20 ms test.
bool MediaFileImpl::ValidFilePositions(uint32_t startPointMs, uint32_t stopPointMs) const {
  if (startPointMs == 0 && stopPointMs == 0) return true;
  if (stopPointMs != 0 && startPointMs >= stopPointMs) {
    Trace::Add(kTraceError, kTraceFile, -1, "startPointMs must be less than stopPointMs!");
    return false;
  }
  if (stopPointMs != 0 && stopPointMs - startPointMs < 20) {
    Trace::Add(kTraceError, kTraceFile, -1, "minimum play duration for files is 20 ms!");
    return false;
  }
  return true;
}

int32_t MediaFileImpl::PlayoutAudioData(int8_t* buffer, uint32_t& len) { return PlayoutData(buffer, len, false); }

int32_t MediaFileImpl::PlayoutAVIVideoData(int8_t* buffer, uint32_t& len) { return PlayoutData(buffer, len, true); }

// Runs under the caller's crit_ and hands its findings back through the references, because the
// callbacks are made only after that lock is released. The references stay untouched when there is
// nothing to report, so callers start them at false and 0.
void MediaFileImpl::HandlePlayNotifications(int32_t bytesRead, bool& playEnded, bool& notify, uint32_t& positionMs) {
  // 0 and negative results are treated alike: a read that gives no data ends the playout, whether
  // the data ran out or the read failed. The early return keeps such a call from also reporting a
  // notification time.
  if (bytesRead <= 0) {
    playEnded = true;
    StopPlayingSafe();
    return;
  }
  playout_position_ms_ = ptr_file_utility_ ? ptr_file_utility_->PlayoutPositionMs() : playout_position_ms_;
  // The test is >= because the position can jump over the mark: if each read moves it by 10 ms, a
  // mark of 25 is reported at 30. Clearing notification_ms_ makes the notification fire once per
  // start, also when the file loops.
  if (notification_ms_ > 0 && playout_position_ms_ >= notification_ms_) {
    notification_ms_ = 0;
    notify = true;
    positionMs = playout_position_ms_;
  }
}

int32_t MediaFileImpl::PlayoutData(int8_t* buffer, uint32_t& dataLengthInBytes, bool video) {
  Trace::Add(kTraceStream, kTraceFile, id_, "MediaFileImpl::PlayoutData(buffer= 0x%x, bufLen= %ld)", 0,
             static_cast<long>(dataLengthInBytes));
  // The length comes in as the buffer's capacity and goes out as the bytes delivered; clearing it
  // before the checks means that a failed call reports no data.
  const uint32_t buffer_size = dataLengthInBytes;
  dataLengthInBytes = 0;
  if (buffer == nullptr || buffer_size == 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "Buffer pointer or length is NULL!");
    return -1;
  }
  int32_t bytes_read = 0;
  bool play_ended = false, notify = false;
  uint32_t position = 0;
  {
    CriticalSectionScoped lock(*crit_);
    if (!is_playing_) {
      Trace::Add(kTraceWarning, kTraceFile, id_, "Not currently playing!");
      return -1;
    }
    if (!ptr_file_utility_) {
      Trace::Add(kTraceError, kTraceFile, id_, "Playing, but no FileUtility object!");
      StopPlayingSafe();
      return -1;
    }
    // The video flag matters for AVI alone; the other formats use the same read for both public
    // methods. WAV goes through the mono read, and PlayoutStereoData is the way to get the two
    // channels apart.
    switch (file_format_) {
      case kFileFormatWav:
        bytes_read = ptr_file_utility_->ReadWavDataAsMono(*ptr_in_stream_, buffer, buffer_size);
        break;
      case kFileFormatCompressed:
        bytes_read = ptr_file_utility_->ReadCompressedData(*ptr_in_stream_, buffer, buffer_size);
        break;
      case kFileFormatAvi:
        bytes_read = video ? ptr_file_utility_->ReadAviVideoData(buffer, buffer_size)
                           : ptr_file_utility_->ReadAviAudioData(buffer, buffer_size);
        break;
      case kFileFormatPreEncoded:
        bytes_read = ptr_file_utility_->ReadPreEncodedData(*ptr_in_stream_, buffer, buffer_size);
        if (bytes_read > 0) dataLengthInBytes = static_cast<uint32_t>(bytes_read);
        return 0;
      default:
        if (IsPcm(file_format_)) bytes_read = ptr_file_utility_->ReadPCMData(*ptr_in_stream_, buffer, buffer_size);
        break;
    }
    if (bytes_read > 0) dataLengthInBytes = static_cast<uint32_t>(bytes_read);
    HandlePlayNotifications(bytes_read, play_ended, notify, position);
  }
  // crit_ has been released by now, so a thread that the callback waits for can query or stop the
  // module without being blocked by this call.
  CriticalSectionScoped lock(*callback_crit_);
  if (ptr_callback_) {
    if (notify) ptr_callback_->PlayNotification(id_, position);
    if (play_ended) ptr_callback_->PlayFileEnded(id_);
  }
  return 0;
}

int32_t MediaFileImpl::PlayoutStereoData(int8_t* left, int8_t* right, uint32_t& dataLengthInBytes) {
  Trace::Add(kTraceStream, kTraceFile, id_, "MediaFileImpl::PlayoutStereoData(Left = 0x%x, Right = 0x%x, Len= %ld)",
             0, 0, static_cast<long>(dataLengthInBytes));
  const uint32_t buffer_size = dataLengthInBytes;
  dataLengthInBytes = 0;
  if (left == nullptr || right == nullptr || buffer_size == 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "A buffer pointer or the length is NULL!");
    return -1;
  }
  bool play_ended = false, notify = false;
  uint32_t position = 0;
  {
    CriticalSectionScoped lock(*crit_);
    // A mono file is refused here but playout stays active, so the caller can go on with
    // PlayoutAudioData.
    if (!is_playing_ || !is_stereo_) {
      Trace::Add(kTraceWarning, kTraceFile, id_, "Not currently playing stereo!");
      return -1;
    }
    if (!ptr_file_utility_) {
      Trace::Add(kTraceError, kTraceFile, id_, "Playing stereo, but the FileUtility objects is NULL!");
      StopPlayingSafe();
      return -1;
    }
    int32_t bytes_read = 0;
    if (file_format_ == kFileFormatWav) {
      bytes_read = ptr_file_utility_->ReadWavDataAsStereo(*ptr_in_stream_, left, right, buffer_size);
    } else {
      Trace::Add(kTraceError, kTraceFile, id_, "Trying to read non-WAV as stereo audio (not supported)");
    }
    if (bytes_read > 0) dataLengthInBytes = static_cast<uint32_t>(bytes_read);
    HandlePlayNotifications(bytes_read, play_ended, notify, position);
  }
  CriticalSectionScoped lock(*callback_crit_);
  if (ptr_callback_) {
    if (notify) ptr_callback_->PlayNotification(id_, position);
    if (play_ended) ptr_callback_->PlayFileEnded(id_);
  }
  return 0;
}

int32_t MediaFileImpl::StartPlayingAudioFile(const char* fileName, uint32_t notificationTimeMs, bool loop,
                                             FileFormats format, const CodecInst* codecInst, uint32_t startPointMs,
                                             uint32_t stopPointMs) {
  if (!ValidFileName(fileName) || !ValidFileFormat(format, codecInst) ||
      !ValidFilePositions(startPointMs, stopPointMs)) {
    return -1;
  }
  // The length to be played is known here only with both bounds and no looping. Start 1000 and
  // stop 3000 give 2000 ms, so a notification time of 2500 is refused, while 2000 passes.
  if (startPointMs && stopPointMs && !loop && notificationTimeMs > stopPointMs - startPointMs) {
    Trace::Add(kTraceError, kTraceFile, id_,
               "specified notification time is longer than amount of ms that will be played");
    return -1;
  }
  FileWrapper* input = FileWrapper::Create();
  if (input == nullptr) {
    Trace::Add(kTraceMemory, kTraceFile, id_, "Failed to allocate input stream for file %s", fileName);
    return -1;
  }
  // For AVI the name goes to InitAviReading and the wrapper stays unopened; it is still needed
  // because StartPlayingStream takes a stream reference and keeps its address.
  if (format != kFileFormatAvi && input->OpenFile(fileName, true, loop, false) != 0) {
    delete input;
    Trace::Add(kTraceError, kTraceFile, id_, "Could not open input file %s", fileName);
    return -1;
  }
  // A failed start does not store the address of input in ptr_in_stream_, so input still belongs
  // to this method and is deleted here.
  if (StartPlayingStream(*input, fileName, loop, notificationTimeMs, format, codecInst, startPointMs, stopPointMs,
                         false) == -1) {
    if (format != kFileFormatAvi) input->CloseFile();
    delete input;
    return -1;
  }
  CriticalSectionScoped lock(*crit_);
  // From here on the module owns input: with open_file_ set, StopPlayingSafe deletes it.
  // StartPlayingAudioStream does not set the flag, so its stream stays the caller's.
  open_file_ = true;
  std::strncpy(file_name_, fileName, sizeof(file_name_) - 1);
  return 0;
}

int32_t MediaFileImpl::StartPlayingVideoFile(const char* fileName, bool loop, bool videoOnly, FileFormats format) {
  if (!ValidFileName(fileName)) return -1;
  FileWrapper* input = FileWrapper::Create();
  if (StartPlayingStream(*input, fileName, loop, 0, format, nullptr, 0, 0, videoOnly) == -1) {
    delete input;
    return -1;
  }
  CriticalSectionScoped lock(*crit_);
  open_file_ = true;
  std::strncpy(file_name_, fileName, sizeof(file_name_) - 1);
  return 0;
}

int32_t MediaFileImpl::StartPlayingAudioStream(InStream& stream, uint32_t notificationTimeMs, FileFormats format,
                                               const CodecInst* codecInst, uint32_t startPointMs,
                                               uint32_t stopPointMs) {
  // An AVI file needs its name; a stream cannot carry one.
  if (format == kFileFormatAvi) return -1;
  return StartPlayingStream(stream, nullptr, false, notificationTimeMs, format, codecInst, startPointMs,
                            stopPointMs, false);
}

// Common end of the playing start methods. The checks are made again because
// StartPlayingAudioStream does none of them itself. A failure after the reader is made goes
// through StopPlayingSafe, which drops the reader; is_playing_ and ptr_in_stream_ are set only in
// the last lines, when no failure exit is left.
int32_t MediaFileImpl::StartPlayingStream(InStream& stream, const char* fileName, bool loop,
                                          uint32_t notificationTimeMs, FileFormats format,
                                          const CodecInst* codecInst, uint32_t startPointMs, uint32_t stopPointMs,
                                          bool videoOnly) {
  if (!ValidFileFormat(format, codecInst) || !ValidFilePositions(startPointMs, stopPointMs)) return -1;
  CriticalSectionScoped lock(*crit_);
  // Playing and recording share ptr_file_utility_, codec_, file_format_ and open_file_, so either
  // one blocks the other.
  if (is_playing_ || is_recording_) {
    Trace::Add(kTraceError, kTraceFile, id_, "StartPlaying called, but already playing or recording file %s",
               file_name_[0] ? file_name_ : "(name not set)");
    return -1;
  }
  // Nothing is active, yet a reader or writer exists: this call still fails, but it clears the
  // leftover so that a later start can succeed.
  if (ptr_file_utility_) {
    Trace::Add(kTraceError, kTraceFile, id_, "StartPlaying called, but FileUtilityObj already exists!");
    StopPlayingSafe();
    return -1;
  }
  ptr_file_utility_ = std::make_unique<ModuleFileUtility>(id_);
  int32_t r = 0;
  switch (format) {
    case kFileFormatWav:
      r = ptr_file_utility_->InitWavReading(stream, startPointMs, stopPointMs);
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Not a valid WAV file!");
      break;
    case kFileFormatCompressed:
      r = ptr_file_utility_->InitCompressedReading(stream, startPointMs, stopPointMs);
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Not a valid Compressed file!");
      break;
    case kFileFormatAvi:
      r = ptr_file_utility_->InitAviReading(fileName, videoOnly, loop);
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Not a valid AVI file!");
      break;
    case kFileFormatPreEncoded:
      r = ptr_file_utility_->InitPreEncodedReading(stream, *codecInst);
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Not a valid PreEncoded file!");
      break;
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz:
    case kFileFormatPcm32kHz:
      // ValidFileFormat has already refused a null codecInst for these formats. The rate comes
      // from plfreq, not from the format's name: kFileFormatPcm8kHz with plfreq 16000 is set up
      // with 16000.
      if (codecInst->plfreq != 8000 && codecInst->plfreq != 16000 && codecInst->plfreq != 32000) {
        Trace::Add(kTraceError, kTraceFile, -1, "Frequency should be 8000, 16000 or 32000 (Hz)");
        r = -1;
      } else {
        r = ptr_file_utility_->InitPCMReading(stream, startPointMs, stopPointMs,
                                              static_cast<uint32_t>(codecInst->plfreq));
      }
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Not a valid raw 8 or 16 KHz PCM file!");
      break;
    default:
      r = -1;
      break;
  }
  if (r == -1) {
    StopPlayingSafe();
    return -1;
  }
  file_format_ = format;
  // codec_ is filled from the reader, not copied from codecInst, so the channel count tested below
  // is the one the reader reports.
  if (ptr_file_utility_->codec_info(codec_) == -1) {
    Trace::Add(kTraceError, kTraceFile, id_, "Failed to retrieve codec info!");
    StopPlayingSafe();
    return -1;
  }
  is_stereo_ = codec_.channels == 2;
  // PlayoutStereoData reads two channels from WAV only, so other stereo formats are refused at the
  // start rather than at the first read.
  if (is_stereo_ && format != kFileFormatWav) {
    Trace::Add(kTraceWarning, kTraceFile, id_, "Stereo is only allowed for WAV files");
    StopPlayingSafe();
    return -1;
  }
  is_playing_ = true;
  playout_position_ms_ = ptr_file_utility_->PlayoutPositionMs();
  // The address is kept until the stop, so a stream passed in by the caller has to outlive the
  // playout.
  ptr_in_stream_ = &stream;
  notification_ms_ = notificationTimeMs;
  return 0;
}

// The caller must hold crit_. The reader goes before the stream it was set up on, and the stream
// is deleted only if open_file_ says it was created here. A second call finds null pointers and
// deletes nothing. codec_info takes the cleared pltype and plname as an unknown codec.
// notification_ms_ keeps its value, which the next start overwrites.
void MediaFileImpl::StopPlayingSafe() {
  is_stereo_ = false;
  if (ptr_file_utility_ && file_format_ == kFileFormatAvi) ptr_file_utility_->CloseAviFile();
  ptr_file_utility_.reset();
  if (open_file_ && ptr_in_stream_) {
    delete ptr_in_stream_;
    open_file_ = false;
  }
  ptr_in_stream_ = nullptr;
  codec_.pltype = 0;
  codec_.plname[0] = '\0';
  is_playing_ = false;
}

int32_t MediaFileImpl::StopPlaying() {
  CriticalSectionScoped lock(*crit_);
  const bool was_playing = is_playing_;
  // StopPlayingSafe drops the shared ptr_file_utility_ and codec_, so during a recording it is
  // skipped; a stray StopPlaying would otherwise take away the recording's writer. When idle it
  // still runs and clears leftovers, although the call returns -1.
  if (!is_recording_) StopPlayingSafe();
  if (!was_playing) {
    Trace::Add(kTraceWarning, kTraceFile, id_, "playing is not active!");
    return -1;
  }
  return 0;
}

bool MediaFileImpl::IsPlaying() {
  Trace::Add(kTraceStream, kTraceFile, id_, "MediaFileImpl::IsPlaying()");
  CriticalSectionScoped lock(*crit_);
  return is_playing_;
}

int32_t MediaFileImpl::PlayoutPositionMs(uint32_t& positionMs) const {
  CriticalSectionScoped lock(*crit_);
  // A stop does not reset playout_position_ms_, so the flag decides: when idle the caller gets 0
  // and -1 instead of the last file's position.
  positionMs = is_playing_ ? playout_position_ms_ : 0;
  return is_playing_ ? 0 : -1;
}

int32_t MediaFileImpl::IncomingAudioData(const int8_t* buffer, uint32_t len) { return IncomingData(buffer, len, false); }

int32_t MediaFileImpl::IncomingAVIVideoData(const int8_t* buffer, uint32_t len) { return IncomingData(buffer, len, true); }

int32_t MediaFileImpl::IncomingData(const int8_t* buffer, uint32_t bufferLengthInBytes, bool video) {
  Trace::Add(kTraceStream, kTraceFile, id_, "MediaFile::IncomingData(buffer= 0x%x, bufLen= %hd", 0,
             static_cast<short>(bufferLengthInBytes));
  if (buffer == nullptr || bufferLengthInBytes == 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "Buffer pointer or length is NULL!");
    return -1;
  }
  bool record_ended = false, notify = false;
  uint32_t duration = 0;
  {
    CriticalSectionScoped lock(*crit_);
    if (!is_recording_) {
      Trace::Add(kTraceWarning, kTraceFile, id_, "Not currently recording!");
      return -1;
    }
    if (ptr_out_stream_ == nullptr) {
      Trace::Add(kTraceError, kTraceFile, id_, "Recording is active, but output stream is NULL!");
      return -1;
    }
    int32_t bytes_written = 0;
    // For encoded audio the byte count alone does not give the length, so one call counts as one
    // packet of pacsize samples: 160 samples at 8000 Hz add 160 / 8 = 20 ms.
    uint32_t samples = static_cast<uint32_t>(codec_.pacsize);
    if (ptr_file_utility_) {
      switch (file_format_) {
        case kFileFormatWav:
          bytes_written = ptr_file_utility_->WriteWavData(*ptr_out_stream_, buffer, bufferLengthInBytes);
          // Linear 16-bit samples take two bytes, so the amount written replaces pacsize: 320
          // bytes of mono audio are 160 samples, 10 ms at 16000 Hz. Other codecs in a WAV file
          // keep the pacsize count.
          if (bytes_written > 0 && strcasecmp(codec_.plname, "L16") == 0) samples = bytes_written / 2;
          break;
        case kFileFormatCompressed:
          bytes_written = ptr_file_utility_->WriteCompressedData(*ptr_out_stream_, buffer, bufferLengthInBytes);
          break;
        case kFileFormatAvi:
          bytes_written = video ? ptr_file_utility_->WriteAviVideoData(buffer, bufferLengthInBytes)
                                : ptr_file_utility_->WriteAviAudioData(buffer, bufferLengthInBytes);
          break;
        case kFileFormatPreEncoded:
          bytes_written = ptr_file_utility_->WritePreEncodedData(*ptr_out_stream_, buffer, bufferLengthInBytes);
          break;
        default:
          bytes_written = ptr_file_utility_->WritePCMData(*ptr_out_stream_, buffer, bufferLengthInBytes);
          if (bytes_written > 0) samples = bytes_written / 2;
          break;
      }
    } else {
      bytes_written = ptr_out_stream_->Write(buffer, static_cast<int>(bufferLengthInBytes))
                          ? static_cast<int32_t>(bufferLengthInBytes)
                          : -1;
    }
    // Video buffers do not advance the duration, or an AVI recording would count its time twice.
    // The rate test keeps the divisor above 0, since 999 / 1000 is 0 in integers.
    if (!video && codec_.plfreq >= 1000) record_duration_ms_ += samples / (codec_.plfreq / 1000);
    if (notification_ms_ > 0 && record_duration_ms_ >= notification_ms_) {
      notification_ms_ = 0;
      notify = true;
      duration = record_duration_ms_;
    }
    // A short write, including -1, ends the recording. The cast to a signed type matters: compared
    // as unsigned, -1 would be the largest value and would pass as a full write.
    if (bytes_written < static_cast<int32_t>(bufferLengthInBytes)) {
      Trace::Add(kTraceWarning, kTraceFile, id_, "Failed to write all requested bytes!");
      StopRecording();
      record_ended = true;
    }
  }
  CriticalSectionScoped lock(*callback_crit_);
  if (ptr_callback_) {
    if (notify) ptr_callback_->RecordNotification(id_, duration);
    if (record_ended) {
      ptr_callback_->RecordFileEnded(id_);
      return -1;
    }
  }
  return 0;
}

int32_t MediaFileImpl::StartRecordingAudioFile(const char* fileName, FileFormats format, const CodecInst& codecInst,
                                               uint32_t notificationTimeMs, uint32_t maxSizeBytes) {
  if (!ValidFileName(fileName) || !ValidFileFormat(format, &codecInst)) return -1;
  FileWrapper* output = FileWrapper::Create();
  if (output == nullptr) {
    Trace::Add(kTraceMemory, kTraceFile, id_, "Failed to allocate memory for output stream");
    return -1;
  }
  if (format != kFileFormatAvi && output->OpenFile(fileName, false, false, false) != 0) {
    delete output;
    Trace::Add(kTraceError, kTraceFile, id_, "Could not open output file '%s' for writing!", fileName);
    return -1;
  }
  if (maxSizeBytes) output->SetMaxFileSize(maxSizeBytes);
  if (StartRecordingStream(*output, fileName, format, codecInst, VideoCodec(), notificationTimeMs, false) == -1) {
    if (format != kFileFormatAvi) output->CloseFile();
    delete output;
    return -1;
  }
  CriticalSectionScoped lock(*crit_);
  open_file_ = true;
  std::strncpy(file_name_, fileName, sizeof(file_name_) - 1);
  return 0;
}

int32_t MediaFileImpl::StartRecordingVideoFile(const char* fileName, FileFormats format, const CodecInst& codecInst,
                                               const VideoCodec& videoCodecInst, bool videoOnly) {
  if (!ValidFileName(fileName) || !ValidFileFormat(format, &codecInst)) return -1;
  FileWrapper* output = FileWrapper::Create();
  if (StartRecordingStream(*output, fileName, format, codecInst, videoCodecInst, 0, videoOnly) == -1) {
    delete output;
    return -1;
  }
  CriticalSectionScoped lock(*crit_);
  open_file_ = true;
  std::strncpy(file_name_, fileName, sizeof(file_name_) - 1);
  return 0;
}

int32_t MediaFileImpl::StartRecordingAudioStream(OutStream& stream, FileFormats format, const CodecInst& codecInst,
                                                 uint32_t notificationTimeMs) {
  return StartRecordingStream(stream, nullptr, format, codecInst, VideoCodec(), notificationTimeMs, false);
}

// The counterpart of StartPlayingStream for writing. A failure after the writer is made resets
// ptr_file_utility_, because a leftover would make the next start fail as already existing.
// codec_, ptr_out_stream_ and is_recording_ change only when the setup and the stereo rules have
// passed.
int32_t MediaFileImpl::StartRecordingStream(OutStream& stream, const char* fileName, FileFormats format,
                                            const CodecInst& codecInst, const VideoCodec& videoCodecInst,
                                            uint32_t notificationTimeMs, bool videoOnly) {
  if (!ValidFileFormat(format, &codecInst)) return -1;
  CriticalSectionScoped lock(*crit_);
  if (is_recording_ || is_playing_) {
    Trace::Add(kTraceError, kTraceFile, id_, "StartRecording called, but already recording or playing file %s!",
               file_name_);
    return -1;
  }
  if (ptr_file_utility_) {
    Trace::Add(kTraceError, kTraceFile, id_, "StartRecording called, but fileUtilityObj already exists!");
    return -1;
  }
  ptr_file_utility_ = std::make_unique<ModuleFileUtility>(id_);
  // A copy, because the AVI case replaces it with what the writer reports through codec_info; the
  // stereo test and codec_ then use that result.
  CodecInst tmp_codec = codecInst;
  int32_t r = 0;
  switch (format) {
    case kFileFormatWav:
      r = ptr_file_utility_->InitWavWriting(stream, codecInst);
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Failed to initialize WAV file!");
      break;
    case kFileFormatCompressed:
      r = ptr_file_utility_->InitCompressedWriting(stream, codecInst);
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Failed to initialize Compressed file!");
      break;
    case kFileFormatAvi:
      r = ptr_file_utility_->InitAviWriting(fileName, codecInst, videoCodecInst, videoOnly);
      if (r == 0) r = ptr_file_utility_->codec_info(tmp_codec);
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Failed to initialize AVI file!");
      break;
    case kFileFormatPreEncoded:
      r = ptr_file_utility_->InitPreEncodedWriting(stream, codecInst);
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Failed to initialize Pre-Encoded file!");
      break;
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz:
      if (codecInst.plfreq != 8000 && codecInst.plfreq != 16000 && codecInst.plfreq != 32000) {
        Trace::Add(kTraceError, kTraceFile, id_, "Frequency should be 8000, 16000 or 32000 (Hz)");
        r = -1;
        break;
      }
      r = ptr_file_utility_->InitPCMWriting(stream, static_cast<uint32_t>(codecInst.plfreq));
      if (r == -1) Trace::Add(kTraceError, kTraceFile, id_, "Failed to initialize 8 or 16KHz PCM file!");
      break;
    default:
      Trace::Add(kTraceError, kTraceFile, id_, "Invalid file format %d specified!", format);
      r = -1;
      break;
  }
  if (r == -1) {
    ptr_file_utility_.reset();
    return -1;
  }
  file_format_ = format;
  // Set before the stereo rules are checked, which is why a refusal below puts it back to false;
  // otherwise IsStereo would report true with nothing recording.
  is_stereo_ = tmp_codec.channels == 2;
  if (is_stereo_) {
    // Two channels are accepted for WAV with L16, PCMU or PCMA. Names are compared without regard
    // to case, so "pcmu" passes too.
    const char* refusal = nullptr;
    if (format != kFileFormatWav) {
      refusal = "Stereo is only allowed for WAV files";
    } else if (strcasecmp(tmp_codec.plname, "L16") != 0 && strcasecmp(tmp_codec.plname, "PCMU") != 0 &&
               strcasecmp(tmp_codec.plname, "PCMA") != 0) {
      refusal = "Stereo is only allowed for codec PCMU, PCMA and L16 ";
    }
    if (refusal) {
      Trace::Add(kTraceWarning, kTraceFile, id_, "%s", refusal);
      ptr_file_utility_.reset();
      is_stereo_ = false;
      return -1;
    }
  }
  codec_ = tmp_codec;
  is_recording_ = true;
  ptr_out_stream_ = &stream;
  notification_ms_ = notificationTimeMs;
  record_duration_ms_ = 0;
  return 0;
}

int32_t MediaFileImpl::StopRecording() {
  CriticalSectionScoped lock(*crit_);
  if (!is_recording_) {
    Trace::Add(kTraceWarning, kTraceFile, id_, "recording is not active!");
    return -1;
  }
  is_stereo_ = false;
  if (ptr_file_utility_) {
    if (file_format_ == kFileFormatAvi) ptr_file_utility_->CloseAviFile();
    // The order matters: a WAV header stands at the start of the file and holds sizes that are
    // known only after the last data is written, so this step needs both the writer and a live
    // stream. The writer is released after it, and an owned stream last.
    if (file_format_ == kFileFormatWav && ptr_out_stream_) ptr_file_utility_->UpdateWavHeader(*ptr_out_stream_);
    ptr_file_utility_.reset();
  }
  if (ptr_out_stream_ && open_file_) {
    delete ptr_out_stream_;
    open_file_ = false;
  }
  ptr_out_stream_ = nullptr;
  is_recording_ = false;
  codec_.pltype = 0;
  codec_.plname[0] = '\0';
  return 0;
}

bool MediaFileImpl::IsRecording() {
  Trace::Add(kTraceStream, kTraceFile, id_, "MediaFileImpl::IsRecording()");
  CriticalSectionScoped lock(*crit_);
  return is_recording_;
}

int32_t MediaFileImpl::RecordDurationMs(uint32_t& durationMs) {
  CriticalSectionScoped lock(*crit_);
  durationMs = is_recording_ ? record_duration_ms_ : 0;
  return is_recording_ ? 0 : -1;
}

bool MediaFileImpl::IsStereo() {
  Trace::Add(kTraceStream, kTraceFile, id_, "MediaFileImpl::IsStereo()");
  CriticalSectionScoped lock(*crit_);
  return is_stereo_;
}

// Null turns the notifications off. Since callbacks run under this lock, no other thread is still
// inside the old callback once this returns, so its owner can then delete it.
int32_t MediaFileImpl::SetModuleFileCallback(FileCallback* callback) {
  CriticalSectionScoped lock(*callback_crit_);
  ptr_callback_ = callback;
  return 0;
}

// Works on a utility of its own, so it takes no module lock and leaves a running playout or
// recording untouched. The rate is checked whatever the format is. A refusal before the lookup
// leaves durationMs unchanged, while a failed lookup sets it to 0.
int32_t MediaFileImpl::FileDurationMs(const char* fileName, uint32_t& durationMs, FileFormats format,
                                      uint32_t freqInHz) {
  if (!ValidFileName(fileName)) return -1;
  if (freqInHz != 8000 && freqInHz != 16000 && freqInHz != 32000) {
    Trace::Add(kTraceError, kTraceFile, id_, "Frequency should be 8000, 16000 or 32000 (Hz)");
    return -1;
  }
  ModuleFileUtility utility(id_);
  const int32_t duration = utility.FileDurationMs(fileName, format, freqInHz);
  if (duration == -1) {
    durationMs = 0;
    return -1;
  }
  durationMs = static_cast<uint32_t>(duration);
  return 0;
}

int32_t MediaFileImpl::codec_info(CodecInst& codecInst) const {
  CriticalSectionScoped lock(*crit_);
  if (!is_playing_ && !is_recording_) {
    Trace::Add(kTraceError, kTraceFile, id_, "Neither playout nor recording has been initialized!");
    return -1;
  }
  // Both tests are needed: payload type 0 is a valid value, that of PCMU, so 0 together with a
  // name is a known codec. 0 without a name is the cleared state.
  if (codec_.pltype == 0 && codec_.plname[0] == '\0') {
    Trace::Add(kTraceError, kTraceFile, id_, "The CodecInst for %s is unknown!",
               is_playing_ ? "Playback" : "Recording");
    return -1;
  }
  codecInst = codec_;
  return 0;
}

int32_t MediaFileImpl::VideoCodecInst(VideoCodec& codecInst) const {
  CriticalSectionScoped lock(*crit_);
  if (!is_playing_ && !is_recording_) {
    Trace::Add(kTraceError, kTraceFile, id_, "Neither playout nor recording has been initialized!");
    return -1;
  }
  if (!ptr_file_utility_) return -1;
  return ptr_file_utility_->VideoCodecInst(codecInst);
}

}  // namespace ostra
