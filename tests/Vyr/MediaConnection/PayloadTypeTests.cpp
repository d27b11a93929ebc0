// Payload-type assignment of the received formats against a peer's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vyr/MediaConnection/VyrPayloadTypes.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"

namespace {

using vyr_test::Format;

// Runs the payload-type assignment on small format lists and compares the whole result, in local
// order, with a table. Assign builds two descriptions, calls the assignment and copies its output
// into these plain values, so that a case can be compared with == after the library objects are
// gone. The first test covers how a type is chosen and how RTX entries follow their partner; the
// second covers the limit of the dynamic range.
struct Assigned {
  int32_t payloadType;
  int32_t repairs;
  std::string apt;
  bool operator==(const Assigned&) const = default;
};

// The result has one entry per assigned format, and `ok` reports whether the assignment succeeded.
// On refusal the limit test expects an empty list.
std::vector<Assigned> Assign(const std::vector<Format>& local, const std::vector<Format>& peer, bool* ok) {
  VyrConnection l, p;
  vyr_test::MakeDescription(&l, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, local);
  vyr_test::MakeDescription(&p, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, peer);
  VyrVector<VyrMedia> out;
  VyrVectorConstruct(&out, nullptr);
  *ok = VyrMediaAssignPayloadTypes(l.media, p.media, &out);
  std::vector<Assigned> result;
  for (size_t i = 0; i < out.size(); ++i) {
    // A format without an "apt" parameter is recorded as an empty string. The text is copied out
    // before `out` is destructed.
    const VyrString* apt = VyrNameValueFind(out[i].parameters, "apt");
    result.push_back({out[i].payloadType, out[i].associatedPayloadType, apt ? VyrStringGetText(*apt) : ""});
  }
  VyrVectorDestruct(&out);
  VyrConnectionDestruct(&l);
  VyrConnectionDestruct(&p);
  return result;
}

TEST(VyrPayloadTypesTest, EachFormatTakesThePeersTypeElseStaticElseTheLowestFreeDynamic) {
  const int32_t none = VYR_MEDIA_NO_PAYLOAD_TYPE;
  struct Case {
    const char* what;
    std::vector<Format> local, peer;
    std::vector<Assigned> expected;
  };
  // Matches are settled before free types are handed out: in the second case H264-SVC comes first,
  // yet gets 97 because the later H264 holds 96. RTX is matched through its partner: local 103
  // repairs H264-SVC, which the peer has at 110, so it becomes 111 and not 121, the type that
  // repairs H264.
  const Case cases[] = {
      {"an unmatched format takes 96 when free", {{0, "H264-SVC"}}, {}, {{96, none, ""}}},
      {"97 when a matched format holds 96",
       {{0, "H264-SVC"}, {0, "H264"}},
       {{96, "H264"}},
       {{97, none, ""}, {96, none, ""}}},
      {"a static type for H.263", {{0, "H263"}}, {}, {{34, none, ""}}},
      {"the peer's type, static or not", {{100, "H263"}, {101, "H264"}}, {{35, "H263"}, {110, "H264"}},
       {{35, none, ""}, {110, none, ""}}},
      {"RTX follows its partner's new type",
       {{100, "H264"}, {101, "rtx", 100}},
       {{120, "H264"}, {121, "rtx", 120}},
       {{120, none, ""}, {121, 120, "120"}}},
      {"RTX of two formats pairs by partner",
       {{100, "H264"}, {101, "rtx", 100}, {102, "H264-SVC"}, {103, "rtx", 102}},
       {{110, "H264-SVC"}, {111, "rtx", 110}, {120, "H264"}, {121, "rtx", 120}},
       {{120, none, ""}, {121, 120, "120"}, {110, none, ""}, {111, 110, "110"}}},
      {"an unmatched RTX gets a free type and its partner's",
       {{100, "H264"}, {101, "rtx", 100}},
       {{96, "H264"}},
       {{96, none, ""}, {97, 96, "96"}}},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(Assign(c.local, c.peer, &ok), c.expected) << c.what;
    EXPECT_TRUE(ok) << c.what;
  }
}

// 32 dynamic formats fill 96..127; a 33rd is refused (it once ended the
// process) rather than given a duplicate or no type.
TEST(VyrPayloadTypesTest, MoreThanThirtyTwoDynamicFormatsAreRefused) {
  std::vector<std::string> names;
  for (int i = 0; i < 33; ++i) names.push_back("X-" + std::to_string(i));
  std::vector<Format> formats;
  for (const auto& n : names) formats.push_back({0, n.c_str()});
  bool ok = false;
  auto all = Assign(std::vector<Format>(formats.begin(), formats.begin() + 32), {}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(all.size(), 32u);
  EXPECT_EQ(all.front().payloadType, 96);
  EXPECT_EQ(all.back().payloadType, 127);
  // `ok` is still true from the call above, so the next check shows that a refusal really writes
  // false.
  EXPECT_TRUE(Assign(formats, {}, &ok).empty());
  EXPECT_FALSE(ok);
  // One matched at 127 leaves 31 for the others: 32 unmatched no longer fit.
  formats.pop_back();
  // X-0 holds 127 and the other 31 fill 96..126, which makes 32.
  EXPECT_TRUE(Assign(formats, {{127, "X-0"}}, &ok).size() == 32u && ok);
  // Now Y holds 127 and X-0 to X-31 are unmatched: 32 formats for the 31 types left.
  formats.push_back({0, "Y"});
  Assign(formats, {{127, "Y"}}, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
