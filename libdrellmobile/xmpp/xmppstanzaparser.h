// Splits an XMPP stream into its stream start, complete stanzas and its
// end, building an element tree for each stanza.
//
// Owned by the engine; signaling thread only.
#pragma once

#include "libdrellmobile/base/xmlbuilder.h"
#include "libdrellmobile/base/xmlparser.h"

namespace vesk {

class XmlElement;

// Receives the stream events synchronously, from inside XmppStanzaParser::Parse(). The elements
// passed in are deleted when the call returns, so a handler that needs one later must copy it.
class XmppStanzaParseHandler {
 public:
  virtual ~XmppStanzaParseHandler() {}
  virtual void StartStream(const XmlElement* pelStream) = 0;
  virtual void Stanza(const XmlElement* pelStanza) = 0;
  virtual void EndStream() = 0;
  virtual void XmlError() = 0;
};

class XmppStanzaParser {
 public:
  // Keeps the pointer without owning it, so the handler must outlive the parser.
  explicit XmppStanzaParser(XmppStanzaParseHandler* psph);

  // Data may arrive cut at any point; a stanza spread over several calls is reported in the call
  // that brings its end tag.
  bool Parse(const char* data, size_t len, bool isFinal) { return parser_.Parse(data, len, isFinal); }
  // Must precede a new stream header; otherwise the header would be taken for a stanza inside the
  // old stream.
  void Reset();

 private:
  class ParseHandler : public XmlParseHandler {
   public:
    explicit ParseHandler(XmppStanzaParser* outer) : outer_(outer) {}
    void StartElement(XmlParseContext* pctx, const char* name, const char** atts) override {
      outer_->IncomingStartElement(pctx, name, atts);
    }
    void EndElement(XmlParseContext* pctx, const char* name) override { outer_->IncomingEndElement(pctx, name); }
    void CharacterData(XmlParseContext* pctx, const char* text, int len) override {
      outer_->IncomingCharacterData(pctx, text, len);
    }
    void Error(XmlParseContext* pctx, int errCode) override { outer_->IncomingError(pctx, errCode); }

   private:
    XmppStanzaParser* const outer_;
  };

  void IncomingStartElement(XmlParseContext* pctx, const char* name, const char** atts);
  void IncomingEndElement(XmlParseContext* pctx, const char* name);
  void IncomingCharacterData(XmlParseContext* pctx, const char* text, int len);
  void IncomingError(XmlParseContext* pctx, int errCode);

  XmppStanzaParseHandler* psph_;
  // Declared before parser_, which is given its address, so it is built first and destroyed last.
  ParseHandler innerHandler_;
  XmlParser parser_;
  // Number of elements now open, the stream element included.
  int depth_;
  XmlBuilder builder_;
};

}  // namespace vesk
