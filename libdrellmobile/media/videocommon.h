// Video formats of the call model: canonical FourCC codes (from the frame
// library's one alias table), the capture size limit and the crop of a frame
// to a wanted aspect ratio. Plain functions; any thread.
#pragma once

#include <cstdint>

namespace corvid {

inline constexpr uint32_t kFourccAny = 0xFFFFFFFF;

// The canonical form of an alias; any other code unchanged.
uint32_t CanonicalFourCC(uint32_t fourcc);

// Bits per pixel of a canonical code for the sample check; 0 for the
// compressed codes.
int FourCCBitsPerPixel(uint32_t canonical_fourcc);

// Limits a capture size to 4096 x 3072 and 5,184,000 pixels.
void ComputeScale(int frame_width, int frame_height, int* scaled_width, int* scaled_height);

// Crops a frame towards the cropped format's aspect ratio when the two
// differ by less than 16:9 over 4:3 (plus 0.01).
void ComputeCrop(int cropped_format_width, int cropped_format_height, int frame_width, int frame_height,
                 int pixel_width, int pixel_height, int rotation, int* cropped_width, int* cropped_height);

}  // namespace corvid
