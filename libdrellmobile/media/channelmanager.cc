/*
 * Routes channel and device work through one message path: a public call fills a record on its
 * stack, Send delivers it, OnMessage picks the matching _w method by message id, and the caller
 * reads the answer once Send returns. Audio, camera and renderer settings are also stored in the
 * manager, so those made before Init are applied by it and survive Terminate for the next Init.
 * Channels can be created only between Init and Terminate. Capture-state changes go the other way,
 * posted as heap records to the thread that constructed the manager.
 */
#include "libdrellmobile/media/channelmanager.h"

#include <algorithm>
#include <strings.h>

#include "libdrellmobile/media/capturemanager.h"
#include "libdrellmobile/media/datachannel.h"
#include "libdrellmobile/media/datamediachannel.h"
#include "libdrellmobile/media/videochannel.h"
#include "libdrellmobile/media/voicechannel.h"

namespace corvid {

namespace {

// One record serves all three create messages, and each caller reads only the result field of its
// own kind. The results start null, so a refused Send and a refused creation look the same to the
// caller.
struct CreationParams : public drell_base::MessageData {
  CreationParams(BaseSession* session, const std::string& content_name, bool rtcp, VoiceChannel* voice_channel)
      : session(session), content_name(content_name), rtcp(rtcp), voice_channel(voice_channel) {}
  BaseSession* session;
  std::string content_name;
  bool rtcp;
  // Set only for a video channel that goes with a voice channel; null otherwise.
  VoiceChannel* voice_channel;
  VoiceChannel* voice_channel_result = nullptr;
  VideoChannel* video_channel_result = nullptr;
  DataChannel* data_channel_result = nullptr;
};

// Carries devices already looked up by the caller, as copies, so the worker does no lookup by
// name.
struct AudioOptionsParams : public drell_base::MessageData {
  AudioOptionsParams(int options, const Device& in_device, const Device& out_device, int delay_offset)
      : options(options), in_device(in_device), out_device(out_device), delay_offset(delay_offset) {}
  int options;
  Device in_device;
  Device out_device;
  int delay_offset;
  bool result = false;
};

struct LocalRenderer : public drell_base::MessageData {
  explicit LocalRenderer(VideoRenderer* renderer) : renderer(renderer) {}
  VideoRenderer* renderer;
  bool result = false;
};

struct CaptureParams : public drell_base::MessageData {
  explicit CaptureParams(bool capture) : capture(capture) {}
  bool capture;
  bool result = false;
};

struct CaptureDeviceParams : public drell_base::MessageData {
  explicit CaptureDeviceParams(const Device& device) : device(device) {}
  Device device;
  bool result = false;
};

// Unlike the other records this one is posted, not sent, so it is allocated on the heap and freed
// by the handler.
struct CaptureStateParams : public drell_base::MessageData {
  CaptureStateParams(VideoCapturer* capturer, CaptureState state) : capturer(capturer), state(state) {}
  VideoCapturer* capturer;
  CaptureState state;
};

// A pointer that is not listed is ignored and never dereferenced. The entry is erased before the
// delete, so the list holds no dead channel while the channel's destructor runs.
template <class C>
void RemoveAndDelete(std::vector<C*>* channels, C* channel) {
  auto it = std::find(channels->begin(), channels->end(), channel);
  if (it == channels->end()) return;
  channels->erase(it);
  delete channel;
}

}  // namespace

// Wraps the four raw pointers in unique_ptrs, so the caller must not delete them. The constructing
// thread becomes the target of the capture-state relay. The media engine, device manager and
// capture manager are used in the body and must not be null.
ChannelManager::ChannelManager(MediaEngineInterface* media_engine, DataEngineInterface* data_media_engine,
                               DeviceManagerInterface* device_manager, CaptureManager* capture_manager,
                               drell_base::Thread* worker_thread)
    : media_engine_(media_engine),
      data_media_engine_(data_media_engine),
      device_manager_(device_manager),
      capture_manager_(capture_manager),
      main_thread_(drell_base::Thread::Current()),
      worker_thread_(worker_thread),
      worker_checker_(worker_thread) {
  // Hooked up before the device manager's Init, so that a change raised during it is already
  // passed on.
  SignalDevicesChange.repeat(device_manager_->SignalDevicesChange);
  device_manager_->Init();
  // Both sources of capture state, the engine and the capture manager, feed the same slot, so
  // listeners need only one signal.
  media_engine_->SignalVideoCaptureStateChange().connect(this, &ChannelManager::OnVideoCaptureStateChange);
  capture_manager_->SignalCapturerStateChange.connect(this, &ChannelManager::OnVideoCaptureStateChange);
}

ChannelManager::~ChannelManager() {
  if (initialized_) Terminate();
  // Terminate leaves data channels to their calls; any still here are ours
  // to delete, or they would outlive their engine.
  while (!data_channels_.empty()) DestroyDataChannel_w(data_channels_.back());
  // Destroying the capture manager stops its registered capturers, so it goes first, while the
  // device manager and both engines still exist.
  capture_manager_.reset();
  device_manager_.reset();
  data_media_engine_.reset();
  media_engine_.reset();
}

// True means only that the worker handled the message; whether the operation succeeded is in the
// record. Because the call blocks until then, callers may pass the address of a local.
bool ChannelManager::Send(uint32_t id, drell_base::MessageData* data) {
  if (worker_thread_ == nullptr || !initialized_) return false;
  worker_thread_->Send(this, id, data);
  return true;
}

// False on a second call without Terminate in between. The worker is checked before the engine is
// touched, so a missing or stopped worker leaves the engine unstarted.
bool ChannelManager::Init() {
  if (initialized_) return false;
  if (worker_thread_ == nullptr || !worker_thread_->started()) return false;
  if (!media_engine_->Init()) return false;
  // Set before the stored settings are applied: until then Send refuses, and the setters below
  // would only store their values again.
  initialized_ = true;

  // Copies are needed because the lookups and setters below may overwrite the members.
  const std::string preferred_audio_in_device = audio_in_device_;
  const std::string preferred_audio_out_device = audio_out_device_;
  const std::string preferred_camera_device = camera_device_;
  Device device;
  // A name that no longer resolves is cleared for the apply: SetAudioOptions returns on an unknown
  // name before the options and the delay offset reach the engine.
  if (!device_manager_->GetAudioInputDevice(audio_in_device_, &device)) audio_in_device_ = "";
  if (!device_manager_->GetAudioOutputDevice(audio_out_device_, &device)) audio_out_device_ = "";
  if (!device_manager_->GetVideoCaptureDevice(camera_device_, &device)) camera_device_ = "";
  // The results are not looked at: a device refused here does not make Init fail.
  SetAudioOptions(audio_in_device_, audio_out_device_, audio_options_, audio_delay_offset_);
  SetCaptureDevice(camera_device_);
  // The stored names are the user's choice, kept even when a device is
  // missing at the moment.
  audio_in_device_ = preferred_audio_in_device;
  audio_out_device_ = preferred_audio_out_device;
  camera_device_ = preferred_camera_device;
  // Hands over a renderer that was set before Init or kept from an earlier run.
  if (local_renderer_ != nullptr) SetLocalRenderer(local_renderer_);
  return initialized_;
}

void ChannelManager::Terminate() {
  if (!initialized_) return;
  // Must come before the flag is cleared, or Send would refuse it, and before the engine
  // terminates, so that voice and video channels are deleted while their engine still runs.
  Send(MSG_TERMINATE, nullptr);
  media_engine_->Terminate();
  initialized_ = false;
}

VoiceChannel* ChannelManager::CreateVoiceChannel(BaseSession* session, const std::string& content_name, bool rtcp) {
  CreationParams params(session, content_name, rtcp, nullptr);
  return Send(MSG_CREATEVOICECHANNEL, &params) ? params.voice_channel_result : nullptr;
}

// After Terminate the message is refused and this does nothing; Terminate_w has by then deleted
// the voice channels.
void ChannelManager::DestroyVoiceChannel(VoiceChannel* voice_channel) {
  if (voice_channel == nullptr) return;
  drell_base::TypedMessageData<VoiceChannel*> data(voice_channel);
  Send(MSG_DESTROYVOICECHANNEL, &data);
}

// The voice channel may be null; otherwise it must still be alive, since the worker reads its
// media channel.
VideoChannel* ChannelManager::CreateVideoChannel(BaseSession* session, const std::string& content_name, bool rtcp,
                                                 VoiceChannel* voice_channel) {
  CreationParams params(session, content_name, rtcp, voice_channel);
  return Send(MSG_CREATEVIDEOCHANNEL, &params) ? params.video_channel_result : nullptr;
}

void ChannelManager::DestroyVideoChannel(VideoChannel* video_channel) {
  if (video_channel == nullptr) return;
  drell_base::TypedMessageData<VideoChannel*> data(video_channel);
  Send(MSG_DESTROYVIDEOCHANNEL, &data);
}

DataChannel* ChannelManager::CreateDataChannel(BaseSession* session, const std::string& content_name, bool rtcp) {
  CreationParams params(session, content_name, rtcp, nullptr);
  return Send(MSG_CREATEDATACHANNEL, &params) ? params.data_channel_result : nullptr;
}

void ChannelManager::DestroyDataChannel(DataChannel* data_channel) {
  if (data_channel == nullptr) return;
  drell_base::TypedMessageData<DataChannel*> data(data_channel);
  Send(MSG_DESTROYDATACHANNEL, &data);
}

// Both names must resolve, even before Init, or nothing is stored. Once initialized, the values
// are stored only after the engine has accepted them, so the accessors keep the last accepted set
// after a refusal.
bool ChannelManager::SetAudioOptions(const std::string& in_name, const std::string& out_name, int opts,
                                     int delay_offset) {
  Device in_dev;
  Device out_dev;
  if (!device_manager_->GetAudioInputDevice(in_name, &in_dev) ||
      !device_manager_->GetAudioOutputDevice(out_name, &out_dev)) {
    return false;
  }
  if (initialized_) {
    AudioOptionsParams params(opts, in_dev, out_dev, delay_offset);
    if (!Send(MSG_SETAUDIOOPTIONS, &params) || !params.result) return false;
  }
  audio_options_ = opts;
  audio_in_device_ = in_name;
  audio_out_device_ = out_name;
  audio_delay_offset_ = delay_offset;
  return true;
}

// Stores the name the device manager reports, not the one passed in. On failure a name stored
// earlier stays: with camera A stored, a failed request for B leaves A. Only when none is stored
// is the default camera's name taken, and the result is still false.
bool ChannelManager::SetCaptureDevice(const std::string& cam_name) {
  Device device;
  bool found = device_manager_->GetVideoCaptureDevice(cam_name, &device);
  if (found) {
    if (!initialized_) {
      camera_device_ = device.name;
      return true;
    }
    CaptureDeviceParams params(device);
    if (Send(MSG_SETCAPTUREDEVICE, &params) && params.result) {
      camera_device_ = device.name;
      return true;
    }
  }
  if (camera_device_.empty()) {
    Device default_device;
    if (device_manager_->GetVideoCaptureDevice("", &default_device)) camera_device_ = default_device.name;
  }
  return false;
}

// Before Init the renderer is only remembered. Null is passed to the engine like any other value,
// and once stored it leaves Init nothing to hand over.
bool ChannelManager::SetLocalRenderer(VideoRenderer* renderer) {
  if (initialized_) {
    LocalRenderer params(renderer);
    if (!Send(MSG_SETLOCALRENDERER, &params) || !params.result) return false;
  }
  local_renderer_ = renderer;
  return true;
}

// Not stored, unlike the other settings: before Init it returns false and Init does not repeat it.
bool ChannelManager::SetVideoCapture(bool capture) {
  CaptureParams params(capture);
  return Send(MSG_SETVIDEOCAPTURE, &params) && params.result;
}

// Asks the engine directly, without Send, so it also answers before Init.
void ChannelManager::GetSupportedAudioCodecs(std::vector<AudioCodec>* codecs) const {
  codecs->clear();
  *codecs = media_engine_->audio_codecs();
}

void ChannelManager::GetSupportedAudioRtpHeaderExtensions(RtpHeaderExtensions* ext) const {
  ext->clear();
  *ext = media_engine_->audio_rtp_header_extensions();
}

// Keeps the engine's order and drops the filtered name in any letter case: VP8, RTX, H264 becomes
// VP8, H264.
void ChannelManager::GetSupportedVideoCodecs(std::vector<VideoCodec>* codecs) const {
  codecs->clear();
  for (const VideoCodec& codec : media_engine_->video_codecs()) {
    // Retransmission is not negotiated by this client.
    if (strcasecmp(codec.name.c_str(), "rtx") == 0) continue;
    codecs->push_back(codec);
  }
}

void ChannelManager::GetSupportedVideoRtpHeaderExtensions(RtpHeaderExtensions* ext) const {
  ext->clear();
  *ext = media_engine_->video_rtp_header_extensions();
}

void ChannelManager::GetSupportedDataCodecs(std::vector<DataCodec>* codecs) const {
  codecs->clear();
  *codecs = data_media_engine_->data_codecs();
}

// The message id alone decides the type pdata is cast to, so each sender and its case must agree
// on the record. The thread check also covers the capture-state relay, which is posted to the main
// thread, so it relies on main and worker being the same thread.
void ChannelManager::OnMessage(drell_base::Message* message) {
  DRELL_CHECK_THREAD(worker_checker_);
  switch (message->message_id) {
    case MSG_CREATEVOICECHANNEL: {
      auto* p = static_cast<CreationParams*>(message->pdata);
      p->voice_channel_result = CreateVoiceChannel_w(p->session, p->content_name, p->rtcp);
      break;
    }
    case MSG_DESTROYVOICECHANNEL:
      DestroyVoiceChannel_w(static_cast<drell_base::TypedMessageData<VoiceChannel*>*>(message->pdata)->data());
      break;
    case MSG_SETAUDIOOPTIONS: {
      auto* p = static_cast<AudioOptionsParams*>(message->pdata);
      p->result = SetAudioOptions_w(p->options, p->delay_offset, &p->in_device, &p->out_device);
      break;
    }
    case MSG_CREATEVIDEOCHANNEL: {
      auto* p = static_cast<CreationParams*>(message->pdata);
      p->video_channel_result = CreateVideoChannel_w(p->session, p->content_name, p->rtcp, p->voice_channel);
      break;
    }
    case MSG_DESTROYVIDEOCHANNEL:
      DestroyVideoChannel_w(static_cast<drell_base::TypedMessageData<VideoChannel*>*>(message->pdata)->data());
      break;
    case MSG_SETLOCALRENDERER: {
      auto* p = static_cast<LocalRenderer*>(message->pdata);
      p->result = media_engine_->SetLocalRenderer(p->renderer);
      break;
    }
    // Takes ownership, because the poster did not wait. The sent records belong to a blocked
    // caller's stack and must not be deleted here.
    case MSG_CAMERASTARTED: {
      std::unique_ptr<CaptureStateParams> p(static_cast<CaptureStateParams*>(message->pdata));
      SignalVideoCaptureStateChange(p->capturer, p->state);
      break;
    }
    case MSG_SETVIDEOCAPTURE: {
      auto* p = static_cast<CaptureParams*>(message->pdata);
      p->result = media_engine_->SetVideoCapture(p->capture);
      break;
    }
    case MSG_TERMINATE:
      Terminate_w();
      break;
    case MSG_CREATEDATACHANNEL: {
      auto* p = static_cast<CreationParams*>(message->pdata);
      p->data_channel_result = CreateDataChannel_w(p->session, p->content_name, p->rtcp);
      break;
    }
    case MSG_DESTROYDATACHANNEL:
      DestroyDataChannel_w(static_cast<drell_base::TypedMessageData<DataChannel*>*>(message->pdata)->data());
      break;
    // Only notes the device; no engine is called, so a camera that was found is accepted.
    case MSG_SETCAPTUREDEVICE: {
      auto* p = static_cast<CaptureDeviceParams*>(message->pdata);
      accepted_camera_ = p->device;
      p->result = true;
      break;
    }
    default:
      break;
  }
}

// Video channels go before voice channels, since a video channel may have been created with a
// voice channel and its media channel. Each destroy call removes the last entry, which is what
// ends the loops. Data channels are not touched.
void ChannelManager::Terminate_w() {
  DRELL_CHECK_THREAD(worker_checker_);
  while (!video_channels_.empty()) DestroyVideoChannel_w(video_channels_.back());
  while (!voice_channels_.empty()) DestroyVoiceChannel_w(voice_channels_.back());
  accepted_camera_ = Device();
}

VoiceChannel* ChannelManager::CreateVoiceChannel_w(BaseSession* session, const std::string& content_name,
                                                   bool rtcp) {
  DRELL_CHECK_THREAD(worker_checker_);
  VoiceMediaChannel* media_channel = media_engine_->CreateChannel();
  if (media_channel == nullptr) return nullptr;
  auto* voice_channel =
      new VoiceChannel(worker_thread_, media_engine_.get(), media_channel, session, content_name, rtcp);
  // Only a channel whose Init succeeded is listed, so the counts never include a half-built one.
  if (!voice_channel->Init()) {
    delete voice_channel;
    return nullptr;
  }
  voice_channels_.push_back(voice_channel);
  return voice_channel;
}

void ChannelManager::DestroyVoiceChannel_w(VoiceChannel* voice_channel) {
  DRELL_CHECK_THREAD(worker_checker_);
  RemoveAndDelete(&voice_channels_, voice_channel);
}

VideoChannel* ChannelManager::CreateVideoChannel_w(BaseSession* session, const std::string& content_name, bool rtcp,
                                                   VoiceChannel* voice_channel) {
  DRELL_CHECK_THREAD(worker_checker_);
  // The engine is given the voice channel's media channel, or null for video without voice.
  VideoMediaChannel* media_channel =
      media_engine_->CreateVideoChannel(voice_channel != nullptr ? voice_channel->media_channel() : nullptr);
  if (media_channel == nullptr) return nullptr;
  auto* video_channel = new VideoChannel(worker_thread_, media_engine_.get(), media_channel, session, content_name,
                                         rtcp, voice_channel);
  if (!video_channel->Init()) {
    delete video_channel;
    return nullptr;
  }
  video_channels_.push_back(video_channel);
  return video_channel;
}

void ChannelManager::DestroyVideoChannel_w(VideoChannel* video_channel) {
  DRELL_CHECK_THREAD(worker_checker_);
  RemoveAndDelete(&video_channels_, video_channel);
}

DataChannel* ChannelManager::CreateDataChannel_w(BaseSession* session, const std::string& content_name, bool rtcp) {
  DRELL_CHECK_THREAD(worker_checker_);
  DataMediaChannel* media_channel = data_media_engine_->CreateChannel();
  if (media_channel == nullptr) return nullptr;
  auto* data_channel = new DataChannel(worker_thread_, media_channel, session, content_name, rtcp);
  if (!data_channel->Init()) {
    delete data_channel;
    return nullptr;
  }
  data_channels_.push_back(data_channel);
  return data_channel;
}

// The destructor calls this directly, since Send refuses after Terminate; the manager must
// therefore be destroyed on the worker thread.
void ChannelManager::DestroyDataChannel_w(DataChannel* data_channel) {
  DRELL_CHECK_THREAD(worker_checker_);
  RemoveAndDelete(&data_channels_, data_channel);
}

// Stops at the first refusal, so the sound devices are set only after the options and the delay
// offset were accepted.
bool ChannelManager::SetAudioOptions_w(int opts, int delay_offset, const Device* in_dev, const Device* out_dev) {
  DRELL_CHECK_THREAD(worker_checker_);
  if (!media_engine_->SetAudioOptions(opts)) return false;
  if (!media_engine_->SetAudioDelayOffset(delay_offset)) return false;
  return media_engine_->SetSoundDevices(in_dev, out_dev);
}

// Post returns at once, so the record must outlive this call; MSG_CAMERASTARTED frees it.
void ChannelManager::OnVideoCaptureStateChange(VideoCapturer* capturer, CaptureState state) {
  // May arrive on the capturer's thread: only the main thread raises it.
  main_thread_->Post(this, MSG_CAMERASTARTED, new CaptureStateParams(capturer, state));
}

}  // namespace corvid
