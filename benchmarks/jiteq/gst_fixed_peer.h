// GStreamer's rtpjitterbuffer as the fixed-latency peer: the trace is pushed
// through a harness on a test clock (arrival times as buffer DTS), every
// timer due by each arrival is released, and what comes out says when each
// packet plays (its PTS plus the latency) and which arrived too late.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/check/gsttestclock.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/ostra/modules/audio_coding/jiteq/OpusTrace.h"

namespace gst_peer {

struct Played {
  bool any = false;
  std::vector<double> delayMs;  // per output packet, send to play
  std::vector<bool> played;     // per trace packet
};

inline void ReleaseUpTo(GstTestClock* clock, GstClockTime t) {
  for (;;) {
    GstClockID id = nullptr;
    if (!gst_test_clock_peek_next_pending_id(clock, &id)) break;
    const GstClockTime when = gst_clock_id_get_time(id);
    gst_clock_id_unref(id);
    if (when > t) break;
    if (when > gst_clock_get_time(GST_CLOCK(clock))) gst_test_clock_set_time(clock, when);
    GstClockID done = gst_test_clock_process_next_clock_id(clock);
    if (done) gst_clock_id_unref(done);
  }
  if (t > gst_clock_get_time(GST_CLOCK(clock))) gst_test_clock_set_time(clock, t);
}

inline Played Run(const jiteq_test::OpusTrace& trace, int latencyMs) {
  Played out;
  gst_init(nullptr, nullptr);
  GstElementFactory* factory = gst_element_factory_find("rtpjitterbuffer");
  if (!factory) return out;
  gst_object_unref(factory);
  GstHarness* h = gst_harness_new("rtpjitterbuffer");
  g_object_set(h->element, "latency", static_cast<guint>(latencyMs), nullptr);
  gst_harness_use_testclock(h);
  gst_harness_set_src_caps_str(
      h, "application/x-rtp, media=(string)audio, clock-rate=(int)48000, encoding-name=(string)OPUS, payload=(int)111");
  GstTestClock* clock = gst_harness_get_testclock(h);
  const uint32_t base = trace.packets[0].timestamp;
  for (const auto* p : trace.ByArrival()) {
    const GstClockTime at = static_cast<GstClockTime>(p->arrivalMs * 1e6);
    ReleaseUpTo(clock, at);
    GstBuffer* buf = gst_buffer_new_allocate(nullptr, 12 + p->payload.size(), nullptr);
    GstMapInfo map;
    gst_buffer_map(buf, &map, GST_MAP_WRITE);
    uint8_t* d = map.data;
    d[0] = 0x80;
    d[1] = 111;
    d[2] = static_cast<uint8_t>(p->seq >> 8);
    d[3] = static_cast<uint8_t>(p->seq);
    for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(p->timestamp >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) d[8 + i] = static_cast<uint8_t>(0x5eedu >> (24 - 8 * i));
    std::copy(p->payload.begin(), p->payload.end(), d + 12);
    gst_buffer_unmap(buf, &map);
    GST_BUFFER_DTS(buf) = at;
    gst_harness_push(h, buf);
  }
  const double endMs = trace.packets.back().sendMs + 1000.0 + latencyMs;
  ReleaseUpTo(clock, static_cast<GstClockTime>(endMs * 1e6));
  gst_harness_push_event(h, gst_event_new_eos());
  out.played.assign(trace.packets.size(), false);
  // The element's task pushes on its own thread: take buffers until it is quiet.
  int quiet = 0;
  while (quiet < 50) {
    GstBuffer* b = gst_harness_try_pull(h);
    if (!b) {
      ++quiet;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    quiet = 0;
    GstMapInfo map;
    if (gst_buffer_map(b, &map, GST_MAP_READ) && map.size >= 12) {
      const uint32_t ts = (uint32_t{map.data[4]} << 24) | (uint32_t{map.data[5]} << 16) |
                          (uint32_t{map.data[6]} << 8) | map.data[7];
      const size_t k = (ts - base) / 960;
      if (k < out.played.size() && GST_BUFFER_PTS_IS_VALID(b)) {
        out.played[k] = true;
        out.delayMs.push_back(GST_BUFFER_PTS(b) / 1e6 + latencyMs - trace.packets[k].sendMs);
      }
      gst_buffer_unmap(b, &map);
    }
    gst_buffer_unref(b);
  }
  gst_object_unref(clock);
  gst_harness_teardown(h);
  out.any = true;
  return out;
}

}  // namespace gst_peer
