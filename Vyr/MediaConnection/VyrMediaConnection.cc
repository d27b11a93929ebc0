/*
 * Connects one RTP session to a local and a peer description. Construct opens the sockets, writes
 * the bound addresses into its copy of the local description and publishes a first state; setting
 * the peer's description builds another and swaps it in. A send takes one snapshot of the state,
 * appends extension elements to a copy of the header, gives FEC packets that header and passes it
 * to the session. Received packets come back through OnRtp and OnRtcp with the connection as
 * context, while FIR, NACK and BYE calls go to the session's RTCP part. Construct has to succeed
 * before the other calls.
 */
#include "Vyr/MediaConnection/VyrMediaConnection.h"

#include <strings.h>

#include "Vyr/MediaConnection/VyrPayloadTypes.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrMediaConnection";
constexpr const char* kByeReason = "Session closed";
// In the one-byte extension form id 0 is padding and 15 is reserved, which leaves 15 free to stand
// for "no id" in the state.
constexpr uint8_t kFirstExtensionId = 1;
constexpr uint8_t kLastExtensionId = 14;
constexpr uint32_t kMaxRoundTripMicros = 0xFFFFFF;
constexpr uint32_t kSessionSequenceMask = 0xFFFFFF;
constexpr size_t kExtensionBufferSize = 32;
constexpr size_t kMaxPeerAddressText = 128;
constexpr uint32_t kBitsPerByte = 8;

bool UriIs(const VyrString& uri, const char* known) { return VyrStringEqualTextIgnoringCase(uri, known); }

std::vector<VyrTransportAddress> Addresses(const VyrComponent& component) {
  std::vector<VyrTransportAddress> out;
  for (size_t i = 0; i < component.addresses.size(); ++i) {
    out.push_back(VyrComponentAddressToTransport(component.addresses[i]));
  }
  return out;
}

// Gives the component a list holding just the address the socket got. Restart later opens on these
// addresses, so it asks for the same ports again.
bool SetBoundAddress(VyrComponent* component, const VyrTransportAddress& bound, VyrAllocator* allocator) {
  VyrVector<VyrComponentAddress> list;
  VyrVectorConstruct(&list, allocator);
  VyrComponentAddress address;
  bool ok = VyrComponentAddressConstruct(&address, bound, allocator);
  if (ok) {
    ok = VyrVectorAppend(&list, address);
    VyrComponentAddressDestruct(&address);
  }
  ok = ok && VyrComponentSetAddressList(component, list);
  VyrVectorDestruct(&list);
  return ok;
}

void OnRtp(void* context, const VyrRtpHeader& header, const uint8_t* payload, size_t size, VyrTime arrival) {
  auto* c = static_cast<VyrMediaConnection*>(context);
  if (c->callbacks.rtpReceived) c->callbacks.rtpReceived(c, header, payload, size, arrival);
}

void OnRtcp(void* context, const VyrRtcpMessage& message) {
  auto* c = static_cast<VyrMediaConnection*>(context);
  if (c->callbacks.rtcpReceived) c->callbacks.rtcpReceived(c, message);
}

// Builds the receive table from our own ids, starting from an empty parser so that nothing
// registered earlier stays. An unknown URI with an id in range is passed over, but an id out of
// range stops the loop: ids 6, 0, 8 register 6 alone.
void RegisterParsers(VyrMediaConnection* c) {
  c->parser = VyrRtpExtensionHeaderParser{};
  const auto& list = c->local.extensionHeaders;
  for (size_t i = 0; i < list.size(); ++i) {
    const int32_t id = list[i].id;
    // An id outside 1..14 ends the table where it stands.
    if (id < kFirstExtensionId || id > kLastExtensionId) break;
    VyrRtpExtensionParseCb callback = nullptr;
    if (UriIs(list[i].uri, VyrTfrcExtensionHeaderGetUri())) callback = VyrTfrcExtensionHeaderParse;
    if (UriIs(list[i].uri, VyrSessionSequenceExtensionHeaderGetUri())) callback = VyrSessionSequenceExtensionHeaderParse;
    if (UriIs(list[i].uri, VyrEnergyExtensionHeaderGetUri())) callback = VyrEnergyExtensionHeaderParse;
    if (callback != nullptr) {
      VyrRtpExtensionHeaderParserSetCallback(&c->parser, static_cast<uint8_t>(id), callback, nullptr);
    }
  }
}

void SetPeerAddressText(VyrMediaConnection* c, const VyrComponent* rtp) {
  if (rtp == nullptr || rtp->addresses.empty()) {
    c->peerAddressText.clear();
    return;
  }
  const VyrComponentAddress& a = rtp->addresses[0];
  c->peerAddressText = (std::string(VyrStringGetText(a.host)) + ":" + std::to_string(a.port)).substr(0, kMaxPeerAddressText);
}

const char* PeerAddressText(const VyrMediaConnection* c) {
  return c->peerAddressText.empty() ? "unknown" : c->peerAddressText.c_str();
}

// A published state must not be altered, because readers use it after letting go of the lock.
// Their shared pointers keep a replaced state alive until they finish.
void Publish(VyrMediaConnection* c, std::shared_ptr<const VyrMediaConnectionState> state) {
  std::lock_guard<std::mutex> guard(c->stateLock_);
  c->state_ = std::move(state);
}

}  // namespace

// The vector has explicit construct and destruct calls, so they are tied to the state's lifetime
// here; whichever thread drops the last reference releases the media list.
VyrMediaConnectionState::VyrMediaConnectionState() { VyrVectorConstruct(&media, nullptr); }

VyrMediaConnectionState::~VyrMediaConnectionState() { VyrVectorDestruct(&media); }

bool VyrMediaConnectionConstruct(VyrMediaConnection* c, const VyrMediaConnectionCallbacks& callbacks,
                                 const VyrConnection& local, const char* cname, const char* name, uint32_t localSsrc,
                                 VyrTimerManager* timers, uint32_t clockRate, void* properties,
                                 VyrAllocator* allocator) {
  const VyrComponent* rtp = VyrConnectionGetComponentByType(&local, VYR_COMPONENT_RTP);
  const VyrComponent* rtcp = VyrConnectionGetComponentByType(&local, VYR_COMPONENT_RTCP);
  if (rtp == nullptr || rtcp == nullptr) {
    VyrLog(kCat, VYR_LOG_ERROR, "Local description has no RTP or no RTCP component");
    return false;
  }
  c->allocator = allocator;
  c->cname = cname ? cname : "";
  c->name = name ? name : "";
  if (VyrConnectionConstructCopy(&c->local, local) == nullptr) {
    VyrLog(kCat, VYR_LOG_ERROR, "VyrConnectionConstructCopy failed");
    return false;
  }
  c->properties = properties;
  c->callbacks = callbacks;
  c->timers = timers;
  c->clockRate = clockRate;
  VyrRtpSessionCallbacks sessionCallbacks;
  sessionCallbacks.rtpReceived = OnRtp;
  sessionCallbacks.rtcpReceived = OnRtcp;
  const uint32_t profile = static_cast<uint32_t>(VyrConnectionGetProfile(&c->local));
  if (!c->rtpSession.OpenReceiveSockets(Addresses(*rtp), Addresses(*rtcp), profile, sessionCallbacks, c, timers,
                                        VYR_MEDIA_CONNECTION_RTCP_BANDWIDTH, clockRate)) {
    VyrLog(kCat, VYR_LOG_ERROR, "Unable to open the RTP session");
    VyrConnectionDestruct(&c->local);
    return false;
  }
  // The bound addresses go into our copy, not the caller's description, so what is read from
  // c->local afterwards names the sockets in use. A failure here stops the session without a BYE
  // reason and releases the copy.
  VyrTransportAddress boundRtp, boundRtcp;
  if (!c->rtpSession.GetLocalAddresses(&boundRtp, &boundRtcp) ||
      !SetBoundAddress(VyrConnectionGetComponentByType(&c->local, VYR_COMPONENT_RTP), boundRtp, allocator) ||
      !SetBoundAddress(VyrConnectionGetComponentByType(&c->local, VYR_COMPONENT_RTCP), boundRtcp, allocator)) {
    c->rtpSession.Stop(nullptr);
    VyrConnectionDestruct(&c->local);
    return false;
  }
  VyrRtcpSessionSetLocalSource(c->rtpSession.rtcp(), localSsrc, c->cname, c->name, clockRate);
  VyrRateTrackerConstruct(&c->sendRateTracker, VYR_TIME_NANOS_PER_SECOND);
  VyrRateTrackerConstruct(&c->receiveRateTracker, VYR_TIME_NANOS_PER_SECOND);
  RegisterParsers(c);
  // The first state carries the local formats with their own payload types and leaves the send ids
  // at 15, so no vendor element goes out before a peer has asked for one.
  auto state = std::make_shared<VyrMediaConnectionState>();
  if (!VyrVectorAssign(&state->media, c->local.media)) {
    c->rtpSession.Stop(nullptr);
    VyrRateTrackerDestruct(&c->sendRateTracker);
    VyrRateTrackerDestruct(&c->receiveRateTracker);
    VyrConnectionDestruct(&c->local);
    return false;
  }
  Publish(c, std::move(state));
  c->enabled = false;
  c->destinationsSet = false;
  c->packetsSent = c->packetsReceived = 0;
  c->receiveBufferFloor = VYR_MEDIA_CONNECTION_RECEIVE_BUFFER_FLOOR;
  c->roundTripMicros = VYR_MEDIA_CONNECTION_INITIAL_RTT_MICROS;
  // Set last: each failing path above has released what it made, and Destruct does nothing while
  // this is false.
  c->constructed = true;
  return true;
}

void VyrMediaConnectionDestruct(VyrMediaConnection* c) {
  if (!c->constructed) return;
  // The session stops first, because its callbacks hand out this connection and the rest is about
  // to be released.
  c->rtpSession.Stop(kByeReason);
  VyrRateTrackerDestruct(&c->sendRateTracker);
  VyrRateTrackerDestruct(&c->receiveRateTracker);
  if (c->hasPeer) VyrConnectionDestruct(&c->peer);
  c->hasPeer = false;
  VyrConnectionDestruct(&c->local);
  // From here GetState returns null, so sends return 0 and payload type lookups return false.
  Publish(c, nullptr);
  c->properties = nullptr;
  c->packetsSent = c->packetsReceived = 0;
  c->constructed = false;
}

bool VyrMediaConnectionSetRemoteConnection(VyrMediaConnection* c, const VyrConnection& peer, bool updateReceiveMedia) {
  c->peerAddressText.clear();
  const VyrComponent* rtp = VyrConnectionGetComponentByType(&peer, VYR_COMPONENT_RTP);
  const VyrComponent* rtcp = VyrConnectionGetComponentByType(&peer, VYR_COMPONENT_RTCP);
  if (rtp == nullptr || rtcp == nullptr) return false;

  // The whole new state is made first, so that a refused peer changes nothing.
  auto next = std::make_shared<VyrMediaConnectionState>();
  std::shared_ptr<const VyrMediaConnectionState> current = VyrMediaConnectionGetState(c);
  // Either the local formats are matched anew against the peer's, or the current list is carried
  // over so that the swap does not lose it. With no local formats the flag makes no difference.
  if (updateReceiveMedia && !c->local.media.empty()) {
    if (!VyrMediaAssignPayloadTypes(c->local.media, peer.media, &next->media)) return false;
  } else if (current && !VyrVectorAssign(&next->media, current->media)) {
    return false;
  }
  // The new state starts with the ids at 15 and an empty mask, so a peer without AVPF also drops
  // the ids an earlier peer description gave.
  if (VyrConnectionGetProfile(&peer) == VYR_CONNECTION_PROFILE_AVPF) {
    for (size_t i = 0; i < peer.extensionHeaders.size(); ++i) {
      const VyrExtensionHeaderDescription& d = peer.extensionHeaders[i];
      // Unlike in RegisterParsers, a bad id is passed over and the loop goes on: with ids 6, 20, 8
      // both 6 and 8 are still looked at.
      if (d.id < kFirstExtensionId || d.id > kLastExtensionId) continue;
      const auto id = static_cast<uint8_t>(d.id);
      bool known = true;
      if (UriIs(d.uri, VyrTfrcExtensionHeaderGetUri())) {
        next->tfrcSendId = id;
      } else if (UriIs(d.uri, VyrSessionSequenceExtensionHeaderGetUri())) {
        next->sessionSequenceSendId = id;
      } else if (UriIs(d.uri, VyrEnergyExtensionHeaderGetUri())) {
        next->energySendId = id;
      } else {
        known = false;
      }
      // Id 6 sets bit 5 (0x20) and id 14 sets bit 13 (0x2000), so the accepted range fits in 16
      // bits.
      if (known) next->sendIdMask = static_cast<uint16_t>(next->sendIdMask | (1u << (id - 1)));
    }
  }

  const bool hadDestinations = c->destinationsSet;
  if (!c->rtpSession.SetDestinations(Addresses(*rtp), Addresses(*rtcp))) {
    c->destinationsSet = hadDestinations;
    return false;
  }
  if (c->rtpSession.HasDestinations()) {
    c->destinationsSet = true;
    int size = 0;
    // The buffer is raised to the floor and not lowered: 32768 leads to a request for 65536, while
    // 200000 stays. A size that cannot be read is left alone.
    if (c->rtpSession.GetReceiveBufferSize(&size) && size < c->receiveBufferFloor) {
      c->rtpSession.SetReceiveBufferSize(c->receiveBufferFloor);
    }
  }
  // The peer copy must be constructed the first time and assigned after that; hasPeer records
  // which applies and tells Destruct whether there is a peer to release.
  if (!c->hasPeer) {
    if (VyrConnectionConstructCopy(&c->peer, peer) == nullptr) return false;
    c->hasPeer = true;
  } else if (VyrConnectionAssign(&c->peer, peer) == nullptr) {
    return false;
  }
  SetPeerAddressText(c, rtp);
  // Published after the steps that can fail, so sending threads do not pick up new ids from a call
  // that returns false.
  Publish(c, std::move(next));
  return true;
}

bool VyrMediaConnectionUpdateReceiveMedia_(VyrMediaConnection* c, const VyrConnection& peer) {
  if (c->local.media.empty()) return true;
  std::shared_ptr<const VyrMediaConnectionState> current = VyrMediaConnectionGetState(c);
  auto next = std::make_shared<VyrMediaConnectionState>();
  if (!VyrMediaAssignPayloadTypes(c->local.media, peer.media, &next->media)) return false;
  // A new state starts with no send ids, so they are copied one by one. A field added to the state
  // has to be copied here too, or this call resets it.
  if (current) {
    next->tfrcSendId = current->tfrcSendId;
    next->sessionSequenceSendId = current->sessionSequenceSendId;
    next->energySendId = current->energySendId;
    next->sendIdMask = current->sendIdMask;
  }
  Publish(c, std::move(next));
  return true;
}

// The lock covers just the pointer copy. Take one state per operation and keep using it, since two
// calls may return different ones.
std::shared_ptr<const VyrMediaConnectionState> VyrMediaConnectionGetState(VyrMediaConnection* c) {
  std::lock_guard<std::mutex> guard(c->stateLock_);
  return c->state_;
}

// The first format with that number wins. On true the caller has a constructed copy to destruct;
// on false there is none. The local pointer keeps the list alive during the copy.
bool VyrMediaConnectionGetMediaByPayloadType(VyrMediaConnection* c, int32_t payloadType, VyrMedia* out) {
  std::shared_ptr<const VyrMediaConnectionState> state = VyrMediaConnectionGetState(c);
  if (!state) return false;
  for (size_t i = 0; i < state->media.size(); ++i) {
    if (state->media[i].payloadType == payloadType) return VyrMediaConstructCopy(out, state->media[i]) != nullptr;
  }
  return false;
}

bool VyrMediaConnectionParseExtensionHeader(VyrMediaConnection* c, const VyrRtpHeader& header,
                                            VyrMediaDescriptionMap* map) {
  if (!header.hasExtension || header.extensionProfile != VYR_RTP_EXTENSION_PROFILE) return false;
  return VyrRtpExtensionHeaderParserParseExtension(&c->parser, header.extension.data(), header.extension.size(), map);
}

namespace {

// Adds the vendor elements the peer asked for; false with the error logged.
bool AddVendorElements(const VyrMediaConnectionState& state, VyrAba* aba, bool dummy, std::vector<uint8_t>* block) {
  if (state.tfrcSendId < VYR_EXTENSION_ID_NONE) {
    uint32_t rtt = 0;
    // A dummy header reads nothing from the record, so its round trip is 0; a null record gives 0
    // as well.
    if (aba != nullptr && !dummy) {
      std::lock_guard<std::recursive_mutex> guard(aba->lock);
      rtt = aba->rtt;
    }
    if (rtt > kMaxRoundTripMicros) {
      VyrLog(kCat, VYR_LOG_ERROR, "Unable to construct TFRC extension header");
      return false;
    }
    // The clock is cut to its low 32 bits of microseconds, so the value wraps about every 71.6
    // minutes.
    const uint32_t now = dummy ? 0 : static_cast<uint32_t>(VyrTimeGetCurrentTime() / VYR_TIME_NANOS_PER_MICRO);
    if (!VyrTfrcExtensionHeaderAdd(rtt, now, block, state.tfrcSendId)) {
      VyrLog(kCat, VYR_LOG_ERROR, "Unable to add TFRC extension header to RTP extension header");
      return false;
    }
  }
  if (state.sessionSequenceSendId < VYR_EXTENSION_ID_NONE) {
    uint32_t sequence = 0;
    // Step and read happen under one lock, so two threads sharing the record get different
    // numbers. After 0xFFFFFF comes 0. A dummy leaves the counter alone and so uses up no number.
    if (aba != nullptr && !dummy) {
      std::lock_guard<std::recursive_mutex> guard(aba->lock);
      aba->sessionSequence = (aba->sessionSequence + 1) & kSessionSequenceMask;
      sequence = aba->sessionSequence;
    }
    if (!VyrSessionSequenceExtensionHeaderAdd(sequence, block, state.sessionSequenceSendId)) {
      VyrLog(kCat, VYR_LOG_ERROR, "Unable to add session sequence extension header to RTP extension header");
      return false;
    }
  }
  return true;
}

}  // namespace

// The header is written aside and swapped in at the end, so a packet that protects another SSRC or
// sequence number, or a failed write, keeps the header it had.
bool VyrFecPacketUpdateMediaHeader(VyrFecPacket* fec, const VyrRtpHeader& header) {
  if (fec->protectedSsrc != header.ssrc || fec->protectedSequence != header.sequenceNumber) return false;
  std::vector<uint8_t> written;
  if (!VyrRtpHeaderWrite(header, &written)) return false;
  fec->mediaHeader.swap(written);
  return true;
}

uint32_t VyrMediaConnectionSendRtp(VyrMediaConnection* c, const VyrRtpHeader& header,
                                   const std::vector<uint8_t>* extension, const uint8_t* payload, size_t size,
                                   VyrTime sendTime, int precedence, VyrAba* aba,
                                   std::vector<VyrFecPacket>* fecList) {
  c->packetsSent++;
  std::shared_ptr<const VyrMediaConnectionState> state = VyrMediaConnectionGetState(c);
  if (!state) return 0;
  VyrRtpHeader copy = header;
  std::vector<uint8_t> block;
  block.reserve(kExtensionBufferSize);
  if (extension != nullptr) block = *extension;
  if (!AddVendorElements(*state, aba, false, &block)) return 0;
  // RTP counts the extension in 32-bit words, so the block is padded to a multiple of four bytes
  // before it is attached.
  if (!block.empty()) {
    VyrRtpExtensionHeaderPad(&block);
    if (!VyrRtpHeaderSetExtension(&copy, VYR_RTP_EXTENSION_PROFILE, block)) {
      VyrLog(kCat, VYR_LOG_ERROR, "Unable to add RTP extension header to RTP header");
      return 0;
    }
  }
  if (!c->rtpSession.SetPrecedence(precedence)) VyrLog(kCat, VYR_LOG_ERROR, "Unable to set RTP precedence");
  // This has to follow the extension step, since the FEC packets keep the header as it goes out. A
  // packet that does not match is logged and does not stop the send.
  if (fecList != nullptr) {
    for (VyrFecPacket& fec : *fecList) {
      if (!VyrFecPacketUpdateMediaHeader(&fec, copy)) {
        VyrLog(kCat, VYR_LOG_WARNING, "Unable to update media header for FEC packet");
      }
    }
  }
  if (!c->rtpSession.SendRtp(copy, payload, size, sendTime)) return 0;
  // A 1000-byte payload under a 24-byte header counts as 1000 + 24 + 28 = 1052 bytes, and the
  // tracker gets 8416 bits.
  const uint32_t bytes = static_cast<uint32_t>(size + VyrRtpHeaderGetSize(copy)) + VYR_MEDIA_CONNECTION_OVERHEAD;
  VyrRateTrackerUpdateNow(&c->sendRateTracker, bytes * kBitsPerByte);
  return bytes;
}

// Attaches the vendor elements a real send would add, but with zero values, so the extension can
// be laid out without taking a session sequence number or reading the clock.
bool VyrMediaConnectionAddDummyExtensionHeaders(VyrMediaConnection* c, VyrRtpHeader* header,
                                                const std::vector<uint8_t>* extension) {
  std::shared_ptr<const VyrMediaConnectionState> state = VyrMediaConnectionGetState(c);
  if (!state) return false;
  std::vector<uint8_t> block;
  if (extension != nullptr) block = *extension;
  if (!AddVendorElements(*state, nullptr, true, &block)) return false;
  if (block.empty()) {
    VyrRtpHeaderClearExtension(header);
    return true;
  }
  VyrRtpExtensionHeaderPad(&block);
  if (!VyrRtpHeaderSetExtension(header, VYR_RTP_EXTENSION_PROFILE, block)) {
    VyrLog(kCat, VYR_LOG_ERROR, "Unable to add RTP extension header to RTP header");
    return false;
  }
  return true;
}

bool VyrMediaConnectionSendFir(VyrMediaConnection* c, uint32_t ssrc) {
  VyrRtcpSession* rtcp = c->rtpSession.rtcp();
  // A request still outstanding counts as success, so repeated calls do not ask for another FIR.
  if (VyrRtcpSessionIsFirOutstanding(rtcp, ssrc)) {
    VyrLog(kCat, VYR_LOG_DEBUG, "mc=%p: Already sending FIR for source %lu", static_cast<void*>(c),
           static_cast<unsigned long>(ssrc));
    return true;
  }
  VyrLog(kCat, VYR_LOG_DEBUG, "mc=%p: Sending FIR for source %lu", static_cast<void*>(c),
         static_cast<unsigned long>(ssrc));
  // The request needs the AVPF profile; with another one the call fails before the RTCP session is
  // asked to send.
  if (rtcp->profile != VYR_RTP_PROFILE_AVPF || !VyrRtcpSessionSendFir(rtcp, ssrc)) {
    VyrLog(kCat, VYR_LOG_ERROR, "mc=%p: Sending FIR for source %lu failed", static_cast<void*>(c),
           static_cast<unsigned long>(ssrc));
    return false;
  }
  // Asks for feedback ahead of the regular RTCP interval, so the FIR does not have to wait for it.
  c->rtpSession.RequestEarlyFeedback();
  return true;
}

bool VyrMediaConnectionClearFir(VyrMediaConnection* c, uint32_t ssrc) {
  if (!VyrRtcpSessionClearFir(c->rtpSession.rtcp(), ssrc)) {
    VyrLog(kCat, VYR_LOG_ERROR, "mc=%p: Clearing FIR for source %lu failed", static_cast<void*>(c),
           static_cast<unsigned long>(ssrc));
    return false;
  }
  return true;
}

bool VyrMediaConnectionIsFirOutstanding(VyrMediaConnection* c, uint32_t ssrc) {
  return VyrRtcpSessionIsFirOutstanding(c->rtpSession.rtcp(), ssrc);
}

bool VyrMediaConnectionSetNackWindow(VyrMediaConnection* c, uint32_t ssrc, uint32_t windowSize) {
  return VyrRtcpSessionSetNackWindow(c->rtpSession.rtcp(), ssrc, windowSize);
}

void VyrMediaConnectionPacketKept(VyrMediaConnection* c, uint32_t ssrc, uint16_t sequence) {
  VyrRtcpSessionOnRtpKept(c->rtpSession.rtcp(), ssrc, sequence);
}

bool VyrMediaConnectionSendNack(VyrMediaConnection* c, uint32_t ssrc, uint16_t sequence) {
  if (!VyrRtcpSessionSendNack(c->rtpSession.rtcp(), ssrc, sequence)) return false;
  // The NACK goes once the packet may no longer come out of order.
  c->rtpSession.RequestEarlyFeedback(VYR_RTCP_NACK_REORDER_TOLERANCE);
  return true;
}

bool VyrMediaConnectionClearNack(VyrMediaConnection* c, uint32_t ssrc, uint16_t sequence) {
  return VyrRtcpSessionClearNack(c->rtpSession.rtcp(), ssrc, sequence);
}

bool VyrMediaConnectionIsNacking(VyrMediaConnection* c, uint32_t ssrc, uint16_t sequence) {
  return VyrRtcpSessionIsNacking(c->rtpSession.rtcp(), ssrc, sequence);
}

uint32_t VyrMediaConnectionGetNackStatistic(VyrMediaConnection* c, uint32_t ssrc) {
  return VyrRtcpSessionGetNackedCount(c->rtpSession.rtcp(), ssrc);
}

uint32_t VyrMediaConnectionGetLossFraction(VyrMediaConnection* c, uint32_t ssrc) {
  return VyrRtcpSessionGetLossFraction(c->rtpSession.rtcp(), ssrc);
}

bool VyrMediaConnectionSendByeForMember(VyrMediaConnection* c, uint32_t ssrc, const char* reason) {
  VyrRtcpSession* rtcp = c->rtpSession.rtcp();
  if (ssrc == rtcp->localSsrc) {
    // Fewer than two members means there is nobody else to tell, which counts as success.
    if (VyrRtcpSessionGetMemberCount(rtcp) < 2) return true;
    return c->rtpSession.SendRtcpBye(reason);
  }
  // A media stream of ours that ends while the session goes on: its BYE
  // goes now, in a compound of its own.
  VyrRtcpSessionQueueBye(rtcp, ssrc, reason ? reason : "");
  return c->rtpSession.SendRtcpNow();
}

void VyrMediaConnectionSetSourceItems(VyrMediaConnection* c, uint32_t ssrc, const char* cname, const char* name) {
  VyrRtcpSessionSetSourceItems(c->rtpSession.rtcp(), ssrc, cname ? cname : "", name ? name : "");
}

void VyrMediaConnectionEnable(VyrMediaConnection* c) {
  // The exchange returns the old value, so of several calls just the one that changes the flag
  // logs. SendRtp does not look at the flag.
  if (c->enabled.exchange(true)) return;
  VyrLog(kCat, VYR_LOG_DEBUG, "%s connection to %s has been enabled", VyrSourceTypeGetName(c->local.sourceType),
         PeerAddressText(c));
}

void VyrMediaConnectionDisable(VyrMediaConnection* c) {
  if (!c->enabled.exchange(false)) return;
  VyrLog(kCat, VYR_LOG_DEBUG, "%s connection to %s has been disabled", VyrSourceTypeGetName(c->local.sourceType),
         PeerAddressText(c));
}

bool VyrMediaConnectionIsEnabled(VyrMediaConnection* c) { return c->enabled.load(); }

void VyrMediaConnectionStop(VyrMediaConnection* c) {
  c->enabled = false;
  c->rtpSession.Stop(kByeReason);
  // Logged before the text is cleared, or the line would name the peer as "unknown".
  VyrLog(kCat, VYR_LOG_DEBUG, "%s connection to %s has been stopped", VyrSourceTypeGetName(c->local.sourceType),
         PeerAddressText(c));
  c->peerAddressText.clear();
}

bool VyrMediaConnectionRestart(VyrMediaConnection* c) {
  VyrRtcpSession* rtcp = c->rtpSession.rtcp();
  // Read before the stop, because the reopened session is given its source again below and must
  // keep this SSRC.
  const uint32_t ssrc = rtcp->localSsrc;
  c->rtpSession.Stop(nullptr);
  c->peerAddressText.clear();
  // Construct refused a description without both components, so neither pointer is null.
  const VyrComponent* rtp = VyrConnectionGetComponentByType(&c->local, VYR_COMPONENT_RTP);
  const VyrComponent* rtcpComponent = VyrConnectionGetComponentByType(&c->local, VYR_COMPONENT_RTCP);
  VyrRtpSessionCallbacks sessionCallbacks;
  sessionCallbacks.rtpReceived = OnRtp;
  sessionCallbacks.rtcpReceived = OnRtcp;
  if (!c->rtpSession.OpenReceiveSockets(Addresses(*rtp), Addresses(*rtcpComponent),
                                        static_cast<uint32_t>(VyrConnectionGetProfile(&c->local)), sessionCallbacks,
                                        c, c->timers, VYR_MEDIA_CONNECTION_RTCP_BANDWIDTH, c->clockRate)) {
    VyrLog(kCat, VYR_LOG_ERROR, "Unable to restart the RTP session");
    return false;
  }
  VyrRtcpSessionSetLocalSource(rtcp, ssrc, c->cname, c->name, c->clockRate);
  // Without a peer there is nowhere to point the session yet. The published state is not replaced
  // by a restart, so payload types and send ids carry over.
  if (!c->hasPeer) return true;
  // The peer is stored only after both of its components were found, so these are not null.
  const VyrComponent* peerRtp = VyrConnectionGetComponentByType(&c->peer, VYR_COMPONENT_RTP);
  const VyrComponent* peerRtcp = VyrConnectionGetComponentByType(&c->peer, VYR_COMPONENT_RTCP);
  if (!c->rtpSession.SetDestinations(Addresses(*peerRtp), Addresses(*peerRtcp))) return false;
  SetPeerAddressText(c, peerRtp);
  return true;
}
