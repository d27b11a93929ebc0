#include "libdrellmobile/base/xmlelement.h"

#include <sstream>

#include "libdrellmobile/base/xmlbuilder.h"
#include "libdrellmobile/base/xmlnsstack.h"
#include "libdrellmobile/base/xmlparser.h"
#include "libdrellmobile/base/xmlprinter.h"

namespace vesk {

XmlElement::XmlElement(const QName& name)
    : name_(name), first_attr_(nullptr), last_attr_(nullptr), first_child_(nullptr), last_child_(nullptr),
      cdata_(false) {}

XmlElement::XmlElement(QName&& name)
    : name_(std::move(name)), first_attr_(nullptr), last_attr_(nullptr), first_child_(nullptr), last_child_(nullptr),
      cdata_(false) {}

XmlElement::XmlElement(const QName& name, bool useDefaultNs)
    : name_(name), first_attr_(useDefaultNs ? new XmlAttribute(QName(kXmlnsAttrName), name.Namespace()) : nullptr),
      last_attr_(first_attr_), first_child_(nullptr), last_child_(nullptr), cdata_(false) {}

XmlElement::XmlElement(const XmlElement& elt)
    : XmlChild(), name_(elt.name_), first_attr_(nullptr), last_attr_(nullptr), first_child_(nullptr),
      last_child_(nullptr), cdata_(false) {
  XmlAttribute** plast = &first_attr_;
  XmlAttribute* newAttr = nullptr;
  for (XmlAttribute* attr = elt.first_attr_; attr; attr = attr->NextAttr()) {
    newAttr = new XmlAttribute(*attr);
    newAttr->next_attr_ = nullptr;
    *plast = newAttr;
    plast = &newAttr->next_attr_;
  }
  last_attr_ = newAttr;

  XmlChild** pprev = &first_child_;
  XmlChild* newChild = nullptr;
  for (const XmlChild* child = elt.first_child_; child; child = child->NextChild()) {
    if (child->IsText()) {
      newChild = new XmlText(*child->AsText());
    } else {
      newChild = new XmlElement(*child->AsElement());
    }
    *pprev = newChild;
    pprev = &newChild->next_child_;
  }
  last_child_ = newChild;
  cdata_ = elt.cdata_;
}

XmlElement::~XmlElement() {
  // The attributes' memory goes back to the node cache as one chain, with
  // one look-up of the thread's cache for all of them.
  size_t attrs = 0;
  XmlAttribute* last = nullptr;
  for (XmlAttribute* attr = first_attr_; attr;) {
    XmlAttribute* next = attr->next_attr_;
    attr->~XmlAttribute();
    XmlNodeCache::LinkBlock(attr, next);
    last = attr;
    ++attrs;
    attr = next;
  }
  if (attrs != 0) XmlNodeCache::ReleaseNodes(XmlNodeCache::kAttribute, first_attr_, last, attrs, sizeof(XmlAttribute));
  XmlChild* child;
  for (child = first_child_; child;) {
    XmlChild* toDelete = child;
    child = child->next_child_;
    delete toDelete;
  }
}

const std::string XmlElement::BodyText() const {
  if (first_child_ && first_child_->IsText() && last_child_ == first_child_) return first_child_->AsText()->Text();
  return std::string();
}

void XmlElement::SetBodyText(const std::string& text) {
  if (text.empty()) {
    ClearChildren();
  } else if (first_child_ == nullptr) {
    AddText(text);
  } else if (first_child_->IsText() && last_child_ == first_child_) {
    first_child_->AsText()->SetText(text);
  } else {
    ClearChildren();
    AddText(text);
  }
}

// Lookups by a constant name compare it in place: building a QName from it
// would copy its texts on every call.
template <typename Key>
const XmlAttribute* XmlElement::FindAttr(const Key& name) const {
  for (const XmlAttribute* attr = first_attr_; attr; attr = attr->next_attr_) {
    if (attr->name_ == name) return attr;
  }
  return nullptr;
}

const std::string XmlElement::Attr(const StaticQName& name) const {
  const XmlAttribute* attr = FindAttr(name);
  return attr ? attr->value_ : std::string();
}

const std::string XmlElement::Attr(const QName& name) const {
  const XmlAttribute* attr = FindAttr(name);
  return attr ? attr->value_ : std::string();
}

bool XmlElement::HasAttr(const StaticQName& name) const { return FindAttr(name) != nullptr; }

bool XmlElement::HasAttr(const QName& name) const { return FindAttr(name) != nullptr; }

void XmlElement::SetAttr(const QName& name, const std::string& value) {
  XmlAttribute* attr;
  for (attr = first_attr_; attr; attr = attr->next_attr_) {
    if (attr->name_ == name) break;
  }
  if (!attr) {
    AddAttr(name, value);
  } else {
    attr->value_ = value;
  }
}

void XmlElement::ClearAttr(const QName& name) {
  XmlAttribute* attr;
  XmlAttribute* last_attr = nullptr;
  for (attr = first_attr_; attr; attr = attr->next_attr_) {
    if (attr->name_ == name) break;
    last_attr = attr;
  }
  if (!attr) return;
  if (!last_attr) {
    first_attr_ = attr->next_attr_;
  } else {
    last_attr->next_attr_ = attr->next_attr_;
  }
  if (last_attr_ == attr) last_attr_ = last_attr;
  delete attr;
}

XmlElement* XmlElement::FirstElement() {
  XmlChild* child;
  for (child = first_child_; child; child = child->next_child_) {
    if (!child->IsText()) return child->AsElement();
  }
  return nullptr;
}

XmlElement* XmlElement::NextElement() {
  XmlChild* child;
  for (child = next_child_; child; child = child->next_child_) {
    if (!child->IsText()) return child->AsElement();
  }
  return nullptr;
}

template <typename Key>
XmlElement* XmlElement::FirstElementNamed(XmlChild* from, const Key& name) {
  for (XmlChild* child = from; child; child = child->next_child_) {
    if (!child->IsText() && child->AsElement()->Name() == name) return child->AsElement();
  }
  return nullptr;
}

XmlElement* XmlElement::FirstNamed(const StaticQName& name) { return FirstElementNamed(first_child_, name); }

XmlElement* XmlElement::FirstNamed(const QName& name) { return FirstElementNamed(first_child_, name); }

XmlElement* XmlElement::NextNamed(const StaticQName& name) { return FirstElementNamed(next_child_, name); }

XmlElement* XmlElement::NextNamed(const QName& name) { return FirstElementNamed(next_child_, name); }

const std::string XmlElement::TextNamed(const QName& name) const {
  XmlChild* child;
  for (child = first_child_; child; child = child->next_child_) {
    if (!child->IsText() && child->AsElement()->Name() == name) return child->AsElement()->BodyText();
  }
  return std::string();
}

void XmlElement::AddAttr(const QName& name, const std::string& value) { LinkAttr(new XmlAttribute(name, value)); }

void XmlElement::AddAttr(QName&& name, std::string&& value) {
  LinkAttr(new XmlAttribute(std::move(name), std::move(value)));
}

XmlElement* XmlElement::LastElementAtDepth(int depth) {
  XmlElement* element = this;
  // Callers only descend into elements they added, so the last child is one.
  while (depth-- > 0 && element && element->last_child_) element = element->last_child_->AsElement();
  return element;
}

void XmlElement::AddAttr(const QName& name, const std::string& value, int depth) {
  XmlElement* element = LastElementAtDepth(depth);
  if (element) element->AddAttr(name, value);
}

void XmlElement::AddElement(XmlElement* child, int depth) {
  XmlElement* element = LastElementAtDepth(depth);
  if (element) {
    element->AddElement(child);
  } else {
    delete child;
  }
}

void XmlElement::AddText(const std::string& text) {
  if (text.empty()) return;
  if (last_child_ && last_child_->IsText()) {
    last_child_->AsText()->AddText(text);
    return;
  }
  XmlChild** pprev = last_child_ ? &(last_child_->next_child_) : &first_child_;
  last_child_ = (*pprev = new XmlText(text));
}

void XmlElement::AddText(const std::string& text, int depth) {
  XmlElement* element = LastElementAtDepth(depth);
  if (element) element->AddText(text);
}

void XmlElement::AddParsedText(const char* cstr, int len) {
  if (len <= 0) return;
  if (last_child_ && last_child_->IsText()) {
    last_child_->AsText()->AddParsedText(cstr, static_cast<size_t>(len));
    return;
  }
  XmlChild** pprev = last_child_ ? &(last_child_->next_child_) : &first_child_;
  last_child_ = *pprev = new XmlText(cstr, static_cast<size_t>(len));
}

void XmlElement::RemoveChildAfter(XmlChild* predecessor) {
  XmlChild* next = (predecessor == nullptr) ? first_child_ : predecessor->next_child_;
  if (next == nullptr) return;
  if (predecessor == nullptr) {
    first_child_ = next->next_child_;
  } else {
    predecessor->next_child_ = next->next_child_;
  }
  if (last_child_ == next) last_child_ = predecessor;
  delete next;
}

void XmlElement::ClearNamedChildren(const QName& name) {
  XmlChild* prev_child = nullptr;
  XmlChild* next_child;
  XmlChild* child;
  for (child = FirstChild(); child; child = next_child) {
    next_child = child->NextChild();
    if (!child->IsText() && child->AsElement()->Name() == name) {
      RemoveChildAfter(prev_child);
      continue;
    }
    prev_child = child;
  }
}

void XmlElement::ClearChildren() {
  XmlChild* child;
  for (child = first_child_; child;) {
    XmlChild* to_delete = child;
    child = child->next_child_;
    delete to_delete;
  }
  first_child_ = last_child_ = nullptr;
}

std::string XmlElement::Str() const {
  std::stringstream ss;
  XmlnsStack stack;
  XmlPrinter::PrintXml(&ss, this, &stack);
  return ss.str();
}

XmlElement* XmlElement::ForStr(const std::string& str) {
  XmlBuilder builder;
  XmlParser parser(&builder);
  if (!parser.Parse(str.data(), str.size(), true)) return nullptr;
  return builder.CreateElement();
}

}  // namespace vesk
