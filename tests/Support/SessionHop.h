// A signalling hop between session managers that stands in for the XMPP
// server: it stamps "from", gives each request an id, delivers requests to
// the manager of their "to" address and carries results and errors back to
// the sender's manager. Stanzas wait in a queue until Deliver, so a test
// decides when the other side hears of them; results may be held back
// while requests still go, as a slow server may.
//
// Single-threaded: the test's thread, which is the managers' signaling thread.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmessages.h"
#include "libdrellmobile/xmpp/constants.h"

namespace rellix::test {

struct Wire {
  std::string from;
  std::unique_ptr<vesk::XmlElement> stanza;
  bool injected = false;  // no manager waits for its reply
};

class SessionHop : public sigslot::has_slots<> {
 public:
  // `jid` is the party's address: stamped as "from" on what it sends and
  // matched against "to" on delivery.
  void Join(corvid::SessionManager* manager, const std::string& jid) {
    parties_[manager] = jid;
    manager->SignalOutgoingMessage.connect(this, &SessionHop::OnOutgoing);
  }
  void OnOutgoing(corvid::SessionManager* manager, const vesk::XmlElement* stanza) {
    Wire w{parties_[manager], std::make_unique<vesk::XmlElement>(*stanza)};
    w.stanza->SetAttr(vesk::QN_FROM, w.from);
    if (!w.stanza->HasAttr(vesk::QN_ID)) w.stanza->SetAttr(vesk::QN_ID, std::to_string(++next_id_));
    log.push_back(std::make_unique<vesk::XmlElement>(*w.stanza));
    queue_.push_back(std::move(w));
  }
  // Puts a stanza on the wire as if `from` had sent it.
  void Inject(const std::string& from, vesk::XmlElement* stanza) {
    Wire w{from, std::unique_ptr<vesk::XmlElement>(stanza), true};
    w.stanza->SetAttr(vesk::QN_FROM, from);
    if (!w.stanza->HasAttr(vesk::QN_ID)) w.stanza->SetAttr(vesk::QN_ID, std::to_string(++next_id_));
    log.push_back(std::make_unique<vesk::XmlElement>(*w.stanza));
    queue_.push_back(std::move(w));
  }
  // While held, results wait; let go, they come first at the next Deliver.
  void HoldResults(bool hold) {
    hold_results_ = hold;
    if (hold) return;
    while (!held_.empty()) {
      queue_.push_front(std::move(held_.back()));
      held_.pop_back();
    }
  }
  void Deliver() {
    while (!queue_.empty()) {
      Wire w = std::move(queue_.front());
      queue_.pop_front();
      corvid::SessionManager* to = Find(w.stanza->Attr(vesk::QN_TO));
      const std::string type = w.stanza->Attr(vesk::QN_TYPE);
      if (hold_results_ && type == "result") {
        held_.push_back(std::move(w));
        continue;
      }
      if (type == "set") {
        if (!w.injected) pending_[w.stanza->Attr(vesk::QN_ID)] = std::make_unique<vesk::XmlElement>(*w.stanza);
        if (to != nullptr && to->IsSessionMessage(w.stanza.get())) to->OnIncomingMessage(w.stanza.get());
        continue;
      }
      auto it = pending_.find(w.stanza->Attr(vesk::QN_ID));
      if (it == pending_.end() || to == nullptr) continue;
      std::unique_ptr<vesk::XmlElement> orig = std::move(it->second);
      pending_.erase(it);
      if (type == "result") {
        to->OnIncomingResponse(orig.get(), w.stanza.get());
      } else {
        to->OnFailedSend(orig.get(), w.stanza.get());
      }
    }
  }
  // Stanzas of the log sent by `from` whose action (or type) is `what`.
  std::vector<const vesk::XmlElement*> Sent(const std::string& from, const std::string& what) const {
    std::vector<const vesk::XmlElement*> out;
    for (const auto& s : log) {
      if (s->Attr(vesk::QN_FROM) != from) continue;
      const vesk::XmlElement* jingle = s->FirstNamed(corvid::QN_JINGLE);
      // Error replies carry a copy of the request's children: go by type first.
      std::string type = s->Attr(vesk::QN_TYPE);
      std::string action = type == "set" && jingle != nullptr ? jingle->Attr(vesk::QName("", "action")) : type;
      if (action == what) out.push_back(s.get());
    }
    return out;
  }
  static std::string ErrorText(const vesk::XmlElement* reply) {
    const vesk::XmlElement* error = reply->FirstNamed(vesk::QN_ERROR);
    return error == nullptr ? "" : error->TextNamed(vesk::QN_STANZA_TEXT);
  }

  std::vector<std::unique_ptr<vesk::XmlElement>> log;

 private:
  corvid::SessionManager* Find(const std::string& jid) {
    for (auto& entry : parties_) {
      if (entry.second == jid) return entry.first;
    }
    return nullptr;
  }
  std::map<corvid::SessionManager*, std::string> parties_;
  std::deque<Wire> queue_;
  std::deque<Wire> held_;
  bool hold_results_ = false;
  std::map<std::string, std::unique_ptr<vesk::XmlElement>> pending_;
  int next_id_ = 0;
};

}  // namespace rellix::test
