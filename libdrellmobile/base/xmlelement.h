// The XML element tree every stanza and session description is held in.
// Attributes and children (elements and text) keep their document order in
// singly linked lists that also remember their last node: adding at the end
// costs nothing, finding by name walks the list.
//
// Plain owned data: an element owns its attributes and children; copies are
// deep. Not thread-safe; used on one thread at a time (the signaling thread).
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "libdrellmobile/base/qname.h"
#include "libdrellmobile/base/xmlnodecache.h"

namespace vesk {

class XmlBuilder;
class XmlElement;
class XmlText;

// Tells the builder's constructors that their name comes from a function,
// so that the name it returns is made in place rather than moved there.
struct XmlNameMaker {};

class XmlChild {
 public:
  XmlChild* NextChild() { return next_child_; }
  const XmlChild* NextChild() const { return next_child_; }

  virtual bool IsText() const = 0;
  virtual XmlElement* AsElement() = 0;
  virtual const XmlElement* AsElement() const = 0;
  virtual XmlText* AsText() = 0;
  virtual const XmlText* AsText() const = 0;
  virtual ~XmlChild() {}

 protected:
  XmlChild() : next_child_(nullptr) {}

 private:
  friend class XmlElement;
  XmlChild* next_child_;
};

class XmlText : public XmlChild {
 public:
  explicit XmlText(const std::string& text) : text_(text) {}
  XmlText(const char* cstr, size_t len) : text_(cstr, len) {}
  XmlText(const XmlText& t) : XmlChild(), text_(t.text_) {}

  static void* operator new(size_t size) { return XmlNodeCache::AllocateNode(XmlNodeCache::kText, size); }
  static void operator delete(void* block, size_t size) {
    XmlNodeCache::ReleaseNode(XmlNodeCache::kText, block, size);
  }

  const std::string& Text() const { return text_; }
  void SetText(const std::string& text) { text_ = text; }
  void AddParsedText(const char* buf, size_t len) { text_.append(buf, len); }
  void AddText(const std::string& text) { text_ += text; }

  bool IsText() const override { return true; }
  XmlElement* AsElement() override { return nullptr; }
  const XmlElement* AsElement() const override { return nullptr; }
  XmlText* AsText() override { return this; }
  const XmlText* AsText() const override { return this; }

 private:
  std::string text_;
};

class XmlAttribute final {
 public:
  XmlAttribute* NextAttr() const { return next_attr_; }
  const QName& Name() const { return name_; }
  const std::string& Value() const { return value_; }

  static void* operator new(size_t size) { return XmlNodeCache::AllocateNode(XmlNodeCache::kAttribute, size); }
  static void operator delete(void* block, size_t size) {
    XmlNodeCache::ReleaseNode(XmlNodeCache::kAttribute, block, size);
  }

 private:
  friend class XmlElement;
  friend class XmlBuilder;
  XmlAttribute(const QName& name, const std::string& value) : next_attr_(nullptr), name_(name), value_(value) {}
  XmlAttribute(QName&& name, std::string&& value)
      : next_attr_(nullptr), name_(std::move(name)), value_(std::move(value)) {}
  template <typename MakeName>
  XmlAttribute(XmlNameMaker, MakeName&& make_name, const char* value)
      : next_attr_(nullptr), name_(make_name()), value_(value) {}
  XmlAttribute* next_attr_;
  QName name_;
  std::string value_;
};

class XmlElement : public XmlChild {
 public:
  explicit XmlElement(const QName& name);
  explicit XmlElement(QName&& name);
  // With `useDefaultNs`, the element declares its namespace as the default
  // one (an xmlns attribute added first).
  XmlElement(const QName& name, bool useDefaultNs);
  XmlElement(const XmlElement& elt);
  XmlElement& operator=(const XmlElement&) = delete;
  ~XmlElement() override;

  static void* operator new(size_t size) { return XmlNodeCache::AllocateNode(XmlNodeCache::kElement, size); }
  static void operator delete(void* block, size_t size) {
    XmlNodeCache::ReleaseNode(XmlNodeCache::kElement, block, size);
  }

  const QName& Name() const { return name_; }
  void SetName(const QName& name) { name_ = name; }

  // The body text when the only child is one text node; "" otherwise.
  const std::string BodyText() const;
  void SetBodyText(const std::string& text);

  XmlAttribute* FirstAttr() { return first_attr_; }
  const XmlAttribute* FirstAttr() const { return first_attr_; }

  const std::string Attr(const StaticQName& name) const;
  const std::string Attr(const QName& name) const;
  bool HasAttr(const StaticQName& name) const;
  bool HasAttr(const QName& name) const;
  void SetAttr(const QName& name, const std::string& value);
  void ClearAttr(const QName& name);

  XmlChild* FirstChild() { return first_child_; }
  const XmlChild* FirstChild() const { return first_child_; }
  XmlElement* FirstElement();
  const XmlElement* FirstElement() const { return const_cast<XmlElement*>(this)->FirstElement(); }
  XmlElement* NextElement();
  const XmlElement* NextElement() const { return const_cast<XmlElement*>(this)->NextElement(); }

  XmlElement* FirstNamed(const StaticQName& name);
  XmlElement* FirstNamed(const QName& name);
  const XmlElement* FirstNamed(const StaticQName& name) const { return const_cast<XmlElement*>(this)->FirstNamed(name); }
  const XmlElement* FirstNamed(const QName& name) const { return const_cast<XmlElement*>(this)->FirstNamed(name); }
  XmlElement* NextNamed(const StaticQName& name);
  XmlElement* NextNamed(const QName& name);
  const XmlElement* NextNamed(const StaticQName& name) const { return const_cast<XmlElement*>(this)->NextNamed(name); }
  const XmlElement* NextNamed(const QName& name) const { return const_cast<XmlElement*>(this)->NextNamed(name); }

  // Text of the first child element called `name`, or "" if there is none.
  const std::string TextNamed(const QName& name) const;

  // Appends without looking for an existing attribute of that name.
  void AddAttr(const QName& name, const std::string& value);
  void AddAttr(QName&& name, std::string&& value);
  // Descends `depth` times into the last child (an element) first.
  void AddAttr(const QName& name, const std::string& value, int depth);

  // Takes ownership; null is ignored.
  void AddElement(XmlElement* child) {
    if (child == nullptr) return;
    XmlChild** pprev = last_child_ ? &(last_child_->next_child_) : &first_child_;
    *pprev = child;
    child->next_child_ = nullptr;
    last_child_ = child;
  }
  void AddElement(XmlElement* child, int depth);

  // Merges into a trailing text node; empty text is ignored.
  void AddText(const std::string& text);
  void AddText(const std::string& text, int depth);
  void AddParsedText(const char* buf, int len);

  // Removes (and deletes) the child after `predecessor`, or the first child.
  void RemoveChildAfter(XmlChild* predecessor);
  void ClearNamedChildren(const QName& name);
  void ClearChildren();

  bool IsCDATA() const { return cdata_; }
  void SetCDATA(bool cdata) { cdata_ = cdata; }

  // The element printed as XML with a fresh namespace stack (diagnostics).
  std::string Str() const;

  bool IsText() const override { return false; }
  XmlElement* AsElement() override { return this; }
  const XmlElement* AsElement() const override { return this; }
  XmlText* AsText() override { return nullptr; }
  const XmlText* AsText() const override { return nullptr; }

  // Parses one document into a new element (the caller owns it); null on error.
  static XmlElement* ForStr(const std::string& str);

 private:
  friend class XmlBuilder;
  template <typename MakeName>
  XmlElement(XmlNameMaker, MakeName&& make_name)
      : name_(make_name()), first_attr_(nullptr), last_attr_(nullptr), first_child_(nullptr), last_child_(nullptr),
        cdata_(false) {}

  XmlElement* LastElementAtDepth(int depth);
  void LinkAttr(XmlAttribute* attr) {
    XmlAttribute** pprev = last_attr_ ? &(last_attr_->next_attr_) : &first_attr_;
    last_attr_ = (*pprev = attr);
  }
  template <typename Key>
  const XmlAttribute* FindAttr(const Key& name) const;
  template <typename Key>
  XmlElement* FirstElementNamed(XmlChild* from, const Key& name);

  QName name_;
  XmlAttribute* first_attr_;
  XmlAttribute* last_attr_;
  XmlChild* first_child_;
  XmlChild* last_child_;
  bool cdata_;
};

}  // namespace vesk
