// Writes an element tree as XML text, inventing namespace prefixes on the
// fly. No XML declaration and no white space are added; declarations already
// on the given stack (the stream's default namespace) are not repeated.
//
// Not thread-safe; used on the thread that owns the tree and the stack.
#pragma once

#include <ostream>

namespace vesk {

class XmlElement;
class XmlnsStack;

class XmlPrinter {
 public:
  static void PrintXml(std::ostream* pout, const XmlElement* pelt, XmlnsStack* ns_stack);
};

}  // namespace vesk
