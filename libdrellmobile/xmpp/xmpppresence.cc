/*
 * Reads and edits one presence stanza held as an XML tree. Nothing is cached: the typed getters
 * look into the tree on each call, and the setters rewrite it. The tree is absent until an edit or
 * raw_xml() makes a bare presence element, or set_raw_xml() stores a copy of a given one; until
 * then the typed getters return fallback values and do not create it. Setters for child elements
 * remove the old children before adding a new one, so the getters cannot find a stale value.
 */
#include "libdrellmobile/xmpp/xmpppresence.h"

#include <cerrno>
#include <cstdlib>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

// The caller owns the returned object and must delete it.
XmppPresence* XmppPresence::Create() { return new XmppPresenceImpl(); }

XmppPresenceImpl::XmppPresenceImpl() {}

XmppPresenceImpl::~XmppPresenceImpl() {}

const Jid XmppPresenceImpl::jid() const {
  if (!raw_xml_) return Jid();
  return Jid(raw_xml_->Attr(QN_FROM));
}

// Only the two type values tested here are special; anything else, including a stanza with no
// type, reads as available.
XmppPresenceAvailable XmppPresenceImpl::available() const {
  if (!raw_xml_) return XMPP_PRESENCE_UNAVAILABLE;
  if (raw_xml_->Attr(QN_TYPE) == "unavailable") return XMPP_PRESENCE_UNAVAILABLE;
  if (raw_xml_->Attr(QN_TYPE) == "error") return XMPP_PRESENCE_ERROR;
  return XMPP_PRESENCE_AVAILABLE;
}

XmppReturnStatus XmppPresenceImpl::set_available(XmppPresenceAvailable available) {
  CreateRawXmlSkeleton();
  // Available has no type text of its own in XMPP; it is expressed by leaving the attribute out,
  // hence the clear.
  if (available == XMPP_PRESENCE_AVAILABLE) {
    raw_xml_->ClearAttr(QN_TYPE);
  } else if (available == XMPP_PRESENCE_UNAVAILABLE) {
    raw_xml_->SetAttr(QN_TYPE, "unavailable");
  } else if (available == XMPP_PRESENCE_ERROR) {
    raw_xml_->SetAttr(QN_TYPE, "error");
  }
  return XMPP_RETURN_OK;
}

// A missing, empty or unrecognised show text reads as the default, so callers cannot tell these
// cases apart.
XmppPresenceShow XmppPresenceImpl::presence_show() const {
  if (!raw_xml_) return XMPP_PRESENCE_DEFAULT;
  const XmlElement* show_element = raw_xml_->FirstNamed(QN_SHOW);
  if (!show_element) return XMPP_PRESENCE_DEFAULT;
  std::string show = show_element->BodyText();
  if (show.empty()) return XMPP_PRESENCE_DEFAULT;
  if (show == "away") return XMPP_PRESENCE_AWAY;
  if (show == "xa") return XMPP_PRESENCE_XA;
  if (show == "dnd") return XMPP_PRESENCE_DND;
  if (show == "chat") return XMPP_PRESENCE_CHAT;
  return XMPP_PRESENCE_DEFAULT;
}

XmppReturnStatus XmppPresenceImpl::set_presence_show(XmppPresenceShow show) {
  // Stays null for the default value, which is written as no show element at all.
  const char* text = nullptr;
  switch (show) {
    case XMPP_PRESENCE_CHAT:
      text = "chat";
      break;
    case XMPP_PRESENCE_DEFAULT:
      break;
    case XMPP_PRESENCE_AWAY:
      text = "away";
      break;
    case XMPP_PRESENCE_XA:
      text = "xa";
      break;
    case XMPP_PRESENCE_DND:
      text = "dnd";
      break;
    default:
      // Returning before the tree is touched leaves the stanza as it was when the value is not a
      // known one.
      return XMPP_RETURN_BADARGUMENT;
  }
  CreateRawXmlSkeleton();
  raw_xml_->ClearNamedChildren(QN_SHOW);
  if (text) {
    XmlElement* element = new XmlElement(QN_SHOW);
    element->SetBodyText(text);
    raw_xml_->AddElement(element);
  }
  return XMPP_RETURN_OK;
}

// Accepts only text that is a number to its very end, then clamps it to the range XMPP allows: "5"
// gives 5, "5x" and "" give 0, "300" gives 127 and "-200" gives -128.
int XmppPresenceImpl::priority() const {
  if (!raw_xml_) return 0;
  const XmlElement* element = raw_xml_->FirstNamed(QN_PRIORITY);
  if (!element) return 0;
  std::string text = element->BodyText();
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(start, &end, 10);
  if (end == start || *end != '\0') return 0;
  // Out-of-range texts (errno ERANGE) come back as LONG_MAX or LONG_MIN.
  if (value > 127) return 127;
  if (value < -128) return -128;
  return static_cast<int>(value);
}

// Unlike the getter, which clamps, this refuses a value out of range and changes nothing.
XmppReturnStatus XmppPresenceImpl::set_priority(int priority) {
  if (priority < -128 || priority > 127) return XMPP_RETURN_BADARGUMENT;
  CreateRawXmlSkeleton();
  raw_xml_->ClearNamedChildren(QN_PRIORITY);
  // Zero is stored as no element, because priority() reads a missing element as 0.
  if (priority != 0) {
    XmlElement* element = new XmlElement(QN_PRIORITY);
    element->SetBodyText(std::to_string(priority));
    raw_xml_->AddElement(element);
  }
  return XMPP_RETURN_OK;
}

// With a tagged status followed by an untagged one the untagged text wins; if all carry a
// language, the first in document order is used.
const std::string XmppPresenceImpl::status() const {
  if (!raw_xml_) return std::string();
  const XmlElement* first = raw_xml_->FirstNamed(QN_STATUS);
  // The status without a language tag is the default one.
  for (const XmlElement* element = first; element; element = element->NextNamed(QN_STATUS)) {
    if (!element->HasAttr(QN_XML_LANG)) return element->BodyText();
  }
  return first ? first->BodyText() : std::string();
}

XmppReturnStatus XmppPresenceImpl::set_status(const std::string& status) {
  CreateRawXmlSkeleton();
  // Removes the status elements of every language, not just the default one; an empty status then
  // leaves none behind.
  raw_xml_->ClearNamedChildren(QN_STATUS);
  if (!status.empty()) {
    XmlElement* element = new XmlElement(QN_STATUS);
    element->SetBodyText(status);
    raw_xml_->AddElement(element);
  }
  return XMPP_RETURN_OK;
}

// Unknown is returned only while no stanza is held. A stanza without the status element, or with a
// text not listed here, counts as connected.
XmppPresenceConnectionStatus XmppPresenceImpl::connection_status() const {
  if (!raw_xml_) return XMPP_CONNECTION_STATUS_UNKNOWN;
  const XmlElement* con = raw_xml_->FirstNamed(QnPstnConferenceStatus());
  if (con) {
    std::string status = con->Attr(QN_ATTR_STATUS);
    if (status == "connecting") return XMPP_CONNECTION_STATUS_CONNECTING;
    if (status == "connected") return XMPP_CONNECTION_STATUS_CONNECTED;
    if (status == "hangup") return XMPP_CONNECTION_STATUS_HANGUP;
  }
  return XMPP_CONNECTION_STATUS_CONNECTED;
}

// The id sits two levels down, as an attribute of the item inside the room's user element; a gap
// at either level gives an empty string.
const std::string XmppPresenceImpl::user_id() const {
  if (!raw_xml_) return std::string();
  const XmlElement* x = raw_xml_->FirstNamed(QN_MUC_USER_X);
  if (!x) return std::string();
  const XmlElement* item = x->FirstNamed(QN_MUC_USER_ITEM);
  if (!item) return std::string();
  return item->Attr(QN_KAVORA_USER_ID);
}

const std::string XmppPresenceImpl::nickname() const {
  if (!raw_xml_) return std::string();
  const XmlElement* nick = raw_xml_->FirstNamed(QN_NICKNAME);
  return nick ? nick->BodyText() : std::string();
}

// Never returns null, since a blank object gets its bare element here. The object keeps ownership,
// and the pointer is dead once set_raw_xml() succeeds.
const XmlElement* XmppPresenceImpl::raw_xml() const {
  CreateRawXmlSkeleton();
  return raw_xml_.get();
}

XmppReturnStatus XmppPresenceImpl::set_raw_xml(const XmlElement* xml) {
  if (!xml || xml->Name() != QN_PRESENCE) return XMPP_RETURN_BADARGUMENT;
  // The copy is made before reset() frees the old tree, so passing this object's own raw_xml()
  // works too.
  raw_xml_.reset(new XmlElement(*xml));
  return XMPP_RETURN_OK;
}

// Does nothing when a tree exists, so edits add up. On a blank object the new element has no type,
// so available() goes from unavailable to available and connection_status() from unknown to
// connected.
void XmppPresenceImpl::CreateRawXmlSkeleton() const {
  if (!raw_xml_) raw_xml_.reset(new XmlElement(QN_PRESENCE));
}

}  // namespace vesk
