/*
 * Builds, copies and releases the records that describe a media connection, its components and its
 * sources. Constructors first bring raw storage to a valid empty state, so that a copy failing
 * halfway can be undone by the ordinary destructor. Copy construction takes the source's
 * allocator, while assignment keeps the target's own. Setters for media, feedback and header
 * extensions raise a flag once the list is stored, which tells an empty list that was set from one
 * never set. Getters that return pointers lend what the record still owns.
 */
#include "Vyr/Signaling/VyrConnection.h"

#include <cstring>

#include "Vyr/Sdk/VyrAssert.h"

namespace {

// Indexed by VyrSourceType, so the order must follow that enum.
const char* const kSourceTypeNames[VYR_SOURCE_TYPE_COUNT] = {"video", "audio", "application", "text", "message"};

// Treats the storage as raw and releases nothing. Zeroing leaves both security pointers null,
// which the copy and destruct paths depend on.
void ClearComponent(VyrComponent* c, int32_t type, VyrAllocator* allocator) {
  std::memset(static_cast<void*>(c), 0, sizeof(*c));
  c->type = type;
  c->allocator = allocator;
  VyrVectorConstruct(&c->addresses, allocator);
}

// Gives the strings and vectors a valid empty state and leaves security null, so
// VyrConnectionDestruct can run at any later point.
void ClearConnection(VyrConnection* c, int32_t type, int32_t sourceType, int32_t profile, VyrAllocator* allocator) {
  std::memset(static_cast<void*>(c), 0, sizeof(*c));
  c->type = type;
  c->sourceType = sourceType;
  c->profile = profile;
  c->allocator = allocator;
  VyrStringConstructEmpty(&c->username, allocator);
  VyrStringConstructEmpty(&c->password, allocator);
  VyrVectorConstruct(&c->components, allocator);
  VyrVectorConstruct(&c->media, allocator);
  VyrVectorConstruct(&c->feedbackMessages, allocator);
  VyrVectorConstruct(&c->extensionHeaders, allocator);
  // The one flag that starts out true; the rest stay false from the zeroing.
  c->headerExtensionsWanted = true;
}

// Returns a heap copy owned by the caller, or null when either the block or its contents cannot be
// had. It must go back through FreeSecurity with the same allocator.
VyrSecurityDescription* NewSecurity(const VyrSecurityDescription& from, VyrAllocator* allocator) {
  void* storage = VyrAllocate(allocator, sizeof(VyrSecurityDescription));
  if (storage == nullptr) return nullptr;
  auto* d = static_cast<VyrSecurityDescription*>(std::memset(storage, 0, sizeof(VyrSecurityDescription)));
  if (!VyrSecurityDescriptionCopy(d, from, allocator)) {
    VyrFree(allocator, storage, sizeof(VyrSecurityDescription));
    return nullptr;
  }
  return d;
}

// Accepts null, so callers need not check whether a description was ever set. Contents go first,
// then the block, with the size it was allocated with.
void FreeSecurity(VyrSecurityDescription* d, VyrAllocator* allocator) {
  if (d == nullptr) return;
  VyrSecurityDescriptionDestruct(d);
  VyrFree(allocator, d, sizeof(VyrSecurityDescription));
}

// Copies the plain fields only. The allocator is left out because the target's contents belong to
// its own one. A new plain field in VyrConnection has to be added here, or copies will lose it.
void CopyFlags(VyrConnection* to, const VyrConnection& from) {
  to->type = from.type;
  to->sourceType = from.sourceType;
  to->reserved = from.reserved;
  to->profile = from.profile;
  to->fixedAbaFeedbackForm = from.fixedAbaFeedbackForm;
  to->headerExtensionsWanted = from.headerExtensionsWanted;
  to->extensionHeadersSet = from.extensionHeadersSet;
  to->feedbackMessagesSet = from.feedbackMessagesSet;
  to->mediaSet = from.mediaSet;
  to->usernameSet = from.usernameSet;
  to->lastFlag = from.lastFlag;
}

}  // namespace

// Takes a raw integer, so both ends are checked before indexing: 3 gives "text", while -1 and 5
// give "unknown".
const char* VyrSourceTypeGetName(int32_t sourceType) {
  return sourceType >= 0 && sourceType < VYR_SOURCE_TYPE_COUNT ? kSourceTypeNames[sourceType] : "unknown";
}

// A null address list is allowed and leaves the component without addresses. Both security
// parameters start out null.
VyrComponent* VyrComponentConstruct(VyrComponent* c, int32_t type, const VyrVector<VyrComponentAddress>* addresses,
                                    VyrAllocator* allocator) {
  VYR_ASSERT(c);
  ClearComponent(c, type, allocator);
  if (addresses != nullptr && !VyrVectorConstructCopy(&c->addresses, *addresses, allocator)) return nullptr;
  return c;
}

// The storage must not hold a live component, as its contents would be overwritten unreleased.
VyrComponent* VyrComponentConstructCopy(VyrComponent* c, const VyrComponent& other) {
  VYR_ASSERT(c);
  return VyrElementCopyConstruct(c, other, other.allocator) ? c : nullptr;
}

VyrComponent* VyrComponentAssign(VyrComponent* c, const VyrComponent& other) {
  VYR_ASSERT(c);
  return VyrElementAssign(c, other) ? c : nullptr;
}

void VyrComponentDestruct(VyrComponent* c) {
  VYR_ASSERT(c);
  VyrElementDestruct(c);
}

bool VyrComponentSetAddressList(VyrComponent* c, const VyrVector<VyrComponentAddress>& addresses) {
  VYR_ASSERT(c);
  return VyrVectorAssign(&c->addresses, addresses);
}

int32_t VyrComponentGetType(const VyrComponent* c) {
  VYR_ASSERT(c);
  return c->type;
}

const VyrVector<VyrComponentAddress>* VyrComponentGetAddressList(const VyrComponent* c) {
  VYR_ASSERT(c);
  return &c->addresses;
}

// The result is null when there are no local parameters. It is freed by destruction or assignment
// of the component, so it must not be kept across either.
const VyrSecurityParams* VyrComponentGetLocalSecurityParams(const VyrComponent* c) {
  VYR_ASSERT(c);
  return c->localSecurity;
}

const VyrSecurityParams* VyrComponentGetRemoteSecurityParams(const VyrComponent* c) {
  VYR_ASSERT(c);
  return c->remoteSecurity;
}

// Makes deep copies of the addresses and both sets of security parameters with the allocator
// given, which may differ from the source's.
bool VyrElementCopyConstruct(VyrComponent* to, const VyrComponent& from, VyrAllocator* allocator) {
  ClearComponent(to, from.type, allocator);
  if (!VyrVectorConstructCopy(&to->addresses, from.addresses, allocator)) return false;
  to->remoteSecurity = VyrSecurityParamsCopy(from.remoteSecurity, allocator);
  to->localSecurity = VyrSecurityParamsCopy(from.localSecurity, allocator);
  // A null result counts as failure only if the source had parameters; a component without any
  // copies successfully. One set may have been copied before the other failed, hence the full
  // destruct.
  if ((from.remoteSecurity && !to->remoteSecurity) || (from.localSecurity && !to->localSecurity)) {
    VyrElementDestruct(to);
    return false;
  }
  return true;
}

// Builds the complete copy before touching the target, so a failure leaves the target as it was.
bool VyrElementAssign(VyrComponent* to, const VyrComponent& from) {
  if (to == &from) return true;
  VyrComponent fresh;
  if (!VyrElementCopyConstruct(&fresh, from, to->allocator)) return false;
  // The old contents are released only now. The assignment below then hands the copy's pointers to
  // the target, so fresh must not be destructed as well.
  VyrElementDestruct(to);
  *to = fresh;
  return true;
}

void VyrElementDestruct(VyrComponent* c) {
  VyrSecurityParamsFree(c->remoteSecurity, c->allocator);
  VyrSecurityParamsFree(c->localSecurity, c->allocator);
  // Cleared so that no pointer to freed parameters remains in the record.
  c->remoteSecurity = c->localSecurity = nullptr;
  VyrVectorDestruct(&c->addresses);
}

VyrConnection* VyrConnectionConstruct(VyrConnection* c, int32_t type, int32_t sourceType, int32_t profile,
                                      VyrAllocator* allocator) {
  VYR_ASSERT(c);
  ClearConnection(c, type, sourceType, profile, allocator);
  return c;
}

// On failure everything copied so far is released and null returned, so the caller must not
// destruct the record again.
VyrConnection* VyrConnectionConstructCopy(VyrConnection* c, const VyrConnection& other) {
  VYR_ASSERT(c);
  ClearConnection(c, other.type, other.sourceType, other.profile, other.allocator);
  VyrAllocator* a = other.allocator;
  // The chain stops at the first failure; members not yet reached are still empty from
  // ClearConnection, so destructing them is valid.
  bool ok = VyrStringConstructCopy(&c->username, other.username) && VyrStringConstructCopy(&c->password, other.password) &&
            VyrVectorConstructCopy(&c->components, other.components, a) &&
            VyrVectorConstructCopy(&c->media, other.media, a) &&
            VyrVectorConstructCopy(&c->feedbackMessages, other.feedbackMessages, a) &&
            VyrVectorConstructCopy(&c->extensionHeaders, other.extensionHeaders, a);
  if (ok && other.security != nullptr) {
    c->security = NewSecurity(*other.security, a);
    ok = c->security != nullptr;
  }
  if (!ok) {
    VyrConnectionDestruct(c);
    return nullptr;
  }
  // Also overwrites the default for headerExtensionsWanted set by ClearConnection.
  CopyFlags(c, other);
  return c;
}

// Both records must already be constructed. Contents are copied into the target's existing
// members, and the flags follow only when all of that has succeeded.
VyrConnection* VyrConnectionAssign(VyrConnection* c, const VyrConnection& other) {
  VYR_ASSERT(c);
  // Without this, the members would be assigned from themselves.
  if (c == &other) return c;
  if (!VyrStringAssign(&c->username, other.username) || !VyrStringAssign(&c->password, other.password) ||
      !VyrVectorAssign(&c->components, other.components) || !VyrVectorAssign(&c->media, other.media) ||
      !VyrVectorAssign(&c->feedbackMessages, other.feedbackMessages) ||
      !VyrVectorAssign(&c->extensionHeaders, other.extensionHeaders)) {
    return nullptr;
  }
  // Three cases: the source has no description, so the target's is dropped; only the source has
  // one, so a new one is allocated; both have one, so the existing block is reused.
  if (other.security == nullptr) {
    FreeSecurity(c->security, c->allocator);
    c->security = nullptr;
  } else if (c->security == nullptr) {
    c->security = NewSecurity(*other.security, c->allocator);
    if (c->security == nullptr) return nullptr;
  } else if (!VyrSecurityDescriptionAssign(c->security, *other.security)) {
    return nullptr;
  }
  CopyFlags(c, other);
  return c;
}

// Releases the contents but not the record's own storage, which belongs to the caller. The
// allocator must still be intact, as freeing the security block needs it.
void VyrConnectionDestruct(VyrConnection* c) {
  VYR_ASSERT(c);
  FreeSecurity(c->security, c->allocator);
  c->security = nullptr;
  VyrVectorDestruct(&c->components);
  VyrVectorDestruct(&c->media);
  VyrVectorDestruct(&c->feedbackMessages);
  VyrVectorDestruct(&c->extensionHeaders);
  VyrStringDestruct(&c->username);
  VyrStringDestruct(&c->password);
}

// Duplicates are not checked. With two components of one type, VyrConnectionGetComponentByType
// finds only the one added first.
bool VyrConnectionAddComponent(VyrConnection* c, const VyrComponent& component) {
  VYR_ASSERT(c);
  return VyrVectorAppend(&c->components, component);
}

// The result points into the component list, so it must not be kept across a call that changes
// that list.
VyrComponent* VyrConnectionGetComponentByType(VyrConnection* c, int32_t type) {
  VYR_ASSERT(c);
  for (size_t i = 0; i < c->components.size(); ++i) {
    if (c->components[i].type == type) return &c->components[i];
  }
  return nullptr;
}

const VyrComponent* VyrConnectionGetComponentByType(const VyrConnection* c, int32_t type) {
  // Casting const away is sound because the other overload only reads the record.
  return VyrConnectionGetComponentByType(const_cast<VyrConnection*>(c), type);
}

bool VyrConnectionSetComponents(VyrConnection* c, const VyrVector<VyrComponent>& components) {
  VYR_ASSERT(c);
  return VyrVectorAssign(&c->components, components);
}

const VyrVector<VyrComponent>* VyrConnectionGetComponentList(const VyrConnection* c) {
  VYR_ASSERT(c);
  return &c->components;
}

// The flag goes up only after the list is stored, and an empty list raises it too.
bool VyrConnectionSetMedia(VyrConnection* c, const VyrVector<VyrMedia>& media) {
  VYR_ASSERT(c);
  if (!VyrVectorAssign(&c->media, media)) return false;
  c->mediaSet = true;
  return true;
}

bool VyrConnectionSetFeedbackMessages(VyrConnection* c, const VyrVector<VyrFeedbackMessage>& messages) {
  VYR_ASSERT(c);
  if (!VyrVectorAssign(&c->feedbackMessages, messages)) return false;
  c->feedbackMessagesSet = true;
  return true;
}

bool VyrConnectionSetExtensionHeaders(VyrConnection* c, const VyrVector<VyrExtensionHeaderDescription>& headers) {
  VYR_ASSERT(c);
  if (!VyrVectorAssign(&c->extensionHeaders, headers)) return false;
  c->extensionHeadersSet = true;
  return true;
}

const VyrSecurityDescription* VyrConnectionGetSecurityDescription(const VyrConnection* c) {
  VYR_ASSERT(c);
  return c->security;
}

// Reuses the block when there is one, so a pointer from VyrConnectionGetSecurityDescription then
// sees the new contents.
bool VyrConnectionSetSecurityDescription(VyrConnection* c, const VyrSecurityDescription& description) {
  VYR_ASSERT(c);
  if (c->security != nullptr) return VyrSecurityDescriptionAssign(c->security, description);
  c->security = NewSecurity(description, c->allocator);
  return c->security != nullptr;
}

int32_t VyrConnectionGetSourceType(const VyrConnection* c) {
  VYR_ASSERT(c);
  return c->sourceType;
}

int32_t VyrConnectionGetProfile(const VyrConnection* c) {
  VYR_ASSERT(c);
  // The stored value is left as given and copied on as such; a stored 7 reads as
  // VYR_CONNECTION_PROFILE_AVP.
  return c->profile == VYR_CONNECTION_PROFILE_AVPF ? VYR_CONNECTION_PROFILE_AVPF : VYR_CONNECTION_PROFILE_AVP;
}

const VyrString* VyrConnectionGetUsername(const VyrConnection* c) {
  VYR_ASSERT(c);
  return c->usernameSet ? &c->username : nullptr;
}

// The flag is raised after both texts are stored, so if the first call fails on the password,
// VyrConnectionGetUsername still answers null.
bool VyrConnectionSetIceCredentials(VyrConnection* c, const char* username, const char* password) {
  VYR_ASSERT(c);
  if (!VyrStringAssignText(&c->username, username) || !VyrStringAssignText(&c->password, password)) return false;
  c->usernameSet = true;
  return true;
}

// The zeroing leaves the record without a secondary source, and value at 0.
VyrSourceDescription* VyrSourceDescriptionConstruct(VyrSourceDescription* d, int32_t sourceType, uint32_t ssrc,
                                                    VyrAllocator* allocator) {
  VYR_ASSERT(d);
  std::memset(static_cast<void*>(d), 0, sizeof(*d));
  d->ssrc = ssrc;
  d->sourceType = sourceType;
  d->allocator = allocator;
  VyrStringConstructEmpty(&d->name, allocator);
  VyrStringConstructEmpty(&d->label, allocator);
  VyrVectorConstruct(&d->parameters, allocator);
  return d;
}

VyrSourceDescription* VyrSourceDescriptionConstructCopy(VyrSourceDescription* d, const VyrSourceDescription& other) {
  // Constructing first makes the strings and the vector valid and empty, so the destruct below
  // works whichever copy fails.
  VyrSourceDescriptionConstruct(d, other.sourceType, other.ssrc, other.allocator);
  // These fields are not arguments of the constructor and have to be carried over by hand; so does
  // any field added later.
  d->secondarySsrc = other.secondarySsrc;
  d->hasSecondary = other.hasSecondary;
  d->value = other.value;
  if (!VyrStringConstructCopy(&d->name, other.name) || !VyrStringConstructCopy(&d->label, other.label) ||
      !VyrVectorConstructCopy(&d->parameters, other.parameters, other.allocator)) {
    VyrSourceDescriptionDestruct(d);
    return nullptr;
  }
  return d;
}

void VyrSourceDescriptionDestruct(VyrSourceDescription* d) {
  VYR_ASSERT(d);
  VyrStringDestruct(&d->name);
  VyrStringDestruct(&d->label);
  VyrVectorDestruct(&d->parameters);
}
