/*
 * Carries a call's voice between the network interface and the voice engine. One default engine
 * channel sends, and also receives until conference mode gives remote SSRCs channels of their own,
 * kept in a map from SSRC to channel number. Incoming packets are routed through that map, while
 * outgoing ones come back from the engine through SendPacket and SendRTCPPacket. Playout and
 * sending each keep a wanted state beside the actual one, so a wish made before a send stream
 * exists is carried out when the stream is added. The map's lock is taken again by nested calls on
 * the same thread, so it must stay re-entrant.
 */
#include "libdrellmobile/media/ostravoicemediachannel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "libdrellmobile/media/ostrasoundclip.h"
#include "libdrellmobile/media/ostravoiceengine.h"
#include "libdrellmobile/media/rtputils.h"

namespace corvid {

namespace {

// Used both for tones sent to the far end and for tones played locally.
constexpr int kDtmfAttenuationDb = 10;

// The SSRC of an RTP or RTCP packet; 0 when the packet is too short.
uint32_t ParseSsrc(const drell_base::Buffer* packet, bool rtcp) {
  // An SSRC of 0 doubles as "unknown": the receive paths then end up on the default channel unless
  // 0 itself was mapped to a separate one.
  uint32_t ssrc = 0;
  if (!packet) return 0;
  const bool ok = rtcp ? GetRtcpSsrc(packet->data(), packet->length(), &ssrc)
                       : GetRtpSsrc(packet->data(), packet->length(), &ssrc);
  return ok ? ssrc : 0;
}

}  // namespace

// The engine is told of this channel even when no engine channel could be created, because the
// destructor unregisters it in every case. After such a failure voe_channel() stays -1 and
// transport_registered_ stays false, and the destructor tests both before it undoes anything.
OstraVoiceMediaChannel::OstraVoiceMediaChannel(OstraVoiceEngine* engine)
    : OstraMediaChannel<VoiceMediaChannel, OstraVoiceEngine>(engine),
      sequence_number_(-1),
      dtmf_allowed_(false),
      desired_playout_(false),
      playout_(false),
      desired_send_(SEND_NOTHING),
      send_(SEND_NOTHING),
      send_ssrc_(0),
      default_receive_ssrc_(0),
      transport_registered_(false) {
  VoEWrapper* voe = engine->voe();
  set_voe_channel(voe->base()->CreateChannel());
  engine->RegisterChannel(this);
  if (voe_channel() == -1) return;
  // Without the transport the engine would send on its own sockets, or not
  // at all: such a channel is no use to the call.
  transport_registered_ = voe->network()->SetExternalTransport(voe_channel(), *this) != -1;
  voe->rtp()->SetRTCPStatus(voe_channel(), true);
  // Payload types are cleared first, so the channel starts with no numbers but those set on it
  // later.
  ResetRecvCodecs(voe_channel());
  voe->dtmf()->SetDtmfFeedbackStatus(false, false);
}

// Takes the channel apart in order: the default transport is withdrawn first, then the engine's
// registration, then the separate receive channels, and the default channel last. The default
// channel must outlive the others because removing the last receive stream may restart playout on
// it. The ringback stream is a member and is freed only after this body, when the channels that
// may be playing it have been deleted.
OstraVoiceMediaChannel::~OstraVoiceMediaChannel() {
  VoEWrapper* voe = engine()->voe();
  if (voe_channel() != -1 && transport_registered_) voe->network()->DeRegisterExternalTransport(voe_channel());
  engine()->UnregisterChannel(this);
  // Each round fetches the first key afresh, since RemoveRecvStream erases from the map and would
  // invalidate an iterator held across the call.
  for (;;) {
    uint32_t ssrc;
    {
      drell_base::CritScope lock(&mux_channels_cs_);
      if (mux_channels_.empty()) break;
      ssrc = mux_channels_.begin()->first;
    }
    // When the engine refuses to delete a channel, RemoveRecvStream leaves its entry in place.
    // Erasing it here is what lets the loop end.
    if (!RemoveRecvStream(ssrc)) {
      drell_base::CritScope lock(&mux_channels_cs_);
      mux_channels_.erase(ssrc);
    }
  }
  if (voe_channel() != -1) voe->base()->DeleteChannel(voe_channel());
}

// Gives every codec the engine can describe the payload type -1 on this channel. It has to run
// before real payload types are set, as it would overwrite them. A codec that cannot be read is
// skipped, but the first refused setting ends the pass.
void OstraVoiceMediaChannel::ResetRecvCodecs(int channel) {
  ostra::VoECodec* codec_api = engine()->voe()->codec();
  const int ncodecs = codec_api->NumOfCodecs();
  for (int i = 0; i < ncodecs; ++i) {
    ostra::CodecInst inst;
    if (codec_api->GetCodec(i, inst) == -1) continue;
    inst.pltype = -1;
    if (codec_api->SetRecPayloadType(channel, inst) == -1) break;
  }
}

// An unset option counts as off, so receive streams share the default channel unless the
// conference option is set.
bool OstraVoiceMediaChannel::InConferenceMode() const {
  return options_.conference_mode.GetWithDefaultIfUnset(false);
}

// Looks in the map first, then compares with the default stream's SSRC, and gives -1 for a
// stranger. Before a default stream is added its SSRC is 0, so asking for 0 then yields the
// default channel.
int OstraVoiceMediaChannel::GetReceiveChannelNum(uint32_t ssrc) {
  drell_base::CritScope lock(&mux_channels_cs_);
  auto it = mux_channels_.find(ssrc);
  if (it != mux_channels_.end()) return it->second;
  return ssrc == default_receive_ssrc_ ? voe_channel() : -1;
}

size_t OstraVoiceMediaChannel::receive_channel_count() {
  drell_base::CritScope lock(&mux_channels_cs_);
  return mux_channels_.size();
}

void OstraVoiceMediaChannel::OnPacketReceived(drell_base::Buffer* packet) {
  int which = GetReceiveChannelNum(ParseSsrc(packet, false));
  // Packets from an unknown SSRC are not dropped but go to the default channel, so media that
  // arrives before its stream is announced still reaches the engine.
  if (which == -1) which = voe_channel();
  VoEWrapper* voe = engine()->voe();
  if (voe->file() && ringback_channels_.count(which)) {
    // The far end is heard: its ringback ends.
    if (voe->file()->IsPlayingFileLocally(which) == 1) voe->file()->StopPlayingFileLocally(which);
    ringback_channels_.erase(which);
  }
  voe->network()->ReceivedRTPPacket(which, packet->data(), static_cast<unsigned int>(packet->length()));
}

void OstraVoiceMediaChannel::OnRtcpReceived(drell_base::Buffer* packet) {
  int which = GetReceiveChannelNum(ParseSsrc(packet, true));
  if (which == -1) which = voe_channel();
  engine()->voe()->network()->ReceivedRTCPPacket(which, packet->data(),
                                                 static_cast<unsigned int>(packet->length()));
}

// Sets the SSRC on the default channel and on the separate receive channels before recording it. A
// nonzero send_ssrc_ is the mark that a send stream exists, and it is written only after the
// engine has accepted the SSRC and the CNAME.
bool OstraVoiceMediaChannel::AddSendStream(const StreamParams& sp) {
  if (send_ssrc_ != 0) return false;  // one sending stream only
  const uint32_t ssrc = sp.first_ssrc();
  ostra::VoERTP_RTCP* rtp = engine()->voe()->rtp();
  if (rtp->SetLocalSSRC(voe_channel(), ssrc) == -1) return false;
  {
    // Receive channels report with the sender's SSRC.
    drell_base::CritScope lock(&mux_channels_cs_);
    for (const auto& entry : mux_channels_)
      if (rtp->SetLocalSSRC(entry.second, ssrc) != 0) return false;
  }
  if (rtp->SetRTCP_CNAME(voe_channel(), sp.cname.c_str()) == -1) return false;
  send_ssrc_ = ssrc;
  // Carries out a SetSend that came before the stream: it had only stored its flag in
  // desired_send_.
  if (desired_send_ != send_) return ChangeSend(desired_send_);
  return true;
}

// Stops sending but leaves desired_send_ alone, so adding another send stream resumes what was
// last asked for.
bool OstraVoiceMediaChannel::RemoveSendStream(uint32_t ssrc) {
  if (ssrc != send_ssrc_) return false;
  send_ssrc_ = 0;
  ChangeSend(SEND_NOTHING);
  return true;
}

// Outside conference mode this only notes which SSRC the default channel serves, and a later call
// replaces it. In conference mode the stream gets its own engine channel with the transport, local
// SSRC and receive codecs set up before it enters the map. A failure in those steps deletes the
// new channel again, so the map never holds a half-prepared one.
bool OstraVoiceMediaChannel::AddRecvStream(const StreamParams& sp) {
  drell_base::CritScope lock(&mux_channels_cs_);
  if (!InConferenceMode()) {
    default_receive_ssrc_ = sp.first_ssrc();
    return true;
  }
  // A separate channel serves exactly one SSRC, so grouped SSRCs and an SSRC already in the map
  // are refused.
  if (sp.ssrcs.size() != 1 || mux_channels_.count(sp.first_ssrc())) return false;
  VoEWrapper* voe = engine()->voe();
  const int channel = voe->base()->CreateChannel();
  if (channel == -1) return false;
  if (voe->network()->SetExternalTransport(channel, *this) == -1) {
    voe->base()->DeleteChannel(channel);
    return false;
  }
  unsigned int local_ssrc = 0;
  // The new channel takes the default channel's local SSRC, so its receiver reports carry the
  // sender's identity. A send stream added later updates it through AddSendStream.
  if (voe->rtp()->GetLocalSSRC(voe_channel(), local_ssrc) == -1 ||
      voe->rtp()->SetLocalSSRC(channel, local_ssrc) == -1) {
    voe->network()->DeRegisterExternalTransport(channel);
    voe->base()->DeleteChannel(channel);
    return false;
  }
  ResetRecvCodecs(channel);
  for (const AudioCodec& codec : recv_codecs_) {
    ostra::CodecInst inst;
    if (!engine()->FindOstraCodec(codec, &inst)) continue;
    inst.pltype = codec.id;
    inst.rate = 0;
    // The lookup gets its own copy, so inst keeps the payload type and zero rate set above. Only
    // codecs the default channel already accepts are carried over, and one it does not know is
    // passed by without failing.
    ostra::CodecInst known = inst;
    if (voe->codec()->GetRecPayloadType(voe_channel(), known) != -1 &&
        voe->codec()->SetRecPayloadType(channel, inst) == -1) {
      voe->network()->DeRegisterExternalTransport(channel);
      voe->base()->DeleteChannel(channel);
      return false;
    }
  }
  // The first separate stream takes the place of the default channel's
  // playout.
  if (mux_channels_.empty() && playout_) SetPlayout(voe_channel(), false);
  mux_channels_[sp.first_ssrc()] = channel;
  // The new channel follows the current playout state, so a stream that joins during playout is
  // heard at once and one that joins before waits for ChangePlayout.
  return SetPlayout(channel, playout_);
}

bool OstraVoiceMediaChannel::RemoveRecvStream(uint32_t ssrc) {
  drell_base::CritScope lock(&mux_channels_cs_);
  auto it = mux_channels_.find(ssrc);
  // Removing an unknown SSRC succeeds, which also covers streams served by the default channel, as
  // they have no entry in the map.
  if (it == mux_channels_.end()) return true;
  VoEWrapper* voe = engine()->voe();
  const int channel = it->second;
  voe->network()->DeRegisterExternalTransport(channel);
  if (voe->base()->DeleteChannel(channel) == -1) return false;
  ringback_channels_.erase(channel);
  mux_channels_.erase(it);
  // With the last separate stream gone, the default channel takes playout back, the reverse of
  // what AddRecvStream did for the first one.
  if (mux_channels_.empty() && playout_) SetPlayout(voe_channel(), true);
  return true;
}

// Works on a single engine channel and leaves playout_ alone. Only a failed start is reported;
// stopping counts as done whatever the engine answers.
bool OstraVoiceMediaChannel::SetPlayout(int channel, bool playout) {
  ostra::VoEBase* base = engine()->voe()->base();
  if (playout) return base->StartPlayout(channel) != -1;
  base->StopPlayout(channel);
  return true;
}

bool OstraVoiceMediaChannel::SetPlayout(bool playout) {
  desired_playout_ = playout;
  return ChangePlayout(playout);
}

// Switches the default channel only while there are no separate streams, and otherwise the
// separate ones, so the two are not played together. The first failure ends the loop and leaves
// playout_ as it was, so the same request can be tried again instead of being taken as already
// done.
bool OstraVoiceMediaChannel::ChangePlayout(bool playout) {
  if (playout_ == playout) return true;
  drell_base::CritScope lock(&mux_channels_cs_);
  bool result = true;
  if (mux_channels_.empty()) result = SetPlayout(voe_channel(), playout);
  for (auto it = mux_channels_.begin(); it != mux_channels_.end() && result; ++it)
    result = SetPlayout(it->second, playout);
  if (result) playout_ = playout;
  return result;
}

// Without a send stream the flag is only remembered and the call succeeds; AddSendStream acts on
// it later.
bool OstraVoiceMediaChannel::SetSend(SendFlags flag) {
  desired_send_ = flag;
  if (send_ssrc_ != 0) return ChangeSend(flag);
  return true;
}

void OstraVoiceMediaChannel::RestoreSequenceNumber() {
  // The voice engine reports this as not supported; a new send stream then
  // starts its numbers afresh.
  const int last = sequence_number_.load();
  // -1 means that nothing has been sent yet, so there is no number to go on from. The mask wraps
  // at 16 bits: after 65535 the next number is 0. A value such as 40000 turns negative in the
  // short but keeps the same 16 bits.
  if (last != -1)
    engine()->voe()->sync()->SetInitSequenceNumber(voe_channel(), static_cast<short>((last + 1) & 0xFFFF));
}

// Moves the engine from one send state to another and records the new state only when the steps
// have succeeded. Asking for the current state does nothing, so options changed while sending must
// reach the engine through SetOptions instead.
bool OstraVoiceMediaChannel::ChangeSend(SendFlags send) {
  if (send_ == send) return true;
  VoEWrapper* voe = engine()->voe();
  if (send == SEND_MICROPHONE) {
    // This channel's options go to the engine before sending starts, so the first microphone audio
    // is already processed with them. The stop branch takes them off again.
    engine()->SetOptionOverrides(options_);
    RestoreSequenceNumber();
    if (voe->base()->StartSend(voe_channel()) == -1) return false;
    if (voe->file() && voe->file()->StopPlayingFileAsMicrophone(voe_channel()) == -1) return false;
  } else if (send == SEND_RINGBACKTONE) {
    if (!ringback_tone_ || !voe->file()) return false;
    // The tone replaces the microphone before sending starts, so no live microphone sound goes out
    // ahead of it. The SEND_MICROPHONE branch ends this playback.
    if (voe->file()->StartPlayingFileAsMicrophone(voe_channel(), ringback_tone_.get(), false,
                                                  ostra::kFileFormatPcm16kHz, 1.0f) == -1)
      return false;
    RestoreSequenceNumber();
    if (voe->base()->StartSend(voe_channel()) == -1) return false;
  } else {
    voe->base()->StopSend(voe_channel());
    engine()->ClearOptionOverrides();
  }
  send_ = send;
  return true;
}

// Needs a send codec to judge against. An automatic or non-positive rate is accepted and changes
// nothing. A multi-rate codec is set again with the new rate, while a fixed-rate one only passes
// if it fits: at a codec rate of 64000, a limit of 50000 is refused and 64000 is accepted.
bool OstraVoiceMediaChannel::SetSendBandwidth(bool autobw, int bps) {
  if (!send_codec_) return false;
  if (autobw || bps <= 0) return true;
  if (OstraVoiceEngine::IsCodecMultiRate(*send_codec_)) {
    ostra::CodecInst codec = *send_codec_;
    codec.rate = bps;
    return SetSendCodec(codec);
  }
  return bps >= send_codec_->rate;
}

bool OstraVoiceMediaChannel::MuteStream(uint32_t ssrc, bool muted) {
  // An SSRC of 0 stands for the channel's own send stream.
  if (ssrc != 0 && ssrc != send_ssrc_) return false;
  return engine()->voe()->volume()->SetInputMute(voe_channel(), muted) != -1;
}

bool OstraVoiceMediaChannel::SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) { return true; }

bool OstraVoiceMediaChannel::SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) {
  auto it = std::find_if(extensions.begin(), extensions.end(),
                         [](const RtpHeaderExtension& e) { return e.uri == kRtpAudioLevelHeaderExtension; });
  if (it == extensions.end()) return true;
  return it->id >= 1 && it->id <= 255;
}

// Lists separate receive streams only, since the default channel has no entry in the map. Streams
// that are silent or whose level cannot be read are left out.
bool OstraVoiceMediaChannel::GetActiveStreams(AudioStreamLevels* actives) {
  actives->clear();
  drell_base::CritScope lock(&mux_channels_cs_);
  for (const auto& entry : mux_channels_) {
    unsigned int ulevel = 0;
    const int level = engine()->voe()->volume()->GetSpeechOutputLevel(entry.second, ulevel) != -1
                          ? static_cast<int>(ulevel)
                          : -1;
    if (level > 0) actives->push_back(std::make_pair(entry.first, level));
  }
  return true;
}

// A failed reading counts as -1, so it never hides a real level, and the result is -1 only when no
// channel could be read.
int OstraVoiceMediaChannel::GetOutputLevel() {
  ostra::VoEVolumeControl* volume = engine()->voe()->volume();
  auto level_of = [volume](int channel) {
    unsigned int ulevel = 0;
    return volume->GetSpeechOutputLevel(channel, ulevel) != -1 ? static_cast<int>(ulevel) : -1;
  };
  int highest = level_of(voe_channel());
  drell_base::CritScope lock(&mux_channels_cs_);
  for (const auto& entry : mux_channels_) highest = std::max(highest, level_of(entry.second));
  return highest;
}

int OstraVoiceMediaChannel::GetTimeSinceLastTyping() {
  int seconds = 0;
  if (engine()->voe()->processing()->TimeSinceLastTyping(seconds) == -1) return -1;
  // The engine counts in seconds and callers get milliseconds: 3 becomes 3000. The -1 for a
  // failure is returned unscaled.
  return seconds * 1000;
}

void OstraVoiceMediaChannel::SetTypingDetectionParameters(int time_window, int cost_per_typing,
                                                          int reporting_threshold, int penalty_decay,
                                                          int type_event_delay) {
  engine()->voe()->processing()->SetTypingDetectionParameters(time_window, cost_per_typing, reporting_threshold,
                                                              penalty_decay, type_event_delay);
}

bool OstraVoiceMediaChannel::SetOutputScaling(uint32_t ssrc, double left, double right) {
  drell_base::CritScope lock(&mux_channels_cs_);
  std::vector<int> channels;
  // An SSRC of 0 addresses the default channel and all separate ones together. GetOutputScaling
  // reads 0 as the default channel alone.
  if (ssrc == 0) {
    channels.push_back(voe_channel());
    for (const auto& entry : mux_channels_) channels.push_back(entry.second);
  } else {
    const int channel = GetReceiveChannelNum(ssrc);
    if (channel == -1) return false;
    channels.push_back(channel);
  }
  // The louder side becomes the channel's volume and both sides are expressed relative to it as
  // pan. Left 0.5 and right 0.25 give a scale of 0.5 with pans 1.0 and 0.5. Near zero the division
  // is skipped, as it would blow up or divide by zero.
  const float scale = static_cast<float>(std::max(left, right));
  if (scale > 0.0001f) {
    left /= scale;
    right /= scale;
  }
  ostra::VoEVolumeControl* volume = engine()->voe()->volume();
  for (int channel : channels) {
    if (volume->SetChannelOutputVolumeScaling(channel, scale) == -1) return false;
    volume->SetOutputVolumePan(channel, static_cast<float>(left), static_cast<float>(right));
  }
  return true;
}

bool OstraVoiceMediaChannel::GetOutputScaling(uint32_t ssrc, double* left, double* right) {
  if (!left || !right) return false;
  drell_base::CritScope lock(&mux_channels_cs_);
  const int channel = ssrc == 0 ? voe_channel() : GetReceiveChannelNum(ssrc);
  if (channel == -1) return false;
  ostra::VoEVolumeControl* volume = engine()->voe()->volume();
  float scaling = 0.0f;
  if (volume->GetChannelOutputVolumeScaling(channel, scaling) == -1) return false;
  float left_pan = 1.0f, right_pan = 1.0f;
  // Panning that cannot be read counts as centred, so both sides report the plain volume.
  // Multiplying back undoes the split made in SetOutputScaling: 0.5 with pans 1.0 and 0.5 gives
  // 0.5 and 0.25.
  if (volume->GetOutputVolumePan(channel, left_pan, right_pan) == -1) left_pan = right_pan = 1.0f;
  *left = scaling * left_pan;
  *right = scaling * right_pan;
  return true;
}

bool OstraVoiceMediaChannel::SetRingbackTone(const char* buf, int len) {
  // A negative length is taken as 0, because the cast to size_t would otherwise turn it into a
  // huge size.
  ringback_tone_ = std::make_unique<OstraSoundclipStream>(buf, static_cast<size_t>(std::max(len, 0)));
  ringback_tone_->set_loop(true);
  return true;
}

bool OstraVoiceMediaChannel::PlayRingbackTone(uint32_t ssrc, bool play, bool loop) {
  ostra::VoEFile* file = engine()->voe()->file();
  if (!ringback_tone_ || !file) return false;
  const int channel = ssrc == 0 ? voe_channel() : GetReceiveChannelNum(ssrc);
  if (channel == -1) return false;
  if (play) {
    ringback_tone_->set_loop(loop);
    // The one tone object serves every playback, so it is rewound to start from the beginning each
    // time.
    ringback_tone_->Rewind();
    if (file->StartPlayingFileLocally(channel, ringback_tone_.get(), ostra::kFileFormatPcm16kHz, 1.0f, 0, 0) == -1)
      return false;
    // Remembering the channel lets OnPacketReceived stop the tone when the first RTP packet for it
    // arrives.
    ringback_channels_.insert(channel);
  } else {
    // Stops only a tone that is still playing, so stopping one that has ended by itself, or was
    // ended by arriving media, also succeeds.
    if (file->IsPlayingFileLocally(channel) == 1 && file->StopPlayingFileLocally(channel) == -1) return false;
    ringback_channels_.erase(channel);
  }
  return true;
}

bool OstraVoiceMediaChannel::CanInsertDtmf() { return dtmf_allowed_; }

bool OstraVoiceMediaChannel::InsertDtmf(uint32_t ssrc, int event, int duration, int flags) {
  if (!dtmf_allowed_) return false;
  // Reset and pause events carry nothing to send.
  if (event == -2 || event == -1) return true;
  VoEWrapper* voe = engine()->voe();
  // Sending and local playing are separate flags and may both be set. Sending comes first, and if
  // it fails the tone is not played locally either.
  if (flags & DF_SEND) {
    if (ssrc != 0 && ssrc != send_ssrc_) return false;
    if (voe->dtmf()->SendTelephoneEvent(voe_channel(), event, true, duration, kDtmfAttenuationDb) == -1)
      return false;
  }
  if (flags & DF_PLAY) return voe->dtmf()->PlayDtmfTone(event, duration, kDtmfAttenuationDb) != -1;
  return true;
}

// Appends one sender entry from the default channel and one entry for each receive channel that
// can be read; earlier contents of info stay. It fails, with nothing appended, only when the
// default channel's statistics or local SSRC are unavailable.
bool OstraVoiceMediaChannel::GetStats(VoiceMediaInfo* info) {
  VoEWrapper* voe = engine()->voe();
  ostra::CallStatistics cs;
  unsigned int local_ssrc = 0;
  if (voe->rtp()->GetRTCPStatistics(voe_channel(), cs) == -1 ||
      voe->rtp()->GetLocalSSRC(voe_channel(), local_ssrc) == -1)
    return false;

  VoiceSenderStats sinfo;
  sinfo.ssrc = local_ssrc;
  sinfo.codec_name = send_codec_ ? send_codec_->plname : "";
  sinfo.bytes_sent = cs.bytesSent;
  sinfo.packets_sent = cs.packetsSent;
  // A round-trip time of 0 means that none has been measured, and is reported as -1 like the other
  // unknown values below.
  sinfo.rtt_ms = cs.rttMs > 0 ? cs.rttMs : -1;
  sinfo.packets_lost = -1;
  sinfo.fraction_lost = -1.0f;
  sinfo.ext_seqnum = -1;
  sinfo.jitter_ms = -1;
  std::vector<ostra::ReportBlock> blocks;
  ostra::CodecInst codec;
  if (voe->rtp()->GetRemoteRTCPReportBlocks(voe_channel(), &blocks) != -1 &&
      voe->codec()->GetSendCodec(voe_channel(), codec) != -1) {
    for (const ostra::ReportBlock& block : blocks) {
      // The far end may report on several sources, and only the block about our own SSRC describes
      // how our stream arrives there.
      if (block.source_SSRC != local_ssrc) continue;
      // The loss is a fraction in 256ths, so 64 becomes 0.25.
      sinfo.fraction_lost = static_cast<float>(block.fraction_lost) / 256.0f;
      // Jitter comes in samples and is divided by samples per millisecond: 320 at 16000 Hz gives
      // 20 ms. A clock rate under 1000 would make that divisor 0, hence the check.
      if (codec.plfreq >= 1000) sinfo.jitter_ms = static_cast<int>(block.interarrival_jitter / (codec.plfreq / 1000));
      sinfo.packets_lost = static_cast<int>(block.cumulative_num_packets_lost);
      sinfo.ext_seqnum = static_cast<int>(block.extended_highest_sequence_number);
      break;
    }
  }
  unsigned int level = 0;
  sinfo.audio_level = voe->volume()->GetSpeechInputLevelFullRange(level) != -1 ? static_cast<int>(level) : -1;
  // These values stand for "not measured" and remain when echo metrics are switched off or cannot
  // be read.
  sinfo.echo_return_loss = -100;
  sinfo.echo_return_loss_enhancement = -100;
  sinfo.echo_delay_median_ms = -1;
  sinfo.echo_delay_std_ms = -1;
  bool ec_metrics = false;
  if (voe->processing()->GetEcMetricsStatus(ec_metrics) != -1 && ec_metrics) {
    int erl, erle, rerl, anlp, median, stddev;
    if (voe->processing()->GetEchoMetrics(erl, erle, rerl, anlp) != -1) {
      sinfo.echo_return_loss = erl;
      sinfo.echo_return_loss_enhancement = erle;
    }
    if (voe->processing()->GetEcDelayMetrics(median, stddev) != -1) {
      sinfo.echo_delay_median_ms = median;
      sinfo.echo_delay_std_ms = stddev;
    }
  }
  sinfo.aec_quality_min = -1.0f;
  info->senders.push_back(sinfo);

  std::vector<int> channels;
  {
    // The lock covers only the copying of channel numbers, so it is not held during the many
    // engine queries that follow.
    drell_base::CritScope lock(&mux_channels_cs_);
    for (const auto& entry : mux_channels_) channels.push_back(entry.second);
  }
  // Without separate streams the default channel is the receiver.
  if (channels.empty()) channels.push_back(voe_channel());
  for (int channel : channels) {
    unsigned int remote_ssrc = 0;
    ostra::CallStatistics rcs;
    ostra::CodecInst rcodec;
    // A channel lacking any of these three basics is left out without failing the whole call.
    if (voe->rtp()->GetRemoteSSRC(channel, remote_ssrc) == -1 || voe->rtp()->GetRTCPStatistics(channel, rcs) == -1 ||
        voe->codec()->GetRecCodec(channel, rcodec) == -1)
      continue;
    VoiceReceiverStats rinfo;
    rinfo.ssrc = remote_ssrc;
    rinfo.bytes_rcvd = rcs.bytesReceived;
    rinfo.packets_rcvd = rcs.packetsReceived;
    rinfo.packets_lost = static_cast<int>(rcs.cumulativeLost);
    rinfo.fraction_lost = static_cast<float>(rcs.fractionLost) / 256.0f;
    rinfo.ext_seqnum = static_cast<int>(rcs.extendedMax);
    if (rcodec.plfreq >= 1000) rinfo.jitter_ms = static_cast<int>(rcs.jitterSamples / (rcodec.plfreq / 1000));
    ostra::NetworkStatistics ns;
    if (voe->jiteq() && voe->jiteq()->GetNetworkStatistics(channel, ns) != -1) {
      rinfo.jitter_buffer_ms = ns.currentBufferSize;
      rinfo.jitter_buffer_preferred_ms = ns.preferredBufferSize;
      // The expand rate is a fixed-point number with 14 fraction bits: 8192 divided by 16384 is
      // 0.5.
      rinfo.expand_rate = static_cast<float>(ns.currentExpandRate) / (1 << 14);
    }
    if (voe->sync()) {
      int delay = 0;
      if (voe->sync()->GetDelayEstimate(channel, delay) != -1) rinfo.delay_estimate_ms = delay;
    }
    unsigned int out_level = 0;
    rinfo.audio_level =
        voe->volume()->GetSpeechOutputLevelFullRange(channel, out_level) != -1 ? static_cast<int>(out_level) : -1;
    info->receivers.push_back(rinfo);
  }
  return true;
}

void OstraVoiceMediaChannel::GetLastMediaError(uint32_t* ssrc, VoiceMediaChannel::Error* error) {
  *ssrc = 0;
  // The SSRC stays 0 when the default channel's local one cannot be read.
  FindSsrc(voe_channel(), ssrc);
  *error = OstraErrorToChannelError(engine()->voe()->base()->LastError());
}

bool OstraVoiceMediaChannel::SetOptions(const AudioOptions& options) {
  // The new options are merged into the stored ones. They reach the engine at once only while
  // something is being sent; otherwise ChangeSend applies them when the microphone starts.
  options_.SetAll(options);
  if (send_ != SEND_NOTHING) return engine()->SetOptionOverrides(options_);
  return true;
}

bool OstraVoiceMediaChannel::GetOptions(AudioOptions* options) const {
  *options = options_;
  return true;
}

// Both come on the voice engine's threads (capture, process).
int OstraVoiceMediaChannel::SendPacket(int, const void* data, int len) {
  int seq_num = 0;
  if (len < 0 || !GetRtpSeqNum(data, static_cast<size_t>(len), &seq_num)) return -1;
  // Noted for RestoreSequenceNumber, which reads it on another thread. A packet too short to hold
  // a sequence number has already been refused and does not change it.
  sequence_number_ = seq_num;
  drell_base::Buffer packet(data, static_cast<size_t>(len), kMaxRtpPacketLen);
  return SendThroughInterface(false, &packet) ? len : -1;
}

int OstraVoiceMediaChannel::SendRTCPPacket(int, const void* data, int len) {
  if (len < 0) return -1;
  drell_base::Buffer packet(data, static_cast<size_t>(len), kMaxRtpPacketLen);
  return SendThroughInterface(true, &packet) ? len : -1;
}

// Tells whether an engine channel number belongs to this object, and under which SSRC its errors
// are reported. The default channel counts as ours even if its SSRC cannot be read, in which case
// the caller's value is left unchanged.
bool OstraVoiceMediaChannel::FindSsrc(int channel_num, uint32_t* ssrc) {
  drell_base::CritScope lock(&mux_channels_cs_);
  if (channel_num == voe_channel()) {
    unsigned int local_ssrc = 0;
    if (engine()->voe()->rtp()->GetLocalSSRC(channel_num, local_ssrc) != -1) *ssrc = local_ssrc;
    return true;
  }
  // An error tied to no channel is claimed only while this object is sending, and is reported with
  // SSRC 0.
  if (channel_num == -1 && send_ != SEND_NOTHING) {
    *ssrc = 0;
    return true;
  }
  for (const auto& entry : mux_channels_) {
    if (entry.second == channel_num) {
      *ssrc = entry.first;
      return true;
    }
  }
  return false;
}

void OstraVoiceMediaChannel::OnError(uint32_t ssrc, int error) {
  SignalMediaError(ssrc, OstraErrorToChannelError(error));
}

}  // namespace corvid
