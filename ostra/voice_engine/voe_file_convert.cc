// The file sub-interface's conversions between raw 16 kHz PCM, WAV and
// compressed files: a player feeding a recorder 10 ms at a time on the
// caller's thread; neither outlives the call.
#include <cstring>
#include <string>

#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"
#include "ostra/voice_engine/voe_file_impl.h"

namespace ostra {

namespace {
CodecInst L16Codec() {
  CodecInst codec;
  codec.pltype = 94;
  std::strncpy(codec.plname, "L16", sizeof(codec.plname) - 1);
  codec.plfreq = 16000;
  codec.pacsize = 160;
  codec.channels = 1;
  codec.rate = 256000;
  return codec;
}

constexpr uint32_t kConverterId = static_cast<uint32_t>(-1);
}  // namespace

int VoEFileImpl::Convert(const char* name, FileFormats inFormat, FileFormats outFormat, const char* fileIn,
                         InStream* streamIn, const char* fileOut, OutStream* streamOut, const CodecInst& codec) {
  const int32_t traceId = VoEId(shared_->instance_id(), -1);
  const bool streams = fileIn == nullptr && fileOut == nullptr;
  if (streams && (streamIn == nullptr || streamOut == nullptr)) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "invalid stream handles");
    return -1;
  }

  FilePlayer* player = FilePlayer::CreateFilePlayer(kConverterId, inFormat);
  const int playerStarted =
      player == nullptr ? -1
      : streams         ? player->StartPlayingFile(*streamIn, 0, 1.0f, 0, 0, nullptr)
                        : player->StartPlayingFile(fileIn, false, 0, 1.0f, 0, 0, nullptr);
  if (playerStarted != 0) {
    shared_->SetLastError(VE_BAD_FILE, kTraceError, (std::string(name) + " failed to create player object").c_str());
    if (player) {
      player->StopPlayingFile();
      FilePlayer::DestroyFilePlayer(player);
    }
    return -1;
  }

  FileRecorder* recorder = FileRecorder::CreateFileRecorder(kConverterId, outFormat);
  const int recorderStarted = recorder == nullptr ? -1
                              : streams ? recorder->StartRecordingAudioFile(*streamOut, codec, 0, 2)
                                        : recorder->StartRecordingAudioFile(fileOut, codec, 0, 2);
  if (recorderStarted != 0) {
    shared_->SetLastError(VE_BAD_FILE, kTraceError,
                          (std::string(name) + " failed to create recorder object").c_str());
    player->StopPlayingFile();
    FilePlayer::DestroyFilePlayer(player);
    if (recorder) {
      recorder->StopRecording();
      FileRecorder::DestroyFileRecorder(recorder);
    }
    return -1;
  }

  int result = 0;
  AudioFrame frame;
  int16_t block[320];
  int length = 0;
  // Only whole 10 ms blocks are written; the first short or failed read ends
  // the conversion.
  while (player->Get10msAudioFromFile(block, length, 16000) == 0 && length == 160) {
    frame.id_ = -1;
    frame.timestamp_ = 0;
    std::memcpy(frame.data_, block, sizeof(int16_t) * 160);
    frame.samples_per_channel_ = 160;
    frame.sample_rate_hz_ = 16000;
    frame.num_channels_ = 1;
    frame.speech_type_ = AudioFrame::kNormalSpeech;
    frame.vad_activity_ = AudioFrame::kVadActive;
    frame.energy_ = 0xffffffffu;
    if (recorder->RecordAudioToFile(frame) != 0) {
      Trace::Add(kTraceError, kTraceVoice, traceId, "%s failed during conversion (write frame)", name);
      result = -1;
    } else {
      result = 0;
    }
  }

  player->StopPlayingFile();
  recorder->StopRecording();
  FilePlayer::DestroyFilePlayer(player);
  FileRecorder::DestroyFileRecorder(recorder);
  return result;
}

#define VOE_CONVERT_TRACE(...) Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), __VA_ARGS__)

int VoEFileImpl::ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  VOE_CONVERT_TRACE("ConvertPCMToWAV(fileNameInUTF8=%s, fileNameOutUTF8=%s)", fileNameInUTF8 ? fileNameInUTF8 : "",
                    fileNameOutUTF8 ? fileNameOutUTF8 : "");
  if (!fileNameInUTF8 || !fileNameOutUTF8) return -1;
  return Convert("ConvertPCMToWAV", kFileFormatPcm16kHz, kFileFormatWav, fileNameInUTF8, nullptr, fileNameOutUTF8,
                 nullptr, L16Codec());
}

int VoEFileImpl::ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) {
  VOE_CONVERT_TRACE("ConvertPCMToWAV(streamIn, streamOut)");
  return Convert("ConvertPCMToWAV", kFileFormatPcm16kHz, kFileFormatWav, nullptr, streamIn, nullptr, streamOut,
                 L16Codec());
}

int VoEFileImpl::ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  VOE_CONVERT_TRACE("ConvertWAVToPCM(fileNameInUTF8=%s, fileNameOutUTF8=%s)", fileNameInUTF8 ? fileNameInUTF8 : "",
                    fileNameOutUTF8 ? fileNameOutUTF8 : "");
  if (!fileNameInUTF8 || !fileNameOutUTF8) return -1;
  return Convert("ConvertWAVToPCM", kFileFormatWav, kFileFormatPcm16kHz, fileNameInUTF8, nullptr, fileNameOutUTF8,
                 nullptr, L16Codec());
}

int VoEFileImpl::ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) {
  VOE_CONVERT_TRACE("ConvertWAVToPCM(streamIn, streamOut)");
  return Convert("ConvertWAVToPCM", kFileFormatWav, kFileFormatPcm16kHz, nullptr, streamIn, nullptr, streamOut,
                 L16Codec());
}

int VoEFileImpl::ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                                        CodecInst* compression) {
  VOE_CONVERT_TRACE("ConvertPCMToCompressed(fileNameInUTF8=%s, fileNameOutUTF8=%s,  compression)",
                    fileNameInUTF8 ? fileNameInUTF8 : "", fileNameOutUTF8 ? fileNameOutUTF8 : "");
  if (!fileNameInUTF8 || !fileNameOutUTF8 || !compression) return -1;
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "  compression: plname=%s, plfreq=%d, pacsize=%d", compression->plname, compression->plfreq,
             compression->pacsize);
  return Convert("ConvertPCMToCompressed", kFileFormatPcm16kHz, kFileFormatCompressed, fileNameInUTF8, nullptr,
                 fileNameOutUTF8, nullptr, *compression);
}

int VoEFileImpl::ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut, CodecInst* compression) {
  VOE_CONVERT_TRACE("ConvertPCMToCompressed(streamIn, streamOut, compression)");
  if (!compression) return -1;
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "  compression: plname=%s, plfreq=%d, pacsize=%d", compression->plname, compression->plfreq,
             compression->pacsize);
  return Convert("ConvertPCMToCompressed", kFileFormatPcm16kHz, kFileFormatCompressed, nullptr, streamIn, nullptr,
                 streamOut, *compression);
}

int VoEFileImpl::ConvertCompressedToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  VOE_CONVERT_TRACE("ConvertCompressedToPCM(fileNameInUTF8=%s, fileNameOutUTF8=%s)",
                    fileNameInUTF8 ? fileNameInUTF8 : "", fileNameOutUTF8 ? fileNameOutUTF8 : "");
  if (!fileNameInUTF8 || !fileNameOutUTF8) return -1;
  return Convert("ConvertCompressedToPCM", kFileFormatCompressed, kFileFormatPcm16kHz, fileNameInUTF8, nullptr,
                 fileNameOutUTF8, nullptr, L16Codec());
}

int VoEFileImpl::ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) {
  VOE_CONVERT_TRACE("ConvertCompressedToPCM(file, file);");
  return Convert("ConvertCompressedToPCM", kFileFormatCompressed, kFileFormatPcm16kHz, nullptr, streamIn, nullptr,
                 streamOut, L16Codec());
}

}  // namespace ostra
