// Everything that happens to a payload between the network and the packet
// buffer: catching up after a jump, unpacking redundancy, rescaling time
// stamps, tones and comfort noise, cutting long payloads into frames, and
// feeding the delay statistics.
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

// Stores one payload as bytes directs: -1 keeps it whole, a positive value is a fixed frame size,
// and a value below -10 marks sample data. The pieces differ in payload pointer, length and time
// stamp alone. *flushed gathers the flags of all the inserts, also on an error return, so a flush
// by an early piece is not lost.
int SplitAndInsert(PacketBuf* buf, const RTPPacket& packet, int16_t bytes, int16_t time, int16_t* flushed) {
  int16_t f = 0;
  *flushed = 0;
  if (bytes == -1) {
    const int r = PacketBufferInsert(buf, packet, &f);
    *flushed = f;
    return r < 0 ? -kPbufferInsertError5 : 0;
  }
  RTPPacket part = packet;
  int remaining = packet.payloadLen;
  const uint8_t* p = packet.payload;
  if (bytes > 0) {
    while (remaining >= bytes) {
      part.payload = p;
      part.payloadLen = bytes;
      if (PacketBufferInsert(buf, part, &f) < 0) { *flushed |= f; return -kPbufferInsertError3; }
      *flushed |= f;
      p += bytes;
      remaining -= bytes;
      // time is the time stamp length of one frame. With bytes 20, time 160 and a 50-byte payload,
      // the pieces hold 20, 20 and 10 bytes at offsets 0, 160 and 320.
      part.timeStamp += static_cast<uint32_t>(time);
    }
    if (remaining > 0) {
      part.payload = p;
      part.payloadLen = static_cast<int16_t>(remaining);
      if (PacketBufferInsert(buf, part, &f) < 0) { *flushed |= f; return -kPbufferInsertError4; }
      *flushed |= f;
    }
    return 0;
  }
  // Sample data: chunks below 40 ms of audio.
  const int limit = (-bytes - 10) * (80 << time);
  // With bytes -12 and time 1 the limit is 320, so 650 bytes halve to 325, then 162. An even size
  // keeps 16-bit samples whole. The loop below stores 162 bytes three times and leaves 164 for the
  // last insert, which absorbs the remainder.
  int chunk = packet.payloadLen;
  while (chunk >= limit) chunk >>= 1;
  if (chunk >= 2 && (chunk & 1)) --chunk;
  if (chunk <= 0) chunk = packet.payloadLen;
  while (remaining >= 2 * chunk) {
    part.payload = p;
    part.payloadLen = static_cast<int16_t>(chunk);
    if (PacketBufferInsert(buf, part, &f) < 0) { *flushed |= f; return -kPbufferInsertError1; }
    *flushed |= f;
    p += chunk;
    remaining -= chunk;
    // The shift turns bytes into samples: two per byte for time 0, one for 1 and half a sample for
    // 2.
    part.timeStamp += static_cast<uint32_t>((2 * chunk) >> time);
  }
  part.payload = p;
  part.payloadLen = static_cast<int16_t>(remaining);
  if (PacketBufferInsert(buf, part, &f) < 0) { *flushed |= f; return -kPbufferInsertError2; }
  *flushed |= f;
  return 0;
}

}  // namespace

// RFC 2198: 4-byte headers (F, PT, 14-bit offset, 10-bit length) then a
// 1-byte header for the primary. Every block length is checked against the
// payload, so neither the redundant copy nor the primary can reach past it.
int RedSplit(const RTPPacket& in, RTPPacket* out, int* count, int16_t* discarded) {
  // out must have room for two entries: the primary, then the redundant copy nearest to it. Older
  // copies are just counted.
  const uint8_t* p = in.payload;
  const int len = in.payloadLen;
  *count = 0;
  *discarded = 0;
  if (len < 1) return -kRedSplitError1;
  if ((p[0] & 0x80) == 0) {
    out[0] = in;
    out[0].payloadType = p[0] & 0x7F;
    out[0].payload = p + 1;
    out[0].payloadLen = static_cast<int16_t>(len - 1);
    out[0].rcuPlCntr = 0;
    *count = 1;
    return 0;
  }
  int pos = 0;
  int blocks = 0;
  int dataBefore = 0;  // bytes of the redundant blocks before the last one
  int lastOffset = 0, lastLen = 0, lastPt = 0;
  while (pos < len && (p[pos] & 0x80)) {
    if (pos + 4 > len) return -kRedSplitError2;
    // A length is added once a further header shows that its block is not the last. With blocks of
    // 10 and 20 bytes and a 30-byte primary, 69 bytes in all, headerBytes is 9, dataBefore 10 and
    // primaryLen 30.
    if (blocks > 0) dataBefore += lastLen;
    lastPt = p[pos] & 0x7F;
    lastOffset = (p[pos + 1] << 6) | (p[pos + 2] >> 2);
    lastLen = ((p[pos + 2] & 0x03) << 8) | p[pos + 3];
    pos += 4;
    ++blocks;
  }
  if (pos >= len) return -kRedSplitError2;
  const int primaryPt = p[pos] & 0x7F;
  const int headerBytes = pos + 1;
  const int primaryLen = len - headerBytes - dataBefore - lastLen;
  if (primaryLen < 0) return -kRedSplitError1;
  *discarded = static_cast<int16_t>(blocks - 1);
  const uint8_t* data = p + headerBytes + dataBefore;
  out[0] = in;
  out[0].payloadType = static_cast<int16_t>(primaryPt);
  out[0].payload = data + lastLen;
  out[0].payloadLen = static_cast<int16_t>(primaryLen);
  out[0].rcuPlCntr = 0;
  out[1] = in;
  out[1].payloadType = static_cast<int16_t>(lastPt);
  out[1].payload = data;
  out[1].payloadLen = static_cast<int16_t>(lastLen);
  out[1].timeStamp = in.timeStamp - static_cast<uint32_t>(lastOffset);
  out[1].rcuPlCntr = 1;
  *count = 2;
  return 0;
}

// Splits redundancy first, then rescales each payload and routes it by codec: tones to the event
// queue, the rest to the packet buffer. An error return keeps what was already done, such as a
// stored primary, and skips the statistics at the end.
int RecInInternal(MCUInst* mcu, RTPPacket* packet, uint32_t timeRec) {
  PacketBuf* buf = &mcu->PacketBuffer_inst;
  CodecDb* db = &mcu->codec_DB_inst;
  Automode* am = &mcu->BufferStat_inst.Automode_inst;
  const int32_t sizeBefore = PacketBufferGetSize(buf, db);

  if (mcu->first_packet || packet->ssrc != mcu->ssrc) {
    PacketBufferFlush(buf);
    mcu->ssrc = packet->ssrc;
    mcu->timeStamp = packet->timeStamp;
    mcu->current_Payload = packet->payloadType;
    mcu->new_codec = 1;
    mcu->first_packet = 0;
    mcu->TSscalingInitialized = 0;
  }

  RTPPacket pkts[2];
  int count = 1;
  pkts[0] = *packet;
  pkts[0].rcuPlCntr = 0;
  const int redPt = CodecDbGetPayload(db, kDecoderRED);
  if (redPt >= 0 && packet->payloadType == redPt) {
    int16_t discarded = 0;
    const int r = RedSplit(*packet, pkts, &count, &discarded);
    if (r < 0) return r;
    buf->discardedPackets = static_cast<uint16_t>(buf->discardedPackets + discarded);
    // Two different speech codecs cannot both be stored: the second would enter the codec change
    // branch, which flushes the primary or fails. With differing types the copy stays just when
    // one of them is tones or comfort noise.
    if (count == 2 && pkts[0].payloadType != pkts[1].payloadType) {
      const int c0 = CodecDbGetCodec(db, pkts[0].payloadType);
      const int c1 = CodecDbGetCodec(db, pkts[1].payloadType);
      const bool special = c0 == kDecoderAVT || c1 == kDecoderAVT || c0 == kDecoderCNG || c1 == kDecoderCNG;
      if (!special) count = 1;
    }
    if (count == 2 && pkts[1].payloadLen <= 0) count = 1;
  }

  int16_t anyFlush = 0;
  for (int i = 0; i < count; ++i) {
    RTPPacket& pk = pkts[i];
    const int codec = CodecDbGetCodec(db, pk.payloadType);
    // An iLBC frame lasts 20 or 30 ms and the payload length tells which, so the split is looked
    // up for each payload, not just on a codec change.
    if (codec == kDecoderILBC) {
      const int r = CodecDbGetSplitInfo(kDecoderILBC, pk.payloadLen, &mcu->splitBytes, &mcu->splitTime);
      if (r < 0) return r;
    }
    const int s = GetTimestampScaling(mcu, pk.payloadType);
    if (s < 0) return s;
    if (mcu->scalingFactor != kTSnoScaling) {
      // The first stamp passes unscaled and anchors both clocks. Later ones are converted while
      // mcu still holds the previous pair, then become the pair themselves.
      if (!mcu->TSscalingInitialized) {
        mcu->externalTS = pk.timeStamp;
        mcu->internalTS = pk.timeStamp;
        mcu->TSscalingInitialized = 1;
      } else {
        const uint32_t internal = ScaleTimestampExternalToInternal(mcu, pk.timeStamp);
        mcu->externalTS = pk.timeStamp;
        mcu->internalTS = internal;
        pk.timeStamp = internal;
      }
    }
    int16_t flushed = 0;
    if (codec == kDecoderAVT) {
      if (mcu->AVT_PlayoutOn) {
        const int r = DtmfQueueInsert(&mcu->DTMF_inst, pk.payload, pk.payloadLen, pk.timeStamp);
        if (r < 0) return r;
      }
      if (!mcu->usingStereo) am->lastPackCNGorDTMF = 1;
    } else if (codec == kDecoderCNG) {
      uint16_t fs = CodecDbGetSampleRate(db, pk.payloadType);
      if (fs > 32000) fs = 32000;
      // Noise at 8000 Hz is accepted beside any speech rate; another differing rate flushes the
      // buffer. Setting current_Codec to -1 sends the next speech payload of a known codec through
      // the codec change branch.
      if (fs != mcu->fs && fs > 8000) {
        PacketBufferFlush(buf);
        mcu->new_codec = 1;
        mcu->current_Codec = -1;
      }
      if (PacketBufferInsert(buf, pk, &flushed) < 0) {
        if (flushed) mcu->new_codec = 1;
        return -kRecinCngError;
      }
      am->lastPackCNGorDTMF = 1;
    } else {
      if (codec != mcu->current_Codec) {
        if (codec < 0) return -kRecinUnknownPayload;
        mcu->current_Codec = static_cast<int16_t>(codec);
        mcu->current_Payload = pk.payloadType;
        const int r = CodecDbGetSplitInfo(static_cast<int16_t>(codec), pk.payloadLen, &mcu->splitBytes,
                                          &mcu->splitTime);
        if (r < 0) return r;
        PacketBufferFlush(buf);
        mcu->new_codec = 1;
      }
      const int r = SplitAndInsert(buf, pk, mcu->splitBytes, mcu->splitTime, &flushed);
      if (flushed) mcu->new_codec = 1;
      if (r < 0) return r;
      // lastPackCNGorDTMF is 1 after noise or a tone, -1 at the first speech that follows, and 0
      // in steady speech.
      if (am->lastPackCNGorDTMF != 0) am->lastPackCNGorDTMF = -1;
    }
    anyFlush |= flushed;
    if (flushed) mcu->new_codec = 1;
  }
  (void)anyFlush;

  const int firstCodec = CodecDbGetCodec(db, pkts[0].payloadType);
  if (firstCodec >= 0) {
    const CodecDbEntry* e = CodecDbEntryFor(db, static_cast<int16_t>(firstCodec));
    if (e && e->funcUpdBWEst)
      e->funcUpdBWEst(e->codec_state, pkts[0].payload, pkts[0].payloadLen, pkts[0].seqNumber,
                      pkts[0].timeStamp, timeRec);
  }

  // The first speech after noise or a tone clears the arrival counter and skips the update, so the
  // pause is not counted as network delay.
  if (am->lastPackCNGorDTMF == -1) {
    am->lastPackCNGorDTMF = 0;
    am->packetIatCountSamp = 0;
  } else if (am->lastPackCNGorDTMF == 0) {
    // The samples gained by this call are taken as the packet length, which is why sizeBefore is
    // read ahead of any flush or insert.
    const int32_t growth = PacketBufferGetSize(buf, db) - sizeBefore;
    if (growth > 0 && growth != am->packetSpeechLenSamp)
      AutomodeSetPacketSpeechLen(am, static_cast<int16_t>(growth > 32767 ? 32767 : growth), mcu->fs);
    if (static_cast<int32_t>(pkts[0].timeStamp - mcu->timeStamp) >= 0 && !mcu->new_codec)
      AutomodeUpdate(am, buf->maxInsertPositions, pkts[0].seqNumber, pkts[0].timeStamp, mcu->fs, 0,
                     mcu->NetEqPlayoutMode == kPlayoutStreaming);
  }
  return 0;
}

}  // namespace jiteq
