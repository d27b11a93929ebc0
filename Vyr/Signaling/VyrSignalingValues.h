// The small value records of the connection descriptions: name/value text
// pairs (format parameters), RTCP feedback capabilities, header-extension
// descriptions and component addresses, with the element operations that
// let the SDK's vectors copy them (Vyr/Sdk/VyrVector.h).
//
// Plain values: their owner's thread.
#pragma once

#include <cstdint>

#include "Vyr/Sdk/VyrString.h"
#include "Vyr/Sdk/VyrTransport.h"
#include "Vyr/Sdk/VyrVector.h"

struct VyrNameValue {
  VyrString name;
  VyrString value;
};
bool VyrNameValueConstruct(VyrNameValue* p, const char* name, const char* value, VyrAllocator* allocator);
bool VyrElementCopyConstruct(VyrNameValue* to, const VyrNameValue& from, VyrAllocator* allocator);
bool VyrElementAssign(VyrNameValue* to, const VyrNameValue& from);
void VyrElementDestruct(VyrNameValue* p);
// The value of the first pair of that name, or null.
const VyrString* VyrNameValueFind(const VyrVector<VyrNameValue>& list, const char* name);

struct VyrFeedbackMessage {
  VyrString name;
  VyrVector<VyrNameValue> params;
  int32_t value;
};
bool VyrFeedbackMessageConstruct(VyrFeedbackMessage* f, const char* name, VyrAllocator* allocator);
bool VyrFeedbackMessageSetParams(VyrFeedbackMessage* f, const VyrVector<VyrNameValue>& params);
void VyrFeedbackMessageDestruct(VyrFeedbackMessage* f);
bool VyrElementCopyConstruct(VyrFeedbackMessage* to, const VyrFeedbackMessage& from, VyrAllocator* allocator);
bool VyrElementAssign(VyrFeedbackMessage* to, const VyrFeedbackMessage& from);
void VyrElementDestruct(VyrFeedbackMessage* f);

struct VyrExtensionHeaderDescription {
  VyrString uri;
  int32_t id;
  int32_t flag;
};
bool VyrExtensionHeaderDescriptionConstruct(VyrExtensionHeaderDescription* d, const char* uri, int32_t id,
                                            VyrAllocator* allocator);
void VyrExtensionHeaderDescriptionSetFlag(VyrExtensionHeaderDescription* d, int32_t value);
void VyrExtensionHeaderDescriptionDestruct(VyrExtensionHeaderDescription* d);
bool VyrElementCopyConstruct(VyrExtensionHeaderDescription* to, const VyrExtensionHeaderDescription& from,
                             VyrAllocator* allocator);
bool VyrElementAssign(VyrExtensionHeaderDescription* to, const VyrExtensionHeaderDescription& from);
void VyrElementDestruct(VyrExtensionHeaderDescription* d);

// A transport address as a description holds it.
struct VyrComponentAddress {
  VyrString transport;
  VyrString host;
  uint16_t port;
  void* owner;
  bool hasOwner;
};
bool VyrComponentAddressConstruct(VyrComponentAddress* a, const VyrTransportAddress& from, VyrAllocator* allocator);
VyrTransportAddress VyrComponentAddressToTransport(const VyrComponentAddress& a);
void VyrComponentAddressDestruct(VyrComponentAddress* a);
bool VyrElementCopyConstruct(VyrComponentAddress* to, const VyrComponentAddress& from, VyrAllocator* allocator);
bool VyrElementAssign(VyrComponentAddress* to, const VyrComponentAddress& from);
void VyrElementDestruct(VyrComponentAddress* a);
