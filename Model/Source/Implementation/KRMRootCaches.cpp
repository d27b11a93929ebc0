// The root's two image caches: the avatar and the photo store with their
// syncers, started from the recorded version, and rebuilt empty when their
// database breaks. The databases belong to the media sync queue; the
// versions and the syncer fields to the main queue.
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsSyncer.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

constexpr const char* kAvatarStoreVersionKey = "RootAvatarStoreVersionKey";
constexpr const char* kPhotoStoreVersionKey = "RootPhotoStoreVersionKey";

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// UserDefaults gives 0 for a key that was never set. A value that would not fit is read as 0 too,
// so -1 and 4294967296 both count as no recorded version instead of being cut to some other number
// by the cast.
uint32_t storedVersion(const char* key) {
  const int64_t version = plat::UserDefaults::standardUserDefaults()->integerForKey(key);
  return version > 0 && version <= UINT32_MAX ? static_cast<uint32_t>(version) : 0;
}

// The database file with the journal files SQLite keeps beside it.
void removeDatabaseFile(const std::string& path) {
  plat::files::removeItem(path);
  // SQLite finds these two by name, so a journal left behind would lie beside the next database
  // made at this path. For a.sqlite they are a.sqlite-wal and a.sqlite-shm.
  plat::files::removeItem(path + "-wal");
  plat::files::removeItem(path + "-shm");
}

// The affinity ties the database to the media sync queue, which is why load(), destroy() and
// shutdownSqlDB() are called from blocks posted there.
std::shared_ptr<KRMSqliteDatabase> mediaDatabase(const std::string& path) {
  return KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path), KRCThreadAffinitySyncMedia);
}

void crash(const std::shared_ptr<KRMSqliteDatabase>& database) {
  queues()->dispatchOnSyncMediaQueue([database] {
    // A bad statement alone is an ordinary failure here; the point of the
    // crash is the rebuild that follows a broken store.
    if (database && !database->execSqlStatement("This will not work. Unless SQLite learns english.")) {
      database->raiseUnrecoverableError();
    }
  });
}

// The build's avatar hosts, with the photo host the services were given
// at run time counted as the maker's own.
KRMAvatarsSettings avatarsSettings(const KRMRootServiceSettings& services) {
  KRMAvatarsSettings settings = KRMAvatarsSettings::fromBuild();
  if (!services.photosHost.empty()) settings.authorizedHosts.push_back(services.photosHost);
  return settings;
}

}  // namespace

std::shared_ptr<KRMAvatarsClient> KRMRoot::avatarsClient() const { return avatarSyncer_; }
std::shared_ptr<KRMPhotosClient> KRMRoot::photosClient() const { return photoSyncer_; }

// The file is settled and the objects are made at once; loading goes to the media sync queue, and
// a success comes back to the main queue to record the version and go on line. startPhotoCache()
// follows the same path.
void KRMRoot::startAvatarCache(bool shouldReset) {
  avatarDataStoreUrl_ = dataStoreDirectory_ + "/RootAvatarDataStore.sqlite";
  uint32_t version = storedVersion(kAvatarStoreVersionKey);
  // An answer of 1 has the same effect as a reset: the file goes and the version drops to 0, so
  // the syncer is initialized as for a new store. Both must change together, or an old version
  // would be applied to an empty file.
  if (KRMAbstractStore::migrateActionForCurrentVersion(version) == 1 || shouldReset) {
    removeDatabaseFile(avatarDataStoreUrl_);
    version = 0;
  }
  avatarStoreVersion_ = version;
  avatarDatabase_ = mediaDatabase(avatarDataStoreUrl_);
  if (!avatarDatabase_) return;
  avatarDatabase_->setDelegate(self());
  avatarSyncer_ = KRMAvatarsSyncer::initWithSqliteDatabase(avatarDatabase_, avatarsSettings(settings_));
  // Weak, so queued work does not keep the root alive. The database and the syncer are held
  // strongly, since the block needs them even if a rebuild has taken them out of the fields.
  std::weak_ptr<KRMRoot> weak = self();
  auto database = avatarDatabase_;
  auto syncer = avatarSyncer_;
  queues()->dispatchOnSyncMediaQueue([weak, database, syncer, version] {
    // Either step failing leaves the cache off line for this run.
    if (!database->load() || !syncer || !syncer->initializeSyncerWithDataStoreFromVersion(version)) return;
    queues()->dispatchOnMainQueue([weak, syncer] {
      auto root = weak.lock();
      // A rebuild may have replaced the syncer while this one was loading. Its late success must
      // not record a version or put the old syncer on line.
      if (!root || root->avatarSyncer_ != syncer) return;
      root->avatarStoreVersion_ = KRMDataStoreVersion;
      auto defaults = plat::UserDefaults::standardUserDefaults();
      // Written only after load and initialization have both succeeded, so no version is recorded
      // for a store that did not come up.
      defaults->setInteger_forKey(KRMDataStoreVersion, kAvatarStoreVersionKey);
      defaults->synchronize();
      syncer->goOnline();
    });
  });
}

void KRMRoot::startPhotoCache(bool shouldReset) {
  photoDataStoreUrl_ = dataStoreDirectory_ + "/RootPhotoDataStore.sqlite";
  photoFileStorePath_ = dataStoreDirectory_ + "/RootPhotoFileStore";
  uint32_t version = storedVersion(kPhotoStoreVersionKey);
  if (KRMAbstractStore::migrateActionForCurrentVersion(version) == 1 || shouldReset) {
    removeDatabaseFile(photoDataStoreUrl_);
    // The photo files live outside the database, so a reset has to remove them as well, or the new
    // empty database would start beside the old files.
    plat::files::removeItem(photoFileStorePath_);
    version = 0;
  }
  photoStoreVersion_ = version;
  photoDatabase_ = mediaDatabase(photoDataStoreUrl_);
  if (!photoDatabase_) return;
  photoDatabase_->setDelegate(self());
  photoSyncer_ = KRMPhotosSyncer::initWithSqliteDatabase_fileStorePath(photoDatabase_, photoFileStorePath_);
  std::weak_ptr<KRMRoot> weak = self();
  auto database = photoDatabase_;
  auto syncer = photoSyncer_;
  queues()->dispatchOnSyncMediaQueue([weak, database, syncer, version] {
    if (!database->load() || !syncer || !syncer->initializeSyncerWithDataStoreFromVersion(version)) return;
    queues()->dispatchOnMainQueue([weak, syncer] {
      auto root = weak.lock();
      if (!root || root->photoSyncer_ != syncer) return;
      root->photoStoreVersion_ = KRMDataStoreVersion;
      auto defaults = plat::UserDefaults::standardUserDefaults();
      defaults->setInteger_forKey(KRMDataStoreVersion, kPhotoStoreVersionKey);
      defaults->synchronize();
      syncer->goOnline();
    });
  });
}

void KRMRoot::sqliteDatabaseHadUnrecoverableError(const std::shared_ptr<KRMSqliteDatabase>& database) {
  // Needed because a cache being rebuilt has a null field: a null argument would match it and
  // start a second rebuild.
  if (!database) return;
  // Matched by identity. An error that arrives late from a database already taken out of its field
  // matches neither and is dropped, so one broken database is rebuilt once.
  if (database == avatarDatabase_) {
    KRCLogFailure("sqliteDatabaseHadUnrecoverableError: AvatarDB");
    rebuildAvatarCache();
  } else if (database == photoDatabase_) {
    KRCLogFailure("sqliteDatabaseHadUnrecoverableError: PhotosDB");
    rebuildPhotoCache();
  }
}

void KRMRoot::rebuildAvatarCache() {
  avatarStoreVersion_ = 0;
  // Moving the fields out leaves them null at once: clients are no longer given the broken cache,
  // a repeated error finds no match, and a start still in flight fails its syncer check.
  auto oldSyncer = std::move(avatarSyncer_);
  auto oldDatabase = std::move(avatarDatabase_);
  if (oldSyncer) oldSyncer->goOfflineWithShutdown(true);
  std::weak_ptr<KRMRoot> weak = self();
  queues()->dispatchOnSyncMediaQueue([weak, oldSyncer, oldDatabase]() mutable {
    // destroy() has to come before a new database is made at the same path, so the next step is
    // posted only from here.
    if (oldDatabase) oldDatabase->destroy();
    oldSyncer.reset();
    oldDatabase.reset();
    queues()->dispatchOnMainQueue([weak] {
      auto root = weak.lock();
      if (!root) return;
      root->avatarDatabase_ = mediaDatabase(root->avatarDataStoreUrl_);
      if (!root->avatarDatabase_) return;
      root->avatarDatabase_->setDelegate(root);
      root->avatarSyncer_ = KRMAvatarsSyncer::initWithSqliteDatabase(root->avatarDatabase_, avatarsSettings(root->settings_));
      auto database = root->avatarDatabase_;
      auto syncer = root->avatarSyncer_;
      queues()->dispatchOnSyncMediaQueue([weak, database, syncer] {
        if (!database->load()) {
          KRCLogFailure("Failed to load database while rebuilding avatars syncer.");
          return;
        }
        if (!syncer || !syncer->initializeSyncerWithDataStoreFromVersion(0)) {
          KRCLogFailure("Failed to rebuild avatars syncer.");
        }
        // Back on line with the next goOnline; the recorded key stays.
        queues()->dispatchOnMainQueue([weak] {
          if (auto root = weak.lock()) root->avatarStoreVersion_ = KRMDataStoreVersion;
        });
      });
    });
  });
}

// Goes through the same hops as the avatars: main queue to let go, media queue to destroy, main to
// make anew, media to load, main to set the version. A change to the order in one method is needed
// in the other too.
void KRMRoot::rebuildPhotoCache() {
  photoStoreVersion_ = 0;
  auto oldSyncer = std::move(photoSyncer_);
  auto oldDatabase = std::move(photoDatabase_);
  if (oldSyncer) oldSyncer->goOfflineWithShutdown(true);
  std::weak_ptr<KRMRoot> weak = self();
  queues()->dispatchOnSyncMediaQueue([weak, oldSyncer, oldDatabase]() mutable {
    if (oldDatabase) oldDatabase->destroy();
    oldSyncer.reset();
    oldDatabase.reset();
    queues()->dispatchOnMainQueue([weak] {
      auto root = weak.lock();
      if (!root) return;
      root->photoDatabase_ = mediaDatabase(root->photoDataStoreUrl_);
      if (!root->photoDatabase_) return;
      root->photoDatabase_->setDelegate(root);
      root->photoSyncer_ = KRMPhotosSyncer::initWithSqliteDatabase_fileStorePath(root->photoDatabase_, root->photoFileStorePath_);
      auto database = root->photoDatabase_;
      auto syncer = root->photoSyncer_;
      queues()->dispatchOnSyncMediaQueue([weak, database, syncer] {
        if (!database->load()) {
          KRCLogFailure("Failed to load database while rebuilding photos syncer.");
          return;
        }
        if (!syncer || !syncer->initializeSyncerWithDataStoreFromVersion(0)) {
          KRCLogFailure("Failed to rebuild photos syncer.");
        }
        queues()->dispatchOnMainQueue([weak] {
          if (auto root = weak.lock()) root->photoStoreVersion_ = KRMDataStoreVersion;
        });
      });
    });
  });
}

void KRMRoot::crashAvatarDatabase() { crash(avatarDatabase_); }
void KRMRoot::crashPhotosDatabase() { crash(photoDatabase_); }
