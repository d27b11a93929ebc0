/*
 * Builds the codec table on first use and answers lookups, validation and wrapper creation from
 * it. A codec id is an index into kRows, and the same index selects the record, its settings and
 * its jitter buffer decoder. A caller's record goes through CodecId to find the row, then
 * CodecNumber checks it in full for sending, while ReceiverCodecNumber stops at the row.
 * CreateCodecInstance repeats the ids as literals, so the row order and the factory have to change
 * together.
 */
#include "ostra/modules/audio_coding/acm_codec_database.h"

#include <strings.h>

#include <cstring>

#include "ostra/modules/audio_coding/acm_codecs.h"
#include "ostra/modules/audio_coding/acm_isac_ilbc.h"

namespace ostra {

bool AcmNameEquals(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void AcmClearCodec(CodecInst& codec) {
  codec = CodecInst();
  codec.plname[0] = '\0';
  codec.pltype = -1;
  codec.plfreq = 0;
  codec.pacsize = 0;
  codec.rate = 0;
}

namespace {

// The dynamic payload types, handed out in this order to the rows that have
// no fixed type.
constexpr int kDynamicPayloadTypes[] = {107, 108, 109, 111, 112, 113, 114, 115, 116, 117, 92, 91, 90,
                                        89,  88,  87,  86,  85,  84,  83,  82,  81,  80,  79, 78, 77,
                                        76,  75,  74,  73,  72,  71,  70,  69,  68,  67,  66, 65};

// Compact source form of a table entry; the Tables constructor expands it into the three parallel
// arrays.
struct Row {
  const char* name;
  int pltype;  // -1: the next dynamic payload type
  int plfreq;
  int pacsize;
  int channels;
  int rate;
  // Unused places are zero, which ends the list when Tables counts the sizes.
  int sizes[ACMCodecDB::kMaxNumPacketSize];
  int basic_block;
  int channel_support;
  OstraJitEQDecoder decoder;
};

// The position of a row is its codec id: iSAC is 0, the L16 rows are 1 to 6 and RED is 22. Moving
// a row also shifts the dynamic payload types, which are dealt out in row order.
constexpr Row kRows[kAcmNumCodecs] = {
    {"ISAC", 103, 16000, 480, 1, 32000, {480, 960}, 0, 1, kDecoderISAC},
    {"L16", -1, 8000, 80, 1, 128000, {80, 160, 240, 320}, 0, 2, kDecoderPCM16B},
    {"L16", -1, 16000, 160, 1, 256000, {160, 320, 480, 640}, 0, 2, kDecoderPCM16Bwb},
    {"L16", -1, 32000, 320, 1, 512000, {320, 640}, 0, 2, kDecoderPCM16Bswb32kHz},
    {"L16", -1, 8000, 80, 2, 128000, {80, 160, 240, 320}, 0, 2, kDecoderPCM16B_2ch},
    {"L16", -1, 16000, 160, 2, 256000, {160, 320, 480, 640}, 0, 2, kDecoderPCM16Bwb_2ch},
    {"L16", -1, 32000, 320, 2, 512000, {320, 640}, 0, 2, kDecoderPCM16Bswb32kHz_2ch},
    {"PCMU", 0, 8000, 160, 1, 64000, {80, 160, 240, 320, 400, 480}, 0, 2, kDecoderPCMu},
    {"PCMA", 8, 8000, 160, 1, 64000, {80, 160, 240, 320, 400, 480}, 0, 2, kDecoderPCMa},
    {"PCMU", 110, 8000, 160, 2, 64000, {80, 160, 240, 320, 400, 480}, 0, 2, kDecoderPCMu_2ch},
    {"PCMA", 118, 8000, 160, 2, 64000, {80, 160, 240, 320, 400, 480}, 0, 2, kDecoderPCMa_2ch},
    {"ILBC", 102, 8000, 240, 1, 13300, {160, 240, 320, 480}, 0, 1, kDecoderILBC},
    {"CELT", -1, 32000, 640, 1, 64000, {640}, 0, 2, kDecoderCELT_32},
    {"CELT", -1, 32000, 640, 2, 64000, {640}, 0, 2, kDecoderCELT_32_2ch},
    {"G722", 9, 16000, 320, 1, 64000, {160, 320, 480, 640, 800, 960}, 0, 2, kDecoderG722},
    {"G722", 119, 16000, 320, 2, 64000, {160, 320, 480, 640, 800, 960}, 0, 2, kDecoderG722_2ch},
    {"opus", 120, 48000, 960, 2, 64000, {480, 960, 1920, 2880}, 0, 2, kDecoderOpus},
    {"CN", 13, 8000, 240, 1, 0, {240}, 240, 1, kDecoderCNG},
    {"CN", 98, 16000, 480, 1, 0, {480}, 480, 1, kDecoderCNG},
    {"CN", 99, 32000, 960, 1, 0, {960}, 960, 1, kDecoderCNG},
    {"CN", 100, 48000, 1440, 1, 0, {1440}, 1440, 1, kDecoderCNG},
    {"telephone-event", 106, 8000, 240, 1, 0, {240}, 240, 1, kDecoderAVT},
    {"red", 127, 8000, 0, 1, 0, {0}, 0, 1, kDecoderRED},
};

// Holds more slots than there are codecs. The first loop fills them with neutral values, the
// second writes the 23 real rows, and the end marker follows at index 23.
struct Tables {
  CodecInst rows[kAcmMaxCodecs];
  ACMCodecDB::CodecSettings settings[kAcmMaxCodecs];
  OstraJitEQDecoder decoders[kAcmMaxCodecs];

  Tables() {
    int next_dynamic = 0;
    for (int i = 0; i < kAcmMaxCodecs; ++i) {
      rows[i] = CodecInst();
      rows[i].pltype = 0;
      rows[i].channels = 0;
      decoders[i] = kDecoderReservedStart;
    }
    for (int i = 0; i < kAcmNumCodecs; ++i) {
      const Row& r = kRows[i];
      CodecInst& c = rows[i];
      // Rows with -1 take the next entry of the list: the six L16 rows get 107, 108, 109, 111, 112
      // and 113, and the two CELT rows get 114 and 115. 110 is absent from that list because
      // stereo PCMU has it as a fixed type.
      c.pltype = r.pltype >= 0 ? r.pltype : kDynamicPayloadTypes[next_dynamic++];
      std::strncpy(c.plname, r.name, sizeof(c.plname) - 1);
      c.plfreq = r.plfreq;
      c.pacsize = r.pacsize;
      c.channels = r.channels;
      c.rate = r.rate;
      int n = 0;
      // The first size is taken even when it is zero, so RED ends up with one packet size of 0.
      // iSAC stops after 480 and 960, and a full list such as that of PCMU stops at the array
      // bound.
      while (n < ACMCodecDB::kMaxNumPacketSize && (n == 0 || r.sizes[n] != 0)) {
        settings[i].packet_sizes_samples[n] = r.sizes[n];
        ++n;
      }
      settings[i].num_packet_sizes = n;
      settings[i].basic_block_samples = r.basic_block;
      settings[i].channel_support = r.channel_support;
      decoders[i] = r.decoder;
    }
    // The end marker.
    CodecInst& end = rows[kAcmNumCodecs];
    end.pltype = -1;
    std::strncpy(end.plname, "Null", sizeof(end.plname) - 1);
    end.plfreq = end.pacsize = end.channels = end.rate = -1;
    settings[kAcmNumCodecs].num_packet_sizes = -1;
    settings[kAcmNumCodecs].basic_block_samples = -1;
    settings[kAcmNumCodecs].channel_support = -1;
    decoders[kAcmNumCodecs] = kDecoderReservedEnd;
  }
};

const Tables& tables() {
  // A function-local static is built at the first call, and the language makes concurrent first
  // calls wait for that one construction.
  static const Tables t;
  return t;
}

// The end marker at index 23 is refused as well, so its -1 fields don't reach callers through the
// id-based lookups.
bool ValidId(int id) { return id >= 0 && id < kAcmNumCodecs; }

}  // namespace

const CodecInst* ACMCodecDB::database() { return tables().rows; }
const ACMCodecDB::CodecSettings* ACMCodecDB::codec_settings() { return tables().settings; }
const OstraJitEQDecoder* ACMCodecDB::JitEQDecoders() { return tables().decoders; }

int ACMCodecDB::Codec(int codec_id, CodecInst* codec_inst) {
  if (!ValidId(codec_id) || codec_inst == nullptr) return -1;
  *codec_inst = tables().rows[codec_id];
  return 0;
}

// Returns the first row that matches, or -1. A frequency of -1 matches any clock rate, so "CN"
// with -1 and one channel gives 17, the 8 kHz row. The channel count has no such wildcard.
int ACMCodecDB::CodecId(const char* payload_name, int frequency, int channels) {
  if (payload_name == nullptr) return -1;
  for (int id = 0; id < kAcmNumCodecs; ++id) {
    const CodecInst& row = tables().rows[id];
    if (!AcmNameEquals(row.plname, payload_name)) continue;
    if (frequency != -1 && row.plfreq != frequency) continue;
    // The one Opus row is stereo and takes mono descriptions too.
    bool channels_match = row.channels == channels ||
                          (AcmNameEquals(payload_name, "opus") && (channels == 1 || channels == 2));
    if (channels_match) return id;
  }
  return -1;
}

// Returns the codec id or one of the negative validation codes. The checks run in the order name,
// payload type, packet size, rate, so a record with several errors reports the first. mirror_id is
// written once the size check has passed, hence a rate error leaves it set while the earlier
// errors leave it untouched.
int ACMCodecDB::CodecNumber(const CodecInst* codec_inst, int* mirror_id) {
  int id = CodecId(codec_inst->plname, codec_inst->plfreq, codec_inst->channels);
  if (id < 0) return kInvalidCodec;
  if (codec_inst->pltype > 127) return kInvalidPayloadtype;
  // Comfort noise and RED are accepted at this point, without a check of packet size or rate.
  if (AcmNameEquals(codec_inst->plname, "CN") || AcmNameEquals(codec_inst->plname, "red")) {
    *mirror_id = id;
    return id;
  }
  const CodecSettings& s = tables().settings[id];
  bool size_ok = false;
  for (int i = 0; i < s.num_packet_sizes; ++i) {
    if (s.packet_sizes_samples[i] == codec_inst->pacsize && codec_inst->pacsize >= 1) size_ok = true;
  }
  if (!size_ok) return kInvalidPacketSize;
  *mirror_id = id;
  const char* name = codec_inst->plname;
  const int rate = codec_inst->rate;
  if (AcmNameEquals(name, "isac")) {
    *mirror_id = 0;
    // A rate of -1 is valid for iSAC alone; the other codecs need a real figure.
    return (rate == -1 || (rate >= 10000 && rate <= 56000)) ? id : kInvalidRate;
  }
  if (AcmNameEquals(name, "ilbc")) {
    const int p = codec_inst->pacsize;
    // The iLBC rate depends on the frame length: packets of 240 or 480 samples go with 13300,
    // those of 160 or 320 with 15200. A 160-sample packet at 13300 is therefore a rate error
    // although its size is in the table.
    if ((p == 240 || p == 480) && rate == 13300) return id;
    if ((p == 160 || p == 320) && rate == 15200) return id;
    return kInvalidRate;
  }
  if (AcmNameEquals(name, "opus")) return (rate >= 6000 && rate <= 510000) ? id : kInvalidRate;
  if (AcmNameEquals(name, "celt")) return (rate >= 48000 && rate <= 128000) ? id : kInvalidRate;
  // The remaining codecs have one rate each, the one in their row: 64000 for G722, and 256000 for
  // L16 at 16 kHz in mono and stereo alike.
  return rate == tables().rows[id].rate ? id : kInvalidRate;
}

// Looser than CodecNumber: payload type, packet size and rate are not looked at, so a received
// codec is identified by name, clock rate and channels. The result is negative when no row fits,
// and callers have to test it before they use mirror_id.
int ACMCodecDB::ReceiverCodecNumber(const CodecInst* codec_inst, int* mirror_id) {
  int id = CodecId(codec_inst->plname, codec_inst->plfreq, codec_inst->channels);
  *mirror_id = AcmNameEquals(codec_inst->plname, "ISAC") ? 0 : id;
  return id;
}

int ACMCodecDB::CodecFreq(int codec_id) { return ValidId(codec_id) ? tables().rows[codec_id].plfreq : -1; }

int ACMCodecDB::BasicCodingBlock(int codec_id) {
  return ValidId(codec_id) ? tables().settings[codec_id].basic_block_samples : -1;
}

int ACMCodecDB::ChannelSupport(int codec_id) {
  return ValidId(codec_id) ? tables().settings[codec_id].channel_support : -1;
}

// Ids other than that of iSAC come back unchanged, invalid ones included.
int ACMCodecDB::MirrorID(int codec_id) {
  if (ValidId(codec_id) && AcmNameEquals(tables().rows[codec_id].plname, "isac")) return 0;
  return codec_id;
}

// Returns a new wrapper that the caller owns, or nullptr for an unknown name or an unsupported
// clock rate. The numbers are row positions in kRows, and the wrapper later finds its frequency
// and block size through them. A channel count other than 2 is taken as mono.
ACMGenericCodec* ACMCodecDB::CreateCodecInstance(const CodecInst* codec_inst) {
  const char* name = codec_inst->plname;
  const bool stereo = codec_inst->channels == 2;
  if (AcmNameEquals(name, "PCMU")) return new ACMPCMU(stereo ? 9 : 7);
  if (AcmNameEquals(name, "PCMA")) return new ACMPCMA(stereo ? 10 : 8);
  if (AcmNameEquals(name, "CELT")) return new ACMCELT(stereo ? 13 : 12);
  if (AcmNameEquals(name, "G722")) return new ACMG722(stereo ? 15 : 14);
  if (AcmNameEquals(name, "opus")) return new ACMOpus(16);
  if (AcmNameEquals(name, "telephone-event")) return new ACMDTMFPlayout(21);
  if (AcmNameEquals(name, "red")) return new ACMRED(22);
  if (AcmNameEquals(name, "CN")) {
    switch (codec_inst->plfreq) {
      case 8000: return new ACMCNG(17);
      case 16000: return new ACMCNG(18);
      case 32000: return new ACMCNG(19);
      case 48000: return new ACMCNG(20);
      default: return nullptr;
    }
  }
  if (AcmNameEquals(name, "L16")) {
    // L16 has its mono rows at 1 to 3 and its stereo rows at 4 to 6, in rising clock rate: stereo
    // at 16000 gives 4 + 1 = 5.
    int base = stereo ? 4 : 1;
    switch (codec_inst->plfreq) {
      case 8000: return new ACMPCM16B(base);
      case 16000: return new ACMPCM16B(base + 1);
      case 32000: return new ACMPCM16B(base + 2);
      default: return nullptr;
    }
  }
  if (AcmNameEquals(name, "ISAC")) return codec_inst->plfreq == 16000 ? new ACMISAC(0) : nullptr;
  if (AcmNameEquals(name, "ILBC")) return new ACMILBC(11);
  return nullptr;
}

}  // namespace ostra
