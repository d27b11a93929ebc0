/*
 * Runs the ping cycle from a single state: ProcessStart takes an answer, checks the deadline, then
 * sends the next ping if it is due. HandleStanza queues answers for it, and delayed queue messages
 * wake it through OnMessage.
 */
#include "libdrellmobile/xmpp/pingtask.h"

#include <memory>

#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

PingTask::PingTask(XmppTaskParentInterface* parent, drell_base::MessageQueue* message_queue,
                   uint32_t ping_period_millis, uint32_t ping_timeout_millis)
    : XmppTask(parent, HL_SINGLE),
      message_queue_(message_queue),
      ping_period_millis_(ping_period_millis),
      ping_timeout_millis_(ping_timeout_millis),
      next_ping_time_(0),
      ping_response_deadline_(0) {}

// Removes the wake-ups still pending, which would otherwise call OnMessage on a destroyed task.
PingTask::~PingTask() { message_queue_->Clear(this); }

bool PingTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchResponseIq(stanza, Jid(), task_id())) return false;
  if (stanza->Attr(QN_TYPE) != STR_RESULT && stanza->Attr(QN_TYPE) != STR_ERROR) return false;
  QueueStanza(stanza);
  return true;
}

int PingTask::ProcessStart() {
  // There is one deadline field, so a ping must be answered or timed out before the next one
  // overwrites it. Equal values are allowed, as the deadline is checked before sending.
  if (ping_period_millis_ < ping_timeout_millis_) return STATE_ERROR;

  // An answer taken before the deadline check wins, even when the task
  // runs late.
  const XmlElement* stanza = NextStanza();
  if (stanza != nullptr) ping_response_deadline_ = 0;

  uint32_t now = drell_base::Time();
  // A deadline equal to the current time already counts as missed.
  if (ping_response_deadline_ != 0 && !drell_base::TimeIsLater(now, ping_response_deadline_)) {
    SignalTimeout();
    return STATE_ERROR;
  }

  if (next_ping_time_ != 0 && drell_base::TimeIsLater(now, next_ping_time_)) return STATE_BLOCKED;

  std::unique_ptr<XmlElement> stanza_ping(MakeIq(STR_GET, Jid(), task_id()));
  stanza_ping->AddElement(new XmlElement(QN_PING, true));
  SendStanza(stanza_ping.get());

  ping_response_deadline_ = drell_base::TimeAfter(static_cast<int32_t>(ping_timeout_millis_));
  next_ping_time_ = drell_base::TimeAfter(static_cast<int32_t>(ping_period_millis_));
  // A deadline of exactly 0 would read as "none".
  if (ping_response_deadline_ == 0) ping_response_deadline_ = 1;
  if (next_ping_time_ == 0) next_ping_time_ = 1;

  // With a period of 20000 and a time-out of 5000, a ping at 1000 wakes the task at 6000 to check
  // the deadline and at 21000 to ping again. An early wake-up does no harm, because ProcessStart
  // compares the times afresh.
  message_queue_->PostDelayed(static_cast<int>(ping_timeout_millis_), this);
  message_queue_->PostDelayed(static_cast<int>(ping_period_millis_), this);
  return STATE_BLOCKED;
}

void PingTask::OnMessage(drell_base::Message*) { Wake(); }

}  // namespace vesk
