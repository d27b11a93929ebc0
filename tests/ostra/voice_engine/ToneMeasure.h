// What the call tests measure in the audio they get back: the strength of a
// known tone against everything else, and free loopback ports for RTP.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Audio/WavFile.h"

namespace ostra::test {

// An even UDP port on loopback that was free a moment ago (RTCP takes the
// next one).
inline int FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      int port = ntohs(addr.sin_port);
      ::close(fd);
      if (port % 2 == 0 && port < 65534) {
        int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        addr.sin_port = htons(static_cast<uint16_t>(port + 1));
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(probe);
        if (free) return port;
      }
      continue;
    }
    ::close(fd);
  }
  return -1;
}

// Power of the tone at `hz` against everything else, in dB, over 100 ms
// windows after the first `skipSeconds`; the median window, so that a window
// holding a jitter-buffer adjustment does not decide.
struct ToneMeasure {
  double snrDb = -100;
  double toneRms = 0;
};

inline ToneMeasure MeasureTone(const plat::WavAudio& wav, double hz, double skipSeconds) {
  const int rate = wav.sampleRateHz;
  const size_t window = static_cast<size_t>(rate / 10);
  std::vector<double> snrs;
  std::vector<double> rmss;
  for (size_t start = static_cast<size_t>(skipSeconds * rate); start + window <= wav.frames(); start += window) {
    // Least-squares fit of a sine and a cosine at the tone's frequency.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, xx = 0;
    for (size_t i = 0; i < window; ++i) {
      const double t = 2 * M_PI * hz * static_cast<double>(start + i) / rate;
      const double x = wav.samples[(start + i) * static_cast<size_t>(wav.channels)];
      const double s = std::sin(t), c = std::cos(t);
      ss += s * s;
      cc += c * c;
      sc += s * c;
      xs += x * s;
      xc += x * c;
      xx += x * x;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    const double fitted = a * xs + b * xc;
    const double residual = std::max(xx - fitted, 1e-9);
    snrs.push_back(10 * std::log10(std::max(fitted, 1e-9) / residual));
    rmss.push_back(std::sqrt(std::max(fitted, 0.0) / static_cast<double>(window)));
  }
  ToneMeasure m;
  if (snrs.empty()) return m;
  std::sort(snrs.begin(), snrs.end());
  std::sort(rmss.begin(), rmss.end());
  m.snrDb = snrs[snrs.size() / 2];
  m.toneRms = rmss[rmss.size() / 2];
  return m;
}

}  // namespace ostra::test
