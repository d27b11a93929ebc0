// STUN transactions: a StunRequest owns its request message, retransmits it
// on a back-off schedule until an answer or the time-out, and hands the
// outcome to its subclass. StunTransactionManager holds one owner's requests
// by transaction id, asks the owner to put each transmission on the wire
// (SignalSendPacket) and matches answers to requests.
//
// Everything runs on the manager's thread (the signaling thread); timers are
// delayed messages of that thread's queue.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Platform/Dispatch/Completion.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/stun.h"

namespace corvid {

class StunTransactionManager;

// Result code of a request that got no answer in time.
inline constexpr int kStunRequestTimeoutCode = -2;

class StunRequest : public drell_base::MessageHandler {
 public:
  // Answered once: 0 and the response, the error code (class*100+number,
  // STUN_ERROR_SERVER_ERROR when the error response carries none) and the
  // response, kStunRequestTimeoutCode and null, or - when the request is
  // deleted unanswered - the drop code and null.
  using Completion = plat::Completion<const StunMessage*>;

  StunRequest();
  // Takes ownership of `request`, which gets a fresh transaction id.
  explicit StunRequest(StunMessage* request);
  ~StunRequest() override;

  const std::string& id() const { return msg_->transaction_id(); }
  int type() const { return msg_->type(); }
  const StunMessage* msg() const { return msg_; }
  StunMessage* mutable_msg() { return msg_; }
  StunTransactionManager* manager() { return manager_; }
  int count() const { return count_; }
  bool timeout() const { return timeout_; }
  // Milliseconds since the latest transmission.
  int Elapsed() const;

  // A request sent with MESSAGE-INTEGRITY under `key` accepts only answers
  // that prove the same key (an error answer without integrity, such as a
  // challenge, is still taken).
  void set_integrity_key(const std::string& key) {
    integrity_key_ = key;
    uses_integrity_ = true;
  }
  bool uses_integrity() const { return uses_integrity_; }
  const std::string& integrity_key() const { return integrity_key_; }

  void set_completion(Completion completion) { completion_ = std::move(completion); }

 protected:
  virtual void Prepare(StunMessage* request) { (void)request; }
  virtual void OnResponse(StunMessage* response) { (void)response; }
  virtual void OnErrorResponse(StunMessage* response) { (void)response; }
  virtual void OnTimeout() {}
  // The delay before the next transmission; advances the count and sets the
  // time-out flag after the last one.
  virtual int GetNextDelay();

  int count_;
  bool timeout_;

 private:
  friend class StunTransactionManager;
  void set_manager(StunTransactionManager* manager) { manager_ = manager; }
  void OnMessage(drell_base::Message* pmsg) override;
  void Answer(int code, const StunMessage* response);

  StunTransactionManager* manager_;
  StunMessage* msg_;
  uint32_t tstamp_;
  // Set while a handler runs: the handler may delete the request (or its
  // manager), after which nothing of it may be touched.
  bool* destroyed_ = nullptr;
  bool uses_integrity_ = false;
  std::string integrity_key_;
  Completion completion_;
};

class StunTransactionManager {
 public:
  explicit StunTransactionManager(drell_base::Thread* thread);
  ~StunTransactionManager();
  StunTransactionManager(const StunTransactionManager&) = delete;
  StunTransactionManager& operator=(const StunTransactionManager&) = delete;

  // Takes ownership of the request.
  void Send(StunRequest* request);
  void SendDelayed(StunRequest* request, int delay);
  void Remove(StunRequest* request);
  void Clear();
  bool HasRequest(int msg_type) const;
  size_t size() const { return requests_.size(); }

  // True when the message answered a pending request (which is then done).
  bool CheckResponse(StunMessage* msg);
  bool CheckResponse(const char* data, size_t size);

  drell_base::Thread* thread() { return thread_; }

  // (data, size, request) of every transmission.
  sigslot::signal3<const void*, size_t, StunRequest*> SignalSendPacket;

 private:
  friend class StunRequest;
  bool Match(StunRequest* request, StunMessage* msg, const char* data, size_t size);

  drell_base::Thread* thread_;
  std::map<std::string, StunRequest*> requests_;
};

}  // namespace corvid
