// Fakes under the channel tests: a transport channel that records what is
// sent and delivers it to a peer on demand, a session that hands such
// channels out, and voice and video media channels that record what the
// channels ask of them and send through their network interface.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libdrellmobile/base/buffer.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/videomediachannel.h"
#include "libdrellmobile/media/voicemediachannel.h"
#include "libdrellmobile/p2p/transportchannel.h"
#include "libdrellmobile/session/session.h"

namespace corvid::test {

// Runs every message queued on `thread` (a bounded number of rounds).
inline void Drain(drell_base::Thread* thread) {
  // A message may post another while it runs, so one pass is not enough. The cap of 1000 rounds
  // keeps a handler that reposts itself from hanging the test; if it is reached, the queue is left
  // non-empty and nothing reports it.
  for (int i = 0; i < 1000 && !thread->empty(); ++i) thread->ProcessMessages(0);
}

// Nothing travels by itself: a successful send only lands in `sent`, and the peer hears of it when
// the test calls DeliverTo. The public fields are either switches the test sets or records it
// reads.
class FakeTransportChannel : public TransportChannel {
 public:
  FakeTransportChannel(const std::string& content_name, int component) : TransportChannel(content_name, component) {}

  int SendPacket(const char* data, size_t len, int flags) override {
    // Only a negative result makes sends fail. The signal fires before the return, so its slots
    // run while the caller is still inside the send, and the packet is not recorded.
    if (send_result_ < 0) {
      SignalSendError(this, 111);
      return send_result_;
    }
    // The bytes are copied with their length, so zero bytes survive and the caller may reuse or
    // overwrite its buffer afterwards.
    sent.emplace_back(std::string(data, len), flags);
    return static_cast<int>(len);
  }
  int SetOption(drell_base::Socket::Option opt, int value) override {
    // A later value for the same option replaces the earlier one, so the map shows the final
    // setting and not the number of calls.
    options[opt] = value;
    return 0;
  }
  int GetError() override { return 0; }
  IceRole GetIceRole() const override { return role; }
  bool IsDtlsActive() const override { return dtls; }
  // The name is written even while `dtls` is false, so the return value alone says whether it
  // counts. It does not depend on the list given to SetSrtpCiphers.
  bool GetSrtpCipher(std::string* cipher) override {
    *cipher = "AES_CM_128_HMAC_SHA1_80";
    return dtls;
  }
  // Both sides of a DTLS handshake export the same bytes: 0, 1, 2, ...
  bool ExportKeyingMaterial(const std::string& label, const uint8_t*, size_t, bool, uint8_t* result,
                            size_t result_len) override {
    // The context arguments are ignored; only the label is checked. On refusal `result` keeps
    // whatever it held.
    if (!export_ok || label != "EXTRACTOR-dtls_srtp") return false;
    // The values wrap at 256: a 60-byte request gets 0 to 59, and byte 256 of a longer one would
    // be 0 again.
    for (size_t i = 0; i < result_len; ++i) result[i] = static_cast<uint8_t>(i);
    return true;
  }
  bool SetSrtpCiphers(const std::vector<std::string>& ciphers) override {
    // The list is kept even when `accept_ciphers` is false, so a test can see what was offered in
    // a refused call.
    srtp_ciphers = ciphers;
    return accept_ciphers;
  }

  void SetWritable(bool writable) { set_writable(writable); }
  void set_send_result(int result) { send_result_ = result; }
  // Hands everything sent so far to the peer as received packets.
  void DeliverTo(FakeTransportChannel* peer) {
    std::deque<std::pair<std::string, int>> packets;
    // Emptying `sent` before the loop matters: a slot of the peer may answer by sending on this
    // channel, which would otherwise grow the deque being walked. Such answers wait for the next
    // DeliverTo.
    packets.swap(sent);
    // The signal is raised on the peer with the peer as its channel, as if it had read the packet
    // itself. The flags recorded at sending are not passed on; the receiver sees 0.
    for (const auto& p : packets) peer->SignalReadPacket(peer, p.first.data(), p.first.size(), 0);
  }
  void Receive(const std::string& packet) { SignalReadPacket(this, packet.data(), packet.size(), 0); }

  std::deque<std::pair<std::string, int>> sent;
  std::map<drell_base::Socket::Option, int> options;
  std::vector<std::string> srtp_ciphers;
  bool accept_ciphers = true;
  IceRole role = ICEROLE_CONTROLLING;
  // Drives both IsDtlsActive and the result of GetSrtpCipher, so the two cannot disagree.
  bool dtls = false;
  bool export_ok = true;

 private:
  int send_result_ = 0;
};

// The session owns its channels; the pointers from CreateChannel and channel() are borrowed and
// die with DestroyChannel for that component.
class FakeSession : public BaseSession {
 public:
  // The same thread fills both thread arguments of the base, so a test has a single queue to
  // drain.
  explicit FakeSession(drell_base::Thread* thread)
      : BaseSession(thread, thread, nullptr, "sid", NS_JINGLE_RTP, true) {}

  TransportChannel* CreateChannel(const std::string& content_name, const std::string& channel_name,
                                  int component) override {
    // Recorded ahead of the refusal check, so refused and repeated requests are listed too.
    created_names.push_back(channel_name);
    if (refused_components.count(component)) return nullptr;
    // The component alone is the key: a second request for component 1 returns the existing
    // channel, which keeps the content name it was first made with.
    auto& slot = channels[component];
    if (!slot) slot.reset(new FakeTransportChannel(content_name, component));
    return slot.get();
  }
  void DestroyChannel(const std::string&, int component) override {
    // Noted even when no such channel exists, so a double destroy shows up as two entries.
    destroyed.push_back(component);
    channels.erase(component);
  }
  FakeTransportChannel* channel(int component) {
    // Uses find because operator[] would add an empty slot for a component that was merely asked
    // about.
    auto it = channels.find(component);
    return it == channels.end() ? nullptr : it->second.get();
  }
  void SetError(Error error) override {
    // Recorded before the base reacts, so the entry is already there for anything the base call
    // sets off.
    errors.push_back(static_cast<int>(error));
    BaseSession::SetError(error);
  }

  std::map<int, std::unique_ptr<FakeTransportChannel>> channels;
  std::set<int> refused_components;
  std::vector<std::string> created_names;
  std::vector<int> destroyed;
  std::vector<int> errors;
};

// What the channel asked of a media channel, common to voice and video.
template <class Base>
class RecordingMediaChannel : public Base {
 public:
  void OnPacketReceived(drell_base::Buffer* packet) override {
    received.emplace_back(reinterpret_cast<const char*>(packet->data()), packet->length());
  }
  void OnRtcpReceived(drell_base::Buffer* packet) override {
    received_rtcp.emplace_back(reinterpret_cast<const char*>(packet->data()), packet->length());
  }
  bool AddSendStream(const StreamParams& sp) override {
    // Only the stream's first SSRC is kept, and it is kept even when `fail_streams` makes the call
    // fail. A stream with SSRCs 10 and 11 is entered as 10, so RemoveSendStream(11) returns false.
    send_ssrcs.insert(sp.first_ssrc());
    return !fail_streams;
  }
  bool RemoveSendStream(uint32_t ssrc) override { return send_ssrcs.erase(ssrc) > 0; }
  bool AddRecvStream(const StreamParams& sp) override {
    recv_ssrcs.insert(sp.first_ssrc());
    return !fail_streams;
  }
  bool RemoveRecvStream(uint32_t ssrc) override { return recv_ssrcs.erase(ssrc) > 0; }
  bool MuteStream(uint32_t ssrc, bool on) override {
    // Muting needs a send stream that is currently recorded; an unknown SSRC fails and leaves no
    // entry in `muted`.
    if (!send_ssrcs.count(ssrc)) return false;
    muted[ssrc] = on;
    return true;
  }
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& e) override {
    recv_extensions = e;
    return true;
  }
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& e) override {
    send_extensions = e;
    return true;
  }
  bool SetSendBandwidth(bool autobw, int bps) override {
    bandwidth = {autobw, bps};
    return true;
  }
  // Sends through the channel's network interface, as an engine does.
  bool SendRtp(drell_base::Buffer* packet) { return this->SendThroughInterface(false, packet); }
  // The first argument tells RTCP (true) from RTP (false). With no interface set, both senders
  // return false.
  bool SendRtcpPacket(drell_base::Buffer* packet) { return this->SendThroughInterface(true, packet); }

  std::vector<std::string> received;
  std::vector<std::string> received_rtcp;
  std::set<uint32_t> send_ssrcs;
  std::set<uint32_t> recv_ssrcs;
  std::map<uint32_t, bool> muted;
  std::vector<RtpHeaderExtension> recv_extensions;
  std::vector<RtpHeaderExtension> send_extensions;
  std::pair<bool, int> bandwidth{true, -2};
  bool fail_streams = false;
};

class FakeVoiceMediaChannel : public RecordingMediaChannel<VoiceMediaChannel> {
 public:
  bool SetRecvCodecs(const std::vector<AudioCodec>& codecs) override {
    // Codecs are stored before the failure switch is consulted, so a rejected list can still be
    // inspected; `fail_codecs` covers both directions.
    recv_codecs = codecs;
    return !fail_codecs;
  }
  bool SetSendCodecs(const std::vector<AudioCodec>& codecs) override {
    send_codecs = codecs;
    return !fail_codecs;
  }
  bool SetPlayout(bool on) override {
    playout = on;
    // Counts each SetPlayout call, including one that repeats the current value or is made to
    // fail; SetSend does not count.
    ++state_changes;
    return !fail_playout;
  }
  bool SetSend(SendFlags flag) override {
    send = flag;
    return true;
  }
  bool GetActiveStreams(AudioStreamLevels* actives) override {
    actives->clear();
    return true;
  }
  int GetOutputLevel() override { return 4; }
  int GetTimeSinceLastTyping() override { return -1; }
  void SetTypingDetectionParameters(int, int, int, int, int) override {}
  bool SetOutputScaling(uint32_t, double, double) override { return true; }
  bool GetOutputScaling(uint32_t, double*, double*) override { return true; }
  bool SetRingbackTone(const char*, int) override { return true; }
  bool PlayRingbackTone(uint32_t, bool, bool) override { return true; }
  bool InsertDtmf(uint32_t ssrc, int event, int duration, int flags) override {
    // The order is SSRC, event, duration, flags. The cast to int turns an SSRC of 0x80000000 or
    // more negative, so tests should compare with small ones.
    dtmf.push_back({static_cast<int>(ssrc), event, duration, flags});
    return true;
  }
  bool GetStats(VoiceMediaInfo*) override { return true; }
  void GetLastMediaError(uint32_t* ssrc, Error* error) override {
    *ssrc = 77;
    *error = ERROR_REC_DEVICE_OPEN_FAILED;
  }
  bool SetOptions(const AudioOptions& o) override {
    options = o;
    return true;
  }
  bool GetOptions(AudioOptions* o) const override {
    *o = options;
    return true;
  }

  std::vector<AudioCodec> recv_codecs;
  std::vector<AudioCodec> send_codecs;
  bool playout = false;
  SendFlags send = SEND_NOTHING;
  int state_changes = 0;
  std::vector<std::vector<int>> dtmf;
  AudioOptions options;
  bool fail_codecs = false;
  bool fail_playout = false;
};

// The overrides declared here all return true; failures come only from the inherited stream calls.
class FakeVideoMediaChannel : public RecordingMediaChannel<VideoMediaChannel> {
 public:
  bool SetRecvCodecs(const std::vector<VideoCodec>& codecs) override {
    recv_codecs = codecs;
    return true;
  }
  bool SetSendCodecs(const std::vector<VideoCodec>& codecs) override {
    send_codecs = codecs;
    return true;
  }
  bool SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) override {
    // Not checked against `send_ssrcs`, so a format for an SSRC that was never added is recorded
    // as well.
    formats[ssrc] = format;
    return true;
  }
  bool SetRender(bool on) override {
    render = on;
    return true;
  }
  bool SetSend(bool on) override {
    send = on;
    return true;
  }
  bool SetRenderer(uint32_t, VideoRenderer*) override { return true; }
  bool SetCapturer(uint32_t, VideoCapturer*) override { return true; }
  bool GetStats(VideoMediaInfo*) override { return true; }
  bool SetOptions(const VideoOptions& o) override {
    options = o;
    return true;
  }
  bool GetOptions(VideoOptions* o) const override {
    *o = options;
    return true;
  }

  std::vector<VideoCodec> recv_codecs;
  std::vector<VideoCodec> send_codecs;
  std::map<uint32_t, VideoFormat> formats;
  bool render = false;
  bool send = false;
  VideoOptions options;
};

}  // namespace corvid::test
