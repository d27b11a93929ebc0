// libFuzzer target of the localized-text markup parser, with libxml2's
// reader as the judge of well-formedness: the parser must give runs exactly
// when libxml2 reads the wrapped text to its end without a fatal error, and
// then the same characters (line breaks for "br" included).
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Framework/Source/Text/KRFAttributedStringHTMLParser.h"

namespace {

// Structured errors land here so that libxml2 prints nothing; namespace
// errors are not well-formedness faults (the parser does not process
// namespaces), and the reader goes on after them.
void quiet(void*, xmlErrorPtr) {}

// The text libxml2 reads from the wrapped markup, or none when it fails.
// Names are judged by the fourth edition's character classes, as expat
// does (the fifth edition allows more letters in names; text is the same).
std::optional<std::string> oracleText(const std::string& xml) {
  xmlTextReaderPtr reader =
      xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_OLD10);
  if (!reader) return std::nullopt;
  xmlTextReaderSetStructuredErrorHandler(reader, quiet, nullptr);
  std::string text;
  int status;
  while ((status = xmlTextReaderRead(reader)) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    const auto* name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
    const bool isBr = name && std::string(name) == "br";
    if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
        type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE) {
      if (const auto* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader))) text += value;
    } else if (isBr && ((type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(reader) == 1) ||
                        type == XML_READER_TYPE_END_ELEMENT)) {
      text += "\n";
    }
  }
  xmlFreeTextReader(reader);
  if (status != 0) return std::nullopt;
  return text;
}

// Line ends as XML reads them before anything else: CR LF and a lone CR
// become LF. libxml2 leaves a CR inside a CDATA section as it stands.
std::string normalizedLineEnds(const std::string& xml) {
  std::string out;
  out.reserve(xml.size());
  for (size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] != '\r') {
      out += xml[i];
      continue;
    }
    out += '\n';
    if (i + 1 < xml.size() && xml[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  xmlSetStructuredErrorFunc(nullptr, quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto runs = attributedStringWithHTMLString(text);
  const auto expected = oracleText(normalizedLineEnds("<html>" + text + "</html>"));
  if (runs.has_value() != expected.has_value()) {
    std::fprintf(stderr, "parser %s, libxml2 %s\n", runs ? "accepts" : "refuses", expected ? "accepts" : "refuses");
    std::abort();
  }
  if (runs) {
    std::string got;
    for (const auto& run : *runs) got += run.text;
    if (got != *expected) {
      std::fprintf(stderr, "text differs:\n  parser  [%s]\n  libxml2 [%s]\n", got.c_str(), expected->c_str());
      std::abort();
    }
  }
  return 0;
}
