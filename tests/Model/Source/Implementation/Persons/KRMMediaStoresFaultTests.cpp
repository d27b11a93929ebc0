// The photo and avatar stores under failing I/O: for every n, the n-th read,
// write or sync of a run that stores more images (and replaces one already
// there) fails. The failure is answered as one; once the disk is back every
// image stored before reads back as it was, each new one is there or absent,
// and no photo file is left without its row.
#include <gtest/gtest.h>

#include <filesystem>

#include "Model/Source/Implementation/Avatars/KRMAvatarsStore.h"
#include "Model/Source/Implementation/Photos/KRMPhotosStore.h"
#include "PersonsTestSupport.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageDecoding.h"
#include "tests/Model/Source/Implementation/Persistence/OpenedStore.h"
#include "tests/Support/FailingSqliteSweep.h"

namespace persons_test {
namespace {

using rellix::test::FailingSqliteIo;

// Each test hands a sweep three steps that work on the same path: one stores three images, one
// replaces the first and adds three more, and one opens the store again and compares. Every step
// opens and closes its own store, so nothing carries over except what reached the disk. The side
// length tells which write an image came from: 4 for the first round, 5 for the added ones, 6 for
// the replacement.
plat::Data jpegOfSide(int side) {
  auto image = plat::Image::imageWithPixels(side, side, std::vector<uint32_t>(size_t(side) * side, 0xFF336699u));
  return *image->jpegData(0.9f);
}

std::string photoUrl(int i) { return "https://photos.example/" + std::to_string(i) + "/s0/x.jpg"; }

template <class Store>
using Opened = rellix::test::OpenedStore<Store>;

// The media stores live on the media sync queue.
template <class Store, class Make>
Opened<Store> open(const std::string& path, uint32_t version, Make make) {
  return rellix::test::openStore<Store>(path, 5, version, make);
}

// The photo files go to a folder named after the database, which is the folder the check counts
// later. The default version fits a database that already has its tables; the first step passes 0.
Opened<KRMPhotosStore> openPhotos(const std::string& path, uint32_t version = KRMDataStoreVersion) {
  return open<KRMPhotosStore>(path, version, [&](const std::shared_ptr<KRMSqliteDatabase>& database) {
    return KRMPhotosStore::initWithSqliteDatabase_fileStorePath(database, path + ".photos");
  });
}

Opened<KRMAvatarsStore> openAvatars(const std::string& path, uint32_t version = KRMDataStoreVersion) {
  return open<KRMAvatarsStore>(path, version, [](const std::shared_ptr<KRMSqliteDatabase>& database) {
    return KRMAvatarsStore::initWithSqliteDatabase(database);
  });
}

// The side of the photo under `url`, 0 when it is not there.
int photoSide(KRMPhotosStore& store, const std::string& url) {
  std::shared_ptr<plat::Image> image;
  // A failed read and a missing photo both give 0, so a read that fails during the run also counts
  // as a failure.
  return store.queryForPhotoWithUrl_outPhoto(url, &image) && image ? image->pixelWidth() : 0;
}

int avatarSide(KRMAvatarsStore& store, const std::string& suffix) {
  plat::Data blob;
  if (!store.queryForAvatarUrlSuffix_avatarBlob(suffix, &blob)) return 0;
  auto image = plat::imageWithData_pixelBudget(blob);
  // A row whose blob does not decode gives -1. No check accepts that value, so a damaged avatar is
  // not mistaken for an absent one.
  return image ? image->pixelWidth() : -1;
}

class MediaStoresFaultTest : public PersonsTest {};

TEST_F(MediaStoresFaultTest, EveryFailedCallOfPhotoWritesIsReportedAndLeavesThePhotosWhole) {
  FailingSqliteIo io;
  rellix::test::FailingIoSweep sweep;
  sweep.setUp = [](const std::string& path) {
    auto first = openPhotos(path, 0);
    // Inside a lambda an ASSERT leaves only the lambda, not the test.
    ASSERT_TRUE(first.store);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(first.store->insertOrReplacePhotoForUrl_photoBlob(photoUrl(i), jpegOfSide(4)), 0);
    // Closing here makes the run open the database anew, so the calls made while opening are
    // exposed to failure as well.
    first.close();
  };
  // The result is the run's own report, true only if every call succeeded; the check holds the
  // store to it.
  sweep.run = [](const std::string& path) {
    auto second = openPhotos(path);
    if (!second.store) return false;
    bool ok = second.store->insertOrReplacePhotoForUrl_photoBlob(photoUrl(0), jpegOfSide(6)) == 0;
    // The insert stands before "&& ok" so that it is still tried after an earlier failure. The
    // other way round, the first failure would skip the rest and the store would never be used
    // after an error.
    for (int i = 3; i < 6; ++i) ok = second.store->insertOrReplacePhotoForUrl_photoBlob(photoUrl(i), jpegOfSide(5)) == 0 && ok;
    ok = photoSide(*second.store, photoUrl(4)) == 5 && ok;
    second.close();
    return ok;
  };
  sweep.check = [](const std::string& path, bool reportedSuccess) {
    auto after = openPhotos(path);
    ASSERT_TRUE(after.store) << "the store opens once the disk is back";
    // The run does not touch photos 1 and 2, so no failure may change them.
    for (int i = 1; i < 3; ++i) EXPECT_EQ(photoSide(*after.store, photoUrl(i)), 4) << "a stored photo was lost: " << i;
    const int replaced = photoSide(*after.store, photoUrl(0));
    // Either the old photo or the new one must be there in full; 0 would mean that the old one was
    // removed before the new one was secured.
    EXPECT_TRUE(replaced == 4 || replaced == 6) << "a failed replace lost the photo it replaced: " << replaced;
    for (int i = 3; i < 6; ++i) {
      const int side = photoSide(*after.store, photoUrl(i));
      EXPECT_TRUE(side == 0 || side == 5) << i << ": " << side;
      // An absent photo is acceptable only if the run reported a failure.
      if (reportedSuccess) {
        EXPECT_EQ(side, 5) << "reported as stored but not there: " << i;
      }
    }
    if (reportedSuccess) {
      EXPECT_EQ(replaced, 6);
    }
    // The store is closed before the count, since shutting it down prunes and could still change
    // rows and files.
    after.close();
    sqlite3* db = nullptr;
    // The rows are counted over a plain read-only connection, so the count neither relies on the
    // store nor alters the database.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // The start value of -1 can never equal a number of files, so a query that fails cannot pass
    // as a match.
    int64_t rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM photos", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      rows = sqlite3_column_int64(stmt, 0);
    }
    // The statement must be finalized first, because sqlite3_close refuses to close a connection
    // that still has one open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    int64_t files = 0;
    // Any entry in the folder counts, so a half-written file left behind would break the match
    // too.
    for (const auto& entry : std::filesystem::directory_iterator(path + ".photos")) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, rows) << "a photo file without its row, or a row without its file";
  };
  rellix::test::sweepFailingIo(io, home_.path(), sweep);
}

TEST_F(MediaStoresFaultTest, EveryFailedCallOfAvatarWritesIsReportedAndLeavesTheAvatarsWhole) {
  FailingSqliteIo io;
  rellix::test::FailingIoSweep sweep;
  // The steps capture this by reference, which holds because the sweep runs them before the test
  // returns.
  const auto suffix = [](int i) { return "//photos.example/a/" + std::to_string(i) + "/s192-c/photo.jpg"; };
  sweep.setUp = [&](const std::string& path) {
    auto first = openAvatars(path, 0);
    ASSERT_TRUE(first.store);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(first.store->insertOrReplaceForAvatarUrlSuffix_avatarBlob(suffix(i), jpegOfSide(4)), 0);
    first.close();
  };
  sweep.run = [&](const std::string& path) {
    auto second = openAvatars(path);
    if (!second.store) return false;
    bool ok = second.store->insertOrReplaceForAvatarUrlSuffix_avatarBlob(suffix(0), jpegOfSide(6)) == 0;
    for (int i = 3; i < 6; ++i) {
      // As with the photos, the call comes first so that every insert is tried.
      ok = second.store->insertOrReplaceForAvatarUrlSuffix_avatarBlob(suffix(i), jpegOfSide(5)) == 0 && ok;
    }
    ok = avatarSide(*second.store, suffix(4)) == 5 && ok;
    second.close();
    return ok;
  };
  sweep.check = [&](const std::string& path, bool reportedSuccess) {
    auto after = openAvatars(path);
    ASSERT_TRUE(after.store) << "the store opens once the disk is back";
    for (int i = 1; i < 3; ++i) EXPECT_EQ(avatarSide(*after.store, suffix(i)), 4) << "a stored avatar was lost: " << i;
    const int replaced = avatarSide(*after.store, suffix(0));
    // Avatars are kept as blobs in their rows, so there is no folder to compare; reading the
    // images back is the whole check.
    EXPECT_TRUE(replaced == 4 || replaced == 6) << "a failed replace lost the avatar it replaced: " << replaced;
    for (int i = 3; i < 6; ++i) {
      const int side = avatarSide(*after.store, suffix(i));
      EXPECT_TRUE(side == 0 || side == 5) << i << ": " << side;
      if (reportedSuccess) {
        EXPECT_EQ(side, 5) << "reported as stored but not there: " << i;
      }
    }
    after.close();
  };
  rellix::test::sweepFailingIo(io, home_.path(), sweep);
}

}  // namespace
}  // namespace persons_test
