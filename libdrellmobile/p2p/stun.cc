#include "libdrellmobile/p2p/stun.h"

#include <cstring>

#include "libdrellmobile/base/messagedigest.h"

namespace corvid {

using drell_base::ByteBuffer;

const char STUN_ERROR_REASON_BAD_REQUEST[] = "Bad Request";
const char STUN_ERROR_REASON_UNAUTHORIZED[] = "Unauthorized";
const char STUN_ERROR_REASON_STALE_CREDENTIALS[] = "Stale Credentials";
const char STUN_ERROR_REASON_SERVER_ERROR[] = "Server Error";
const char STUN_ERROR_REASON_ROLE_CONFLICT[] = "Role Conflict";

static const char kEmptyTransactionId[] = "0000000000000000";
static const size_t kAttributeHeaderSize = 4;

static size_t Padded(size_t length) { return (length + 3) & ~static_cast<size_t>(3); }

static uint16_t ReadBE16(const char* p) {
  return static_cast<uint16_t>((static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]));
}

static uint32_t ReadBE32(const char* p) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(p[3]));
}

// ---------------------------------------------------------------------------
// Attributes

StunAttribute* StunAttribute::Create(StunAttributeValueType value_type, uint16_t type, uint16_t length,
                                     StunMessage* owner) {
  switch (value_type) {
    case STUN_VALUE_ADDRESS:
      return new StunAddressAttribute(type, length);
    case STUN_VALUE_XOR_ADDRESS:
      return new StunXorAddressAttribute(type, length, owner);
    case STUN_VALUE_UINT32:
      return new StunUInt32Attribute(type);
    case STUN_VALUE_UINT64:
      return new StunUInt64Attribute(type);
    case STUN_VALUE_BYTE_STRING:
      return new StunByteStringAttribute(type, length);
    case STUN_VALUE_ERROR_CODE:
      return new StunErrorCodeAttribute(type, length);
    case STUN_VALUE_UINT16_LIST:
      return new StunUInt16ListAttribute(type, length);
    default:
      return nullptr;
  }
}

void StunAttribute::WritePadding(ByteBuffer* buf) const {
  static const char kZeros[4] = {0, 0, 0, 0};
  size_t pad = Padded(length_) - length_;
  if (pad == 0) return;
  buf->WriteBytes(padding_.size() == pad ? padding_.data() : kZeros, pad);
}

bool StunAttribute::ConsumePadding(ByteBuffer* buf) {
  size_t pad = Padded(length_) - length_;
  return pad == 0 || buf->ReadString(&padding_, pad);
}

StunAddressAttribute::StunAddressAttribute(uint16_t type, const drell_base::SocketAddress& addr)
    : StunAttribute(type, 0) {
  SetAddress(addr);
}

StunAddressAttribute::StunAddressAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

StunAddressFamily StunAddressAttribute::family() const {
  switch (address_.ipaddr().family()) {
    case AF_INET:
      return STUN_ADDRESS_IPV4;
    case AF_INET6:
      return STUN_ADDRESS_IPV6;
  }
  return STUN_ADDRESS_UNDEF;
}

void StunAddressAttribute::SetAddress(const drell_base::SocketAddress& addr) {
  address_ = addr;
  switch (address_.ipaddr().family()) {
    case AF_INET:
      SetLength(SIZE_IP4);
      break;
    case AF_INET6:
      SetLength(SIZE_IP6);
      break;
    default:
      SetLength(SIZE_UNDEF);
      break;
  }
}

void StunAddressAttribute::SetIP(const drell_base::IPAddress& ip) {
  drell_base::SocketAddress addr(ip, address_.port());
  SetAddress(addr);
}

bool StunAddressAttribute::Read(ByteBuffer* buf) {
  uint8_t dummy, stun_family;
  uint16_t port;
  if (!buf->ReadUInt8(&dummy) || !buf->ReadUInt8(&stun_family) || !buf->ReadUInt16(&port)) return false;
  if (stun_family == STUN_ADDRESS_IPV4) {
    in_addr v4;
    if (length() != SIZE_IP4 || !buf->ReadBytes(reinterpret_cast<char*>(&v4), sizeof(v4))) return false;
    address_ = drell_base::SocketAddress(drell_base::IPAddress(v4), port);
  } else if (stun_family == STUN_ADDRESS_IPV6) {
    in6_addr v6;
    if (length() != SIZE_IP6 || !buf->ReadBytes(reinterpret_cast<char*>(&v6), sizeof(v6))) return false;
    address_ = drell_base::SocketAddress(drell_base::IPAddress(v6), port);
  } else {
    return false;
  }
  return true;
}

bool StunAddressAttribute::Write(ByteBuffer* buf) const {
  StunAddressFamily f = family();
  if (f == STUN_ADDRESS_UNDEF) return false;
  buf->WriteUInt8(0);
  buf->WriteUInt8(static_cast<uint8_t>(f));
  buf->WriteUInt16(address_.port());
  if (f == STUN_ADDRESS_IPV4) {
    in_addr v4 = address_.ipaddr().ipv4_address();
    buf->WriteBytes(reinterpret_cast<const char*>(&v4), sizeof(v4));
  } else {
    in6_addr v6 = address_.ipaddr().ipv6_address();
    buf->WriteBytes(reinterpret_cast<const char*>(&v6), sizeof(v6));
  }
  return true;
}

StunXorAddressAttribute::StunXorAddressAttribute(uint16_t type, const drell_base::SocketAddress& addr)
    : StunAddressAttribute(type, addr), owner_(nullptr) {}

StunXorAddressAttribute::StunXorAddressAttribute(uint16_t type, uint16_t length, StunMessage* owner)
    : StunAddressAttribute(type, length), owner_(owner) {}

bool StunXorAddressAttribute::GetXoredIP(drell_base::IPAddress* out) const {
  if (!owner_) return false;
  const drell_base::IPAddress& ip = address_.ipaddr();
  if (ip.family() == AF_INET) {
    in_addr v4 = ip.ipv4_address();
    v4.s_addr ^= htonl(kStunMagicCookie);
    *out = drell_base::IPAddress(v4);
    return true;
  }
  if (ip.family() == AF_INET6) {
    const std::string& id = owner_->transaction_id();
    if (id.size() != kStunTransactionIdLength) return false;
    in6_addr v6 = ip.ipv6_address();
    uint32_t cookie = htonl(kStunMagicCookie);
    uint8_t mask[16];
    std::memcpy(mask, &cookie, 4);
    std::memcpy(mask + 4, id.data(), kStunTransactionIdLength);
    for (int i = 0; i < 16; ++i) v6.s6_addr[i] ^= mask[i];
    *out = drell_base::IPAddress(v6);
    return true;
  }
  return false;
}

bool StunXorAddressAttribute::Read(ByteBuffer* buf) {
  if (!StunAddressAttribute::Read(buf)) return false;
  uint16_t xored_port = static_cast<uint16_t>(port() ^ (kStunMagicCookie >> 16));
  drell_base::IPAddress xored_ip;
  if (!GetXoredIP(&xored_ip)) return false;
  address_ = drell_base::SocketAddress(xored_ip, xored_port);
  return true;
}

bool StunXorAddressAttribute::Write(ByteBuffer* buf) const {
  StunAddressFamily f = family();
  if (f == STUN_ADDRESS_UNDEF) return false;
  drell_base::IPAddress xored_ip;
  if (!GetXoredIP(&xored_ip)) return false;
  buf->WriteUInt8(0);
  buf->WriteUInt8(static_cast<uint8_t>(f));
  buf->WriteUInt16(static_cast<uint16_t>(port() ^ (kStunMagicCookie >> 16)));
  if (f == STUN_ADDRESS_IPV4) {
    in_addr v4 = xored_ip.ipv4_address();
    buf->WriteBytes(reinterpret_cast<const char*>(&v4), sizeof(v4));
  } else {
    in6_addr v6 = xored_ip.ipv6_address();
    buf->WriteBytes(reinterpret_cast<const char*>(&v6), sizeof(v6));
  }
  return true;
}

StunUInt32Attribute::StunUInt32Attribute(uint16_t type, uint32_t value) : StunAttribute(type, SIZE), bits_(value) {}
StunUInt32Attribute::StunUInt32Attribute(uint16_t type) : StunAttribute(type, SIZE), bits_(0) {}

bool StunUInt32Attribute::GetBit(size_t index) const { return index < 32 && ((bits_ >> index) & 1) != 0; }

void StunUInt32Attribute::SetBit(size_t index, bool value) {
  if (index >= 32) return;
  bits_ &= ~(1u << index);
  bits_ |= value ? (1u << index) : 0;
}

bool StunUInt32Attribute::Read(ByteBuffer* buf) { return buf->ReadUInt32(&bits_); }
bool StunUInt32Attribute::Write(ByteBuffer* buf) const {
  buf->WriteUInt32(bits_);
  return true;
}

StunUInt64Attribute::StunUInt64Attribute(uint16_t type, uint64_t value) : StunAttribute(type, SIZE), bits_(value) {}
StunUInt64Attribute::StunUInt64Attribute(uint16_t type) : StunAttribute(type, SIZE), bits_(0) {}

bool StunUInt64Attribute::Read(ByteBuffer* buf) { return buf->ReadUInt64(&bits_); }
bool StunUInt64Attribute::Write(ByteBuffer* buf) const {
  buf->WriteUInt64(bits_);
  return true;
}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type) : StunAttribute(type, 0) {}
StunByteStringAttribute::StunByteStringAttribute(uint16_t type, const std::string& str) : StunAttribute(type, 0) {
  CopyBytes(str.data(), str.size());
}
StunByteStringAttribute::StunByteStringAttribute(uint16_t type, const void* bytes, size_t length)
    : StunAttribute(type, 0) {
  CopyBytes(bytes, length);
}
StunByteStringAttribute::StunByteStringAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

void StunByteStringAttribute::CopyBytes(const char* bytes) { CopyBytes(bytes, std::strlen(bytes)); }

void StunByteStringAttribute::CopyBytes(const void* bytes, size_t length) {
  // A value never exceeds what the 16-bit length field can say.
  if (length > 0xFFFF) length = 0xFFFF;
  bytes_.assign(static_cast<const char*>(bytes), length);
  SetLength(static_cast<uint16_t>(length));
}

uint8_t StunByteStringAttribute::GetByte(size_t index) const {
  return index < bytes_.size() ? static_cast<uint8_t>(bytes_[index]) : 0;
}

void StunByteStringAttribute::SetByte(size_t index, uint8_t value) {
  if (index < bytes_.size()) bytes_[index] = static_cast<char>(value);
}

bool StunByteStringAttribute::Read(ByteBuffer* buf) {
  if (!buf->ReadString(&bytes_, length())) return false;
  return ConsumePadding(buf);
}

bool StunByteStringAttribute::Write(ByteBuffer* buf) const {
  buf->WriteBytes(bytes_.data(), bytes_.size());
  WritePadding(buf);
  return true;
}

StunErrorCodeAttribute::StunErrorCodeAttribute(uint16_t type, int code, const std::string& reason)
    : StunAttribute(type, 0), class_(0), number_(0) {
  SetCode(code);
  SetReason(reason);
}

StunErrorCodeAttribute::StunErrorCodeAttribute(uint16_t type, uint16_t length)
    : StunAttribute(type, length), class_(0), number_(0) {}

void StunErrorCodeAttribute::SetCode(int code) {
  class_ = static_cast<uint8_t>(code / 100);
  number_ = static_cast<uint8_t>(code % 100);
}

void StunErrorCodeAttribute::SetReason(const std::string& reason) {
  reason_ = reason.substr(0, 0xFFFF - MIN_SIZE);
  SetLength(static_cast<uint16_t>(MIN_SIZE + reason_.size()));
}

bool StunErrorCodeAttribute::Read(ByteBuffer* buf) {
  uint32_t val;
  if (length() < MIN_SIZE || !buf->ReadUInt32(&val)) return false;
  class_ = static_cast<uint8_t>((val >> 8) & 0x7);
  number_ = static_cast<uint8_t>(val & 0xff);
  if (!buf->ReadString(&reason_, length() - MIN_SIZE)) return false;
  return ConsumePadding(buf);
}

bool StunErrorCodeAttribute::Write(ByteBuffer* buf) const {
  buf->WriteUInt32(static_cast<uint32_t>(class_) << 8 | number_);
  buf->WriteString(reason_);
  WritePadding(buf);
  return true;
}

StunUInt16ListAttribute::StunUInt16ListAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

void StunUInt16ListAttribute::AddType(uint16_t value) {
  attr_types_.push_back(value);
  SetLength(static_cast<uint16_t>(attr_types_.size() * 2));
}

bool StunUInt16ListAttribute::Read(ByteBuffer* buf) {
  if (length() % 2) return false;
  attr_types_.clear();
  for (size_t i = 0; i < length() / 2; ++i) {
    uint16_t attr;
    if (!buf->ReadUInt16(&attr)) return false;
    attr_types_.push_back(attr);
  }
  return ConsumePadding(buf);
}

bool StunUInt16ListAttribute::Write(ByteBuffer* buf) const {
  for (uint16_t t : attr_types_) buf->WriteUInt16(t);
  WritePadding(buf);
  return true;
}

// ---------------------------------------------------------------------------
// Messages

StunMessage::StunMessage() : type_(0), transaction_id_(kEmptyTransactionId) {}

StunMessage::~StunMessage() {}

bool StunMessage::SetTransactionID(const std::string& str) {
  if (str.size() != kStunTransactionIdLength && str.size() != kStunLegacyTransactionIdLength) return false;
  transaction_id_ = str;
  return true;
}

bool StunMessage::AddAttribute(StunAttribute* attr) {
  if (!attr || GetAttributeValueType(attr->type()) != attr->value_type()) return false;
  attrs_.emplace_back(attr);
  attr->SetOwner(this);
  return true;
}

const StunAttribute* StunMessage::GetAttribute(int type) const {
  for (const auto& attr : attrs_) {
    if (attr->type() == type) return attr.get();
  }
  return nullptr;
}

const StunAddressAttribute* StunMessage::GetAddress(int type) const {
  const StunAttribute* attr = GetAttribute(type);
  if (!attr && type == STUN_ATTR_MAPPED_ADDRESS) attr = GetAttribute(STUN_ATTR_XOR_MAPPED_ADDRESS);
  if (!attr) return nullptr;
  StunAttributeValueType vt = attr->value_type();
  if (vt != STUN_VALUE_ADDRESS && vt != STUN_VALUE_XOR_ADDRESS) return nullptr;
  return static_cast<const StunAddressAttribute*>(attr);
}

const StunUInt32Attribute* StunMessage::GetUInt32(int type) const {
  const StunAttribute* attr = GetAttribute(type);
  return attr && attr->value_type() == STUN_VALUE_UINT32 ? static_cast<const StunUInt32Attribute*>(attr) : nullptr;
}

const StunUInt64Attribute* StunMessage::GetUInt64(int type) const {
  const StunAttribute* attr = GetAttribute(type);
  return attr && attr->value_type() == STUN_VALUE_UINT64 ? static_cast<const StunUInt64Attribute*>(attr) : nullptr;
}

const StunByteStringAttribute* StunMessage::GetByteString(int type) const {
  const StunAttribute* attr = GetAttribute(type);
  return attr && attr->value_type() == STUN_VALUE_BYTE_STRING ? static_cast<const StunByteStringAttribute*>(attr)
                                                               : nullptr;
}

const StunErrorCodeAttribute* StunMessage::GetErrorCode() const {
  const StunAttribute* attr = GetAttribute(STUN_ATTR_ERROR_CODE);
  return attr && attr->value_type() == STUN_VALUE_ERROR_CODE ? static_cast<const StunErrorCodeAttribute*>(attr)
                                                              : nullptr;
}

const StunUInt16ListAttribute* StunMessage::GetUnknownAttributes() const {
  const StunAttribute* attr = GetAttribute(STUN_ATTR_UNKNOWN_ATTRIBUTES);
  return attr && attr->value_type() == STUN_VALUE_UINT16_LIST ? static_cast<const StunUInt16ListAttribute*>(attr)
                                                               : nullptr;
}

bool StunMessage::Read(ByteBuffer* buf) {
  uint16_t type, length;
  if (!buf->ReadUInt16(&type) || (type & 0x8000) || !buf->ReadUInt16(&length)) return false;

  std::string magic, id;
  if (!buf->ReadString(&magic, kStunMagicCookieLength) || !buf->ReadString(&id, kStunTransactionIdLength)) {
    return false;
  }
  uint32_t cookie = ReadBE32(magic.data());
  transaction_id_ = cookie == kStunMagicCookie ? id : magic + id;
  type_ = type;
  if (buf->Length() != length) return false;

  attrs_.clear();
  while (buf->Length() > 0) {
    uint16_t attr_type, attr_length;
    if (!buf->ReadUInt16(&attr_type) || !buf->ReadUInt16(&attr_length)) return false;
    // The value and its padding must fit in what is left of the message; a
    // truncated or oversized attribute fails here, before any value is read.
    size_t padded = Padded(attr_length);
    if (padded > buf->Length()) return false;
    StunAttributeValueType vt = GetAttributeValueType(attr_type);
    // Fixed-size values take exactly their size; any other length would
    // make the rest of the message read at the wrong offset.
    if ((vt == STUN_VALUE_UINT32 && attr_length != StunUInt32Attribute::SIZE) ||
        (vt == STUN_VALUE_UINT64 && attr_length != StunUInt64Attribute::SIZE)) {
      return false;
    }
    size_t before = buf->Length();
    std::unique_ptr<StunAttribute> attr(StunAttribute::Create(vt, attr_type, attr_length, this));
    if (!attr) {
      if (!buf->Consume(padded)) return false;
      continue;
    }
    if (!attr->Read(buf) || before - buf->Length() != padded) return false;
    attrs_.push_back(std::move(attr));
  }
  return true;
}

uint16_t StunMessage::AttributesLength() const {
  size_t length = 0;
  for (const auto& attr : attrs_) length += kAttributeHeaderSize + Padded(attr->length());
  return static_cast<uint16_t>(length);
}

bool StunMessage::Write(ByteBuffer* buf) const {
  buf->WriteUInt16(type_);
  // From the attributes written, never a length kept from elsewhere.
  buf->WriteUInt16(AttributesLength());
  if (!IsLegacy()) buf->WriteUInt32(kStunMagicCookie);
  buf->WriteString(transaction_id_);
  for (const auto& attr : attrs_) {
    buf->WriteUInt16(static_cast<uint16_t>(attr->type()));
    buf->WriteUInt16(static_cast<uint16_t>(attr->length()));
    if (!attr->Write(buf)) return false;
  }
  return true;
}

bool StunMessage::AddMessageIntegrity(const std::string& password) {
  return AddMessageIntegrity(password.data(), password.size());
}

bool StunMessage::AddMessageIntegrity(const char* key, size_t keylen) {
  static const char kPlaceholder[] = "00000000000000000000";
  auto* msg_integrity_attr = new StunByteStringAttribute(STUN_ATTR_MESSAGE_INTEGRITY, kPlaceholder,
                                                         kStunMessageIntegritySize);
  if (!AddAttribute(msg_integrity_attr)) {
    delete msg_integrity_attr;
    return false;
  }
  ByteBuffer buf;
  if (!Write(&buf)) return false;
  size_t msg_len_for_hmac = buf.Length() - kAttributeHeaderSize - kStunMessageIntegritySize;
  char hmac[kStunMessageIntegritySize];
  size_t ret = drell_base::ComputeHmac(drell_base::DIGEST_SHA_1, key, keylen, buf.Data(), msg_len_for_hmac, hmac,
                                       sizeof(hmac));
  if (ret != sizeof(hmac)) return false;
  msg_integrity_attr->CopyBytes(hmac, sizeof(hmac));
  return true;
}

bool StunMessage::HasMessageIntegrity(const char* data, size_t size) {
  if (size < kStunHeaderSize) return false;
  size_t current_pos = kStunHeaderSize;
  while (current_pos + kAttributeHeaderSize <= size) {
    uint16_t attr_type = ReadBE16(data + current_pos);
    uint16_t attr_length = ReadBE16(data + current_pos + 2);
    if (attr_type == STUN_ATTR_MESSAGE_INTEGRITY) return true;
    current_pos += kAttributeHeaderSize + Padded(attr_length);
  }
  return false;
}

bool StunMessage::ValidateMessageIntegrity(const char* data, size_t size, const std::string& password) {
  if ((size % 4) != 0 || size < kStunHeaderSize) return false;
  uint16_t msg_length = ReadBE16(data + 2);
  if (size != msg_length + kStunHeaderSize) return false;

  size_t current_pos = kStunHeaderSize;
  bool has_message_integrity_attr = false;
  while (current_pos + kAttributeHeaderSize <= size) {
    uint16_t attr_type = ReadBE16(data + current_pos);
    uint16_t attr_length = ReadBE16(data + current_pos + 2);
    if (attr_type == STUN_ATTR_MESSAGE_INTEGRITY) {
      if (attr_length != kStunMessageIntegritySize ||
          current_pos + kAttributeHeaderSize + kStunMessageIntegritySize > size) {
        return false;
      }
      has_message_integrity_attr = true;
      break;
    }
    current_pos += kAttributeHeaderSize + Padded(attr_length);
  }
  if (!has_message_integrity_attr) return false;

  std::string temp_data(data, current_pos);
  if (size > current_pos + kAttributeHeaderSize + kStunMessageIntegritySize) {
    // Attributes after MESSAGE-INTEGRITY (FINGERPRINT) are not covered: the
    // length the HMAC saw ended with it.
    uint16_t new_len = static_cast<uint16_t>(current_pos + kAttributeHeaderSize + kStunMessageIntegritySize -
                                             kStunHeaderSize);
    temp_data[2] = static_cast<char>(new_len >> 8);
    temp_data[3] = static_cast<char>(new_len & 0xFF);
  }
  char hmac[kStunMessageIntegritySize];
  size_t ret = drell_base::ComputeHmac(drell_base::DIGEST_SHA_1, password.data(), password.size(),
                                       temp_data.data(), temp_data.size(), hmac, sizeof(hmac));
  if (ret != sizeof(hmac)) return false;
  return std::memcmp(data + current_pos + kAttributeHeaderSize, hmac, sizeof(hmac)) == 0;
}

bool StunMessage::AddFingerprint() {
  auto* fingerprint_attr = new StunUInt32Attribute(STUN_ATTR_FINGERPRINT, 0);
  if (!AddAttribute(fingerprint_attr)) {
    delete fingerprint_attr;
    return false;
  }
  ByteBuffer buf;
  if (!Write(&buf)) return false;
  size_t msg_len_for_crc32 = buf.Length() - kAttributeHeaderSize - StunUInt32Attribute::SIZE;
  uint32_t c = drell_base::ComputeCrc32(buf.Data(), msg_len_for_crc32);
  fingerprint_attr->SetValue(c ^ kStunFingerprintXorValue);
  return true;
}

bool StunMessage::ValidateFingerprint(const char* data, size_t size) {
  size_t fingerprint_attr_size = kAttributeHeaderSize + StunUInt32Attribute::SIZE;
  if (size % 4 != 0 || size < kStunHeaderSize + fingerprint_attr_size) return false;
  if (ReadBE32(data + 4) != kStunMagicCookie) return false;
  const char* fingerprint_attr_data = data + size - fingerprint_attr_size;
  if (ReadBE16(fingerprint_attr_data) != STUN_ATTR_FINGERPRINT ||
      ReadBE16(fingerprint_attr_data + 2) != StunUInt32Attribute::SIZE) {
    return false;
  }
  uint32_t fingerprint = ReadBE32(fingerprint_attr_data + kAttributeHeaderSize);
  return (fingerprint ^ kStunFingerprintXorValue) == drell_base::ComputeCrc32(data, size - fingerprint_attr_size);
}

StunAttributeValueType StunMessage::GetAttributeValueType(int type) const {
  switch (type) {
    case STUN_ATTR_MAPPED_ADDRESS:
      return STUN_VALUE_ADDRESS;
    case STUN_ATTR_USERNAME:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_MESSAGE_INTEGRITY:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_ERROR_CODE:
      return STUN_VALUE_ERROR_CODE;
    case STUN_ATTR_UNKNOWN_ATTRIBUTES:
      return STUN_VALUE_UINT16_LIST;
    case STUN_ATTR_REALM:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_NONCE:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_XOR_MAPPED_ADDRESS:
      return STUN_VALUE_XOR_ADDRESS;
    case STUN_ATTR_SOFTWARE:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_ALTERNATE_SERVER:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_FINGERPRINT:
      return STUN_VALUE_UINT32;
    case STUN_ATTR_RETRANSMIT_COUNT:
      return STUN_VALUE_UINT32;
    default:
      return STUN_VALUE_UNKNOWN;
  }
}

StunAddressAttribute* StunMessage::CreateAddress(uint16_t type) { return new StunAddressAttribute(type, 0); }
StunXorAddressAttribute* StunMessage::CreateXorAddress(uint16_t type) {
  return new StunXorAddressAttribute(type, 0, nullptr);
}
StunUInt32Attribute* StunMessage::CreateUInt32(uint16_t type) { return new StunUInt32Attribute(type); }
StunUInt64Attribute* StunMessage::CreateUInt64(uint16_t type) { return new StunUInt64Attribute(type); }
StunByteStringAttribute* StunMessage::CreateByteString(uint16_t type) { return new StunByteStringAttribute(type, 0); }
StunErrorCodeAttribute* StunMessage::CreateErrorCode() {
  return new StunErrorCodeAttribute(STUN_ATTR_ERROR_CODE, StunErrorCodeAttribute::MIN_SIZE);
}
StunUInt16ListAttribute* StunMessage::CreateUnknownAttributes() {
  return new StunUInt16ListAttribute(STUN_ATTR_UNKNOWN_ATTRIBUTES, 0);
}

int GetStunSuccessResponseType(int req_type) { return IsStunRequestType(req_type) ? (req_type | 0x100) : -1; }
int GetStunErrorResponseType(int req_type) { return IsStunRequestType(req_type) ? (req_type | 0x110) : -1; }
bool IsStunRequestType(int msg_type) { return (msg_type & 0x0110) == 0x000; }
bool IsStunIndicationType(int msg_type) { return (msg_type & 0x0110) == 0x010; }
bool IsStunSuccessResponseType(int msg_type) { return (msg_type & 0x0110) == 0x100; }
bool IsStunErrorResponseType(int msg_type) { return (msg_type & 0x0110) == 0x110; }

bool ComputeStunCredentialHash(const std::string& username, const std::string& realm,
                               const std::string& password, std::string* hash) {
  std::string input = username + ":" + realm + ":" + password;
  char digest[drell_base::MessageDigest::kMaxSize];
  size_t size = drell_base::ComputeDigest(drell_base::DIGEST_MD5, input.data(), input.size(), digest, sizeof(digest));
  if (size == 0) return false;
  hash->assign(digest, size);
  return true;
}

StunAttributeValueType TurnMessage::GetAttributeValueType(int type) const {
  switch (type) {
    case STUN_ATTR_CHANNEL_NUMBER:
    case STUN_ATTR_TURN_LIFETIME:
    case STUN_ATTR_REQUESTED_TRANSPORT:
      return STUN_VALUE_UINT32;
    case STUN_ATTR_XOR_PEER_ADDRESS:
    case STUN_ATTR_XOR_RELAYED_ADDRESS:
      return STUN_VALUE_XOR_ADDRESS;
    case STUN_ATTR_DATA:
    case STUN_ATTR_EVEN_PORT:
    case STUN_ATTR_DONT_FRAGMENT:
    case STUN_ATTR_RESERVATION_TOKEN:
      return STUN_VALUE_BYTE_STRING;
    default:
      return StunMessage::GetAttributeValueType(type);
  }
}

StunAttributeValueType IceMessage::GetAttributeValueType(int type) const {
  switch (type) {
    case STUN_ATTR_PRIORITY:
      return STUN_VALUE_UINT32;
    case STUN_ATTR_USE_CANDIDATE:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_ICE_CONTROLLED:
    case STUN_ATTR_ICE_CONTROLLING:
      return STUN_VALUE_UINT64;
    default:
      return StunMessage::GetAttributeValueType(type);
  }
}

StunAttributeValueType RelayMessage::GetAttributeValueType(int type) const {
  switch (type) {
    case STUN_ATTR_LIFETIME:
    case STUN_ATTR_BANDWIDTH:
    case STUN_ATTR_OPTIONS:
      return STUN_VALUE_UINT32;
    case STUN_ATTR_MAGIC_COOKIE:
    case STUN_ATTR_DATA_RELAY:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_DESTINATION_ADDRESS:
    case STUN_ATTR_SOURCE_ADDRESS2:
      return STUN_VALUE_ADDRESS;
    default:
      return StunMessage::GetAttributeValueType(type);
  }
}

}  // namespace corvid
