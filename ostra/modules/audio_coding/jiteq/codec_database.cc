// The decoders an instance knows: payload types, functions, split rules,
// buffer needs and time-stamp scaling.
#include <cstring>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

// A CodecDb keeps its decoders in a packed entries array, and position maps a codec id to its row,
// with -1 for none. Adding appends a row or rewrites one, removing closes the gap and renumbers,
// and lookups by payload type scan through position. Comfort noise is special: one row serves
// several sample rates, whose payload types live in CNGpayloadType. Split and size rules are fixed
// tables that need no registered decoder. GetTimestampScaling must pick the factor before the two
// conversion functions are used for that payload.
bool ValidId(int codec) { return codec > kDecoderReservedStart && codec < kDecoderReservedEnd; }

void ClearEntry(CodecDbEntry* e) {
  std::memset(e, 0, sizeof(*e));
  // Zero is a valid payload type, so an unused row needs -1 to stay out of matches.
  e->payloadType = -1;
}

}  // namespace

void CodecDbReset(CodecDb* db) {
  std::memset(db, 0, sizeof(*db));
  for (auto& p : db->position) p = -1;
  for (auto& e : db->entries) e.payloadType = -1;
  for (auto& c : db->CNGpayloadType) c = -1;
}

int CodecDbGetCodec(const CodecDb* db, int payloadType) {
  for (int id = 0; id < kDecoderIds; ++id) {
    const int pos = db->position[id];
    if (pos >= 0 && db->entries[pos].payloadType == payloadType) return id;
  }
  // Comfort-noise rates that share the one row are found only here, because the row itself holds a
  // single payload type.
  if (CodecDbIsCNGPayload(db, payloadType)) return kDecoderCNG;
  return -kCodecDbNotExist3;
}

int CodecDbAdd(CodecDb* db, const OstraJitEQ_CodecDef* def) {
  const int codec = def->codec;
  if (!ValidId(codec)) return -kCodecDbUnsupportedCodec;
  const uint16_t fs = def->codec_fs;
  if (fs != 8000 && fs != 16000 && fs != 32000 && fs != 48000) return -kCodecDbUnsupportedFs;
  if (codec == 12 || (codec >= 24 && codec <= 27)) return -kCodecDbUnsupportedCodec;
  // A payload type maps to one decoder only. This also refuses to register a codec again under its
  // current payload type; it has to be removed first.
  if (CodecDbGetCodec(db, def->payloadType) >= 0) return -kCodecDbPayloadTaken;

  int overwrite = -1;
  if (codec == kDecoderCNG) {
    const int slot = fs == 16000 ? 1 : fs == 32000 ? 2 : 0;
    db->CNGpayloadType[slot] = def->payloadType;
    if (db->position[kDecoderCNG] >= 0) {
      // With a comfort-noise row present, 16 and 32 kHz only record their payload type, while
      // other rates rewrite the row in place. Adding 13 at 8000 and then 98 at 16000 leaves 13 in
      // the row and 98 in slot 1.
      if (fs == 16000 || fs == 32000) return 0;
      overwrite = db->position[kDecoderCNG];
    }
  }
  if (overwrite < 0) {
    if (db->noOfCodecs == kCodecDbEntries) return -kCodecDbFull;
    // Replacing a codec drops its old row first, and the new index is taken afterwards because
    // removal lowers noOfCodecs. Comfort noise never gets here with a row in place, so the removal
    // can't wipe the slot just written.
    if (db->position[codec] >= 0) CodecDbRemove(db, static_cast<int16_t>(codec));
    overwrite = db->noOfCodecs++;
    db->position[codec] = static_cast<int16_t>(overwrite);
  }
  CodecDbEntry* e = &db->entries[overwrite];
  e->payloadType = def->payloadType;
  e->funcDecode = def->funcDecode;
  e->funcDecodeRCU = def->funcDecodeRCU;
  e->funcDecodePLC = def->funcDecodePLC;
  e->funcDecodeInit = def->funcDecodeInit;
  e->funcAddLatePkt = def->funcAddLatePkt;
  e->funcGetMDinfo = def->funcGetMDinfo;
  e->funcGetPitch = def->funcGetPitch;
  e->funcUpdBWEst = def->funcUpdBWEst;
  e->funcDurationEst = def->funcDurationEst;
  e->funcGetErrorCode = def->funcGetErrorCode;
  e->codec_state = def->codec_state;
  e->codec_fs = fs;
  return 0;
}

int CodecDbRemove(CodecDb* db, int16_t codec) {
  if (!ValidId(codec)) return -kCodecDbUnsupportedCodec;
  const int pos = db->position[codec];
  if (pos < 0) return -kCodecDbNotExist4;
  for (int i = pos; i < db->noOfCodecs - 1; ++i) db->entries[i] = db->entries[i + 1];
  ClearEntry(&db->entries[db->noOfCodecs - 1]);
  db->position[codec] = -1;
  // Rows behind the gap moved down by one, so their indices must follow. With codecs at 0, 1 and
  // 2, removing the one at 1 turns 2 into 1.
  for (auto& p : db->position)
    if (p > pos) --p;
  --db->noOfCodecs;
  if (codec == kDecoderCNG)
    for (auto& c : db->CNGpayloadType) c = -1;
  return 0;
}

int CodecDbGetPayload(const CodecDb* db, int16_t codec) {
  if (!ValidId(codec) || db->position[codec] < 0) return -kCodecDbNotExist2;
  return db->entries[db->position[codec]].payloadType;
}

// The pointer refers to a row inside the database. Adding or removing a codec can move or
// overwrite rows, so don't hold it across those calls.
const CodecDbEntry* CodecDbEntryFor(const CodecDb* db, int16_t codec) {
  if (!ValidId(codec) || db->position[codec] < 0) return nullptr;
  return &db->entries[db->position[codec]];
}

int CodecDbGetPtr(const CodecDb* db, int16_t codec, CodecFuncs* out) {
  *out = CodecFuncs{};
  const CodecDbEntry* e = CodecDbEntryFor(db, codec);
  // The output was cleared beforehand, so a failed lookup leaves no functions from an earlier
  // codec behind.
  if (!e) return -kCodecDbNotExist1;
  out->funcDecode = e->funcDecode;
  out->funcDecodeRCU = e->funcDecodeRCU;
  out->funcDecodePLC = e->funcDecodePLC;
  out->funcDecodeInit = e->funcDecodeInit;
  out->funcAddLatePkt = e->funcAddLatePkt;
  out->funcGetMDinfo = e->funcGetMDinfo;
  out->funcUpdBWEst = e->funcUpdBWEst;
  out->funcGetErrorCode = e->funcGetErrorCode;
  out->codec_state = e->codec_state;
  out->codec_fs = e->codec_fs;
  return 0;
}

bool CodecDbIsCNGPayload(const CodecDb* db, int payloadType) {
  for (int16_t c : db->CNGpayloadType)
    if (c != -1 && c == payloadType) return true;
  return false;
}

uint16_t CodecDbGetSampleRate(const CodecDb* db, int payloadType) {
  static const uint16_t kCngRates[3] = {8000, 16000, 32000};
  // The slots are checked first because the shared comfort-noise row has one codec_fs, which can't
  // tell the rates apart.
  for (int i = 0; i < 3; ++i)
    if (db->CNGpayloadType[i] != -1 && db->CNGpayloadType[i] == payloadType) return kCngRates[i];
  const int codec = CodecDbGetCodec(db, payloadType);
  if (codec < 0) return 0;
  const CodecDbEntry* e = CodecDbEntryFor(db, static_cast<int16_t>(codec));
  return e ? e->codec_fs : 0;
}

int CodecDbGetSplitInfo(int16_t codec, int payloadLen, int16_t* bytes, int16_t* time) {
  *bytes = -1;
  *time = 0;
  switch (codec) {
    case 1: case 2: case 3: case 4: *bytes = -12; *time = 1; return 0;
    case 5:
      // The frame size is inferred from the length: 38-byte frames last 160 samples and 50-byte
      // frames 240. A payload of 100 bytes is two frames of 50. Up to 12 frames no length fits
      // both sizes, as their first common multiple is 950.
      for (int k = 1; k <= 12; ++k) {
        if (payloadLen == 38 * k) { *bytes = 38; *time = 160; return 0; }
        if (payloadLen == 50 * k) { *bytes = 50; *time = 240; return 0; }
      }
      return -kAmbiguousIlbcFrameSize;
    case 9: case 13: *bytes = -12; *time = 2; return 0;
    case 10: case 14: *bytes = -14; *time = 2; return 0;
    case 11: case 15: *bytes = -18; *time = 2; return 0;
    case 16: case 17: *bytes = -14; *time = 0; return 0;
    case 22: *bytes = 10; *time = 80; return 0;
    case 28: *bytes = 40; *time = 320; return 0;
    case 29: *bytes = 60; *time = 320; return 0;
    case 30: *bytes = 80; *time = 320; return 0;
    case 31: *bytes = 60; *time = 640; return 0;
    case 32: *bytes = 80; *time = 640; return 0;
    case 33: *bytes = 120; *time = 640; return 0;
    case 39: *bytes = 33; *time = 160; return 0;
    case 12: case 18: case 19: case 20: case 24: case 25: case 26: case 27: return -kCodecDbUnknownCodec;
    default: break;
  }
  if (!ValidId(codec)) return -kCodecDbUnknownCodec;
  return 0;
}

int CodecDbGetSizeInfo(int16_t codec, int* bytes, int* slots) {
  struct Row { int bytes, slots; };
  // Indexed directly by codec id, so the order of the rows must follow the decoder ids.
  static const Row kRows[kDecoderIds] = {
      {0, 0},      {1680, 30},  {1680, 30}, {1680, 30},  {1680, 30}, {380, 10},   {960, 8},
      {1560, 8},   {1560, 8},   {3360, 15}, {6720, 15},  {13440, 15}, {20160, 15}, {3360, 15},
      {6720, 15},  {13440, 15}, {1680, 15}, {1680, 15},  {0, 0},     {0, 0},      {0, 0},
      {6720, 15},  {210, 20},   {840, 10},  {400, 10},   {600, 10},  {800, 10},   {1000, 10},
      {420, 10},   {630, 10},   {840, 10},  {630, 10},   {840, 10},  {1260, 10},  {15300, 30},
      {1250, 10},  {1250, 10},  {1250, 10}, {1250, 10},  {340, 10},  {384, 10},   {744, 10}};
  *bytes = 0;
  *slots = 0;
  if (!ValidId(codec)) return -kCodecDbUnknownCodec;
  *bytes = kRows[codec].bytes;
  *slots = kRows[codec].slots;
  return 0;
}

int GetTimestampScaling(MCUInst* mcu, int payloadType) {
  const int codec = CodecDbGetCodec(&mcu->codec_DB_inst, payloadType);
  if (codec < 0) return codec;
  switch (codec) {
    case kDecoderG722: case kDecoderG722_2ch: mcu->scalingFactor = kTSscalingTwo; break;
    case kDecoder48kHzClock: case kDecoderOpus: mcu->scalingFactor = kTSscalingTwoThirds; break;
    // These payloads travel alongside a speech codec, so unless the 48 kHz case applies they leave
    // the current factor alone.
    case kDecoderAVT: case kDecoderCNG:
      if (CodecDbGetSampleRate(&mcu->codec_DB_inst, payloadType) == 48000)
        mcu->scalingFactor = kTSscalingTwoThirds;
      break;
    default: mcu->scalingFactor = kTSnoScaling; break;
  }
  return 0;
}

uint32_t ScaleTimestampExternalToInternal(MCUInst* mcu, uint32_t externalTS) {
  // Signed distance in 64 bits so that a ×2 of a large jump cannot overflow.
  const int64_t diff = static_cast<int32_t>(externalTS - mcu->externalTS);
  // Only the distance from the anchor pair is scaled, so wrapped time stamps still work. A step of
  // 160 doubles to 320, and under two thirds 960 becomes 640.
  int64_t scaled = diff;
  if (mcu->scalingFactor == kTSscalingTwo) scaled = diff * 2;
  else if (mcu->scalingFactor == kTSscalingTwoThirds) scaled = diff * 2 / 3;
  return mcu->internalTS + static_cast<uint32_t>(scaled);
}

uint32_t ScaleTimestampInternalToExternal(const MCUInst* mcu, uint32_t internalTS) {
  const int64_t diff = static_cast<int32_t>(internalTS - mcu->internalTS);
  // The inverse is exact only where the forward scaling lost nothing: under two thirds an external
  // step of 100 becomes 66 and returns as 99.
  int64_t scaled = diff;
  if (mcu->scalingFactor == kTSscalingTwo) scaled = diff / 2;
  else if (mcu->scalingFactor == kTSscalingTwoThirds) scaled = (diff * 3) >> 1;
  return mcu->externalTS + static_cast<uint32_t>(scaled);
}

}  // namespace jiteq
