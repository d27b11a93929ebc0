/*
 * Builds attributed runs from parser callbacks. Start and end tags adjust nesting counters and the
 * current attributes, and found text is appended with whatever attributes are current. An error or
 * a failed parse discards the runs gathered so far.
 */
#include "Framework/Source/Text/KRFAttributedStringHTMLParser.h"

std::optional<std::vector<KRMAttributedRun>> attributedStringWithHTMLString(const std::string& text) {
  KRFAttributedStringHTMLParser parser;
  // XML needs a single root element, so plain text or several sibling tags parse only inside this
  // wrapper.
  return parser.parseHtml("<html>" + text + "</html>");
}

std::optional<std::vector<KRMAttributedRun>> KRFAttributedStringHTMLParser::parseHtml(const std::string& html) {
  attributedString_.emplace();
  currentAttributes_.clear();
  boldCount_ = italicCount_ = linkCount_ = 0;
  plat::XMLParser parser(html);
  parser.setDelegate(this);
  // The parser's own verdict decides, not only its error callback: text
  // read before an error is never handed out as a result.
  if (!parser.parse()) attributedString_.reset();
  return std::move(attributedString_);
}

void KRFAttributedStringHTMLParser::parser_didStartElement_attributes(
    plat::XMLParser&, const std::string& elementName, const std::map<std::string, std::string>& attributes) {
  if (elementName == "a") {
    // A nested anchor keeps the outer one's URL.
    if (++linkCount_ == 1) {
      auto href = attributes.find("href");
      currentAttributes_[kKRMAttributeLinkUrl] = href == attributes.end() ? std::string() : href->second;
    }
  } else if (elementName == "b") {
    ++boldCount_;
  } else if (elementName == "i") {
    ++italicCount_;
  }
}

void KRFAttributedStringHTMLParser::parser_didEndElement(plat::XMLParser&, const std::string& elementName) {
  // An attribute ends with its outermost tag: of two nested bold tags, the first end tag lowers
  // the count from 2 to 1 and the text stays bold. The test for zero keeps the unsigned count from
  // wrapping.
  auto close = [this](uint32_t& count, const char* key) {
    if (count > 0 && --count == 0) currentAttributes_.erase(key);
  };
  if (elementName == "br") {
    // The line break carries no attributes, so inside bold text it becomes a run of its own
    // between two bold runs.
    append("\n", {});
  } else if (elementName == "a") {
    close(linkCount_, kKRMAttributeLinkUrl);
  } else if (elementName == "b") {
    close(boldCount_, kKRMAttributeBold);
  } else if (elementName == "i") {
    close(italicCount_, kKRMAttributeItalic);
  }
}

// Bold and italic enter the attributes only when text arrives, so a tag without text leaves no key
// behind.
void KRFAttributedStringHTMLParser::parser_foundCharacters(plat::XMLParser&, const std::string& text) {
  if (boldCount_ > 0) currentAttributes_[kKRMAttributeBold] = "1";
  if (italicCount_ > 0) currentAttributes_[kKRMAttributeItalic] = "1";
  append(text, currentAttributes_);
}

void KRFAttributedStringHTMLParser::parser_parseErrorOccurred(plat::XMLParser&, int, const std::string&) {
  // With no string left, append ignores any text that still arrives.
  attributedString_.reset();
  currentAttributes_.clear();
}

void KRFAttributedStringHTMLParser::append(const std::string& text,
                                           const std::map<std::string, std::string>& attributes) {
  if (!attributedString_ || text.empty()) return;
  if (!attributedString_->empty() && attributedString_->back().attributes == attributes) {
    attributedString_->back().text += text;
  } else {
    attributedString_->push_back(KRMAttributedRun{text, attributes});
  }
}
