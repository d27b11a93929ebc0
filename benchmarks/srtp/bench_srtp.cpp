// SRTP per packet: our filter (the channels' path: state checks, session,
// statistics) against bare libsrtp2 sessions made with the same policy
// (AES-CM-128, HMAC-SHA1 with an 80- or 32-bit tag, wildcard SSRCs, a
// 1024-packet window). Protect alone, and protect then unprotect on the
// peer, for a 20 ms PCMU packet and a video-sized one.
#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/support/MedianReporter.h"
#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/media/rtputils.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "libdrellmobile/session/mediasessiondescription.h"

namespace {

using corvid::CryptoParams;

// The benchmark's first argument is the RTP tag length in bits; values other than 80 select the
// 32-bit suite.
const char* Suite(int64_t arg) { return arg == 80 ? corvid::CS_AES_CM_128_HMAC_SHA1_80 : corvid::CS_AES_CM_128_HMAC_SHA1_32; }

// Thirty bytes are the 16-byte AES key followed by the 14-byte salt. They count up from the seed:
// 1 gives 1 to 30 and 60 gives 60 to 89, so the two seeds used here never give the same key.
std::string RawKey(uint8_t seed) {
  std::string key;
  for (int i = 0; i < 30; ++i) key.push_back(static_cast<char>(seed + i));
  return key;
}

// The SDES form of a key: 30 raw bytes become 40 base64 characters, with no padding, after the
// "inline:" prefix.
std::string KeyParams(uint8_t seed) {
  std::string b64;
  const std::string key = RawKey(seed);
  drell_base::Base64::EncodeFromArray(key.data(), key.size(), &b64);
  return "inline:" + b64;
}

// A packet of `payload` bytes with room for the tag.
struct Packet {
  // `len` leaves out the 16 spare bytes: a 160-byte payload gives a 188-byte buffer and a `len` of
  // 172. The longer tag takes 10 of the spare bytes.
  explicit Packet(size_t payload) : bytes(12 + payload + 16, 0x5A), len(static_cast<int>(12 + payload)) {
    corvid::RtpHeader header;
    header.payload_type = 0;
    header.ssrc = 0x1234ABCD;
    corvid::WriteRtpHeader(bytes.data(), bytes.size(), header);
    // Copied after the header is written, so that each restore brings back the header as well as
    // the payload.
    clear = bytes;
  }
  // Fresh clear bytes with the next sequence number.
  void Next(uint16_t seq) {
    // Protecting encrypts in place, so each round must start from the clear copy. Old tag bytes
    // past `len` may stay, as the next protect writes over them.
    std::memcpy(bytes.data(), clear.data(), static_cast<size_t>(len));
    // RTP keeps its sequence number in bytes 2 and 3, high byte first: 258 is stored as 1, 2.
    bytes[2] = static_cast<uint8_t>(seq >> 8);
    bytes[3] = static_cast<uint8_t>(seq);
  }
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> clear;
  int len;
};

struct OurPair {
  explicit OurPair(const char* suite) {
    // Offer and answer share tag 1 and the suite but carry different keys. Both ends take the
    // offer before the answer, each marking its own description local and the other's remote.
    const std::vector<CryptoParams> offer = {CryptoParams(1, suite, KeyParams(1), "")};
    const std::vector<CryptoParams> answer = {CryptoParams(1, suite, KeyParams(60), "")};
    caller.SetOffer(offer, corvid::CS_LOCAL);
    callee.SetOffer(offer, corvid::CS_REMOTE);
    callee.SetAnswer(answer, corvid::CS_LOCAL);
    caller.SetAnswer(answer, corvid::CS_REMOTE);
  }
  corvid::SrtpFilter caller;
  corvid::SrtpFilter callee;
};

struct BarePair {
  explicit BarePair(const char* suite) {
    corvid::SrtpSession::Init();
    // Must be set before `Make`, which reads it. One key serves both sessions because packets go
    // only from `out` to `in`.
    key = RawKey(1);
    out = Make(suite, ssrc_any_outbound);
    in = Make(suite, ssrc_any_inbound);
  }
  ~BarePair() {
    srtp_dealloc(out);
    srtp_dealloc(in);
  }
  srtp_t Make(const char* suite, srtp_ssrc_type_t type) {
    srtp_policy_t policy;
    // Zeroing also leaves the policy's `next` pointer null, which ends libsrtp's policy list after
    // this one entry.
    std::memset(&policy, 0, sizeof(policy));
    if (std::strcmp(suite, corvid::CS_AES_CM_128_HMAC_SHA1_80) == 0) {
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    } else {
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    }
    // RTCP keeps the 80-bit tag under the 32-bit suite too; only RTP's tag is shortened.
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    policy.ssrc.type = type;
    policy.key = reinterpret_cast<unsigned char*>(key.data());
    policy.window_size = 1024;
    // Lets the sender protect a sequence number again without a replay error; the receiver's
    // replay check is unaffected.
    policy.allow_repeat_tx = 1;
    srtp_t session = nullptr;
    srtp_create(&session, &policy);
    return session;
  }
  std::string key;
  srtp_t out = nullptr;
  srtp_t in = nullptr;
};

void BM_OurProtect(benchmark::State& state) {
  OurPair pair(Suite(state.range(0)));
  Packet packet(static_cast<size_t>(state.range(1)));
  uint16_t seq = 0;
  for (auto _ : state) {
    // The restoring copy is inside the timed loop here and in the bare runs, so both sides of the
    // ratio carry its cost.
    packet.Next(seq++);
    int len = 0;
    if (!pair.caller.ProtectRtp(packet.bytes.data(), packet.len, static_cast<int>(packet.bytes.size()), &len)) {
      state.SkipWithError("protect failed");
      break;
    }
    benchmark::DoNotOptimize(len);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BareProtect(benchmark::State& state) {
  BarePair pair(Suite(state.range(0)));
  Packet packet(static_cast<size_t>(state.range(1)));
  uint16_t seq = 0;
  for (auto _ : state) {
    packet.Next(seq++);
    // libsrtp reads and updates this length in place (172 becomes 182 with the 80-bit tag), so it
    // is reset for each packet.
    int len = packet.len;
    if (srtp_protect(pair.out, packet.bytes.data(), &len) != srtp_err_status_ok) {
      state.SkipWithError("protect failed");
      break;
    }
    benchmark::DoNotOptimize(len);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OurRoundTrip(benchmark::State& state) {
  OurPair pair(Suite(state.range(0)));
  Packet packet(static_cast<size_t>(state.range(1)));
  uint16_t seq = 0;
  for (auto _ : state) {
    // The number has to advance: the receiver would reject a repeated one as a replay.
    packet.Next(seq++);
    int len = 0;
    int out = 0;
    if (!pair.caller.ProtectRtp(packet.bytes.data(), packet.len, static_cast<int>(packet.bytes.size()), &len) ||
        !pair.callee.UnprotectRtp(packet.bytes.data(), len, &out)) {
      state.SkipWithError("round trip failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BareRoundTrip(benchmark::State& state) {
  BarePair pair(Suite(state.range(0)));
  Packet packet(static_cast<size_t>(state.range(1)));
  uint16_t seq = 0;
  for (auto _ : state) {
    packet.Next(seq++);
    int len = packet.len;
    // The grown length from protect is what unprotect takes in, and it comes back without the tag:
    // 172, 182, 172.
    if (srtp_protect(pair.out, packet.bytes.data(), &len) != srtp_err_status_ok ||
        srtp_unprotect(pair.in, packet.bytes.data(), &len) != srtp_err_status_ok) {
      state.SkipWithError("round trip failed");
      break;
    }
    benchmark::DoNotOptimize(len);
  }
  state.SetItemsProcessed(state.iterations());
}

// The 16-bit sequence wraps every 65,536 packets; the window follows it.
#define SRTP_ARGS ->Args({32, 160})->Args({80, 160})->Args({80, 1000})
BENCHMARK(BM_OurProtect) SRTP_ARGS;
BENCHMARK(BM_BareProtect) SRTP_ARGS;
BENCHMARK(BM_OurRoundTrip) SRTP_ARGS;
BENCHMARK(BM_BareRoundTrip) SRTP_ARGS;

}  // namespace

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSRTP per packet, our filter / bare libsrtp2 (target at most 1.05):\n");
  // These must match the `SRTP_ARGS` rows, since the reporter is asked for results by full name,
  // such as "BM_OurProtect/80/160". The printing below cuts them at fixed places, so the tag
  // length must have two digits.
  for (const char* args : {"32/160", "80/160", "80/1000"}) {
    for (const char* op : {"Protect", "RoundTrip"}) {
      const std::string ours = std::string("BM_Our") + op + "/" + args;
      const std::string bare = std::string("BM_Bare") + op + "/" + args;
      std::printf("  %-9s suite _%s, %s-byte payload: %s (medians %.0f vs %.0f ns)\n", op,
                  std::string(args).substr(0, 2).c_str(), std::string(args).substr(3).c_str(),
                  bench::FormatRatio(reporter.timeRatioRange(ours, bare)).c_str(), reporter.time(ours),
                  reporter.time(bare));
    }
  }
  benchmark::Shutdown();
  return 0;
}
