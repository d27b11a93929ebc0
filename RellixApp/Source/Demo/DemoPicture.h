// A small picture made at run time, so the demo needs no file from
// outside. Any thread.
#pragma once

#include <cstdint>
#include <memory>

namespace plat {
class Image;
}

// A colour ramp with a band of `band` (ARGB) across its middle third,
// `width` x `height`.
std::shared_ptr<plat::Image> DemoPicture(int width, int height, uint32_t band);
