// The voice engine and its core (base) interface. Create, Delete,
// GetInterface and Release are safe from any thread. Everything else in the
// base interface is expected on the caller's own thread, which here is the
// signaling thread.
#pragma once

#include "ostra/voice_engine/include/voe_types.h"

namespace ostra {

class AudioDeviceModule;
class AudioProcessing;

// One reference-counted engine, reached through its sub-interfaces; each
// GetInterface adds a reference that the sub-interface's Release gives back.
class VoiceEngine {
 public:
  static VoiceEngine* Create();
  // Gives back the caller's reference and nulls its pointer; false for null.
  static bool Delete(VoiceEngine*& voiceEngine);

  static int SetTraceFilter(unsigned int filter);
  static int SetTraceFile(const char* fileNameUTF8, bool addFileCounter = false);
  static int SetTraceCallback(TraceCallback* callback);

  virtual ~VoiceEngine() = default;
  virtual int Release() = 0;

 protected:
  VoiceEngine() = default;
};

class VoEBase {
 public:
  static VoEBase* GetInterface(VoiceEngine* voiceEngine);

  virtual int Release() = 0;
  virtual int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) = 0;
  virtual int DeRegisterVoiceEngineObserver() = 0;
  // Neither module is required; a supplied processing module stays the
  // client's and is never deleted by the engine.
  virtual int Init(AudioDeviceModule* external_adm = nullptr, AudioProcessing* audioproc = nullptr) = 0;
  virtual AudioProcessing* audio_processing() = 0;
  virtual int Terminate() = 0;
  virtual int MaxNumOfChannels() = 0;
  virtual int CreateChannel() = 0;
  virtual int DeleteChannel(int channel) = 0;
  virtual int SetLocalReceiver(int channel, int port, int RTCPport = -1, const char ipAddr[64] = nullptr,
                               const char multiCastAddr[64] = nullptr) = 0;
  virtual int GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) = 0;
  virtual int SetSendDestination(int channel, int port, const char ipAddr[64], int sourcePort = -1,
                                 int RTCPport = -1) = 0;
  virtual int GetSendDestination(int channel, int& port, char ipAddr[64], int& sourcePort, int& RTCPport) = 0;
  virtual int StartReceive(int channel) = 0;
  virtual int StopListen(int channel) = 0;
  virtual int StartPlayout(int channel) = 0;
  virtual int StopPlayout(int channel) = 0;
  virtual int StartSend(int channel) = 0;
  virtual int StopSend(int channel) = 0;
  virtual int GetVersion(char version[1024]) = 0;
  virtual int LastError() = 0;
  virtual int SetOnHoldStatus(int channel, bool enable, OnHoldModes mode = kHoldSendAndPlay) = 0;
  virtual int GetOnHoldStatus(int channel, bool& enabled, OnHoldModes& mode) = 0;
  virtual int SetJitEQPlayoutMode(int channel, JitEqModes mode) = 0;
  virtual int GetJitEQPlayoutMode(int channel, JitEqModes& mode) = 0;

 protected:
  VoEBase() = default;
  virtual ~VoEBase() = default;
};

}  // namespace ostra
