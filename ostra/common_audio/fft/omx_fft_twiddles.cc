// The vector kernels' twiddle layouts, built from a plan's own table once per
// order (a once-only guard each) and kept for the life of the process.
#include <mutex>
#include <vector>

#include "ostra/common_audio/fft/omx_fft_plan.h"

namespace {

constexpr int kMaxOrder = 12;

uint32_t PairOf(int32_t low, int32_t high) {
  return static_cast<uint32_t>(static_cast<uint16_t>(low)) | (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

struct Storage {
  std::vector<uint32_t> forms[4];
  std::vector<uint32_t> last[4][3];
  ostra_fft::VectorTwiddles view{};
};

void Build(int order, Storage* s) {
  int32_t bytes = 0;
  OstraSpl_OmxFFTGetBufSize(order, &bytes);
  std::vector<uint32_t> memory(static_cast<size_t>(bytes) / 4 + 1);
  auto* spec = reinterpret_cast<OstraSpl_OmxFFTSpec*>(memory.data());
  OstraSpl_OmxFFTInit(spec, order);
  const int16_t* table = OstraSpl_OmxFFTTwiddles(spec);
  const int n = 1 << order;
  const int entries = order >= 2 ? 3 * n / 4 : 1;
  bool usable = true;
  for (auto& f : s->forms) f.resize(static_cast<size_t>(entries));
  for (int j = 0; j < entries; ++j) {
    const int32_t tr = table[2 * j], ti = table[2 * j + 1];
    if (ti == -32768) usable = false;  // -ti does not fit the pair
    s->forms[0][j] = PairOf(tr, -ti);
    s->forms[1][j] = PairOf(ti, tr);
    s->forms[2][j] = PairOf(tr, ti);
    s->forms[3][j] = PairOf(-ti, tr);
  }
  const int quarter = n / 4;
  for (int f = 0; f < 4; ++f) {
    for (int m = 1; m <= 3; ++m) {
      auto& last = s->last[f][m - 1];
      last.resize(static_cast<size_t>(quarter > 0 ? quarter : 1));
      for (int k = 0; k < quarter; ++k) last[k] = s->forms[f][m * k];
      s->view.last[f][m - 1] = last.data();
    }
  }
  s->view.usable = usable;
  s->view.forwardRe = s->forms[0].data();
  s->view.forwardIm = s->forms[1].data();
  s->view.inverseRe = s->forms[2].data();
  s->view.inverseIm = s->forms[3].data();
}

}  // namespace

const ostra_fft::VectorTwiddles& ostra_fft::VectorTwiddlesFor(int order) {
  static std::once_flag once[kMaxOrder + 1];
  static Storage storage[kMaxOrder + 1];
  if (order < 0) order = 0;
  if (order > kMaxOrder) order = kMaxOrder;
  std::call_once(once[order], Build, order, &storage[order]);
  return storage[order].view;
}
