// H.263+ encode and packetize per frame at 480x360, 30 frames/s: our
// encoder core with our RFC 4629 payload builder, beside libavcodec's h263p
// encoder with libavformat's RTP muxer cutting the same pictures into
// packets of the same size. Both encode at the same fixed quantizer, one
// intra picture then inter pictures of a moving pattern. Goal: ours at most
// 1.1 × theirs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "Vyr/Video/H263/PlugIn/Client/VyrH263Core.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263EncoderPlugIn.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Payload.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kFrameRate = 30;
constexpr int kQuantizer = 8;
constexpr int kFrames = 60;  // a picture cycle; the first is intra
constexpr int kIntraEvery = kFrames;

// Built once, on the first call, and then shared, so both benchmarks encode exactly the same
// pixels.
std::vector<VyrYuvImage>& Pictures() {
  static std::vector<VyrYuvImage> pictures = [] {
    std::vector<VyrYuvImage> out(kFrames);
    for (int n = 0; n < kFrames; ++n) {
      VyrYuvImageConstruct(&out[n], kWidth, kHeight, nullptr);
      for (int plane = 0; plane < VYR_YUV_PLANE_COUNT; ++plane) {
        uint8_t* p = VyrYuvImageGetWritablePlane(&out[n], static_cast<VyrYuvPlane>(plane));
        const int w = VyrYuvImageGetPlaneWidth(out[n], static_cast<VyrYuvPlane>(plane));
        const int h = VyrYuvImageGetPlaneHeight(out[n], static_cast<VyrYuvPlane>(plane));
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            // Luma is a diagonal ramp that shifts three levels a picture under a fixed 16-pixel
            // checkerboard: x = 16, y = 0, n = 1 gives 16 + 0 + 3 + 40 = 59. Larger sums wrap
            // modulo 256. Rows are addressed by pitch, which may exceed the plane's width.
            p[y * out[n].pitch[plane] + x] =
                static_cast<uint8_t>(plane == 0 ? x + y + 3 * n + ((x / 16 + y / 16) % 2) * 40 : 128 + x / 4 - n);
          }
        }
      }
    }
    return out;
  }();
  return pictures;
}

void BM_OursEncodeAndPacketize(benchmark::State& state) {
  VyrH263EncoderCore core;
  VyrH263EncoderConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.frameRate = kFrameRate;
  if (core.Configure(config) != VYR_H263_CORE_OK) {
    // SkipWithError only marks the run as failed; the return is what keeps the loop from being
    // entered.
    state.SkipWithError("no h263p encoder");
    return;
  }
  VyrH263EncodedPicture picture;
  size_t bytes = 0, packets = 0;
  // The library may call this function several times with growing iteration counts. Each call
  // starts a fresh core at n = 0, so its first picture is intra.
  int n = 0;
  for (auto _ : state) {
    const VyrYuvImage& image = Pictures()[n % kFrames];
    // Intra pictures fall on n = 0, 60, 120, just where the cycle jumps from picture 59 back to
    // picture 0, so that jump is never coded as an inter picture.
    core.Encode(image, n % kIntraEvery == 0, kQuantizer, VYR_H263_ENCODE_BUFFER_SIZE, &picture);
    const auto payloads = VyrH263Rfc4629Build(picture.data.data(), picture.data.size(), VYR_H263_MAX_PACKET_PAYLOAD);
    for (const auto& p : payloads) bytes += p.size();
    packets += payloads.size();
    benchmark::DoNotOptimize(payloads.data());
    ++n;
  }
  state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(n);
  state.counters["packets/frame"] = static_cast<double>(packets) / static_cast<double>(n);
}

struct MuxSink {
  size_t bytes = 0;
  size_t packets = 0;
};

// Write callback of the muxer's AVIOContext; `opaque` is the MuxSink given to avio_alloc_context.
// Returning the full size reports the write as complete, while a negative value would be taken as
// an error.
int CountPacket(void* opaque, uint8_t*, int size) {
  auto* sink = static_cast<MuxSink*>(opaque);
  sink->bytes += static_cast<size_t>(size);
  sink->packets++;
  return size;
}

void BM_FfmpegEncodeAndRtpMux(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_encoder_by_name("h263p");
  const AVOutputFormat* rtp = av_guess_format("rtp", nullptr, nullptr);
  if (!codec || !rtp) {
    state.SkipWithError("no h263p encoder or rtp muxer");
    return;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = kWidth;
  c->height = kHeight;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, kFrameRate};
  c->framerate = AVRational{kFrameRate, 1};
  // Well above the 60-picture cycle, so the encoder's own interval does not add intra pictures
  // between those forced through pict_type.
  c->gop_size = 600;
  c->max_b_frames = 0;
  // Keeps the encoding on the calling thread, whose CPU time the benchmark measures.
  c->thread_count = 1;
  // Makes the encoder take its quantizer from each frame's `quality` instead of running rate
  // control.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "ps", 1000, 0);
  avcodec_open2(c, codec, &options);
  // avcodec_open2 leaves the options it did not consume in the dictionary, which still belongs to
  // the caller.
  av_dict_free(&options);

  MuxSink sink;
  constexpr int kIoBuffer = 4096;
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
  AVIOContext* io = avio_alloc_context(ioBuffer, kIoBuffer, 1, &sink, nullptr, CountPacket, nullptr);
  // The 12 bytes are the fixed RTP header, which the muxer counts within its packet size. Adding
  // them leaves the payload the same room as in our builder.
  io->max_packet_size = static_cast<int>(VYR_H263_MAX_PACKET_PAYLOAD) + 12;
  AVFormatContext* mux = nullptr;
  avformat_alloc_output_context2(&mux, rtp, nullptr, nullptr);
  mux->pb = io;
  mux->packet_size = static_cast<unsigned>(VYR_H263_MAX_PACKET_PAYLOAD) + 12;
  AVStream* stream = avformat_new_stream(mux, nullptr);
  avcodec_parameters_from_context(stream->codecpar, c);
  // Only a hint: avformat_write_header may replace it, so packets are rescaled to whatever the
  // stream holds afterwards.
  stream->time_base = c->time_base;
  if (avformat_write_header(mux, nullptr) < 0) {
    state.SkipWithError("rtp muxer refused the stream");
    return;
  }
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  int n = 0;
  for (auto _ : state) {
    const VyrYuvImage& image = Pictures()[n % kFrames];
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kWidth;
    f->height = kHeight;
    for (int plane = 0; plane < VYR_YUV_PLANE_COUNT; ++plane) {
      // The frame borrows the shared picture's planes and holds no buffer reference, so
      // av_frame_free leaves them alone. The cast is there because AVFrame's pointers are not
      // const.
      f->data[plane] = const_cast<uint8_t*>(VyrYuvImageGetPlane(image, static_cast<VyrYuvPlane>(plane)));
      f->linesize[plane] = image.pitch[plane];
    }
    f->pts = n;
    f->pict_type = n % kIntraEvery == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // AVFrame quality is in lambda units: 118 for each quantizer step, so 8 becomes 944.
    f->quality = FF_QP2LAMBDA * kQuantizer;
    avcodec_send_frame(c, f);
    // Ends when the encoder has no more output for the frames sent so far, normally after one
    // packet because B-frames are off.
    while (avcodec_receive_packet(c, p) == 0) {
      // From 1/30 s ticks to the RTP video clock of 90000 Hz: pts 1 becomes 3000.
      av_packet_rescale_ts(p, c->time_base, stream->time_base);
      p->stream_index = 0;
      av_write_frame(mux, p);
    }
    ++n;
  }
  // Read before the trailer is written, so nothing the trailer sends is counted. These bytes
  // include the RTP headers.
  state.counters["bytes/frame"] = static_cast<double>(sink.bytes) / static_cast<double>(n);
  state.counters["packets/frame"] = static_cast<double>(sink.packets) / static_cast<double>(n);
  // The trailer still writes through `io`, so it has to come before avio_context_free;
  // avformat_free_context does not free a caller's own `pb`.
  av_write_trailer(mux);
  av_packet_free(&p);
  av_frame_free(&f);
  avio_context_free(&io);
  avformat_free_context(mux);
  avcodec_free_context(&c);
}

BENCHMARK(BM_OursEncodeAndPacketize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegEncodeAndRtpMux)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The two names must match the registered functions, and the ratio exists only once the reporter
  // has seen the runs.
  std::printf("\nH.263+ encode and packetize per 480x360 frame, ours / h263p with the RTP muxer (goal at most 1.1): %s\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_OursEncodeAndPacketize", "BM_FfmpegEncodeAndRtpMux"))
                  .c_str());
  benchmark::Shutdown();
  return 0;
}
