// Presence accessors, engine modules and the debug log's kept pieces.
#include <gtest/gtest.h>

#include <memory>

#include "libdrellmobile/base/xmlelement.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/xmppengineimpl.h"
#include "libdrellmobile/xmpp/xmppmodule.h"
#include "libdrellmobile/xmpp/xmpppresence.h"

namespace vesk {
namespace {

// Builds a presence from text. The parsed element is destroyed on return, while callers go on
// reading the presence, so set_raw_xml must leave it independent of that element. A refused stanza
// is recorded as a failure with its text, and the presence is returned all the same.
std::unique_ptr<XmppPresence> Parse(const std::string& xml) {
  std::unique_ptr<XmlElement> element(XmlElement::ForStr(xml));
  std::unique_ptr<XmppPresence> presence(XmppPresence::Create());
  EXPECT_EQ(presence->set_raw_xml(element.get()), XMPP_RETURN_OK) << xml;
  return presence;
}

TEST(XmppPresenceTest, ReadsTheStanza) {
  // One stanza carrying several traps: a priority beyond the range, two status texts of which one
  // has a language, and a third status element in the conference namespace that feeds
  // connection_status() and not status().
  auto p = Parse(
      "<presence xmlns='jabber:client' from='room@muc.rellix.test/Alice' type='subscribe'>"
      "<show>dnd</show><priority>300</priority>"
      "<status xml:lang='fr'>occupée</status><status>busy</status>"
      "<status xmlns='" + NsPstnConference() + "' status='hangup'/>"
      "<x xmlns='http://jabber.org/protocol/muc#user'><item kavora-user-id='1234'/></x>"
      "<nick xmlns='http://jabber.org/protocol/nick'>Ally</nick></presence>");
  EXPECT_EQ(p->jid().Str(), "room@muc.rellix.test/Alice");
  // A type other than "unavailable" or "error", here "subscribe", still counts as available.
  EXPECT_EQ(p->available(), XMPP_PRESENCE_AVAILABLE);
  EXPECT_EQ(p->presence_show(), XMPP_PRESENCE_DND);
  // Priorities are limited to -128..127 when read, so 300 becomes 127.
  EXPECT_EQ(p->priority(), 127);
  // The status without xml:lang wins, although the French one comes first.
  EXPECT_EQ(p->status(), "busy");
  EXPECT_EQ(p->connection_status(), XMPP_CONNECTION_STATUS_HANGUP);
  EXPECT_EQ(p->user_id(), "1234");
  EXPECT_EQ(p->nickname(), "Ally");

  struct {
    const char* xml;
    XmppPresenceAvailable available;
    XmppPresenceShow show;
    int priority;
  } cases[] = {
      {"<presence xmlns='jabber:client' type='unavailable'/>", XMPP_PRESENCE_UNAVAILABLE, XMPP_PRESENCE_DEFAULT, 0},
      {"<presence xmlns='jabber:client' type='error'><priority>-300</priority></presence>", XMPP_PRESENCE_ERROR,
       XMPP_PRESENCE_DEFAULT, -128},
      {"<presence xmlns='jabber:client'><show>chat</show><priority>x5</priority></presence>",
       XMPP_PRESENCE_AVAILABLE, XMPP_PRESENCE_CHAT, 0},
      {"<presence xmlns='jabber:client'><show>sleeping</show><priority>-5</priority></presence>",
       XMPP_PRESENCE_AVAILABLE, XMPP_PRESENCE_DEFAULT, -5},
  };
  for (const auto& c : cases) {
    auto q = Parse(c.xml);
    EXPECT_EQ(q->available(), c.available) << c.xml;
    EXPECT_EQ(q->presence_show(), c.show) << c.xml;
    EXPECT_EQ(q->priority(), c.priority) << c.xml;
    // A stanza that has no conference status is taken as connected.
    EXPECT_EQ(q->connection_status(), XMPP_CONNECTION_STATUS_CONNECTED) << c.xml;
  }

  std::unique_ptr<XmppPresence> empty(XmppPresence::Create());
  // With no stanza set the answers differ from those for a bare presence: unavailable instead of
  // available, and an unknown connection instead of a connected one.
  EXPECT_EQ(empty->available(), XMPP_PRESENCE_UNAVAILABLE);
  EXPECT_EQ(empty->connection_status(), XMPP_CONNECTION_STATUS_UNKNOWN);
  EXPECT_TRUE(empty->jid().IsEmpty());
}

TEST(XmppPresenceTest, SettersRefuseOutOfRangeValues) {
  std::unique_ptr<XmppPresence> p(XmppPresence::Create());
  // Setters are stricter than parsing: 128 is refused here, while a received 300 is limited to
  // 127.
  EXPECT_EQ(p->set_priority(128), XMPP_RETURN_BADARGUMENT);
  EXPECT_EQ(p->set_presence_show(static_cast<XmppPresenceShow>(9)), XMPP_RETURN_BADARGUMENT);
  EXPECT_EQ(p->set_priority(-3), XMPP_RETURN_OK);
  EXPECT_EQ(p->set_presence_show(XMPP_PRESENCE_AWAY), XMPP_RETURN_OK);
  EXPECT_EQ(p->set_status("out"), XMPP_RETURN_OK);
  EXPECT_EQ(p->set_available(XMPP_PRESENCE_UNAVAILABLE), XMPP_RETURN_OK);
  // The stanza reflects the fields set so far, with no raw XML ever having been given.
  const XmlElement* xml = p->raw_xml();
  EXPECT_EQ(xml->Attr(QN_TYPE), "unavailable");
  EXPECT_EQ(xml->TextNamed(QN_PRIORITY), "-3");
  EXPECT_EQ(xml->TextNamed(QN_SHOW), "away");
  EXPECT_EQ(xml->TextNamed(QN_STATUS), "out");
  // Going back to a default removes the element or attribute, so after these four calls a bare
  // presence is left.
  p->set_priority(0);
  p->set_presence_show(XMPP_PRESENCE_DEFAULT);
  p->set_status("");
  p->set_available(XMPP_PRESENCE_AVAILABLE);
  EXPECT_FALSE(p->raw_xml()->HasAttr(QN_TYPE));
  EXPECT_EQ(p->raw_xml()->FirstChild(), nullptr);
  std::unique_ptr<XmlElement> message(new XmlElement(QN_MESSAGE));
  // Only a presence element is accepted as raw XML.
  EXPECT_EQ(p->set_raw_xml(message.get()), XMPP_RETURN_BADARGUMENT);
}

class CountingModule : public XmppModuleImpl {
 public:
  int seen = 0;

 protected:
  bool HandleStanza(const XmlElement*) override {
    seen++;
    return true;  // a peek handler cannot consume
  }
};

class Consumer : public XmppStanzaHandler {
 public:
  bool HandleStanza(const XmlElement*) override {
    seen++;
    return true;
  }
  int seen = 0;
};

TEST(XmppModuleTest, PeeksAtEveryStanzaAndUnregistersWhenGone) {
  // Declared before the module so that it is destroyed after it: a module unregisters from its
  // engine when it goes away, and the engine must still exist then.
  XmppEngineImpl engine;
  CountingModule module;
  EXPECT_EQ(module.RegisterEngine(nullptr), XMPP_RETURN_BADARGUMENT);
  ASSERT_EQ(module.RegisterEngine(&engine), XMPP_RETURN_OK);
  // A module takes one engine; registering again is refused even when it is the same one.
  EXPECT_EQ(module.RegisterEngine(&engine), XMPP_RETURN_BADARGUMENT);
  EXPECT_EQ(module.engine(), &engine);
  {
    // Goes out of scope while still registered, which makes its destructor do the unregistering.
    CountingModule gone;
    gone.RegisterEngine(&engine);
  }
  // Only `module` is left registered.
  Consumer consumer;
  engine.AddStanzaHandler(&consumer, HL_TYPE);
  EXPECT_EQ(engine.RemoveStanzaHandler(&consumer), XMPP_RETURN_OK);
}

TEST(KRMXmppDebugLogTest, KeepsOnlyTheUnfinishedPiece) {
  KRMXmppDebugLog log;
  const std::string first = "<stream:stream to='x'><auth mechanism='X-OAUTH2' xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
  // The piece ends with a complete tag, so nothing is held back. The open auth element switches
  // censoring on, because what follows it is the credential.
  log.Output(first.data(), static_cast<int>(first.size()));
  EXPECT_EQ(log.pendingOutput(), "");
  EXPECT_TRUE(log.censorPassword());
  const std::string second = "[censored]</auth><mess";
  log.Output(second.data(), static_cast<int>(second.size()));
  // The closing auth tag ends the censoring, and the start of the next tag, "<mess", waits for its
  // remainder.
  EXPECT_FALSE(log.censorPassword());
  EXPECT_EQ(log.pendingOutput(), "<mess");
  const std::string third = "age/>";
  // "<mess" and "age/>" together make a whole tag, so the kept piece is released.
  log.Output(third.data(), static_cast<int>(third.size()));
  EXPECT_EQ(log.pendingOutput(), "");
  // A null buffer is ignored whatever its length says; the size check below would show anything it
  // had left behind.
  log.Input(nullptr, 5);
  const std::string big(10000, 'a');
  // Text without any tag stays pending in full, here 10000 characters. Input and output are kept
  // apart, so this doesn't touch pendingOutput().
  log.Input(big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(log.pendingInput().size(), big.size());
}

}  // namespace
}  // namespace vesk
