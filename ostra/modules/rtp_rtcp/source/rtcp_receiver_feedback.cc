// The receiver's handlers of the feedback and the other packets after the
// sender and receiver reports: SDES, NACK, BYE, XR VoIP metrics, the
// payload-specific feedback (PLI, SLI, RPSI, FIR, REMB), TMMBR and TMMBN,
// and APP. Each reads its items from the parser and marks what it found in
// the packet information for the callbacks.
#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

using namespace RTCPUtility;
using namespace RTCPHelp;

// Like the other handlers here, this moves the parser on at least once and stops on the first
// element that is not its own, so the caller resumes from the parser's current element.
void RTCPReceiver::HandleSDES(RTCPParser& parser) {
  RTCPPacketTypes type = parser.Iterate();
  while (type == kRtcpSdesChunkCode) {
    const RTCPPacket& packet = parser.Packet();
    // A null result means the sender was not admitted. Only this chunk is skipped then, and the
    // loop goes on, since later chunks of the same SDES name other sources.
    RTCPCnameInformation* cnameInfo = CreateCnameInformation(packet.CName.SenderSSRC);
    if (cnameInfo != nullptr) {
      strncpy(cnameInfo->name, packet.CName.CName, 255);
      // strncpy writes no terminator when the name fills all 255 bytes, so the last byte is set by
      // hand.
      cnameInfo->name[255] = '\0';
    }
    type = parser.Iterate();
  }
}

void RTCPReceiver::HandleNACK(RTCPParser& parser, RTCPPacketInformation& info) {
  const RTCPPacket& packet = parser.Packet();
  if (_SSRC != packet.NACK.MediaSSRC) {
    parser.Iterate();
    return;
  }
  // The list starts over with each NACK meant for us, so when a datagram holds several, only the
  // numbers of the last one remain.
  info.ResetNACKPacketIdArray();
  RTCPPacketTypes type = parser.Iterate();
  while (type == kRtcpRtpfbNackItemCode) {
    const RTCPPacketRTPFBNACKItem& item = parser.Packet().NACKItem;
    info.AddNACKPacket(item.PacketID);
    // Bit i-1 of the mask reports packet PacketID + i as lost too, so one item yields up to 17
    // numbers. The cast wraps sums at 16 bits as RTP sequence numbers do: PacketID 65535 with mask
    // 0x0005 gives 65535, 0 and 2.
    uint16_t bitMask = item.BitMask;
    for (int i = 1; i <= 16; ++i) {
      if (bitMask & 0x01) info.AddNACKPacket(static_cast<uint16_t>(item.PacketID + i));
      bitMask = static_cast<uint16_t>(bitMask >> 1);
    }
    info.rtcpPacketTypeFlags |= kRtcpFlagNack;
    type = parser.Iterate();
  }
}

void RTCPReceiver::HandleBYE(RTCPParser& parser) {
  const uint32_t ssrc = parser.Packet().BYE.SenderSSRC;
  _receivedReportBlockMap.erase(ssrc);
  // The receive record may still carry TMMBR: the timer sweep deletes it.
  auto it = _receivedInfoMap.find(ssrc);
  // The record is only marked here. If the sender is not the remote SSRC, it also keeps its entry
  // in _otherSendersLastHeardMs, so it still counts as a holder of records until this one is gone.
  if (it != _receivedInfoMap.end()) it->second->readyForDelete = true;
  _receivedCnameMap.erase(ssrc);
  // Without a receive record nothing of it is left to time out.
  if (it == _receivedInfoMap.end()) _otherSendersLastHeardMs.erase(ssrc);
  parser.Iterate();
}

void RTCPReceiver::HandleXRVOIPMetric(RTCPParser& parser, RTCPPacketInformation& info) {
  const RTCPPacketXRVOIPMetricItem& item = parser.Packet().XRVOIPMetricItem;
  if (item.SSRC == _SSRC) {
    RTCPVoIPMetric metric;
    metric.lossRate = item.lossRate;
    metric.discardRate = item.discardRate;
    metric.burstDensity = item.burstDensity;
    metric.gapDensity = item.gapDensity;
    metric.burstDuration = item.burstDuration;
    metric.gapDuration = item.gapDuration;
    metric.roundTripDelay = item.roundTripDelay;
    metric.endSystemDelay = item.endSystemDelay;
    metric.signalLevel = item.signalLevel;
    metric.noiseLevel = item.noiseLevel;
    metric.RERL = item.RERL;
    metric.Gmin = item.Gmin;
    metric.Rfactor = item.Rfactor;
    metric.extRfactor = item.extRfactor;
    metric.MOSLQ = item.MOSLQ;
    metric.MOSCQ = item.MOSCQ;
    metric.RXconfig = item.RXconfig;
    metric.JBnominal = item.JBnominal;
    metric.JBmax = item.JBmax;
    metric.JBabsMax = item.JBabsMax;
    // The metric is copied, so the local may go out of scope. A second block about our SSRC in the
    // same datagram replaces the first.
    info.AddVoIPMetric(&metric);
    info.rtcpPacketTypeFlags |= kRtcpFlagXrVoipMetric;
  }
  parser.Iterate();
}

void RTCPReceiver::HandlePLI(RTCPParser& parser, RTCPPacketInformation& info) {
  if (_SSRC == parser.Packet().PLI.MediaSSRC) info.rtcpPacketTypeFlags |= kRtcpFlagPli;
  parser.Iterate();
}

// Stores the limits a remote side asks us to keep. The record is looked up, not created, so a
// request from a sender without a receive record is skipped.
void RTCPReceiver::HandleTMMBR(RTCPParser& parser, RTCPPacketInformation& info) {
  const RTCPPacket& packet = parser.Packet();
  const uint32_t senderSSRC = packet.TMMBR.SenderSSRC;
  RTCPReceiveInformation* ptrReceiveInfo = GetReceiveInformation(senderSSRC);
  if (ptrReceiveInfo == nullptr) {
    parser.Iterate();
    return;
  }
  // The requester is the media source when given, else the sender.
  const uint32_t requester = packet.TMMBR.MediaSSRC != 0 ? packet.TMMBR.MediaSSRC : senderSSRC;
  // Each entry takes 8 bytes, so the length left bounds how many can follow. It is read before
  // Iterate moves on, and caps what the packet can make us allocate: 1600 bytes give 200 and pass,
  // 1608 give 201 and the packet is skipped.
  const ptrdiff_t maxNumOfTMMBRBlocks = static_cast<ptrdiff_t>(parser.LengthLeft() / 8);
  if (maxNumOfTMMBRBlocks > 200) {
    parser.Iterate();
    return;
  }
  ptrReceiveInfo->VerifyAndAllocateTMMBRSet(static_cast<uint32_t>(maxNumOfTMMBRBlocks));
  RTCPPacketTypes type = parser.Iterate();
  while (type == kRtcpRtpfbTmmbrItemCode) {
    const RTCPPacketRTPFBTMMBRItem& item = parser.Packet().TMMBRItem;
    // Entries for other media sources and those with a zero bit rate are passed over. All entries
    // of one packet share the same requester, so a later one for our SSRC overwrites an earlier
    // one.
    if (_SSRC == item.SSRC && item.MaxTotalMediaBitRate > 0) {
      ptrReceiveInfo->InsertTMMBRItem(requester, item.MaxTotalMediaBitRate, item.MeasuredOverhead,
                                      _clock->TimeInMilliseconds());
      info.rtcpPacketTypeFlags |= kRtcpFlagTmmbr;
    }
    type = parser.Iterate();
  }
}

void RTCPReceiver::HandleTMMBN(RTCPParser& parser, RTCPPacketInformation& info) {
  const RTCPPacket& packet = parser.Packet();
  RTCPReceiveInformation* ptrReceiveInfo = GetReceiveInformation(packet.TMMBN.SenderSSRC);
  if (ptrReceiveInfo == nullptr) {
    parser.Iterate();
    return;
  }
  // Raised before any entry is read, so a TMMBN with an empty bounding set, which is a valid
  // answer, is reported as well.
  info.rtcpPacketTypeFlags |= kRtcpFlagTmmbn;
  const ptrdiff_t maxNumOfTMMBNBlocks = static_cast<ptrdiff_t>(parser.LengthLeft() / 8);
  if (maxNumOfTMMBNBlocks > 200) {
    parser.Iterate();
    return;
  }
  ptrReceiveInfo->VerifyAndAllocateBoundingSet(static_cast<uint32_t>(maxNumOfTMMBNBlocks));
  RTCPPacketTypes type = parser.Iterate();
  while (type == kRtcpRtpfbTmmbnItemCode) {
    const RTCPPacketRTPFBTMMBRItem& item = parser.Packet().TMMBNItem;
    // Entries beyond the allocated size are read past but not stored, which keeps AddEntry within
    // the set.
    if (ptrReceiveInfo->TmmbnBoundingSet.lengthOfSet() < ptrReceiveInfo->TmmbnBoundingSet.sizeOfSet()) {
      ptrReceiveInfo->TmmbnBoundingSet.AddEntry(item.MaxTotalMediaBitRate, item.MeasuredOverhead, item.SSRC);
    }
    type = parser.Iterate();
  }
}

void RTCPReceiver::HandleSR_REQ(RTCPParser& parser, RTCPPacketInformation& info) {
  info.rtcpPacketTypeFlags |= kRtcpFlagSrRequest;
  parser.Iterate();
}

void RTCPReceiver::HandleSLI(RTCPParser& parser, RTCPPacketInformation& info) {
  RTCPPacketTypes type = parser.Iterate();
  while (type == kRtcpPsfbSliItemCode) {
    info.rtcpPacketTypeFlags |= kRtcpFlagSli;
    // With several items the last picture id wins; the flag is raised only if at least one item
    // was found.
    info.sliPictureId = parser.Packet().SLIItem.PictureId;
    type = parser.Iterate();
  }
}

void RTCPReceiver::HandleRPSI(RTCPParser& parser, RTCPPacketInformation& info) {
  const RTCPPacketTypes type = parser.Iterate();
  if (type == kRtcpPsfbRpsiCode) {
    const RTCPPacketPSFBRPSI& rpsi = parser.Packet().RPSI;
    info.rtcpPacketTypeFlags |= kRtcpFlagRpsi;
    if (rpsi.NumberOfValidBits % 8 == 0) {
      uint64_t pictureId = 0;
      const int bytes = rpsi.NumberOfValidBits / 8;
      // Each byte carries seven bits of the picture id, highest first, and its top bit is masked
      // off. Bytes 0x81 0x05 with 16 valid bits give (1 << 7) + 5 = 133. At most 30 bytes are
      // read, and from the tenth byte on the earliest bits are shifted out of the 64-bit result.
      for (int n = 0; n < bytes && n < 30; ++n) pictureId = (pictureId << 7) + (rpsi.NativeBitString[n] & 0x7f);
      info.rpsiPictureId = pictureId;
    }
    parser.Iterate();
  }
}

void RTCPReceiver::HandlePsfbApp(RTCPParser& parser, RTCPPacketInformation& info) {
  RTCPPacketTypes type = parser.Iterate();
  // REMB comes as two parser elements, a header and then an item with the bit rate. For any other
  // application feedback the parser is left on the element after it, for the caller to handle.
  if (type == kRtcpPsfbRembCode) {
    type = parser.Iterate();
    if (type == kRtcpPsfbRembItemCode) {
      info.rtcpPacketTypeFlags |= kRtcpFlagRemb;
      info.receiverEstimatedMaxBitrate = parser.Packet().REMBItem.BitRate;
      parser.Iterate();
    }
  }
}

void RTCPReceiver::HandleIJ(RTCPParser& parser, RTCPPacketInformation& info) {
  RTCPPacketTypes type = parser.Iterate();
  while (type == kRtcpExtendedIjItemCode) {
    info.rtcpPacketTypeFlags |= kRtcpFlagTransmissionOffset;
    // Each item overwrites the one before, so the jitter of the last is reported.
    info.interArrivalJitter = parser.Packet().ExtendedJitterReportItem.Jitter;
    type = parser.Iterate();
  }
}

// Reports a key frame request for our SSRC once, though senders may repeat it. Repeats carry the
// same command number and are dropped, and accepted requests of one sender lie at least 18 ms
// apart. If number 7 is accepted at 1000 ms, number 8 at 1010 ms is ignored and not remembered, so
// number 8 at 1018 ms is accepted.
void RTCPReceiver::HandleFIR(RTCPParser& parser, RTCPPacketInformation& info) {
  const uint32_t senderSSRC = parser.Packet().FIR.SenderSSRC;
  RTCPReceiveInformation* ptrReceiveInfo = GetReceiveInformation(senderSSRC);
  RTCPPacketTypes type = parser.Iterate();
  while (type == kRtcpPsfbFirItemCode) {
    const RTCPPacketPSFBFIRItem& item = parser.Packet().FIRItem;
    if (_SSRC == item.SSRC) {
      if (ptrReceiveInfo != nullptr) {
        const int64_t now = _clock->TimeInMilliseconds();
        if (item.CommandSequenceNumber != ptrReceiveInfo->lastFIRSequenceNumber &&
            now - ptrReceiveInfo->lastFIRRequest >= 18) {
          ptrReceiveInfo->lastFIRRequest = now;
          ptrReceiveInfo->lastFIRSequenceNumber = item.CommandSequenceNumber;
          info.rtcpPacketTypeFlags |= kRtcpFlagFir;
        }
      } else {
        // Without a receive record there is no history to compare with, so the request is always
        // passed on.
        info.rtcpPacketTypeFlags |= kRtcpFlagFir;
      }
    }
    type = parser.Iterate();
  }
}

void RTCPReceiver::HandleAPP(RTCPParser& parser, RTCPPacketInformation& info) {
  info.rtcpPacketTypeFlags |= kRtcpFlagApp;
  // Subtype and name are overwritten by a later APP packet in the datagram, while HandleAPPItem
  // appends its data to what is already there.
  info.applicationSubType = parser.Packet().APP.SubType;
  info.applicationName = parser.Packet().APP.Name;
  parser.Iterate();
}

void RTCPReceiver::HandleAPPItem(RTCPParser& parser, RTCPPacketInformation& info) {
  info.AddApplicationData(parser.Packet().APP.Data, parser.Packet().APP.Size);
  parser.Iterate();
}

}  // namespace ostra
