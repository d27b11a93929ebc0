/*
 * Small helpers for reading and building XML, shared by the session layer's parsers. Readers
 * either fall back to a default or, in the Require forms, fail with a text naming the element and
 * what it lacks. Name lookups look at direct children only.
 */
#include "libdrellmobile/session/parsing.h"

#include <cctype>
#include <cstdlib>

#include "libdrellmobile/xmpp/constants.h"

namespace corvid {

// An error that only gets a text is thus a bad-request; SetType replaces that.
SessionError::SessionError() : type(vesk::NS_STANZA, "bad-request") {}

bool BadParse(const std::string& text, ParseError* error) {
  if (error != nullptr) error->text = text;
  return false;
}

bool BadWrite(const std::string& text, WriteError* error) {
  if (error != nullptr) error->text = text;
  return false;
}

// An attribute present but empty also yields the default.
std::string GetXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, const std::string& def) {
  std::string value = elem->Attr(name);
  return value.empty() ? def : value;
}

// Without this overload a string literal would pick the bool version, since pointer to bool is a
// standard conversion and beats the one to std::string.
std::string GetXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, const char* def) {
  return GetXmlAttr(elem, name, std::string(def));
}

// "TRUE" and "1" give true; other non-empty text such as "yes" gives false even when def is true.
bool GetXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, bool def) {
  std::string value = elem->Attr(name);
  if (value.empty()) return def;
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value == "true" || value == "1";
}

int GetXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, int def) {
  std::string value = elem->Attr(name);
  return value.empty() ? def : std::atoi(value.c_str());
}

// Returns the first match in document order and ignores the namespace.
const vesk::XmlElement* GetXmlChild(const vesk::XmlElement* parent, const std::string& name) {
  for (const vesk::XmlElement* child = parent->FirstElement(); child != nullptr; child = child->NextElement()) {
    if (child->Name().LocalPart() == name) return child;
  }
  return nullptr;
}

bool RequireXmlChild(const vesk::XmlElement* parent, const std::string& name, const vesk::XmlElement** child,
                     ParseError* error) {
  *child = GetXmlChild(parent, name);
  if (*child == nullptr) {
    return BadParse("element '" + parent->Name().Merged() + "' missing required child '" + name, error);
  }
  return true;
}

// Accepts an empty value, unlike GetXmlAttr, and leaves value alone on failure.
bool RequireXmlAttr(const vesk::XmlElement* elem, const vesk::QName& name, std::string* value, ParseError* error) {
  if (!elem->HasAttr(name)) {
    return BadParse("element '" + elem->Name().Merged() + "' missing required attribute '" + name.Merged() + "'",
                    error);
  }
  *value = elem->Attr(name);
  return true;
}

void AddXmlAttrIfNonEmpty(vesk::XmlElement* elem, const vesk::QName& name, const std::string& value) {
  if (!value.empty()) elem->AddAttr(name, value);
}

// The parent owns the elements afterwards; callers must not delete them.
void AddXmlChildren(vesk::XmlElement* parent, const XmlElements& elems) {
  for (vesk::XmlElement* elem : elems) parent->AddElement(elem);
}

// Children are copied, so source keeps its own.
void CopyXmlChildren(const vesk::XmlElement* source, vesk::XmlElement* dest) {
  for (const vesk::XmlElement* child = source->FirstElement(); child != nullptr; child = child->NextElement()) {
    dest->AddElement(new vesk::XmlElement(*child));
  }
}

}  // namespace corvid
