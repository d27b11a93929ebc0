// Counts the Opus library's decodes in a test binary linked with
// -Wl,--wrap=opus_decode: every call reaches the wrapper below, which counts
// it and hands it to the library. Include it from one source file of such a
// binary only. The count is bumped on the thread that decodes; tests reset
// and read it while no decode is under way.
#pragma once

#include <opus/opus.h>

namespace ostra::test {
inline int g_library_decodes = 0;
}  // namespace ostra::test

extern "C" int __real_opus_decode(OpusDecoder* st, const unsigned char* data, opus_int32 len, opus_int16* pcm,
                                  int frame_size, int decode_fec);
extern "C" int __wrap_opus_decode(OpusDecoder* st, const unsigned char* data, opus_int32 len, opus_int16* pcm,
                                  int frame_size, int decode_fec) {
  ++ostra::test::g_library_decodes;
  return __real_opus_decode(st, data, len, pcm, frame_size, decode_fec);
}
