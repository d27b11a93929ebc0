/*
 * Decodes JPEG data to opaque ARGB and encodes ARGB as JPEG, with packed RGB bytes as the step
 * between. The public functions check their input, own the vectors and convert the pixels;
 * decodeInto and encodeInto hold the libjpeg calls. A fatal library error jumps back into those
 * two, which release the codec and return false, and the caller turns that into an empty optional.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "Platform/Graphics/ImageCodecs.h"

namespace plat::codecs {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// jump back to the call that set the buffer. No object with a destructor is
// created between setjmp and the calls that may jump.
struct ErrorManager {
  // Must stay the first member: libjpeg keeps a pointer to pub, and errorExit casts that pointer
  // back to the whole ErrorManager.
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void errorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(manager->jump, 1);
}

// Replaces the default handler, which prints the library's messages to stderr.
void silentOutput(j_common_ptr) {}

// Fills `rows` with RGB bytes and only sizes `out->argb`; decodeJpeg does the conversion. Both
// vectors belong to the caller, so a jump out of libjpeg skips no destructor of theirs. After
// false their contents mean nothing.
bool decodeInto(const std::vector<uint8_t>& data, uint64_t maxPixels, Bitmap* out, std::vector<uint8_t>* rows) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = errorExit;
  err.pub.output_message = silentOutput;
  // Set before the first call that can fail. setjmp returns 0 now and 1 when errorExit jumps here.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Refuse sizes whose pixels would not fit in memory before allocating.
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxDecodedSide ||
      cinfo.image_height > kMaxDecodedSide ||
      uint64_t{cinfo.image_width} * uint64_t{cinfo.image_height} > maxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Must come after the header is read, which sets a default, and before decompression starts.
  // Greyscale files are expanded to three components as well.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // Both buffers are sized before any further call can jump.
  rows->resize(rowBytes * static_cast<size_t>(height));
  out->argb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  // The library advances output_scanline as it delivers rows, so it serves as both loop counter
  // and row index.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rows->data() + rowBytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out->width = width;
  out->height = height;
  return true;
}

}  // namespace

bool isJpeg(const std::vector<uint8_t>& data) {
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::optional<Bitmap> decodeJpeg(const std::vector<uint8_t>& data, uint64_t maxPixels) {
  Bitmap bitmap;
  std::vector<uint8_t> rows;
  if (!isJpeg(data) || !decodeInto(data, maxPixels, &bitmap, &rows)) return std::nullopt;
  const size_t count = bitmap.argb.size();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = rows.data() + i * 3;
    // JPEG has no alpha, so each pixel is opaque and its premultiplied components equal the plain
    // ones. Bytes 10, 20, 30 (hex) become 0xFF102030.
    bitmap.argb[i] = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return bitmap;
}

namespace {

bool encodeInto(int width, int height, const std::vector<uint8_t>& rgb, int quality, unsigned char** buffer,
                unsigned long* size) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = errorExit;
  err.pub.output_message = silentOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they also reset the quality
  // tables, so the quality follows.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + rowBytes * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodeJpeg(int width, int height, const std::vector<uint32_t>& argb,
                                               int quality) {
  if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return std::nullopt;
  }
  // Out-of-range qualities are clamped, not refused: 0 encodes as 1 and 150 as 100.
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  // Premultiplied components are the colour over black, which is what a
  // format without alpha keeps.
  std::vector<uint8_t> rgb(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    // Half-transparent white, 0x80808080, is stored as mid grey 128, 128, 128.
    rgb[i * 3] = static_cast<uint8_t>(argb[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(argb[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(argb[i]);
  }
  // A null pointer and zero size make jpeg_mem_dest allocate the output itself, with malloc, so it
  // is released with free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = encodeInto(width, height, rgb, quality, &buffer, &size);
  std::optional<std::vector<uint8_t>> result;
  if (ok && buffer) result.emplace(buffer, buffer + size);
  free(buffer);
  return result;
}

}  // namespace plat::codecs
