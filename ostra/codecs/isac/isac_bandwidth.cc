// iSAC's in-band bandwidth protocol: the receive-side estimator fed by every
// received packet, the send-side averages of the indices the far end sends
// back, the frame-length switch and the rate model that sets the adaptive
// mode's minimum packet size. The estimator lives in the instance and is
// used from the instance's one thread.
#include <cstdint>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_internal.h"

namespace {

// Estimates how fast the far end can send to us, averages what it reports about our own sending,
// and models the link's queue to set a packet floor. Bandwidth is tracked as a reciprocal, 2^30
// divided by the bit rate with headers, because packet spacing measures that directly. Each
// received packet updates the estimator; GetDownlinkIndex then quantizes the result and also moves
// averages that later updates use as thresholds, so it is not a plain getter. The rate model is
// separate state, shared by GetMinBytes and UpdateRateModel. Both structures need their init
// function first.
constexpr uint32_t kInverseScale = 1u << 30;

void RestartWindow(IsacfixBandwidthEstimator* e, uint32_t arrival) {
  e->last_update = arrival;
  // Set 48000 ticks (3 s) ahead: reductions start only once that time has passed, so the later
  // subtraction does not go below zero.
  e->last_reduction = arrival + 48000;
  e->packets_received = 0;
}

int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v)); }

}  // namespace

// The starting values agree with each other: 20000 bit/s plus 4666 of headers gives 2^30 / 24666 =
// 43531, and 24666 x 32 = 789312 in Q5. The inverse limits correspond to 32000 and 10000 bit/s
// plus headers.
void OstraIsacfix_InitBandwidthEstimator(IsacfixBandwidthEstimator* e) {
  *e = IsacfixBandwidthEstimator{};
  e->prev_frame_size = 60;
  e->prev_packet_rate = 1;
  // Counts up to 1 before any measurement is used, so ten packets only warm up the timing.
  e->update_count = -9;
  e->receive_bandwidth = 20000;
  e->inverse_bandwidth = 43531;
  e->average_bandwidth = 789312;
  e->quantized_average = 2560000;
  e->inverse_limit_high = 73213;
  e->inverse_limit_low = 29284;
  e->jitter = 327680;
  e->short_abs_jitter = 40960;
  e->max_delay = 10;
  e->average_max_delay = 5120;
  e->header_rate = 4666;
  e->send_bandwidth_average = 2560000;
  e->send_delay_average = 5120;
}

// An index carries one of 12 rates, plus 12 when the long delay is meant. Both averages keep
// 461/512 of the old value and add 51/512 of the new; 652800 and 130560 are delays 25 and 5 in
// that scale. A bad index returns before anything changes.
int OstraIsacfix_UpdateSendEstimate(IsacfixBandwidthEstimator* e, int16_t index) {
  if (index < 0 || index > 23) return -6240;
  if (index >= 12) {
    e->send_delay_average = (e->send_delay_average * 461 + 652800) >> 9;
    index = static_cast<int16_t>(index - 12);
  } else {
    e->send_delay_average = (e->send_delay_average * 461 + 130560) >> 9;
  }
  const uint32_t s = e->send_bandwidth_average * 461u + static_cast<uint32_t>(OstraIsacfix_kRates[index]) * 6528u;
  e->send_bandwidth_average = s >> 9;
  if (!e->high_speed_send) {
    // True from an average of 28001 bit/s. It takes 66 such updates in a row to set the flag,
    // which is not cleared here again.
    if (s >= 1835073536u) {
      if (++e->high_speed_send_count >= 66) e->high_speed_send = 1;
    } else {
      e->high_speed_send_count = 0;
    }
  }
  return 0;
}

int OstraIsacfix_UpdateBandwidthEstimator(IsacfixBandwidthEstimator* e, uint16_t sequence, int16_t frame_ms,
                                          uint32_t send_time, uint32_t arrival, int16_t size, int16_t index) {
  const int error = OstraIsacfix_UpdateSendEstimate(e, index);
  if (error != 0) return error;
  if (frame_ms != e->prev_frame_size && e->update_count >= 1) {
    // Going back to 10 raises the weight of the next measurements, so the estimate adapts quickly
    // to the new frame size.
    e->update_count = 10;
    if (frame_ms == 60) {
      e->header_rate = 4666, e->inverse_limit_high = 73213, e->inverse_limit_low = 29284;
    } else {
      e->header_rate = 9333, e->inverse_limit_high = 55539, e->inverse_limit_low = 25978;
    }
    // The header share has changed, so the reciprocal is rebuilt from the unchanged payload
    // bandwidth.
    e->inverse_bandwidth = kInverseScale / static_cast<uint32_t>(e->receive_bandwidth + e->header_rate);
  }
  const int64_t bytes = size < 0 ? 0 : size;
  // Bit rate of this packet with headers: 150 bytes in 60 ms give 19999 + 4666.
  const int32_t h = static_cast<int32_t>(
      frame_ms == 60 ? e->header_rate + (((bytes * 4369000) << 1) >> 16) : e->header_rate + ((bytes * 4369000) >> 14));
  // An arrival time that runs backward gives no usable interval; the timing restarts from this
  // packet and the estimate stays.
  if (arrival < e->prev_arrival) {
    e->prev_arrival = arrival;
    RestartWindow(e, arrival);
    e->prev_frame_size = frame_ms;
    e->prev_packet_rate = static_cast<int16_t>(Clamp(h, -32768, 32767));
    e->prev_sequence = sequence;
    return 0;
  }
  ++e->packets_received;
  // Frame length in arrival ticks, 16 per millisecond: 60 ms is 960.
  const int32_t F = 16 * frame_ms;
  int spike_weight = 0;
  if (e->update_count < 1) {
    RestartWindow(e, arrival);
    ++e->update_count;
  } else {
    // After a delay spike, measurements pause for about 1.5 s.
    if (e->in_wait && arrival - e->wait_start >= 24001) e->in_wait = 0;
    const int32_t s = static_cast<int32_t>(send_time - e->prev_send_time);
    if (s > 2 * F) {
      RestartWindow(e, arrival);
    } else if (arrival - e->last_update > 48000) {
      const uint32_t u = (arrival - e->last_update) / static_cast<uint32_t>(F);
      // More than 90% of the expected packets came, yet none gave a measurement for 3 s, so the
      // bandwidth is lowered. With heavier loss the window just restarts.
      if (1024u * static_cast<uint32_t>(e->packets_received) > 922u * u) {
        const uint32_t since = arrival - e->last_reduction;
        const uint32_t x = since > 208000 ? 15808000u : since * 76u;
        // Multiplies the reciprocal by 1 + x / 2^24; 48000 ticks since the last reduction give
        // about 1.22. The limits are applied further down.
        e->inverse_bandwidth = static_cast<uint32_t>(
            (uint64_t{e->inverse_bandwidth} * (((x & 0xFFFFFCu) | 0x1000000u) >> 11)) >> 13);
        e->last_reduction = arrival;
      } else {
        RestartWindow(e, arrival);
      }
    }
    // Only neighbouring packets give a meaningful spacing; the cast lets 65535 be followed by 0.
    if (sequence == static_cast<uint16_t>(e->prev_sequence + 1)) {
      int32_t t = static_cast<int32_t>(arrival - e->prev_arrival);
      if (!(e->high_speed_receive && e->high_speed_send) && t > F) {
        // Lateness beyond the sender's own spacing plus two frames. With 60 ms frames sent 960
        // ticks apart, a gap of 12000 leaves 9120, which selects 717/1024, a cut to 70%.
        const int32_t excess = s <= 0 ? t - F : t - (s + 2 * F);
        if (excess > 8000)
          spike_weight = 717;
        else if (excess > 5120)
          spike_weight = 819;
        if (spike_weight) {
          e->in_wait = 1;
          e->wait_start = arrival;
        }
      }
      const int32_t floor = e->average_bandwidth >> 5;
      // Both packets must exceed the average rate, which is held in Q5.
      if (e->prev_packet_rate > floor && h > floor && !e->in_wait) {
        const int32_t n = e->update_count++;
        // Weight in Q13, about 1/(n + 1), so early measurements count most: 4096 for n = 1,
        // settling at 82, or 1%.
        const int32_t w = n > 99 ? 82 : (8192 + ((n + 1) >> 1)) / (n + 1);
        t = Clamp(t, F - 160, F + 400);
        const int32_t p = static_cast<int32_t>(bytes) + 35;
        const int32_t v = static_cast<int16_t>((524288 + (p >> 1)) / p);
        const int64_t tq = int64_t{t} * 8389;
        // Works out t x 8389 / p in two parts. For t = 960 and 185 bytes with headers it gives
        // 43532, about 24665 bit/s.
        int64_t estimate = ((((tq & 0x7FFF) * v) >> 15) + (tq >> 15) * v) >> 4;
        estimate = Clamp(estimate, e->inverse_limit_low, e->inverse_limit_high);
        e->inverse_bandwidth =
            static_cast<uint32_t>((estimate * w + int64_t{e->inverse_bandwidth} * (8192 - w)) >> 13);
        RestartWindow(e, arrival);

        const uint32_t average = static_cast<uint32_t>(e->average_bandwidth > 0 ? e->average_bandwidth : 1);
        // Time this packet should take at the average bandwidth, in 1/64 ticks to match shifted.
        const uint32_t expected = static_cast<uint32_t>(
            (uint64_t{((((0x80000000u | (average >> 1)) / average) * 8000u) >> 4)} * static_cast<uint32_t>(p)) >> 12);
        const int64_t shifted = int64_t{t} << 6;
        const int64_t d = shifted > expected ? shifted - expected : expected - shifted;
        // Mean deviation in Q15 milliseconds, capped at 10 ms.
        const int64_t j = ((int64_t{e->jitter} * (1024 - w / 8)) + int64_t{w / 8} * d * 32) >> 10;
        e->jitter = static_cast<int32_t>(j > 327680 ? 327680 : j);
        e->short_abs_jitter = static_cast<int32_t>((int64_t{e->short_abs_jitter} * 973 + d * 408) >> 10);
        // The same smoothing as short_abs_jitter but signed, so the ratio of the two shows whether
        // packets run consistently late or early.
        const int64_t sign = shifted > expected ? 1640 : -1640;
        e->short_jitter = static_cast<int32_t>((int64_t{e->short_jitter} * 3891 + sign * d) / 4096);
      }
    }
  }
  if (e->inverse_bandwidth < e->inverse_limit_low) e->inverse_bandwidth = e->inverse_limit_low;
  if (e->inverse_bandwidth > e->inverse_limit_high) e->inverse_bandwidth = e->inverse_limit_high;
  // Read before prev_arrival is overwritten; all ones marks that no packet has arrived yet.
  const bool had_arrival = e->prev_arrival != 0xFFFFFFFFu;
  e->prev_frame_size = frame_ms;
  e->prev_packet_rate = static_cast<int16_t>(Clamp(h, -32768, 32767));
  e->prev_sequence = sequence;
  e->prev_send_time = send_time;
  e->prev_arrival = arrival;
  if (had_arrival) e->max_delay = 3 * e->jitter;
  e->receive_bandwidth = static_cast<int32_t>(kInverseScale / e->inverse_bandwidth) - e->header_rate;
  // Comes after receive_bandwidth is derived, which would otherwise undo the cut. The averages and
  // the reciprocal are reset to the reduced value, which is at least 10000.
  if (spike_weight) {
    const int64_t r = int64_t{spike_weight} * e->receive_bandwidth;
    e->receive_bandwidth = r >= 10240000 ? static_cast<int32_t>(r >> 10) : 10000;
    e->short_jitter = 0;
    e->average_bandwidth = (e->header_rate + e->receive_bandwidth) << 5;
    e->quantized_average = e->receive_bandwidth << 7;
    e->inverse_bandwidth = kInverseScale / static_cast<uint32_t>(e->header_rate + e->receive_bandwidth);
  }
  return 0;
}

int32_t OstraIsacfix_GetDownlinkBandwidth(const IsacfixBandwidthEstimator* e) {
  // A run of deltas that match the expectation exactly lets the absolute
  // jitter decay to 0; there is then nothing to correct for.
  int64_t r = 0;
  if (e->short_abs_jitter > 0) {
    // Signed over absolute jitter in Q8, rounded toward zero: 256 means every recent packet was
    // late.
    r = int64_t{0x80000000u / static_cast<uint32_t>(e->short_abs_jitter)} * (e->short_jitter >> 4);
    r = r >= 0 ? r >> 19 : -((-r) >> 19);
  }
  const int64_t c = r * ((((r * r * 38) >> 8) + 9830));
  // Correction factor in Q14. A ratio of 256 gives 11494, about 0.70, and -256 gives 21273, about
  // 1.30.
  const int64_t f = r >= 0 ? (65536 - (c >> 8)) >> 2 : (65536 + ((-c) >> 8)) >> 2;
  const int64_t b = int64_t{e->receive_bandwidth} * f;
  if (b < 163840000) return 10000;
  if (b > 524304383) return 32000;
  return static_cast<int32_t>(b >> 14);
}

int16_t OstraIsacfix_GetDownlinkIndex(IsacfixBandwidthEstimator* e) {
  const int32_t r = OstraIsacfix_GetDownlinkBandwidth(e);
  e->average_bandwidth =
      static_cast<int32_t>((int64_t{e->average_bandwidth} * 922 + int64_t{e->header_rate + r} * 3264) >> 10);
  // Finds the first rate not below r. i stays at least 1, so the entry under it exists.
  int i = 11;
  for (int k = 1; k <= 10; ++k) {
    if (OstraIsacfix_kRates[k] >= r) {
      i = k;
      break;
    }
  }
  const int64_t qa = e->quantized_average;
  const int64_t q = qa * 461 - ((qa * 25) >> 7);
  const int64_t r16 = int64_t{r} * 65536;
  // Compares the averages that the two neighbouring rates would lead to, and steps down when the
  // upper one misses r by more. The error of one choice is thus made up by later ones.
  if ((OstraIsacfix_kRatesQ16[i] - r16 + q) > (r16 - OstraIsacfix_kRatesQ16[i - 1] - q)) --i;
  e->quantized_average = static_cast<int32_t>((OstraIsacfix_kRatesQ16[i] + q) >> 9);
  if (!e->high_speed_receive) {
    if (e->quantized_average >= 3584001) {
      if (++e->high_speed_receive_count >= 66) e->high_speed_receive = 1;
    } else {
      e->high_speed_receive_count = 0;
    }
  }
  const int32_t d = Clamp(e->max_delay >> 15, 5, 25);
  const int64_t a = int64_t{e->average_max_delay} * 461;
  const int64_t dq = int64_t{d} << 18;
  // The same choice between delays 25 and 5. From an average of 10 with a target of 10, the misses
  // are 391680 and 130560, so 5 is chosen.
  if ((a + 652800 - dq) > (dq - 130560 - a)) {
    e->average_max_delay = static_cast<int32_t>((a + 130560) >> 9);
    return static_cast<int16_t>(i);
  }
  e->average_max_delay = static_cast<int32_t>((a + 652800) >> 9);
  return static_cast<int16_t>(i + 12);
}

int32_t OstraIsacfix_GetSendBandwidth(const IsacfixBandwidthEstimator* e) {
  return Clamp(e->send_bandwidth_average >> 7, 10000, 32000);
}

int16_t OstraIsacfix_GetSendMaxDelay(const IsacfixBandwidthEstimator* e) {
  return static_cast<int16_t>(Clamp(e->send_delay_average >> 9, 5, 25));
}

void OstraIsacfix_InitRateModel(IsacfixRateModel* m) {
  m->previous_exceed = 0;
  m->exceed_time = 0;
  m->burst_counter = 0;
  m->initial_counter = 15;
  m->still_buffered = 1;
}

// Returns the least size for this frame and advances the model as if the larger of that and
// stream_bytes were sent. m is a rate in Q9. With a bottleneck or frame length that is not
// positive, stream_bytes comes back and the model is untouched.
int16_t OstraIsacfix_GetMinBytes(IsacfixRateModel* model, int stream_bytes, int16_t frame_samples,
                                 int32_t bottleneck, int16_t max_delay) {
  if (bottleneck <= 0 || frame_samples <= 0) return static_cast<int16_t>(stream_bytes);
  const int64_t F = frame_samples, B = bottleneck, D = max_delay;
  int64_t m = 0;
  if (model->initial_counter > 0) {
    // The first ten calls set no minimum; the next five ask for 20000 bit/s, which is 75 bytes for
    // 480 samples.
    m = model->initial_counter < 6 ? 10240000 : 0;
    --model->initial_counter;
  } else if (model->burst_counter > 0) {
    const int64_t sb = model->still_buffered;
    // During a burst the rate depends on the queue: below two thirds of the allowed delay it fills
    // fastest, up to the delay it fills the remainder, and above it drops under the bottleneck.
    if (sb < (D * 342) >> 9) {
      m = (((((4096 / (3 * F)) * D) << 1) & ~int64_t{15}) + 512) * B;
    } else {
      const int64_t k = 4096 / F;
      if (sb < D) {
        m = ((((k * (D - sb)) << 1) & ~int64_t{15}) + 512) * B;
      } else {
        const int64_t e = (sb - D) << 4;
        m = e >= F ? 0 : (512 - ((k * e) >> 3)) * B;
      }
      if (m < 532 * B) m += 22 * B;
    }
    --model->burst_counter;
  }
  const int64_t min_bytes = (((m + 256) >> 9) * F) / 128000;
  const int64_t n = stream_bytes > min_bytes ? stream_bytes : min_bytes;
  bool burst_check = true;
  int32_t exceed = model->exceed_time;
  // Over means more than about 1% above the bottleneck. Consecutive such frames shorten the
  // accumulated time by 400 ms and cannot start a burst.
  if (n * 128000 / F > (B * 517) >> 9) {
    if (model->previous_exceed) {
      exceed -= 400;
      if (exceed < 0) exceed = 0;
      burst_check = false;
    } else {
      exceed += static_cast<int32_t>(F / 16);
      model->previous_exceed = 1;
    }
  } else {
    model->previous_exceed = 0;
    exceed += static_cast<int32_t>(F / 16);
  }
  model->exceed_time = static_cast<int16_t>(exceed > 32767 ? 32767 : exceed);
  // Over 800 ms of accumulated time starts a burst, one frame shorter if this frame already
  // exceeded the bottleneck.
  if (burst_check && model->exceed_time > 800 && model->burst_counter == 0)
    model->burst_counter = model->previous_exceed ? 2 : 3;
  // The queue grows by the sending time and shrinks by the frame's duration: 150 bytes at 20000
  // bit/s with 480 samples add 60 - 30 = 30 ms.
  const int64_t sb = model->still_buffered + (n * 8000) / B - F / 16;
  model->still_buffered = static_cast<int16_t>(sb < 0 ? 0 : (sb > 2000 ? 2000 : sb));
  return static_cast<int16_t>(min_bytes);
}

// Tracks the queue without imposing a minimum, and ends the start-up phase even when the
// bottleneck is unusable.
void OstraIsacfix_UpdateRateModel(IsacfixRateModel* model, int stream_bytes, int16_t frame_samples,
                                  int32_t bottleneck) {
  model->initial_counter = 0;
  if (bottleneck <= 0) return;
  const int64_t sb = model->still_buffered + (int64_t{stream_bytes} * 8000) / bottleneck - frame_samples / 16;
  model->still_buffered = static_cast<int16_t>(sb < 0 ? 0 : (sb > 32767 ? 32767 : sb));
}

// Between 18000 and 26999 bit/s the current length stays, so small rate changes do not make it
// flip. Other lengths give -1.
int16_t OstraIsacfix_GetNewFrameLength(int32_t bottleneck, int16_t current) {
  if (current == 960) return bottleneck > 26999 ? 480 : 960;
  if (current == 480) return bottleneck < 18000 ? 960 : 480;
  return -1;
}

int16_t OstraIsacfix_GetLpcTargetLevel(int32_t rate, int16_t frame_samples) {
  if (frame_samples != 480 && frame_samples != 960) return -1;
  // 43036 equals -22500 modulo 65536, so narrowing yields a negative level: 20000 bit/s gives
  // -12735.
  return static_cast<int16_t>(((rate * 500) >> 10) + 43036);
}
