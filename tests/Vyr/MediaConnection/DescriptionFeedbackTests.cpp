// What a local description says of the vendor's extensions and feedback,
// and which ABA feedback form a peer's description asks for.
#include <gtest/gtest.h>

#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"

namespace {

using vyr_test::FeedbackNames;

// Each case builds a description without media formats, adds the extension headers and compares
// (URI, id) pairs in order. The ids are fixed by type: audio has the same 6 and 7 as video and the
// energy header as 8.
TEST(VyrConnectionFeedbackTest, ExtensionHeadersByMediaTypeAndOnlyWhenWanted) {
  struct Case {
    int32_t sourceType;
    bool wanted;
    std::vector<std::pair<std::string, int32_t>> expected;
  };
  const std::string tfrc = VyrTfrcExtensionHeaderGetUri(), seq = VyrSessionSequenceExtensionHeaderGetUri(),
                    energy = VyrEnergyExtensionHeaderGetUri();
  const Case cases[] = {{VYR_SOURCE_TYPE_VIDEO, true, {{tfrc, 6}, {seq, 7}}},
                        {VYR_SOURCE_TYPE_AUDIO, true, {{tfrc, 6}, {seq, 7}, {energy, 8}}},
                        {VYR_SOURCE_TYPE_VIDEO, false, {}}};
  for (const auto& c : cases) {
    VyrConnection d;
    vyr_test::MakeDescription(&d, c.sourceType, VYR_CONNECTION_PROFILE_AVPF, {});
    d.headerExtensionsWanted = c.wanted;
    // Success is expected when nothing is wanted as well: the call then adds nothing and leaves
    // extensionHeadersSet false.
    ASSERT_TRUE(VyrConnectionAddExtensionHeaders(&d, nullptr));
    std::vector<std::pair<std::string, int32_t>> got;
    for (size_t i = 0; i < d.extensionHeaders.size(); ++i) {
      got.emplace_back(VyrStringGetText(d.extensionHeaders[i].uri), d.extensionHeaders[i].id);
      EXPECT_EQ(d.extensionHeaders[i].flag, 1);
    }
    EXPECT_EQ(got, c.expected) << c.sourceType << " " << c.wanted;
    EXPECT_EQ(d.extensionHeadersSet, c.wanted);
    VyrConnectionDestruct(&d);
  }
}

TEST(VyrConnectionFeedbackTest, FeedbackForAvpfAndFormatFeedbackForVideoH264Only) {
  // Set before the messages are added, since the albr entry's "app" parameter is expected to carry
  // it.
  VyrConnectionSetFeedbackDomain("vendor.example");
  VyrConnection video;
  vyr_test::MakeDescription(&video, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF,
                            {{99, "H264-SVC"}, {98, "h264"}, {97, "H264-SVC-Draft02"}, {34, "H263"}});
  ASSERT_TRUE(VyrConnectionAddFeedbackMessages(&video, nullptr));
  EXPECT_EQ(FeedbackNames(video.feedbackMessages), (std::vector<std::string>{"abafb", "albr"}));
  // Index 1 is albr, by the order just checked.
  const VyrString* app = VyrNameValueFind(video.feedbackMessages[1].params, "app");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(VyrStringGetText(*app), "vendor.example");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(FeedbackNames(video.media[i].feedbackMessages), (std::vector<std::string>{"nack", "ccm fir"})) << i;
  }
  EXPECT_TRUE(video.media[3].feedbackMessages.empty()) << "H.263 asks for none";
  VyrConnectionDestruct(&video);

  VyrConnection plain, audio;
  // The format is H264 and the type video, so only the AVP profile can be why both levels stay
  // empty.
  vyr_test::MakeDescription(&plain, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVP, {{99, "H264"}});
  ASSERT_TRUE(VyrConnectionAddFeedbackMessages(&plain, nullptr));
  EXPECT_TRUE(plain.feedbackMessages.empty());
  EXPECT_TRUE(plain.media[0].feedbackMessages.empty());
  // Here the profile allows feedback but the type is audio: the two connection-level messages are
  // still added, the format's are not.
  vyr_test::MakeDescription(&audio, VYR_SOURCE_TYPE_AUDIO, VYR_CONNECTION_PROFILE_AVPF, {{99, "H264"}});
  ASSERT_TRUE(VyrConnectionAddFeedbackMessages(&audio, nullptr));
  EXPECT_EQ(FeedbackNames(audio.feedbackMessages).size(), 2u);
  EXPECT_TRUE(audio.media[0].feedbackMessages.empty()) << "format feedback is for video";
  VyrConnectionDestruct(&plain);
  VyrConnectionDestruct(&audio);
}

// The peer's list is searched in order, and the first of the two vendor names decides. With nack
// and albr, nack is passed over and albr wins; with neither name, or no list at all, the form is
// abafb.
TEST(VyrConnectionFeedbackTest, TheAbaFeedbackFormIsTheFirstVendorEntry) {
  struct Case {
    std::vector<const char*> feedback;
    int32_t form;
  };
  const Case cases[] = {{{"albr", "abafb"}, VYR_ABA_FEEDBACK_FORM_ALBR},
                        {{"abafb", "albr"}, VYR_ABA_FEEDBACK_FORM_ABAFB},
                        {{"nack", "albr"}, VYR_ABA_FEEDBACK_FORM_ALBR},
                        {{"nack"}, VYR_ABA_FEEDBACK_FORM_ABAFB},
                        {{}, VYR_ABA_FEEDBACK_FORM_ABAFB}};
  for (const auto& c : cases) {
    VyrConnection peer;
    vyr_test::MakeDescription(&peer, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, {});
    // The empty case leaves the description as constructed and does not set an empty list.
    if (!c.feedback.empty()) vyr_test::SetFeedback(&peer, c.feedback);
    EXPECT_EQ(VyrConnectionGetAbaFeedbackForm(&peer), c.form) << c.feedback.size();
    VyrConnectionDestruct(&peer);
  }
}

}  // namespace
