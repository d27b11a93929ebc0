/*
 * Builds, copies, compares and searches the records that describe one media format with its
 * payload type. Clear sets the shared starting state, and the constructors and
 * VyrElementCopyConstruct build on it. A retransmission format is an ordinary record that names
 * the payload type it serves, and VyrMediaFindRtx follows that link backwards.
 */
#include "Vyr/Signaling/VyrMedia.h"

#include <cstring>

#include "Vyr/Sdk/VyrAssert.h"

namespace {

constexpr const char* kRtxName = "rtx";

// Expects raw storage. The name is only zeroed here, so each constructor has to build it
// afterwards.
void Clear(VyrMedia* m, VyrAllocator* allocator) {
  std::memset(static_cast<void*>(m), 0, sizeof(*m));
  m->allocator = allocator;
  // Zero cannot mean "none", because 0 is a valid RTP payload type.
  m->associatedPayloadType = VYR_MEDIA_NO_PAYLOAD_TYPE;
  m->channels = 1;
  VyrVectorConstruct(&m->values, allocator);
  VyrVectorConstruct(&m->feedbackMessages, allocator);
  VyrVectorConstruct(&m->parameters, allocator);
}

}  // namespace

VyrMedia* VyrMediaConstruct(VyrMedia* m, int32_t payloadType, const char* name, VyrAllocator* allocator) {
  VYR_ASSERT(m);
  Clear(m, allocator);
  m->payloadType = payloadType;
  if (!VyrStringConstruct(&m->name, name, allocator)) return nullptr;
  return m;
}

// Sets the name, the flag and the associated type together, as VyrMediaFindRtx requires all three
// to match. Payload type 97 with associated type 96 retransmits format 96.
VyrMedia* VyrMediaConstructRtx(VyrMedia* m, int32_t payloadType, int32_t clockRate, int32_t associatedPayloadType,
                               VyrAllocator* allocator) {
  if (VyrMediaConstruct(m, payloadType, kRtxName, allocator) == nullptr) return nullptr;
  m->clockRate = clockRate;
  m->associatedPayloadType = associatedPayloadType;
  m->rtx = true;
  return m;
}

VyrMedia* VyrMediaConstructCopy(VyrMedia* m, const VyrMedia& other) {
  VYR_ASSERT(m);
  Clear(m, other.allocator);
  return VyrElementCopyConstruct(m, other, other.allocator) ? m : nullptr;
}

VyrMedia* VyrMediaAssign(VyrMedia* m, const VyrMedia& other) {
  VYR_ASSERT(m);
  return VyrElementAssign(m, other) ? m : nullptr;
}

void VyrMediaDestruct(VyrMedia* m) {
  VYR_ASSERT(m);
  VyrElementDestruct(m);
}

// Payload types and parameters are not compared, so the same format numbered 96 on one side and
// 100 on the other counts as equal.
bool VyrMediaEqual(const VyrMedia& a, const VyrMedia& b) {
  return VyrStringEqual(a.name, b.name) && a.clockRate == b.clockRate && a.channels == b.channels;
}

// The first match wins. A null out only asks whether one exists; otherwise out must be raw
// storage, which the caller destructs after true. False can also mean that the copy failed.
bool VyrMediaFindRtx(const VyrVector<VyrMedia>& list, int32_t payloadType, VyrMedia* out) {
  for (size_t i = 0; i < list.size(); ++i) {
    const VyrMedia& m = list[i];
    if (!m.rtx || !VyrStringEqualText(m.name, kRtxName) || m.associatedPayloadType != payloadType) continue;
    return out == nullptr || VyrMediaConstructCopy(out, m) != nullptr;
  }
  return false;
}

void VyrVector_VyrMediaErase(VyrVector<VyrMedia>* list, VyrMedia* position) { VyrVectorErase(list, position); }

// Each failure releases what was built before it, in reverse order, so after false there is
// nothing to destruct.
bool VyrElementCopyConstruct(VyrMedia* to, const VyrMedia& from, VyrAllocator* allocator) {
  Clear(to, allocator);
  to->payloadType = from.payloadType;
  to->associatedPayloadType = from.associatedPayloadType;
  to->clockRate = from.clockRate;
  to->channels = from.channels;
  to->reserved = from.reserved;
  to->rtx = from.rtx;
  if (!VyrStringConstructWithLength(&to->name, from.name.data, from.name.length, allocator)) return false;
  if (!VyrVectorConstructCopy(&to->values, from.values, allocator)) {
    VyrStringDestruct(&to->name);
    return false;
  }
  if (!VyrVectorConstructCopy(&to->feedbackMessages, from.feedbackMessages, allocator)) {
    VyrVectorDestruct(&to->values);
    VyrStringDestruct(&to->name);
    return false;
  }
  if (!VyrVectorConstructCopy(&to->parameters, from.parameters, allocator)) {
    VyrVectorDestruct(&to->feedbackMessages);
    VyrVectorDestruct(&to->values);
    VyrStringDestruct(&to->name);
    return false;
  }
  return true;
}

bool VyrElementAssign(VyrMedia* to, const VyrMedia& from) {
  if (to == &from) return true;
  if (!VyrStringAssign(&to->name, from.name) || !VyrVectorAssign(&to->values, from.values) ||
      !VyrVectorAssign(&to->feedbackMessages, from.feedbackMessages) ||
      !VyrVectorAssign(&to->parameters, from.parameters)) {
    return false;
  }
  // Plain fields follow only after the members that can fail. The allocator is not copied, as the
  // target's contents belong to its own.
  to->payloadType = from.payloadType;
  to->associatedPayloadType = from.associatedPayloadType;
  to->clockRate = from.clockRate;
  to->channels = from.channels;
  to->reserved = from.reserved;
  to->rtx = from.rtx;
  return true;
}

void VyrElementDestruct(VyrMedia* m) {
  VyrStringDestruct(&m->name);
  VyrVectorDestruct(&m->values);
  VyrVectorDestruct(&m->feedbackMessages);
  VyrVectorDestruct(&m->parameters);
}
