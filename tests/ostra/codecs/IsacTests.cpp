// iSAC interface and bitstream: the coder's carry, termination and padding,
// the header fields, payloads never read or written past and never changed,
// the decoder's length checks, initialization and controls, the parameter
// maps and the bandwidth estimator.
#include <cstring>
#include <memory>

#include "ostra/codecs/codec_tables.h"
#include "tests/ostra/codecs/IsacTestSupport.h"

namespace {

using namespace isac_test;

// The writer keeps its stream as 16-bit words, so the bytes are fetched one by one in stream order
// rather than copied from memory. `n` should be the length OstraIsacfix_FinishStream returned,
// since the closing bytes are written only there.
std::vector<uint8_t> Bytes(const IsacfixStreamWriter& w, int n) {
  std::vector<uint8_t> out(n);
  for (int i = 0; i < n; ++i) out[i] = OstraIsacfix_StreamByte(&w, i);
  return out;
}

// Random symbols with random tables survive both searches, and the decoder's
// length after the last symbol is the encoder's terminated length.
TEST(IsacCoderTest, SymbolsRoundTripThroughBothSearches) {
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::vector<uint16_t>> tables(40);
    std::vector<const uint16_t*> pointers;
    std::vector<int16_t> symbols, lengths, starts;
    for (auto& t : tables) {
      const int count = 2 + rng() % 14;
      t.assign(1, 0);
      // Each step is at least 1, so no symbol has an empty interval, and the steps together stay
      // below 60000, so the table neither wraps nor reaches the closing 65535 early. With 15
      // symbols a step is at most 4000 and the last start at most 14 * 4000 = 56000.
      for (int i = 1; i < count; ++i) t.push_back(static_cast<uint16_t>(t.back() + 1 + rng() % (60000 / count)));
      t.push_back(65535);
      while (t.size() < 31) t.push_back(65535);  // padded for a bisection over 32
      // The pointer is taken only once the table has reached its full size; a later push_back
      // could move the storage and leave it dangling.
      pointers.push_back(t.data());
      symbols.push_back(static_cast<int16_t>(rng() % count));
      lengths.push_back(32);
      // The step search may start on any valid symbol, so a random start makes it walk up, walk
      // down or stay put to reach the coded one.
      starts.push_back(static_cast<int16_t>(rng() % count));
    }
    IsacfixStreamWriter w;
    OstraIsacfix_ResetWriter(&w);
    ASSERT_EQ(OstraIsacfix_EncodeCdfSymbols(&w, symbols.data(), pointers.data(), 40), 0);
    const int n = OstraIsacfix_FinishStream(&w);
    const auto bytes = Bytes(w, n);
    for (int search = 0; search < 2; ++search) {
      IsacfixStreamReader r;
      // Each search gets a fresh reader on the same bytes, because decoding uses up the reader's
      // state.
      OstraIsacfix_ResetReader(&r, bytes.data(), n);
      std::vector<int16_t> got(40);
      const int length = search == 0
                             ? OstraIsacfix_DecodeCdfSymbolsBisect(got.data(), &r, pointers.data(), lengths.data(), 40)
                             : OstraIsacfix_DecodeCdfSymbolsStep(got.data(), &r, pointers.data(), starts.data(), 40);
      EXPECT_EQ(got, symbols) << "round " << round << " search " << search;
      EXPECT_EQ(length, n);
    }
  }
}

// Adding an interval's lower bound to V can wrap its 32 bits after earlier bytes are already in
// the stream. The lost bit must then be added to the last written byte and ripple back through
// every 0xFF: 12 FF FF becomes 13 00 00.
TEST(IsacCoderTest, CarryRunsBackThroughWrittenBytes) {
  IsacfixStreamWriter w;
  OstraIsacfix_ResetWriter(&w);
  w.stream[0] = 0x12FF;
  w.stream[1] = 0xFF00;
  w.position = 1;
  // The byte count is 2 * position, plus one while `half` is 0, so this state holds 2 * 1 + 1 = 3
  // bytes. The low byte of stream[1] is not yet part of the stream.
  w.half = 0;  // three bytes written
  w.V = 0xFFFFFFF0u;
  w.W = 0xFFFFFFFF;
  // Symbol 1 starts at 65000 of 65535, near the top of the range, and V is only 16 short of
  // wrapping, so coding it is certain to carry.
  const uint16_t table[3] = {0, 65000, 65535};
  const uint16_t* tables[1] = {table};
  const int16_t symbol = 1;
  ASSERT_EQ(OstraIsacfix_EncodeCdfSymbols(&w, &symbol, tables, 1), 0);
  EXPECT_EQ(OstraIsacfix_StreamByte(&w, 0), 0x13);
  EXPECT_EQ(OstraIsacfix_StreamByte(&w, 1), 0x00);
  EXPECT_EQ(OstraIsacfix_StreamByte(&w, 2), 0x00);
}

// How many bytes close the stream depends on the range W that is left: from 1 << 25 up one byte is
// enough to name a value inside it, below that it takes two. The first two cases sit on either
// side of that edge.
TEST(IsacCoderTest, TerminationTakesOneOrTwoBytesAtTheRangeEdge) {
  struct Case {
    uint32_t W;
    int bytes;
  } cases[] = {{1u << 25, 1}, {(1u << 25) - 1, 2}, {0xFFFFFFFF, 1}, {1u << 24, 2}};
  for (const auto& c : cases) {
    IsacfixStreamWriter w;
    OstraIsacfix_ResetWriter(&w);
    w.W = c.W;
    // V is far from wrapping, so closing the stream has no carry to send back into a writer that
    // holds no bytes yet.
    w.V = 0x01020304;
    EXPECT_EQ(OstraIsacfix_FinishStream(&w), c.bytes) << std::hex << c.W;
  }
}

// The coder itself must stop at the end of its buffer: it answers -6440 instead of writing on, and
// the position it leaves behind still describes at most 400 bytes.
TEST(IsacCoderTest, StreamStopsAtFourHundredBytes) {
  IsacfixStreamWriter w;
  OstraIsacfix_ResetWriter(&w);
  const uint16_t narrow[3] = {0, 1, 65535};  // symbol 0 costs 16 bits
  const uint16_t* tables[1] = {narrow};
  const int16_t symbol = 0;
  // At 16 bits a call the 400 bytes are full after about 200 calls. The bound of 1000 only keeps
  // the loop finite should the error never come.
  int result = 0, calls = 0;
  while (result == 0 && calls < 1000) result = OstraIsacfix_EncodeCdfSymbols(&w, &symbol, tables, 1), ++calls;
  EXPECT_EQ(result, -6440);
  EXPECT_LE(2 * w.position + (w.half ? 0 : 1), 400);
}

// The first padding byte holds the number of padding bytes, itself included: from 99 to 120 that
// is 21. The bytes after it are the low bits of a multiplicative generator whose seed belongs to
// the caller.
TEST(IsacCoderTest, PaddingFillsToTheTargetAndCountsItself) {
  IsacfixStreamWriter w;
  OstraIsacfix_ResetWriter(&w);
  // No stream is coded here, and byte 99 shares its 16-bit word with byte 98, so the words get
  // known contents before Pad fills in half of one.
  std::memset(w.stream, 0, sizeof(w.stream));
  int32_t seed = 4447;
  ASSERT_EQ(OstraIsacfix_Pad(&w, 99, 120, &seed), 120);
  EXPECT_EQ(OstraIsacfix_StreamByte(&w, 99), 21);
  int32_t expect = 4447;
  for (int p = 99; p < 120; ++p) {
    // The generator also steps for byte 99, whose place the count takes. From 4447 the first step
    // gives 31117, which is never seen in the stream; the second gives 19447, so byte 100 is 19447
    // & 0xFF = 247.
    expect = (expect * 147) & 0x7FFF;
    if (p > 99) {
      EXPECT_EQ(OstraIsacfix_StreamByte(&w, p), expect & 0xFF) << p;
    }
  }
  EXPECT_EQ(seed, expect) << "the seed carries over to the next packet";
  EXPECT_EQ(OstraIsacfix_Pad(&w, 130, 120, &seed), 130) << "a long packet stays as it is";
}

// The two fields are read back in the order they were written, as the reader's state after one is
// the starting point of the next. Both frame lengths are paired with the lowest, a middle and the
// highest bandwidth index.
TEST(IsacCoderTest, HeaderFieldsAndTheirErrors) {
  for (int16_t length : {480, 960}) {
    for (int16_t index : {0, 7, 23}) {
      IsacfixStreamWriter w;
      OstraIsacfix_ResetWriter(&w);
      ASSERT_EQ(OstraIsacfix_EncodeFrameLength(length, &w), 0);
      ASSERT_EQ(OstraIsacfix_EncodeBandwidthIndex(index, &w), 0);
      const int n = OstraIsacfix_FinishStream(&w);
      const auto bytes = Bytes(w, n);
      IsacfixStreamReader r;
      OstraIsacfix_ResetReader(&r, bytes.data(), n);
      // Starting at -1 tells a decoded index 0 from an output that was never written.
      int16_t got_length = 0, got_index = -1;
      EXPECT_GT(OstraIsacfix_DecodeFrameLength(&r, &got_length), 0);
      EXPECT_GT(OstraIsacfix_DecodeBandwidthIndex(&r, &got_index), 0);
      EXPECT_EQ(got_length, length);
      EXPECT_EQ(got_index, index);
    }
  }
  IsacfixStreamWriter w;
  OstraIsacfix_ResetWriter(&w);
  EXPECT_EQ(OstraIsacfix_EncodeFrameLength(320, &w), -6430);
  EXPECT_EQ(w.position, 0) << "nothing coded";
  // Symbol 0 of the frame-length field is invalid.
  const int16_t zero = 0;
  const uint16_t* table = OstraIsacfix_kFrameLengthCdf;
  // OstraIsacfix_EncodeFrameLength has no way to send symbol 0, so the raw symbol coder writes it.
  // The writer can be used as it is because the refused length 320 left nothing in it.
  ASSERT_EQ(OstraIsacfix_EncodeCdfSymbols(&w, &zero, &table, 1), 0);
  const int n = OstraIsacfix_FinishStream(&w);
  const auto bytes = Bytes(w, n);
  IsacfixStreamReader r;
  OstraIsacfix_ResetReader(&r, bytes.data(), n);
  int16_t length = 0;
  EXPECT_EQ(OstraIsacfix_DecodeFrameLength(&r, &length), -6630);
}

// The last argument of GenerateDither chooses the pattern: 613 still gives triples with at least
// one zero, 614 gives pairs with at least one zero. The envelope roots are integer square roots
// found by iteration, each group starting from the one before.
TEST(IsacCoderTest, DitherPatternsAndEnvelopeRoots) {
  int16_t d[480];
  OstraIsacfix_GenerateDither(d, 12345, 613);
  for (int i = 0; i < 480; i += 3) {
    EXPECT_EQ((d[i] == 0) + (d[i + 1] == 0) + (d[i + 2] == 0) >= 1, true) << "one zero per triple";
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(d[i + k] >= -64 && d[i + k] <= 127);
  }
  OstraIsacfix_GenerateDither(d, 12345, 614);
  for (int i = 0; i < 480; i += 2) EXPECT_TRUE(d[i] == 0 || d[i + 1] == 0) << "paired pattern from 614 up";

  // Roots continue from the previous group's estimate.
  const int32_t powers[3] = {1 << 20, 1 << 20, 900};
  uint16_t roots[3];
  OstraIsacfix_EnvelopeRoots(powers, roots, 3);
  // 1 << 20 has the exact root 1024. The third group then has to come down from 1024 to the root
  // of 900, which is 30, and the check allows it to end one off.
  EXPECT_EQ(roots[0], 1024);
  EXPECT_EQ(roots[1], 1024);
  EXPECT_NEAR(roots[2], 30, 1);
  const int32_t zeros[2] = {0, 0};
  OstraIsacfix_EnvelopeRoots(zeros, roots, 2);
  EXPECT_GE(roots[0], 1) << "no division by a zero estimate";
}

// Both ends compute the same envelope: the logistic coder's values survive.
TEST(IsacCoderTest, LogisticValuesRoundTripAndNarrowIntervalsMoveTowardZero) {
  std::mt19937 rng(5);
  int16_t dither[480], values[480];
  OstraIsacfix_GenerateDither(dither, 777, 300);
  // The coder works on a grid of step 128 shifted by the dither, so value plus dither must be a
  // multiple of 128. With dither 20 and level 2 the value is 256 - 20 = 236.
  for (int i = 0; i < 480; ++i) values[i] = static_cast<int16_t>(128 * (int(rng() % 7) - 3) - dither[i]);
  // The level of 25600 compares with an envelope root of about 141, the root of 20000, so its
  // probability interval is too narrow to code.
  values[0] = static_cast<int16_t>(128 * 200 - dither[0]);  // far out: must move toward zero
  int32_t powers[120];
  for (int m = 0; m < 120; ++m) powers[m] = 20000 + 300 * m;
  // One root serves four neighbouring values, hence 120 roots for 480 values. The encoder takes
  // the roots, while the decoder below takes the powers and derives the roots itself.
  uint16_t roots[120];
  OstraIsacfix_EnvelopeRoots(powers, roots, 120);
  IsacfixStreamWriter w;
  OstraIsacfix_ResetWriter(&w);
  int16_t coded[480];
  // The encoder writes the values it really coded back into its input, so it works on a copy and
  // `values` keeps the originals for comparison.
  std::memcpy(coded, values, sizeof(coded));
  ASSERT_EQ(OstraIsacfix_EncodeLogisticSymbols(&w, coded, roots, 480), 0);
  EXPECT_LT(std::abs(int(coded[0])), std::abs(int(values[0]))) << "moved toward zero";
  EXPECT_EQ((coded[0] + dither[0]) % 128, 0) << "still on the dithered grid";
  const int n = OstraIsacfix_FinishStream(&w);
  const auto bytes = Bytes(w, n);
  IsacfixStreamReader r;
  OstraIsacfix_ResetReader(&r, bytes.data(), n);
  int16_t decoded[480];
  // The decoder's buffer goes in holding the dither and comes out holding the values. It must be
  // the same dither the encoder's values were built on, or the grids do not match.
  std::memcpy(decoded, dither, sizeof(decoded));
  EXPECT_EQ(OstraIsacfix_DecodeLogisticSymbols(decoded, &r, powers, 480), n);
  // The comparison is with `coded`, not `values`: element 0 was moved while coding, and the
  // decoder can only know the moved value.
  for (int i = 0; i < 480; ++i) ASSERT_EQ(decoded[i], coded[i]) << i;
}

// Coding replaces the gains by what the decoder will rebuild from the stream. One index picks an
// entry from each of the four tables, so zero gains come back as the entries of cell 133 and need
// not be exactly zero.
TEST(IsacParameterTest, PitchGainsOfZeroRebuildFromTheirCell) {
  int16_t gains[4] = {0, 0, 0, 0};
  IsacfixStreamWriter w;
  OstraIsacfix_ResetWriter(&w);
  ASSERT_EQ(OstraIsacfix_EncodePitchGains(gains, &w), 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(gains[j], OstraIsacfix_kPitchGainTables[j][133]);
}

// Lags of every voicing class survive coding to within the class's step.
TEST(IsacParameterTest, PitchLagsRoundTripPerVoicingClass) {
  // The gains decide the voicing class, and a stronger voice gets a finer lag step. The check
  // below allows twice the listed figure: with lags in Q7, gain 400 may move a lag by 256, or 2
  // samples, and gain 1639 by 64, or half a sample.
  struct Case {
    int16_t gain;
    int tolerance_q7;
  } cases[] = {{400, 128}, {820, 64}, {1200, 64}, {1639, 32}, {1843, 32}};
  for (const auto& c : cases) {
    int16_t gains[4] = {c.gain, c.gain, c.gain, c.gain};
    int16_t lags[4] = {40 * 128, 41 * 128, 42 * 128 + 40, 43 * 128}, coded[4];
    // Encoding overwrites the lags with their quantized values, so the originals stay in `lags` to
    // measure the error against.
    std::memcpy(coded, lags, sizeof(lags));
    IsacfixStreamWriter w;
    OstraIsacfix_ResetWriter(&w);
    ASSERT_EQ(OstraIsacfix_EncodePitchLags(coded, gains, &w), 0);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(coded[j], lags[j], c.tolerance_q7 * 2) << c.gain << " lag " << j;
    const int n = OstraIsacfix_FinishStream(&w);
    const auto bytes = Bytes(w, n);
    IsacfixStreamReader r;
    OstraIsacfix_ResetReader(&r, bytes.data(), n);
    int16_t decoded[4];
    // The decoder must be given the same gains as the encoder, since they select the class and
    // with it the tables; the stream itself does not repeat that choice.
    ASSERT_GT(OstraIsacfix_DecodePitchLags(&r, gains, decoded), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(decoded[j], coded[j]);
  }
}

// A packet written by hand with LPC model 0, 1 or 2 (this encoder only
// sends model 0): each decodes with its own tables, and the models' means
// make the same indices sound different.
std::vector<uint8_t> HandMadePacket(int16_t model, int16_t bandwidth_index = 5) {
  // The fields follow the order in which the decoder reads them: frame length, bandwidth index,
  // pitch gains, pitch lags, LPC model, 108 shape values, 12 gains and the spectrum. An
  // arithmetic-coded stream has no field boundaries, so a swapped or missing field garbles
  // everything after it.
  IsacfixStreamWriter w;
  OstraIsacfix_ResetWriter(&w);
  EXPECT_EQ(OstraIsacfix_EncodeFrameLength(480, &w), 0);
  EXPECT_EQ(OstraIsacfix_EncodeBandwidthIndex(bandwidth_index, &w), 0);
  int16_t gains[4] = {900, 900, 900, 900};
  // This replaces the 900s by the quantized gains. The lags and the average below must be worked
  // out from those, because they are all the decoder has.
  EXPECT_EQ(OstraIsacfix_EncodePitchGains(gains, &w), 0);
  int16_t lags[4] = {50 * 128, 50 * 128, 51 * 128, 51 * 128};
  EXPECT_EQ(OstraIsacfix_EncodePitchLags(lags, gains, &w), 0);
  const uint16_t* model_table = OstraIsacfix_kLpcModelCdf;
  EXPECT_EQ(OstraIsacfix_EncodeCdfSymbols(&w, &model, &model_table, 1), 0);
  const uint16_t* tables[108];
  // The tables of all models lie end to end in one array, and the offsets locate the table for
  // each model and value. The 108 shape values are 6 subframes of 18.
  for (int i = 0; i < 108; ++i) tables[i] = OstraIsacfix_kLpcShapeCdfs + OstraIsacfix_kLpcShapeCdfOffsets[model][i];
  // The symbols sent are the decoder's own search starting points, so each one is a valid index of
  // its table.
  EXPECT_EQ(OstraIsacfix_EncodeCdfSymbols(&w, OstraIsacfix_kLpcShapeStart[model], tables, 108), 0);
  for (int i = 0; i < 12; ++i) tables[i] = OstraIsacfix_kLpcGainCdfs + OstraIsacfix_kLpcGainCdfOffsets[model][i];
  EXPECT_EQ(OstraIsacfix_EncodeCdfSymbols(&w, OstraIsacfix_kLpcGainStart[model], tables, 12), 0);
  const int16_t average = static_cast<int16_t>((gains[0] + gains[1] + gains[2] + gains[3]) >> 2);
  int16_t re[240], im[240];
  // Small repeating patterns give a spectrum that is the same for every model: re runs from -900
  // to 900 in steps of 300, im from -400 to 400 in steps of 200. For k = 8 they are -600 and 200.
  for (int k = 0; k < 240; ++k) re[k] = static_cast<int16_t>(k % 7 * 300 - 900), im[k] = static_cast<int16_t>(k % 5 * 200 - 400);
  EXPECT_EQ(OstraIsacfix_EncodeSpectrum(re, im, &w, average), 0);
  const int n = OstraIsacfix_FinishStream(&w);
  return Bytes(w, n);
}

TEST(IsacParameterTest, EveryLpcModelDecodesWithItsOwnTables) {
  std::vector<std::vector<int16_t>> decoded;
  for (int16_t model = 0; model < 3; ++model) {
    const auto packet = HandMadePacket(model);
    // A new decoder for each model keeps filter history out of the comparison, so different audio
    // can only come from the packet.
    Instance dec = Make(1);
    std::vector<int16_t> out(960);
    int16_t type;
    ASSERT_EQ(OstraIsacfix_Decode(dec.get(), packet.data(), static_cast<int16_t>(packet.size()), out.data(), &type), 480)
        << "model " << model << ": error " << OstraIsacfix_GetErrorCode(dec.get());
    out.resize(480);
    decoded.push_back(out);
  }
  EXPECT_NE(decoded[0], decoded[1]);
  EXPECT_NE(decoded[0], decoded[2]);
  EXPECT_NE(decoded[1], decoded[2]);

  // Models 1 and 2 start their searches on each value's centre, where every
  // level is 0: the parameters are then the model's own means exactly.
  for (int16_t model = 1; model < 3; ++model) {
    // The second pass reads the packet field by field without the full decoder. Each call moves
    // the reader on, so none of them may be left out even where its result is not checked.
    const auto packet = HandMadePacket(model);
    IsacfixStreamReader r;
    OstraIsacfix_ResetReader(&r, packet.data(), static_cast<int>(packet.size()));
    int16_t length, index, gains[4], lags[4], got_model = -1, low[72], high[36];
    int32_t lpc_gains[12];
    ASSERT_GT(OstraIsacfix_DecodeFrameLength(&r, &length), 0);
    ASSERT_GT(OstraIsacfix_DecodeBandwidthIndex(&r, &index), 0);
    ASSERT_GT(OstraIsacfix_DecodePitchGains(&r, gains), 0);
    ASSERT_GT(OstraIsacfix_DecodePitchLags(&r, gains, lags), 0);
    ASSERT_GT(OstraIsacfix_DecodeLpc(&r, lpc_gains, low, high, &got_model), 0);
    EXPECT_EQ(got_model, model);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(lpc_gains[i], OstraIsacfix_ExpApprox(OstraIsacfix_kLpcGainMeans[model][i])) << i;
    for (int s = 0; s < 6; ++s)
      for (int c = 0; c < 18; ++c) {
        // The means hold 18 values per subframe, 12 for the low band and then 6 for the high band,
        // while the decoder returns the bands in separate arrays. Subframe 2, c = 14 is mean 2 *
        // 18 + 14 = 50 and lands in high[2 * 6 + 14 - 12] = high[14].
        const int16_t k = OstraIsacfix_LarToReflection(OstraIsacfix_kLpcLarMeans[model][s * 18 + c]);
        EXPECT_EQ(c < 12 ? low[s * 12 + c] : high[s * 6 + c - 12], k) << model << " " << s << " " << c;
      }
  }
}

// The bandwidth index only matters to the far end's estimator: packets
// that differ in it alone decode to the same audio.
TEST(IsacParameterTest, BandwidthIndexDoesNotChangeTheAudio) {
  std::vector<std::vector<int16_t>> decoded;
  // A different index changes the coded bytes that follow it but none of the later symbols. The
  // three values are both ends and a middle point of the range 0 to 23.
  for (int16_t index : {0, 11, 23}) {
    const auto packet = HandMadePacket(0, index);
    Instance dec = Make(1);
    std::vector<int16_t> out(960);
    int16_t type;
    ASSERT_EQ(OstraIsacfix_Decode(dec.get(), packet.data(), static_cast<int16_t>(packet.size()), out.data(), &type), 480);
    decoded.push_back(out);
  }
  EXPECT_EQ(decoded[0], decoded[1]);
  EXPECT_EQ(decoded[0], decoded[2]);
}

// The fixed-point maps are approximations, so the round trips get a tolerance: 40 units for
// reflection coefficients and 5 % for the log and exp pair.
TEST(IsacParameterTest, ScalarMaps) {
  for (int16_t k : {-32000, -24955, -20000, -1000, 0, 1000, 20000, 24955, 29999, 32000}) {
    const int16_t back = OstraIsacfix_LarToReflection(OstraIsacfix_ReflectionToLar(k));
    EXPECT_NEAR(back, k, 40) << k;
  }
  EXPECT_EQ(OstraIsacfix_ReflectionToLar(24955), (24955 * 21512) >> 11);
  // The sign is applied after the shift, which keeps the map symmetric. 24955 * 21512 >> 11 is
  // 262124, so the negative input gives -262124; shifting the negative product would round down to
  // -262125.
  EXPECT_EQ(OstraIsacfix_ReflectionToLar(-24955), -((24955 * 21512) >> 11));
  for (uint32_t g : {100u, 1000u, 50000u, 3000000u}) {
    // Log and exp undo each other only with 3017 taken off in between.
    const int32_t back = OstraIsacfix_ExpApprox(static_cast<int16_t>(OstraIsacfix_LogApprox(g) - 3017));
    EXPECT_NEAR(double(back) / g, 1.0, 0.05) << g;
  }
  EXPECT_EQ(OstraIsacfix_ExpApprox(32767), INT32_MAX) << "an exponent past the range saturates";
  EXPECT_GT(OstraIsacfix_ExpApprox(-32768), -1);
}

// A refused mode must not leave the encoder usable. Init reports 6420, and the Encode that follows
// replaces it with 6410, so each code is read before the next call.
TEST(IsacInterfaceTest, EncoderInitWithABadModeLeavesItUninitialized) {
  IsacfixInstance* raw = nullptr;
  ASSERT_EQ(OstraIsacfix_Create(&raw), 0);
  // The smart pointer takes ownership before any further check, so an ASSERT that returns early
  // still frees the instance. Make is not used because it would already initialize both sides.
  Instance instance(raw);
  for (int16_t mode : {2, -1, 7}) {
    EXPECT_EQ(OstraIsacfix_EncoderInit(raw, mode), -1);
    EXPECT_EQ(OstraIsacfix_GetErrorCode(raw), 6420);
    const auto speech = Voice(160);
    uint8_t out[600];
    EXPECT_EQ(OstraIsacfix_Encode(raw, speech.data(), out), -1) << mode;
    EXPECT_EQ(OstraIsacfix_GetErrorCode(raw), 6410);
  }
  // A good init after a bad one works; a bad one after it unsets it again.
  ASSERT_EQ(OstraIsacfix_EncoderInit(raw, 1), 0);
  const auto speech = Voice(160);
  uint8_t out[600];
  // The result is 0, not a byte count, because one 10-ms block does not fill a frame yet.
  EXPECT_EQ(OstraIsacfix_Encode(raw, speech.data(), out), 0);
  EXPECT_EQ(OstraIsacfix_EncoderInit(raw, 3), -1);
  EXPECT_EQ(OstraIsacfix_Encode(raw, speech.data(), out), -1);
}

// The buffer is filled with a marker, and everything from the returned length on must still hold
// it. For the calls that only collect input and return 0, that means the whole buffer.
TEST(IsacInterfaceTest, EncodingWritesExactlyThePayload) {
  const auto voice = Voice(16000);
  Instance enc = Make(1);
  int odd = 0;
  for (int at = 0; at + 160 <= 16000; at += 160) {
    uint8_t out[602];
    std::memset(out, 0xA5, sizeof(out));
    const int16_t bytes = OstraIsacfix_Encode(enc.get(), voice.data() + at, out);
    ASSERT_GE(bytes, 0);
    odd += bytes % 2;
    for (int i = bytes; i < 602; ++i) ASSERT_EQ(out[i], 0xA5) << "byte " << i << " after " << bytes;
  }
  // Odd lengths are the ones that matter here: with a stream of 16-bit words, copying whole words
  // would write one byte too many. Without any odd packet the marker check would prove little.
  EXPECT_GT(odd, 0) << "the stream should produce odd lengths too";
}

// The decoder reads the caller's bytes in place: they stay unchanged, and a
// payload in a buffer of exactly its size is never read past (AddressSanitizer
// watches the heap copies).
TEST(IsacInterfaceTest, DecodingLeavesThePayloadAndNeverReadsPastIt) {
  const auto coded = RoundTrip(Voice(16000), 1);
  Instance dec = Make(1);
  int16_t out[960], type;
  for (const auto& packet : coded.packets) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[packet.size()]);
    std::memcpy(exact.get(), packet.data(), packet.size());
    ASSERT_EQ(OstraIsacfix_Decode(dec.get(), exact.get(), static_cast<int16_t>(packet.size()), out, &type), 480);
    ASSERT_EQ(std::memcmp(exact.get(), packet.data(), packet.size()), 0);
    // Decoding the stored payload again works the same way.
    ASSERT_EQ(OstraIsacfix_Decode(dec.get(), exact.get(), static_cast<int16_t>(packet.size()), out, &type), 480);
  }
  // The first 1 to 3 bytes of real packets end long before the coded stream does, so decoding must
  // refuse them. The estimator needs only the header, so both 0 and an error are accepted from it.
  for (size_t size = 1; size <= 3; ++size) {
    for (int prefix = 0; prefix < 3; ++prefix) {
      std::unique_ptr<uint8_t[]> tiny(new uint8_t[size]);
      std::memcpy(tiny.get(), coded.packets[prefix].data(), size);
      EXPECT_EQ(OstraIsacfix_Decode(dec.get(), tiny.get(), static_cast<int16_t>(size), out, &type), -1);
      EXPECT_EQ(OstraIsacfix_UpdateBwEstimate(dec.get(), tiny.get(), static_cast<int32_t>(size), 1, 480, 480) <= 0, true);
    }
  }
}

// Every single-bit error in the first 40 bytes of real packets: the decoder
// either answers a frame or refuses with zeroed output, never faults (the
// sanitizers watch), and never touches the payload.
TEST(IsacInterfaceTest, SingleBitErrorsAreDecodedOrRefused) {
  const auto coded = RoundTrip(Voice(16000), 1);
  // One decoder takes all the damaged packets in turn, so it also has to cope with whatever state
  // the earlier ones left in it.
  Instance dec = Make(1);
  std::vector<int16_t> out(960);
  int16_t type;
  int refused = 0, decoded = 0;
  for (size_t p = 0; p < coded.packets.size(); p += 5) {
    for (size_t bit = 0; bit < 8 * std::min<size_t>(40, coded.packets[p].size()); ++bit) {
      std::vector<uint8_t> packet = coded.packets[p];
      // Bits are counted from the lowest of each byte: bit 13 flips mask 0x20 in byte 1.
      packet[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
      const std::vector<uint8_t> copy = packet;
      const int16_t n = OstraIsacfix_Decode(dec.get(), packet.data(), static_cast<int16_t>(packet.size()), out.data(), &type);
      ASSERT_EQ(packet, copy);
      if (n < 0) {
        ++refused;
        for (int16_t s : out) ASSERT_EQ(s, 0);
      } else {
        ++decoded;
        // Either length is allowed, because a flipped bit in the header can turn a 30-ms packet
        // into a 60-ms one.
        ASSERT_TRUE(n == 480 || n == 960);
      }
    }
  }
  EXPECT_GT(refused, 0) << "most damage shows in the length check";
  RecordProperty("decoded", decoded);
}

// The checks run in order: an uninitialized decoder gives 6610, an empty payload 6620 and one
// above 600 bytes 6730. Only then does the content count.
TEST(IsacInterfaceTest, DecoderLengthChecks) {
  IsacfixInstance* raw = nullptr;
  ASSERT_EQ(OstraIsacfix_Create(&raw), 0);
  Instance instance(raw);
  std::vector<uint8_t> payload(601, 0x33);
  int16_t out[960], type;
  EXPECT_EQ(OstraIsacfix_Decode(raw, payload.data(), 100, out, &type), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(raw), 6610) << "decoder not initialized";
  ASSERT_EQ(OstraIsacfix_DecoderInit(raw), 0);
  EXPECT_EQ(OstraIsacfix_Decode(raw, payload.data(), 0, out, &type), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(raw), 6620);
  EXPECT_EQ(OstraIsacfix_Decode(raw, payload.data(), 601, out, &type), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(raw), 6730);
  // The return value is left unchecked, as the filler bytes need not form a valid packet; only the
  // error code afterwards matters.
  OstraIsacfix_Decode(raw, payload.data(), 600, out, &type);
  EXPECT_NE(OstraIsacfix_GetErrorCode(raw), 6620) << "600 bytes pass the length check";

  // Decoded length m received as m + k bytes: accepted only when byte m is k.
  const auto coded = RoundTrip(Voice(4800), 1);
  std::vector<uint8_t> packet = coded.packets.back();
  const size_t m = packet.size();
  // The count includes its own byte, so 3 stands for itself and the two bytes after it. Changing
  // it to 4 below, with the same total length, makes the packet invalid.
  packet.push_back(3);
  packet.push_back(0xEE);
  packet.push_back(0xEE);
  Instance dec = Make(1);
  EXPECT_EQ(OstraIsacfix_Decode(dec.get(), packet.data(), static_cast<int16_t>(m + 3), out, &type), 480);
  packet[m] = 4;
  EXPECT_EQ(OstraIsacfix_Decode(dec.get(), packet.data(), static_cast<int16_t>(m + 3), out, &type), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(dec.get()), 6730);
}

// Loud noise at the top rate with a 100-byte payload limit: blocks that do
// not fit are rescaled once and then fit, or the frame fails with 6450; what
// comes out always decodes.
TEST(IsacInterfaceTest, PayloadLimitRescalesOrRefusesABlock) {
  for (int frame_ms : {30, 60}) {
    Instance enc = Make(1), dec = Make(1);
    ASSERT_EQ(OstraIsacfix_Control(enc.get(), 32000, static_cast<int16_t>(frame_ms)), 0);
    // At 32000 bit/s a 30-ms frame is worth 120 bytes and a 60-ms one 240, so a limit of 100 is
    // well within reach of loud noise at both lengths.
    ASSERT_EQ(OstraIsacfix_SetMaxPayloadSize(enc.get(), 100), 0);
    std::mt19937 rng(21);
    std::vector<int16_t> noise(16000 * 2);
    for (auto& v : noise) v = static_cast<int16_t>(int(rng() % 40001) - 20000);
    uint8_t out[600];
    int16_t pcm[960], type;
    int packets = 0, refused = 0;
    for (size_t at = 0; at + 160 <= noise.size(); at += 160) {
      const int16_t bytes = OstraIsacfix_Encode(enc.get(), noise.data() + at, out);
      if (bytes < 0) {
        EXPECT_EQ(OstraIsacfix_GetErrorCode(enc.get()), 6450);
        // A refused frame is not fatal: the loop goes on with the same encoder, and its later
        // packets must fit and decode like the others.
        ++refused;
        continue;
      }
      if (bytes == 0) continue;
      ++packets;
      EXPECT_LE(bytes, 100) << frame_ms;
      EXPECT_EQ(OstraIsacfix_Decode(dec.get(), out, bytes, pcm, &type), 16 * frame_ms);
    }
    EXPECT_GT(packets, 0) << frame_ms;
    RecordProperty("refused_" + std::to_string(frame_ms), refused);
  }
}

// The estimator must work with only the decoder side initialized. Both timestamps advance by 480 a
// packet, 30 ms at 16 kHz, so the packets appear to arrive exactly as they were sent.
TEST(IsacInterfaceTest, DecodeOnlyInstanceFeedsItsEstimator) {
  const auto coded = RoundTrip(Voice(16000), 1);
  IsacfixInstance* raw = nullptr;
  ASSERT_EQ(OstraIsacfix_Create(&raw), 0);
  Instance instance(raw);
  ASSERT_EQ(OstraIsacfix_DecoderInit(raw), 0);
  uint32_t t = 0;
  uint16_t seq = 1;
  for (const auto& p : coded.packets) {
    ASSERT_EQ(OstraIsacfix_UpdateBwEstimate(raw, p.data(), static_cast<int32_t>(p.size()), seq++, t, t), 0);
    t += 480;
  }
  int16_t index = -1;
  ASSERT_EQ(OstraIsacfix_GetDownLinkBwIndex(raw, &index), 0);
  EXPECT_GE(index, 0);
  EXPECT_LE(index, 23);
}

// Each mode accepts only its own control call: Control answers 6020 in adaptive mode, ControlBwe
// in channel-independent mode. A refused call leaves the earlier settings in force, so the frame
// length is still 960 after the first one.
TEST(IsacInterfaceTest, ControlsAndLimits) {
  Instance adaptive = Make(0);
  EXPECT_EQ(OstraIsacfix_Control(adaptive.get(), 20000, 30), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(adaptive.get()), 6020);
  EXPECT_EQ(OstraIsacfix_GetNewFrameLen(adaptive.get()), 960);
  EXPECT_EQ(OstraIsacfix_ControlBwe(adaptive.get(), 0, 30, 0), 0);
  EXPECT_EQ(OstraIsacfix_GetNewFrameLen(adaptive.get()), 480);
  EXPECT_EQ(OstraIsacfix_GetUplinkBw(adaptive.get()), 20000) << "rate 0 keeps the estimate";
  EXPECT_EQ(OstraIsacfix_ControlBwe(adaptive.get(), 9000, 30, 0), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(adaptive.get()), 6030);
  EXPECT_EQ(OstraIsacfix_ControlBwe(adaptive.get(), 28000, 60, 1), 0);
  EXPECT_EQ(OstraIsacfix_GetUplinkBw(adaptive.get()), 28000);

  Instance fixed = Make(1);
  EXPECT_EQ(OstraIsacfix_ControlBwe(fixed.get(), 20000, 30, 0), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(fixed.get()), 6020);
  EXPECT_EQ(OstraIsacfix_Control(fixed.get(), 9999, 30), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(fixed.get()), 6030);
  EXPECT_EQ(OstraIsacfix_Control(fixed.get(), 20000, 45), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(fixed.get()), 6040);
  // Bandwidth indices end at 23, so 24 is the first one refused.
  EXPECT_EQ(OstraIsacfix_UpdateUplinkBw(fixed.get(), 24), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(fixed.get()), 6240);
  uint8_t out[600];
  EXPECT_EQ(OstraIsacfix_GetNewBitStream(fixed.get(), 3, 1.0f, out), -1);
  // This code 1 also serves as a marker: the two refused limits below must leave it in place.
  EXPECT_EQ(OstraIsacfix_GetErrorCode(fixed.get()), 1);

  EXPECT_EQ(OstraIsacfix_SetMaxRate(fixed.get(), 31999), -1);
  EXPECT_EQ(OstraIsacfix_SetMaxPayloadSize(fixed.get(), 99), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(fixed.get()), 1) << "the limits leave the last error alone";
  ASSERT_EQ(OstraIsacfix_SetMaxRate(fixed.get(), 53400), 0);
  // The limit is kept as bytes per 30 ms, rounded down: 53400 * 0.03 / 8 is 200.25, stored as 200,
  // and 32000 gives exactly 120.
  EXPECT_EQ(fixed->encoder.max_rate, 200);
  ASSERT_EQ(OstraIsacfix_SetMaxRate(fixed.get(), 32000), 0);
  EXPECT_EQ(fixed->encoder.max_rate, 120);
  EXPECT_EQ(fixed->encoder.payload_limit_30, 120);
  EXPECT_EQ(fixed->encoder.payload_limit_60, 240) << "twice the rate, under the 400-byte payload";
  ASSERT_EQ(OstraIsacfix_SetMaxPayloadSize(fixed.get(), 150), 0);
  // Each limit is the smaller of what the rate and the payload size allow: min(120, 150) = 120 for
  // 30 ms and min(240, 150) = 150 for 60 ms.
  EXPECT_EQ(fixed->encoder.payload_limit_30, 120);
  EXPECT_EQ(fixed->encoder.payload_limit_60, 150);
  ASSERT_EQ(OstraIsacfix_SetMaxPayloadSize(fixed.get(), 400), 0);
  // 120 bytes per 30 ms: a 32000 bit/s bottleneck never passes it.
  ASSERT_EQ(OstraIsacfix_Control(fixed.get(), 32000, 30), 0);
  const auto voice = Voice(16000);
  for (int at = 0; at + 160 <= 16000; at += 160) {
    const int16_t bytes = OstraIsacfix_Encode(fixed.get(), voice.data() + at, out);
    ASSERT_GE(bytes, 0) << OstraIsacfix_GetErrorCode(fixed.get());
    EXPECT_LE(bytes, 120);
  }
}

}  // namespace

namespace {

// The staged transform against a plain DFT in doubles, both directions.
TEST(IsacTransformTest, Fft240MatchesTheDefinition) {
  std::mt19937 rng(11);
  for (int direction : {-1, 1}) {
    int16_t re[240], im[240];
    double xr[240], xi[240];
    for (int n = 0; n < 240; ++n) {
      // Inputs stay within 127 either way because the transform does not scale its sums down: at k
      // = 0 a sum can reach 240 * 127 = 30480, which still fits 16 bits.
      re[n] = static_cast<int16_t>(int(rng() % 255) - 127);
      im[n] = static_cast<int16_t>(int(rng() % 255) - 127);
      // The transform works in place, so the input is kept in doubles for the reference sums.
      xr[n] = re[n], xi[n] = im[n];
    }
    OstraIsacfix_Fft240(re, im, direction);
    double worst = 0;
    for (int k = 0; k < 240; ++k) {
      double sr = 0, si = 0;
      for (int n = 0; n < 240; ++n) {
        // The direction is the sign of the exponent, and neither direction divides by 240.
        const double a = direction * 2 * M_PI * n * k / 240;
        sr += xr[n] * std::cos(a) - xi[n] * std::sin(a);
        si += xr[n] * std::sin(a) + xi[n] * std::cos(a);
      }
      worst = std::max({worst, std::abs(sr - re[k]), std::abs(si - im[k])});
    }
    EXPECT_LT(worst, 4.0) << "direction " << direction;
  }
}

// The encoder's transform and the decoder's inverse give the band residuals
// back (times 128, the decoder's Q7).
TEST(IsacTransformTest, SpectrumAndBackKeepTheResiduals) {
  const auto voice = Voice(480 * 4);
  double signal = 0, noise = 0;
  for (int block = 0; block < 4; ++block) {
    int16_t low[240], high[240], keep_low[240], keep_high[240], re[240], im[240];
    for (int k = 0; k < 240; ++k) {
      // Even samples stand in for the low band and odd ones, at a third of the level, for the high
      // band. The transform pair only needs two different signals, not a real band split.
      low[k] = keep_low[k] = voice[480 * block + 2 * k];
      high[k] = keep_high[k] = static_cast<int16_t>(voice[480 * block + 2 * k + 1] / 3);
    }
    OstraIsacfix_TimeToSpectrum(low, high, re, im);
    int32_t back_low[240], back_high[240];
    OstraIsacfix_SpectrumToTime(re, im, back_low, back_high);
    for (int k = 0; k < 240; ++k) {
      // The inverse returns Q7, so 256 stands for 2.0 and is divided by 128 before it is compared
      // with the kept input.
      for (const auto& [a, b] : {std::pair<double, double>{keep_low[k], back_low[k] / 128.0},
                                 std::pair<double, double>{keep_high[k], back_high[k] / 128.0}}) {
        signal += a * a;
        noise += (a - b) * (a - b);
      }
    }
  }
  // 25 dB means the error's energy is below about 1/316 of the signal's, summed over both bands
  // and all four blocks.
  EXPECT_GT(10 * std::log10(signal / noise), 25.0);
}

}  // namespace
