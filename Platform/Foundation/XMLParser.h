// An event-driven XML parser: elements, attributes and character data are
// handed to a delegate in document order as the text is read. The text must
// be well-formed XML 1.0; the first error ends the parse, is handed to the
// delegate and makes parse() answer false. Namespaces are not processed
// (a prefixed name arrives as written) and no external entity or DTD is
// ever fetched.
//
// A parser serves one parse on one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

class XMLParser;

class XMLParserDelegate {
 public:
  virtual ~XMLParserDelegate() = default;
  virtual void parser_didStartElement_attributes(XMLParser&, const std::string& /*elementName*/,
                                                 const std::map<std::string, std::string>& /*attributes*/) {}
  virtual void parser_didEndElement(XMLParser&, const std::string& /*elementName*/) {}
  // Text in UTF-8, entities and character references already replaced; one
  // run of text may arrive in several pieces.
  virtual void parser_foundCharacters(XMLParser&, const std::string& /*text*/) {}
  virtual void parser_parseErrorOccurred(XMLParser&, int /*code*/, const std::string& /*description*/) {}
};

class XMLParser {
 public:
  explicit XMLParser(std::string data) : data_(std::move(data)) {}
  // Unretained: the delegate outlives the parse.
  void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
  // True when the whole text was well-formed and read to its end.
  bool parse();
  // After a failed parse: the parser's error code, line and column (1-based).
  int errorCode() const { return errorCode_; }
  int lineNumber() const { return lineNumber_; }
  int columnNumber() const { return columnNumber_; }

 private:
  std::string data_;
  XMLParserDelegate* delegate_ = nullptr;
  int errorCode_ = 0;
  int lineNumber_ = 0;
  int columnNumber_ = 0;
};

}  // namespace plat
