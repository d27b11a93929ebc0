// The user client's data reset, on a damaged database or when asked, and
// the debug operations that lead to it.
#include "Model/Source/Implementation/KRMUserClient.h"

#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"

using namespace krm_user_client;

void KRMUserClient::clearConversationData() {
  std::weak_ptr<KRMUserClient> weak = self();
  auto conversations = parts_.conversationsSyncer;
  if (!conversations) return;
  queues()->dispatchOnSyncQueue([weak, conversations] {
    conversations->resetWithCompletionHandler([weak](int32_t) {
      queues()->dispatchOnMainQueue([weak] {
        auto client = weak.lock();
        auto root = client ? client->root_.lock() : nullptr;
        if (root) root->raiseObservationDidResetUserClient_toUserClient(client, client);
      });
    });
  });
}

namespace {
// Bad SQL alone is an ordinary failure of our databases (only a damaged file
// is fatal), so the crash says it is fatal itself: the point is to run the
// reset that follows.
void crashDatabase(const std::shared_ptr<KRMSqliteDatabase>& database, const char* sql) {
  if (database && !database->execSqlStatement(sql)) database->raiseUnrecoverableError();
}
}  // namespace

void KRMUserClient::crashConversationDatabase() {
  auto database = sqliteChatDatabase_;
  queues()->dispatchOnSyncQueue([database] { crashDatabase(database, "Bad SQL"); });
}

void KRMUserClient::crashKVexoDatabase() {
  auto database = sqliteKVexoDatabase_;
  queues()->dispatchOnSyncKVexoQueue([database] { crashDatabase(database, "Bad vexo SQL"); });
}

void KRMUserClient::resetXmppConnection() {
  if (!parts_.xmppClient) return;
  parts_.xmppClient->signOut();
  parts_.xmppClient->signIn();
}

void KRMUserClient::invalidateAuthentication() {
  userAccount_->invalidateAuthenticationWithRefreshToken(userAccount_->refreshToken());
}

void KRMUserClient::resetAllData() {
  std::weak_ptr<KRMUserClient> weak = self();
  std::weak_ptr<KRMUserClientRoot> weakRoot = root_;
  queues()->dispatchOnMainQueue([weak, weakRoot] {
    auto client = weak.lock();
    auto root = weakRoot.lock();
    if (client && root) root->resetUserClient(client);
  });
}

void KRMUserClient::sqliteDatabaseHadUnrecoverableError(const std::shared_ptr<KRMSqliteDatabase>& database) {
  if (!database || (database != sqliteChatDatabase_ && database != sqliteKVexoDatabase_)) return;
  auto conversations = parts_.conversationsSyncer;
  queues()->dispatchOnSyncQueue([conversations] {
    if (conversations) conversations->setCanFireObservers(false);
  });
  resetAllData();
}
