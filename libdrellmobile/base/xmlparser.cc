#include "libdrellmobile/base/xmlparser.h"

#include <expat.h>

#include <algorithm>
#include <cstring>

namespace vesk {
namespace {

// Input is handed to Expat in slices of this size, so that the stanza size
// limit is checked while a large chunk is being parsed.
const size_t kSliceBytes = 64 * 1024;

void StartElementCallback(void* userData, const char* name, const char** atts) {
  static_cast<XmlParser*>(userData)->ExpatStartElement(name, atts);
}
void EndElementCallback(void* userData, const char* name) {
  static_cast<XmlParser*>(userData)->ExpatEndElement(name);
}
void CharacterDataCallback(void* userData, const char* text, int len) {
  static_cast<XmlParser*>(userData)->ExpatCharacterData(text, len);
}
void XmlDeclCallback(void* userData, const char* ver, const char* enc, int st) {
  static_cast<XmlParser*>(userData)->ExpatXmlDecl(ver, enc, st);
}
void StartDoctypeCallback(void* userData, const char*, const char*, const char*, int) {
  static_cast<XmlParser*>(userData)->ExpatStartDoctype();
}

}  // namespace

XmlParser::XmlParser(XmlParseHandler* pxph)
    : context_(this), pxph_(pxph), sentError_(false), depth_(0), max_depth_(kDefaultMaxDepth),
      max_stanza_bytes_(kDefaultMaxStanzaBytes), stanza_start_(0), fed_(0) {
  expat_ = XML_ParserCreate(nullptr);
  RegisterHandlers();
}

XmlParser::~XmlParser() { XML_ParserFree(expat_); }

void XmlParser::RegisterHandlers() {
  XML_SetUserData(expat_, this);
  XML_SetElementHandler(expat_, StartElementCallback, EndElementCallback);
  XML_SetCharacterDataHandler(expat_, CharacterDataCallback);
  XML_SetXmlDeclHandler(expat_, XmlDeclCallback);
  XML_SetStartDoctypeDeclHandler(expat_, StartDoctypeCallback);
#ifdef RELLIX_EXPAT_HAS_REPARSE_DEFERRAL
  // Deferral would hold a stanza's last bytes back until the peer sends
  // more, which over XMPP may be never. Reset turns it back on, so this runs
  // after every reset too.
  XML_SetReparseDeferralEnabled(expat_, XML_FALSE);
#endif
}

void XmlParser::Reset() {
  if (!XML_ParserReset(expat_, nullptr)) {
    XML_ParserFree(expat_);
    expat_ = XML_ParserCreate(nullptr);
  }
  RegisterHandlers();
  context_.Reset();
  sentError_ = false;
  depth_ = 0;
  stanza_start_ = 0;
  fed_ = 0;
}

void XmlParser::RecordPosition() {
  context_.SetPosition(XML_GetCurrentLineNumber(expat_), XML_GetCurrentColumnNumber(expat_),
                       XML_GetCurrentByteIndex(expat_));
}

bool XmlParser::StanzaTooLarge() {
  context_.RaiseError(XML_ERROR_NO_MEMORY);
  XML_StopParser(expat_, XML_FALSE);
  return false;
}

void XmlParser::ExpatStartElement(const char* name, const char** atts) {
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  int64_t index = XML_GetCurrentByteIndex(expat_);
  if (!CheckStanzaSize(index)) return;
  if (++depth_ > max_depth_) {
    context_.RaiseError(XML_ERROR_NO_MEMORY);
    XML_StopParser(expat_, XML_FALSE);
    return;
  }
  if (depth_ == 2) stanza_start_ = index;
  const char** att;
  context_.StartElement();
  for (att = atts; *att; att += 2) {
    const char* n = *att;
    // Compared a byte at a time, stopping at the name's end.
    if (n[0] == 'x' && n[1] == 'm' && n[2] == 'l' && n[3] == 'n' && n[4] == 's') {
      if ((*att)[5] == '\0') {
        context_.Declare(std::string_view(), *(att + 1));
      } else if ((*att)[5] == ':') {
        if (**(att + 1) == '\0') {
          // An empty namespace cannot be bound to a prefix.
          context_.RaiseError(XML_ERROR_SYNTAX);
          return;
        }
        context_.Declare(*att + 6, *(att + 1));
      }
    }
  }
  EnterHandler();
  pxph_->StartElement(&context_, name, atts);
  LeaveHandler();
}

void XmlParser::ExpatEndElement(const char* name) {
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  int64_t index = XML_GetCurrentByteIndex(expat_);
  if (!CheckStanzaSize(index)) return;
  context_.EndElement();
  if (depth_ <= 2) stanza_start_ = index;
  --depth_;
  EnterHandler();
  pxph_->EndElement(&context_, name);
  LeaveHandler();
}

void XmlParser::ExpatCharacterData(const char* text, int len) {
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  int64_t index = XML_GetCurrentByteIndex(expat_);
  if (!CheckStanzaSize(index)) return;
  if (depth_ < 2) stanza_start_ = index;
  EnterHandler();
  pxph_->CharacterData(&context_, text, len);
  LeaveHandler();
}

void XmlParser::ExpatXmlDecl(const char* ver, const char* enc, int standalone) {
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  if (ver && std::string("1.0") != ver) {
    context_.RaiseError(XML_ERROR_SYNTAX);
    return;
  }
  if (standalone == 0) {
    context_.RaiseError(XML_ERROR_SYNTAX);
    return;
  }
  if (enc && !((enc[0] == 'U' || enc[0] == 'u') && (enc[1] == 'T' || enc[1] == 't') &&
               (enc[2] == 'F' || enc[2] == 'f') && enc[3] == '-' && enc[4] == '8')) {
    context_.RaiseError(XML_ERROR_INCORRECT_ENCODING);
    return;
  }
}

void XmlParser::ExpatStartDoctype() {
  // A stream never carries a document type; its entity declarations would
  // only serve to expand a small input into a large one.
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  context_.RaiseError(XML_ERROR_SYNTAX);
  XML_StopParser(expat_, XML_FALSE);
}

bool XmlParser::Parse(const char* data, size_t len, bool isFinal) {
  if (sentError_) return false;
  size_t offset = 0;
  do {
    size_t slice = std::min(kSliceBytes, len - offset);
    bool last = offset + slice == len;
    if (XML_Parse(expat_, data + offset, static_cast<int>(slice), (isFinal && last) ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      RecordPosition();
      context_.RaiseError(XML_GetErrorCode(expat_));
    }
    offset += slice;
    fed_ += static_cast<int64_t>(slice);
    // Bytes Expat holds without an event yet (a huge start tag or text run).
    if (context_.RaisedError() == XML_ERROR_NONE) CheckStanzaSize(fed_);
  } while (offset < len && context_.RaisedError() == XML_ERROR_NONE);

  if (context_.RaisedError() != XML_ERROR_NONE) {
    sentError_ = true;
    pxph_->Error(&context_, context_.RaisedError());
    return false;
  }
  return true;
}

XmlParser::ParseContext::ParseContext(XmlParser* parser)
    : parser_(parser), raised_(XML_ERROR_NONE), live_(false), next_recent_(0), line_number_(0), column_number_(0),
      byte_index_(0) {}

void XmlParser::ParseContext::Declare(std::string_view prefix, const char* ns) {
  std::string_view text(ns);
  // The ring holds on to what it keeps, so a long text from the peer (or
  // the empty one, which needs no text) is not kept.
  if (text.empty() || text.size() > kMaxRecentNamespaceBytes) {
    xmlnsstack_.AddDeclaration(prefix, QName(text, std::string_view()));
    return;
  }
  for (const QName& recent : recent_namespaces_) {
    if (recent.Namespace() == text) {
      xmlnsstack_.AddDeclaration(prefix, recent);
      return;
    }
  }
  QName& slot = recent_namespaces_[next_recent_];
  next_recent_ = (next_recent_ + 1) % kRecentNamespaces;
  slot = QName(text, std::string_view());
  xmlnsstack_.AddDeclaration(prefix, slot);
}

QName XmlParser::ParseContext::ResolveQName(const char* qname, bool isAttr) {
  // Every element and attribute name passes here: the namespace is shared
  // with the declaration, and only the local part is copied.
  const char* c = strchrnul(qname, ':');
  if (*c == ':') {
    const QName* ns = xmlnsstack_.FindNamespaceName(std::string_view(qname, static_cast<size_t>(c - qname)));
    if (ns == nullptr) return QName();
    return QName(*ns, std::string_view(c + 1));
  }
  std::string_view local(qname, static_cast<size_t>(c - qname));
  if (isAttr) return QName(std::string_view(), local);
  return QName(xmlnsstack_.DefaultNamespaceName(), local);
}

void XmlParser::ParseContext::RaiseError(int err) {
  if (!raised_) {
    raised_ = err;
    // The error handler runs after the parse call returns, when the event is gone.
    if (live_) parser_->RecordPosition();
  }
}

void XmlParser::ParseContext::GetPosition(unsigned long* line, unsigned long* column, unsigned long* byte_index) {
  if (live_) parser_->RecordPosition();
  if (line) *line = line_number_;
  if (column) *column = column_number_;
  if (byte_index) *byte_index = static_cast<unsigned long>(byte_index_);
}

void XmlParser::ParseContext::SetPosition(unsigned long line, unsigned long column, long byte_index) {
  line_number_ = line;
  column_number_ = column;
  byte_index_ = byte_index;
}

void XmlParser::ParseContext::Reset() {
  xmlnsstack_.Reset();
  raised_ = XML_ERROR_NONE;
}

}  // namespace vesk
