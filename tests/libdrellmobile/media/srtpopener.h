// What a test sees of SRTP on the wire: a tap on a transport channel that
// keeps every packet it hands up, and an opener that checks those packets
// with a given key as an independent receiver would (its own libsrtp2
// sessions), and the crypto a description holds.
//
// Used on the test's thread (the transport channels' signaling thread).
#pragma once

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <string>
#include <vector>

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/p2p/transportchannel.h"
#include "libdrellmobile/session/mediasessiondescription.h"

namespace calltest {

// What one transport channel handed up.
class Tap : public sigslot::has_slots<> {
 public:

  void Attach(corvid::TransportChannel* channel) { channel->SignalReadPacket.connect(this, &Tap::OnPacket); }
  void OnPacket(corvid::TransportChannel*, const char* data, size_t size, int) {
    packets.emplace_back(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size);
  }
  std::vector<std::vector<uint8_t>> packets;
};

// Opens the packets of one sender with the key it offered, as an
// independent receiver would: its own libsrtp sessions, RTCP told apart by
// its packet type (RTCP rides on the RTP channel).
class Opener {
 public:
  Opener(const corvid::CryptoParams& crypto) {
    // Our own filter may have started the library already; a second start
    // only reports that.
    static const int started = srtp_init();
    (void)started;
    const std::string inline_key = crypto.key_params.substr(crypto.key_params.find(':') + 1);
    key_ = drell_base::Base64::Decode(inline_key.substr(0, inline_key.find('|')), drell_base::Base64::DO_STRICT);
    EXPECT_EQ(key_.size(), 30u) << crypto.key_params;
    tag_length_ = crypto.cipher_suite == corvid::CS_AES_CM_128_HMAC_SHA1_32 ? 4 : 10;
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    if (tag_length_ == 4) {
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    } else {
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    }
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    policy.ssrc.type = ssrc_any_inbound;
    policy.key = reinterpret_cast<unsigned char*>(key_.data());
    policy.window_size = 1024;
    EXPECT_EQ(srtp_create(&session_, &policy), srtp_err_status_ok);
  }
  ~Opener() {
    if (session_ != nullptr) srtp_dealloc(session_);
  }

  // True when the packet authenticates and decrypts; counts what it saw.
  // `plain`, when given, gets the opened packet.
  bool Open(std::vector<uint8_t> packet, std::vector<uint8_t>* plain = nullptr) {
    if (packet.size() < 12) return false;
    int length = static_cast<int>(packet.size());
    const uint8_t type = packet[1];
    if (type >= 192 && type <= 223) {
      ++rtcp;
      if (srtp_unprotect_rtcp(session_, packet.data(), &length) != srtp_err_status_ok) return false;
      if (plain != nullptr) plain->assign(packet.begin(), packet.begin() + length);
      return true;
    }
    ++rtp;
    if (srtp_unprotect(session_, packet.data(), &length) != srtp_err_status_ok) return false;
    if (plain != nullptr) plain->assign(packet.begin(), packet.begin() + length);
    // What is left is the packet without its tag.
    return static_cast<size_t>(length) + tag_length_ <= packet.size();
  }

  int rtp = 0;
  int rtcp = 0;

 private:
  std::string key_;
  size_t tag_length_;
  srtp_t session_ = nullptr;
};

inline const corvid::CryptoParams* FindCrypto(const corvid::SessionDescription* description, int tag) {
  const corvid::MediaContentDescription* audio =
      corvid::GetFirstMediaContentDescription(description, corvid::MEDIA_TYPE_AUDIO);
  if (audio == nullptr) return nullptr;
  for (const corvid::CryptoParams& crypto : audio->cryptos) {
    if (tag < 0 || crypto.tag == tag) return &crypto;
  }
  return nullptr;
}

}  // namespace calltest
