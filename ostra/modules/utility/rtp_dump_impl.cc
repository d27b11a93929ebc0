// rtpplay 1.0: a text line, a 16-byte file header (left zero), then per
// packet an 8-byte big-endian record header (record length, RTP length or 0
// for RTCP, ms since the start) and the packet as it is.
#include <sys/time.h>

#include <cstdio>
#include <memory>

#include "ostra/modules/utility/rtp_dump.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

// Milliseconds of wall-clock time cut to 32 bits. The value wraps, so it is of use only for
// differences between two calls.
uint32_t WallClockMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
}

// Tells RTCP from RTP by the second byte, which in RTP holds the marker bit and the payload type.
// An RTP packet with the marker set and payload type 72 gives 128 + 72 = 200 and so counts as
// RTCP.
bool IsRtcp(const uint8_t* packet, uint16_t length) {
  if (length < 2) return false;
  const uint8_t pt = packet[1];
  return pt == 192 || (pt >= 200 && pt <= 207);
}

class RtpDumpImpl : public RtpDump {
 public:
  RtpDumpImpl() : crit_(CriticalSectionWrapper::CreateCriticalSection()), file_(FileWrapper::Create()) {
    Trace::Add(kTraceMemory, kTraceUtility, -1, "%s created", "RtpDumpImpl");
  }
  ~RtpDumpImpl() override {
    file_->Flush();
    file_->CloseFile();
    Trace::Add(kTraceMemory, kTraceUtility, -1, "%s deleted", "~RtpDumpImpl");
  }

  int32_t Start(const char* fileNameUTF8) override {
    if (fileNameUTF8 == nullptr) return -1;
    CriticalSectionScoped lock(*crit_);
    // Ends a dump that is still open before the new one begins. A null name returned earlier and
    // leaves that dump running, but a name that cannot be opened has already closed it.
    file_->Flush();
    file_->CloseFile();
    if (file_->OpenFile(fileNameUTF8, false, false, false) == -1) {
      Trace::Add(kTraceError, kTraceUtility, -1, "failed to open the specified file");
      return -1;
    }
    start_time_ = WallClockMs();
    char line[32];
    // Gives n = 14 here; exactly these bytes are written, without the terminating zero.
    const int n = std::snprintf(line, sizeof(line), "#!rtpplay%s \n", "1.0");
    const uint8_t header[16] = {0};
    if (!file_->Write(line, n) || !file_->Write(header, sizeof(header))) {
      Trace::Add(kTraceError, kTraceUtility, -1, "error writing to file");
      return -1;
    }
    return 0;
  }

  int32_t Stop() override {
    CriticalSectionScoped lock(*crit_);
    file_->Flush();
    file_->CloseFile();
    return 0;
  }

  bool IsActive() const override {
    CriticalSectionScoped lock(*crit_);
    return file_->Open();
  }

  int32_t DumpPacket(const uint8_t* packet, uint16_t packetLength) override {
    // Held over both writes below. The file's own lock covers one write at a time, so without this
    // one another packet could land between a record header and its data.
    CriticalSectionScoped lock(*crit_);
    if (!file_->Open()) return 0;
    if (packet == nullptr || packetLength == 0) return -1;
    if (packetLength > 0xFFFF - 8) return -1;  // the record length must fit its 16 bits
    const uint16_t record_length = static_cast<uint16_t>(packetLength + 8);
    const uint16_t rtp_length = IsRtcp(packet, packetLength) ? 0 : packetLength;
    // Unsigned subtraction gives the right offset even when the 32-bit clock has wrapped since
    // Start.
    const uint32_t offset = WallClockMs() - start_time_;
    // A 172-byte RTP packet has record length 180 and begins 00 B4 00 AC; as RTCP it would begin
    // 00 B4 00 00.
    const uint8_t header[8] = {static_cast<uint8_t>(record_length >> 8), static_cast<uint8_t>(record_length),
                               static_cast<uint8_t>(rtp_length >> 8),    static_cast<uint8_t>(rtp_length),
                               static_cast<uint8_t>(offset >> 24),       static_cast<uint8_t>(offset >> 16),
                               static_cast<uint8_t>(offset >> 8),        static_cast<uint8_t>(offset)};
    if (!file_->Write(header, sizeof(header)) || !file_->Write(packet, packetLength)) {
      Trace::Add(kTraceError, kTraceUtility, -1, "error writing to file");
      return -1;
    }
    return 0;
  }

 private:
  std::unique_ptr<CriticalSectionWrapper> crit_;
  std::unique_ptr<FileWrapper> file_;
  uint32_t start_time_ = 0;
};

}  // namespace

RtpDump* RtpDump::CreateRtpDump() { return new RtpDumpImpl(); }

void RtpDump::DestroyRtpDump(RtpDump* object) { delete object; }

}  // namespace ostra
