// The fixed-point FFT kernels and the transform object against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <random>
#include <utility>
#include <vector>

#include "ostra/common_audio/fft/omx_fft.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "tests/ostra/common_audio/OracleSupport.h"

namespace {

struct Spec {
  explicit Spec(int order) {
    int32_t size = 0;
    OstraSpl_OmxFFTGetBufSize(order, &size);
    memory.assign(static_cast<size_t>(size) / 4 + 1, 0);
    spec = reinterpret_cast<OstraSpl_OmxFFTSpec*>(memory.data());
    OstraSpl_OmxFFTInit(spec, order);
    bytes = size;
  }
  std::vector<uint32_t> memory;
  OstraSpl_OmxFFTSpec* spec;
  int bytes;
};

std::vector<int16_t> RandomComplex(int n, int amplitude, uint32_t seed, bool real_only = false) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-amplitude, amplitude);
  std::vector<int16_t> v(2 * n);
  for (int i = 0; i < n; ++i) {
    v[2 * i] = static_cast<int16_t>(dist(rng));
    v[2 * i + 1] = real_only ? 0 : static_cast<int16_t>(dist(rng));
  }
  return v;
}

TEST(OmxFFT, PlanSizesAndTwiddles) {
  int32_t size = 0;
  const std::pair<int, int> sizes[] = {{0, 16}, {7, 974}, {8, 1870}, {12, 28750}};
  for (auto [order, expected] : sizes) {
    OstraSpl_OmxFFTGetBufSize(order, &size);
    EXPECT_EQ(size, expected) << "order " << order;
  }
  // The tables must fit in the reported size at any 4-byte alignment.
  for (int order = 1; order <= 12; ++order) {
    for (int offset = 0; offset < 32; offset += 4) {
      int32_t bytes = 0;
      OstraSpl_OmxFFTGetBufSize(order, &bytes);
      std::vector<uint8_t> memory(bytes + 64);
      auto* spec = reinterpret_cast<OstraSpl_OmxFFTSpec*>((reinterpret_cast<uintptr_t>(memory.data()) + 31) / 32 * 32 + offset);
      OstraSpl_OmxFFTInit(spec, order);
      const int n = 1 << order;
      EXPECT_LE(spec->buffer + 4u * n, static_cast<uint32_t>(bytes)) << order << " " << offset;
      EXPECT_GE(spec->twiddle, sizeof(OstraSpl_OmxFFTSpec));
      EXPECT_GE(spec->buffer, spec->twiddle + 4u * (3 * n / 4));
    }
  }
  Spec s(7);
  const int16_t* t = OstraSpl_OmxFFTTwiddles(s.spec);
  EXPECT_EQ(t[0], -32768);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[32], -23170);
  EXPECT_EQ(t[33], 23170);
  EXPECT_EQ(t[64], 0);
  EXPECT_EQ(t[65], 32767);
  EXPECT_EQ(t[128], 32767);
  EXPECT_EQ(t[129], 0);
  // Every entry is -W^k rounded to Q15.
  for (int k = 0; k < 96; ++k) {
    EXPECT_NEAR(t[2 * k], -32768 * std::cos(2 * M_PI * k / 128), 1.0) << k;
    EXPECT_NEAR(t[2 * k + 1], 32768 * std::sin(2 * M_PI * k / 128), 1.0) << k;
  }
}

TEST(OmxFFT, ImpulseAndZeroEdgeCases) {
  Spec s(7);
  std::vector<int16_t> in(256, 0), out(256, 1);
  in[0] = 16384;
  OstraSpl_OmxFFTForward(in.data(), out.data(), s.spec, 7);
  for (int k = 0; k < 128; ++k) {
    EXPECT_EQ(out[2 * k], 128);
    EXPECT_EQ(out[2 * k + 1], 0);
  }
  std::vector<int16_t> zeros(256, 0);
  std::fill(out.begin(), out.end(), 7);
  EXPECT_EQ(OstraSpl_OmxFFTInverse(zeros.data(), out.data(), s.spec, 0), 0);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  // -32768 times the -1.0 entry wraps back to -32768 instead of saturating.
  Spec s4(4);
  std::vector<int16_t> big(32, 0), result(32);
  big[2 * 8] = -32768;  // x1 of the last stage's first butterfly
  OstraSpl_OmxFFTForward(big.data(), result.data(), s4.spec, 0);
  EXPECT_EQ(result[0], -32768);
}

// Forward with the object's scale (divide by N) and the automatic inverse, at
// every order the object admits, on full-scale and on small inputs.
TEST(OmxFFT, MatchesNumpyWithinScaling) {
  OSTRA_REQUIRE_NUMPY();
  struct Case {
    int order;
    int amplitude;
    bool inverse;
    std::vector<int16_t> in, out;
    int shifts;
    size_t answer;
  };
  std::vector<Case> cases;
  ostra_test::NumpyBatch oracle;
  for (int order = 1; order <= 12; ++order) {
    const int n = 1 << order;
    Spec s(order);
    // Sums and twiddle products wrap at 16 bits by design, so the complex
    // inputs keep their magnitude within 16 bits; real inputs go to full scale.
    for (int amplitude : {23000, 3000, -32767}) {
      const bool real_only = amplitude < 0;
      for (bool inverse : {false, true}) {
        if (inverse && order < 4) continue;
        Case c{order, std::abs(amplitude), inverse, RandomComplex(n, std::abs(amplitude), 1000 + order + inverse, real_only), {}, 0, 0};
        c.out.resize(2 * n);
        const std::vector<int16_t> copy = c.in;
        if (inverse) {
          c.shifts = OstraSpl_OmxFFTInverse(c.in.data(), c.out.data(), s.spec, 0);
        } else {
          OstraSpl_OmxFFTForward(c.in.data(), c.out.data(), s.spec, order);
        }
        EXPECT_EQ(c.in, copy) << "source changed";
        c.answer = oracle.Add(c.in, inverse);
        cases.push_back(std::move(c));
      }
    }
  }
  oracle.Run();
  for (const Case& c : cases) {
    const int n = 1 << c.order;
    const auto& expected = oracle.Result(c.answer);
    ASSERT_EQ(expected.size(), static_cast<size_t>(n));
    if (!c.inverse) {
      // Divided by N: one unit of flooring per halved level and a little twiddle rounding.
      double worst = 0;
      for (int k = 0; k < n; ++k)
        worst = std::max(worst, std::abs(std::complex<double>(c.out[2 * k], c.out[2 * k + 1]) - expected[k] / double(n)));
      EXPECT_LT(worst, 1.0 + c.order) << "forward order " << c.order << " amplitude " << c.amplitude;
    } else {
      // The output times 2^shifts is the inverse DFT, and the shifts keep it within 16 bits.
      EXPECT_GE(c.shifts, 0);
      double peak = 0, error = 0;
      for (int k = 0; k < n; ++k) {
        peak = std::max(peak, std::abs(expected[k]));
        error = std::max(error, std::abs(std::complex<double>(c.out[2 * k], c.out[2 * k + 1]) * std::ldexp(1.0, c.shifts) - expected[k]));
      }
      EXPECT_LT(peak / std::ldexp(1.0, c.shifts), 32768.0 * 1.5) << c.order;
      // Floors of the halved levels count 2^shifts each; the twiddle roundings of
      // unhalved stages grow with the later stages, about sqrt(N) per stage.
      const double bound = std::ldexp(1.0, c.shifts) * (3.0 + c.order) + 0.5 * std::sqrt(double(n)) * c.order;
      EXPECT_LT(error, bound) << "inverse order " << c.order << " amplitude " << c.amplitude;
    }
  }
}

TEST(OmxFFT, InPlaceEqualsOutOfPlaceAndSmallInverseIsUnscaled) {
  for (int order : {4, 5, 7, 8}) {
    const int n = 1 << order;
    Spec s(order);
    const std::vector<int16_t> in = RandomComplex(n, 20000, 77 + order);
    std::vector<int16_t> out(2 * n), same = in;
    OstraSpl_OmxFFTForward(in.data(), out.data(), s.spec, order);
    OstraSpl_OmxFFTForward(same.data(), same.data(), s.spec, order);
    EXPECT_EQ(out, same) << order;
    for (int scale : {0, 2, order + 1}) {
      std::vector<int16_t> a(2 * n), b = in;
      const int ra = OstraSpl_OmxFFTInverse(in.data(), a.data(), s.spec, scale);
      const int rb = OstraSpl_OmxFFTInverse(b.data(), b.data(), s.spec, scale);
      EXPECT_EQ(a, b);
      EXPECT_EQ(ra, rb);
    }
  }
  // Tiny input: no stage reaches its threshold, so nothing is halved.
  Spec s(7);
  std::vector<int16_t> tiny(256, 0), out(256);
  tiny[2] = 3;
  EXPECT_EQ(OstraSpl_OmxFFTInverse(tiny.data(), out.data(), s.spec, 0), 0);
  EXPECT_EQ(out[0], 3);
}

TEST(OmxFFT, SmallOrdersInverseDividesByN) {
  for (int order = 1; order <= 3; ++order) {
    const int n = 1 << order;
    Spec s(order);
    std::vector<int16_t> in(2 * n, 0), out(2 * n);
    for (int k = 0; k < n; ++k) in[2 * k] = 800;  // a constant spectrum: impulse of 800 * n / n
    EXPECT_EQ(OstraSpl_OmxFFTInverse(in.data(), out.data(), s.spec, 0), 0);
    EXPECT_EQ(out[0], 800) << order;
    for (int k = 1; k < n; ++k) EXPECT_EQ(out[2 * k], 0) << order;
  }
}

TEST(RealFFTObject, OrdersAndRoundTrip) {
  EXPECT_EQ(OstraSpl_CreateRealFFT(3), nullptr);
  EXPECT_EQ(OstraSpl_CreateRealFFT(13), nullptr);
  for (int order : {4, 7, 8, 12}) {
    RealFFT* fft = OstraSpl_CreateRealFFT(order);
    ASSERT_NE(fft, nullptr) << order;
    const int n = 1 << order;
    // Real samples in, the real parts back: forward divides by N, the inverse's
    // shifts say how far its output sits below the input.
    const std::vector<int16_t> in = RandomComplex(n, 16000, order, true);
    std::vector<int16_t> spectrum(2 * n), back(2 * n);
    ASSERT_EQ(OstraSpl_RealForwardFFT(fft, in.data(), spectrum.data()), 0);
    const int shifts = OstraSpl_RealInverseFFT(fft, spectrum.data(), back.data());
    ASSERT_GE(shifts, 0);
    double corr = 0, energy = 0;
    for (int k = 0; k < n; ++k) {
      corr += double(in[2 * k]) * back[2 * k] * std::ldexp(1.0, shifts);
      energy += double(in[2 * k]) * in[2 * k];
    }
    // The round trip gives the input back, 2^shifts smaller, up to rounding.
    EXPECT_NEAR(corr / energy, 1.0, 0.02) << order;
    OstraSpl_FreeRealFFT(fft);
  }
}

}  // namespace

namespace {

// Every output word of both transforms, at every order and a range of scale
// factors (automatic inverse scaling included), equals a second writing of the
// stage rules in Python (fft_reference.py).
TEST(OmxFFT, BitExactAgainstTheSecondWriting) {
  std::vector<int32_t> records;
  std::vector<int32_t> ours;
  for (int order = 0; order <= 8; ++order) {
    const int n = 1 << order;
    Spec s(order);
    for (int inverse = 0; inverse <= 1; ++inverse) {
      for (int scale = 0; scale <= order + 2; ++scale) {
        for (int amplitude : {23000, 2500, 300}) {
          const auto in = RandomComplex(n, amplitude, uint32_t(order * 1000 + inverse * 100 + scale * 10 + amplitude % 7));
          records.push_back(order);
          records.push_back(inverse);
          records.push_back(scale);
          const int32_t* pairs = reinterpret_cast<const int32_t*>(in.data());
          records.insert(records.end(), pairs, pairs + n);
          std::vector<int16_t> out(2 * n);
          const int result = inverse ? OstraSpl_OmxFFTInverse(in.data(), out.data(), s.spec, scale)
                                     : OstraSpl_OmxFFTForward(in.data(), out.data(), s.spec, scale);
          ours.push_back(result);
          const int32_t* words = reinterpret_cast<const int32_t*>(out.data());
          ours.insert(ours.end(), words, words + n);
        }
      }
    }
  }
  char in_name[] = "/tmp/ostra-fft-in-XXXXXX";
  char out_name[] = "/tmp/ostra-fft-out-XXXXXX";
  const int fd = mkstemp(in_name);
  close(mkstemp(out_name));
  ASSERT_EQ(write(fd, records.data(), records.size() * 4), ssize_t(records.size() * 4));
  close(fd);
  const std::string command = std::string("/usr/bin/python3 ") + RELLIX_SOURCE_DIR +
                              "/tests/ostra/common_audio/fft_reference.py " + in_name + " " + out_name;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out_name, std::ios::binary);
  std::vector<int32_t> expected(ours.size());
  file.read(reinterpret_cast<char*>(expected.data()), expected.size() * 4);
  unlink(in_name);
  unlink(out_name);
  size_t first = ours.size();
  for (size_t i = 0; i < ours.size(); ++i)
    if (ours[i] != expected[i]) {
      first = i;
      break;
    }
  EXPECT_EQ(first, ours.size()) << "first difference at word " << first;
}

}  // namespace

namespace {

using FftFn = int (*)(const int16_t*, int16_t*, OstraSpl_OmxFFTSpec*, int);

struct Kernel {
  const char* name;
  FftFn forward;
  FftFn inverse;
};

// Inputs that reach every wrap: full-scale noise, the extremes alone (-32768
// halves and negates differently from every other value), and quiet noise
// that the automatic inverse scaling leaves unshifted.
std::vector<int16_t> KernelInput(int n, int kind, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> v(2 * n);
  static const int16_t kEdges[] = {-32768, 32767, -32767, -1, 0, 1, 16384, -16384};
  for (auto& x : v) {
    switch (kind) {
      case 0: x = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng)); break;
      case 1: x = kEdges[rng() % 8]; break;
      case 2: x = rng() % 2 ? -32768 : 32767; break;
      default: x = static_cast<int16_t>(std::uniform_int_distribution<int>(-900, 900)(rng)); break;
    }
  }
  return v;
}

// The vector kernels give the portable routine's words exactly, for every
// order, scale factor and direction, out of place and in place.
TEST(OmxFFT, VectorKernelsEqualThePortableRoutineBitForBit) {
  std::vector<Kernel> kernels = {{"sse2", OstraSpl_OmxFFTForwardSSE2, OstraSpl_OmxFFTInverseSSE2}};
  if (OstraSpl_CpuHasAVX2()) kernels.push_back({"avx2", OstraSpl_OmxFFTForwardAVX2, OstraSpl_OmxFFTInverseAVX2});
  else std::printf("no AVX2 on this processor: its kernels are not compared\n");
  for (int order = 0; order <= 12; ++order) {
    const int n = 1 << order;
    Spec reference(order), vector(order);
    for (int inverse = 0; inverse <= 1; ++inverse) {
      for (int scale = 0; scale <= order + 2; ++scale) {
        for (int kind = 0; kind < 4; ++kind) {
          const auto in = KernelInput(n, kind, uint32_t(order * 977 + inverse * 131 + scale * 17 + kind));
          std::vector<int16_t> expected(2 * n);
          const int expected_result = inverse ? OstraSpl_OmxFFTInverse(in.data(), expected.data(), reference.spec, scale)
                                              : OstraSpl_OmxFFTForward(in.data(), expected.data(), reference.spec, scale);
          for (const Kernel& k : kernels) {
            const FftFn fn = inverse ? k.inverse : k.forward;
            std::vector<int16_t> out(2 * n, 0x5555);
            EXPECT_EQ(fn(in.data(), out.data(), vector.spec, scale), expected_result);
            std::vector<int16_t> in_place = in;
            EXPECT_EQ(fn(in_place.data(), in_place.data(), vector.spec, scale), expected_result);
            int first_difference = -1;
            for (int i = 0; i < 2 * n && first_difference < 0; ++i)
              if (out[i] != expected[i] || in_place[i] != expected[i]) first_difference = i;
            EXPECT_EQ(first_difference, -1) << k.name << " order " << order << (inverse ? " inverse" : " forward")
                                            << " scale " << scale << " input " << kind << ": word " << first_difference;
          }
        }
      }
    }
  }
}

// The transform object's vector entry points equal its portable ones, and the
// slots the init routine fills give the same words.
TEST(RealFFTObject, VectorEntryPointsAndSlotsEqualThePortableOnes) {
  OstraSpl_Init();
  for (int order = 4; order <= 12; ++order) {
    RealFFT* fft = OstraSpl_CreateRealFFT(order);
    ASSERT_NE(fft, nullptr);
    const int n = 1 << order;
    for (int kind = 0; kind < 4; ++kind) {
      auto in = KernelInput(n, kind, uint32_t(order * 31 + kind));
      for (int i = 0; i < n; ++i) in[2 * i + 1] = 0;  // real samples, as the callers give them
      std::vector<int16_t> spectrum(2 * n), back(2 * n);
      ASSERT_EQ(OstraSpl_RealForwardFFTC(fft, in.data(), spectrum.data()), 0);
      const int shifts = OstraSpl_RealInverseFFTC(fft, spectrum.data(), back.data());
      using RealFn = int (*)(RealFFT*, const int16_t*, int16_t*);
      std::vector<std::pair<RealFn, RealFn>> entries = {{OstraSpl_RealForwardFFT, OstraSpl_RealInverseFFT},
                                                         {OstraSpl_RealForwardFFTSSE2, OstraSpl_RealInverseFFTSSE2}};
      if (OstraSpl_CpuHasAVX2()) entries.push_back({OstraSpl_RealForwardFFTAVX2, OstraSpl_RealInverseFFTAVX2});
      for (auto [forward, inverse] : entries) {
        std::vector<int16_t> s(2 * n), b(2 * n);
        ASSERT_EQ(forward(fft, in.data(), s.data()), 0);
        EXPECT_EQ(s, spectrum) << "order " << order << " input " << kind;
        EXPECT_EQ(inverse(fft, spectrum.data(), b.data()), shifts);
        EXPECT_EQ(b, back) << "order " << order << " input " << kind;
      }
    }
    OstraSpl_FreeRealFFT(fft);
  }
}

}  // namespace
