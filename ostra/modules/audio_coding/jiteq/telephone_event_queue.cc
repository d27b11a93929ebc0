// The queue of received telephone events (RFC 4733) the decision reads.
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

void RemoveFirst(DtmfQueue* q) {
  for (int i = 0; i < 3; ++i) q->entries[i] = q->entries[i + 1];
  q->entries[3] = DtmfEvent{-1, 0, 0, 0, 0};
  if (q->count > 0) --q->count;
}

}  // namespace

int DtmfQueueInit(DtmfQueue* q, int fs, int16_t maxConcealTime) {
  if ((fs != 8000 && fs != 16000 && fs != 32000 && fs != 48000) || maxConcealTime < 0)
    return -kDtmfDecParameterError;
  q->frameLen = static_cast<int16_t>(fs / 100);
  q->maxConcealTime = static_cast<uint16_t>(maxConcealTime);
  q->concealTime = 0;
  for (auto& e : q->entries) e = DtmfEvent{-1, 0, 0, 0, 0};
  q->count = 0;
  return 0;
}

int DtmfQueueInsert(DtmfQueue* q, const uint8_t* payload, int16_t len, uint32_t timeStamp) {
  if (len != 4) return -kDtmfInsertError;
  const int16_t event = payload[0];
  const int16_t ended = (payload[1] & 0x80) ? 1 : 0;
  const int16_t volume = payload[1] & 0x3F;
  const uint32_t duration = (uint32_t{payload[2]} << 8) | payload[3];
  // Events and volumes beyond what DtmfGenerate accepts are dropped without an error.
  if (event > 15 || volume > 36) return 0;
  for (int i = q->count - 1; i >= 0; --i) {
    DtmfEvent& e = q->entries[i];
    // An ended entry still matches a repeat of the end packet, so repeats add no second tone,
    // while a packet without the end bit gets a new entry.
    if (e.event == event && (!e.ended || ended)) {
      e.volume = volume;
      // The end moves forward only: with start 1000 and end 1320, a late packet of duration 160
      // leaves it at 1320.
      if (static_cast<int32_t>(timeStamp + duration - e.end) > 0) e.end = e.start + duration;
      if (ended) e.ended = 1;
      return 0;
    }
  }
  // With four events held, the newest slot is overwritten.
  const int at = q->count < 4 ? q->count++ : 3;
  q->entries[at] = DtmfEvent{event, volume, ended, timeStamp, timeStamp + duration};
  return 0;
}

// Returns 0 when no tone is due, else the block length in samples. *event and *volume are filled
// before RemoveFirst can shift the entries under e.
int DtmfQueueDecode(DtmfQueue* q, int16_t* event, int16_t* volume, uint32_t now) {
  if (q->count == 0 || q->entries[0].event == -1) return 0;
  DtmfEvent& e = q->entries[0];
  if (static_cast<int32_t>(e.start - now) > 0) return 0;
  *event = e.event;
  *volume = e.volume;
  const uint32_t frameEnd = now + static_cast<uint32_t>(q->frameLen);
  if (static_cast<int32_t>(e.end - frameEnd) >= 0) {
    q->concealTime = 0;
    if (e.end == frameEnd && e.ended) RemoveFirst(q);
  } else if (e.ended || q->count > 1) {
    // The event stops short of the block end, and its end is known or another event waits, so it
    // is dropped; this block still sounds in full.
    RemoveFirst(q);
    q->concealTime = 0;
  } else {
    // With no end packet yet the tone is stretched: end 1320 and now 1400 give 80, and it goes on
    // until that exceeds maxConcealTime.
    q->concealTime = static_cast<int16_t>(now - e.end);
    if (q->concealTime > static_cast<int32_t>(q->maxConcealTime) ||
        q->concealTime < -static_cast<int32_t>(q->maxConcealTime)) {
      RemoveFirst(q);
      q->concealTime = 0;
    }
    if (q->count > 1 && static_cast<int32_t>(q->entries[1].start - frameEnd) >= 0) RemoveFirst(q);
  }
  return q->frameLen;
}

}  // namespace jiteq
