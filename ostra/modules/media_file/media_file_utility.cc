// WAV and raw PCM files, and the utility's codec bookkeeping.
#include "ostra/modules/media_file/media_file_utility.h"

#include <strings.h>

#include <cstring>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

uint32_t Le32(const uint8_t* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24); }
uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
void Put32(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

void SetCodec(CodecInst& c, int pltype, const char* name, int freq, int pacsize, int channels, int rate) {
  c = CodecInst();
  c.pltype = pltype;
  std::strncpy(c.plname, name, sizeof(c.plname) - 1);
  c.plfreq = freq;
  c.pacsize = pacsize;
  c.channels = channels;
  c.rate = rate;
}

}  // namespace

ModuleFileUtility::ModuleFileUtility(int32_t id) : id_(id) {
  Trace::Add(kTraceMemory, kTraceFile, id_, "ModuleFileUtility::ModuleFileUtility()");
  ResetCodecInfo();
}

ModuleFileUtility::~ModuleFileUtility() {
  Trace::Add(kTraceMemory, kTraceFile, id_, "ModuleFileUtility::~ModuleFileUtility()");
}

void ModuleFileUtility::ResetCodecInfo() {
  codec_selected_ = CodecInst();
  codec_selected_.pltype = -1;
  codec_selected_.plname[0] = '\0';
  codec_selected_.channels = 0;
  codec_id_ = kCodecNoCodec;
}

int32_t ModuleFileUtility::set_codec_info(const CodecInst& codecInst) {
  const char* name = codecInst.plname;
  MediaFileUtility_CodecType id = kCodecNoCodec;
  if (strcasecmp(name, "PCMU") == 0) {
    id = kCodecPcmu;
  } else if (strcasecmp(name, "PCMA") == 0) {
    id = kCodecPcma;
  } else if (strcasecmp(name, "L16") == 0) {
    if (codecInst.plfreq == 8000) id = kCodecL16_8Khz;
    if (codecInst.plfreq == 16000) id = kCodecL16_16kHz;
    if (codecInst.plfreq == 32000) id = kCodecL16_32Khz;
  } else if (strcasecmp(name, "ilbc") == 0) {
    if (codecInst.pacsize == 160) id = kCodecIlbc20Ms;
    if (codecInst.pacsize == 240) id = kCodecIlbc30Ms;
  } else if (strcasecmp(name, "isac") == 0) {
    if (codecInst.plfreq == 16000) id = kCodecIsac;
    if (codecInst.plfreq == 32000) id = kCodecIsacSwb;
  } else if (strcasecmp(name, "G722") == 0) {
    id = kCodecG722;
  }
  if (id == kCodecNoCodec) return -1;
  codec_id_ = id;
  codec_selected_ = codecInst;
  return 0;
}

int32_t ModuleFileUtility::ReadWavHeader(InStream& wav) {
  uint8_t riff[12];
  if (wav.Read(riff, 12) != 12) {
    Trace::Add(kTraceError, kTraceFile, id_, "Not a wave file (too short)");
    return -1;
  }
  if (std::memcmp(riff, "RIFF", 4) != 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "Not a wave file (does not have RIFF)");
    return -1;
  }
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "Not a wave file (does not have WAVE)");
    return -1;
  }
  data_size_ = 0;
  bool have_fmt = false;
  uint8_t chunk[8];
  while (wav.Read(chunk, 8) == 8) {
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (size < 16 || wav.Read(fmt, 16) != 16) {
        Trace::Add(kTraceError, kTraceFile, id_, "File corrupted, reached EOF (reading fmt)");
        return -1;
      }
      wav_format_obj_.formatTag = static_cast<int16_t>(Le16(fmt));
      wav_format_obj_.nChannels = static_cast<int16_t>(Le16(fmt + 2));
      wav_format_obj_.nSamplesPerSec = static_cast<int32_t>(Le32(fmt + 4));
      wav_format_obj_.nAvgBytesPerSec = static_cast<int32_t>(Le32(fmt + 8));
      wav_format_obj_.nBlockAlign = static_cast<int16_t>(Le16(fmt + 12));
      wav_format_obj_.nBitsPerSample = static_cast<int16_t>(Le16(fmt + 14));
      for (uint32_t i = 16; i < size; ++i) {
        uint8_t b;
        if (wav.Read(&b, 1) != 1) {
          Trace::Add(kTraceError, kTraceFile, id_, "File corrupted, reached EOF (reading fmt)");
          return -1;
        }
      }
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data_size_ = size;
      break;
    } else {
      for (uint32_t i = 0; i < size; ++i) {
        uint8_t b;
        if (wav.Read(&b, 1) != 1) {
          Trace::Add(kTraceError, kTraceFile, id_, "File corrupted, reached EOF (reading other)");
          return -1;
        }
      }
    }
  }
  if (!have_fmt) return -1;
  const WAVE_FMTINFO_header& f = wav_format_obj_;
  if (f.formatTag != 1 && f.formatTag != 6 && f.formatTag != 7) {
    Trace::Add(kTraceError, kTraceFile, id_, "Coding formatTag value=%d not supported!", f.formatTag);
    return -1;
  }
  if (f.nChannels != 1 && f.nChannels != 2) {
    Trace::Add(kTraceError, kTraceFile, id_, "nChannels value=%d not supported!", f.nChannels);
    return -1;
  }
  if (f.nBitsPerSample != 8 && f.nBitsPerSample != 16) {
    Trace::Add(kTraceError, kTraceFile, id_, "nBitsPerSample value=%d not supported!", f.nBitsPerSample);
    return -1;
  }
  uint32_t samples = static_cast<uint32_t>(f.nSamplesPerSec / 100);
  if (f.formatTag == 1 && f.nSamplesPerSec == 11025) samples = 110;
  if (f.formatTag == 1 && f.nSamplesPerSec == 22050) samples = 220;
  if (f.formatTag == 1 && f.nSamplesPerSec == 44100) samples = 440;
  read_size_in_bytes_ = f.nChannels * samples * (f.nBitsPerSample / 8);
  return 0;
}

int32_t ModuleFileUtility::InitWavCodec(uint32_t samplesPerSec, uint32_t channels, uint32_t bitsPerSample,
                                        uint32_t formatTag) {
  const int rate = static_cast<int>(samplesPerSec * bitsPerSample);
  const int ch = static_cast<int>(channels);
  if (formatTag == 7) {
    SetCodec(codec_selected_, 0, "PCMU", samplesPerSec, samplesPerSec / 100, ch, rate);
    codec_id_ = kCodecPcmu;
  } else if (formatTag == 6) {
    SetCodec(codec_selected_, 8, "PCMA", samplesPerSec, samplesPerSec / 100, ch, rate);
    codec_id_ = kCodecPcma;
  } else if (formatTag == 1) {
    int freq = static_cast<int>(samplesPerSec);
    int pacsize = static_cast<int>(bitsPerSample * (samplesPerSec / 100) / 8);
    switch (samplesPerSec) {
      case 8000: codec_id_ = kCodecL16_8Khz; break;
      case 16000: codec_id_ = kCodecL16_16kHz; break;
      case 32000: codec_id_ = kCodecL16_32Khz; break;
      case 11025: freq = 11000; pacsize = 110; codec_id_ = kCodecL16_16kHz; break;
      case 22050: freq = 22000; pacsize = 220; codec_id_ = kCodecL16_16kHz; break;
      case 44100: freq = 44000; pacsize = 440; codec_id_ = kCodecL16_16kHz; break;
      case 48000: pacsize = 480; codec_id_ = kCodecL16_16kHz; break;
      default:
        Trace::Add(kTraceError, kTraceFile, id_, "Unsupported PCM frequency!");
        return -1;
    }
    SetCodec(codec_selected_, -1, "L16", freq, pacsize, ch, rate);
  } else {
    Trace::Add(kTraceError, kTraceFile, id_, "unknown WAV format TAG!");
    return -1;
  }
  codec_selected_.pltype = -1;
  return 0;
}

int32_t ModuleFileUtility::InitWavReading(InStream& wav, uint32_t start, uint32_t stop) {
  reading_ = false;
  if (ReadWavHeader(wav) < 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "failed to read WAV header!");
    return -1;
  }
  playout_position_ms_ = 0;
  read_pos_ = 0;
  if (start > 0) {
    if (read_size_in_bytes_ > sizeof(temp_data_)) return -1;
    while (playout_position_ms_ < start) {
      if (wav.Read(temp_data_, static_cast<int>(read_size_in_bytes_)) != static_cast<int>(read_size_in_bytes_)) {
        Trace::Add(kTraceError, kTraceFile, id_, "InitWavReading(), EOF before start position");
        return -1;
      }
      read_pos_ += read_size_in_bytes_;
      playout_position_ms_ += 10;
    }
  }
  if (InitWavCodec(wav_format_obj_.nSamplesPerSec, wav_format_obj_.nChannels, wav_format_obj_.nBitsPerSample,
                   wav_format_obj_.formatTag) < 0) {
    return -1;
  }
  bytes_per_sample_ = wav_format_obj_.nBitsPerSample / 8;
  start_pointer_ms_ = start;
  stop_pointer_ms_ = stop;
  reading_ = true;
  return 0;
}

int32_t ModuleFileUtility::ReadWavData(InStream& wav, uint8_t* buffer, uint32_t length) {
  if (data_size_ - read_pos_ < length) {
    if (wav.Rewind() == -1) {
      reading_ = false;
      return 0;
    }
    if (InitWavReading(wav, start_pointer_ms_, stop_pointer_ms_) == -1) {
      reading_ = false;
      return -1;
    }
  }
  int32_t n = wav.Read(buffer, static_cast<int>(length));
  if (n != static_cast<int32_t>(length)) {
    if (wav.Rewind() == -1 || InitWavReading(wav, start_pointer_ms_, stop_pointer_ms_) == -1) {
      reading_ = false;
      return n <= 0 ? 0 : -1;
    }
    n = wav.Read(buffer, static_cast<int>(length));
    if (n != static_cast<int32_t>(length)) {
      reading_ = false;
      return -1;
    }
  }
  read_pos_ += length;
  playout_position_ms_ += 10;
  if (stop_pointer_ms_ > 0 && playout_position_ms_ >= stop_pointer_ms_) {
    if (wav.Rewind() == -1 || InitWavReading(wav, start_pointer_ms_, stop_pointer_ms_) == -1) reading_ = false;
  }
  return static_cast<int32_t>(length);
}

int32_t ModuleFileUtility::ReadWavDataAsMono(InStream& wav, int8_t* outData, uint32_t bufferSize) {
  Trace::Add(kTraceStream, kTraceFile, id_, "ModuleFileUtility::ReadWavDataAsMono(wav= 0x%x, outData= 0x%d, bufSize= %ld)",
             0, 0, static_cast<long>(bufferSize));
  const uint32_t total = read_size_in_bytes_;
  const uint32_t mono = wav_format_obj_.nChannels == 2 ? total / 2 : total;
  if (bufferSize < mono) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavDataAsMono: output buffer is too short!");
    return -1;
  }
  if (outData == nullptr) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavDataAsMono: output buffer NULL!");
    return -1;
  }
  if (!reading_) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavDataAsMono: no longer reading file.");
    return -1;
  }
  uint8_t* target = wav_format_obj_.nChannels == 2 ? temp_data_ : reinterpret_cast<uint8_t*>(outData);
  if (wav_format_obj_.nChannels == 2 && total > sizeof(temp_data_)) return -1;
  int32_t n = ReadWavData(wav, target, total);
  if (n == 0) return 0;
  if (n < 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavDataAsMono: failed to read data from WAV file.");
    return -1;
  }
  if (wav_format_obj_.nChannels == 2) {
    if (bytes_per_sample_ == 1) {
      uint8_t* out = reinterpret_cast<uint8_t*>(outData);
      for (uint32_t i = 0; i < mono; ++i) out[i] = static_cast<uint8_t>((temp_data_[2 * i] + temp_data_[2 * i + 1] + 1) >> 1);
    } else {
      int16_t* in = reinterpret_cast<int16_t*>(temp_data_);
      int16_t* out = reinterpret_cast<int16_t*>(outData);
      for (uint32_t i = 0; i < mono / 2; ++i) out[i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1] + 1) >> 1);
    }
  }
  return static_cast<int32_t>(mono);
}

int32_t ModuleFileUtility::ReadWavDataAsStereo(InStream& wav, int8_t* left, int8_t* right, uint32_t bufferSize) {
  if (left == nullptr || right == nullptr) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavDataAsMono: an input buffer is NULL!");
    return -1;
  }
  if (wav_format_obj_.nChannels != 2) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavDataAsStereo: WAV file does not contain stereo data!");
    return -1;
  }
  if (!reading_) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavDataAsStereo: no longer reading file.");
    return -1;
  }
  const uint32_t total = read_size_in_bytes_;
  if (bufferSize < total / 2 || total > sizeof(temp_data_)) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavData: Output buffers are too short!");
    return -1;
  }
  int32_t n = ReadWavData(wav, temp_data_, total);
  if (n <= 0) {
    if (n < 0) Trace::Add(kTraceError, kTraceFile, id_, "ReadWavDataAsStereo: failed to read data from WAV file.");
    return n;
  }
  if (bytes_per_sample_ == 1) {
    for (uint32_t i = 0; i < total / 2; ++i) {
      left[i] = static_cast<int8_t>(temp_data_[2 * i]);
      right[i] = static_cast<int8_t>(temp_data_[2 * i + 1]);
    }
  } else if (bytes_per_sample_ == 2) {
    int16_t* in = reinterpret_cast<int16_t*>(temp_data_);
    int16_t* l = reinterpret_cast<int16_t*>(left);
    int16_t* r = reinterpret_cast<int16_t*>(right);
    for (uint32_t i = 0; i < total / 4; ++i) {
      l[i] = in[2 * i];
      r[i] = in[2 * i + 1];
    }
  } else {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadWavStereoData: unsupported sample size %d!", bytes_per_sample_);
    return -1;
  }
  return static_cast<int32_t>(total / 2);
}

int32_t ModuleFileUtility::WriteWavHeader(OutStream& wav, uint32_t freq, uint32_t bytesPerSample, uint32_t channels,
                                          uint32_t format, uint32_t lengthInBytes) {
  // Only whole 10 ms blocks count as data.
  const uint32_t block = bytesPerSample * channels * freq / 100;
  const uint32_t length = block ? lengthInBytes / block * block : 0;
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, length + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  h[20] = static_cast<uint8_t>(format);
  h[21] = 0;
  h[22] = static_cast<uint8_t>(channels);
  h[23] = 0;
  Put32(h + 24, freq);
  Put32(h + 28, freq * bytesPerSample * channels);
  h[32] = static_cast<uint8_t>(bytesPerSample * channels);
  h[33] = 0;
  h[34] = static_cast<uint8_t>(8 * bytesPerSample);
  h[35] = 0;
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, length);
  return wav.Write(h, 44) ? 0 : -1;
}

int32_t ModuleFileUtility::InitWavWriting(OutStream& wav, const CodecInst& codecInst) {
  if (set_codec_info(codecInst) != 0) {
    Trace::Add(kTraceError, kTraceFile, id_, "codecInst identifies unsupported codec!");
    return -1;
  }
  writing_ = false;
  const uint32_t channels = codecInst.channels == 0 ? 1 : static_cast<uint32_t>(codecInst.channels);
  int32_t r;
  if (strcasecmp(codecInst.plname, "PCMU") == 0) {
    bytes_per_sample_ = 1;
    r = WriteWavHeader(wav, 8000, 1, channels, 7, 0);
  } else if (strcasecmp(codecInst.plname, "PCMA") == 0) {
    bytes_per_sample_ = 1;
    r = WriteWavHeader(wav, 8000, 1, channels, 6, 0);
  } else if (strcasecmp(codecInst.plname, "L16") == 0) {
    bytes_per_sample_ = 2;
    r = WriteWavHeader(wav, static_cast<uint32_t>(codecInst.plfreq), 2, channels, 1, 0);
  } else {
    Trace::Add(kTraceError, kTraceFile, id_, "codecInst identifies unsupported codec for WAV file!");
    return -1;
  }
  if (r < 0) return -1;
  writing_ = true;
  read_pos_ = 0;  // bytes written
  return 0;
}

int32_t ModuleFileUtility::WriteWavData(OutStream& out, const int8_t* buffer, uint32_t dataLength) {
  if (buffer == nullptr) {
    Trace::Add(kTraceError, kTraceFile, id_, "WriteWavData: input buffer NULL!");
    return -1;
  }
  if (!out.Write(buffer, static_cast<int>(dataLength))) return -1;
  read_pos_ += dataLength;
  return static_cast<int32_t>(dataLength);
}

int32_t ModuleFileUtility::UpdateWavHeader(OutStream& wav) {
  if (wav.Rewind() == -1) return -1;
  const uint32_t channels = codec_selected_.channels == 0 ? 1 : static_cast<uint32_t>(codec_selected_.channels);
  if (strcasecmp(codec_selected_.plname, "L16") == 0) {
    return WriteWavHeader(wav, static_cast<uint32_t>(codec_selected_.plfreq), 2, channels, 1, read_pos_);
  }
  if (strcasecmp(codec_selected_.plname, "PCMU") == 0) return WriteWavHeader(wav, 8000, 1, channels, 7, read_pos_);
  if (strcasecmp(codec_selected_.plname, "PCMA") == 0) return WriteWavHeader(wav, 8000, 1, channels, 6, read_pos_);
  return 0;
}

int32_t ModuleFileUtility::InitPCMReading(InStream& pcm, uint32_t start, uint32_t stop, uint32_t freq) {
  switch (freq) {
    case 8000: SetCodec(codec_selected_, -1, "L16", 8000, 160, 1, 128000); codec_id_ = kCodecL16_8Khz; break;
    case 16000: SetCodec(codec_selected_, -1, "L16", 16000, 320, 1, 256000); codec_id_ = kCodecL16_16kHz; break;
    case 32000: SetCodec(codec_selected_, -1, "L16", 32000, 320, 1, 512000); codec_id_ = kCodecL16_32Khz; break;
    default: return -1;
  }
  reading_ = false;
  playout_position_ms_ = 0;
  read_size_in_bytes_ = freq / 50;
  start_pointer_ms_ = start;
  stop_pointer_ms_ = stop;
  if (start > 0) {
    while (playout_position_ms_ < start) {
      if (pcm.Read(temp_data_, static_cast<int>(read_size_in_bytes_)) != static_cast<int>(read_size_in_bytes_)) {
        return -1;
      }
      playout_position_ms_ += 10;
    }
  }
  reading_ = true;
  return 0;
}

int32_t ModuleFileUtility::ReadPCMData(InStream& pcm, int8_t* outData, uint32_t bufferSize) {
  const uint32_t bytes = read_size_in_bytes_;
  if (bufferSize < bytes) {
    Trace::Add(kTraceError, kTraceFile, id_, "ReadPCMData: buffer not long enough for a 10ms frame.");
    return -1;
  }
  int32_t n = pcm.Read(outData, static_cast<int>(bytes));
  if (n < static_cast<int32_t>(bytes)) {
    if (n < 0) n = 0;
    if (pcm.Rewind() != 0) {
      reading_ = false;
      if (n == 0) {
        Trace::Add(kTraceStream, kTraceFile, id_, "ReadPCMData: end of file");
        return -1;
      }
      return n;
    }
    const uint32_t s = start_pointer_ms_, e = stop_pointer_ms_, f = static_cast<uint32_t>(codec_selected_.plfreq);
    if (InitPCMReading(pcm, s, e, f) != 0) {
      reading_ = false;
      return n > 0 ? n : -1;
    }
    int32_t rest = pcm.Read(outData + n, static_cast<int>(bytes - n));
    if (rest < static_cast<int32_t>(bytes - n)) {
      reading_ = false;
      if (n == 0) {
        Trace::Add(kTraceError, kTraceFile, id_, "ReadPCMData: Failed to rewind audio file.");
        return -1;
      }
      return n;
    }
    n = static_cast<int32_t>(bytes);
  }
  playout_position_ms_ += 10;
  if (stop_pointer_ms_ > 0 && playout_position_ms_ >= stop_pointer_ms_) {
    if (pcm.Rewind() == 0) {
      if (InitPCMReading(pcm, start_pointer_ms_, stop_pointer_ms_, static_cast<uint32_t>(codec_selected_.plfreq)) !=
          0) {
        reading_ = false;
      }
    }
  }
  return n;
}

int32_t ModuleFileUtility::InitPCMWriting(OutStream& /*out*/, uint32_t freq) {
  switch (freq) {
    case 8000: SetCodec(codec_selected_, -1, "L16", 8000, 160, 1, 128000); codec_id_ = kCodecL16_8Khz; break;
    case 16000: SetCodec(codec_selected_, -1, "L16", 16000, 320, 1, 256000); codec_id_ = kCodecL16_16kHz; break;
    case 32000: SetCodec(codec_selected_, -1, "L16", 32000, 320, 1, 512000); codec_id_ = kCodecL16_32Khz; break;
    default:
      if (codec_id_ != kCodecL16_8Khz && codec_id_ != kCodecL16_16kHz && codec_id_ != kCodecL16_32Khz) {
        Trace::Add(kTraceError, kTraceFile, id_, "CodecInst is not 8KHz PCM or 16KHz PCM!");
        return -1;
      }
  }
  read_pos_ = 0;
  writing_ = true;
  return 0;
}

int32_t ModuleFileUtility::WritePCMData(OutStream& out, const int8_t* buffer, uint32_t dataLength) {
  if (!out.Write(buffer, static_cast<int>(dataLength))) return -1;
  read_pos_ += dataLength;
  return static_cast<int32_t>(dataLength);
}

uint32_t ModuleFileUtility::PlayoutPositionMs() { return reading_ ? playout_position_ms_ : 0; }

int32_t ModuleFileUtility::codec_info(CodecInst& codecInst) {
  if (!reading_ && !writing_) {
    Trace::Add(kTraceError, kTraceFile, id_, "CodecInst: not currently reading audio file!");
    return -1;
  }
  codecInst = codec_selected_;
  return 0;
}

int32_t ModuleFileUtility::VideoCodecInst(VideoCodec& codecInst) {
  if (!reading_) {
    Trace::Add(kTraceError, kTraceFile, id_, "CodecInst: not currently reading audio file!");
    return -1;
  }
  codecInst = video_codec_info_;
  return 0;
}

}  // namespace ostra
