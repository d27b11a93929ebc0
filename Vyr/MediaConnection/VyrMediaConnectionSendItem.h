// A packet waiting in the rate shaper. It is queued instead of sent so that
// the shaper sets the pace; it therefore carries all the send needs later
// (connection, header, counted buffers, source, time, flags) and gives back
// exactly the references it took.
//
// Belongs to whoever holds it (the shaper while queued): one thread at a time.
#pragma once

#include <cstdint>

#include "Vyr/MediaConnection/VyrMediaConnection.h"
#include "Vyr/Sdk/VyrDataBuffer.h"

enum VyrSendItemPart : uint32_t {
  VYR_SEND_ITEM_EXTENSION = 1u << 0,
  VYR_SEND_ITEM_PAYLOAD = 1u << 1,
  VYR_SEND_ITEM_ATTACHMENT = 1u << 2,
  VYR_SEND_ITEM_MEDIA_LIST = 1u << 3,
};

struct VyrMediaConnectionSendItem {
  VyrMediaConnection* connection;
  int32_t mediaType;
  VyrRtpHeader header;
  VyrDataView extension;
  VyrDataView payload;
  VyrDataView attachment;
  VyrDataView mediaList;
  uint32_t ssrc;
  VyrTime sendTime;
  int32_t precedence;
  bool isIntra;
  bool secondFlag;
  uint32_t word;
  uint32_t parts;  // VyrSendItemPart bits of what it holds
  VyrAllocator* allocator;
};

// Views may be empty (no buffer): that part is absent. False when a view
// cannot be taken; nothing is then held.
bool VyrMediaConnectionSendItemConstruct(VyrMediaConnectionSendItem* item, VyrMediaConnection* connection,
                                         int32_t mediaType, const VyrRtpHeader& header, const VyrDataView& extension,
                                         const VyrDataView& payload, uint32_t ssrc, VyrTime sendTime,
                                         int32_t precedence, bool isIntra, VyrAllocator* allocator);
void VyrMediaConnectionSendItemDestruct(VyrMediaConnectionSendItem* item);
// Sends the item through its connection (VyrMediaConnectionSendRtp).
uint32_t VyrMediaConnectionSendItemSend(VyrMediaConnectionSendItem* item, VyrAba* aba);
