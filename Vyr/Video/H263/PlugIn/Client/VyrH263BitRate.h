// What the H.263 encoder expects to send for its configured picture size
// and frame rate (the nominal and maximum bit rate it reports), and the
// RTP time-stamp increment between two frames.
//
// Plain functions: any thread.
#pragma once

#include <cstdint>

#include "Vyr/Sdk/VyrTime.h"

constexpr uint32_t VYR_H263_UNSIZED_BIT_RATE = 300000;
constexpr uint32_t VYR_H263_SMALL_PICTURE_BIT_RATE = 90000;
constexpr uint32_t VYR_H263_MAX_NOMINAL_BIT_RATE = 4000000;
constexpr uint32_t VYR_H263_MIN_BIT_RATE = 50000;
constexpr uint32_t VYR_H263_MAX_BIT_RATE = 100000000;

// Bit/s for a picture of `width` × `height` at `frameRate` frames/s.
uint32_t VyrH263ExpectedBitRate(uint32_t width, uint32_t height, uint32_t frameRate);

// The RTP clock ticks of `elapsed` (ns since the stream's time origin),
// rounded to the nearest tick. Negative times count as 0.
uint64_t VyrH263TicksAt(VyrTime elapsed, uint32_t clockRate);

// The increment from the frame at `previous` to the one at `current`: the
// difference of their rounded tick counts, so that increments add up to the
// elapsed time and no tick is lost a frame; at least 1. With no previous
// frame (VYR_TIME_INFINITE) or a time not later than it: 1.
uint32_t VyrH263TimestampIncrement(VyrTime previous, VyrTime current, uint32_t clockRate);
