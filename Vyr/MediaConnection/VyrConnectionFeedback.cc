/*
 * Builds lists of vendor RTP header extensions and RTCP feedback entries for a local connection
 * description, and reads a peer's feedback list to choose a form. Each list is put together in a
 * temporary, handed to the description once its entries are in, and destructed on success and
 * failure alike. The domain setting is shared by the whole process behind a mutex and is read when
 * the feedback is added, so it has to be set before that call to show up there.
 */
#include "Vyr/MediaConnection/VyrConnectionFeedback.h"

#include <mutex>
#include <string>

#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"

namespace {

// The same two names are written into our descriptions and looked for in a peer's, so changing one
// alters both directions.
constexpr const char* kAbaFeedback = "abafb";
constexpr const char* kAvailableLinkBitrate = "albr";
constexpr const char* kAppParameter = "app";
constexpr const char* kFeedbackFormats[] = {"H264-SVC", "H264", "H264-SVC-Draft02"};
constexpr const char* kFormatFeedback[] = {"nack", "ccm fir"};
constexpr int32_t kExtensionFlag = 1;

struct Domain {
  std::mutex lock;
  std::string value = "veyra.example";
};

// A function-local static is built on first use, so the setting can be reached even from another
// file's static initialisation.
Domain& domain() {
  static Domain d;
  return d;
}

bool AppendExtension(VyrVector<VyrExtensionHeaderDescription>* list, const char* uri, int32_t id,
                     VyrAllocator* allocator) {
  VyrExtensionHeaderDescription d;
  if (!VyrExtensionHeaderDescriptionConstruct(&d, uri, id, allocator)) return false;
  VyrExtensionHeaderDescriptionSetFlag(&d, kExtensionFlag);
  // The result is kept instead of returned at once, because the temporary has to be destructed
  // whether or not the append worked.
  const bool ok = VyrVectorAppend(list, d);
  VyrExtensionHeaderDescriptionDestruct(&d);
  return ok;
}

bool AppendFeedback(VyrVector<VyrFeedbackMessage>* list, const char* name, const VyrVector<VyrNameValue>* params,
                    VyrAllocator* allocator) {
  VyrFeedbackMessage f;
  if (!VyrFeedbackMessageConstruct(&f, name, allocator)) return false;
  // Null params mean an entry without parameters, as for "nack"; otherwise a failure to set them
  // skips the append.
  bool ok = params == nullptr || VyrFeedbackMessageSetParams(&f, *params);
  ok = ok && VyrVectorAppend(list, f);
  VyrFeedbackMessageDestruct(&f);
  return ok;
}

bool WantsFormatFeedback(const VyrMedia& m) {
  for (const char* name : kFeedbackFormats) {
    if (VyrStringEqualTextIgnoringCase(m.name, name)) return true;
  }
  return false;
}

}  // namespace

void VyrConnectionSetFeedbackDomain(const char* value) {
  std::lock_guard<std::mutex> guard(domain().lock);
  domain().value = value ? value : "";
}

const char* VyrConnectionGetFeedbackDomain() {
  std::lock_guard<std::mutex> guard(domain().lock);
  return domain().value.c_str();
}

bool VyrConnectionAddExtensionHeaders(VyrConnection* description, VyrAllocator* allocator) {
  if (!description->headerExtensionsWanted) return true;
  VyrVector<VyrExtensionHeaderDescription> list;
  VyrVectorConstruct(&list, allocator);
  bool ok = AppendExtension(&list, VyrTfrcExtensionHeaderGetUri(), VYR_TFRC_LOCAL_ID, allocator) &&
            AppendExtension(&list, VyrSessionSequenceExtensionHeaderGetUri(), VYR_SESSION_SEQ_LOCAL_ID, allocator);
  if (ok && description->sourceType == VYR_SOURCE_TYPE_AUDIO) {
    ok = AppendExtension(&list, VyrEnergyExtensionHeaderGetUri(), VYR_ENERGY_LOCAL_ID, allocator);
  }
  ok = ok && VyrConnectionSetExtensionHeaders(description, list);
  VyrVectorDestruct(&list);
  return ok;
}

bool VyrConnectionAddFeedbackMessages(VyrConnection* description, VyrAllocator* allocator) {
  if (description->profile != VYR_CONNECTION_PROFILE_AVPF) return true;
  VyrVector<VyrNameValue> params;
  VyrVectorConstruct(&params, allocator);
  VyrNameValue app;
  // Both vendor entries take this one value, so a domain set meanwhile cannot make them differ.
  bool ok = VyrNameValueConstruct(&app, kAppParameter, VyrConnectionGetFeedbackDomain(), allocator);
  if (ok) {
    ok = VyrVectorAppend(&params, app);
    VyrElementDestruct(&app);
  }
  VyrVector<VyrFeedbackMessage> list;
  VyrVectorConstruct(&list, allocator);
  ok = ok && AppendFeedback(&list, kAbaFeedback, &params, allocator) &&
       AppendFeedback(&list, kAvailableLinkBitrate, &params, allocator) &&
       VyrConnectionSetFeedbackMessages(description, list);
  VyrVectorDestruct(&list);
  VyrVectorDestruct(&params);
  if (!ok || description->sourceType != VYR_SOURCE_TYPE_VIDEO) return ok;
  // The first failure ends the loop; formats already handled keep their new lists.
  for (size_t i = 0; i < description->media.size() && ok; ++i) {
    VyrMedia& m = description->media[i];
    if (!WantsFormatFeedback(m)) continue;
    VyrVector<VyrFeedbackMessage> formatFeedback;
    VyrVectorConstruct(&formatFeedback, allocator);
    for (const char* name : kFormatFeedback) ok = ok && AppendFeedback(&formatFeedback, name, nullptr, allocator);
    ok = ok && VyrVectorAssign(&m.feedbackMessages, formatFeedback);
    VyrVectorDestruct(&formatFeedback);
  }
  return ok;
}

// A list of "nack", "albr", "abafb" gives ALBR: "nack" matches neither name, and "albr" returns
// before "abafb" is reached. The OLD form is not returned from here.
int32_t VyrConnectionGetAbaFeedbackForm(const VyrConnection* peer) {
  for (size_t i = 0; i < peer->feedbackMessages.size(); ++i) {
    const VyrString& name = peer->feedbackMessages[i].name;
    if (VyrStringEqualText(name, kAbaFeedback)) return VYR_ABA_FEEDBACK_FORM_ABAFB;
    if (VyrStringEqualText(name, kAvailableLinkBitrate)) return VYR_ABA_FEEDBACK_FORM_ALBR;
  }
  return VYR_ABA_FEEDBACK_FORM_ABAFB;
}
