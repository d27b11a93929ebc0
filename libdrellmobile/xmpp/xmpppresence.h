// One presence stanza with typed accessors, kept per room member by the
// chat-room module and handed to the call model.
//
// Owned by whoever keeps it; used on the signaling thread.
#pragma once

#include <memory>
#include <string>

#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/xmppengine.h"

namespace vesk {

class XmlElement;

// Unavailable is also what a presence reports before it holds any stanza.
enum XmppPresenceAvailable {
  XMPP_PRESENCE_UNAVAILABLE = 0,
  XMPP_PRESENCE_AVAILABLE = 1,
  XMPP_PRESENCE_ERROR = 2,
};

// Default means that no particular show value is set. Zero is chat, not default, so a zero-filled
// variable does not hold the neutral value.
enum XmppPresenceShow {
  XMPP_PRESENCE_CHAT = 0,
  XMPP_PRESENCE_DEFAULT = 1,
  XMPP_PRESENCE_AWAY = 2,
  XMPP_PRESENCE_XA = 3,
  XMPP_PRESENCE_DND = 4,
};

// Unknown means there is no stanza to judge by, not that the stanza held an unknown status.
enum XmppPresenceConnectionStatus {
  XMPP_CONNECTION_STATUS_UNKNOWN = 0,
  XMPP_CONNECTION_STATUS_CONNECTING = 1,
  XMPP_CONNECTION_STATUS_CONNECTED = 2,
  XMPP_CONNECTION_STATUS_HANGUP = 3,
};

// Strings and JIDs are returned by value and outlive later edits, whereas raw_xml() hands out a
// pointer into the object.
class XmppPresence {
 public:
  static XmppPresence* Create();
  virtual ~XmppPresence() {}

  virtual const Jid jid() const = 0;
  virtual XmppPresenceAvailable available() const = 0;
  virtual XmppReturnStatus set_available(XmppPresenceAvailable available) = 0;
  virtual XmppPresenceShow presence_show() const = 0;
  virtual XmppReturnStatus set_presence_show(XmppPresenceShow show) = 0;
  virtual int priority() const = 0;
  // Takes -128 to 127; other values give XMPP_RETURN_BADARGUMENT.
  virtual XmppReturnStatus set_priority(int priority) = 0;
  virtual const std::string status() const = 0;
  virtual XmppReturnStatus set_status(const std::string& status) = 0;
  virtual XmppPresenceConnectionStatus connection_status() const = 0;
  virtual const std::string user_id() const = 0;
  virtual const std::string nickname() const = 0;
  virtual const XmlElement* raw_xml() const = 0;
  // Replaces the whole stanza, dropping earlier edits; null or an element other than presence is
  // refused and the held one stays.
  virtual XmppReturnStatus set_raw_xml(const XmlElement* xml) = 0;
};

// The stanza tree is the only state, so a new field needs just a getter and a setter working on
// that tree.
class XmppPresenceImpl : public XmppPresence {
 public:
  XmppPresenceImpl();
  ~XmppPresenceImpl() override;

  const Jid jid() const override;
  XmppPresenceAvailable available() const override;
  XmppReturnStatus set_available(XmppPresenceAvailable available) override;
  XmppPresenceShow presence_show() const override;
  XmppReturnStatus set_presence_show(XmppPresenceShow show) override;
  int priority() const override;
  XmppReturnStatus set_priority(int priority) override;
  const std::string status() const override;
  XmppReturnStatus set_status(const std::string& status) override;
  XmppPresenceConnectionStatus connection_status() const override;
  const std::string user_id() const override;
  const std::string nickname() const override;
  const XmlElement* raw_xml() const override;
  XmppReturnStatus set_raw_xml(const XmlElement* xml) override;

 private:
  // Each setter that edits the tree must call this before it uses raw_xml_, which is null on a new
  // object. It is const so that raw_xml() can call it.
  void CreateRawXmlSkeleton() const;

  // Made on demand, also by the const accessors that hand it out.
  mutable std::unique_ptr<XmlElement> raw_xml_;
};

}  // namespace vesk
