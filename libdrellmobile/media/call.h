// One call of the media session client: its signalling sessions and, for
// each, the voice, video and data channels and the streams the remote side
// sends. It follows the sessions' signals, keeps the remote stream lists and
// re-raises every change and monitor sample for the call session model.
//
// Signaling thread only: every operation, slot and message runs there, which
// is also the channel manager's worker, so no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/threadchecker.h"
#include "libdrellmobile/media/datamediachannel.h"
#include "libdrellmobile/media/mediainfo.h"
#include "libdrellmobile/p2p/transportchannel.h"
#include "libdrellmobile/session/mediamessages.h"
#include "libdrellmobile/session/mediasessiondescriptionfactory.h"
#include "libdrellmobile/session/session.h"
#include "libdrellmobile/session/streamparams.h"
#include "libdrellmobile/xmpp/jid.h"

namespace corvid {

class BaseChannel;
class DataChannel;
class MediaSessionClient;
class VideoChannel;
class VideoRenderer;
class VoiceChannel;

class Call : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  enum {
    MSG_CHECKAUTODESTROY = 1,
    MSG_TERMINATECALL = 2,  // nobody answered
    MSG_PLAYDTMF = 3,
  };
  static constexpr int kNoAnswerTimeoutMs = 20000;
  static constexpr int kDtmfPauseMs = 300;
  static constexpr int kMediaMonitorIntervalMs = 15000;

  // Created by the client, which owns the call.
  explicit Call(MediaSessionClient* session_client);
  ~Call() override;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  uint32_t id() const { return id_; }
  // The call's sessions in session-id order.
  std::vector<Session*> sessions() const;

  Session* InitiateSession(const vesk::Jid& to, const vesk::Jid& initiator, const CallOptions& options);
  void IncomingSession(Session* session, const SessionDescription* offer);
  void RemoveSession(Session* session);
  void Terminate();
  void TerminateSession(Session* session);

  void EnableChannels(bool enable);
  void EnableSessionChannels(Session* session, bool enable);
  void SetLocalRenderer(VideoRenderer* renderer);
  void SetVideoRenderer(Session* session, uint32_t ssrc, VideoRenderer* renderer);
  void Mute(bool mute);
  void MuteVideo(bool mute);
  bool SendViewRequest(Session* session, const ViewRequest& view_request);
  void StartConnectionMonitor(Session* session, int cms);
  void StartAudioMonitor(Session* session, int cms);
  void StopAudioMonitor(Session* session);

  // The channels of a session the call knows, or null.
  VoiceChannel* GetVoiceChannel(Session* session) const;
  VideoChannel* GetVideoChannel(Session* session) const;
  DataChannel* GetDataChannel(Session* session) const;
  // The streams the remote side of a session sends, or null.
  const MediaStreams* GetMediaStreams(Session* session) const;
  bool has_video() const { return has_video_; }
  bool has_data() const { return has_data_; }

  sigslot::signal0<> SignalNoAnswerTimeout;
  sigslot::signal2<Call*, Session*> SignalAddSession;
  sigslot::signal2<Call*, Session*> SignalRemoveSession;
  sigslot::signal3<Call*, Session*, BaseSession::State> SignalSessionState;
  sigslot::signal3<Call*, Session*, BaseSession::Error> SignalSessionError;
  sigslot::signal3<Call*, Session*, const std::string&> SignalReceivedTerminateReason;
  sigslot::signal2<Call*, const ConnectionInfos&> SignalConnectionMonitor;
  sigslot::signal2<Call*, const VoiceMediaInfo&> SignalMediaMonitor;
  sigslot::signal2<Call*, const AudioInfo&> SignalAudioMonitor;
  sigslot::signal2<Call*, const ConnectionInfos&> SignalVideoConnectionMonitor;
  sigslot::signal2<Call*, const VideoMediaInfo&> SignalVideoMediaMonitor;
  sigslot::signal4<Call*, Session*, const MediaStreams&, const MediaStreams&> SignalMediaStreamsUpdate;
  sigslot::signal3<Call*, const ReceiveDataParams&, const std::string&> SignalDataReceived;

  void OnMessage(drell_base::Message* message) override;

 private:
  struct MediaSession {
    Session* session = nullptr;             // owned by the session manager
    VoiceChannel* voice_channel = nullptr;  // these three owned by the channel manager
    VideoChannel* video_channel = nullptr;
    DataChannel* data_channel = nullptr;
    std::unique_ptr<MediaStreams> recv_streams;
  };
  typedef std::map<std::string, MediaSession> MediaSessionMap;

  bool AddSession(Session* session, const SessionDescription* offer);
  void DestroyChannels(const MediaSession& media_session);
  void StartMediaMonitor(VoiceChannel* voice_channel);
  void StartVideoMediaMonitor(VideoChannel* video_channel);
  const MediaSession* Find(Session* session) const;
  void ClearNoAnswerTimeout();
  void ContinuePlayDtmf();
  void UpdateRemoteMediaStreams(Session* session, const ContentInfos& updated_contents, bool update_channels);
  void UpdateRecvStreams(const std::vector<StreamParams>& update_streams, BaseChannel* channel,
                         std::vector<StreamParams>* recv_streams, std::vector<StreamParams>* added_streams,
                         std::vector<StreamParams>* removed_streams);

  void OnSessionState(BaseSession* base_session, BaseSession::State state);
  void OnSessionError(BaseSession* base_session, BaseSession::Error error);
  void OnSessionInfoMessage(Session* session, const vesk::XmlElement* action_elem);
  void OnRemoteDescriptionUpdate(BaseSession* base_session, const ContentInfos& updated_contents);
  void OnReceivedTerminateReason(Session* session, const std::string& reason);
  void OnConnectionMonitor(VoiceChannel* channel, const ConnectionInfos& infos);
  void OnMediaMonitor(VoiceChannel* channel, const VoiceMediaInfo& info);
  void OnAudioMonitor(VoiceChannel* channel, const AudioInfo& info);
  void OnVideoConnectionMonitor(VideoChannel* channel, const ConnectionInfos& infos);
  void OnVideoMediaMonitor(VideoChannel* channel, const VideoMediaInfo& info);
  void OnDataReceived(DataChannel* channel, const ReceiveDataParams& params, const std::string& payload);

  uint32_t id_;
  MediaSessionClient* session_client_;  // not owned; owns the call
  // The signaling thread: every operation and slot checks it.
  drell_base::ThreadChecker signaling_checker_;
  MediaSessionMap media_session_map_;
  VideoRenderer* local_renderer_ = nullptr;  // not owned
  bool has_video_ = false;
  bool has_data_ = false;
  std::deque<int> queued_dtmf_;
  bool playing_dtmf_ = false;
};

}  // namespace corvid
