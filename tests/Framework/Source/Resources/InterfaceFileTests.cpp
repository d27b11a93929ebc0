// Interface files: a view tree built from its property list with the named
// views handed to the owner, and every malformed file refused whole.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Resources/KRFInterfaceFile.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/UI/Label.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Writes small property lists to a temporary folder, loads them, and checks either the views that
// come back or the refusal. Owner receives the outlets and accepts three keys only. plist and rect
// assemble the XML text, the fixture puts it in a file of its own, and that path goes to the
// loader together with an Owner. One test follows a good file down to frames, colours and fonts,
// while the other runs a table of faulty files and expects no result for each.
class Owner : public KRFInterfaceFileOwner {
 public:
  // The false return matters: the case with the outlet "nose" depends on it to have the whole file
  // refused.
  bool setOutlet_forKey(const std::shared_ptr<plat::View>& view, const std::string& key) override {
    if (key != "strip" && key != "face" && key != "text") return false;
    outlets[key] = view;
    return true;
  }
  // Holds shared pointers, so a view handed over stays alive as long as the Owner does.
  std::map<std::string, std::shared_ptr<plat::View>> outlets;
};

// The views text goes in between the array tags unescaped, so it must consist of complete dict
// elements.
std::string plist(const std::string& views) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>views</key><array>" + views +
         "</array></dict></plist>\n";
}

// Gives a key and its array, to be placed inside a dict. std::to_string writes fixed notation, so
// 1e39 reaches the file as a long run of digits and not with an exponent.
std::string rect(double x, double y, double w, double h) {
  auto r = [](double v) { return "<real>" + std::to_string(v) + "</real>"; };
  return "<key>frame</key><array>" + r(x) + r(y) + r(w) + r(h) + "</array>";
}

class InterfaceFileTest : public testing::Test {
 protected:
  // The counter goes up before it is used, so one test's files are view1.plist, view2.plist and so
  // on, and no case reads another's text.
  std::string write(const std::string& text) {
    const std::string path = folder_.file("view" + std::to_string(++count_) + ".plist");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is returned.
    std::ofstream(path) << text;
    return path;
  }
  rellix::test::TemporaryFolder folder_{"interface-file"};
  int count_ = 0;
};

TEST_F(InterfaceFileTest, BuildsTheTreeAndHandsTheOwnerItsOutlets) {
  // The second top-level view has nothing but a class, which shows that frame, outlet and the rest
  // may be left out.
  const std::string file = plist(
      "<dict><key>class</key><string>View</string><key>outlet</key><string>strip</string>" + rect(0, 0, 320, 60) +
      "<key>autoresizingMask</key><integer>2</integer>"
      "<key>backgroundColor</key><array><real>1</real><real>0.5</real><real>0</real><real>1</real></array>"
      "<key>subviews</key><array>"
      "<dict><key>class</key><string>KRFAvatarView</string><key>outlet</key><string>face</string>" +
      rect(10, 10, 40, 40) +
      "</dict>"
      "<dict><key>class</key><string>KRFStyledLabel</string><key>outlet</key><string>text</string>" +
      rect(60, 6, 250, 48) +
      "<key>font</key><array><string>Corvina-Bold</string><real>13</real></array>"
      "<key>numberOfLines</key><integer>2</integer></dict>"
      "<dict><key>class</key><string>Label</string>" + rect(0, 0, 5, 5) +
      "<key>textColor</key><array><real>0</real><real>0</real><real>1</real><real>1</real></array></dict>"
      "</array></dict>"
      "<dict><key>class</key><string>ImageView</string></dict>");
  Owner owner;
  auto views = KRFInterfaceFile::loadFile_withOwner(write(file), &owner);
  // Stops the test here on a refusal, since the lines below dereference the result.
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 2u);
  auto strip = views->front();
  // operator[] inserts a null pointer for an absent key, so an outlet that was never handed over
  // shows up as a failed comparison.
  EXPECT_EQ(owner.outlets["strip"], strip);
  EXPECT_EQ(strip->frame(), plat::RectMake(0, 0, 320, 60));
  // The file stores the mask as a plain integer, and its 2 has to equal the flexible width flag.
  EXPECT_EQ(strip->autoresizingMask(), uint32_t(plat::kAutoresizingFlexibleWidth));
  EXPECT_EQ(strip->backgroundColor(), (plat::Color{1, 0.5, 0, 1}));
  ASSERT_EQ(strip->subviews().size(), 3u);
  // The cast gives null for a view of another class, so the assertion after the three casts checks
  // class and order together.
  auto face = std::dynamic_pointer_cast<KRFAvatarView>(strip->subviews()[0]);
  auto text = std::dynamic_pointer_cast<KRFStyledLabel>(strip->subviews()[1]);
  auto label = std::dynamic_pointer_cast<plat::Label>(strip->subviews()[2]);
  ASSERT_TRUE(face && text && label) << "in the file's order, of the file's classes";
  EXPECT_EQ(owner.outlets["face"], face);
  EXPECT_EQ(owner.outlets["text"], text);
  EXPECT_EQ(face->frame(), plat::RectMake(10, 10, 40, 40));
  EXPECT_EQ(text->numberOfLines(), 2);
  EXPECT_EQ(text->font()->fontName(), "Corvina-Bold");
  EXPECT_FLOAT_EQ(text->font()->pointSize(), 13);
  EXPECT_EQ(label->textColor(), (plat::Color{0, 0, 1, 1}));
  EXPECT_TRUE(std::dynamic_pointer_cast<plat::ImageView>(views->back()));
}

TEST_F(InterfaceFileTest, AMalformedFileIsRefusedWhole) {
  const std::string view = "<key>class</key><string>View</string>";
  // Each entry is meant to fail for the one reason in its label. The large numbers turn on a
  // float's maximum of about 3.4e38: 1e39 is past it by itself, while an origin of 3e38 and a
  // width of 3e38 both fit but put the far edge at 6e38.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not a property list", "views: none"},
      {"a root that is no dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
      {"no views", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
      {"an unknown class", plist("<dict><key>class</key><string>WebView</string></dict>")},
      {"no class", plist("<dict>" + rect(0, 0, 1, 1) + "</dict>")},
      {"a frame of three numbers",
       plist("<dict>" + view + "<key>frame</key><array><real>0</real><real>0</real><real>1</real></array></dict>")},
      {"a negative size", plist("<dict>" + view + rect(0, 0, -4, 10) + "</dict>")},
      {"a width too big for a float", plist("<dict>" + view + rect(0, 0, 1e39, 10) + "</dict>")},
      {"an origin too big for a float", plist("<dict>" + view + rect(-1e39, 0, 4, 10) + "</dict>")},
      {"a far edge past a float", plist("<dict>" + view + rect(3e38, 0, 3e38, 10) + "</dict>")},
      {"a colour out of range",
       plist("<dict>" + view +
             "<key>backgroundColor</key><array><real>2</real><real>0</real><real>0</real><real>1</real></array></dict>")},
      {"text style on a plain view", plist("<dict>" + view + "<key>numberOfLines</key><integer>2</integer></dict>")},
      {"a font without a size",
       plist("<dict><key>class</key><string>Label</string><key>font</key><array><string>Corvina-Bold</string></array>"
             "</dict>")},
      {"an outlet the owner lacks", plist("<dict>" + view + "<key>outlet</key><string>nose</string></dict>")},
      {"a bad subview after a good one",
       plist("<dict>" + view + "<key>outlet</key><string>strip</string><key>subviews</key><array><dict>" + view +
             "</dict><dict><key>class</key><integer>3</integer></dict></array></dict>")},
  };
  for (const auto& [what, text] : cases) {
    // A new Owner for each case keeps outlets from an earlier file out of the next one.
    Owner owner;
    EXPECT_FALSE(KRFInterfaceFile::loadFile_withOwner(write(text), &owner)) << what;
  }
  Owner owner;
  // A path with no file behind it gives the same empty result as a malformed file.
  EXPECT_FALSE(KRFInterfaceFile::loadFile_withOwner(folder_.file("missing.plist"), &owner));
  // Nesting past the limit.
  std::string deep = "<dict>" + view + "</dict>";
  // Every pass wraps the tree in one more parent, so 20 passes around the first view make 21
  // levels. Each level is valid by itself, which leaves the depth as the reason for the refusal.
  for (int i = 0; i < 20; ++i) deep = "<dict>" + view + "<key>subviews</key><array>" + deep + "</array></dict>";
  EXPECT_FALSE(KRFInterfaceFile::loadFile_withOwner(write(plist(deep)), &owner));
}

}  // namespace
