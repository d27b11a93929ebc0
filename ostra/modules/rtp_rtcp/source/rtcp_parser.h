// A pull parser over one received RTCP datagram: the caller asks for items
// until the kind is none. Works in place, never allocates and never reads
// past the datagram. Lives on the receiving thread's stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostra {
namespace RTCPUtility {

enum RTCPPacketTypes {
  kRtcpNotValidCode,
  kRtcpRrCode,
  kRtcpSrCode,
  kRtcpReportBlockItemCode,
  kRtcpSdesCode,
  kRtcpSdesChunkCode,
  kRtcpByeCode,
  kRtcpExtendedIjCode,
  kRtcpExtendedIjItemCode,
  kRtcpRtpfbNackCode,
  kRtcpRtpfbNackItemCode,
  kRtcpPsfbPliCode,
  kRtcpPsfbRpsiCode,
  kRtcpPsfbSliCode,
  kRtcpPsfbSliItemCode,
  kRtcpPsfbAppCode,
  kRtcpPsfbRembCode,
  kRtcpPsfbRembItemCode,
  kRtcpRtpfbTmmbrCode,
  kRtcpRtpfbTmmbrItemCode,
  kRtcpRtpfbTmmbnCode,
  kRtcpRtpfbTmmbnItemCode,
  kRtcpRtpfbSrReqCode,
  kRtcpPsfbFirCode,
  kRtcpPsfbFirItemCode,
  kRtcpAppCode,
  kRtcpAppItemCode,
  kRtcpXrVoipMetricCode
};

struct RTCPPacketRR {
  uint32_t SenderSSRC;
  uint8_t NumberOfReportBlocks;
};
struct RTCPPacketSR {
  uint32_t SenderSSRC;
  uint8_t NumberOfReportBlocks;
  uint32_t NTPMostSignificant;
  uint32_t NTPLeastSignificant;
  uint32_t RTPTimestamp;
  uint32_t SenderPacketCount;
  uint32_t SenderOctetCount;
};
struct RTCPPacketReportBlockItem {
  uint32_t SSRC;
  uint8_t FractionLost;
  uint32_t CumulativeNumOfPacketsLost;
  uint32_t ExtendedHighestSequenceNumber;
  uint32_t Jitter;
  uint32_t LastSR;
  uint32_t DelayLastSR;
};
struct RTCPPacketSDESCName {
  uint32_t SenderSSRC;
  char CName[256];
};
struct RTCPPacketBYE {
  uint32_t SenderSSRC;
};
struct RTCPPacketExtendedJitterReportItem {
  uint32_t Jitter;
};
struct RTCPPacketRTPFBNACK {
  uint32_t SenderSSRC;
  uint32_t MediaSSRC;
};
struct RTCPPacketRTPFBNACKItem {
  uint16_t PacketID;
  uint16_t BitMask;
};
struct RTCPPacketRTPFBTMMBRItem {
  uint32_t SSRC;
  uint32_t MaxTotalMediaBitRate;  // kbit/s
  uint32_t MeasuredOverhead;
};
struct RTCPPacketPSFBSLIItem {
  uint16_t FirstMB;
  uint16_t NumberOfMB;
  uint8_t PictureId;
};
struct RTCPPacketPSFBRPSI {
  uint32_t SenderSSRC;
  uint32_t MediaSSRC;
  uint8_t PayloadType;
  uint16_t NumberOfValidBits;
  uint8_t NativeBitString[30];
};
struct RTCPPacketPSFBFIRItem {
  uint32_t SSRC;
  uint8_t CommandSequenceNumber;
};
struct RTCPPacketPSFBREMBItem {
  uint32_t BitRate;
  uint8_t NumberOfSSRCs;
  uint32_t SSRCs[255];
};
struct RTCPPacketAPP {
  uint8_t SubType;
  uint32_t Name;
  uint8_t Data[128];
  uint16_t Size;
};
struct RTCPPacketXRVOIPMetricItem {
  uint32_t SSRC;
  uint8_t lossRate, discardRate, burstDensity, gapDensity;
  uint16_t burstDuration, gapDuration, roundTripDelay, endSystemDelay;
  uint8_t signalLevel, noiseLevel, RERL, Gmin, Rfactor, extRfactor, MOSLQ, MOSCQ, RXconfig;
  uint16_t JBnominal, JBmax, JBabsMax;
};

// The fields of the current item; members of other kinds are stale.
struct RTCPPacket {
  RTCPPacketRR RR;
  RTCPPacketSR SR;
  RTCPPacketReportBlockItem ReportBlockItem;
  RTCPPacketSDESCName CName;
  RTCPPacketBYE BYE;
  RTCPPacketExtendedJitterReportItem ExtendedJitterReportItem;
  RTCPPacketRTPFBNACK NACK;
  RTCPPacketRTPFBNACKItem NACKItem;
  RTCPPacketRTPFBNACK TMMBR;  // sender and media SSRC, as for NACK
  RTCPPacketRTPFBTMMBRItem TMMBRItem;
  RTCPPacketRTPFBNACK TMMBN;
  RTCPPacketRTPFBTMMBRItem TMMBNItem;
  RTCPPacketRTPFBNACK PLI;
  RTCPPacketRTPFBNACK SLI;
  RTCPPacketPSFBSLIItem SLIItem;
  RTCPPacketPSFBRPSI RPSI;
  RTCPPacketRTPFBNACK FIR;
  RTCPPacketPSFBFIRItem FIRItem;
  RTCPPacketRTPFBNACK PSFBAPP;
  RTCPPacketPSFBREMBItem REMBItem;
  RTCPPacketAPP APP;
  RTCPPacketXRVOIPMetricItem XRVOIPMetricItem;
};

class RTCPParserV2 {
 public:
  RTCPParserV2(const uint8_t* rtcpData, size_t rtcpDataLength, bool rtcpReducedSizeEnable);

  bool IsValid() const { return _validPacket; }
  RTCPPacketTypes Begin();
  RTCPPacketTypes Iterate();
  RTCPPacketTypes PacketType() const { return _packetType; }
  const RTCPPacket& Packet() const { return _packet; }
  // Bytes from the read position to the end of the datagram.
  size_t LengthLeft() const { return static_cast<size_t>(_ptrRTCPDataEnd - _ptrRTCPData); }

 private:
  enum ParseState {
    State_TopLevel,
    State_ReportBlockItem,
    State_SDESChunk,
    State_BYEItem,
    State_ExtendedJitterItem,
    State_RTPFB_NACKItem,
    State_RTPFB_TMMBRItem,
    State_RTPFB_TMMBNItem,
    State_PSFB_SLIItem,
    State_PSFB_RPSIItem,
    State_PSFB_FIRItem,
    State_PSFB_AppItem,
    State_PSFB_REMBItem,
    State_AppItem
  };

  struct CommonHeader {
    uint8_t V;
    bool P;
    uint8_t IC;
    uint8_t PT;
    uint16_t LengthInOctets;
  };
  bool ReadHeader(CommonHeader& header) const;
  void Validate();
  void IterateTopLevel();
  void EndCurrentBlock();
  void IterateReportBlockItem();
  void IterateSDESChunk();
  void IterateBYEItem();
  void IterateExtendedJitterItem();
  void IterateNACKItem();
  void IterateTMMBRItem(bool tmmbn);
  void IterateSLIItem();
  void IterateRPSIItem();
  void IterateFIRItem();
  void IteratePsfbAppItem();
  void IteratePsfbREMBItem();
  void IterateAppItem();

  bool ParseRR();
  bool ParseSR();
  bool ParseReportBlockItem();
  bool ParseSDESChunk();
  bool ParseSDESItem();
  bool ParseBYEItem();
  bool ParseIJ();
  bool ParseIJItem();
  bool ParseXR();
  bool ParseXRItem();
  bool ParseFBCommon(const CommonHeader& header);
  bool ParseNACKItem();
  bool ParseTMMBRItem(bool tmmbn);
  bool ParseSLIItem();
  bool ParseRPSIItem();
  bool ParseFIRItem();
  bool ParsePsfbAppItem();
  bool ParsePsfbREMBItem();
  bool ParseAPP(const CommonHeader& header);
  bool ParseAPPItem();

  size_t BlockLeft() const { return static_cast<size_t>(_ptrRTCPBlockEnd - _ptrRTCPData); }
  uint32_t Read32() {
    const uint32_t value = (static_cast<uint32_t>(_ptrRTCPData[0]) << 24) |
                           (static_cast<uint32_t>(_ptrRTCPData[1]) << 16) |
                           (static_cast<uint32_t>(_ptrRTCPData[2]) << 8) | _ptrRTCPData[3];
    _ptrRTCPData += 4;
    return value;
  }
  uint16_t Read16() {
    const uint16_t value = static_cast<uint16_t>((_ptrRTCPData[0] << 8) | _ptrRTCPData[1]);
    _ptrRTCPData += 2;
    return value;
  }
  uint8_t Read8() { return *_ptrRTCPData++; }

  const uint8_t* const _ptrRTCPDataBegin;
  const bool _RTCPReducedSizeEnable;
  const uint8_t* const _ptrRTCPDataEnd;

  bool _validPacket = false;
  const uint8_t* _ptrRTCPData;
  const uint8_t* _ptrRTCPBlockEnd;

  ParseState _state = State_TopLevel;
  uint8_t _numberOfBlocks = 0;
  RTCPPacketTypes _packetType = kRtcpNotValidCode;
  RTCPPacket _packet;
};

}  // namespace RTCPUtility

// The name the module and the receiver use.
using RTCPParser = RTCPUtility::RTCPParserV2;

}  // namespace ostra
