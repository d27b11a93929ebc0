// What the echo canceller core keeps of its figures while it runs (see
// aec_core_metrics.cc); the signal path in aec_core.cc calls these once per
// block. Owned by the core's caller, on its thread, as the core.
#pragma once

#include "ostra/modules/audio_processing/aec_core.h"

namespace ostra::aec_metrics {

// Resets the levels and the statistics (on start and when metrics turn on).
void InitMetrics(AecCore* aec);
void InitQuality(AecQuality* q);
// Adds a block's spectrum to a power level.
void UpdateLevel(AecPowerLevel* level, float in[2][kAecPartLen1]);
// Takes ERL, ERLE and A_NLP once a far-end level is complete.
void UpdateMetrics(AecCore* aec);
// One partition more of the delay-quality measure.
void UpdateQuality(AecQuality* q);

}  // namespace ostra::aec_metrics
