// The DTLS channel wrapper: a DTLS-SRTP handshake over two ICE channels on
// the virtual network, with the profile and keying material both sides
// agree on and application data and SRTP bypass both ways; pass-through
// without an identity; packet classification by first byte and record
// framing.
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/p2p/dtlstransport.h"
#include "libdrellmobile/p2p/p2ptransport.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"

namespace corvid {
namespace {

using rellix::test::IP;

// A fresh self-signed P-256 identity, made in memory.
drell_base::SSLIdentity* MakeIdentity(const std::string& name) {
  // The caller owns the returned identity. The key and certificate are passed on as PEM text, so
  // the OpenSSL objects made here are all freed before returning.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Validity starts an hour in the past, so a clock that runs slightly behind does not find the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  // Using the subject as issuer and signing with the certificate's own key is what makes it
  // self-signed. The signature covers every field, so signing has to come after the last of them
  // is set.
  X509_set_issuer_name(cert, subject);
  X509_sign(cert, key, EVP_sha256());
  BIO* kb = BIO_new(BIO_s_mem());
  BIO* cb = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_X509(cb, cert);
  char* p = nullptr;
  // p points into the BIO's own memory, so the text is copied into a string before the BIO is
  // freed.
  long n = BIO_get_mem_data(kb, &p);
  std::string key_pem(p, static_cast<size_t>(n));
  n = BIO_get_mem_data(cb, &p);
  std::string cert_pem(p, static_cast<size_t>(n));
  BIO_free(kb);
  BIO_free(cb);
  X509_free(cert);
  EVP_PKEY_free(key);
  return drell_base::SSLIdentity::FromPEMStrings(key_pem, cert_pem);
}

// One end of the call: a transport with a single channel and its own network and allocator.
// Signalling is replaced by direct calls into the peer, and arriving packets are recorded. A null
// identity gives a channel without DTLS.
class DtlsSide : public sigslot::has_slots<> {
 public:
  DtlsSide(drell_base::Thread* thread, const std::string& ip, IceRole role, drell_base::SSLIdentity* identity) {
    networks_.AddInterface("eth0", ip);
    allocator_ = std::make_unique<BasicPortAllocator>(&networks_, drell_base::SocketAddress(),
                                                      drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                      drell_base::SocketAddress());
    // With TCP, STUN and relay off, only local UDP candidates are gathered, and no server
    // addresses are needed.
    allocator_->set_flags(PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY);
    transport_ = std::make_unique<DtlsTransport<P2PTransport>>(thread, thread, "audio", allocator_.get(), identity);
    transport_->SignalRequestSignaling.connect(this, &DtlsSide::OnRequestSignaling);
    transport_->SignalCandidatesReady.connect(this, &DtlsSide::OnCandidatesReady);
    transport_->SetIceRole(role);
    transport_->SetIceTiebreaker(role == ICEROLE_CONTROLLING ? 1 : 2);
    // The transport owns the channel, so this pointer is good only until transport_ is reset.
    channel_ = static_cast<DtlsTransportChannelWrapper*>(transport_->CreateChannel(1));
    channel_->SignalReadPacket.connect(this, &DtlsSide::OnReadPacket);
  }
  // Members are destroyed in reverse order, which would take allocator_ and networks_ away before
  // transport_, although the transport was built on that allocator. Resetting it here puts it
  // first.
  ~DtlsSide() override { transport_.reset(); }

  TransportDescription Description(const std::string& ufrag, const std::string& pwd,
                                   const drell_base::SSLFingerprint* fp) {
    return TransportDescription(NS_JINGLE_ICE_UDP, {}, ufrag, pwd, ICEMODE_FULL, fp, Candidates());
  }
  // There is no signalling link to wait for, so the request is answered at once.
  void OnRequestSignaling(Transport* t) { t->OnSignalingReady(); }
  void OnCandidatesReady(Transport*, const std::vector<Candidate>& c) {
    // Candidates are handed over inside the signal itself. The peer is not owned and is null until
    // Connect links the two sides, and both must stay alive while messages are being run.
    if (peer) peer->transport_->OnRemoteCandidates(c);
  }
  void OnReadPacket(TransportChannel*, const char* data, size_t len, int flags) {
    // The flags are kept with the data, because they tell a bypassed SRTP packet from one that
    // came through DTLS.
    received.emplace_back(std::string(data, len), flags);
  }

  DtlsSide* peer = nullptr;
  std::vector<std::pair<std::string, int>> received;
  std::unique_ptr<DtlsTransport<P2PTransport>> transport_;
  DtlsTransportChannelWrapper* channel_ = nullptr;

 private:
  rellix::test::FakeNetworkManager networks_;
  std::unique_ptr<BasicPortAllocator> allocator_;
};

class DtlsChannelTest : public ::testing::Test {
 protected:
  DtlsChannelTest() : thread_(&ss_) { ss_.SetDefaultLink(rellix::test::LinkProperties{5, 0, 0.0, false}); }

  // Offer from a, answer from b; with identities both carry fingerprints.
  void Connect(drell_base::SSLIdentity* ia, drell_base::SSLIdentity* ib) {
    a_ = std::make_unique<DtlsSide>(&thread_, "10.0.0.2", ICEROLE_CONTROLLING, ia);
    b_ = std::make_unique<DtlsSide>(&thread_, "10.0.1.2", ICEROLE_CONTROLLED, ib);
    a_->peer = b_.get();
    b_->peer = a_.get();
    // Without an identity the fingerprint stays null, and the description then offers no DTLS.
    std::unique_ptr<drell_base::SSLFingerprint> fa(ia ? drell_base::SSLFingerprint::Create("sha-256", ia) : nullptr);
    std::unique_ptr<drell_base::SSLFingerprint> fb(ib ? drell_base::SSLFingerprint::Create("sha-256", ib) : nullptr);
    std::vector<std::string> ciphers{"AES_CM_128_HMAC_SHA1_80"};
    // The SRTP profiles are negotiated inside the DTLS handshake, so they are set before the
    // descriptions that lead to it.
    EXPECT_TRUE(a_->channel_->SetSrtpCiphers(ciphers));
    EXPECT_TRUE(b_->channel_->SetSrtpCiphers(ciphers));
    TransportDescription da = a_->Description("AAAAufragAAAAAAA", "apasswordapasswordapassw", fa.get());
    TransportDescription db = b_->Description("BBBBufragBBBBBBB", "bpasswordbpasswordbpassw", fb.get());
    // The offer goes to both sides before the answer does. Each side needs its own and the other's
    // description before it can connect, so ConnectChannels comes last.
    EXPECT_TRUE(a_->transport_->SetLocalTransportDescription(da, CA_OFFER));
    EXPECT_TRUE(b_->transport_->SetRemoteTransportDescription(da, CA_OFFER));
    EXPECT_TRUE(b_->transport_->SetLocalTransportDescription(db, CA_ANSWER));
    EXPECT_TRUE(a_->transport_->SetRemoteTransportDescription(db, CA_ANSWER));
    a_->transport_->ConnectChannels();
    b_->transport_->ConnectChannels();
  }
  // The limit is measured on the virtual clock, so max_ms is not time spent waiting for real. The
  // condition is read once more at the end, so one fulfilled by the last slice still counts.
  bool RunUntil(const std::function<bool()>& done, int max_ms) {
    int64_t end = plat::Clock::monotonicMillis() + max_ms;
    while (!done() && plat::Clock::monotonicMillis() < end) thread_.ProcessMessages(5);
    return done();
  }

  // The order matters: the clock is in place before the sockets and the thread are made, and the
  // thread needs ss_. The two sides come last, so they are destroyed first, while the thread still
  // exists.
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  std::unique_ptr<DtlsSide> a_;
  std::unique_ptr<DtlsSide> b_;
};

TEST_F(DtlsChannelTest, DtlsSrtpHandshakeOverIceExportsTheSameKeys) {
  std::unique_ptr<drell_base::SSLIdentity> ia(MakeIdentity("alice"));
  std::unique_ptr<drell_base::SSLIdentity> ib(MakeIdentity("bob"));
  ASSERT_TRUE(ia && ib);
  Connect(ia.get(), ib.get());
  EXPECT_TRUE(a_->channel_->IsDtlsActive());
  // No messages have run yet, so this is the state left by the descriptions alone: the
  // fingerprints are accepted, but the handshake is still to come.
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_ACCEPTED, a_->channel_->dtls_state());
  ASSERT_TRUE(RunUntil(
      [&] {
        return a_->channel_->dtls_state() == DtlsTransportChannelWrapper::STATE_OPEN &&
               b_->channel_->dtls_state() == DtlsTransportChannelWrapper::STATE_OPEN;
      },
      5000));
  EXPECT_TRUE(a_->channel_->writable() && b_->channel_->writable());
  std::string ca, cb;
  ASSERT_TRUE(a_->channel_->GetSrtpCipher(&ca));
  ASSERT_TRUE(b_->channel_->GetSrtpCipher(&cb));
  EXPECT_EQ("AES_CM_128_HMAC_SHA1_80", ca);
  EXPECT_EQ(ca, cb);
  // This profile takes a 16-byte key and a 14-byte salt for each direction: 2 * (16 + 14) = 60
  // bytes.
  std::vector<uint8_t> ka(60), kb(60);
  ASSERT_TRUE(a_->channel_->ExportKeyingMaterial("EXTRACTOR-dtls_srtp", nullptr, 0, false, ka.data(), ka.size()));
  ASSERT_TRUE(b_->channel_->ExportKeyingMaterial("EXTRACTOR-dtls_srtp", nullptr, 0, false, kb.data(), kb.size()));
  EXPECT_EQ(ka, kb);
  // Two buffers that were never written would also be equal, so the keys must differ from the
  // zeros they started with.
  EXPECT_NE(std::vector<uint8_t>(60, 0), ka);

  // Application data goes through DTLS; SRTP-looking packets bypass it.
  EXPECT_EQ(5, a_->channel_->SendPacket("hello", 5, 0));
  std::string rtp(20, '\0');
  // The top two bits of the first byte hold the RTP version, and 0x80 is version 2 with everything
  // else zero. That is enough for the packet to pass as SRTP, and it reaches the peer unencrypted.
  rtp[0] = static_cast<char>(0x80);
  EXPECT_EQ(20, a_->channel_->SendPacket(rtp.data(), rtp.size(), PF_SRTP_BYPASS));
  // 0x16 is the first byte of a DTLS handshake record, not of RTP. The bypass must refuse it, with
  // a result of 0, even though the caller set the flag.
  std::string handshake_like(20, '\x16');
  EXPECT_EQ(0, a_->channel_->SendPacket(handshake_like.data(), handshake_like.size(), PF_SRTP_BYPASS));
  ASSERT_TRUE(RunUntil([&] { return b_->received.size() >= 2; }, 500));
  EXPECT_EQ(std::make_pair(std::string("hello"), 0), b_->received[0]);
  EXPECT_EQ(std::make_pair(rtp, PF_SRTP_BYPASS), b_->received[1]);
  // Runs on for another 100 ms, so that a third packet, such as the refused one, would have time
  // to show up.
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(2u, b_->received.size());
}

TEST_F(DtlsChannelTest, WithoutIdentitiesEverythingPassesThrough) {
  Connect(nullptr, nullptr);
  EXPECT_FALSE(a_->channel_->IsDtlsActive());
  // With no DTLS in play the wrapper becomes writable along with the ICE channel below it.
  ASSERT_TRUE(RunUntil([&] { return a_->channel_->writable() && b_->channel_->writable(); }, 3000));
  // A DTLS-looking packet is only data here.
  std::string handshake_like(20, '\x16');
  EXPECT_EQ(20, a_->channel_->SendPacket(handshake_like.data(), handshake_like.size(), 0));
  ASSERT_TRUE(RunUntil([&] { return !b_->received.empty(); }, 500));
  EXPECT_EQ(std::make_pair(handshake_like, 0), b_->received[0]);
  std::string cipher;
  // With no handshake there is no negotiated profile and no secret to export, so both calls must
  // fail and not hand back something unusable.
  EXPECT_FALSE(a_->channel_->GetSrtpCipher(&cipher));
  uint8_t key[4];
  EXPECT_FALSE(a_->channel_->ExportKeyingMaterial("x", nullptr, 0, false, key, sizeof(key)));
  // Reset without an identity stays in pass-through.
  a_->channel_->Reset();
  // Writability is lost within the Reset call, as no messages run in between.
  EXPECT_FALSE(a_->channel_->writable());
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_NONE, a_->channel_->dtls_state());
}

TEST_F(DtlsChannelTest, FingerprintRulesAndRoles) {
  std::unique_ptr<drell_base::SSLIdentity> id(MakeIdentity("carol"));
  Connect(nullptr, nullptr);
  DtlsTransportChannelWrapper* w = a_->channel_;
  // The digest matches no certificate. That does not matter here, since no messages run and no
  // handshake gets as far as checking it.
  uint8_t digest[32] = {1};
  // A peer's fingerprint without a local identity is refused.
  EXPECT_FALSE(w->SetRemoteFingerprint("sha-256", digest, sizeof(digest)));
  EXPECT_TRUE(w->SetLocalIdentity(id.get()));
  EXPECT_TRUE(w->IsDtlsActive());
  // The peer offers no DTLS: back to pass-through.
  EXPECT_TRUE(w->SetRemoteFingerprint("", nullptr, 0));
  // An empty algorithm is how a peer without DTLS is reported. It is accepted and undoes the local
  // identity's effect, which is why the identity is set again below.
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_NONE, w->dtls_state());
  EXPECT_TRUE(w->SetLocalIdentity(id.get()));
  EXPECT_TRUE(w->SetRemoteFingerprint("sha-256", digest, sizeof(digest)));
  // Once a remote fingerprint is accepted the negotiation is fixed: a second one is refused even
  // when it is identical, and so is another call to set the local identity.
  EXPECT_FALSE(w->SetRemoteFingerprint("sha-256", digest, sizeof(digest)));
  EXPECT_FALSE(w->SetLocalIdentity(id.get()));
  // The identity is a local of this test, while the sides are fixture members that would outlive
  // it. They are dropped here so that no channel is left holding a pointer to a freed identity.
  a_.reset();
  b_.reset();
}

}  // namespace
}  // namespace corvid
