// Per-participant states kept in the items of a call room's node: one item
// per participant pair whose state differs from the default. A state client
// publishes the user's own changes (an item, or a retraction for the
// default) and turns each item or retraction it receives into a change with
// the old and the new value. Several state clients share one PubSubClient;
// each reads only the items carrying its own state element.
//
// Owned by the call room's client; signaling thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libdrellmobile/base/qname.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/pubsubclient.h"

namespace vesk {

template <typename C>
struct PubSubStateChange {
  std::string publisher_nick;
  std::string published_nick;
  C old_state;
  C new_state;
};

class PubSubStateKeySerializer {
 public:
  virtual ~PubSubStateKeySerializer() {}
  virtual std::string GetKey(const std::string& publisher_nick, const std::string& published_nick) = 0;
};

class PublishedNickKeySerializer : public PubSubStateKeySerializer {
 public:
  std::string GetKey(const std::string& publisher_nick, const std::string& published_nick) override;
};

class PublisherAndPublishedNicksKeySerializer : public PubSubStateKeySerializer {
 public:
  std::string GetKey(const std::string& publisher_nick, const std::string& published_nick) override;
};

template <typename C>
class PubSubStateSerializer {
 public:
  virtual ~PubSubStateSerializer() {}
  virtual XmlElement* Write(const QName& state_name, const C& state) = 0;
  virtual void Parse(const XmlElement* state_elem, C* state_out) = 0;
};

class BoolStateSerializer : public PubSubStateSerializer<bool> {
 public:
  XmlElement* Write(const QName& state_name, const bool& state) override;
  void Parse(const XmlElement* state_elem, bool* state_out) override;
};

// The resource of an item's "publisher" JID, or empty. False when the item
// was published by someone outside the room that hosts the node: such an
// item must not speak for a room member.
bool PublisherNickOfItem(const XmlElement* item, const Jid& room, std::string* nick);

template <typename C>
class PubSubStateClient : public sigslot::has_slots<> {
 public:
  // Takes ownership of the serializers; `client` must outlive this object.
  PubSubStateClient(const std::string& publisher_nick, PubSubClient* client, const QName& state_name, C default_state,
                    PubSubStateKeySerializer* key_serializer, PubSubStateSerializer<C>* state_serializer)
      : publisher_nick_(publisher_nick),
        client_(client),
        state_name_(state_name),
        default_state_(default_state),
        key_serializer_(key_serializer),
        state_serializer_(state_serializer) {
    client_->SignalItemsReceived.connect(this, &PubSubStateClient<C>::OnItems);
    client_->SignalPublished.connect(this, &PubSubStateClient<C>::OnPublish);
    client_->SignalPublishFailed.connect(this, &PubSubStateClient<C>::OnPublishError);
    client_->SignalRetracted.connect(this, &PubSubStateClient<C>::OnRetract);
    client_->SignalRetractFailed.connect(this, &PubSubStateClient<C>::OnRetractError);
  }
  ~PubSubStateClient() override {}

  sigslot::signal1<const PubSubStateChange<C>&> SignalStateChange;
  sigslot::signal2<const std::string&, const XmlElement*> SignalStatePublished;
  sigslot::signal3<const std::string&, const XmlElement*, const XmlElement*> SignalStatePublishFailed;

  virtual void Publish(const std::string& published_nick, const C& state, std::string* task_id_out) {
    std::string key = key_serializer_->GetKey(publisher_nick_, published_nick);
    std::string itemid = state_name_.LocalPart() + ":" + key;
    if (StatesEqual(state, default_state_)) {
      client_->RetractItem(itemid, task_id_out);
    } else {
      XmlElement* state_elem = state_serializer_->Write(state_name_, state);
      state_elem->AddAttr(QN_NICK, published_nick);
      client_->PublishItem(itemid, state_elem, task_id_out);
    }
  }

 protected:
  virtual bool ParseStateItem(const PubSubItem& item, std::string* published_nick_out,
                              std::string* publisher_nick_out, C* state_out) {
    const XmlElement* state_elem = item.element->FirstNamed(state_name_);
    if (state_elem == nullptr) return false;
    PublisherNickOfItem(item.element, client_->pubsubjid(), publisher_nick_out);
    *published_nick_out = state_elem->Attr(QN_NICK);
    state_serializer_->Parse(state_elem, state_out);
    return true;
  }

  virtual bool StatesEqual(const C& state1, const C& state2) { return state1 == state2; }

  PubSubClient* client() { return client_; }
  const std::string& publisher_nick() const { return publisher_nick_; }

 private:
  void OnItems(PubSubClient*, const std::vector<PubSubItem>& items) {
    for (const PubSubItem& item : items) OnItem(item);
  }

  void OnItem(const PubSubItem& item) {
    // An item someone outside the room published is neither a state nor a
    // retraction of one.
    std::string outsider;
    if (!PublisherNickOfItem(item.element, client_->pubsubjid(), &outsider)) return;
    std::string published_nick;
    std::string publisher_nick;
    C new_state = default_state_;
    bool has_state = ParseStateItem(item, &published_nick, &publisher_nick, &new_state);
    if (has_state) {
      items_[item.item_id] = std::make_pair(published_nick, publisher_nick);
    } else {
      auto known = items_.find(item.item_id);
      if (known == items_.end()) return;
      published_nick = known->second.first;
      publisher_nick = known->second.second;
      items_.erase(known);
      new_state = default_state_;
    }

    std::string key = key_serializer_->GetKey(publisher_nick, published_nick);
    C old_state = default_state_;
    auto current = states_.find(key);
    if (current != states_.end()) {
      old_state = current->second;
    } else if (!has_state) {
      return;
    }
    if (StatesEqual(new_state, old_state)) return;

    if (!has_state || StatesEqual(new_state, default_state_)) {
      states_.erase(key);
    } else {
      states_[key] = new_state;
    }
    PubSubStateChange<C> change;
    change.publisher_nick = publisher_nick;
    change.published_nick = published_nick;
    change.old_state = old_state;
    change.new_state = new_state;
    SignalStateChange(change);
  }

  void OnPublish(PubSubClient*, const std::string& task_id, const XmlElement* item) {
    SignalStatePublished(task_id, item);
  }
  void OnPublishError(PubSubClient*, const std::string& task_id, const XmlElement* item, const XmlElement* stanza) {
    SignalStatePublishFailed(task_id, item, stanza);
  }
  void OnRetract(PubSubClient*, const std::string& task_id) { SignalStatePublished(task_id, nullptr); }
  void OnRetractError(PubSubClient*, const std::string& task_id, const XmlElement* stanza) {
    SignalStatePublishFailed(task_id, nullptr, stanza);
  }

  std::string publisher_nick_;
  PubSubClient* client_;  // not owned; outlives this object
  const QName state_name_;
  const C default_state_;
  const std::unique_ptr<PubSubStateKeySerializer> key_serializer_;
  const std::unique_ptr<PubSubStateSerializer<C>> state_serializer_;
  // key -> state, for participants whose state is not the default
  std::map<std::string, C> states_;
  // item id -> (published nick, publisher nick), to resolve retractions
  std::map<std::string, std::pair<std::string, std::string>> items_;
};

// The presenter state: an item per presenter, named by its nick, with a
// "presenter" and a "presentation-item" element; it is republished rather
// than retracted, and every item counts as a change.
class PresenterStateClient : public PubSubStateClient<bool> {
 public:
  PresenterStateClient(const std::string& publisher_nick, PubSubClient* client, const QName& state_name,
                       bool default_state);

  void Publish(const std::string& published_nick, const bool& state, std::string* task_id_out) override;

 protected:
  bool ParseStateItem(const PubSubItem& item, std::string* published_nick_out, std::string* publisher_nick_out,
                      bool* state_out) override;
  bool StatesEqual(const bool&, const bool&) override { return false; }
};

}  // namespace vesk
