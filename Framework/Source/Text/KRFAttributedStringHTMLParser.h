// Localized texts with a little markup ("b", "i", "br" and "a" with "href")
// turned into the model's display runs, so that a styled label draws them
// with bold and italic fonts and tappable links. The markup must be
// well-formed XML; any other element adds only its text.
//
// Any one thread; a parser object serves one parse.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Platform/Foundation/XMLParser.h"

class KRFAttributedStringHTMLParser : public plat::XMLParserDelegate {
 public:
  // The runs of the text (adjacent runs with equal attributes merged), or
  // none when the text is not well-formed.
  std::optional<std::vector<KRMAttributedRun>> parseHtml(const std::string& html);

  void parser_didStartElement_attributes(plat::XMLParser&, const std::string& elementName,
                                         const std::map<std::string, std::string>& attributes) override;
  void parser_didEndElement(plat::XMLParser&, const std::string& elementName) override;
  void parser_foundCharacters(plat::XMLParser&, const std::string& text) override;
  void parser_parseErrorOccurred(plat::XMLParser&, int code, const std::string& description) override;

 private:
  void append(const std::string& text, const std::map<std::string, std::string>& attributes);

  std::optional<std::vector<KRMAttributedRun>> attributedString_;
  std::map<std::string, std::string> currentAttributes_;
  uint32_t boldCount_ = 0;
  uint32_t italicCount_ = 0;
  uint32_t linkCount_ = 0;
};

// The text wrapped in one "html" element and parsed; none when it is not
// well-formed.
std::optional<std::vector<KRMAttributedRun>> attributedStringWithHTMLString(const std::string& text);
