// Feeds an endless XML document (an XMPP stream) to Expat in arbitrary
// chunks, resolves namespace prefixes itself with an XmlnsStack, validates
// the declaration and passes start and end tags, text and failures on to its
// handler. Error codes are Expat's.
//
// Outside input is bounded: a document type declaration is refused (error 2),
// and an element nested deeper than the depth limit or a stanza (an element
// at depth 2, a child of the stream) larger than the size limit fails with
// error 1 (XML_ERROR_NO_MEMORY), so a peer cannot make the parser hold an
// unbounded tree.
//
// Single-threaded: a parser and its handler are used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libdrellmobile/base/qname.h"
#include "libdrellmobile/base/xmlnsstack.h"

struct XML_ParserStruct;

namespace vesk {

class XmlParseContext {
 public:
  virtual ~XmlParseContext() {}
  // Empty when the prefix is not declared.
  virtual QName ResolveQName(const char* qname, bool isAttr) = 0;
  // Keeps the first error; further ones are dropped until Reset.
  virtual void RaiseError(int err) = 0;
  virtual void GetPosition(unsigned long* line, unsigned long* column, unsigned long* byte_index) = 0;
};

class XmlParseHandler {
 public:
  virtual ~XmlParseHandler() {}
  // `atts` is a null-terminated array of name/value pairs.
  virtual void StartElement(XmlParseContext* pctx, const char* name, const char** atts) = 0;
  virtual void EndElement(XmlParseContext* pctx, const char* name) = 0;
  virtual void CharacterData(XmlParseContext* pctx, const char* text, int len) = 0;
  virtual void Error(XmlParseContext* pctx, int errCode) = 0;
};

class XmlParser {
 public:
  static constexpr int kDefaultMaxDepth = 64;
  static constexpr size_t kDefaultMaxStanzaBytes = 4 * 1024 * 1024;

  explicit XmlParser(XmlParseHandler* handler);
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // False once an error has been reported (until Reset).
  bool Parse(const char* data, size_t len, bool isFinal);
  void Reset();

  void SetLimits(int max_depth, size_t max_stanza_bytes) {
    max_depth_ = max_depth;
    max_stanza_bytes_ = max_stanza_bytes;
  }

  // Expat callbacks.
  void ExpatStartElement(const char* name, const char** atts);
  void ExpatEndElement(const char* name);
  void ExpatCharacterData(const char* text, int len);
  void ExpatXmlDecl(const char* ver, const char* enc, int standalone);
  void ExpatStartDoctype();

 private:
  class ParseContext : public XmlParseContext {
   public:
    explicit ParseContext(XmlParser* parser);
    QName ResolveQName(const char* qname, bool isAttr) override;
    void RaiseError(int err) override;
    void GetPosition(unsigned long* line, unsigned long* column, unsigned long* byte_index) override;

    XmlnsStack* xmlnsstack() { return &xmlnsstack_; }
    void StartElement() { xmlnsstack_.PushFrame(); }
    void EndElement() { xmlnsstack_.PopFrame(); }
    void SetPosition(unsigned long line, unsigned long column, long byte_index);
    // Declares `prefix` for `ns`, sharing the text of a recent declaration
    // of the same namespace (stanzas declare the same few again and again).
    void Declare(std::string_view prefix, const char* ns);
    int RaisedError() const { return raised_; }
    // Whether a handler is running, so Expat can still tell its position.
    void SetLive(bool live) { live_ = live; }
    void Reset();

   private:
    XmlParser* parser_;
    XmlnsStack xmlnsstack_;
    int raised_;
    bool live_;
    static constexpr size_t kRecentNamespaces = 8;
    static constexpr size_t kMaxRecentNamespaceBytes = 256;
    QName recent_namespaces_[kRecentNamespaces];  // local parts empty
    size_t next_recent_;
    unsigned long line_number_;
    unsigned long column_number_;
    long byte_index_;
  };

  void RegisterHandlers();
  void RecordPosition();
  // Expat finds a line and column by scanning every byte since the last time
  // it was asked, which costs about as much again as the parse; so while a
  // handler runs, its position is only looked up if it asks (or raises an
  // error), when Expat still points at the event.
  void EnterHandler() { context_.SetLive(true); }
  void LeaveHandler() { context_.SetLive(false); }
  // Fails the parse when the open stanza (or the bytes since the last event,
  // outside one) passed the size limit at byte index `index`.
  bool CheckStanzaSize(int64_t index) {
    if (index - stanza_start_ <= static_cast<int64_t>(max_stanza_bytes_)) [[likely]] return true;
    return StanzaTooLarge();
  }
  // Fails the parse; answers false.
  bool StanzaTooLarge();

  ParseContext context_;
  XML_ParserStruct* expat_;
  XmlParseHandler* pxph_;
  bool sentError_;
  int depth_;
  int max_depth_;
  size_t max_stanza_bytes_;
  int64_t stanza_start_;  // byte index of the open stanza's start tag, or of the last event outside one
  int64_t fed_;           // bytes given to Expat since the last reset
};

}  // namespace vesk
