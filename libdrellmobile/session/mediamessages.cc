/*
 * Translates between XML and two structures: view requests, and lists of stream descriptions with
 * their SSRCs and SSRC groups. The Parse functions walk same-named siblings and append to the
 * caller's list, stopping at the first malformed SSRC or missing child, so entries read before a
 * failure stay in the output. The Write functions build new elements and hand them over through an
 * output list or a parent element. Both parsers read numbers through ParseSsrc, so one set of
 * rules holds for view, stream and group SSRCs.
 */
#include "libdrellmobile/session/mediamessages.h"

#include <cctype>
#include <cstdlib>

#include "libdrellmobile/session/sessionmessages.h"

namespace corvid {

const vesk::StaticQName QN_KAVORA_VIEW = {NS_KAVORA_JINGLE, "view"};
const vesk::StaticQName QN_KAVORA_PARAMS = {NS_KAVORA_JINGLE, "params"};
const vesk::StaticQName QN_KAVORA_STREAMS = {NS_KAVORA_JINGLE, "streams"};
const vesk::StaticQName QN_KAVORA_STREAM = {NS_KAVORA_JINGLE, "stream"};
const vesk::StaticQName QN_KAVORA_SSRC = {NS_KAVORA_JINGLE, "ssrc"};
const vesk::StaticQName QN_KAVORA_SSRC_GROUP = {NS_KAVORA_JINGLE, "ssrc-group"};

namespace {

const vesk::StaticQName QN_NAME = {"", "name"};
const vesk::StaticQName QN_TYPE = {"", "type"};
const vesk::StaticQName QN_SSRC = {"", "ssrc"};
const vesk::StaticQName QN_WIDTH = {"", "width"};
const vesk::StaticQName QN_HEIGHT = {"", "height"};
const vesk::StaticQName QN_FRAMERATE = {"", "framerate"};
const vesk::StaticQName QN_PREFERENCE = {"", "preference"};
const vesk::StaticQName QN_NICK = {"", "nick"};
const vesk::StaticQName QN_DISPLAY = {"", "display"};
const vesk::StaticQName QN_CNAME = {"", "cname"};
const vesk::StaticQName QN_SEMANTICS = {"", "semantics"};

// Appends in document order and keeps duplicates. A parent without ssrc children succeeds and adds
// nothing, so a caller that needs at least one must check for it. Serves both a stream and the
// groups inside it.
bool ParseSsrcChildren(const vesk::XmlElement* parent, std::vector<uint32_t>* ssrcs, ParseError* error) {
  for (const vesk::XmlElement* elem = parent->FirstNamed(QN_KAVORA_SSRC); elem != nullptr;
       elem = elem->NextNamed(QN_KAVORA_SSRC)) {
    uint32_t ssrc = 0;
    if (!ParseSsrc(elem->BodyText(), &ssrc)) return BadParse("Missing or invalid ssrc.", error);
    ssrcs->push_back(ssrc);
  }
  return true;
}

void AddSsrcChild(vesk::XmlElement* parent, uint32_t ssrc) {
  vesk::XmlElement* elem = new vesk::XmlElement(QN_KAVORA_SSRC);
  elem->SetBodyText(std::to_string(ssrc));
  parent->AddElement(elem);
}

}  // namespace

// Writes `*ssrc` only on success, so the caller's value survives a failure. Zero counts as a
// number; a sign is not a digit, so "-5" fails.
bool ParseSsrc(const std::string& text, uint32_t* ssrc) {
  size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  size_t start = pos;
  uint64_t value = 0;
  // The cast matters: passing a negative char to the cctype functions is undefined behaviour.
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    // Saturates rather than wrapping a too long number into a small one.
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    // Checked after each digit, so `value` stays below 2^32 before the next multiplication and the
    // 64-bit arithmetic cannot overflow. 4294967295 passes; 4294967296 fails on its last digit.
    if (value > 0xFFFFFFFFull) return false;
    ++pos;
  }
  if (pos == start) return false;
  *ssrc = static_cast<uint32_t>(value);
  return true;
}

bool IsJingleViewRequest(const vesk::XmlElement* action_elem) {
  return action_elem->FirstNamed(QN_KAVORA_VIEW) != nullptr;
}

// Static views are added to those already in `view_request`, so pass an empty one to get just the
// views of this element.
bool ParseJingleViewRequest(const vesk::XmlElement* action_elem, ViewRequest* view_request, ParseError* error) {
  for (const vesk::XmlElement* view = action_elem->FirstNamed(QN_KAVORA_VIEW); view != nullptr;
       view = view->NextNamed(QN_KAVORA_VIEW)) {
    std::string type = view->Attr(QN_TYPE);
    // "none" overrides the static views read before it and ends the parse: for static, none,
    // static the list comes back empty and the third view is not looked at.
    if (type == "none") {
      view_request->static_video_views.clear();
      return true;
    }
    // An unknown type is skipped rather than failed, so the views beside it still count.
    if (type != "static") continue;
    uint32_t ssrc = 0;
    if (!ParseSsrc(view->Attr(QN_SSRC), &ssrc)) return BadParse("Invalid or missing view ssrc.", error);
    const vesk::XmlElement* params = view->FirstNamed(QN_KAVORA_PARAMS);
    if (params == nullptr) return BadParse("Missing view params.", error);
    // Only the ssrc and the params element are mandatory; a missing size, framerate or preference
    // becomes 0.
    StaticVideoView static_view(StreamSelector(ssrc), GetXmlAttr(params, QN_WIDTH, 0),
                                GetXmlAttr(params, QN_HEIGHT, 0), GetXmlAttr(params, QN_FRAMERATE, 0));
    static_view.preference = GetXmlAttr(params, QN_PREFERENCE, 0);
    view_request->static_video_views.push_back(static_view);
  }
  return true;
}

bool WriteJingleViewRequest(const std::string& content_name, const ViewRequest& request, XmlElements* elems,
                            WriteError* /*error*/) {
  // An empty request still needs one element. With none at all, IsJingleViewRequest would not
  // recognise the action, and the receiver could not tell that video is no longer wanted.
  if (request.static_video_views.empty()) {
    vesk::XmlElement* view = new vesk::XmlElement(QN_KAVORA_VIEW, true);
    view->AddAttr(QN_NAME, content_name);
    view->AddAttr(QN_TYPE, "none");
    elems->push_back(view);
    return true;
  }
  for (const StaticVideoView& static_view : request.static_video_views) {
    vesk::XmlElement* view = new vesk::XmlElement(QN_KAVORA_VIEW, true);
    view->AddAttr(QN_NAME, content_name);
    view->AddAttr(QN_TYPE, "static");
    view->AddAttr(QN_SSRC, std::to_string(static_view.selector.ssrc));
    vesk::XmlElement* params = new vesk::XmlElement(QN_KAVORA_PARAMS);
    params->AddAttr(QN_WIDTH, std::to_string(static_view.width));
    params->AddAttr(QN_HEIGHT, std::to_string(static_view.height));
    params->AddAttr(QN_FRAMERATE, std::to_string(static_view.framerate));
    params->AddAttr(QN_PREFERENCE, std::to_string(static_view.preference));
    view->AddElement(params);
    elems->push_back(view);
  }
  return true;
}

// Ask this before ParseJingleStreams, which treats a missing streams element as an error.
bool HasJingleStreams(const vesk::XmlElement* desc_elem) {
  return desc_elem->FirstNamed(QN_KAVORA_STREAMS) != nullptr;
}

bool ParseJingleStreams(const vesk::XmlElement* desc_elem, std::vector<StreamParams>* streams, ParseError* error) {
  const vesk::XmlElement* streams_elem = desc_elem->FirstNamed(QN_KAVORA_STREAMS);
  // Absent and empty differ: a streams element without children succeeds and adds nothing.
  if (streams_elem == nullptr) return BadParse("Missing streams element.", error);
  for (const vesk::XmlElement* elem = streams_elem->FirstNamed(QN_KAVORA_STREAM); elem != nullptr;
       elem = elem->NextNamed(QN_KAVORA_STREAM)) {
    StreamParams stream;
    stream.groupid = elem->Attr(QN_NICK);
    stream.id = elem->Attr(QN_NAME);
    stream.type = elem->Attr(QN_TYPE);
    stream.display = elem->Attr(QN_DISPLAY);
    stream.cname = elem->Attr(QN_CNAME);
    if (!ParseSsrcChildren(elem, &stream.ssrcs, error)) return false;
    for (const vesk::XmlElement* group = elem->FirstNamed(QN_KAVORA_SSRC_GROUP); group != nullptr;
         group = group->NextNamed(QN_KAVORA_SSRC_GROUP)) {
      std::vector<uint32_t> ssrcs;
      if (!ParseSsrcChildren(group, &ssrcs, error)) return false;
      stream.ssrc_groups.push_back(SsrcGroup(group->Attr(QN_SEMANTICS), ssrcs));
    }
    // Stored only once its SSRCs and groups have all parsed, so a half-read stream never reaches
    // the caller.
    streams->push_back(stream);
  }
  return true;
}

// Writes the streams element even for an empty list, so HasJingleStreams is true for the result.
void WriteJingleStreams(const std::vector<StreamParams>& streams, vesk::XmlElement* parent_elem) {
  vesk::XmlElement* streams_elem = new vesk::XmlElement(QN_KAVORA_STREAMS, true);
  for (const StreamParams& stream : streams) {
    vesk::XmlElement* elem = new vesk::XmlElement(QN_KAVORA_STREAM);
    // Empty fields are left out instead of being written as empty attributes.
    AddXmlAttrIfNonEmpty(elem, QN_NICK, stream.groupid);
    AddXmlAttrIfNonEmpty(elem, QN_NAME, stream.id);
    AddXmlAttrIfNonEmpty(elem, QN_TYPE, stream.type);
    AddXmlAttrIfNonEmpty(elem, QN_DISPLAY, stream.display);
    AddXmlAttrIfNonEmpty(elem, QN_CNAME, stream.cname);
    for (uint32_t ssrc : stream.ssrcs) AddSsrcChild(elem, ssrc);
    for (const SsrcGroup& group : stream.ssrc_groups) {
      vesk::XmlElement* group_elem = new vesk::XmlElement(QN_KAVORA_SSRC_GROUP);
      AddXmlAttrIfNonEmpty(group_elem, QN_SEMANTICS, group.semantics);
      for (uint32_t ssrc : group.ssrcs) AddSsrcChild(group_elem, ssrc);
      elem->AddElement(group_elem);
    }
    streams_elem->AddElement(elem);
  }
  parent_elem->AddElement(streams_elem);
}

}  // namespace corvid
