// The base channel's life cycle, its public operations and messages, the
// session states it follows and the writability of its transports.
#include "libdrellmobile/media/basechannel.h"

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/media/mediaengine.h"

namespace corvid {

namespace {

// Both ends must pass the same label to the exporter to derive the same keys; RFC 5764 fixes this
// one.
const char kDtlsSrtpExporterLabel[] = "EXTRACTOR-dtls_srtp";
// Master key and salt of both sides: (16 + 14) x 2 bytes.
const size_t kSrtpKeyLen = 16;
const size_t kSrtpSaltLen = 14;

}  // namespace

// Takes ownership of the media channel. The worker thread and the session are only pointed to and
// are used again in the destructor, so both have to outlive this object. No transport is attached
// before Init, and both directions start inactive, so the channel is ready neither to send nor to
// receive.
BaseChannel::BaseChannel(drell_base::Thread* worker_thread, MediaEngineInterface* media_engine,
                         MediaChannel* media_channel, BaseSession* session, const std::string& content_name,
                         bool rtcp)
    : worker_thread_(worker_thread),
      worker_checker_(worker_thread),
      media_engine_(media_engine),
      session_(session),
      media_channel_(media_channel),
      content_name_(content_name),
      rtcp_(rtcp),
      transport_channel_(nullptr),
      rtcp_transport_channel_(nullptr),
      enabled_(false),
      writable_(false),
      was_ever_writable_(false),
      local_content_direction_(MD_INACTIVE),
      remote_content_direction_(MD_INACTIVE),
      has_received_packet_(false),
      dtls_keyed_(false),
      local_crypto_required_(false),
      remote_crypto_required_(false),
      crypto_offered_(false),
      send_error_count_(0),
      last_send_error_(0) {}

// Has to run on the worker thread, which StopConnectionMonitor checks. The monitor goes first
// because it was given the RTP transport, and the transports go last because both the queued RTCP
// and the media channel may still need them.
BaseChannel::~BaseChannel() {
  StopConnectionMonitor();
  // Queued RTCP (a last report, a goodbye) still goes out.
  drell_base::MessageList rtcp_messages;
  // Passing a list takes the matching messages off the queue without dropping them, so their data
  // belongs to this loop and is deleted after the send.
  worker_thread_->Clear(this, MSG_RTCPPACKET, &rtcp_messages);
  for (drell_base::Message& msg : rtcp_messages) {
    PacketMessageData* data = static_cast<PacketMessageData*>(msg.pdata);
    SendPacketOnWorker(true, &data->packet);
    delete data;
  }
  worker_thread_->Clear(this);
  // The media channel may still send while it goes away: before the transports.
  media_channel_.reset();
  SetRtcpTransportChannel(nullptr);
  // Null when Init was not called or was given no transport. The signals are disconnected before
  // the session destroys the channel, since the pointer must not be used after that.
  if (transport_channel_) {
    transport_channel_->SignalWritableState.disconnect(this);
    transport_channel_->SignalReadPacket.disconnect(this);
    transport_channel_->SignalSendError.disconnect(this);
    session_->DestroyChannel(content_name_, transport_channel_->component());
    transport_channel_ = nullptr;
  }
  session_->SignalState.disconnect(this);
}

// The null checks come before anything is stored. If the transport refuses the suites, it is
// already stored but not connected, and the destructor still hands it back to the session.
bool BaseChannel::Init(TransportChannel* transport_channel, TransportChannel* rtcp_transport_channel) {
  if (transport_channel == nullptr) return false;
  if (rtcp() && rtcp_transport_channel == nullptr) return false;
  transport_channel_ = transport_channel;
  if (!SetTransportCiphers(transport_channel_, false)) return false;
  media_channel_->SetInterface(this);
  ConnectTransport(transport_channel_);
  session_->SignalState.connect(this, &BaseChannel::OnSessionState);
  // The session may have reached its present state before the signal was connected, and that
  // change would be missed; so the current state is replayed once by hand.
  OnSessionState(session_, session_->state());
  SetRtcpTransportChannel(rtcp_transport_channel);
  return true;
}

void BaseChannel::StartConnectionMonitor(int period_ms) {
  DRELL_CHECK_THREAD(worker_checker_);
  // The monitor gets the raw transport pointer, so it must be stopped before that transport is
  // destroyed.
  socket_monitor_.reset(new SocketMonitor(transport_channel_, worker_thread_, drell_base::Thread::Current()));
  socket_monitor_->SignalUpdate.connect(this, &BaseChannel::OnConnectionMonitorUpdate);
  socket_monitor_->Start(period_ms);
}

// Does nothing when no monitor exists, which lets the destructor call it unconditionally.
void BaseChannel::StopConnectionMonitor() {
  DRELL_CHECK_THREAD(worker_checker_);
  if (!socket_monitor_) return;
  socket_monitor_->Stop();
  socket_monitor_.reset();
}

// RTP and RTCP transports share these slots, so a slot that cares must look at the channel it is
// passed. A signal added here also needs its disconnect in the destructor and in
// SetRtcpTransportChannel.
void BaseChannel::ConnectTransport(TransportChannel* channel) {
  channel->SignalWritableState.connect(this, &BaseChannel::OnWritableState);
  channel->SignalReadPacket.connect(this, &BaseChannel::OnChannelRead);
  channel->SignalSendError.connect(this, &BaseChannel::OnTransportSendError);
}

// Replaces the RTCP transport; null just detaches the old one. Without the check for the same
// channel, setting the current one again would destroy it and then go on using it.
void BaseChannel::SetRtcpTransportChannel(TransportChannel* channel) {
  if (channel == rtcp_transport_channel_) return;
  if (rtcp_transport_channel_) {
    rtcp_transport_channel_->SignalWritableState.disconnect(this);
    rtcp_transport_channel_->SignalReadPacket.disconnect(this);
    rtcp_transport_channel_->SignalSendError.disconnect(this);
    session_->DestroyChannel(content_name_, rtcp_transport_channel_->component());
  }
  rtcp_transport_channel_ = channel;
  if (rtcp_transport_channel_) {
    // The RTCP transport's answer does not matter: RTP decides the suites.
    SetTransportCiphers(rtcp_transport_channel_, true);
    ConnectTransport(rtcp_transport_channel_);
  }
}

// RTCP is offered a single suite, while the list for RTP comes from GetSrtpCiphers. The result
// counts for RTP only, where a refusal makes Init fail.
bool BaseChannel::SetTransportCiphers(TransportChannel* channel, bool rtcp) {
  std::vector<std::string> ciphers;
  if (rtcp) {
    ciphers.push_back(CS_AES_CM_128_HMAC_SHA1_80);
  } else {
    GetSrtpCiphers(&ciphers);
  }
  return channel->SetSrtpCiphers(ciphers);
}

bool BaseChannel::secure_required() const {
  return local_crypto_required_ || remote_crypto_required_ || crypto_offered_;
}

// Looks at neither the remote direction nor the transports, so a channel can be ready to receive
// before a transport has become writable.
bool BaseChannel::IsReadyToReceive() const {
  return enabled_ && (local_content_direction_ == MD_RECVONLY || local_content_direction_ == MD_SENDRECV);
}

// Each direction is seen from its own side: the remote end must want to receive and this end to
// send. With local MD_SENDRECV and remote MD_SENDONLY the channel can receive but not send. It
// asks for was_ever_writable_ and not writable_, so a transport that stops being writable for a
// while does not turn this false.
bool BaseChannel::IsReadyToSend() const {
  return enabled_ && (remote_content_direction_ == MD_RECVONLY || remote_content_direction_ == MD_SENDRECV) &&
         (local_content_direction_ == MD_SENDONLY || local_content_direction_ == MD_SENDRECV) && was_ever_writable_;
}

// Waits until the worker has handled the message. The answer is true whether or not the state
// changed.
bool BaseChannel::Enable(bool enable) {
  worker_thread_->Send(this, enable ? MSG_ENABLE : MSG_DISABLE);
  return true;
}

bool BaseChannel::MuteStream(uint32_t ssrc, bool mute) {
  // The request can live on the stack because Send returns only after OnMessage has run on the
  // worker and filled in the result. The other requests below rely on the same rule.
  MuteStreamData data(ssrc, mute);
  worker_thread_->Send(this, MSG_MUTESTREAM, &data);
  return data.result;
}

bool BaseChannel::AddRecvStream(const StreamParams& stream) {
  StreamMessageData data(stream);
  worker_thread_->Send(this, MSG_ADDRECVSTREAM, &data);
  return data.result;
}

bool BaseChannel::RemoveRecvStream(uint32_t ssrc) {
  SsrcMessageData data(ssrc);
  worker_thread_->Send(this, MSG_REMOVERECVSTREAM, &data);
  return data.result;
}

// Takes the same path through the worker as a description picked up by OnSessionState, but a
// failure is only returned to the caller and does not put the session into error.
bool BaseChannel::SetRemoteContent(const MediaContentDescription* content, ContentAction action) {
  SetContentData data(content, action);
  worker_thread_->Send(this, MSG_SETREMOTECONTENT, &data);
  return data.result;
}

void BaseChannel::EnableOnWorker(bool enable) {
  DRELL_CHECK_THREAD(worker_checker_);
  // ChangeState runs on real transitions only; enabling twice has no further effect.
  if (enabled_ == enable) return;
  enabled_ = enable;
  ChangeState();
}

void BaseChannel::DisableOnDestruction() {
  if (enabled_) {
    enabled_ = false;
    ChangeState();
  }
  // The engine's threads may be sending through this channel right now. The
  // derived channel calls this first thing in its destructor, so detaching
  // here (which waits for such a send) ends them before the object starts
  // to come apart; what they posted to the worker is drained below.
  media_channel_->SetInterface(nullptr);
}

bool BaseChannel::MuteStreamOnWorker(uint32_t ssrc, bool mute) {
  DRELL_CHECK_THREAD(worker_checker_);
  bool ret = media_channel_->MuteStream(ssrc, mute);
  // The set changes only after the media channel has accepted the request, so it holds the streams
  // whose last accepted request was a mute.
  if (ret) {
    if (mute) {
      muted_ssrcs_.insert(ssrc);
    } else {
      muted_ssrcs_.erase(ssrc);
    }
  }
  return ret;
}

bool BaseChannel::AddRecvStreamOnWorker(const StreamParams& stream) {
  DRELL_CHECK_THREAD(worker_checker_);
  // The media channel decides first: a stream it refuses does not get into the filter.
  if (!media_channel_->AddRecvStream(stream)) return false;
  return ssrc_filter_.AddStream(stream);
}

bool BaseChannel::RemoveRecvStreamOnWorker(uint32_t ssrc) {
  DRELL_CHECK_THREAD(worker_checker_);
  // Removed from the filter first and whatever the media channel answers, so a refusal there does
  // not leave the SSRC in the filter. The result is the media channel's alone.
  ssrc_filter_.RemoveStream(ssrc);
  return media_channel_->RemoveRecvStream(ssrc);
}

bool BaseChannel::SetMaxSendBandwidthOnWorker(int max_bandwidth) {
  return media_channel_->SetSendBandwidth(true, max_bandwidth);
}

// Answers -1 when the transport asked for is not attached, as with RTCP after
// SetRtcpTransportChannel(nullptr).
int BaseChannel::SetOption(SocketType type, drell_base::Socket::Option opt, int value) {
  switch (type) {
    case ST_RTP:
      return transport_channel_ ? transport_channel_->SetOption(opt, value) : -1;
    case ST_RTCP:
      return rtcp_transport_channel_ ? rtcp_transport_channel_->SetOption(opt, value) : -1;
    default:
      return -1;
  }
}

// Translates a session state into the description to apply, the side it belongs to and the step of
// the negotiation. Sent states use the local description and received states the remote one; the
// defaults already describe a sent offer, so each case sets only what differs. A received
// provisional accept, for example, gives the remote description, CA_PRANSWER and
// MSG_SETREMOTECONTENT.
void BaseChannel::OnSessionState(BaseSession* session, BaseSession::State state) {
  const SessionDescription* sdesc = nullptr;
  ContentAction action = CA_OFFER;
  uint32_t message = MSG_SETLOCALCONTENT;
  // Switched on as an int because the two provisional states are constants from outside
  // BaseSession.
  switch (static_cast<int>(state)) {
    case BaseSession::STATE_SENT_INITIATE:
      sdesc = session->local_description();
      break;
    case kSessionStateSentPrAccept:
      sdesc = session->local_description();
      action = CA_PRANSWER;
      break;
    case BaseSession::STATE_SENT_ACCEPT:
      sdesc = session->local_description();
      action = CA_ANSWER;
      break;
    case BaseSession::STATE_RECEIVED_INITIATE:
      sdesc = session->remote_description();
      message = MSG_SETREMOTECONTENT;
      break;
    case kSessionStateReceivedPrAccept:
      sdesc = session->remote_description();
      action = CA_PRANSWER;
      message = MSG_SETREMOTECONTENT;
      break;
    case BaseSession::STATE_RECEIVED_ACCEPT:
      sdesc = session->remote_description();
      action = CA_ANSWER;
      message = MSG_SETREMOTECONTENT;
      break;
    default:
      return;
  }
  const ContentInfo* content = GetFirstContent(sdesc);
  // A missing or rejected content is not an error: the channel keeps what was applied before.
  if (content == nullptr || content->description == nullptr || content->rejected) return;
  SetContentData data(static_cast<const MediaContentDescription*>(content->description), action);
  worker_thread_->Send(this, message, &data);
  if (!data.result) {
    LOG(LS_WARNING) << "Failed to apply " << (message == MSG_SETLOCALCONTENT ? "local" : "remote")
                    << " content of " << content_name_ << " for action " << static_cast<int>(action);
    session->SetError(static_cast<BaseSession::Error>(kSessionErrorContent));
  }
}

void BaseChannel::OnWritableState(TransportChannel* channel) {
  DRELL_CHECK_THREAD(worker_checker_);
  (void)channel;
  // Both transports are examined whichever of them signalled. Without an RTCP transport, RTP
  // decides alone; with one, a writable RTP and an unwritable RTCP count as not writable. Repeated
  // signals do no harm, as the two methods called here ignore a state that is already set.
  if (transport_channel_ && transport_channel_->writable() &&
      (rtcp_transport_channel_ == nullptr || rtcp_transport_channel_->writable())) {
    ChannelWritable();
  } else {
    ChannelNotWritable();
  }
}

void BaseChannel::OnTransportSendError(TransportChannel* channel, int error) {
  // The media channel of a packet that hopped to the worker has its answer
  // already; the failure is counted here, and logged when it changes.
  ++send_error_count_;
  // Only a change of error is logged, so a long outage does not flood the log. Errors 5, 5, 7, 5
  // on a new channel count four failures and log three.
  if (error != last_send_error_) {
    LOG(LS_WARNING) << "Failed to send on " << content_name_ << " component " << channel->component()
                    << ", error " << error;
  }
  last_send_error_ = error;
}

void BaseChannel::ChannelWritable() {
  if (writable_) return;
  // The keys were set up the first time, so a transport that comes back only needs the flag and
  // the state change.
  if (was_ever_writable_) {
    writable_ = true;
    ChangeState();
    return;
  }
  // Must succeed before either flag is set, because was_ever_writable_ is what opens sending in
  // IsReadyToSend. After a failure both flags stay false, and the next writable signal tries the
  // keys again.
  if (!SetupDtlsSrtpKeys(false) || (rtcp_transport_channel_ && !SetupDtlsSrtpKeys(true))) {
    SessionErrorMessageData data(kSessionErrorDtlsSrtp);
    session_->signaling_thread()->Send(this, MSG_SESSION_ERROR, &data);
    return;
  }
  was_ever_writable_ = true;
  writable_ = true;
  ChangeState();
}

// Leaves was_ever_writable_ set, so the keys are not derived again when the transport recovers.
void BaseChannel::ChannelNotWritable() {
  if (!writable_) return;
  writable_ = false;
  ChangeState();
}

bool BaseChannel::SetupDtlsSrtpKeys(bool rtcp) {
  TransportChannel* channel = rtcp ? rtcp_transport_channel_ : transport_channel_;
  // Without DTLS there is nothing to derive. That counts as success, so the channel can still
  // become writable, and dtls_keyed_ stays unchanged.
  if (!channel->IsDtlsActive()) return true;
  std::string cipher;
  // DTLS without an agreed SRTP suite is a failure, since the filter needs the suite along with
  // the keys.
  if (!channel->GetSrtpCipher(&cipher)) return false;
  uint8_t material[(kSrtpKeyLen + kSrtpSaltLen) * 2];
  if (!channel->ExportKeyingMaterial(kDtlsSrtpExporterLabel, nullptr, 0, false, material, sizeof(material))) {
    return false;
  }
  // RFC 5764: client key, server key, client salt, server salt.
  std::vector<uint8_t> client_key(material, material + kSrtpKeyLen);
  // With 16-byte keys and 14-byte salts the 60 bytes divide into client key 0 to 15, server key 16
  // to 31, client salt 32 to 45 and server salt 46 to 59.
  std::vector<uint8_t> server_key(material + kSrtpKeyLen, material + 2 * kSrtpKeyLen);
  // The filter takes key and salt as one buffer, so each salt is appended to its own key, giving
  // 30 bytes a side.
  client_key.insert(client_key.end(), material + 2 * kSrtpKeyLen, material + 2 * kSrtpKeyLen + kSrtpSaltLen);
  server_key.insert(server_key.end(), material + 2 * kSrtpKeyLen + kSrtpSaltLen, material + sizeof(material));
  const bool controlling = channel->GetIceRole() == ICEROLE_CONTROLLING;
  const std::vector<uint8_t>& send_key = controlling ? server_key : client_key;
  const std::vector<uint8_t>& recv_key = controlling ? client_key : server_key;
  const int len = static_cast<int>(send_key.size());
  // RTP and RTCP are keyed separately, each from its own transport's DTLS session, with the same
  // suite for both directions.
  bool ret = rtcp ? srtp_filter_.SetRtcpParams(cipher, send_key.data(), len, cipher, recv_key.data(), len)
                  : srtp_filter_.SetRtpParams(cipher, send_key.data(), len, cipher, recv_key.data(), len);
  if (ret) dtls_keyed_ = true;
  return ret;
}

// Most data passed in here belongs to a caller that is blocked in Send and reads the result
// afterwards, so those cases fill in the result and delete nothing.
void BaseChannel::OnMessage(drell_base::Message* pmsg) {
  DRELL_CHECK_THREAD(worker_checker_);
  switch (pmsg->message_id) {
    case MSG_ENABLE:
      EnableOnWorker(true);
      break;
    case MSG_DISABLE:
      EnableOnWorker(false);
      break;
    case MSG_MUTESTREAM: {
      MuteStreamData* data = static_cast<MuteStreamData*>(pmsg->pdata);
      data->result = MuteStreamOnWorker(data->ssrc, data->mute);
      break;
    }
    case MSG_ADDRECVSTREAM: {
      StreamMessageData* data = static_cast<StreamMessageData*>(pmsg->pdata);
      data->result = AddRecvStreamOnWorker(data->stream);
      break;
    }
    case MSG_REMOVERECVSTREAM: {
      SsrcMessageData* data = static_cast<SsrcMessageData*>(pmsg->pdata);
      data->result = RemoveRecvStreamOnWorker(data->ssrc);
      break;
    }
    case MSG_SETLOCALCONTENT: {
      SetContentData* data = static_cast<SetContentData*>(pmsg->pdata);
      data->result = ApplyLocalContent(data->content, data->action);
      break;
    }
    case MSG_SETREMOTECONTENT: {
      SetContentData* data = static_cast<SetContentData*>(pmsg->pdata);
      data->result = ApplyRemoteContent(data->content, data->action);
      break;
    }
    // Packets are the exception on ownership: their data is on the heap, and it is deleted here
    // once the packet has been handed on. The message id alone tells RTCP from RTP.
    case MSG_RTPPACKET:
    case MSG_RTCPPACKET: {
      PacketMessageData* data = static_cast<PacketMessageData*>(pmsg->pdata);
      SendPacketOnWorker(pmsg->message_id == MSG_RTCPPACKET, &data->packet);
      delete data;
      break;
    }
    case MSG_FIRSTPACKETRECEIVED:
      SignalFirstPacketReceived(this);
      break;
    case MSG_SESSION_ERROR: {
      SessionErrorMessageData* data = static_cast<SessionErrorMessageData*>(pmsg->pdata);
      session_->SetError(static_cast<BaseSession::Error>(data->error));
      break;
    }
    default:
      break;
  }
}

}  // namespace corvid
