// Coding of a block's four pitch gains and four pitch lags. The decoded
// gains choose the lag tables, so both ends must agree on every step here.
#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_internal.h"

namespace {

const int16_t kGainTransform[3][4] = {{-2048, -2048, -2048, -2048}, {2748, 916, -916, -2748},
                                      {2048, -2048, -2048, 2048}};
const int16_t kLagTransform[4][4] = {{-2048, -2048, -2048, -2048}, {2748, 916, -916, -2748},
                                     {2048, -2048, -2048, 2048}, {916, -2748, 2748, -916}};

// One quantizer for a range of mean gain. Index i codes the transformed value, clamped to
// lower[i]..upper[i], less lower[i]: class 0 has first values -140 to -20, so 121 indices.
struct LagClass {
  int shift;       // applied to the transformed value: -1 right, 0, 1 left
  int rebuild;     // left shift of the rebuilt first index
  int lower[4];
  int upper[4];
  int16_t bisect_length;
  int16_t starts[3];
  const uint16_t* cdf[4];
  const int16_t* q2;
  const int16_t* q4;
};

// The third coefficient is bounded to 0 in each class, so its index is 0 and its table offers a
// single symbol. RebuildLags therefore leaves out row 2 of kLagTransform.
const uint16_t kSingleSymbol[2] = {0, 65535};

// In each row shift and rebuild add up to 11, so rebuilding undoes the encoder's scaling. Changing
// one without the other puts the rebuilt lags on another scale.
const LagClass kClasses[3] = {
    {-1, 12, {-140, -9, 0, -4}, {-20, 9, 0, 4}, 128, {10, 1, 5},
     {OstraIsacfix_kPitchLagLowCdf0, OstraIsacfix_kPitchLagLowCdf1, kSingleSymbol, OstraIsacfix_kPitchLagLowCdf3},
     OstraIsacfix_kPitchLagLowQ2, OstraIsacfix_kPitchLagLowQ4},
    {0, 11, {-280, -17, 0, -9}, {-40, 17, 0, 9}, 256, {18, 1, 10},
     {OstraIsacfix_kPitchLagMidCdf0, OstraIsacfix_kPitchLagMidCdf1, kSingleSymbol, OstraIsacfix_kPitchLagMidCdf3},
     OstraIsacfix_kPitchLagMidQ2, OstraIsacfix_kPitchLagMidQ4},
    {1, 10, {-552, -34, 0, -16}, {-80, 32, 0, 17}, 512, {34, 1, 18},
     {OstraIsacfix_kPitchLagHighCdf0, OstraIsacfix_kPitchLagHighCdf1, kSingleSymbol, OstraIsacfix_kPitchLagHighCdf3},
     OstraIsacfix_kPitchLagHighQ2, OstraIsacfix_kPitchLagHighQ4},
};

const LagClass& ClassOf(const int16_t* gains) {
  const int32_t mean = (int32_t{gains[0]} + gains[1] + gains[2] + gains[3]) >> 2;
  // Both edges belong to the middle class: a mean of 820 or 1638 picks kClasses[1], 1639 picks
  // kClasses[2].
  if (mean < 820) return kClasses[0];
  if (mean <= 1638) return kClasses[1];
  return kClasses[2];
}

void RebuildLags(const LagClass& cls, const int16_t* k, int16_t* lags) {
  // Multiplies because the sum is negative. With class 0 and k[0] = 0, c is -140 * 4096 = -573440,
  // and its share of each lag is 17920.
  const int32_t c = (cls.lower[0] + k[0]) * (1 << cls.rebuild);
  for (int i = 0; i < 4; ++i) {
    const int32_t t0 = kLagTransform[0][i];
    int32_t lag = t0 * (c >> 16) + (((((c & 0xFFFF) * t0) >> 1) + 512) >> 15);
    lag += (kLagTransform[1][i] * cls.q2[k[1]]) >> 15;
    lag += (kLagTransform[3][i] * cls.q4[k[3]]) >> 15;
    lags[i] = static_cast<int16_t>(lag);
  }
}

}  // namespace

int OstraIsacfix_EncodePitchGains(int16_t* gains, IsacfixStreamWriter* writer) {
  static const int kLower[3] = {-7, -2, -1}, kUpper[3] = {0, 3, 1};
  int32_t s[4];
  for (int j = 0; j < 4; ++j) s[j] = (gains[j] * 33) >> 2;
  int k[3];
  for (int i = 0; i < 3; ++i) {
    int32_t y = 0;
    for (int j = 0; j < 4; ++j) y += (kGainTransform[i][j] * s[j]) >> 10;
    int32_t q = (y + 8192) >> 14;
    // Clamping bounds k to 0-7, 0-5 and 0-2. Four gains of 1000 give k = 3, 2, 1 and a joint index
    // of 54 + 6 + 1 = 61; the largest is 143.
    q = q < kLower[i] ? kLower[i] : (q > kUpper[i] ? kUpper[i] : q);
    k[i] = q - kLower[i];
  }
  const int16_t joint = static_cast<int16_t>(18 * k[0] + 3 * k[1] + k[2]);
  // Overwrites the caller's gains with the values the decoder will look up, so the same array then
  // picks the decoder's LagClass in OstraIsacfix_EncodePitchLags.
  for (int j = 0; j < 4; ++j) gains[j] = OstraIsacfix_kPitchGainTables[j][joint];
  const uint16_t* table = OstraIsacfix_kPitchGainCdf;
  return OstraIsacfix_EncodeCdfSymbols(writer, &joint, &table, 1);
}

int OstraIsacfix_DecodePitchGains(IsacfixStreamReader* reader, int16_t* gains) {
  int16_t joint;
  const uint16_t* table = OstraIsacfix_kPitchGainCdf;
  const int16_t length = 256;
  const int result = OstraIsacfix_DecodeCdfSymbolsBisect(&joint, reader, &table, &length, 1);
  if (result < 0 || joint > 143) return -6660;
  for (int j = 0; j < 4; ++j) gains[j] = OstraIsacfix_kPitchGainTables[j][joint];
  return result;
}

int OstraIsacfix_EncodePitchLags(int16_t* lags, const int16_t* gains, IsacfixStreamWriter* writer) {
  const LagClass& cls = ClassOf(gains);
  int16_t k[4];
  for (int i = 0; i < 4; ++i) {
    int64_t d = 0;
    for (int j = 0; j < 4; ++j) d += (int64_t{kLagTransform[i][j]} * lags[j]) >> 2;
    d = cls.shift < 0 ? d >> 1 : (cls.shift > 0 ? d * 2 : d);
    // Rounds to the nearest step of 2^17. Four lags of 17920 in class 0 give d = -18350080 and q =
    // -140, which RebuildLags turns back into 17920.
    int64_t q = (d + 65536) >> 17;
    q = q < cls.lower[i] ? cls.lower[i] : (q > cls.upper[i] ? cls.upper[i] : q);
    k[i] = static_cast<int16_t>(q - cls.lower[i]);
  }
  RebuildLags(cls, k, lags);
  return OstraIsacfix_EncodeCdfSymbols(writer, k, cls.cdf, 4);
}

int OstraIsacfix_DecodePitchLags(IsacfixStreamReader* reader, const int16_t* gains, int16_t* lags) {
  const LagClass& cls = ClassOf(gains);
  int16_t k[4];
  // The first index, with up to 473 values, is searched by bisection; the other three use the step
  // search from cls.starts. The reading order has to match the encoder's writing order.
  int result = OstraIsacfix_DecodeCdfSymbolsBisect(&k[0], reader, &cls.cdf[0], &cls.bisect_length, 1);
  if (result < 0 || k[0] < 0) return -6670;
  result = OstraIsacfix_DecodeCdfSymbolsStep(&k[1], reader, &cls.cdf[1], cls.starts, 3);
  if (result < 0) return -6670;
  RebuildLags(cls, k, lags);
  return result;
}
