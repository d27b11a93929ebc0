// Avatar and photo URLs of each size, the avatar store's rows, and the
// photo disk cache: local photos, reads, and pruning to its budget.
#include <gtest/gtest.h>

#include <filesystem>

#include "Model/Source/Implementation/Avatars/KRMAvatarsStore.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsSyncer.h"
#include "Model/Source/Implementation/Photos/KRMPhotosStore.h"
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"
#include "PersonsTestSupport.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageDecoding.h"

namespace persons_test {
namespace {

// Checks avatar and photo URL building as plain functions, then the two media stores against a
// real SQLite database in a temporary home. This helper supplies the hosts that the avatar URL
// tests compare against. The store tests share one fixture, which loads the database before a
// store is initialized on it and shuts it down after the store has been shut. Images are told
// apart by their pixel width, and the pruning test moves a virtual clock by hand so that the order
// of use is exact.
KRMAvatarsSettings settings() {
  KRMAvatarsSettings s;
  s.vexoWebHost = "vexo.example.com";
  s.mainWebHost = "www.example.com";
  s.authorizedHosts = {"www.example.com", "api.example.com", "127.0.0.1:4443"};
  return s;
}

// Width and height are multiplied by the scale, so 96 at scale 1.5 becomes 144. Equal sides give
// an "s…-c" component and unequal ones "w…-h…-p", put in after the last slash. A suffix without a
// slash comes back unchanged, and so do the two paths on the configured web hosts.
TEST(KRMAvatarUrlTest, EachTypeAtScaleTwoGetsItsSizeComponentBeforeTheFileName) {
  struct Case {
    std::string suffix;
    uint32_t width, height;
    float scale;
    std::string sized;
  } cases[] = {
      {"//photos.example/a/7/1/photo.jpg", 96, 96, 2, "//photos.example/a/7/1/s192-c/photo.jpg"},
      {"//photos.example/a/7/1/photo.jpg", 48, 96, 2, "//photos.example/a/7/1/w96-h192-p/photo.jpg"},
      {"//photos.example/a/7/1/photo.jpg", 120, 120, 2, "//photos.example/a/7/1/s240-c/photo.jpg"},
      {"//photos.example/a/7/1/photo.jpg", 96, 96, 1.5f, "//photos.example/a/7/1/s144-c/photo.jpg"},
      {"no-slash-at-all", 96, 96, 2, "no-slash-at-all"},
      {"//vexo.example.com/_/focus/photos/private/x.jpg", 96, 96, 2, "//vexo.example.com/_/focus/photos/private/x.jpg"},
      {"//www.example.com/s2/photos/x.png", 96, 96, 2, "//www.example.com/s2/photos/x.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRMSizedAvatarUrlSuffix(c.suffix, c.width, c.height, c.scale, settings()), c.sized) << c.suffix;
  }
}

TEST(KRMAvatarUrlTest, TheTokenGoesOnlyToTheMakersOwnHosts) {
  // The path need not exist, because the database is never loaded here; the host check works from
  // the settings.
  auto syncer = KRMAvatarsSyncer::initWithSqliteDatabase(
      KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath("/nonexistent/x.sqlite"), 5),
      settings());
  // A URL passes only with https and a host that equals a listed one as a whole. Case is ignored
  // and an explicit 443 counts as no port, while a listed port must match: 4443 passes and 4444
  // does not. A listed name that is merely the start of a longer host does not count.
  struct Case {
    const char* url;
    bool authorized;
  } cases[] = {
      {"https://www.example.com/s2/a.jpg", true},
      {"https://WWW.Example.COM:443/a.jpg", true},
      {"https://api.example.com/a.jpg", true},
      {"https://127.0.0.1:4443/a/1/photo.jpg", true},
      {"https://127.0.0.1:4444/a/1/photo.jpg", false},
      {"http://www.example.com/a.jpg", false},  // never in the clear
      {"https://www.example.com.evil.example/a.jpg", false},
      {"https://photos.elsewhere.example/a.jpg", false},
      {"https:no-host", false},
  };
  for (const auto& c : cases) EXPECT_EQ(syncer->isAuthorizedHostForUrlString(c.url), c.authorized) << c.url;
}

class MediaStoreTest : public PersonsTest {
 protected:
  void SetUp() override {
    PersonsTest::SetUp();
    database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(databasePath()), 5);
    // A fatal failure here keeps the test body from running, so the tests can take a loaded
    // database for granted.
    ASSERT_TRUE(database_->load());
  }
  void TearDown() override {
    // The database closes before the base fixture tears down, the reverse of the order in SetUp.
    database_->shutdownSqlDB();
    PersonsTest::TearDown();
  }
  std::string folder() const { return home_.path() + "/RootPhotoFileStore"; }
  std::shared_ptr<KRMSqliteDatabase> database_;
};

// The side length serves as the image's mark: JPEG is lossy, so pixels may change on the way
// through a store, but the dimensions do not.
plat::Data jpegOfSize(int side, uint32_t argb = 0xFF336699u) {
  auto image = plat::Image::imageWithPixels(side, side, std::vector<uint32_t>(size_t(side) * side, argb));
  return *image->jpegData(0.9f);
}

TEST_F(MediaStoreTest, TwoSizesOfOneAvatarAreTwoRows) {
  auto store = KRMAvatarsStore::initWithSqliteDatabase(database_);
  // Version 0 stands for a database with no tables yet; a store that is opened again is given
  // KRMDataStoreVersion instead.
  ASSERT_TRUE(store->initializeDataStoreFromVersion(0));
  ASSERT_EQ(store->insertOrReplaceForAvatarUrlSuffix_avatarBlob("//h/a/s192-c/photo.jpg", jpegOfSize(4)), 0);
  ASSERT_EQ(store->insertOrReplaceForAvatarUrlSuffix_avatarBlob("//h/a/s240-c/photo.jpg", jpegOfSize(5)), 0);
  // The same suffix again replaces the row, so three inserts leave two rows and the width read
  // back below is 6, not 5.
  ASSERT_EQ(store->insertOrReplaceForAvatarUrlSuffix_avatarBlob("//h/a/s240-c/photo.jpg", jpegOfSize(6)), 0);
  EXPECT_EQ(count(database_->database(), "SELECT COUNT(*) FROM avatars"), 2);
  plat::Data blob;
  ASSERT_TRUE(store->queryForAvatarUrlSuffix_avatarBlob("//h/a/s240-c/photo.jpg", &blob));
  EXPECT_EQ(plat::imageWithData_pixelBudget(blob)->pixelWidth(), 6);
  // The whole suffix is the key, size component included, so a size that was never stored is a
  // miss even though other sizes of the same avatar are there.
  EXPECT_FALSE(store->queryForAvatarUrlSuffix_avatarBlob("//h/a/s96-c/photo.jpg", &blob));
  store->shutdownStore();
}

TEST(KRMPhotoUrlTest, WidthTypesAndTheSizedUrlTouchOnlyARealSizeComponent) {
  // The screen size is set outside any object and decides the types below: up to 320 is type 1,
  // from 321 to 568 type 2, and both 0 and anything wider than 568 give 0.
  KRMPhotosSetScreenSize(320, 568);
  struct WidthCase {
    double width;
    int32_t type;
  } widths[] = {{0, 0}, {200, 1}, {320, 1}, {321, 2}, {400, 2}, {568, 2}, {600, 0}};
  for (const auto& c : widths) EXPECT_EQ(KRMPhotoWidthTypeForWidth(c.width), c.type) << c.width;
  // A size component is the path segment just before the file name, and it is replaced whole:
  // w1024-h768-p becomes w568. The slash inside the query "x=1/2" must not be taken for the last
  // one of the path. Width 0 leaves the URL as it is.
  struct UrlCase {
    std::string url;
    int width;
    std::string sized;
  } urls[] = {
      {"https://photos.example/p/abc/s0/photo.jpg", 320, "https://photos.example/p/abc/w320/photo.jpg"},
      {"https://photos.example/p/abc/w1024-h768-p/photo.jpg?x=1/2", 568,
       "https://photos.example/p/abc/w568/photo.jpg?x=1/2"},
      {"https://photos.example/p/abc/s0/photo.jpg", 0, "https://photos.example/p/abc/s0/photo.jpg"},
      // No size component: the photo's id and the host are not sizes.
      {"https://photos.example/p/abc/photo.jpg", 320, "https://photos.example/p/abc/photo.jpg"},
      {"https://s640.example/photo.jpg", 320, "https://s640.example/photo.jpg"},
      {"https://photos.example/photo.jpg", 320, "https://photos.example/photo.jpg"},
      {"file:///var/photos/s0/x.jpg", 320, "file:///var/photos/s0/x.jpg"},
      {"nothing", 320, "nothing"},
  };
  for (const auto& c : urls) EXPECT_EQ(KRMSizedPhotoUrl(c.url, c.width), c.sized) << c.url;
}

TEST_F(MediaStoreTest, PruningKeepsLocalPhotosAndTheMostRecentlyUsedWithinTheBudget) {
  // Time moves only by the calls to advanceSeconds, so no two downloads share a time of use and
  // the pruning order does not depend on how fast the test runs.
  plat::ScopedVirtualClock clock;
  auto store = KRMPhotosStore::initWithSqliteDatabase_fileStorePath(database_, folder());
  ASSERT_TRUE(store->initializeDataStoreFromVersion(0));
  // A local photo first (oldest), then twelve downloads of 5,000,000 bytes
  // each, a second apart: 60 MB of photos that may go.
  auto local = plat::Image::imageWithPixels(8, 8, std::vector<uint32_t>(64, 0xFF00FF00u));
  std::string localUrl;
  ASSERT_EQ(store->insertPhoto_outFileUrl(*local, &localUrl), 0);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(localUrl.rfind("file://", 0), 0u);
  const plat::Data photo = jpegOfSize(2);
  plat::Data padded = photo;
  padded.resize(5000000, 0);  // JPEG readers stop at the end marker
  for (int i = 0; i < 12; ++i) {
    plat::VirtualClock::advanceSeconds(1);
    ASSERT_EQ(store->insertOrReplacePhotoForUrl_photoBlob("https://p/" + std::to_string(i) + "/s0/x.jpg", padded), 0);
  }
  // Only the recorded size changes, not the file. The local photo now counts for 60,000,000 bytes,
  // more than the whole budget of 50,000,000, which leaves no room for any download.
  ASSERT_TRUE(exec(database_->database(), "UPDATE photos SET photos_filesize = 60000000 WHERE photos_is_local = 1"));
  // Reading photo 0 makes it the most recently used.
  plat::VirtualClock::advanceSeconds(1);
  std::shared_ptr<plat::Image> read;
  ASSERT_TRUE(store->queryForPhotoWithUrl_outPhoto("https://p/0/s0/x.jpg", &read));
  EXPECT_EQ(read->pixelWidth(), 2);
  store->shutdownStore();  // prunes
  EXPECT_EQ(count(database_->database(), "SELECT COUNT(*) FROM photos WHERE photos_is_local = 1"), 1)
      << "a local photo stays even when it alone is over the budget";
  // Everything that may go went, oldest first; photo 0 was read last.
  EXPECT_EQ(count(database_->database(), "SELECT COUNT(*) FROM photos WHERE photos_is_local = 0"), 0);
  // With its size at 0 the local photo takes nothing from the budget, so the second round measures
  // the downloads alone.
  ASSERT_TRUE(exec(database_->database(), "UPDATE photos SET photos_filesize = 0 WHERE photos_is_local = 1"));

  auto reopened = KRMPhotosStore::initWithSqliteDatabase_fileStorePath(database_, folder());
  // The tables are already there from the first round, hence the current version and not 0.
  ASSERT_TRUE(reopened->initializeDataStoreFromVersion(KRMDataStoreVersion));
  for (int i = 0; i < 12; ++i) {
    plat::VirtualClock::advanceSeconds(1);
    ASSERT_EQ(reopened->insertOrReplacePhotoForUrl_photoBlob("https://p/" + std::to_string(i) + "/s0/x.jpg", padded), 0);
  }
  plat::VirtualClock::advanceSeconds(1);
  ASSERT_TRUE(reopened->queryForPhotoWithUrl_outPhoto("https://p/0/s0/x.jpg", &read));
  // Twelve downloads make 60,000,000 bytes, so two must go. Photo 0 was stored first but read
  // last, which leaves photos 1 and 2 as the oldest.
  reopened->pruneDatabase();
  // Ten photos of 5,000,000 bytes fill the budget exactly; reaching it is allowed, and only going
  // over it removes a photo.
  EXPECT_EQ(count(database_->database(), "SELECT SUM(photos_filesize) FROM photos WHERE photos_is_local = 0"), 50000000);
  EXPECT_EQ(count(database_->database(), "SELECT COUNT(*) FROM photos WHERE photos_url = 'https://p/0/s0/x.jpg'"), 1);
  EXPECT_EQ(count(database_->database(), "SELECT COUNT(*) FROM photos WHERE photos_url IN ('https://p/1/s0/x.jpg', "
                                         "'https://p/2/s0/x.jpg')"),
            0);
  // Every file left has its row, and every row its file.
  int files = 0;
  // Eleven entries are expected, the local photo and ten downloads. A file left behind by either
  // pruning would raise the count.
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, count(database_->database(), "SELECT COUNT(*) FROM photos"));
  reopened->shutdownStore();
}

TEST_F(MediaStoreTest, LocalPhotosBecomeRemovableAndAMissingFileIsForgotten) {
  auto syncer = KRMPhotosSyncer::initWithSqliteDatabase_fileStorePath(database_, folder());
  ASSERT_TRUE(syncer->initializeSyncerWithDataStoreFromVersion(0));
  auto image = plat::Image::imageWithPixels(3, 2, std::vector<uint32_t>(6, 0xFFFF0000u));
  int32_t code = -1;
  std::vector<std::string> urls;
  // The handler has run by the time the call returns, so the results can be read without waiting.
  // The same image given twice is stored twice, under two URLs.
  syncer->addLocalPhotos_completionHandler({image, image}, [&](int32_t c, std::vector<std::string> u) {
    code = c;
    urls = u;
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[0], urls[1]);
  EXPECT_EQ(count(database_->database(), "SELECT COUNT(*) FROM photos WHERE photos_is_local = 1"), 2);
  // Only the flag changes and the row stays, which is why one row is still left at the end of the
  // test.
  syncer->markRemovableForUrls_completionHandler({urls[0]}, [&](int32_t c) { code = c; });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(count(database_->database(), "SELECT COUNT(*) FROM photos WHERE photos_is_local = 1"), 1);
  // A row whose file is gone is dropped on reading.
  const std::string path = plat::URL::URLWithString(urls[1]).path();
  ASSERT_TRUE(plat::files::removeItem(path));
  std::shared_ptr<plat::Image> photo;
  // The failed read itself deletes the row, so the count that follows finds only the first photo.
  EXPECT_FALSE(syncer->photosStore()->queryForPhotoWithUrl_outPhoto(urls[1], &photo));
  EXPECT_EQ(count(database_->database(), "SELECT COUNT(*) FROM photos"), 1);
  syncer->photosStore()->shutdownStore();
}

}  // namespace
}  // namespace persons_test
