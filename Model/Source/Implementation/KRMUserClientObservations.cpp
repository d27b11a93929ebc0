// What the user client tells its observers and the root's.
#include "Model/Source/Implementation/KRMUserClient.h"

#include <algorithm>
#include <cmath>

#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"

using namespace krm_user_client;

void KRMUserClient::raiseObservationChangedStateFrom(int32_t oldState) {
  tellObservers(&KRMUserClientObserver::userClient_didChangeStateFrom, oldState);
  if (auto root = root_.lock()) root->raiseObservationUserClient_changedStateFrom(self(), oldState);
}

void KRMUserClient::raiseObservationChangedDoNotDisturbState() {
  const double remaining = userAccount_->doNotDisturbLocalExpirationTimestamp().timeIntervalSince1970() -
                           plat::Date::now().timeIntervalSince1970();
  const double wholeSeconds = std::trunc(remaining);
  if (std::isfinite(wholeSeconds) && wholeSeconds > 0) {
    // Told again just after the expiry, so the screens can drop the badge.
    const double capped = std::min(wholeSeconds, 9.0e9);  // keeps the nanoseconds inside 64 bits
    const int64_t delay = static_cast<int64_t>(capped) * 1000000000LL + 1000000000LL;
    std::weak_ptr<KRMUserClient> weak = self();
    queues()->dispatchAfterDelay_onMainQueue(delay, [weak] {
      if (auto client = weak.lock()) client->raiseObservationChangedDoNotDisturbState();
    });
  }
  tellObservers(&KRMUserClientObserver::userClientDidChangeDoNotDisturbState);
}

void KRMUserClient::updateAndRaiseObservationIsConversationSyncOngoing(bool ongoing) {
  std::weak_ptr<KRMUserClient> weak = self();
  queues()->dispatchOnMainQueue([weak, ongoing] {
    if (auto client = weak.lock()) client->isConversationSyncOngoing_ = ongoing;
  });
  tellObservers(&KRMUserClientObserver::userClientDidChangeIsConversationSyncOngoing);
}

void KRMUserClient::raiseObservationReceivedNewConversation(const std::shared_ptr<KRMConversation>& conversation) {
  tellObservers(&KRMUserClientObserver::userClient_receivedNewConversation, conversation);
  if (auto root = root_.lock()) root->raiseObservationReceivedNewConversation(conversation);
}

void KRMUserClient::raiseObservationLeftConversation(const std::shared_ptr<KRMConversation>& conversation) {
  tellObservers(&KRMUserClientObserver::userClient_leftConversation, conversation);
  if (auto root = root_.lock()) root->raiseObservationLeftConversation(conversation);
}

void KRMUserClient::raiseObservationPrunedConversation(const std::shared_ptr<KRMConversation>& conversation) {
  tellObservers(&KRMUserClientObserver::userClient_prunedConversation, conversation);
  if (auto root = root_.lock()) root->raiseObservationPrunedConversation(conversation);
}

void KRMUserClient::raiseObservationConversationChangedMetadata(const std::shared_ptr<KRMConversation>& conversation) {
  tellObservers(&KRMUserClientObserver::userClient_conversationChangedMetadata, conversation);
  if (auto root = root_.lock()) root->raiseObservationConversationChangedMetadata(conversation);
}

void KRMUserClient::raiseObservationMergedConversation(const std::shared_ptr<KRMConversation>& conversation) {
  tellObservers(&KRMUserClientObserver::userClient_mergedConversation, conversation);
  if (auto root = root_.lock()) root->raiseObservationMergedConversation(conversation);
}

void KRMUserClient::raiseObservationReceivedNewEvent(const std::shared_ptr<KRMConversationEvent>& event) {
  tellObservers(&KRMUserClientObserver::userClient_receivedNewEvent, event);
  if (auto root = root_.lock()) root->raiseObservationReceivedNewEvent(event);
}

void KRMUserClient::raiseObservationEventChanged(const std::shared_ptr<KRMConversationEvent>& event) {
  tellObservers(&KRMUserClientObserver::userClient_eventChanged, event);
  if (auto root = root_.lock()) root->raiseObservationEventChanged(event);
}

void KRMUserClient::raiseObservationEventWasPruned(const std::shared_ptr<KRMConversationEvent>& event) {
  tellObservers(&KRMUserClientObserver::userClient_eventWasPruned, event);
  if (auto root = root_.lock()) root->raiseObservationEventWasPruned(event);
}

void KRMUserClient::raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(const std::string& obfuscatedTerrelId) {
  std::weak_ptr<KRMUserClient> weak = self();
  auto tell = [weak](int32_t code, std::shared_ptr<void> entity) {
    auto client = weak.lock();
    if (code != 0 || !entity || !client) return;
    client->tellObservers(&KRMUserClientObserver::userClient_locallyChangedBlockedForEntity, entity);
  };
  // Only what the caches hold: a person no cache knows is on no screen.
  if (parts_.vexoSyncer) {
    parts_.vexoSyncer->vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(obfuscatedTerrelId, true, tell);
  }
  if (parts_.personsSyncer) {
    parts_.personsSyncer->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
        KRMPersonId(obfuscatedTerrelId), false, true, tell);
  }
}

void KRMUserClient::receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>& tavlo, int32_t state) {
  tellObservers(&KRMUserClientObserver::userClient_tavlo_changedConnectionState, tavlo, state);
  if (auto root = root_.lock()) root->receivedTavlo_connectionStateChange(tavlo, state);
}
