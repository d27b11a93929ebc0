// One media session client's holder of engines and devices (media and data
// engines, device and capture managers): it starts the media engine and
// makes and deletes the voice, video and data channels of its calls. Everything that
// touches an engine or a channel runs on the worker thread: each public
// operation packs its arguments into a record, sends it synchronously to the
// worker and reads the result back from the same record.
//
// Constructed on the main thread, which receives the capture-state relays;
// in this application the main thread, the worker and every caller are the
// signaling thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/threadchecker.h"
#include "libdrellmobile/media/devicemanager.h"
#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/session/mediasessiondescription.h"

namespace corvid {

class BaseSession;
class CaptureManager;
class DataChannel;
class DataEngineInterface;
class VideoChannel;
class VideoRenderer;
class VoiceChannel;

class ChannelManager : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  // Takes the four engines; the worker thread is not owned.
  ChannelManager(MediaEngineInterface* media_engine, DataEngineInterface* data_media_engine,
                 DeviceManagerInterface* device_manager, CaptureManager* capture_manager,
                 drell_base::Thread* worker_thread);
  ~ChannelManager() override;
  ChannelManager(const ChannelManager&) = delete;
  ChannelManager& operator=(const ChannelManager&) = delete;

  // The engine's options until Init applies the stored ones.
  static constexpr int kDefaultAudioOptions = 15;

  bool Init();
  void Terminate();
  bool initialized() const { return initialized_; }
  drell_base::Thread* worker_thread() const { return worker_thread_; }

  // Null before Init, after Terminate, or when the engine refuses.
  VoiceChannel* CreateVoiceChannel(BaseSession* session, const std::string& content_name, bool rtcp);
  void DestroyVoiceChannel(VoiceChannel* voice_channel);
  VideoChannel* CreateVideoChannel(BaseSession* session, const std::string& content_name, bool rtcp,
                                   VoiceChannel* voice_channel);
  void DestroyVideoChannel(VideoChannel* video_channel);
  DataChannel* CreateDataChannel(BaseSession* session, const std::string& content_name, bool rtcp);
  void DestroyDataChannel(DataChannel* data_channel);

  bool SetAudioOptions(const std::string& wave_in_device, const std::string& wave_out_device, int opts,
                       int delay_offset);
  bool SetCaptureDevice(const std::string& cam_device);
  bool SetLocalRenderer(VideoRenderer* renderer);
  bool SetVideoCapture(bool capture);

  const std::string& audio_input_device() const { return audio_in_device_; }
  const std::string& audio_output_device() const { return audio_out_device_; }
  int audio_options() const { return audio_options_; }
  int audio_delay_offset() const { return audio_delay_offset_; }
  const std::string& camera_device() const { return camera_device_; }
  size_t voice_channel_count() const { return voice_channels_.size(); }
  size_t video_channel_count() const { return video_channels_.size(); }
  size_t data_channel_count() const { return data_channels_.size(); }

  void GetSupportedAudioCodecs(std::vector<AudioCodec>* codecs) const;
  void GetSupportedAudioRtpHeaderExtensions(RtpHeaderExtensions* ext) const;
  void GetSupportedVideoCodecs(std::vector<VideoCodec>* codecs) const;
  void GetSupportedVideoRtpHeaderExtensions(RtpHeaderExtensions* ext) const;
  void GetSupportedDataCodecs(std::vector<DataCodec>* codecs) const;

  sigslot::repeater0<> SignalDevicesChange;
  sigslot::signal2<VideoCapturer*, CaptureState> SignalVideoCaptureStateChange;

  void OnMessage(drell_base::Message* message) override;

 private:
  enum {
    MSG_CREATEVOICECHANNEL = 1,
    MSG_DESTROYVOICECHANNEL = 2,
    MSG_SETAUDIOOPTIONS = 3,
    MSG_CREATEVIDEOCHANNEL = 11,
    MSG_DESTROYVIDEOCHANNEL = 12,
    MSG_SETLOCALRENDERER = 14,
    MSG_CAMERASTARTED = 19,
    MSG_SETVIDEOCAPTURE = 20,
    MSG_TERMINATE = 21,
    MSG_CREATEDATACHANNEL = 27,
    MSG_DESTROYDATACHANNEL = 28,
    MSG_SETCAPTUREDEVICE = 34,
  };

  // False without a worker or before Init: the record is then untouched.
  bool Send(uint32_t id, drell_base::MessageData* data);
  void Terminate_w();
  VoiceChannel* CreateVoiceChannel_w(BaseSession* session, const std::string& content_name, bool rtcp);
  void DestroyVoiceChannel_w(VoiceChannel* voice_channel);
  VideoChannel* CreateVideoChannel_w(BaseSession* session, const std::string& content_name, bool rtcp,
                                     VoiceChannel* voice_channel);
  void DestroyVideoChannel_w(VideoChannel* video_channel);
  DataChannel* CreateDataChannel_w(BaseSession* session, const std::string& content_name, bool rtcp);
  void DestroyDataChannel_w(DataChannel* data_channel);
  bool SetAudioOptions_w(int opts, int delay_offset, const Device* in_dev, const Device* out_dev);
  void OnVideoCaptureStateChange(VideoCapturer* capturer, CaptureState state);

  std::unique_ptr<MediaEngineInterface> media_engine_;
  std::unique_ptr<DataEngineInterface> data_media_engine_;
  std::unique_ptr<DeviceManagerInterface> device_manager_;
  std::unique_ptr<CaptureManager> capture_manager_;
  bool initialized_ = false;
  drell_base::Thread* main_thread_;    // not owned
  drell_base::Thread* worker_thread_;  // not owned
  // The worker: the _w operations and the messages check it.
  drell_base::ThreadChecker worker_checker_;
  std::vector<VoiceChannel*> voice_channels_;  // owned
  std::vector<VideoChannel*> video_channels_;  // owned
  std::vector<DataChannel*> data_channels_;    // owned
  std::string audio_in_device_;
  std::string audio_out_device_;
  int audio_options_ = kDefaultAudioOptions;
  int audio_delay_offset_ = 0;
  std::string camera_device_;
  VideoRenderer* local_renderer_ = nullptr;  // not owned
  Device accepted_camera_;                   // worker side: the camera message 34 took
};

}  // namespace corvid
