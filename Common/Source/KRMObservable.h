// The base of the observable model objects (root, user client,
// conversation, person, calls). It keeps its observers weakly, newest
// first, and tells them on the callback queue: the list is read when the
// message is delivered, observers released by then are skipped, and an
// observer may remove itself while it is being told.
//
// Observer interfaces derive (virtually) from KRMObserver and give every
// message an empty default body, so "the observers that answer a message"
// are those that implement the interface.
//
// Owned by std::shared_ptr (a message keeps the observable alive until it
// is delivered). Observers are added and removed on the main queue and the
// list is walked on the callback queue; outside tests those are one and the
// same queue, so the list needs no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/Source/KRCWeakLinkedList.h"

class KRMObservable;

class KRMObserver {
 public:
  virtual ~KRMObserver() = default;
  // The observable had an error; `publicResultCode` is a public code.
  virtual void observable_hadError(const std::shared_ptr<KRMObservable>& /*observable*/, int32_t /*publicResultCode*/) {}
  virtual void observable_hadError_errorMessage(const std::shared_ptr<KRMObservable>& /*observable*/,
                                                int32_t /*publicResultCode*/, const std::string& /*errorMessage*/) {}
};

class KRMObservable : public std::enable_shared_from_this<KRMObservable> {
 public:
  using ObserverBlock = std::function<void(const std::shared_ptr<KRMObserver>& observer)>;

  virtual ~KRMObservable();
  KRMObservable(const KRMObservable&) = delete;
  KRMObservable& operator=(const KRMObservable&) = delete;

  // At the head of the list; adding an observer twice gives two entries.
  void addObserver(const std::shared_ptr<KRMObserver>& observer);
  // Removes the newest entry of the observer.
  void removeObserver(const std::shared_ptr<KRMObserver>& observer);
  void clearAllObservers();

  // `block` for every live observer, newest first, on the callback queue.
  void dispatchToAllObservers(ObserverBlock block);
  // The same for the observers that implement the interface `Protocol`.
  template <class Protocol>
  void dispatchToObserversWithProtocol(std::function<void(const std::shared_ptr<Protocol>& observer)> block) {
    dispatchToAllObservers([block = std::move(block)](const std::shared_ptr<KRMObserver>& observer) {
      if (auto conforming = std::dynamic_pointer_cast<Protocol>(observer)) block(conforming);
    });
  }
  // observable_hadError with the public code of `modelResultCode`.
  void dispatchErrorToObservers(int32_t modelResultCode);
  void dispatchErrorToObservers_errorMessage(int32_t modelResultCode, const std::string& errorMessage);

 protected:
  KRMObservable();

 private:
  void tellObservers(const ObserverBlock& block) const;

  std::shared_ptr<KRCWeakLinkedList<KRMObserver>> observerList_;
};
