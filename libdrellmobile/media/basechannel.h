// The base channel binds one media channel of an engine to one content of a
// signalling session: it holds the session's RTP and RTCP transport
// channels, protects and unprotects packets through its SRTP filter, sorts
// RTCP and receive streams with its filters, applies the local and remote
// content descriptions and tracks writability. The voice, video and data
// channels decide in ChangeState what is sent and received.
//
// Every field belongs to the worker thread (the channel manager's worker,
// the signalling thread here). Enable, MuteStream, the stream operations and
// SetRemoteContent may be called from any thread: they send their message to
// the worker and wait. SendPacket, SendRtcp and SetOption are called on the
// engines' threads; packets from other threads hop to the worker by message.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "libdrellmobile/base/buffer.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/messagequeue.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/threadchecker.h"
#include "libdrellmobile/media/mediachannel.h"
#include "libdrellmobile/media/mediamonitor.h"
#include "libdrellmobile/media/rtcpmuxfilter.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "libdrellmobile/media/ssrcdemuxfilter.h"
#include "libdrellmobile/p2p/transportchannel.h"
#include "libdrellmobile/session/mediasessiondescription.h"
#include "libdrellmobile/session/session.h"

namespace corvid {

class MediaEngineInterface;

// Message ids shared by all channel classes; the subclasses add theirs.
enum {
  MSG_ENABLE = 1,
  MSG_DISABLE = 2,
  MSG_MUTESTREAM = 3,
  MSG_SETREMOTECONTENT = 5,
  MSG_SETLOCALCONTENT = 6,
  MSG_PRESSDTMF = 9,
  MSG_SETRENDERER = 11,
  MSG_ADDRECVSTREAM = 12,
  MSG_REMOVERECVSTREAM = 13,
  MSG_REMOVESCREENCAST = 18,
  MSG_RTPPACKET = 22,
  MSG_RTCPPACKET = 23,
  MSG_CHANNEL_ERROR = 24,
  MSG_SETVIEWREQUEST = 27,
  MSG_READYTOSENDDATA = 28,
  MSG_DATARECEIVED = 30,
  MSG_SETCAPTURER = 31,
  MSG_FIRSTPACKETRECEIVED = 35,
  MSG_SESSION_ERROR = 36,
};

// Session errors the channels set beyond those of the session.
inline constexpr int kSessionErrorContent = 4;
inline constexpr int kSessionErrorDtlsSrtp = 5;

// Session states the channels act on (the provisional ones come from
// sessions that send or receive provisional accepts).
inline constexpr int kSessionStateSentPrAccept = 3;
inline constexpr int kSessionStateReceivedPrAccept = 5;

struct MuteStreamData : public drell_base::MessageData {
  MuteStreamData(uint32_t ssrc, bool mute) : ssrc(ssrc), mute(mute), result(false) {}
  uint32_t ssrc;
  bool mute;
  bool result;
};

struct SsrcMessageData : public drell_base::MessageData {
  explicit SsrcMessageData(uint32_t ssrc) : ssrc(ssrc), result(false) {}
  uint32_t ssrc;
  bool result;
};

struct StreamMessageData : public drell_base::MessageData {
  explicit StreamMessageData(const StreamParams& stream) : stream(stream), result(false) {}
  StreamParams stream;
  bool result;
};

struct SetContentData : public drell_base::MessageData {
  SetContentData(const MediaContentDescription* content, ContentAction action)
      : content(content), action(action), result(false) {}
  const MediaContentDescription* content;  // not owned
  ContentAction action;
  bool result;
};

struct PacketMessageData : public drell_base::MessageData {
  drell_base::Buffer packet;
};

struct SessionErrorMessageData : public drell_base::MessageData {
  explicit SessionErrorMessageData(int error) : error(error) {}
  int error;
};

class BaseChannel : public drell_base::MessageHandler,
                    public sigslot::has_slots<>,
                    public MediaChannel::NetworkInterface {
 public:
  // `media_channel` is owned from here on; `media_engine` (null for data)
  // and `session` are not owned and outlive the channel.
  BaseChannel(drell_base::Thread* worker_thread, MediaEngineInterface* media_engine, MediaChannel* media_channel,
              BaseSession* session, const std::string& content_name, bool rtcp);
  ~BaseChannel() override;

  // Called by the subclass's own Init with the transports it created.
  bool Init(TransportChannel* transport_channel, TransportChannel* rtcp_transport_channel);

  // Polls the RTP transport's connections every `period_ms`; updates come
  // to OnConnectionMonitorUpdate on the calling thread. On the worker.
  void StartConnectionMonitor(int period_ms);
  void StopConnectionMonitor();

  drell_base::Thread* worker_thread() const { return worker_thread_; }
  BaseSession* session() const { return session_; }
  const std::string& content_name() const { return content_name_; }
  TransportChannel* transport_channel() const { return transport_channel_; }
  TransportChannel* rtcp_transport_channel() const { return rtcp_transport_channel_; }
  bool enabled() const { return enabled_; }
  bool writable() const { return writable_; }
  bool was_ever_writable() const { return was_ever_writable_; }
  bool secure() const { return srtp_filter_.IsActive(); }
  // Nothing goes out or comes in unprotected: either description required
  // crypto, or an offer carried crypto parameters.
  bool secure_required() const;
  const StreamParamsVec& local_streams() const { return local_streams_; }
  const StreamParamsVec& remote_streams() const { return remote_streams_; }
  MediaContentDirection local_content_direction() const { return local_content_direction_; }
  MediaContentDirection remote_content_direction() const { return remote_content_direction_; }
  const std::set<uint32_t>& muted_ssrcs() const { return muted_ssrcs_; }
  // Transport send failures heard through the transports' send-error signal.
  int send_error_count() const { return send_error_count_; }
  int last_send_error() const { return last_send_error_; }
  MediaChannel* media_channel() const { return media_channel_.get(); }
  SrtpFilter* srtp_filter() { return &srtp_filter_; }
  const RtcpMuxFilter* rtcp_mux_filter() const { return &rtcp_mux_filter_; }

  // From any thread; each waits for the worker.
  bool Enable(bool enable);
  bool MuteStream(uint32_t ssrc, bool mute);
  bool AddRecvStream(const StreamParams& stream);
  bool RemoveRecvStream(uint32_t ssrc);
  bool SetRemoteContent(const MediaContentDescription* content, ContentAction action);

  // The media channel's network interface, from any thread.
  bool SendPacket(drell_base::Buffer* packet) override;
  bool SendRtcp(drell_base::Buffer* packet) override;
  int SetOption(SocketType type, drell_base::Socket::Option opt, int value) override;

  void OnMessage(drell_base::Message* pmsg) override;

  sigslot::signal1<BaseChannel*> SignalFirstPacketReceived;
  // Packet taps: (data, length, is RTCP), before and after SRTP.
  sigslot::signal3<const void*, size_t, bool> SignalSendPacketClear;
  sigslot::signal3<const void*, size_t, bool> SignalSendPacketProtected;
  sigslot::signal3<const void*, size_t, bool> SignalRecvPacketProtected;
  sigslot::signal3<const void*, size_t, bool> SignalRecvPacketClear;

 protected:
  MediaEngineInterface* media_engine() const { return media_engine_; }
  // The worker's checker, for the subclasses' own worker-side entry points.
  const drell_base::ThreadChecker& worker_checker() const { return worker_checker_; }
  bool rtcp() const { return rtcp_; }
  bool IsReadyToReceive() const;
  bool IsReadyToSend() const;

  virtual void ChangeState() = 0;
  virtual const ContentInfo* GetFirstContent(const SessionDescription* sdesc) = 0;
  // The one path by which every channel takes a content (worker thread): the
  // base's part (streams, crypto, RTCP multiplexing, header extensions,
  // direction), the kind's codecs and, for a new content, its options; the
  // state follows when all of it applied.
  bool ApplyLocalContent(const MediaContentDescription* content, ContentAction action);
  bool ApplyRemoteContent(const MediaContentDescription* content, ContentAction action);
  // The kind's part of a content: its codecs (received ones from a local
  // content, sent ones from a remote one) and the options a new content
  // sets (false when setting one the kind counts failed).
  virtual bool SetRecvCodecsOf(const MediaContentDescription& content) = 0;
  virtual bool SetSendCodecsOf(const MediaContentDescription& content) = 0;
  virtual void ApplyLocalOptionsOf(const MediaContentDescription&) {}
  virtual bool ApplyRemoteOptionsOf(const MediaContentDescription&) { return true; }
  // A kind whose remote content is its codecs: without them a new remote
  // content offers nothing to apply, and when they fail the rest is not
  // applied either.
  virtual bool RemoteContentIsItsCodecs() const { return false; }
  virtual bool SetMaxSendBandwidthOnWorker(int max_bandwidth);
  virtual void GetSrtpCiphers(std::vector<std::string>* ciphers) const = 0;
  virtual void OnChannelRead(TransportChannel* channel, const char* data, size_t len, int flags);
  virtual bool MuteStreamOnWorker(uint32_t ssrc, bool mute);
  virtual void OnConnectionMonitorUpdate(SocketMonitor* monitor, const ConnectionInfos& infos) = 0;

  bool ApplyBaseLocalContent(const MediaContentDescription* content, ContentAction action);
  bool ApplyBaseRemoteContent(const MediaContentDescription* content, ContentAction action);
  bool AddRecvStreamOnWorker(const StreamParams& stream);
  bool RemoveRecvStreamOnWorker(uint32_t ssrc);
  // Turns playout and sending off before the subclass goes away.
  void DisableOnDestruction();

  void set_local_content_direction(MediaContentDirection direction) { local_content_direction_ = direction; }
  void set_remote_content_direction(MediaContentDirection direction) { remote_content_direction_ = direction; }

 private:
  void OnSessionState(BaseSession* session, BaseSession::State state);
  void OnWritableState(TransportChannel* channel);
  void OnTransportSendError(TransportChannel* channel, int error);
  void ConnectTransport(TransportChannel* channel);
  void SetRtcpTransportChannel(TransportChannel* channel);
  bool SetTransportCiphers(TransportChannel* channel, bool rtcp);
  void ChannelWritable();
  void ChannelNotWritable();
  bool SetupDtlsSrtpKeys(bool rtcp);
  bool SendPacketOnWorker(bool rtcp, drell_base::Buffer* packet);
  void HandlePacket(bool rtcp, drell_base::Buffer* packet);
  bool ApplySrtp(const CryptoParamsVec& cryptos, ContentAction action, ContentSource src);
  bool ApplyRtcpMux(bool enable, ContentAction action, ContentSource src);
  bool UpdateLocalStreams(const StreamParamsVec& streams, ContentAction action);
  bool UpdateRemoteStreams(const StreamParamsVec& streams, ContentAction action);
  void EnableOnWorker(bool enable);

  drell_base::Thread* worker_thread_;     // not owned
  // The worker: its entry points check it.
  drell_base::ThreadChecker worker_checker_;
  MediaEngineInterface* media_engine_;    // not owned; null for data
  BaseSession* session_;                  // not owned
  std::unique_ptr<MediaChannel> media_channel_;
  std::unique_ptr<SocketMonitor> socket_monitor_;
  std::string content_name_;
  bool rtcp_;
  // Created and destroyed through the session, never deleted here.
  TransportChannel* transport_channel_;
  TransportChannel* rtcp_transport_channel_;
  SrtpFilter srtp_filter_;
  RtcpMuxFilter rtcp_mux_filter_;
  SsrcDemuxFilter ssrc_filter_;
  StreamParamsVec local_streams_;
  StreamParamsVec remote_streams_;
  bool enabled_;
  // Read on the engines' threads before the hop to the worker.
  std::atomic<bool> writable_;
  bool was_ever_writable_;
  MediaContentDirection local_content_direction_;
  MediaContentDirection remote_content_direction_;
  std::set<uint32_t> muted_ssrcs_;
  bool has_received_packet_;
  bool dtls_keyed_;
  bool local_crypto_required_;
  bool remote_crypto_required_;
  bool crypto_offered_;
  int send_error_count_;
  int last_send_error_;
  // Held while the packet signals run (send and receive may be on different
  // threads); no slot of ours sends or receives on the channel from them.
  std::mutex signal_send_packet_cs_;
  std::mutex signal_recv_packet_cs_;
};

}  // namespace corvid
