/*
 * Checks the JSON-backed object model: typed access to properties, cached children, patches,
 * descriptions, equality, the choice of class and the parser's refusals. The test classes describe
 * themselves in a KTLClass with a factory, properties and maps. Their accessors resolve a selector
 * name to a property through that class and then read or write the object's JSON dictionary. The
 * helpers parse and parent turn literal text into such objects for the tests.
 */
#include <gtest/gtest.h>

#include "ApiClient/KTLCollectionObject.h"
#include "ApiClient/KTLDateTime.h"
#include "ApiClient/KTLJSONParser.h"
#include "ApiClient/KTLObject.h"

namespace {

// Declared the way the generator declares classes.
class TestChild : public KTLObject {
 public:
  // The definition is built once, on first use, and deliberately never freed. Its address
  // therefore stays valid for the whole run and can serve as the identity of the class, which the
  // tests compare.
  static const KTLClass& staticClass() {
    static const KTLClass& cls = *new KTLClass([] {
      KTLClass::Definition d;
      d.name = "TestChild";
      // The function's address is stored, not its result, so naming the superclass does not build
      // its KTLClass at this point.
      d.superclass = &KTLObject::staticClass;
      d.factory = [] { return std::make_shared<TestChild>(); };
      d.properties = {{"identifier", KTLPropertyKind::String}, {"name", KTLPropertyKind::String}};
      // Maps the property name to its JSON key: identifier is stored under "id". A property that
      // is not listed, such as name, uses its own name as key.
      d.keyMap = [] { return KTLKeyMap{{"identifier", "id"}}; };
      return d;
    }());
    return cls;
  }
  // Gives the class of the actual object through a base pointer; without the override in each
  // class a subclass would report its parent's class.
  const KTLClass& objectClass() const override { return staticClass(); }
  // Selectors are resolved against TestChild, even on a TestChildSubclass, since staticClass is
  // not virtual.
  std::optional<std::string> name() const { return stringProperty(resolveInstanceMethod_onClass("name", staticClass())); }
  void setName(std::optional<std::string> v) {
    // Setter selectors have the set prefix and a trailing colon, yet resolve to the same property
    // as the getter.
    setStringProperty(resolveInstanceMethod_onClass("setName:", staticClass()), v);
  }
};

// Adds no properties. It exists to have a distinct class identity for the equality and surrogate
// tests.
class TestChildSubclass : public TestChild {
 public:
  static const KTLClass& staticClass() {
    static const KTLClass& cls = *new KTLClass([] {
      KTLClass::Definition d;
      d.name = "TestChildSubclass";
      d.superclass = &TestChild::staticClass;
      d.factory = [] { return std::make_shared<TestChildSubclass>(); };
      return d;
    }());
    return cls;
  }
  const KTLClass& objectClass() const override { return staticClass(); }
};

// Has a property of each kind the tests need, and derives from KTLCollectionObject for access to
// items by index and identifier.
class TestParent : public KTLCollectionObject {
 public:
  static const KTLClass& staticClass() {
    static const KTLClass& cls = *new KTLClass([] {
      KTLClass::Definition d;
      d.name = "TestParent";
      d.superclass = &KTLCollectionObject::staticClass;
      d.factory = [] { return std::make_shared<TestParent>(); };
      // An Object property also names its class. The final false on plain makes it non-dynamic, so
      // no accessor is resolved for it.
      d.properties = {{"count32", KTLPropertyKind::Int32},      {"big", KTLPropertyKind::Int64},
                      {"ubig", KTLPropertyKind::UInt64},        {"ratio", KTLPropertyKind::Double},
                      {"flag", KTLPropertyKind::Bool},          {"when", KTLPropertyKind::DateTime},
                      {"child", KTLPropertyKind::Object, &TestChild::staticClass},
                      {"items", KTLPropertyKind::Array},        {"tags", KTLPropertyKind::Array},
                      {"anything", KTLPropertyKind::Any},       {"plain", KTLPropertyKind::String, nullptr, false}};
      // Gives the element class for array properties, as the property list itself does not: items
      // become TestChild objects and tags stay strings.
      d.arrayPropertyToClassMap = [] {
        return KTLClassMap{{"items", &TestChild::staticClass()}, {"tags", &KTLClass::stringClass()}};
      };
      return d;
    }());
    return cls;
  }
  const KTLClass& objectClass() const override { return staticClass(); }
  // Generic access by selector name, so that the tests can reach any dynamic property without a
  // typed method. The name must be one that resolves, which plain does not.
  KTLValue get(const char* selector) const { return getPropertyValue(resolveInstanceMethod_onClass(selector, staticClass())); }
  void set(const char* selector, const KTLValue& v) { setPropertyValue(resolveInstanceMethod_onClass(selector, staticClass()), v); }
  std::shared_ptr<TestChild> child() const { return objectProperty<TestChild>(resolveInstanceMethod_onClass("child", staticClass())); }
};

KTLDictionaryRef parse(const char* text) { return KTLJSONParser::objectWithString_error(text).dictionary(); }

// The cast is unchecked, but holds because the object is made for TestParent's class, whose
// factory creates a TestParent.
std::shared_ptr<TestParent> parent(const char* text) {
  return std::static_pointer_cast<TestParent>(KTLObject::objectOfClass_withJSON(TestParent::staticClass(), KTLValue(parse(text))));
}

// Numbers and booleans may arrive as JSON strings; the property's kind decides how the text is
// converted.
TEST(KTLObjectAccessors, NumbersFromTextAndBooleans) {
  auto p = parent(R"({"big":"1234567890123","count32":"-5","ubig":"18446744073709551615","ratio":"1.5",)"
                  R"("flag":"true"})");
  EXPECT_EQ(p->get("big").int64Value(), 1234567890123LL);
  EXPECT_EQ(p->get("count32").int64Value(), -5);
  // This is 2^64 - 1, too large for a signed 64-bit value, so it shows that the unsigned path is
  // used throughout.
  EXPECT_EQ(p->get("ubig").uint64Value(), 18446744073709551615ULL);
  EXPECT_DOUBLE_EQ(p->get("ratio").doubleValue(), 1.5);
  EXPECT_TRUE(p->get("flag").boolValue());
  p->setJSONValue_forKey(KTLValue("abc"), "big");
  // Text that is not a number reads as 0 rather than failing.
  EXPECT_EQ(p->get("big").int64Value(), 0);
  p->setJSONValue_forKey(KTLValue(), "flag");
  // An empty value reads as false, although the flag was true before.
  EXPECT_FALSE(p->get("flag").boolValue());
  // The setter's name resolves to the same property; the first letter's case
  // does not matter.
  p->set("setRatio:", KTLValue(2.25));
  EXPECT_DOUBLE_EQ(p->JSONValueForKey("ratio").doubleValue(), 2.25);
}

TEST(KTLObjectAccessors, ChildrenAreCachedAndShareTheJSON) {
  auto p = parent(R"({"child":{"id":"c1","name":"Ann"},"items":[{"id":"a"},{"id":"b"},{"id":"a","name":"dup"}],)"
                  R"("tags":["x","y"],"when":"2013-05-01T10:20:30Z"})");
  auto c = p->child();
  ASSERT_TRUE(c);
  // The second read must return the very same object, or changes made through one child would be
  // missed by holders of another.
  EXPECT_EQ(c, p->child());
  EXPECT_EQ(c->valueForKey("identifier").stringValue(), "c1");  // key map: "id"
  c->setName(std::string("Bea"));
  // The child writes into the dictionary nested in the parent's JSON, so the parent sees the new
  // name without being told.
  EXPECT_EQ(p->JSONDictionary()->at("child").member("name").stringValue(), "Bea");

  auto when = p->get("when");
  ASSERT_TRUE(when.isDateTime());
  // The converted date is cached as well; identity is checked here, not mere equality.
  EXPECT_TRUE(when.isIdenticalTo(p->get("when")));

  auto items = p->get("items").array();
  ASSERT_EQ(items->size(), 3u);
  // Classes are compared by address, which works because each staticClass returns one permanent
  // object.
  EXPECT_EQ(&(*items)[0].object()->objectClass(), &TestChild::staticClass());
  EXPECT_EQ(*p->get("tags").array(), (KTLArray{"x", "y"}));
  // Two items have the id "a", at positions 0 and 2; the lookup returns the one at 0.
  EXPECT_TRUE(p->itemForIdentifier("a").isIdenticalTo((*items)[0]));  // the first wins
  // Three items have indices 0 to 2, so 3 is just past the end. That and a negative index give an
  // empty value instead of an error.
  EXPECT_TRUE(p->itemAtIndex(3).isNone());
  EXPECT_TRUE(p->objectAtIndexedSubscript(-1).isNone());

  // An explicit null is stored and read back as null, which is distinct from the empty value of a
  // missing item.
  p->set("setChild:", KTLValue::null());
  EXPECT_TRUE(p->JSONValueForKey("child").isNull());
  EXPECT_TRUE(p->get("child").isNull());

  auto fresh = TestChild::staticClass().newObject();
  p->set("setChild:", KTLValue(fresh));
  // The name is set after the child was attached. It still shows up in the parent, so attaching
  // shares the child's JSON and does not copy it.
  std::static_pointer_cast<TestChild>(fresh)->setName(std::string("late"));
  EXPECT_EQ(p->JSONDictionary()->at("child").member("name").stringValue(), "late");

  // A property that is not dynamic gets no accessor.
  EXPECT_EQ(KTLRuntimeCommon::resolveInstanceMethod_onClass("plain", TestParent::staticClass()), nullptr);
}

TEST(KTLObjectJSON, PatchFieldsAndDescription) {
  auto original = parent(R"({"a":{"x":1,"y":2},"b":"keep","c":3})");
  auto copy = std::static_pointer_cast<TestParent>(original->copy());
  // No differences give a null patch, not an empty object.
  EXPECT_EQ(copy->patchObjectFromOriginal(original), nullptr);
  // One key is removed and one nested value changed, to cover both kinds of difference in a single
  // patch.
  copy->JSONDictionary()->erase("c");
  (*copy->JSONDictionary()->at("a").dictionary())["y"] = KTLValue(5);
  EXPECT_EQ(original->JSONDictionary()->at("a").member("y").int64Value(), 2);  // the copy is deep
  auto patch = copy->patchObjectFromOriginal(original);
  ASSERT_TRUE(patch);
  // The patch holds differences alone: y went from 2 to 5, the removed c becomes null, and the
  // unchanged x and b are left out.
  EXPECT_EQ(*KTLJSONParser::stringWithObject_humanReadable_error(patch->JSON(), false), R"({"a":{"y":5},"c":null})");

  // Names come out sorted, nested keys are joined with a slash and the fields of array elements
  // stand in parentheses. The empty array h yields nothing.
  EXPECT_EQ(KTLObject::fieldsDescriptionForJSON(parse(R"({"b": 1, "a": {"c": "x", "d": {"e": 2}}, "f": [{"g": 1}], "h": []})")),
            "a/c,a/d/e,b,f(g)");

  auto described = parent(R"({"count32":1,"zzz":"q"})");
  std::string d = described->description();
  EXPECT_NE(d.find("count32:1"), std::string::npos) << d;
  // A question mark follows a key that has no declared property; count32 is declared and appears
  // without one.
  EXPECT_NE(d.find("zzz?:\"q\""), std::string::npos) << d;
  // The same undeclared key is reported here, so data that the class does not know is kept and can
  // be found.
  EXPECT_EQ(described->additionalJSONKeys(), std::vector<std::string>{"zzz"});
}

TEST(KTLObjectJSON, EqualityAndClassChoice) {
  auto json = parse(R"({"id":"1"})");
  auto child = KTLObject::objectOfClass_withJSON(TestChild::staticClass(), KTLValue(json));
  auto sub = KTLObject::objectOfClass_withJSON(TestChildSubclass::staticClass(), KTLValue(json));
  auto unrelated = KTLObject::objectOfClass_withJSON(TestParent::staticClass(), KTLValue(json));
  // Equality is checked in both directions, since a class and its subclass with the same JSON must
  // agree whichever side is asked.
  EXPECT_TRUE(child->isEqual(sub));
  EXPECT_TRUE(sub->isEqual(child));
  EXPECT_FALSE(child->isEqual(unrelated));
  // Unequal objects may share a hash. The class plays no part in it here, which keeps a class and
  // its equal subclass consistent.
  EXPECT_EQ(child->hash(), unrelated->hash());

  // An empty dictionary produces no object, even though a default class is given.
  EXPECT_EQ(KTLObject::objectForJSON_defaultClass_surrogates_batchClassMap(KTLValue::newDictionary(), &TestChild::staticClass(),
                                                                           nullptr, nullptr),
            nullptr);
  // Maps a class to the one to create in its place, so the default TestChild yields a
  // TestChildSubclass.
  auto surrogates = std::make_shared<KTLSurrogates>(KTLSurrogates{{&TestChild::staticClass(), &TestChildSubclass::staticClass()}});
  auto made = KTLObject::objectForJSON_defaultClass_surrogates_batchClassMap(KTLValue(json), &TestChild::staticClass(),
                                                                             surrogates, nullptr);
  EXPECT_EQ(&made->objectClass(), &TestChildSubclass::staticClass());

  // Registration is made on the class as a whole, and nothing in this test undoes it, so other
  // tests should not reuse this kind for another class.
  KTLObject::registerObjectClass_forKind(TestParent::staticClass(), "test#parent");
  auto kinded = KTLObject::objectForJSON_defaultClass_surrogates_batchClassMap(
      KTLValue(parse(R"({"kind":"test#parent"})")), &TestChild::staticClass(), nullptr, nullptr);
  // The registered kind in the JSON wins over the default class passed in.
  EXPECT_EQ(&kinded->objectClass(), &TestParent::staticClass());
}

TEST(KTLJSONParser, RefusesWhatIsNotJSON) {
  plat::Error error;
  EXPECT_TRUE(KTLJSONParser::objectWithString_error("", &error).isNone());
  EXPECT_EQ(error.code(), 3840);
  EXPECT_TRUE(KTLJSONParser::objectWithString_error("{\"a\":", &error).isNone());
  // Ten thousand unclosed brackets must be refused in the normal way, without exhausting the
  // stack.
  std::string deep(10000, '[');
  EXPECT_TRUE(KTLJSONParser::objectWithString_error(deep, &error).isNone());
  auto big = KTLJSONParser::objectWithString_error("[18446744073709551615,-9223372036854775808]");
  // The largest unsigned value must survive exactly; going through a double would round it to
  // 2^64.
  EXPECT_EQ((*big.array())[0].uint64Value(), 18446744073709551615ULL);
  // A container holding itself cannot be written.
  auto loop = KTLValue::newArray();
  // The array now contains itself, so writing it by plain recursion would never end.
  loop.array()->push_back(loop);
  EXPECT_FALSE(KTLJSONParser::stringWithObject_humanReadable_error(loop, false, &error));
  // Breaks the cycle; otherwise the array would keep itself alive after the test.
  loop.array()->clear();
}

}  // namespace
