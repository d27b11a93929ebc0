/*
 * Turns a JitEq error number into a constant string. The sign is dropped first, then a switch
 * finds the codes with a name of their own, and a range test after it covers one block of codec
 * errors. The strings are literals, so nothing is allocated and the result stays valid for the
 * life of the program. A code that matches neither step gives null.
 */
#include "ostra/modules/audio_coding/jiteq/jiteq_errors.h"

namespace jiteq {

const char* ErrorNameOf(int code) {
  // Internal steps return codes negative while the instance stores them positive; -3002 and 3002
  // both give RECIN_UNKNOWNPAYLOAD.
  if (code < 0) code = -code;
  switch (code) {
    case 1: return "OTHER_ERROR";
    case kFaultyInstruction: return "FAULTY_INSTRUCTION";
    case kFaultyNetworkType: return "FAULTY_NETWORK_TYPE";
    case kFaultyDelayValue: return "FAULTY_DELAYVALUE";
    case kFaultyPlayoutMode: return "FAULTY_PLAYOUTMODE";
    case kCorruptInstance: return "CORRUPT_INSTANCE";
    case kIllegalMasterSlaveSwitch: return "ILLEGAL_MASTER_SLAVE_SWITCH";
    case kMasterSlaveError: return "MASTER_SLAVE_ERROR";
    case kUnknownBufstatDecision: return "UNKNOWN_BUFSTAT_DECISION";
    case kRecoutErrorDecoding: return "RECOUT_ERROR_DECODING";
    case kRecoutErrorSampleUnderrun: return "RECOUT_ERROR_SAMPLEUNDERRUN";
    case kRecoutErrorDecodedTooMuch: return "RECOUT_ERROR_DECODED_TOO_MUCH";
    case kRecinCngError: return "RECIN_CNG_ERROR";
    case kRecinUnknownPayload: return "RECIN_UNKNOWNPAYLOAD";
    case kRecinBufferInsertError: return "RECIN_BUFFERINSERT_ERROR";
    case kPbufferInitError: return "PBUFFER_INIT_ERROR";
    // The five insert errors share a name, so the number is needed to tell which one occurred.
    case 4002: case 4003: case 4004: case 4005: case 4006: return "PBUFFER_INSERT_ERROR1";
    // This code has no constant in the header; the same goes for 6004, 7003 and 7004.
    case 4007: return "UNKNOWN_G723_HEADER";
    case kPbufferNonexistingPacket: return "PBUFFER_NONEXISTING_PACKET";
    case kPbufferNotInitialized: return "PBUFFER_NOT_INITIALIZED";
    case kAmbiguousIlbcFrameSize: return "AMBIGUOUS_ILBC_FRAME_SIZE";
    case kCodecDbFull: return "CODEC_DB_FULL";
    case 5002: case 5003: case 5004: case 5005: return "CODEC_DB_NOT_EXIST";
    case kCodecDbUnknownCodec: return "CODEC_DB_UNKNOWN_CODEC";
    case kCodecDbPayloadTaken: return "CODEC_DB_PAYLOAD_TAKEN";
    case kCodecDbUnsupportedCodec: return "CODEC_DB_UNSUPPORTED_CODEC";
    case kCodecDbUnsupportedFs: return "CODEC_DB_UNSUPPORTED_FS";
    case kDtmfDecParameterError: return "DTMF_DEC_PARAMETER_ERROR";
    case kDtmfInsertError: return "DTMF_INSERT_ERROR";
    case kDtmfGenUnknownSampFreq: return "DTMF_GEN_UNKNOWN_SAMP_FREQ";
    case 6004: return "DTMF_NOT_SUPPORTED";
    case 7001: case 7002: return "RED_SPLIT_ERROR";
    case 7003: return "RTP_TOO_SHORT_PACKET";
    case 7004: return "RTP_CORRUPT_PACKET";
    default: break;
  }
  // Both ends are included. The block lies between the DTMF codes (up to 6004) and the split
  // errors (from 7001), so it hides none of the cases above.
  if (code >= 6010 && code <= 6810) return "iSAC ERROR";
  // Callers must test for null before they copy or print the name.
  return nullptr;
}

}  // namespace jiteq
