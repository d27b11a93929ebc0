// The media session's codec plug-ins and formats: registration by codec name,
// and the look-ups the senders and receivers make (an encoder by name, a
// decoder by received payload type, the RTX partner of a format).
#include <algorithm>

#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

// Keeps one registration per codec name, holding an encoder and a decoder side, and answers
// look-ups against it. Encoders are found directly by name; decoders go from payload type to a
// local format of the link and from there by name. The RTX look-ups search a link's formats and
// need no plug-in. Registrations are shared under plugInLock, which is released on return, so a
// plug-in must outlive its use by whoever looked it up.
constexpr const char* kCat = "VyrClientMediaSession";

// The caller must hold plugInLock, and keep it while using the returned reference. An unknown name
// gets a new entry with all four pointers null, so either side can be registered first.
VyrClientPlugInRegistration& registrationOf(VyrClientMediaSession* m, const char* mimeType) {
  for (auto& r : m->plugIns) {
    if (r.mimeType == mimeType) return r;
  }
  m->plugIns.push_back(VyrClientPlugInRegistration{mimeType, nullptr, nullptr, nullptr, nullptr});
  return m->plugIns.back();
}

}  // namespace

void VyrClientMediaSessionRegisterEncoderPlugIn(VyrClientMediaSession* m, const char* mimeType,
                                                const VyrEncoderPlugIn* plugIn, void* userData) {
  std::lock_guard<std::mutex> g(m->plugInLock);
  auto& r = registrationOf(m, mimeType);
  // Registering a name again replaces the encoder and its user data together and leaves the
  // decoder side alone.
  r.encoder = plugIn;
  r.encoderUserData = userData;
}

void VyrClientMediaSessionRegisterDecoderPlugIn(VyrClientMediaSession* m, const char* mimeType,
                                                const VyrDecoderPlugIn* plugIn, void* userData) {
  std::lock_guard<std::mutex> g(m->plugInLock);
  auto& r = registrationOf(m, mimeType);
  r.decoder = plugIn;
  r.decoderUserData = userData;
}

const VyrEncoderPlugIn* VyrClientMediaSessionGetEncoderPlugInByMimeType(VyrClientMediaSession* m,
                                                                        const char* mimeType, void** userData) {
  if (!m) return nullptr;
  std::lock_guard<std::mutex> g(m->plugInLock);
  for (auto& r : m->plugIns) {
    // An entry with just a decoder is passed over and ends in the error below. The user data is
    // written on success alone.
    if (r.mimeType == mimeType && r.encoder) {
      *userData = r.encoderUserData;
      return r.encoder;
    }
  }
  VyrLog(kCat, VYR_LOG_ERROR, "No encoder plug-in registered for codec %s", mimeType);
  return nullptr;
}

const VyrDecoderPlugIn* VyrClientMediaSessionGetDecoderPlugIn(VyrClientMediaSession* m, uint32_t sourceType,
                                                              int32_t payloadType, VyrClientFormat* media,
                                                              void** userData) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(m, sourceType);
  if (!link) return nullptr;
  // The formats are fetched before plugInLock is taken, so the link is not called with that mutex
  // held.
  const auto formats = link->LocalFormats();
  auto it = std::find_if(formats.begin(), formats.end(),
                         [&](const VyrClientFormat& f) { return f.payloadType == payloadType; });
  if (it == formats.end()) {
    VyrLog(kCat, VYR_LOG_ERROR, "Payload type %u not registered", static_cast<unsigned>(payloadType));
    return nullptr;
  }
  std::lock_guard<std::mutex> g(m->plugInLock);
  for (auto& r : m->plugIns) {
    if (r.mimeType == it->name) {
      *media = *it;
      *userData = r.decoderUserData;
      // Can be null for a codec with just an encoder registered, with the format and user data
      // already filled in, so the result itself must be tested.
      return r.decoder;
    }
  }
  VyrLog(kCat, VYR_LOG_ERROR, "No decoder plug-in registered for codec %s", it->name.c_str());
  return nullptr;
}

bool VyrClientMediaSessionGetRtxFormat(VyrClientMediaSession* m, uint32_t sourceType, int32_t payloadType,
                                       VyrClientFormat* out) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(m, sourceType);
  // Searches the formats we offer; the remote variant below runs the same search over the peer's.
  // A missing link gives false.
  return link && VyrClientFindRtxFormat(link->LocalFormats(), payloadType, out);
}

bool VyrClientMediaSessionGetRemoteRtxFormat(VyrClientMediaSession* m, uint32_t sourceType, int32_t payloadType,
                                             VyrClientFormat* out) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(m, sourceType);
  return link && VyrClientFindRtxFormat(link->PeerFormats(), payloadType, out);
}
