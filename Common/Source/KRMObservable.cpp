/*
 * Sends messages to observers through the callback queue. The error methods translate the code and
 * wrap it in a block, dispatchToAllObservers queues that block, and tellObservers runs it for the
 * list's live entries.
 */
#include "Common/Source/KRMObservable.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"

KRMObservable::KRMObservable()
    : observerList_(KRCWeakLinkedList<KRMObserver>::initForThread(KRCThreadAffinityMain)) {}

KRMObservable::~KRMObservable() = default;

void KRMObservable::addObserver(const std::shared_ptr<KRMObserver>& observer) {
  if (observer) observerList_->addObject(observer);
}

void KRMObservable::removeObserver(const std::shared_ptr<KRMObserver>& observer) {
  if (observer) observerList_->removeFirstObject(observer);
}

void KRMObservable::clearAllObservers() { observerList_->removeAllObjects(); }

void KRMObservable::dispatchToAllObservers(ObserverBlock block) {
  // Calling an empty std::function would throw std::bad_function_call during delivery.
  if (!block) return;
  // An observable that is not shared-owned (or is being destroyed) has no
  // one left to tell.
  auto self = weak_from_this().lock();
  if (!self) return;
  KRCSharedAsyncQueues()->dispatchOnCallbackQueue(
      [self = std::move(self), block = std::move(block)] { self->tellObservers(block); });
}

void KRMObservable::tellObservers(const ObserverBlock& block) const {
  // A removed node keeps its next pointer, so the walk goes on after an
  // observer took itself off the list.
  for (auto node = observerList_->head(); node; node = node->nextNode()) {
    // The strong reference lasts through the call, so an observer is not destroyed while it is
    // being told.
    if (auto observer = node->wrappedObject()) block(observer);
  }
}

void KRMObservable::dispatchErrorToObservers(int32_t modelResultCode) {
  const int32_t publicCode = KRMPublicResultCode(modelResultCode);
  // Unlike shared_from_this, this does not throw when no shared_ptr owns the object;
  // dispatchToAllObservers then returns without queueing. During delivery the lock succeeds,
  // because the queued closure holds its own strong reference.
  auto self = weak_from_this();
  dispatchToAllObservers([self, publicCode](const std::shared_ptr<KRMObserver>& observer) {
    if (auto observable = self.lock()) observer->observable_hadError(observable, publicCode);
  });
}

void KRMObservable::dispatchErrorToObservers_errorMessage(int32_t modelResultCode, const std::string& errorMessage) {
  const int32_t publicCode = KRMPublicResultCode(modelResultCode);
  auto self = weak_from_this();
  dispatchToAllObservers([self, publicCode, errorMessage](const std::shared_ptr<KRMObserver>& observer) {
    if (auto observable = self.lock()) observer->observable_hadError_errorMessage(observable, publicCode, errorMessage);
  });
}
