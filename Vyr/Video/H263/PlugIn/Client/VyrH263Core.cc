/*
 * Wraps libavcodec's H.263+ encoder and H.263 decoder behind small result codes. Each core owns a
 * context with one reusable frame and packet, created by Configure or Open, which must succeed
 * before pictures are accepted. Encoding pads a picture to the coded size if needed, sends it and
 * expects its packet back in the same call. Decoding copies the bytes into a padded packet and
 * turns the resulting frame into an image. The reused frame and packet mean that calls on one core
 * must not overlap.
 */
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Core.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace {

// Shared by IsAvailable and Configure, so the check and the real opening look for the same codec.
constexpr const char* kEncoderName = "h263p";
constexpr uint32_t kMaxAspectTerm = 255;
// Intra pictures come when asked for (FIR) or at a new size; the codec
// adds its own only this seldom, the longest interval it accepts.
constexpr int kGopSize = 600;

// H.263+'s custom picture sizes go in steps of four pixels; another size is
// coded padded up to the next step rather than refused.
int CodedSide(uint32_t side) { return static_cast<int>((side + 3) & ~3u); }

// The free functions take the address of a pointer and null it; here that is the deleter's own
// parameter.
struct ContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

}  // namespace

const char* VyrH263CoreResultName(VyrH263CoreResult result) {
  switch (result) {
    case VYR_H263_CORE_OK: return "no error";
    case VYR_H263_CORE_NO_CODEC: return "codec not available";
    case VYR_H263_CORE_NO_MEMORY: return "out of memory";
    case VYR_H263_CORE_BAD_CONFIG: return "configuration not supported";
    case VYR_H263_CORE_NOT_CONFIGURED: return "codec not configured";
    case VYR_H263_CORE_ENCODE_FAILED: return "encode failed";
    case VYR_H263_CORE_BUFFER_TOO_SMALL: return "output buffer too small";
    case VYR_H263_CORE_DECODE_FAILED: return "decode failed";
    case VYR_H263_CORE_NO_PICTURE: return "no picture decoded";
  }
  // Covers a value outside the enumerators, which the switch lets through.
  return "unknown error";
}

struct VyrH263EncoderCore::Codec {
  ContextPtr context;
  FramePtr frame;
  PacketPtr packet;
};

// Defined after Codec is complete, because destroying the owned object needs its full type.
VyrH263EncoderCore::VyrH263EncoderCore() = default;
VyrH263EncoderCore::~VyrH263EncoderCore() = default;

bool VyrH263EncoderCore::IsAvailable() { return avcodec_find_encoder_by_name(kEncoderName) != nullptr; }

VyrH263CoreResult VyrH263EncoderCore::Configure(const VyrH263EncoderConfig& config) {
  const AVCodec* codec = avcodec_find_encoder_by_name(kEncoderName);
  if (!codec) return VYR_H263_CORE_NO_CODEC;
  // A zero rate would also make the time base below 1/0.
  if (config.width == 0 || config.height == 0 || config.frameRate == 0) return VYR_H263_CORE_BAD_CONFIG;
  // Everything is built in `fresh` and moved into place at the end, so a failed call keeps the
  // previous encoder and its configuration; the smart pointers free a partial one.
  auto fresh = std::make_unique<Codec>();
  fresh->context.reset(avcodec_alloc_context3(codec));
  fresh->frame.reset(av_frame_alloc());
  fresh->packet.reset(av_packet_alloc());
  if (!fresh->context || !fresh->frame || !fresh->packet) return VYR_H263_CORE_NO_MEMORY;
  AVCodecContext* c = fresh->context.get();
  // A width of 174 is coded as 176, while 176 stays as it is. config_ keeps the caller's size,
  // which Encode compares against.
  c->width = CodedSide(config.width);
  c->height = CodedSide(config.height);
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per frame, matching the picture number used as the time stamp.
  c->time_base = AVRational{1, static_cast<int>(config.frameRate)};
  c->framerate = AVRational{static_cast<int>(config.frameRate), 1};
  c->sample_aspect_ratio = AVRational{static_cast<int>(config.aspectNumerator),
                                      static_cast<int>(config.aspectDenominator)};
  c->gop_size = kGopSize;
  // B pictures would make the codec hold frames back, while EncodeCoded needs a packet for the
  // frame it has just sent.
  c->max_b_frames = 0;
  c->thread_count = 1;
  // Selects coding by a fixed quantizer, so the quality set on each frame decides; the value below
  // is the starting one.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * static_cast<int>(VYR_H263_MAX_QUANTIZER);
  AVDictionary* options = nullptr;
  // `ps` is libavcodec's RTP payload size option, a target in bytes for the segments within a
  // picture.
  av_dict_set_int(&options, "ps", config.segmentBytes, 0);
  const int opened = avcodec_open2(c, codec, &options);
  // Freed before the result is tested, since entries the codec did not take remain in the
  // dictionary on either outcome.
  av_dict_free(&options);
  if (opened < 0) return VYR_H263_CORE_BAD_CONFIG;
  codec_ = std::move(fresh);
  config_ = config;
  // The new context starts its own time line, so time stamps begin at 0 again.
  pictureNumber_ = 0;
  return VYR_H263_CORE_OK;
}

bool VyrH263EncoderCore::SetFrameRate(uint32_t frameRate) {
  if (frameRate == 0) return false;
  // Updates the stored configuration; the open context keeps the time base it was opened with.
  config_.frameRate = frameRate;
  return true;
}

bool VyrH263EncoderCore::SetPixelAspect(uint32_t numerator, uint32_t denominator) {
  // Both terms must lie in 1 to 255: 12:11 is accepted, while 0:1 or 256:1 returns false and
  // changes nothing.
  if (numerator == 0 || denominator == 0 || numerator > kMaxAspectTerm || denominator > kMaxAspectTerm) return false;
  config_.aspectNumerator = numerator;
  config_.aspectDenominator = denominator;
  return true;
}

VyrH263CoreResult VyrH263EncoderCore::Encode(const VyrYuvImage& image, bool intra, uint32_t quantizer,
                                             size_t maxBytes, VyrH263EncodedPicture* out) {
  if (!codec_) return VYR_H263_CORE_NOT_CONFIGURED;
  // Compared with the configured size, not the padded one: after Configure with 174 × 144, a 176 ×
  // 144 image is refused.
  if (image.buffer == nullptr || static_cast<uint32_t>(image.width) != config_.width ||
      static_cast<uint32_t>(image.height) != config_.height) {
    return VYR_H263_CORE_BAD_CONFIG;
  }
  const int codedWidth = CodedSide(config_.width);
  const int codedHeight = CodedSide(config_.height);
  if (image.width != codedWidth || image.height != codedHeight) {
    VyrYuvImage padded;
    if (!VyrYuvImageConstructPadded(&padded, image, codedWidth, codedHeight)) return VYR_H263_CORE_NO_MEMORY;
    const VyrH263CoreResult result = EncodeCoded(padded, intra, quantizer, maxBytes, out);
    // Safe to release once EncodeCoded returns, as the codec has made its own copy by then; done
    // for success and failure alike.
    VyrYuvImageDestruct(&padded);
    return result;
  }
  return EncodeCoded(image, intra, quantizer, maxBytes, out);
}

VyrH263CoreResult VyrH263EncoderCore::EncodeCoded(const VyrYuvImage& image, bool intra, uint32_t quantizer,
                                                  size_t maxBytes, VyrH263EncodedPicture* out) {
  AVFrame* f = codec_->frame.get();
  // Resets the reused frame to its defaults, so no field of the previous picture carries over.
  av_frame_unref(f);
  f->format = AV_PIX_FMT_YUV420P;
  f->width = image.width;
  f->height = image.height;
  for (int plane = 0; plane < VYR_YUV_PLANE_COUNT; ++plane) {
    // The codec copies a frame it does not own before it keeps it.
    f->data[plane] = const_cast<uint8_t*>(VyrYuvImageGetPlane(image, static_cast<VyrYuvPlane>(plane)));
    f->linesize[plane] = image.pitch[plane];
  }
  // Advances even if the send fails, so a time stamp is not used twice in one context.
  f->pts = pictureNumber_++;
  // NONE leaves the choice to the codec, which may still code an intra picture.
  f->pict_type = intra ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  // libavcodec counts quality in lambda units, 118 to a quantizer step, so quantizer 10 becomes
  // 1180.
  f->quality = FF_QP2LAMBDA * static_cast<int>(quantizer);
  AVCodecContext* c = codec_->context.get();
  if (avcodec_send_frame(c, f) < 0) return VYR_H263_CORE_ENCODE_FAILED;
  AVPacket* p = codec_->packet.get();
  const int received = avcodec_receive_packet(c, p);
  // A request for more input counts as a failure too: one frame in must give one packet out.
  if (received < 0) return VYR_H263_CORE_ENCODE_FAILED;
  VyrH263CoreResult result = VYR_H263_CORE_OK;
  // An oversized picture is dropped whole and `out` is left alone. The codec has coded it all the
  // same, so the next predicted picture may refer to it.
  if (static_cast<size_t>(p->size) > maxBytes) {
    result = VYR_H263_CORE_BUFFER_TOO_SMALL;
  } else {
    out->data.assign(p->data, p->data + p->size);
    // Taken from the packet, not from the request, because the codec can insert intra pictures of
    // its own.
    out->intra = (p->flags & AV_PKT_FLAG_KEY) != 0;
  }
  av_packet_unref(p);
  return result;
}

struct VyrH263DecoderCore::Codec {
  ContextPtr context;
  FramePtr frame;
  PacketPtr packet;
};

VyrH263DecoderCore::VyrH263DecoderCore() = default;
VyrH263DecoderCore::~VyrH263DecoderCore() = default;

bool VyrH263DecoderCore::IsAvailable() { return avcodec_find_decoder(AV_CODEC_ID_H263) != nullptr; }

// Builds aside and swaps in at the end, as the encoder's Configure does; a failed call keeps the
// decoder that was open.
VyrH263CoreResult VyrH263DecoderCore::Open() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
  if (!codec) return VYR_H263_CORE_NO_CODEC;
  auto fresh = std::make_unique<Codec>();
  fresh->context.reset(avcodec_alloc_context3(codec));
  fresh->frame.reset(av_frame_alloc());
  fresh->packet.reset(av_packet_alloc());
  if (!fresh->context || !fresh->frame || !fresh->packet) return VYR_H263_CORE_NO_MEMORY;
  fresh->context->thread_count = 1;
  if (avcodec_open2(fresh->context.get(), codec, nullptr) < 0) return VYR_H263_CORE_BAD_CONFIG;
  codec_ = std::move(fresh);
  return VYR_H263_CORE_OK;
}

VyrH263CoreResult VyrH263DecoderCore::Decode(const std::vector<uint8_t>& picture, VyrH263DecodedPicture* out) {
  if (!codec_) return VYR_H263_CORE_NOT_CONFIGURED;
  // libavcodec reads an empty packet as the end of the stream and would then refuse further
  // pictures until flushed.
  if (picture.empty()) return VYR_H263_CORE_DECODE_FAILED;
  AVPacket* p = codec_->packet.get();
  av_packet_unref(p);
  // The decoder reads a little past the end; padded, zeroed bytes are its contract.
  if (av_new_packet(p, static_cast<int>(picture.size())) < 0) return VYR_H263_CORE_NO_MEMORY;
  std::memcpy(p->data, picture.data(), picture.size());
  AVCodecContext* c = codec_->context.get();
  const int sent = avcodec_send_packet(c, p);
  // The decoder holds its own reference to what it accepted, so ours is dropped whether or not the
  // send worked.
  av_packet_unref(p);
  if (sent < 0) return VYR_H263_CORE_DECODE_FAILED;
  AVFrame* f = codec_->frame.get();
  // The data was accepted but gave no frame, which callers can tell apart from a refused packet.
  if (avcodec_receive_frame(c, f) < 0) return VYR_H263_CORE_NO_PICTURE;
  VyrH263CoreResult result = VYR_H263_CORE_OK;
  if (f->format != AV_PIX_FMT_YUV420P ||
      !VyrYuvImageConstructFromI420(&out->image, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                                    f->linesize[2], f->width, f->height, nullptr)) {
    result = VYR_H263_CORE_NO_MEMORY;
  } else {
    // An unknown aspect arrives with a zero term; it is reported as 1:1 with aspectKnown false, so
    // the ratio can be used without dividing by zero.
    out->aspectKnown = f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0;
    out->aspectNumerator = out->aspectKnown ? static_cast<uint32_t>(f->sample_aspect_ratio.num) : 1;
    out->aspectDenominator = out->aspectKnown ? static_cast<uint32_t>(f->sample_aspect_ratio.den) : 1;
  }
  av_frame_unref(f);
  return result;
}

void VyrH263DecoderCore::Reset() {
  // Drops buffered data and reference pictures but keeps the context open, so decoding can go on
  // without another Open. Before the first Open this does nothing.
  if (codec_) avcodec_flush_buffers(codec_->context.get());
}
