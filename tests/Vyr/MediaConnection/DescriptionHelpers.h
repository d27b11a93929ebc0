// Descriptions as the video channel builds them, for the media connection's
// tests: RTP and RTCP components on loopback (port 0 binds a free one) and
// media formats given as (payload type, name) with 90 kHz clocks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Vyr/Signaling/VyrConnection.h"

namespace vyr_test {

// One entry for SetFormats. Setting repairs makes it an RTX format, and its name is then not used.
struct Format {
  int32_t payloadType;
  const char* name;
  int32_t repairs = VYR_MEDIA_NO_PAYLOAD_TYPE;  // an RTX format's partner
};

// Builds a temporary list and hands it to the connection. Each element and the list are destructed
// here after use, so the caller has only c to destruct. The helpers below follow the same pattern.
inline void SetFormats(VyrConnection* c, const std::vector<Format>& formats) {
  VyrVector<VyrMedia> media;
  VyrVectorConstruct(&media, nullptr);
  for (const auto& f : formats) {
    VyrMedia m;
    if (f.repairs != VYR_MEDIA_NO_PAYLOAD_TYPE) {
      VyrMediaConstructRtx(&m, f.payloadType, 90000, f.repairs, nullptr);
      VyrNameValue apt;
      // The "apt" parameter ties an RTX format to the one it repairs: {97, "rtx", 96} gives
      // apt=96.
      VyrNameValueConstruct(&apt, "apt", std::to_string(f.repairs).c_str(), nullptr);
      VyrVectorAppend(&m.parameters, apt);
      VyrElementDestruct(&apt);
    } else {
      VyrMediaConstruct(&m, f.payloadType, f.name, nullptr);
      // Set by hand, because this construct call takes no clock rate, unlike the RTX one.
      m.clockRate = 90000;
    }
    EXPECT_TRUE(VyrVectorAppend(&media, m));
    VyrMediaDestruct(&m);
  }
  EXPECT_TRUE(VyrConnectionSetMedia(c, media));
  VyrVectorDestruct(&media);
}

// Adds one component with a single loopback address. A test that needs a known peer passes that
// peer's port rather than 0.
inline void AddComponent(VyrConnection* c, int32_t type, uint16_t port) {
  VyrTransportAddress t;
  t.host = "127.0.0.1";
  t.port = port;
  VyrComponentAddress a;
  VyrComponentAddressConstruct(&a, t, nullptr);
  VyrVector<VyrComponentAddress> list;
  VyrVectorConstruct(&list, nullptr);
  VyrVectorAppend(&list, a);
  VyrComponentAddressDestruct(&a);
  VyrComponent component;
  VyrComponentConstruct(&component, type, &list, nullptr);
  EXPECT_TRUE(VyrConnectionAddComponent(c, component));
  VyrComponentDestruct(&component);
  VyrVectorDestruct(&list);
}

// Type 1, the source type and profile given, both components, the formats.
inline void MakeDescription(VyrConnection* c, int32_t sourceType, int32_t profile,
                            const std::vector<Format>& formats) {
  // Constructs c, so c must not hold a constructed connection already, and the caller must
  // destruct it afterwards.
  VyrConnectionConstruct(c, 1, sourceType, profile, nullptr);
  AddComponent(c, VYR_COMPONENT_RTP, 0);
  AddComponent(c, VYR_COMPONENT_RTCP, 0);
  // Without formats the media list is left as constructed.
  if (!formats.empty()) SetFormats(c, formats);
}

// The pairs are (URI, id), and the ids are taken as given, without a check for duplicates.
inline void SetExtensions(VyrConnection* c, const std::vector<std::pair<std::string, int32_t>>& entries) {
  VyrVector<VyrExtensionHeaderDescription> list;
  VyrVectorConstruct(&list, nullptr);
  for (const auto& [uri, id] : entries) {
    VyrExtensionHeaderDescription d;
    VyrExtensionHeaderDescriptionConstruct(&d, uri.c_str(), id, nullptr);
    VyrVectorAppend(&list, d);
    VyrExtensionHeaderDescriptionDestruct(&d);
  }
  // A failure is recorded but does not stop the caller, so the list is still destructed.
  EXPECT_TRUE(VyrConnectionSetExtensionHeaders(c, list));
  VyrVectorDestruct(&list);
}

// Keeps the order of the names, which decides the feedback form a peer asks for. An empty vector
// sets an empty list.
inline void SetFeedback(VyrConnection* c, const std::vector<const char*>& names) {
  VyrVector<VyrFeedbackMessage> list;
  VyrVectorConstruct(&list, nullptr);
  for (const char* name : names) {
    VyrFeedbackMessage f;
    VyrFeedbackMessageConstruct(&f, name, nullptr);
    VyrVectorAppend(&list, f);
    VyrFeedbackMessageDestruct(&f);
  }
  EXPECT_TRUE(VyrConnectionSetFeedbackMessages(c, list));
  VyrVectorDestruct(&list);
}

// Returns copies of the names in list order, so they compare by text and stay valid after the
// connection is destructed.
inline std::vector<std::string> FeedbackNames(const VyrVector<VyrFeedbackMessage>& list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.size(); ++i) out.push_back(VyrStringGetText(list[i].name));
  return out;
}

}  // namespace vyr_test
