// The filters' lane writings against their portable writings: the
// same words out, the same state words left, on full-scale noise and on
// 32-bit words whose differences need 33 bits, over calls of uneven length
// so that the state carries from one call to the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/signal_processing/spl_lanes.h"

namespace {

std::vector<int16_t> Shorts(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<int16_t> v(n);
  for (auto& x : v) x = static_cast<int16_t>(any(rng));
  // A stretch pinned at each rail, where the sums saturate.
  for (size_t i = n / 4; i < n / 4 + 40 && i < n; ++i) v[i] = 32767;
  for (size_t i = n / 2; i < n / 2 + 40 && i < n; ++i) v[i] = -32768;
  return v;
}

std::vector<int32_t> Words(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = any(rng);
  return v;
}

// One converter run over the input in calls of the given lengths, from a
// state of random words; what it wrote and the state it left, as words.
struct Result {
  std::vector<int32_t> out;
  std::vector<int32_t> state;
  std::vector<int32_t> in_after;  // the input, which one converter overwrites
};

using Converter = std::function<Result(bool lanes)>;

// `call` (lanes, input, length, output, state) converts one
// piece; the outputs are out_num / out_den words per input sample.
template <typename In, typename Out, typename Call>
Converter Piecewise(std::vector<In> input, const std::vector<int>& pieces, int out_num, int out_den, int state_words,
                    Call call, int state_shift = 2) {
  return [=](bool lanes) {
    std::vector<In> in = input;
    std::vector<Out> out(in.size() * out_num / out_den + 8);
    std::vector<int32_t> state = Words(state_words, 99);
    // Branch states stay within what a filter fed 16-bit sound reaches,
    // unless the case asks for full-scale words.
    for (auto& w : state) w >>= state_shift;
    size_t at = 0;
    for (int piece : pieces) {
      call(lanes, in.data() + at, piece, out.data() + at * out_num / out_den, state.data());
      at += piece;
    }
    Result run;
    run.out.assign(out.begin(), out.end());
    run.state = state;
    run.in_after.assign(in.begin(), in.end());
    return run;
  };
}

TEST(FilterLanes, EveryLaneWritingGivesThePortableWords) {
  if (!OstraSpl_CpuHasAVX2()) GTEST_SKIP() << "this processor has no AVX2: only the portable writing runs";
  const std::vector<int> pieces = {2, 38, 160, 6, 274};  // even lengths, since each halving takes pairs
  const size_t total = 480;
  struct Case {
    const char* name;
    Converter run;
  };
  const std::vector<Case> cases = {
      {"DownsampleBy2", Piecewise<int16_t, int16_t>(Shorts(total, 1), pieces, 1, 2, 8,
                                                    [](bool l, const int16_t* in, int n, int16_t* out, int32_t* s) {
                                                      (l ? OstraSpl_DownsampleBy2AVX2 : OstraSpl_DownsampleBy2Portable)(
                                                          in, n, out, s);
                                                    })},
      {"UpsampleBy2", Piecewise<int16_t, int16_t>(Shorts(total, 2), pieces, 2, 1, 8,
                                                  [](bool l, const int16_t* in, int n, int16_t* out, int32_t* s) {
                                                    (l ? OstraSpl_UpsampleBy2AVX2 : OstraSpl_UpsampleBy2Portable)(
                                                        in, n, out, s);
                                                  })},
      {"DownBy2IntToShort", Piecewise<int32_t, int16_t>(Words(total, 3), pieces, 1, 2, 8,
                                                        [](bool l, int32_t* in, int n, int16_t* out, int32_t* s) {
                                                          (l ? OstraSpl_DownBy2IntToShortAVX2
                                                             : OstraSpl_DownBy2IntToShortPortable)(in, n, out, s);
                                                        })},
      {"UpBy2ShortToInt", Piecewise<int16_t, int32_t>(Shorts(total, 4), pieces, 2, 1, 8,
                                                      [](bool l, const int16_t* in, int n, int32_t* out, int32_t* s) {
                                                        (l ? OstraSpl_UpBy2ShortToIntAVX2
                                                           : OstraSpl_UpBy2ShortToIntPortable)(in, n, out, s);
                                                      })},
      {"UpBy2IntToShort", Piecewise<int32_t, int16_t>(Words(total, 5), pieces, 2, 1, 8,
                                                      [](bool l, const int32_t* in, int n, int16_t* out, int32_t* s) {
                                                        (l ? OstraSpl_UpBy2IntToShortAVX2
                                                           : OstraSpl_UpBy2IntToShortPortable)(in, n, out, s);
                                                      })},
      {"LPBy2ShortToInt", Piecewise<int16_t, int32_t>(Shorts(total, 6), pieces, 1, 1, 16,
                                                      [](bool l, const int16_t* in, int n, int32_t* out, int32_t* s) {
                                                        (l ? OstraSpl_LPBy2ShortToIntAVX2
                                                           : OstraSpl_LPBy2ShortToIntPortable)(in, n, out, s);
                                                      })},
      {"LPBy2IntToInt", Piecewise<int32_t, int32_t>(Words(total, 7), pieces, 1, 1, 16,
                                                    [](bool l, const int32_t* in, int n, int32_t* out, int32_t* s) {
                                                      (l ? OstraSpl_LPBy2IntToIntAVX2 : OstraSpl_LPBy2IntToIntPortable)(
                                                          in, n, out, s);
                                                    })},
      // The polyphase kernels: K blocks of 3 (4) inputs with the 8 (9)
      // words of history they look at beyond the last block.
      {"Resample48khzTo32khz",
       Piecewise<int32_t, int32_t>(Words(3 * 160 + 9, 8), {3 * 160}, 2, 3, 0,
                                   [](bool l, const int32_t* in, int n, int32_t* out, int32_t*) {
                                     (l ? OstraSpl_Resample48khzTo32khzAVX2 : OstraSpl_Resample48khzTo32khzPortable)(
                                         in, out, n / 3);
                                   })},
      {"Resample32khzTo24khz",
       Piecewise<int32_t, int32_t>(Words(4 * 80 + 10, 9), {4 * 80}, 3, 4, 0,
                                   [](bool l, const int32_t* in, int n, int32_t* out, int32_t*) {
                                     (l ? OstraSpl_Resample32khzTo24khzAVX2 : OstraSpl_Resample32khzTo24khzPortable)(
                                         in, out, n / 4);
                                   })},
      // The band splitter: analysis of 320 samples into two bands of 160,
      // synthesis of two bands back; each state is two chains of six words,
      // full-scale ones so that the first differences saturate.
      {"AnalysisQMF", Piecewise<int16_t, int16_t>(
                          Shorts(3 * 320, 10), {320, 320, 320}, 1, 1, 12,
                          [](bool l, const int16_t* in, int n, int16_t* out, int32_t* s) {
                            (l ? OstraSpl_AnalysisQMFAVX2 : OstraSpl_AnalysisQMFPortable)(in, out, out + n / 2, s,
                                                                                          s + 6);
                          },
                          0)},
      {"SynthesisQMF", Piecewise<int16_t, int16_t>(
                           Shorts(3 * 320, 11), {320, 320, 320}, 1, 1, 12,
                           [](bool l, const int16_t* in, int n, int16_t* out, int32_t* s) {
                             (l ? OstraSpl_SynthesisQMFAVX2 : OstraSpl_SynthesisQMFPortable)(in, in + n / 2, out, s,
                                                                                             s + 6);
                           },
                           0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result portable = c.run(false);
    const Result lanes = c.run(true);
    ASSERT_EQ(portable.out.size(), lanes.out.size());
    size_t first = portable.out.size();
    for (size_t i = 0; i < portable.out.size(); ++i)
      if (portable.out[i] != lanes.out[i]) {
        first = i;
        break;
      }
    EXPECT_EQ(first, portable.out.size()) << "first differing output word";
    EXPECT_EQ(portable.state, lanes.state) << "the state left for the next call";
    EXPECT_EQ(portable.in_after, lanes.in_after);
  }
}

}  // namespace
