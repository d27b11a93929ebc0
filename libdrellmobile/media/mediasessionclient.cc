/*
 * Ties signalling sessions to calls. Once registered with the session manager for RTP content, the
 * client learns when sessions begin and end. A received offer gets a trial answer from the
 * description factory, is attached to a call, and is rejected if no usable audio remains. One map
 * owns the calls, and a second leads from session ids back to them. The factory supplies both the
 * codecs, filled in from the channel manager, and the secure policy used to parse and write
 * descriptions.
 */
#include "libdrellmobile/media/mediasessionclient.h"

#include "libdrellmobile/media/call.h"
#include "libdrellmobile/media/capturemanager.h"
#include "libdrellmobile/media/channelmanager.h"
#include "libdrellmobile/session/mediadescriptionparser.h"
#include "libdrellmobile/session/mediasessiondescription.h"

namespace corvid {

MediaSessionClient::MediaSessionClient(const vesk::Jid& jid, SessionManager* manager,
                                       MediaEngineInterface* media_engine, DataEngineInterface* data_media_engine,
                                       DeviceManagerInterface* device_manager)
    : jid_(jid),
      session_manager_(manager),
      signaling_checker_(manager != nullptr ? manager->signaling_thread() : nullptr),
      channel_manager_(std::make_unique<ChannelManager>(media_engine, data_media_engine, device_manager,
                                                        new CaptureManager(), manager->worker_thread())),
      desc_factory_(manager->transport_desc_factory()) {
  // This first pass comes before AddClient, because from then on sessions can be handed to this
  // client.
  FillCapabilities();
  session_manager_->AddClient(NS_JINGLE_RTP, this);
  SignalDevicesChange.repeat(channel_manager_->SignalDevicesChange);
  channel_manager_->Init();
  // An engine may know its codecs only once it runs.
  FillCapabilities();
}

MediaSessionClient::~MediaSessionClient() {
  // Always the first: destroying a call may not reorder the others.
  while (!calls_.empty()) DestroyCall(calls_.begin()->second.get());
  // Reset only after the loop, so that a call being torn down still finds a channel manager here.
  channel_manager_.reset();
  session_manager_->RemoveClient(NS_JINGLE_RTP);
}

void MediaSessionClient::FillCapabilities() {
  AudioCodecs audio_codecs;
  channel_manager_->GetSupportedAudioCodecs(&audio_codecs);
  desc_factory_.set_audio_codecs(audio_codecs);
  RtpHeaderExtensions extensions;
  channel_manager_->GetSupportedAudioRtpHeaderExtensions(&extensions);
  desc_factory_.set_audio_rtp_header_extensions(extensions);
  VideoCodecs video_codecs;
  channel_manager_->GetSupportedVideoCodecs(&video_codecs);
  desc_factory_.set_video_codecs(video_codecs);
  channel_manager_->GetSupportedVideoRtpHeaderExtensions(&extensions);
  desc_factory_.set_video_rtp_header_extensions(extensions);
  DataCodecs data_codecs;
  channel_manager_->GetSupportedDataCodecs(&data_codecs);
  desc_factory_.set_data_codecs(data_codecs);
}

// The map owns the call before listeners hear of it. The returned pointer is borrowed and ends
// with DestroyCall.
Call* MediaSessionClient::CreateCall() {
  DRELL_CHECK_THREAD(signaling_checker_);
  auto call = std::make_unique<Call>(this);
  Call* raw = call.get();
  calls_[raw->id()] = std::move(call);
  SignalCallCreate(raw);
  return raw;
}

// The order matters: the focus leaves first, which disables the call's channels, then listeners
// get a pointer that is still valid, and the erase at the end deletes the call.
void MediaSessionClient::DestroyCall(Call* call) {
  DRELL_CHECK_THREAD(signaling_checker_);
  if (call == focus_call_) SetFocus(nullptr);
  SignalCallDestroy(call);
  // Sessions still mapped to the call must not reach it once it is gone.
  std::erase_if(session_map_, [call](const auto& entry) { return entry.second == call; });
  // Only a call of ours is deleted here: another client's would be deleted
  // twice.
  auto it = calls_.find(call->id());
  if (it != calls_.end() && it->second.get() == call) calls_.erase(it);
}

void MediaSessionClient::SetFocus(Call* call) {
  DRELL_CHECK_THREAD(signaling_checker_);
  Call* old_focus_call = focus_call_;
  // Setting the same focus again sends no signal. Otherwise the old channels go off before the new
  // ones go on; null just clears the focus.
  if (focus_call_ == call) return;
  if (focus_call_ != nullptr) focus_call_->EnableChannels(false);
  focus_call_ = call;
  if (focus_call_ != nullptr) focus_call_->EnableChannels(true);
  SignalFocus(focus_call_, old_focus_call);
}

// Searches only calls that have a mapped session, in the string order of session ids, so with two
// matches id "10" wins over "9".
Call* MediaSessionClient::FindCallByRemoteName(const std::string& remote_name) const {
  for (const auto& entry : session_map_) {
    for (Session* session : entry.second->sessions()) {
      if (session->remote_name() == remote_name) return entry.second;
    }
  }
  return nullptr;
}

Session* MediaSessionClient::CreateSession(Call* call) {
  DRELL_CHECK_THREAD(signaling_checker_);
  Session* session = session_manager_->CreateSession(jid_.Str(), NS_JINGLE_RTP);
  // This entry is how OnSessionDestroy later finds the call.
  session_map_[session->id()] = call;
  return session;
}

void MediaSessionClient::OnSessionCreate(Session* session, bool received_initiate) {
  DRELL_CHECK_THREAD(signaling_checker_);
  // Only sessions opened by the peer need the slot; outgoing ones are mapped in CreateSession.
  if (received_initiate) session->SignalState.connect(this, &MediaSessionClient::OnSessionState);
}

void MediaSessionClient::OnSessionState(BaseSession* base_session, BaseSession::State state) {
  DRELL_CHECK_THREAD(signaling_checker_);
  if (state != BaseSession::STATE_RECEIVED_INITIATE) return;
  Session* session = static_cast<Session*>(base_session);
  const SessionDescription* offer = session->remote_description();

  // A trial answer tells whether we can take the offer's audio at all.
  CallOptions options;
  std::unique_ptr<SessionDescription> accept(desc_factory_.CreateAnswer(offer, options, nullptr));
  // No answer at all is treated like an answer without audio.
  const ContentInfo* audio_content = accept != nullptr ? GetFirstAudioContent(accept.get()) : nullptr;
  const bool audio_rejected = audio_content == nullptr || audio_content->rejected;
  const auto* audio_desc =
      audio_content != nullptr ? static_cast<const AudioContentDescription*>(audio_content->description) : nullptr;

  // With multisession on, a further session from the same initiator joins its existing call.
  Call* call = multisession_enabled_ ? FindCallByRemoteName(session->initiator_name()) : nullptr;
  if (call == nullptr) call = CreateCall();
  session_map_[session->id()] = call;
  call->IncomingSession(session, offer);

  // Rejected only after the call has taken the session, so the call is already attached when the
  // session's state changes.
  if (audio_rejected || audio_desc == nullptr || audio_desc->codecs.empty()) {
    session->Reject("incompatible-parameters");
  }
}

void MediaSessionClient::OnSessionDestroy(Session* session) {
  DRELL_CHECK_THREAD(signaling_checker_);
  auto it = session_map_.find(session->id());
  if (it == session_map_.end()) return;
  Call* call = it->second;
  // Erased before the call is told, as RemoveSession could lead to DestroyCall, which edits this
  // map too. Sessions whose call is already gone were skipped above.
  session_map_.erase(it);
  call->RemoveSession(session);
}

bool MediaSessionClient::ParseContent(SignalingProtocol protocol, const vesk::XmlElement* elem,
                                      ContentDescription** content, ParseError* error) {
  // The parser is given the address of this local copy, so it is built for a single use.
  SecurePolicy secure = desc_factory_.secure();
  return MediaDescriptionParser(&secure).ParseContent(protocol, elem, content, error);
}

bool MediaSessionClient::IsWritable(SignalingProtocol protocol, const ContentDescription* content) {
  SecurePolicy secure = desc_factory_.secure();
  return MediaDescriptionParser(&secure).IsWritable(protocol, content);
}

bool MediaSessionClient::WriteContent(SignalingProtocol protocol, const ContentDescription* content,
                                      vesk::XmlElement** elem, WriteError* error) {
  // Written with the policy of the moment: the call model may set it late.
  SecurePolicy secure = desc_factory_.secure();
  return MediaDescriptionParser(&secure).WriteContent(protocol, content, elem, error);
}

}  // namespace corvid
