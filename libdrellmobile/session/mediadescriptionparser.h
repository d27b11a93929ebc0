// Reads and writes the "description" element of an RTP content in the
// Jingle form (media "audio", "video", "data") and in the legacy voice and
// video forms. The media session client answers for the RTP content type
// through this parser.
//
// Signaling thread only.
#pragma once

#include "libdrellmobile/session/mediasessiondescription.h"
#include "libdrellmobile/session/parsing.h"

namespace corvid {

class MediaDescriptionParser : public ContentParser {
 public:
  // `secure` decides whether a written encryption element says "required";
  // the factory's policy, read at each write.
  explicit MediaDescriptionParser(const SecurePolicy* secure) : secure_(secure) {}

  bool ParseContent(SignalingProtocol protocol, const vesk::XmlElement* elem, ContentDescription** content,
                    ParseError* error) override;
  bool IsWritable(SignalingProtocol protocol, const ContentDescription* content) override;
  bool WriteContent(SignalingProtocol protocol, const ContentDescription* content, vesk::XmlElement** elem,
                    WriteError* error) override;

 private:
  const SecurePolicy* secure_;  // not owned; outlives the parser
};

}  // namespace corvid
