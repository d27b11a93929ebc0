#include "libdrellmobile/session/sessionmessages.h"

#include "libdrellmobile/xmpp/constants.h"

namespace corvid {

const char NS_JINGLE[] = "urn:xmpp:jingle:1";
const char NS_PARLUX[] = "http://www.kavora.com/session";
const char NS_PARLUX_AUDIO[] = "http://www.kavora.com/session/phone";
const char NS_PARLUX_VIDEO[] = "http://www.kavora.com/session/video";
const char NS_KAVORA_JINGLE[] = "kavora:jingle";
const vesk::StaticQName QN_JINGLE = {NS_JINGLE, "jingle"};
const vesk::StaticQName QN_PARLUX_SESSION = {NS_PARLUX, "session"};
const vesk::StaticQName QN_JINGLE_CONTENT = {NS_JINGLE, "content"};
const vesk::StaticQName QN_JINGLE_REASON = {NS_JINGLE, "reason"};
const vesk::StaticQName QN_KAVORA_GROUP = {NS_KAVORA_JINGLE, "group"};
const vesk::StaticQName QN_PARLUX_REDIRECT = {NS_PARLUX, "redirect"};
const vesk::StaticQName QN_STANZA_REDIRECT = {vesk::NS_STANZA, "redirect"};

namespace {

const vesk::StaticQName QN_ACTION = {"", "action"};
const vesk::StaticQName QN_SID = {"", "sid"};
const vesk::StaticQName QN_INITIATOR = {"", "initiator"};
const vesk::StaticQName QN_ATTR_TYPE = {"", "type"};
const vesk::StaticQName QN_ATTR_ID = {"", "id"};
const vesk::StaticQName QN_ATTR_NAME = {"", "name"};
const vesk::StaticQName QN_CREATOR = {"", "creator"};
const char kCreatorInitiator[] = "initiator";
const char kParluxOneContent[] = "Parlux protocol may only have one content.";
const char kParluxNoReject[] = "Parlux protocol may not reject individual contents.";

ContentParser* FindContentParser(const ContentParserMap& parsers, const std::string& type) {
  auto it = parsers.find(type);
  return it == parsers.end() ? nullptr : it->second;
}

TransportParser* FindTransportParser(const TransportParserMap& parsers, const std::string& type) {
  auto it = parsers.find(type);
  return it == parsers.end() ? nullptr : it->second;
}

CandidateTranslator* FindTranslator(const CandidateTranslatorMap& translators, const std::string& name) {
  auto it = translators.find(name);
  return it == translators.end() ? nullptr : it->second;
}

bool HasContent(const ContentInfos& contents, const std::string& name) {
  for (const ContentInfo& content : contents) {
    if (content.name == name) return true;
  }
  return false;
}

bool ParseContentInfo(SignalingProtocol protocol, const std::string& name, const std::string& type,
                      const vesk::XmlElement* elem, const ContentParserMap& parsers, ContentInfos* contents,
                      ParseError* error) {
  ContentParser* parser = FindContentParser(parsers, type);
  if (parser == nullptr) return BadParse("unknown application content: " + type, error);
  ContentDescription* desc = nullptr;
  if (!parser->ParseContent(protocol, elem, &desc, error)) return false;
  contents->push_back(ContentInfo(name, type, desc));
  return true;
}

bool ParseJingleContentInfos(const vesk::XmlElement* jingle, const ContentParserMap& parsers,
                             ContentInfos* contents, ParseError* error) {
  for (const vesk::XmlElement* pair = jingle->FirstNamed(QN_JINGLE_CONTENT); pair != nullptr;
       pair = pair->NextNamed(QN_JINGLE_CONTENT)) {
    std::string name;
    if (!RequireXmlAttr(pair, QN_ATTR_NAME, &name, error)) return false;
    const vesk::XmlElement* desc = nullptr;
    if (!RequireXmlChild(pair, "description", &desc, error)) return false;
    if (!ParseContentInfo(PROTOCOL_JINGLE, name, desc->Name().Namespace(), desc, parsers, contents, error)) {
      return false;
    }
  }
  return true;
}

bool ParseParluxContentInfos(const vesk::XmlElement* session, const ContentParserMap& parsers,
                             ContentInfos* contents, ParseError* error) {
  const vesk::XmlElement* desc = nullptr;
  if (!RequireXmlChild(session, "description", &desc, error)) return false;
  const std::string& ns = desc->Name().Namespace();
  if (ns == NS_PARLUX_VIDEO) {
    // Old peers put the voice codecs inside the video element; split them out.
    vesk::XmlElement audio(vesk::QName(NS_PARLUX_AUDIO, "description"), true);
    CopyXmlChildren(desc, &audio);
    if (!ParseContentInfo(PROTOCOL_PARLUX, CN_AUDIO, NS_JINGLE_RTP, &audio, parsers, contents, error)) return false;
    return ParseContentInfo(PROTOCOL_PARLUX, CN_VIDEO, NS_JINGLE_RTP, desc, parsers, contents, error);
  }
  if (ns == NS_PARLUX_AUDIO) {
    return ParseContentInfo(PROTOCOL_PARLUX, CN_AUDIO, NS_JINGLE_RTP, desc, parsers, contents, error);
  }
  return ParseContentInfo(PROTOCOL_PARLUX, CN_OTHER, ns, desc, parsers, contents, error);
}

bool ParseJingleGroups(const vesk::XmlElement* jingle, ContentGroups* groups, ParseError* error) {
  for (const vesk::XmlElement* pair = jingle->FirstNamed(QN_KAVORA_GROUP); pair != nullptr;
       pair = pair->NextNamed(QN_KAVORA_GROUP)) {
    std::string semantics;
    if (!RequireXmlAttr(pair, QN_ATTR_TYPE, &semantics, error)) return false;
    ContentGroup group(semantics);
    for (const vesk::XmlElement* child = pair->FirstNamed(QN_JINGLE_CONTENT); child != nullptr;
         child = child->NextNamed(QN_JINGLE_CONTENT)) {
      std::string name;
      if (!RequireXmlAttr(child, QN_ATTR_NAME, &name, error)) return false;
      group.AddContentName(name);
    }
    groups->push_back(group);
  }
  return true;
}

bool ParseParluxCandidateInto(const vesk::XmlElement* elem, const TransportParserMap& parsers,
                              const CandidateTranslatorMap& translators, const std::string& content_name,
                              TransportInfo* tinfo, ParseError* error) {
  TransportParser* parser = FindTransportParser(parsers, NS_PARLUX_P2P);
  if (parser == nullptr) return BadParse(std::string("unknown transport type: ") + NS_PARLUX_P2P, error);
  const CandidateTranslator* translator = FindTranslator(translators, content_name);
  // A candidate for a channel this side let go is left out, as in the
  // description form.
  if (translator != nullptr && translator->LeavesOutCandidatesOf(elem->Attr(QN_ATTR_NAME))) return true;
  Candidate candidate;
  if (!parser->ParseParluxCandidate(elem, translator, &candidate, error)) {
    return false;
  }
  tinfo->description.candidates.push_back(candidate);
  return true;
}

bool ParseParluxTransportInfos(const vesk::XmlElement* session, const ContentInfos& contents,
                               const TransportParserMap& parsers, const CandidateTranslatorMap& translators,
                               TransportInfos* tinfos, ParseError* error) {
  bool has_audio = HasContent(contents, CN_AUDIO);
  bool has_video = HasContent(contents, CN_VIDEO);
  if (has_audio || has_video) {
    TransportInfo audio(CN_AUDIO, TransportDescription());
    TransportInfo video(CN_VIDEO, TransportDescription());
    audio.description.transport_type = NS_PARLUX_P2P;
    video.description.transport_type = NS_PARLUX_P2P;
    for (const vesk::XmlElement* elem = session->FirstElement(); elem != nullptr; elem = elem->NextElement()) {
      if (elem->Name().LocalPart() != "candidate") continue;
      std::string channel = elem->Attr(QN_ATTR_NAME);
      TransportInfo* target = nullptr;
      if (has_audio && (channel == "rtp" || channel == "rtcp")) {
        target = &audio;
      } else if (has_video && (channel == "video_rtp" || channel == "video_rtcp")) {
        target = &video;
      } else {
        return BadParse("Unknown channel name: " + channel, error);
      }
      if (!ParseParluxCandidateInto(elem, parsers, translators, target->content_name, target, error)) return false;
    }
    if (has_audio) tinfos->push_back(audio);
    if (has_video) tinfos->push_back(video);
    return true;
  }
  TransportInfo main(CN_OTHER, TransportDescription());
  main.description.transport_type = NS_PARLUX_P2P;
  for (const vesk::XmlElement* elem = session->FirstElement(); elem != nullptr; elem = elem->NextElement()) {
    if (elem->Name().LocalPart() != "candidate") continue;
    if (!ParseParluxCandidateInto(elem, parsers, translators, CN_OTHER, &main, error)) return false;
  }
  tinfos->push_back(main);
  return true;
}

bool ParseJingleTransportInfos(const vesk::XmlElement* jingle, const ContentInfos& contents,
                               const TransportParserMap& parsers, const CandidateTranslatorMap& translators,
                               TransportInfos* tinfos, ParseError* error) {
  for (const vesk::XmlElement* pair = jingle->FirstNamed(QN_JINGLE_CONTENT); pair != nullptr;
       pair = pair->NextNamed(QN_JINGLE_CONTENT)) {
    std::string name;
    if (!RequireXmlAttr(pair, QN_ATTR_NAME, &name, error)) return false;
    if (!HasContent(contents, name)) return BadParse("Unknown content name: " + name, error);
    const vesk::XmlElement* transport = nullptr;
    if (!RequireXmlChild(pair, "transport", &transport, error)) return false;
    const std::string& type = transport->Name().Namespace();
    TransportParser* parser = FindTransportParser(parsers, type);
    if (parser == nullptr) return BadParse("unknown transport type: " + type, error);
    TransportInfo tinfo(name, TransportDescription());
    if (!parser->ParseTransportDescription(transport, FindTranslator(translators, name), &tinfo.description,
                                           error)) {
      return false;
    }
    tinfos->push_back(tinfo);
  }
  return true;
}

bool ParseContentMessage(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                         const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                         const CandidateTranslatorMap& translators, SessionInitiate* init, ParseError* error) {
  init->owns_contents = true;
  if (protocol == PROTOCOL_PARLUX) {
    if (!ParseParluxContentInfos(action_elem, content_parsers, &init->contents, error)) return false;
    return ParseParluxTransportInfos(action_elem, init->contents, transport_parsers, translators, &init->transports,
                                     error);
  }
  if (!ParseJingleContentInfos(action_elem, content_parsers, &init->contents, error)) return false;
  if (!ParseJingleGroups(action_elem, &init->groups, error)) return false;
  return ParseJingleTransportInfos(action_elem, init->contents, transport_parsers, translators, &init->transports,
                                   error);
}

bool WriteTransportElement(const TransportInfo& tinfo, const TransportParserMap& parsers,
                           const CandidateTranslatorMap& translators, vesk::XmlElement** elem, WriteError* error) {
  TransportParser* parser = FindTransportParser(parsers, tinfo.description.transport_type);
  if (parser == nullptr) return BadWrite("unknown transport type: " + tinfo.description.transport_type, error);
  CandidateTranslator* translator = FindTranslator(translators, tinfo.content_name);
  if (translator == nullptr) return BadWrite("unknown content name: " + tinfo.content_name, error);
  return parser->WriteTransportDescription(tinfo.description, translator, elem, error);
}

bool WriteParluxCandidates(const TransportInfos& tinfos, const TransportParserMap& parsers,
                           const CandidateTranslatorMap& translators, XmlElements* elems, WriteError* error) {
  for (const TransportInfo& tinfo : tinfos) {
    TransportParser* parser = FindTransportParser(parsers, tinfo.description.transport_type);
    if (parser == nullptr) return BadWrite("unknown transport type: " + tinfo.description.transport_type, error);
    CandidateTranslator* translator = FindTranslator(translators, tinfo.content_name);
    if (translator == nullptr) return BadWrite("unknown content name: " + tinfo.content_name, error);
    for (const Candidate& candidate : tinfo.description.candidates) {
      vesk::XmlElement* elem = nullptr;
      if (!parser->WriteParluxCandidate(candidate, translator, &elem, error)) return false;
      elems->push_back(elem);
    }
  }
  return true;
}

vesk::XmlElement* NewJingleContent(const std::string& name) {
  vesk::XmlElement* elem = new vesk::XmlElement(QN_JINGLE_CONTENT);
  elem->AddAttr(QN_ATTR_NAME, name);
  elem->AddAttr(QN_CREATOR, kCreatorInitiator);
  return elem;
}

bool WriteContentDescription(SignalingProtocol protocol, const ContentInfo& content,
                             const ContentParserMap& parsers, vesk::XmlElement** elem, WriteError* error) {
  ContentParser* parser = FindContentParser(parsers, content.type);
  if (parser == nullptr) return BadWrite("unknown content type: " + content.type, error);
  return parser->WriteContent(protocol, content.description, elem, error);
}

bool IsWritableIn(SignalingProtocol protocol, const ContentInfo& content, const ContentParserMap& parsers) {
  ContentParser* parser = FindContentParser(parsers, content.type);
  return parser != nullptr && parser->IsWritable(protocol, content.description);
}

bool WriteParluxContentInfos(const ContentInfos& contents, const ContentParserMap& parsers, XmlElements* elems,
                             WriteError* error) {
  // The legacy form holds one description element. Only contents it cannot
  // express at all may be left to the Jingle form of a hybrid message; a
  // content it could carry but would drop fails the write instead of being
  // lost without a word.
  auto others_unwritable = [&](size_t from) {
    for (size_t i = from; i < contents.size(); ++i) {
      if (IsWritableIn(PROTOCOL_PARLUX, contents[i], parsers)) return false;
    }
    return true;
  };
  if (contents.size() >= 1 && others_unwritable(1)) {
    if (contents[0].rejected) return BadWrite(kParluxNoReject, error);
    vesk::XmlElement* elem = nullptr;
    if (!WriteContentDescription(PROTOCOL_PARLUX, contents[0], parsers, &elem, error)) return false;
    elems->push_back(elem);
    return true;
  }
  if (contents.size() >= 2 && contents[0].type == NS_JINGLE_RTP && contents[1].type == NS_JINGLE_RTP &&
      others_unwritable(2)) {
    if (contents[0].rejected || contents[1].rejected) return BadWrite(kParluxNoReject, error);
    vesk::XmlElement* audio = nullptr;
    if (!WriteContentDescription(PROTOCOL_PARLUX, contents[0], parsers, &audio, error)) return false;
    std::unique_ptr<vesk::XmlElement> audio_owner(audio);
    vesk::XmlElement* video = nullptr;
    if (!WriteContentDescription(PROTOCOL_PARLUX, contents[1], parsers, &video, error)) return false;
    CopyXmlChildren(audio, video);
    elems->push_back(video);
    return true;
  }
  return BadWrite(kParluxOneContent, error);
}

bool WriteJingleGroups(const ContentGroups& groups, XmlElements* elems) {
  // Each group as the contents were grouped, not one group naming everything.
  for (const ContentGroup& group : groups) {
    vesk::XmlElement* elem = new vesk::XmlElement(QN_KAVORA_GROUP, true);
    elem->AddAttr(QN_ATTR_TYPE, group.semantics());
    for (const std::string& name : group.content_names()) {
      vesk::XmlElement* child = new vesk::XmlElement(QN_JINGLE_CONTENT);
      child->AddAttr(QN_ATTR_NAME, name);
      elem->AddElement(child);
    }
    elems->push_back(elem);
  }
  return true;
}

bool WriteContentMessage(SignalingProtocol protocol, const ContentInfos& contents, const TransportInfos& tinfos,
                         const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                         const CandidateTranslatorMap& translators, const ContentGroups& groups,
                         XmlElements* elems, WriteError* error) {
  // Built into a local list so that a failure leaves nothing half-written
  // (and nothing leaked) in the caller's.
  XmlElements out;
  auto fail = [&out]() {
    for (vesk::XmlElement* elem : out) delete elem;
    return false;
  };
  if (protocol == PROTOCOL_PARLUX) {
    if (!WriteParluxContentInfos(contents, content_parsers, &out, error)) return fail();
    if (!WriteParluxCandidates(tinfos, transport_parsers, translators, &out, error)) return fail();
  } else {
    for (const ContentInfo& content : contents) {
      if (content.rejected) continue;
      const TransportInfo* tinfo = nullptr;
      for (const TransportInfo& t : tinfos) {
        if (t.content_name == content.name) {
          tinfo = &t;
          break;
        }
      }
      if (tinfo == nullptr) {
        BadWrite("No transport for content: " + content.name, error);
        return fail();
      }
      vesk::XmlElement* desc = nullptr;
      if (!WriteContentDescription(PROTOCOL_JINGLE, content, content_parsers, &desc, error)) return fail();
      std::unique_ptr<vesk::XmlElement> desc_owner(desc);
      vesk::XmlElement* transport = nullptr;
      if (!WriteTransportElement(*tinfo, transport_parsers, translators, &transport, error)) return fail();
      vesk::XmlElement* pair = NewJingleContent(content.name);
      pair->AddElement(desc_owner.release());
      pair->AddElement(transport);
      out.push_back(pair);
    }
    WriteJingleGroups(groups, &out);
  }
  elems->insert(elems->end(), out.begin(), out.end());
  return true;
}

}  // namespace

ActionType ToActionType(const std::string& name) {
  static const struct {
    const char* name;
    ActionType type;
  } kNames[] = {
      {"initiate", ACTION_SESSION_INITIATE},
      {"info", ACTION_SESSION_INFO},
      {"accept", ACTION_SESSION_ACCEPT},
      {"reject", ACTION_SESSION_REJECT},
      {"terminate", ACTION_SESSION_TERMINATE},
      {"candidates", ACTION_TRANSPORT_INFO},
      {"session-initiate", ACTION_SESSION_INITIATE},
      {"transport-info", ACTION_TRANSPORT_INFO},
      {"transport-accept", ACTION_TRANSPORT_ACCEPT},
      {"session-info", ACTION_SESSION_INFO},
      {"session-accept", ACTION_SESSION_ACCEPT},
      {"session-terminate", ACTION_SESSION_TERMINATE},
      {"description-info", ACTION_DESCRIPTION_INFO},
      {"update", ACTION_DESCRIPTION_INFO},
  };
  for (const auto& entry : kNames) {
    if (name == entry.name) return entry.type;
  }
  return ACTION_UNKNOWN;
}

std::string ToJingleString(ActionType type) {
  switch (type) {
    case ACTION_SESSION_INITIATE: return "session-initiate";
    case ACTION_SESSION_INFO: return "session-info";
    case ACTION_SESSION_ACCEPT: return "session-accept";
    // Jingle has no reject of its own.
    case ACTION_SESSION_REJECT:
    case ACTION_SESSION_TERMINATE: return "session-terminate";
    case ACTION_TRANSPORT_INFO: return "transport-info";
    case ACTION_TRANSPORT_ACCEPT: return "transport-accept";
    case ACTION_DESCRIPTION_INFO: return "description-info";
    default: return "";
  }
}

std::string ToParluxString(ActionType type) {
  switch (type) {
    case ACTION_SESSION_INITIATE: return "initiate";
    case ACTION_SESSION_INFO: return "info";
    case ACTION_SESSION_ACCEPT: return "accept";
    case ACTION_SESSION_REJECT: return "reject";
    case ACTION_SESSION_TERMINATE: return "terminate";
    case ACTION_TRANSPORT_INFO: return "candidates";
    default: return "";
  }
}

bool ParseSessionMessage(const vesk::XmlElement* stanza, SessionMessage* msg, ParseError* error) {
  msg->id = stanza->Attr(vesk::QN_ID);
  msg->from = stanza->Attr(vesk::QN_FROM);
  msg->to = stanza->Attr(vesk::QN_TO);
  msg->stanza = stanza;
  const vesk::XmlElement* jingle = stanza->FirstNamed(QN_JINGLE);
  const vesk::XmlElement* session = stanza->FirstNamed(QN_PARLUX_SESSION);
  std::string type_name;
  if (jingle != nullptr) {
    msg->protocol = session != nullptr ? PROTOCOL_HYBRID : PROTOCOL_JINGLE;
    type_name = jingle->Attr(QN_ACTION);
    msg->sid = jingle->Attr(QN_SID);
    msg->initiator = GetXmlAttr(jingle, QN_INITIATOR, "");
    msg->action_elem = jingle;
  } else if (session != nullptr) {
    msg->protocol = PROTOCOL_PARLUX;
    type_name = session->Attr(QN_ATTR_TYPE);
    msg->sid = session->Attr(QN_ATTR_ID);
    msg->initiator = session->Attr(QN_INITIATOR);
    msg->action_elem = session;
  } else {
    return false;
  }
  msg->type = ToActionType(type_name);
  if (msg->type == ACTION_UNKNOWN) return BadParse("unknown action: " + type_name, error);
  return true;
}

void WriteSessionMessage(const SessionMessage& msg, const XmlElements& action_elems, vesk::XmlElement* stanza) {
  stanza->SetAttr(vesk::QN_TO, msg.to);
  stanza->SetAttr(vesk::QN_TYPE, vesk::STR_SET);
  vesk::XmlElement* action = nullptr;
  if (msg.protocol == PROTOCOL_PARLUX) {
    action = new vesk::XmlElement(QN_PARLUX_SESSION, true);
    action->AddAttr(QN_ATTR_TYPE, ToParluxString(msg.type));
    action->AddAttr(QN_ATTR_ID, msg.sid);
    action->AddAttr(QN_INITIATOR, msg.initiator);
  } else {
    action = new vesk::XmlElement(QN_JINGLE, true);
    action->AddAttr(QN_ACTION, ToJingleString(msg.type));
    action->AddAttr(QN_SID, msg.sid);
    if (msg.type == ACTION_SESSION_INITIATE) action->AddAttr(QN_INITIATOR, msg.initiator);
  }
  AddXmlChildren(action, action_elems);
  stanza->AddElement(action);
}

bool ParseSessionInitiate(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                          const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                          const CandidateTranslatorMap& translators, SessionInitiate* init, ParseError* error) {
  return ParseContentMessage(protocol, action_elem, content_parsers, transport_parsers, translators, init, error);
}

bool ParseSessionAccept(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                        const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                        const CandidateTranslatorMap& translators, SessionAccept* accept, ParseError* error) {
  return ParseContentMessage(protocol, action_elem, content_parsers, transport_parsers, translators, accept, error);
}

bool ParseDescriptionInfo(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                          const ContentParserMap& content_parsers, DescriptionInfo* description_info,
                          ParseError* error) {
  description_info->owns_contents = true;
  if (protocol == PROTOCOL_PARLUX) {
    return ParseParluxContentInfos(action_elem, content_parsers, &description_info->contents, error);
  }
  if (!ParseJingleContentInfos(action_elem, content_parsers, &description_info->contents, error)) return false;
  return ParseJingleGroups(action_elem, &description_info->groups, error);
}

bool ParseTransportInfos(SignalingProtocol protocol, const vesk::XmlElement* action_elem,
                         const ContentInfos& contents, const TransportParserMap& trans_parsers,
                         const CandidateTranslatorMap& translators, TransportInfos* tinfos, ParseError* error) {
  if (protocol == PROTOCOL_PARLUX) {
    return ParseParluxTransportInfos(action_elem, contents, trans_parsers, translators, tinfos, error);
  }
  return ParseJingleTransportInfos(action_elem, contents, trans_parsers, translators, tinfos, error);
}

bool ParseSessionTerminate(SignalingProtocol protocol, const vesk::XmlElement* action_elem, SessionTerminate* term,
                           ParseError* /*error*/) {
  if (protocol == PROTOCOL_PARLUX) {
    const vesk::XmlElement* reason = action_elem->FirstElement();
    if (reason != nullptr) {
      term->reason = reason->Name().LocalPart();
      const vesk::XmlElement* debug = reason->FirstElement();
      if (debug != nullptr) term->debug_reason = debug->Name().LocalPart();
    }
    return true;
  }
  const vesk::XmlElement* reason_elem = action_elem->FirstNamed(QN_JINGLE_REASON);
  if (reason_elem != nullptr) {
    const vesk::XmlElement* reason = reason_elem->FirstElement();
    if (reason != nullptr) term->reason = reason->Name().LocalPart();
  }
  return true;
}

bool ParseContentType(SignalingProtocol protocol, const vesk::XmlElement* action_elem, std::string* content_type,
                      ParseError* error) {
  if (protocol == PROTOCOL_PARLUX) {
    const vesk::XmlElement* desc = nullptr;
    if (!RequireXmlChild(action_elem, "description", &desc, error)) return false;
    const std::string& ns = desc->Name().Namespace();
    *content_type = (ns == NS_PARLUX_AUDIO || ns == NS_PARLUX_VIDEO) ? std::string(NS_JINGLE_RTP) : ns;
    return true;
  }
  const vesk::XmlElement* first = action_elem->FirstNamed(QN_JINGLE_CONTENT);
  if (first == nullptr) return BadParse("No contents found", error);
  std::string type;
  for (const vesk::XmlElement* pair = first; pair != nullptr; pair = pair->NextNamed(QN_JINGLE_CONTENT)) {
    const vesk::XmlElement* desc = nullptr;
    if (!RequireXmlChild(pair, "description", &desc, error)) return false;
    if (pair == first) {
      type = desc->Name().Namespace();
    } else if (desc->Name().Namespace() != type) {
      return BadParse("More than one content type found", error);
    }
  }
  *content_type = type;
  return true;
}

bool FindSessionRedirect(const vesk::XmlElement* stanza, SessionRedirect* redirect) {
  const vesk::XmlElement* error = GetXmlChild(stanza, "error");
  if (error == nullptr) return false;
  const vesk::XmlElement* elem = error->FirstNamed(QN_PARLUX_REDIRECT);
  if (elem == nullptr) elem = error->FirstNamed(QN_STANZA_REDIRECT);
  if (elem == nullptr) return false;
  std::string body = elem->BodyText();
  size_t pos = body.find("xmpp:");
  if (pos == std::string::npos) return false;
  redirect->target = body.substr(pos + 5);
  return true;
}

bool WriteSessionInitiate(SignalingProtocol protocol, const ContentInfos& contents, const TransportInfos& tinfos,
                          const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                          const CandidateTranslatorMap& translators, const ContentGroups& groups,
                          XmlElements* elems, WriteError* error) {
  return WriteContentMessage(protocol, contents, tinfos, content_parsers, transport_parsers, translators, groups,
                             elems, error);
}

bool WriteSessionAccept(SignalingProtocol protocol, const ContentInfos& contents, const TransportInfos& tinfos,
                        const ContentParserMap& content_parsers, const TransportParserMap& transport_parsers,
                        const CandidateTranslatorMap& translators, const ContentGroups& groups, XmlElements* elems,
                        WriteError* error) {
  return WriteContentMessage(protocol, contents, tinfos, content_parsers, transport_parsers, translators, groups,
                             elems, error);
}

bool WriteTransportInfos(SignalingProtocol protocol, const TransportInfos& tinfos,
                         const TransportParserMap& trans_parsers, const CandidateTranslatorMap& translators,
                         XmlElements* elems, WriteError* error) {
  XmlElements out;
  bool ok = true;
  if (protocol == PROTOCOL_PARLUX) {
    ok = WriteParluxCandidates(tinfos, trans_parsers, translators, &out, error);
  } else {
    for (const TransportInfo& tinfo : tinfos) {
      vesk::XmlElement* transport = nullptr;
      if (!WriteTransportElement(tinfo, trans_parsers, translators, &transport, error)) {
        ok = false;
        break;
      }
      vesk::XmlElement* pair = NewJingleContent(tinfo.content_name);
      pair->AddElement(transport);
      out.push_back(pair);
    }
  }
  if (!ok) {
    for (vesk::XmlElement* elem : out) delete elem;
    return false;
  }
  elems->insert(elems->end(), out.begin(), out.end());
  return true;
}

void WriteSessionTerminate(SignalingProtocol protocol, const SessionTerminate& term, XmlElements* elems) {
  if (protocol == PROTOCOL_PARLUX) {
    elems->push_back(new vesk::XmlElement(vesk::QName(NS_PARLUX, term.reason), true));
    return;
  }
  if (term.reason.empty()) return;
  vesk::XmlElement* reason = new vesk::XmlElement(QN_JINGLE_REASON);
  reason->AddElement(new vesk::XmlElement(vesk::QName(NS_JINGLE, term.reason)));
  elems->push_back(reason);
}

}  // namespace corvid
