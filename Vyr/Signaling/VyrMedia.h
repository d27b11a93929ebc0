// A media format of a connection description: payload type, the type an
// RTX format repairs, encoding name, clock rate, channels, its own RTCP
// feedback list and format parameters. Two formats are equal when their
// names match byte for byte and their clock rates and channel counts do.
//
// A plain value: its owner's thread.
#pragma once

#include <cstdint>

#include "Vyr/Signaling/VyrSignalingValues.h"

struct VyrMedia {
  int32_t payloadType;
  int32_t associatedPayloadType;
  VyrString name;
  int32_t clockRate;
  int32_t channels;
  VyrVector<uint32_t> values;
  VyrVector<VyrFeedbackMessage> feedbackMessages;
  VyrVector<VyrNameValue> parameters;
  bool reserved;
  bool rtx;
  VyrAllocator* allocator;
};

constexpr int32_t VYR_MEDIA_NO_PAYLOAD_TYPE = -1;

// Clock rate 0, one channel, empty lists; null on failure.
VyrMedia* VyrMediaConstruct(VyrMedia* m, int32_t payloadType, const char* name, VyrAllocator* allocator);
// "rtx" with the clock rate and the type it repairs, its RTX flag set.
VyrMedia* VyrMediaConstructRtx(VyrMedia* m, int32_t payloadType, int32_t clockRate, int32_t associatedPayloadType,
                               VyrAllocator* allocator);
VyrMedia* VyrMediaConstructCopy(VyrMedia* m, const VyrMedia& other);
VyrMedia* VyrMediaAssign(VyrMedia* m, const VyrMedia& other);
void VyrMediaDestruct(VyrMedia* m);
bool VyrMediaEqual(const VyrMedia& a, const VyrMedia& b);
// The first entry named exactly "rtx", flagged RTX, repairing `payloadType`;
// copied to `out` when given.
bool VyrMediaFindRtx(const VyrVector<VyrMedia>& list, int32_t payloadType, VyrMedia* out);
void VyrVector_VyrMediaErase(VyrVector<VyrMedia>* list, VyrMedia* position);

bool VyrElementCopyConstruct(VyrMedia* to, const VyrMedia& from, VyrAllocator* allocator);
bool VyrElementAssign(VyrMedia* to, const VyrMedia& from);
void VyrElementDestruct(VyrMedia* m);
