/*
 * Runs DTLS between two stream adapters in a single thread, with two linked PacketPipes as the
 * network. The fixture gives each adapter one end of the pipe and a self-signed identity; a test
 * then sets the expected digests, starts both sides and pumps the thread until EventLog sees an
 * open or a close. A write on one pipe puts a packet into the other's inbox and posts a read
 * event, so the receiver hears of it only while the thread is pumped. Lost packets are simulated
 * by counting down drop_next_.
 */
#include "libdrellmobile/base/opensslstreamadapter.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/messagedigest.h"
#include "libdrellmobile/base/thread.h"
#include "netpeers.h"

namespace drell_base {
namespace {

using testing_peers::PumpUntil;
using testing_peers::TempDir;

// One end of an in-memory datagram pipe: each Write is one packet for the
// peer, each Read takes one packet (cut to the buffer).
class PacketPipe : public StreamInterface {
 public:
  // Links one direction only, so both ends need the call. The peer is not owned.
  void Connect(PacketPipe* peer) { peer_ = peer; }
  StreamState GetState() const override { return open_ ? SS_OPEN : SS_CLOSED; }
  StreamResult Read(void* buffer, size_t len, size_t* read, int*) override {
    // Packets that arrived before Close can still be read; the end of the stream is reported only
    // once the inbox is empty.
    if (inbox_.empty()) return open_ ? SR_BLOCK : SR_EOS;
    std::string packet = inbox_.front();
    inbox_.pop_front();
    // The packet has already left the inbox, so whatever does not fit into the buffer is lost, as
    // with a UDP socket.
    size_t n = std::min(len, packet.size());
    memcpy(buffer, packet.data(), n);
    if (read) *read = n;
    return SR_SUCCESS;
  }
  StreamResult Write(const void* data, size_t len, size_t* written, int*) override {
    if (!open_ || !peer_) return SR_EOS;
    // The writer is told that a dropped packet was sent in full, so only a missing answer can
    // reveal the loss.
    if (drop_next_ > 0) {
      --drop_next_;  // lost on the way
    } else {
      peer_->inbox_.emplace_back(static_cast<const char*>(data), len);
      // Posting the event makes the peer's handler run from the message queue and not inside this
      // Write.
      peer_->PostEvent(Thread::Current(), SE_READ, 0);
    }
    if (written) *written = len;
    return SR_SUCCESS;
  }
  void Close() override { open_ = false; }
  void Open() { PostEvent(Thread::Current(), SE_OPEN | SE_READ | SE_WRITE, 0); }

  int drop_next_ = 0;
  bool open_ = true;

 private:
  PacketPipe* peer_ = nullptr;
  std::deque<std::string> inbox_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Identity {
  std::string key, cert;
};

// No CA is involved: the two sides recognise each other by the digest of the certificate. Returns
// the PEM text itself, not the paths.
Identity MakeSelfSigned(const TempDir& dir, const std::string& name) {
  std::string key = dir.File(name + ".key"), cert = dir.File(name + ".pem");
  EXPECT_TRUE(testing_peers::Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                 key + " -out " + cert + " -subj /CN=" + name + " -days 2"));
  return {ReadFile(key), ReadFile(cert)};
}

struct EventLog : sigslot::has_slots<> {
  // The events form a bit mask, so one call can report an open and a read together.
  void OnEvent(StreamInterface*, int events, int err) {
    if (events & SE_OPEN) opened = true;
    if (events & SE_CLOSE) {
      closed = true;
      error = err;
    }
    if (events & SE_READ) ++reads;
  }
  bool opened = false, closed = false;
  int error = 0, reads = 0;
};

class DtlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("openssl");
    a_id_ = MakeSelfSigned(dir_, "alice");
    b_id_ = MakeSelfSigned(dir_, "bob");
    pipe_a_ = new PacketPipe;
    pipe_b_ = new PacketPipe;
    // The ends are linked before the adapters get them, because a write without a peer returns
    // SR_EOS.
    pipe_a_->Connect(pipe_b_);
    pipe_b_->Connect(pipe_a_);
    client_.reset(new OpenSSLStreamAdapter(pipe_a_));
    server_.reset(new OpenSSLStreamAdapter(pipe_b_));
    client_->SignalEvent.connect(&client_log_, &EventLog::OnEvent);
    server_->SignalEvent.connect(&server_log_, &EventLog::OnEvent);
    for (auto* s : {client_.get(), server_.get()}) s->SetMode(SSL_MODE_DTLS);
    // Only the server is given a role; the other adapter acts as the client by default.
    server_->SetServerRole(SSL_SERVER);
    client_->SetIdentity(SSLIdentity::FromPEMStrings(a_id_.key, a_id_.cert));
    server_->SetIdentity(SSLIdentity::FromPEMStrings(b_id_.key, b_id_.cert));
  }

  // Each side expects the other's SHA-256 fingerprint.
  void ExpectPeers(bool corrupt_server_digest) {
    std::unique_ptr<SSLIdentity> a(SSLIdentity::FromPEMStrings(a_id_.key, a_id_.cert));
    std::unique_ptr<SSLIdentity> b(SSLIdentity::FromPEMStrings(b_id_.key, b_id_.cert));
    std::unique_ptr<SSLFingerprint> fa(SSLFingerprint::Create("sha-256", a.get()));
    std::unique_ptr<SSLFingerprint> fb(SSLFingerprint::Create("sha-256", b.get()));
    ASSERT_TRUE(fa && fb);
    // Flipping one bit keeps the length valid, so the digest is still accepted here and the
    // mismatch shows up only in the handshake.
    if (corrupt_server_digest) fb->digest[0] ^= 1;
    // The digests are crossed over: the client gets the one made from the server's certificate,
    // and the server the client's.
    ASSERT_TRUE(client_->SetPeerCertificateDigest("sha-256", fb->digest.data(), fb->digest.size()));
    ASSERT_TRUE(server_->SetPeerCertificateDigest("sha-256", fa->digest.data(), fa->digest.size()));
  }

  void Start() {
    EXPECT_EQ(0, server_->StartSSLWithPeer());
    EXPECT_EQ(0, client_->StartSSLWithPeer());
  }

  TempDir dir_;
  Identity a_id_, b_id_;
  PacketPipe* pipe_a_;
  PacketPipe* pipe_b_;
  std::unique_ptr<OpenSSLStreamAdapter> client_, server_;
  EventLog client_log_, server_log_;
};

TEST_F(DtlsTest, HandshakeWithDigestsSrtpAndKeyingMaterial) {
  ExpectPeers(false);
  std::vector<std::string> ciphers = {"AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"};
  ASSERT_TRUE(client_->SetDtlsSrtpCiphers(ciphers));
  // The names are translated to those OpenSSL uses and joined with colons, in order of preference.
  EXPECT_EQ("SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32", client_->srtp_ciphers());
  ASSERT_TRUE(server_->SetDtlsSrtpCiphers({"AES_CM_128_HMAC_SHA1_32"}));
  // A rejected list leaves the earlier one in force, as the cipher agreed on below shows.
  EXPECT_FALSE(server_->SetDtlsSrtpCiphers({"AES_CM_128_HMAC_SHA1_99"}));
  EXPECT_FALSE(server_->SetDtlsSrtpCiphers({}));
  EXPECT_EQ(SS_CLOSED, client_->GetState());  // state 0: closed though the pipe is open
  Start();
  EXPECT_EQ(SS_OPENING, client_->GetState());
  // The cipher list is fixed once the handshake has started.
  EXPECT_FALSE(client_->SetDtlsSrtpCiphers(ciphers));
  ASSERT_TRUE(PumpUntil([&] { return client_log_.opened && server_log_.opened; }, 5000));
  EXPECT_EQ(SS_OPEN, client_->GetState());

  std::string cipher;
  EXPECT_TRUE(client_->GetDtlsSrtpCipher(&cipher));
  // The client prefers the _80 variant, but the server allows only _32, so that is the one they
  // share.
  EXPECT_EQ("AES_CM_128_HMAC_SHA1_32", cipher);
  // For AES_CM_128, DTLS-SRTP needs a 16-byte key and a 14-byte salt for each side: 2 * (16 + 14)
  // is 60.
  uint8_t ka[60], kb[60];
  ASSERT_TRUE(client_->ExportKeyingMaterial("EXTRACTOR-dtls_srtp", nullptr, 0, false, ka, sizeof(ka)));
  ASSERT_TRUE(server_->ExportKeyingMaterial("EXTRACTOR-dtls_srtp", nullptr, 0, false, kb, sizeof(kb)));
  EXPECT_EQ(0, memcmp(ka, kb, sizeof(ka)));

  // A record longer than the reader's buffer: the rest is dropped, the next
  // read gets the next record.
  std::string big(1200, 'r');
  size_t n;
  ASSERT_EQ(SR_SUCCESS, client_->Write(big.data(), big.size(), &n, nullptr));
  ASSERT_EQ(SR_SUCCESS, client_->Write("next", 4, &n, nullptr));
  ASSERT_TRUE(PumpUntil([&] { return server_log_.reads > 0; }));
  char buf[1000];
  int error = 0;
  // Of the 1200 bytes, the first 1000 fill the buffer and the other 200 are dropped. The read
  // reports an error but still sets n.
  EXPECT_EQ(SR_ERROR, server_->Read(buf, sizeof(buf), &n, &error));
  EXPECT_EQ(SSE_MSG_TRUNC, error);
  EXPECT_EQ(1000u, n);
  StreamResult r = SR_BLOCK;
  // The second record may need more pumping, so the read is repeated while it blocks. Any other
  // result ends the loop, and the check after it rejects an error.
  ASSERT_TRUE(PumpUntil([&] {
    r = server_->Read(buf, sizeof(buf), &n, &error);
    return r != SR_BLOCK;
  }));
  ASSERT_EQ(SR_SUCCESS, r);
  EXPECT_EQ("next", std::string(buf, n));
}

TEST_F(DtlsTest, AWrongDigestFailsTheHandshake) {
  ExpectPeers(true);
  Start();
  // Only the client holds the altered digest, so its log is the one to watch.
  ASSERT_TRUE(PumpUntil([&] { return client_log_.closed; }, 5000));
  EXPECT_FALSE(client_log_.opened);
  EXPECT_NE(0, client_log_.error);
  size_t n;
  // After the failure a write reports an error and does not pass the data on in plain form.
  EXPECT_EQ(SR_ERROR, client_->Write("x", 1, &n, nullptr));
}

TEST_F(DtlsTest, LostFlightIsRetransmittedOnTheTimer) {
  ExpectPeers(false);
  // pipe_a_ is the client's end, and the count applies to what that end writes.
  pipe_a_->drop_next_ = 1;  // the first ClientHello never arrives
  Start();
  // DTLS retransmits after its timer (1 s at first), on this thread's queue.
  ASSERT_TRUE(PumpUntil([&] { return client_log_.opened && server_log_.opened; }, 8000));
}

TEST(SSLStreamAdapterTest, DigestChecks) {
  OpenSSLStreamAdapter adapter(new PacketPipe);
  unsigned char digest[32] = {0};
  // The length has to fit the named algorithm, which is 20 bytes for SHA-1, and the name is
  // matched in lower case only.
  EXPECT_TRUE(adapter.SetPeerCertificateDigest("sha-1", digest, 20));
  EXPECT_FALSE(adapter.SetPeerCertificateDigest("sha-1", digest, 32));
  EXPECT_FALSE(adapter.SetPeerCertificateDigest("SHA-1", digest, 20));
  std::string cipher;
  // No cipher has been agreed on before a handshake.
  EXPECT_FALSE(adapter.GetDtlsSrtpCipher(&cipher));
}

}  // namespace
}  // namespace drell_base
