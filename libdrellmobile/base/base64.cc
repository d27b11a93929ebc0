#include "libdrellmobile/base/base64.h"

#include <cstdint>
#include <cstring>

namespace drell_base {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const unsigned char kPad = 0xFD;
const unsigned char kWhite = 0xFE;
const unsigned char kIllegal = 0xFF;

struct DecodeTable {
  unsigned char v[256];
  DecodeTable() {
    std::memset(v, kIllegal, sizeof(v));
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    v['='] = kPad;
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) v[c] = kWhite;
  }
};

const DecodeTable& Table() {
  static const DecodeTable table;
  return table;
}

// Collects up to four 6-bit values starting at *dpos; reports the count and
// whether the quantum was completed by padding.
size_t GetNextQuantum(Base64::DecodeFlags parse_flags, bool illegal_pads, const char* data, size_t len,
                      size_t* dpos, unsigned char qbuf[4], bool* padded) {
  const DecodeTable& t = Table();
  size_t byte_len = 0, pad_len = 0, pad_start = 0;
  for (; (byte_len < 4) && (*dpos < len); ++*dpos) {
    qbuf[byte_len] = t.v[static_cast<unsigned char>(data[*dpos])];
    if ((kIllegal == qbuf[byte_len]) || (illegal_pads && (kPad == qbuf[byte_len]))) {
      if (parse_flags != Base64::DO_PARSE_ANY) break;
      // Ignore illegal characters.
    } else if (kWhite == qbuf[byte_len]) {
      if (parse_flags == Base64::DO_PARSE_STRICT) break;
      // Ignore white space.
    } else if (kPad == qbuf[byte_len]) {
      if (byte_len < 2) {
        if (parse_flags != Base64::DO_PARSE_ANY) break;
      } else if (byte_len + pad_len >= 4) {
        if (parse_flags != Base64::DO_PARSE_ANY) break;
      } else {
        if (pad_len == 0) pad_start = *dpos;
        ++pad_len;
      }
    } else {
      if (pad_len > 0) {
        if (parse_flags != Base64::DO_PARSE_ANY) break;
        pad_len = 0;  // values after pads: forget the pads
      }
      ++byte_len;
    }
  }
  for (size_t i = byte_len; i < 4; ++i) qbuf[i] = 0;
  if (4 == byte_len + pad_len) {
    *padded = true;
  } else {
    *padded = false;
    if (pad_len) *dpos = pad_start;
  }
  return byte_len;
}

template <typename T>
bool DecodeFromArrayTemplate(const char* data, size_t len, Base64::DecodeFlags flags, T* result,
                             size_t* data_used) {
  const Base64::DecodeFlags parse_flags = flags & Base64::DO_PARSE_MASK;
  const Base64::DecodeFlags pad_flags = flags & Base64::DO_PAD_MASK;
  const Base64::DecodeFlags term_flags = flags & Base64::DO_TERM_MASK;

  result->clear();
  result->reserve(len);

  size_t dpos = 0;
  bool success = true, padded;
  unsigned char c, qbuf[4];
  while (dpos < len) {
    size_t qlen = GetNextQuantum(parse_flags, (Base64::DO_PAD_NO == pad_flags), data, len, &dpos, qbuf, &padded);
    c = static_cast<unsigned char>((qbuf[0] << 2) | ((qbuf[1] >> 4) & 0x3));
    if (qlen >= 2) {
      result->push_back(static_cast<char>(c));
      c = static_cast<unsigned char>(((qbuf[1] << 4) & 0xf0) | ((qbuf[2] >> 2) & 0xf));
      if (qlen >= 3) {
        result->push_back(static_cast<char>(c));
        c = static_cast<unsigned char>(((qbuf[2] << 6) & 0xc0) | qbuf[3]);
        if (qlen >= 4) {
          result->push_back(static_cast<char>(c));
          c = 0;
        }
      }
    }
    if (qlen < 4) {
      if ((Base64::DO_TERM_ANY != term_flags) && (0 != c)) success = false;
      if ((Base64::DO_PAD_YES == pad_flags) && !padded) success = false;
      break;
    }
  }
  if ((Base64::DO_TERM_BUFFER == term_flags) && (dpos != len)) success = false;
  if (data_used) *data_used = dpos;
  return success;
}

}  // namespace

bool Base64::IsBase64Char(char ch) {
  return (('A' <= ch) && (ch <= 'Z')) || (('a' <= ch) && (ch <= 'z')) || (('0' <= ch) && (ch <= '9')) ||
         (ch == '+') || (ch == '/');
}

bool Base64::IsBase64Encoded(const std::string& str) {
  for (char c : str)
    if (!IsBase64Char(c)) return false;
  return true;
}

bool Base64::GetNextBase64Char(char ch, char* next_ch) {
  if (next_ch == nullptr) return false;
  const char* p = std::strchr(kAlphabet, ch);
  if (!p || ch == '\0') return false;
  ++p;
  *next_ch = *p ? *p : kAlphabet[0];
  return true;
}

void Base64::EncodeFromArray(const void* data, size_t len, std::string* result) {
  result->clear();
  result->resize(((len + 2) / 3) * 4);
  const unsigned char* byte_data = static_cast<const unsigned char*>(data);
  unsigned char c;
  size_t i = 0, dest_ix = 0;
  while (i < len) {
    c = (byte_data[i] >> 2) & 0x3f;
    (*result)[dest_ix++] = kAlphabet[c];
    c = static_cast<unsigned char>((byte_data[i] << 4) & 0x3f);
    if (++i < len) c |= (byte_data[i] >> 4) & 0x0f;
    (*result)[dest_ix++] = kAlphabet[c];
    if (i < len) {
      c = static_cast<unsigned char>((byte_data[i] << 2) & 0x3f);
      if (++i < len) c |= (byte_data[i] >> 6) & 0x03;
      (*result)[dest_ix++] = kAlphabet[c];
    } else {
      (*result)[dest_ix++] = '=';
    }
    if (i < len) {
      c = byte_data[i] & 0x3f;
      (*result)[dest_ix++] = kAlphabet[c];
      ++i;
    } else {
      (*result)[dest_ix++] = '=';
    }
  }
}

bool Base64::DecodeFromArray(const char* data, size_t len, DecodeFlags flags, std::string* result,
                             size_t* data_used) {
  return DecodeFromArrayTemplate(data, len, flags, result, data_used);
}

bool Base64::DecodeFromArray(const char* data, size_t len, DecodeFlags flags, std::vector<char>* result,
                             size_t* data_used) {
  return DecodeFromArrayTemplate(data, len, flags, result, data_used);
}

}  // namespace drell_base
