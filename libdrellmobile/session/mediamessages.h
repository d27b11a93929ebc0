// View requests (which video streams a receiver wants, at what size) and the
// stream descriptions of a content, both in the "kavora:jingle" namespace.
//
// Signaling thread only.
#pragma once

#include <vector>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/session/parsing.h"
#include "libdrellmobile/session/streamparams.h"

namespace corvid {

extern const vesk::StaticQName QN_KAVORA_VIEW;
extern const vesk::StaticQName QN_KAVORA_PARAMS;
extern const vesk::StaticQName QN_KAVORA_STREAMS;
extern const vesk::StaticQName QN_KAVORA_STREAM;
extern const vesk::StaticQName QN_KAVORA_SSRC;
extern const vesk::StaticQName QN_KAVORA_SSRC_GROUP;

struct StaticVideoView {
  StaticVideoView(const StreamSelector& selector, int width, int height, int framerate)
      : selector(selector), width(width), height(height), framerate(framerate), preference(0) {}

  StreamSelector selector;
  int width;
  int height;
  int framerate;
  int preference;
};

struct ViewRequest {
  std::vector<StaticVideoView> static_video_views;  // empty: no video wanted
};

// Reads an unsigned decimal SSRC: leading blanks skipped, trailing text
// ignored; false when there are no digits.
bool ParseSsrc(const std::string& text, uint32_t* ssrc);

bool IsJingleViewRequest(const vesk::XmlElement* action_elem);
bool ParseJingleViewRequest(const vesk::XmlElement* action_elem, ViewRequest* view_request, ParseError* error);
bool WriteJingleViewRequest(const std::string& content_name, const ViewRequest& view_request, XmlElements* elems,
                            WriteError* error);

bool HasJingleStreams(const vesk::XmlElement* desc_elem);
bool ParseJingleStreams(const vesk::XmlElement* desc_elem, std::vector<StreamParams>* streams, ParseError* error);
void WriteJingleStreams(const std::vector<StreamParams>& streams, vesk::XmlElement* parent_elem);

}  // namespace corvid
