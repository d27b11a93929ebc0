// The signal side: decoding bounds, concealment, time stretching, tones and
// decoder failures, through the interface and on the operations directly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ostra/codecs/cng/cng.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"
#include "tests/ostra/modules/audio_coding/jiteq/JitEqFixture.h"

using namespace jiteq;
using jiteq_test::Instance;

namespace {

// A decoder whose frames are longer than their stamps say: the first byte
// picks 640 samples or the 3840 of a 120 ms frame at 32 kHz.
int16_t LongFrames(void*, const uint8_t* enc, int16_t, int16_t* out, int16_t* type) {
  // At 32 kHz the choices are 20 ms and 120 ms. Decoded back to back they make 640 + 3840 = 4480
  // samples, which is what the bounds test relies on.
  const int n = enc[0] == 1 ? 3840 : 640;
  // The ramp is nonzero from its second sample on, so any decoded audio that reached the output
  // would fail a check for zeros.
  for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(i);
  *type = 1;
  return static_cast<int16_t>(n);
}
// 80 samples are 2.5 ms at 32 kHz, far less than LongFrames writes, so a duration estimate gives
// no warning of the real length.
int ClaimsShort(void*, const uint8_t*, int) { return 80; }

// Leaves the output and the type untouched; the -1 alone reports the failure, and the detail comes
// from the codec's error function.
int16_t AlwaysFails(void*, const uint8_t*, int16_t, int16_t*, int16_t*) { return -1; }
int16_t ErrorCode6600(void*) { return 6600; }

// The handle is cast to the internal MainInst, so the pointer is usable just as long as the
// Instance it came from.
DSPInst* Dsp(const Instance& j) { return &static_cast<MainInst*>(j.get())->DSPinst; }

void FillSine(DSPInst* dsp, double hz, double amp) {
  // The phase counts from index 0, so the sample due at endPosition can be computed with the same
  // formula.
  for (int i = 0; i < dsp->endPosition; ++i)
    dsp->speechBuffer[i] = static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * i / dsp->fs));
}

}  // namespace

// Puts two packets into the buffer that look short by their stamps but decode to 640 and then 3840
// samples. The second decode has to be refused for lack of space, with an error and a full block
// of zeros.
TEST(JitEqDecoding, EachDecodeIsBoundedByTheSpaceLeft) {
  Instance j(32000);
  OstraJitEQ_CodecDef d{};
  d.codec = kDecoderArbitrary;
  d.payloadType = 100;
  d.funcDecode = LongFrames;
  d.funcDurationEst = ClaimsShort;
  d.codec_fs = 32000;
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &d), 0);
  ASSERT_EQ(j.Insert(100, 1, 1000, {0, 0}), 0);
  // Sequence number and stamp both follow on (1000 + 80), so the two packets together claim 160 of
  // the 320 samples one call needs and can be taken out in the same call.
  ASSERT_EQ(j.Insert(100, 2, 1080, {1, 0}), 0);
  std::vector<int16_t> out;
  // The call reports failure and still has to deliver a whole 10 ms block, 320 samples at 32 kHz.
  EXPECT_EQ(j.Out(&out), -1);
  EXPECT_EQ(j.error(), 2004);
  ASSERT_EQ(out.size(), 320u);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  // The instance goes on afterwards.
  for (int k = 0; k < 5; ++k) {
    // The result is ignored here: what counts is that each later call still gives a block of the
    // right size.
    j.Out(&out);
    EXPECT_EQ(out.size(), 320u);
  }
  // One 120 ms frame alone fits exactly.
  Instance k(32000);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(k.get(), &d), 0);
  ASSERT_EQ(k.Insert(100, 1, 1000, {1, 0}), 0);
  EXPECT_EQ(k.Out(&out), 0);
}

// A decoder error has to surface twice: as the codec's own code from funcGetErrorCode, and as a
// switch of the signal side to the fade mode.
TEST(JitEqDecoding, FailingDecoderFadesWithAFullBlock) {
  Instance j;
  OstraJitEQ_CodecDef d = jiteq_test::PcmuDef(0);
  d.funcDecode = AlwaysFails;
  d.funcGetErrorCode = ErrorCode6600;
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &d), 0);
  ASSERT_EQ(j.Insert(0, 1, 160, jiteq_test::PcmuSine(160)), 0);
  std::vector<int16_t> out;
  EXPECT_EQ(j.Out(&out), -1);
  EXPECT_EQ(j.error(), 6600);
  EXPECT_EQ(out.size(), 80u);
  // The mask keeps the low byte, so flag bits set above it do not upset the comparison.
  EXPECT_EQ(Dsp(j)->w16_mode & 0xFF, kModeFadeToBGN);
}

// With no codec registered, the first call still succeeds and returns 10 ms of samples. The
// waiting state is a flag bit within lastMode, hence the test with & and not for equality.
TEST(JitEqDecoding, FirstCallWaitsForACodec) {
  Instance j;
  std::vector<int16_t> out;
  EXPECT_EQ(j.Out(&out), 0);
  EXPECT_EQ(out.size(), 80u);
  EXPECT_TRUE(static_cast<MainInst*>(j.get())->shared.lastMode & kModeAwaitingCodecPtr);
}

TEST(JitEqPlayout, PcmuStreamWithALossConcealsAndResumes) {
  Instance j;
  OstraJitEQ_CodecDef d = jiteq_test::PcmuDef(0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &d), 0);
  std::vector<int16_t> out;
  int expands = 0, failures = 0;
  for (int k = 0; k < 200; ++k) {
    const uint32_t ts = 160u * static_cast<uint32_t>(k);
    // Sequence number and stamp run on over the gap, so packet 51 arrives with stamp 8160 after
    // 7840, and the buffer can tell that 20 ms are missing.
    if (k != 50) {
      ASSERT_EQ(j.Insert(0, static_cast<uint16_t>(k), ts, jiteq_test::PcmuSine(ts)), 0);
    }
    // Two calls of 10 ms use up one 20 ms packet, which keeps arrival and playout in step.
    for (int c = 0; c < 2; ++c) {
      if (j.Out(&out) != 0) ++failures;
      ASSERT_EQ(out.size(), 80u);
      OstraJitEQOutputType type;
      OstraJitEQ_GetSpeechOutputType(j.get(), &type);
      if (type == kOutputPLC) ++expands;
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(expands, 0);
  OstraJitEQ_NetworkStatistics st;
  ASSERT_EQ(OstraJitEQ_GetNetworkStatistics(j.get(), &st), 0);
  EXPECT_GT(st.currentExpandRate, 0);
  int waits[100];
  EXPECT_GT(OstraJitEQ_GetRawFrameWaitingTimes(j.get(), 100, waits), 0);
}

// Checks a concealment run from its first block to silence: the period found, the join to the
// history, the order in which the lags are used, and the fading of the mute factor.
TEST(JitEqExpand, SineContinuesAtItsPeriodAndLongLossFades) {
  Instance j;
  DSPInst* dsp = Dsp(j);
  FillSine(dsp, 200.0, 10000.0);
  int16_t out[kAlgorithmBufferSamples];
  int16_t len = 0;
  ASSERT_EQ(Expand(dsp, out, &len, 0), 0);
  // 200 Hz at 8 kHz has a period of 8000 / 200 = 40 samples.
  EXPECT_NEAR(dsp->ExpandInst.w16_lags[0], 40, 2);
  // No phase jump: the first expanded sample follows the sine.
  const double next = 10000.0 * std::sin(2 * M_PI * 200.0 * dsp->endPosition / 8000.0);
  // Neighbouring samples of this sine differ by at most about 10000 * 2 * pi * 200 / 8000 = 1571,
  // so near a zero crossing the tolerance is less than one sample of shift.
  EXPECT_NEAR(out[0], next, 1500.0);
  std::vector<int16_t> positions = {dsp->ExpandInst.w16_lagsPosition};
  for (int k = 0; k < 4; ++k) {
    Expand(dsp, out, &len, 0);
    positions.push_back(dsp->ExpandInst.w16_lagsPosition);
  }
  // The position swings back and forth over the three lags instead of wrapping from 2 to 0. The
  // first entry is from the call above, the other four from the loop.
  EXPECT_EQ(positions, (std::vector<int16_t>{0, 1, 2, 1, 0}));
  // A few hundred milliseconds of loss bring the speech to zero.
  int produced = 0;
  // The limit is 3200 samples, or 400 ms, not counting the five expansions already made. The loop
  // ends only if Expand produces samples each time.
  while (produced < 8000 * 4 / 10) {
    Expand(dsp, out, &len, 0);
    produced += len;
  }
  // Taking 16384 as full level, 16 is 1/1024 of it, about -60.2 dB.
  EXPECT_LE(dsp->ExpandInst.w16_expandMuteFactor, 16);  // below -60 dB
  while (produced < 8000) {
    Expand(dsp, out, &len, 0);
    produced += len;
  }
  // After a further 600 ms the factor has to be exactly zero, not just small.
  EXPECT_EQ(dsp->ExpandInst.w16_expandMuteFactor, 0);
}

TEST(JitEqExpand, BackgroundModeOffEndsInSilence) {
  Instance j;
  ASSERT_EQ(OstraJitEQ_SetBGNMode(j.get(), kBGNOff), 0);
  DSPInst* dsp = Dsp(j);
  FillSine(dsp, 200.0, 10000.0);
  // Set by hand, so that the silence expected below is not put down to a background estimate that
  // was never made.
  dsp->BGNInst.w16_initialized = 1;
  int16_t out[kAlgorithmBufferSamples];
  int16_t len = 0;
  for (int k = 0; k < 100; ++k) Expand(dsp, out, &len, 0);
  // Both out and len hold the last of the 100 calls; the fade before it is not checked.
  for (int i = 0; i < len; ++i) ASSERT_EQ(out[i], 0);
}

TEST(JitEqTimeStretch, LoudSignalsDoNotOverflow) {
  // Full-scale periodic audio at 32 kHz: 32-bit energies of these segments wrap.
  Instance j(32000);
  DSPInst* dsp = Dsp(j);
  // 960 samples are 30 ms, or 7.5 periods of 32000 / 250 = 128 samples. The mean square is 32000 *
  // 32000 / 2 = 5.12e8, so about five samples are enough to pass the 32-bit signed range.
  std::vector<int16_t> data(960);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<int16_t>(32000.0 * std::sin(2 * M_PI * 250.0 * static_cast<double>(i) / 32000.0));
  int16_t out[kAlgorithmBufferSamples];
  int16_t len = 0;
  ASSERT_EQ(Accelerate(dsp, data.data(), 960, out, &len, 0), 0);
  EXPECT_EQ(dsp->w16_mode, kModeSuccessAccelerate);
  // Needed beside the next check: with nothing removed, 960 - 960 = 0 would also count as a
  // multiple of 128.
  EXPECT_LT(len, 960);
  EXPECT_EQ((960 - len) % 128, 0) << "removes whole periods of 128 samples, removed " << 960 - len;

  ASSERT_EQ(PreEmptiveExpand(dsp, data.data(), 960, 0, out, &len, 0), 0);
  EXPECT_EQ(dsp->w16_mode, kModeSuccessPreemptive);
  EXPECT_GT(len, 960);
}

// Lengths close to the 4320-sample limit (135 ms at 32 kHz) must come out no longer than the limit
// and no shorter than they went in.
TEST(JitEqTimeStretch, PreemptiveExpandStaysWithin4320Samples) {
  Instance j(32000);
  DSPInst* dsp = Dsp(j);
  // The room left is 320, 120, 20 and 0 samples, while one period of the test signal is 2 * pi /
  // 0.05, about 126 samples.
  for (int n : {4000, 4200, 4300, 4320}) {
    std::vector<int16_t> data(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) data[static_cast<size_t>(i)] = static_cast<int16_t>(8000.0 * std::sin(i * 0.05));
    int16_t out[kAlgorithmBufferSamples];
    int16_t len = 0;
    // The outcome is read from len and w16_mode. For the two shorter inputs either outcome is
    // accepted, as long as the length stays in range.
    PreEmptiveExpand(dsp, data.data(), n, 0, out, &len, 0);
    EXPECT_LE(len, 4320) << n;
    EXPECT_GE(len, n) << n;
    // Near the limit there is no room to search a period: nothing is inserted.
    if (n >= 4300) {
      EXPECT_EQ(dsp->w16_mode, kModeUnsuccessPreemptive) << n;
      EXPECT_EQ(len, n) << n;
    }
  }
}

// The same noise is stretched twice with different background energies. It has no period to cut
// at, so shortening fails when it counts as signal and succeeds when it counts as background.
TEST(JitEqTimeStretch, WhiteNoiseFailsUnlessItIsBackgroundLevel) {
  Instance j;
  DSPInst* dsp = Dsp(j);
  std::vector<int16_t> noise(240);
  uint32_t seed = 1;
  for (auto& s : noise) {
    // A fixed seed and unsigned wrap-around give the same noise on every run.
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 30, since the low bits of such a generator repeat quickly, and centres
    // them: 0..32767 becomes -16384..16383.
    s = static_cast<int16_t>(static_cast<int32_t>((seed >> 16) & 0x7FFF) - 16384);
  }
  int16_t out[kAlgorithmBufferSamples];
  int16_t len = 0;
  dsp->BGNInst.w16_initialized = 1;
  dsp->BGNInst.w32_energy = 10;
  Accelerate(dsp, noise.data(), 240, out, &len, 0);
  EXPECT_EQ(dsp->w16_mode, kModeUnsuccessAccelerate);
  // A failed attempt passes all the input through unshortened.
  EXPECT_EQ(len, 240);
  // The mean square of the noise is about 16384 * 16384 / 3 = 8.9e7, just under this value and far
  // above the 10 used before.
  dsp->BGNInst.w32_energy = 100000000;
  Accelerate(dsp, noise.data(), 240, out, &len, 0);
  EXPECT_EQ(dsp->w16_mode, kModeLowEnAccelerate);
  EXPECT_LT(len, 240);
}

TEST(JitEqTone, OscillatorStartAndFrequencies) {
  DTMFGenInst gen{};
  // A zeroed struct is not enough: reinit has to be set for the oscillators to be started, as 0
  // stands for a generator already running.
  gen.reinit = 1;
  std::vector<int16_t> tone(800);
  ASSERT_EQ(DtmfGenerate(&gen, 5, 0, tone.data(), 8000, 800), 800);
  // Event 5 mixes 770 Hz and 1336 Hz: check the energy at both by correlation.
  auto power = [&](double hz) {
    // Correlating with both cosine and sine makes the result independent of the tone's phase.
    double c = 0, s = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
      c += tone[i] * std::cos(2 * M_PI * hz * i / 8000.0);
      s += tone[i] * std::sin(2 * M_PI * hz * i / 8000.0);
    }
    return c * c + s * s;
  };
  // 1000 Hz belongs to neither tone and serves as the reference; a factor of 100 in power is 20
  // dB.
  EXPECT_GT(power(770), 100 * power(1000));
  EXPECT_GT(power(1336), 100 * power(1000));
  DTMFGenInst fresh{};
  fresh.reinit = 1;
  // Starts the generator with valid values first, so the errors below come from a running one.
  DtmfGenerate(&fresh, 5, 0, tone.data(), 8000, 1);
  // Event numbers for the keys run from 0 to 15, so 16 is the first one outside. A bad event and a
  // bad attenuation share one code; an unsupported rate has its own.
  EXPECT_EQ(DtmfGenerate(&fresh, 16, 0, tone.data(), 8000, -1), -6001);
  EXPECT_EQ(DtmfGenerate(&fresh, 5, 37, tone.data(), 8000, -1), -6001);
  EXPECT_EQ(DtmfGenerate(&fresh, 5, 0, tone.data(), 44100, -1), -6003);
}

TEST(JitEqTone, TelephoneEventPlaysAsTone) {
  Instance j;
  OstraJitEQ_CodecDef pcmu = jiteq_test::PcmuDef(0);
  OstraJitEQ_CodecDef avt{};
  avt.codec = kDecoderAVT;
  avt.payloadType = 101;
  avt.codec_fs = 8000;
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &pcmu), 0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &avt), 0);
  ASSERT_EQ(OstraJitEQ_SetAVTPlayout(j.get(), 1), 0);
  std::vector<int16_t> out;
  // 0xFF is zero in mu-law, so these 20 ms are silent and any loud block afterwards must be the
  // tone.
  ASSERT_EQ(j.Insert(0, 1, 0, std::vector<uint8_t>(160, 0xFF)), 0);
  j.Out(&out);
  // The bytes are event 5, volume 10 and the duration 0x0320. The stamp 160 follows directly on
  // the speech packet.
  ASSERT_EQ(j.Insert(101, 2, 160, {5, 10, 0x03, 0x20}), 0);  // 800 samples long
  int toneBlocks = 0;
  // 12 blocks are 960 samples, a little more than the event's 800, which fill 10 blocks. Asking
  // for 5 leaves room for a late start or an early end.
  for (int k = 0; k < 12; ++k) {
    j.Out(&out);
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int{s}));
    if (peak > 1000) ++toneBlocks;
  }
  EXPECT_GE(toneBlocks, 5);
}

namespace {

// Stands in for a voice detector: it records the length of each frame it is given and returns a
// fixed answer. The 0 it starts with is what the test expects to be reported as passive.
struct CountingVad {
  std::vector<int> frames;
  int answer = 0;
};
int VadInit(void*) { return 0; }
int VadMode(void*, int) { return 0; }
int VadRun(void* s, int, const int16_t*, int len) {
  auto* v = static_cast<CountingVad*>(s);
  v->frames.push_back(len);
  return v->answer;
}

}  // namespace

TEST(JitEqPostDecodeVad, ClassifiesTheLargestFramesAndStaysOffAt32kHz) {
  struct Case {
    uint16_t fs;
    int payloadBytes;  // 20 ms of L16
    std::vector<int> frames;
  };
  // 20 ms of 16-bit samples at 16 kHz are 320 samples or 640 bytes, expected as one frame of 320
  // and not two of 160. At 32 kHz the empty list means that the detector is not called.
  const Case cases[] = {{16000, 640, {320}}, {8000, 320, {160}}, {32000, 1280, {}}};
  for (const Case& c : cases) {
    Instance j(c.fs);
    CountingVad vad;
    ASSERT_EQ(OstraJitEQ_SetVADInstance(j.get(), &vad, VadInit, VadMode, VadRun), 0);
    OstraJitEQ_CodecDef d{};
    d.codec = c.fs == 8000 ? kDecoderPCM16B : c.fs == 16000 ? kDecoderPCM16Bwb : kDecoderPCM16Bswb32kHz;
    d.payloadType = 96;
    // Reads big-endian 16-bit samples; len is in bytes, hence half as many samples. The lambda
    // captures nothing, which lets it convert to the plain function pointer the codec entry takes.
    d.funcDecode = [](void*, const uint8_t* enc, int16_t len, int16_t* out, int16_t* type) -> int16_t {
      for (int i = 0; i < len / 2; ++i) out[i] = static_cast<int16_t>((enc[2 * i] << 8) | enc[2 * i + 1]);
      *type = 1;
      return static_cast<int16_t>(len / 2);
    };
    d.codec_fs = c.fs;
    ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &d), 0);
    ASSERT_EQ(j.Insert(96, 1, 1000, std::vector<uint8_t>(static_cast<size_t>(c.payloadBytes), 0)), 0);
    std::vector<int16_t> out;
    ASSERT_EQ(j.Out(&out), 0);
    // One call plays 10 ms, yet the detector sees the whole 20 ms frame that was decoded for it.
    EXPECT_EQ(vad.frames, c.frames) << c.fs;
    if (!c.frames.empty()) {
      OstraJitEQOutputType type;
      OstraJitEQ_GetSpeechOutputType(j.get(), &type);
      EXPECT_EQ(type, kOutputVADPassive) << c.fs;
    }
  }
}

TEST(JitEqComfortNoise, SidFramesPlayAsComfortNoise) {
  Instance j;
  CngDecInst* cng = nullptr;
  ASSERT_EQ(OstraCng_CreateDec(&cng), 0);
  OstraJitEQ_CodecDef pcmu = jiteq_test::PcmuDef(0);
  OstraJitEQ_CodecDef cn{};
  cn.codec = kDecoderCNG;
  cn.payloadType = 13;
  // The codec entry refers to the decoder created above, which this test owns, so it has to stay
  // alive until the last output call.
  cn.codec_state = cng;
  cn.codec_fs = 8000;
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &pcmu), 0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &cn), 0);
  std::vector<int16_t> out;
  for (int k = 0; k < 10; ++k) {
    // Ten packets end at sequence number 9 and stamp 1440, so the SID at 10 and 1600 follows
    // without a gap.
    ASSERT_EQ(j.Insert(0, static_cast<uint16_t>(k), 160u * k, jiteq_test::PcmuSine(160u * k)), 0);
    j.Out(&out);
    j.Out(&out);
  }
  // A SID (level and reflection coefficients) and then silence on the wire.
  ASSERT_EQ(j.Insert(13, 10, 1600, {40, 100, 120, 130, 128, 128}), 0);
  int cngBlocks = 0, failures = 0;
  for (int k = 0; k < 30; ++k) {
    if (j.Out(&out) != 0) ++failures;
    EXPECT_EQ(out.size(), 80u);
    OstraJitEQOutputType type;
    OstraJitEQ_GetSpeechOutputType(j.get(), &type);
    if (type == kOutputCNG) ++cngBlocks;
  }
  EXPECT_EQ(failures, 0);
  // Up to 9 of the 30 blocks may still be speech that is being played out before the noise starts.
  EXPECT_GT(cngBlocks, 20);
  OstraCng_FreeDec(cng);
}

TEST(JitEqStereo, SlaveFollowsItsMasterThroughALoss) {
  Instance left, right;
  OstraJitEQ_CodecDef d = jiteq_test::PcmuDef(0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(left.get(), &d), 0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(right.get(), &d), 0);
  // The block that carries the master's decision to the slave. Its size is asked for at run time,
  // and the test passes it on without looking inside.
  std::vector<uint8_t> ms(static_cast<size_t>(OstraJitEQ_GetMasterSlaveInfoSize()), 0);
  std::vector<int16_t> outL(640), outR(640);
  int failures = 0, apart = 0;
  for (int k = 0; k < 100; ++k) {
    const uint32_t ts = 160u * static_cast<uint32_t>(k);
    // Drops packets 5, 22, 39, 56, 73 and 90 on both sides alike.
    if (k % 17 != 5) {
      const auto payload = jiteq_test::PcmuSine(ts);
      ASSERT_EQ(left.Insert(0, static_cast<uint16_t>(k), ts, payload), 0);
      ASSERT_EQ(right.Insert(0, static_cast<uint16_t>(k), ts, payload), 0);
    }
    for (int c = 0; c < 2; ++c) {
      int16_t lenL = 0, lenR = 0;
      // The master has to run first in each round: it fills the block that the slave's call then
      // reads.
      if (OstraJitEQ_RecOutMasterSlave(left.get(), outL.data(), &lenL, ms.data(), 1) != 0) ++failures;
      if (OstraJitEQ_RecOutMasterSlave(right.get(), outR.data(), &lenR, ms.data(), 0) != 0) ++failures;
      ASSERT_EQ(lenL, 80);
      ASSERT_EQ(lenR, 80);
      uint32_t tsL = 0, tsR = 0;
      OstraJitEQ_GetSpeechTimeStamp(left.get(), &tsL);
      OstraJitEQ_GetSpeechTimeStamp(right.get(), &tsR);
      // Stamps are compared from packet 11 on, which leaves the start and the first loss out and
      // still covers five losses.
      if (k > 10 && tsL != tsR) ++apart;
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(apart, 0);
}

// Silent speech packets every 20 ms with gaps, and one telephone event over
// them: the tone moves between tone-only blocks and blocks over speech.
// Played as a whole it must be the oscillator's one unbroken sequence.
TEST(JitEqTone, ToneStaysUnbrokenBetweenToneOnlyAndOverSpeech) {
  Instance j;
  OstraJitEQ_CodecDef pcmu = jiteq_test::PcmuDef(0);
  OstraJitEQ_CodecDef avt{};
  avt.codec = kDecoderAVT;
  avt.payloadType = 101;
  avt.codec_fs = 8000;
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &pcmu), 0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &avt), 0);
  ASSERT_EQ(OstraJitEQ_SetAVTPlayout(j.get(), 1), 0);
  std::vector<int16_t> played, out;
  // Record whether the run really went through both kinds of change; without them the comparison
  // at the end would prove little.
  bool sawOverSpeech = false, sawToneOverUnplayed = false;
  for (int k = 0; k < 24; ++k) {
    // Speech arrives for calls 0-3, 8-11 and 16-23, leaving gaps at 4-7 and 12-15 in which the
    // tone can play alone.
    const bool speech = k < 4 || (k >= 8 && k < 12) || k >= 16;
    if (k % 2 == 0 && speech) {
      ASSERT_EQ(j.Insert(0, static_cast<uint16_t>(k / 2), 80u * static_cast<uint32_t>(k),
                         std::vector<uint8_t>(160, 0xFF)), 0);
    }
    if (k == 4) {
      // The stamp 320 is call 4, the start of the first gap. 1600 samples are 20 calls, so the
      // event lasts until the end of the 24 calls.
      ASSERT_EQ(j.Insert(101, 100, 320, {5, 10, 0x06, 0x40}), 0);  // 1600 samples
    }
    // Mode and generator state are read before the call, because the call changes them.
    const uint16_t lastMode = Dsp(j)->w16_mode & 0xFF;
    const bool generatorRunning = Dsp(j)->DTMFInst.reinit == 0;
    ASSERT_EQ(j.Out(&out), 0) << "call " << k;
    const uint16_t instr = static_cast<MainInst*>(j.get())->shared.instr;
    if ((instr & 0xF000) == kInstrNormal && (instr & kInstrDtmfFollows)) sawOverSpeech = true;
    // A tone-only block after a block in another mode, with the oscillators already running: this
    // is the change at which the tone could restart or skip.
    if ((instr & 0xF000) == kInstrDoDTMF && lastMode != kModeDTMF && generatorRunning) sawToneOverUnplayed = true;
    played.insert(played.end(), out.begin(), out.end());
  }
  ASSERT_TRUE(sawOverSpeech);
  ASSERT_TRUE(sawToneOverUnplayed);
  size_t onset = 0;
  while (onset < played.size() && played[onset] == 0) ++onset;
  // The tone has to begin before sample 400, within call 4, the one in which the event arrives.
  ASSERT_LT(onset, 4u * 80u + 80u);
  const int n = 1200;
  ASSERT_LE(onset + n, played.size());
  DTMFGenInst fresh{};
  fresh.reinit = 1;
  std::vector<int16_t> ref(n);
  // One run of 1200 samples with the packet's event and volume. The played tone was made in blocks
  // of 80, so any break between blocks shows as a difference.
  ASSERT_EQ(DtmfGenerate(&fresh, 5, 10, ref.data(), 8000, static_cast<int16_t>(n)), 0 + n);
  for (int i = 0; i < n; ++i) ASSERT_EQ(played[onset + static_cast<size_t>(i)], ref[static_cast<size_t>(i)]) << "sample " << i;
}

// The master lost a packet the slave still has: the slave conceals on the
// same calls, since it plays the master's decision, not its own.
TEST(JitEqStereo, SlaveRepeatsTheMastersInstruction) {
  Instance left, right;
  OstraJitEQ_CodecDef d = jiteq_test::PcmuDef(0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(left.get(), &d), 0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(right.get(), &d), 0);
  std::vector<uint8_t> ms(static_cast<size_t>(OstraJitEQ_GetMasterSlaveInfoSize()), 0);
  std::vector<int16_t> outL(640), outR(640);
  int masterExpands = 0;
  for (int k = 0; k < 40; ++k) {
    const uint32_t ts = 160u * static_cast<uint32_t>(k);
    const auto payload = jiteq_test::PcmuSine(ts);
    // The right side still gets packet 20, so left to its own decision it would have no reason to
    // conceal it.
    if (k != 20) {
      ASSERT_EQ(left.Insert(0, static_cast<uint16_t>(k), ts, payload), 0);
    }
    ASSERT_EQ(right.Insert(0, static_cast<uint16_t>(k), ts, payload), 0);
    for (int c = 0; c < 2; ++c) {
      int16_t lenL = 0, lenR = 0;
      OstraJitEQ_RecOutMasterSlave(left.get(), outL.data(), &lenL, ms.data(), 1);
      // The top four bits hold the instruction itself; the bits below are masked off.
      const uint16_t masterInstr = static_cast<MainInst*>(left.get())->shared.instr & 0xF000;
      OstraJitEQ_RecOutMasterSlave(right.get(), outR.data(), &lenR, ms.data(), 0);
      ASSERT_EQ(lenR, 80);
      const uint16_t masterMode = Dsp(left)->w16_mode & 0xFF, slaveMode = Dsp(right)->w16_mode & 0xFF;
      // Concealment is compared through the master's instruction, merging through the mode its
      // signal side ended in.
      if (masterInstr == kInstrExpand) {
        ++masterExpands;
        EXPECT_EQ(slaveMode, kModeExpand) << "call " << 2 * k + c;
      } else if (masterMode == kModeMerge) {
        EXPECT_EQ(slaveMode, kModeMerge) << "call " << 2 * k + c;
      }
    }
  }
  // Makes sure that the comparison inside the loop took place at all.
  EXPECT_GT(masterExpands, 0);
}

// A run of expansions: the vectors taken from the history at the first one
// stay at the start of the speech buffer while the history shifts.
TEST(JitEqExpand, ExpansionVectorsStayAtTheStartOfTheSpeechBuffer) {
  Instance j;
  OstraJitEQ_CodecDef d = jiteq_test::PcmuDef(0);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &d), 0);
  DSPInst* dsp = Dsp(j);
  std::vector<int16_t> out, before, vector0;
  int expands = 0;
  for (int k = 0; k < 40 && expands < 6; ++k) {
    // Packets stop after 200 ms, so the calls that follow run out of speech and have to expand.
    if (k % 2 == 0 && k < 20) {
      const uint32_t ts = 80u * static_cast<uint32_t>(k);
      ASSERT_EQ(j.Insert(0, static_cast<uint16_t>(k / 2), ts, jiteq_test::PcmuSine(ts)), 0);
    }
    // Copied before the call, because the first expansion takes its vector from the end of the
    // history as it stood then.
    before.assign(dsp->speechBuffer, dsp->speechBuffer + dsp->endPosition);
    j.Out(&out);
    if ((dsp->w16_mode & 0xFF) != kModeExpand) continue;
    const int vlen = dsp->ExpandInst.w16_maxLag + dsp->overlap;
    ASSERT_GT(vlen, dsp->overlap);
    // Vector 1 begins at sample 126 at this rate, so a longer vector 0 would run into it.
    ASSERT_LE(vlen, 126);
    if (expands++ == 0) {
      vector0.assign(before.end() - vlen, before.end());
      // The AR filter follows the AR state at 252 samples; its first tap is 1.0 in Q12.
      EXPECT_EQ(dsp->speechBuffer[252 + 6], 4096);
    }
    // Later expansions are compared with the vector saved at the first one, which shows that
    // shifting the history leaves this area alone.
    ASSERT_EQ(std::vector<int16_t>(dsp->speechBuffer, dsp->speechBuffer + vlen), vector0) << "expansion " << expands;
  }
  EXPECT_EQ(expands, 6);
}

// At every rate the first expansion lays out vector 0 at the buffer's
// start, vector 1 at 126 ms/8 and the AR state and filter at 252 ms/8,
// and leaves the gaps between them alone.
TEST(JitEqExpand, ExpansionLayoutScalesWithTheRate) {
  for (uint16_t fs : {8000, 16000, 32000}) {
    Instance j(fs);
    DSPInst* dsp = Dsp(j);
    // Scales the 8 kHz positions: at 32 kHz r is 4, so vector 1 starts at 504 and the AR state at
    // 1008.
    const int r = fs / 8000;
    // Speech only in the history; the rest stays zero so writes show.
    for (int i = dsp->endPosition - dsp->historyLength; i < dsp->endPosition; ++i)
      dsp->speechBuffer[i] = static_cast<int16_t>(9000.0 * std::sin(2 * M_PI * 300.0 * i / fs));
    const std::vector<int16_t> history(dsp->speechBuffer, dsp->speechBuffer + dsp->endPosition);
    int16_t out[kAlgorithmBufferSamples];
    int16_t len = 0;
    ASSERT_EQ(Expand(dsp, out, &len, 0), 0) << fs;
    const int vlen = dsp->ExpandInst.w16_maxLag + dsp->overlap;
    // Strictly less, so that there is a gap before vector 1 to check.
    ASSERT_LT(vlen, 126 * r) << fs;
    const int16_t* sb = dsp->speechBuffer;
    EXPECT_EQ(std::vector<int16_t>(sb, sb + vlen), std::vector<int16_t>(history.end() - vlen, history.end())) << fs;
    int gap0 = 0, gap1 = 0, vector1 = 0;
    // Each comparison adds 0 or 1, so the sums count nonzero samples.
    for (int i = vlen; i < 126 * r; ++i) gap0 += sb[i] != 0;
    for (int i = 126 * r; i < 126 * r + vlen; ++i) vector1 += sb[i] != 0;
    for (int i = 126 * r + vlen; i < 252 * r; ++i) gap1 += sb[i] != 0;
    EXPECT_EQ(gap0, 0) << fs;
    EXPECT_EQ(gap1, 0) << fs;
    // More than half is enough, as a sine may hold some samples that are zero.
    EXPECT_GT(vector1, vlen / 2) << fs;
    // Six words of AR state come first, at every rate, and the filter follows them.
    EXPECT_EQ(sb[252 * r + 6], 4096) << fs;  // the AR filter's first tap, 1.0 in Q12
  }
}
