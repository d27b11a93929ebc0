// The entities the account's look-ups answer: typed for the conversations,
// and still usable by a caller that keeps them as plain pointers, each of
// which then points at the object itself.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace {

// A person whose entity part does not start the object, as with a person
// that is also observable.
struct Padding {
  virtual ~Padding() = default;
  int64_t padding[3] = {};
};
class OffsetPerson : public Padding, public live_test::FakePerson {
 public:
  using FakePerson::FakePerson;
};

TEST(EntityList, UntypedPointersPointAtTheObjectsThemselves) {
  auto person = std::make_shared<OffsetPerson>("p1", "Pat", "Pat");
  auto circle = std::make_shared<live_test::FakeCircle>("f1", "Friends");
  KRMEntityList entities{person, nullptr, circle};

  const std::vector<std::shared_ptr<void>> untyped = entities;
  ASSERT_EQ(untyped.size(), 3u);
  EXPECT_EQ(untyped[0].get(), static_cast<void*>(person.get()));
  EXPECT_EQ(std::static_pointer_cast<OffsetPerson>(untyped[0])->personId().value(), "p1");
  EXPECT_EQ(untyped[1], nullptr);
  EXPECT_EQ(untyped[2].get(), static_cast<void*>(circle.get()));
  // They share ownership with the typed ones.
  EXPECT_EQ(person.use_count(), 3);

  // A handler written for untyped pointers takes the list as it is.
  std::function<void(int32_t, KRMEntityList)> handler = [](int32_t, std::vector<std::shared_ptr<void>> found) {
    EXPECT_EQ(found.size(), 3u);
  };
  handler(0, entities);
}

}  // namespace
