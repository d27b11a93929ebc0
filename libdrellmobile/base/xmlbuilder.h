// The parse handler that turns parser events into XmlElement trees: one root
// at a time, taken by the caller with CreateElement.
//
// Single-threaded, like its parser.
#pragma once

#include <memory>
#include <vector>

#include "libdrellmobile/base/xmlparser.h"

namespace vesk {

class XmlElement;

class XmlBuilder : public XmlParseHandler {
 public:
  XmlBuilder();
  ~XmlBuilder() override;

  void StartElement(XmlParseContext* pctx, const char* name, const char** atts) override;
  void EndElement(XmlParseContext* pctx, const char* name) override;
  void CharacterData(XmlParseContext* pctx, const char* text, int len) override;
  void Error(XmlParseContext* pctx, int errCode) override;

  // Hands over the root built so far (the caller owns it).
  XmlElement* CreateElement();
  void Reset();

 private:
  // The element with its attributes, or null when a name does not resolve.
  static XmlElement* BuildElement(XmlParseContext* pctx, const char* name, const char** atts);

  XmlElement* pelCurrent_;
  std::unique_ptr<XmlElement> pelRoot_;
  std::vector<XmlElement*> pvParents_;
};

}  // namespace vesk
