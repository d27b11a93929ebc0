/*
 * Runs expat over the stored text and turns its C callbacks into calls on the delegate. parse()
 * owns the expat parser for one call and hands it a context on the stack, which the callbacks get
 * back as user data. An error is stored in the object before the delegate hears of it, so the
 * delegate can already read it there.
 */
#include "Platform/Foundation/XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <climits>

namespace plat {

namespace {

struct ParseContext {
  XMLParser* parser;
  XMLParserDelegate* delegate;
};

void startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* context = static_cast<ParseContext*>(data);
  if (!context->delegate) return;
  std::map<std::string, std::string> values;
  // Names and values alternate up to a null name, hence the step of two.
  for (const XML_Char** a = attributes; a && a[0]; a += 2) values.emplace(a[0], a[1]);
  context->delegate->parser_didStartElement_attributes(*context->parser, name, values);
}

void endElement(void* data, const XML_Char* name) {
  auto* context = static_cast<ParseContext*>(data);
  if (context->delegate) context->delegate->parser_didEndElement(*context->parser, name);
}

void characters(void* data, const XML_Char* text, int length) {
  auto* context = static_cast<ParseContext*>(data);
  // Expat's text has no terminating null, so only the length tells where it ends.
  if (context->delegate && length > 0)
    context->delegate->parser_foundCharacters(*context->parser, std::string(text, static_cast<size_t>(length)));
}

}  // namespace

bool XMLParser::parse() {
  XML_Parser expat = XML_ParserCreate("UTF-8");
  if (!expat) {
    errorCode_ = XML_ERROR_NO_MEMORY;
    if (delegate_) delegate_->parser_parseErrorOccurred(*this, errorCode_, XML_ErrorString(XML_ERROR_NO_MEMORY));
    return false;
  }
  ParseContext context{this, delegate_};
  XML_SetUserData(expat, &context);
  XML_SetElementHandler(expat, startElement, endElement);
  XML_SetCharacterDataHandler(expat, characters);
  // External entities are never read: nothing but the text given is parsed.
  XML_SetParamEntityParsing(expat, XML_PARAM_ENTITY_PARSING_NEVER);

  bool ok = true;
  std::string_view rest = data_;
  while (ok) {
    // XML_Parse takes an int length: 3,000,000,000 bytes go as 2,147,483,647 and then 852,516,353.
    // Empty text still gets one final call, which fails because there is no root element.
    const size_t piece = std::min<size_t>(rest.size(), INT_MAX);
    const bool last = piece == rest.size();
    ok = XML_Parse(expat, rest.data(), static_cast<int>(piece), last) == XML_STATUS_OK;
    rest.remove_prefix(piece);
    if (last) break;
  }
  if (!ok) {
    const XML_Error error = XML_GetErrorCode(expat);
    errorCode_ = static_cast<int>(error);
    lineNumber_ = static_cast<int>(XML_GetCurrentLineNumber(expat));
    // Expat counts columns from 0 but lines from 1.
    columnNumber_ = static_cast<int>(XML_GetCurrentColumnNumber(expat)) + 1;
    if (delegate_) delegate_->parser_parseErrorOccurred(*this, errorCode_, XML_ErrorString(error));
  }
  XML_ParserFree(expat);
  return ok;
}

}  // namespace plat
