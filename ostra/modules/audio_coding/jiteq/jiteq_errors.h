// JitEq's error codes (stored positive in the instance, returned negative by
// the internal steps) and their names.
#pragma once

namespace jiteq {

// The thousands digit groups the codes: 1 for general and interface errors, 2 for output, 3 for
// reception, 4 for the packet buffer, 5 for the codec database, 6 for DTMF and 7 for splitting.
constexpr int kOtherError = 1000;
constexpr int kFaultyInstruction = 1001;
constexpr int kFaultyNetworkType = 1002;
constexpr int kFaultyDelayValue = 1003;
constexpr int kFaultyPlayoutMode = 1004;
constexpr int kCorruptInstance = 1005;
constexpr int kIllegalMasterSlaveSwitch = 1006;
constexpr int kMasterSlaveError = 1007;
constexpr int kUnknownBufstatDecision = 2001;
constexpr int kRecoutErrorDecoding = 2002;
constexpr int kRecoutErrorSampleUnderrun = 2003;
constexpr int kRecoutErrorDecodedTooMuch = 2004;
constexpr int kRecinCngError = 3001;
constexpr int kRecinUnknownPayload = 3002;
constexpr int kRecinBufferInsertError = 3003;
constexpr int kPbufferInitError = 4001;
// ErrorNameOf lists 4002 to 4006 as plain numbers, so renumbering one of these five means changing
// its switch as well. The same holds for 5002 to 5005 and for 7001 and 7002.
constexpr int kPbufferInsertError1 = 4002;
constexpr int kPbufferInsertError2 = 4003;
constexpr int kPbufferInsertError3 = 4004;
constexpr int kPbufferInsertError4 = 4005;
constexpr int kPbufferInsertError5 = 4006;
// 4007 is skipped because ErrorNameOf already gives that number a name.
constexpr int kPbufferNonexistingPacket = 4008;
constexpr int kPbufferNotInitialized = 4009;
constexpr int kAmbiguousIlbcFrameSize = 4010;
constexpr int kCodecDbFull = 5001;
constexpr int kCodecDbNotExist1 = 5002;
constexpr int kCodecDbNotExist2 = 5003;
constexpr int kCodecDbNotExist3 = 5004;
constexpr int kCodecDbNotExist4 = 5005;
constexpr int kCodecDbUnknownCodec = 5006;
constexpr int kCodecDbPayloadTaken = 5007;
constexpr int kCodecDbUnsupportedCodec = 5008;
constexpr int kCodecDbUnsupportedFs = 5009;
constexpr int kDtmfDecParameterError = 6001;
constexpr int kDtmfInsertError = 6002;
// Values from 6010 to 6810 are taken: without a case of its own, a new code there would be
// reported as an iSAC error.
constexpr int kDtmfGenUnknownSampFreq = 6003;
constexpr int kRedSplitError1 = 7001;
constexpr int kRedSplitError2 = 7002;

// The name of a code (its absolute value), or null when it has none.
const char* ErrorNameOf(int code);

}  // namespace jiteq
