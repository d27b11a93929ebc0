// The base channel through the voice channel, over fake transports and a
// fake voice media channel: init, SRTP on and off, the crypto-less answer,
// directions, enabling, writability, RTCP mux, packet sizes, the hop from
// engine threads, destruction, streams, mute, DTMF and media errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/voicechannel.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/libdrellmobile/media/ChannelFakes.h"
#include "tests/libdrellmobile/media/SrtpTestUtil.h"

namespace corvid {
namespace {

using test::FakeSession;
using test::FakeTransportChannel;
using test::FakeVoiceMediaChannel;

// Runs voice channels against scripted sessions and transports, mostly as a caller and a callee on
// one thread. A spec becomes a session description, the offer and answer helpers store it in the
// sessions and move their states, and the channels react by configuring crypto, streams and
// directions. A packet then travels from one side's fake media channel through its voice channel
// to its fake transport, and a test passes it on to the other side's transport by hand. Channels
// must be initialised before use, and packets flow once the transports are writable and the
// channel is enabled. The last test uses virtual time to count monitor samples.
struct AudioSpec {
  std::vector<CryptoParams> cryptos;
  MediaContentDirection direction = MD_SENDRECV;
  bool rtcp_mux = false;
  uint32_t ssrc = 0;
  bool crypto_required = false;
};

// Builds a new description on each call, so two sessions given the same spec never share one. An
// SSRC of 0 means that no stream is announced.
SessionDescription* AudioSession(const AudioSpec& spec) {
  AudioContentDescription* audio = new AudioContentDescription();
  audio->AddCodec(AudioCodec(111, "opus", 48000, 0, 2, 0));
  audio->cryptos = spec.cryptos;
  audio->direction = spec.direction;
  audio->rtcp_mux = spec.rtcp_mux;
  audio->crypto_required = spec.crypto_required;
  if (spec.ssrc) audio->AddLegacyStream(spec.ssrc);
  SessionDescription* sdesc = new SessionDescription();
  sdesc->AddContent(CN_AUDIO, NS_JINGLE_RTP, audio);
  return sdesc;
}

// One side of a call: its session with fake transports and a voice channel.
struct Side {
  // With rtcp false the channel asks for no RTCP transport, so rtcp() may be null, which Writable
  // allows for.
  explicit Side(drell_base::Thread* thread, bool rtcp = true) : session(thread) {
    media = new FakeVoiceMediaChannel();
    channel.reset(new VoiceChannel(thread, nullptr, media, &session, CN_AUDIO, rtcp));
  }
  // Component 1 carries RTP and component 2 RTCP. Neither transport is there until Init, or the
  // test itself, has had the session create it.
  FakeTransportChannel* rtp() { return session.channel(1); }
  FakeTransportChannel* rtcp() { return session.channel(2); }
  void Writable() {
    if (rtcp()) rtcp()->SetWritable(true);
    rtp()->SetWritable(true);
  }
  // Declared before the channel because the channel is given a pointer to it: members are
  // destroyed in reverse order, so the channel goes first and can still hand its transports back.
  FakeSession session;
  FakeVoiceMediaChannel* media;  // owned by the channel
  std::unique_ptr<VoiceChannel> channel;
};

class VoiceChannelOverFakesTest : public ::testing::Test {
 protected:
  // Each description is stored before its state change, so that a channel reacting to the new
  // state finds the content already in place. The sender moves first, as in a real call.
  void Offer(Side* from, Side* to, const AudioSpec& spec) {
    from->session.set_local_description(AudioSession(spec));
    from->session.SetState(BaseSession::STATE_SENT_INITIATE);
    to->session.set_remote_description(AudioSession(spec));
    to->session.SetState(BaseSession::STATE_RECEIVED_INITIATE);
  }
  // `from` is the answering side, so calls read Answer(&callee, &caller, ...), the reverse of
  // Offer.
  void Answer(Side* from, Side* to, const AudioSpec& spec) {
    from->session.set_local_description(AudioSession(spec));
    from->session.SetState(BaseSession::STATE_SENT_ACCEPT);
    to->session.set_remote_description(AudioSession(spec));
    to->session.SetState(BaseSession::STATE_RECEIVED_ACCEPT);
  }
  // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on. Some tests
  // connect before the offer and others after it, and the channel has to cope with both orders.
  void Connect() {
    for (Side* s : {&caller_, &callee_}) {
      ASSERT_TRUE(s->channel->Init());
      s->Writable();
      s->channel->Enable(true);
    }
  }
  // Sends one RTP packet from `from` to `to`; what `to`'s media channel got.
  bool SendRtp(Side* from, Side* to, uint32_t ssrc, int seq, std::string* wire = nullptr) {
    // True only if exactly one more packet arrived and its bytes equal a freshly built one. The
    // comparison needs a new packet because the channel may encrypt or move away the one it was
    // given.
    drell_base::Buffer packet = test::RtpPacket(ssrc, seq);
    const size_t before = to->media->received.size();
    if (!from->media->SendRtp(&packet)) return false;
    // Copied before the delivery, while the packet just sent is the last entry in the transport's
    // queue. With SRTP on, this is the encrypted form.
    if (wire && !from->rtp()->sent.empty()) *wire = from->rtp()->sent.back().first;
    from->rtp()->DeliverTo(to->rtp());
    return to->media->received.size() == before + 1 &&
           to->media->received.back() == test::Bytes(test::RtpPacket(ssrc, seq));
  }

  // Must stay ahead of the sides: they are built on this thread and, being declared later, are
  // destroyed before it.
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  Side caller_{&thread_};
  Side callee_{&thread_};
};

TEST_F(VoiceChannelOverFakesTest, InitNeedsItsTransports) {
  // A refusal matters only for a component the channel wants: refusing 2 fails Init with RTCP on,
  // but not with RTCP off. Component 1 is needed in both setups.
  struct Case {
    bool rtcp;
    std::set<int> refused;
    bool ok;
  } cases[] = {{true, {}, true}, {true, {2}, false}, {false, {2}, true}, {false, {1}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtcp);
    Side side(&thread_, c.rtcp);
    side.session.refused_components = c.refused;
    EXPECT_EQ(c.ok, side.channel->Init());
  }
  Side side(&thread_);
  ASSERT_TRUE(side.channel->Init());
  // The RTCP transport is requested first. The RTP transport is offered both suites, the 32-bit
  // one in front, while RTCP gets just the 80-bit one.
  EXPECT_EQ((std::vector<std::string>{"rtcp", "rtp"}), side.session.created_names);
  EXPECT_EQ((std::vector<std::string>{CS_AES_CM_128_HMAC_SHA1_32, CS_AES_CM_128_HMAC_SHA1_80}),
            side.rtp()->srtp_ciphers);
  EXPECT_EQ(std::vector<std::string>{CS_AES_CM_128_HMAC_SHA1_80}, side.rtcp()->srtp_ciphers);
  // A transport that refuses the suites fails Init.
  Side refusing(&thread_);
  // The transport is created ahead of Init so that its answer can be changed; Init then has to
  // pick up this same object.
  refusing.session.CreateChannel(CN_AUDIO, "rtp", 1);
  refusing.rtp()->accept_ciphers = false;
  EXPECT_FALSE(refusing.channel->Init());
}

TEST_F(VoiceChannelOverFakesTest, SrtpProtectsEveryPacketBothWays) {
  // The tag lengths are in bytes: 80 bits are 10 and 32 bits are 4. The number in the middle is
  // the crypto tag, with which the answer names the offered entry it accepts.
  struct Case {
    const char* suite;
    int tag;
    size_t tag_len;
  } cases[] = {{CS_AES_CM_128_HMAC_SHA1_80, 1, 10}, {CS_AES_CM_128_HMAC_SHA1_32, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suite);
    Side caller(&thread_);
    Side callee(&thread_);
    for (Side* s : {&caller, &callee}) ASSERT_TRUE(s->channel->Init());
    Offer(&caller, &callee, {test::AudioOffer(1)});
    Answer(&callee, &caller, {{test::Crypto(c.tag, c.suite, 60)}});
    EXPECT_TRUE(caller.session.errors.empty());
    for (Side* s : {&caller, &callee}) {
      s->Writable();
      s->channel->Enable(true);
      EXPECT_TRUE(s->channel->secure());
    }
    std::string wire;
    ASSERT_TRUE(SendRtp(&caller, &callee, 1111, 1, &wire));
    const std::string clear = test::Bytes(test::RtpPacket(1111, 1));
    // The clear packet has 12 header and 20 payload bytes, so the wire holds 42 bytes with the
    // long tag and 36 with the short one.
    ASSERT_EQ(clear.size() + c.tag_len, wire.size());
    // SRTP leaves the RTP header readable, so the comparison starts at byte 12. It stops before
    // the tag, since the tag alone would make the strings differ and hide an unencrypted payload.
    EXPECT_NE(clear.substr(12), wire.substr(12, clear.size() - 12));
    ASSERT_TRUE(SendRtp(&callee, &caller, 2222, 1));
    // RTCP on its own transport, with the index and the 80-bit tag.
    drell_base::Buffer rtcp = test::RtcpPacket(1111);
    ASSERT_TRUE(caller.media->SendRtcpPacket(&rtcp));
    ASSERT_EQ(1u, caller.rtcp()->sent.size());
    // 8 bytes of RTCP plus a 4-byte index and a 10-byte tag give 22. This holds for the 32-bit
    // suite as well, which shortens the tag of RTP packets only.
    EXPECT_EQ(8u + 14u, caller.rtcp()->sent.front().first.size());
    caller.rtcp()->DeliverTo(callee.rtcp());
    ASSERT_EQ(1u, callee.media->received_rtcp.size());
    EXPECT_EQ(test::Bytes(test::RtcpPacket(1111)), callee.media->received_rtcp[0]);
    // A cleartext packet is dropped.
    callee.rtp()->Receive(clear);
    // Still the one packet from the exchange above: once SRTP is active, a packet without a valid
    // tag never reaches the media channel.
    EXPECT_EQ(1u, callee.media->received.size());
  }
}

TEST_F(VoiceChannelOverFakesTest, DtlsKeyingAtFirstWritabilityBypassesTheWrapper) {
  for (Side* s : {&caller_, &callee_}) {
    for (int component : {1, 2}) {
      // Created before Init because the DTLS flag and the ICE role must be set before the
      // transport becomes writable, when the keys are derived. The two sides need opposite roles
      // to pick matching key halves.
      FakeTransportChannel* t = static_cast<FakeTransportChannel*>(
          s->session.CreateChannel(CN_AUDIO, component == 1 ? "rtp" : "rtcp", component));
      t->dtls = true;
      t->role = s == &caller_ ? ICEROLE_CONTROLLING : ICEROLE_CONTROLLED;
    }
    ASSERT_TRUE(s->channel->Init());
  }
  // Neither description carries crypto attributes, so the security checked below can come only
  // from the DTLS key export.
  Offer(&caller_, &callee_, {});
  Answer(&callee_, &caller_, {});
  for (Side* s : {&caller_, &callee_}) {
    s->Writable();
    s->channel->Enable(true);
    EXPECT_TRUE(s->channel->writable());
    EXPECT_TRUE(s->channel->secure());
  }
  // The controlling side sends with the server half, the controlled side
  // receives with it: the packet opens.
  std::string wire;
  ASSERT_TRUE(SendRtp(&caller_, &callee_, 1111, 1, &wire));
  // 12 header, 20 payload and 10 tag bytes: the exported keys are used with the 80-bit suite.
  EXPECT_EQ(12u + 20u + 10u, wire.size());
  ASSERT_TRUE(SendRtp(&callee_, &caller_, 2222, 1));
  drell_base::Buffer rtcp = test::RtcpPacket(1111);
  ASSERT_TRUE(caller_.media->SendRtcpPacket(&rtcp));
  ASSERT_EQ(1u, caller_.rtcp()->sent.size());
  // The flag tells the DTLS transport that the packet is already SRTP-protected and must go out as
  // it is, not wrapped in a DTLS record.
  EXPECT_EQ(PF_SRTP_BYPASS, caller_.rtcp()->sent.front().second);
  caller_.rtcp()->DeliverTo(callee_.rtcp());
  EXPECT_EQ(1u, callee_.media->received_rtcp.size());

  // Keying that fails at first writability is session error 5 and no
  // writability.
  Side failing(&thread_, false);
  // With a single transport there is one key export to fail, so exactly one session error is
  // expected.
  FakeTransportChannel* t = static_cast<FakeTransportChannel*>(failing.session.CreateChannel(CN_AUDIO, "rtp", 1));
  t->dtls = true;
  t->export_ok = false;
  ASSERT_TRUE(failing.channel->Init());
  t->SetWritable(true);
  EXPECT_FALSE(failing.channel->writable());
  EXPECT_EQ(std::vector<int>{kSessionErrorDtlsSrtp}, failing.session.errors);
}

TEST_F(VoiceChannelOverFakesTest, AnswerWithoutCryptoFailsTheContentAndNothingIsClear) {
  ASSERT_TRUE(caller_.channel->Init());
  ASSERT_TRUE(callee_.channel->Init());
  // The caller has offered crypto from here on, so it must not fall back to cleartext, whatever
  // the answer says.
  Offer(&caller_, &callee_, {test::AudioOffer(1)});
  // The callee answers without crypto (a peer that ignored our attributes).
  callee_.session.set_local_description(AudioSession({}));
  caller_.session.set_remote_description(AudioSession({}));
  caller_.session.SetState(BaseSession::STATE_RECEIVED_ACCEPT);
  EXPECT_EQ(std::vector<int>{kSessionErrorContent}, caller_.session.errors);
  // Writable transports and an enabled channel rule out the other reasons for a refused send, so
  // the failures below come from the missing crypto.
  caller_.Writable();
  caller_.channel->Enable(true);
  EXPECT_FALSE(caller_.channel->secure());
  drell_base::Buffer packet = test::RtpPacket(1111, 1);
  EXPECT_FALSE(caller_.media->SendRtp(&packet));
  drell_base::Buffer rtcp = test::RtcpPacket(1111);
  EXPECT_FALSE(caller_.media->SendRtcpPacket(&rtcp));
  EXPECT_TRUE(caller_.rtp()->sent.empty());
  EXPECT_TRUE(caller_.rtcp()->sent.empty());
  // The receiving direction is closed too: a cleartext packet that reaches the transport is
  // dropped before the media channel.
  caller_.rtp()->Receive(test::Bytes(test::RtpPacket(2222, 1)));
  EXPECT_TRUE(caller_.media->received.empty());
  // The same answer through the call's SetRemoteContent is refused too.
  std::unique_ptr<SessionDescription> answer(AudioSession({}));
  EXPECT_FALSE(caller_.channel->SetRemoteContent(
      static_cast<const MediaContentDescription*>(GetFirstAudioContent(answer.get())->description), CA_ANSWER));
}

TEST_F(VoiceChannelOverFakesTest, CleartextOnlyWhenNeitherSideAskedForCrypto) {
  // The packet goes from callee to caller, so the callee is the side that must refuse. In the
  // second case it has received an offer that requires crypto, in the third its own answer
  // requires it.
  struct Case {
    const char* name;
    bool offer_required;
    bool answer_required;
    bool clear_flows;
  } cases[] = {{"no crypto anywhere", false, false, true},
               {"the remote offer required crypto", true, false, false},
               {"our answer required crypto", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Side caller(&thread_);
    Side callee(&thread_);
    for (Side* s : {&caller, &callee}) ASSERT_TRUE(s->channel->Init());
    AudioSpec offer;
    offer.crypto_required = c.offer_required;
    AudioSpec answer;
    answer.crypto_required = c.answer_required;
    Offer(&caller, &callee, offer);
    Answer(&callee, &caller, answer);
    for (Side* s : {&caller, &callee}) {
      s->Writable();
      s->channel->Enable(true);
    }
    EXPECT_EQ(c.clear_flows, SendRtp(&callee, &caller, 2222, 1));
    // A false result from SendRtp could also mean that the packet left and got lost on the way.
    // This check tells the two apart: in the blocked cases nothing may have reached the callee's
    // transport or the caller's media channel.
    EXPECT_EQ(c.clear_flows, !callee.rtp()->sent.empty() || !caller.media->received.empty());
  }
}

TEST_F(VoiceChannelOverFakesTest, PlayoutAndSendFollowDirectionsEnablingAndWritability) {
  // Playout depends on the local direction alone, sending on both. With local SENDRECV and remote
  // SENDONLY, playout is on because we may receive, but nothing is sent because the other side
  // does not want to receive.
  struct Case {
    MediaContentDirection local;
    MediaContentDirection remote;
    bool playout;
    SendFlags send;
  } cases[] = {{MD_SENDRECV, MD_SENDRECV, true, SEND_MICROPHONE},
               {MD_SENDONLY, MD_SENDRECV, false, SEND_MICROPHONE},
               {MD_SENDRECV, MD_SENDONLY, true, SEND_NOTHING},
               {MD_RECVONLY, MD_SENDRECV, true, SEND_NOTHING},
               {MD_INACTIVE, MD_RECVONLY, false, SEND_NOTHING}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.local) * 10 + static_cast<int>(c.remote));
    Side caller(&thread_);
    Side callee(&thread_);
    ASSERT_TRUE(caller.channel->Init());
    AudioSpec local;
    local.direction = c.local;
    AudioSpec remote;
    remote.direction = c.remote;
    // One side is enough here: the caller's session gets both descriptions directly and no packet
    // is exchanged.
    caller.session.set_local_description(AudioSession(local));
    caller.session.SetState(BaseSession::STATE_SENT_INITIATE);
    caller.session.set_remote_description(AudioSession(remote));
    caller.session.SetState(BaseSession::STATE_RECEIVED_ACCEPT);
    caller.channel->Enable(true);
    EXPECT_EQ(c.playout, caller.media->playout);
    // Sending waits for the first writability.
    EXPECT_EQ(SEND_NOTHING, caller.media->send);
    caller.Writable();
    EXPECT_EQ(c.send, caller.media->send);
    caller.channel->Enable(false);
    EXPECT_FALSE(caller.media->playout);
    EXPECT_EQ(SEND_NOTHING, caller.media->send);
  }
  // Enabling twice changes the state once.
  ASSERT_TRUE(caller_.channel->Init());
  // Read after Init, so that only changes caused by the two Enable calls are counted. The second
  // call finds the channel already enabled and must not touch the media channel.
  const int before = caller_.media->state_changes;
  caller_.channel->Enable(true);
  caller_.channel->Enable(true);
  EXPECT_EQ(before + 1, caller_.media->state_changes);
}

TEST_F(VoiceChannelOverFakesTest, LosingWritabilityRefusesPacketsButKeepsSending) {
  Connect();
  Offer(&caller_, &callee_, {});
  Answer(&callee_, &caller_, {});
  EXPECT_EQ(SEND_MICROPHONE, caller_.media->send);
  ASSERT_TRUE(SendRtp(&caller_, &callee_, 1111, 1));
  // Losing either transport makes the whole channel unwritable, so RTP is refused below although
  // its own transport is still up. The send state remains, because it waits for the first
  // writability only; a short outage therefore does not restart the microphone.
  caller_.rtcp()->SetWritable(false);
  EXPECT_FALSE(caller_.channel->writable());
  EXPECT_EQ(SEND_MICROPHONE, caller_.media->send);
  drell_base::Buffer packet = test::RtpPacket(1111, 2);
  EXPECT_FALSE(caller_.media->SendRtp(&packet));
  // The refused packet must come back unchanged, neither encrypted nor moved away.
  EXPECT_EQ(test::Bytes(test::RtpPacket(1111, 2)), test::Bytes(packet));
  caller_.rtcp()->SetWritable(true);
  EXPECT_TRUE(SendRtp(&caller_, &callee_, 1111, 3));
}

TEST_F(VoiceChannelOverFakesTest, RtcpMuxAnswerDropsTheRtcpTransport) {
  ASSERT_TRUE(caller_.channel->Init());
  ASSERT_TRUE(callee_.channel->Init());
  caller_.rtp()->SetWritable(true);
  EXPECT_FALSE(caller_.channel->writable());  // waits for RTCP
  AudioSpec mux;
  mux.rtcp_mux = true;
  Offer(&caller_, &callee_, mux);
  Answer(&callee_, &caller_, mux);
  // Once both sides agree on mux, the channel lets go of component 2. That also makes it writable
  // at once: RTP was already up, and the RTCP transport it was waiting for no longer counts.
  EXPECT_EQ(nullptr, caller_.channel->rtcp_transport_channel());
  EXPECT_EQ(std::vector<int>{2}, caller_.session.destroyed);
  EXPECT_TRUE(caller_.channel->writable());
  caller_.channel->Enable(true);
  callee_.rtp()->SetWritable(true);
  callee_.channel->Enable(true);
  // RTCP now shares the RTP transport, and the receiver tells the two apart by the packet type,
  // here 200. The packet must be counted as RTCP and not as RTP as well.
  drell_base::Buffer rtcp = test::RtcpPacket(1111, 200);
  ASSERT_TRUE(caller_.media->SendRtcpPacket(&rtcp));
  ASSERT_EQ(1u, caller_.rtp()->sent.size());
  caller_.rtp()->DeliverTo(callee_.rtp());
  EXPECT_EQ(1u, callee_.media->received_rtcp.size());
  EXPECT_TRUE(callee_.media->received.empty());
}

TEST_F(VoiceChannelOverFakesTest, PacketSizesOnBothPaths) {
  Connect();
  Offer(&caller_, &callee_, {});
  Answer(&callee_, &caller_, {});
  // Both ends of each range are tried: RTP passes from 12 to 2048 bytes, which is at least a full
  // fixed header, and RTCP starts at 4 bytes. At 2049 both are refused.
  struct Case {
    size_t len;
    bool rtcp;
    bool ok;
  } cases[] = {{11, false, false}, {12, false, true}, {2048, false, true}, {2049, false, false},
               {3, true, false},   {4, true, true},   {2049, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::string bytes = test::Bytes(c.rtcp ? test::RtcpPacket(1111, 200) : test::RtpPacket(1111, 1));
    // Cuts or pads at the end, so the leading bytes stay those of a real packet and the length
    // alone decides the outcome.
    bytes.resize(c.len, '\x01');
    drell_base::Buffer packet(bytes.data(), bytes.size());
    EXPECT_EQ(c.ok, c.rtcp ? caller_.media->SendRtcpPacket(&packet) : caller_.media->SendRtp(&packet));
    FakeTransportChannel* in = c.rtcp ? callee_.rtcp() : callee_.rtp();
    const size_t before = c.rtcp ? callee_.media->received_rtcp.size() : callee_.media->received.size();
    // The bytes go straight into the callee's transport, even when the caller refused to send
    // them, so the receiving limits are tested apart from the sending ones.
    in->Receive(bytes);
    const size_t after = c.rtcp ? callee_.media->received_rtcp.size() : callee_.media->received.size();
    EXPECT_EQ(c.ok ? before + 1 : before, after);
  }
  // The transport's short write fails the send and reaches the channel.
  caller_.rtp()->set_send_result(-1);
  drell_base::Buffer packet = test::RtpPacket(1111, 9);
  EXPECT_FALSE(caller_.media->SendRtp(&packet));
  EXPECT_EQ(1, caller_.channel->send_error_count());
  EXPECT_EQ(111, caller_.channel->last_send_error());
}

TEST_F(VoiceChannelOverFakesTest, PacketsFromEngineThreadsHopToTheWorker) {
  Connect();
  Offer(&caller_, &callee_, {test::AudioOffer(1)});
  Answer(&callee_, &caller_, {{test::Crypto(1, CS_AES_CM_128_HMAC_SHA1_80, 60)}});
  bool sent = false;
  // Starts at 1 so that the 0 expected below can come only from the send having emptied the
  // buffer.
  size_t left = 1;
  std::thread engine([&] {
    drell_base::Buffer packet = test::RtpPacket(1111, 1);
    // Off the worker thread, true means that the packet was queued, not that it was sent. The
    // transport stays empty until Drain runs the thread's messages.
    sent = caller_.media->SendRtp(&packet);
    left = packet.length();
  });
  // The join must come before the captured variables are read; it also guarantees that the message
  // is queued by then.
  engine.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(0u, left);  // the bytes moved into the message
  EXPECT_TRUE(caller_.rtp()->sent.empty());
  test::Drain(&thread_);
  ASSERT_EQ(1u, caller_.rtp()->sent.size());
  caller_.rtp()->DeliverTo(callee_.rtp());
  ASSERT_EQ(1u, callee_.media->received.size());
  EXPECT_EQ(test::Bytes(test::RtpPacket(1111, 1)), callee_.media->received[0]);
}

TEST_F(VoiceChannelOverFakesTest, RtcpQueuedBeforeDestructionStillGoesOut) {
  Connect();
  Offer(&caller_, &callee_, {});
  Answer(&callee_, &caller_, {});
  // Both packets wait in the worker's queue, and the test must not drain it before the channel is
  // destroyed: the RTP packet would then go out as well. On destruction the channel sends the
  // queued RTCP and drops the queued RTP.
  std::thread engine([&] {
    drell_base::Buffer rtcp = test::RtcpPacket(1111, 203);
    caller_.media->SendRtcpPacket(&rtcp);
    drell_base::Buffer rtp = test::RtpPacket(1111, 5);
    caller_.media->SendRtp(&rtp);
  });
  engine.join();
  // The transports outlive the channel here to see what it sent last.
  std::unique_ptr<FakeTransportChannel> rtp = std::move(caller_.session.channels[1]);
  std::unique_ptr<FakeTransportChannel> rtcp = std::move(caller_.session.channels[2]);
  // Moving out of the map leaves null entries behind. Clearing them keeps the session from finding
  // an empty slot when the channel gives its transports back.
  caller_.session.channels.clear();
  caller_.channel.reset();
  ASSERT_EQ(1u, rtcp->sent.size());
  EXPECT_EQ(test::Bytes(test::RtcpPacket(1111, 203)), rtcp->sent[0].first);
  EXPECT_TRUE(rtp->sent.empty());
  EXPECT_EQ((std::vector<int>{2, 1}), caller_.session.destroyed);
}

TEST_F(VoiceChannelOverFakesTest, StreamsFilterAndMute) {
  Connect();
  AudioSpec offer;
  offer.ssrc = 1111;
  AudioSpec answer;
  answer.ssrc = 2222;
  Offer(&caller_, &callee_, offer);
  Answer(&callee_, &caller_, answer);
  // The caller's own description gives the stream it sends, and the remote one gives the stream it
  // accepts. Each side therefore sees the two SSRCs the other way round.
  EXPECT_EQ(std::set<uint32_t>{1111}, caller_.media->send_ssrcs);
  EXPECT_EQ(std::set<uint32_t>{2222}, caller_.media->recv_ssrcs);
  // Only the known stream comes in.
  caller_.rtp()->Receive(test::Bytes(test::RtpPacket(3333, 1)));
  caller_.rtp()->Receive(test::Bytes(test::RtpPacket(2222, 1)));
  EXPECT_EQ(1u, caller_.media->received.size());
  // Remote updates: a new stream with SSRCs is added, one without SSRCs
  // that matches by ids removes it, a match with SSRCs is ignored.
  AudioContentDescription update;
  StreamParams added;
  added.groupid = "g";
  added.id = "s";
  added.ssrcs = {4444};
  update.AddStream(added);
  EXPECT_TRUE(caller_.channel->SetRemoteContent(&update, CA_UPDATE));
  EXPECT_EQ((std::set<uint32_t>{2222, 4444}), caller_.media->recv_ssrcs);
  caller_.rtp()->Receive(test::Bytes(test::RtpPacket(4444, 1)));
  EXPECT_EQ(2u, caller_.media->received.size());
  // Same group and stream ids as before, new SSRC. The ids match a known stream, so the call
  // succeeds but 5555 is not added.
  update.streams[0].ssrcs = {5555};
  EXPECT_TRUE(caller_.channel->SetRemoteContent(&update, CA_UPDATE));
  EXPECT_EQ(0u, caller_.media->recv_ssrcs.count(5555));
  // With its SSRCs gone the entry means removal: 4444 leaves the set, and its next packet is
  // dropped, so the count stays at 2.
  update.streams[0].ssrcs.clear();
  EXPECT_TRUE(caller_.channel->SetRemoteContent(&update, CA_UPDATE));
  EXPECT_EQ(std::set<uint32_t>{2222}, caller_.media->recv_ssrcs);
  caller_.rtp()->Receive(test::Bytes(test::RtpPacket(4444, 2)));
  EXPECT_EQ(2u, caller_.media->received.size());

  EXPECT_TRUE(caller_.channel->MuteStream(1111, true));
  EXPECT_EQ(std::set<uint32_t>{1111}, caller_.channel->muted_ssrcs());
  // Muting works only for an SSRC that the channel sends; an unknown one is refused.
  EXPECT_FALSE(caller_.channel->MuteStream(9999, true));
  EXPECT_TRUE(caller_.channel->MuteStream(1111, false));
  EXPECT_TRUE(caller_.channel->muted_ssrcs().empty());
  EXPECT_TRUE(caller_.channel->AddRecvStream(StreamParams::CreateLegacy(6666)));
  // Adding the same SSRC twice fails, but the first stream remains and can still be removed.
  EXPECT_FALSE(caller_.channel->AddRecvStream(StreamParams::CreateLegacy(6666)));
  EXPECT_TRUE(caller_.channel->RemoveRecvStream(6666));
}

TEST_F(VoiceChannelOverFakesTest, RemoteContentCodecsOptionsAndUpdates) {
  ASSERT_TRUE(caller_.channel->Init());
  Offer(&caller_, &callee_, {});
  std::unique_ptr<SessionDescription> answer(AudioSession({}));
  AudioContentDescription* audio =
      static_cast<AudioContentDescription*>(GetFirstAudioContent(answer.get())->description);
  audio->channel_option_flag = true;
  audio->audio_option_flag = true;
  // Makes the media channel refuse the codecs. The call then fails as a whole, yet the options
  // have been passed on, as the next checks show.
  caller_.media->fail_codecs = true;
  EXPECT_FALSE(caller_.channel->SetRemoteContent(audio, CA_ANSWER));
  int agc = 0;
  EXPECT_TRUE(caller_.media->options.adjust_agc_delta.Get(&agc));
  EXPECT_EQ(-10, agc);
  bool conference = false;
  EXPECT_TRUE(caller_.media->options.conference_mode.Get(&conference));
  EXPECT_TRUE(conference);
  // An update without codecs touches neither codecs nor options.
  caller_.media->fail_codecs = false;
  // Clears what the answer left behind, so that anything found after the update must have come
  // from the update.
  caller_.media->send_codecs.clear();
  caller_.media->options = AudioOptions();
  AudioContentDescription update;
  EXPECT_TRUE(caller_.channel->SetRemoteContent(&update, CA_UPDATE));
  EXPECT_TRUE(caller_.media->send_codecs.empty());
  EXPECT_EQ(AudioOptions(), caller_.media->options);
}

TEST_F(VoiceChannelOverFakesTest, DtmfAndMediaErrors) {
  ASSERT_TRUE(caller_.channel->Init());
  // Refused until the channel is enabled, and the media channel is not even asked. Writability is
  // not needed: the presses below succeed with no writable transport.
  EXPECT_FALSE(caller_.channel->PressDtmf(5, true));
  EXPECT_TRUE(caller_.media->dtmf.empty());
  caller_.channel->Enable(true);
  EXPECT_TRUE(caller_.channel->PressDtmf(5, true));
  EXPECT_TRUE(caller_.channel->PressDtmf(6, false));
  // The last number differs in its low bit, which follows the second argument of PressDtmf: 3 for
  // true, 2 for false.
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 5, 160, 3}, {0, 6, 160, 2}}), caller_.media->dtmf);

  // has_slots disconnects in its destructor, so the fixture's channel, which lives longer than
  // this local, is not left calling a dead object.
  struct Recorder : public sigslot::has_slots<> {
    void On(VoiceChannel*, uint32_t ssrc, VoiceMediaChannel::Error error) { got.emplace_back(ssrc, error); }
    std::vector<std::pair<uint32_t, VoiceMediaChannel::Error>> got;
  } recorder;
  caller_.channel->SignalMediaError.connect(&recorder, &Recorder::On);
  // The code depends on both mode and error, except that a replay gives 206 in either mode. A
  // negative value means that no signal is expected, as for ERROR_NONE.
  struct Case {
    SrtpFilter::Mode mode;
    SrtpFilter::Error error;
    int expected;
  } cases[] = {{SrtpFilter::PROTECT, SrtpFilter::ERROR_FAIL, 106},    {SrtpFilter::PROTECT, SrtpFilter::ERROR_AUTH, 107},
               {SrtpFilter::UNPROTECT, SrtpFilter::ERROR_FAIL, 204},  {SrtpFilter::UNPROTECT, SrtpFilter::ERROR_AUTH, 205},
               {SrtpFilter::UNPROTECT, SrtpFilter::ERROR_REPLAY, 206}, {SrtpFilter::PROTECT, SrtpFilter::ERROR_REPLAY, 206},
               {SrtpFilter::PROTECT, SrtpFilter::ERROR_NONE, -1}};
  for (const Case& c : cases) {
    recorder.got.clear();
    caller_.channel->srtp_filter()->SignalSrtpError(42, c.mode, c.error);
    EXPECT_TRUE(recorder.got.empty());  // delivered later, on the signalling thread
    test::Drain(&thread_);
    if (c.expected < 0) {
      EXPECT_TRUE(recorder.got.empty());
    } else {
      ASSERT_EQ(1u, recorder.got.size());
      EXPECT_EQ(42u, recorder.got[0].first);
      EXPECT_EQ(c.expected, recorder.got[0].second);
    }
  }
  // A refused playout reports the media channel's own last error at once.
  recorder.got.clear();
  caller_.media->fail_playout = true;
  // Disabling switches playout off, and the fake refuses that change. No Drain follows, since this
  // error is signalled within the call, unlike the SRTP errors above.
  caller_.channel->Enable(false);
  ASSERT_EQ(1u, recorder.got.size());
  EXPECT_EQ(VoiceMediaChannel::ERROR_REC_DEVICE_OPEN_FAILED, recorder.got[0].second);
}

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

using test::FakeSession;
using test::FakeVoiceMediaChannel;

// The channels' monitors relay their samples as the channels' own signals.
TEST(VoiceChannelMonitorsTest, RelayConnectionMediaAndAudioSamples) {
  // The clock comes first and the socket server before the thread that uses it, so that they are
  // destroyed in the opposite order.
  plat::ScopedVirtualClock clock;
  rellix::test::VirtualSocketServer ss;
  drell_base::AutoThread thread(&ss);
  rellix::test::ScopedCurrentThread current(&thread);
  FakeSession session(&thread);
  // Created without an RTCP transport; the channel takes ownership of the fake media channel.
  VoiceChannel channel(&thread, nullptr, new FakeVoiceMediaChannel(), &session, CN_AUDIO, false);
  ASSERT_TRUE(channel.Init());
  struct Recorder : public sigslot::has_slots<> {
    void OnConnection(VoiceChannel*, const ConnectionInfos&) { ++connection; }
    void OnMedia(VoiceChannel*, const VoiceMediaInfo&) { ++media; }
    void OnAudio(VoiceChannel*, const AudioInfo& info) { output_level = info.output_level; }
    int connection = 0;
    int media = 0;
    // Starts at -1, a value the fake does not report, so the check for 4 proves that a sample
    // arrived.
    int output_level = -1;
  } recorder;
  channel.SignalConnectionMonitor.connect(&recorder, &Recorder::OnConnection);
  channel.SignalMediaMonitor.connect(&recorder, &Recorder::OnMedia);
  channel.SignalAudioMonitor.connect(&recorder, &Recorder::OnAudio);
  channel.StartConnectionMonitor(250);
  channel.StartMediaMonitor(250);
  channel.StartAudioMonitor(250);
  // A period of 250 ms gives samples at 0, 250 and 500 within 600 ms, hence the 3 expected below;
  // the next would be due at 750. The loop ends because virtual time moves on while the thread
  // processes messages.
  const int64_t end = plat::Clock::monotonicMillis() + 600;
  while (plat::Clock::monotonicMillis() < end) thread.ProcessMessages(5);
  EXPECT_EQ(3, recorder.connection);
  EXPECT_EQ(3, recorder.media);
  EXPECT_EQ(4, recorder.output_level);
  channel.StopConnectionMonitor();
  channel.StopMediaMonitor();
  channel.StopAudioMonitor();
  // Another 600 ms would bring at least two more samples from a running monitor, so unchanged
  // counts show that stopping took effect.
  const int64_t later = plat::Clock::monotonicMillis() + 600;
  while (plat::Clock::monotonicMillis() < later) thread.ProcessMessages(5);
  EXPECT_EQ(3, recorder.connection);
  EXPECT_EQ(3, recorder.media);
}

}  // namespace
}  // namespace corvid
