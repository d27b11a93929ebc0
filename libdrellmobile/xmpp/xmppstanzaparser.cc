/*
 * Turns parser callbacks into stream events by counting open elements. The first start tag is
 * reported as the stream start, everything below it goes into one builder, and each return to
 * depth 1 yields a finished stanza.
 */
#include "libdrellmobile/xmpp/xmppstanzaparser.h"

#include <expat.h>

#include <memory>

#include "libdrellmobile/base/xmlelement.h"

namespace vesk {

XmppStanzaParser::XmppStanzaParser(XmppStanzaParseHandler* psph)
    : psph_(psph), innerHandler_(this), parser_(&innerHandler_), depth_(0) {}

void XmppStanzaParser::Reset() {
  parser_.Reset();
  depth_ = 0;
  builder_.Reset();
}

void XmppStanzaParser::IncomingStartElement(XmlParseContext* pctx, const char* name, const char** atts) {
  // Trace: the stream header takes depth from 0 to 1, a stanza's start tag to 2 and its end tag
  // back to 1.
  if (depth_++ == 0) {
    // The stream element never closes before the end: report it from its
    // start tag alone.
    XmlBuilder stream_builder;
    stream_builder.StartElement(pctx, name, atts);
    std::unique_ptr<XmlElement> pelStream(stream_builder.CreateElement());
    if (!pelStream) {
      pctx->RaiseError(XML_ERROR_SYNTAX);
      return;
    }
    psph_->StartStream(pelStream.get());
    return;
  }
  builder_.StartElement(pctx, name, atts);
}

void XmppStanzaParser::IncomingCharacterData(XmlParseContext* pctx, const char* text, int len) {
  // Text directly inside the stream element, such as keep-alive whitespace, belongs to no stanza
  // and is dropped.
  if (depth_ > 1) builder_.CharacterData(pctx, text, len);
}

void XmppStanzaParser::IncomingEndElement(XmlParseContext* pctx, const char* name) {
  if (--depth_ == 0) {
    psph_->EndStream();
    return;
  }
  builder_.EndElement(pctx, name);
  if (depth_ == 1) {
    std::unique_ptr<XmlElement> element(builder_.CreateElement());
    // The element is freed right after this call.
    if (element) psph_->Stanza(element.get());
  }
}

void XmppStanzaParser::IncomingError(XmlParseContext* pctx, int errCode) {
  builder_.Error(pctx, errCode);
  psph_->XmlError();
}

}  // namespace vesk
