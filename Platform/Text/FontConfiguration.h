// The private fontconfig configuration behind the font registry: only the
// pinned faces, in their order, and the rule that scales bitmap faces. Its
// faces come from fontconfig's cache of a linked folder of them under the
// user's cache (see LinkedFaceFolder.h) when that can be had, which maps in
// a fraction of the time that reading every face with FreeType takes; else
// each face is read, as on a first start.
//
// Plain functions; a configuration made here belongs to its caller until it
// is handed to a font map, on whichever thread made it.
#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _FcConfig FcConfig;

namespace plat {

enum class FaceReading {
  kEachFaceRead,          // every face read by fontconfig, one by one
  kThroughLinkedFolder,   // the linked folder, from fontconfig's cache of it once there is one
};

struct FontConfiguration {
  FcConfig* config;  // one reference, the caller's
  FaceReading reading;
};

// The configuration of `faces` (those present). Through the linked folder
// under `cacheFolder` when one is given, every face is there and the faces
// fontconfig then offers are the links in order; otherwise, or on any
// failure, from the faces themselves.
FontConfiguration makeFontConfiguration(const std::vector<std::string>& faces,
                                        const std::optional<std::string>& cacheFolder);

}  // namespace plat
