/*
 * Takes the lowest frequencies out of the capture channels with a second-order recursive filter
 * that works in place on the lower band. Each output channel has its own FilterState, whose
 * history runs on from block to block, so blocks must arrive in order. InitializeHandle has to run
 * before the first block, since it sets the coefficient pointer as well as clearing the history.
 */
#include "ostra/modules/audio_processing/high_pass_filter_impl.h"

#include <mutex>

#include "ostra/modules/audio_processing/audio_processing_impl.h"

namespace ostra {
namespace {

// b0, b1, b2, a1, a2 in Q13 (a1, a2 already negated).
const int16_t kFilterCoefficients8kHz[5] = {3798, -7596, 3798, 7807, -3733};
// Used at rates other than 8000 Hz. The first three values sum to 0 (4012 - 8024 + 4012), so a
// constant input is cancelled.
const int16_t kFilterCoefficients[5] = {4012, -8024, 4012, 8002, -3913};

struct FilterState {
  int16_t y[4];  // y[n-1] high, low; y[n-2] high, low
  int16_t x[2];  // x[n-1], x[n-2]
  const int16_t* ba;
};

void Filter(FilterState* hpf, int16_t* data, int length) {
  int16_t* y = hpf->y;
  int16_t* x = hpf->x;
  const int16_t* ba = hpf->ba;
  for (int i = 0; i < length; ++i) {
    // The recursive part keeps its output in two words so the 13-bit
    // coefficients do not lose the low bits of the feedback.
    int32_t tmp = y[1] * ba[3] + y[3] * ba[4];
    // The low words count in 1/32768 of a high-word unit, so this shift brings their products to
    // the scale of the high-word products added next.
    tmp >>= 15;
    tmp += y[0] * ba[3] + y[2] * ba[4];
    // The history holds half the output (a shift by 13 below against 12 for the sample), which
    // this doubling makes up for.
    tmp *= 2;
    tmp += data[i] * ba[0] + x[0] * ba[1] + x[1] * ba[2];
    x[1] = x[0];
    x[0] = data[i];
    y[2] = y[0];
    y[3] = y[1];
    y[0] = static_cast<int16_t>(tmp >> 13);
    // Keeps the 13 bits that y[0] dropped, as a 15-bit fraction: tmp = 20000 gives y[0] = 2, a
    // remainder of 3616 and y[1] = 14464.
    y[1] = static_cast<int16_t>(static_cast<uint32_t>(tmp - (static_cast<int32_t>(y[0]) * 8192)) << 2);
    // Half an output step, for rounding: 20000 becomes 22048 and gives 5. The limits are 32768 *
    // 4096, where the result would leave the 16-bit range.
    tmp += 2048;
    if (tmp >= 134217728) {
      data[i] = 32767;
    } else if (tmp < -134217728) {
      data[i] = -32768;
    } else {
      data[i] = static_cast<int16_t>(tmp >> 12);
    }
  }
}

}  // namespace

HighPassFilterImpl::HighPassFilterImpl(const AudioProcessingImpl* apm) : ProcessingComponent(apm), apm_(apm) {}

int HighPassFilterImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  for (int i = 0; i < num_handles(); ++i) {
    Filter(static_cast<FilterState*>(handle(i)), audio->low_pass_split_data(i), audio->samples_per_split_channel());
  }
  return AudioProcessing::kNoError;
}

int HighPassFilterImpl::Enable(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  return EnableComponent(enable);
}

bool HighPassFilterImpl::is_enabled() const { return is_component_enabled(); }

void* HighPassFilterImpl::CreateHandle() const { return new FilterState(); }

int HighPassFilterImpl::InitializeHandle(void* handle) const {
  auto* hpf = static_cast<FilterState*>(handle);
  hpf->ba = apm_->sample_rate_hz() == 8000 ? kFilterCoefficients8kHz : kFilterCoefficients;
  for (int16_t& v : hpf->y) v = 0;
  for (int16_t& v : hpf->x) v = 0;
  return AudioProcessing::kNoError;
}

int HighPassFilterImpl::ConfigureHandle(void*) const { return AudioProcessing::kNoError; }

int HighPassFilterImpl::DestroyHandle(void* handle) const {
  delete static_cast<FilterState*>(handle);
  return AudioProcessing::kNoError;
}

int HighPassFilterImpl::num_handles_required() const { return apm_->num_output_channels(); }

int HighPassFilterImpl::GetHandleError(void*) const { return AudioProcessing::kUnspecifiedError; }

}  // namespace ostra
