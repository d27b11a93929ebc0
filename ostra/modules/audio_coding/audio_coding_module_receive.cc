// The module's receive side: receive codecs in the master and slave jitter
// buffers, payloads in, 10 ms playout blocks out.
#include <cstdlib>
#include <cstring>
#include <random>

#include "ostra/modules/audio_coding/acm_codec_database.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

// A row outside the database gives false: the lookup fails first and the unfilled name is not
// read.
bool AudioCodingModuleImpl::IsCodecRED(int index) const {
  CodecInst row;
  return ACMCodecDB::Codec(index, &row) == 0 && AcmNameEquals(row.plname, "red");
}

bool AudioCodingModuleImpl::IsCodecCN(int index) const {
  CodecInst row;
  return ACMCodecDB::Codec(index, &row) == 0 && AcmNameEquals(row.plname, "CN");
}

int32_t AudioCodingModuleImpl::InitializeReceiver() {
  CriticalSectionScoped lock(*acm_crit_sect_);
  return InitializeReceiverSafe();
}

// Brings the receiver to a state with only RED and comfort noise registered. Any initial playout
// delay is cleared here, so it has to be set after this call, not before. The caller holds the
// module lock.
int32_t AudioCodingModuleImpl::InitializeReceiverSafe() {
  initial_delay_ms_ = 0;
  num_packets_accumulated_ = 0;
  num_bytes_accumulated_ = 0;
  accumulated_audio_ms_ = 0;
  first_payload_received_ = false;
  last_incoming_send_timestamp_ = 0;
  track_jiteq_buffer_ = false;
  playout_ts_ = 0;
  // Only a repeated initialisation has registrations to take out; on the first one the step is
  // skipped.
  if (receiver_initialized_) {
    for (int16_t id = 0; id < ACMCodecDB::kNumCodecs; ++id) {
      if (UnregisterReceiveCodecSafe(id) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_,
                   "InitializeReceiver() failed, Could not unregister codec");
        return -1;
      }
    }
  }
  if (jitter_buffer_.Init() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "InitializeReceiver() failed, Could not initialize JitEQ");
    return -1;
  }
  jitter_buffer_.SetUniqueId(id_);
  // The packet buffer is sized from the whole decoder table, not from the codecs registered so
  // far, because registrations come later.
  if (jitter_buffer_.AllocatePacketBuffer(ACMCodecDB::JitEQDecoders(), ACMCodecDB::kNumCodecs) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "JitEQ cannot allocate_packet Buffer");
    return -1;
  }
  for (int16_t id = 0; id < ACMCodecDB::kNumCodecs; ++id) {
    // RED and comfort noise go in at once with the database's payload types, and into the master
    // only. The slave gets its copies when the first stereo codec is registered.
    if (IsCodecRED(id) || IsCodecCN(id)) {
      CodecInst row;
      ACMCodecDB::Codec(id, &row);
      if (RegisterRecCodecMSSafe(row, id, id, true) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register master codec.");
        return -1;
      }
      registered_pltypes_[id] = static_cast<int16_t>(row.pltype);
      if (IsCodecRED(id)) receive_red_pltype_ = static_cast<uint8_t>(row.pltype);
    }
  }
  // Set last, so that after a failed first attempt the next RegisterReceiveCodec or
  // SetInitialPlayoutDelay tries the initialisation again.
  receiver_initialized_ = true;
  return 0;
}

// Clears decoder state and queued packets but keeps all registrations, so reception can go on
// without registering codecs again.
int32_t AudioCodingModuleImpl::ResetDecoder() {
  CriticalSectionScoped lock(*acm_crit_sect_);
  for (int id = 0; id < ACMCodecDB::kMaxNumCodecs; ++id) {
    if (codecs_[id] != nullptr && registered_pltypes_[id] != -1) {
      if (codecs_[id]->ResetDecoder(registered_pltypes_[id]) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "ResetDecoder failed:");
        return -1;
      }
    }
  }
  return jitter_buffer_.FlushBuffers();
}

// Looks up the last audio payload type among the registered rows. Before the first packet, or
// after that codec was unregistered, the value is 255 and the jitter buffer's current rate is
// given.
int32_t AudioCodingModuleImpl::ReceiveFrequency() const {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "ReceiveFrequency()");
  CriticalSectionScoped lock(*acm_crit_sect_);
  for (int id = 0; id < ACMCodecDB::kNumCodecs; ++id) {
    if (registered_pltypes_[id] >= 0 && registered_pltypes_[id] == last_recv_audio_codec_pltype_ &&
        last_recv_audio_codec_pltype_ != 255) {
      int f = ACMCodecDB::CodecFreq(id);
      // Opus is decoded at 32 kHz.
      return f == 48000 ? 32000 : f;
    }
  }
  return jitter_buffer_.CurrentSampFreqHz();
}

int32_t AudioCodingModuleImpl::PlayoutFrequency() const {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "PlayoutFrequency()");
  CriticalSectionScoped lock(*acm_crit_sect_);
  return jitter_buffer_.CurrentSampFreqHz();
}

// Checks the arguments before changing anything, clears an older registration of the row, then
// registers in the master and, for stereo, also in the slave. registered_pltypes_ is written only
// at the end, so a row whose registration fails stays marked as free.
int32_t AudioCodingModuleImpl::RegisterReceiveCodec(const CodecInst& receive_codec) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (receive_codec.channels > 2) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "More than 2 audio channel is not supported.");
    return -1;
  }
  int mirror_id = -1;
  int codec_id = ACMCodecDB::ReceiverCodecNumber(&receive_codec, &mirror_id);
  if (codec_id < 0 || codec_id >= ACMCodecDB::kNumCodecs) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Wrong codec params to be registered as receive codec");
    return -1;
  }
  if (receive_codec.pltype < 0 || receive_codec.pltype > 127) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid payload-type %d for %s.", receive_codec.pltype,
               receive_codec.plname);
    return -1;
  }
  if (!receiver_initialized_ && InitializeReceiverSafe() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot initialize reciver, so failed registering a codec.");
    return -1;
  }
  if (registered_pltypes_[codec_id] >= 0) {
    // Returning early matters here: unregistering one comfort noise row would clear the entries of
    // all the others as well.
    if (IsCodecCN(codec_id) && registered_pltypes_[codec_id] == receive_codec.pltype) return 0;
    if (UnregisterReceiveCodecSafe(static_cast<int16_t>(codec_id)) < 0) return -1;
  }
  if (RegisterRecCodecMSSafe(receive_codec, static_cast<int16_t>(codec_id), static_cast<int16_t>(mirror_id),
                             true) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register master codec.");
    return -1;
  }
  const bool red_or_cn = IsCodecRED(codec_id) || IsCodecCN(codec_id);
  // RED or comfort noise given with two channels before any stereo audio codec stays in the master
  // for now; the loop further down copies it to the slave once one arrives.
  if (receive_codec.channels == 1 || (red_or_cn && !stereo_receive_registered_)) {
    stereo_receive_[codec_id] = false;
    // The payload type stays the same while the codec goes from stereo to mono. Without the reset
    // to 255, IncomingPacket would see no change and go on splitting packets for two channels.
    if (last_recv_audio_codec_pltype_ == receive_codec.pltype && expected_channels_ == 2) {
      last_recv_audio_codec_pltype_ = 255;
    }
  } else {
    // The first stereo codec creates the slave buffer and brings over the RED and comfort noise
    // rows registered so far, so that both buffers know the same payload types.
    if (!stereo_receive_registered_) {
      if (jitter_buffer_.AddSlave(ACMCodecDB::JitEQDecoders(), ACMCodecDB::kNumCodecs) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot add slave jitter buffer to JitEQ.");
        return -1;
      }
      for (int i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
        if (registered_pltypes_[i] != -1 && (IsCodecRED(i) || IsCodecCN(i))) {
          stereo_receive_[i] = true;
          CodecInst row;
          ACMCodecDB::Codec(i, &row);
          // The application may have chosen another payload type than the database row, so the
          // registered one is put in before the slave sees it.
          row.pltype = registered_pltypes_[i];
          if (RegisterRecCodecMSSafe(row, static_cast<int16_t>(i), static_cast<int16_t>(i), false) < 0) {
            Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register slave codec.");
            return -1;
          }
        }
      }
    }
    if (RegisterRecCodecMSSafe(receive_codec, static_cast<int16_t>(codec_id), static_cast<int16_t>(mirror_id),
                               false) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register slave codec.");
      return -1;
    }
    // The reverse of the mono case above: the same payload type now means stereo, and the next
    // packet has to go through the switch to two channels.
    if (!stereo_receive_[codec_id] && last_recv_audio_codec_pltype_ == receive_codec.pltype) {
      last_recv_audio_codec_pltype_ = 255;
    }
    stereo_receive_[codec_id] = true;
    stereo_receive_registered_ = true;
  }
  registered_pltypes_[codec_id] = static_cast<int16_t>(receive_codec.pltype);
  if (IsCodecRED(codec_id)) receive_red_pltype_ = static_cast<uint8_t>(receive_codec.pltype);
  return 0;
}

// Finds or creates the codec object, points the row at it, initialises its decoder and registers
// it in the jitter buffer. For a stereo codec the master call must come first, because the slave
// call looks in codecs_ for an object to share. The caller holds the module lock.
int AudioCodingModuleImpl::RegisterRecCodecMSSafe(const CodecInst& receive_codec, int16_t codec_id,
                                                  int16_t mirror_id, bool to_master) {
  ACMGenericCodec** codec_array = to_master ? codecs_ : slave_codecs_;
  if (!to_master && codecs_[mirror_id] != nullptr && codecs_[mirror_id]->IsTrueStereoCodec()) {
    // A true-stereo codec decodes both channels from one object.
    slave_codecs_[mirror_id] = codecs_[mirror_id];
  }
  if (codec_array[mirror_id] == nullptr) {
    codec_array[mirror_id] = CreateCodec(receive_codec);
    if (codec_array[mirror_id] == nullptr) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot create codec to register as receive codec");
      return -1;
    }
    mirror_codec_idx_[mirror_id] = mirror_id;
  }
  // With codec_id 5 and mirror_id 3, for example, the object is created in slot 3 if that is
  // empty, and slot 5 then points to the same object. No second decoder is made.
  if (mirror_id != codec_id) {
    codec_array[codec_id] = codec_array[mirror_id];
    mirror_codec_idx_[codec_id] = mirror_id;
  }
  ACMGenericCodec* codec = codec_array[codec_id];
  // Set on each call, since one true-stereo object is registered first in the master role and then
  // in the slave role.
  codec->SetIsMaster(to_master);
  OstraACMCodecParams params;
  params.codecInstant = receive_codec;
  params.enableVAD = false;
  params.enableDTX = false;
  params.vadMode = VADNormal;
  if (!codec->DecoderInitialized()) {
    if (codec->InitDecoder(&params, true) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_,
                 "could not initialize the receive codec, codec not registered");
      return -1;
    }
  } else if (mirror_id != codec_id) {
    // The shared object is already running for another row, so it is given this row's parameters
    // without forcing a new initialisation.
    codec->InitDecoder(&params, false);
  }
  if (codec->RegisterInJitEq(&jitter_buffer_, receive_codec) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Receive codec could not be registered in JitEQ");
    return -1;
  }
  // Keep the parameters for later look-ups by payload type.
  codec->InitDecoder(&params, false);
  return 0;
}

// A payload type that no row uses is not an error: the search ends and 0 is returned.
int32_t AudioCodingModuleImpl::UnregisterReceiveCodec(int16_t payload_type) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  for (int16_t id = 0; id < ACMCodecDB::kMaxNumCodecs; ++id) {
    if (registered_pltypes_[id] == payload_type) {
      if (id < ACMCodecDB::kNumCodecs) return UnregisterReceiveCodecSafe(id);
      break;
    }
  }
  return 0;
}

// Takes the row out of the jitter buffer first and changes the module's own tables only if that
// worked, so a failure leaves the row registered. Rows that are not in use skip straight to the
// end.
int32_t AudioCodingModuleImpl::UnregisterReceiveCodecSafe(int16_t codec_id) {
  const OstraJitEQDecoder* decoders = ACMCodecDB::JitEQDecoders();
  if (codecs_[codec_id] != nullptr && registered_pltypes_[codec_id] != -1) {
    const bool stereo = stereo_receive_[codec_id];
    if (jitter_buffer_.RemoveCodec(decoders[codec_id], stereo) < 0) {
      CodecInst row;
      ACMCodecDB::Codec(codec_id, &row);
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Unregistering %s-%d from JitEQ failed.", row.plname,
                 row.plfreq);
      return -1;
    }
    // Removing one comfort noise row frees the entries of all of them, whatever their sample rate;
    // to use any again, it must be registered again.
    if (IsCodecCN(codec_id)) {
      for (int i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
        if (IsCodecCN(i)) {
          stereo_receive_[i] = false;
          registered_pltypes_[i] = -1;
        }
      }
    } else {
      // Only the row that owns the object tears the decoder down. A mirrored row leaves it alone,
      // as the owner may still be decoding with it.
      if (codec_id == mirror_codec_idx_[codec_id]) {
        codecs_[codec_id]->DestructDecoder();
        // In a true-stereo codec both arrays hold the same object, which the line above has
        // already dealt with; the pointer test avoids doing it twice.
        if (stereo && slave_codecs_[codec_id] && slave_codecs_[codec_id] != codecs_[codec_id]) {
          slave_codecs_[codec_id]->DestructDecoder();
        }
      }
      // Must come before the scan below, or the row being removed would itself count as a
      // remaining stereo codec. The old value lives on in the local copy.
      stereo_receive_[codec_id] = false;
      if (stereo) {
        // RED and comfort noise are left out because they only accompany audio codecs. With two
        // stereo codecs registered, removing the first still finds the other and keeps the slave;
        // removing the second finds none and drops it.
        bool any_stereo = false;
        for (int i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
          if (stereo_receive_[i] && !IsCodecCN(i) && !IsCodecRED(i)) any_stereo = true;
        }
        if (!any_stereo) {
          jitter_buffer_.RemoveSlaves();
          stereo_receive_registered_ = false;
        }
      }
    }
  }
  // Has to run before the row is set to -1. After it, a codec registered later under the same
  // payload type is treated as new when its first packet arrives.
  if (registered_pltypes_[codec_id] == last_recv_audio_codec_pltype_) last_recv_audio_codec_pltype_ = 255;
  registered_pltypes_[codec_id] = -1;
  return 0;
}

// Asks each initialised codec for the parameters it stored under the last audio payload type. If
// none has them, pltype is set to -1 and the rest of the caller's struct is left as it was.
int32_t AudioCodingModuleImpl::ReceiveCodec(CodecInst& current_codec) const {
  CriticalSectionScoped lock(*acm_crit_sect_);
  for (int id = 0; id < ACMCodecDB::kMaxNumCodecs; ++id) {
    if (codecs_[id] && codecs_[id]->DecoderInitialized()) {
      OstraACMCodecParams params;
      if (codecs_[id]->DecoderParams(&params, last_recv_audio_codec_pltype_)) {
        current_codec = params.codecInstant;
        return 0;
      }
    }
  }
  current_codec.pltype = -1;
  return -1;
}

// Builds the slave buffer afresh: the old one is dropped, a new one added, and every registered
// stereo row put back, including RED and comfort noise rows flagged as stereo. The caller holds
// the module lock.
int AudioCodingModuleImpl::InitStereoSlave() {
  jitter_buffer_.RemoveSlaves();
  if (jitter_buffer_.AddSlave(ACMCodecDB::JitEQDecoders(), ACMCodecDB::kNumCodecs) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot add slave jitter buffer to JitEQ.");
    return -1;
  }
  for (int i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
    if (codecs_[i] != nullptr && registered_pltypes_[i] != -1 && stereo_receive_[i]) {
      OstraACMCodecParams params;
      // The registration is rebuilt from the parameters the master codec kept when it was
      // registered; a row without them is passed over.
      if (!codecs_[i]->DecoderParams(&params, static_cast<uint8_t>(registered_pltypes_[i]))) continue;
      if (RegisterRecCodecMSSafe(params.codecInstant, static_cast<int16_t>(i), mirror_codec_idx_[i], false) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot register slave codec.");
        return -1;
      }
    }
  }
  return 0;
}

// Makes the row the current receive codec when the payload type changes. Buffers are flushed only
// when the channel count changes, so a switch between two mono codecs keeps the packets already
// queued.
int AudioCodingModuleImpl::UpdateUponReceivingCodec(int index) {
  if (codecs_[index] == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "IncomingPacket() error: payload type found but corresponding codec is NULL");
    return -1;
  }
  codecs_[index]->UpdateDecoderSampFreq(static_cast<int16_t>(index));
  jitter_buffer_.SetReceivedStereo(stereo_receive_[index]);
  current_receive_codec_idx_ = index;
  // Queued packets were stored for the other channel count. For example, with expected_channels_
  // at 1 and a stereo row arriving, the queue is flushed, the decoder reset, the slave rebuilt,
  // and only then does the count become 2.
  if ((!stereo_receive_[index] && expected_channels_ == 2) || (stereo_receive_[index] && expected_channels_ == 1)) {
    jitter_buffer_.FlushBuffers();
    codecs_[index]->ResetDecoder(registered_pltypes_[index]);
  }
  if (stereo_receive_[index] && expected_channels_ == 1) {
    if (InitStereoSlave() < 0) return -1;
  }
  prev_received_channel_ = 0;
  // Must stay after the tests above, which compare the new codec with the old count.
  expected_channels_ = stereo_receive_[index] ? 2 : 1;
  return 0;
}

// Runs under the module lock because the split buffer belongs to the module and is reused for each
// packet.
int AudioCodingModuleImpl::StereoSplitAndPush(const uint8_t* payload, int32_t length,
                                              const OstraRTPHeader& rtp_info) {
  ACMGenericCodec* codec = codecs_[current_receive_codec_idx_];
  // A true-stereo codec doubles the payload in the split buffer; refuse what
  // would not fit rather than write past it.
  const int32_t needed = codec->IsTrueStereoCodec() ? 2 * length : length;
  if (needed > kAcmStereoSplitBufferBytes) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "IncomingPacket() error: stereo payload of %d bytes does not fit the split buffer", length);
    return -1;
  }
  // The split rewrites the bytes in place and may change their length, so it works on a copy; the
  // caller's payload is const.
  std::memcpy(stereo_split_buffer_, payload, length);
  int32_t split_length = length;
  codec->SplitStereoPacket(stereo_split_buffer_, &split_length);
  // The caller's header is const as well, so the channel value is changed in a copy.
  OstraRTPHeader header = rtp_info;
  header.audio.channel = 2;
  // Half of the split payload is counted, the share of one channel, since GetSilence compares the
  // sum with the buffer size. A split length of 320 adds 160.
  if (track_jiteq_buffer_) num_bytes_accumulated_ += split_length / 2;
  return jitter_buffer_.RecIn(stereo_split_buffer_, split_length, header);
}

// Works out the real payload type, switches codec if it changed, updates the initial delay
// counters and hands the payload on. Stereo is pushed under the module lock; mono is pushed after
// the lock has been released.
int32_t AudioCodingModuleImpl::IncomingPacket(const uint8_t* incoming_payload, int32_t payload_length,
                                              const OstraRTPHeader& rtp_info) {
  if (payload_length < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "IncomingPacket() Error, payload-length cannot be negative");
    return -1;
  }
  int expected_channels;
  bool is_cng = rtp_info.audio.isCNG;
  {
    CriticalSectionScoped lock(*acm_crit_sect_);
    uint8_t my_payload_type = rtp_info.header.payloadType;
    // In a RED packet the low 7 bits of the first byte hold the payload type of the first block,
    // and the top bit tells whether more blocks follow. A first byte of 0xE7 gives 0x67, or 103.
    // The length test keeps an empty payload from being read.
    if (my_payload_type == receive_red_pltype_ && payload_length > 0) {
      my_payload_type = incoming_payload[0] & 0x7F;
    }
    // A comfort-noise payload type counts as comfort noise too.
    for (int i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
      if (registered_pltypes_[i] == my_payload_type && IsCodecCN(i)) is_cng = true;
    }
    // Comfort noise leaves the last audio payload type as it is, so speech that resumes after a
    // pause with the same codec is no codec change.
    if (!is_cng) {
      if (my_payload_type != last_recv_audio_codec_pltype_) {
        for (int i = 0; i < ACMCodecDB::kMaxNumCodecs; ++i) {
          if (registered_pltypes_[i] == my_payload_type) {
            // On failure the last payload type is not updated, so the next packet of this codec
            // tries the switch again.
            if (UpdateUponReceivingCodec(i) < 0) return -1;
            break;
          }
        }
        // A new codec starts the count of buffered audio from its own time
        // stamps (set for every packet, nothing would ever be counted).
        if (track_jiteq_buffer_) last_incoming_send_timestamp_ = rtp_info.header.timestamp;
      }
      last_recv_audio_codec_pltype_ = my_payload_type;
    }
    if (track_jiteq_buffer_ && current_receive_codec_idx_ >= 0) {
      // k is the number of timestamp units per millisecond. At 16000 Hz it is 16, and two packets
      // 320 units apart add 20 ms.
      const int k = ACMCodecDB::CodecFreq(current_receive_codec_idx_) / 1000;
      // The first packet only sets the starting point. A duplicate or older timestamp adds no
      // time, and the subtraction is done only when the new timestamp is larger, which keeps the
      // unsigned result from wrapping.
      if (first_payload_received_ && rtp_info.header.timestamp > last_incoming_send_timestamp_ && k > 0) {
        accumulated_audio_ms_ += (rtp_info.header.timestamp - last_incoming_send_timestamp_) / k;
      }
      num_packets_accumulated_++;
      last_incoming_send_timestamp_ = rtp_info.header.timestamp;
      // Playout lags the newest packet by the whole initial delay: at 16 units per millisecond and
      // a delay of 200 ms, it is 3200 units behind.
      playout_ts_ = rtp_info.header.timestamp - static_cast<uint32_t>(k * initial_delay_ms_);
      first_payload_received_ = true;
    }
    expected_channels = expected_channels_;
    if (expected_channels == 2) {
      if (is_cng) return 0;  // comfort noise is mono; the stereo pair cannot take it
      if (current_receive_codec_idx_ < 0 || codecs_[current_receive_codec_idx_] == nullptr) return -1;
      return StereoSplitAndPush(incoming_payload, payload_length, rtp_info);
    }
    if (track_jiteq_buffer_) num_bytes_accumulated_ += payload_length;
  }
  // The module lock is not held here, so playout and control calls need not wait for the jitter
  // buffer to take the packet.
  return jitter_buffer_.RecIn(incoming_payload, payload_length, rtp_info);
}

// Gives raw payloads an RTP header that is made on the first call and then kept, with the sequence
// number and timestamp moved on after each payload, and sends them through IncomingPacket.
int32_t AudioCodingModuleImpl::IncomingPayload(const uint8_t* incoming_payload, int32_t payload_length,
                                               uint8_t payload_type, uint32_t timestamp) {
  if (payload_length < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "IncomingPacket() Error, payload-length cannot be negative");
    return -1;
  }
  if (!aux_rtp_header_) {
    aux_rtp_header_.reset(new (std::nothrow) OstraRTPHeader());
    if (!aux_rtp_header_) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "IncomingPayload() Error, out of memory");
      return -1;
    }
    std::random_device rd;
    aux_rtp_header_->header.payloadType = payload_type;
    aux_rtp_header_->header.ssrc = 0;
    aux_rtp_header_->header.markerBit = false;
    // The sequence number and timestamp start at random values, as RTP streams commonly do; the
    // timestamp is put together from two 16-bit halves.
    aux_rtp_header_->header.sequenceNumber = static_cast<uint16_t>(rd());
    aux_rtp_header_->header.timestamp = (rd() & 0xFFFF) * 65536u + (rd() & 0xFFFF);
    aux_rtp_header_->audio.channel = 1;
    receiver_frame_size_samples_ = 0;
    // The codec that knows this payload type supplies the frame size in samples, which is the
    // timestamp step. With 320 samples, a timestamp of 1000 is followed by 1320.
    for (auto* codec : codecs_) {
      OstraACMCodecParams params;
      if (codec && codec->DecoderParams(&params, payload_type)) {
        receiver_frame_size_samples_ = params.codecInstant.pacsize;
        break;
      }
    }
    // Without a frame size the timestamps could not advance. The header is dropped so that the
    // next call starts over, perhaps with a codec registered by then.
    if (receiver_frame_size_samples_ <= 0) {
      aux_rtp_header_.reset();
      return -1;
    }
  }
  // A new payload type keeps the running sequence number and timestamp and changes only the step.
  // If no codec knows the type, the old step stays.
  if (payload_type != aux_rtp_header_->header.payloadType) {
    aux_rtp_header_->header.payloadType = payload_type;
    for (auto* codec : codecs_) {
      OstraACMCodecParams params;
      if (codec && codec->DecoderParams(&params, payload_type)) {
        receiver_frame_size_samples_ = params.codecInstant.pacsize;
        break;
      }
    }
  }
  // A timestamp of 0 means that the caller has none, and the module's own count goes on.
  if (timestamp != 0) aux_rtp_header_->header.timestamp = timestamp;
  last_recv_audio_codec_pltype_ = payload_type;
  int32_t result = IncomingPacket(incoming_payload, payload_length, *aux_rtp_header_);
  // Both values advance even if the payload was refused, so a refused payload shows up as a gap in
  // the stream. The 16-bit sequence number wraps from 65535 to 0.
  aux_rtp_header_->header.sequenceNumber++;
  aux_rtp_header_->header.timestamp += receiver_frame_size_samples_;
  return result;
}

int32_t AudioCodingModuleImpl::SetMinimumPlayoutDelay(int32_t time_ms) {
  if (time_ms < 0 || time_ms > 10000) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Delay must be in the range of 0-10000 milliseconds.");
    return -1;
  }
  CriticalSectionScoped lock(*acm_crit_sect_);
  // While the initial delay is being built up, the request is ignored but reported as success, so
  // that it cannot replace the delay set by SetInitialPlayoutDelay.
  if (track_jiteq_buffer_ && first_payload_received_) return 0;
  return jitter_buffer_.SetExtraDelay(time_ms);
}

// Has to be called before payloads are counted towards an earlier delay; after that it returns -1.
int AudioCodingModuleImpl::SetInitialPlayoutDelay(int delay_ms) {
  if (delay_ms > 10000) return -1;
  CriticalSectionScoped lock(*acm_crit_sect_);
  // Initialising comes first because it clears the delay fields that are set below.
  if (!receiver_initialized_ && InitializeReceiverSafe() < 0) return -1;
  if (first_payload_received_) return -1;
  initial_delay_ms_ = delay_ms;
  track_jiteq_buffer_ = true;
  return jitter_buffer_.SetExtraDelay(delay_ms);
}

int32_t AudioCodingModuleImpl::SetDtmfPlayoutStatus(bool enable) { return jitter_buffer_.SetAVTPlayout(enable); }

bool AudioCodingModuleImpl::DtmfPlayoutStatus() const { return jitter_buffer_.AVTPlayout(); }

int32_t AudioCodingModuleImpl::DecoderEstimatedBandwidth() const {
  CriticalSectionScoped lock(*acm_crit_sect_);
  int id = ACMCodecDB::CodecId("isac", 16000, 1);
  if (id < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "DecoderEstimatedBandwidth failed");
    return -1;
  }
  CodecInst row;
  ACMCodecDB::Codec(id, &row);
  if (last_recv_audio_codec_pltype_ == row.pltype && codecs_[id]) return codecs_[id]->GetEstimatedBandwidth();
  return -1;
}

int32_t AudioCodingModuleImpl::SetPlayoutMode(AudioPlayoutMode mode) {
  // Relies on voice being the first and off the last value of the enum.
  if (mode < voice || mode > off) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid playout mode.");
    return -1;
  }
  return jitter_buffer_.SetPlayoutMode(mode);
}

AudioPlayoutMode AudioCodingModuleImpl::PlayoutMode() const { return jitter_buffer_.PlayoutMode(); }

// While the initial delay builds up, the jitter buffer is not read for playout, so the timestamp
// worked out from the newest packet is given in its place.
int32_t AudioCodingModuleImpl::PlayoutTimestamp(uint32_t& timestamp) {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "PlayoutTimestamp()");
  {
    CriticalSectionScoped lock(*acm_crit_sect_);
    if (track_jiteq_buffer_) {
      timestamp = playout_ts_;
      return 0;
    }
  }
  return jitter_buffer_.PlayoutTimestamp(timestamp);
}

// Decides for each 10 ms block whether the initial delay is still being built up. Once tracking
// ends, the later calls return false at the first test, until a new delay is set.
bool AudioCodingModuleImpl::GetSilence(int desired_freq_hz, AudioFrame* frame) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (initial_delay_ms_ == 0 || !track_jiteq_buffer_) return false;
  // With a delay of 200 ms and packets 20 ms apart, the eleventh packet reaches the target, since
  // the first one adds no time.
  if (accumulated_audio_ms_ >= initial_delay_ms_) {
    track_jiteq_buffer_ = false;  // the target is reached, for good
    return false;
  }
  // Ends the wait before the buffer overflows, at 90 percent of either its packets or its bytes,
  // overhead included. With room for 100 packets, the 91st ends it.
  if (num_packets_accumulated_ > 0.9 * jitter_buffer_.MaxNumPackets() ||
      num_bytes_accumulated_ + num_packets_accumulated_ * jitter_buffer_.PerPacketOverheadBytes() >
          0.9 * jitter_buffer_.BufferSizeBytes()) {
    Trace::Add(kTraceWarning, kTraceAudioCoding, id_,
               "GetSilence: Initial delay couldn't be achieved. num_packets_accumulated=%d, "
               "total_bytes_accumulated=%d",
               num_packets_accumulated_, num_bytes_accumulated_);
    track_jiteq_buffer_ = false;
    return false;
  }
  // The caller's rate is used first, then that of the current receive codec. Before any codec is
  // known, the jitter buffer's rate is used.
  if (desired_freq_hz > 0) {
    frame->sample_rate_hz_ = desired_freq_hz;
  } else if (current_receive_codec_idx_ >= 0) {
    frame->sample_rate_hz_ = ACMCodecDB::CodecFreq(current_receive_codec_idx_);
  } else {
    frame->sample_rate_hz_ = jitter_buffer_.CurrentSampFreqHz();
  }
  frame->num_channels_ = expected_channels_;
  // A block lasts 10 ms, a hundredth of a second. At 16000 Hz that is 160 samples per channel, so
  // stereo clears 320 samples or 640 bytes.
  frame->samples_per_channel_ = frame->sample_rate_hz_ / 100;
  // Marked as comfort noise without voice activity, so that users of the frame do not take the
  // silence for speech.
  frame->speech_type_ = AudioFrame::kCNG;
  frame->vad_activity_ = AudioFrame::kVadPassive;
  frame->energy_ = 0;
  std::memset(frame->data_, 0, frame->samples_per_channel_ * frame->num_channels_ * sizeof(int16_t));
  return true;
}

// Gives silence during the initial delay; otherwise takes a block from the jitter buffer into
// audio_frame_ and copies or resamples it into the caller's frame. RecOut runs without the module
// lock, which is taken only for the conversion.
int32_t AudioCodingModuleImpl::PlayoutData10Ms(int32_t desired_freq_hz, AudioFrame& audio_frame) {
  if (GetSilence(desired_freq_hz, &audio_frame)) return 0;
  if (jitter_buffer_.RecOut(audio_frame_) != 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "PlayoutData failed, RecOut Failed");
    return -1;
  }
  audio_frame.num_channels_ = audio_frame_.num_channels_;
  audio_frame.vad_activity_ = audio_frame_.vad_activity_;
  audio_frame.speech_type_ = audio_frame_.speech_type_;
  {
    CriticalSectionScoped lock(*acm_crit_sect_);
    // samples_per_channel_ counts one channel, so the copy needs the product: 160 samples in
    // stereo make 320 values.
    const int n = audio_frame_.samples_per_channel_ * audio_frame_.num_channels_;
    // A desired rate of -1 asks for the jitter buffer's own rate, which needs no resampling.
    if (desired_freq_hz == -1 || desired_freq_hz == audio_frame_.sample_rate_hz_) {
      std::memcpy(audio_frame.data_, audio_frame_.data_, n * sizeof(int16_t));
      audio_frame.samples_per_channel_ = audio_frame_.samples_per_channel_;
      audio_frame.sample_rate_hz_ = audio_frame_.sample_rate_hz_;
    } else {
      int16_t samples = output_resampler_.Resample10Msec(
          audio_frame_.data_, audio_frame_.sample_rate_hz_, audio_frame.data_, desired_freq_hz,
          static_cast<uint8_t>(audio_frame_.num_channels_));
      if (samples < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "PlayoutData failed, resampler failed");
        return -1;
      }
      // The resampler returns the count for one channel; a block turned from 16000 to 32000 Hz
      // goes from 160 to 320.
      audio_frame.samples_per_channel_ = samples;
      audio_frame.sample_rate_hz_ = desired_freq_hz;
    }
  }
  audio_frame.id_ = id_;
  audio_frame.energy_ = static_cast<uint32_t>(-1);
  audio_frame.timestamp_ = 0;
  return 0;
}

int32_t AudioCodingModuleImpl::SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) {
  // On and Off are the first and last values of the enum, so the test covers all modes between
  // them.
  if (mode < On || mode > Off) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "The specified background noise is out of range.\n");
    return -1;
  }
  return jitter_buffer_.SetBackgroundNoiseMode(mode);
}

int32_t AudioCodingModuleImpl::BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) {
  return jitter_buffer_.BackgroundNoiseMode(mode);
}

int32_t AudioCodingModuleImpl::SetReceiveVADMode(ACMVADMode mode) {
  return jitter_buffer_.SetVADMode(static_cast<int16_t>(mode));
}

ACMVADMode AudioCodingModuleImpl::ReceiveVADMode() const {
  return static_cast<ACMVADMode>(jitter_buffer_.VADMode());
}

int32_t AudioCodingModuleImpl::NetworkStatistics(ACMNetworkStatistics& statistics) const {
  // The jitter buffer's NetworkStatistics is not a const method, so the const is cast away here;
  // the call may change the buffer's state although this method is const.
  return const_cast<ACMJitEQ&>(jitter_buffer_).NetworkStatistics(&statistics);
}

int32_t AudioCodingModuleImpl::RegisterIncomingMessagesCallback(void*, int) { return -1; }

}  // namespace ostra
