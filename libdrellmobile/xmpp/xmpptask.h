// The base of every XMPP protocol step beyond the login. A task registers
// with the engine as a stanza handler at a level, queues the stanzas it
// claims, and processes them when the task runner steps it (never inside the
// routing call). XmppTaskParentInterface lets any task be the parent of
// further tasks, all of which reach the same client.
//
// Owned by the task tree (the runner deletes finished tasks); signaling
// thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/task.h"
#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/xmppengine.h"

namespace vesk {

class XmlElement;
class XmppTask;

class XmppClientInterface {
 public:
  XmppClientInterface() {}
  virtual ~XmppClientInterface() {}

  virtual XmppEngine::State GetState() const = 0;
  virtual const Jid& jid() const = 0;
  virtual std::string NextId() = 0;
  virtual XmppReturnStatus SendStanza(const XmlElement* stanza) = 0;
  virtual XmppReturnStatus SendStanzaError(const XmlElement* original_stanza, XmppStanzaError error_code,
                                           const std::string& message) = 0;
  virtual XmppReturnStatus AddXmppTask(XmppTask* task, XmppHandlerLevel level) = 0;
  virtual XmppReturnStatus RemoveXmppTask(XmppTask* task) = 0;

  sigslot::signal0<> SignalDisconnected;
};

class XmppTaskParentInterface : public drell_base::Task {
 public:
  explicit XmppTaskParentInterface(drell_base::TaskParent* parent) : Task(parent) {}
  virtual XmppClientInterface* GetClient() = 0;
};

class XmppTaskBase : public XmppTaskParentInterface {
 public:
  explicit XmppTaskBase(XmppTaskParentInterface* parent) : XmppTaskParentInterface(parent), parent_(parent) {}
  XmppClientInterface* GetClient() override { return parent_->GetClient(); }

 protected:
  XmppTaskParentInterface* parent_;
};

class XmppTask : public XmppTaskBase, public XmppStanzaHandler, public sigslot::has_slots<> {
 public:
  XmppTask(XmppTaskParentInterface* parent, XmppHandlerLevel level = HL_NONE);
  ~XmppTask() override;

  std::string task_id() const { return id_; }
  void set_task_id(const std::string& id) { id_ = id; }

  // The handler part forwards to the task's own HandleStanza.
  bool HandleStanza(const XmlElement*) override { return false; }

 protected:
  XmppReturnStatus SendStanza(const XmlElement* stanza);
  XmppReturnStatus SendStanzaError(const XmlElement* element_original, XmppStanzaError code,
                                   const std::string& text);

  void Stop() override;
  virtual void OnDisconnect();
  virtual void QueueStanza(const XmlElement* stanza);
  const XmlElement* NextStanza();

  bool MatchStanzaFrom(const XmlElement* stanza, const Jid& match_jid);
  bool MatchResponseIq(const XmlElement* stanza, const Jid& to, const std::string& task_id);

  static XmlElement* MakeIq(const std::string& type, const Jid& to, const std::string& id);

 private:
  void StopImpl();

  bool stopped_;
  std::deque<std::unique_ptr<XmlElement>> stanza_queue_;
  std::unique_ptr<XmlElement> next_stanza_;
  std::string id_;
};

}  // namespace vesk
