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

namespace {

// The end is a wall-clock time, and a delay runs on the monotonic clock,
// which stands still while the machine sleeps and ignores a clock that is
// set: the end is looked at again at least this often.
constexpr double kDoNotDisturbWallClockCheckSeconds = 60;

double secondsUntil(const plat::Date& end) {
  return end.timeIntervalSince1970() - plat::Date::now().timeIntervalSince1970();
}

// Tells the client's observers again just after the end it has now, by
// the wall clock. A watch whose end was replaced stops: the change that
// replaced it started its own.
void watchDoNotDisturbEnd(const std::shared_ptr<KRMUserClient>& client) {
  const plat::Date end = client->doNotDisturbLocalExpirationTimestamp();
  const double remaining = secondsUntil(end);
  if (!std::isfinite(remaining) || remaining <= 0) return;
  // Whole seconds plus one, so that the end has passed when it is told.
  const double wait = std::min(std::trunc(remaining) + 1.0, kDoNotDisturbWallClockCheckSeconds);
  std::weak_ptr<KRMUserClient> weak = client;
  queues()->dispatchAfterDelay_onMainQueue(static_cast<int64_t>(wait * 1e9), [weak, end] {
    auto client = weak.lock();
    if (!client) return;
    const plat::Date now = client->doNotDisturbLocalExpirationTimestamp();
    if (now.timeIntervalSince1970() != end.timeIntervalSince1970()) return;
    if (secondsUntil(end) > 0) {
      watchDoNotDisturbEnd(client);
    } else {
      client->raiseObservationChangedDoNotDisturbState();
    }
  });
}

}  // namespace

void KRMUserClient::raiseObservationChangedDoNotDisturbState() {
  // Told again just after the expiry, so the screens can drop the badge.
  if (userAccount_) watchDoNotDisturbEnd(self());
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
