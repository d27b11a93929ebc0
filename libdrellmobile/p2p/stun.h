// STUN messages (RFC 5389, and the RFC 3489 form with a 16-byte transaction
// id and no magic cookie) with their attributes, message integrity
// (HMAC-SHA1) and fingerprint (CRC-32). Each message class brings its own
// attribute vocabulary: the ICE checks, TURN and the legacy relay protocol
// override GetAttributeValueType.
//
// Messages hold no threads; they are built, written and dropped on the
// signaling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/socketaddress.h"

namespace corvid {

enum StunMessageType {
  STUN_BINDING_REQUEST = 0x0001,
  STUN_BINDING_INDICATION = 0x0011,
  STUN_BINDING_RESPONSE = 0x0101,
  STUN_BINDING_ERROR_RESPONSE = 0x0111,
};

enum StunAttributeType {
  STUN_ATTR_MAPPED_ADDRESS = 0x0001,
  STUN_ATTR_USERNAME = 0x0006,
  STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
  STUN_ATTR_ERROR_CODE = 0x0009,
  STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000A,
  STUN_ATTR_REALM = 0x0014,
  STUN_ATTR_NONCE = 0x0015,
  STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
  STUN_ATTR_SOFTWARE = 0x8022,
  STUN_ATTR_ALTERNATE_SERVER = 0x8023,
  STUN_ATTR_FINGERPRINT = 0x8028,
  STUN_ATTR_RETRANSMIT_COUNT = 0xFF00,
};

enum StunAttributeValueType {
  STUN_VALUE_UNKNOWN = 0,
  STUN_VALUE_ADDRESS = 1,
  STUN_VALUE_XOR_ADDRESS = 2,
  STUN_VALUE_UINT32 = 3,
  STUN_VALUE_UINT64 = 4,
  STUN_VALUE_BYTE_STRING = 5,
  STUN_VALUE_ERROR_CODE = 6,
  STUN_VALUE_UINT16_LIST = 7,
};

enum StunAddressFamily { STUN_ADDRESS_UNDEF = 0, STUN_ADDRESS_IPV4 = 1, STUN_ADDRESS_IPV6 = 2 };

enum StunErrorCode {
  STUN_ERROR_TRY_ALTERNATE = 300,
  STUN_ERROR_BAD_REQUEST = 400,
  STUN_ERROR_UNAUTHORIZED = 401,
  STUN_ERROR_UNKNOWN_ATTRIBUTE = 420,
  STUN_ERROR_STALE_CREDENTIALS = 430,
  STUN_ERROR_STALE_NONCE = 438,
  STUN_ERROR_SERVER_ERROR = 500,
  STUN_ERROR_GLOBAL_FAILURE = 600,
  STUN_ERROR_ROLE_CONFLICT = 487,
};

extern const char STUN_ERROR_REASON_BAD_REQUEST[];
extern const char STUN_ERROR_REASON_UNAUTHORIZED[];
extern const char STUN_ERROR_REASON_STALE_CREDENTIALS[];
extern const char STUN_ERROR_REASON_SERVER_ERROR[];
extern const char STUN_ERROR_REASON_ROLE_CONFLICT[];

inline constexpr size_t kStunHeaderSize = 20;
inline constexpr size_t kStunTransactionIdLength = 12;
inline constexpr size_t kStunLegacyTransactionIdLength = 16;
inline constexpr uint32_t kStunMagicCookie = 0x2112A442;
inline constexpr size_t kStunMagicCookieLength = 4;
inline constexpr size_t kStunMessageIntegritySize = 20;
inline constexpr uint32_t kStunFingerprintXorValue = 0x5354554E;

class StunMessage;

class StunAttribute {
 public:
  virtual ~StunAttribute() {}
  StunAttribute(const StunAttribute&) = delete;
  StunAttribute& operator=(const StunAttribute&) = delete;

  int type() const { return type_; }
  size_t length() const { return length_; }

  virtual StunAttributeValueType value_type() const = 0;
  virtual void SetOwner(StunMessage* owner) { (void)owner; }
  // Reads the value of length() bytes and its padding; false when they are
  // not all there.
  virtual bool Read(drell_base::ByteBuffer* buf) = 0;
  virtual bool Write(drell_base::ByteBuffer* buf) const = 0;

  // Empty attribute of the class for `value_type`; null for an unknown one.
  static StunAttribute* Create(StunAttributeValueType value_type, uint16_t type, uint16_t length,
                               StunMessage* owner);

 protected:
  StunAttribute(uint16_t type, uint16_t length) : type_(type), length_(length) {}
  void SetLength(uint16_t length) {
    length_ = length;
    padding_.clear();
  }
  // Padding read is kept and written back, so a parsed message writes the
  // very bytes it came from (some peers pad with blanks, not zeros).
  void WritePadding(drell_base::ByteBuffer* buf) const;
  bool ConsumePadding(drell_base::ByteBuffer* buf);

 private:
  uint16_t type_;
  uint16_t length_;
  std::string padding_;
};

class StunAddressAttribute : public StunAttribute {
 public:
  static const uint16_t SIZE_UNDEF = 0;
  static const uint16_t SIZE_IP4 = 8;
  static const uint16_t SIZE_IP6 = 20;
  StunAddressAttribute(uint16_t type, const drell_base::SocketAddress& addr);
  StunAddressAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override { return STUN_VALUE_ADDRESS; }
  StunAddressFamily family() const;
  const drell_base::SocketAddress& GetAddress() const { return address_; }
  const drell_base::IPAddress& ipaddr() const { return address_.ipaddr(); }
  uint16_t port() const { return address_.port(); }
  void SetAddress(const drell_base::SocketAddress& addr);
  void SetIP(const drell_base::IPAddress& ip);
  void SetPort(uint16_t port) { address_.SetPort(port); }

  bool Read(drell_base::ByteBuffer* buf) override;
  bool Write(drell_base::ByteBuffer* buf) const override;

 protected:
  drell_base::SocketAddress address_;
};

// The address is XORed with the magic cookie (and, for IPv6, the owner's
// transaction id) on the wire.
class StunXorAddressAttribute : public StunAddressAttribute {
 public:
  StunXorAddressAttribute(uint16_t type, const drell_base::SocketAddress& addr);
  StunXorAddressAttribute(uint16_t type, uint16_t length, StunMessage* owner);

  StunAttributeValueType value_type() const override { return STUN_VALUE_XOR_ADDRESS; }
  void SetOwner(StunMessage* owner) override { owner_ = owner; }
  bool Read(drell_base::ByteBuffer* buf) override;
  bool Write(drell_base::ByteBuffer* buf) const override;

 private:
  // False when the XOR cannot be computed (no owner, or IPv6 without a
  // 12-byte transaction id).
  bool GetXoredIP(drell_base::IPAddress* out) const;
  StunMessage* owner_;
};

class StunUInt32Attribute : public StunAttribute {
 public:
  static const uint16_t SIZE = 4;
  StunUInt32Attribute(uint16_t type, uint32_t value);
  explicit StunUInt32Attribute(uint16_t type);

  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT32; }
  uint32_t value() const { return bits_; }
  void SetValue(uint32_t bits) { bits_ = bits; }
  bool GetBit(size_t index) const;
  void SetBit(size_t index, bool value);

  bool Read(drell_base::ByteBuffer* buf) override;
  bool Write(drell_base::ByteBuffer* buf) const override;

 private:
  uint32_t bits_;
};

class StunUInt64Attribute : public StunAttribute {
 public:
  static const uint16_t SIZE = 8;
  StunUInt64Attribute(uint16_t type, uint64_t value);
  explicit StunUInt64Attribute(uint16_t type);

  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT64; }
  uint64_t value() const { return bits_; }
  void SetValue(uint64_t bits) { bits_ = bits; }

  bool Read(drell_base::ByteBuffer* buf) override;
  bool Write(drell_base::ByteBuffer* buf) const override;

 private:
  uint64_t bits_;
};

class StunByteStringAttribute : public StunAttribute {
 public:
  explicit StunByteStringAttribute(uint16_t type);
  StunByteStringAttribute(uint16_t type, const std::string& str);
  StunByteStringAttribute(uint16_t type, const void* bytes, size_t length);
  StunByteStringAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override { return STUN_VALUE_BYTE_STRING; }
  const char* bytes() const { return bytes_.data(); }
  std::string GetString() const { return bytes_; }
  void CopyBytes(const char* bytes);
  void CopyBytes(const void* bytes, size_t length);
  uint8_t GetByte(size_t index) const;
  void SetByte(size_t index, uint8_t value);

  bool Read(drell_base::ByteBuffer* buf) override;
  bool Write(drell_base::ByteBuffer* buf) const override;

 private:
  std::string bytes_;
};

class StunErrorCodeAttribute : public StunAttribute {
 public:
  static const uint16_t MIN_SIZE = 4;
  StunErrorCodeAttribute(uint16_t type, int code, const std::string& reason);
  StunErrorCodeAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override { return STUN_VALUE_ERROR_CODE; }
  // class * 100 + number.
  int code() const { return class_ * 100 + number_; }
  void SetCode(int code);
  int eclass() const { return class_; }
  int number() const { return number_; }
  const std::string& reason() const { return reason_; }
  void SetClass(uint8_t eclass) { class_ = eclass; }
  void SetNumber(uint8_t number) { number_ = number; }
  void SetReason(const std::string& reason);

  bool Read(drell_base::ByteBuffer* buf) override;
  bool Write(drell_base::ByteBuffer* buf) const override;

 private:
  uint8_t class_;
  uint8_t number_;
  std::string reason_;
};

class StunUInt16ListAttribute : public StunAttribute {
 public:
  StunUInt16ListAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT16_LIST; }
  size_t Size() const { return attr_types_.size(); }
  uint16_t GetType(size_t index) const { return attr_types_[index]; }
  void SetType(size_t index, uint16_t value) { attr_types_[index] = value; }
  void AddType(uint16_t value);

  bool Read(drell_base::ByteBuffer* buf) override;
  bool Write(drell_base::ByteBuffer* buf) const override;

 private:
  std::vector<uint16_t> attr_types_;
};

class StunMessage {
 public:
  StunMessage();
  virtual ~StunMessage();
  StunMessage(const StunMessage&) = delete;
  StunMessage& operator=(const StunMessage&) = delete;

  int type() const { return type_; }
  void SetType(int type) { type_ = static_cast<uint16_t>(type); }
  // The attributes' length as written: an attribute skipped on reading no
  // longer counts.
  size_t length() const { return AttributesLength(); }
  const std::string& transaction_id() const { return transaction_id_; }
  // Only 12- or 16-byte ids are taken.
  bool SetTransactionID(const std::string& str);
  bool IsLegacy() const { return transaction_id_.size() == kStunLegacyTransactionIdLength; }

  // Takes ownership on success; false (caller keeps it) when the value type
  // does not fit this message class's vocabulary.
  bool AddAttribute(StunAttribute* attr);

  // MAPPED-ADDRESS falls back to the first XOR-MAPPED-ADDRESS.
  const StunAddressAttribute* GetAddress(int type) const;
  const StunUInt32Attribute* GetUInt32(int type) const;
  const StunUInt64Attribute* GetUInt64(int type) const;
  const StunByteStringAttribute* GetByteString(int type) const;
  const StunErrorCodeAttribute* GetErrorCode() const;
  const StunUInt16ListAttribute* GetUnknownAttributes() const;
  size_t attribute_count() const { return attrs_.size(); }

  // Every attribute must lie inside the message; nothing past the buffer is
  // ever read. False on any malformed input.
  bool Read(drell_base::ByteBuffer* buf);
  bool Write(drell_base::ByteBuffer* buf) const;

  bool AddMessageIntegrity(const std::string& password);
  bool AddMessageIntegrity(const char* key, size_t keylen);
  bool AddFingerprint();
  static bool ValidateMessageIntegrity(const char* data, size_t size, const std::string& password);
  static bool ValidateFingerprint(const char* data, size_t size);
  // True when the bytes carry a MESSAGE-INTEGRITY attribute at all.
  static bool HasMessageIntegrity(const char* data, size_t size);

  virtual StunMessage* CreateNew() const { return new StunMessage(); }

  static StunAttribute* CreateAttribute(StunAttributeValueType value_type, uint16_t type, uint16_t length,
                                        StunMessage* owner) {
    return StunAttribute::Create(value_type, type, length, owner);
  }
  static StunAddressAttribute* CreateAddress(uint16_t type);
  static StunXorAddressAttribute* CreateXorAddress(uint16_t type);
  static StunUInt32Attribute* CreateUInt32(uint16_t type);
  static StunUInt64Attribute* CreateUInt64(uint16_t type);
  static StunByteStringAttribute* CreateByteString(uint16_t type);
  static StunErrorCodeAttribute* CreateErrorCode();
  static StunUInt16ListAttribute* CreateUnknownAttributes();

 protected:
  virtual StunAttributeValueType GetAttributeValueType(int type) const;

 private:
  const StunAttribute* GetAttribute(int type) const;
  uint16_t AttributesLength() const;

  uint16_t type_;
  std::string transaction_id_;
  std::vector<std::unique_ptr<StunAttribute>> attrs_;
};

// Response type of a request type; -1 when it is not a request.
int GetStunSuccessResponseType(int req_type);
int GetStunErrorResponseType(int req_type);
bool IsStunRequestType(int msg_type);
bool IsStunIndicationType(int msg_type);
bool IsStunSuccessResponseType(int msg_type);
bool IsStunErrorResponseType(int msg_type);

// The long-term credential key: MD5 of "username:realm:password", raw bytes.
bool ComputeStunCredentialHash(const std::string& username, const std::string& realm,
                               const std::string& password, std::string* hash);

// TURN (RFC 5766) message types and attributes.
enum TurnMessageType {
  STUN_ALLOCATE_REQUEST = 0x0003,
  STUN_ALLOCATE_RESPONSE = 0x0103,
  STUN_ALLOCATE_ERROR_RESPONSE = 0x0113,
  TURN_REFRESH_REQUEST = 0x0004,
  TURN_REFRESH_RESPONSE = 0x0104,
  TURN_REFRESH_ERROR_RESPONSE = 0x0114,
  TURN_SEND_INDICATION = 0x0016,
  TURN_DATA_INDICATION = 0x0017,
  TURN_CREATE_PERMISSION_REQUEST = 0x0008,
  TURN_CREATE_PERMISSION_RESPONSE = 0x0108,
  TURN_CREATE_PERMISSION_ERROR_RESPONSE = 0x0118,
  TURN_CHANNEL_BIND_REQUEST = 0x0009,
  TURN_CHANNEL_BIND_RESPONSE = 0x0109,
  TURN_CHANNEL_BIND_ERROR_RESPONSE = 0x0119,
};

enum TurnAttributeType {
  STUN_ATTR_CHANNEL_NUMBER = 0x000C,
  STUN_ATTR_TURN_LIFETIME = 0x000D,
  STUN_ATTR_XOR_PEER_ADDRESS = 0x0012,
  STUN_ATTR_DATA = 0x0013,
  STUN_ATTR_XOR_RELAYED_ADDRESS = 0x0016,
  STUN_ATTR_EVEN_PORT = 0x0018,
  STUN_ATTR_REQUESTED_TRANSPORT = 0x0019,
  STUN_ATTR_DONT_FRAGMENT = 0x001A,
  STUN_ATTR_RESERVATION_TOKEN = 0x0022,
};

class TurnMessage : public StunMessage {
 public:
  StunMessage* CreateNew() const override { return new TurnMessage(); }

 protected:
  StunAttributeValueType GetAttributeValueType(int type) const override;
};

// ICE (RFC 5245) attributes of connectivity checks.
enum IceAttributeType {
  STUN_ATTR_PRIORITY = 0x0024,
  STUN_ATTR_USE_CANDIDATE = 0x0025,
  STUN_ATTR_ICE_CONTROLLED = 0x8029,
  STUN_ATTR_ICE_CONTROLLING = 0x802A,
};

class IceMessage : public StunMessage {
 public:
  StunMessage* CreateNew() const override { return new IceMessage(); }

 protected:
  StunAttributeValueType GetAttributeValueType(int type) const override;
};

// The legacy relay protocol's message types and attributes.
enum RelayMessageType {
  STUN_SEND_REQUEST = 0x0004,
  STUN_SEND_RESPONSE = 0x0104,
  STUN_DATA_INDICATION = 0x0115,
};

enum RelayAttributeType {
  STUN_ATTR_LIFETIME = 0x000D,
  STUN_ATTR_MAGIC_COOKIE = 0x000F,
  STUN_ATTR_BANDWIDTH = 0x0010,
  STUN_ATTR_DESTINATION_ADDRESS = 0x0011,
  STUN_ATTR_SOURCE_ADDRESS2 = 0x0012,
  STUN_ATTR_DATA_RELAY = 0x0013,
  STUN_ATTR_OPTIONS = 0x8001,
};

class RelayMessage : public StunMessage {
 public:
  StunMessage* CreateNew() const override { return new RelayMessage(); }

 protected:
  StunAttributeValueType GetAttributeValueType(int type) const override;
};

}  // namespace corvid
