#include "libdrellmobile/xmpp/saslcensor.h"

#include <cstring>
#include <string_view>

namespace vesk {

const char kCensoredSaslPayload[] = "[censored]";

namespace {

// The position after the start tag of the next `<name` element (followed
// by white space, '>' or '/'), or npos. `*empty` tells a self-closed tag.
size_t FindStartTag(std::string_view text, size_t from, std::string_view name, bool* empty, bool* cut) {
  while (true) {
    size_t lt = text.find('<', from);
    if (lt == std::string_view::npos) return lt;
    size_t after = lt + 1 + name.size();
    if (text.compare(lt + 1, name.size(), name) == 0 && after < text.size()) {
      char next = text[after];
      if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n') {
        size_t gt = text.find('>', after);
        if (gt == std::string_view::npos) {
          *cut = true;  // the tag goes on in a later chunk
          return text.size();
        }
        *empty = text[gt - 1] == '/';
        return gt + 1;
      }
    }
    from = lt + 1;
  }
}

}  // namespace

bool CensorSaslPayload(const char* bytes, size_t len, std::string* out) {
  std::string_view text(bytes, len);
  static const std::string_view kNames[] = {"auth", "response", "challenge", "success"};
  bool changed = false;
  std::string result;
  size_t copied = 0;
  // Walk the text once per name; the elements are rare and short.
  std::string current(text);
  for (std::string_view name : kNames) {
    std::string_view view(current);
    result.clear();
    copied = 0;
    size_t pos = 0;
    bool any = false;
    while (pos < view.size()) {
      bool empty = false;
      bool cut = false;
      size_t body = FindStartTag(view, pos, name, &empty, &cut);
      if (body == std::string_view::npos || cut) {
        if (cut) {
          // A start tag without its end: everything after it is hidden.
          result.append(view.substr(copied));
          copied = view.size();
          any = true;
        }
        break;
      }
      if (empty) {
        pos = body;
        continue;
      }
      std::string closing = "</" + std::string(name) + ">";
      size_t end = view.find(closing, body);
      result.append(view.substr(copied, body - copied));
      if (end == body) {
        copied = body;
        pos = body;
        continue;
      }
      result.append(kCensoredSaslPayload);
      any = true;
      if (end == std::string_view::npos) {
        // The payload goes on in a later chunk: hide all of this one's.
        copied = view.size();
        break;
      }
      copied = end;
      pos = end + closing.size();
    }
    if (any) {
      result.append(view.substr(copied));
      current = result;
      changed = true;
    }
  }
  if (changed) *out = current;
  return changed;
}

}  // namespace vesk
