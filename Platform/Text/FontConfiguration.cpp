#include "Platform/Text/FontConfiguration.h"
#include "Platform/Text/FallbackFonts.h"
#include "Platform/Text/LinkedFaceFolder.h"

#include <sys/stat.h>

#include <fontconfig/fontconfig.h>

namespace plat {

namespace {

const FcChar8* fc(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

FcConfig* emptyConfiguration() {
  // A configuration of our own holding only our files: no system
  // configuration is read, so other installed fonts cannot take part.
  FcConfig* config = FcConfigCreate();
  // Bitmap faces (the colour emoji) come at one strike size; scale them
  // to the size asked for, as a system configuration would.
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kScaleBitmapFontsRule), FcTrue);
  return config;
}

FcConfig* eachFaceRead(const std::vector<std::string>& faces) {
  FcConfig* config = emptyConfiguration();
  for (const auto& f : faces) {
    if (exists(f)) FcConfigAppFontAddFile(config, fc(f));
  }
  return config;
}

// The path as XML text; none for a character XML cannot carry.
std::optional<std::string> xmlText(const std::string& s) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7f;
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < kFirstPrintable || u == kDelete) return std::nullopt;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Whether the faces fontconfig offers come from the links, each at least
// once, in their order, and from nowhere else: a cache it accepted could
// still be of another folder's faces.
bool offersTheLinksInOrder(FcConfig* config, const std::vector<std::string>& links) {
  FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  if (!set || links.empty()) return false;
  size_t at = 0;
  bool seen = false;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) return false;
    const std::string path = reinterpret_cast<const char*>(file);
    if (path == links[at]) {
      seen = true;
      continue;
    }
    if (!seen || ++at >= links.size() || path != links[at]) return false;
  }
  return seen && at + 1 == links.size();
}

FcConfig* throughLinkedFolder(const std::vector<std::string>& faces, const std::string& cacheFolder) {
  const std::optional<LinkedFaceFolder> folder = linkedFaceFolder(faces, cacheFolder);
  if (!folder) return nullptr;
  const std::optional<std::string> cacheText = xmlText(folder->fontconfigCache);
  if (!cacheText) return nullptr;
  const std::string cacheRule =
      "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + *cacheText + "</cachedir></fontconfig>\n";
  FcConfig* config = emptyConfiguration();
  if (FcConfigParseAndLoadFromMemory(config, fc(cacheRule), FcTrue) &&
      FcConfigAppFontAddDir(config, fc(folder->path)) && offersTheLinksInOrder(config, folder->links))
    return config;
  FcConfigDestroy(config);
  return nullptr;
}

}  // namespace

FontConfiguration makeFontConfiguration(const std::vector<std::string>& faces,
                                        const std::optional<std::string>& cacheFolder) {
  if (cacheFolder) {
    if (FcConfig* config = throughLinkedFolder(faces, *cacheFolder)) return {config, FaceReading::kThroughLinkedFolder};
  }
  return {eachFaceRead(faces), FaceReading::kEachFaceRead};
}

}  // namespace plat
