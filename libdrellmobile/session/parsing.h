// The signalling protocol numbers, the parse and write error records, the
// three pluggable parser interfaces (content, transport, candidate
// translator) and the small XML helpers every parser of the session layer
// shares.
//
// Signaling thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/qname.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/p2p/candidate.h"
#include "libdrellmobile/p2p/transportdescription.h"
#include "libdrellmobile/session/sessiondescription.h"

namespace corvid {

enum SignalingProtocol { PROTOCOL_JINGLE = 0, PROTOCOL_PARLUX = 1, PROTOCOL_HYBRID = 2 };

typedef std::vector<vesk::XmlElement*> XmlElements;

struct ParseError {
  std::string text;
  std::unique_ptr<vesk::XmlElement> extra;  // always null here
  void SetText(const std::string& t) { text = t; }
};

struct WriteError {
  std::string text;
  std::unique_ptr<vesk::XmlElement> extra;
  void SetText(const std::string& t) { text = t; }
};

struct SessionError : ParseError {
  SessionError();
  vesk::QName type;
  void SetType(const vesk::QName& t) { type = t; }
};

class CandidateTranslator {
 public:
  virtual ~CandidateTranslator() {}
  virtual bool GetChannelNameFromComponent(int component, std::string* channel_name) const = 0;
  virtual bool GetComponentFromChannelName(const std::string& channel_name, int* component) const = 0;
  // A channel this side had and let go by its own negotiation (RTCP once
  // multiplexed): the peer may still send candidates for it, gathered
  // before it heard of the answer, beside candidates that are still needed.
  virtual bool WasChannelNameDropped(const std::string& channel_name) const {
    (void)channel_name;
    return false;
  }
  // Such candidates are left out of what is parsed rather than failing it.
  bool LeavesOutCandidatesOf(const std::string& channel_name) const {
    int component = 0;
    return !GetComponentFromChannelName(channel_name, &component) && WasChannelNameDropped(channel_name);
  }
};

class ContentParser {
 public:
  virtual bool ParseContent(SignalingProtocol protocol, const vesk::XmlElement* elem, ContentDescription** content,
                            ParseError* error) = 0;
  virtual bool IsWritable(SignalingProtocol protocol, const ContentDescription* content) = 0;
  virtual bool WriteContent(SignalingProtocol protocol, const ContentDescription* content, vesk::XmlElement** elem,
                            WriteError* error) = 0;
  virtual ~ContentParser() {}
};

class TransportParser {
 public:
  virtual bool ParseTransportDescription(const vesk::XmlElement* elem, const CandidateTranslator* translator,
                                         TransportDescription* desc, ParseError* error) = 0;
  virtual bool WriteTransportDescription(const TransportDescription& desc, const CandidateTranslator* translator,
                                         vesk::XmlElement** elem, WriteError* error) = 0;
  virtual bool ParseParluxCandidate(const vesk::XmlElement* elem, const CandidateTranslator* translator,
                                    Candidate* candidate, ParseError* error) = 0;
  virtual bool WriteParluxCandidate(const Candidate& candidate, const CandidateTranslator* translator,
                                    vesk::XmlElement** elem, WriteError* error) = 0;
  virtual ~TransportParser() {}
};

bool BadParse(const std::string& text, ParseError* error);
bool BadWrite(const std::string& text, WriteError* error);

std::string GetXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, const std::string& def);
std::string GetXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, const char* def);
bool GetXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, bool def);
int GetXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, int def);

const vesk::XmlElement* GetXmlChild(const vesk::XmlElement* parent, const std::string& name);
bool RequireXmlChild(const vesk::XmlElement* parent, const std::string& name, const vesk::XmlElement** child,
                     ParseError* error);
bool RequireXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, std::string* value, ParseError* error);
void AddXmlAttrIfNonEmpty(vesk::XmlElement* elem, const vesk::QName& name, const std::string& value);
void AddXmlChildren(vesk::XmlElement* parent, const XmlElements& elems);
void CopyXmlChildren(const vesk::XmlElement* source, vesk::XmlElement* dest);

}  // namespace corvid
