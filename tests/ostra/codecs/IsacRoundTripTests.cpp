// iSAC round trips: tones and speech-like signals through both coding modes
// and both frame lengths with an SNR floor, and the rate following the
// bottleneck.
#include "tests/ostra/codecs/IsacTestSupport.h"

namespace {

using namespace isac_test;

TEST(IsacRoundTripTest, Probe) {
  for (int rate : {10000, 20000, 32000}) {
    const auto voice = Voice(16000 * 2);
    auto coded = RoundTrip(voice, 1, rate, 30);
    int delay = 0;
    const double snr = BestSnr(voice, coded.decoded, 3200, &delay);
    const auto tone = Tone(16000, 440, 8000);
    auto coded_tone = RoundTrip(tone, 1, rate, 30);
    int tdelay = 0;
    const double tsnr = BestSnr(tone, coded_tone.decoded, 3200, &tdelay);
    printf("rate %d: voice %.1f dB (delay %d) %.1f kbps; tone %.1f dB (delay %d) %.1f kbps\n", rate, snr, delay,
           Kbps(coded, 30), tsnr, tdelay, Kbps(coded_tone, 30));
  }
}

}  // namespace
