// iLBC files with their text header, pre-encoded files, AVI files and file
// durations.
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "ostra/modules/media_file/media_file_utility.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

constexpr char kIlbc20Header[] = "#!iLBC20\n";
constexpr char kIlbc30Header[] = "#!iLBC30\n";

void SetIlbc(CodecInst& c, int pacsize) {
  c = CodecInst();
  c.pltype = 102;
  std::strncpy(c.plname, "ilbc", sizeof(c.plname) - 1);
  c.plfreq = 8000;
  c.pacsize = pacsize;
  c.channels = 1;
  c.rate = 13300;
}

}  // namespace

int32_t ModuleFileUtility::InitCompressedReading(InStream& in, uint32_t start, uint32_t stop) {
  codec_id_ = kCodecNoCodec;
  playout_position_ms_ = 0;
  reading_ = false;
  start_pointer_ms_ = start;
  stop_pointer_ms_ = stop;
  char line[64];
  int cnt = 0;
  for (;;) {
    if (cnt >= 63) return -1;
    if (in.Read(&line[cnt], 1) != 1) return -1;
    if (line[cnt++] == '\n') break;
  }
  line[cnt] = '\0';
  int frame_bytes, frame_ms;
  if (std::strcmp(line, kIlbc20Header) == 0) {
    SetIlbc(codec_selected_, 160);
    codec_id_ = kCodecIlbc20Ms;
    frame_bytes = 38;
    frame_ms = 20;
  } else if (std::strcmp(line, kIlbc30Header) == 0) {
    SetIlbc(codec_selected_, 240);
    codec_id_ = kCodecIlbc30Ms;
    frame_bytes = 50;
    frame_ms = 30;
  } else {
    return -1;
  }
  if (start > 0) {
    while (playout_position_ms_ <= start) {
      if (in.Read(temp_data_, frame_bytes) != frame_bytes) return -1;
      playout_position_ms_ += frame_ms;
    }
  }
  reading_ = true;
  return 0;
}

int32_t ModuleFileUtility::ReadCompressedData(InStream& in, int8_t* outData, uint32_t bufferSize) {
  if (!reading_) {
    Trace::Add(kTraceError, kTraceFile, id_, "not currently reading!");
    return -1;
  }
  int32_t frame_bytes;
  uint32_t frame_ms;
  if (codec_id_ == kCodecIlbc20Ms) {
    frame_bytes = 38;
    frame_ms = 20;
  } else if (codec_id_ == kCodecIlbc30Ms) {
    frame_bytes = 50;
    frame_ms = 30;
  } else {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadCompressedData() no bytes read, codec not supported");
    return -1;
  }
  if (bufferSize < static_cast<uint32_t>(frame_bytes)) {
    Trace::Add(kTraceError, kTraceFile, id_, "output buffer is too short to read ILBC compressed data.");
    return -1;
  }
  int32_t n = in.Read(outData, frame_bytes);
  if (n != frame_bytes) {
    if (in.Rewind() != 0 || InitCompressedReading(in, start_pointer_ms_, stop_pointer_ms_) != 0) {
      reading_ = false;
      return -1;
    }
    n = in.Read(outData, frame_bytes);
    if (n != frame_bytes) {
      reading_ = false;
      return -1;
    }
  }
  playout_position_ms_ += frame_ms;
  if (stop_pointer_ms_ > 0 && playout_position_ms_ >= stop_pointer_ms_) {
    if (in.Rewind() != 0 || InitCompressedReading(in, start_pointer_ms_, stop_pointer_ms_) != 0) reading_ = false;
  }
  return n;
}

int32_t ModuleFileUtility::InitCompressedWriting(OutStream& out, const CodecInst& codecInst) {
  reading_ = false;
  writing_ = false;
  if (strcasecmp(codecInst.plname, "ilbc") == 0 && (codecInst.pacsize == 240 || codecInst.pacsize == 160)) {
    const bool thirty = codecInst.pacsize == 240;
    codec_id_ = thirty ? kCodecIlbc30Ms : kCodecIlbc20Ms;
    if (!out.Write(thirty ? kIlbc30Header : kIlbc20Header, 9)) return -1;
    codec_selected_ = codecInst;
    writing_ = true;
    return 0;
  }
  Trace::Add(kTraceError, kTraceFile, id_, "codecInst defines unsupported compression codec!");
  return -1;
}

int32_t ModuleFileUtility::WriteCompressedData(OutStream& out, const int8_t* buffer, uint32_t dataLength) {
  if (buffer == nullptr || !out.Write(buffer, static_cast<int>(dataLength))) return -1;
  return static_cast<int32_t>(dataLength);
}

int32_t ModuleFileUtility::InitPreEncodedReading(InStream& in, const CodecInst& cinst) {
  uint8_t id_byte = 0;
  if (in.Read(&id_byte, 1) != 1) return -1;
  const CodecInst before = codec_selected_;
  const MediaFileUtility_CodecType before_id = codec_id_;
  if (set_codec_info(cinst) != 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "Pre-encoded file send codec mismatch!");
    return -1;
  }
  if (id_byte != codec_id_) {
    Trace::Add(kTraceError, kTraceFile, id_, "Pre-encoded file format codec mismatch!");
    codec_selected_ = before;
    codec_id_ = before_id;
    return -1;
  }
  reading_ = true;
  return 0;
}

int32_t ModuleFileUtility::ReadPreEncodedData(InStream& in, int8_t* outData, uint32_t bufferSize) {
  if (outData == nullptr) {
    Trace::Add(kTraceError, kTraceFile, id_, "output buffer NULL");
    return -1;
  }
  uint8_t len_bytes[2];
  if (in.Read(len_bytes, 2) != 2) {
    // The file loops: back to the first frame, past the id byte.
    if (in.Rewind() == -1) return -1;
    uint8_t id_byte;
    if (in.Read(&id_byte, 1) != 1 || in.Read(len_bytes, 2) != 2) return -1;
  }
  const uint32_t frame_len = len_bytes[0] | (len_bytes[1] << 8);
  if (bufferSize < frame_len) {
    Trace::Add(kTraceError, kTraceFile, id_, "buffer not large enough to read %d bytes of pre-encoded data!",
               static_cast<int>(frame_len));
    return -1;
  }
  return in.Read(outData, static_cast<int>(frame_len));
}

int32_t ModuleFileUtility::InitPreEncodedWriting(OutStream& out, const CodecInst& codecInst) {
  if (set_codec_info(codecInst) != 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "CodecInst not recognized!");
    return -1;
  }
  writing_ = true;
  const uint8_t id_byte = static_cast<uint8_t>(codec_id_);
  return out.Write(&id_byte, 1) ? 0 : -1;
}

int32_t ModuleFileUtility::WritePreEncodedData(OutStream& out, const int8_t* buffer, uint32_t dataLength) {
  if (buffer == nullptr || dataLength > 0xFFFF) return -1;
  const uint8_t len[2] = {static_cast<uint8_t>(dataLength), static_cast<uint8_t>(dataLength >> 8)};
  if (!out.Write(len, 2) || !out.Write(buffer, static_cast<int>(dataLength))) return -1;
  return static_cast<int32_t>(dataLength + 2);
}

int32_t ModuleFileUtility::InitAviReading(const char* filename, bool videoOnly, bool loop) {
  reading_ = false;
  avi_video_in_file_ = std::make_unique<AviFile>();
  if (avi_video_in_file_->Open(AviFile::AVI_VIDEO, filename, loop) == -1) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Unable to open AVI file (video)");
    avi_video_in_file_.reset();
    return -1;
  }
  AviFile::AVISTREAMHEADER header;
  AviFile::BITMAPINFOHEADER bitmap;
  char config[64];
  int32_t config_length = 64;
  avi_video_in_file_->GetVideoStreamInfo(header, bitmap, config, config_length);
  video_codec_info_ = VideoCodec();
  if (bitmap.biCompression == AviFile::MakeFourCc('I', '4', '2', '0')) {
    std::strncpy(video_codec_info_.plName, "I420", sizeof(video_codec_info_.plName) - 1);
    video_codec_info_.codecType = kVideoCodecI420;
  } else if (bitmap.biCompression == AviFile::MakeFourCc('V', 'P', '8', '0')) {
    std::strncpy(video_codec_info_.plName, "VP8", sizeof(video_codec_info_.plName) - 1);
    video_codec_info_.codecType = kVideoCodecVP8;
  } else {
    avi_video_in_file_.reset();
    return -1;
  }
  // A stream without a frame rate has no frame time: refused, not divided by.
  const uint32_t scale = header.dwScale == 0 ? 1 : header.dwScale;
  if (header.dwRate / scale == 0) {
    Trace::Add(kTraceError, kTraceVideo, -1, "AVI video stream has no frame rate");
    avi_video_in_file_.reset();
    return -1;
  }
  video_codec_info_.width = static_cast<uint16_t>(header.rcFrame.right);
  video_codec_info_.height = static_cast<uint16_t>(header.rcFrame.bottom);
  video_codec_info_.maxFramerate = static_cast<uint8_t>(header.dwRate / scale);
  if (!videoOnly) {
    avi_audio_in_file_ = std::make_unique<AviFile>();
    if (avi_audio_in_file_->Open(AviFile::AVI_AUDIO, filename, loop) == -1) {
      Trace::Add(kTraceError, kTraceVideo, -1, "Unable to open AVI file (audio)");
      avi_audio_in_file_.reset();
      avi_video_in_file_.reset();
      return -1;
    }
    AviFile::WAVEFORMATEX wave;
    if (avi_audio_in_file_->GetAudioStreamInfo(wave) != 0 ||
        InitWavCodec(wave.nSamplesPerSec, wave.nChannels, wave.wBitsPerSample, wave.wFormatTag) != 0) {
      avi_audio_in_file_.reset();
      avi_video_in_file_.reset();
      return -1;
    }
  }
  reading_ = true;
  return 0;
}

int32_t ModuleFileUtility::ReadAviAudioData(int8_t* outBuffer, uint32_t bufferLengthInBytes) {
  if (!avi_audio_in_file_) {
    Trace::Add(kTraceError, kTraceVideo, -1, "AVI file not opened.");
    return -1;
  }
  int32_t length = static_cast<int32_t>(bufferLengthInBytes);
  if (avi_audio_in_file_->ReadAudio(reinterpret_cast<uint8_t*>(outBuffer), length) != 0) return -1;
  return length;
}

int32_t ModuleFileUtility::ReadAviVideoData(int8_t* outBuffer, uint32_t bufferLengthInBytes) {
  if (!avi_video_in_file_) {
    Trace::Add(kTraceError, kTraceVideo, -1, "AVI file not opened.");
    return -1;
  }
  int32_t length = static_cast<int32_t>(bufferLengthInBytes);
  if (avi_video_in_file_->ReadVideo(reinterpret_cast<uint8_t*>(outBuffer), length) != 0) return -1;
  return length;
}

int32_t ModuleFileUtility::InitAviWriting(const char* filename, const CodecInst& audio, const VideoCodec& video,
                                          bool videoOnly) {
  avi_out_file_ = std::make_unique<AviFile>();
  AviFile::AVISTREAMHEADER vh;
  AviFile::BITMAPINFOHEADER bitmap;
  vh.fccType = AviFile::MakeFourCc('v', 'i', 'd', 's');
  if (video.codecType == kVideoCodecI420) {
    vh.fccHandler = AviFile::MakeFourCc('I', '4', '2', '0');
  } else if (video.codecType == kVideoCodecVP8) {
    vh.fccHandler = AviFile::MakeFourCc('V', 'P', '8', '0');
  } else {
    Trace::Add(kTraceError, kTraceVideo, -1, "InitAviWriting() Codec not supported");
    avi_out_file_.reset();
    return -1;
  }
  vh.dwScale = 1;
  vh.dwRate = video.maxFramerate;
  vh.dwSuggestedBufferSize = static_cast<uint32_t>(video.height * (video.width / 2) * 3);
  vh.dwQuality = 0xFFFFFFFF;
  vh.dwSampleSize = 0;
  vh.rcFrame.right = static_cast<int16_t>(video.width);
  vh.rcFrame.bottom = static_cast<int16_t>(video.height);
  bitmap.biSize = 40;
  bitmap.biWidth = video.width;
  bitmap.biHeight = video.height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = 12;
  bitmap.biCompression = vh.fccHandler;
  bitmap.biSizeImage = static_cast<uint32_t>(video.width * video.height * 12 / 8);
  if (avi_out_file_->SetVideoStream(vh, bitmap, nullptr, 0) != 0) {
    // A frame rate of 0 has no frame time: refused.
    Trace::Add(kTraceError, kTraceVideo, -1, "InitAviWriting() video stream refused");
    avi_out_file_.reset();
    return -1;
  }
  if (!videoOnly) {
    AviFile::AVISTREAMHEADER ah;
    AviFile::WAVEFORMATEX wave;
    ah.fccType = AviFile::MakeFourCc('a', 'u', 'd', 's');
    ah.dwScale = 1;
    ah.dwQuality = 0xFFFFFFFF;
    wave.nChannels = 1;
    if (strcasecmp(audio.plname, "PCMU") == 0 || strcasecmp(audio.plname, "PCMA") == 0) {
      wave.wFormatTag = strcasecmp(audio.plname, "PCMU") == 0 ? 7 : 6;
      ah.dwRate = 8000;
      ah.dwSuggestedBufferSize = 80;
      ah.dwSampleSize = 1;
      wave.nSamplesPerSec = 8000;
      wave.nAvgBytesPerSec = 8000;
      wave.nBlockAlign = 1;
      wave.wBitsPerSample = 8;
    } else if (strcasecmp(audio.plname, "L16") == 0) {
      wave.wFormatTag = 1;
      ah.dwRate = static_cast<uint32_t>(audio.plfreq);
      ah.dwSuggestedBufferSize = static_cast<uint32_t>(audio.plfreq / 100 * 2);
      ah.dwSampleSize = 2;
      wave.nSamplesPerSec = static_cast<uint32_t>(audio.plfreq);
      wave.nAvgBytesPerSec = static_cast<uint32_t>(2 * audio.plfreq);
      wave.nBlockAlign = 2;
      wave.wBitsPerSample = 16;
    } else {
      avi_out_file_.reset();
      return -1;
    }
    avi_out_file_->SetAudioStream(ah, wave);
    InitWavCodec(wave.nSamplesPerSec, wave.nChannels, wave.wBitsPerSample, wave.wFormatTag);
  }
  if (avi_out_file_->Create(filename) != 0) {
    avi_out_file_.reset();
    return -1;
  }
  writing_ = true;
  return 0;
}

int32_t ModuleFileUtility::WriteAviAudioData(const int8_t* buffer, uint32_t length) {
  if (!avi_out_file_) {
    Trace::Add(kTraceError, kTraceVideo, -1, "AVI file not initialized");
    return -1;
  }
  return avi_out_file_->WriteAudio(reinterpret_cast<const uint8_t*>(buffer), static_cast<int32_t>(length));
}

int32_t ModuleFileUtility::WriteAviVideoData(const int8_t* buffer, uint32_t length) {
  if (!avi_out_file_) {
    Trace::Add(kTraceError, kTraceVideo, -1, "AVI file not initialized");
    return -1;
  }
  return avi_out_file_->WriteVideo(reinterpret_cast<const uint8_t*>(buffer), static_cast<int32_t>(length));
}

int32_t ModuleFileUtility::CloseAviFile() {
  if (reading_ && avi_audio_in_file_) avi_audio_in_file_->Close();
  if (reading_ && avi_video_in_file_) avi_video_in_file_->Close();
  if (writing_ && avi_out_file_) avi_out_file_->Close();
  avi_audio_in_file_.reset();
  avi_video_in_file_.reset();
  avi_out_file_.reset();
  return 0;
}

int32_t ModuleFileUtility::FileDurationMs(const char* fileName, FileFormats fileFormat, uint32_t /*freqInHz*/) {
  if (fileName == nullptr) {
    Trace::Add(kTraceError, kTraceFile, id_, "filename NULL");
    return -1;
  }
  struct stat st;
  if (stat(fileName, &st) != 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "failed to retrieve file size with stat!");
    return -1;
  }
  std::unique_ptr<FileWrapper> in(FileWrapper::Create());
  if (in->OpenFile(fileName, true) == -1) {
    Trace::Add(kTraceError, kTraceFile, id_, "failed to open file %s!", fileName);
    return -1;
  }
  const int64_t size = st.st_size;
  int32_t time_ms = -1;
  switch (fileFormat) {
    case kFileFormatWav:
      if (ReadWavHeader(*in) == -1) {
        Trace::Add(kTraceError, kTraceFile, id_, "failed to read WAV file header!");
        return -1;
      }
      if (wav_format_obj_.nAvgBytesPerSec / 1000 > 0) {
        time_ms = static_cast<int32_t>((size - 44) / (wav_format_obj_.nAvgBytesPerSec / 1000));
      }
      break;
    case kFileFormatCompressed: {
      char buf[10] = {0};
      in->Read(buf, 9);
      if (std::strcmp(buf, kIlbc20Header) == 0) {
        time_ms = static_cast<int32_t>(size * 160 / 304);
      } else if (std::strcmp(buf, kIlbc30Header) == 0) {
        time_ms = static_cast<int32_t>(size * 240 / 400);
      } else {
        Trace::Add(kTraceError, kTraceFile, id_, "cannot determine duration of Pre-Encoded file!");
      }
      break;
    }
    case kFileFormatPcm16kHz: time_ms = static_cast<int32_t>(size / 32); break;
    case kFileFormatPcm8kHz: time_ms = static_cast<int32_t>(size / 16); break;
    case kFileFormatPreEncoded:
      Trace::Add(kTraceError, kTraceFile, id_, "cannot determine duration of Pre-Encoded file!");
      break;
    default:
      Trace::Add(kTraceError, kTraceFile, id_, "unsupported file format %d!", fileFormat);
      break;
  }
  return time_ms;
}

}  // namespace ostra
