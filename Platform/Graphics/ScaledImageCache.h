// A window's downscaled copies of the pictures it shows. A whole image drawn
// smaller than its pixels under a plain scale and move (a photo in a
// scrolling list) is resampled once for the device-pixel box it is drawn
// into (its size and where its edges fall within a pixel), and that copy is
// put on screen again wherever the box has moved by whole pixels: scrolling
// no longer pays the filter each frame, and the picture looks the same at
// every scroll position. A copy not drawn during a frame is dropped when the
// frame ends, so one whose image went or whose box changed does not stay;
// all copies together stay within a byte bound. Every other draw (an
// upscale, a rotation or mirror, a slice of an image, a blend mode) does not
// come here.
//
// Main thread only: owned by the window that draws with it (its display
// window, or one render of it), attached to a context for one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

namespace plat {

class GraphicsContext;
class Image;

class ScaledImageCache {
 public:
  // A few screens' worth of photos at @2 (a 640 x 1136 frame is 2.9 MB).
  static constexpr size_t kDefaultMaxBytes = size_t{16} << 20;

  // Where an image is drawn, in device pixels: the box its pixels are
  // stretched into (the image's origin is the box's), and the device pixels
  // per image pixel along each axis.
  struct Placement {
    double x = 0, y = 0, width = 0, height = 0;
    double scaleX = 1, scaleY = 1;
  };

  // A copy ready to put on screen: its pixels start at device pixel
  // (originX, originY).
  struct Copy {
    const Image* image = nullptr;
    int originX = 0;
    int originY = 0;
  };

  explicit ScaledImageCache(size_t maxBytes = kDefaultMaxBytes);
  ~ScaledImageCache();
  ScaledImageCache(const ScaledImageCache&) = delete;
  ScaledImageCache& operator=(const ScaledImageCache&) = delete;

  // The context's downscales of whole images go through this cache until
  // detached (the cache must outlive the attachment).
  void attachToContext(GraphicsContext& context);
  static void detachFromContext(GraphicsContext& context);
  // The cache attached to a cairo context (a GraphicsContext's native
  // handle), or null.
  static ScaledImageCache* attachedTo(void* cairoContext);

  // Whether a draw at `placement` is one this cache serves: a downscale
  // (no axis grows) with a box of pixels.
  static bool serves(const Image& image, const Placement& placement);
  // The copy of `image` resampled for `placement`, made now if there is
  // none; an empty copy when it would not fit the bound.
  Copy copyFor(const Image& image, const Placement& placement);
  // Drops the copies not drawn since the last call: the end of a frame.
  void endFrame();

  size_t byteCount() const { return bytes_; }
  size_t entryCount() const { return entries_.size(); }
  size_t maxBytes() const { return maxBytes_; }
  // Copies made so far (misses), for checking what was served.
  uint64_t copiesMade() const { return copiesMade_; }

 private:
  struct Key {
    const Image* image;
    uint64_t pixelsHash;
    int imageWidth, imageHeight;
    // Where the box starts within a pixel; whole-pixel moves share a copy.
    double phaseX, phaseY;
    double width, height, scaleX, scaleY;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct Entry {
    std::shared_ptr<Image> copy;
    uint64_t lastFrame;
    std::list<Key>::iterator age;  // place in ages_, the least recently drawn first
  };

  void evict(Key key);

  size_t maxBytes_;
  size_t bytes_ = 0;
  uint64_t frame_ = 0;
  uint64_t copiesMade_ = 0;
  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::list<Key> ages_;
};

}  // namespace plat
