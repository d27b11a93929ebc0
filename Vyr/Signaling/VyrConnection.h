// How the video engine describes one side of a media connection (components
// and their addresses, formats in order, feedback, header extensions,
// security and ICE) and the sources a session sends and receives. They are
// copied between threads, so each copy either succeeds whole or cleans up.
// A null record is a programming error (the process ends).
//
// Plain values: their owner's thread (a media connection copies the one it
// keeps).
#pragma once

#include <cstdint>

#include "Vyr/Signaling/VyrMedia.h"
#include "Vyr/Signaling/VyrSecurity.h"
#include "Vyr/Signaling/VyrSignalingValues.h"

enum VyrSourceType {
  VYR_SOURCE_TYPE_VIDEO = 0,
  VYR_SOURCE_TYPE_AUDIO = 1,
  VYR_SOURCE_TYPE_APPLICATION = 2,
  VYR_SOURCE_TYPE_TEXT = 3,
  VYR_SOURCE_TYPE_MESSAGE = 4,
  VYR_SOURCE_TYPE_COUNT = 5,
};
// "video", "audio", "application", "text", "message"; "unknown" outside them.
const char* VyrSourceTypeGetName(int32_t sourceType);

enum VyrConnectionProfile { VYR_CONNECTION_PROFILE_AVP = 1, VYR_CONNECTION_PROFILE_AVPF = 2 };

struct VyrComponent {
  int32_t type;  // VyrComponentType
  VyrSecurityParams* remoteSecurity;
  VyrSecurityParams* localSecurity;
  VyrVector<VyrComponentAddress> addresses;
  VyrAllocator* allocator;
};

VyrComponent* VyrComponentConstruct(VyrComponent* c, int32_t type, const VyrVector<VyrComponentAddress>* addresses,
                                    VyrAllocator* allocator);
VyrComponent* VyrComponentConstructCopy(VyrComponent* c, const VyrComponent& other);
VyrComponent* VyrComponentAssign(VyrComponent* c, const VyrComponent& other);
void VyrComponentDestruct(VyrComponent* c);
bool VyrComponentSetAddressList(VyrComponent* c, const VyrVector<VyrComponentAddress>& addresses);
int32_t VyrComponentGetType(const VyrComponent* c);
const VyrVector<VyrComponentAddress>* VyrComponentGetAddressList(const VyrComponent* c);
const VyrSecurityParams* VyrComponentGetLocalSecurityParams(const VyrComponent* c);
const VyrSecurityParams* VyrComponentGetRemoteSecurityParams(const VyrComponent* c);
bool VyrElementCopyConstruct(VyrComponent* to, const VyrComponent& from, VyrAllocator* allocator);
bool VyrElementAssign(VyrComponent* to, const VyrComponent& from);
void VyrElementDestruct(VyrComponent* c);

struct VyrConnection {
  int32_t type;
  int32_t sourceType;
  VyrString username;
  VyrString password;
  bool reserved;
  int32_t profile;
  VyrVector<VyrComponent> components;
  VyrVector<VyrMedia> media;
  VyrVector<VyrFeedbackMessage> feedbackMessages;
  VyrVector<VyrExtensionHeaderDescription> extensionHeaders;
  VyrSecurityDescription* security;
  bool fixedAbaFeedbackForm;
  bool headerExtensionsWanted;
  bool extensionHeadersSet;
  bool feedbackMessagesSet;
  bool mediaSet;
  bool usernameSet;
  bool lastFlag;
  VyrAllocator* allocator;
};

VyrConnection* VyrConnectionConstruct(VyrConnection* c, int32_t type, int32_t sourceType, int32_t profile,
                                      VyrAllocator* allocator);
VyrConnection* VyrConnectionConstructCopy(VyrConnection* c, const VyrConnection& other);
VyrConnection* VyrConnectionAssign(VyrConnection* c, const VyrConnection& other);
void VyrConnectionDestruct(VyrConnection* c);

bool VyrConnectionAddComponent(VyrConnection* c, const VyrComponent& component);
// The first component of that type, or null.
VyrComponent* VyrConnectionGetComponentByType(VyrConnection* c, int32_t type);
const VyrComponent* VyrConnectionGetComponentByType(const VyrConnection* c, int32_t type);
bool VyrConnectionSetComponents(VyrConnection* c, const VyrVector<VyrComponent>& components);
const VyrVector<VyrComponent>* VyrConnectionGetComponentList(const VyrConnection* c);
bool VyrConnectionSetMedia(VyrConnection* c, const VyrVector<VyrMedia>& media);
bool VyrConnectionSetFeedbackMessages(VyrConnection* c, const VyrVector<VyrFeedbackMessage>& messages);
bool VyrConnectionSetExtensionHeaders(VyrConnection* c, const VyrVector<VyrExtensionHeaderDescription>& headers);
const VyrSecurityDescription* VyrConnectionGetSecurityDescription(const VyrConnection* c);
bool VyrConnectionSetSecurityDescription(VyrConnection* c, const VyrSecurityDescription& description);
int32_t VyrConnectionGetSourceType(const VyrConnection* c);
// Any profile but AVPF answers AVP.
int32_t VyrConnectionGetProfile(const VyrConnection* c);
// Null unless the user name was set.
const VyrString* VyrConnectionGetUsername(const VyrConnection* c);
bool VyrConnectionSetIceCredentials(VyrConnection* c, const char* username, const char* password);

struct VyrSourceDescription {
  uint32_t ssrc;
  uint32_t secondarySsrc;
  bool hasSecondary;
  VyrString name;
  int32_t sourceType;
  int32_t value;
  VyrVector<VyrNameValue> parameters;
  VyrString label;
  VyrAllocator* allocator;
};

VyrSourceDescription* VyrSourceDescriptionConstruct(VyrSourceDescription* d, int32_t sourceType, uint32_t ssrc,
                                                    VyrAllocator* allocator);
VyrSourceDescription* VyrSourceDescriptionConstructCopy(VyrSourceDescription* d, const VyrSourceDescription& other);
void VyrSourceDescriptionDestruct(VyrSourceDescription* d);
