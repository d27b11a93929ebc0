#include "ostra/voice_engine/channel_rtp_dumps.h"

#include "ostra/modules/utility/rtp_dump.h"

namespace ostra {
namespace voe {

ChannelRtpDumps::ChannelRtpDumps() : _rtpDumpIn(RtpDump::CreateRtpDump()), _rtpDumpOut(RtpDump::CreateRtpDump()) {}

ChannelRtpDumps::~ChannelRtpDumps() {
  RtpDump::DestroyRtpDump(_rtpDumpIn);
  RtpDump::DestroyRtpDump(_rtpDumpOut);
}

RtpDump* ChannelRtpDumps::DumpFor(int direction) const {
  switch (direction) {
    case static_cast<int>(Direction::kIncoming):
      return _rtpDumpIn;
    case static_cast<int>(Direction::kOutgoing):
      return _rtpDumpOut;
    default:
      return nullptr;
  }
}

ChannelRtpDumps::Result ChannelRtpDumps::Start(int direction, const char* fileNameUTF8) {
  RtpDump* dump = DumpFor(direction);
  if (dump == nullptr) return Result::kInvalidDirection;
  if (dump->IsActive()) dump->Stop();
  return dump->Start(fileNameUTF8) == 0 ? Result::kDone : Result::kBadFile;
}

ChannelRtpDumps::Result ChannelRtpDumps::Stop(int direction) {
  RtpDump* dump = DumpFor(direction);
  if (dump == nullptr) return Result::kInvalidDirection;
  if (dump->IsActive()) dump->Stop();
  return Result::kDone;
}

ChannelRtpDumps::Result ChannelRtpDumps::IsActive(int direction, bool& active) const {
  const RtpDump* dump = DumpFor(direction);
  if (dump == nullptr) return Result::kInvalidDirection;
  active = dump->IsActive();
  return Result::kDone;
}

bool ChannelRtpDumps::DumpIncoming(const uint8_t* packet, int32_t length) {
  return _rtpDumpIn->DumpPacket(packet, static_cast<uint16_t>(length)) != -1;
}

bool ChannelRtpDumps::DumpOutgoing(const uint8_t* packet, int32_t length) {
  return _rtpDumpOut->DumpPacket(packet, static_cast<uint16_t>(length)) != -1;
}

}  // namespace voe
}  // namespace ostra
