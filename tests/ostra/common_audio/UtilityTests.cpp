// Ring buffer, delay estimator and the real DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "ostra/common_audio/utility/delay_estimator.h"
#include "ostra/common_audio/utility/fft4g.h"
#include "ostra/common_audio/utility/ring_buffer.h"
#include "tests/ostra/common_audio/OracleSupport.h"

namespace {

TEST(RingBuffer, CreationAndNullHandles) {
  // A buffer without elements, or with elements of size zero, is refused at creation.
  EXPECT_EQ(OstraRingBuffer_Create(0, 4), nullptr);
  EXPECT_EQ(OstraRingBuffer_Create(4, 0), nullptr);
  EXPECT_EQ(OstraRingBuffer_Init(nullptr), -1);
  OstraRingBuffer_Free(nullptr);
  int x = 0;
  EXPECT_EQ(OstraRingBuffer_Write(nullptr, &x, 1), 0u);
  EXPECT_EQ(OstraRingBuffer_Read(nullptr, nullptr, &x, 1), 0u);
  // MoveReadPtr reports the distance moved, so a null handle gives 0 and cannot be told from a
  // move that was clamped to nothing.
  EXPECT_EQ(OstraRingBuffer_MoveReadPtr(nullptr, 1), 0);
  EXPECT_EQ(OstraRingBuffer_AvailableRead(nullptr), 0u);
  RingBuffer* buffer = OstraRingBuffer_Create(8, sizeof(int));
  ASSERT_EQ(OstraRingBuffer_Init(buffer), 0);
  // A null source writes nothing, and a read with no place to put data takes nothing, even on a
  // valid buffer.
  EXPECT_EQ(OstraRingBuffer_Write(buffer, nullptr, 1), 0u);
  EXPECT_EQ(OstraRingBuffer_Read(buffer, nullptr, nullptr, 1), 0u);
  OstraRingBuffer_Free(buffer);
}

TEST(RingBuffer, ReadsClampMovesClampAndWrapsCopy) {
  RingBuffer* buffer = OstraRingBuffer_Create(26, sizeof(int16_t));
  OstraRingBuffer_Init(buffer);
  int16_t data[26];
  for (int i = 0; i < 26; ++i) data[i] = int16_t(i);
  EXPECT_EQ(OstraRingBuffer_Write(buffer, data, 6), 6u);
  int16_t out[26];
  void* pointer = nullptr;
  // Only 6 of the 10 elements asked for are held, so 6 are read. They lie in one piece, so pointer
  // refers to the buffer's own storage and out is not the place to look.
  EXPECT_EQ(OstraRingBuffer_Read(buffer, &pointer, out, 10), 6u);
  EXPECT_NE(pointer, static_cast<void*>(out)) << "contiguous elements are handed out in place";
  EXPECT_EQ(static_cast<int16_t*>(pointer)[5], 5);
  // 6 read, 0 held: 26 free; move back by at most that.
  OstraRingBuffer_Write(buffer, data, 6);  // 6 held, 20 free
  // A move back is limited by the free space, 26 - 6 = 20, and makes old or never written slots
  // readable again, which is why 26 are available afterwards.
  EXPECT_EQ(OstraRingBuffer_MoveReadPtr(buffer, -100), -20);
  EXPECT_EQ(OstraRingBuffer_AvailableRead(buffer), 26u);
  // This drops all 26 and leaves the read position at slot 12. The next 20 elements therefore take
  // the 14 slots up to the end and then 6 from the start.
  EXPECT_EQ(OstraRingBuffer_MoveReadPtr(buffer, 100), 26);
  // Now read across the end of the storage: always a copy into the caller's buffer.
  OstraRingBuffer_Write(buffer, data, 20);
  EXPECT_EQ(OstraRingBuffer_Read(buffer, &pointer, out, 20), 20u);
  EXPECT_EQ(pointer, static_cast<void*>(out));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], i);
  OstraRingBuffer_Free(buffer);
}

// Random writes, reads and moves against a plain model.
TEST(RingBuffer, AgreesWithModelUnderRandomOperations) {
  std::mt19937 rng(11);
  RingBuffer* buffer = OstraRingBuffer_Create(37, sizeof(int));
  OstraRingBuffer_Init(buffer);
  std::deque<int> model;          // readable elements
  // Its back is the element read last. Together with model it mirrors the storage, at most 37
  // elements in all.
  std::deque<int> behind;         // elements already read, that a negative move brings back
  int next = 1;
  for (int step = 0; step < 5000; ++step) {
    const int op = int(rng() % 3);
    // Writes and reads ask for 0 to 44 elements, more than the 37 that fit, and moves for -22 to
    // 22, so clamping comes up often in both directions.
    const int n = int(rng() % 45) - (op == 2 ? 22 : 0);
    if (op == 0) {
      std::vector<int> in(std::max(n, 0));
      // Values keep rising even when part of a write is refused, so no two elements are alike and
      // a misplaced one cannot pass unnoticed.
      for (int& v : in) v = next++;
      const size_t written = OstraRingBuffer_Write(buffer, in.data(), in.size());
      ASSERT_EQ(written, std::min(in.size(), 37 - model.size()));
      // New elements overwrite the oldest storage first, so whatever no longer fits is dropped
      // from the front of behind.
      for (size_t i = 0; i < written; ++i) model.push_back(in[i]);
      while (model.size() + behind.size() > 37) behind.pop_front();
    } else if (op == 1) {
      // At least one element is allocated, so the data pointer is valid when n is 0.
      std::vector<int> out(std::max(n, 1));
      void* pointer = nullptr;
      // Half of the reads pass no pointer, in which case the data must be copied into out even
      // when it is contiguous.
      const size_t read = OstraRingBuffer_Read(buffer, rng() % 2 ? &pointer : nullptr, out.data(), std::max(n, 0));
      ASSERT_EQ(read, std::min<size_t>(std::max(n, 0), model.size()));
      const int* got = pointer != nullptr ? static_cast<int*>(pointer) : out.data();
      for (size_t i = 0; i < read; ++i) {
        ASSERT_EQ(got[i], model.front());
        behind.push_back(model.front());
        model.pop_front();
      }
    } else {
      const int moved = OstraRingBuffer_MoveReadPtr(buffer, n);
      // Backwards the limit is the free space, forwards the number of elements held.
      const int expected = std::clamp(n, -int(37 - model.size()), int(model.size()));
      ASSERT_EQ(moved, expected);
      if (moved >= 0) {
        for (int i = 0; i < moved; ++i) {
          behind.push_back(model.front());
          model.pop_front();
        }
      } else {
        // Moving back exposes older storage; the model only tracks values it knows.
        for (int i = 0; i < -moved; ++i) {
          // behind runs empty only when the move reaches slots never written. The model takes
          // these as 0, and later reads compare them, so fresh storage must read as zeros.
          model.push_front(behind.empty() ? 0 : behind.back());
          if (!behind.empty()) behind.pop_back();
        }
      }
    }
    // After every step the readable and writable counts must add up to 37.
    ASSERT_EQ(OstraRingBuffer_AvailableRead(buffer), model.size());
    ASSERT_EQ(OstraRingBuffer_AvailableWrite(buffer), 37 - model.size());
  }
  OstraRingBuffer_Free(buffer);
}

TEST(DelayEstimator, ArgumentChecks) {
  EXPECT_EQ(OstraDelayEstimator_CreateFarend(42, 100), nullptr);
  EXPECT_EQ(OstraDelayEstimator_CreateFarend(43, 100), nullptr) << "bin 43 is read, so 44 bins are needed";
  // A history of one block is refused as well.
  EXPECT_EQ(OstraDelayEstimator_CreateFarend(65, 1), nullptr);
  DelayEstimatorFarend* far = OstraDelayEstimator_CreateFarend(44, 100);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(OstraDelayEstimator_Create(nullptr, 0), nullptr);
  EXPECT_EQ(OstraDelayEstimator_Create(far, -1), nullptr);
  DelayEstimator* near = OstraDelayEstimator_Create(far, 0);
  ASSERT_NE(near, nullptr);
  OstraDelayEstimator_InitFarend(far);
  OstraDelayEstimator_Init(near);
  std::vector<uint16_t> spectrum(44, 100);
  // 15 is the largest Q domain accepted, as the good call below shows; 16 is refused for the far
  // and the near end alike.
  EXPECT_EQ(OstraDelayEstimator_AddFarSpectrumFix(far, spectrum.data(), 44, 16), -1);
  // The size must equal the one given at creation. The vector holds only 44 values, so the check
  // has to come before any reading.
  EXPECT_EQ(OstraDelayEstimator_AddFarSpectrumFix(far, spectrum.data(), 45, 15), -1);
  EXPECT_EQ(OstraDelayEstimator_AddFarSpectrumFix(nullptr, spectrum.data(), 44, 15), -1);
  EXPECT_EQ(OstraDelayEstimator_AddFarSpectrumFix(far, spectrum.data(), 44, 15), 0);
  EXPECT_EQ(OstraDelayEstimator_ProcessFix(near, spectrum.data(), 44, 16), -1);
  // -2 means that no estimate exists yet, while -1 is kept for errors such as a null handle.
  EXPECT_EQ(OstraDelayEstimator_LastDelay(near), -2);
  EXPECT_EQ(OstraDelayEstimator_LastDelayQuality(near), 0);
  EXPECT_EQ(OstraDelayEstimator_LastDelay(nullptr), -1);
  EXPECT_EQ(OstraDelayEstimator_LastDelayQuality(nullptr), -1);
  // The near end was created from the far end, so it is freed first.
  OstraDelayEstimator_Free(near);
  OstraDelayEstimator_FreeFarend(far);
  OstraDelayEstimator_Free(nullptr);
  OstraDelayEstimator_FreeFarend(nullptr);
}

// A near end that repeats the far end some blocks later: the estimate finds
// that lag, for the fixed-point and the float entries, with and without lookahead.
TEST(DelayEstimator, FindsTheLagOfARepeatedSignal) {
  for (int lag : {0, 5, 23}) {
    for (int lookahead : {0, 4}) {
      for (bool floating : {false, true}) {
        DelayEstimatorFarend* far = OstraDelayEstimator_CreateFarend(65, 100);
        DelayEstimator* near = OstraDelayEstimator_Create(far, lookahead);
        OstraDelayEstimator_InitFarend(far);
        OstraDelayEstimator_Init(near);
        // The seed leaves out the entry type, so the fixed-point and float runs get the same
        // spectra.
        std::mt19937 rng(lag * 7 + lookahead);
        std::deque<std::vector<uint16_t>> history;
        int estimate = -2;
        for (int block = 0; block < 600; ++block) {
          std::vector<uint16_t> spectrum(65);
          for (auto& v : spectrum) v = uint16_t(rng() % 4000 + 10);
          history.push_front(spectrum);
          if (history.size() > size_t(lag + 1)) history.pop_back();
          // history keeps lag + 1 spectra with the newest in front, so its back is the one from
          // lag blocks ago: for lag 5 six are kept. Until it is full, the near end gets the
          // current spectrum.
          const std::vector<uint16_t>& delayed = history.size() == size_t(lag + 1) ? history.back() : spectrum;
          if (floating) {
            std::vector<float> f(spectrum.begin(), spectrum.end()), n(delayed.begin(), delayed.end());
            ASSERT_EQ(OstraDelayEstimator_AddFarSpectrumFloat(far, f.data(), 65), 0);
            estimate = OstraDelayEstimator_ProcessFloat(near, n.data(), 65);
          } else {
            ASSERT_EQ(OstraDelayEstimator_AddFarSpectrumFix(far, spectrum.data(), 65, 3), 0);
            estimate = OstraDelayEstimator_ProcessFix(near, delayed.data(), 65, 3);
          }
        }
        // The lookahead adds to the estimate, so callers must subtract it to get the true lag: 23
        // with a lookahead of 4 is reported as 27.
        EXPECT_EQ(estimate, lag + lookahead) << "lag " << lag << " lookahead " << lookahead << " float " << floating;
        EXPECT_GT(OstraDelayEstimator_LastDelayQuality(near), 0);
        OstraDelayEstimator_Free(near);
        OstraDelayEstimator_FreeFarend(far);
      }
    }
  }
}

TEST(DelayEstimator, ZeroFarSpectraNeverAdapt) {
  BinaryDelayEstimatorFarend* far = OstraBinaryDelayEstimator_CreateFarend(10);
  BinaryDelayEstimator* near = OstraBinaryDelayEstimator_Create(far, 0);
  OstraBinaryDelayEstimator_InitFarend(far);
  OstraBinaryDelayEstimator_Init(near);
  for (int i = 0; i < 50; ++i) {
    OstraBinaryDelayEstimator_AddFarSpectrum(far, 0);
    // The near spectrum changes with every block, so it is the empty far end alone that holds the
    // estimate back.
    EXPECT_EQ(OstraBinaryDelayEstimator_ProcessSpectrum(near, 0xFFFF0000u + i), -2);
  }
  // After 50 blocks all ten means still stand at 20 in Q9, which is 10240.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(near->mean_bit_counts[i], 20 << 9);
  OstraBinaryDelayEstimator_Free(near);
  OstraBinaryDelayEstimator_FreeFarend(far);
}

TEST(RealDft, ForwardBackwardAndNumpyLayout) {
  float a[4] = {1, 2, 3, 4};
  // The zeros in ip matter: they mark the tables as not yet built, so the first call fills w,
  // which is left uninitialised here.
  size_t ip[8] = {0};
  float w[8];
  Ostra_rdft(4, 1, a, ip, w);
  Ostra_rdft(4, -1, a, ip, w);
  // Forward and inverse together scale by n / 2, not by 1, so length 4 returns twice the input and
  // callers have to divide.
  const float expected[4] = {2, 4, 6, 8};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], expected[i], 1e-5);

  OSTRA_REQUIRE_NUMPY();
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> dist(-1, 1);
  // Tables built for the largest length serve the shorter ones.
  size_t ip2[64] = {0};
  std::vector<float> w2(512);
  // 256 must stay first: its call builds the tables, and the shorter lengths then read from them.
  for (size_t n : {256, 2, 8, 16, 64, 128}) {
    std::vector<double> x(n);
    for (auto& v : x) v = dist(rng);
    std::vector<float> f(x.begin(), x.end());
    // NumPy gets the values after rounding to float, so both transforms start from the same
    // numbers and only their arithmetic can differ.
    std::vector<double> rounded(f.begin(), f.end());
    const auto ref = ostra_test::RunNumpy("rfft", rounded);
    Ostra_rdft(n, 1, f.data(), ip2, w2.data());
    EXPECT_NEAR(f[0], ref[0].real(), 1e-4) << n;
    // For real input the bins 0 and n / 2 have no imaginary part, so the real part of bin n / 2
    // takes the slot beside bin 0. With n = 2 these two are the whole spectrum and the loop below
    // does not run.
    EXPECT_NEAR(f[1], ref[n / 2].real(), 1e-4) << n;
    for (size_t k = 1; k < n / 2; ++k) {
      EXPECT_NEAR(f[2 * k], ref[k].real(), 1e-4) << n << " bin " << k;
      // The imaginary parts have the opposite sign to NumPy's, so code that mixes the two
      // conventions must conjugate.
      EXPECT_NEAR(f[2 * k + 1], -ref[k].imag(), 1e-4) << n << " bin " << k;
    }
    Ostra_rdft(n, -1, f.data(), ip2, w2.data());
    // The tolerance grows with n because the unscaled result does too: at 256 the values are 128
    // times the input.
    for (size_t j = 0; j < n; ++j) EXPECT_NEAR(f[j], rounded[j] * n / 2, 1e-4 * n) << n;
  }
}

}  // namespace
