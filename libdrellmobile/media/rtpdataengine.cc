#include "libdrellmobile/media/rtpdataengine.h"

#include <algorithm>

#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/media/rtputils.h"

namespace corvid {

const char kDataCodecName[] = "kavora-data";

namespace {

const int kDefaultMaxBandwidthBps = 30720;
const double kSendLimitPeriodSeconds = 1.0;
const size_t kReservedSpace = 4;

const DataCodec* FindCodecById(const std::vector<DataCodec>& codecs, int id) {
  for (const DataCodec& codec : codecs) {
    if (codec.id == id) return &codec;
  }
  return nullptr;
}

const DataCodec* FindCodecByName(const std::vector<DataCodec>& codecs, const std::string& name) {
  for (const DataCodec& codec : codecs) {
    if (codec.name == name) return &codec;
  }
  return nullptr;
}

}  // namespace

const DataCodec& KavoraDataCodec() {
  static const DataCodec codec(kDataCodecPayloadType, kDataCodecName, 0);
  return codec;
}

RtpDataEngine::RtpDataEngine() : timing_(new drell_base::Timing()) { data_codecs_.push_back(KavoraDataCodec()); }

RtpDataEngine::~RtpDataEngine() {}

DataMediaChannel* RtpDataEngine::CreateChannel() { return new RtpDataMediaChannel(timing_.get()); }

void RtpClock::Tick(double now, int* seq_num, uint32_t* timestamp) {
  *seq_num = ++last_seq_num_;
  *timestamp = timestamp_offset_ + static_cast<uint32_t>(static_cast<uint64_t>(clockrate_ * now));
}

RtpDataMediaChannel::RtpDataMediaChannel(drell_base::Timing* timing)
    : sending_(false),
      receiving_(false),
      timing_(timing),
      send_limiter_(new drell_base::RateLimiter(kDefaultMaxBandwidthBps / 8, kSendLimitPeriodSeconds)) {}

RtpDataMediaChannel::~RtpDataMediaChannel() {}

bool RtpDataMediaChannel::SetSendCodecs(const std::vector<DataCodec>& codecs) {
  const bool any = std::any_of(codecs.begin(), codecs.end(),
                               [](const DataCodec& codec) { return codec.Matches(KavoraDataCodec()); });
  if (!any) {
    LOG(LS_WARNING) << "Failed to SetSendCodecs because there is no known codec.";
    return false;
  }
  send_codecs_ = codecs;
  return true;
}

bool RtpDataMediaChannel::SetRecvCodecs(const std::vector<DataCodec>& codecs) {
  for (const DataCodec& codec : codecs) {
    if (!codec.Matches(KavoraDataCodec())) {
      LOG(LS_WARNING) << "Failed to SetRecvCodecs because of unknown codec: " << codec.name;
      return false;
    }
  }
  recv_codecs_ = codecs;
  return true;
}

bool RtpDataMediaChannel::AddSendStream(const StreamParams& stream) {
  if (!stream.has_ssrcs() || GetStreamBySsrc(send_streams_, stream.first_ssrc(), nullptr)) return false;
  send_streams_.push_back(stream);
  rtp_clock_by_send_ssrc_[stream.first_ssrc()].reset(new RtpClock(
      kDataCodecClockrate, static_cast<uint16_t>(drell_base::CreateRandomNonZeroId()),
      drell_base::CreateRandomNonZeroId()));
  return true;
}

bool RtpDataMediaChannel::RemoveSendStream(uint32_t ssrc) {
  if (!GetStreamBySsrc(send_streams_, ssrc, nullptr)) return false;
  RemoveStreamBySsrc(&send_streams_, ssrc);
  rtp_clock_by_send_ssrc_.erase(ssrc);
  return true;
}

bool RtpDataMediaChannel::AddRecvStream(const StreamParams& stream) {
  if (!stream.has_ssrcs() || GetStreamBySsrc(recv_streams_, stream.first_ssrc(), nullptr)) return false;
  recv_streams_.push_back(stream);
  return true;
}

bool RtpDataMediaChannel::RemoveRecvStream(uint32_t ssrc) {
  RemoveStreamBySsrc(&recv_streams_, ssrc);
  return true;
}

bool RtpDataMediaChannel::SetSendBandwidth(bool autobw, int bps) {
  if (autobw || bps < 1) bps = kDefaultMaxBandwidthBps;
  send_limiter_.reset(new drell_base::RateLimiter(static_cast<size_t>(bps / 8), kSendLimitPeriodSeconds));
  return true;
}

void RtpDataMediaChannel::OnPacketReceived(drell_base::Buffer* packet) {
  RtpHeader header;
  size_t header_len = 0;
  if (!GetRtpHeader(packet->data(), packet->length(), &header) ||
      !GetRtpHeaderLen(packet->data(), packet->length(), &header_len)) {
    return;
  }
  if (!receiving_) return;
  if (packet->length() < header_len + kReservedSpace) return;
  if (FindCodecById(recv_codecs_, header.payload_type) == nullptr) return;
  if (!GetStreamBySsrc(recv_streams_, header.ssrc, nullptr)) return;
  ReceiveDataParams params;
  params.ssrc = header.ssrc;
  params.seq_num = header.seq_num;
  params.timestamp = header.timestamp;
  const size_t offset = header_len + kReservedSpace;
  SignalDataReceived(params, reinterpret_cast<const char*>(packet->data()) + offset, packet->length() - offset);
}

bool RtpDataMediaChannel::SendData(const SendDataParams& params, const drell_base::Buffer& payload) {
  if (!sending_) return false;
  if (!GetStreamBySsrc(send_streams_, params.ssrc, nullptr)) return false;
  const DataCodec* codec = FindCodecByName(send_codecs_, kDataCodecName);
  if (codec == nullptr) return false;
  const size_t packet_len = payload.length() + kDataPacketOverhead;
  if (packet_len > kDataMaxPacketLen) return false;
  const double now = timing_->TimerNow();
  if (!send_limiter_->CanUse(packet_len, now)) return false;

  RtpHeader header;
  header.payload_type = codec->id;
  header.ssrc = params.ssrc;
  rtp_clock_by_send_ssrc_[params.ssrc]->Tick(now, &header.seq_num, &header.timestamp);

  // Room for the SRTP tag the base channel adds in place.
  drell_base::Buffer packet(nullptr, 0, packet_len);
  packet.SetLength(kMinRtpPacketLen + kReservedSpace);
  if (!WriteRtpHeader(packet.data(), packet.length(), header)) return false;
  packet.AppendData(payload.data(), payload.length());
  if (!SendThroughInterface(false, &packet)) return false;
  send_limiter_->Use(packet_len, now);
  return true;
}

}  // namespace corvid
