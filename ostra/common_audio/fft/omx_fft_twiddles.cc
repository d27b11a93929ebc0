// The vector kernels' twiddle layouts, built from a plan's own table once per
// order (under a lock, published through an atomic pointer that every later
// stage reads without one) and kept for the life of the process.
#include <atomic>
#include <mutex>
#include <vector>

#include "ostra/common_audio/fft/omx_fft_plan.h"

namespace {

// Bounds the per-order tables below, one slot for each order from 0 to 12.
constexpr int kMaxOrder = 12;

// Packs two 16-bit parts, low in bits 0 to 15. Going through uint16_t drops the sign extension,
// which would otherwise overwrite high: (-1, 2) gives 0x0002FFFF.
uint32_t PairOf(int32_t low, int32_t high) {
  return static_cast<uint32_t>(static_cast<uint16_t>(low)) | (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

// The view points into these vectors, so they must not be resized or destroyed once it is
// published.
struct Storage {
  std::vector<uint32_t> forms[4];
  std::vector<uint32_t> last[4][3];
  std::vector<uint32_t> paired[4][3];
  ostra_fft::VectorTwiddles view{};
};

void Build(int order, Storage* s) {
  int32_t bytes = 0;
  OstraSpl_OmxFFTGetBufSize(order, &bytes);
  // Scratch plan, needed only while its table is copied; 32-bit elements give the 4-byte
  // alignment, and the extra one covers a remainder.
  std::vector<uint32_t> memory(static_cast<size_t>(bytes) / 4 + 1);
  auto* spec = reinterpret_cast<OstraSpl_OmxFFTSpec*>(memory.data());
  OstraSpl_OmxFFTInit(spec, order);
  const int16_t* table = OstraSpl_OmxFFTTwiddles(spec);
  const int n = 1 << order;
  const int entries = order >= 2 ? 3 * n / 4 : 1;
  bool corrected = false;
  // One entry of -32768 switches the whole table to the ~ti form, because the kernels choose
  // corrected or plain once per stage, not per entry.
  for (int j = 0; j < entries; ++j) corrected |= table[2 * j + 1] == -32768;
  for (auto& f : s->forms) f.resize(static_cast<size_t>(entries));
  for (int j = 0; j < entries; ++j) {
    const int32_t tr = table[2 * j], ti = table[2 * j + 1];
    // For ti = -32768, -ti is 32768 and would wrap back to -32768 in 16 bits; ~ti is 32767, which
    // fits.
    const int32_t negated = corrected ? ~ti : -ti;
    s->forms[0][j] = PairOf(tr, negated);
    s->forms[1][j] = PairOf(ti, tr);
    s->forms[2][j] = PairOf(tr, ti);
    s->forms[3][j] = PairOf(negated, tr);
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
  const int sixteenth = n / 16;
  for (int f = 0; f < 4; ++f) {
    for (int m = 1; m <= 3; ++m) {
      auto& paired = s->paired[f][m - 1];
      // The spare eight entries keep a full row loadable when the count of k is odd: n = 16 has
      // one k, filling lanes 0 to 3 and leaving zeros in 4 to 7.
      paired.assign(static_cast<size_t>(4 * sixteenth + 8), 0);
      for (int k = 0; k < sixteenth; ++k) {
        const int row = k / 2, half = k % 2;
        for (int lane = 0; lane < 4; ++lane) paired[8 * row + 4 * half + lane] = s->forms[f][m * k * 4];
      }
      s->view.paired[f][m - 1] = paired.data();
    }
  }
  s->view.corrected = corrected;
  s->view.forwardRe = s->forms[0].data();
  s->view.forwardIm = s->forms[1].data();
  s->view.inverseRe = s->forms[2].data();
  s->view.inverseIm = s->forms[3].data();
}

}  // namespace

const ostra_fft::VectorTwiddles& ostra_fft::VectorTwiddlesFor(int order) {
  static std::atomic<const ostra_fft::VectorTwiddles*> built[kMaxOrder + 1];
  static std::mutex lock;
  static Storage storage[kMaxOrder + 1];
  if (order < 0) order = 0;
  if (order > kMaxOrder) order = kMaxOrder;
  // Acquire pairs with the release store below, so a non-null pointer guarantees that the finished
  // tables are visible.
  const ostra_fft::VectorTwiddles* view = built[order].load(std::memory_order_acquire);
  if (view != nullptr) return *view;
  std::lock_guard<std::mutex> hold(lock);
  // Another thread may have built this order while this one waited; the mutex already orders the
  // memory, so relaxed is enough.
  view = built[order].load(std::memory_order_relaxed);
  if (view == nullptr) {
    Build(order, &storage[order]);
    view = &storage[order].view;
    built[order].store(view, std::memory_order_release);
  }
  return *view;
}
