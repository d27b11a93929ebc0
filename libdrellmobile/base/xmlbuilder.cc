#include "libdrellmobile/base/xmlbuilder.h"

#include <expat.h>

#include <cstring>
#include <optional>
#include <set>
#include <string_view>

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

  // Made on the first prefixed attribute only: most elements have none.
  std::optional<std::set<QName>> seenNonlocalAtts;
  for (; *atts; atts += 2) {
    const char* rawName = *atts;
    const char* colon = strchrnul(rawName, ':');
    XmlAttribute* attr;
    if (*colon == '\0') [[likely]] {
      // An attribute without a prefix is in no namespace whatever the
      // element declares, so it needs no lookup.
      std::string_view local(rawName, static_cast<size_t>(colon - rawName));
      attr = new XmlAttribute(XmlNameMaker(), [local] { return QName(std::string_view(), local); }, *(atts + 1));
      pelNew->LinkAttr(attr);
      continue;
    }
    attr = new XmlAttribute(XmlNameMaker(), [pctx, rawName] { return pctx->ResolveQName(rawName, true); },
                            *(atts + 1));
    pelNew->LinkAttr(attr);  // owned by the element from here on
    const QName& attName = attr->Name();
    if (attName.IsEmpty()) return nullptr;
    // Raw duplicates fail in Expat; duplicates through two prefixes of one
    // namespace are caught here.
    if (!attName.Namespace().empty()) {
      if (!seenNonlocalAtts) seenNonlocalAtts.emplace();
      if (!seenNonlocalAtts->insert(attName).second) return nullptr;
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
