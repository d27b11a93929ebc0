// The user client's account operations: do-not-disturb, chat with
// circles, phone number verification, and making and paging
// conversations.
#include "Model/Source/Implementation/KRMUserClient.h"

#include <algorithm>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMRequestsInOrder.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

using namespace krm_user_client;

// A duration above zero turns do-not-disturb on for that many seconds, zero or less turns it off:
// 3600 sends true with a timeout of 3600, 0 sends false. The account is changed only once the
// server has accepted the choice, so a failed call leaves the stored expiry as it was.
std::shared_ptr<KRCAsyncRequest> KRMUserClient::doNotDisturbForDuration_completionHandler(double durationSeconds,
                                                                                          plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  // The handler is moved away here, so every path below has to answer through reply, which the
  // nested blocks copy from one queue to the next.
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  // The states are compared by order: anything up to and including initializing is refused with 11
  // before a message is built or a block posted.
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  auto setting = CPBClientDndSetting::message();
  setting->setDoNotDisturb(durationSeconds > 0);
  setting->setTimeoutSecs(KRMUnsignedSecondsFromDouble(durationSeconds));
  std::weak_ptr<KRMUserClient> weak = self();
  auto chat = parts_.dorvanChatClient;
  // Made on the first call and kept by the client, so that later calls line up behind earlier
  // ones. The block holds its own reference and does not need the client for it.
  if (!doNotDisturbSends_) doNotDisturbSends_ = KRMRequestsInOrder::init();
  // A second choice made while the first is still on its way is sent only
  // once the first was answered: the server and the stored expiry then
  // both end with the last choice, whatever order the answers would have
  // come in.
  auto sends = doNotDisturbSends_;
  queues()->dispatchOnSyncQueue([weak, chat, setting, durationSeconds, reply, sends] {
    sends->enqueue([weak, chat, setting, durationSeconds, reply](std::function<void()> done) {
      if (!chat) {
        reply(kMissingPartResultCode);
        // Without done the line would stop here, and each later choice would wait behind this one.
        return done();
      }
      chat->setPresenceWithDndSetting_completionHandler(setting, [weak, durationSeconds, reply, done](int32_t code) {
        // The account belongs to the main queue, so the answer is carried there. The reply goes
        // out even when the client is gone or the server refused; only the update is skipped.
        queues()->dispatchOnMainQueue([weak, durationSeconds, reply, code] {
          auto client = weak.lock();
          if (client && code == 0) {
            // Stored before the observers are told, because raising the observation reads the new
            // expiry to start its watch. A negative duration is stored as 0, in line with the
            // false that was sent.
            client->userAccount_->setDoNotDisturbDuration(durationSeconds > 0 ? durationSeconds : 0);
            client->raiseObservationChangedDoNotDisturbState();
          }
          reply(code);
        });
        // Posted after the main queue block and whatever the code was. The next choice is sent
        // only after this, so its own update reaches the main queue behind this one, and a failure
        // does not hold up the line.
        queues()->dispatchOnSyncQueue(done);
      });
    });
  });
  return request;
}

// Only ever switches the setting on. The account's flag, which isChatWithCirclesAccepted reads,
// follows the server's success and is set before the handler is answered.
std::shared_ptr<KRCAsyncRequest> KRMUserClient::enableChatWithCirclesWithCompletionHandler(plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  auto bit = CPBClientConfigurationBit::message();
  bit->setConfigurationBitType(CPBClientConfigurationBitTypeChatWithCirclesAccepted);
  bit->setValue(true);
  std::weak_ptr<KRMUserClient> weak = self();
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([weak, chat, bit, reply] {
    if (!chat) return reply(kMissingPartResultCode);
    chat->setConfigurationBit_completionHandler(bit, [weak, reply](int32_t code, std::shared_ptr<CPBClientSetConfigurationBitResponse>) {
      queues()->dispatchOnMainQueue([weak, reply, code] {
        auto client = weak.lock();
        if (client && code == 0) client->userAccount_->setIsChatWithCirclesAccepted(true);
        reply(code);
      });
    });
  });
  return request;
}

// First of two steps: the context answered here is what the confirming call takes along with the
// code the user enters. Failures found here answer with an empty message instead of null. Nothing
// is stored in the client, so the blocks hold no reference to it.
std::shared_ptr<KRCAsyncRequest> KRMUserClient::verifyPhoneNumber_completionHandler(
    const std::string& phoneNumber,
    plat::Completion<std::shared_ptr<CPBClientPhoneNumberVerificationContext>> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, CPBClientPhoneNumberVerificationContext::message());
    return request;
  }
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([chat, phoneNumber, reply] {
    if (!chat) return reply(kMissingPartResultCode, CPBClientPhoneNumberVerificationContext::message());
    chat->sendStartPhoneVerificationForPhoneNumber_completionHandler(
        phoneNumber, [reply](int32_t code, std::shared_ptr<CPBClientStartPhoneNumberVerificationResponse> response) {
          // A success without a context sent no code (the server's rate
          // limit): a failure, so that no check runs against nothing.
          const bool started = response && response->hasPhoneNumberVerificationContext();
          auto context = started ? response->phoneNumberVerificationContext()
                                 : CPBClientPhoneNumberVerificationContext::message();
          // Code 0 with a context stays 0, code 0 without one becomes 5, and a failure such as 8
          // is passed on unchanged.
          reply(code == 0 && !started ? kVerificationNotStartedResultCode : code, context);
        });
  });
  return request;
}

// Second step: the number is recorded as verified only after the server answers 0. It is stored
// exactly as passed, with no conversion here, so the caller supplies it in the form the account is
// to keep.
std::shared_ptr<KRCAsyncRequest>
KRMUserClient::confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
    const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
    const std::string& confirmationCode, plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  std::weak_ptr<KRMUserClient> weak = self();
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([weak, chat, phoneNumber, context, confirmationCode, reply] {
    if (!chat) return reply(kMissingPartResultCode);
    chat->sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
        phoneNumber, context, confirmationCode,
        [weak, phoneNumber, reply](int32_t code, std::shared_ptr<CPBClientFinishPhoneNumberVerificationResponse>) {
          queues()->dispatchOnMainQueue([weak, phoneNumber, reply, code] {
            auto client = weak.lock();
            if (client && code == 0) client->userAccount_->setVerifiedE164PhoneNumber(phoneNumber);
            reply(code);
          });
        });
  });
  return request;
}

// The entities are copied into the block, since the caller's vector may be gone when the sync
// queue gets to it. The syncer answers the reply directly, as no account state has to change
// first.
std::shared_ptr<KRCAsyncRequest> KRMUserClient::createConversationWithInvitedEntities_forceCreate_completionHandler(
    const std::vector<KRMEntityRef>& entities, bool forceCreate,
    plat::Completion<std::shared_ptr<KRMConversation>> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, nullptr);
    return request;
  }
  auto conversations = parts_.conversationsSyncer;
  queues()->dispatchOnSyncQueue([conversations, entities, forceCreate, reply] {
    if (!conversations) return reply(kMissingPartResultCode, nullptr);
    conversations->createConversationWithInvitedEntities_forceCreate_completionHandler(entities, forceCreate, reply);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
    const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
    KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto reply = KRMQueryReplyForAsyncRequest(request, std::move(handler));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, {});
    return request;
  }
  // Timed per group; only a query that worked counts.
  auto root = root_.lock();
  // With the root gone or no analytics the query still runs, just untimed.
  auto analytics = root ? root->modelAnalytics() : nullptr;
  // A negative group is timed as operation 0, because casting -1 would give 4294967295. The query
  // itself still receives the group unclamped.
  const uint32_t operation = static_cast<uint32_t>(std::max(group, 0));
  // Started before the block is posted, so the measured time includes the wait for the sync queue.
  auto token = analytics ? analytics->recordStartOfTimedPerformanceOperation(operation) : nullptr;
  // Takes over reply, which must not be used below this point: later answers, the missing part's
  // included, go through timed.
  KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>> timed(
      [analytics, operation, token, reply = std::move(reply)](int32_t code,
                                                             std::vector<std::shared_ptr<KRMConversation>> found) mutable {
        if (code == 0 && analytics) analytics->recordEndOfTimedPerformanceOperation_recordToken(operation, token);
        reply(code, std::move(found));
      });
  auto conversations = parts_.conversationsSyncer;
  // The block has to be mutable for timed to be moved on to the syncer; in a const block the
  // capture could not be moved from.
  queues()->dispatchOnSyncQueue([conversations, sortId, group, queryType, maxResults, timed = std::move(timed)]() mutable {
    if (!conversations) return timed(kMissingPartResultCode, {});
    conversations->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(sortId, group, queryType,
                                                                                                 maxResults, std::move(timed));
  });
  return request;
}
