// The voice media channel over the real voice engine on synthetic devices:
// the send codec chosen from negotiated lists, receive payload types,
// conference-mode receive channels, the playout and send states, ringback,
// DTMF, header extensions, bandwidth and the packets it hands out.
#include "libdrellmobile/media/ostravoicemediachannel.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/media/ostravoiceengine.h"
#include "tests/libdrellmobile/media/VoiceChannelFakes.h"
#include "tests/libdrellmobile/media/VoiceEngineFixture.h"

namespace corvid {
namespace {

// Tests OstraVoiceMediaChannel on an initialized engine, with a fake network interface collecting
// the packets it sends. The fixture gives each test a fresh engine and channel and takes them down
// in reverse order. Tests change state through channel_ and then mostly ask the voice engine
// itself, through engine_.voe() and the channel number from ch(), whether the change arrived. The
// final test does without the fixture, because it starts from an uninitialized engine and puts its
// own network under the voice engine.
class VoiceChannelTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but gtest still runs TearDown, so channel_ may be
  // null there.
  void SetUp() override {
    ASSERT_TRUE(engine_.Init());
    // The unique_ptr takes over the channel from CreateChannel; the cast opens up the methods that
    // the general channel interface does not have.
    channel_.reset(static_cast<OstraVoiceMediaChannel*>(engine_.CreateChannel()));
    ASSERT_NE(nullptr, channel_);
    channel_->SetInterface(&network_);
  }
  // The network is detached before the channel is destroyed, and the channel goes before
  // Terminate, so it never outlives the engine state it was created on.
  void TearDown() override {
    if (channel_) channel_->SetInterface(nullptr);
    channel_.reset();
    engine_.Terminate();
  }
  // The voice engine's number for the default channel, which its own interfaces take as their
  // first argument.
  int ch() const { return channel_->voe_channel(); }

  // Declaration order matters: members are destroyed in reverse, so channel_ goes first and the
  // devices go last.
  test::SyntheticDevices devices_;
  OstraVoiceEngine engine_;
  test::FakeNetworkInterface network_;
  std::unique_ptr<OstraVoiceMediaChannel> channel_;
};

// Leaves bitrate and preference at 0, so the codec's default rate applies and only the order in
// the list expresses a preference.
AudioCodec Codec(int id, const char* name, int rate, int channels = 1) {
  return AudioCodec(id, name, rate, 0, channels, 0);
}

// Null means no parameter at all, which is not the same as a bad one: without a parameter the
// redundancy is set up on the next codec, while "x/x" leaves it off.
AudioCodec Red(const char* param) {
  AudioCodec red = Codec(127, "red", 8000);
  if (param) red.SetParam("", param);
  return red;
}

TEST_F(VoiceChannelTest, ChoosesTheSendCodecFromTheNegotiatedList) {
  struct Case {
    const char* what;
    std::vector<AudioCodec> list;
    const char* send;  // payload name
    int send_pt;
    int red_pt;  // -1: redundancy off
    bool vad;
    bool dtmf;
  };
  // The cases run one after another on the same channel, so each must also clear what the previous
  // one set: redundancy at type 127 has to be off again after "0/8", and VAD has to go off after
  // the G722 case. Opus is passed over when another usable codec is listed and is sent when it is
  // the only one.
  const Case cases[] = {
      {"opus is never sent", {Codec(111, "opus", 48000, 2), Codec(0, "PCMU", 8000)}, "PCMU", 0, -1, false, false},
      {"opus alone, all the answer names, is sent", {Codec(111, "opus", 48000, 2)}, "opus", 111, -1, false, false},
      {"nothing usable falls back to PCMU", {Codec(98, "nonsense", 8000)}, "PCMU", 0, -1, false, false},
      {"red without parameters takes the second codec", {Red(nullptr), Codec(8, "PCMA", 8000)}, "PCMA", 8, 127,
       false, false},
      {"red naming one type twice", {Red("8/8"), Codec(8, "PCMA", 8000)}, "PCMA", 8, 127, false, false},
      {"red naming two types is skipped", {Red("0/8"), Codec(8, "PCMA", 8000)}, "PCMA", 8, -1, false, false},
      {"red naming no number is skipped", {Red("x/x"), Codec(8, "PCMA", 8000)}, "PCMA", 8, -1, false, false},
      {"comfort noise at the send rate switches VAD on",
       {Codec(9, "G722", 16000), Codec(105, "CN", 16000), Codec(126, "telephone-event", 8000)}, "G722", 9, -1, true,
       true},
      {"comfort noise at another rate leaves VAD off", {Codec(9, "G722", 16000), Codec(13, "CN", 8000)}, "G722", 9,
       -1, false, false},
      {"comfort noise at 48 kHz is skipped whole", {Codec(107, "CN", 48000), Codec(8, "PCMA", 8000)}, "PCMA", 8, -1,
       false, false},
      {"an unknown codec is skipped", {Codec(98, "nonsense", 8000), Codec(8, "PCMA", 8000)}, "PCMA", 8, -1, false,
       false},
      {"ISAC at 16 kHz", {Codec(103, "ISAC", 16000), Codec(0, "PCMU", 8000)}, "ISAC", 103, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(channel_->SetSendCodecs(c.list));
    ostra::CodecInst sent;
    ASSERT_EQ(0, engine_.voe()->codec()->GetSendCodec(ch(), sent));
    EXPECT_STRCASEEQ(c.send, sent.plname);
    EXPECT_EQ(c.send_pt, sent.pltype);
    // The channel keeps its own record of the send codec, and it must name the same codec as the
    // voice engine.
    ASSERT_NE(nullptr, channel_->send_codec());
    EXPECT_STRCASEEQ(c.send, channel_->send_codec()->plname);
    bool fec = false;
    int red_pt = -1;
    ASSERT_EQ(0, engine_.voe()->rtp()->GetFECStatus(ch(), fec, red_pt));
    // The voice engine reports redundancy as FEC. The payload type is compared only when it is on,
    // because -1 in the table just means off.
    EXPECT_EQ(c.red_pt != -1, fec);
    if (c.red_pt != -1) {
      EXPECT_EQ(c.red_pt, red_pt);
    }
    bool vad = false, dtx_off = false;
    ostra::VadModes mode;
    ASSERT_EQ(0, engine_.voe()->codec()->GetVADStatus(ch(), vad, mode, dtx_off));
    EXPECT_EQ(c.vad, vad);
    // DTMF is possible only when the list held telephone-event, and the events then use that
    // entry's payload type, here 126.
    EXPECT_EQ(c.dtmf, channel_->CanInsertDtmf());
    if (c.dtmf) {
      unsigned char pt = 0;
      ASSERT_EQ(0, engine_.voe()->dtmf()->GetSendTelephoneEventPayloadType(ch(), pt));
      EXPECT_EQ(126, pt);
    }
  }
  // A first codec that is not audio ends the choice with a refusal.
  EXPECT_FALSE(channel_->SetSendCodecs({Codec(126, "telephone-event", 8000), Codec(8, "PCMA", 8000)}));
}

// The table offers Opus with the two channels of its payload format, but a
// call's sound is mono: the encoder codes one channel, and every packet on
// the wire says so in its table of contents.
TEST_F(VoiceChannelTest, OpusIsEncodedMonoThoughTheTableOffersTwoChannels) {
  // The name is compared without regard to case, as elsewhere in these tests, so the check does
  // not depend on how the table spells it.
  const auto offered = std::find_if(engine_.codecs().begin(), engine_.codecs().end(),
                                    [](const AudioCodec& c) { return strcasecmp(c.name.c_str(), "opus") == 0; });
  ASSERT_NE(engine_.codecs().end(), offered);
  EXPECT_EQ(2, offered->channels) << "the offer keeps the table's row";

  ASSERT_TRUE(channel_->SetSendCodecs({Codec(111, "opus", 48000, 2)}));
  ostra::CodecInst sent;
  ASSERT_EQ(0, engine_.voe()->codec()->GetSendCodec(ch(), sent));
  EXPECT_STRCASEEQ("opus", sent.plname);
  EXPECT_EQ(1, sent.channels);
  EXPECT_EQ(1, channel_->send_codec()->channels);
  // A later bandwidth change keeps the channel count.
  ASSERT_TRUE(channel_->SetSendBandwidth(false, 40000));
  // The codec is read again from the voice engine, so a bandwidth change that brought back the two
  // channels of the offer would be noticed.
  ASSERT_EQ(0, engine_.voe()->codec()->GetSendCodec(ch(), sent));
  EXPECT_EQ(1, sent.channels);

  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(555)));
  ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  // The loop ends as soon as ten packets have arrived; the 30 seconds only bound a stalled run,
  // and the size check below then reports the shortfall. A steady clock keeps changes of the
  // system time out of it.
  constexpr size_t kPackets = 10;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (network_.rtp_count() < kPackets && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(channel_->SetSend(SEND_NOTHING));
  const std::vector<drell_base::Buffer> packets = network_.TakeRtp();
  ASSERT_GE(packets.size(), kPackets) << "the microphone's packets";
  constexpr uint8_t kTocStereo = 0x04;
  for (const drell_base::Buffer& packet : packets) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
    // The payload starts after the 12 fixed bytes and 4 more for each contributing source, counted
    // in the low four bits of byte 0: 0x80 gives 12, 0x82 gives 20. Header extensions are not
    // counted, so this test must not switch any on.
    const size_t header = 12 + 4 * (bytes[0] & 0x0f);
    // Guarantees that bytes[header] exists before it is read; a packet with no payload would fail
    // here.
    ASSERT_GT(packet.length(), header);
    // The mask removes the marker bit, which shares this byte with the payload type.
    EXPECT_EQ(111, bytes[1] & 0x7f);
    EXPECT_EQ(0, bytes[header] & kTocStereo) << "a stereo Opus frame";
  }
}

TEST_F(VoiceChannelTest, ReceivePayloadTypesAreSetOnceAndNeverRenumbered) {
  const std::vector<AudioCodec> codecs = {Codec(0, "PCMU", 8000), Codec(119, "opus", 48000, 2),
                                          Codec(100, "telephone-event", 8000)};
  ASSERT_TRUE(channel_->SetRecvCodecs(codecs));
  for (const AudioCodec& c : codecs) {
    ostra::CodecInst inst;
    // FindOstraCodec fills inst as the description of the codec, and GetRecPayloadType then looks
    // up the type registered for it on this channel.
    ASSERT_TRUE(engine_.FindOstraCodec(c, &inst)) << c.name;
    ASSERT_EQ(0, engine_.voe()->codec()->GetRecPayloadType(ch(), inst)) << c.name;
    EXPECT_EQ(c.id, inst.pltype) << c.name;
  }
  EXPECT_TRUE(channel_->SetRecvCodecs(codecs)) << "the same list again";
  EXPECT_TRUE(channel_->SetRecvCodecs({Codec(0, "PCMU", 8000)})) << "a subset adds nothing";
  // Only opus changes, from 119 to 120, while the other entries stay as registered, so the refusal
  // can come from nothing else.
  std::vector<AudioCodec> renumbered = codecs;
  renumbered[1].id = 120;
  EXPECT_FALSE(channel_->SetRecvCodecs(renumbered)) << "opus may not change its type";
  // One unknown codec fails the call, even with the known and already registered PCMU in front of
  // it.
  EXPECT_FALSE(channel_->SetRecvCodecs({Codec(0, "PCMU", 8000), Codec(98, "nonsense", 8000)}));
  // Playout paused for the change comes back.
  ASSERT_TRUE(channel_->SetPlayout(true));
  EXPECT_TRUE(channel_->SetRecvCodecs({Codec(8, "PCMA", 8000)}));
  EXPECT_TRUE(channel_->playout());
  // The failing path must restore playout as well; otherwise a bad list would leave the call
  // silent.
  EXPECT_FALSE(channel_->SetRecvCodecs({Codec(98, "nonsense", 8000)}));
  EXPECT_TRUE(channel_->playout());
}

TEST_F(VoiceChannelTest, OutsideConferenceModeAReceiveStreamOnlyNamesTheDefaultChannelsSsrc) {
  EXPECT_EQ(-1, channel_->GetReceiveChannelNum(77));
  // The stream opens no voice-engine channel of its own, so the count stays 0 while SSRC 77 now
  // leads to the default channel. Other SSRCs, such as 78, still give -1.
  ASSERT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(77)));
  EXPECT_EQ(0u, channel_->receive_channel_count());
  EXPECT_EQ(ch(), channel_->GetReceiveChannelNum(77));
  EXPECT_EQ(-1, channel_->GetReceiveChannelNum(78));
  EXPECT_TRUE(channel_->RemoveRecvStream(77));
}

TEST_F(VoiceChannelTest, ConferenceModeOpensOneVoiceEngineChannelPerRemoteSsrc) {
  // The order of the setup matters: conference mode, the receive codecs and the send stream come
  // before the receive streams, whose new channels are checked below for the codecs and for the
  // sender's SSRC 1000.
  AudioOptions conference;
  conference.conference_mode = true;
  ASSERT_TRUE(channel_->SetOptions(conference));
  ASSERT_TRUE(channel_->SetRecvCodecs({Codec(0, "PCMU", 8000), Codec(119, "opus", 48000, 2)}));
  ASSERT_TRUE(channel_->SetPlayout(true));
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(1000)));

  ASSERT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(11)));
  ASSERT_TRUE(channel_->AddRecvStream(StreamParams::CreateLegacy(12)));
  EXPECT_FALSE(channel_->AddRecvStream(StreamParams::CreateLegacy(11))) << "an SSRC once";
  // CreateLegacy gives one SSRC; adding a second makes a stream that a single receive channel
  // cannot represent.
  StreamParams two = StreamParams::CreateLegacy(13);
  two.ssrcs.push_back(14);
  EXPECT_FALSE(channel_->AddRecvStream(two)) << "one SSRC per stream";
  EXPECT_FALSE(channel_->AddRecvStream(StreamParams())) << "no SSRC";
  // The three refused streams must not leave a channel behind, so only 11 and 12 count.
  EXPECT_EQ(2u, channel_->receive_channel_count());

  const int c11 = channel_->GetReceiveChannelNum(11), c12 = channel_->GetReceiveChannelNum(12);
  EXPECT_NE(-1, c11);
  EXPECT_NE(-1, c12);
  EXPECT_NE(c11, c12);
  EXPECT_NE(ch(), c11);
  for (int c : {c11, c12}) {
    unsigned int ssrc = 0;
    ASSERT_EQ(0, engine_.voe()->rtp()->GetLocalSSRC(c, ssrc));
    EXPECT_EQ(1000u, ssrc) << "receive channels report with the sender's SSRC";
    ostra::CodecInst opus;
    ASSERT_TRUE(engine_.FindOstraCodec(Codec(119, "opus", 48000, 2), &opus));
    opus.rate = 0;  // copied at any rate
    ASSERT_EQ(0, engine_.voe()->codec()->GetRecPayloadType(c, opus));
    EXPECT_EQ(119, opus.pltype) << "the receive types are copied";
  }
  uint32_t ssrc = 0;
  // FindSsrc goes the other way, from channel number to SSRC. For a receive channel it gives the
  // remote SSRC, for the default channel the SSRC of the send stream.
  EXPECT_TRUE(channel_->FindSsrc(c12, &ssrc));
  EXPECT_EQ(12u, ssrc);
  EXPECT_TRUE(channel_->FindSsrc(ch(), &ssrc));
  EXPECT_EQ(1000u, ssrc);
  EXPECT_FALSE(channel_->FindSsrc(c12 + 40, &ssrc));
  int found = -1;
  // The engine searches its channels for the SSRC, and the direction decides which streams are
  // considered: 12 is found as a receiver and 1000 as a sender.
  EXPECT_TRUE(engine_.FindChannelNumFromSsrc(12, MPD_RX, &found));
  EXPECT_EQ(c12, found);
  EXPECT_TRUE(engine_.FindChannelNumFromSsrc(1000, MPD_TX, &found));
  EXPECT_EQ(ch(), found);
  EXPECT_FALSE(engine_.FindChannelNumFromSsrc(99, MPD_RX_AND_TX, &found));

  // A packet goes to the channel of its SSRC; an unknown or short one to the
  // default channel (the voice engine takes all of them).
  EXPECT_TRUE(channel_->RemoveRecvStream(11));
  EXPECT_EQ(-1, channel_->GetReceiveChannelNum(11));
  EXPECT_TRUE(channel_->RemoveRecvStream(11)) << "an unknown SSRC is no failure";
  EXPECT_TRUE(channel_->RemoveRecvStream(12));
  EXPECT_EQ(0u, channel_->receive_channel_count());
  // Removing the last receive stream does not switch playout off for the channel.
  EXPECT_TRUE(channel_->playout());
}

TEST_F(VoiceChannelTest, SendingWaitsForTheSendStreamAndStopsWithIt) {
  ASSERT_TRUE(channel_->SetSendCodecs({Codec(0, "PCMU", 8000)}));
  // SetSend succeeds without a stream, but send() reports what is really happening and not what
  // was asked for. The request is remembered and takes effect in AddSendStream below.
  EXPECT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  EXPECT_EQ(SEND_NOTHING, channel_->send()) << "only the desire, without a send stream";
  StreamParams sp = StreamParams::CreateLegacy(555);
  sp.cname = "cname-a";
  ASSERT_TRUE(channel_->AddSendStream(sp));
  EXPECT_EQ(SEND_MICROPHONE, channel_->send());
  unsigned int ssrc = 0;
  ASSERT_EQ(0, engine_.voe()->rtp()->GetLocalSSRC(ch(), ssrc));
  EXPECT_EQ(555u, ssrc);
  char cname[256] = {0};
  ASSERT_EQ(0, engine_.voe()->rtp()->GetRTCP_CNAME(ch(), cname));
  EXPECT_STREQ("cname-a", cname);
  EXPECT_FALSE(channel_->AddSendStream(StreamParams::CreateLegacy(556))) << "one send stream";
  // Removing an SSRC that is not the send stream fails and must not disturb the sending in
  // progress.
  EXPECT_FALSE(channel_->RemoveSendStream(556));
  EXPECT_EQ(SEND_MICROPHONE, channel_->send());
  // Mute: only the send SSRC or 0.
  EXPECT_TRUE(channel_->MuteStream(555, true));
  bool muted = false;
  ASSERT_EQ(0, engine_.voe()->volume()->GetInputMute(ch(), muted));
  EXPECT_TRUE(muted);
  EXPECT_TRUE(channel_->MuteStream(0, false));
  EXPECT_FALSE(channel_->MuteStream(9, true));
  // Channel options reach the engine while sending, as overrides.
  AudioOptions hpf;
  // The engine's own options leave the high-pass filter off, so it can only be on here through
  // this channel's options. That makes its return to off, once the stream is removed, a sign that
  // the overrides were withdrawn.
  hpf.highpass_filter = true;
  ASSERT_TRUE(channel_->SetOptions(hpf));
  EXPECT_TRUE(engine_.voe()->processing()->IsHighPassFilterEnabled());
  EXPECT_TRUE(channel_->RemoveSendStream(555));
  EXPECT_EQ(SEND_NOTHING, channel_->send());
  EXPECT_FALSE(engine_.voe()->processing()->IsHighPassFilterEnabled()) << "the overrides go with the sending";
  // The desire stays: a new send stream sends again.
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(557)));
  EXPECT_EQ(SEND_MICROPHONE, channel_->send());
  EXPECT_TRUE(channel_->SetSend(SEND_NOTHING));
  EXPECT_EQ(SEND_NOTHING, channel_->send());
}

TEST_F(VoiceChannelTest, RingbackNeedsAToneAndPlaysLocallyUntilTheFarEndIsHeard) {
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(1)));
  // Both uses of the ringback, local playing and sending, are refused until SetRingbackTone has
  // supplied the samples.
  EXPECT_FALSE(channel_->PlayRingbackTone(0, true, true)) << "no tone yet";
  EXPECT_FALSE(channel_->SetSend(SEND_RINGBACKTONE));
  std::vector<char> tone(16000 * 2, 0);  // a second of 16 kHz PCM
  // Fills in the high byte of each little-endian sample for a square wave of +/-0x1000. The sign
  // changes every 32 bytes, or 16 samples, which at 16 kHz makes 500 Hz.
  for (size_t i = 0; i < tone.size(); i += 2) tone[i + 1] = static_cast<char>((i / 32) % 2 ? 0x10 : -0x10);
  ASSERT_TRUE(channel_->SetRingbackTone(tone.data(), static_cast<int>(tone.size())));
  EXPECT_FALSE(channel_->PlayRingbackTone(42, true, true)) << "an unknown SSRC";
  ASSERT_TRUE(channel_->PlayRingbackTone(0, true, true));
  EXPECT_EQ(1, engine_.voe()->file()->IsPlayingFileLocally(ch()));
  // The far end's first packet ends the ringback.
  const uint8_t rtp[] = {0x80, 0, 0, 1, 0, 0, 0, 160, 0, 0, 0, 9, 0xFF, 0xFF};
  drell_base::Buffer packet(rtp, sizeof(rtp));
  channel_->OnPacketReceived(&packet);
  EXPECT_EQ(0, engine_.voe()->file()->IsPlayingFileLocally(ch()));
  // Started once more and then stopped by hand, since the earlier stop came from the packet and
  // did not test the false argument.
  ASSERT_TRUE(channel_->PlayRingbackTone(0, true, false));
  ASSERT_TRUE(channel_->PlayRingbackTone(0, false, false));
  EXPECT_EQ(0, engine_.voe()->file()->IsPlayingFileLocally(ch()));
  // Played into the send stream in place of the microphone.
  ASSERT_TRUE(channel_->SetSend(SEND_RINGBACKTONE));
  EXPECT_EQ(SEND_RINGBACKTONE, channel_->send());
  EXPECT_EQ(1, engine_.voe()->file()->IsPlayingFileAsMicrophone(ch()));
  // Changing the source while sending has to end the file that stands in for the microphone;
  // otherwise the tone would go on replacing the speaker's voice.
  ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  EXPECT_EQ(0, engine_.voe()->file()->IsPlayingFileAsMicrophone(ch()));
}

TEST_F(VoiceChannelTest, DtmfFollowsTheNegotiatedTelephoneEvent) {
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(31)));
  ASSERT_TRUE(channel_->SetSendCodecs({Codec(0, "PCMU", 8000)}));
  EXPECT_FALSE(channel_->CanInsertDtmf());
  // Event and SSRC are acceptable here, as the later cases show, so the refusal comes from the
  // missing telephone-event codec.
  EXPECT_FALSE(channel_->InsertDtmf(0, -1, 100, DF_SEND)) << "not allowed without telephone-event";
  ASSERT_TRUE(channel_->SetSendCodecs({Codec(0, "PCMU", 8000), Codec(126, "telephone-event", 8000)}));
  ASSERT_TRUE(channel_->SetSend(SEND_MICROPHONE));
  struct Case {
    uint32_t ssrc;
    int event, flags;
    bool ok;
  };
  // Negative events succeed even with the unknown SSRC 99, whereas a real event such as 5 is
  // refused for it. SSRC 0 and the send stream's own 31 both reach the default channel, and flags
  // of 0 are accepted too.
  for (const Case& c : {Case{0, -1, DF_SEND, true}, Case{0, -2, DF_SEND, true}, Case{99, -1, DF_SEND, true},
                        Case{99, 5, DF_SEND, false}, Case{0, 5, DF_SEND, true}, Case{31, 11, DF_SEND, true},
                        Case{0, 3, 0, true}})
    EXPECT_EQ(c.ok, channel_->InsertDtmf(c.ssrc, c.event, 100, c.flags)) << c.ssrc << " " << c.event;
}

TEST_F(VoiceChannelTest, HeaderExtensionsAndBandwidth) {
  using Ext = std::vector<RtpHeaderExtension>;
  struct Case {
    Ext ext;
    bool ok;
  };
  // For sending, the audio level extension takes ids from 1 to 255, so 0 and 256 are refused. An
  // unknown URI is passed over whatever its id, and an empty list is fine. The receiving side
  // accepts all of these lists, including the ids that sending refuses.
  for (const Case& c : {Case{{}, true}, Case{{{kRtpAudioLevelHeaderExtension, 1}}, true},
                        Case{{{kRtpAudioLevelHeaderExtension, 255}}, true},
                        Case{{{kRtpAudioLevelHeaderExtension, 0}}, false},
                        Case{{{kRtpAudioLevelHeaderExtension, 256}}, false}, Case{{{"urn:other", 0}}, true}}) {
    EXPECT_EQ(c.ok, channel_->SetSendRtpHeaderExtensions(c.ext));
    EXPECT_TRUE(channel_->SetRecvRtpHeaderExtensions(c.ext));
  }
  EXPECT_FALSE(channel_->SetSendBandwidth(true, 0)) << "no send codec yet";
  ASSERT_TRUE(channel_->SetSendCodecs({Codec(0, "PCMU", 8000)}));
  // With the first argument true, the 1000 is no limit for PCMU, and a fixed value of 0 is
  // accepted as well. Only a fixed, positive value below the codec's rate is refused.
  EXPECT_TRUE(channel_->SetSendBandwidth(true, 1000));
  EXPECT_TRUE(channel_->SetSendBandwidth(false, 0));
  EXPECT_TRUE(channel_->SetSendBandwidth(false, 64000)) << "PCMU's rate fits";
  EXPECT_FALSE(channel_->SetSendBandwidth(false, 32000)) << "PCMU cannot go below 64 kbit/s";
  // The refused 32000 must leave the codec as it was.
  EXPECT_EQ(64000, channel_->send_codec()->rate);
  ASSERT_TRUE(channel_->SetSendCodecs({Codec(103, "ISAC", 16000)}));
  EXPECT_TRUE(channel_->SetSendBandwidth(false, 20000));
  EXPECT_EQ(20000, channel_->send_codec()->rate) << "a multi-rate codec takes the rate";
}

TEST_F(VoiceChannelTest, HandsOutRtpWithItsSequenceNumberAndRtcpThroughTheInterface) {
  // Twelve header bytes with sequence number 0x1234 and three bytes of payload. SendPacket returns
  // the number of bytes it passed on, here 15.
  const uint8_t rtp[] = {0x80, 0, 0x12, 0x34, 0, 0, 0, 160, 0, 0, 0, 9, 1, 2, 3};
  EXPECT_EQ(static_cast<int>(sizeof(rtp)), channel_->SendPacket(ch(), rtp, sizeof(rtp)));
  // Eleven bytes is one short of the smallest RTP header. The packet is dropped before it reaches
  // the interface, which is why only one is found there below.
  EXPECT_EQ(-1, channel_->SendPacket(ch(), rtp, 11)) << "shorter than a header";
  const uint8_t rtcp[] = {0x80, 200, 0, 1, 0, 0, 0, 9};
  EXPECT_EQ(static_cast<int>(sizeof(rtcp)), channel_->SendRTCPPacket(ch(), rtcp, sizeof(rtcp)));
  std::vector<drell_base::Buffer> sent = network_.TakeRtp();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(sizeof(rtp), sent[0].length());
  EXPECT_EQ(2048u, sent[0].capacity()) << "room to protect in place";
  // A failure of the interface must come back as -1 for both kinds of packet, so the voice engine
  // does not count them as sent.
  network_.set_fail_sends(true);
  EXPECT_EQ(-1, channel_->SendPacket(ch(), rtp, sizeof(rtp)));
  EXPECT_EQ(-1, channel_->SendRTCPPacket(ch(), rtcp, sizeof(rtcp)));
  // Failing sends are switched off again below, so that the remaining -1 results can only come
  // from the missing interface.
  channel_->SetInterface(nullptr);
  network_.set_fail_sends(false);
  EXPECT_EQ(-1, channel_->SendPacket(ch(), rtp, sizeof(rtp)));
  EXPECT_EQ(-1, channel_->SendRTCPPacket(ch(), rtcp, sizeof(rtcp)));
}

TEST_F(VoiceChannelTest, OutputScalingIsRefusedByThisVoiceEngine) {
  // The voice engine does not scale channels, so both directions fail at
  // its first call; an unknown SSRC fails before.
  EXPECT_FALSE(channel_->SetOutputScaling(0, 0.5, 0.25));
  EXPECT_FALSE(channel_->SetOutputScaling(42, 1.0, 1.0));
  double l = 0, r = 0;
  // The query is refused for a null output pointer and for an SSRC that no channel has.
  EXPECT_FALSE(channel_->GetOutputScaling(0, nullptr, &r));
  EXPECT_FALSE(channel_->GetOutputScaling(42, &l, &r));
}

TEST(OstraVoiceEngineChannels, NoChannelWithoutAVoiceEngineChannelOrItsTransport) {
  test::SyntheticDevices devices;
  OstraVoiceEngine engine;
  EXPECT_EQ(nullptr, engine.CreateChannel()) << "not initialized: no voice-engine channel";
  ASSERT_TRUE(engine.Init());
  // Stands between the voice engine and its real network interface and refuses the transport while
  // refuse is set, which is its state at the start. ReplaceNetwork returns the previous interface,
  // which must be kept so that it can be put back.
  test::RefusingNetwork refusing(engine.voe()->network());
  ostra::VoENetwork* real = engine.voe()->ReplaceNetwork(&refusing);
  EXPECT_EQ(nullptr, engine.CreateChannel()) << "the transport was refused";
  // The refused channel was taken back from the voice engine and the engine.
  ostra::CodecInst inst;
  // The refused channel would have been number 0, the first on this engine. The -1 shows that the
  // voice engine no longer has it, and the failed lookup below shows that the engine dropped its
  // entry too.
  EXPECT_EQ(-1, engine.voe()->codec()->GetSendCodec(0, inst));
  OstraVoiceMediaChannel* owner = nullptr;
  uint32_t ssrc = 0;
  EXPECT_FALSE(engine.FindChannelAndSsrc(0, &owner, &ssrc));

  // In conference mode a refused transport fails the receive stream.
  refusing.refuse = false;
  // Creation has to succeed this time, so the refusal is lifted first and set again only for the
  // receive stream.
  std::unique_ptr<VoiceMediaChannel> channel(engine.CreateChannel());
  ASSERT_NE(nullptr, channel);
  AudioOptions conference;
  conference.conference_mode = true;
  ASSERT_TRUE(channel->SetOptions(conference));
  refusing.refuse = true;
  EXPECT_FALSE(channel->AddRecvStream(StreamParams::CreateLegacy(5)));
  refusing.refuse = false;
  // The same SSRC is accepted on the second try. Conference mode refuses a duplicate, so this also
  // proves that the failed attempt left no entry behind.
  EXPECT_TRUE(channel->AddRecvStream(StreamParams::CreateLegacy(5)));
  channel.reset();
  // The real interface must be back before the test ends: refusing was declared after the engine
  // and is destroyed first, so the engine would otherwise be left with a dangling pointer.
  engine.voe()->ReplaceNetwork(real);
  engine.Terminate();
}

}  // namespace
}  // namespace corvid
