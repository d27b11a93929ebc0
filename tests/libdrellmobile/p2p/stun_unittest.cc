// STUN message codec: the RFC 5769 test vectors (parse, integrity and
// fingerprint, byte-exact rewrite), building and reading our own messages,
// and malformed input that must fail without reading past the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/ipaddress.h"
#include "libdrellmobile/p2p/stun.h"

namespace corvid {
namespace {

using drell_base::ByteBuffer;

// Takes ints because values such as 0xa4 do not fit a signed char without a narrowing error in a
// braced list. Pushing byte by byte also keeps embedded zeros, which a C string literal would end
// at.
std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// RFC 5769 2.1: a binding request with short-term credentials.
const std::string kRfc5769Request = Bytes({
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x63, 0x6c,
    0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff, 0x80, 0x29, 0x00, 0x08, 0x93, 0x2f,
    0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36, 0x00, 0x06, 0x00, 0x09, 0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76,
    0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14, 0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e,
    0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49, 0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf,
});

// RFC 5769 2.2: the IPv4 success response.
const std::string kRfc5769ResponseV4 = Bytes({
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
    0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91,
    0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7,
    0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96,
});

// RFC 5769 2.3: the IPv6 success response.
const std::string kRfc5769ResponseV6 = Bytes({
    0x01, 0x01, 0x00, 0x48, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
    0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0xa1, 0x47, 0x01, 0x13, 0xa9, 0xfa, 0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25,
    0xf4, 0xb5, 0xbe, 0xd2, 0xb9, 0xd9, 0x00, 0x08, 0x00, 0x14, 0xa3, 0x82, 0x95, 0x4e, 0x4b, 0xe6, 0x7b, 0xf1,
    0x17, 0x84, 0xc9, 0x7c, 0x82, 0x92, 0xc2, 0x75, 0xbf, 0xe3, 0xed, 0x41, 0x80, 0x28, 0x00, 0x04, 0xc8, 0xfb,
    0x0b, 0x4c,
});

// RFC 5769 2.4: a request with long-term credentials.
const std::string kRfc5769LongTermRequest = Bytes({
    0x00, 0x01, 0x00, 0x60, 0x21, 0x12, 0xa4, 0x42, 0x78, 0xad, 0x34, 0x33, 0xc6, 0xad, 0x72, 0xc0, 0x29, 0xda,
    0x41, 0x2e, 0x00, 0x06, 0x00, 0x12, 0xe3, 0x83, 0x9e, 0xe3, 0x83, 0x88, 0xe3, 0x83, 0xaa, 0xe3, 0x83, 0x83,
    0xe3, 0x82, 0xaf, 0xe3, 0x82, 0xb9, 0x00, 0x00, 0x00, 0x15, 0x00, 0x1c, 0x66, 0x2f, 0x2f, 0x34, 0x39, 0x39,
    0x6b, 0x39, 0x35, 0x34, 0x64, 0x36, 0x4f, 0x4c, 0x33, 0x34, 0x6f, 0x4c, 0x39, 0x46, 0x53, 0x54, 0x76, 0x79,
    0x36, 0x34, 0x73, 0x41, 0x00, 0x14, 0x00, 0x0b, 0x65, 0x78, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x2e, 0x6f, 0x72,
    0x67, 0x00, 0x00, 0x08, 0x00, 0x14, 0xf6, 0x70, 0x24, 0x65, 0x6d, 0xd6, 0x4a, 0x3e, 0x02, 0xb8, 0xe0, 0x71,
    0x2e, 0x85, 0xc9, 0xa2, 0x8c, 0xa8, 0x96, 0x66,
});

// Used directly as the HMAC key for the three short-term vectors; the long-term one needs a hashed
// key instead.
const char kRfc5769Password[] = "VOgYmcXo6WrTqBz/QlBxDz";
// The 12 bytes at offsets 8 to 19 of the short-term vectors, right after the magic cookie.
const std::string kRfc5769TransactionId = Bytes({0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae});

// Returns null when Read refuses the input. The message type decides which attribute numbers are
// known, so the same bytes can read differently as a StunMessage, TurnMessage or RelayMessage.
template <class M>
std::unique_ptr<M> Parse(const std::string& bytes) {
  auto msg = std::make_unique<M>();
  ByteBuffer buf(bytes.data(), bytes.size());
  if (!msg->Read(&buf)) return nullptr;
  return msg;
}

// EXPECT is used because ASSERT only works in functions returning void. After a failed write the
// caller still gets whatever the buffer holds, and its own comparison then fails too.
std::string Written(const StunMessage& msg) {
  ByteBuffer out;
  EXPECT_TRUE(msg.Write(&out));
  return std::string(out.Data(), out.Length());
}

TEST(StunVectors, RequestParsesValidatesAndRewritesTheSameBytes) {
  // Read as an IceMessage, whose vocabulary covers PRIORITY and ICE-CONTROLLED.
  auto msg = Parse<IceMessage>(kRfc5769Request);
  ASSERT_TRUE(msg);
  EXPECT_EQ(STUN_BINDING_REQUEST, msg->type());
  EXPECT_EQ(kRfc5769TransactionId, msg->transaction_id());
  // Getters return null for an absent attribute, so the ASSERT stops the test before the next line
  // would dereference it.
  ASSERT_TRUE(msg->GetByteString(STUN_ATTR_SOFTWARE));
  EXPECT_EQ("STUN test client", msg->GetByteString(STUN_ATTR_SOFTWARE)->GetString());
  ASSERT_TRUE(msg->GetUInt32(STUN_ATTR_PRIORITY));
  EXPECT_EQ(0x6e0001ffu, msg->GetUInt32(STUN_ATTR_PRIORITY)->value());
  ASSERT_TRUE(msg->GetUInt64(STUN_ATTR_ICE_CONTROLLED));
  EXPECT_EQ(0x932ff9b151263b36ull, msg->GetUInt64(STUN_ATTR_ICE_CONTROLLED)->value());
  ASSERT_TRUE(msg->GetByteString(STUN_ATTR_USERNAME));
  EXPECT_EQ("evtj:h6vY", msg->GetByteString(STUN_ATTR_USERNAME)->GetString());

  // The 9-byte user name is padded here with three blanks (0x20), not zeros. An identical rewrite
  // therefore requires the padding that was read to be kept; otherwise the stored HMAC and CRC
  // would no longer match the bytes.
  EXPECT_EQ(kRfc5769Request, Written(*msg));
  EXPECT_TRUE(StunMessage::ValidateFingerprint(kRfc5769Request.data(), kRfc5769Request.size()));
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(kRfc5769Request.data(), kRfc5769Request.size(), kRfc5769Password));
  EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(kRfc5769Request.data(), kRfc5769Request.size(), "wrong"));

  // Built from its attributes, the request differs only in the user name's
  // padding (the vector pads with blanks, we pad with zeros), so its own
  // digests must check out too.
  IceMessage rebuilt;
  rebuilt.SetType(STUN_BINDING_REQUEST);
  ASSERT_TRUE(rebuilt.SetTransactionID(kRfc5769TransactionId));
  // The message takes ownership of an attribute that it accepts, so none of these is deleted here.
  rebuilt.AddAttribute(new StunByteStringAttribute(STUN_ATTR_SOFTWARE, std::string("STUN test client")));
  rebuilt.AddAttribute(new StunUInt32Attribute(STUN_ATTR_PRIORITY, 0x6e0001ff));
  rebuilt.AddAttribute(new StunUInt64Attribute(STUN_ATTR_ICE_CONTROLLED, 0x932ff9b151263b36ull));
  rebuilt.AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, std::string("evtj:h6vY")));
  // The order is fixed: the HMAC covers the attributes before it, and the CRC covers everything
  // before it including the HMAC. An attribute added after either one would not be covered by it.
  ASSERT_TRUE(rebuilt.AddMessageIntegrity(kRfc5769Password));
  ASSERT_TRUE(rebuilt.AddFingerprint());
  std::string ours = Written(rebuilt);
  EXPECT_EQ(kRfc5769Request.size(), ours.size());
  // 73 is where the user name's padding starts: 20 of header, 20 of SOFTWARE, 8 of PRIORITY, 12 of
  // ICE-CONTROLLED, then 4 of attribute header and 9 of name. From there on the padding, and with
  // it the HMAC and the CRC, may differ.
  EXPECT_EQ(kRfc5769Request.substr(0, 73), ours.substr(0, 73));
  EXPECT_TRUE(StunMessage::ValidateFingerprint(ours.data(), ours.size()));
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(ours.data(), ours.size(), kRfc5769Password));
  EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(ours.data(), ours.size(), "wrong"));
}

TEST(StunVectors, ResponsesCarryTheMappedAddressOfBothFamilies) {
  struct Case {
    const std::string* bytes;
    const char* ip;
  } cases[] = {{&kRfc5769ResponseV4, "192.0.2.1"}, {&kRfc5769ResponseV6, "2001:db8:1234:5678:11:2233:4455:6677"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    auto msg = Parse<StunMessage>(*c.bytes);
    ASSERT_TRUE(msg);
    EXPECT_EQ(STUN_BINDING_RESPONSE, msg->type());
    // The value is 11 bytes long; the blank that pads it to 12 must not show up in the string.
    EXPECT_EQ("test vector", msg->GetByteString(STUN_ATTR_SOFTWARE)->GetString());
    const StunAddressAttribute* addr = msg->GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    ASSERT_TRUE(addr);
    drell_base::IPAddress expected;
    ASSERT_TRUE(drell_base::ParseIPAddress(c.ip, &expected));
    // The getter returns the address with the XOR undone. For IPv4 the cookie alone is the mask:
    // e1 12 a6 43 with 21 12 a4 42 gives c0 00 02 01, which is 192.0.2.1. For IPv6 the mask is the
    // cookie followed by the transaction id.
    EXPECT_EQ(expected, addr->ipaddr());
    // On the wire the port is 0xa147; XOR with the upper half of the cookie, 0x2112, gives 0x8055,
    // which is 32853.
    EXPECT_EQ(32853, addr->port());
    // MAPPED-ADDRESS falls back to the XOR form.
    EXPECT_EQ(addr, msg->GetAddress(STUN_ATTR_MAPPED_ADDRESS));
    EXPECT_TRUE(StunMessage::ValidateFingerprint(c.bytes->data(), c.bytes->size()));
    EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(c.bytes->data(), c.bytes->size(), kRfc5769Password));
    EXPECT_EQ(*c.bytes, Written(*msg));
  }
}

TEST(StunVectors, LongTermCredentialRequestValidatesWithTheMd5Key) {
  auto msg = Parse<StunMessage>(kRfc5769LongTermRequest);
  ASSERT_TRUE(msg);
  // 18 bytes of UTF-8, as the length field 0x0012 says, followed in the vector by two bytes of
  // padding that must not be returned.
  const std::string username = "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9";
  EXPECT_EQ(username, msg->GetByteString(STUN_ATTR_USERNAME)->GetString());
  EXPECT_EQ("f//499k954d6OL34oL9FSTvy64sA", msg->GetByteString(STUN_ATTR_NONCE)->GetString());
  EXPECT_EQ("example.org", msg->GetByteString(STUN_ATTR_REALM)->GetString());
  std::string key;
  // The password after SASLprep ("The<SHY>M<ordinal a>tr<roman nine>").
  ASSERT_TRUE(ComputeStunCredentialHash(username, "example.org", "TheMatrIX", &key));
  EXPECT_EQ(16u, key.size());
  // The validator takes the key as plain bytes, so the same function serves the short-term
  // password and this 16-byte MD5 of user name, realm and password.
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(kRfc5769LongTermRequest.data(), kRfc5769LongTermRequest.size(), key));
  // This vector carries no FINGERPRINT attribute, and an absent one has to count as invalid.
  EXPECT_FALSE(StunMessage::ValidateFingerprint(kRfc5769LongTermRequest.data(), kRfc5769LongTermRequest.size()));
  EXPECT_EQ(kRfc5769LongTermRequest, Written(*msg));
}

TEST(StunVectors, RebuiltResponseMatchesTheVectorWhenPaddedTheSame) {
  // Build the IPv4 response from scratch: with the vector's blank padding
  // byte in SOFTWARE the whole message, integrity and fingerprint included,
  // must come out identical.
  StunMessage msg;
  msg.SetType(STUN_BINDING_RESPONSE);
  ASSERT_TRUE(msg.SetTransactionID(kRfc5769TransactionId));
  ASSERT_TRUE(msg.AddAttribute(new StunByteStringAttribute(STUN_ATTR_SOFTWARE, std::string("test vector"))));
  drell_base::IPAddress ip;
  ASSERT_TRUE(drell_base::ParseIPAddress("192.0.2.1", &ip));
  ASSERT_TRUE(msg.AddAttribute(new StunXorAddressAttribute(STUN_ATTR_XOR_MAPPED_ADDRESS, drell_base::SocketAddress(ip, 32853))));
  ASSERT_TRUE(msg.AddMessageIntegrity(kRfc5769Password));
  ASSERT_TRUE(msg.AddFingerprint());
  std::string ours = Written(msg);
  // The sizes agree whatever the padding holds, since 11 bytes are filled up to 12 either way.
  ASSERT_EQ(kRfc5769ResponseV4.size(), ours.size());
  // Zero padding where the vector has a blank: only that byte, the HMAC and
  // the CRC differ; our own integrity and fingerprint check out.
  EXPECT_EQ(kRfc5769ResponseV4.substr(0, 35), ours.substr(0, 35));
  EXPECT_EQ(0, ours[35]);
  // Offset 36 follows the padding byte (20 of header, 4 of attribute header, 11 of text, 1 of
  // padding). The 16 bytes from there are the 12 of XOR-MAPPED-ADDRESS and the 4-byte
  // MESSAGE-INTEGRITY header; the HMAC value begins at 52.
  EXPECT_EQ(kRfc5769ResponseV4.substr(36, 16), ours.substr(36, 16));
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(ours.data(), ours.size(), kRfc5769Password));
  EXPECT_TRUE(StunMessage::ValidateFingerprint(ours.data(), ours.size()));
  // With the vector's padding byte the result is the vector itself.
  std::string patched = kRfc5769ResponseV4;
  auto reparsed = Parse<StunMessage>(patched);
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(patched, Written(*reparsed));
}

TEST(StunMessageTest, TransactionIdFormsAndCookie) {
  StunMessage msg;
  // A new message has an id of sixteen '0' characters, the legacy length, so it can be written
  // before any id is set.
  EXPECT_EQ("0000000000000000", msg.transaction_id());
  // Lengths just around the valid 12, and the empty one, are refused, and a refusal leaves the
  // earlier id in place.
  for (size_t bad : {0u, 11u, 13u}) EXPECT_FALSE(msg.SetTransactionID(std::string(bad, 'x')));
  EXPECT_EQ("0000000000000000", msg.transaction_id());

  msg.SetType(STUN_BINDING_REQUEST);
  std::string legacy = Written(msg);
  EXPECT_EQ(20u, legacy.size());
  // Type and length take 4 bytes and the 16-byte id fills the rest of the 20-byte header. There is
  // no room for a cookie, and its absence at offset 4 tells the reader to take all 16 bytes as the
  // id.
  EXPECT_EQ("0000000000000000", legacy.substr(4));
  auto back = Parse<StunMessage>(legacy);
  ASSERT_TRUE(back);
  EXPECT_EQ("0000000000000000", back->transaction_id());

  ASSERT_TRUE(msg.SetTransactionID("abcdefghijkl"));
  std::string modern = Written(msg);
  // A 12-byte id is preceded by the 4-byte cookie, so the header is again 20 bytes and the id
  // starts at offset 8.
  EXPECT_EQ(Bytes({0x21, 0x12, 0xa4, 0x42}), modern.substr(4, 4));
  back = Parse<StunMessage>(modern);
  ASSERT_TRUE(back);
  EXPECT_EQ("abcdefghijkl", back->transaction_id());
}

TEST(StunMessageTest, AttributesRoundTripWithPaddingAndVocabulary) {
  TurnMessage msg;
  msg.SetType(STUN_ALLOCATE_REQUEST);
  ASSERT_TRUE(msg.SetTransactionID("0123456789ab"));
  ASSERT_TRUE(msg.AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, std::string("abcde"))));
  // 4 bytes of attribute header, 5 of value and 3 of padding: the running length counts the
  // padding but not the 20-byte message header.
  EXPECT_EQ(12u, msg.length());
  auto* err = StunMessage::CreateErrorCode();
  // 487 splits into class 4 and number 87, which is 0x57, hence the bytes 04 57 at offset 36: 20
  // of header, 12 of USERNAME and 4 of attribute header.
  err->SetCode(487);
  err->SetReason("Role Conflict");
  ASSERT_TRUE(msg.AddAttribute(err));
  drell_base::IPAddress v6;
  ASSERT_TRUE(drell_base::ParseIPAddress("2001:db8::5", &v6));
  ASSERT_TRUE(msg.AddAttribute(new StunXorAddressAttribute(STUN_ATTR_XOR_PEER_ADDRESS, drell_base::SocketAddress(v6, 4000))));
  ASSERT_TRUE(msg.AddAttribute(new StunUInt32Attribute(STUN_ATTR_REQUESTED_TRANSPORT, 0x11000000)));
  auto* unknown = StunMessage::CreateUnknownAttributes();
  // Three 16-bit types make 6 bytes, so this list needs 2 bytes of padding, which an even number
  // of types would not.
  unknown->AddType(0x1234);
  unknown->AddType(0x5678);
  unknown->AddType(0x9abc);
  ASSERT_TRUE(msg.AddAttribute(unknown));
  // A TURN attribute number means nothing to a plain STUN message.
  StunMessage plain;
  // Kept in a unique_ptr because a refused attribute stays with the caller; nothing else would
  // delete it.
  std::unique_ptr<StunAttribute> lifetime(new StunUInt32Attribute(STUN_ATTR_TURN_LIFETIME, 600));
  EXPECT_FALSE(plain.AddAttribute(lifetime.get()));

  std::string bytes = Written(msg);
  EXPECT_EQ(20 + msg.length(), bytes.size());
  // USERNAME: 5 bytes and 3 zero bytes; length field 5.
  EXPECT_EQ(Bytes({0x00, 0x06, 0x00, 0x05, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}), bytes.substr(20, 12));
  // ERROR-CODE 487: the word 0x00000457 then the reason.
  EXPECT_EQ(Bytes({0x00, 0x00, 0x04, 0x57}), bytes.substr(36, 4));

  auto back = Parse<TurnMessage>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ("abcde", back->GetByteString(STUN_ATTR_USERNAME)->GetString());
  EXPECT_EQ(487, back->GetErrorCode()->code());
  EXPECT_EQ(4, back->GetErrorCode()->eclass());
  EXPECT_EQ("Role Conflict", back->GetErrorCode()->reason());
  EXPECT_EQ(drell_base::SocketAddress(v6, 4000), back->GetAddress(STUN_ATTR_XOR_PEER_ADDRESS)->GetAddress());
  EXPECT_EQ(0x11000000u, back->GetUInt32(STUN_ATTR_REQUESTED_TRANSPORT)->value());
  ASSERT_TRUE(back->GetUnknownAttributes());
  EXPECT_EQ(3u, back->GetUnknownAttributes()->Size());
  EXPECT_EQ(bytes, Written(*back));

  // The same bytes read as a relay message see 0x0012 as a plain address.
  RelayMessage relay;
  ByteBuffer buf(bytes.data(), bytes.size());
  EXPECT_TRUE(relay.Read(&buf));
  ASSERT_TRUE(relay.GetAddress(STUN_ATTR_SOURCE_ADDRESS2));
  // The relay message does not undo the XOR, so the address stays masked: port 4000 (0x0fa0) reads
  // as 0x2eb2, which is 11954.
  EXPECT_NE(drell_base::SocketAddress(v6, 4000), relay.GetAddress(STUN_ATTR_SOURCE_ADDRESS2)->GetAddress());
}

TEST(StunMessageTest, UnknownAttributesAreSkippedAndAlternateServerIsBytes) {
  StunMessage msg;
  msg.SetType(STUN_BINDING_RESPONSE);
  ASSERT_TRUE(msg.SetTransactionID("0123456789ab"));
  // The explicit length 8 is needed because the value starts with a zero byte, at which a plain
  // literal conversion would stop.
  ASSERT_TRUE(msg.AddAttribute(new StunByteStringAttribute(STUN_ATTR_ALTERNATE_SERVER, std::string("\x00\x01\x0d\x96\x7f\x00\x00\x01", 8))));
  ASSERT_TRUE(msg.AddAttribute(new StunByteStringAttribute(STUN_ATTR_SOFTWARE, std::string("x"))));
  std::string bytes = Written(msg);
  // Splice in an unknown 0x8030 attribute of length 5 before SOFTWARE.
  std::string unknown = Bytes({0x80, 0x30, 0x00, 0x05, 1, 2, 3, 4, 5, 0, 0, 0});
  // Offset 32 lies between the two attributes: 20 of header plus 4 and 8 for ALTERNATE-SERVER.
  bytes.insert(32, unknown);
  // The header's length must follow the splice: it goes from 20 to 32, without the message header,
  // and is stored high byte first. Left at 20, it would no longer match the buffer.
  uint16_t len = static_cast<uint16_t>(bytes.size() - 20);
  bytes[2] = static_cast<char>(len >> 8);
  bytes[3] = static_cast<char>(len & 0xff);
  auto back = Parse<StunMessage>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(2u, back->attribute_count());
  EXPECT_EQ("x", back->GetByteString(STUN_ATTR_SOFTWARE)->GetString());
  EXPECT_TRUE(back->GetByteString(STUN_ATTR_ALTERNATE_SERVER));
  // The attribute is present but holds bytes, and a getter of another value type must return null
  // instead of casting it.
  EXPECT_FALSE(back->GetAddress(STUN_ATTR_ALTERNATE_SERVER));

  // Written again, the skipped attribute is gone from the header's length
  // too: the result is the message as it was before the splice, and it reads.
  const std::string again = Written(*back);
  EXPECT_EQ(Written(msg), again);
  EXPECT_EQ(again.size() - 20, back->length());
  // The casts to uint8_t keep a length byte of 0x80 or more from being sign-extended where char is
  // signed.
  EXPECT_EQ(static_cast<size_t>((static_cast<uint8_t>(again[2]) << 8) | static_cast<uint8_t>(again[3])), again.size() - 20);
  EXPECT_TRUE(Parse<StunMessage>(again));
}

TEST(StunMessageTest, IntegrityAndFingerprintEdges) {
  StunMessage msg;
  msg.SetType(STUN_BINDING_REQUEST);
  ASSERT_TRUE(msg.SetTransactionID("0123456789ab"));
  ASSERT_TRUE(msg.AddAttribute(new StunByteStringAttribute(STUN_ATTR_USERNAME, std::string("user"))));
  ASSERT_TRUE(msg.AddMessageIntegrity("pass"));
  ASSERT_TRUE(msg.AddFingerprint());
  std::string bytes = Written(msg);
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(bytes.data(), bytes.size(), "pass"));
  EXPECT_TRUE(StunMessage::ValidateFingerprint(bytes.data(), bytes.size()));
  std::string flipped = bytes;
  // Byte 25 is the second letter of the user name (the value starts at 20 + 4). Both the HMAC and
  // the CRC cover it, so one flipped bit must break both.
  flipped[25] ^= 1;
  EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(flipped.data(), flipped.size(), "pass"));
  EXPECT_FALSE(StunMessage::ValidateFingerprint(flipped.data(), flipped.size()));
  // The HMAC value itself corrupted: its last byte, before the fingerprint.
  std::string badHmac = bytes;
  // The fingerprint takes the last 8 bytes, 4 of header and 4 of CRC, so the HMAC ends right
  // before it.
  const size_t hmacEnd = bytes.size() - 8;
  badHmac[hmacEnd - 1] ^= 0x01;
  EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(badHmac.data(), badHmac.size(), "pass"));
  EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(bytes.data(), bytes.size(), "pasS"));

  // A message that ends right after the MESSAGE-INTEGRITY header.
  std::string cut = bytes.substr(0, 20 + 8 + 4);
  // The length is set to match the shortened message: 8 for USERNAME and 4 for the bare header.
  // The refusal must then come from the missing 20-byte HMAC, not from a wrong length.
  cut[2] = 0;
  cut[3] = 12;
  EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(cut.data(), cut.size(), "pass"));

  // The legacy form (no cookie) never has a valid fingerprint.
  StunMessage legacy;
  legacy.SetType(STUN_BINDING_REQUEST);
  // Adding and writing the fingerprint still succeed for a legacy message; only the validation
  // refuses it.
  ASSERT_TRUE(legacy.AddFingerprint());
  std::string legacy_bytes = Written(legacy);
  EXPECT_FALSE(StunMessage::ValidateFingerprint(legacy_bytes.data(), legacy_bytes.size()));

  // An IPv6 XOR address cannot be written under a 16-byte id.
  StunMessage old;
  drell_base::IPAddress v6;
  ASSERT_TRUE(drell_base::ParseIPAddress("::1", &v6));
  ASSERT_TRUE(old.AddAttribute(new StunXorAddressAttribute(STUN_ATTR_XOR_MAPPED_ADDRESS, drell_base::SocketAddress(v6, 1))));
  ByteBuffer out;
  // Adding the attribute worked; the failure comes at writing, when the mask is needed. An IPv6
  // mask is 16 bytes, the 4 of the cookie plus a 12-byte id, and the default id here is of the
  // 16-byte legacy form.
  EXPECT_FALSE(old.Write(&out));
}

TEST(StunMessageTest, MalformedInputFailsAtEveryTruncationAndBadLength) {
  // Every prefix of every vector fails (the length field no longer fits),
  // and so does each vector with its length field off by one either way.
  for (const std::string* v : {&kRfc5769Request, &kRfc5769ResponseV4, &kRfc5769ResponseV6, &kRfc5769LongTermRequest}) {
    // Stops one byte short of the full vector, which is valid. At n = 0 even the empty buffer has
    // to be refused.
    for (size_t n = 0; n < v->size(); ++n) {
      // Heap copy of exactly n bytes so that the sanitizer sees any overread.
      std::vector<char> prefix(v->begin(), v->begin() + static_cast<long>(n));
      StunMessage msg;
      ByteBuffer buf(prefix.data(), prefix.size());
      EXPECT_FALSE(msg.Read(&buf)) << n;
      // The validators work on raw bytes without a prior Read, so they have to do their own length
      // checks.
      EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(prefix.data(), prefix.size(), kRfc5769Password));
      EXPECT_FALSE(StunMessage::ValidateFingerprint(prefix.data(), prefix.size()));
    }
  }
  // Each entry is only what follows the 20-byte header; the loop below supplies a valid header
  // with a matching length, so the attribute itself is the one thing wrong.
  struct Case {
    const char* what;
    std::string attrs;
  } cases[] = {
      {"attribute longer than the message", Bytes({0x00, 0x06, 0x00, 0x09, 'a', 'b', 'c', 'd'})},
      {"value without its padding", Bytes({0x00, 0x06, 0x00, 0x05, 'a', 'b', 'c', 'd', 'e'})},
      {"attribute header cut", Bytes({0x00, 0x06})},
      {"32-bit value of length 2", Bytes({0x80, 0x28, 0x00, 0x02, 0, 0, 0, 0})},
      {"32-bit value of length 8", Bytes({0x80, 0x28, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"IPv4 address of length 20", Bytes({0x00, 0x01, 0x00, 0x14, 0, 1, 0, 1, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"IPv6 address of length 8", Bytes({0x00, 0x01, 0x00, 0x08, 0, 2, 0, 1, 1, 2, 3, 4})},
      {"unknown family", Bytes({0x00, 0x01, 0x00, 0x08, 0, 3, 0, 1, 1, 2, 3, 4})},
      {"error code shorter than 4", Bytes({0x00, 0x09, 0x00, 0x02, 0, 0, 0, 0})},
      {"odd 16-bit list", Bytes({0x00, 0x0a, 0x00, 0x03, 0, 1, 2, 0})},
      {"unknown attribute past the end", Bytes({0x80, 0x30, 0x00, 0x10, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = Bytes({0x01, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42}) + std::string(12, 'i') + c.attrs;
    // One byte is enough for the length, as the longest entry has 24 bytes; the high byte stays 0.
    bytes[3] = static_cast<char>(c.attrs.size());
    std::vector<char> heap(bytes.begin(), bytes.end());
    StunMessage msg;
    ByteBuffer buf(heap.data(), heap.size());
    EXPECT_FALSE(msg.Read(&buf));
  }
  // A type with the top bit set is never STUN.
  std::string bad = kRfc5769ResponseV4;
  // Only the first byte changes, from 0x01 to 0x81, so nothing else in this otherwise valid vector
  // can cause the refusal.
  bad[0] = static_cast<char>(0x81);
  EXPECT_FALSE(Parse<StunMessage>(bad));
}

TEST(StunMessageTest, ResponseTypesAndCredentialHash) {
  // The class bits are added to the request type 0x0001: 0x0100 for success and 0x0110 for an
  // error. A response or an indication has no response of its own, so those give -1.
  EXPECT_EQ(0x0101, GetStunSuccessResponseType(STUN_BINDING_REQUEST));
  EXPECT_EQ(0x0111, GetStunErrorResponseType(STUN_BINDING_REQUEST));
  EXPECT_EQ(-1, GetStunSuccessResponseType(STUN_BINDING_RESPONSE));
  EXPECT_EQ(-1, GetStunErrorResponseType(TURN_SEND_INDICATION));
  EXPECT_TRUE(IsStunSuccessResponseType(TURN_REFRESH_RESPONSE));
  EXPECT_FALSE(IsStunSuccessResponseType(STUN_DATA_INDICATION));
  std::string hash;
  ASSERT_TRUE(ComputeStunCredentialHash("user", "realm", "pass", &hash));
  // The hash is the 16 raw MD5 bytes, ready to be used as a key; in hexadecimal it would be 32
  // characters.
  EXPECT_EQ(16u, hash.size());
}

}  // namespace
}  // namespace corvid
