// The voice media channel's codec negotiation: the receive payload types,
// and the send codec with comfort noise, DTMF and redundant audio chosen
// from the agreed list (see ostravoicemediachannel.h).
#include "libdrellmobile/media/ostravoicemediachannel.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "libdrellmobile/media/ostravoiceengine.h"

namespace corvid {

namespace {

// A call's sound is mono: what Opus sends.
constexpr int kOpusSendChannels = 1;

bool IsNamed(const AudioCodec& codec, const char* name) { return strcasecmp(codec.name.c_str(), name) == 0; }

bool ParseDecimal(const std::string& text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::atoi(text.c_str());
  return true;
}

}  // namespace

bool OstraVoiceMediaChannel::SetRecvCodecs(const std::vector<AudioCodec>& codecs) {
  std::vector<AudioCodec> new_codecs;
  for (const AudioCodec& codec : codecs) {
    auto known = std::find_if(recv_codecs_.begin(), recv_codecs_.end(),
                              [&](const AudioCodec& c) { return c.Matches(codec); });
    if (known == recv_codecs_.end()) {
      new_codecs.push_back(codec);
    } else if (known->id != codec.id) {
      // Packets may still arrive with the old payload type.
      return false;
    }
  }
  if (new_codecs.empty()) return true;

  if (playout_) ChangePlayout(false);
  bool ok = true;
  VoEWrapper* voe = engine()->voe();
  for (const AudioCodec& codec : new_codecs) {
    ostra::CodecInst inst;
    if (!engine()->FindOstraCodec(codec, &inst)) {
      ok = false;
      break;
    }
    inst.pltype = codec.id;
    if (voe->codec()->SetRecPayloadType(voe_channel(), inst) == -1) {
      ok = false;
      break;
    }
    drell_base::CritScope lock(&mux_channels_cs_);
    for (const auto& entry : mux_channels_) {
      if (voe->codec()->SetRecPayloadType(entry.second, inst) == -1) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
  }
  if (ok) recv_codecs_ = codecs;
  if (desired_playout_ && !playout_) ChangePlayout(true);
  return ok;
}

bool OstraVoiceMediaChannel::SetSendCodec(const ostra::CodecInst& codec) {
  if (engine()->voe()->codec()->SetSendCodec(voe_channel(), codec) == -1) return false;
  send_codec_ = std::make_unique<ostra::CodecInst>(codec);
  return true;
}

bool OstraVoiceMediaChannel::FindRedPrimary(const AudioCodec& red_codec, const std::vector<AudioCodec>& codecs,
                                            ostra::CodecInst* primary) {
  int primary_pt = -1;
  if (red_codec.params.empty()) {
    if (codecs.size() > 1) primary_pt = codecs[1].id;
  } else {
    auto it = red_codec.params.find("");
    if (it == red_codec.params.end()) return false;
    const std::string& value = it->second;
    const size_t slash = value.find('/');
    if (slash == std::string::npos || value.find('/', slash + 1) != std::string::npos) return false;
    const std::string first = value.substr(0, slash), second = value.substr(slash + 1);
    int pt = 0;
    if (first != second || !ParseDecimal(first, &pt)) return false;
    primary_pt = pt;
  }
  if (primary_pt == -1) return false;
  for (const AudioCodec& codec : codecs) {
    if (codec.id == primary_pt) return engine()->FindOstraCodec(codec, primary);
  }
  return false;
}

bool OstraVoiceMediaChannel::SetSendCodecs(const std::vector<AudioCodec>& codecs_in) {
  // Opus is offered for receiving only, unless the peer takes nothing else.
  std::vector<AudioCodec> codecs;
  for (const AudioCodec& codec : codecs_in)
    if (!IsNamed(codec, "opus")) codecs.push_back(codec);

  VoEWrapper* voe = engine()->voe();
  dtmf_allowed_ = false;
  voe->codec()->SetVADStatus(voe_channel(), false, ostra::kVadConventional, false);
  voe->rtp()->SetFECStatus(voe_channel(), false, -1);

  ostra::CodecInst send_codec;
  bool chosen = false;
  bool first = true;
  for (const AudioCodec& codec : codecs) {
    ostra::CodecInst inst;
    if (!engine()->FindOstraCodec(codec, &inst)) continue;
    if (IsNamed(codec, "telephone-event") || IsNamed(codec, "audio/telephone-event")) {
      if (voe->dtmf()->SetSendTelephoneEventPayloadType(voe_channel(), static_cast<unsigned char>(codec.id)) == -1)
        return false;
      dtmf_allowed_ = true;
    }
    if (IsNamed(codec, "CN")) {
      if (codec.clockrate == 16000 || codec.clockrate == 32000) {
        voe->codec()->SetSendCNPayloadType(voe_channel(), codec.id, codec.clockrate);
      } else if (codec.clockrate != 8000) {
        continue;
      }
      if (codec.clockrate == send_codec.plfreq &&
          voe->codec()->SetVADStatus(voe_channel(), true, ostra::kVadConventional, false) == -1)
        return false;
    }
    if (first) {
      if (!IsNamed(codec, "red")) {
        send_codec = inst;
        if (!SetSendCodec(send_codec)) return false;
        chosen = true;
      } else {
        ostra::CodecInst primary;
        if (!FindRedPrimary(codec, codecs, &primary)) continue;
        send_codec = primary;
        if (voe->rtp()->SetFECStatus(voe_channel(), true, codec.id) == -1 || !SetSendCodec(send_codec))
          return false;
        chosen = true;
      }
    }
    first = false;
  }
  if (chosen) return true;
  // An answer that names Opus and nothing else we can send: Opus, rather
  // than a codec the peer never accepted.
  for (const AudioCodec& codec : codecs_in) {
    ostra::CodecInst opus;
    if (IsNamed(codec, "opus") && engine()->FindOstraCodec(codec, &opus)) {
      // The two channels of the row are the payload format's (opus/48000/2
      // whatever is sent); neither description asks for stereo and the
      // microphone is mono, so the encoder codes one channel.
      opus.channels = kOpusSendChannels;
      return SetSendCodec(opus);
    }
  }
  // Nothing usable: PCMU, which every peer takes.
  ostra::CodecInst pcmu;
  if (!engine()->FindOstraCodec(AudioCodec(0, "PCMU", 8000, 0, 1, 0), &pcmu)) return false;
  return SetSendCodec(pcmu);
}

}  // namespace corvid
