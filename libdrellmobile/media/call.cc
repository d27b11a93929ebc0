/*
 * Ties the sessions of one call to their media channels. A session that is added gets a voice
 * channel and, where its offer has such contents, a video and a data channel; these are kept in a
 * map by session id, together with the streams the peer announced. The signals of the session then
 * drive the call: accepts and description updates change streams and channels, ends and errors
 * stop the no-answer timer, and listeners hear of it through the call's own signals. RemoveSession
 * undoes all this and posts a check that destroys the call once no session is left. No lock is
 * taken here, as the state belongs to the signalling thread.
 */
#include "libdrellmobile/media/call.h"

#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/channelmanager.h"
#include "libdrellmobile/media/datachannel.h"
#include "libdrellmobile/media/mediasessionclient.h"
#include "libdrellmobile/media/videochannel.h"
#include "libdrellmobile/media/voicechannel.h"
#include "libdrellmobile/session/mediasessiondescription.h"
#include "libdrellmobile/session/sessionmanager.h"

namespace corvid {

namespace {
// View requests are written under this fixed name, not under the name of the session's own video
// content.
const char kViewContentName[] = "video";
}  // namespace

// The checker is bound to the session manager's signalling thread, not to whichever thread creates
// the call.
Call::Call(MediaSessionClient* session_client)
    : id_(drell_base::CreateRandomId()),
      session_client_(session_client),
      signaling_checker_(session_client != nullptr ? session_client->session_manager()->signaling_thread() : nullptr) {}

// RemoveSession erases the entry, which is what ends the loop, and it must come before
// DestroySession because it still reads the session's id and disconnects from its signals.
Call::~Call() {
  while (!media_session_map_.empty()) {
    Session* session = media_session_map_.begin()->second.session;
    RemoveSession(session);
    session_client_->session_manager()->DestroySession(session);
  }
  // RemoveSession has just posted auto-destroy checks to this object, and a timeout or tone may be
  // pending as well; none may arrive after it is gone.
  if (drell_base::Thread* current = drell_base::Thread::Current()) current->Clear(this);
}

// Returns a copy, so a caller can walk it while sessions leave the map.
std::vector<Session*> Call::sessions() const {
  std::vector<Session*> sessions;
  for (const auto& entry : media_session_map_) sessions.push_back(entry.second.session);
  return sessions;
}

// Creates the channels before anything is sent to the peer. Returns null when that fails, after
// listeners have heard an error and an end for the session.
Session* Call::InitiateSession(const vesk::Jid& to, const vesk::Jid& initiator, const CallOptions& options) {
  DRELL_CHECK_THREAD(signaling_checker_);
  SessionDescription* offer = session_client_->session_description_factory()->CreateOffer(options, nullptr);
  Session* session = session_client_->CreateSession(this);
  session->set_initiator_name(initiator.Str());
  if (!AddSession(session, offer)) {
    // Without channels the session could never carry media: end it before
    // anything goes out, so that the call ends with a code instead of
    // hanging in "connecting".
    delete offer;
    // AddSession failed before it connected to the session's signals, so the call raises the error
    // and the end itself.
    SignalSessionError(this, session, BaseSession::ERROR_CONTENT);
    SignalSessionState(this, session, BaseSession::STATE_SENT_TERMINATE);
    session_client_->session_manager()->DestroySession(session);
    return nullptr;
  }
  // AddSession has connected the handlers by now, so the call hears the state changes that follow
  // from here.
  session->Initiate(to.Str(), offer);

  drell_base::Thread* signaling = session_client_->session_manager()->signaling_thread();
  // The call has one timer: starting another session replaces the pending wait with a full new
  // one.
  signaling->Clear(this, MSG_TERMINATECALL);
  signaling->PostDelayed(kNoAnswerTimeoutMs, this, MSG_TERMINATECALL);
  return session;
}

void Call::IncomingSession(Session* session, const SessionDescription* offer) {
  DRELL_CHECK_THREAD(signaling_checker_);
  if (!AddSession(session, offer)) {
    // The same as for an outgoing session: refuse it rather than leave the
    // peer waiting on a session that has no channels.
    SignalSessionError(this, session, BaseSession::ERROR_CONTENT);
    // The session is refused but not destroyed here, unlike the failed outgoing one.
    session->Reject("general-error");
    return;
  }
  // Passing false only records and announces the streams; a channel adds its receive streams when
  // it applies the remote content.
  if (offer != nullptr) UpdateRemoteMediaStreams(session, offer->contents(), false);
  SignalSessionState(this, session, BaseSession::STATE_RECEIVED_INITIATE);
}

// Returns false with the map and the session's signals untouched and the channels already made
// destroyed again. On success the session is in the map, connected and announced.
bool Call::AddSession(Session* session, const SessionDescription* offer) {
  const ContentInfo* audio_offer = GetFirstAudioContent(offer);
  const ContentInfo* video_offer = GetFirstVideoContent(offer);
  const ContentInfo* data_offer = GetFirstDataContent(offer);
  // Both flags follow the offer handled last, also when creating its channels fails afterwards.
  has_video_ = video_offer != nullptr;
  has_data_ = data_offer != nullptr;
  ChannelManager* channel_manager = session_client_->channel_manager();

  // Filled locally and moved into the map only when complete, so no lookup can find a session with
  // half its channels.
  MediaSession media_session;
  media_session.session = session;
  // The voice channel needs an RTCP transport channel only when video rides
  // along; audio alone multiplexes it.
  const std::string audio_name = audio_offer != nullptr ? audio_offer->name : std::string(CN_AUDIO);
  // A voice channel is made even for an offer without audio, under the default name. It comes
  // first because the video channel is created with it.
  media_session.voice_channel = channel_manager->CreateVoiceChannel(session, audio_name, has_video_);
  if (media_session.voice_channel == nullptr) return false;
  StartMediaMonitor(media_session.voice_channel);

  if (has_video_) {
    media_session.video_channel =
        channel_manager->CreateVideoChannel(session, video_offer->name, true, media_session.voice_channel);
    if (media_session.video_channel == nullptr) {
      // Channels not made yet are still null and get skipped, so the same call serves each point
      // of failure.
      DestroyChannels(media_session);
      return false;
    }
    StartVideoMediaMonitor(media_session.video_channel);
  }
  if (has_data_) {
    media_session.data_channel = channel_manager->CreateDataChannel(session, data_offer->name, false);
    if (media_session.data_channel == nullptr) {
      DestroyChannels(media_session);
      return false;
    }
    media_session.data_channel->SignalDataReceived.connect(this, &Call::OnDataReceived);
  }

  media_session.recv_streams = std::make_unique<MediaStreams>();
  media_session_map_[session->id()] = std::move(media_session);

  // Connected only after the map entry exists, because the handlers look the session up there.
  session->SignalState.connect(this, &Call::OnSessionState);
  session->SignalError.connect(this, &Call::OnSessionError);
  session->SignalInfoMessage.connect(this, &Call::OnSessionInfoMessage);
  session->SignalRemoteDescriptionUpdate.connect(this, &Call::OnRemoteDescriptionUpdate);
  session->SignalReceivedTerminateReason.connect(this, &Call::OnReceivedTerminateReason);

  // A session that joins while the call has the focus starts enabled; otherwise its channels wait
  // for EnableChannels.
  if (session_client_->GetFocus() == this) EnableSessionChannels(session, true);
  SignalAddSession(this, session);
  return true;
}

// Channels made before a later one failed go back at once, so that a failed
// session leaves nothing running behind it.
void Call::DestroyChannels(const MediaSession& media_session) {
  // Video goes before voice, since the video channel was created with the voice channel.
  ChannelManager* channel_manager = session_client_->channel_manager();
  if (media_session.video_channel != nullptr) channel_manager->DestroyVideoChannel(media_session.video_channel);
  if (media_session.voice_channel != nullptr) channel_manager->DestroyVoiceChannel(media_session.voice_channel);
  if (media_session.data_channel != nullptr) channel_manager->DestroyDataChannel(media_session.data_channel);
}

// Does nothing for a session the call doesn't hold, so a repeated removal is harmless while the
// session object still exists.
void Call::RemoveSession(Session* session) {
  DRELL_CHECK_THREAD(signaling_checker_);
  auto it = media_session_map_.find(session->id());
  // Both ends of a session share its id: only our own end counts.
  if (it == media_session_map_.end() || it->second.session != session) return;
  // The channels are reached through the entry, so they must go before it is erased.
  DestroyChannels(it->second);
  media_session_map_.erase(it);
  // The session still has its last words (its end) to say while it goes;
  // the call has forgotten it and must not hear them.
  session->SignalState.disconnect(this);
  session->SignalError.disconnect(this);
  session->SignalInfoMessage.disconnect(this);
  session->SignalRemoteDescriptionUpdate.disconnect(this);
  session->SignalReceivedTerminateReason.disconnect(this);
  SignalRemoveSession(this, session);
  // Posted rather than done here, because destroying the call deletes this object while callers,
  // the destructor's loop among them, still use it. The check looks at the map again on arrival,
  // so a session added meanwhile keeps the call alive.
  drell_base::Thread::Current()->Post(this, MSG_CHECKAUTODESTROY);
}

// The result points into the map and holds only until the session's entry is erased.
const Call::MediaSession* Call::Find(Session* session) const {
  if (session == nullptr) return nullptr;
  auto it = media_session_map_.find(session->id());
  // Both ends of a session share its id: only our own end counts.
  return it != media_session_map_.end() && it->second.session == session ? &it->second : nullptr;
}

VoiceChannel* Call::GetVoiceChannel(Session* session) const {
  const MediaSession* media_session = Find(session);
  return media_session != nullptr ? media_session->voice_channel : nullptr;
}

// Null for a foreign session and also for one of this call whose offer had no video.
VideoChannel* Call::GetVideoChannel(Session* session) const {
  const MediaSession* media_session = Find(session);
  return media_session != nullptr ? media_session->video_channel : nullptr;
}

DataChannel* Call::GetDataChannel(Session* session) const {
  const MediaSession* media_session = Find(session);
  return media_session != nullptr ? media_session->data_channel : nullptr;
}

// The streams belong to the map entry and go away with it in RemoveSession.
const MediaStreams* Call::GetMediaStreams(Session* session) const {
  const MediaSession* media_session = Find(session);
  return media_session != nullptr ? media_session->recv_streams.get() : nullptr;
}

void Call::Terminate() {
  DRELL_CHECK_THREAD(signaling_checker_);
  // Walks a copy, since ending a session may lead to its removal from the map.
  for (Session* session : sessions()) TerminateSession(session);
}

// Only asks the session to end; its entry and channels stay until RemoveSession.
void Call::TerminateSession(Session* session) {
  DRELL_CHECK_THREAD(signaling_checker_);
  if (Find(session) != nullptr) session->Terminate();
}

void Call::EnableChannels(bool enable) {
  DRELL_CHECK_THREAD(signaling_checker_);
  for (const auto& entry : media_session_map_) EnableSessionChannels(entry.second.session, enable);
  // The local renderer is set on the channel manager, not on a session. Disabling detaches it
  // there but keeps local_renderer_, so enabling again restores it.
  session_client_->channel_manager()->SetLocalRenderer(enable ? local_renderer_ : nullptr);
}

// Each Enable waits for the worker thread, so this can block the signalling thread up to three
// times for one session.
void Call::EnableSessionChannels(Session* session, bool enable) {
  DRELL_CHECK_THREAD(signaling_checker_);
  const MediaSession* media_session = Find(session);
  if (media_session == nullptr) return;
  if (media_session->voice_channel != nullptr) media_session->voice_channel->Enable(enable);
  if (media_session->video_channel != nullptr) media_session->video_channel->Enable(enable);
  if (media_session->data_channel != nullptr) media_session->data_channel->Enable(enable);
}

void Call::SetLocalRenderer(VideoRenderer* renderer) {
  DRELL_CHECK_THREAD(signaling_checker_);
  local_renderer_ = renderer;
  // Without the focus the renderer is only remembered, so it can't displace that of the call in
  // front; EnableChannels(true) puts it in place later.
  if (session_client_->GetFocus() == this) session_client_->channel_manager()->SetLocalRenderer(renderer);
}

void Call::SetVideoRenderer(Session* session, uint32_t ssrc, VideoRenderer* renderer) {
  DRELL_CHECK_THREAD(signaling_checker_);
  VideoChannel* video_channel = GetVideoChannel(session);
  if (video_channel != nullptr) video_channel->SetRenderer(ssrc, renderer);
}

// The setting isn't stored, so it reaches the sessions present now and not those added later.
void Call::Mute(bool mute) {
  DRELL_CHECK_THREAD(signaling_checker_);
  for (const auto& entry : media_session_map_) {
    if (entry.second.voice_channel != nullptr) entry.second.voice_channel->MuteStream(0, mute);
  }
}

void Call::MuteVideo(bool mute) {
  DRELL_CHECK_THREAD(signaling_checker_);
  for (const auto& entry : media_session_map_) {
    if (entry.second.video_channel != nullptr) entry.second.video_channel->MuteStream(0, mute);
  }
}

// All or nothing: one view that names an unknown video stream stops the request before anything is
// written or sent. A request without static views passes this check.
bool Call::SendViewRequest(Session* session, const ViewRequest& view_request) {
  DRELL_CHECK_THREAD(signaling_checker_);
  const MediaStreams* recv_streams = GetMediaStreams(session);
  // Also covers a null session, for which Find returns null, so the session can be used below.
  if (recv_streams == nullptr) return false;
  for (const StaticVideoView& view : view_request.static_video_views) {
    StreamParams found;
    if (!recv_streams->GetVideoStream(view.selector, &found)) return false;
  }
  XmlElements elems;
  WriteError error;
  if (!WriteJingleViewRequest(kViewContentName, view_request, &elems, &error)) return false;
  return session->SendInfoMessage(elems);
}

// Clears by message id, so queued tones and auto-destroy checks survive. As the timer covers the
// whole call, an accept, refusal or error from one session stops it for all of them.
void Call::ClearNoAnswerTimeout() {
  session_client_->session_manager()->signaling_thread()->Clear(this, MSG_TERMINATECALL);
}

void Call::OnMessage(drell_base::Message* message) {
  DRELL_CHECK_THREAD(signaling_checker_);
  switch (message->message_id) {
    case MSG_CHECKAUTODESTROY:
      // After DestroyCall no member may be touched, so nothing but the break follows.
      if (media_session_map_.empty()) session_client_->DestroyCall(this);  // deletes this
      break;
    case MSG_TERMINATECALL:
      // Listeners hear of the timeout before the sessions start to end, so they can tell it from
      // an ordinary hang-up.
      SignalNoAnswerTimeout();
      Terminate();
      break;
    case MSG_PLAYDTMF:
      ContinuePlayDtmf();
      break;
    default:
      break;
  }
}

// Plays one tone per message and posts itself the next. With 1 and 2 queued, 1 plays, 2 follows
// after kDtmfPauseMs, and one more pause later the empty queue leaves playing_dtmf_ false. The
// flag thus stays true through the pause after the last tone.
void Call::ContinuePlayDtmf() {
  playing_dtmf_ = false;
  if (queued_dtmf_.empty()) return;
  playing_dtmf_ = true;
  const int event = queued_dtmf_.front();
  queued_dtmf_.pop_front();
  for (const auto& entry : media_session_map_) {
    if (entry.second.voice_channel != nullptr) entry.second.voice_channel->PressDtmf(event, true);
  }
  drell_base::Thread::Current()->PostDelayed(kDtmfPauseMs, this, MSG_PLAYDTMF);
}

// The cast holds because AddSession connects this handler to Session objects. The call's own work
// comes before the signal, so listeners already see the accepted streams.
void Call::OnSessionState(BaseSession* base_session, BaseSession::State state) {
  DRELL_CHECK_THREAD(signaling_checker_);
  Session* session = static_cast<Session*>(base_session);
  switch (state) {
    case BaseSession::STATE_RECEIVED_ACCEPT:
      if (session->remote_description() != nullptr) {
        UpdateRemoteMediaStreams(session, session->remote_description()->contents(), false);
      }
      // Left running, the timer would terminate a call that has been answered.
      ClearNoAnswerTimeout();
      break;
    case BaseSession::STATE_RECEIVED_REJECT:
    case BaseSession::STATE_RECEIVED_TERMINATE:
      ClearNoAnswerTimeout();
      break;
    default:
      break;
  }
  SignalSessionState(this, session, state);
}

void Call::OnSessionError(BaseSession* base_session, BaseSession::Error error) {
  DRELL_CHECK_THREAD(signaling_checker_);
  ClearNoAnswerTimeout();
  SignalSessionError(this, static_cast<Session*>(base_session), error);
}

void Call::OnReceivedTerminateReason(Session* session, const std::string& reason) {
  DRELL_CHECK_THREAD(signaling_checker_);
  ClearNoAnswerTimeout();
  SignalReceivedTerminateReason(this, session, reason);
}

// Other info messages, a view request without a video channel and one that fails to parse are
// dropped without a reply or an error.
void Call::OnSessionInfoMessage(Session* session, const vesk::XmlElement* action_elem) {
  DRELL_CHECK_THREAD(signaling_checker_);
  if (!IsJingleViewRequest(action_elem)) return;
  VideoChannel* video_channel = GetVideoChannel(session);
  if (video_channel == nullptr) return;
  ViewRequest view_request;
  ParseError error;
  if (!ParseJingleViewRequest(action_elem, &view_request, &error)) return;
  video_channel->ApplyViewRequest(view_request);
}

// Works in two passes: contents with codecs go to their channels first, then the stream changes of
// all contents are recorded, applied and announced.
void Call::OnRemoteDescriptionUpdate(BaseSession* base_session, const ContentInfos& updated_contents) {
  DRELL_CHECK_THREAD(signaling_checker_);
  Session* session = static_cast<Session*>(base_session);
  const MediaSession* media_session = Find(session);
  if (media_session == nullptr) return;

  // Only a content that carries codecs changes what a channel may receive;
  // one with streams alone is a stream update.
  auto update_channel = [session](const ContentInfo* content, BaseChannel* channel) {
    if (content == nullptr || channel == nullptr) return;
    const auto* description = static_cast<const MediaContentDescription*>(content->description);
    if (description == nullptr || !description->has_codecs()) return;
    // SetRemoteContent waits for the worker, so the description, which the message doesn't own,
    // stays valid while it is used. A failure puts the whole session in error.
    if (!channel->SetRemoteContent(description, CA_UPDATE)) session->SetError(BaseSession::ERROR_CONTENT);
  };
  update_channel(GetFirstAudioContent(updated_contents), media_session->voice_channel);
  update_channel(GetFirstVideoContent(updated_contents), media_session->video_channel);
  update_channel(GetFirstDataContent(updated_contents), media_session->data_channel);

  UpdateRemoteMediaStreams(session, updated_contents, true);
}

// Brings the recorded streams up to date for each kind, and with update_channels the channels too.
// A null channel still gets its list updated.
void Call::UpdateRemoteMediaStreams(Session* session, const ContentInfos& updated_contents, bool update_channels) {
  const MediaSession* media_session = Find(session);
  if (media_session == nullptr || media_session->recv_streams == nullptr) return;
  MediaStreams* recv_streams = media_session->recv_streams.get();

  MediaStreams added_streams;
  MediaStreams removed_streams;
  auto update_kind = [&](const ContentInfo* content, BaseChannel* channel, StreamParamsVec* recv,
                         StreamParamsVec* added, StreamParamsVec* removed) {
    if (content == nullptr || content->description == nullptr) return;
    const auto* description = static_cast<const MediaContentDescription*>(content->description);
    UpdateRecvStreams(description->streams, update_channels ? channel : nullptr, recv, added, removed);
  };
  update_kind(GetFirstAudioContent(updated_contents), media_session->voice_channel, &recv_streams->audio,
              &added_streams.audio, &removed_streams.audio);
  update_kind(GetFirstVideoContent(updated_contents), media_session->video_channel, &recv_streams->video,
              &added_streams.video, &removed_streams.video);
  update_kind(GetFirstDataContent(updated_contents), media_session->data_channel, &recv_streams->data,
              &added_streams.data, &removed_streams.data);

  // One signal carries the changes of all three kinds; an update that changes nothing stays
  // silent.
  if (!added_streams.audio.empty() || !added_streams.video.empty() || !added_streams.data.empty() ||
      !removed_streams.audio.empty() || !removed_streams.video.empty() || !removed_streams.data.empty()) {
    SignalMediaStreamsUpdate(this, session, added_streams, removed_streams);
  }
}

// Sorts the whole update first and applies it afterwards, so lookups see the list as it was
// before. With stream a (SSRC 10) known and an update naming a without SSRCs and b with 20, b is
// added and a removed, leaving b alone. A known stream named again with SSRCs changes nothing.
void Call::UpdateRecvStreams(const std::vector<StreamParams>& update_streams, BaseChannel* channel,
                             std::vector<StreamParams>* recv_streams, std::vector<StreamParams>* added_streams,
                             std::vector<StreamParams>* removed_streams) {
  for (const StreamParams& stream : update_streams) {
    StreamParams existing;
    if (GetStreamByIds(*recv_streams, stream.groupid, stream.id, &existing)) {
      // A known stream named again without SSRCs has gone away.
      if (!stream.has_ssrcs()) removed_streams->push_back(existing);
    } else if (stream.has_ssrcs()) {
      added_streams->push_back(stream);
    }
  }
  for (const StreamParams& stream : *added_streams) {
    if (channel != nullptr && stream.has_ssrcs()) channel->AddRecvStream(stream);
    recv_streams->push_back(stream);
  }
  // These are the stored entries, not those of the update, so they still have the SSRC the channel
  // needs for the removal.
  for (const StreamParams& stream : *removed_streams) {
    if (channel != nullptr && stream.has_ssrcs()) channel->RemoveRecvStream(stream.first_ssrc());
    std::erase_if(*recv_streams,
                  [&stream](const StreamParams& s) { return s.groupid == stream.groupid && s.id == stream.id; });
  }
}

// This and the monitor handlers below swap the channel for the call, so listeners learn which call
// an update belongs to but don't get the channel.
void Call::OnConnectionMonitor(VoiceChannel* /*channel*/, const ConnectionInfos& infos) {
  DRELL_CHECK_THREAD(signaling_checker_);
  SignalConnectionMonitor(this, infos);
}

void Call::OnMediaMonitor(VoiceChannel* /*channel*/, const VoiceMediaInfo& info) {
  DRELL_CHECK_THREAD(signaling_checker_);
  SignalMediaMonitor(this, info);
}

void Call::OnAudioMonitor(VoiceChannel* /*channel*/, const AudioInfo& info) {
  DRELL_CHECK_THREAD(signaling_checker_);
  SignalAudioMonitor(this, info);
}

void Call::OnVideoConnectionMonitor(VideoChannel* /*channel*/, const ConnectionInfos& infos) {
  DRELL_CHECK_THREAD(signaling_checker_);
  SignalVideoConnectionMonitor(this, infos);
}

void Call::OnVideoMediaMonitor(VideoChannel* /*channel*/, const VideoMediaInfo& info) {
  DRELL_CHECK_THREAD(signaling_checker_);
  SignalVideoMediaMonitor(this, info);
}

// Connected in AddSession for each data channel; here too the channel itself isn't handed on.
void Call::OnDataReceived(DataChannel* /*channel*/, const ReceiveDataParams& params, const std::string& payload) {
  DRELL_CHECK_THREAD(signaling_checker_);
  SignalDataReceived(this, params, payload);
}

}  // namespace corvid
