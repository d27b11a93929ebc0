// The video channel (view requests, options, screencasts, media errors)
// and the data channel over the RTP data media channel: a data message
// framed, protected, carried and delivered on the other side, readiness,
// and the remote descriptions it ignores or refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/datachannel.h"
#include "libdrellmobile/media/nullvideomediachannel.h"
#include "libdrellmobile/media/rtpdataengine.h"
#include "libdrellmobile/media/videochannel.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/libdrellmobile/media/ChannelFakes.h"
#include "tests/libdrellmobile/media/SrtpTestUtil.h"

namespace corvid {
namespace {

using test::FakeSession;
using test::FakeVideoMediaChannel;

// Drives a video channel and a pair of data channels through fake sessions, and checks what
// reaches the fake media channels, the signals and the wire. The tests store descriptions in a
// session and then move its state, which is what makes a channel apply them, or hand content
// straight to the channel. In the data tests two sides share one thread and one engine; packets
// wait in the sender's fake transport until DeliverTo carries them across. Events are posted to
// the thread, so a test drains it before it looks at what a recorder collected.
class VideoChannelTest : public ::testing::Test {
 protected:
  VideoChannelTest() : session_(&thread_) {
    media_ = new FakeVideoMediaChannel();
    // With the flag before the last argument true, the channel creates an RTCP transport beside
    // the RTP one, so tests may use both channel(1) and channel(2). The null-media test passes
    // false and uses channel(1) alone.
    channel_.reset(new VideoChannel(&thread_, nullptr, media_, &session_, CN_VIDEO, true, nullptr));
  }
  // Applies a local offer with the streams and a remote answer.
  void Negotiate(const std::vector<uint32_t>& ssrcs, bool conference) {
    VideoContentDescription* local = new VideoContentDescription();
    local->AddCodec(VideoCodec(100, "VP8", 640, 480, 30, 0));
    // Differs from the 9 put in the remote description, so a test can tell which side's value
    // ended up in the media options.
    local->video_option_value = 7;
    for (uint32_t ssrc : ssrcs) {
      StreamParams sp = StreamParams::CreateLegacy(ssrc);
      sp.groupid = "g";
      sp.id = "s" + std::to_string(ssrc);
      local->AddStream(sp);
    }
    SessionDescription* offer = new SessionDescription();
    offer->AddContent(CN_VIDEO, NS_JINGLE_RTP, local);
    // The description has to be in the session before the state moves: the state change makes the
    // channel read it, and nothing else here passes it on.
    session_.set_local_description(offer);
    session_.SetState(BaseSession::STATE_SENT_INITIATE);
    VideoContentDescription* remote = new VideoContentDescription();
    remote->AddCodec(VideoCodec(100, "VP8", 640, 480, 30, 0));
    remote->channel_option_flag = conference;
    remote->video_option_value = 9;
    SessionDescription* answer = new SessionDescription();
    answer->AddContent(CN_VIDEO, NS_JINGLE_RTP, remote);
    session_.set_remote_description(answer);
    session_.SetState(BaseSession::STATE_RECEIVED_ACCEPT);
  }

  // Order matters: the session and the channel are built with the thread's address, and members
  // are destroyed in reverse, so the channel goes first while its session and thread still exist.
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  FakeSession session_;
  FakeVideoMediaChannel* media_;  // owned by the channel
  std::unique_ptr<VideoChannel> channel_;
};

TEST_F(VideoChannelTest, ViewRequestsSetEachSendStreamsFormat) {
  ASSERT_TRUE(channel_->Init());
  // RTCP and RTP are separate transports here, in this order of creation. Video offers the 80-bit
  // suite alone, where AudioOffer lists a 32-bit one as well.
  EXPECT_EQ((std::vector<std::string>{"video_rtcp", "video_rtp"}), session_.created_names);
  EXPECT_EQ(std::vector<std::string>{CS_AES_CM_128_HMAC_SHA1_80}, session_.channel(1)->srtp_ciphers);
  Negotiate({10, 20, 30}, false);
  ViewRequest request;
  // A view can name its stream by SSRC or, as the next one does, by group and stream id; Negotiate
  // gave SSRC 30 the id "s30" in group "g".
  request.static_video_views.emplace_back(StreamSelector(20), 320, 240, 15);
  request.static_video_views.emplace_back(StreamSelector("g", "s30"), 160, 120, 0);
  request.static_video_views.emplace_back(StreamSelector(99), 1, 1, 1);  // names no stream
  ASSERT_TRUE(channel_->ApplyViewRequest(request));
  ASSERT_EQ(3u, media_->formats.size());
  const uint32_t i420 = 'I' | ('4' << 8) | ('2' << 16) | (static_cast<uint32_t>('0') << 24);
  // Stream 10 has no view, yet it gets a format: 0 x 0, which asks for no video. The unknown SSRC
  // 99 adds no entry, so the count stays at 3 and the request still succeeds.
  EXPECT_EQ(VideoFormat(0, 0, 0, i420), media_->formats[10]);
  // The last view argument is a frame rate and the format holds nanoseconds per frame: 1000000000
  // / 15 = 66666666. The rate of 0 in the next case gives the interval 100000 instead of a
  // division by zero.
  EXPECT_EQ(VideoFormat(320, 240, 66666666, i420), media_->formats[20]);
  EXPECT_EQ(VideoFormat(160, 120, 100000, i420), media_->formats[30]);
}

TEST_F(VideoChannelTest, OptionsRenderingSendingAndScreencasts) {
  ASSERT_TRUE(channel_->Init());
  session_.channel(1)->SetWritable(true);
  session_.channel(2)->SetWritable(true);
  // Set beforehand so that the false expected below can only come from the negotiation and not
  // from an option that was never set.
  media_->options.conference_mode.Set(true);
  Negotiate({10}, false);
  // Video copies the remote flag either way, unlike audio.
  bool conference = true;
  EXPECT_TRUE(media_->options.conference_mode.Get(&conference));
  EXPECT_FALSE(conference);
  int latency = 0;
  EXPECT_TRUE(media_->options.buffered_mode_latency.Get(&latency));
  EXPECT_EQ(9, latency);
  EXPECT_FALSE(media_->render);
  channel_->Enable(true);
  EXPECT_TRUE(media_->render);
  EXPECT_TRUE(media_->send);
  // A local update with codecs applies them and leaves the options.
  media_->options = VideoOptions();
  media_->recv_codecs.clear();
  VideoContentDescription update;
  update.AddCodec(VideoCodec(101, "VP8", 320, 240, 15, 0));
  // Directions are read from the describing side. A remote side that is send-only receives
  // nothing, so this channel must stop sending although it is still enabled and writable.
  update.direction = MD_SENDONLY;
  ASSERT_TRUE(channel_->SetRemoteContent(&update, CA_UPDATE));
  EXPECT_EQ(VideoOptions(), media_->options);
  EXPECT_FALSE(media_->send);  // the remote side wants no video from us now
  for (uint32_t ssrc : {0u, 10u, 1234u}) EXPECT_FALSE(channel_->RemoveScreencast(ssrc));
  EXPECT_TRUE(channel_->SetRenderer(10, nullptr));
  EXPECT_TRUE(channel_->SetCapturer(10, nullptr));

  struct Recorder : public sigslot::has_slots<> {
    void On(VideoChannel*, uint32_t, VideoMediaChannel::Error error) { got.push_back(error); }
    std::vector<int> got;
  } recorder;
  channel_->SignalMediaError.connect(&recorder, &Recorder::On);
  // Six SRTP errors and one device error go in and five codes come out. A failure and an
  // authentication error give 104 and 105 when protecting, 200 and 201 when unprotecting; the two
  // replay errors leave no record, and the device error ends the list as 102.
  for (SrtpFilter::Mode mode : {SrtpFilter::PROTECT, SrtpFilter::UNPROTECT}) {
    for (SrtpFilter::Error error : {SrtpFilter::ERROR_FAIL, SrtpFilter::ERROR_AUTH, SrtpFilter::ERROR_REPLAY}) {
      channel_->srtp_filter()->SignalSrtpError(5, mode, error);
    }
  }
  media_->SignalMediaError(5, VideoMediaChannel::ERROR_REC_DEVICE_IN_USE);
  test::Drain(&thread_);
  EXPECT_EQ((std::vector<int>{104, 105, 200, 201, 102}), recorder.got);
}

TEST_F(VideoChannelTest, NullVideoMediaChannelCarriesACallWithoutVideo) {
  FakeSession session(&thread_);
  VideoChannel channel(&thread_, nullptr, new NullVideoMediaChannel(), &session, CN_VIDEO, false, nullptr);
  ASSERT_TRUE(channel.Init());
  VideoContentDescription offer;
  offer.AddCodec(VideoCodec(100, "VP8", 640, 480, 30, 0));
  offer.AddLegacyStream(10);
  offer.video_option_value = 3;
  EXPECT_TRUE(channel.SetRemoteContent(&offer, CA_OFFER));
  VideoOptions options;
  channel.media_channel()->GetOptions(&options);
  EXPECT_EQ(3, options.buffered_mode_latency.GetWithDefaultIfUnset(0));
  channel.Enable(true);
  // SSRC 10 is the stream the offer announced, so this packet belongs to a known stream. The null
  // media channel has to take it without answering.
  session.channel(1)->Receive(test::Bytes(test::RtpPacket(10, 1)));
  EXPECT_TRUE(session.channel(1)->sent.empty());
}

// Two data channels over linked fake transports, keyed with SRTP.
class DataChannelTest : public ::testing::Test {
 protected:
  // One end of a call. The recorder and the session are declared before the channel, so they
  // outlive it on destruction: the channel holds a pointer to the session and signals into the
  // recorder.
  struct Side {
    explicit Side(drell_base::Thread* thread, RtpDataEngine* engine) : session(thread) {
      // The cast is unchecked and relies on this engine creating RtpDataMediaChannel objects. The
      // raw pointer is kept because tests call SendData, sending and send_limit_bytes on it.
      media = static_cast<RtpDataMediaChannel*>(engine->CreateChannel());
      channel.reset(new DataChannel(thread, media, &session, CN_DATA, false));
      channel->SignalDataReceived.connect(&recorder, &Recorder::OnData);
      channel->SignalReadyToSendData.connect(&recorder, &Recorder::OnReady);
    }
    struct Recorder : public sigslot::has_slots<> {
      void OnData(DataChannel*, const ReceiveDataParams& params, const std::string& payload) {
        data.emplace_back(params, payload);
      }
      void OnReady(bool ready) { readiness.push_back(ready); }
      std::vector<std::pair<ReceiveDataParams, std::string>> data;
      std::vector<bool> readiness;
    } recorder;
    FakeSession session;
    RtpDataMediaChannel* media;  // owned by the channel
    std::unique_ptr<DataChannel> channel;
  };

  // Builds one side's data description. With `codecs` false the codec list stays empty while the
  // stream and the crypto attributes are still filled in, which is how a test gets an answer
  // without data codecs.
  static DataContentDescription* Data(uint32_t ssrc, const std::vector<CryptoParams>& cryptos, bool codecs = true) {
    DataContentDescription* data = new DataContentDescription();
    if (codecs) data->AddCodec(KavoraDataCodec());
    data->AddLegacyStream(ssrc);
    data->cryptos = cryptos;
    return data;
  }
  static SessionDescription* Session(DataContentDescription* data) {
    SessionDescription* sdesc = new SessionDescription();
    sdesc->AddContent(CN_DATA, NS_JINGLE_RTP, data);
    return sdesc;
  }

  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  RtpDataEngine engine_;
  // Both sides take the addresses of the thread and the engine while they are built, so those two
  // members have to stay above them.
  Side caller_{&thread_, &engine_};
  Side callee_{&thread_, &engine_};
};

TEST_F(DataChannelTest, MessagesRoundTripFramedAndProtected) {
  for (Side* s : {&caller_, &callee_}) ASSERT_TRUE(s->channel->Init());
  EXPECT_EQ(std::vector<std::string>{"data_rtp"}, caller_.session.created_names);
  // The seeds give each direction its own key: the caller's 30 bytes run from 3 to 32, the
  // callee's from 80 to 109. Thirty bytes are the 16-byte master key and 14-byte salt of
  // AES-CM-128. The tag 0 in the answer names the offered attribute it accepts.
  const std::vector<CryptoParams> offer = {test::Crypto(0, CS_AES_CM_128_HMAC_SHA1_80, 3)};
  const std::vector<CryptoParams> answer = {test::Crypto(0, CS_AES_CM_128_HMAC_SHA1_80, 80)};
  caller_.session.set_local_description(Session(Data(1111, offer)));
  caller_.session.SetState(BaseSession::STATE_SENT_INITIATE);
  callee_.session.set_remote_description(Session(Data(1111, offer)));
  callee_.session.SetState(BaseSession::STATE_RECEIVED_INITIATE);
  callee_.session.set_local_description(Session(Data(2222, answer)));
  callee_.session.SetState(BaseSession::STATE_SENT_ACCEPT);
  caller_.session.set_remote_description(Session(Data(2222, answer)));
  caller_.session.SetState(BaseSession::STATE_RECEIVED_ACCEPT);
  for (Side* s : {&caller_, &callee_}) {
    s->session.channel(1)->SetWritable(true);
    s->channel->Enable(true);
  }
  test::Drain(&thread_);
  ASSERT_FALSE(caller_.recorder.readiness.empty());
  // Readiness may be posted several times while the call is set up, so the last value is the one
  // that counts.
  EXPECT_TRUE(caller_.recorder.readiness.back());
  EXPECT_TRUE(caller_.media->sending());

  const std::string message = "hello over RTP";
  drell_base::Buffer payload(message.data(), message.size());
  SendDataParams params;
  params.ssrc = 1111;
  ASSERT_TRUE(caller_.media->SendData(params, payload));
  ASSERT_EQ(1u, caller_.session.channel(1)->sent.size());
  const std::string wire = caller_.session.channel(1)->sent.front().first;
  // 12 bytes of RTP header, 4 bytes between header and message, 14 of message and the 10-byte tag
  // of the 80-bit suite make 40.
  EXPECT_EQ(12u + 4u + message.size() + 10u, wire.size());
  EXPECT_EQ(std::string::npos, wire.find(message));
  caller_.session.channel(1)->DeliverTo(callee_.session.channel(1));
  EXPECT_TRUE(callee_.recorder.data.empty());  // raised on the signalling thread
  test::Drain(&thread_);
  ASSERT_EQ(1u, callee_.recorder.data.size());
  EXPECT_EQ(message, callee_.recorder.data[0].second);
  EXPECT_EQ(1111u, callee_.recorder.data[0].first.ssrc);
  // SRTP encrypts the payload and leaves the RTP header readable, so the header can be parsed from
  // the wire bytes and compared with what the receiver reported.
  RtpHeader header;
  ASSERT_TRUE(GetRtpHeader(wire.data(), wire.size(), &header));
  EXPECT_EQ(101, header.payload_type);
  EXPECT_EQ(header.seq_num, callee_.recorder.data[0].first.seq_num);
  EXPECT_EQ(header.timestamp, callee_.recorder.data[0].first.timestamp);
}

// A media channel may hand over a packet whose buffer holds only the packet
// (the video channel copies its packets exactly): protection needs room
// for its tag, which the channel makes rather than dropping the packet.
TEST_F(DataChannelTest, APacketWithoutRoomForItsTagIsStillProtectedAndSent) {
  for (Side* s : {&caller_, &callee_}) ASSERT_TRUE(s->channel->Init());
  const std::vector<CryptoParams> offer = {test::Crypto(0, CS_AES_CM_128_HMAC_SHA1_80, 3)};
  const std::vector<CryptoParams> answer = {test::Crypto(0, CS_AES_CM_128_HMAC_SHA1_80, 80)};
  caller_.session.set_local_description(Session(Data(1111, offer)));
  caller_.session.SetState(BaseSession::STATE_SENT_INITIATE);
  callee_.session.set_remote_description(Session(Data(1111, offer)));
  callee_.session.SetState(BaseSession::STATE_RECEIVED_INITIATE);
  callee_.session.set_local_description(Session(Data(2222, answer)));
  callee_.session.SetState(BaseSession::STATE_SENT_ACCEPT);
  caller_.session.set_remote_description(Session(Data(2222, answer)));
  caller_.session.SetState(BaseSession::STATE_RECEIVED_ACCEPT);
  for (Side* s : {&caller_, &callee_}) {
    s->session.channel(1)->SetWritable(true);
    s->channel->Enable(true);
  }
  test::Drain(&thread_);
  // The clear packet of one message, as the data channel builds it.
  struct Clear : public sigslot::has_slots<> {
    void On(const void* data, size_t len, bool) { packets.emplace_back(static_cast<const char*>(data), len); }
    std::vector<std::string> packets;
  } clear;
  // This signal shows the packet before protection. A packet taken from the wire would not do,
  // since sending it again would encrypt it twice.
  caller_.channel->SignalSendPacketClear.connect(&clear, &Clear::On);
  const std::string message = "hello over RTP";
  drell_base::Buffer payload(message.data(), message.size());
  SendDataParams params;
  params.ssrc = 1111;
  ASSERT_TRUE(caller_.media->SendData(params, payload));
  ASSERT_EQ(clear.packets.size(), 1u);
  // The same packet once more (the next sequence number), in a buffer
  // exactly its size.
  std::string again = clear.packets[0];
  // Byte 3 is the low byte of the RTP sequence number. An SRTP receiver refuses a packet index it
  // has already accepted, so an unchanged copy would not be delivered a second time.
  again[3] = static_cast<char>(again[3] + 1);
  drell_base::Buffer exact(again.data(), again.size());
  // Guards the premise: with spare capacity in the buffer the test would pass without the channel
  // ever making room.
  ASSERT_EQ(exact.capacity(), again.size());
  EXPECT_TRUE(caller_.channel->SendPacket(&exact));
  test::Drain(&thread_);
  ASSERT_EQ(caller_.session.channel(1)->sent.size(), 2u);
  // The clear packet is 12 + 4 + 14 = 30 bytes, and the tag brings it to 40.
  EXPECT_EQ(caller_.session.channel(1)->sent.back().first.size(), again.size() + 10u);
  caller_.session.channel(1)->DeliverTo(callee_.session.channel(1));
  test::Drain(&thread_);
  ASSERT_EQ(callee_.recorder.data.size(), 2u);
  EXPECT_EQ(callee_.recorder.data[1].second, message);
  caller_.channel->SignalSendPacketClear.disconnect(&clear);
}

// Media of a stream nobody announced is dropped before decryption, but
// reports and feedback are not: a peer's video engine reports under an
// SSRC of its own, and its NACKs and FIRs are what repairs our streams.
TEST_F(DataChannelTest, ReportsFromAnUnannouncedSsrcPassMediaFromOneDoesNot) {
  for (Side* s : {&caller_, &callee_}) ASSERT_TRUE(s->channel->Init());
  const std::vector<CryptoParams> offer = {test::Crypto(0, CS_AES_CM_128_HMAC_SHA1_80, 3)};
  const std::vector<CryptoParams> answer = {test::Crypto(0, CS_AES_CM_128_HMAC_SHA1_80, 80)};
  // RTCP rides on the RTP component, the data channel having no other.
  auto muxed = [](DataContentDescription* data) {
    // Set in the offer and in the answer alike, since multiplexing takes effect when both sides
    // agree to it.
    data->rtcp_mux = true;
    return data;
  };
  caller_.session.set_local_description(Session(muxed(Data(1111, offer))));
  caller_.session.SetState(BaseSession::STATE_SENT_INITIATE);
  callee_.session.set_remote_description(Session(muxed(Data(1111, offer))));
  callee_.session.SetState(BaseSession::STATE_RECEIVED_INITIATE);
  callee_.session.set_local_description(Session(muxed(Data(2222, answer))));
  callee_.session.SetState(BaseSession::STATE_SENT_ACCEPT);
  caller_.session.set_remote_description(Session(muxed(Data(2222, answer))));
  caller_.session.SetState(BaseSession::STATE_RECEIVED_ACCEPT);
  for (Side* s : {&caller_, &callee_}) {
    s->session.channel(1)->SetWritable(true);
    s->channel->Enable(true);
  }
  test::Drain(&thread_);
  struct Tap : public sigslot::has_slots<> {
    void On(const void* data, size_t len, bool rtcp) {
      packets.emplace_back(std::string(static_cast<const char*>(data), len), rtcp);
    }
    std::vector<std::pair<std::string, bool>> packets;
  } tap;
  callee_.channel->SignalRecvPacketClear.connect(&tap, &Tap::On);
  // A receiver report from SSRC 9999, which no stream of the caller names.
  const uint8_t report[] = {0x80, 201, 0x00, 0x01, 0x00, 0x00, 0x27, 0x0F};
  // The 32 spare bytes hold the SRTCP trailer, which for this suite is a 4-byte index and a
  // 10-byte tag.
  drell_base::Buffer rtcp(report, sizeof report, sizeof report + 32);
  ASSERT_TRUE(caller_.channel->SendRtcp(&rtcp));
  // Media under SSRC 7777, equally unannounced.
  const uint8_t media[] = {0x80, 101, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x1E, 0x61, 1, 2, 3, 4};
  // Payload type 101 is the one the data codec uses, so the SSRC is what sets this packet apart
  // from ordinary media.
  drell_base::Buffer rtp(media, sizeof media, sizeof media + 32);
  ASSERT_TRUE(caller_.channel->SendPacket(&rtp));
  test::Drain(&thread_);
  // Both packets leave the caller, which shows that the one missing below was dropped on the
  // receiving side.
  ASSERT_EQ(caller_.session.channel(1)->sent.size(), 2u);
  caller_.session.channel(1)->DeliverTo(callee_.session.channel(1));
  test::Drain(&thread_);
  ASSERT_EQ(tap.packets.size(), 1u);
  EXPECT_TRUE(tap.packets[0].second);
  EXPECT_EQ(tap.packets[0].first, std::string(reinterpret_cast<const char*>(report), sizeof report));
  callee_.channel->SignalRecvPacketClear.disconnect(&tap);
}

TEST_F(DataChannelTest, RemoteDescriptionsIgnoredOrRefused) {
  ASSERT_TRUE(caller_.channel->Init());
  caller_.session.channel(1)->SetWritable(true);
  caller_.channel->Enable(true);
  // An answer without data codecs is taken as empty: true, nothing applied.
  std::unique_ptr<DataContentDescription> empty(Data(2222, {}, false));
  EXPECT_TRUE(caller_.channel->SetRemoteContent(empty.get(), CA_ANSWER));
  EXPECT_EQ(MD_INACTIVE, caller_.channel->remote_content_direction());
  EXPECT_FALSE(caller_.media->sending());
  // Refused send codecs skip the base step (streams are not applied).
  std::unique_ptr<DataContentDescription> odd(Data(2222, {}));
  // The codec list is not empty, so this description is not passed over like the one above: the
  // unknown name makes the media channel refuse it.
  odd->codecs[0].name = "other";
  EXPECT_FALSE(caller_.channel->SetRemoteContent(odd.get(), CA_OFFER));
  EXPECT_TRUE(caller_.channel->remote_streams().empty());
  // Every state change posts readiness, also when it did not change.
  test::Drain(&thread_);
  caller_.recorder.readiness.clear();
  caller_.channel->Enable(false);
  caller_.channel->Enable(true);
  test::Drain(&thread_);
  // Both entries are false because no local description was ever applied: enabling the channel is
  // not enough to make it ready.
  EXPECT_EQ((std::vector<bool>{false, false}), caller_.recorder.readiness);
  // The remote bandwidth reaches the limiter.
  std::unique_ptr<DataContentDescription> fast(Data(2222, {}));
  // The description counts bits per second and the limiter bytes: 64000 / 8 = 8000.
  fast->bandwidth = 64000;
  EXPECT_TRUE(caller_.channel->SetRemoteContent(fast.get(), CA_OFFER));
  EXPECT_EQ(8000u, caller_.media->send_limit_bytes());

  struct Recorder : public sigslot::has_slots<> {
    void On(DataChannel*, uint32_t, DataMediaChannel::Error error) { got.push_back(error); }
    std::vector<int> got;
  } recorder;
  caller_.channel->SignalMediaError.connect(&recorder, &Recorder::On);
  for (SrtpFilter::Mode mode : {SrtpFilter::PROTECT, SrtpFilter::UNPROTECT}) {
    for (SrtpFilter::Error error : {SrtpFilter::ERROR_FAIL, SrtpFilter::ERROR_AUTH, SrtpFilter::ERROR_REPLAY}) {
      caller_.channel->srtp_filter()->SignalSrtpError(5, mode, error);
    }
  }
  test::Drain(&thread_);
  // All six errors are reported here, unlike on the video channel. Protecting gives 200 and 201,
  // unprotecting 202 and 203, and a replay gives 204 in either mode.
  EXPECT_EQ((std::vector<int>{200, 201, 204, 202, 203, 204}), recorder.got);
}

}  // namespace
}  // namespace corvid
