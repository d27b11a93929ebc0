/*
 * Walks a received RTCP datagram as a pull parser: Begin returns the kind of the first element and
 * each Iterate the next, with the values left in _packet. The state tells whether the next call
 * expects a packet header or another item of the current packet, _ptrRTCPData is the read
 * position, and _ptrRTCPBlockEnd bounds the packet being read. When a packet has no more items,
 * the same call moves on to the next one. The walk ends with kRtcpNotValidCode. Values must be
 * taken before the next call, which may overwrite them.
 */
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"

#include <cstring>

namespace ostra {
namespace RTCPUtility {

// The buffer is not copied, so it must outlive the parser. A null buffer gives a null end pointer
// and is never marked valid.
RTCPParserV2::RTCPParserV2(const uint8_t* rtcpData, size_t rtcpDataLength, bool rtcpReducedSizeEnable)
    : _ptrRTCPDataBegin(rtcpData),
      _RTCPReducedSizeEnable(rtcpReducedSizeEnable),
      _ptrRTCPDataEnd(rtcpData != nullptr ? rtcpData + rtcpDataLength : nullptr),
      _ptrRTCPData(rtcpData),
      _ptrRTCPBlockEnd(nullptr) {
  memset(&_packet, 0, sizeof(_packet));
  Validate();
}

// Peeks without moving the read position, so each packet parser has to step over the four header
// octets itself. False covers both the end of the data and a bad header.
bool RTCPParserV2::ReadHeader(CommonHeader& header) const {
  if (_ptrRTCPDataEnd - _ptrRTCPData < 4) return false;
  header.V = _ptrRTCPData[0] >> 6;
  header.P = (_ptrRTCPData[0] & 0x20) != 0;
  header.IC = _ptrRTCPData[0] & 0x1f;
  header.PT = _ptrRTCPData[1];
  // In 16 bits on purpose: a length field of 0x3FFF wraps to 0, invalid.
  header.LengthInOctets = static_cast<uint16_t>(((_ptrRTCPData[2] << 8) | _ptrRTCPData[3]) * 4 + 4);
  return header.V == 2 && header.LengthInOctets != 0;
}

// Checks only the first header; later ones are checked as the walk reaches them. Unless
// reduced-size RTCP is enabled, the datagram must start with a sender or receiver report (200 or
// 201).
void RTCPParserV2::Validate() {
  if (_ptrRTCPData == nullptr) return;
  CommonHeader header;
  if (!ReadHeader(header)) return;
  if (!_RTCPReducedSizeEnable && header.PT != 200 && header.PT != 201) return;
  _validPacket = true;
}

// Rewinds to the first packet, so the same datagram can be walked again.
RTCPPacketTypes RTCPParserV2::Begin() {
  _ptrRTCPData = _ptrRTCPDataBegin;
  _state = State_TopLevel;
  return Iterate();
}

RTCPPacketTypes RTCPParserV2::Iterate() {
  // Reset first, so a call that finds nothing reports the end of the walk and not the previous
  // kind.
  _packetType = kRtcpNotValidCode;
  if (!IsValid()) return _packetType;
  switch (_state) {
    case State_TopLevel: IterateTopLevel(); break;
    case State_ReportBlockItem: IterateReportBlockItem(); break;
    case State_SDESChunk: IterateSDESChunk(); break;
    case State_BYEItem: IterateBYEItem(); break;
    case State_ExtendedJitterItem: IterateExtendedJitterItem(); break;
    case State_RTPFB_NACKItem: IterateNACKItem(); break;
    case State_RTPFB_TMMBRItem: IterateTMMBRItem(false); break;
    case State_RTPFB_TMMBNItem: IterateTMMBRItem(true); break;
    case State_PSFB_SLIItem: IterateSLIItem(); break;
    case State_PSFB_RPSIItem: IterateRPSIItem(); break;
    case State_PSFB_FIRItem: IterateFIRItem(); break;
    case State_PSFB_AppItem: IteratePsfbAppItem(); break;
    case State_PSFB_REMBItem: IteratePsfbREMBItem(); break;
    case State_AppItem: IterateAppItem(); break;
  }
  return _packetType;
}

// Jumps to the packet's end whatever has been read, so unread or unknown trailing data is skipped.
// It leaves _packetType alone: a parser may set its result and then end the block.
void RTCPParserV2::EndCurrentBlock() {
  _state = State_TopLevel;
  _ptrRTCPData = _ptrRTCPBlockEnd;
}

void RTCPParserV2::IterateTopLevel() {
  // Loops past packets that yield nothing. It terminates because a valid header gives a length of
  // at least 4 octets, so each skipped packet moves the read position forward.
  for (;;) {
    CommonHeader header;
    if (!ReadHeader(header)) return;
    // The packet must lie inside the datagram.
    if (static_cast<size_t>(_ptrRTCPDataEnd - _ptrRTCPData) < header.LengthInOctets) return;
    _ptrRTCPBlockEnd = _ptrRTCPData + header.LengthInOctets;
    switch (header.PT) {
      case 195:
        _numberOfBlocks = header.IC;
        ParseIJ();
        return;
      case 200:
        _numberOfBlocks = header.IC;
        ParseSR();
        return;
      case 201:
        _numberOfBlocks = header.IC;
        ParseRR();
        return;
      case 202:
        _numberOfBlocks = header.IC;
        // Nothing but the header: there is no chunk to announce, so the packet is skipped.
        if (header.LengthInOctets < 8) {
          EndCurrentBlock();
          break;
        }
        _ptrRTCPData += 4;
        _state = State_SDESChunk;
        _packetType = kRtcpSdesCode;
        return;
      case 203:
        _numberOfBlocks = header.IC;
        _ptrRTCPData += 4;
        _state = State_BYEItem;
        // Unlike SDES, a BYE has no separate header element: the first call already delivers the
        // SSRC. With a count of zero it is skipped.
        if (ParseBYEItem()) return;
        EndCurrentBlock();
        break;
      case 204:
        if (ParseAPP(header)) return;
        break;
      case 205:
      case 206:
        // On false the parser has already moved to the packet's end, so the loop simply reads the
        // next header. The same holds for APP and XR.
        if (ParseFBCommon(header)) return;
        break;
      case 207:
        if (ParseXR()) return;
        break;
      default:
        EndCurrentBlock();
        break;
    }
  }
}

// The pattern for the item states: deliver one item, or leave the packet and deliver what follows
// in the same call. A sender report with one block followed by an SDES with one CNAME gives
// kRtcpSrCode, kRtcpReportBlockItemCode, kRtcpSdesCode, kRtcpSdesChunkCode and then
// kRtcpNotValidCode.
void RTCPParserV2::IterateReportBlockItem() {
  if (!ParseReportBlockItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IterateSDESChunk() {
  if (!ParseSDESChunk()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IterateBYEItem() {
  if (!ParseBYEItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IterateExtendedJitterItem() {
  if (!ParseIJItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IterateNACKItem() {
  if (!ParseNACKItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

// TMMBR and TMMBN items have the same layout; the flag only selects the target field and the
// reported kind.
void RTCPParserV2::IterateTMMBRItem(bool tmmbn) {
  if (!ParseTMMBRItem(tmmbn)) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IterateSLIItem() {
  if (!ParseSLIItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IterateRPSIItem() {
  if (!ParseRPSIItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IterateFIRItem() {
  if (!ParseFIRItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

// A payload that does not start with the REMB identifier ends here, and the walk goes on with the
// next packet.
void RTCPParserV2::IteratePsfbAppItem() {
  if (!ParsePsfbAppItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IteratePsfbREMBItem() {
  if (!ParsePsfbREMBItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

void RTCPParserV2::IterateAppItem() {
  if (!ParseAPPItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
}

bool RTCPParserV2::ParseRR() {
  if (BlockLeft() < 8) return false;  // the walk ends: kind none
  _ptrRTCPData += 4;
  _packet.RR.SenderSSRC = Read32();
  _packet.RR.NumberOfReportBlocks = _numberOfBlocks;
  _packetType = kRtcpRrCode;
  // Also set for a count of zero; the next Iterate then finds no block and moves on.
  _state = State_ReportBlockItem;
  return true;
}

bool RTCPParserV2::ParseSR() {
  // 28 octets are the 4 of the header and six 32-bit fields.
  if (BlockLeft() < 28) {
    EndCurrentBlock();
    return false;
  }
  _ptrRTCPData += 4;
  _packet.SR.SenderSSRC = Read32();
  _packet.SR.NTPMostSignificant = Read32();
  _packet.SR.NTPLeastSignificant = Read32();
  _packet.SR.RTPTimestamp = Read32();
  _packet.SR.SenderPacketCount = Read32();
  _packet.SR.SenderOctetCount = Read32();
  _packet.SR.NumberOfReportBlocks = _numberOfBlocks;
  _packetType = kRtcpSrCode;
  if (_numberOfBlocks != 0) {
    _state = State_ReportBlockItem;
  } else {
    // Without report blocks the packet is finished. The kind set above is still returned, and the
    // next Iterate starts at the following packet.
    EndCurrentBlock();
  }
  return true;
}

bool RTCPParserV2::ParseReportBlockItem() {
  // Both limits count: the header may promise more blocks than the length holds, or the packet may
  // carry extra octets after the promised blocks.
  if (BlockLeft() < 24 || _numberOfBlocks <= 0) return false;
  _packet.ReportBlockItem.SSRC = Read32();
  _packet.ReportBlockItem.FractionLost = Read8();
  // A 24-bit big-endian field, read by hand: octets 00 01 02 give 258.
  _packet.ReportBlockItem.CumulativeNumOfPacketsLost =
      (static_cast<uint32_t>(_ptrRTCPData[0]) << 16) | (_ptrRTCPData[1] << 8) | _ptrRTCPData[2];
  _ptrRTCPData += 3;
  _packet.ReportBlockItem.ExtendedHighestSequenceNumber = Read32();
  _packet.ReportBlockItem.Jitter = Read32();
  _packet.ReportBlockItem.LastSR = Read32();
  _packet.ReportBlockItem.DelayLastSR = Read32();
  --_numberOfBlocks;
  _packetType = kRtcpReportBlockItemCode;
  return true;
}

bool RTCPParserV2::ParseSDESChunk() {
  if (_numberOfBlocks <= 0) return false;
  --_numberOfBlocks;
  // A chunk without a CNAME is not reported; the loop goes on to the next chunk within the same
  // call.
  while (BlockLeft() >= 4) {
    _packet.CName.SenderSSRC = Read32();
    if (ParseSDESItem()) return true;
    // ParseSDESItem returns false both for a chunk without a CNAME and for a malformed one. Only
    // the second ends the block, so the changed state tells them apart.
    if (_state != State_SDESChunk) return false;  // malformed: the packet ended
  }
  return false;
}

bool RTCPParserV2::ParseSDESItem() {
  bool foundCName = false;
  // Counts from after the SSRC, itself 4 octets, so a multiple of 4 here is a 32-bit boundary of
  // the chunk. A CNAME of 6 octets makes 8 with tag and length, the END octet 9, and three padding
  // octets follow to reach 12.
  size_t itemOctetsRead = 0;
  while (_ptrRTCPData < _ptrRTCPBlockEnd) {
    const uint8_t tag = Read8();
    ++itemOctetsRead;
    if (tag == 0) {
      // END: padding up to the next 32-bit boundary.
      while ((itemOctetsRead % 4) != 0 && _ptrRTCPData < _ptrRTCPBlockEnd) {
        ++_ptrRTCPData;
        ++itemOctetsRead;
      }
      return foundCName;
    }
    if (_ptrRTCPData >= _ptrRTCPBlockEnd) break;
    const uint8_t len = Read8();
    ++itemOctetsRead;
    if (tag == 1) {
      // The text must end strictly before the block end.
      if (static_cast<size_t>(_ptrRTCPBlockEnd - _ptrRTCPData) <= len) {
        EndCurrentBlock();
        return false;
      }
      for (uint8_t i = 0; i < len; ++i) {
        const uint8_t c = _ptrRTCPData[i];
        // Accepts 0x20 to 0x7b except the percent sign and the backslash, so '{' passes and '|'
        // does not. One refused character gives up the rest of the SDES packet, not just this
        // chunk.
        if (c < 0x20 || c > 0x7b || c == '%' || c == '\\') {
          EndCurrentBlock();
          return false;
        }
        _packet.CName.CName[i] = static_cast<char>(c);
      }
      // The length is a single octet, so the terminator can land at index 255 and CName needs room
      // for 256 characters.
      _packet.CName.CName[len] = '\0';
      _packetType = kRtcpSdesChunkCode;
      foundCName = true;
    } else if (static_cast<size_t>(_ptrRTCPBlockEnd - _ptrRTCPData) < len) {
      break;  // an item longer than its packet
    }
    _ptrRTCPData += len;
    itemOctetsRead += len;
  }
  // Reached when the data runs out before an END octet. Ending the block tells ParseSDESChunk to
  // stop.
  EndCurrentBlock();
  return false;
}

bool RTCPParserV2::ParseBYEItem() {
  if (BlockLeft() < 4 || _numberOfBlocks == 0) return false;
  _packetType = kRtcpByeCode;
  _packet.BYE.SenderSSRC = Read32();
  // Only the first SSRC is reported; the others are passed over.
  const size_t rest = 4u * (_numberOfBlocks - 1u);
  // With a count of 3, two more SSRCs make 8 octets to step over. If fewer are left, the position
  // stays where it is.
  if (BlockLeft() >= rest) _ptrRTCPData += rest;
  // Makes the next call fail, which moves to the packet's end and so also skips a reason text.
  _numberOfBlocks = 0;
  return true;
}

// Announces the packet before any length check on its items; ParseIJItem finds out whether one is
// there.
bool RTCPParserV2::ParseIJ() {
  _ptrRTCPData += 4;
  _packetType = kRtcpExtendedIjCode;
  _state = State_ExtendedJitterItem;
  return true;
}

bool RTCPParserV2::ParseIJItem() {
  if (BlockLeft() < 4 || _numberOfBlocks <= 0) return false;
  _packet.ExtendedJitterReportItem.Jitter = Read32();
  --_numberOfBlocks;
  _packetType = kRtcpExtendedIjItemCode;
  return true;
}

bool RTCPParserV2::ParseXR() {
  if (BlockLeft() < 8) {
    EndCurrentBlock();
    return false;
  }
  // Steps over the header and the SSRC of the reporter. The item has an SSRC of its own, and that
  // is the one stored.
  _ptrRTCPData += 8;
  return ParseXRItem();
}

bool RTCPParserV2::ParseXRItem() {
  if (BlockLeft() < 4) {
    EndCurrentBlock();
    return false;
  }
  const uint8_t blockType = _ptrRTCPData[0];
  const uint8_t typeSpecific = _ptrRTCPData[1];
  const uint8_t blockLengthLow = _ptrRTCPData[3];
  // Only the VoIP metrics block is read, with its fixed length of 8 words or 32 octets. Any other
  // first block makes the whole XR packet be skipped.
  if (blockType != 7 || typeSpecific != 0 || blockLengthLow != 8) {
    EndCurrentBlock();
    return false;
  }
  _ptrRTCPData += 4;
  // Covers all the reads below, which together take exactly 32 octets including the reserved one,
  // so none of them needs its own check.
  if (BlockLeft() < 32) {
    EndCurrentBlock();
    return false;
  }
  auto& item = _packet.XRVOIPMetricItem;
  item.SSRC = Read32();
  item.lossRate = Read8();
  item.discardRate = Read8();
  item.burstDensity = Read8();
  item.gapDensity = Read8();
  item.burstDuration = Read16();
  item.gapDuration = Read16();
  item.roundTripDelay = Read16();
  item.endSystemDelay = Read16();
  item.signalLevel = Read8();
  item.noiseLevel = Read8();
  item.RERL = Read8();
  item.Gmin = Read8();
  item.Rfactor = Read8();
  item.extRfactor = Read8();
  item.MOSLQ = Read8();
  item.MOSCQ = Read8();
  item.RXconfig = Read8();
  ++_ptrRTCPData;  // reserved
  item.JBnominal = Read16();
  item.JBmax = Read16();
  item.JBabsMax = Read16();
  _packetType = kRtcpXrVoipMetricCode;
  _state = State_TopLevel;
  return true;
}

// Reads the two SSRCs common to feedback packets, then picks the kind from the packet type and the
// format in header.IC. Kinds with items set a state and leave the position at the first item;
// those without end the block at once. An unknown format is skipped.
bool RTCPParserV2::ParseFBCommon(const CommonHeader& header) {
  if (BlockLeft() < 12) {
    EndCurrentBlock();
    return false;
  }
  _ptrRTCPData += 4;
  const uint32_t senderSSRC = Read32();
  const uint32_t mediaSSRC = Read32();
  if (header.PT == 205) {
    switch (header.IC) {
      case 1:
        _packetType = kRtcpRtpfbNackCode;
        _packet.NACK = {senderSSRC, mediaSSRC};
        _state = State_RTPFB_NACKItem;
        return true;
      case 3:
        _packetType = kRtcpRtpfbTmmbrCode;
        _packet.TMMBR = {senderSSRC, mediaSSRC};
        _state = State_RTPFB_TMMBRItem;
        return true;
      case 4:
        _packetType = kRtcpRtpfbTmmbnCode;
        _packet.TMMBN = {senderSSRC, mediaSSRC};
        _state = State_RTPFB_TMMBNItem;
        return true;
      case 5:
        // A sender report request has no items and reports no SSRCs.
        _packetType = kRtcpRtpfbSrReqCode;
        EndCurrentBlock();
        return true;
      default:
        break;
    }
  } else {
    switch (header.IC) {
      case 1:
        _packetType = kRtcpPsfbPliCode;
        _packet.PLI = {senderSSRC, mediaSSRC};
        // A picture loss indication is complete with its SSRCs, so the next Iterate starts at the
        // following packet.
        EndCurrentBlock();
        return true;
      case 2:
        _packetType = kRtcpPsfbSliCode;
        _packet.SLI = {senderSSRC, mediaSSRC};
        _state = State_PSFB_SLIItem;
        return true;
      case 3:
        _packetType = kRtcpPsfbRpsiCode;
        _packet.RPSI.SenderSSRC = senderSSRC;
        _packet.RPSI.MediaSSRC = mediaSSRC;
        _state = State_PSFB_RPSIItem;
        return true;
      case 4:
        _packetType = kRtcpPsfbFirCode;
        _packet.FIR = {senderSSRC, mediaSSRC};
        _state = State_PSFB_FIRItem;
        return true;
      case 15:
        _packetType = kRtcpPsfbAppCode;
        _packet.PSFBAPP = {senderSSRC, mediaSSRC};
        _state = State_PSFB_AppItem;
        return true;
      default:
        break;
    }
  }
  EndCurrentBlock();
  return false;
}

// Takes one 4-octet entry per call: 12 octets of entries give three items, and the fourth call
// leaves the packet.
bool RTCPParserV2::ParseNACKItem() {
  if (BlockLeft() < 4) return false;
  _packetType = kRtcpRtpfbNackItemCode;
  _packet.NACKItem.PacketID = Read16();
  _packet.NACKItem.BitMask = Read16();
  return true;
}

bool RTCPParserV2::ParseTMMBRItem(bool tmmbn) {
  if (BlockLeft() < 8) return false;
  RTCPPacketRTPFBTMMBRItem& item = tmmbn ? _packet.TMMBNItem : _packet.TMMBRItem;
  _packetType = tmmbn ? kRtcpRtpfbTmmbnItemCode : kRtcpRtpfbTmmbrItemCode;
  item.SSRC = Read32();
  // Six bits of exponent, 17 of mantissa and 9 of overhead. Octets 0F D0 90 28 give exponent 3,
  // mantissa 125000 and overhead 40, so the rate is 125000 << 3 = 1000000, stored below as 1000.
  const uint8_t exponent = _ptrRTCPData[0] >> 2;
  const uint32_t mantissa = ((_ptrRTCPData[0] & 0x03) << 15) | (_ptrRTCPData[1] << 7) | (_ptrRTCPData[2] >> 1);
  const uint32_t overhead = ((_ptrRTCPData[2] & 0x01) << 8) | _ptrRTCPData[3];
  _ptrRTCPData += 4;
  // A shift of 32 or more is no rate a 32-bit field can hold.
  const uint32_t bitRate = exponent < 32 ? mantissa << exponent : 0;
  // Stored in thousands of bits per second, rounded down, so a rate under 1000 becomes 0.
  item.MaxTotalMediaBitRate = bitRate / 1000;
  item.MeasuredOverhead = overhead;
  return true;
}

bool RTCPParserV2::ParseSLIItem() {
  if (BlockLeft() < 4) return false;
  _packetType = kRtcpPsfbSliItemCode;
  // Split into 13, 13 and 6 bits: 0x00500085 gives FirstMB 10, NumberOfMB 2 and PictureId 5.
  const uint32_t word = Read32();
  _packet.SLIItem.FirstMB = static_cast<uint16_t>(word >> 19);
  _packet.SLIItem.NumberOfMB = static_cast<uint16_t>((word >> 6) & 0x1fff);
  _packet.SLIItem.PictureId = static_cast<uint8_t>(word & 0x3f);
  return true;
}

bool RTCPParserV2::ParseRPSIItem() {
  const size_t length = BlockLeft();
  // Two octets come before the bit string, so at most 30 are copied into NativeBitString. A longer
  // string is not cut short: the packet is passed over.
  if (length < 4 || length > 32) return false;
  // The same kind as ParseFBCommon reports for the header, so one RPSI packet yields it twice. The
  // payload type and bit string are filled in only the second time.
  _packetType = kRtcpPsfbRpsiCode;
  const uint8_t paddingBits = _ptrRTCPData[0];
  _packet.RPSI.PayloadType = _ptrRTCPData[1];
  memcpy(_packet.RPSI.NativeBitString, _ptrRTCPData + 2, length - 2);
  // A length of 8 with 8 padding bits gives 6 * 8 - 8 = 40 valid bits.
  _packet.RPSI.NumberOfValidBits = static_cast<uint16_t>((length - 2) * 8 - paddingBits);
  // The string takes the rest of the packet, so the next call finds nothing left and moves on.
  _ptrRTCPData = _ptrRTCPBlockEnd;
  return true;
}

bool RTCPParserV2::ParseFIRItem() {
  if (BlockLeft() < 8) return false;
  _packetType = kRtcpPsfbFirItemCode;
  _packet.FIRItem.SSRC = Read32();
  _packet.FIRItem.CommandSequenceNumber = Read8();
  // An entry is 8 octets; the last three carry nothing that is read here, but must be passed to
  // reach the next entry.
  _ptrRTCPData += 3;
  return true;
}

bool RTCPParserV2::ParsePsfbAppItem() {
  if (BlockLeft() < 4) return false;
  // Application feedback is told apart by four identifying characters. They are reported as an
  // element of their own, and the state set below makes the next call read the rates and SSRCs.
  if (memcmp(_ptrRTCPData, "REMB", 4) != 0) return false;
  _ptrRTCPData += 4;
  _packetType = kRtcpPsfbRembCode;
  _state = State_PSFB_REMBItem;
  return true;
}

bool RTCPParserV2::ParsePsfbREMBItem() {
  if (BlockLeft() < 4) return false;
  const uint8_t count = _ptrRTCPData[0];
  const uint8_t exponent = _ptrRTCPData[1] >> 2;
  const uint32_t mantissa = ((_ptrRTCPData[1] & 0x03) << 16) | (_ptrRTCPData[2] << 8) | _ptrRTCPData[3];
  _ptrRTCPData += 4;
  // The count comes from the packet, so the SSRCs it promises are checked against what is left
  // before anything is stored. It can be as high as 255, which SSRCs must have room for.
  if (BlockLeft() < 4u * count) return false;
  _packet.REMBItem.NumberOfSSRCs = count;
  // An 18-bit mantissa shifted by a 6-bit exponent: 250000 with exponent 2 gives 1000000. Unlike
  // the TMMBR rate it is not divided by 1000. An exponent of 32 or more gives 0, as such a shift
  // is undefined in C++.
  _packet.REMBItem.BitRate = exponent < 32 ? mantissa << exponent : 0;
  for (uint8_t i = 0; i < count; ++i) _packet.REMBItem.SSRCs[i] = Read32();
  _packetType = kRtcpPsfbRembItemCode;
  return true;
}

// Reports name and subtype first. The data follows through ParseAPPItem, and an APP packet without
// data yields just this element.
bool RTCPParserV2::ParseAPP(const CommonHeader& header) {
  if (BlockLeft() < 12) {
    EndCurrentBlock();
    return false;
  }
  _ptrRTCPData += 8;  // header and SSRC
  _packet.APP.Name = Read32();
  _packet.APP.SubType = header.IC;
  _packetType = kRtcpAppCode;
  _state = State_AppItem;
  return true;
}

bool RTCPParserV2::ParseAPPItem() {
  if (BlockLeft() < 4) return false;
  // Takes at most what Data can hold. The state stays the same, so longer data comes out in pieces
  // over several Iterate calls, each with its own Size, and the caller has to join them.
  const size_t size = BlockLeft() < sizeof(_packet.APP.Data) ? BlockLeft() : sizeof(_packet.APP.Data);
  memcpy(_packet.APP.Data, _ptrRTCPData, size);
  _packet.APP.Size = static_cast<uint16_t>(size);
  _ptrRTCPData += size;
  _packetType = kRtcpAppItemCode;
  return true;
}

}  // namespace RTCPUtility
}  // namespace ostra
