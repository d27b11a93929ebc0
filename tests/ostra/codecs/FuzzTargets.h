// What the packet fuzzers and their regression test feed each decoder. The
// packet is copied into a buffer of exactly its size, so any read past it is
// caught by AddressSanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ostra/codecs/celt/celt_interface.h"
#include "ostra/codecs/cng/cng.h"
#include "ostra/codecs/g722/g722_interface.h"
#include "ostra/codecs/ilbc/ilbc_interface.h"
#include "ostra/codecs/isac/isac_interface.h"
#include "ostra/codecs/opus/opus_interface.h"

namespace ostra_fuzz {

inline int16_t Length(size_t size) { return static_cast<int16_t>(size > 32767 ? 32767 : size); }

inline std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  return copy;
}

inline void FuzzG722(const uint8_t* data, size_t size) {
  static G722DecInst* decoder = [] {
    G722DecInst* d = nullptr;
    OstraG722_CreateDecoder(&d);
    OstraG722_DecoderInit(d);
    return d;
  }();
  auto packet = Exact(data, size);
  std::vector<int16_t> out(2 * static_cast<size_t>(Length(size)) + 2);
  int16_t type;
  OstraG722_Decode(decoder, packet.get(), Length(size), out.data(), &type);
}

inline void FuzzOpus(const uint8_t* data, size_t size) {
  static OpusDecInst* mono = [] {
    OpusDecInst* d = nullptr;
    OstraOpus_DecoderCreate(&d, 1);
    return d;
  }();
  static OpusDecInst* stereo = [] {
    OpusDecInst* d = nullptr;
    OstraOpus_DecoderCreate(&d, 2);
    return d;
  }();
  auto packet = Exact(data, size);
  int16_t out[kOstraOpusMaxDecodedSamples], type;
  OstraOpus_DurationEst(mono, packet.get(), Length(size));
  OstraOpus_Decode(mono, packet.get(), Length(size), out, &type);
  OstraOpus_Decode(stereo, packet.get(), Length(size), out, &type);
  OstraOpus_DecodeSlave(stereo, packet.get(), Length(size), out, &type);
}

inline void FuzzCelt(const uint8_t* data, size_t size) {
  static CELT_decinst_t* mono = [] {
    CELT_decinst_t* d = nullptr;
    OstraCelt_CreateDec(&d, 1);
    return d;
  }();
  static CELT_decinst_t* stereo = [] {
    CELT_decinst_t* d = nullptr;
    OstraCelt_CreateDec(&d, 2);
    return d;
  }();
  auto packet = Exact(data, size);
  int16_t out[kOstraCeltFrameSize], type;
  OstraCelt_Decode(mono, packet.get(), Length(size), out, &type);
  OstraCelt_Decode(stereo, packet.get(), Length(size), out, &type);
  OstraCelt_DecodeSlave(stereo, packet.get(), Length(size), out, &type);
}

inline void FuzzCng(const uint8_t* data, size_t size) {
  static CngDecInst* decoder = [] {
    CngDecInst* d = nullptr;
    OstraCng_CreateDec(&d);
    OstraCng_InitDec(d);
    return d;
  }();
  auto packet = Exact(data, size);
  if (OstraCng_UpdateSid(decoder, packet.get(), Length(size)) == 0) {
    int16_t out[kCngMaxOutsizeOrder];
    OstraCng_Generate(decoder, out, 160, size % 2);
    OstraCng_Generate(decoder, out, 640, 0);
  }
}

// Both modes; the decoder follows the payload's length, and a stored payload
// may be decoded again, so each input runs twice and must come out unchanged.
inline void FuzzIlbc(const uint8_t* data, size_t size) {
  static OstraIlbcfix_DecoderState* decoder = [] {
    OstraIlbcfix_DecoderState* d = nullptr;
    OstraIlbcfix_DecoderCreate(&d);
    OstraIlbcfix_DecoderInit30Ms(d);
    return d;
  }();
  auto packet = Exact(data, size);
  int16_t out[720], type;
  OstraIlbcfix_Decode(decoder, packet.get(), Length(size), out, &type);
  if (size % 3 == 0) OstraIlbcfix_JitEqPlc(decoder, out, 1);
  OstraIlbcfix_Decode(decoder, packet.get(), Length(size), out, &type);
  if (size && std::memcmp(packet.get(), data, size) != 0) __builtin_trap();
}

// The bandwidth hook and the decoder on one instance, as the jitter buffer
// drives them; each input is decoded twice and must come out unchanged.
inline void FuzzIsac(const uint8_t* data, size_t size) {
  static IsacfixInstance* instance = [] {
    IsacfixInstance* i = nullptr;
    OstraIsacfix_Create(&i);
    OstraIsacfix_EncoderInit(i, 0);
    OstraIsacfix_DecoderInit(i);
    return i;
  }();
  auto packet = Exact(data, size);
  int16_t out[960], type;
  OstraIsacfix_UpdateBwEstimate(instance, packet.get(), Length(size), static_cast<uint16_t>(size), 480 * size,
                                480 * size + (size % 7) * 100);
  OstraIsacfix_Decode(instance, packet.get(), Length(size), out, &type);
  OstraIsacfix_Decode(instance, packet.get(), Length(size), out, &type);
  if (size && std::memcmp(packet.get(), data, size) != 0) __builtin_trap();
}

}  // namespace ostra_fuzz
