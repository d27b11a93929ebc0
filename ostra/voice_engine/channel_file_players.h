// A channel's files: the player of a file sent as its microphone, the
// player of a file played out locally with its received audio, and the
// recorder of its playout. Split out of the channel, which keeps the API
// that starts and stops them and hands them its frames.
//
// Threads: started, stopped and scaled on the engine's API thread; the
// microphone file is read on the capture thread, the local file and the
// recorder on the playout thread; the players report their ends on
// whichever thread reads them. The file lock guards the players and the
// recorder; the playing and recording flags are atomics, read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

class CriticalSectionWrapper;
class FilePlayer;
class FileRecorder;
struct CodecInst;

namespace voe {

class ChannelFilePlayers : public FileCallback {
 public:
  // Where a failure goes: the channel's last error.
  using ErrorSink = std::function<void(int32_t error, TraceLevel level, const char* message)>;

  ChannelFilePlayers(uint32_t instanceId, int32_t channelId, ErrorSink errors);
  ~ChannelFilePlayers() override;
  ChannelFilePlayers(const ChannelFilePlayers&) = delete;
  ChannelFilePlayers& operator=(const ChannelFilePlayers&) = delete;

  // Stops and lets go of every player and the recorder (the channel's
  // destructor, before the rest of the channel goes).
  void Shutdown();

  // The local file (API thread). A start that the channel cannot put into
  // its mixer is taken back with AbortPlayingLocally.
  int StartPlayingLocally(InStream* stream, const char* fileName, bool loop, FileFormats format, int startPosition,
                          float volumeScaling, int stopPosition, const CodecInst* codecInst);
  void AbortPlayingLocally();
  enum class StopResult { kNotPlaying, kStopped, kFailed };
  StopResult StopPlayingLocally();
  bool PlayingLocally() const { return _outputFilePlaying; }
  int ScaleLocalPlayout(float scale);
  int GetLocalPlayoutPosition(int& positionMs);

  // The microphone file (API thread).
  int StartPlayingAsMicrophone(InStream* stream, const char* fileName, bool loop, FileFormats format,
                               int startPosition, float volumeScaling, int stopPosition, const CodecInst* codecInst);
  int StopPlayingAsMicrophone();
  bool PlayingAsMicrophone() const { return _inputFilePlaying; }
  int ScaleMicrophonePlayout(float scale);
  void SetMixWithMicrophone(bool mix) { _mixFileWithMicrophone = mix; }

  // The playout's recorder (API thread).
  int StartRecordingPlayout(OutStream* stream, const char* fileName, const CodecInst* codecInst);
  int StopRecordingPlayout();

  // Capture thread: the microphone file mixed into, or put in place of, the
  // captured frame.
  int32_t MixOrReplaceAudioWithFile(AudioFrame& audioFrame, int mixingFrequency);
  // Playout thread: the local file mixed into a decoded frame, the frame
  // recorded, and the rate the local file needs.
  int32_t MixAudioWithFile(AudioFrame& audioFrame, int mixingFrequency);
  void RecordPlayout(const AudioFrame& audioFrame);
  int HighestNeededFrequency(int highestNeeded);

  // FileCallback.
  void PlayNotification(int32_t id, uint32_t durationMs) override;
  void RecordNotification(int32_t id, uint32_t durationMs) override;
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;

 private:
  const uint32_t _instanceId;
  const int32_t _channelId;
  ErrorSink _errors;
  CriticalSectionWrapper& _fileCritSect;
  int16_t _fileBuffer[640];
  FilePlayer* _inputFilePlayerPtr = nullptr;
  FilePlayer* _outputFilePlayerPtr = nullptr;
  FileRecorder* _outputFileRecorderPtr = nullptr;
  const int _inputFilePlayerId;
  const int _outputFilePlayerId;
  const int _outputFileRecorderId;
  std::atomic<bool> _inputFilePlaying{false};
  std::atomic<bool> _outputFilePlaying{false};
  std::atomic<bool> _outputFileRecording{false};
  std::atomic<bool> _mixFileWithMicrophone{false};
};

}  // namespace voe
}  // namespace ostra
