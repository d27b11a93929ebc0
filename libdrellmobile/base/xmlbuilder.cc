#include "libdrellmobile/base/xmlbuilder.h"

#include <expat.h>

#include <set>

#include "libdrellmobile/base/xmlelement.h"

namespace vesk {

XmlBuilder::XmlBuilder() : pelCurrent_(nullptr) {}

XmlBuilder::~XmlBuilder() {}

void XmlBuilder::Reset() {
  pelRoot_.reset();
  pelCurrent_ = nullptr;
  pvParents_.clear();
}

XmlElement* XmlBuilder::BuildElement(XmlParseContext* pctx, const char* name, const char** atts) {
  // Names are made where they stay: the element's and each attribute's
  // constructor calls the resolver itself.
  std::unique_ptr<XmlElement> pelNew(
      new XmlElement(XmlNameMaker(), [pctx, name] { return pctx->ResolveQName(name, false); }));
  if (pelNew->Name().IsEmpty()) return nullptr;
  if (!*atts) return pelNew.release();

  std::set<QName> seenNonlocalAtts;
  for (; *atts; atts += 2) {
    const char* rawName = *atts;
    auto* attr = new XmlAttribute(XmlNameMaker(), [pctx, rawName] { return pctx->ResolveQName(rawName, true); },
                                  *(atts + 1));
    pelNew->LinkAttr(attr);  // owned by the element from here on
    const QName& attName = attr->Name();
    if (attName.IsEmpty()) return nullptr;
    // Raw duplicates fail in Expat; duplicates through two prefixes of one
    // namespace are caught here.
    if (!attName.Namespace().empty()) {
      if (!seenNonlocalAtts.insert(attName).second) return nullptr;
    }
  }
  return pelNew.release();
}

void XmlBuilder::StartElement(XmlParseContext* pctx, const char* name, const char** atts) {
  XmlElement* pelNew = BuildElement(pctx, name, atts);
  if (pelNew == nullptr) {
    pctx->RaiseError(XML_ERROR_SYNTAX);
    return;
  }
  if (!pelCurrent_) {
    pelCurrent_ = pelNew;
    pelRoot_.reset(pelNew);
    pvParents_.push_back(nullptr);
  } else {
    pelCurrent_->AddElement(pelNew);
    pvParents_.push_back(pelCurrent_);
    pelCurrent_ = pelNew;
  }
}

void XmlBuilder::EndElement(XmlParseContext*, const char*) {
  if (pvParents_.empty()) return;
  pelCurrent_ = pvParents_.back();
  pvParents_.pop_back();
}

void XmlBuilder::CharacterData(XmlParseContext*, const char* text, int len) {
  if (pelCurrent_) pelCurrent_->AddParsedText(text, len);
}

void XmlBuilder::Error(XmlParseContext*, int) {
  pelRoot_.reset();
  pelCurrent_ = nullptr;
  pvParents_.clear();
}

XmlElement* XmlBuilder::CreateElement() { return pelRoot_.release(); }

}  // namespace vesk
