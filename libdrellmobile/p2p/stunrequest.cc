#include "libdrellmobile/p2p/stunrequest.h"

#include <memory>
#include <vector>

#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/timeutils.h"

namespace corvid {

namespace {
enum { MSG_STUN_SEND = 1 };
const int kMaxSends = 9;
const int kMaxBackoffDelayMs = 1600;
}  // namespace

StunRequest::StunRequest() : StunRequest(new StunMessage()) {}

StunRequest::StunRequest(StunMessage* request)
    : count_(0), timeout_(false), manager_(nullptr), msg_(request), tstamp_(0) {
  msg_->SetTransactionID(drell_base::CreateRandomString(kStunTransactionIdLength));
}

StunRequest::~StunRequest() {
  if (destroyed_) *destroyed_ = true;
  if (manager_) {
    manager_->Remove(this);
    manager_->thread_->Clear(this);
  }
  delete msg_;
  // An unanswered completion answers its drop code here, after the request
  // has left its manager.
}

int StunRequest::Elapsed() const { return drell_base::TimeSince(tstamp_); }

int StunRequest::GetNextDelay() {
  int delay = (1 << count_) <= 16 ? (100 << count_) : kMaxBackoffDelayMs;
  ++count_;
  if (count_ == kMaxSends) timeout_ = true;
  return delay;
}

void StunRequest::Answer(int code, const StunMessage* response) {
  if (completion_) completion_(code, response);
}

void StunRequest::OnMessage(drell_base::Message* pmsg) {
  if (pmsg->message_id != MSG_STUN_SEND || !manager_) return;
  if (timeout_) {
    bool destroyed = false;
    destroyed_ = &destroyed;
    OnTimeout();
    if (destroyed) return;
    Answer(kStunRequestTimeoutCode, nullptr);
    if (destroyed) return;
    destroyed_ = nullptr;
    delete this;
    return;
  }
  tstamp_ = drell_base::Time();
  drell_base::ByteBuffer buf;
  msg_->Write(&buf);
  manager_->SignalSendPacket(buf.Data(), buf.Length(), this);
  manager_->thread_->PostDelayed(GetNextDelay(), this, MSG_STUN_SEND);
}

StunTransactionManager::StunTransactionManager(drell_base::Thread* thread) : thread_(thread) {}

StunTransactionManager::~StunTransactionManager() { Clear(); }

void StunTransactionManager::Send(StunRequest* request) { SendDelayed(request, 0); }

void StunTransactionManager::SendDelayed(StunRequest* request, int delay) {
  request->set_manager(this);
  if (request->msg_->type() == 0) request->Prepare(request->msg_);
  auto it = requests_.find(request->id());
  if (it != requests_.end() && it->second != request) {
    // Same id twice: the newer one takes the slot; the older one lives on
    // unmatched until its own time-out deletes it.
    it->second = request;
  } else {
    requests_[request->id()] = request;
  }
  thread_->PostDelayed(delay, request, MSG_STUN_SEND);
}

void StunTransactionManager::Remove(StunRequest* request) {
  auto it = requests_.find(request->id());
  if (it != requests_.end() && it->second == request) {
    requests_.erase(it);
    thread_->Clear(request);
  }
}

void StunTransactionManager::Clear() {
  std::vector<StunRequest*> requests;
  for (auto& entry : requests_) requests.push_back(entry.second);
  for (StunRequest* request : requests) delete request;
  requests_.clear();
}

bool StunTransactionManager::HasRequest(int msg_type) const {
  for (const auto& entry : requests_) {
    if (entry.second->type() == msg_type) return true;
  }
  return false;
}

bool StunTransactionManager::Match(StunRequest* request, StunMessage* msg, const char* data, size_t size) {
  bool success = msg->type() == GetStunSuccessResponseType(request->type());
  bool error = msg->type() == GetStunErrorResponseType(request->type());
  if (!success && !error) return false;
  if (request->uses_integrity() && data) {
    // An answer to an authenticated request must prove the same key; a
    // forged or stray message with the right id is ignored and the request
    // keeps running. Challenges (error answers without integrity) pass.
    bool has_integrity = StunMessage::HasMessageIntegrity(data, size);
    if ((success || has_integrity) &&
        !StunMessage::ValidateMessageIntegrity(data, size, request->integrity_key())) {
      return false;
    }
  }
  bool destroyed = false;
  request->destroyed_ = &destroyed;
  if (success) {
    request->OnResponse(msg);
    if (!destroyed) request->Answer(0, msg);
  } else {
    request->OnErrorResponse(msg);
    const StunErrorCodeAttribute* code = msg->GetErrorCode();
    if (!destroyed) request->Answer(code ? code->code() : STUN_ERROR_SERVER_ERROR, msg);
  }
  if (destroyed) return true;
  request->destroyed_ = nullptr;
  delete request;
  return true;
}

bool StunTransactionManager::CheckResponse(StunMessage* msg) {
  auto it = requests_.find(msg->transaction_id());
  if (it == requests_.end()) return false;
  return Match(it->second, msg, nullptr, 0);
}

bool StunTransactionManager::CheckResponse(const char* data, size_t size) {
  if (size < kStunHeaderSize) return false;
  std::string id(data + 8, kStunTransactionIdLength);
  auto it = requests_.find(id);
  if (it == requests_.end()) return false;
  StunRequest* request = it->second;
  std::unique_ptr<StunMessage> response(request->msg_->CreateNew());
  drell_base::ByteBuffer buf(data, size);
  if (!response->Read(&buf)) return false;
  if (response->transaction_id() != id) return false;
  return Match(request, response.get(), data, size);
}

}  // namespace corvid
