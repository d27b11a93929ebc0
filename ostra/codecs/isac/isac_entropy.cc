// The iSAC arithmetic coder: CDF symbols, the logistic model of the spectral
// values, the dither both ends run in step, the two header fields, stream
// termination and padding. Everything here decides how a packet parses, so
// the arithmetic is kept to the codec's exact integer steps.
#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/isac/isac_internal.h"

namespace {

// half is 1 when the next byte opens a new word and 0 when the word's high byte is already filled:
// position 3 with half 0 means 7 bytes.
int BytesWritten(const IsacfixStreamWriter* w) { return 2 * w->position + (w->half ? 0 : 1); }

// Even indices are the high byte of a word, so the byte order of the stream does not depend on the
// host. The other byte of the word is preserved.
void SetByte(IsacfixStreamWriter* w, int index, uint8_t value) {
  uint16_t& word = w->stream[index >> 1];
  if (index & 1)
    word = static_cast<uint16_t>((word & 0xFF00) | value);
  else
    word = static_cast<uint16_t>((word & 0x00FF) | (value << 8));
}

// Adds one to the bytes already written, as one big-endian number.
void Carry(IsacfixStreamWriter* w) {
  for (int i = BytesWritten(w) - 1; i >= 0; --i) {
    const uint8_t b = static_cast<uint8_t>(OstraIsacfix_StreamByte(w, i) + 1);
    SetByte(w, i, b);
    // The carry ends at the first byte that does not wrap: 12 FF FF becomes 13 00 00 in
    // hexadecimal.
    if (b != 0) break;
  }
}

// Fails with -6440 once kIsacStreamBytes are written, leaving position and half unchanged.
// position advances only after a word's low byte.
int PutByte(IsacfixStreamWriter* w, uint8_t value) {
  const int n = BytesWritten(w);
  if (n >= kIsacStreamBytes) return -6440;
  SetByte(w, n, value);
  if (w->half) {
    w->half = 0;
  } else {
    w->half = 1;
    ++w->position;
  }
  return 0;
}

// Codes the interval (scaled(lo), scaled(hi)] of the current range.
int EncodeInterval(IsacfixStreamWriter* w, uint32_t lo_edge, uint32_t hi_edge) {
  // With a full range of 0xFFFFFFFF and edges 0 and 32768, lo is 1, hi is 0x7FFFFFFF and the new
  // range 0x7FFFFFFE. hi_edge must exceed lo_edge: since the range is at least 1 << 24 on entry,
  // one edge unit then spans at least 256 values.
  const uint32_t lo = OstraIsacfix_ScaledCdf(w->W, lo_edge) + 1;
  const uint32_t hi = OstraIsacfix_ScaledCdf(w->W, hi_edge);
  const uint32_t before = w->V;
  w->V += lo;
  // A wrapped V means the sum overflowed into bytes that are already out, so the one is added
  // there.
  if (w->V < before) Carry(w);
  w->W = hi - lo;
  while (w->W < (1u << 24)) {
    if (PutByte(w, static_cast<uint8_t>(w->V >> 24)) != 0) return -6440;
    w->V <<= 8;
    w->W <<= 8;
  }
  return 0;
}

// Bytes past the payload read as zero: the reader never loads beyond it.
uint8_t NextByte(IsacfixStreamReader* r) {
  const int at = r->position;
  // position keeps counting past the end, so the decoded length reflects the bytes the coder
  // needed and not just those present.
  ++r->position;
  return at < r->length ? r->payload[at] : 0;
}

// Loads the first four bytes once. Each decoding function calls it, and a nonzero position shows
// that it has already run.
void Prime(IsacfixStreamReader* r) {
  if (r->position != 0) return;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | NextByte(r);
  r->V = v;
}

// Mirrors EncodeInterval: the new range is the same hi - lo - 1, which keeps both ends' ranges
// equal after each symbol. V must lie above lo_scaled and not above hi_scaled, or the subtraction
// wraps.
void Consume(IsacfixStreamReader* r, uint32_t lo_scaled, uint32_t hi_scaled) {
  r->V -= lo_scaled + 1;
  r->W = hi_scaled - lo_scaled - 1;
  while (r->W < (1u << 24)) {
    r->W <<= 8;
    r->V = (r->V << 8) | NextByte(r);
  }
}

// Matches the ending chosen by OstraIsacfix_FinishStream. After n bytes of shifting the reader
// stands at n + 4, while the writer ends at n + 2 for a range below 1 << 25 and at n + 1
// otherwise.
int DecodedLength(const IsacfixStreamReader* r) { return r->position - (r->W < (1u << 25) ? 2 : 3); }

}  // namespace

// Gives exactly W * c / 65536, rounded down, without a 64-bit product. Splitting W keeps both
// partial products within 32 bits for c up to 65535.
uint32_t OstraIsacfix_ScaledCdf(uint32_t W, uint32_t c) { return (W >> 16) * c + (((W & 0xFFFF) * c) >> 16); }

uint8_t OstraIsacfix_StreamByte(const IsacfixStreamWriter* writer, int index) {
  const uint16_t word = writer->stream[index >> 1];
  return static_cast<uint8_t>((index & 1) ? (word & 0xFF) : (word >> 8));
}

void OstraIsacfix_ResetWriter(IsacfixStreamWriter* writer) {
  writer->W = 0xFFFFFFFF;
  writer->V = 0;
  writer->position = 0;
  writer->half = 1;
}

// The payload is borrowed, so it must outlive the reader. A negative length counts as empty, and V
// is filled by the first decoding call.
void OstraIsacfix_ResetReader(IsacfixStreamReader* reader, const uint8_t* payload, int length) {
  reader->payload = payload;
  reader->length = length < 0 ? 0 : length;
  reader->W = 0xFFFFFFFF;
  reader->V = 0;
  reader->position = 0;
  reader->half = 1;
}

// Symbol s takes the interval between table entries s and s + 1. Symbols are not range-checked, so
// each must have both edges in its table.
int OstraIsacfix_EncodeCdfSymbols(IsacfixStreamWriter* writer, const int16_t* symbols,
                                  const uint16_t* const* tables, int count) {
  for (int i = 0; i < count; ++i) {
    const uint16_t* c = tables[i];
    if (EncodeInterval(writer, c[symbols[i]], c[symbols[i] + 1]) != 0) return -6440;
  }
  return 0;
}

// Finds each symbol by halving steps and returns the length reached, -2 for a zero range or -3 for
// a value outside the table. For a length of 16 the probe starts at 7 and moves by 4, 2 and 1,
// then one last comparison picks the entry or the one below it.
int OstraIsacfix_DecodeCdfSymbolsBisect(int16_t* symbols, IsacfixStreamReader* reader,
                                        const uint16_t* const* tables, const int16_t* lengths, int count) {
  if (reader->W == 0) return -2;
  Prime(reader);
  for (int i = 0; i < count; ++i) {
    const uint16_t* c = tables[i];
    const int L = lengths[i];
    int at = L / 2 - 1;
    for (int step = L / 4; step >= 1; step >>= 1)
      at += (reader->V > OstraIsacfix_ScaledCdf(reader->W, c[at])) ? step : -step;
    const int s = reader->V > OstraIsacfix_ScaledCdf(reader->W, c[at]) ? at : at - 1;
    // The table holds L - 1 entries: a symbol must have its upper edge in it.
    if (s < 0 || s + 1 > L - 2) return -3;
    symbols[i] = static_cast<int16_t>(s);
    Consume(reader, OstraIsacfix_ScaledCdf(reader->W, c[s]), OstraIsacfix_ScaledCdf(reader->W, c[s + 1]));
  }
  return DecodedLength(reader);
}

// Searches outward from a likely symbol, which saves comparisons when the guess is close. An entry
// of 65535 marks the table's end and stops the upward walk with -3; passing entry 0 stops the
// downward one.
int OstraIsacfix_DecodeCdfSymbolsStep(int16_t* symbols, IsacfixStreamReader* reader,
                                      const uint16_t* const* tables, const int16_t* starts, int count) {
  if (reader->W == 0) return -2;
  Prime(reader);
  for (int i = 0; i < count; ++i) {
    const uint16_t* c = tables[i];
    int s = starts[i];
    const uint32_t W = reader->W;
    if (OstraIsacfix_ScaledCdf(W, c[s]) < reader->V) {
      // A start on the table's last entry has nothing above it to walk to.
      if (c[s] == 65535) return -3;
      while (OstraIsacfix_ScaledCdf(W, c[s + 1]) < reader->V) {
        if (c[s + 1] == 65535) return -3;
        ++s;
      }
    } else {
      do {
        if (--s < 0) return -3;
      } while (OstraIsacfix_ScaledCdf(W, c[s]) >= reader->V);
    }
    symbols[i] = static_cast<int16_t>(s);
    Consume(reader, OstraIsacfix_ScaledCdf(W, c[s]), OstraIsacfix_ScaledCdf(W, c[s + 1]));
  }
  return DecodedLength(reader);
}

int OstraIsacfix_LogisticModel(int32_t x) {
  if (x < -327680) x = -327680;
  if (x > 327680) x = 327680;
  // Selects one of 51 straight segments: x = -327680 gives 0, 0 gives 25 and 327680 gives 50. The
  // clamp above keeps the index inside the tables.
  const int i = (5 * x + 1638400) >> 16;
  const int32_t v = OstraIsacfix_kLogisticOffsets[i] +
                    ((int32_t{OstraIsacfix_kLogisticSlopes[i]} * (x - OstraIsacfix_kLogisticEdges[i])) >> 15);
  return v & 0xFFFF;
}

namespace {

// The product can exceed 32 bits, so it is formed in 64 and clamped to the range the logistic
// model accepts.
int32_t Point(int32_t q, uint16_t e) {
  const int64_t x = int64_t{q} * e;
  return x < -327680 ? -327680 : (x > 327680 ? 327680 : static_cast<int32_t>(x));
}

}  // namespace

// Codes each value as the model's interval from q - 64 to q + 64, with one root shared by four
// values. The array is rewritten with the values actually coded.
int OstraIsacfix_EncodeLogisticSymbols(IsacfixStreamWriter* writer, int16_t* coefficients,
                                       const uint16_t* roots, int count) {
  for (int i = 0; i < count; ++i) {
    const uint16_t e = roots[i >> 2];
    int32_t q = coefficients[i];
    int lo = OstraIsacfix_LogisticModel(Point(q - 64, e));
    int hi = OstraIsacfix_LogisticModel(Point(q + 64, e));
    // Near zero every root leaves the interval wide, so the walk ends there.
    for (int steps = 0; hi <= lo + 1 && steps < 512; ++steps) {
      // An interval of at most one unit is too narrow to code, so q moves toward zero by whole
      // steps of 128. That keeps its dither offset, without which the decoder could not land on
      // it.
      q += (q <= 0) ? 128 : -128;
      lo = OstraIsacfix_LogisticModel(Point(q - 64, e));
      hi = OstraIsacfix_LogisticModel(Point(q + 64, e));
    }
    coefficients[i] = static_cast<int16_t>(q);
    if (EncodeInterval(writer, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)) != 0) return -6440;
  }
  return 0;
}

// On entry coefficients must hold the dither used by the encoder. count is at most 480, since
// roots has room for 120 groups of four.
int OstraIsacfix_DecodeLogisticSymbols(int16_t* coefficients, IsacfixStreamReader* reader,
                                       const int32_t* powers, int count) {
  if (reader->W == 0) return -2;
  uint16_t roots[120];
  OstraIsacfix_EnvelopeRoots(powers, roots, (count + 3) / 4);
  Prime(reader);
  for (int i = 0; i < count; ++i) {
    const uint16_t e = roots[i >> 2];
    const uint32_t W = reader->W;
    // Starting from minus the dither and moving by 128 visits the values the encoder can produce:
    // dither 30 leads from -30 to 98.
    int32_t q = -coefficients[i];
    uint32_t upper = OstraIsacfix_ScaledCdf(W, OstraIsacfix_LogisticModel(Point(q + 64, e)));
    uint32_t lower;
    if (reader->V > upper) {
      for (;;) {
        q += 128;
        const uint32_t next = OstraIsacfix_ScaledCdf(W, OstraIsacfix_LogisticModel(Point(q + 64, e)));
        // Equal neighbouring edges mean the model has gone flat, so further steps could not reach
        // V. This also ends the search on a corrupt payload.
        if (next == upper) return -1;
        lower = upper;
        upper = next;
        if (reader->V <= upper) break;
      }
    } else {
      lower = OstraIsacfix_ScaledCdf(W, OstraIsacfix_LogisticModel(Point(q - 64, e)));
      while (reader->V <= lower) {
        q -= 128;
        const uint32_t next = OstraIsacfix_ScaledCdf(W, OstraIsacfix_LogisticModel(Point(q - 64, e)));
        if (next == lower) return -1;
        upper = lower;
        lower = next;
      }
    }
    coefficients[i] = static_cast<int16_t>(q);
    Consume(reader, lower, upper);
  }
  const int length = DecodedLength(reader);
  // Success is reported as at least 1, which lets the spectrum decoder treat anything lower as
  // failure.
  return length < 1 ? 1 : length;
}

// Takes integer square roots by Newton steps, each group starting from the previous root. As the
// step count is limited, a result may depend on that start, so both ends must process the same
// powers in the same order. Negative powers count by magnitude, widened to 64 bits before
// negation.
void OstraIsacfix_EnvelopeRoots(const int32_t* powers, uint16_t* roots, int groups) {
  const uint32_t p0 = powers[0] < 0 ? static_cast<uint32_t>(-int64_t{powers[0]}) : static_cast<uint32_t>(powers[0]);
  const int zeros = p0 == 0 ? 32 : __builtin_clz(p0);
  // The first estimate is a power of two near the root. For 33280 it is 256, and the steps then go
  // 193, 182, 182, which ends the loop.
  uint32_t r = 1u << ((32 - zeros) >> 1);
  for (int m = 0; m < groups; ++m) {
    const uint32_t a = powers[m] < 0 ? static_cast<uint32_t>(-int64_t{powers[m]}) : static_cast<uint32_t>(powers[m]);
    // An estimate of 0 restarts at 1 on both ends, so no step divides by 0.
    if (r == 0) r = 1;
    r = (r + a / r) >> 1;
    if (r == 0) r = 1;
    uint32_t g = r;
    for (int it = 0; it < 11; ++it) {
      g = (r + a / r) >> 1;
      if (g == 0) g = 1;
      if (g == r) break;
      r = g;
    }
    roots[m] = static_cast<uint16_t>(g > 65535 ? 65535 : g);
  }
}

// Adds just enough to V that the bytes written select a point inside the final interval whatever
// bytes follow. Returns the total length; the writer must be reset before it codes another packet.
int OstraIsacfix_FinishStream(IsacfixStreamWriter* writer) {
  const uint32_t before = writer->V;
  // A range below 1 << 25 is too narrow to be settled by one byte, so two are written with a
  // smaller increment. The decoder's length formula tests the same threshold.
  if (writer->W < (1u << 25)) {
    writer->V += 0x10000;
    if (writer->V < before) Carry(writer);
    if (PutByte(writer, static_cast<uint8_t>(writer->V >> 24)) != 0) return -6440;
    if (PutByte(writer, static_cast<uint8_t>(writer->V >> 16)) != 0) return -6440;
  } else {
    writer->V += 0x1000000;
    if (writer->V < before) Carry(writer);
    if (PutByte(writer, static_cast<uint8_t>(writer->V >> 24)) != 0) return -6440;
  }
  return BytesWritten(writer);
}

// Only symbols 1 and 2 are used, for 480 and 960 samples; any other length returns -6430 with
// nothing written.
int OstraIsacfix_EncodeFrameLength(int16_t length, IsacfixStreamWriter* writer) {
  int16_t symbol;
  if (length == 480)
    symbol = 1;
  else if (length == 960)
    symbol = 2;
  else
    return -6430;
  const uint16_t* table = OstraIsacfix_kFrameLengthCdf;
  return OstraIsacfix_EncodeCdfSymbols(writer, &symbol, &table, 1);
}

// Separates a symbol that cannot be decoded, -6640, from one that decodes but names no supported
// length, -6630. length is left untouched in both cases.
int OstraIsacfix_DecodeFrameLength(IsacfixStreamReader* reader, int16_t* length) {
  int16_t symbol;
  const uint16_t* table = OstraIsacfix_kFrameLengthCdf;
  const int16_t start = 1;
  const int result = OstraIsacfix_DecodeCdfSymbolsStep(&symbol, reader, &table, &start, 1);
  if (result < 0) return -6640;
  if (symbol == 1)
    *length = 480;
  else if (symbol == 2)
    *length = 960;
  else
    return -6630;
  return result;
}

int OstraIsacfix_EncodeBandwidthIndex(int16_t index, IsacfixStreamWriter* writer) {
  const uint16_t* table = OstraIsacfix_kBandwidthCdf;
  return OstraIsacfix_EncodeCdfSymbols(writer, &index, &table, 1);
}

int OstraIsacfix_DecodeBandwidthIndex(IsacfixStreamReader* reader, int16_t* index) {
  const uint16_t* table = OstraIsacfix_kBandwidthCdf;
  const int16_t start = 7;
  const int result = OstraIsacfix_DecodeCdfSymbolsStep(index, reader, &table, &start, 1);
  return result < 0 ? -6650 : result;
}

// Fills 480 values from the seed alone, so equal seeds and gains give both ends the same dither.
// The unsigned arithmetic wraps modulo 1 << 32, and each multiplier, shift and draw order affects
// how a packet parses.
void OstraIsacfix_GenerateDither(int16_t* out, uint32_t seed, int16_t average_gain) {
  if (average_gain <= 613) {
    for (int i = 0; i < 478; i += 3) {
      const int16_t u = static_cast<int16_t>(static_cast<int32_t>(seed * 196314165u + 924410731u) >> 25);
      seed = seed * 3026498297u + 2641306770u;
      const int16_t v = static_cast<int16_t>((seed + 16777216u) >> 25);
      const int w = (seed >> 25) & 15;
      // Four further bits pick which of the three places stays zero: 0 to 4 the last, 5 to 9 the
      // middle, 10 to 15 the first.
      if (w <= 4) {
        out[i] = u, out[i + 1] = v, out[i + 2] = 0;
      } else if (w <= 9) {
        out[i] = u, out[i + 1] = 0, out[i + 2] = v;
      } else {
        out[i] = 0, out[i + 1] = u, out[i + 2] = v;
      }
    }
  } else {
    // At higher pitch gains one value of each pair is zero and the other shrinks as the gain
    // grows. For a gain of 1000, f is 12528, so u = 60 becomes 46.
    const int32_t f = 22528 - 10 * average_gain;
    for (int i = 0; i < 480; i += 2) {
      const int32_t u = static_cast<int32_t>(seed * 196314165u + 924410731u) >> 25;
      seed = seed * 196314165u + 907633515u;
      const int b = (seed >> 25) & 1;
      out[i + b] = static_cast<int16_t>((u * f + 8192) >> 14);
      out[i + 1 - b] = 0;
    }
  }
}

// Appends pseudo-random bytes up to target and returns the new length, or the old one when there
// is nothing to add. length must be the value from OstraIsacfix_FinishStream, and seed carries on
// from packet to packet.
int OstraIsacfix_Pad(IsacfixStreamWriter* writer, int length, int target, int32_t* seed) {
  // The padding count has to fit in one byte, hence at most 255 extra bytes.
  if (target > length + 255) target = length + 255;
  if (target > kIsacStreamBytes) target = kIsacStreamBytes;
  if (length >= target) return length;
  for (int p = length; p < target; ++p) {
    *seed = (*seed * 147) & 0x7FFF;
    SetByte(writer, p, static_cast<uint8_t>(*seed & 0xFF));
  }
  // The first padding byte is overwritten with the count, itself included: padding 60 bytes to 80
  // stores 20 at index 60.
  SetByte(writer, length, static_cast<uint8_t>((target - length) & 0xFF));
  return target;
}
