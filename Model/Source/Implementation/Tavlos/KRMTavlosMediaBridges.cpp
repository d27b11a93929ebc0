// The media session's receivers: connection statistics, the call's session
// state, streams, audio levels and current speaker, the media session
// client's calls, and the session manager's new sessions. Each turns one
// signal into one message of the call model, on the signaling thread where
// the signal fires.
#include <cstring>

#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "libdrellmobile/media/currentspeakermonitor.h"
#include "libdrellmobile/p2p/candidate.h"

namespace {

// An unknown type becomes 0 rather than an error, so the rest of the sample is still logged.
int32_t candidateTypeCode(const std::string& type) {
  if (type == "local") return 1;
  if (type == "stun") return 2;
  if (type == "relay") return 3;
  return 0;
}

// Shifted by one so that 0 can mean an unknown name: the enum's value 0 is reported as 1.
int32_t protocolCode(const std::string& name) {
  corvid::ProtocolType proto;
  if (!corvid::StringToProto(name.c_str(), &proto)) return 0;
  return static_cast<int32_t>(proto) + 1;
}

}  // namespace

// Yields at most one sample, from the first connection marked best. An empty list, or one with no
// best connection, gives nullopt and nothing is logged.
std::optional<TavloConnectionSample> TavloStatsMonitor::sampleFromInfos(uint32_t mediaType,
                                                                       const corvid::ConnectionInfos& infos) {
  for (const corvid::ConnectionInfo& info : infos) {
    if (!info.best_connection) continue;
    TavloConnectionSample s;
    s.mediaType = mediaType;
    s.localType = candidateTypeCode(info.local_candidate.type());
    s.localAddress = info.local_candidate.address().ToString();
    s.localProtocol = protocolCode(info.local_candidate.protocol());
    s.remoteType = candidateTypeCode(info.remote_candidate.type());
    s.remoteAddress = info.remote_candidate.address().ToString();
    s.remoteProtocol = protocolCode(info.remote_candidate.protocol());
    // Taken as the connection gives them: the "bitrates" are bytes a second.
    s.receivedBytes = static_cast<int32_t>(info.recv_total_bytes);
    // Multiply by eight for bits: a value of 16000 here is 128 kilobits a second.
    s.receivedBitrate = static_cast<int32_t>(info.recv_bytes_second);
    s.sentBytes = static_cast<int32_t>(info.sent_total_bytes);
    s.sentBitrate = static_cast<int32_t>(info.sent_bytes_second);
    s.rtt = static_cast<int32_t>(info.rtt);
    s.flags = 0;
    return s;
  }
  return std::nullopt;
}

// The call is looked up first, so a late signal costs no work on the list once the call has gone.
void TavloStatsMonitor::log(uint32_t mediaType, const corvid::ConnectionInfos& infos) {
  auto tavlo = tavlo_.lock();
  if (!tavlo) return;
  if (auto sample = sampleFromInfos(mediaType, infos)) tavlo->logTavloConnectionSample(*sample);
}

void TavloStatsMonitor::OnVoiceConnectionMonitor(corvid::Call*, const corvid::ConnectionInfos& infos) {
  // Media type 1 marks voice samples and 2, below, video samples. This number is what tells them
  // apart, as both take the same path.
  log(1, infos);
}

void TavloStatsMonitor::OnVideoConnectionMonitor(corvid::Call*, const corvid::ConnectionInfos& infos) {
  log(2, infos);
}

// The receivers hold the call weakly, so a signal that outlives it is dropped. The locked pointer
// keeps the call alive until its handler returns.
void KRMVideoSessionCallbackHandler::OnAudioMonitor(corvid::Call* call, const corvid::AudioInfo& info) {
  if (auto tavlo = tavlo_.lock()) tavlo->audioMonitorForCall_didReceiveInfo(call, info);
}

void KRMVideoSessionCallbackHandler::OnSpeakerUpdate(corvid::CurrentSpeakerMonitor*, uint32_t ssrc) {
  if (auto tavlo = tavlo_.lock()) tavlo->currentSpeakerDidChangeTo(ssrc);
}

void KRMVideoSessionCallbackHandler::OnMediaStreamsUpdate(corvid::Call*, corvid::Session*,
                                                          const corvid::MediaStreams& added,
                                                          const corvid::MediaStreams&) {
  // Only the added streams are handed on; the removed ones, the last argument, are left out, so
  // the model cannot learn of departures from this message.
  if (auto tavlo = tavlo_.lock()) tavlo->mediaSourcesDidUpdate(added);
}

void KRMVideoSessionCallbackHandler::OnSessionState(corvid::Call* call, corvid::Session* session,
                                                    corvid::BaseSession::State state) {
  // The state travels as a plain integer, so the receiving side has to compare it with the values
  // of corvid::BaseSession::State.
  if (auto tavlo = tavlo_.lock()) tavlo->jingleSession_didStateChange_call(session, static_cast<int32_t>(state), call);
}

void KRMVideoSessionCallbackHandler::OnRemoveSession(corvid::Call* call, corvid::Session* session) {
  if (auto tavlo = tavlo_.lock()) tavlo->didRemoveSession_call(session, call);
}

// The pointer is passed on without ownership. OnCallDestroy is the matching end, after which it
// must not be used.
void KRMCallChangedHandler::OnCallCreate(corvid::Call* call) {
  if (auto tavlo = tavlo_.lock()) tavlo->didCreateCall(call);
}

void KRMCallChangedHandler::OnCallDestroy(corvid::Call* call) {
  if (auto tavlo = tavlo_.lock()) tavlo->didDestroyCall(call);
}

// Sets the protocol as soon as a session appears, whichever way the flag says it began, so that
// its signaling is written as Jingle. No call is needed for this, so no weak reference is taken.
void SessionCreatedHandler::OnSessionCreate(corvid::Session* session, bool) {
  if (session != nullptr) session->set_current_protocol(corvid::PROTOCOL_JINGLE);
}
