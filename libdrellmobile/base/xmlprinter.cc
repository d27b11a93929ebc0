/*
 * Turns an element tree into XML text by walking it recursively, with an XmlnsStack telling which
 * prefixes are in scope at each point. An element first pushes a frame, declares the namespaces it
 * carries itself, has prefixes invented for the ones still missing, and only then prints its
 * names, so start tag and end tag agree. Attribute values and body text go through separate
 * escaping routines, while CDATA elements keep their text unescaped. The frame is popped once the
 * element is closed, so a declaration reaches its descendants but not its siblings.
 */
#include "libdrellmobile/base/xmlprinter.h"

#include <string>
#include <utility>
#include <vector>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/base/xmlnsstack.h"

namespace vesk {
namespace {

// Copies runs of plain characters in one write and replaces the special character that ends each
// run. For "a<b" it writes "a", then the entity for '<', continues at index 2 and writes "b".
// Empty text, or text ending in a special character, finishes with a write of zero bytes.
void PrintQuotedValue(std::ostream* pout, const std::string& text) {
  size_t safe = 0;
  for (;;) {
    size_t unsafe = text.find_first_of("<>&\"", safe);
    if (unsafe == std::string::npos) unsafe = text.length();
    pout->write(text.data() + safe, static_cast<std::streamsize>(unsafe - safe));
    if (unsafe == text.length()) return;
    switch (text[unsafe]) {
      case '<': *pout << "&lt;"; break;
      case '>': *pout << "&gt;"; break;
      case '&': *pout << "&amp;"; break;
      case '"': *pout << "&quot;"; break;
    }
    safe = unsafe + 1;
  }
}

// A double quote stays as it is here, since it ends nothing outside an attribute value. '>' is
// still replaced, because XML forbids a bare "]]>" in body text.
void PrintBodyText(std::ostream* pout, const std::string& text) {
  size_t safe = 0;
  for (;;) {
    size_t unsafe = text.find_first_of("<>&", safe);
    if (unsafe == std::string::npos) unsafe = text.length();
    pout->write(text.data() + safe, static_cast<std::streamsize>(unsafe - safe));
    if (unsafe == text.length()) return;
    switch (text[unsafe]) {
      case '<': *pout << "&lt;"; break;
      case '>': *pout << "&gt;"; break;
      case '&': *pout << "&amp;"; break;
    }
    safe = unsafe + 1;
  }
}

// A section cannot hold its own end marker: text with "]]>" in it would end
// the section early and the rest would be read as markup. Such text is split
// between two sections after its "]]", which reads back as the same text.
void PrintCDATAText(std::ostream* pout, const std::string& text) {
  *pout << "<![CDATA[";
  size_t start = 0;
  // Resuming at end + 2 leaves the '>' for the next section. For "a]]>b" the marker is found at 1,
  // the first section gets "a]]" and the second gets ">b".
  for (size_t end; (end = text.find("]]>", start)) != std::string::npos; start = end + 2) {
    pout->write(text.data() + start, static_cast<std::streamsize>(end + 2 - start));
    *pout << "]]><![CDATA[";
  }
  pout->write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
  *pout << "]]>";
}

void PrintElement(std::ostream* pout, XmlnsStack* ns, const XmlElement* element) {
  ns->PushFrame();

  // Declarations the element carries itself.
  for (const XmlAttribute* attr = element->FirstAttr(); attr; attr = attr->NextAttr()) {
    // Put on the stack before any prefix is looked up, so that AddNewPrefix can use them. They are
    // not added to new_ns, because the attribute loop below prints them like other attributes.
    if (attr->Name() == kXmlnsAttrName) {
      ns->AddDeclaration(std::string(), attr->Value());
    } else if (attr->Name().Namespace() == NS_XMLNS) {
      ns->AddDeclaration(attr->Name().LocalPart(), attr->Value());
    }
  }

  // New declarations needed for the element's and the attributes' names.
  std::vector<std::string> new_ns;
  // The second part of the answer tells whether a declaration was added and so has to be printed.
  // The flag is true for attributes, because an unprefixed attribute does not take the default
  // namespace.
  std::pair<std::string, bool> prefix = ns->AddNewPrefix(element->Name().Namespace(), false);
  if (prefix.second) {
    new_ns.push_back(prefix.first);
    new_ns.push_back(element->Name().Namespace());
  }
  for (const XmlAttribute* attr = element->FirstAttr(); attr; attr = attr->NextAttr()) {
    prefix = ns->AddNewPrefix(attr->Name().Namespace(), true);
    if (prefix.second) {
      new_ns.push_back(prefix.first);
      new_ns.push_back(attr->Name().Namespace());
    }
  }

  *pout << '<' << ns->FormatName(element->Name(), false);
  for (const XmlAttribute* attr = element->FirstAttr(); attr; attr = attr->NextAttr()) {
    *pout << ' ' << ns->FormatName(attr->Name(), true) << "=\"";
    PrintQuotedValue(pout, attr->Value());
    *pout << '"';
  }
  // new_ns is a flat list of prefix and namespace in turn, hence the step of two; an empty prefix
  // means the default namespace.
  for (size_t i = 0; i < new_ns.size(); i += 2) {
    if (new_ns[i].empty()) {
      *pout << " xmlns=\"" << new_ns[i + 1] << '"';
    } else {
      *pout << " xmlns:" << new_ns[i] << "=\"" << new_ns[i + 1] << '"';
    }
  }

  const XmlChild* pchild = element->FirstChild();
  if (pchild == nullptr) {
    *pout << "/>";
  } else {
    *pout << '>';
    while (pchild) {
      if (pchild->IsText()) {
        if (element->IsCDATA()) {
          PrintCDATAText(pout, pchild->AsText()->Text());
        } else {
          PrintBodyText(pout, pchild->AsText()->Text());
        }
      } else {
        PrintElement(pout, ns, pchild->AsElement());
      }
      pchild = pchild->NextChild();
    }
    *pout << "</" << ns->FormatName(element->Name(), false) << '>';
  }

  // Must come after the end tag, whose name is formatted with the prefixes of this frame.
  ns->PopFrame();
}

}  // namespace

void XmlPrinter::PrintXml(std::ostream* pout, const XmlElement* element, XmlnsStack* ns_stack) {
  // Serves callers that pass no stack. A caller's own stack comes back as it was, since each
  // PushFrame is matched by a PopFrame.
  XmlnsStack local;
  PrintElement(pout, ns_stack ? ns_stack : &local, element);
}

}  // namespace vesk
