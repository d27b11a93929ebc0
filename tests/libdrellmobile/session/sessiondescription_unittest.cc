// Session description records and the XML helpers the parsers share.
#include <gtest/gtest.h>

#include <memory>

#include "libdrellmobile/session/mediasessiondescription.h"
#include "libdrellmobile/session/parsing.h"
#include "libdrellmobile/session/sessiondescription.h"

namespace {

using namespace corvid;

// Counts deletions so ownership mistakes show as a wrong count (and as a
// leak or double free under the sanitizers).
class CountedDescription : public ContentDescription {
 public:
  explicit CountedDescription(int* deleted) : deleted_(deleted) {}
  ~CountedDescription() override { ++*deleted_; }
  ContentDescription* Copy() const override { return new CountedDescription(deleted_); }

 private:
  int* deleted_;
};

TEST(SessionDescriptionTest, LookupsTakeTheFirstMatchAndOwnershipEndsOnce) {
  int deleted = 0;
  {
    SessionDescription desc;
    desc.AddContent(CN_AUDIO, NS_JINGLE_RTP, new CountedDescription(&deleted));
    desc.AddContent(CN_AUDIO, "other", true, new CountedDescription(&deleted));
    desc.AddContent(CN_VIDEO, NS_JINGLE_RTP, nullptr);
    ASSERT_NE(desc.GetContentByName(CN_AUDIO), nullptr);
    EXPECT_EQ(desc.GetContentByName(CN_AUDIO)->type, NS_JINGLE_RTP);
    EXPECT_FALSE(desc.GetContentByName(CN_AUDIO)->rejected);
    EXPECT_EQ(desc.GetContentByName("Audio"), nullptr);

    TransportInfo first(CN_AUDIO, TransportDescription());
    first.description.ice_ufrag = "first";
    TransportInfo second(CN_AUDIO, TransportDescription());
    second.description.ice_ufrag = "second";
    EXPECT_TRUE(desc.AddTransportInfo(first));
    EXPECT_FALSE(desc.AddTransportInfo(second));
    ASSERT_EQ(desc.transport_infos().size(), 1u);
    EXPECT_EQ(desc.GetTransportInfoByName(CN_AUDIO)->description.ice_ufrag, "first");

    TransportDescription out;
    out.ice_ufrag = "untouched";
    EXPECT_FALSE(SessionDescription::GetTransportDescription(nullptr, CN_AUDIO, &out));
    EXPECT_FALSE(SessionDescription::GetTransportDescription(&desc, CN_VIDEO, &out));
    EXPECT_EQ(out.ice_ufrag, "untouched");
    EXPECT_TRUE(SessionDescription::GetTransportDescription(&desc, CN_AUDIO, &out));
    EXPECT_EQ(out.ice_ufrag, "first");
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 2);
}

TEST(SessionDescriptionTest, GroupsKeepNamesOnceInOrder) {
  ContentGroup group(GROUP_TYPE_BUNDLE);
  EXPECT_EQ(group.FirstContentName(), nullptr);
  group.AddContentName(CN_VIDEO);
  group.AddContentName(CN_AUDIO);
  group.AddContentName(CN_VIDEO);
  EXPECT_EQ(group.content_names(), (ContentNames{CN_VIDEO, CN_AUDIO}));
  ASSERT_NE(group.FirstContentName(), nullptr);
  EXPECT_EQ(*group.FirstContentName(), CN_VIDEO);
  EXPECT_TRUE(group.HasContentName(CN_AUDIO));
  EXPECT_FALSE(group.HasContentName(CN_DATA));

  SessionDescription desc;
  EXPECT_FALSE(desc.HasGroup(GROUP_TYPE_BUNDLE));
  desc.AddGroup(group);
  EXPECT_TRUE(desc.HasGroup(GROUP_TYPE_BUNDLE));
  EXPECT_EQ(desc.GetGroupByName(GROUP_TYPE_BUNDLE)->content_names().size(), 2u);
}

TEST(SessionDescriptionTest, MediaContentLookupsNeedTheRtpTypeAndAMatchingKind) {
  SessionDescription desc;
  desc.AddContent("x", "urn:other", new AudioContentDescription());
  desc.AddContent("v", NS_JINGLE_RTP, new VideoContentDescription());
  desc.AddContent("a", NS_JINGLE_RTP, new AudioContentDescription());
  EXPECT_EQ(GetFirstAudioContent(static_cast<const SessionDescription*>(nullptr)), nullptr);
  ASSERT_NE(GetFirstAudioContent(&desc), nullptr);
  EXPECT_EQ(GetFirstAudioContent(&desc)->name, "a");
  EXPECT_EQ(GetFirstVideoContent(&desc)->name, "v");
  EXPECT_EQ(GetFirstDataContent(&desc), nullptr);
  EXPECT_EQ(GetFirstMediaContentDescription(&desc, MEDIA_TYPE_VIDEO), desc.contents()[1].description);

  std::unique_ptr<ContentDescription> copy(desc.contents()[2].description->Copy());
  EXPECT_EQ(static_cast<MediaContentDescription*>(copy.get())->type(), MEDIA_TYPE_AUDIO);
}

TEST(XmlHelpersTest, AttributesReadWithTheirDefaults) {
  vesk::XmlElement elem(vesk::QName("urn:test", "thing"));
  const vesk::QName flag("", "flag"), number("", "number"), text("", "text"), empty("", "empty");
  elem.AddAttr(empty, "");
  struct {
    const char* value;
    bool as_bool;
    int as_int;
  } cases[] = {{"TRUE", true, 0}, {"1", true, 1}, {"yes", false, 0}, {"12abc", false, 12}, {"abc", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    elem.SetAttr(flag, c.value);
    elem.SetAttr(number, c.value);
    EXPECT_EQ(GetXmlAttr(&elem, flag, false), c.as_bool);
    EXPECT_EQ(GetXmlAttr(&elem, number, 7), c.as_int);
  }
  EXPECT_TRUE(GetXmlAttr(&elem, empty, true));
  EXPECT_EQ(GetXmlAttr(&elem, empty, 9), 9);
  EXPECT_EQ(GetXmlAttr(&elem, text, "dflt"), "dflt");
  EXPECT_EQ(GetXmlAttr(&elem, empty, std::string("dflt")), "dflt");
}

TEST(XmlHelpersTest, RequiredChildAndAttributeTexts) {
  vesk::XmlElement elem(vesk::QName("urn:test", "thing"));
  elem.AddElement(new vesk::XmlElement(vesk::QName("urn:other", "child")));
  const vesk::XmlElement* child = nullptr;
  ParseError error;
  EXPECT_TRUE(RequireXmlChild(&elem, "child", &child, &error));
  EXPECT_EQ(child->Name().Namespace(), "urn:other");
  EXPECT_FALSE(RequireXmlChild(&elem, "missing", &child, &error));
  EXPECT_EQ(error.text, "element 'urn:test:thing' missing required child 'missing");
  std::string value;
  EXPECT_FALSE(RequireXmlAttr(&elem, vesk::QName("", "name"), &value, &error));
  EXPECT_EQ(error.text, "element 'urn:test:thing' missing required attribute 'name'");
  EXPECT_FALSE(BadParse("no record", nullptr));

  vesk::XmlElement copy(vesk::QName("urn:test", "copy"));
  CopyXmlChildren(&elem, &copy);
  ASSERT_NE(copy.FirstElement(), nullptr);
  EXPECT_NE(copy.FirstElement(), elem.FirstElement());
  AddXmlAttrIfNonEmpty(&copy, vesk::QName("", "a"), "");
  EXPECT_FALSE(copy.HasAttr(vesk::QName("", "a")));
}

}  // namespace
