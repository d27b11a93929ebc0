// The H.264 plug-ins against GStreamer's openh264 elements, side by side in
// one run at 640x480, 30 fps, 300 frames of the same moving test pictures:
//  - encode and packetize: our encoding core and packetizer (one layer, plain
//    H.264, 800 kbit/s) against openh264enc ! rtph264pay with the same
//    settings; goal at most 1.1 times theirs. Two and three SVC layers are
//    measured and stated beside it.
//  - depacketize and decode: our decoder plug-in on the RTP packets of one
//    stream against rtpstreamdepay ! rtph264depay ! openh264dec on the same
//    packets; goal at most 1.1 times theirs.
// Figures are CPU seconds (user and system); GStreamer's are measured on its
// child processes, less a run of the same pipeline without the codec, so
// that its start-up is not counted against it. openh264enc has no
// size-limited slices, so it codes one slice a picture that rtph264pay cuts
// into FU-A; openh264dec takes its caps from h264parse, which its side counts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Camera/FramePattern.h"
#include "Platform/Clock/Clock.h"
#include "Vyr/Sdk/VyrRtpHeader.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264ClientPlugIn.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264EncoderCore.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcDecoderPlugIn.h"
#include "benchmarks/vyr_h264/Openh264Peer.h"
#include "tests/Support/GstLaunch.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 300;
constexpr uint32_t kBitRate = 800000;
constexpr size_t kPayload = 1200;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}
double GstCpu(const std::string& pipeline) {
  const pid_t pid = rellix::test::SpawnGstLaunch(pipeline);
  if (pid < 0) return -1;
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

struct Files {
  std::string folder;
  std::string raw;
  std::string rtp;  // RFC 4571 framing: 2-byte length, then the RTP packet
  std::vector<VyrYuvImage> images;
  std::vector<std::vector<uint8_t>> packets;
  Files() {
    char pattern[] = "/tmp/vyr-bench-h264-XXXXXX";
    folder = ::mkdtemp(pattern) ? pattern : "/tmp";
    raw = folder + "/frames.i420";
    rtp = folder + "/stream.rtp";
    std::ofstream out(raw, std::ios::binary);
    for (int n = 0; n < kFrames; ++n) {
      VyrYuvImage img;
      VyrYuvImageConstruct(&img, kWidth, kHeight, nullptr);
      uint8_t* y = VyrYuvImageGetWritablePlane(&img, VYR_YUV_PLANE_Y);
      plat::FramePattern::Draw(static_cast<uint32_t>(n), y, img.pitch[0], kWidth, kHeight);
      for (int row = kHeight / 2; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) y[row * img.pitch[0] + x] = static_cast<uint8_t>((x + row + 3 * n) & 0xFF);
      for (int p = 0; p < VYR_YUV_PLANE_COUNT; ++p) {
        const uint8_t* plane = VyrYuvImageGetPlane(img, static_cast<VyrYuvPlane>(p));
        for (int row = 0; row < VyrYuvImageGetPlaneHeight(img, static_cast<VyrYuvPlane>(p)); ++row)
          out.write(reinterpret_cast<const char*>(plane + row * img.pitch[p]),
                    VyrYuvImageGetPlaneWidth(img, static_cast<VyrYuvPlane>(p)));
      }
      images.push_back(img);
    }
  }
  // VYR_BENCH_KEEP=1 leaves the RTP file for a look with the peer's tools.
  ~Files() {
    for (auto& i : images) VyrYuvImageDestruct(&i);
    std::remove(raw.c_str());
    if (!std::getenv("VYR_BENCH_KEEP")) std::remove(rtp.c_str());
    if (!std::getenv("VYR_BENCH_KEEP")) ::rmdir(folder.c_str());
  }
};

Files& Input() {
  static Files files;
  return files;
}

std::string RawSource() {
  return "filesrc location=" + Input().raw + " ! rawvideoparse width=" + std::to_string(kWidth) +
         " height=" + std::to_string(kHeight) + " format=i420 framerate=30/1";
}

double gEncode[4] = {0, 0, 0, 0};  // by spatial layers
int gEncodedFrames[4] = {0, 0, 0, 0};
double gPeerEncode[4] = {0, 0, 0, 0};
int gPeerFrames[4] = {0, 0, 0, 0};
double gTheirEncode = 0, gDecode = 0, gTheirDecode = 0;

// Encodes and packetizes every frame; the payloads of a one-layer run are
// kept as RTP packets for the decode side.
double EncodeOurs(uint32_t layers, bool keep) {
  const double start = ProcessCpu();
  gEncodedFrames[layers] = 0;
  VyrH264EncoderCore core;
  VyrH264EncoderSettings s;
  s.svc = layers > 1;
  s.width = kWidth;
  s.height = kHeight;
  s.spatialLayers = layers;
  s.targetBitRate = kBitRate;
  s.sliceSize = kPayload - 32;
  if (core.Configure(s) != 0) return -1;
  VyrH264SvcPacketizer packetizer;
  packetizer.svc = s.svc;
  packetizer.scalabilitySei = s.svc ? core.ScalabilitySei() : VyrH264Nal{};
  uint16_t seq = 0;
  uint32_t ts = 0;
  for (int n = 0; n < kFrames; ++n) {
    VyrH264SvcCodedFrame frame;
    if (core.Encode(Input().images[static_cast<size_t>(n)], n == 0, n * 33, &frame) != VYR_H264_ENCODE_OK) continue;
    ++gEncodedFrames[layers];
    VyrH264SvcPacketizeFrame(&packetizer, frame, 3000, 0,
                             [&](const std::vector<uint8_t>& payload, const VyrEncoderPacketInfo& info, bool) {
                               ts += info.timestampIncrement;
                               if (keep) {
                                 VyrRtpHeader h;
                                 h.payloadType = 96;
                                 h.sequenceNumber = seq++;
                                 h.timestamp = ts;
                                 h.marker = info.marker;
                                 h.ssrc = 1;
                                 std::vector<uint8_t> packet;
                                 VyrRtpHeaderWrite(h, &packet);
                                 packet.insert(packet.end(), payload.begin(), payload.end());
                                 Input().packets.push_back(std::move(packet));
                               }
                               return static_cast<uint32_t>(payload.size());
                             });
  }
  return ProcessCpu() - start;
}

void OursEncode(benchmark::State& state) {
  const uint32_t layers = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) gEncode[layers] = EncodeOurs(layers, layers == 1 && Input().packets.empty());
  state.counters["cpu_ms_per_frame"] = gEncode[layers] * 1000 / kFrames;
}

// The library alone with the same layers: the SVC rows' peer.
void PeerEncode(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double start = ProcessCpu();
    const Openh264PeerRun run = EncodeWithOpenh264(Input().images, kWidth, kHeight, layers, kBitRate, kPayload - 32);
    gPeerEncode[layers] = ProcessCpu() - start;
    gPeerFrames[layers] = run.frames;
    if (!run.ok || run.frames == 0) {
      state.SkipWithError("openh264 driven directly encoded no picture");
      return;
    }
  }
  state.counters["frames"] = gPeerFrames[layers];
  state.counters["cpu_ms_per_frame"] = gPeerEncode[layers] * 1000 / kFrames;
}

std::string TheirEncoder() {
  return " ! openh264enc bitrate=" + std::to_string(kBitRate) +
         " rate-control=bitrate complexity=medium multi-thread=1 gop-size=" + std::to_string(kFrames);
}

// How many coded pictures openh264enc hands on, from an untimed run with an
// identity element after it. (Its one cmInitParaError a run is logged
// after the last picture, when the element drains the encoder at the end.)
int TheirCodedPictures() {
  const std::string command = "gst-launch-1.0 -v " + RawSource() + TheirEncoder() +
                              " ! identity name=coded silent=false ! fakesink 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int pictures = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe))
    if (std::strstr(line, "coded: last-message = chain")) ++pictures;
  return pclose(pipe) == 0 ? pictures : -1;
}

void TheirsEncode(benchmark::State& state) {
  int pictures = 0;
  for (auto _ : state) {
    pictures = TheirCodedPictures();
    if (pictures != kFrames) {
      state.SkipWithError(("openh264enc coded " + std::to_string(pictures) + " pictures of " +
                           std::to_string(kFrames)).c_str());
      return;
    }
    const double base = GstCpu(RawSource() + " ! fakesink");
    const double full = GstCpu(RawSource() + TheirEncoder() + " ! rtph264pay mtu=" + std::to_string(kPayload + 12) +
                               " ! fakesink");
    if (base < 0 || full < 0) {
      state.SkipWithError("gst-launch-1.0 failed (openh264enc from gstreamer1.0-plugins-bad?)");
      return;
    }
    gTheirEncode = full - base;
  }
  state.counters["frames"] = pictures;
  state.counters["cpu_ms_per_frame"] = gTheirEncode * 1000 / kFrames;
}

void WriteRtpFile() {
  if (Input().packets.empty()) EncodeOurs(1, true);
  std::ofstream out(Input().rtp, std::ios::binary);
  for (const auto& p : Input().packets) {
    const uint8_t length[2] = {static_cast<uint8_t>(p.size() >> 8), static_cast<uint8_t>(p.size())};
    out.write(reinterpret_cast<const char*>(length), 2);
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }
}

struct Counter {
  std::mutex lock;
  int frames = 0;
};

void OursDecode(benchmark::State& state) {
  WriteRtpFile();
  int frames = 0;
  for (auto _ : state) {
    const double start = ProcessCpu();
    VyrH264ClientPlugInInitialize();
    VyrClientSourceDescription source;
    VyrClientFormat media;
    media.name = "H264";
    media.clockRate = 90000;
    VyrDecoder* d = VyrH264SvcDecoderPlugInGetTable()->construct(source, media, nullptr, nullptr);
    static Counter counter;
    counter.frames = 0;
    VyrSvcDecoderHooks& h = static_cast<VyrSvcDecoder*>(d)->hooks;
    h.deliver = [](VyrDecoder*, const VyrVideoFrame&) {
      std::lock_guard<std::mutex> g(counter.lock);
      ++counter.frames;
    };
    h.sendFir = h.clearFir = [](VyrDecoder*) { return true; };
    h.packetNeeded = h.packetNotNeeded = [](VyrDecoder*, uint16_t) { return true; };
    h.isPacketRequested = [](VyrDecoder*, uint16_t) { return false; };
    h.elapsedTime = [](VyrDecoder*, uint32_t ts) { return static_cast<VyrTime>(ts); };
    // The front end shows no stream played much faster than real time, so
    // the packets arrive on the virtual clock at the sender's pace (time
    // that costs no CPU), each frame finished before the clock moves on, and
    // every frame is shown as the peer's are.
    plat::ScopedVirtualClock clock;
    bool paced = false;
    uint32_t newest = 0;
    // Read back from the file, as the peer does.
    std::ifstream in(Input().rtp, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 2 <= all.size();) {
      const size_t n = static_cast<size_t>(all[i]) << 8 | all[i + 1];
      VyrRtpHeader header;
      size_t offset = 0, size = 0;
      if (VyrRtpHeaderParse(all.data() + i + 2, n, &header, &offset, &size)) {
        const std::vector<uint8_t> payload(all.begin() + static_cast<std::ptrdiff_t>(i + 2 + offset),
                                           all.begin() + static_cast<std::ptrdiff_t>(i + 2 + offset + size));
        const int32_t ahead = static_cast<int32_t>(header.timestamp - newest);
        if (paced && ahead > 0) {
          VyrSvcDecoderDrain(static_cast<VyrSvcDecoder*>(d));
          plat::VirtualClock::advance(int64_t{ahead} * VYR_TIME_NANOS_PER_SECOND / 90000);
        }
        if (!paced || ahead > 0) newest = header.timestamp;
        paced = true;
        d->ops->processPacket(d, header, payload);
      }
      i += 2 + n;
    }
    VyrSvcDecoderDrain(static_cast<VyrSvcDecoder*>(d));
    frames = counter.frames;
    VyrDecoderRelease(d);
    VyrH264ClientPlugInUninitialize();
    gDecode = ProcessCpu() - start;
  }
  state.counters["frames"] = frames;
  state.counters["cpu_ms_per_frame"] = gDecode * 1000 / kFrames;
}

void TheirsDecode(benchmark::State& state) {
  WriteRtpFile();
  const std::string source = "filesrc location=" + Input().rtp +
                             " ! application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=H264"
                             " ! rtpstreamdepay";
  for (auto _ : state) {
    const double base = GstCpu(source + " ! fakesink");
    const double full = GstCpu(source + " ! rtph264depay ! h264parse ! openh264dec ! fakesink");
    if (base < 0 || full < 0) {
      state.SkipWithError("gst-launch-1.0 failed (openh264dec from gstreamer1.0-plugins-bad?)");
      return;
    }
    gTheirDecode = full - base;
  }
  state.counters["cpu_ms_per_frame"] = gTheirDecode * 1000 / kFrames;
}

// Ours and the library alone interleaved, layer count by layer count.
BENCHMARK(OursEncode)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeerEncode)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TheirsEncode)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursDecode)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TheirsDecode)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Input();  // the pictures are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  if (gTheirEncode > 0) {
    std::printf("\nEncode+packetize CPU, ours / openh264enc ! rtph264pay, one layer: %.2f (%.3f s vs %.3f s; goal <= 1.1)\n",
                gEncode[1] / gTheirEncode, gEncode[1], gTheirEncode);
    std::printf("  ours with two SVC layers: %.3f s (%.2f x one layer), three: %.3f s (%.2f x)\n", gEncode[2],
                gEncode[1] > 0 ? gEncode[2] / gEncode[1] : 0, gEncode[3], gEncode[1] > 0 ? gEncode[3] / gEncode[1] : 0);
  }
  for (int layers = 1; layers <= 3; ++layers) {
    if (gPeerEncode[layers] <= 0) continue;
    std::printf("Encode+packetize CPU, ours / openh264 alone, %d layer(s): %.2f (%.3f s vs %.3f s, %d vs %d pictures "
                "coded of %d; goal <= 1.1)\n",
                layers, gEncode[layers] / gPeerEncode[layers], gEncode[layers], gPeerEncode[layers],
                gEncodedFrames[layers], gPeerFrames[layers], kFrames);
  }
  if (gTheirDecode > 0) {
    std::printf("Depacketize+decode CPU, ours / rtph264depay ! openh264dec: %.2f (%.3f s vs %.3f s; goal <= 1.1)\n",
                gDecode / gTheirDecode, gDecode, gTheirDecode);
  }
  return 0;
}
