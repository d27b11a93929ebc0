/*
 * Stores photos as files in one folder, with a database row per URL holding the file's path, size,
 * time of last use and whether the photo is local. Writers put the file down first and the row
 * second, and remove the new file when the row fails. Look-ups go from URL to row to file, and
 * drop both when the bytes no longer give an image. Pruning runs on initialization and shutdown,
 * not on insert, so the total may pass the limit in between. The prepared statements are shared
 * state: they exist from initialization to shutdown, and outside that span the operations fail.
 */
#include "Model/Source/Implementation/Photos/KRMPhotosStore.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "Common/Source/KRCDateUtilities.h"
#include "Common/Source/KRCIdentifiers.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Persistence/KRMDeleteSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqlStatementUsage.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageDecoding.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = KRMPhotosStoreFailure;

// The conflict clause makes a plain INSERT for a known URL replace its row, so there is never more
// than one row per URL and insertRow needs no separate update.
const char* const kSchema =
    "CREATE TABLE photos ( photos_url TEXT, photos_filepath TEXT, photos_filesize INTEGER, photos_lastaccessed "
    "INTEGER, photos_is_local INTEGER, UNIQUE(photos_url) ON CONFLICT REPLACE);";

// Inserts and look-ups both take the last-use time from here, so the values pruning sorts by and
// compares come from one clock.
int64_t nowServerMicros() { return KRCDateUtilities::serverTimestampInt64(plat::Date::now()); }

// A copy of what pruning needs from a row, held in memory so that the query is finished before
// files and rows are deleted.
struct PhotoRow {
  std::string path;
  int64_t size = 0;
  int64_t lastAccessed = 0;
  bool isLocal = false;
};

}  // namespace

// A failed removal is only logged; callers carry on and their result does not change.
void RemoveItemAtPath(const std::string& path) {
  if (!plat::files::removeItem(path)) {
    KRCLogFailure("Failed to remove file:\n%s\n%s\n", path.c_str(), std::strerror(errno));
  }
}

std::shared_ptr<KRMPhotosStore> KRMPhotosStore::initWithSqliteDatabase_fileStorePath(
    std::shared_ptr<KRMSqliteDatabase> database, const std::string& fileStorePath) {
  if (!database || fileStorePath.empty()) return nullptr;
  return std::shared_ptr<KRMPhotosStore>(new KRMPhotosStore(std::move(database), fileStorePath));
}

KRMPhotosStore::KRMPhotosStore(std::shared_ptr<KRMSqliteDatabase> database, std::string fileStorePath)
    : KRMAbstractStore(std::move(database), 5), fileStorePath_(std::move(fileStorePath)) {}

// Does nothing more after shutdownStore, which empties the list. Without that call the statements
// are still shut down here, but nothing is pruned.
KRMPhotosStore::~KRMPhotosStore() {
  for (auto it = statements_.rbegin(); it != statements_.rend(); ++it) (*it)->shutdownSqlStmt();
}

bool KRMPhotosStore::createDataStore() {
  if (!sqliteDatabase_->execSqlStatement(kSchema)) {
    KRCLogFailure("Failed executing: %s\n", kSchema);
    return false;
  }
  if (!plat::files::createFolder(fileStorePath_)) {
    KRCLogFailure("Failed to create store directory:\n%s\n%s\n", fileStorePath_.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool KRMPhotosStore::migrateDataStoreFromVersion(uint32_t) { return true; }

// The order matters: pruning runs last because it needs the prepared statements, and it returns
// early without them. Its own failures are logged and do not fail initialization.
bool KRMPhotosStore::initializeDataStoreFromVersion(uint32_t storedVersion) {
  if (!KRMAbstractStore::initializeDataStoreFromVersion(storedVersion)) return false;
  // A folder removed behind our back would make every write fail.
  if (!plat::files::createFolder(fileStorePath_)) {
    KRCLogFailure("Failed to create store directory:\n%s\n%s\n", fileStorePath_.c_str(), std::strerror(errno));
    return false;
  }
  if (!prepareStatements()) return false;
  pruneDatabase();
  return true;
}

bool KRMPhotosStore::prepareStatements() {
  auto& db = *sqliteDatabase_;
  // The member is assigned before this runs, and the list gets a second reference for shutdown. A
  // null statement is not listed and ends the && chain, so the later members stay null; those
  // already prepared are still listed and get shut down.
  auto keep = [this](auto statement) {
    if (statement) statements_.push_back(statement);
    return statement != nullptr;
  };
  return keep(deleteOlderThan_ = db.setupPreparedDeleteSqlStatement(
                  "DELETE FROM photos WHERE photos_lastaccessed <= ?  AND photos_is_local = 0")) &&
         keep(deleteOne_ = db.setupPreparedDeleteSqlStatement("DELETE FROM photos WHERE photos_url = ?;")) &&
         keep(insert_ = db.setupPreparedInsertSqlStatement(
                  "INSERT INTO photos(photos_url, photos_filepath, photos_filesize, photos_lastaccessed, "
                  "photos_is_local) VALUES (?, ?, ?, ?, ?);")) &&
         keep(filePathOfUrl_ =
                  db.setupPreparedQuerySqlStatement("SELECT photos_filepath FROM photos WHERE photos_url = ?;")) &&
         keep(totalSize_ = db.setupPreparedQuerySqlStatement("SELECT SUM(photos_filesize) FROM photos;")) &&
         keep(photosByLastUse_ = db.setupPreparedQuerySqlStatement(
                  "SELECT photos_filepath, photos_filesize, photos_lastaccessed, photos_is_local FROM photos ORDER BY "
                  "photos_lastaccessed;")) &&
         keep(updateLocal_ =
                  db.setupPreparedUpdateSqlStatement("UPDATE photos SET photos_is_local = ?  WHERE photos_url = ?;")) &&
         keep(updateLastUse_ = db.setupPreparedUpdateSqlStatement(
                  "UPDATE photos SET photos_lastaccessed = ?  WHERE photos_url = ?;"));
}

void KRMPhotosStore::shutdownStore() {
  // Pruning has to come before the statements are shut down. An empty list means that nothing was
  // prepared or that shutdown has already run, so a second call is harmless.
  if (!statements_.empty()) pruneDatabase();
  for (auto it = statements_.rbegin(); it != statements_.rend(); ++it) (*it)->shutdownSqlStmt();
  statements_.clear();
  // Resetting the members matters as much as emptying the list: the other methods test them for
  // null to tell that the store is not usable.
  deleteOlderThan_.reset();
  deleteOne_.reset();
  insert_.reset();
  filePathOfUrl_.reset();
  totalSize_.reset();
  photosByLastUse_.reset();
  updateLocal_.reset();
  updateLastUse_.reset();
}

std::string KRMPhotosStore::newFilePath() const {
  return plat::files::appendingPathComponent(fileStorePath_, KRCNewUUIDString());
}

// An empty result has two meanings, told apart by outFailed: false when no path is recorded for
// the URL, true when the statement is not there or the step failed. Callers that treat both alike
// may leave outFailed out.
std::optional<std::string> KRMPhotosStore::filePathForUrl(const std::string& url, bool* outFailed) {
  if (outFailed) *outFailed = !filePathOfUrl_;
  if (!filePathOfUrl_) return std::nullopt;
  KRMSqlStatementUsage usage(filePathOfUrl_);
  filePathOfUrl_->bindString_toColumn(url, 0);
  if (!filePathOfUrl_->next()) {
    if (outFailed) *outFailed = filePathOfUrl_->lastStepFailed();
    return std::nullopt;
  }
  return filePathOfUrl_->stringFromColumn(0);
}

// Replaces the row already held for the URL, including its local flag, and counts as a use by
// stamping the current time. The replaced row's file is not touched; that is left to the caller.
int32_t KRMPhotosStore::insertRow(const std::string& url, const std::string& path, int64_t size, bool isLocal) {
  if (!insert_) return kFail;
  KRMSqlStatementUsage usage(insert_);
  insert_->bindString_toColumn(url, 0);
  insert_->bindString_toColumn(path, 1);
  insert_->bindInt64_toColumn(size, 2);
  insert_->bindInt64_toColumn(nowServerMicros(), 3);
  insert_->bindBool_toColumn(isLocal, 4);
  return insert_->insert() == -1 ? kFail : kOk;
}

// Stores a local photo, which gets its own file's URL as its key. Pruning passes it over until
// updateNotLocalForUrl clears the flag. On failure outFileUrl stays empty.
int32_t KRMPhotosStore::insertPhoto_outFileUrl(const plat::Image& photo, std::string* outFileUrl) {
  if (outFileUrl) outFileUrl->clear();
  const auto jpeg = photo.jpegData(1.0f);
  const std::string path = newFilePath();
  // The encoding test comes first, so a null result is never dereferenced, and errno is logged
  // only when it was the write that failed.
  if (!jpeg || !plat::files::writeAtomically(path, *jpeg)) {
    KRCLogFailure("Failed to write image to disk:\n%s\n", jpeg ? std::strerror(errno) : "the image did not encode");
    return kFail;
  }
  const std::string url = plat::URL::fileURLWithPath(path).absoluteString();
  if (insertRow(url, path, static_cast<int64_t>(jpeg->size()), true) != kOk) {
    KRCLogFailure("Failed to insert photo for url:%s\n", url.c_str());
    RemoveItemAtPath(path);
    return kFail;
  }
  if (outFileUrl) *outFileUrl = url;
  return kOk;
}

// The row is written as not local, so replacing a local photo's URL also opens it to pruning.
int32_t KRMPhotosStore::insertOrReplacePhotoForUrl_photoBlob(const std::string& url, const plat::Data& blob) {
  // The new bytes go to a file of their own and the photo they replace stays
  // until the new row is in, so a failed replace keeps the older copy. An
  // unreadable row fails the write: its file would be left with no row.
  bool readFailed = false;
  const std::optional<std::string> oldPath = filePathForUrl(url, &readFailed);
  if (readFailed) {
    KRCLogFailure("Failed to query photo for url:%s\n", url.c_str());
    return kFail;
  }
  const std::string path = newFilePath();
  if (!plat::files::writeAtomically(path, blob)) {
    KRCLogFailure("Failed to write image to disk:\n%s\n", std::strerror(errno));
    return kFail;
  }
  if (insertRow(url, path, static_cast<int64_t>(blob.size()), false) != kOk) {
    KRCLogFailure("Failed to insert photo for url:%s\n", url.c_str());
    RemoveItemAtPath(path);
    return kFail;
  }
  // A failed removal of the old file still answers success, since the row already names the new
  // one.
  if (oldPath && *oldPath != path) RemoveItemAtPath(*oldPath);
  return kOk;
}

// Changes the flag alone: file, URL and last-use time stay, so from then on the photo is pruned by
// its existing age.
int32_t KRMPhotosStore::updateNotLocalForUrl(const std::string& url) {
  if (!updateLocal_) return kFail;
  KRMSqlStatementUsage usage(updateLocal_);
  updateLocal_->bindBool_toColumn(false, 0);
  updateLocal_->bindString_toColumn(url, 1);
  if (!updateLocal_->update()) {
    KRCLogFailure("Failed to update isLocal for url:%s\n", url.c_str());
    return kFail;
  }
  return kOk;
}

// Returns true only when the stored bytes decode to an image, even if outPhoto is null. A failed
// row read looks the same as an unknown URL. The last-use time is written before the file is read,
// and failing to write it does not stop the look-up.
bool KRMPhotosStore::queryForPhotoWithUrl_outPhoto(const std::string& url, std::shared_ptr<plat::Image>* outPhoto) {
  if (outPhoto) outPhoto->reset();
  const auto path = filePathForUrl(url);
  if (!path) return false;
  if (updateLastUse_) {
    KRMSqlStatementUsage usage(updateLastUse_);
    updateLastUse_->bindInt64_toColumn(nowServerMicros(), 0);
    updateLastUse_->bindString_toColumn(url, 1);
    if (!updateLastUse_->update()) KRCLogFailure("Failed to update timestamp for url:%s\n", url.c_str());
  }
  std::shared_ptr<plat::Image> image;
  if (auto data = plat::files::readFile(*path)) image = plat::imageWithData_pixelBudget(*data);
  if (image) {
    if (outPhoto) *outPhoto = image;
    return true;
  }
  // Gone or damaged: forget it, so that the next request downloads it again.
  if (deleteOne_) {
    KRMSqlStatementUsage usage(deleteOne_);
    deleteOne_->bindString_toColumn(url, 0);
    if (!deleteOne_->delete_()) KRCLogFailure("Failed to delete row for url:%s\n", url.c_str());
  }
  RemoveItemAtPath(*path);
  return false;
}

// Removes the least recently used photos that are not local until the total is within the limit.
// Local photos count towards the total but are kept, so it can stay above the limit when they take
// up the space.
void KRMPhotosStore::pruneDatabase() {
  if (!totalSize_ || !photosByLastUse_ || !deleteOlderThan_) return;
  int64_t total = 0;
  {
    KRMSqlStatementUsage usage(totalSize_);
    // SUM without grouping yields one row even for an empty table, so getting no row means the
    // query failed.
    if (!totalSize_->next()) {
      KRCLogFailure("Failed to query for file store size\n");
      return;
    }
    total = totalSize_->int64FromColumn(0);
  }
  if (total <= KRMPhotosStoreMaxBytes) return;
  std::vector<PhotoRow> rows;
  {
    KRMSqlStatementUsage usage(photosByLastUse_);
    while (photosByLastUse_->next()) {
      rows.push_back({photosByLastUse_->stringFromColumn(0).value_or(""), photosByLastUse_->int64FromColumn(1),
                      photosByLastUse_->int64FromColumn(2), photosByLastUse_->boolFromColumn(3)});
    }
  }
  bool removedAny = false;
  int64_t lastRemoved = 0;
  size_t i = 0;
  // Rows come oldest first. Were the limit 100, with sizes 20, 30, 40, 50 last used at 1, 2, 2, 3,
  // the total of 140 falls to 120, then 90, and the loop stops with lastRemoved 2. The loop below
  // goes on from the same index and removes the third file, also used at 2; the delete then drops
  // those three rows.
  for (; i < rows.size() && total > KRMPhotosStoreMaxBytes; ++i) {
    if (rows[i].isLocal) continue;
    RemoveItemAtPath(rows[i].path);
    total -= rows[i].size;
    lastRemoved = rows[i].lastAccessed;
    removedAny = true;
  }
  if (!removedAny) return;
  // The delete below takes every non-local row used at or before the last
  // removed one; files of rows that share that time go with them, so no
  // file outlives its row.
  for (; i < rows.size() && rows[i].lastAccessed <= lastRemoved; ++i) {
    if (!rows[i].isLocal) RemoveItemAtPath(rows[i].path);
  }
  KRMSqlStatementUsage usage(deleteOlderThan_);
  deleteOlderThan_->bindInt64_toColumn(lastRemoved, 0);
  // If this fails, rows remain whose files are gone; a look-up of such a URL finds no image and
  // deletes the row then.
  if (!deleteOlderThan_->delete_()) KRCLogFailure("Failed to delete photos older than: %" PRId64 "\n", lastRemoved);
}
