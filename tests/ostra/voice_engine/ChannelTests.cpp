/*
 * Drives voice-engine channels from outside and checks what comes out. Audio takes one path:
 * Capture feeds a 10 ms block to the sending engine, its channel encodes and sends RTP through a
 * LoopTransport or loopback sockets, and Playout on the receiving engine returns the decoded
 * block. Tones are judged by their energy at chosen frequencies, packets by their count and header
 * bytes, and refused calls by a result of -1 plus the code left in the engine's statistics_. A
 * transport and, on the receiving side, StartReceiving and StartPlayout have to be in place before
 * StartSend, or the first packets have nowhere to go.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/ostra/voice_engine/VoiceEngineTestSupport.h"

namespace voetest {
namespace {

using ostra::AudioFrame;
using ostra::CodecInst;

// Energy at the tone against the energy at other frequencies of the block.
double ToneToRestDb(const std::vector<int16_t>& x, double freq, int rate) {
  const double tone = Goertzel(x, freq, rate);
  // Starting at 1 rather than 0 keeps the division defined for a block of pure silence.
  double rest = 1;
  for (double f : {300.0, 500.0, 1700.0, 2500.0, 3100.0}) {
    // A probe within 100 Hz of the tone would count the tone itself as rest. For a 1000 Hz tone
    // all five probes are summed.
    if (std::abs(f - freq) > 100) rest += Goertzel(x, f, rate);
  }
  // A result of 20 dB means the tone holds 100 times the summed energy of the probes, and 15 dB
  // about 32 times.
  return 10 * std::log10(tone / rest);
}

// The transports outlive both engines: the process threads send RTCP through
// them until the channels are gone. The near engine goes first, so nothing is
// handed to a far channel that no longer exists.
class ChannelTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order of declaration: engine_, then far, then the transports.
  // Moving a transport below an engine would break the lifetime rule above.
  LoopTransport transport;
  LoopTransport back;
  // Only offered to a channel that has to refuse it, so it never carries a packet.
  LoopTransport unused;
  LoopTransport t;
  Engine far{1};
  Engine engine_;
};

TEST_F(ChannelTest, AfterInitTheSendCodecIsMonoPcmu) {
  Channel* ch = engine_.NewChannel();
  ASSERT_NE(nullptr, ch);
  CodecInst codec;
  ASSERT_EQ(0, ch->GetSendCodec(codec));
  EXPECT_STREQ("PCMU", codec.plname);
  EXPECT_EQ(0, codec.pltype);
  EXPECT_EQ(1, codec.channels);
  unsigned char pt = 0;
  // pt starts at 0, so the 106 can only have been written by this call.
  ch->GetSendTelephoneEventPayloadType(pt);
  EXPECT_EQ(106, pt);
  EXPECT_EQ(0, ch->StopSend()) << "not sending: nothing to stop";
}

TEST_F(ChannelTest, ToneTravelsThroughAnExternalTransport) {
  Channel* a = engine_.NewChannel();
  Channel* b = far.NewChannel();
  ASSERT_TRUE(SendOneWay(a, b, transport, back));

  std::vector<int16_t> heard;
  for (int block = 0; block < 100; ++block) {
    engine_.Capture(ToneBlock(16000, block, 1000), 16000);
    AudioFrame out;
    ASSERT_EQ(0, far.Playout(16000, 1, out));
    ASSERT_EQ(160, out.samples_per_channel_);
    // The first 400 ms are left out, so the start-up of the stream does not count against the
    // tone. The 60 blocks kept make 9600 samples.
    if (block >= 40) heard.insert(heard.end(), out.data_, out.data_ + out.samples_per_channel_);
  }
  // 100 blocks of 10 ms are one second, which is 50 packets of 20 ms; the bound leaves room for a
  // few fewer.
  EXPECT_GE(transport.RtpCount(), 45u) << "PCMU sends one packet per 20 ms";
  EXPECT_GT(ToneToRestDb(heard, 1000, 16000), 20.0);
  unsigned int remoteSsrc = 0, localSsrc = 0;
  b->GetRemoteSSRC(remoteSsrc);
  a->GetLocalSSRC(localSsrc);
  // The receiver learns the remote SSRC from the packets' headers, so equality shows that they
  // arrived from this sender.
  EXPECT_EQ(localSsrc, remoteSsrc);
}

// Finds an even port whose successor is free as well, for RTP and RTCP. If the kernel offers 40001
// it is skipped as odd; if it offers 40002, a second socket tries 40003 and 40002 is returned when
// that works. The pair is probed and not reserved, since both sockets are closed before the
// return. After 50 attempts without a pair the result is 0.
uint16_t FreeUdpPortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // The port is still zero here, which asks the kernel to pick a free one; getsockname then
    // tells which it was.
    bind(s, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    close(s);
    // RTP takes the even port of a pair by convention, and the upper limit keeps port + 1 well
    // inside 16 bits.
    if (port % 2 != 0 || port > 65000) continue;
    int t = socket(AF_INET, SOCK_DGRAM, 0);
    a.sin_port = htons(port + 1);
    const bool free = bind(t, reinterpret_cast<sockaddr*>(&a), len) == 0;
    close(t);
    if (free) return port;
  }
  return 0;
}

TEST_F(ChannelTest, ToneTravelsOverTheSocketTransportOnLoopback) {
  Channel* a = engine_.NewChannel();
  Channel* b = far.NewChannel();
  const uint16_t portA = FreeUdpPortPair();
  const uint16_t portB = FreeUdpPortPair();
  ASSERT_NE(0, portA);
  ASSERT_NE(0, portB);
  // An RTCP port of 0 means the one after the RTP port, as the check of portB + 1 below confirms.
  ASSERT_EQ(0, a->SetLocalReceiver(portA, 0, "127.0.0.1", nullptr));
  ASSERT_EQ(0, a->SetSendDestination(portB, "127.0.0.1", -1, 0));
  ASSERT_EQ(0, b->SetLocalReceiver(portB, 0, "127.0.0.1", nullptr));
  ASSERT_EQ(0, b->SetSendDestination(portA, "127.0.0.1", -1, 0));
  int port = 0, rtcpPort = 0;
  char ip[64];
  ASSERT_EQ(0, b->GetLocalReceiver(port, rtcpPort, ip));
  EXPECT_EQ(portB, port);
  EXPECT_EQ(portB + 1, rtcpPort);
  ASSERT_EQ(0, b->StartReceiving());
  ASSERT_EQ(0, b->StartPlayout());
  ASSERT_EQ(0, a->StartSend());

  // The two kinds of transport exclude each other: once sockets are configured, an external
  // transport is refused, and in the next test the reverse holds.
  EXPECT_EQ(-1, a->RegisterExternalTransport(unused)) << "its sockets are set up";
  EXPECT_EQ(8106, engine_.statistics_.LastError());

  std::vector<int16_t> heard;
  const auto start = std::chrono::steady_clock::now();
  for (int block = 0; block < 100; ++block) {
    engine_.Capture(ToneBlock(16000, block, 1000), 16000);
    // Packets pass through the kernel here, so the loop has to keep real time for them to arrive
    // before they are played. Each deadline is counted from the start, 10 ms for block 0 and 1000
    // ms for block 99, so a late wake-up does not add up over the run.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (block + 1)));
    AudioFrame out;
    ASSERT_EQ(0, far.Playout(16000, 1, out));
    if (block >= 50) heard.insert(heard.end(), out.data_, out.data_ + out.samples_per_channel_);
  }
  EXPECT_GT(ToneToRestDb(heard, 1000, 16000), 20.0);
  int srcRtp = 0, srcRtcp = 0;
  char srcIp[64] = {0};
  ASSERT_EQ(0, b->GetSourceInfo(srcRtp, srcRtcp, srcIp));
  // The sender uses its receive socket for sending too, so the source port seen here is its local
  // one.
  EXPECT_EQ(portA, srcRtp);
  EXPECT_STREQ("127.0.0.1", srcIp);
}

TEST_F(ChannelTest, ExternalTransportRegistration) {
  Channel* ch = engine_.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  EXPECT_TRUE(ch->ExternalTransport());
  // Even the transport that is already registered is refused a second time; it has to be
  // deregistered first.
  EXPECT_EQ(-1, ch->RegisterExternalTransport(t));
  EXPECT_EQ(8088, engine_.statistics_.LastError());
  EXPECT_EQ(-1, ch->SetLocalReceiver(5000, 0, nullptr, nullptr));
  EXPECT_EQ(8029, engine_.statistics_.LastError());
  ASSERT_EQ(0, ch->DeRegisterExternalTransport());
  EXPECT_FALSE(ch->ExternalTransport());
  // Deregistering with nothing registered returns success but still records 8088. The code
  // recorded before it was 8029, so the check below cannot pass on an old value.
  EXPECT_EQ(0, ch->DeRegisterExternalTransport());
  EXPECT_EQ(8088, engine_.statistics_.LastError());
  EXPECT_EQ(-1, ch->StartReceiving()) << "the socket transport needs a local receiver";
  EXPECT_EQ(8101, engine_.statistics_.LastError());
}

TEST_F(ChannelTest, ExtraPacketRewritesTheNextHeaderOnce) {
  Channel* ch = engine_.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  const char payload[] = "abcd";
  EXPECT_EQ(-1, ch->InsertExtraRTPPacket(13, true, payload, 4)) << "not sending";
  EXPECT_EQ(8027, engine_.statistics_.LastError());
  ASSERT_EQ(0, ch->StartSend());
  // The payload type field of an RTP header has 7 bits, so 128 is the first value that does not
  // fit.
  EXPECT_EQ(-1, ch->InsertExtraRTPPacket(128, true, payload, 4));
  EXPECT_EQ(8009, engine_.statistics_.LastError());
  EXPECT_EQ(-1, ch->InsertExtraRTPPacket(13, true, nullptr, 4));
  // Four blocks make two ordinary PCMU packets, so the extra one is inserted into a running
  // stream.
  for (int block = 0; block < 4; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  ASSERT_EQ(0, ch->InsertExtraRTPPacket(13, true, payload, 4));
  std::vector<uint8_t> extra = t.LastRtp();
  // 12 bytes of fixed RTP header plus the 4 payload bytes; the assertion also guards the indexing
  // below.
  ASSERT_GE(extra.size(), 16u);
  // The second header byte is the marker bit 0x80 joined with payload type 13, which is 0x0D.
  EXPECT_EQ(0x8D, extra[1]);
  EXPECT_EQ(0, std::memcmp(payload, &extra[12], 4));
  // Two more blocks complete one normal packet, whose payload type must be 0 again. The mask drops
  // the marker bit, which does not matter here.
  for (int block = 4; block < 6; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  EXPECT_EQ(0x00, t.LastRtp()[1] & 0x7f) << "back to PCMU";
}

// Reports a length of 0 from encrypt, which the channel has to treat as a failure. The other three
// directions copy the packet unchanged, so receiving still works with it.
class ZeroEncryption : public ostra::Encryption {
 public:
  void encrypt(int, unsigned char*, unsigned char*, int, int* out, int) override { *out = 0; }
  // Copies n bytes without looking at the capacity it is told, so the caller must have made sure
  // beforehand that they fit.
  void decrypt(int, unsigned char* in, unsigned char* out, int n, int* outLen, int) override {
    std::memcpy(out, in, n);
    *outLen = n;
  }
  void encrypt_rtcp(int, unsigned char* in, unsigned char* out, int n, int* outLen, int) override {
    std::memcpy(out, in, n);
    *outLen = n;
  }
  void decrypt_rtcp(int, unsigned char* in, unsigned char* out, int n, int* outLen, int) override {
    std::memcpy(out, in, n);
    *outLen = n;
  }
};

TEST_F(ChannelTest, FailedEncryptionSendsNothing) {
  Channel* ch = engine_.NewChannel();
  ZeroEncryption enc;
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  ASSERT_EQ(0, ch->RegisterExternalEncryption(enc));
  EXPECT_EQ(-1, ch->RegisterExternalEncryption(enc));
  ASSERT_EQ(0, ch->StartSend());
  // 0x80 in the first byte is RTP version 2 with no padding, extension or contributing sources.
  uint8_t packet[20] = {0x80, 0};
  EXPECT_EQ(-1, ch->SendPacket(0, packet, sizeof(packet)));
  EXPECT_EQ(9027, engine_.statistics_.LastError());
  // A failed encryption must not fall back to sending the packet in the clear.
  EXPECT_EQ(0u, t.RtpCount());
  // The cipher is a local that dies before engine_, so the channel has to let go of it first. The
  // same packet then goes out, and SendPacket returns its 20 bytes.
  ASSERT_EQ(0, ch->DeRegisterExternalEncryption());
  EXPECT_EQ(static_cast<int>(sizeof(packet)), ch->SendPacket(0, packet, sizeof(packet)));
}

TEST_F(ChannelTest, SendOnHoldKeepsTheTimeLine) {
  Channel* ch = engine_.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  ASSERT_EQ(0, ch->StartSend());
  for (int block = 0; block < 4; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  ASSERT_EQ(2u, t.RtpCount());
  // Reads the RTP timestamp, bytes 4 to 7 in network order. The first byte is widened to unsigned
  // before the shift, because a value of 0x80 or more shifted by 24 would overflow an int.
  auto ts = [](const std::vector<uint8_t>& p) {
    return (static_cast<uint32_t>(p[4]) << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
  };
  const uint32_t before = ts(t.LastRtp());
  ASSERT_EQ(0, ch->SetOnHoldStatus(true, ostra::kHoldSendOnly));
  bool enabled = false;
  // Set to a different mode beforehand, so the check below passes only if the getter writes it.
  ostra::OnHoldModes mode = ostra::kHoldSendAndPlay;
  ch->GetOnHoldStatus(enabled, mode);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(ostra::kHoldSendOnly, mode);
  for (int block = 4; block < 14; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  EXPECT_EQ(2u, t.RtpCount()) << "nothing is sent on hold";
  ASSERT_EQ(0, ch->SetOnHoldStatus(false, ostra::kHoldSendOnly));
  // Blocks 2 and 3 made the last packet before the hold, and blocks 14 and 15 make the next one.
  // The timestamp thus moves on by 14 - 2 = 12 blocks of 80 samples, 960 on PCMU's 8 kHz clock.
  // The sum is unsigned, so it still holds if the timestamp wraps.
  for (int block = 14; block < 16; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  ASSERT_EQ(3u, t.RtpCount());
  // 12 blocks of 80 samples later than the last packet before the hold.
  EXPECT_EQ(before + 12 * 80, ts(t.LastRtp()));
}

TEST_F(ChannelTest, AFailedCaptureBlockIsNotSentAgain) {
  Channel* ch = engine_.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  ASSERT_EQ(0, ch->StartSend());
  for (int block = 0; block < 4; ++block) ASSERT_EQ(0, engine_.Capture(ToneBlock(16000, block, 500), 16000));
  ASSERT_EQ(2u, t.RtpCount());
  // A device rate the resampler cannot convert: the block cannot be built.
  const std::vector<int16_t> odd(123, 1000);
  // 123 samples at 12300 Hz are a proper 10 ms block, so only the rate is at fault. If the last
  // good block were encoded again in place of the failed ones, these six would yield three more
  // packets.
  for (int block = 0; block < 6; ++block) EXPECT_EQ(-1, engine_.Capture(odd, 12300));
  EXPECT_EQ(2u, t.RtpCount()) << "no packet from a block that was never captured";
}

TEST_F(ChannelTest, PanAndScalingOnPlayout) {
  Channel* a = engine_.NewChannel();
  Channel* b = far.NewChannel();
  ASSERT_TRUE(SendOneWay(a, b, transport, back));
  ASSERT_EQ(0, b->SetOutputVolumePan(1.0f, 0.0f));
  ASSERT_EQ(0, b->SetChannelOutputVolumeScaling(8.0f));
  int16_t peakLeft = 0, peakRight = 0;
  for (int block = 0; block < 60; ++block) {
    // An amplitude of 12000 times 8 is 96000, far beyond 16 bits, so the playout has to clamp it.
    engine_.Capture(ToneBlock(16000, block, 1000, 12000), 16000);
    AudioFrame out;
    far.Playout(16000, 2, out);
    if (block < 30) continue;
    for (int i = 0; i < out.samples_per_channel_; ++i) {
      // Stereo samples are interleaved, left at 2 * i and right at 2 * i + 1. A sample of -32768
      // turns negative again in the cast and is passed over by max, so the peak cannot exceed
      // 32767.
      peakLeft = std::max<int16_t>(peakLeft, static_cast<int16_t>(std::abs(out.data_[2 * i])));
      peakRight = std::max<int16_t>(peakRight, static_cast<int16_t>(std::abs(out.data_[2 * i + 1])));
    }
  }
  EXPECT_EQ(0, peakRight) << "right panned away";
  EXPECT_EQ(32767, peakLeft) << "eight times the tone saturates instead of wrapping";
  uint32_t level = 0;
  b->GetSpeechOutputLevel(level);
  EXPECT_EQ(9u, level);
}

TEST_F(ChannelTest, InbandDtmfReplacesTheMicrophoneAndSpacesEvents) {
  Channel* a = engine_.NewChannel();
  Channel* b = far.NewChannel();
  ASSERT_TRUE(SendOneWay(a, b, transport, back));
  // Silence first, so the stream is already flowing when the events are queued.
  for (int block = 0; block < 30; ++block) {
    engine_.Capture(std::vector<int16_t>(160, 0), 16000);
    AudioFrame out;
    far.Playout(8000, 1, out);
  }
  // Both events are queued at once without waiting, so the spacing measured below is the channel's
  // own doing.
  ASSERT_EQ(0, a->SendTelephoneEventInband(1, 100, 0, false));
  ASSERT_EQ(0, a->SendTelephoneEventInband(9, 100, 0, false));
  // Per output block: which event sounds (1: 697+1209, 9: 852+1477, 0: none).
  std::vector<int> heard;
  for (int block = 0; block < 60; ++block) {
    // A 400 Hz tone plays into the microphone throughout. If it were mixed with an event instead
    // of being replaced, the block would not be counted as that event.
    engine_.Capture(ToneBlock(16000, block, 400, 3000), 16000);
    AudioFrame out;
    far.Playout(8000, 1, out);
    const std::vector<int16_t> x(out.data_, out.data_ + out.samples_per_channel_);
    const double e1 = Goertzel(x, 697, 8000) + Goertzel(x, 1209, 8000);
    const double e9 = Goertzel(x, 852, 8000) + Goertzel(x, 1477, 8000);
    const double mic = Goertzel(x, 400, 8000);
    // An event is recognised only when its two frequencies together hold more than ten times the
    // energy of everything else measured. A block that is half event and half microphone may
    // therefore count as 0, which is why the limits below have some slack.
    heard.push_back(e1 > 10 * (e9 + mic) ? 1 : e9 > 10 * (e1 + mic) ? 9 : 0);
  }
  const auto first1 = std::find(heard.begin(), heard.end(), 1);
  ASSERT_NE(heard.end(), first1);
  // The first silent or microphone block after event 1, so one past its end: last1 - first1 is its
  // length in blocks of 10 ms.
  const auto last1 = std::find(first1, heard.end(), 0);
  const auto first9 = std::find(heard.begin(), heard.end(), 9);
  ASSERT_NE(heard.end(), first9);
  EXPECT_NEAR(10, last1 - first1, 2) << "100 ms of the first event, the microphone replaced";
  EXPECT_GE(first9 - last1, 9) << "the second starts only 100 ms after the first ended";
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

// The tone through every kind of voice codec, each with its own RTP clock.
TEST_F(ChannelTest, ToneTravelsWithEachSendCodec) {
  struct Case {
    const char* name;
    int rate;
    int channels;
  };
  // Opus is always declared as 48000 Hz with two channels in RTP, whatever it carries; here the
  // captured and played audio stays mono at 16 kHz.
  const Case cases[] = {{"PCMA", 8000, 1}, {"G722", 16000, 1}, {"opus", 48000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New engines for each codec, so neither the receiver's state nor its packet count carries
    // over.
    Engine near(10);
    Engine farEnd(11);
    LoopTransport toFar;
    LoopTransport toNear;
    Channel* a = near.NewChannel();
    Channel* b = farEnd.NewChannel();
    toFar.peer = b;
    ASSERT_EQ(0, a->RegisterExternalTransport(toFar));
    ASSERT_EQ(0, b->RegisterExternalTransport(toNear));
    CodecInst codec;
    ASSERT_EQ(0, ostra::AudioCodingModule::Codec(c.name, codec, c.rate, c.channels));
    ASSERT_EQ(0, a->SetSendCodec(codec));
    ASSERT_EQ(0, b->StartReceiving());
    ASSERT_EQ(0, b->StartPlayout());
    ASSERT_EQ(0, a->StartSend());
    std::vector<int16_t> heard;
    for (int block = 0; block < 150; ++block) {
      near.Capture(ToneBlock(16000, block, 1000), 16000);
      AudioFrame out;
      ASSERT_EQ(0, farEnd.Playout(16000, 1, out));
      if (block >= 80) heard.insert(heard.end(), out.data_, out.data_ + out.samples_per_channel_);
    }
    // The bound is loose because packet lengths differ by codec: 1.5 s gives 75 packets of 20 ms,
    // but only 25 of 60 ms.
    EXPECT_GT(toFar.RtpCount(), 20u);
    EXPECT_GT(ToneToRestDb(heard, 1000, 16000), 15.0);
    CodecInst received;
    ASSERT_EQ(0, b->GetRecCodec(received));
    EXPECT_STREQ(c.name, received.plname);
    // These transports are declared after the engines and so are destroyed before them, unlike
    // those of the fixture. The channels have to be stopped and detached here, while the
    // transports still exist.
    a->StopSend();
    b->StopPlayout();
    b->StopReceiving();
    b->DeRegisterExternalTransport();
    a->DeRegisterExternalTransport();
  }
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

// The audio-level header extension carries the level estimator's RMS.
TEST_F(ChannelTest, AudioLevelExtensionCarriesTheLevel) {
  Channel* ch = engine_.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  ASSERT_EQ(0, ch->SetRTPAudioLevelIndicationStatus(true, 1));
  bool enabled = false;
  unsigned char id = 0;
  ASSERT_EQ(0, ch->GetRTPAudioLevelIndicationStatus(enabled, id));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(1, id);
  ASSERT_EQ(0, ch->StartSend());
  // Returns the level, or -1 if the packet lacks the extension. The X bit (0x10) announces it, it
  // starts after the 12 fixed bytes and 4 for each contributing source, and 0xBEDE marks the
  // one-byte element form. Without contributing sources, at is 12, the element's id sits in the
  // high half of byte 16 and the level in the low 7 bits of byte 17; the top bit there is the
  // voice flag.
  auto levelOf = [](const std::vector<uint8_t>& p) -> int {
    if (p.size() < 20 || !(p[0] & 0x10)) return -1;
    const size_t at = 12 + 4 * (p[0] & 0x0f);
    if (p[at] != 0xBE || p[at + 1] != 0xDE) return -1;
    if ((p[at + 4] >> 4) != 1) return -1;
    return p[at + 5] & 0x7f;
  };
  for (int block = 0; block < 4; ++block) engine_.Capture(std::vector<int16_t>(160, 0), 16000);
  // The level is stated in dB below overload, so larger numbers are quieter and 127 is the
  // quietest the field can hold.
  EXPECT_EQ(127, levelOf(t.LastRtp())) << "silence";
  for (int block = 0; block < 4; ++block) engine_.Capture(ToneBlock(16000, block, 1000, 32000), 16000);
  const int loud = levelOf(t.LastRtp());
  // Also rules out the -1 of a missing extension. A sine of amplitude 32000 has an RMS of about
  // 22627, some 3 dB below 32768, so a value near 3 is expected.
  EXPECT_GE(loud, 0);
  EXPECT_LE(loud, 6) << "a near full-scale tone is a few dB below overload";
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

// Two remote talkers into one engine: the output mixer plays both.
TEST_F(ChannelTest, TwoTalkersAreMixedForThePlayout) {
  LoopTransport second;  // outlives the engine whose channel sends through it
  Engine other(2);
  Channel* a1 = engine_.NewChannel();
  Channel* a2 = other.NewChannel();
  Channel* b1 = far.NewChannel();
  Channel* b2 = far.NewChannel();
  transport.peer = b1;
  second.peer = b2;
  ASSERT_EQ(0, a1->RegisterExternalTransport(transport));
  ASSERT_EQ(0, a2->RegisterExternalTransport(second));
  for (Channel* b : {b1, b2}) {
    ASSERT_EQ(0, b->RegisterExternalTransport(back));
    ASSERT_EQ(0, b->StartReceiving());
    ASSERT_EQ(0, b->StartPlayout());
  }
  ASSERT_EQ(0, a1->StartSend());
  ASSERT_EQ(0, a2->StartSend());
  std::vector<int16_t> heard;
  for (int block = 0; block < 100; ++block) {
    // Two talkers of amplitude 6000 add up to at most 12000, so the sum does not clip and both
    // tones stay undistorted.
    engine_.Capture(ToneBlock(16000, block, 700, 6000), 16000);
    other.Capture(ToneBlock(16000, block, 1300, 6000), 16000);
    AudioFrame out;
    ASSERT_EQ(0, far.Playout(16000, 1, out));
    if (block >= 40) heard.insert(heard.end(), out.data_, out.data_ + out.samples_per_channel_);
  }
  const double p700 = Goertzel(heard, 700, 16000);
  const double p1300 = Goertzel(heard, 1300, 16000);
  // Neither talker sounds at 2200 Hz, so it stands for the noise floor; the 1 keeps the floor
  // above zero.
  const double noise = Goertzel(heard, 2200, 16000) + 1;
  EXPECT_GT(p700, 100 * noise);
  EXPECT_GT(p1300, 100 * noise);
  EXPECT_NEAR(10 * std::log10(p700 / p1300), 0.0, 3.0) << "both at the same level";
  for (Channel* b : {b1, b2}) {
    b->StopPlayout();
    b->DeRegisterExternalTransport();
  }
  a2->DeRegisterExternalTransport();
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

// The decryption scratch buffer holds 1500 bytes: a longer packet is dropped
// rather than written past it.
TEST_F(ChannelTest, OversizedPacketIsNotDecryptedPastTheBuffer) {
  Channel* ch = engine_.NewChannel();
  ZeroEncryption copying;  // decrypt copies the packet as it is
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  ASSERT_EQ(0, ch->RegisterExternalEncryption(copying));
  ASSERT_EQ(0, ch->StartReceiving());
  ASSERT_EQ(0, ch->StartPlayout());
  // 100 bytes more than the buffer. The cipher ignores the capacity it is told, so the length must
  // be checked before decrypt is called at all.
  std::vector<int8_t> big(1600, 0);
  big[0] = static_cast<int8_t>(0x80);
  ch->ReceivedRTPPacket(big.data(), static_cast<int32_t>(big.size()));
  ch->ReceivedRTCPPacket(big.data(), static_cast<int32_t>(big.size()));
  // Starts at 1 so that the 0 expected below has to be written by the call.
  unsigned int ssrc = 1;
  ch->GetRemoteSSRC(ssrc);
  EXPECT_EQ(0u, ssrc) << "nothing reached the RTP module";
  ch->DeRegisterExternalEncryption();
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

// A cipher that pads each packet with a tag of `tagBytes`, as SRTP does,
// writing no more than it is given room for and saying what it wrote;
// `claimExtra` makes it claim more than it wrote.
class PaddingEncryption : public ostra::Encryption {
 public:
  explicit PaddingEncryption(int tagBytes, int claimExtra = 0) : tagBytes_(tagBytes), claimExtra_(claimExtra) {}
  void encrypt(int, unsigned char* in, unsigned char* out, int n, int* outLen, int capacity) override {
    Pad(in, out, n, outLen, capacity);
  }
  void decrypt(int, unsigned char* in, unsigned char* out, int n, int* outLen, int capacity) override {
    Pad(in, out, n, outLen, capacity);
  }
  void encrypt_rtcp(int, unsigned char* in, unsigned char* out, int n, int* outLen, int capacity) override {
    Pad(in, out, n, outLen, capacity);
  }
  void decrypt_rtcp(int, unsigned char* in, unsigned char* out, int n, int* outLen, int capacity) override {
    Pad(in, out, n, outLen, capacity);
  }
  // One entry per call in the order of the calls, refused ones included.
  std::vector<int> capacities;

 private:
  // Shared by all four directions, so decryption lengthens packets here too. With n = 100 and a
  // tag of 10 it writes 110 bytes and reports 110; claimExtra_ raises only the reported length,
  // never what is written.
  void Pad(const unsigned char* in, unsigned char* out, int n, int* outLen, int capacity) {
    capacities.push_back(capacity);
    if (n + tagBytes_ > capacity) {
      *outLen = 0;  // no room: refuse rather than write past the end
      return;
    }
    std::memcpy(out, in, static_cast<size_t>(n));
    std::memset(out + n, 0xAB, static_cast<size_t>(tagBytes_));
    *outLen = n + tagBytes_ + claimExtra_;
  }
  int tagBytes_;
  int claimExtra_;
};

TEST_F(ChannelTest, TheEncryptionIsToldTheBuffersRoomAndAnOverlongResultIsRefused) {
  Channel* ch = engine_.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  ASSERT_EQ(0, ch->StartSend());
  uint8_t packet[100] = {0x80, 0};
  struct Case {
    const char* what;
    int tagBytes;
    int claimExtra;
    int sent;  // the length that goes out; -1: refused
  };
  // The lengths sit on both sides of the limit for a packet of 100 bytes. A tag of kBufferBytes -
  // 100 fills the buffer exactly and is sent. One byte more makes Pad refuse with a length of 0.
  // The last case writes exactly to the end but claims kBufferBytes + 1, which the channel has to
  // catch by itself.
  const Case cases[] = {
      {"a tag that fits", 10, 0, 110},
      {"a result as long as the buffer", ostra::voe::ChannelEncryption::kBufferBytes - 100, 0,
       ostra::voe::ChannelEncryption::kBufferBytes},
      {"no room for the tag", ostra::voe::ChannelEncryption::kBufferBytes - 99, 0, -1},
      {"a length claimed past the buffer", ostra::voe::ChannelEncryption::kBufferBytes - 100, 1, -1},
  };
  for (const Case& c : cases) {
    PaddingEncryption cipher(c.tagBytes, c.claimExtra);
    ASSERT_EQ(0, ch->RegisterExternalEncryption(cipher)) << c.what;
    const size_t rtpBefore = t.RtpCount();
    EXPECT_EQ(c.sent, ch->SendPacket(0, packet, sizeof(packet))) << c.what;
    EXPECT_EQ(c.sent < 0 ? rtpBefore : rtpBefore + 1, t.RtpCount()) << c.what << ": the plain packet never goes";
    if (c.sent > 0) {
      EXPECT_EQ(static_cast<size_t>(c.sent), t.LastRtp().size()) << c.what;
    }
    ch->SendRTCPPacket(0, packet, sizeof(packet));
    // One entry from the RTP packet and one from the RTCP packet; the indexing below relies on it.
    ASSERT_EQ(2u, cipher.capacities.size()) << c.what;
    EXPECT_EQ(ostra::voe::ChannelEncryption::kBufferBytes, cipher.capacities[0]) << c.what;
    EXPECT_EQ(ostra::voe::ChannelEncryption::kBufferBytes, cipher.capacities[1]) << c.what;
    // The cipher lives for one round of the loop, and the next one can be registered only after
    // this one is gone.
    ASSERT_EQ(0, ch->DeRegisterExternalEncryption()) << c.what;
  }
}

TEST_F(ChannelTest, ADecryptionClaimingMoreThanTheBufferIsNotHandedOn) {
  Channel* ch = engine_.NewChannel();
  // With no tag, a packet as long as the buffer still fits, so Pad copies it and reports one byte
  // too many. Unlike the oversized packet above, this one does reach the cipher, and only its
  // claimed length can give it away.
  PaddingEncryption lying(0, 1);
  ASSERT_EQ(0, ch->RegisterExternalTransport(t));
  ASSERT_EQ(0, ch->RegisterExternalEncryption(lying));
  ASSERT_EQ(0, ch->StartReceiving());
  ASSERT_EQ(0, ch->StartPlayout());
  std::vector<int8_t> full(ostra::voe::ChannelEncryption::kBufferBytes, 0);
  full[0] = static_cast<int8_t>(0x80);
  full[8] = 0x12;  // a remote SSRC that would show if the packet got through
  ch->ReceivedRTPPacket(full.data(), static_cast<int32_t>(full.size()));
  ch->ReceivedRTCPPacket(full.data(), static_cast<int32_t>(full.size()));
  EXPECT_EQ(2u, lying.capacities.size());
  unsigned int ssrc = 1;
  ch->GetRemoteSSRC(ssrc);
  EXPECT_EQ(0u, ssrc) << "nothing reached the RTP module";
  ASSERT_EQ(0, ch->DeRegisterExternalEncryption());
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

TEST_F(ChannelTest, RawUdpPacketsOnTheChannelsOwnSockets) {
  Channel* ch = engine_.NewChannel();
  const uint16_t local = FreeUdpPortPair();
  const uint16_t remote = FreeUdpPortPair();
  // A refused set-up leaves nothing behind; the next one starts afresh.
  EXPECT_EQ(-1, ch->SetLocalReceiver(local, 0, "1.2.3.x", nullptr));
  EXPECT_EQ(8019, engine_.statistics_.LastError());
  // 999 is more than an octet of an IPv4 address can hold.
  EXPECT_EQ(-1, ch->SetSendDestination(remote, "1.2.999.4", -1, 0));
  EXPECT_EQ(8019, engine_.statistics_.LastError());
  ASSERT_EQ(0, ch->SetLocalReceiver(local, 0, "127.0.0.1", nullptr));
  ASSERT_EQ(0, ch->SetSendDestination(remote, "127.0.0.1", -1, 0));
  int transmitted = -1;
  // Raw packets need a channel that is sending, just as extra RTP packets do.
  EXPECT_EQ(-1, ch->SendUDPPacket("hello", 5, transmitted, false)) << "not sending";
  EXPECT_EQ(8027, engine_.statistics_.LastError());
  ASSERT_EQ(0, ch->StartSend());
  ASSERT_EQ(0, ch->SendUDPPacket("hello", 5, transmitted, false));
  EXPECT_EQ(5, transmitted);
  // The last argument chooses the RTCP socket, which is why the same call is refused once RTCP is
  // switched off.
  ASSERT_EQ(0, ch->SendUDPPacket("hello", 5, transmitted, true));
  ASSERT_EQ(0, ch->SetRTCPStatus(false));
  EXPECT_EQ(-1, ch->SendUDPPacket("hello", 5, transmitted, true));
  EXPECT_EQ(8087, engine_.statistics_.LastError());
  int port = 0, source = 0, rtcp = 0;
  char ip[64];
  ASSERT_EQ(0, ch->GetSendDestination(port, ip, source, rtcp));
  EXPECT_EQ(remote, port);
  EXPECT_EQ(remote + 1, rtcp);
  EXPECT_EQ(local, source) << "sent from the receive socket";
  EXPECT_STREQ("127.0.0.1", ip);
  ASSERT_EQ(0, ch->SetSendTOS(46, -1, true));
  int dscp = 0, priority = 0;
  bool sockopt = false;
  ASSERT_EQ(0, ch->GetSendTOS(dscp, priority, sockopt));
  EXPECT_EQ(46, dscp);
  // A DSCP has 6 bits, so 63 is the highest value and 64 is refused; the 46 accepted above is
  // Expedited Forwarding, the usual mark for voice.
  EXPECT_EQ(-1, ch->SetSendTOS(64, -1, true));
  EXPECT_EQ(9031, engine_.statistics_.LastError());
}

}  // namespace
}  // namespace voetest
