// Session messages in their two XML forms: the standard Jingle element and
// the legacy Parlux element. Reads and writes the envelope, the actions,
// contents (through content parsers), groups, transport infos (through
// transport parsers), terminations and redirects.
//
// Plain synchronous code on the signaling thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/session/parsing.h"
#include "libdrellmobile/session/sessiondescription.h"

namespace corvid {

extern const char NS_JINGLE[];
extern const char NS_PARLUX[];
extern const char NS_PARLUX_AUDIO[];
extern const char NS_PARLUX_VIDEO[];
extern const char NS_KAVORA_JINGLE[];
extern const vesk::StaticQName QN_JINGLE;
extern const vesk::StaticQName QN_PARLUX_SESSION;
extern const vesk::StaticQName QN_JINGLE_CONTENT;
extern const vesk::StaticQName QN_JINGLE_REASON;
extern const vesk::StaticQName QN_KAVORA_GROUP;
extern const vesk::StaticQName QN_PARLUX_REDIRECT;
extern const vesk::StaticQName QN_STANZA_REDIRECT;

// Zero doubles as the state of a SessionMessage that has not been filled in, since its constructor
// sets type to ACTION_UNKNOWN.
enum ActionType {
  ACTION_UNKNOWN = 0,
  ACTION_SESSION_INITIATE = 1,
  ACTION_SESSION_INFO = 2,
  ACTION_SESSION_ACCEPT = 3,
  ACTION_SESSION_REJECT = 4,
  ACTION_SESSION_TERMINATE = 5,
  ACTION_TRANSPORT_INFO = 6,
  ACTION_TRANSPORT_ACCEPT = 7,
  ACTION_DESCRIPTION_INFO = 8,
};

ActionType ToActionType(const std::string& name);
std::string ToJingleString(ActionType type);
std::string ToParluxString(ActionType type);

// These maps hold plain pointers, so destroying a map leaves its parsers alone. Whoever registers
// a parser must keep it alive for as long as a map naming it is in use.
typedef std::map<std::string, ContentParser*> ContentParserMap;
typedef std::map<std::string, TransportParser*> TransportParserMap;
typedef std::map<std::string, CandidateTranslator*> CandidateTranslatorMap;

// The strings are copies that belong to the message, but the two element pointers reach into the
// caller's XML tree. Copying a message copies those pointers as well, so the stanza must outlive
// every copy whose elements are still read.
struct SessionMessage {
  SessionMessage() : protocol(PROTOCOL_JINGLE), type(ACTION_UNKNOWN), action_elem(nullptr), stanza(nullptr) {}

  std::string id;
  std::string from;
  std::string to;
  SignalingProtocol protocol;
  ActionType type;
  std::string sid;
  std::string initiator;
  const vesk::XmlElement* action_elem;  // not owned: inside `stanza`
  const vesk::XmlElement* stanza;       // not owned
};

// Initiate and accept.
struct SessionInitiate {
  // Starts as a borrower: code that stores descriptions which this object should free has to raise
  // owns_contents itself, or the destructor leaves them allocated.
  SessionInitiate() : owns_contents(false) {}
  ~SessionInitiate() {
    // The list itself is destroyed in either case; the flag decides only whether the descriptions
    // its entries refer to go with it.
    if (owns_contents) DeleteContentDescriptions(&contents);
  }
  // Copying is disabled because two owning objects with the same descriptions would each delete
  // them on destruction.
  SessionInitiate(const SessionInitiate&) = delete;
  SessionInitiate& operator=(const SessionInitiate&) = delete;
  // Hands the contents, with their descriptions, to the caller.
  ContentInfos ClearContents() {
    // Swapping with an empty local list leaves contents empty, and lowering the flag stops the
    // destructor from freeing what the caller now holds. A second call returns an empty list. The
    // earlier flag value is not reported, so read owns_contents first if it matters who must
    // delete the descriptions.
    ContentInfos out;
    out.swap(contents);
    owns_contents = false;
    return out;
  }

  // One flag covers the whole list, so owned and borrowed descriptions must not be mixed in
  // contents. It has no bearing on transports or groups.
  bool owns_contents;
  ContentInfos contents;
  TransportInfos transports;
  ContentGroups groups;
};
// An alias, not a separate type: functions cannot be overloaded on the two, and either name is
// accepted where the other is expected.
typedef SessionInitiate SessionAccept;

// Follows the same ownership rule as SessionInitiate but carries no transports, which is why
// ParseDescriptionInfo takes neither transport parsers nor candidate translators.
struct DescriptionInfo {
  DescriptionInfo() : owns_contents(false) {}
  ~DescriptionInfo() {
    if (owns_contents) DeleteContentDescriptions(&contents);
  }
  DescriptionInfo(const DescriptionInfo&) = delete;
  DescriptionInfo& operator=(const DescriptionInfo&) = delete;
  ContentInfos ClearContents() {
    // The caller takes over the descriptions here too; this object is left empty and no longer
    // owning.
    ContentInfos out;
    out.swap(contents);
    owns_contents = false;
    return out;
  }

  bool owns_contents;
  ContentInfos contents;
  ContentGroups groups;
};

struct SessionTerminate {
  SessionTerminate() {}
  // Explicit, so a bare string never turns into a termination unnoticed. In the initializer the
  // outer name is the member and the inner one the parameter; debug_reason stays empty.
  explicit SessionTerminate(const std::string& reason) : reason(reason) {}
  std::string reason;
  std::string debug_reason;
};

struct SessionRedirect {
  std::string target;
};

// Comes first on the receiving side: the protocol and action_elem held by the message are what the
// body parsers below take as their first two arguments.
bool ParseSessionMessage(const vesk::XmlElement* stanza, SessionMessage* msg, ParseError* error);
// Takes body elements that are already built, such as those the Write functions below put in
// elems. It returns nothing, so check their results before calling it.
void WriteSessionMessage(const SessionMessage& msg, const XmlElements& action_elems, vesk::XmlElement* stanza);

bool ParseSessionInitiate(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                          const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                          const CandidateTranslatorMap& translators, SessionInitiate* init, ParseError* error);
bool ParseSessionAccept(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                        const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                        const CandidateTranslatorMap& translators, SessionAccept* accept, ParseError* error);
bool ParseDescriptionInfo(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                          const ContentParserMap& content_parsers, DescriptionInfo* description_info,
                          ParseError* error);
// Contents are an input here, not a result, so the caller must already have the session's content
// list before parsing transport infos.
bool ParseTransportInfos(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                         const ContentInfos& contents, const TransportParserMap& trans_parsers,
                         const CandidateTranslatorMap& translators, TransportInfos* tinfos, ParseError* error);
bool ParseSessionTerminate(SignalingProtocol protocol, const vesk::XmlElement* action_elem, SessionTerminate* term,
                           ParseError* error);
bool ParseContentType(SignalingProtocol protocol, const vesk::XmlElement* action_elem, std::string* content_type,
                      ParseError* error);
// Looks at the whole stanza instead of an action element and has no ParseError, so the return
// value is the only sign of whether a redirect was found.
bool FindSessionRedirect(const vesk::XmlElement* stanza, SessionRedirect* redirect);

bool WriteSessionInitiate(SignalingProtocol protocol, const ContentInfos& contents, const TransportInfos& tinfos,
                          const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                          const CandidateTranslatorMap& translators, const ContentGroups& groups,
                          XmlElements* elems, WriteError* error);
bool WriteSessionAccept(SignalingProtocol protocol, const ContentInfos& contents, const TransportInfos& tinfos,
                        const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                        const CandidateTranslatorMap& translators, const ContentGroups& groups, XmlElements* elems,
                        WriteError* error);
bool WriteTransportInfos(SignalingProtocol protocol, const TransportInfos& tinfos,
                         const TransportParserMap& trans_parsers, const CandidateTranslatorMap& translators,
                         XmlElements* elems, WriteError* error);
void WriteSessionTerminate(SignalingProtocol protocol, const SessionTerminate& term, XmlElements* elems);

}  // namespace corvid
