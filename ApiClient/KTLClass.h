// The run-time description of a class of the JSON API client: its name and
// superclass, how to make an empty instance, the properties it declares
// itself (with the accessor kind their declared type chooses) and its class
// tables (the key map, the array element classes, the class of additional
// properties). API objects, queries and the value classes that appear as
// array element or default classes (strings, numbers, date-times, the root
// object) each have one immortal KTLClass; classes are compared by address.
//
// Generated classes build theirs from constant tables (tools/ktl-api-gen);
// every field is read only after construction, so a class may be used from
// any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KTLObject;
class KTLClass;

// The accessor kinds, in the order the declared types are tried.
enum class KTLPropertyKind {
  Int32 = 1,
  UInt32,
  Int64,
  UInt64,
  Float,
  Double,
  Bool,
  String,
  Number,
  DateTime,
  Array,
  Any,
  Object,
};

struct KTLPropertyDeclaration {
  std::string name;
  KTLPropertyKind kind;
  // The class named in the declared type (kind Object); none means KTLObject.
  const KTLClass& (*objectClass)() = nullptr;
  // Only dynamic properties get accessors; the others are plain storage of
  // a hand-written class.
  bool isDynamic = true;
};

using KTLKeyMap = std::map<std::string, std::string>;
using KTLClassMap = std::map<std::string, const KTLClass*>;

class KTLClass {
 public:
  enum class Role {
    Value,   // strings, numbers, date-times, the root object
    Object,  // KTLObject and its subclasses
    Query,   // KTLQuery and its subclasses
  };

  struct Definition {
    std::string name;
    const KTLClass& (*superclass)() = nullptr;
    Role role = Role::Object;
    std::function<std::shared_ptr<KTLObject>()> factory;
    std::vector<KTLPropertyDeclaration> properties;
    // propertyToJSONKeyMap for objects, parameterNameMap for queries.
    std::function<KTLKeyMap()> keyMap;
    std::function<KTLClassMap()> arrayPropertyToClassMap;
    const KTLClass& (*classForAdditionalProperties)() = nullptr;
  };

  explicit KTLClass(Definition definition) : d_(std::move(definition)) {}
  KTLClass(const KTLClass&) = delete;
  KTLClass& operator=(const KTLClass&) = delete;

  // The value classes.
  static const KTLClass& stringClass();
  static const KTLClass& numberClass();
  static const KTLClass& dateTimeClass();
  static const KTLClass& rootObjectClass();

  const std::string& name() const { return d_.name; }
  const KTLClass* superclass() const { return d_.superclass ? &d_.superclass() : nullptr; }
  Role role() const { return d_.role; }
  // This class or one of its superclasses is `other`.
  bool isSubclassOfClass(const KTLClass& other) const;

  // A new empty instance (none for value and query classes).
  std::shared_ptr<KTLObject> newObject() const { return d_.factory ? d_.factory() : nullptr; }

  const std::vector<KTLPropertyDeclaration>& ownProperties() const { return d_.properties; }
  KTLKeyMap ownKeyMap() const { return d_.keyMap ? d_.keyMap() : KTLKeyMap(); }
  KTLClassMap ownArrayPropertyToClassMap() const {
    return d_.arrayPropertyToClassMap ? d_.arrayPropertyToClassMap() : KTLClassMap();
  }
  const KTLClass* classForAdditionalProperties() const {
    return d_.classForAdditionalProperties ? &d_.classForAdditionalProperties() : nullptr;
  }

 private:
  Definition d_;
};
