/*
 * Converts 16-bit audio between two rates by reducing them to a ratio, looking the ratio up in a
 * table of modes and running that mode's chain of one to three filter stages. Reset picks the mode
 * and allocates zeroed states, and Push must follow a successful Reset. Stereo input is split into
 * two inner mono resamplers and joined again, while mono goes straight to PushMono. The state
 * vectors carry filter history from one call to the next, whereas the scratch vectors hold nothing
 * that a later call needs.
 */
#include "ostra/common_audio/resampler/resampler.h"

#include <cstring>
#include <numeric>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace ostra {

namespace {

// Views the words of a state vector as a converter's struct. The vector must have been sized by
// Allocate for the same State, and the pointer dies when the vector is reassigned.
template <typename State>
State* As(std::vector<int32_t>& state) {
  // The vector only promises int32_t alignment, so a struct with a wider member must not compile
  // here.
  static_assert(alignof(State) <= alignof(int32_t));
  return reinterpret_cast<State*>(state.data());
}

template <typename State>
void Allocate(std::vector<int32_t>& state) {
  // Sized in words: By2State takes 8 and OstraSpl_State48khzTo16khz takes 32. Assigning also
  // overwrites old contents, so no history survives.
  state.assign(sizeof(State) / sizeof(int32_t), 0);
}

// Filter memory of one by-two stage, the same size for doubling and for halving.
struct By2State {
  int32_t words[8];
};

// Runs a fixed-size converter over consecutive blocks.
template <typename State, typename Fn>
void Blocks(Fn fn, const int16_t* in, int length, int block_in, int16_t* out, int block_out,
            std::vector<int32_t>& state, std::vector<int32_t>& work, int work_words) {
  // Grows only: a steady stream of blocks allocates nothing.
  if (static_cast<int>(work.size()) < work_words) work.resize(work_words);
  // length must be a multiple of block_in, or the last round would read past the input; PushMono
  // checks this first. With length 320 and blocks of 160 to 480, two rounds run and out moves on
  // by 480 each time. A length of 0 runs none.
  for (int i = 0; i < length; i += block_in) {
    // The same state goes into each round, so the filters run on across block borders without a
    // break.
    fn(in + i, out, As<State>(state), work.data());
    out += block_out;
  }
}

// Scratch that grows to the largest block seen and never shrinks.
void Grow(std::vector<int16_t>& v, int n) {
  // Contents and size from earlier, larger calls stay in place, so users must go by their own
  // sample count and never by size(). Growing may move the storage, so data() has to be taken
  // afterwards.
  if (static_cast<int>(v.size()) < n) v.resize(n);
}

}  // namespace

// my_type_ starts as kResamplerInvalid, so Push refuses until a Reset succeeds.
Resampler::Resampler() = default;

// The result of Reset is not visible here; a ratio that was refused shows up as -1 from Push.
Resampler::Resampler(int inFreq, int outFreq, ResamplerType type) { Reset(inFreq, outFreq, type); }

Resampler::~Resampler() = default;

// Drops filter history and the stereo pair but leaves the type, mode and scratch alone. Error
// paths therefore also have to set my_type_ to kResamplerInvalid.
void Resampler::FreeStates() {
  state1_.clear();
  state2_.clear();
  state3_.clear();
  slave_left_.reset();
  slave_right_.reset();
}

// After a failed Reset the stored type is kResamplerInvalid, so repeating the same request tries
// again instead of returning 0.
int Resampler::ResetIfNeeded(int inFreq, int outFreq, ResamplerType type) {
  if (inFreq / 1000 == my_in_frequency_khz_ && outFreq / 1000 == my_out_frequency_khz_ && type == my_type_) return 0;
  return Reset(inFreq, outFreq, type);
}

int Resampler::Reset(int inFreq, int outFreq, ResamplerType type) {
  FreeStates();
  my_type_ = type;
  my_in_frequency_khz_ = inFreq / 1000;
  my_out_frequency_khz_ = outFreq / 1000;
  // Has to come before the division below: the gcd of 0 and 0 is 0.
  if (inFreq <= 0 || outFreq <= 0) {
    my_type_ = kResamplerInvalid;
    return -1;
  }
  // 48000 to 32000 has the divisor 16000 and becomes 3 to 2; 16000 to 44000 has 4000 and becomes 4
  // to 11.
  const int divisor = std::gcd(inFreq, outFreq);
  const int in = inFreq / divisor, out = outFreq / divisor;

  // Each channel needs its own filter history, hence two inner resamplers. They are given the mono
  // type, so this branch is not entered again inside them.
  if ((type & 0xF0) == 0x20) {
    slave_left_ = std::make_unique<Resampler>();
    slave_right_ = std::make_unique<Resampler>();
    if (slave_left_->Reset(inFreq, outFreq, kResamplerSynchronous) != 0 ||
        slave_right_->Reset(inFreq, outFreq, kResamplerSynchronous) != 0) {
      FreeStates();
      my_type_ = kResamplerInvalid;
      return -1;
    }
  }

  struct Entry {
    int in, out;
    ResamplerMode mode;
  };
  // Pairs must be in lowest terms, because they are compared with the reduced rates: an entry of 2
  // to 4 could never match.
  static const Entry kModes[] = {
      {1, 1, kResamplerMode1To1},   {1, 2, kResamplerMode1To2},   {1, 3, kResamplerMode1To3},
      {1, 4, kResamplerMode1To4},   {1, 6, kResamplerMode1To6},   {1, 12, kResamplerMode1To12},
      {2, 3, kResamplerMode2To3},   {2, 11, kResamplerMode2To11}, {4, 11, kResamplerMode4To11},
      {8, 11, kResamplerMode8To11}, {11, 16, kResamplerMode11To16}, {11, 32, kResamplerMode11To32},
      {2, 1, kResamplerMode2To1},   {3, 1, kResamplerMode3To1},   {4, 1, kResamplerMode4To1},
      {6, 1, kResamplerMode6To1},   {12, 1, kResamplerMode12To1}, {3, 2, kResamplerMode3To2},
      {11, 2, kResamplerMode11To2}, {11, 4, kResamplerMode11To4}, {11, 8, kResamplerMode11To8},
  };
  const Entry* found = nullptr;
  // No pair occurs twice, so scanning to the end finds the same entry as stopping early would.
  for (const Entry& e : kModes)
    if (e.in == in && e.out == out) found = &e;
  // 44100 to 48000 ends here, for example: it reduces to 147 to 160, which has no entry.
  if (found == nullptr) {
    FreeStates();
    my_type_ = kResamplerInvalid;
    return -1;
  }
  my_mode_ = found->mode;

  // state1_, state2_ and state3_ belong to the first, second and third stage in PushMono. The
  // struct allocated here must be the one that stage uses there, or the converter would run past
  // the end of the vector.
  switch (my_mode_) {
    case kResamplerMode1To1:
      break;
    case kResamplerMode1To2:
    case kResamplerMode2To1:
      Allocate<By2State>(state1_);
      break;
    case kResamplerMode1To3:
      Allocate<OstraSpl_State16khzTo48khz>(state1_);
      break;
    case kResamplerMode1To4:
    case kResamplerMode4To1:
      Allocate<By2State>(state1_);
      Allocate<By2State>(state2_);
      break;
    case kResamplerMode1To6:
      Allocate<By2State>(state1_);
      Allocate<OstraSpl_State16khzTo48khz>(state2_);
      break;
    case kResamplerMode1To12:
      // 12 is reached as 2 * 2 * 3.
      Allocate<By2State>(state1_);
      Allocate<By2State>(state2_);
      Allocate<OstraSpl_State16khzTo48khz>(state3_);
      break;
    case kResamplerMode2To3:
      Allocate<OstraSpl_State16khzTo48khz>(state1_);
      Allocate<By2State>(state2_);
      break;
    case kResamplerMode2To11:
      // Doubling followed by 11/4 gives 11/2.
      Allocate<By2State>(state1_);
      Allocate<OstraSpl_State8khzTo22khz>(state2_);
      break;
    case kResamplerMode4To11:
      Allocate<OstraSpl_State8khzTo22khz>(state1_);
      break;
    case kResamplerMode8To11:
      Allocate<OstraSpl_State16khzTo22khz>(state1_);
      break;
    case kResamplerMode11To16:
      // Doubling followed by 8/11 gives 16/11; the 11 to 32 mode adds one more doubling.
      Allocate<By2State>(state1_);
      Allocate<OstraSpl_State22khzTo16khz>(state2_);
      break;
    case kResamplerMode11To32:
      Allocate<By2State>(state1_);
      Allocate<OstraSpl_State22khzTo16khz>(state2_);
      Allocate<By2State>(state3_);
      break;
    case kResamplerMode3To1:
      Allocate<OstraSpl_State48khzTo16khz>(state1_);
      break;
    case kResamplerMode6To1:
      Allocate<OstraSpl_State48khzTo16khz>(state1_);
      Allocate<By2State>(state2_);
      break;
    case kResamplerMode12To1:
      Allocate<OstraSpl_State48khzTo16khz>(state1_);
      Allocate<By2State>(state2_);
      Allocate<By2State>(state3_);
      break;
    case kResamplerMode3To2:
      // Doubling comes first, then a third is kept: 2 * 1/3 = 2/3.
      Allocate<By2State>(state1_);
      Allocate<OstraSpl_State48khzTo16khz>(state2_);
      break;
    case kResamplerMode11To2:
      Allocate<OstraSpl_State22khzTo8khz>(state1_);
      Allocate<By2State>(state2_);
      break;
    case kResamplerMode11To4:
      Allocate<OstraSpl_State22khzTo8khz>(state1_);
      break;
    case kResamplerMode11To8:
      Allocate<OstraSpl_State22khzTo16khz>(state1_);
      break;
  }
  // The states start from zero, which is what each converter's reset gives.
  return 0;
}

int Resampler::Push(const int16_t* samplesIn, int lengthIn, int16_t* samplesOut, int maxLen, int& outLen) {
  // Both usable types have a zero low digit, while kResamplerInvalid (0xFF) does not.
  if ((my_type_ & 0x0F) != 0) return -1;
  if (lengthIn < 0 || maxLen < 0) return -1;
  if ((my_type_ & 0xF0) == 0x20) {
    // An odd count would end in the middle of a left and right pair.
    if (lengthIn % 2 != 0) return -1;
    const int half = lengthIn / 2;
    Grow(left_, half);
    Grow(right_, half);
    // The extra element keeps the vector non-empty when maxLen is 0 or 1.
    Grow(left_out_, maxLen / 2 + 1);
    Grow(right_out_, maxLen / 2 + 1);
    int16_t* left = left_.data();
    int16_t* right = right_.data();
    int16_t* left_out = left_out_.data();
    int16_t* right_out = right_out_.data();
    for (int i = 0; i < half; ++i) {
      left[i] = samplesIn[2 * i];
      right[i] = samplesIn[2 * i + 1];
    }
    int left_length = 0, right_length = 0;
    // Both inner resamplers see the same mode, length and capacity, so a refusal already comes
    // from the left one, before either channel's filters have moved.
    if (slave_left_->Push(left, half, left_out, maxLen / 2, left_length) != 0) return -1;
    if (slave_right_->Push(right, half, right_out, maxLen / 2, right_length) != 0) return -1;
    if (left_length != right_length) return -1;
    for (int i = 0; i < left_length; ++i) {
      samplesOut[2 * i] = left_out[i];
      samplesOut[2 * i + 1] = right_out[i];
    }
    // At 3 to 1, 960 interleaved samples become 480 per channel, then 160 each, and outLen is 320.
    // On a -1 return outLen is left untouched.
    outLen = 2 * left_length;
    return 0;
  }
  return PushMono(samplesIn, lengthIn, samplesOut, maxLen, outLen);
}

int Resampler::PushMono(const int16_t* in, int n, int16_t* out, int maxLen, int& outLen) {
  // Block and capacity of each mode are checked before any stage runs, so a
  // refused call leaves every filter state as it was.
  struct Shape {
    // Smallest input step of the whole chain, followed by the output to input ratio.
    int block;
    int out_num;
    int out_den;
  };
  Shape shape{1, 1, 1};
  switch (my_mode_) {
    case kResamplerMode1To1: shape = {1, 1, 1}; break;
    case kResamplerMode1To2: shape = {1, 2, 1}; break;
    case kResamplerMode1To3: shape = {160, 3, 1}; break;
    case kResamplerMode1To4: shape = {1, 4, 1}; break;
    // 80 doubles to the 160 samples that the second stage takes as one block; for 1 to 12 two
    // doublings bring 40 to the same 160.
    case kResamplerMode1To6: shape = {80, 6, 1}; break;
    case kResamplerMode1To12: shape = {40, 12, 1}; break;
    case kResamplerMode2To3: shape = {160, 3, 2}; break;
    case kResamplerMode2To11: shape = {80, 11, 2}; break;
    case kResamplerMode4To11: shape = {80, 11, 4}; break;
    case kResamplerMode8To11: shape = {160, 11, 8}; break;
    // 110 doubles to 220, one block of the 8/11 stage, which returns 160 = 110 * 16 / 11.
    case kResamplerMode11To16: shape = {110, 16, 11}; break;
    case kResamplerMode11To32: shape = {110, 32, 11}; break;
    case kResamplerMode2To1: shape = {1, 1, 2}; break;
    case kResamplerMode3To1: shape = {480, 1, 3}; break;
    case kResamplerMode4To1: shape = {1, 1, 4}; break;
    case kResamplerMode6To1: shape = {480, 1, 6}; break;
    case kResamplerMode12To1: shape = {480, 1, 12}; break;
    // 240 doubles to 480, one block of the second stage.
    case kResamplerMode3To2: shape = {240, 2, 3}; break;
    case kResamplerMode11To2: shape = {220, 2, 11}; break;
    case kResamplerMode11To4: shape = {220, 4, 11}; break;
    case kResamplerMode11To8: shape = {220, 8, 11}; break;
  }
  // Zero is a multiple of any block, so an empty input passes and yields an empty output.
  if (n % shape.block != 0) return -1;
  // Multiplies in 64 bits, as n * 32 can exceed an int, and before dividing: 160 * 3 / 2 is 240,
  // while 3 / 2 taken first would give 160.
  const int64_t expected = int64_t{n} * shape.out_num / shape.out_den;
  if (maxLen < expected) return -1;

  std::vector<int16_t>& tmp = tmp_;
  switch (my_mode_) {
    case kResamplerMode1To1:
      // The ranges must not overlap. With n = 0 the pointers are not used at all.
      if (n > 0) std::memcpy(out, in, sizeof(int16_t) * n);
      outLen = n;
      return 0;
    case kResamplerMode1To2:
      OstraSpl_UpsampleBy2(in, n, out, state1_.data());
      outLen = 2 * n;
      return 0;
    case kResamplerMode1To3:
      Blocks<OstraSpl_State16khzTo48khz>(OstraSpl_Resample16khzTo48khz, in, n, 160, out, 480, state1_,
                                          work_, kOstraSplWork16To48);
      outLen = 3 * n;
      return 0;
    case kResamplerMode1To4:
      Grow(tmp, 2 * n);
      OstraSpl_UpsampleBy2(in, n, tmp.data(), state1_.data());
      OstraSpl_UpsampleBy2(tmp.data(), 2 * n, out, state2_.data());
      outLen = 4 * n;
      return 0;
    case kResamplerMode1To6:
      Grow(tmp, 2 * n);
      OstraSpl_UpsampleBy2(in, n, tmp.data(), state1_.data());
      Blocks<OstraSpl_State16khzTo48khz>(OstraSpl_Resample16khzTo48khz, tmp.data(), 2 * n, 160, out, 480, state2_,
                                          work_, kOstraSplWork16To48);
      outLen = 6 * n;
      return 0;
    case kResamplerMode1To12:
      // The output buffer holds the first doubling.
      Grow(tmp, 4 * n);
      // out has been checked to hold 12 * n, so 2 * n fit, and they are consumed by the next line
      // before the last stage overwrites them.
      OstraSpl_UpsampleBy2(in, n, out, state1_.data());
      OstraSpl_UpsampleBy2(out, 2 * n, tmp.data(), state2_.data());
      Blocks<OstraSpl_State16khzTo48khz>(OstraSpl_Resample16khzTo48khz, tmp.data(), 4 * n, 160, out, 480, state3_,
                                          work_, kOstraSplWork16To48);
      outLen = 12 * n;
      return 0;
    case kResamplerMode2To3:
      Grow(tmp, 3 * n);
      Blocks<OstraSpl_State16khzTo48khz>(OstraSpl_Resample16khzTo48khz, in, n, 160, tmp.data(), 480, state1_,
                                          work_, kOstraSplWork16To48);
      // 160 samples in became 480 in tmp; halving leaves 240.
      OstraSpl_DownsampleBy2(tmp.data(), 3 * n, out, state2_.data());
      outLen = 3 * n / 2;
      return 0;
    case kResamplerMode2To11:
      Grow(tmp, 2 * n);
      OstraSpl_UpsampleBy2(in, n, tmp.data(), state1_.data());
      Blocks<OstraSpl_State8khzTo22khz>(OstraSpl_Resample8khzTo22khz, tmp.data(), 2 * n, 80, out, 220, state2_,
                                         work_, kOstraSplWork8To22);
      outLen = 11 * n / 2;
      return 0;
    case kResamplerMode4To11:
      Blocks<OstraSpl_State8khzTo22khz>(OstraSpl_Resample8khzTo22khz, in, n, 80, out, 220, state1_,
                                         work_, kOstraSplWork8To22);
      outLen = 11 * n / 4;
      return 0;
    case kResamplerMode8To11:
      Blocks<OstraSpl_State16khzTo22khz>(OstraSpl_Resample16khzTo22khz, in, n, 160, out, 220, state1_,
                                          work_, kOstraSplWork16To22);
      outLen = 11 * n / 8;
      return 0;
    case kResamplerMode11To16:
      Grow(tmp, 2 * n);
      OstraSpl_UpsampleBy2(in, n, tmp.data(), state1_.data());
      Blocks<OstraSpl_State22khzTo16khz>(OstraSpl_Resample22khzTo16khz, tmp.data(), 2 * n, 220, out, 160, state2_,
                                          work_, kOstraSplWork22To16);
      outLen = 16 * n / 11;
      return 0;
    case kResamplerMode11To32:
      // The output buffer holds the first doubling.
      Grow(tmp, 2 * n * 16 / 22);
      // 2 * n fits because the checked size is 32 * n / 11, about 2.9 * n. For n = 110, out takes
      // 220 samples, tmp then 160, and the last doubling writes 320 over the consumed data in out.
      OstraSpl_UpsampleBy2(in, n, out, state1_.data());
      Blocks<OstraSpl_State22khzTo16khz>(OstraSpl_Resample22khzTo16khz, out, 2 * n, 220, tmp.data(), 160, state2_,
                                          work_, kOstraSplWork22To16);
      OstraSpl_UpsampleBy2(tmp.data(), 2 * n * 16 / 22, out, state3_.data());
      outLen = 32 * n / 11;
      return 0;
    case kResamplerMode2To1:
      OstraSpl_DownsampleBy2(in, n, out, state1_.data());
      outLen = n / 2;
      return 0;
    case kResamplerMode3To1:
      Blocks<OstraSpl_State48khzTo16khz>(OstraSpl_Resample48khzTo16khz, in, n, 480, out, 160, state1_,
                                          work_, kOstraSplWork48To16);
      outLen = n / 3;
      return 0;
    case kResamplerMode4To1:
      Grow(tmp, n / 2);
      OstraSpl_DownsampleBy2(in, n, tmp.data(), state1_.data());
      OstraSpl_DownsampleBy2(tmp.data(), n / 2, out, state2_.data());
      outLen = n / 4;
      return 0;
    case kResamplerMode6To1:
      Grow(tmp, n / 3);
      Blocks<OstraSpl_State48khzTo16khz>(OstraSpl_Resample48khzTo16khz, in, n, 480, tmp.data(), 160, state1_,
                                          work_, kOstraSplWork48To16);
      OstraSpl_DownsampleBy2(tmp.data(), n / 3, out, state2_.data());
      outLen = n / 6;
      return 0;
    case kResamplerMode12To1: {
      Grow(tmp, n / 3);
      // The second halving needs a source apart from tmp and out: 480 samples go to 160 in tmp, 80
      // here and 40 in out.
      std::vector<int16_t>& half = half_;
      Grow(half, n / 6);
      Blocks<OstraSpl_State48khzTo16khz>(OstraSpl_Resample48khzTo16khz, in, n, 480, tmp.data(), 160, state1_,
                                          work_, kOstraSplWork48To16);
      OstraSpl_DownsampleBy2(tmp.data(), n / 3, half.data(), state2_.data());
      OstraSpl_DownsampleBy2(half.data(), n / 6, out, state3_.data());
      outLen = n / 12;
      return 0;
    }
    case kResamplerMode3To2:
      Grow(tmp, 2 * n);
      OstraSpl_UpsampleBy2(in, n, tmp.data(), state1_.data());
      Blocks<OstraSpl_State48khzTo16khz>(OstraSpl_Resample48khzTo16khz, tmp.data(), 2 * n, 480, out, 160, state2_,
                                          work_, kOstraSplWork48To16);
      outLen = 2 * n / 3;
      return 0;
    case kResamplerMode11To2:
      Grow(tmp, 4 * n / 11);
      Blocks<OstraSpl_State22khzTo8khz>(OstraSpl_Resample22khzTo8khz, in, n, 220, tmp.data(), 80, state1_,
                                         work_, kOstraSplWork22To8);
      OstraSpl_DownsampleBy2(tmp.data(), 4 * n / 11, out, state2_.data());
      outLen = 2 * n / 11;
      return 0;
    case kResamplerMode11To4:
      Blocks<OstraSpl_State22khzTo8khz>(OstraSpl_Resample22khzTo8khz, in, n, 220, out, 80, state1_,
                                         work_, kOstraSplWork22To8);
      outLen = 4 * n / 11;
      return 0;
    case kResamplerMode11To8:
      Blocks<OstraSpl_State22khzTo16khz>(OstraSpl_Resample22khzTo16khz, in, n, 220, out, 160, state1_,
                                          work_, kOstraSplWork22To16);
      outLen = 8 * n / 11;
      return 0;
  }
  // Each mode of the enum returns above, so only a value outside it gets here.
  return -1;
}

}  // namespace ostra
