/*
 * Implements construction, deep copy, assignment and cleanup for the small records of a connection
 * description. Each record owns its strings, and a feedback message also owns a vector of
 * name/value pairs, whose copies run through the pair's own element functions. Constructors and
 * copy constructors expect raw storage, while assignment expects a target that is already built.
 * Component addresses are also converted to and from the SDK's transport address. Failure is
 * reported by false, and the two-part constructors release their first part when the second fails.
 */
#include "Vyr/Signaling/VyrSignalingValues.h"

#include "Vyr/Sdk/VyrAssert.h"

bool VyrNameValueConstruct(VyrNameValue* p, const char* name, const char* value, VyrAllocator* allocator) {
  VYR_ASSERT(p);
  if (!VyrStringConstruct(&p->name, name, allocator)) return false;
  if (!VyrStringConstruct(&p->value, value, allocator)) {
    // Without this the name would leak, since a caller that gets false has no finished pair to
    // destruct.
    VyrStringDestruct(&p->name);
    return false;
  }
  return true;
}

// Text is copied by its stored length and into the allocator passed in, which may differ from the
// source's.
bool VyrElementCopyConstruct(VyrNameValue* to, const VyrNameValue& from, VyrAllocator* allocator) {
  if (!VyrStringConstructWithLength(&to->name, from.name.data, from.name.length, allocator)) return false;
  if (!VyrStringConstructWithLength(&to->value, from.value.data, from.value.length, allocator)) {
    VyrStringDestruct(&to->name);
    return false;
  }
  return true;
}

bool VyrElementAssign(VyrNameValue* to, const VyrNameValue& from) {
  // The && stops at the first failure: if the value cannot be assigned, the pair already carries
  // the new name with its old value. It can still be destructed.
  return VyrStringAssign(&to->name, from.name) && VyrStringAssign(&to->value, from.value);
}

void VyrElementDestruct(VyrNameValue* p) {
  VyrStringDestruct(&p->name);
  VyrStringDestruct(&p->value);
}

// A linear search in list order, so with duplicate names the earliest pair wins. The result points
// into the list's own element and must not be used after the list is changed or destroyed.
const VyrString* VyrNameValueFind(const VyrVector<VyrNameValue>& list, const char* name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (VyrStringEqualText(list[i].name, name)) return &list[i].value;
  }
  return nullptr;
}

bool VyrFeedbackMessageConstruct(VyrFeedbackMessage* f, const char* name, VyrAllocator* allocator) {
  VYR_ASSERT(f);
  // The list and the number are set before the name, the one step here that can fail, so they are
  // valid even when the result is false.
  VyrVectorConstruct(&f->params, allocator);
  f->value = 0;
  return VyrStringConstruct(&f->name, name, allocator);
}

bool VyrFeedbackMessageSetParams(VyrFeedbackMessage* f, const VyrVector<VyrNameValue>& params) {
  VYR_ASSERT(f);
  // Replaces the whole list with a copy; the caller keeps its own.
  return VyrVectorAssign(&f->params, params);
}

void VyrFeedbackMessageDestruct(VyrFeedbackMessage* f) {
  VYR_ASSERT(f);
  VyrStringDestruct(&f->name);
  VyrVectorDestruct(&f->params);
}

bool VyrElementCopyConstruct(VyrFeedbackMessage* to, const VyrFeedbackMessage& from, VyrAllocator* allocator) {
  if (!VyrStringConstructWithLength(&to->name, from.name.data, from.name.length, allocator)) return false;
  if (!VyrVectorConstructCopy(&to->params, from.params, allocator)) {
    // The vector copy reports failure itself, so what is left to undo is the name.
    VyrStringDestruct(&to->name);
    return false;
  }
  to->value = from.value;
  return true;
}

bool VyrElementAssign(VyrFeedbackMessage* to, const VyrFeedbackMessage& from) {
  if (!VyrStringAssign(&to->name, from.name) || !VyrVectorAssign(&to->params, from.params)) return false;
  // Reached after both assignments succeed; a failure above keeps the old number, though the name
  // may already be new.
  to->value = from.value;
  return true;
}

void VyrElementDestruct(VyrFeedbackMessage* f) { VyrFeedbackMessageDestruct(f); }

bool VyrExtensionHeaderDescriptionConstruct(VyrExtensionHeaderDescription* d, const char* uri, int32_t id,
                                            VyrAllocator* allocator) {
  VYR_ASSERT(d);
  d->id = id;
  // Starts at 0 and is not a constructor argument; VyrExtensionHeaderDescriptionSetFlag changes it
  // afterwards.
  d->flag = 0;
  return VyrStringConstruct(&d->uri, uri, allocator);
}

void VyrExtensionHeaderDescriptionSetFlag(VyrExtensionHeaderDescription* d, int32_t value) {
  VYR_ASSERT(d);
  d->flag = value;
}

void VyrExtensionHeaderDescriptionDestruct(VyrExtensionHeaderDescription* d) {
  VYR_ASSERT(d);
  VyrStringDestruct(&d->uri);
}

bool VyrElementCopyConstruct(VyrExtensionHeaderDescription* to, const VyrExtensionHeaderDescription& from,
                             VyrAllocator* allocator) {
  if (!VyrStringConstructWithLength(&to->uri, from.uri.data, from.uri.length, allocator)) return false;
  to->id = from.id;
  to->flag = from.flag;
  return true;
}

bool VyrElementAssign(VyrExtensionHeaderDescription* to, const VyrExtensionHeaderDescription& from) {
  // The one step that can fail comes first, so on false the old id and flag stay in place.
  if (!VyrStringAssign(&to->uri, from.uri)) return false;
  to->id = from.id;
  to->flag = from.flag;
  return true;
}

void VyrElementDestruct(VyrExtensionHeaderDescription* d) { VyrStringDestruct(&d->uri); }

bool VyrComponentAddressConstruct(VyrComponentAddress* a, const VyrTransportAddress& from, VyrAllocator* allocator) {
  VYR_ASSERT(a);
  if (!VyrStringConstruct(&a->transport, from.transport.c_str(), allocator)) return false;
  if (!VyrStringConstruct(&a->host, from.host.c_str(), allocator)) {
    VyrStringDestruct(&a->transport);
    return false;
  }
  a->port = from.port;
  // The owner pointer is copied as it is, with its flag. This record takes no ownership, and its
  // destructor releases the two strings alone.
  a->owner = from.owner;
  a->hasOwner = from.hasOwner;
  return true;
}

// The reverse of VyrComponentAddressConstruct: port, owner and flag pass through unchanged, and
// the texts are read from the record's strings.
VyrTransportAddress VyrComponentAddressToTransport(const VyrComponentAddress& a) {
  VyrTransportAddress t;
  t.transport = VyrStringGetText(a.transport);
  t.host = VyrStringGetText(a.host);
  t.port = a.port;
  t.owner = a.owner;
  t.hasOwner = a.hasOwner;
  return t;
}

void VyrComponentAddressDestruct(VyrComponentAddress* a) {
  VyrStringDestruct(&a->transport);
  VyrStringDestruct(&a->host);
}

bool VyrElementCopyConstruct(VyrComponentAddress* to, const VyrComponentAddress& from, VyrAllocator* allocator) {
  if (!VyrStringConstructWithLength(&to->transport, from.transport.data, from.transport.length, allocator)) {
    return false;
  }
  if (!VyrStringConstructWithLength(&to->host, from.host.data, from.host.length, allocator)) {
    // Same undo as in VyrComponentAddressConstruct: a false result leaves no string behind.
    VyrStringDestruct(&to->transport);
    return false;
  }
  to->port = from.port;
  to->owner = from.owner;
  to->hasOwner = from.hasOwner;
  return true;
}

bool VyrElementAssign(VyrComponentAddress* to, const VyrComponentAddress& from) {
  // Port and owner change after both texts are in, but a failure at the host leaves the new
  // transport name in place.
  if (!VyrStringAssign(&to->transport, from.transport) || !VyrStringAssign(&to->host, from.host)) return false;
  to->port = from.port;
  to->owner = from.owner;
  to->hasOwner = from.hasOwner;
  return true;
}

void VyrElementDestruct(VyrComponentAddress* a) { VyrComponentAddressDestruct(a); }
