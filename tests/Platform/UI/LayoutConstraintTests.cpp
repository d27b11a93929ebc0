#include "Platform/UI/LayoutConstraint.h"

#include <gtest/gtest.h>

#include "Platform/Text/Font.h"
#include "Platform/UI/Label.h"

namespace plat {
namespace {

// A box whose intrinsic size is given, as a label's or an image's is.
class Sized : public View {
 public:
  static std::shared_ptr<Sized> sized(float w, float h) {
    std::shared_ptr<Sized> v(new Sized());
    v->attachLayer();
    v->size_ = Size{w, h};
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
  }
  Size intrinsicContentSize() const override { return size_; }

 private:
  Size size_;
};

// The formats the screens write, in a 320 × 100 container: each view's
// frame after the layout pass.
TEST(LayoutConstraintTest, VisualFormatsAsATable) {
  struct Case {
    std::vector<const char*> formats;
    uint32_t options;
    Rect a, b;
  } cases[] = {
      {{"V:|-7-[a]-7-|", "H:|[a]|"}, 0, RectMake(0, 7, 320, 86), Rect{}},
      {{"V:|-7-[a]-(>=0)-[b]-7-|", "H:|[a]", "H:|[b]"}, 0, RectMake(0, 7, 40, 20), RectMake(0, 63, 60, 30)},
      {{"V:[a(55)]", "V:|[b]", "H:|-(50)-[a(70)]-(3)-[b]"}, 0, RectMake(50, 0, 70, 55), RectMake(123, 0, 60, 30)},
      // Standard gaps: 20 from the edges, 8 between.
      {{"H:|-[a]-[b]", "V:|[a]", "V:|[b]"}, 0, RectMake(20, 0, 40, 20), RectMake(68, 0, 60, 30)},
      // Equal widths filling the line.
      {{"H:|[a][b(==a)]|", "V:|[a]", "V:|[b]"}, 0, RectMake(0, 0, 160, 20), RectMake(160, 0, 160, 30)},
      // All centred vertically on the first.
      {{"H:|-9-[a]-10-[b]", "V:|-(30)-[a]"}, kLayoutFormatAlignAllCenterY, RectMake(9, 30, 40, 20),
       RectMake(59, 25, 60, 30)},
      // A metric and a priority the container can refuse.
      {{"V:|-m-[a(500@250)]|", "H:[a]|"}, 0, RectMake(280, 8, 40, 92), Rect{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formats.front());
    auto container = View::viewWithFrame(RectMake(0, 0, 320, 100));
    auto a = Sized::sized(40, 20), b = Sized::sized(60, 30);
    // A size the format sets outright must win over the intrinsic one.
    a->setContentHuggingPriority_forAxis(1, LayoutAxis::Vertical);
    a->setContentCompressionResistancePriority_forAxis(1, LayoutAxis::Vertical);
    container->addSubview(a);
    container->addSubview(b);
    const std::map<std::string, std::shared_ptr<View>> views{{"a", a}, {"b", b}};
    for (const char* f : c.formats) {
      auto made = LayoutConstraint::constraintsWithVisualFormat_options_metrics_views(f, c.options, {{"m", 8}}, views);
      ASSERT_FALSE(made.empty()) << f;
      container->addConstraints(made);
    }
    container->layoutIfNeeded();
    EXPECT_EQ(a->frame(), c.a);
    if (c.b.size.width > 0) {
      EXPECT_EQ(b->frame(), c.b);
    }
  }
}

// A long name next to a title whose compression resistance is 751: the
// name gives way and is cut, the title keeps its width.
TEST(LayoutConstraintTest, CompressionResistanceDecidesWhatIsCut) {
  auto container = View::viewWithFrame(RectMake(0, 0, 200, 30));
  auto title = Label::labelWithFrame(Rect{});
  auto name = Label::labelWithFrame(Rect{});
  title->setText("Circle");
  name->setText("A very long name that cannot fit beside it");
  for (auto& l : {title, name}) {
    l->setFont(Font::systemFontOfSize(15));
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(l);
  }
  title->setContentCompressionResistancePriority_forAxis(751, LayoutAxis::Horizontal);
  container->addConstraints(LayoutConstraint::constraintsWithVisualFormat_options_metrics_views(
      "|-9-[title]-10-[name]-9-|", kLayoutFormatAlignAllCenterY, {}, {{"title", title}, {"name", name}}));
  container->addConstraints(
      LayoutConstraint::constraintsWithVisualFormat_options_metrics_views("V:|[title]|", 0, {}, {{"title", title}}));
  container->layoutIfNeeded();
  EXPECT_FLOAT_EQ(title->frame().size.width, std::round(title->intrinsicContentSize().width * 2) / 2);
  EXPECT_FLOAT_EQ(title->frame().minX(), 9);
  EXPECT_FLOAT_EQ(name->frame().minX(), title->frame().maxX() + 10);
  EXPECT_FLOAT_EQ(name->frame().maxX(), 191);
  EXPECT_FLOAT_EQ(title->frame().size.height, 30);
  EXPECT_FLOAT_EQ(name->frame().midY(), title->frame().midY());
}

TEST(LayoutConstraintTest, CentringEqualitiesAndBadInput) {
  auto container = View::viewWithFrame(RectMake(0, 0, 300, 200));
  auto box = Sized::sized(50, 40);
  container->addSubview(box);
  using A = LayoutAttribute;
  for (A a : {A::CenterX, A::CenterY})
    container->addConstraint(LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box, a, LayoutRelation::Equal, container, a, 1, 0));
  // The width is half the container's less ten; the height equals the
  // width: a 140-point square in the middle.
  container->addConstraint(LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
      box, A::Width, LayoutRelation::Equal, container, A::Width, 0.5f, -10));
  container->addConstraint(LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
      box, A::Height, LayoutRelation::Equal, box, A::Width, 1, 0));
  container->layoutIfNeeded();
  EXPECT_EQ(box->frame(), RectMake(80, 30, 140, 140));
  // Formats that do not read, or name what they were not given, make
  // nothing.
  testing::internal::CaptureStderr();
  for (const char* bad : {"H:|-[a", "H:[a]-x-[b]", "H:[nobody]", "V:|-(>=)-[a]|", "H:[a]|junk"})
    EXPECT_TRUE(LayoutConstraint::constraintsWithVisualFormat_options_metrics_views(bad, 0, {}, {{"a", box}}).empty()) << bad;
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
  // A required constraint that contradicts the others is left out, not
  // allowed to break the layout.
  testing::internal::CaptureStderr();
  container->addConstraint(LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
      box, A::Width, LayoutRelation::Equal, nullptr, A::NotAnAttribute, 1, 33));
  container->setNeedsLayout();
  container->layoutIfNeeded();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("left out"), std::string::npos);
  EXPECT_EQ(box->frame(), RectMake(80, 30, 140, 140));
}

}  // namespace
}  // namespace plat
