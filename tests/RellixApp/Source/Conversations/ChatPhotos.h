// Real photos for the chat page's tests: small pictures drawn here and
// written as JPEG or PNG files at test time, and the photos client the
// model gives every conversation (the disk cache over SQLite, the fetcher,
// the decoder within its pixel budget), so that a photo in a bubble or in
// the viewer is loaded and decoded the way the application does it.
//
// Made and used on the test's main thread; the client itself works on the
// media sync queue, as in the application, and its answers reach the views
// through the main queue, which waitForPhotos() pumps.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Photos/KRFPhotoView.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Photos/KRMPhotosStore.h"
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/View.h"
#include "tests/Support/Latch.h"

namespace convtest {

// A landscape of `width` × `height` pixels: a sky shading from `sky` down
// to a pale horizon, a sun, two rolling hills and a lake. Smooth areas and
// hard edges, as a camera's picture has, so that a scaling or decoding
// fault shows in a golden; the same pixels on every run.
inline std::shared_ptr<plat::Image> landscape(int width, int height, uint32_t sky = 0x3d7fd0u) {
  auto channel = [](uint32_t rgb, int shift) { return static_cast<double>((rgb >> shift) & 0xff); };
  auto pack = [](double r, double g, double b) {
    auto c = [](double v) { return static_cast<uint32_t>(std::lround(std::fmin(255, std::fmax(0, v)))); };
    return 0xff000000u | c(r) << 16 | c(g) << 8 | c(b);
  };
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  const double sunX = 0.72 * width, sunY = 0.24 * height, sunR = 0.09 * std::min(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      const double far = 0.52 + 0.06 * std::sin(u * 7.0 + 1.0);
      const double near = 0.66 + 0.08 * std::sin(u * 4.0 + 3.5) + 0.02 * std::sin(u * 23.0);
      const double lake = 0.86 - 0.05 * std::sin(u * 3.0);
      double r, g, b;
      if (v >= lake) {
        r = 40 + 30 * v, g = 90 + 40 * v, b = 150 + 50 * (1 - v);
        if (static_cast<int>(y * 0.7 + std::sin(u * 40) * 3) % 9 == 0) r += 50, g += 50, b += 50;  // ripples
      } else if (v >= near) {
        r = 50 + 60 * (v - near), g = 120 - 40 * (v - near), b = 40;
      } else if (v >= far) {
        r = 90, g = 140 - 80 * (v - far), b = 95;
      } else {
        const double t = v / far;
        r = channel(sky, 16) + (235 - channel(sky, 16)) * t;
        g = channel(sky, 8) + (225 - channel(sky, 8)) * t;
        b = channel(sky, 0) + (200 - channel(sky, 0)) * t;
        if (std::hypot(x - sunX, y - sunY) < sunR) r = 255, g = 228, b = 120;
      }
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = pack(r, g, b);
    }
  }
  return plat::Image::imageWithPixels(width, height, std::move(pixels));
}

class ChatPhotos {
 public:
  // The client's database and file store go under `folder`.
  explicit ChatPhotos(const std::string& folder) : folder_(folder) {
    database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
        plat::URL::fileURLWithPath(folder + "/RootPhotoDataStore.sqlite"), 5);
    client_ = KRMPhotosSyncer::initWithSqliteDatabase_fileStorePath(database_, folder + "/RootPhotoFileStore");
    bool ok = false;
    onMediaQueue([&] {
      ok = database_->load() && client_ && client_->initializeSyncerWithDataStoreFromVersion(0);
      if (ok) client_->goOnline();
    });
    ready_ = ok;
  }
  ~ChatPhotos() {
    auto client = client_;
    auto database = database_;
    onMediaQueue([&] {
      if (client) client->photosStore()->shutdownStore();
      database->shutdownSqlDB();
    });
  }
  ChatPhotos(const ChatPhotos&) = delete;
  ChatPhotos& operator=(const ChatPhotos&) = delete;

  bool ready() const { return ready_; }
  const std::shared_ptr<KRMPhotosSyncer>& client() const { return client_; }

  // A picture as a server hands it over: its bytes in a file of its own,
  // named by the file URL returned, which the client fetches like any
  // photo URL (file URLs are never resized).
  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = folder_ + "/" + name;
    if (!plat::files::writeAtomically(path, bytes)) return "";
    return plat::URL::fileURLWithPath(path).absoluteString();
  }
  std::string jpegFile(const std::string& name, const std::shared_ptr<plat::Image>& image) const {
    auto bytes = image ? image->jpegData(0.9f) : std::nullopt;
    return bytes ? file(name, *bytes) : "";
  }
  std::string pngFile(const std::string& name, const std::shared_ptr<plat::Image>& image) const {
    auto bytes = image ? image->pngData() : std::nullopt;
    return bytes ? file(name, *bytes) : "";
  }
  // A photo the user is sending, kept by the client as the sender keeps it
  // until its upload is done; the URL its message carries meanwhile.
  std::string localPhoto(const std::shared_ptr<plat::Image>& image) {
    std::string url;
    onMediaQueue([&] {
      client_->addLocalPhotos_completionHandler({image}, [&](int32_t code, std::vector<std::string> urls) {
        if (code == 0 && urls.size() == 1) url = urls.front();
      });
    });
    return url;
  }

 private:
  // Runs `block` on the media sync queue and waits for it.
  static void onMediaQueue(const std::function<void()>& block) {
    rellix::test::Latch done;
    KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([&] {
      block();
      done.set();
    });
    done.wait();
  }

  std::string folder_;
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMPhotosSyncer> client_;
  bool ready_ = false;
};

// The photo views under `root`, front to back in the order they are drawn.
inline void collectPhotoViews(const std::shared_ptr<plat::View>& root, std::vector<std::shared_ptr<KRFPhotoView>>* out) {
  if (!root) return;
  if (auto photo = std::dynamic_pointer_cast<KRFPhotoView>(root)) out->push_back(photo);
  for (const auto& child : root->subviews()) collectPhotoViews(child, out);
}

// Pumps the main queue (real time: the client answers from its own queue)
// until at least `atLeast` photo views are under `root`, each laid out and
// with no fetch running (its answer taken, a picture or the error image).
// False when that took more than `seconds`.
inline bool waitForPhotos(const std::shared_ptr<plat::View>& root, size_t atLeast, double seconds = 20) {
  return plat::pumpMainQueueUntil(
      [&] {
        std::vector<std::shared_ptr<KRFPhotoView>> views;
        collectPhotoViews(root, &views);
        if (views.size() < atLeast) return false;
        for (const auto& view : views)
          if (view->bounds().size.width < 1 || view->requestedWidth() != 0) return false;
        return true;
      },
      static_cast<int64_t>(seconds * 1e9));
}

}  // namespace convtest
